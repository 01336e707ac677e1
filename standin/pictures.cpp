#include "standin/pictures.h"

#include "common/des.h"
#include "standin/dataserver.h"
#include "standin/fleet.h"
#include "standin/queryserver.h"
#include "standin/store.h"

#include <QBuffer>
#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QVariant>

#include <cmath>

namespace standinimage {

QImage cameraPicture(int width, int height, const QString &plate, int channel, const QDateTime &time,
                     const QString &position, double phase)
{
    QImage img(width, height, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // A road scene that drifts with the phase: sky, road, lane marks and a
    // ball that crosses the picture, so that a moving stream is plain to see.
    QLinearGradient sky(0, 0, 0, height);
    // A colour per channel: channel 1 gives hue 70, channel 6 wraps to 60.
    const int hue = (channel * 70) % 360;
    sky.setColorAt(0, QColor::fromHsv(hue, 90, 230));
    sky.setColorAt(1, QColor::fromHsv(hue, 60, 120));
    p.fillRect(img.rect(), sky);
    const int horizon = height * 55 / 100;
    p.fillRect(0, horizon, width, height - horizon, QColor(70, 72, 78));
    // The lane marks repeat every 60 px and the shift wraps at 60, so the pattern scrolls without
    // a jump: phase 1.0 shifts by 20 px.
    const double shift = std::fmod(phase * 80.0, 60.0);
    p.setPen(QPen(QColor(240, 240, 200), 4));
    for (double x = -60 + shift; x < width; x += 60)
        p.drawLine(QPointF(x, height * 0.8), QPointF(x + 30, height * 0.8));
    // The ball's x wraps over width + 40 and starts 20 px off the left edge, so it enters and
    // leaves the frame rather than popping in; at width 640 it crosses in about 3.4 phase units.
    const double bx = std::fmod(phase * width / 4.0, double(width + 40)) - 20;
    p.setBrush(QColor(230, 60, 40));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(bx, horizon - 14 + 8 * std::sin(phase * 3)), 14, 14);

    QFont f = p.font();
    // At least 12 px; a 480-high picture gets 34 px text and 38 px lines.
    f.setPixelSize(qMax(12, height / 14));
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    const int line = f.pixelSize() + 4;
    // A dark band behind the text, two lines high without a position and three with one.
    p.fillRect(0, 0, width, line * (position.isEmpty() ? 2 : 3) + 6, QColor(0, 0, 0, 140));
    p.drawText(6, line, QStringLiteral("%1  第%2路").arg(plate).arg(channel));
    p.drawText(6, line * 2, time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    if (!position.isEmpty())
        p.drawText(6, line * 3, position);
    return img;
}

QByteArray jpeg(const QImage &image, int quality)
{
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    // Written into the byte array through the buffer; quality follows QImage::save's 0..100 scale.
    image.save(&buf, "JPEG", quality);
    return out;
}

} // namespace standinimage

namespace {

// The stored time format; fixed-width text, so comparing it in SQL orders it by time.
QString timeText(const QDateTime &t)
{
    return t.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// A picture's key: 128 random bits, so that its address cannot be guessed
// from another one.
QString newKey()
{
    // Four 32-bit words from the system generator make 16 bytes, shown as 32 lower-case hex
    // characters.
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex());
}

// The address of a picture relative to the setting "picaddr".
QString pictureAddress(qint64 id, const QString &key)
{
    // Relative to "picaddr", which points at /dbserver of this server.
    return QStringLiteral("picture?id=%1&key=%2").arg(id).arg(key);
}

} // namespace

StandinPictures::StandinPictures(Store &store, Fleet &fleet, DataServer &data, QueryServer &query, QObject *parent)
    : QObject(parent), store_(store), fleet_(fleet), query_(query)
{
    QSqlQuery q(store_.db());
    // AUTOINCREMENT keeps ids rising and never reused, which the id-based trimming in take()
    // relies on.
    q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS pictures (id INTEGER PRIMARY KEY AUTOINCREMENT,"
                          " terminal_id TEXT NOT NULL, plate TEXT NOT NULL, company_id INTEGER NOT NULL,"
                          " channel INTEGER NOT NULL, taken_at TEXT NOT NULL, lon REAL, lat REAL, jpeg BLOB NOT NULL,"
                          " key TEXT)"));
    q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS pictures_time ON pictures (taken_at)"));
    // Files from before pictures had keys get one for each picture.
    bool hasKey = false;
    q.exec(QStringLiteral("PRAGMA table_info(pictures)"));
    // Column 1 of each table_info row is the column name.
    while (q.next())
        hasKey = hasKey || q.value(1).toString() == QLatin1String("key");
    if (!hasKey)
        q.exec(QStringLiteral("ALTER TABLE pictures ADD COLUMN key TEXT"));
    // Rows without a key get 16 random bytes in lower-case hex, the same shape newKey() produces,
    // so every row can be reached with a key.
    q.exec(QStringLiteral("UPDATE pictures SET key = lower(hex(randomblob(16))) WHERE key IS NULL OR key = ''"));

