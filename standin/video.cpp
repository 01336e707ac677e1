/*
 * Serves simulated camera video and sound to clients of the query server: a live MJPEG stream, a
 * live tone per channel, a two-way voice talk over a WebSocket, and listings and AVI files of
 * recordings. The constructor registers every handler. Each handler resolves the session user with
 * streamUser, checks the device against that user's reach through vehicleOf, and then creates a
 * stream object that deletes itself. The long-lived streams are registered with hold together with
 * the decrypted credentials, and recheckStreams, run on each recordsChanged of the store, ends
 * those the user may no longer open. Recordings are drawn on demand and the newest
 * kMaxKeptRecordings are kept in memory.
 */
#include "standin/video.h"

#include "standin/fleet.h"
#include "standin/pictures.h"
#include "standin/queryserver.h"
#include "standin/rules.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QWebSocket>
#include <QtEndian>
#include <cmath>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QTimer>
#include <QUrlQuery>

#include "common/des.h"
#include "common/gbk.h"
#include "common/mjpegavi.h"

#include <cstdio>
#include <cstring>

namespace {

// Count of generated AVI files cached in recordings_; the oldest generated is dropped first.
constexpr int kMaxKeptRecordings = 8;
// Above this many unsent bytes a live stream or sound writes nothing on its tick, so a slow reader
// costs bounded memory.
constexpr qint64 kMaxUnsentBytes = 2 * 1024 * 1024;
// What one talk may write: ten minutes of its sound; then it is ended.
constexpr qint64 kMaxTalkBytes = qint64(600) * StandinVideo::SoundRate * 2;
// Talk files kept in the talk folder; the oldest go first.
constexpr int kMaxKeptTalks = 50;

// One live stream: a timer that draws and sends a frame while the client
// stays connected.
class LiveStream : public QObject {
public:
    LiveStream(QHttpServerResponder &&responder, QString plate, int channel)
        : responder_(std::move(responder)), socket_(responder_.socket()), plate_(std::move(plate)), channel_(channel)
    {
        // Each part of the multipart body is one JPEG that replaces the previous picture in the
        // client.
        responder_.writeStatusLine(QHttpServerResponder::StatusCode::Ok);
        responder_.writeHeader("Content-Type", "multipart/x-mixed-replace; boundary=frame");
        responder_.writeHeader("Cache-Control", "no-cache");
        responder_.writeHeader("Connection", "close");
        connect(&timer_, &QTimer::timeout, this, &LiveStream::frame);
        if (socket_)
            connect(socket_, &QTcpSocket::disconnected, this, &QObject::deleteLater);
        // One frame per 1000/Fps milliseconds, and the first is sent at once so the client shows a
        // picture without waiting a tick.
        timer_.start(1000 / StandinVideo::Fps);
        frame();
    }

    // The user lost what it was opened with: the connection is closed.
    void end()
    {
        timer_.stop();
        if (socket_)
            socket_->abort();
        deleteLater();
    }

private:
    void frame()
    {
        // Once the client is gone the timer is stopped and the object deleted, so no further
        // frames are drawn.
        if (!socket_ || socket_->state() != QAbstractSocket::ConnectedState) {
            deleteLater();
            timer_.stop();
            return;
        }
        if (socket_->bytesToWrite() > kMaxUnsentBytes)
            return; // a slow client skips frames
        const QDateTime now = QDateTime::currentDateTime();
        // The phase is the seconds within a repeating 1000-second cycle: 1234567 ms since the
        // epoch gives 234.567.
        const double phase = double(now.toMSecsSinceEpoch() % 1000000) / 1000.0;
        const QByteArray jpeg =
            standinimage::jpeg(standinimage::cameraPicture(320, 240, plate_, channel_, now, QString(), phase), 70);
        // Each part carries its own Content-Length and ends with CR LF before the next boundary.
        QByteArray part = "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " + QByteArray::number(jpeg.size())
                          + "\r\n\r\n" + jpeg + "\r\n";
        responder_.writeBody(part);
    }

