/*
 * Puts on a query server the geofence and map-label services: listing, saving and deleting
 * geofences, binding geofences to terminals through the CS_SETAREAS data command, listing, saving
 * and deleting each user's labels, and a search of the position history inside a rectangle.
 * AreaServices holds the server and its store; install creates the tables, seeds example geofences
 * once and plugs in every handler. Uploads come as XML envelopes read by envelopeFields, are
 * checked by validPoints and isCoordinate, and are answered by result. What a caller sees comes
 * from its Reach: geofences by company, bound plates and search rows by vehicle; labels go by
 * owner user id.
 */
#include "standin/areas.h"

#include "standin/dataserver.h"
#include "standin/geo.h"
#include "standin/queryserver.h"
#include "standin/store.h"
#include "standin/wire.h"

#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QXmlStreamReader>

#include <cmath>
#include <cstdio>

namespace {

// createTables runs these one by one at every start; IF NOT EXISTS keeps the stored rows, and a
// failing statement is only logged to stderr, so the rest still run.
const char *const kAreaSchema[] = {
    "CREATE TABLE IF NOT EXISTS areas ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT, company_id INTEGER NOT NULL, areatype INTEGER NOT NULL,"
    " areaname TEXT NOT NULL, alarmtype TEXT NOT NULL DEFAULT '', points TEXT NOT NULL,"
    " speed TEXT NOT NULL DEFAULT '', speedtime TEXT NOT NULL DEFAULT '', starttime TEXT NOT NULL DEFAULT '',"
    " endtime TEXT NOT NULL DEFAULT '', remark TEXT NOT NULL DEFAULT '', gdspeed TEXT NOT NULL DEFAULT '')",
    "CREATE INDEX IF NOT EXISTS areas_company ON areas (company_id)",
    // Which terminal each geofence is configured for: written only when a
    // binding command ("CS_SETAREAS") was carried out for a terminal its
    // sender reaches.
    "CREATE TABLE IF NOT EXISTS area_bindings ("
    " terminal_id TEXT NOT NULL, area_id INTEGER NOT NULL, PRIMARY KEY (terminal_id, area_id))",
    "CREATE INDEX IF NOT EXISTS area_bindings_area ON area_bindings (area_id)",
    "CREATE TABLE IF NOT EXISTS labels ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT, user_id INTEGER NOT NULL, fname TEXT NOT NULL, fpoint TEXT NOT NULL)",
};

// The first geofence ids, so they do not look like row numbers.
constexpr int kFirstAreaId = 100;
// Longest text a geofence or label field may hold.
constexpr int kMaxField = 8000;
// Most points a geofence may hold.
constexpr int kMaxPoints = 2000;
// Longest period the area search answers, in days.
constexpr double kMaxSearchDays = 10.0;

// Turns a null string into an empty one; a field missing from the envelope comes back from
// QHash::value as a null string, and the columns it is bound to are NOT NULL.
QString nn(const QString &s) { return s.isNull() ? QStringLiteral("") : s; }

// The reply of every upload: <Root> with the optional fid (the saved row's id), resultCode "1" or
// "0", then msg; a new geofence saved as 106 gives fid "106", resultCode "1", msg "保存成功".
wire::Reply result(bool ok, const QString &msg, const QString &fid = {})
{
    wire::XmlBuilder x;
    x.open(QStringLiteral("Root"));
    if (!fid.isEmpty())
        x.element(QStringLiteral("fid"), fid);
    x.element(QStringLiteral("resultCode"), ok ? QStringLiteral("1") : QStringLiteral("0"))
        .element(QStringLiteral("msg"), msg);
    return wire::Reply::xml(x.text());
}

// The texts of the envelope's leaf elements under <body>, by lower-cased
// name (the first of each name). Empty when the envelope is not XML.
QHash<QString, QString> envelopeFields(const QString &xml, bool *wellFormed)
{
    // Keeps a stack of lower-cased element names; text is cleared at every start and end tag, so a
    // leaf's end tag sees only its own text. A name is kept only when an ancestor is "body", and
    // only its first occurrence: <Root><body><AreaName>A</AreaName></body></Root> gives
    // {"areaname": "A"}.
    QHash<QString, QString> out;
    QXmlStreamReader r(xml);
    QStringList path;
    QString text;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            path.append(r.name().toString().toLower());
            text.clear();
        } else if (r.isCharacters()) {
            text += r.text();
        } else if (r.isEndElement()) {
            if (!path.isEmpty()) {
                const QString name = path.takeLast();
                // The body element itself is never stored: when its end tag comes, it has already
                // left the path.
                if (path.contains(QLatin1String("body")) && !out.contains(name))
                    out.insert(name, text);
            }
            text.clear();
        }
    }
    *wellFormed = !r.hasError();
    return out;
}

