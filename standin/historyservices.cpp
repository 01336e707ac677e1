/*
 * Turns the recorded history into the query server's XML and text answers: alarm lists or counts,
 * stops, a day's vehicle roster and mileage per day, month or span. Each handler builds a
 * history::Scope from the request (reached terminals, times, companies, plate) and passes it to
 * History, then writes the rows with wire::XmlBuilder. Company names come from one map built per
 * request, and each row carries only a company id. RegisterHistoryServices binds the handlers to
 * the server by name and adds the URL templates the client reads as settings.
 */
#include "standin/historyservices.h"

#include "common/des.h"
#include "standin/fleet.h"
#include "standin/history.h"
#include "standin/queryserver.h"

#include <QSqlQuery>

namespace {

using history::Scope;

// Accepts a full "yyyy-MM-dd HH:mm:ss" time first, then a bare date taken as midnight, so "st" can
// be a day; text that fits neither stays an invalid QDateTime, which q008 rejects and the other
// handlers pass on unchecked.
QDateTime parseTime(const QString &text)
{
    QDateTime t = QDateTime::fromString(text.trimmed(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!t.isValid())
        t = QDateTime(QDate::fromString(text.trimmed(), QStringLiteral("yyyy-MM-dd")), QTime(0, 0));
    return t;
}

// Fixed-point text with the given decimals, as used for coordinates (6) and speed or mileage (1).
QString num(double v, int decimals)
{
    return QString::number(v, 'f', decimals);
}

// The companies the request reads (standin/rules.h), narrowed to the
// company named by the EncryptHex value `encodedCompany` (and those under
// it) when it names one.
std::optional<QSet<int>> scopeOf(Store &store, const QueryRequest &req, const QString &encodedCompany)
{
    return rules::companyScope(store, *req.reach, encodedCompany.isEmpty() ? QString() : DecryptHex(encodedCompany));
}

// One id-to-name map per request, so that each row's company lookup is a hash hit; an id with no
// company yields an empty name.
QHash<int, QString> companyNames(Store &store)
{
    QHash<int, QString> names;
    for (const StoreCompany &c : store.companies())
        names.insert(c.id, c.name);
    return names;
}

// The answer to a rejected request: resultCode "0" plus a message, inside the same Root element
// the normal answers use.
wire::Reply message(const QString &text)
{
    wire::XmlBuilder x;
    x.open(QStringLiteral("Root"))
        .element(QStringLiteral("resultCode"), QStringLiteral("0"))
        .element(QStringLiteral("msg"), text);
    return wire::Reply::xml(x.text());
}

wire::Reply statAlarm(QueryServer &server, const QueryRequest &req)
{
    Store &store = server.store();
    Scope scope;
    // Terminals the user reaches, combined in the scope with the company set so that rows outside
    // the user's rights never come back from History.
    scope.reachedTerminals = rules::reachedTerminals(store, *req.reach);
    scope.from = parseTime(req.value(QStringLiteral("st")));
    scope.to = parseTime(req.value(QStringLiteral("et")));
    // The company comes EncryptHex-encoded in "cname"; an empty value leaves the scope at every
    // company the user reaches.
    scope.companies = scopeOf(store, req, req.value(QStringLiteral("cname")));
    scope.plate = req.value(QStringLiteral("carno")).trimmed();
    QList<int> kinds;
    bool ok = false;
    // Only a positive code filters; 0, a blank or text that is not a number leaves the kind list
    // empty and no code is passed to History.
    const int kind = req.value(QStringLiteral("alarmtype")).toInt(&ok);
    if (ok && kind > 0)
        kinds << kind;
    // Counting is on only for exactly "1"; any other value gives the itemised list.
    const bool counts = req.value(QStringLiteral("iscount")) == QLatin1String("1");
    const QList<history::Alarm> alarms = store.history().alarms(scope, kinds);
    const QHash<int, QString> names = companyNames(store);

    wire::XmlBuilder x;
    x.open(QStringLiteral("Root")).open(QStringLiteral("carlist"));
    if (counts) {
        // One row per plate and alarm text, in the order first met.
        QList<QPair<QString, QString>> order;
        // Keyed by plate and alarm text; the company stored is that of the first alarm met for the
        // key. Alarms A/overspeed, B/fatigue, A/overspeed give the rows A overspeed 2 and B
        // fatigue 1, in that order.
        QHash<QPair<QString, QString>, QPair<int, int>> seen; // count, company
        for (const history::Alarm &a : alarms) {
            const QPair<QString, QString> key{a.plate, a.alarm};
            auto it = seen.find(key);
            if (it == seen.end()) {
                order << key;
                seen.insert(key, {1, a.companyId});
            } else {
                ++it->first;
            }
        }
        // Walking the order list rather than the hash keeps the rows in first-met order, since
        // QHash iteration order is arbitrary.
        for (const auto &key : std::as_const(order)) {
            const auto v = seen.value(key);
            x.open(QStringLiteral("item"))
                .element(QStringLiteral("车牌号"), key.first)
                .element(QStringLiteral("警情"), key.second)
                .element(QStringLiteral("单位"), names.value(v.second))
                .element(QStringLiteral("fcount"), QString::number(v.first))
                .close();
        }
    } else {
        for (const history::Alarm &a : alarms) {
            x.open(QStringLiteral("item"))
                .element(QStringLiteral("车牌号"), a.plate)
                .element(QStringLiteral("报警时间"), a.startTime)
                .element(QStringLiteral("速度"), num(a.speed, 1))
                .element(QStringLiteral("方向"), QString::number(a.direction))
                .element(QStringLiteral("里程"), num(a.mileage, 1))
                .element(QStringLiteral("警情"), a.alarm)
                .element(QStringLiteral("单位"), names.value(a.companyId))
                .element(QStringLiteral("东经"), num(a.lon, 6))
                .element(QStringLiteral("北纬"), num(a.lat, 6))
                .element(QStringLiteral("位置"), a.address)
                .close();
        }
    }
    return wire::Reply::xml(x.text());
}

wire::Reply stopCarInfo(QueryServer &server, const QueryRequest &req)
{
    Store &store = server.store();
    Scope scope;
    scope.reachedTerminals = rules::reachedTerminals(store, *req.reach);
    scope.from = parseTime(req.value(QStringLiteral("st")));
    scope.to = parseTime(req.value(QStringLiteral("et")));
    // No company narrowing here: the stops follow the user's full reach, plate and times only.
    scope.companies = scopeOf(store, req, QString());
    scope.plate = req.value(QStringLiteral("carno")).trimmed();
    // The shortest stop wanted, in minutes; a missing or non-numeric value reads as 0, and a
    // negative one is raised to 0 below.
    const qint64 minutes = req.value(QStringLiteral("len")).trimmed().toLongLong();
    wire::XmlBuilder x;
    x.open(QStringLiteral("Root")).open(QStringLiteral("StopCarInfo"));
    // Minutes become seconds for History, e.g. len=5 asks for stops of 300 seconds or more.
    for (const history::Stop &s : store.history().stops(scope, qMax<qint64>(0, minutes) * 60)) {
        x.open(QStringLiteral("item"))
            .element(QStringLiteral("车牌号"), s.plate)
            .element(QStringLiteral("停车开始时间"), s.startTime)
            .element(QStringLiteral("停车结束时间"), s.endTime)
            .element(QStringLiteral("停车时间"), history::durationText(s.seconds))
            .element(QStringLiteral("东经"), num(s.lon, 6))
            .element(QStringLiteral("北纬"), num(s.lat, 6))
            .close();
    }
    return wire::Reply::xml(x.text());
}

wire::Reply searchDay(QueryServer &server, const QueryRequest &req)
{
    Store &store = server.store();
    const std::optional<QSet<int>> companies = scopeOf(store, req, req.value(QStringLiteral("cname")));
    const QHash<int, QString> names = companyNames(store);
    wire::XmlBuilder x;
    x.open(QStringLiteral("Root")).open(QStringLiteral("car"));
    // Goes over every stored vehicle rather than the history, so vehicles that never reported are
    // listed too, with an empty time.
    for (const StoreVehicle &v : store.vehicles()) {
        // A monitoring operator's own vehicles alone.
        if ((companies && !companies->contains(v.companyId)) || !req.reach->reachesVehicle(v))
            continue;
        // The live fleet entry, when there is one, has the newest report; otherwise the time
        // stored with the vehicle is used.
        const Fleet::Vehicle *live = server.fleet().find(v.terminalId);
        const QDateTime last = live ? live->rec.gpsTime : v.gpsTime;
        // Online needs a live vehicle that is not held quiet and a report under ten minutes old; a
        // vehicle with no live entry is always offline.
        const bool online = live && live->quietUntilMs == 0
            && last.secsTo(QDateTime::currentDateTime()) < 10 * 60;
        // The yearly fee falls due on the day of installation.
        const QDate installed = QDate::fromString(v.installDate, QStringLiteral("yyyy-MM-dd"));
        QDate fee;
        if (installed.isValid()) {
            // The day is capped at 28 so that every month gives a valid date in the current year:
            // an installation on the 31st shows the 28th of the same month.
            fee = QDate(QDate::currentDate().year(), installed.month(), qMin(installed.day(), 28));
        }
        x.open(QStringLiteral("item"))
            .element(QStringLiteral("车牌"), v.plate)
            .element(QStringLiteral("单位"), names.value(v.companyId))
            .element(QStringLiteral("sim"), v.sim)
            .element(QStringLiteral("时间"), last.isValid() ? history::timeText(last) : QString())
            .element(QStringLiteral("车主"), v.ownerName)
            .element(QStringLiteral("电话"), v.ownerPhone)
            .element(QStringLiteral("缴费日期"), fee.isValid() ? fee.toString(QStringLiteral("yyyy-MM-dd")) : QString())
            .element(QStringLiteral("安装日期"), v.installDate)
            .element(QStringLiteral("备注"), v.remark)
            .element(QStringLiteral("状态"), online ? QStringLiteral("在线") : QStringLiteral("离线"))
            .close();
    }
    return wire::Reply::xml(x.text());
}

// Writes one mileage row; the start fields (1) and end fields (2) are copied as given, so the
// caller chooses which reports fill them.
void mileageItem(wire::XmlBuilder &x, const history::DailyMileage &d, const QString &company)
{
    x.open(QStringLiteral("item"))
        .element(QStringLiteral("cid"), QString::number(d.companyId))
        .element(QStringLiteral("cno"), d.plate)
        .element(QStringLiteral("time1"), d.time1)
        .element(QStringLiteral("time2"), d.time2)
        .element(QStringLiteral("lon1"), num(d.lon1, 6))
        .element(QStringLiteral("lon2"), num(d.lon2, 6))
        .element(QStringLiteral("lat1"), num(d.lat1, 6))
        .element(QStringLiteral("lat2"), num(d.lat2, 6))
        .element(QStringLiteral("mileage1"), num(d.mileage1, 1))
        .element(QStringLiteral("mileage2"), num(d.mileage2, 1))
        .element(QStringLiteral("company"), company)
        .close();
}

wire::Reply q008(QueryServer &server, const QueryRequest &req)
{
    Store &store = server.store();
    Scope scope;
    scope.reachedTerminals = rules::reachedTerminals(store, *req.reach);
    scope.companies = scopeOf(store, req, req.value(QStringLiteral("group")));
    const QString car = req.value(QStringLiteral("car"));
    // The plate is EncryptHex-encoded; an empty value leaves the plate unfiltered rather than
    // decoding an empty string.
    scope.plate = car.isEmpty() ? QString() : DecryptHex(car).trimmed();
    // Upper-cased so "month" and "Month" match; any kind other than MONTH or TIME is taken as
    // per-day.
    const QString kind = req.value(QStringLiteral("qtype")).trimmed().toUpper();
    const QHash<int, QString> names = companyNames(store);
    History &h = store.history();
    QList<history::DailyMileage> rows;

    if (kind == QLatin1String("MONTH")) {
        bool ok1 = false, ok2 = false, ok3 = false, ok4 = false;
        const int y1 = req.value(QStringLiteral("year1")).toInt(&ok1);
        const int y2 = req.value(QStringLiteral("year2")).toInt(&ok2);
        const int m1 = req.value(QStringLiteral("month1")).toInt(&ok3);
        const int m2 = req.value(QStringLiteral("month2")).toInt(&ok4);
        // Every part must be a number and both months in 1..12; years are checked only through
        // QDate validity below.
        if (!ok1 || !ok2 || !ok3 || !ok4 || m1 < 1 || m1 > 12 || m2 < 1 || m2 > 12)
            return message(QStringLiteral("年份或月份不正确"));
        const QDate first(y1, m1, 1);
        // First day of the month after month2, minus one: month2 = 2 of a leap year gives the
        // 29th, month2 = 12 the 31st.
        const QDate last = QDate(y2, m2, 1).addMonths(1).addDays(-1);
        if (!first.isValid() || !last.isValid() || last < first)
            return message(QStringLiteral("结束月份不能早于开始月份"));
        scope.from = QDateTime(first, QTime(0, 0));
        // The end is the last day at midnight, so the scope spans whole days from the first of
        // month1 to the last of month2.
        scope.to = QDateTime(last, QTime(0, 0));
        // Days folded per vehicle and month: the first report of the first
        // day, the last of the last.
        QMap<QPair<QString, QString>, history::DailyMileage> months;
        for (const history::DailyMileage &d : h.dailyMileage(scope)) {
            // The first seven characters of the day text pick the year-month part, so all days of
            // one month and plate share one row; QMap keeps the rows sorted by month, then plate.
            const QPair<QString, QString> key{d.day.left(7), d.plate};
            auto it = months.find(key);
            if (it == months.end()) {
                months.insert(key, d);
            } else {
                // Times are compared as text, so the earliest start and the latest end win; the
                // position and mileage of each end move with its time.
                if (d.time1 < it->time1) {
                    it->time1 = d.time1;
                    it->lon1 = d.lon1;
                    it->lat1 = d.lat1;
                    it->mileage1 = d.mileage1;
                }
                if (d.time2 > it->time2) {
                    it->time2 = d.time2;
                    it->lon2 = d.lon2;
                    it->lat2 = d.lat2;
                    it->mileage2 = d.mileage2;
                }
            }
        }
        rows = months.values();
    } else if (kind == QLatin1String("TIME")) {
        scope.from = parseTime(req.value(QStringLiteral("st")));
        scope.to = parseTime(req.value(QStringLiteral("et")));
        if (!scope.from.isValid() || !scope.to.isValid())
            return message(QStringLiteral("时间格式不正确"));
        // First and last position of each vehicle in the span.
        QMap<QString, history::DailyMileage> span;
        for (const history::DailyMileage &d : h.dailyMileage(scope)) {
            // The daily rows only name the terminals; one row per terminal is kept as the template
            // and the rest are skipped.
            if (span.contains(d.terminalId))
                continue;
            Scope one = scope;
            one.terminalIds = {d.terminalId};
            // One positions query per terminal over the whole span; a terminal with daily rows but
            // no positions is left out.
            const QList<history::Position> p = h.positions(one);
            if (p.isEmpty())
                continue;
            history::DailyMileage r = d;
            r.time1 = p.first().gpsTime;
            r.lon1 = p.first().lon;
            r.lat1 = p.first().lat;
            r.mileage1 = p.first().mileage;
            r.time2 = p.last().gpsTime;
            r.lon2 = p.last().lon;
            r.lat2 = p.last().lat;
            r.mileage2 = p.last().mileage;
            span.insert(d.terminalId, r);
        }
        rows = span.values();
    } else {
        scope.from = parseTime(req.value(QStringLiteral("st")));
        scope.to = parseTime(req.value(QStringLiteral("et")));
        if (!scope.from.isValid() || !scope.to.isValid())
            return message(QStringLiteral("日期格式不正确"));
        // Per-day rows as History returns them, no folding.
        rows = h.dailyMileage(scope);
    }
    wire::XmlBuilder x;
    x.open(QStringLiteral("Root")).open(QStringLiteral("list"));
    for (const history::DailyMileage &d : std::as_const(rows))
        mileageItem(x, d, names.value(d.companyId));
    return wire::Reply::xml(x.text());
}

} // namespace

void RegisterHistoryServices(QueryServer &server)
{
    using Kind = QueryServer::Kind;
    QueryServer *s = &server;
    // Each handler captures the server by pointer, so it relies on the server for the store and
    // fleet on every call.
    server.addService(QStringLiteral("StatAlarm"), Kind::Xml, [s](const QueryRequest &r) { return statAlarm(*s, r); });
    server.addService(QStringLiteral("StopCarInfo"), Kind::Xml, [s](const QueryRequest &r) { return stopCarInfo(*s, r); });
    server.addService(QStringLiteral("SearchDay"), Kind::Xml, [s](const QueryRequest &r) { return searchDay(*s, r); });
    server.addQuery(QStringLiteral("Q008"), Kind::Xml, [s](const QueryRequest &r) { return q008(*s, r); });
    server.addQuery(QStringLiteral("QA013"), Kind::Text, [s](const QueryRequest &) {
        QStringList lines;
        // One "code=name" line per alarm kind, joined by CRLF with no trailing line break.
        for (const auto &k : s->store().history().alarmKinds())
            lines << QString::number(k.first) + QLatin1Char('=') + k.second;
        return wire::Reply::text(lines.join(QStringLiteral("\r\n")));
    });

    // %addr and %port are left in the text as placeholders for the address and port the client is
    // given.
    const QString base = QStringLiteral("http://%addr:%port/dbserver/");
    server.addSetting(QStringLiteral("StatAlarmURL"), base + QStringLiteral("StatAlarm?carno=%s&st=%s&et=%s&user=%s"));
    server.addSetting(QStringLiteral("StopCarInfo"), base + QStringLiteral("StopCarInfo?carno=%s&user=%s&st=%s&et=%s&len=%s"));
    server.addSetting(QStringLiteral("SearchDay"), base + QStringLiteral("SearchDay"));
}