    // The terminal answers first; then, when its camera took the picture,
    // the picture is announced to the client that asked.
    data.addHandler(QStringLiteral("CS_GETPIC"), [this, &data](DataSession &s, const QString &payload) {
        // The usual command answer goes out first; a refused command stops here and no picture is
        // taken.
        if (!data.answerCommand(s, QStringLiteral("CS_GETPIC"), payload))
            return;
        const QStringList f = payload.split(QLatin1Char(','));
        // Exactly three comma-separated fields; the first is the terminal id, the second the
        // 0-based channel and the third is not read here.
        if (f.size() != 3)
            return;
        const QString tid = f.at(0).trimmed();
        bool ok = false;
        const int channel = f.at(1).trimmed().toInt(&ok);
        const Fleet::Vehicle *v = fleet_.find(tid);
        // The asking session must reach the vehicle, the channel must be one of its cameras and a
        // vehicle held quiet takes no picture.
        if (!ok || !v || !s.reaches(v->rec) || channel < 0 || channel >= v->rec.cameraCount
            || v->quietUntilMs != 0)
            return;
        QString key;
        // A failed insert returns 0 and nothing is announced.
        const qint64 id = take(tid, channel, &key);
        if (id > 0)
            data.write(s, QStringLiteral("SC_GETPIC %1,%2,%3,http://127.0.0.1:%4/dbserver/%5")
                              .arg(tid)
                              .arg(id)
                              .arg(channel)
                              .arg(query_.port())
                              .arg(pictureAddress(id, key)));
    });

    query.addService(QStringLiteral("picture"), QueryServer::Kind::Text,
                     [this](const QueryRequest &req) {
                         // A non-numeric id reads as 0, which matches no row; jpegOf refuses an
                         // empty key outright.
                         const QByteArray bytes = jpegOf(req.value(QStringLiteral("id")).toLongLong(),
                                                         req.value(QStringLiteral("key")).trimmed());
                         if (bytes.isEmpty())
                             return wire::Reply::error(404);
                         return wire::Reply{200, QByteArrayLiteral("image/jpeg"), bytes};
                     },
                     false);
    query.addSetting(QStringLiteral("picaddr"), QStringLiteral("%self/dbserver"));