bool isCoordinate(const QString &lonText, const QString &latText)
{
    bool okx = false, oky = false;
    const double x = lonText.trimmed().toDouble(&okx), y = latText.trimmed().toDouble(&oky);
    // Both texts must be finite numbers after trimming, longitude within -180..180 and latitude
    // within -90..90, bounds included: " 116.4" and "39.9" pass, "200" and "10" fail.
    return okx && oky && std::isfinite(x) && std::isfinite(y) && x >= -180 && x <= 180 && y >= -90 && y <= 90;
}

// A geofence's points: "lon,lat" items ended by ";", a circle's radius first.
bool validPoints(int areaType, const QString &points)
{
    // Empty items are dropped, so the trailing ";" adds nothing. More than kMaxPoints items fails
    // before any number is read.
    const QStringList items = points.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    if (items.isEmpty() || items.size() > kMaxPoints)
        return false;
    int first = 0;
    // Circle: the first item is the radius, which must be above 0 and at most 1e7 (the !(radius >
    // 0) test also rejects NaN), followed by exactly one centre, as in "3000;116.40000,39.90000;".
    if (areaType == 1) {
        bool ok = false;
        const double radius = items.at(0).trimmed().toDouble(&ok);
        if (!ok || !(radius > 0) || radius > 1e7 || items.size() != 2)
            return false;
        first = 1;
    }
    for (int i = first; i < items.size(); ++i) {
        const QStringList xy = items.at(i).split(QLatin1Char(','));
        if (xy.size() != 2 || !isCoordinate(xy.at(0), xy.at(1)))
            return false;
    }
    // Pairs after the radius. A rectangle (0) needs exactly two corners, a polygon (2) at least
    // three, type 3 at least two; a circle already has exactly one; any other type fails.
    const int count = int(items.size()) - first;
    if (areaType == 0)
        return count == 2;
    if (areaType == 2)
        return count >= 3;
    return areaType == 1 || (areaType == 3 && count >= 2);
}

class AreaServices {
public:
    // Keeps references only; the server and its store must outlive it, which registerAreaServices
    // arranges.
    explicit AreaServices(QueryServer &server) : s_(server), store_(server.store()) {}

    void install()
    {
        // Tables come before the handlers, so the first request finds them.
        createTables();
        s_.addQuery(QStringLiteral("Q022"), QueryServer::Kind::Xml,
                    [this](const QueryRequest &req) { return listAreas(*req.reach); });
        DataServer &data = s_.data();
        // The command goes to the terminal through answerCommand; bindings are written only when
        // the terminal's answer says it carried the command out, and the session's reach is
        // checked as the sender.
        data.addHandler(QStringLiteral("CS_SETAREAS"), [this, &data](DataSession &session, const QString &payload) {
            TerminalAnswer a;
            if (data.answerCommand(session, QStringLiteral("CS_SETAREAS"), payload, &a) && a.carriedOut)
                bind(session.reach, payload);
        });
        s_.addUpload(QStringLiteral("U021"), [this](const UploadRequest &up) { return saveArea(up); });
        s_.addUpload(QStringLiteral("U022"), [this](const UploadRequest &up) { return deleteArea(up); });
        s_.addQuery(QStringLiteral("Q027"), QueryServer::Kind::Xml,
                    [this](const QueryRequest &req) { return listLabels(*req.user); });
        s_.addUpload(QStringLiteral("UT003"), [this](const UploadRequest &up) { return saveLabel(up); });
        s_.addUpload(QStringLiteral("UT004"), [this](const UploadRequest &up) { return deleteLabel(up); });
        s_.addService(QStringLiteral("areasearch"), QueryServer::Kind::Xml,
                      [this](const QueryRequest &req) { return areaSearch(req); });
        // The template's st, et and four bound parameters are the ones areaSearch reads.
        s_.addSetting(QStringLiteral("areasearch"),
                      QStringLiteral("http://%addr:%port/dbserver/areasearch?UserName=%s&PassWord=%s&st=%s&et=%s"
                                     "&minlon=%s&minlat=%s&maxlon=%s&maxlat=%s"));
    }

private:
    QSqlDatabase db() const { return store_.db(); }

