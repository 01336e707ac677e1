/*
 * Plays and captures 8 kHz mono 16-bit PCM, which is 16000 bytes a second. TPaneSpeaker queues PCM
 * from play, and a 10 ms timer pushes it into the audio sink as room frees. TPaneMicrophone emits
 * captured PCM in whole samples. Both take their device from the factory functions when those are
 * set, otherwise from the default audio device, and close releases whichever device they got.
 */
#include "video/panesound.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QAudioSource>
#include <QMediaDevices>

namespace panesound {

std::function<QIODevice *(QObject *owner)> MicrophoneFactory;
std::function<QIODevice *(QObject *owner)> SpeakerFactory;

QAudioFormat Format()
{
    QAudioFormat f;
    f.setSampleRate(8000);
    f.setChannelCount(1);
    f.setSampleFormat(QAudioFormat::Int16);
    return f;
}

} // namespace panesound

namespace {
// 32000 bytes at the 16000 bytes a second of Format.
constexpr int kMaxPendingBytes = 2 * 8000 * 2; // two seconds
}

TPaneSpeaker::~TPaneSpeaker()
{
    close();
}

bool TPaneSpeaker::open()
{
    if (io_)
        return true;
    if (panesound::SpeakerFactory) {
        io_ = panesound::SpeakerFactory(this);
        // A factory device gets no drain timer; play writes to it directly through drain.
        return io_ != nullptr;
    }
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        return false;
    sink_ = new QAudioSink(device, panesound::Format(), this);
    sink_->setBufferSize(8000 * 2 / 2); // half a second
    io_ = sink_->start();
    if (!io_ || sink_->error() != QAudio::NoError) {
        close();
        return false;
    }
    // UniqueConnection keeps a reopen from connecting drain a second time.
    connect(&drainTimer_, &QTimer::timeout, this, &TPaneSpeaker::drain, Qt::UniqueConnection);
    drainTimer_.start(10);
    return true;
}

void TPaneSpeaker::close()
{
    drainTimer_.stop();
    pending_.clear();
    if (sink_) {
        sink_->stop();
        // The sink's own device goes with the sink; only a factory device is closed and deleted
        // here.
        sink_->deleteLater();
        sink_ = nullptr;
    } else if (io_) { // a device of the factory's
        io_->close();
        io_->deleteLater();
    }
    io_ = nullptr;
}

void TPaneSpeaker::play(const QByteArray &pcm)
{
    if (!io_)
        return;
    pending_ += pcm;
    if (pending_.size() > kMaxPendingBytes)
        pending_.remove(0, (pending_.size() - kMaxPendingBytes + 1) & ~1);
    drain();
}

void TPaneSpeaker::drain()
{
    if (!io_ || pending_.isEmpty())
        return;
    qint64 room = pending_.size();
    if (sink_)
        room = qMin<qint64>(room, sink_->bytesFree()) & ~qint64(1);
    if (room <= 0)
        return;
    const qint64 n = io_->write(pending_.constData(), room);
    if (n > 0) {
        pending_.remove(0, n);
        played_ += n;
    }
}

TPaneMicrophone::~TPaneMicrophone()
{
    close();
}

bool TPaneMicrophone::open()
{
    if (io_)
        return true;
    if (panesound::MicrophoneFactory) {
        io_ = panesound::MicrophoneFactory(this);
    } else {
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        if (device.isNull())
            return false;
        source_ = new QAudioSource(device, panesound::Format(), this);
        source_->setBufferSize(8000 * 2 / 5); // 200 ms
        io_ = source_->start();
        if (!io_ || source_->error() != QAudio::NoError) {
            close();
            return false;
        }
    }
    if (!io_)
        return false;
    connect(io_, &QIODevice::readyRead, this, [this] {
        if (!io_)
            return;
        // Any byte carried from the last read goes first: 3 bytes read give one 2-byte sample now,
        // and the third byte waits for the next read.
        QByteArray pcm = carry_ + io_->readAll();
        carry_.clear();
        if (pcm.size() & 1) { // whole samples only; the odd byte goes with the next read
            carry_ = pcm.right(1);
            pcm.chop(1);
        }
        if (!pcm.isEmpty())
            Q_EMIT captured(pcm);
    });
    return true;
}

void TPaneMicrophone::close()
{
    carry_.clear();
    if (io_)
        disconnect(io_, nullptr, this, nullptr);
    if (source_) {
        source_->stop();
        source_->deleteLater();
        source_ = nullptr;
    } else if (io_) { // a device of the factory's
        io_->close();
        io_->deleteLater();
    }
    io_ = nullptr;
}