    QHttpServerResponder responder_;
    QPointer<QTcpSocket> socket_;
    QString plate_;
    int channel_;
    QTimer timer_;
};

// Real-time pacing of a PCM sound: how many samples are due since the start,
// a little ahead so the listener's buffer does not run dry.
class SoundClock {
public:
    SoundClock() { clock_.start(); }
    int dueSamples() const
    {
        // Samples owed are those due by the elapsed time plus 200 ms, minus those already sent. At
        // 8000 samples per second the first call owes 1600, and later calls owe about one tick's
        // worth.
        const qint64 due = (clock_.elapsed() + kAheadMs) * StandinVideo::SoundRate / 1000;
        // The result is clamped to between zero and one second of samples, so a long stall is not
        // followed by a larger burst.
        return int(qBound<qint64>(0, due - sent_, qint64(StandinVideo::SoundRate)));
    }
    qint64 sent() const { return sent_; }
    void add(int samples) { sent_ += samples; }

private:
    static constexpr int kAheadMs = 200;
    QElapsedTimer clock_;
    qint64 sent_ = 0;
};

constexpr int kSoundTickMs = 20;

// The sound of one live channel, written while the client stays connected.
class LiveSound : public QObject {
public:
    // The tone's pitch is chosen by the caller; for the audio address it is 300 + 100 times the
    // channel, so channel 2 sounds at 500 Hz.
    LiveSound(QHttpServerResponder &&responder, int hz) : responder_(std::move(responder)), socket_(responder_.socket()), hz_(hz)
    {
        responder_.writeStatusLine(QHttpServerResponder::StatusCode::Ok);
        responder_.writeHeader("Content-Type", "audio/pcm; rate=8000; channels=1; format=s16le");
        responder_.writeHeader("Cache-Control", "no-cache");
        responder_.writeHeader("Connection", "close");
        connect(&timer_, &QTimer::timeout, this, &LiveSound::tick);
        if (socket_)
            connect(socket_, &QTcpSocket::disconnected, this, &QObject::deleteLater);
        timer_.start(kSoundTickMs);
        tick();
    }

    void end()
    {
        timer_.stop();
        if (socket_)
            socket_->abort();
        deleteLater();
    }

private:
    void tick()
    {
        if (!socket_ || socket_->state() != QAbstractSocket::ConnectedState) {
            timer_.stop();
            deleteLater();
            return;
        }
        if (socket_->bytesToWrite() > kMaxUnsentBytes)
            return;
        const int n = clock_.dueSamples();
        if (n <= 0)
            return;
        // Samples are generated from the running count already sent, so consecutive ticks continue
        // the same wave without a jump.
        responder_.writeBody(StandinVideo::toneSamples(hz_, clock_.sent(), n));
        clock_.add(n);
    }

    QHttpServerResponder responder_;
    QPointer<QTcpSocket> socket_;
    int hz_;
    SoundClock clock_;
    QTimer timer_;
};

// One voice talk: what the client says goes into a WAV file (its header
// kept right after every message, so the file is whole at any moment); the
// vehicle side answers with its sound.
class TalkSession : public QObject {
public:
    TalkSession(std::unique_ptr<QWebSocket> ws, const QString &path) : ws_(std::move(ws)), wav_(path)
    {
        // If the file cannot be opened, the talk is refused with an abnormal close; the message
        // handler below then writes nothing because wav_ stays closed.
        if (!wav_.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            std::fprintf(stderr, "standin: cannot write %s\n", qPrintable(path));
            ws_->close(QWebSocketProtocol::CloseCodeAbnormalDisconnection);
        } else {
            writeHeader();
        }
        connect(ws_.get(), &QWebSocket::binaryMessageReceived, this, [this](const QByteArray &pcm) {
            if (!wav_.isOpen())
                return;
            // room is what is left of the ten-minute limit: with 1000 bytes of room, a 1600-byte
            // message writes 1000 bytes and ends the talk.
            const qint64 room = kMaxTalkBytes - dataBytes_;
            // The seek is needed because writeHeader leaves the position right after the 44-byte
            // header.
            wav_.seek(44 + dataBytes_);
            wav_.write(pcm.left(room));
            dataBytes_ += qMin<qint64>(pcm.size(), room);
            writeHeader();
            if (pcm.size() >= room) {
                // The talk is as long as one may be: the file is closed whole
                // and the talk ended.
                wav_.close();
                ws_->close(QWebSocketProtocol::CloseCodeTooMuchData, QStringLiteral("talk too long"));
            }
        });
        // A closed talk stops its answer tone and frees itself, and the socket it owns is deleted
        // with it.
        connect(ws_.get(), &QWebSocket::disconnected, this, [this] {
            timer_.stop();
            wav_.close();
            deleteLater();
        });
        connect(&timer_, &QTimer::timeout, this, &TalkSession::tick);
        timer_.start(kSoundTickMs);
    }

private:
    void tick()
    {
        if (ws_->state() != QAbstractSocket::ConnectedState)
            return;
        const int n = clock_.dueSamples();
        if (n <= 0)
            return;
        // The vehicle's answer is a tone at TalkAnswerHz, paced like the live sound.
        ws_->sendBinaryMessage(StandinVideo::toneSamples(StandinVideo::TalkAnswerHz, clock_.sent(), n));
        clock_.add(n);
    }

