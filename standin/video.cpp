#include "standin/video.h"

#include "standin/fleet.h"
#include "standin/pictures.h"
#include "standin/queryserver.h"

#include <QDateTime>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QTimer>
#include <QUrlQuery>

#include "common/mjpegavi.h"

namespace {

constexpr int kMaxKeptRecordings = 8;
constexpr qint64 kMaxUnsentBytes = 2 * 1024 * 1024;

// One live stream: a timer that draws and sends a frame while the client
// stays connected.
class LiveStream : public QObject {
public:
    LiveStream(QHttpServerResponder &&responder, QString plate, int channel)
        : responder_(std::move(responder)), socket_(responder_.socket()), plate_(std::move(plate)), channel_(channel)
    {
        responder_.writeStatusLine(QHttpServerResponder::StatusCode::Ok);
        responder_.writeHeader("Content-Type", "multipart/x-mixed-replace; boundary=frame");
        responder_.writeHeader("Cache-Control", "no-cache");
        responder_.writeHeader("Connection", "close");
        connect(&timer_, &QTimer::timeout, this, &LiveStream::frame);
        if (socket_)
            connect(socket_, &QTcpSocket::disconnected, this, &QObject::deleteLater);
        timer_.start(1000 / StandinVideo::Fps);
        frame();
    }

private:
    void frame()
    {
        if (!socket_ || socket_->state() != QAbstractSocket::ConnectedState) {
            deleteLater();
            timer_.stop();
            return;
        }
        if (socket_->bytesToWrite() > kMaxUnsentBytes)
            return; // a slow client skips frames
        const QDateTime now = QDateTime::currentDateTime();
        const double phase = double(now.toMSecsSinceEpoch() % 1000000) / 1000.0;
        const QByteArray jpeg =
            standinimage::jpeg(standinimage::cameraPicture(320, 240, plate_, channel_, now, QString(), phase), 70);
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

QString text(const QHttpServerRequest &request, const char *name)
{
    return QUrlQuery(request.url()).queryItemValue(QLatin1String(name), QUrl::FullyDecoded);
}

} // namespace

StandinVideo::StandinVideo(Fleet &fleet, QueryServer &query, QObject *parent) : QObject(parent), fleet_(fleet)
{
    query.addStream(QStringLiteral("/video/live"), [this](const QHttpServerRequest &request, QHttpServerResponder &&r) {
        const QString dev = text(request, "dev").trimmed();
        bool ok = false;
        const int ch = text(request, "ch").toInt(&ok);
        if (dev.isEmpty() || !ok || ch < 1 || ch > 16) {
            r.write(QHttpServerResponder::StatusCode::NotFound);
            return;
        }
        new LiveStream(std::move(r), plateOf(dev), ch);
    });

    query.addService(QStringLiteral("videorecords"), QueryServer::Kind::Text,
                     [](const QueryRequest &req) {
                         const QString dev = req.value(QStringLiteral("dev")).trimmed();
                         const QDate day = QDate::fromString(req.value(QStringLiteral("date")), QStringLiteral("yyyy-MM-dd"));
                         const QTime st = QTime::fromString(req.value(QStringLiteral("st")), QStringLiteral("hh:mm:ss"));
                         const QTime et = QTime::fromString(req.value(QStringLiteral("et")), QStringLiteral("hh:mm:ss"));
                         if (dev.isEmpty() || !day.isValid() || !st.isValid() || !et.isValid())
                             return wire::Reply::text(QString());
                         QString out;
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
                     },
                     false);

    query.addService(QStringLiteral("videofile"), QueryServer::Kind::Text,
                     [this](const QueryRequest &req) {
                         const QByteArray avi = recording(req.value(QStringLiteral("name")).trimmed());
                         if (avi.isEmpty())
                             return wire::Reply::error(404);
                         return wire::Reply{200, QByteArrayLiteral("video/x-msvideo"), avi};
                     },
                     false);

    query.addService(QStringLiteral("videotalk"), QueryServer::Kind::Text,
                     [](const QueryRequest &req) {
                         const QString op = req.value(QStringLiteral("op"));
                         if (req.value(QStringLiteral("dev")).trimmed().isEmpty()
                             || (op != QLatin1String("start") && op != QLatin1String("stop")))
                             return wire::Reply::error(400);
                         return wire::Reply::text(QStringLiteral("ok"));
                     },
                     false);
}

QString StandinVideo::plateOf(const QString &device) const
{
    for (const Fleet::Vehicle &v : fleet_.vehicles()) {
        const QString &no = v.rec.videoNo;
        if ((!no.isEmpty() && (no == device || (no.startsWith(QLatin1String("YD")) && no.mid(2) == device)))
            || v.rec.sim == device)
            return v.rec.plate;
    }
    return device;
}

QString StandinVideo::recordingName(const QString &device, int channel, const QDateTime &start)
{
    return QStringLiteral("%1_%2_%3.avi").arg(device).arg(channel).arg(start.toString(QStringLiteral("yyyyMMdd_hhmmss")));
}

QByteArray StandinVideo::recording(const QString &name)
{
    if (const auto it = recordings_.constFind(name); it != recordings_.constEnd())
        return *it;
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
    for (int i = 0; i < Fps * RecordingSeconds; ++i) {
        const QDateTime t = start.addMSecs(qint64(i) * 1000 / Fps);
        frames << standinimage::jpeg(
            standinimage::cameraPicture(320, 240, plate, channel, t, QStringLiteral("录像回放"), double(i) / Fps), 70);
    }
    QTemporaryFile tmp;
    if (!tmp.open())
        return {};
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
    while (recordingOrder_.size() > kMaxKeptRecordings)
        recordings_.remove(recordingOrder_.takeFirst());
    return avi;
}
