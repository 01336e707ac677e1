#include "widgets/soundplayer.h"

#include <QSoundEffect>
#include <QUrl>

TSoundEffectPlayer::TSoundEffectPlayer() = default;
TSoundEffectPlayer::~TSoundEffectPlayer() = default;

void TSoundEffectPlayer::play(const QString &fileName)
{
    // Created on first use, on the thread that plays (the event loop's).
    if (!effect_)
        effect_ = std::make_unique<QSoundEffect>();
    effect_->stop();
    const QUrl url = QUrl::fromLocalFile(fileName);
    if (effect_->source() != url)
        effect_->setSource(url);
    effect_->play();
}

void TSoundEffectPlayer::stop()
{
    if (effect_)
        effect_->stop();
}