    void writeHeader()
    {
        // This is the 44-byte PCM WAVE header for 16-bit mono sound: the RIFF size is 36 plus the
        // data bytes (1000 data bytes give 1036), the byte rate is SoundRate times 2, and the
        // block align is 2.
        QByteArray h(44, 0);
        char *d = h.data();
        const auto u32 = [&](int at, quint32 v) { qToLittleEndian<quint32>(v, d + at); };
        const auto u16 = [&](int at, quint16 v) { qToLittleEndian<quint16>(v, d + at); };
        memcpy(d, "RIFF", 4);
        u32(4, quint32(36 + dataBytes_));
        memcpy(d + 8, "WAVEfmt ", 8);
        u32(16, 16);
        u16(20, 1); // PCM
        u16(22, 1); // mono
        u32(24, StandinVideo::SoundRate);
        u32(28, StandinVideo::SoundRate * 2);
        u16(32, 2);
        u16(34, 16);
        memcpy(d + 36, "data", 4);
        u32(40, quint32(dataBytes_));
        wav_.seek(0);
        wav_.write(h);
        // The flush after each header write keeps the file on disk playable while the talk goes
        // on.
        wav_.flush();
    }

    std::unique_ptr<QWebSocket> ws_;
    QFile wav_;
    qint64 dataBytes_ = 0;
    SoundClock clock_;
    QTimer timer_;
};

// What a refused stream is told.
const QString kNoDevice = QStringLiteral("设备不存在或无权查看");

void refuseStream(QHttpServerResponder &r, QHttpServerResponder::StatusCode status, const QString &why)
{
    // The refusal text is sent GBK-encoded with the given status code.
    r.write(gbk::encode(why), "text/plain; charset=GBK", status);
}

QString text(const QHttpServerRequest &request, const char *name)
{
    // Query values are read fully decoded, so escaped characters in device ids arrive as plain
    // text.
    return QUrlQuery(request.url()).queryItemValue(QLatin1String(name), QUrl::FullyDecoded);
}

// Removes the oldest talk files beyond what the folder keeps; `current`,
// the talk just begun, counts and stays.
void pruneTalks(const QString &folder, const QString &current)
{
    QDir dir(folder);
    QFileInfoList talks =
        dir.entryInfoList({QStringLiteral("talk_*.wav")}, QDir::Files, QDir::Time | QDir::Reversed);
    talks.removeIf([&](const QFileInfo &f) { return f.absoluteFilePath() == QFileInfo(current).absoluteFilePath(); });
    // All but the newest kMaxKeptTalks - 1 other files are removed, so together with current the
    // folder keeps kMaxKeptTalks: with 55 others, the first 6 go.
    for (qsizetype i = 0; i + kMaxKeptTalks - 1 < talks.size(); ++i)
        QFile::remove(talks.at(i).absoluteFilePath());
}

} // namespace

