/*
 * Registers report handlers on a QueryServer that answer from the store's recorded history, plus
 * URL template settings for the service-style handlers. Each handler first flushes the store's
 * write queue, so rows recorded a moment before the request are included. It then builds a
 * history::Scope from the request: a date range, the terminals the asker's reach covers, the
 * companies it may read, and sometimes a plate. The rows Store::history() returns are rendered as
 * XML. The Q queries use wire::XmlBuilder with child elements; the services use attribute-only
 * item elements wrapped by listReply. Company names, contacts and owners are joined in from lookup
 * tables that each handler builds per request.
 */
#include "standin/statsservices.h"

#include "common/des.h"
#include "standin/history.h"
#include "standin/queryserver.h"

#include <QHash>
#include <QSqlQuery>
#include <QVariant>

#include <optional>

namespace stats_service {

namespace {

// Escapes text for use in an element body or a double-quoted attribute value; toHtmlEscaped turns
// &, <, > and the double quote into entities, which attrItem relies on because it wraps every
// value in double quotes.
QString esc(const QString &text)
{
    return text.toHtmlEscaped();
}

// An element with its values as attributes, in the given order.
QString attrItem(const QList<QPair<QString, QString>> &attrs)
{
    QString out = QStringLiteral("<item");
    // Only values are escaped; attribute names are written as given, so callers pass fixed names.
    // Example: {{"a", "x<y"}} gives <item a="x&lt;y"/>.
    for (const auto &a : attrs)
        out += QLatin1Char(' ') + a.first + QStringLiteral("=\"") + esc(a.second) + QLatin1Char('"');
    return out + QStringLiteral("/>");
}

// Wraps already rendered items in Root and a list element: listReply("car", "<item/>") gives
// <Root><car><item/></car></Root>. An empty items string still yields both wrappers, which is the
// reply when nothing matched.
QString listReply(const QString &listName, const QString &items)
{
    return QStringLiteral("<Root><") + listName + QLatin1Char('>') + items + QStringLiteral("</") + listName
           + QStringLiteral("></Root>");
}

// Fixed notation with one decimal, e.g. 12.34 becomes "12.3"; used for mileage, fuel and speed
// values.
QString num(double v)
{
    return QString::number(v, 'f', 1);
}

// Reads the date part of a request value and returns that day at 00:00:00, or at 23:59:59 with
// endOfDay, so a range given as two dates covers both whole days. Text in neither accepted form
// gives a null QDateTime.
QDateTime readDay(const QString &text, bool endOfDay)
{
    const QString t = text.trimmed();
    QDate d = QDate::fromString(t.left(10), QStringLiteral("yyyy-MM-dd"));
    // A compact eight-digit value fails the dashed parse of its first ten characters and is then
    // read from its first eight.
    if (!d.isValid())
        d = QDate::fromString(t.left(8), QStringLiteral("yyyyMMdd"));
    if (!d.isValid())
        return {};
    return QDateTime(d, endOfDay ? QTime(23, 59, 59) : QTime(0, 0));
}

// Accepts a full timestamp in the store's text format; anything else falls back to readDay, so a
// bare date means the start of that day.
QDateTime readTime(const QString &text)
{
    const QDateTime t = QDateTime::fromString(text.trimmed(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return t.isValid() ? t : readDay(text, false);
}

// Id-to-name table of every company, built once per request; an id with no company gives an empty
// name, and that empty name is what lands in the reply.
struct Companies {
    QHash<int, QString> names;

    explicit Companies(Store &store)
    {
        for (const StoreCompany &c : store.companies())
            names.insert(c.id, c.name);
    }
};

// The companies a request reads (standin/rules.h), narrowed to the company
// named by the EncryptHex `encodedName` (and those under it) when given.
std::optional<QSet<int>> requestCompanies(const Store &store, const QueryRequest &req, const QString &encodedName = {})
{
    // std::nullopt means no narrowing: vehiclesOf and the Q005A query both treat it as every
    // company. The name is trimmed, decoded with DecryptHex and handed to rules::companyScope
    // together with the asker's reach.
    return rules::companyScope(store, *req.reach, DecryptHex(encodedName.trimmed()));
}

// Vehicles of the companies (all when nullopt), in plate order.
QList<StoreVehicle> vehiclesOf(Store &store, const std::optional<QSet<int>> &companies, const Reach &reach)
{
    // A vehicle must pass both filters: the company set and the asker's reach. Sorting by plate
    // compares QString code units, not a locale order.
    QList<StoreVehicle> out;
    const QList<StoreVehicle> all = store.vehicles();
    for (const StoreVehicle &v : all)
        if ((!companies || companies->contains(v.companyId)) && reach.reachesVehicle(v))
            out << v;
    std::sort(out.begin(), out.end(), [](const StoreVehicle &a, const StoreVehicle &b) { return a.plate < b.plate; });
    return out;
}

// Signals of one report, made up from how the vehicle moved: low beam at
// night, high beam on fast night roads, turn signals on a change of heading,
// brake on slowing down, reverse when creeping with the engine on.
struct Signals {
    bool low = false, high = false, right = false, left = false, brake = false, reverse = false;
};

// Night means a gpsTime hour of 19 or later, or before 6. Low beam needs night with acc on; high
// beam needs night and a speed above 60, whatever acc is.
Signals signalsOf(const history::Position &p, const history::Position *before)
{
    Signals s;
    const int hour = QDateTime::fromString(p.gpsTime, QStringLiteral("yyyy-MM-dd HH:mm:ss")).time().hour();
    const bool night = hour >= 19 || hour < 6;
    s.low = night && p.acc;
    s.high = night && p.speed > 60;
    // Without a previous report, as for the first report of a list, turn and brake stay false.
    if (before) {
        // Folds the heading change into -180..179 so that crossing north counts as a small turn.
        // 90 to 120 gives 30, a right turn. 350 to 10 gives ((-340 % 360) + 540) % 360 - 180 = 20,
        // which is not above 20, so there is no turn. 10 to 350 gives -20. The +540 keeps the left
        // operand of the second % non-negative, because C++ % keeps the sign of the dividend.
        const int turn = ((p.direction - before->direction) % 360 + 540) % 360 - 180;
        s.right = turn > 20;
        s.left = turn < -20;
        // Braking means more than 5 slower than the previous report: 40 after 46 counts, 41 after
        // 46 does not.
        s.brake = p.speed + 5 < before->speed;
    }
    // Reverse is inferred from crawling (0 < speed < 3) with acc on, and needs no previous report.
    s.reverse = p.acc && p.speed > 0 && p.speed < 3;
    return s;
}

// Signal flags as "1"/"0" attribute values in the per-report reply.
QString bit(bool b)
{
    return b ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

// Handlers capture the store by reference, so they use the server's store object for as long as
// the server keeps them. Queries are added with addQuery and services with addService; only the
// services get a URL setting at the end.
void Register(QueryServer &server)
{
    Store &store = server.store();
    using Kind = QueryServer::Kind;

    // Logins of the users the asking user sees; dates "yyyymmdd".
    server.addQuery(QStringLiteral("Q012"), Kind::Xml, [&store](const QueryRequest &req) {
        store.flush();   // what was recorded a moment ago counts
        const Companies cs(store);
        // reachedTerminals limits history to the terminals the asker reaches; both dates are read
        // as whole days, the end one up to 23:59:59.
        history::Scope s;
        s.reachedTerminals = rules::reachedTerminals(store, *req.reach);
        s.from = readDay(req.value(QStringLiteral("startDate")), false);
        s.to = readDay(req.value(QStringLiteral("endDate")), true);
        s.companies = requestCompanies(store, req);
        // Contact details come straight from the users table. If that query fails, the map stays
        // empty and tel and mail are written empty rather than failing the reply.
        QHash<QString, QPair<QString, QString>> contact;   // login -> phone, mail
        QSqlQuery q(store.db());
        if (q.exec(QStringLiteral("SELECT login, phone, mail FROM users")))
            while (q.next())
                contact.insert(q.value(0).toString(), {q.value(1).toString(), q.value(2).toString()});
        wire::XmlBuilder x;
        x.open(QStringLiteral("Root")).open(QStringLiteral("loginuser"));
        // Only entries whose kind equals the login-kind literal are listed; entries of any other
        // kind are skipped.
        for (const history::Login &l : store.history().logins(s)) {
            if (l.kind != QStringLiteral("登录"))
                continue;
            x.open(QStringLiteral("item"))
                .element(QStringLiteral("lun"), l.login)
                .element(QStringLiteral("un"), l.name)
                .element(QStringLiteral("dw"), cs.names.value(l.companyId))
                .element(QStringLiteral("tel"), contact.value(l.login).first)
                .element(QStringLiteral("mail"), contact.value(l.login).second)
                .element(QStringLiteral("time"), l.time)
                .close();
        }
        return wire::Reply::xml(x.text());
    });

    // The names of the users the asking user sees, as a comma list.
    server.addQuery(QStringLiteral("Q005A"), Kind::Text, [&store](const QueryRequest &req) {
        store.flush();   // what was recorded a moment ago counts
        // Users are matched by company_id against the asker's companies; with no narrowing
        // (nullopt) every login is listed in id order. No match gives an empty text reply.
        const auto seen = requestCompanies(store, req);
        QStringList names;
        QSqlQuery q(store.db());
        if (q.exec(QStringLiteral("SELECT login, company_id FROM users ORDER BY id")))
            while (q.next())
                if (!seen || seen->contains(q.value(1).toInt()))
                    names << q.value(0).toString();
        return wire::Reply::text(names.join(QLatin1Char(',')));
    });

    // Operations, optionally of one user ("&user=").
    server.addQuery(QStringLiteral("Q019"), Kind::Xml, [&store](const QueryRequest &req) {
        store.flush();   // what was recorded a moment ago counts
        const Companies cs(store);
        history::Scope s;
        s.reachedTerminals = rules::reachedTerminals(store, *req.reach);
        // Unlike Q012, start and end accept full timestamps; a bare date given as endDate reads as
        // that day's start, 00:00:00, not its end.
        s.from = readTime(req.value(QStringLiteral("startDate")));
        s.to = readTime(req.value(QStringLiteral("endDate")));
        s.companies = requestCompanies(store, req);
        // The address each user last logged in from.
        QHash<QString, QString> address;
        // Built from every login in the history, regardless of the request's scope. Later entries
        // overwrite earlier ones per login, so the address kept is the one logins() lists last for
        // that user. A user with no login entry gets an empty ad element.
        for (const history::Login &l : store.history().logins(history::Scope{}))
            address.insert(l.login, l.address);
        wire::XmlBuilder x;
        x.open(QStringLiteral("Root")).open(QStringLiteral("loginfo"));
        for (const history::Operation &o : store.history().operations(s, req.value(QStringLiteral("user")).trimmed())) {
            x.open(QStringLiteral("item"))
                .element(QStringLiteral("un"), o.login)
                .element(QStringLiteral("dw"), cs.names.value(o.companyId))
                .element(QStringLiteral("ms"), o.text)
                .element(QStringLiteral("tp"), o.type)
                .element(QStringLiteral("time"), o.time)
                .element(QStringLiteral("ad"), address.value(o.login))
                .close();
        }
        return wire::Reply::xml(x.text());
    });

    // Duty checks and their answers; items straight under the root.
    server.addQuery(QStringLiteral("QUSERONLINE"), Kind::Xml, [&store](const QueryRequest &req) {
        store.flush();   // what was recorded a moment ago counts
        history::Scope s;
        s.reachedTerminals = rules::reachedTerminals(store, *req.reach);
        s.from = readDay(req.value(QStringLiteral("startime")), false);
        s.to = readDay(req.value(QStringLiteral("endtime")), true);
        s.companies = requestCompanies(store, req);
        bool okId = false;
        // When commid parses as an integer, it replaces the requestCompanies scope with the
        // companies under that id within the asker's reach. Empty or non-numeric text leaves the
        // first scope in place.
        const int commid = req.value(QStringLiteral("commid")).trimmed().toInt(&okId);
        if (okId)
            s.companies = rules::companyScopeUnder(store, *req.reach, commid);
        wire::XmlBuilder x;
        // Items go directly under Root, with no list element between, unlike the other queries.
        x.open(QStringLiteral("Root"));
        for (const history::DutyAnswer &d : store.history().dutyAnswers(s)) {
            x.open(QStringLiteral("item"))
                .element(QStringLiteral("单位"), d.company)
                .element(QStringLiteral("类型"), d.kind)
                .element(QStringLiteral("时间"), d.askTime)
                .element(QStringLiteral("应答时间"), d.answerTime)
                .element(QStringLiteral("应答内容"), d.answer)
                .close();
        }
        return wire::Reply::xml(x.text());
    });

    // One day of every vehicle of a company: online, mileage, reports.
    server.addService(QStringLiteral("QyOnlineURL"), Kind::Xml, [&store](const QueryRequest &req) {
        store.flush();   // what was recorded a moment ago counts
        const Companies cs(store);
        // Only the day of qyrq counts: from and to are both set to that day's 00:00:00.
        const QDateTime day = readDay(req.value(QStringLiteral("qyrq")), false);
        // cname narrows the companies and, through vehiclesOf, also decides which vehicles are
        // listed. A listed vehicle with no history row still appears, as offline.
        const auto companies = requestCompanies(store, req, req.value(QStringLiteral("cname")));
        history::Scope s;
        s.reachedTerminals = rules::reachedTerminals(store, *req.reach);
        s.from = day;
        s.to = day;
        s.companies = companies;
        QHash<QString, history::DailyMileage> byTid;
        // An unreadable date skips the history call, leaving the table empty, so every vehicle is
        // reported offline with mileage 0.
        if (day.isValid())
            for (const history::DailyMileage &d : store.history().dailyMileage(s))
                byTid.insert(d.terminalId, d);
        QString items;
        for (const StoreVehicle &v : vehiclesOf(store, companies, *req.reach)) {
            const auto d = byTid.constFind(v.terminalId);
            // Online means a row exists and it counted at least one report; the short-circuit
            // keeps d from being dereferenced when constFind hit the end. Mileage is the day's
            // last minus first odometer reading, e.g. 1520.4 - 1480.1 gives "40.3".
            const bool reported = d != byTid.constEnd() && d->reports > 0;
            items += attrItem({{QStringLiteral("车牌"), v.plate},
                               {QStringLiteral("状态"), reported ? QStringLiteral("在线") : QStringLiteral("离线")},
                               {QStringLiteral("里程"), reported ? num(d->mileage2 - d->mileage1) : QStringLiteral("0")},
                               {QStringLiteral("单位"), cs.names.value(v.companyId)},
                               {QStringLiteral("点数"), QString::number(reported ? d->reports : 0)}});
        }
        return wire::Reply::xml(listReply(QStringLiteral("car"), items));
    });

    // Vehicles that went offline in a period.
    server.addService(QStringLiteral("QyUplineURL"), Kind::Xml, [&store](const QueryRequest &req) {
        store.flush();   // what was recorded a moment ago counts
        const Companies cs(store);
        history::Scope s;
        s.reachedTerminals = rules::reachedTerminals(store, *req.reach);
        s.from = readTime(req.value(QStringLiteral("starttime")));
        s.to = readTime(req.value(QStringLiteral("endtime")));
        s.companies = requestCompanies(store, req, req.value(QStringLiteral("cname")));
        QString items;
        // Events in both directions come back; only the going-offline ones (online false) are
        // listed, each with its own time.
        for (const history::OnlineEvent &e : store.history().onlineEvents(s)) {
            if (e.online)
                continue;
            items += attrItem({{QStringLiteral("车牌"), e.plate},
                               {QStringLiteral("单位"), cs.names.value(e.companyId)},
                               {QStringLiteral("时间"), e.time}});
        }
        return wire::Reply::xml(listReply(QStringLiteral("car"), items));
    });

    // Signal states: per vehicle of a company, how many reports had each
    // signal on; per report of one vehicle, each signal 1 or 0.
    const auto signalService = [&store](bool perVehicle) {
        return [&store, perVehicle](const QueryRequest &req) {
            store.flush();
            const Companies cs(store);
            history::Scope s;
            s.reachedTerminals = rules::reachedTerminals(store, *req.reach);
            s.from = readDay(req.value(QStringLiteral("st")), false);
            s.to = readDay(req.value(QStringLiteral("et")), true);
            // The same line reads car or cname, hex-decoded and trimmed, but only the per-vehicle
            // branch uses the result; the per-company branch passes the raw cname to
            // requestCompanies, which decodes it itself.
            const QString key = DecryptHex(req.value(perVehicle ? QStringLiteral("car") : QStringLiteral("cname")).trimmed()).trimmed();
            QString items;
            if (perVehicle) {
                // When the decoded plate is empty, the reply is an empty car list and no history
                // is read.
                if (key.isEmpty())
                    return wire::Reply::xml(listReply(QStringLiteral("car"), items));
                s.plate = key;
                // Here the company scope comes from the reach alone, without cname, and positions
                // are filtered by the plate.
                s.companies = requestCompanies(store, req);
                const QList<history::Position> ps = store.history().positions(s);
                for (qsizetype i = 0; i < ps.size(); ++i) {
                    const Signals g = signalsOf(ps[i], i > 0 ? &ps[i - 1] : nullptr);
                    items += attrItem({{QStringLiteral("车牌"), ps[i].plate}, {QStringLiteral("时间"), ps[i].gpsTime},
                                       {QStringLiteral("近光"), bit(g.low)}, {QStringLiteral("远光"), bit(g.high)},
                                       {QStringLiteral("右转"), bit(g.right)}, {QStringLiteral("左转"), bit(g.left)},
                                       {QStringLiteral("制动"), bit(g.brake)}, {QStringLiteral("倒档"), bit(g.reverse)}});
                }
                return wire::Reply::xml(listReply(QStringLiteral("car"), items));
            }
            const auto companies = requestCompanies(store, req, req.value(QStringLiteral("cname")));
            for (const StoreVehicle &v : vehiclesOf(store, companies, *req.reach)) {
                // One history query per vehicle: the shared scope is copied and narrowed to that
                // vehicle's terminal, so the previous-report comparison never crosses vehicles. A
                // vehicle with no reports still gets an item of zeros.
                history::Scope one = s;
                one.terminalIds = {v.terminalId};
                const QList<history::Position> ps = store.history().positions(one);
                // Counters follow the attribute order: low, high, right, left, brake, reverse.
                // Each bool adds 0 or 1, so three reports with braking on two give 制动="2".
                int n[6] = {0, 0, 0, 0, 0, 0};
                for (qsizetype i = 0; i < ps.size(); ++i) {
                    const Signals g = signalsOf(ps[i], i > 0 ? &ps[i - 1] : nullptr);
                    n[0] += g.low, n[1] += g.high, n[2] += g.right, n[3] += g.left, n[4] += g.brake, n[5] += g.reverse;
                }
                items += attrItem({{QStringLiteral("车牌"), v.plate}, {QStringLiteral("单位"), cs.names.value(v.companyId)},
                                   {QStringLiteral("近光"), QString::number(n[0])}, {QStringLiteral("远光"), QString::number(n[1])},
                                   {QStringLiteral("右转"), QString::number(n[2])}, {QStringLiteral("左转"), QString::number(n[3])},
                                   {QStringLiteral("制动"), QString::number(n[4])}, {QStringLiteral("倒档"), QString::number(n[5])}});
            }
            return wire::Reply::xml(listReply(QStringLiteral("car"), items));
        };
    };
    // Both names share the same factory; only the flag differs.
    server.addService(QStringLiteral("QyCarStates"), Kind::Xml, signalService(false));
    server.addService(QStringLiteral("QyCarStatesCar"), Kind::Xml, signalService(true));

    // The scope of the services that also name the user in their template:
    // the companies of the user whose credentials came, narrowed to the
    // company named, and the plate when one is given.
    const auto userScope = [&store](const QueryRequest &req, history::Scope &s) {
        s.from = readDay(req.value(QStringLiteral("st")), false);
        s.to = readDay(req.value(QStringLiteral("et")), true);
        s.companies = requestCompanies(store, req, req.value(QStringLiteral("cname")));
        s.plate = req.value(QStringLiteral("car")).trimmed();
    };

    // Refuelling and fuel loss.
    server.addService(QStringLiteral("QueryOilURL"), Kind::Xml, [&store, userScope](const QueryRequest &req) {
        store.flush();   // what was recorded a moment ago counts
        history::Scope s;
        s.reachedTerminals = rules::reachedTerminals(store, *req.reach);
        userScope(req, s);
        QString items;
        for (const history::FuelEvent &f : store.history().fuelEvents(s)) {
            // The change across the event decides which column gets the amount. Before 50 and
            // after 42.5 gives a loss of "7.5" and a refuel of "0". A rise fills refuel instead,
            // and no change writes 0 in both.
            const double delta = f.after - f.before;
            items += attrItem({{QStringLiteral("车牌号"), f.plate}, {QStringLiteral("时间"), f.time},
                               {QStringLiteral("加油量"), delta > 0 ? num(delta) : QStringLiteral("0")},
                               {QStringLiteral("漏油量"), delta < 0 ? num(-delta) : QStringLiteral("0")},
                               {QStringLiteral("东经"), QString::number(f.lon, 'f', 6)},
                               {QStringLiteral("北纬"), QString::number(f.lat, 'f', 6)}});
        }
        return wire::Reply::xml(listReply(QStringLiteral("carlist"), items));
    });

    // Speeding (100) and fatigue (310) episodes, or both (0).
    server.addService(QStringLiteral("AlarmURLTime"), Kind::Xml, [&store, userScope](const QueryRequest &req) {
        store.flush();   // what was recorded a moment ago counts
        const Companies cs(store);
        history::Scope s;
        s.reachedTerminals = rules::reachedTerminals(store, *req.reach);
        userScope(req, s);
        const int type = req.value(QStringLiteral("alarmtype")).trimmed().toInt();
        // toInt yields 0 for empty or non-numeric text, so anything other than exactly 100 or 310
        // asks for both kinds.
        const QList<int> kinds = type == 100 || type == 310 ? QList<int>{type} : QList<int>{100, 310};
        // Owner names are keyed by terminal id from the current vehicle table; alarms of terminals
        // not in the table get an empty owner.
        QHash<QString, QString> owners;
        for (const StoreVehicle &v : store.vehicles())
            owners.insert(v.terminalId, v.ownerName);
        QString items;
        for (const history::Alarm &a : store.history().alarms(s, kinds)) {
            if (a.endTime.isEmpty())
                continue;   // still lasting: no duration yet
            items += attrItem({{QStringLiteral("单位"), cs.names.value(a.companyId)}, {QStringLiteral("车牌"), a.plate},
                               {QStringLiteral("类型"), a.alarm}, {QStringLiteral("开始时间"), a.startTime},
                               {QStringLiteral("结束时间"), a.endTime}, {QStringLiteral("速度"), num(a.speed)},
                               {QStringLiteral("车主"), owners.value(a.terminalId)},
                               {QStringLiteral("东经"), QString::number(a.lon, 'f', 6)},
                               {QStringLiteral("北纬"), QString::number(a.lat, 'f', 6)}});
        }
        return wire::Reply::xml(listReply(QStringLiteral("carlist"), items));
    });

    // Mileage per vehicle and day above "&len=" km.
    server.addService(QStringLiteral("MileageQyURL"), Kind::Xml, [&store, userScope](const QueryRequest &req) {
        store.flush();   // what was recorded a moment ago counts
        const Companies cs(store);
        history::Scope s;
        s.reachedTerminals = rules::reachedTerminals(store, *req.reach);
        userScope(req, s);
        bool okLen = false;
        // len is optional. When it parses, days of at most that many km are dropped: len=100 drops
        // 100.0 and keeps 100.1. When it is missing or unreadable, every day is listed.
        const double minLen = req.value(QStringLiteral("len")).trimmed().toDouble(&okLen);
        QString items;
        for (const history::DailyMileage &d : store.history().dailyMileage(s)) {
            const double km = d.mileage2 - d.mileage1;
            if (okLen && km <= minLen)
                continue;
            items += attrItem({{QStringLiteral("车牌"), d.plate}, {QStringLiteral("单位"), cs.names.value(d.companyId)},
                               {QStringLiteral("开始时间"), d.time1}, {QStringLiteral("结束时间"), d.time2},
                               {QStringLiteral("里程"), num(km)}});
        }
        return wire::Reply::xml(listReply(QStringLiteral("carlist"), items));
    });

    // URL templates keyed by service name: %addr and %port are placeholders, and each %s follows
    // the parameter it fills. QyOnlineURL and QyUplineURL carry no query string.
    const QString base = QStringLiteral("http://%addr:%port/dbserver/");
    server.addSetting(QStringLiteral("QyOnlineURL"), base + QStringLiteral("QyOnlineURL"));
    server.addSetting(QStringLiteral("QyUplineURL"), base + QStringLiteral("QyUplineURL"));
    server.addSetting(QStringLiteral("QyCarStates"), base + QStringLiteral("QyCarStates?cname=%s&st=%s&et=%s"));
    server.addSetting(QStringLiteral("QyCarStatesCar"), base + QStringLiteral("QyCarStatesCar?car=%s&st=%s&et=%s"));
    server.addSetting(QStringLiteral("QueryOilURL"), base + QStringLiteral("QueryOilURL?car=%s&st=%s&et=%s&user=%s"));
    server.addSetting(QStringLiteral("AlarmURLTime"), base + QStringLiteral("AlarmURLTime?car=%s&st=%s&et=%s&user=%s"));
    server.addSetting(QStringLiteral("MileageQyURL"), base + QStringLiteral("MileageQyURL?car=%s&st=%s&et=%s&user=%s"));
}

} // namespace stats_service
