/*
 * Builds the CSV text of one vehicle's recorded positions for the history track window and
 * registers it as the "historyurltext" text service. Register's handler works out the user's
 * company scope and, for assigned-only users, checks that the plate is within reach. TrackCsv then
 * looks up the plate's terminal and reads its history rows in time order. Each row becomes one
 * line through TrackLine, which quotes its text items with item and trims its numbers with num.
 */
#include "standin/track.h"

#include "standin/queryserver.h"

#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <cmath>

namespace track_service {

namespace {

QString item(const QString &text)
{
    // An item is quoted when it starts with a quote or holds a comma, a blank or any control
    // character (code 32 or below); an empty item stays bare.
    bool quote = text.isEmpty() ? false : text.startsWith(QLatin1Char('"'));
    for (const QChar c : text) {
        if (c == QLatin1Char(',') || c.unicode() <= 32)
            quote = true;
    }
    if (!quote)
        return text;
    // Inner quotes are doubled inside the surrounding quotes, so a"b becomes "a""b".
    QString q = text;
    q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

QString num(double v, int decimals)
{
    // The number is printed with fixed decimals, then trailing zeros and a bare point are cut, but
    // only when there is a point: num(12.50, 1) gives "12.5", num(3.0, 1) gives "3", and num(120,
    // 0) stays "120".
    QString s = QString::number(v, 'f', decimals);
    if (s.contains(QLatin1Char('.'))) {
        while (s.endsWith(QLatin1Char('0')))
            s.chop(1);
        if (s.endsWith(QLatin1Char('.')))
            s.chop(1);
    }
    return s;
}

// The period texts as the client sends them: "yyyy-MM-dd HH:mm:ss".
QDateTime readTime(const QString &text)
{
    return QDateTime::fromString(text.trimmed(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace

QString DirectionText(int degrees)
{
    static const char *const names[] = {"北", "东北", "东", "东南", "南", "西南", "西", "西北"};
    // Folds any heading, negative ones too, into 0..359: -45 becomes 315 and 725 becomes 5.
    const int d = ((degrees % 360) + 360) % 360;
    // Each compass point covers 45 degrees centred on it, and (d*2+45)/90 rounds d/45 to the
    // nearest point: 22 gives 0 (北), 23 gives 1 (东北), and 350 gives 8, which wraps to 0 (北).
    return QString::fromUtf8(names[((d * 2 + 45) / 90) % 8]) + QStringLiteral("(%1)").arg(d);
}

QString TrackLine(const QString &plate, const QDateTime &time, double lon, double lat, double speed,
                  int direction, double mileage, bool acc, const QString &status, const QString &alarm)
{
    // The ACC state comes first, followed by the status text after a semicolon when there is one.
    const QString state = (acc ? QStringLiteral("ACC开") : QStringLiteral("ACC关"))
                          + (status.isEmpty() ? QString() : QLatin1Char(';') + status);
    const QStringList items{
        item(plate),
        time.toString(QStringLiteral("yyyy-MM-dd")),
        num(lon, 6),
        num(lat, 6),
        num(speed, 1),
        item(DirectionText(direction)),
        num(mileage, 1),
        item(state),
        item(alarm.isEmpty() ? QStringLiteral("正常") : alarm),
        time.toString(QStringLiteral("HH:mm:ss")),
    };
    return items.join(QLatin1Char(','));
}

QString TrackCsv(const QSqlDatabase &db, const QString &plate, const QDateTime &start, const QDateTime &end,
                 const std::optional<QSet<int>> &companies)
{
    QString out;
    // An empty plate or an unreadable time gives empty text, the same answer as a period with no
    // positions.
    if (plate.isEmpty() || !start.isValid() || !end.isValid())
        return out;
    const QString fmt = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    // The history is indexed by terminal and time.
    QSqlQuery v(db);
    v.prepare(QStringLiteral("SELECT terminal_id, company_id FROM vehicles WHERE plate = ?"));
    v.addBindValue(plate);
    // A plate with no vehicle row, or a vehicle whose company is outside a given scope, also
    // yields empty text.
    if (!v.exec() || !v.next() || (companies && !companies->contains(v.value(1).toInt())))
        return out;
    const QString tid = v.value(0).toString();
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT plate, gps_time, lon, lat, speed, direction, mileage, acc, status, alarm"
                             " FROM history WHERE terminal_id = ? AND gps_time >= ? AND gps_time <= ?"
                             " AND kind <> 'SS_OILPOS' ORDER BY gps_time, id"));
    q.addBindValue(tid);
    // The bounds are bound as text in the same format that the rows' gps_time values are parsed
    // with below.
    q.addBindValue(start.toString(fmt));
    q.addBindValue(end.toString(fmt));
    if (!q.exec())
        return out;
    while (q.next()) {
        const QDateTime t = QDateTime::fromString(q.value(1).toString(), fmt);
        // A row whose stored time does not parse is skipped, and the rest of the text is still
        // built.
        if (!t.isValid())
            continue;
        out += TrackLine(q.value(0).toString(), t, q.value(2).toDouble(), q.value(3).toDouble(),
                         q.value(4).toDouble(), q.value(5).toInt(), q.value(6).toDouble(), q.value(7).toInt() != 0,
                         q.value(8).toString(), q.value(9).toString());
        out += QStringLiteral("\r\n");
    }
    return out;
}

void Register(QueryServer &server)
{
    // The client adds its credentials after the plate and the period; a
    // user sees the tracks of the vehicles of the user's companies.
    server.addService(QStringLiteral("historyurltext"), QueryServer::Kind::Text, [&server](const QueryRequest &req) {
        Store &store = server.store();
        store.flush();
        const std::optional<QSet<int>> companies = rules::companyScope(store, *req.reach);
        // A monitoring operator reads only the tracks of its own vehicles.
        const QString plate = req.value(QStringLiteral("car")).trimmed();
        // An assigned-only user needs at least one vehicle with this plate within reach; otherwise
        // the answer is empty text, which looks the same as an empty track.
        if (req.reach->assignedOnly) {
            bool reached = false;
            for (const StoreVehicle &v : store.vehicles())
                reached = reached || (v.plate == plate && req.reach->reachesVehicle(v));
            if (!reached)
                return wire::Reply::text(QString());
        }
        const QString csv = TrackCsv(store.db(), req.value(QStringLiteral("car")).trimmed(),
                                     readTime(req.value(QStringLiteral("st"))),
                                     readTime(req.value(QStringLiteral("et"))), companies);
        return wire::Reply::text(csv);
    });
    // The setting holds the address template that the client fills with the plate and the two
    // times.
    server.addSetting(QStringLiteral("historyurltext"),
                      QStringLiteral("http://%addr:%port/dbserver/historyurltext?car=%s&st=%s&et=%s"));
}

} // namespace track_service