StandinVideo::StandinVideo(Fleet &fleet, QueryServer &query, const QString &talkFolder, QObject *parent)
    : QObject(parent), fleet_(fleet), store_(query.store()), talkFolder_(talkFolder)
{
    // Streams stay open only while what opened them holds.
    connect(&store_, &Store::recordsChanged, this, &StandinVideo::recheckStreams);

    // Every address asks the credentials of the session ("UserName" and
    // "PassWord", DES-hex as in the queries) and serves only a device of a
    // vehicle the user may reach.
    query.addStream(QStringLiteral("/video/audio"), [this, &query](const QHttpServerRequest &request, QHttpServerResponder &&r) {
        QString why;
        const std::optional<Reach> user = streamUser(query, request.url(), QStringLiteral("/video/audio"),
                                                     request.remoteAddress().toString(), &why);
        // Missing or refused credentials give 403 with the reason from streamUser, while an
        // unknown device or a bad channel gives 404 with kNoDevice.
        if (!user) {
            refuseStream(r, QHttpServerResponder::StatusCode::Forbidden, why);
            return;
        }
        bool ok = false;
        const int ch = text(request, "ch").toInt(&ok);
        if (!reaches(*user, text(request, "dev").trimmed()) || !ok || ch < 1 || ch > 16) {
            refuseStream(r, QHttpServerResponder::StatusCode::NotFound, kNoDevice);
            return;
        }
        // The sound object deletes itself when its client goes; hold registers its end() so a
        // later recheck can cut it.
        auto *sound = new LiveSound(std::move(r), 300 + 100 * ch);
        hold(sound, request.url(), QStringLiteral("/video/audio"), text(request, "dev").trimmed(), [sound] { sound->end(); });
    });

    query.addWebSocket(QStringLiteral("/video/talk"), [this, &query](std::unique_ptr<QWebSocket> ws) {
        QString dev = QUrlQuery(ws->requestUrl()).queryItemValue(QStringLiteral("dev"), QUrl::FullyDecoded).trimmed();
        QString why;
        const std::optional<Reach> user =
            streamUser(query, ws->requestUrl(), QStringLiteral("/video/talk"), ws->peerAddress().toString(), &why);
        if (!user || !reaches(*user, dev)) {
            // The socket is released from its unique_ptr and deleted through the event loop rather
            // than at once.
            ws->close(QWebSocketProtocol::CloseCodePolicyViolated, user ? kNoDevice : why);
            ws.release()->deleteLater();
            return;
        }
        // The talk is held before the file name is built, and the end action closes the socket
        // with a policy code.
        hold(ws.get(), ws->requestUrl(), QStringLiteral("/video/talk"), dev, [socket = ws.get()] {
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("no longer allowed"));
        });
        // The device id names the file: only letters and digits of it are kept.
        static const QRegularExpression notPlain(QStringLiteral("[^A-Za-z0-9]"));
        // Only ASCII letters and digits are kept, each other character becoming '_', cut to 32
        // characters: "A-12 3" becomes "A_12_3".
        dev.replace(notPlain, QStringLiteral("_"));
        dev.truncate(32);
        if (dev.isEmpty() || !QDir().mkpath(talkFolder_)) {
            ws->close(QWebSocketProtocol::CloseCodePolicyViolated);
            ws.release()->deleteLater();
            return;
        }
        QString path;
        // The name is talk_<device>_<time with milliseconds>.wav; if that file already exists, _1,
        // _2 and so on are appended until a free name is found.
        for (int i = 0; path.isEmpty() || QFile::exists(path); ++i)
            path = QDir(talkFolder_).filePath(
                QStringLiteral("talk_%1_%2%3.wav")
                    .arg(dev, QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmss_zzz")),
                         i ? QStringLiteral("_%1").arg(i) : QString()));
        // TalkSession owns the socket from here on. Pruning runs afterwards so the new file counts
        // towards the limit without being removed.
        new TalkSession(std::move(ws), path);
        pruneTalks(talkFolder_, path);
    });

    query.addStream(QStringLiteral("/video/live"), [this, &query](const QHttpServerRequest &request, QHttpServerResponder &&r) {
        QString why;
        const std::optional<Reach> user = streamUser(query, request.url(), QStringLiteral("/video/live"),
                                                     request.remoteAddress().toString(), &why);
        if (!user) {
            refuseStream(r, QHttpServerResponder::StatusCode::Forbidden, why);
            return;
        }
        const QString dev = text(request, "dev").trimmed();
        bool ok = false;
        const int ch = text(request, "ch").toInt(&ok);
        if (!reaches(*user, dev) || !ok || ch < 1 || ch > 16) {
            refuseStream(r, QHttpServerResponder::StatusCode::NotFound, kNoDevice);
            return;
        }
        // The picture is labelled with the vehicle's plate, or with the device id when no vehicle
        // matches.
        auto *stream = new LiveStream(std::move(r), plateOf(dev), ch);
        hold(stream, request.url(), QStringLiteral("/video/live"), dev, [stream] { stream->end(); });
    });

    query.addService(QStringLiteral("videorecords"), QueryServer::Kind::Text,
                     [this](const QueryRequest &req) {
                         const QString dev = req.value(QStringLiteral("dev")).trimmed();
                         const QDate day = QDate::fromString(req.value(QStringLiteral("date")), QStringLiteral("yyyy-MM-dd"));
                         const QTime st = QTime::fromString(req.value(QStringLiteral("st")), QStringLiteral("hh:mm:ss"));
                         const QTime et = QTime::fromString(req.value(QStringLiteral("et")), QStringLiteral("hh:mm:ss"));
                         // An unreachable device is refused before the date is read, while an
                         // unreadable date or time gives empty text.
                         if (!reaches(*req.reach, dev))
                             return wire::Reply::refused(404, kNoDevice);
                         if (!day.isValid() || !st.isValid() || !et.isValid())
                             return wire::Reply::text(QString());
                         QString out;
                         // Recordings are listed at even hours from 8 to 18 whose start lies
                         // within st..et, four channels each, as "name,channel,start,start-end;".
                         // For example, 09:00 to 12:00 lists 10:00 and 12:00, which makes 8 items.
                         for (int hour = 8; hour <= 18; hour += 2) {
                             const QTime start(hour, 0);
                             if (start < st || start > et)
                                 continue;
                             for (int ch = 1; ch <= 4; ++ch)
                                 out += QStringLiteral("%1,%2,%3,%4-%5;")
                                            .arg(recordingName(dev, ch, QDateTime(day, start)))
                                            .arg(ch)
                                            .arg(start.toString(QStringLiteral("hh:mm:ss")),
                                                 start.toString(QStringLiteral("hh:mm:ss")),
                                                 start.addSecs(RecordingSeconds).toString(QStringLiteral("hh:mm:ss")));
                         }
                         return wire::Reply::text(out);
                     });

    query.addService(QStringLiteral("videofile"), QueryServer::Kind::Text,
                     [this](const QueryRequest &req) {
                         const QString name = req.value(QStringLiteral("name")).trimmed();
                         // The device is the part of the name before its first '_', and it must be
                         // within the user's reach before anything is drawn.
                         const QByteArray avi = reaches(*req.reach, name.section(QLatin1Char('_'), 0, 0))
                                                    ? recording(name)
                                                    : QByteArray();
                         if (avi.isEmpty())
                             return wire::Reply::refused(404, kNoDevice);
                         return wire::Reply{200, QByteArrayLiteral("video/x-msvideo"), avi};
                     });

    query.addService(QStringLiteral("videotalk"), QueryServer::Kind::Text,
                     [this](const QueryRequest &req) {
                         const QString op = req.value(QStringLiteral("op"));
                         if (op != QLatin1String("start") && op != QLatin1String("stop"))
                             return wire::Reply::error(400);
                         // The service only checks the operation word and the device's reach, and
                         // keeps no state for the talk.
                         if (!reaches(*req.reach, req.value(QStringLiteral("dev")).trimmed()))
                             return wire::Reply::refused(404, kNoDevice);
                         return wire::Reply::text(QStringLiteral("ok"));
                     });
}

