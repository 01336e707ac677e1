#pragma once
// What the sound tests read and hear: a microphone the test speaks into, a
// loudspeaker that keeps what it is given, the stand-in's own bytes of a
// live channel's sound and of a talk's answer (read as a client of its
// own), the talks' WAV files, and the strength of one frequency in PCM.

#include "common/des.h"

#include <QByteArray>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QWebSocket>
#include <QtEndian>
#include <algorithm>
#include <cmath>

// A microphone whose PCM the test says: say() makes it readable.
class ScriptedMicrophone : public QIODevice {
public:
    explicit ScriptedMicrophone(QObject *parent) : QIODevice(parent) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return buffer_.size() + QIODevice::bytesAvailable(); }
    void say(const QByteArray &pcm)
    {
        buffer_ += pcm;
        Q_EMIT readyRead();
    }

protected:
    qint64 readData(char *data, qint64 max) override
    {
        const qint64 n = qMin<qint64>(max, buffer_.size());
        memcpy(data, buffer_.constData(), size_t(n));
        buffer_.remove(0, n);
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray buffer_;
};

// A loudspeaker that keeps every byte it plays in `heard`.
class KeepingSpeaker : public QIODevice {
public:
    KeepingSpeaker(QObject *parent, QByteArray *heard) : QIODevice(parent), heard_(heard) { open(QIODevice::WriteOnly); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 len) override
    {
        heard_->append(data, len);
        return len;
    }

private:
    QByteArray *heard_;
};

namespace soundprobe {

// The stand-in's administrator, as the video addresses carry a session's
// credentials.
inline QString adminCredentials()
{
    return QStringLiteral("&UserName=%1&PassWord=%2")
        .arg(EncryptHex(QStringLiteral("admin")), EncryptHex(QStringLiteral("123456")));
}

// The first `bytes` of the sound of a live channel as the stand-in sends it.
inline QByteArray liveSound(int port, const QString &dev, int channel, int bytes)
{
    QNetworkAccessManager nam;
    QNetworkReply *r = nam.get(QNetworkRequest(
        QUrl(QStringLiteral("http://127.0.0.1:%1/video/audio?dev=%2&ch=%3").arg(port).arg(dev).arg(channel)
             + adminCredentials())));
    QByteArray out;
    QEventLoop loop;
    QObject::connect(r, &QNetworkReply::readyRead, &loop, [&] {
        out += r->readAll();
        if (out.size() >= bytes)
            loop.quit();
    });
    QObject::connect(r, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    r->abort();
    r->deleteLater();
    return out.left(bytes);
}

// The first `bytes` of a talk's answer as the stand-in sends it.
inline QByteArray talkAnswer(int port, const QString &dev, int bytes)
{
    QWebSocket ws;
    QByteArray out;
    QEventLoop loop;
    QObject::connect(&ws, &QWebSocket::binaryMessageReceived, &loop, [&](const QByteArray &pcm) {
        out += pcm;
        if (out.size() >= bytes)
            loop.quit();
    });
    QObject::connect(&ws, &QWebSocket::disconnected, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    ws.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/video/talk?dev=%2").arg(port).arg(dev) + adminCredentials()));
    loop.exec();
    ws.close();
    return out.left(bytes);
}

struct Wav {
    bool ok = false;
    int rate = 0;
    int channels = 0;
    int bits = 0;
    QByteArray data;
};

// A talk's WAV file: the plain 44-byte PCM header the stand-in writes.
inline Wav readWav(const QString &path)
{
    Wav w;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return w;
    const QByteArray all = f.readAll();
    if (all.size() < 44 || !all.startsWith("RIFF") || all.mid(8, 8) != "WAVEfmt " || all.mid(36, 4) != "data")
        return w;
    const char *d = all.constData();
    if (qFromLittleEndian<quint16>(d + 20) != 1)
        return w;
    w.channels = qFromLittleEndian<quint16>(d + 22);
    w.rate = int(qFromLittleEndian<quint32>(d + 24));
    w.bits = qFromLittleEndian<quint16>(d + 34);
    const quint32 size = qFromLittleEndian<quint32>(d + 40);
    if (size != quint32(all.size() - 44) || qFromLittleEndian<quint32>(d + 4) != 36 + size)
        return w;
    w.data = all.mid(44);
    w.ok = true;
    return w;
}

// The talks of a device kept in a folder, oldest first.
inline QStringList talkFiles(const QString &folder, const QString &dev)
{
    QDir d(folder);
    QStringList out;
    for (const QString &n : d.entryList({QStringLiteral("talk_%1_*.wav").arg(dev)}, QDir::Files, QDir::Name))
        out << d.filePath(n);
    return out;
}

// Root mean square of 16-bit mono PCM.
inline double rms(const QByteArray &pcm)
{
    const qsizetype n = pcm.size() / 2;
    if (n == 0)
        return 0;
    double sum = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const double v = qFromLittleEndian<qint16>(pcm.constData() + 2 * i);
        sum += v * v;
    }
    return std::sqrt(sum / double(n));
}

// The share of the signal's power at `hz` (Goertzel), 0 to about 1: a
// tone gives a large share, noise or another tone a small one. Measured
// in blocks of 20 ms, so that a tone with gaps (a player short of sound
// for a moment on a busy machine) and its phase jumps still counts as the tone.
inline double toneShare(const QByteArray &pcm, int hz, int rate = 8000)
{
    const qsizetype n = pcm.size() / 2;
    const qsizetype block = std::max(1, rate / 50);
    const double w = 2.0 * M_PI * hz / rate;
    const double c = 2.0 * std::cos(w);
    double tone = 0, energy = 0;
    for (qsizetype from = 0; from + block <= n; from += block) {
        double s1 = 0, s2 = 0;
        for (qsizetype i = from; i < from + block; ++i) {
            const double x = qFromLittleEndian<qint16>(pcm.constData() + 2 * i);
            const double s0 = x + c * s1 - s2;
            s2 = s1;
            s1 = s0;
            energy += x * x;
        }
        tone += 2.0 * (s1 * s1 + s2 * s2 - c * s1 * s2) / double(block);
    }
    if (energy <= 0)
        return 0;
    return tone / energy;
}

} // namespace soundprobe