    void createTables()
    {
        QSqlQuery q(db());
        for (const char *sql : kAreaSchema)
            if (!q.exec(QLatin1String(sql)))
                std::fprintf(stderr, "standin: %s\n", qPrintable(q.lastError().text()));
        // The 'areas_seeded' row makes seeding happen once; it is written even when there were too
        // few cities to seed, so no seeds come later.
        q.exec(QStringLiteral("SELECT value FROM meta WHERE key = 'areas_seeded'"));
        if (q.next())
            return;
        // Three shapes around the fleet's cities, visible to every company's
        // administrators: a rectangle, a circle and a polygon.
        const auto &cs = geo::cities();
        // Formats "lon,lat;" with five decimals, the item form validPoints accepts.
        auto pt = [](double x, double y) {
            return QString::number(x, 'f', 5) + QLatin1Char(',') + QString::number(y, 'f', 5) + QLatin1Char(';');
        };
        // Cities 0, 2 and 5 are used, so at least six are needed.
        if (cs.size() > 5) {
            const geo::Point a = cs.at(0).centre, b = cs.at(2).centre, c = cs.at(5).centre;
            // A rectangle 0.16 wide and 0.12 high around city 0, a circle of radius 3000 at city
            // 2, and a four-point polygon ±0.05 in longitude and ±0.04 in latitude around city 5;
            // all go in as company 0.
            const struct { int type; QString name, points; } seeds[] = {
                {0, cs.at(0).name + QStringLiteral("市区"), pt(a.lon - 0.08, a.lat + 0.06) + pt(a.lon + 0.08, a.lat - 0.06)},
                {1, cs.at(2).name + QStringLiteral("中心"), QStringLiteral("3000;") + pt(b.lon, b.lat)},
                {2, cs.at(5).name + QStringLiteral("货场"),
                 pt(c.lon - 0.05, c.lat) + pt(c.lon, c.lat + 0.04) + pt(c.lon + 0.05, c.lat) + pt(c.lon, c.lat - 0.04)},
            };
            // Explicit ids 101, 102 and 103.
            int id = kFirstAreaId + 1;
            for (const auto &f : seeds) {
                QSqlQuery ins(db());
                ins.prepare(QStringLiteral("INSERT INTO areas (id, company_id, areatype, areaname, alarmtype, points,"
                                           " speed, speedtime, starttime, endtime) VALUES (?, 0, ?, ?, '3', ?, '80',"
                                           " '10', '000000000000', '000000000000')"));
                ins.addBindValue(id++);
                ins.addBindValue(f.type);
                ins.addBindValue(f.name);
                ins.addBindValue(f.points);
                ins.exec();
            }
        }
        q.exec(QStringLiteral("INSERT INTO meta (key, value) VALUES ('areas_seeded', '1')"));
    }