QByteArray StandinVideo::toneSamples(int hz, qint64 first, int count)
{
    // A count of zero or less gives an empty array.
    QByteArray out(qMax(0, count) * 2, Qt::Uninitialized);
    char *d = out.data();
    for (int i = 0; i < count; ++i) {
        const qint64 n = first + i;
        // The tone beeps: in each half second of samples, it sounds for the first 0.4 s and is
        // silent for the last 0.1 s.
        const bool on = n % (SoundRate / 2) < SoundRate * 2 / 5;
        // The sine phase is taken from the sample index modulo one second, which for a whole
        // number of hertz continues smoothly across seconds; the amplitude is 6000 out of 32767.
        const double v = on ? 6000.0 * std::sin(2.0 * M_PI * double(hz) * double(n % SoundRate) / SoundRate) : 0.0;
        qToLittleEndian<qint16>(qint16(std::lround(v)), d + 2 * i);
    }
    return out;
}

const Fleet::Vehicle *StandinVideo::vehicleOf(const QString &device) const
{
    // An empty device matches nothing, even vehicles with an empty SIM.
    if (device.isEmpty())
        return nullptr;
    for (const Fleet::Vehicle &v : fleet_.vehicles()) {
        const QString &no = v.rec.videoNo;
        // A device matches the video number itself, the video number without its "YD" prefix, or
        // the SIM number; the first matching vehicle in fleet order wins.
        if ((!no.isEmpty() && (no == device || (no.startsWith(QLatin1String("YD")) && no.mid(2) == device)))
            || v.rec.sim == device)
            return &v;
    }
    return nullptr;
}

QString StandinVideo::plateOf(const QString &device) const
{
    const Fleet::Vehicle *v = vehicleOf(device);
    return v ? v->rec.plate : device;
}

bool StandinVideo::reaches(const Reach &me, const QString &device) const
{
    const Fleet::Vehicle *v = vehicleOf(device);
    // An unknown device is never reached.
    return v && me.reachesVehicle(v->rec);
}

