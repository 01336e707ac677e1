#pragma once
// The sound of a video pane: the microphone of the voice talk (QAudioSource)
// and the loudspeaker of the talk's answer and of a live channel's sound
// (QAudioSink), both raw PCM at 8 kHz, 16-bit signed little-endian, mono.
//
// A machine without an input or output device is an ordinary case: open()
// then returns false and the pane says so; nothing else changes.
//
// The byte-level tests put devices of their own in place of the sound
// devices through the two factories (null: Qt Multimedia's devices).
// Event loop's thread only.

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

class QAudioFormat;
class QAudioSink;
class QAudioSource;
class QIODevice;

namespace panesound {
// 8000 Hz, mono, 16-bit signed.
QAudioFormat Format();
// An open device that signals readyRead with captured PCM.
extern std::function<QIODevice *(QObject *owner)> MicrophoneFactory;
// An open device that takes the PCM to play.
extern std::function<QIODevice *(QObject *owner)> SpeakerFactory;
} // namespace panesound

class TPaneSpeaker : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~TPaneSpeaker() override;
    // False when there is no output device or it cannot be opened.
    bool open();
    void close();
    bool isOpen() const { return io_ != nullptr; }
    // Queues PCM; it is handed to the device as the device takes it. More
    // than two seconds waiting drops the oldest (the speaker stays live).
    void play(const QByteArray &pcm);
    // Bytes handed to the device since the speaker was made.
    qint64 bytesPlayed() const { return played_; }

private:
    void drain();

    QAudioSink *sink_ = nullptr;
    QPointer<QIODevice> io_;
    QByteArray pending_;
    QTimer drainTimer_;
    qint64 played_ = 0;
};

class TPaneMicrophone : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~TPaneMicrophone() override;
    // False when there is no input device or it cannot be opened.
    bool open();
    void close();
    bool isOpen() const { return io_ != nullptr; }

Q_SIGNALS:
    void captured(const QByteArray &pcm);

private:
    QAudioSource *source_ = nullptr;
    QPointer<QIODevice> io_;
    QByteArray carry_;
};
