#pragma once
// The video of the simulated fleet's cameras.
//
//   /video/live?dev=D&ch=C      live picture of device D, channel C (from 1):
//                               an HTTP multipart MJPEG stream
//                               ("multipart/x-mixed-replace; boundary=frame"),
//                               10 JPEG frames a second of a moving scene with
//                               the plate, the channel and the clock; it runs
//                               until the client closes the connection
//   /dbserver/videorecords?dev=D&date=yyyy-MM-dd&st=hh:mm:ss&et=hh:mm:ss
//                               the recorder's recordings of the device that
//                               start in the period, as text: one entry per
//                               recording "name,channel,start,start-end;"
//   /dbserver/videofile?name=N  one recording, Motion-JPEG in AVI
//   /dbserver/videotalk?dev=D&op=start|stop   voice talk requests: "ok"
//   /video/audio?dev=D&ch=C     the sound of a live channel beside its
//                               pictures: raw PCM, 8 kHz, 16-bit signed
//                               little-endian, mono, paced in real time
//                               (a beeping tone of 300 + 100 * C Hz), until
//                               the client closes the connection
//   /video/talk?dev=D           the voice talk, a WebSocket: the client sends
//                               its microphone as binary messages of that
//                               PCM, kept in a WAV file per talk
//                               ("talk_D_yyyyMMdd_hhmmss_zzz.wav" in the talk
//                               folder); the vehicle side answers with binary
//                               messages of the same PCM (a beeping tone of
//                               700 Hz), paced in real time
// Every address asks the session's credentials, "UserName" and "PassWord"
// (DES-hex, as the queries carry them), and a user whose codes open the
// video window (standin/rules.h): otherwise a stream or a service answers
// 403 saying why and a talk is closed. A device is a vehicle's video number
// (also without a leading "YD") or its SIM number, and a device is served
// only to a user who may reach its vehicle (404 saying why, or a closed talk
// otherwise): a device id of no vehicle is served to nobody.
// An open stream, sound or talk ends as soon as its user no longer may have
// it: the credentials it was opened with no longer log in, the user lost
// the codes of its address, or the device's vehicle left the user's reach
// (asked again whenever the records change, Store::recordsChanged).
// A talk writes at most ten minutes of sound and is then ended; the talk
// folder keeps the newest 50 talks, the new one included.
// The PCM of a live channel and of a talk's answer starts at sample 0 for
// each connection, so two connections receive the same bytes.
// The recorder holds, per day and channel, a recording of 20 s at each
// even hour from 08:00 to 18:00; a recording is made when first asked for
// and kept in memory (the newest few).

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include "standin/fleet.h"

#include "standin/rules.h"

#include <functional>
#include <optional>

class Store;
class QueryServer;
class QUrl;

class StandinVideo : public QObject {
    Q_OBJECT
public:
    static constexpr int Fps = 10;
    static constexpr int RecordingSeconds = 3; // frames stored per recording: Fps * this

    static constexpr int SoundRate = 8000; // samples a second of the PCM sound
    static constexpr int TalkAnswerHz = 700;

    // `talkFolder`: where the talks' WAV files go (made when missing).
    StandinVideo(Fleet &fleet, QueryServer &query, const QString &talkFolder, QObject *parent = nullptr);

    // `count` samples from sample `first` of the beeping tone of `hz` (0.4 s
    // on, 0.1 s off), 16-bit little-endian.
    static QByteArray toneSamples(int hz, qint64 first, int count);

    // The vehicle of a device id; null when none.
    const Fleet::Vehicle *vehicleOf(const QString &device) const;
    // The plate shown for a device id.
    QString plateOf(const QString &device) const;
    // Whether the device is a vehicle's that the user may reach.
    bool reaches(const Reach &me, const QString &device) const;
    // The user of a stream's credentials, sent from `source`, when the rules
    // let it have the stream ("/video/live", "/video/audio", "/video/talk");
    // otherwise none, and `why` says why.
    std::optional<Reach> streamUser(const QueryServer &query, const QUrl &url, const QString &stream,
                                    const QString &source, QString *why = nullptr) const;
    // "dev_ch_yyyyMMdd_hhmmss.avi"; empty parts when the name is not one.
    static QString recordingName(const QString &device, int channel, const QDateTime &start);
    QByteArray recording(const QString &name);

private:
    // An open stream and what it was opened with; `end` closes it.
    struct Held {
        QPointer<QObject> stream;
        QString login;
        QString password;
        QString name; // its address, as the rules name it
        QString device;
        std::function<void()> end;
    };
    void hold(QObject *stream, const QUrl &url, const QString &name, const QString &device, std::function<void()> end);
    void recheckStreams();

    Fleet &fleet_;
    Store &store_;
    QList<Held> held_;
    QString talkFolder_;
    QHash<QString, QByteArray> recordings_;
    QList<QString> recordingOrder_;
};