std::optional<Reach> StandinVideo::streamUser(const QueryServer &query, const QUrl &url, const QString &stream,
                                              const QString &source, QString *why) const
{
    bool held = false;
    // The held flag is passed on to loginRefusal to choose the refusal text.
    const std::optional<StoreUser> user = query.userOf(url, source, &held);
    if (!user) {
        if (why)
            *why = QueryServer::loginRefusal(held);
        return std::nullopt;
    }
    Reach me = rules::reachOf(store_, *user);
    // A user who logs in can still be refused this stream's address by the service rules, and the
    // rule's text becomes the reason.
    if (const QString refused = rules::refusal(rules::Channel::Service, stream, &me); !refused.isEmpty()) {
        if (why)
            *why = refused;
        return std::nullopt;
    }
    return me;
}

void StandinVideo::hold(QObject *stream, const QUrl &url, const QString &name, const QString &device,
                        std::function<void()> end)
{
    // Entries whose stream object is gone are dropped first, so held_ does not grow with closed
    // streams.
    held_.removeIf([](const Held &h) { return !h.stream; }); // closed by their clients
    const QHash<QString, QString> p = wire::parseForm(url.query(QUrl::FullyEncoded).toLatin1());
    // The credentials are kept decrypted so that recheckStreams can ask the store again later.
    held_.append({stream, DecryptHex(p.value(QStringLiteral("username"))), DecryptHex(p.value(QStringLiteral("password"))),
                  name, device, std::move(end)});
}

void StandinVideo::recheckStreams()
{
    // Each open stream asks again what it was opened with: the credentials,
    // the codes of its address and the device's vehicle.
    const QList<Held> held = held_;
    held_.clear();
    for (const Held &h : held) {
        if (!h.stream)
            continue;
        // Each stream is checked against the current records: the login itself, the service rule
        // for its address and the device's reach.
        const std::optional<StoreUser> user = store_.recheck(h.login, h.password);
        bool allowed = user.has_value();
        if (allowed) {
            const Reach me = rules::reachOf(store_, *user);
            allowed = rules::refusal(rules::Channel::Service, h.name, &me).isEmpty() && reaches(me, h.device);
        }
        if (allowed)
            held_.append(h);
        else
            h.end();
    }
}

QString StandinVideo::recordingName(const QString &device, int channel, const QDateTime &start)
{
    return QStringLiteral("%1_%2_%3.avi").arg(device).arg(channel).arg(start.toString(QStringLiteral("yyyyMMdd_hhmmss")));
}

QByteArray StandinVideo::recording(const QString &name)
{
    if (const auto it = recordings_.constFind(name); it != recordings_.constEnd())
        return *it;
    // Only names of the listed form are drawn: a device of 1 to 32 ASCII letters or digits, a
    // channel of one or two digits, and a time of yyyyMMdd_hhmmss.
    static const QRegularExpression re(QStringLiteral("^([A-Za-z0-9]{1,32})_(\\d{1,2})_(\\d{8}_\\d{6})\\.avi$"));
    const auto m = re.match(name);
    if (!m.hasMatch())
        return {};
    const QDateTime start = QDateTime::fromString(m.captured(3), QStringLiteral("yyyyMMdd_hhmmss"));
    const int channel = m.captured(2).toInt();
    if (!start.isValid() || channel < 1 || channel > 16)
        return {};
    const QString plate = plateOf(m.captured(1));
    QList<QByteArray> frames;
    // Fps times RecordingSeconds frames are drawn, frame i stamped i*1000/Fps milliseconds after
    // the start.
    for (int i = 0; i < Fps * RecordingSeconds; ++i) {
        const QDateTime t = start.addMSecs(qint64(i) * 1000 / Fps);
        frames << standinimage::jpeg(
            standinimage::cameraPicture(320, 240, plate, channel, t, QStringLiteral("录像回放"), double(i) / Fps), 70);
    }
    QTemporaryFile tmp;
    if (!tmp.open())
        return {};
    // The temporary file is closed but keeps its name, so WriteMjpegAvi can write to that path;
    // the file is removed when tmp goes out of scope.
    const QString path = tmp.fileName();
    tmp.close();
    if (!WriteMjpegAvi(path, frames, Fps))
        return {};
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray avi = f.readAll();
    recordings_.insert(name, avi);
    recordingOrder_.append(name);
    // The cache is ordered by insertion, not by use, so a name read again does not move up and the
    // first generated is evicted first.
    while (recordingOrder_.size() > kMaxKeptRecordings)
        recordings_.remove(recordingOrder_.takeFirst());
    return avi;
}