    // A binding command carried out: ",0,ids" binds the terminal to those
    // geofences, ",3,ids" unbinds them, ",3" alone unbinds every geofence of
    // the terminal. Only geofences the sender sees are bound: those of its
    // companies, the shared ones (company 0) only for who reaches every
    // company.
    void bind(const Reach &sender, const QString &payload)
    {
        // Payload "terminal,op[,ids]": "T1,0,101;102" binds T1 to 101 and 102, "T1,3,101" unbinds
        // 101, and "T1,3" unbinds everything of T1. Fewer than two parts does nothing.
        const QStringList parts = payload.split(QLatin1Char(','));
        if (parts.size() < 2)
            return;
        const QString tid = parts.at(0).trimmed();
        const QString op = parts.at(1).trimmed();
        QSqlQuery q(db());
        if (op == QLatin1String("3") && parts.size() == 2) {
            q.prepare(QStringLiteral("DELETE FROM area_bindings WHERE terminal_id = ?"));
            q.addBindValue(tid);
            q.exec();
            return;
        }
        // Any other op, or op 0 without ids, does nothing.
        if (parts.size() < 3 || (op != QLatin1String("0") && op != QLatin1String("3")))
            return;
        for (const QString &idText : parts.at(2).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            // An id that is not a number is skipped and the rest still apply.
            bool ok = false;
            const int id = idText.trimmed().toInt(&ok);
            if (!ok)
                continue;
            if (op == QLatin1String("0")) {
                QSqlQuery area(db());
                area.prepare(QStringLiteral("SELECT company_id FROM areas WHERE id = ?"));
                area.addBindValue(id);
                // A geofence that does not exist, or whose company the sender does not reach, is
                // skipped; unbinding does not make this check.
                if (!area.exec() || !area.next() || !sender.reachesCompany(area.value(0).toInt()))
                    continue;
                // INSERT OR IGNORE with the (terminal_id, area_id) key makes binding twice
                // harmless.
                q.prepare(QStringLiteral("INSERT OR IGNORE INTO area_bindings (terminal_id, area_id) VALUES (?, ?)"));
            } else {
                q.prepare(QStringLiteral("DELETE FROM area_bindings WHERE terminal_id = ? AND area_id = ?"));
            }
            q.addBindValue(tid);
            q.addBindValue(id);
            q.exec();
        }
    }

    // Plates of the vehicles each geofence is configured for, of those the
    // reader reaches.
    QHash<int, QStringList> boundPlates(const Reach &reader)
    {
        QHash<int, QStringList> out;
        QSqlQuery q(db());
        // Bindings are joined to vehicles by terminal id, so a binding whose terminal has no
        // vehicle row gives no plate.
        q.exec(QStringLiteral("SELECT b.area_id, v.plate, v.id, v.company_id FROM area_bindings b"
                              " JOIN vehicles v ON v.terminal_id = b.terminal_id"));
        while (q.next())
            if (reader.reachesVehicle(q.value(2).toInt(), q.value(3).toInt()))
                out[q.value(0).toInt()].append(q.value(1).toString());
        // Plates are sorted per geofence: a geofence bound to plates "B" and "A" lists "A,B" in
        // its car element.
        for (QStringList &l : out)
            l.sort();
        return out;
    }

    wire::Reply listAreas(const Reach &reader)
    {
        const QHash<int, QStringList> bound = boundPlates(reader);
        wire::XmlBuilder x;
        x.open(QStringLiteral("Root")).open(QStringLiteral("body"));
        QSqlQuery q(db());
        q.setForwardOnly(true);
        q.exec(QStringLiteral("SELECT id, company_id, areatype, alarmtype, areaname, points, speed, speedtime,"
                              " starttime, endtime, remark, gdspeed FROM areas ORDER BY id"));
        // Rows go in id order; a geofence of a company the reader does not reach is left out.
        while (q.next()) {
            if (!reader.reachesCompany(q.value(1).toInt()))
                continue;
            const int id = q.value(0).toInt();
            x.open(QStringLiteral("row"))
                .element(QStringLiteral("areaid"), QString::number(id))
                .element(QStringLiteral("areatype"), q.value(2).toString())
                .element(QStringLiteral("alarmtype"), q.value(3).toString())
                .element(QStringLiteral("areaname"), q.value(4).toString())
                .element(QStringLiteral("points"), q.value(5).toString())
                .element(QStringLiteral("speed"), q.value(6).toString())
                .element(QStringLiteral("speedtime"), q.value(7).toString())
                .element(QStringLiteral("starttime"), q.value(8).toString())
                .element(QStringLiteral("endtime"), q.value(9).toString())
                .element(QStringLiteral("remark"), q.value(10).toString())
                .element(QStringLiteral("gdspeed"), q.value(11).toString())
                .element(QStringLiteral("car"), bound.value(id).join(QLatin1Char(',')))
                .close();
        }
        return wire::Reply::xml(x.text());
    }

    // The company of a stored geofence the user may change; nullopt when
    // there is none or the user does not see it.
    bool mayChangeArea(const Reach &user, int id)
    {
        QSqlQuery q(db());
        q.prepare(QStringLiteral("SELECT company_id FROM areas WHERE id = ?"));
        q.addBindValue(id);
        // A missing id and one the user does not reach both give false, so the reply cannot tell
        // them apart.
        return q.exec() && q.next() && user.reachesCompany(q.value(0).toInt());
    }