    query.addQuery(QStringLiteral("Q007"), QueryServer::Kind::Xml, [this](const QueryRequest &req) {
        // car and group are EncryptHex-encoded like the other queries' values.
        const QString car = DecryptHex(req.value(QStringLiteral("car"))).trimmed();
        const QString group = DecryptHex(req.value(QStringLiteral("group"))).trimmed();
        // Both times must fit the format exactly; a bare date is refused with the message below.
        const QDateTime st = QDateTime::fromString(req.value(QStringLiteral("st")), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        const QDateTime et = QDateTime::fromString(req.value(QStringLiteral("et")), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        wire::XmlBuilder x;
        x.open(QStringLiteral("Root"));
        if (!st.isValid() || !et.isValid()) {
            x.element(QStringLiteral("resultCode"), QStringLiteral("0"))
                .element(QStringLiteral("msg"), QStringLiteral("时间格式错误"));
            return wire::Reply::xml(x.text());
        }
        const QList<StoreCompany> companies = store_.companies();
        const Reach &me = *req.reach;
        int groupId = -1;
        // Matched by exact name; with duplicate names the last one wins, and an unmatched name
        // leaves -1.
        for (const StoreCompany &c : companies)
            if (!group.isEmpty() && c.name == group)
                groupId = c.id;
        // The filters go into the query, so that the cap counts only the
        // pictures asked for; the newest MaxListed of them are listed,
        // oldest first.
        QString sql = QStringLiteral("SELECT id, plate, taken_at, key FROM pictures WHERE taken_at >= ? AND taken_at <= ?");
        QVariantList binds{timeText(st), timeText(et)};
        // A plate takes precedence: with one given, the group is ignored.
        if (!car.isEmpty()) {
            sql += QStringLiteral(" AND plate = ?");
            binds << car;
        } else if (!group.isEmpty()) {
            sql += QStringLiteral(" AND company_id = ?");
            binds << groupId;
        }
        // Only what the user reaches: its companies, and for a monitoring
        // operator its assigned vehicles.
        auto inList = [](const QSet<int> &ids) {
            QStringList out;
            for (const int id : ids)
                out << QString::number(id);
            // An empty set becomes "-1" so the IN list stays valid SQL and matches nothing; the
            // ids are integers formatted here, so nothing from the request enters the SQL text.
            return out.isEmpty() ? QStringLiteral("-1") : out.join(QLatin1Char(','));
        };
        if (!me.everyCompany)
            sql += QStringLiteral(" AND company_id IN (%1)").arg(inList(me.companies));
        if (me.assignedOnly)
            sql += QStringLiteral(" AND terminal_id IN (SELECT terminal_id FROM vehicles WHERE id IN (%1))")
                       .arg(inList(me.vehicles));
        // The newest MaxListed by time, id breaking ties, are fetched; prepending each row below
        // turns them back into oldest-first order.
        sql += QStringLiteral(" ORDER BY taken_at DESC, id DESC LIMIT %1").arg(MaxListed);
        QSqlQuery q(store_.db());
        q.prepare(sql);
        for (const QVariant &v : std::as_const(binds))
            q.addBindValue(v);
        q.exec();
        QList<QStringList> rows;
        while (q.next())
            rows.prepend({q.value(1).toString(), q.value(2).toString(), pictureAddress(q.value(0).toLongLong(), q.value(3).toString())});
        x.open(QStringLiteral("piclist"));
        for (const QStringList &r : std::as_const(rows))
            x.open(QStringLiteral("item"))
                .element(QStringLiteral("car"), r.at(0))
                .element(QStringLiteral("st"), r.at(1))
                .element(QStringLiteral("url"), r.at(2))
                .close();
        return wire::Reply::xml(x.text());
    });
}

qint64 StandinPictures::take(const QString &terminalId, int channel, QString *keyOut)
{
    const Fleet::Vehicle *v = fleet_.find(terminalId);
    if (!v)
        return 0;
    const QDateTime now = QDateTime::currentDateTime();
    // A position of exactly 0,0 is taken as unknown and leaves the position line off the picture.
    const QString position = (v->rec.lon != 0 || v->rec.lat != 0) ? QStringLiteral("%1, %2")
                                                      .arg(QString::number(v->rec.lon, 'f', 5),
                                                           QString::number(v->rec.lat, 'f', 5))
                                                : QString();
    const QByteArray bytes = standinimage::jpeg(standinimage::cameraPicture(
        640, 480, v->rec.plate, channel + 1, now, position, double(now.toMSecsSinceEpoch() % 100000) / 1000.0));
    QSqlQuery q(store_.db());
    const QString key = newKey();
    q.prepare(QStringLiteral("INSERT INTO pictures (terminal_id, plate, company_id, channel, taken_at, lon, lat, jpeg, key)"
                             " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    q.addBindValue(terminalId);
    q.addBindValue(v->rec.plate);
    q.addBindValue(v->rec.companyId);
    q.addBindValue(channel);
    q.addBindValue(timeText(now));
    q.addBindValue(v->rec.lon);
    q.addBindValue(v->rec.lat);
    q.addBindValue(bytes);
    q.addBindValue(key);
    // On a failed insert keyOut is left untouched and 0 is returned.
    if (!q.exec())
        return 0;
    if (keyOut)
        *keyOut = key;
    const qint64 id = q.lastInsertId().toLongLong();
    QSqlQuery trim(store_.db());
    trim.prepare(QStringLiteral("DELETE FROM pictures WHERE id <= ?"));
    // Keeps the newest MaxPictures ids: were the cap 500 and the new id 520, ids 1 to 20 are
    // deleted.
    trim.addBindValue(id - MaxPictures);
    trim.exec();
    return id;
}

QByteArray StandinPictures::jpegOf(qint64 id, const QString &key) const
{
    if (key.isEmpty())
        return {};
    QSqlQuery q(store_.db());
    // Both id and key must match, so a valid id with another picture's key gets nothing.
    q.prepare(QStringLiteral("SELECT jpeg FROM pictures WHERE id = ? AND key = ?"));
    q.addBindValue(id);
    q.addBindValue(key);
    if (q.exec() && q.next())
        return q.value(0).toByteArray();
    return {};
}
