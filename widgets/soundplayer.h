#pragma once
// The program's sound player: plays WAV files through Qt Multimedia.

#include "common/services.h"

#include <memory>

class QSoundEffect;

class TSoundEffectPlayer final : public svc::SoundPlayer {
public:
    TSoundEffectPlayer();
    ~TSoundEffectPlayer() override;
    // Stops what plays, loads the file and plays it from the start.
    void play(const QString &fileName) override;
    void stop() override;

private:
    std::unique_ptr<QSoundEffect> effect_;
};