    wire::Reply saveArea(const UploadRequest &up)
    {
        const Reach &user = *up.http->reach;
        bool wellFormed = false;
        const QHash<QString, QString> f = envelopeFields(up.xml, &wellFormed);
        if (!wellFormed)
            return result(false, QStringLiteral("数据格式错误"));
        // Any field over kMaxField fails the whole upload, stored or not.
        for (const QString &v : f)
            if (v.size() > kMaxField)
                return result(false, QStringLiteral("数据过长"));
        const QString name = f.value(QStringLiteral("areaname")).trimmed();
        bool okType = false, okId = false;
        const int type = f.value(QStringLiteral("areatype")).trimmed().toInt(&okType);
        const QString idText = f.value(QStringLiteral("areaid")).trimmed();
        // An empty areaid means a new geofence; so does any number not above zero, as only id > 0
        // takes the update path.
        const int id = idText.isEmpty() ? 0 : idText.toInt(&okId);
        if (name.isEmpty())
            return result(false, QStringLiteral("区域名称不能为空"));
        // Type must be 0 to 3.
        if (!okType || type < 0 || type > 3 || (!idText.isEmpty() && !okId))
            return result(false, QStringLiteral("数据格式错误"));
        const QString points = f.value(QStringLiteral("points")).trimmed();
        if (!validPoints(type, points))
            return result(false, QStringLiteral("区域坐标错误"));

        // The bind order must match the placeholders: type, name, the eight text fields in column
        // order, then the id for the update's WHERE, or company and new id for the insert's last
        // two columns.
        QSqlQuery q(db());
        if (id > 0) {
            if (!mayChangeArea(user, id))
                return result(false, QStringLiteral("围栏不存在或无权修改"));
            q.prepare(QStringLiteral("UPDATE areas SET areatype = ?, areaname = ?, alarmtype = ?, points = ?, speed = ?,"
                                     " speedtime = ?, starttime = ?, endtime = ?, remark = ?, gdspeed = ? WHERE id = ?"));
        } else {
            q.prepare(QStringLiteral("INSERT INTO areas (areatype, areaname, alarmtype, points, speed, speedtime,"
                                     " starttime, endtime, remark, gdspeed, company_id, id)"
                                     " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        }
        q.addBindValue(type);
        q.addBindValue(name);
        for (const char *k : {"alarmtype", "points", "speed", "speedtime", "starttime", "endtime", "remark", "gdspeed"})
            q.addBindValue(nn(f.value(QLatin1String(k)).trimmed()));
        if (id > 0) {
            q.addBindValue(id);
        } else {
            // A user who reaches every company saves a shared geofence (company 0), any other user
            // one of its own company.
            q.addBindValue(user.everyCompany ? 0 : user.user.companyId);
            QSqlQuery next(db());
            next.exec(QStringLiteral("SELECT MAX(id) FROM areas"));
            // The new id is the larger of the stored maximum and kFirstAreaId, plus one: an empty
            // table gives 101, a maximum of 105 gives 106.
            q.addBindValue(std::max(next.next() ? next.value(0).toInt() : 0, kFirstAreaId) + 1);
        }
        if (!q.exec())
            return result(false, QStringLiteral("保存失败"));
        // An update answers the id it was given, an insert the row's new id.
        const int saved = id > 0 ? id : q.lastInsertId().toInt();
        return result(true, QStringLiteral("保存成功"), QString::number(saved));
    }

    wire::Reply deleteArea(const UploadRequest &up)
    {
        bool wellFormed = false;
        const QHash<QString, QString> f = envelopeFields(up.xml, &wellFormed);
        bool ok = false;
        const int id = f.value(QStringLiteral("areaid")).trimmed().toInt(&ok);
        // Both checks wait until the fields are parsed, so a broken envelope and a bad id give one
        // answer.
        if (!wellFormed || !ok)
            return result(false, QStringLiteral("数据格式错误"));
        if (!mayChangeArea(*up.http->reach, id))
            return result(false, QStringLiteral("围栏不存在或无权删除"));
        QSqlQuery q(db());
        q.prepare(QStringLiteral("DELETE FROM areas WHERE id = ?"));
        q.addBindValue(id);
        if (!q.exec())
            return result(false, QStringLiteral("删除失败"));
        // A later geofence may get the same id: it starts unbound.
        q.prepare(QStringLiteral("DELETE FROM area_bindings WHERE area_id = ?"));
        q.addBindValue(id);
        q.exec();
        return result(true, QStringLiteral("删除成功"));
    }

    wire::Reply listLabels(const StoreUser &user)
    {
        wire::XmlBuilder x;
        x.open(QStringLiteral("Root")).open(QStringLiteral("list"));
        QSqlQuery q(db());
        // Only the caller's own labels, in id order.
        q.prepare(QStringLiteral("SELECT id, fname, fpoint FROM labels WHERE user_id = ? ORDER BY id"));
        q.addBindValue(user.id);
        q.exec();
        while (q.next()) {
            x.open(QStringLiteral("item"))
                .element(QStringLiteral("fid"), q.value(0).toString())
                .element(QStringLiteral("fname"), q.value(1).toString())
                .element(QStringLiteral("fpoint"), q.value(2).toString())
                .close();
        }
        return wire::Reply::xml(x.text());
    }

    bool ownsLabel(const StoreUser &user, int id)
    {
        QSqlQuery q(db());
        q.prepare(QStringLiteral("SELECT 1 FROM labels WHERE id = ? AND user_id = ?"));
        q.addBindValue(id);
        q.addBindValue(user.id);
        return q.exec() && q.next();
    }

    wire::Reply saveLabel(const UploadRequest &up)
    {
        const StoreUser &user = *up.http->user;
        bool wellFormed = false;
        const QHash<QString, QString> f = envelopeFields(up.xml, &wellFormed);
        if (!wellFormed)
            return result(false, QStringLiteral("数据格式错误"));
        const QString name = f.value(QStringLiteral("fname"));
        const QString point = f.value(QStringLiteral("fpoint")).trimmed();
        // The name is checked trimmed but stored as sent.
        if (name.trimmed().isEmpty() || name.size() > kMaxField)
            return result(false, QStringLiteral("标注名称错误"));
        const int comma = point.indexOf(QLatin1Char(','));
        // Split at the first comma: "116.4,39.9" passes, and "1,2,3" fails because "2,3" is not a
        // number.
        if (comma < 0 || !isCoordinate(point.left(comma), point.mid(comma + 1)))
            return result(false, QStringLiteral("标注坐标错误"));
        const QString idText = f.value(QStringLiteral("fid")).trimmed();
        int id = 0;
        if (!idText.isEmpty()) {
            bool ok = false;
            id = idText.toInt(&ok);
            // An fid that is not a number, or is not the caller's label, gets the same answer as a
            // missing one.
            if (!ok || !ownsLabel(user, id))
                return result(false, QStringLiteral("标注不存在"));
        }
        QSqlQuery q(db());
        if (id > 0) {
            q.prepare(QStringLiteral("UPDATE labels SET fname = ?, fpoint = ? WHERE id = ?"));
            q.addBindValue(name);
            q.addBindValue(point);
            q.addBindValue(id);
        } else {
            q.prepare(QStringLiteral("INSERT INTO labels (user_id, fname, fpoint) VALUES (?, ?, ?)"));
            q.addBindValue(user.id);
            q.addBindValue(name);
            q.addBindValue(point);
        }
        if (!q.exec())
            return result(false, QStringLiteral("保存失败"));
        return result(true, QStringLiteral("保存成功"), QString::number(id > 0 ? id : q.lastInsertId().toInt()));
    }

    wire::Reply deleteLabel(const UploadRequest &up)
    {
        bool wellFormed = false;
        const QHash<QString, QString> f = envelopeFields(up.xml, &wellFormed);
        bool ok = false;
        const int id = f.value(QStringLiteral("fid")).trimmed().toInt(&ok);
        // Owner is checked before deleting, so a user can only remove its own labels.
        if (!wellFormed || !ok || !ownsLabel(*up.http->user, id))
            return result(false, QStringLiteral("标注不存在"));
        QSqlQuery q(db());
        q.prepare(QStringLiteral("DELETE FROM labels WHERE id = ?"));
        q.addBindValue(id);
        return q.exec() ? result(true, QStringLiteral("删除成功")) : result(false, QStringLiteral("删除失败"));
    }

    // The vehicles the user reaches that reported inside the rectangle during
    // the period: per vehicle the number of positions and the first and last
    // time, by plate.
    wire::Reply areaSearch(const QueryRequest &req)
    {
        const QDateTime st = QDateTime::fromString(req.value(QStringLiteral("st")).trimmed(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        const QDateTime et = QDateTime::fromString(req.value(QStringLiteral("et")).trimmed(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        double b[4] = {0, 0, 0, 0};
        const char *names[4] = {"minlon", "minlat", "maxlon", "maxlat"};
        // Times must match "yyyy-MM-dd HH:mm:ss" exactly, st must not be after et, and the period
        // may be at most kMaxSearchDays days (864000 seconds), limits included.
        bool ok = st.isValid() && et.isValid() && st <= et && st.secsTo(et) <= qint64(kMaxSearchDays * 86400);
        for (int i = 0; i < 4 && ok; ++i) {
            // The loop stops at the first bound that fails, and ok stays false.
            b[i] = req.value(QLatin1String(names[i])).trimmed().toDouble(&ok);
            ok = ok && std::isfinite(b[i]);
        }
        wire::XmlBuilder x;
        x.open(QStringLiteral("Root")).open(QStringLiteral("carPosition"));
        // Bad input answers an empty carPosition list rather than an error.
        if (!ok)
            return wire::Reply::xml(x.text());

        store_.flush();
        const QList<StoreCompany> all = store_.companies();
        const Reach &me = *req.reach;
        QHash<int, QString> companyNames;
        for (const StoreCompany &c : all)
            companyNames.insert(c.id, c.name);
        QSqlQuery q(db());
        q.setForwardOnly(true);
        // Times are compared as text, which orders right in this fixed-width form and takes both
        // ends; the rectangle's bounds are strict. One row per terminal, and MAX picks a single
        // plate when a terminal reported under more than one.
        q.prepare(QStringLiteral(
            "SELECT h.terminal_id, MAX(h.plate), COUNT(*), MIN(h.gps_time), MAX(h.gps_time), MAX(v.company_id),"
            " MAX(v.id)"
            " FROM history h JOIN vehicles v ON v.terminal_id = h.terminal_id"
            " WHERE h.gps_time >= ? AND h.gps_time <= ? AND h.lon > ? AND h.lon < ? AND h.lat > ? AND h.lat < ?"
            " GROUP BY h.terminal_id ORDER BY MAX(h.plate)"));
        q.addBindValue(st.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        q.addBindValue(et.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        // Bound in placeholder order: minlon, maxlon, minlat, maxlat, which is b[0], b[2], b[1],
        // b[3].
        q.addBindValue(b[0]);
        q.addBindValue(b[2]);
        q.addBindValue(b[1]);
        q.addBindValue(b[3]);
        // A failing query is logged and leaves the list empty.
        if (!q.exec())
            std::fprintf(stderr, "standin: areasearch: %s\n", qPrintable(q.lastError().text()));
        while (q.next()) {
            // A monitoring operator finds its own vehicles alone.
            const int company = q.value(5).toInt();
            // Reach is checked per vehicle after the query, so every row is read and the unreached
            // ones dropped.
            if (!me.reachesVehicle(q.value(6).toInt(), company))
                continue;
            x.open(QStringLiteral("item"))
                .element(QStringLiteral("车牌号"), q.value(1).toString())
                .element(QStringLiteral("信息数"), q.value(2).toString())
                .element(QStringLiteral("开始时间"), q.value(3).toString())
                .element(QStringLiteral("结束时间"), q.value(4).toString())
                .element(QStringLiteral("单位"), companyNames.value(company))
                .close();
        }
        return wire::Reply::xml(x.text());
    }

    QueryServer &s_;
    Store &store_;
};

} // namespace

void registerAreaServices(QueryServer &server)
{
    // Lives as long as the server's handlers that use it.
    auto *services = new AreaServices(server);
    // The services are freed when the server is destroyed, so their handlers never outlive them.
    QObject::connect(&server, &QObject::destroyed, [services] { delete services; });
    services->install();
}
