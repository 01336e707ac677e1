/*
 * Turns a stream of position reports into event records in an SQLite file (alarms, stops, daily
 * mileage, fuel changes and online changes), and also records logins, operations and duty answers.
 * createSchema runs first and fills the alarm-kind caches, and resume then reopens alarms that
 * were still open. After that, onPosition feeds derive, which keeps per-terminal Track state and
 * only queues rows in memory; writePending flushes every queue and clears it. seedBackHistory
 * generates past days of synthetic reports per vehicle through the same derive path, inside
 * transactions. The query methods read the tables back, filtered by a Scope through scopeWhere.
 */
#include "standin/history.h"

#include "standin/geo.h"

#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <cmath>
#include <cstdio>

using namespace history;

namespace {

// Times are stored as this fixed-width, zero-padded text, so text comparison in SQL sorts them
// chronologically, and the first ten characters are the day.
constexpr auto kTimeFormat = "yyyy-MM-dd HH:mm:ss";
// Measured from the first rest report to the first moving one. For example, a halt seen at
// 10:00:00 and moving again at 10:00:50 gives 50 s and is not recorded.
constexpr qint64 kShortestStop = 60; // seconds; shorter halts are traffic
// Code stored for any alarm text that is not in alarm_kinds; it is listed in kAlarmKinds so that
// row exists.
constexpr int kOtherAlarm = 199;

// Executed in order by createSchema. IF NOT EXISTS lets it run on an existing file. An alarm with
// a NULL end_time is still open; resume and the alarm-end update rely on that. The mileage_daily
// primary key is the conflict target of the upsert in writePending.
const char *const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS alarm_kinds (code INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE)",
    "CREATE TABLE IF NOT EXISTS alarms ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT, terminal_id TEXT NOT NULL, plate TEXT NOT NULL,"
    " company_id INTEGER NOT NULL, kind INTEGER NOT NULL, alarm TEXT NOT NULL, start_time TEXT NOT NULL,"
    " end_time TEXT, lon REAL NOT NULL, lat REAL NOT NULL, speed REAL NOT NULL, direction INTEGER NOT NULL,"
    " mileage REAL NOT NULL, address TEXT NOT NULL DEFAULT '')",
    "CREATE INDEX IF NOT EXISTS alarms_time ON alarms (start_time)",
    "CREATE INDEX IF NOT EXISTS alarms_tid_time ON alarms (terminal_id, start_time)",
    "CREATE TABLE IF NOT EXISTS stops ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT, terminal_id TEXT NOT NULL, plate TEXT NOT NULL,"
    " company_id INTEGER NOT NULL, start_time TEXT NOT NULL, end_time TEXT NOT NULL, seconds INTEGER NOT NULL,"
    " lon REAL NOT NULL, lat REAL NOT NULL, acc INTEGER NOT NULL, address TEXT NOT NULL DEFAULT '')",
    "CREATE INDEX IF NOT EXISTS stops_time ON stops (start_time)",
    "CREATE INDEX IF NOT EXISTS stops_tid_time ON stops (terminal_id, start_time)",
    "CREATE TABLE IF NOT EXISTS mileage_daily ("
    " terminal_id TEXT NOT NULL, day TEXT NOT NULL, plate TEXT NOT NULL, company_id INTEGER NOT NULL,"
    " time1 TEXT NOT NULL, lon1 REAL NOT NULL, lat1 REAL NOT NULL, mileage1 REAL NOT NULL,"
    " time2 TEXT NOT NULL, lon2 REAL NOT NULL, lat2 REAL NOT NULL, mileage2 REAL NOT NULL,"
    " reports INTEGER NOT NULL, PRIMARY KEY (terminal_id, day))",
    "CREATE INDEX IF NOT EXISTS mileage_daily_day ON mileage_daily (day)",
    "CREATE TABLE IF NOT EXISTS fuel_events ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT, terminal_id TEXT NOT NULL, plate TEXT NOT NULL,"
    " company_id INTEGER NOT NULL, time TEXT NOT NULL, kind TEXT NOT NULL, before REAL NOT NULL,"
    " after REAL NOT NULL, lon REAL NOT NULL, lat REAL NOT NULL)",
    "CREATE INDEX IF NOT EXISTS fuel_events_time ON fuel_events (time)",
    "CREATE TABLE IF NOT EXISTS online_events ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT, terminal_id TEXT NOT NULL, plate TEXT NOT NULL,"
    " company_id INTEGER NOT NULL, time TEXT NOT NULL, online INTEGER NOT NULL)",
    "CREATE INDEX IF NOT EXISTS online_events_time ON online_events (time)",
    "CREATE TABLE IF NOT EXISTS user_logins ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT, user_id INTEGER NOT NULL, login TEXT NOT NULL,"
    " name TEXT NOT NULL, company_id INTEGER NOT NULL, time TEXT NOT NULL, kind TEXT NOT NULL,"
    " address TEXT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS user_logins_time ON user_logins (time)",
    "CREATE TABLE IF NOT EXISTS user_operations ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT, user_id INTEGER NOT NULL, login TEXT NOT NULL,"
    " name TEXT NOT NULL, company_id INTEGER NOT NULL, time TEXT NOT NULL, type TEXT NOT NULL,"
    " text TEXT NOT NULL, terminal_id TEXT NOT NULL DEFAULT '')",
    "CREATE INDEX IF NOT EXISTS user_operations_time ON user_operations (time)",
    "CREATE TABLE IF NOT EXISTS duty_answers ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT, company_id INTEGER NOT NULL, company TEXT NOT NULL,"
    " kind TEXT NOT NULL, ask_time TEXT NOT NULL, answer_time TEXT, answer TEXT NOT NULL DEFAULT '',"
    " login TEXT NOT NULL DEFAULT '')",
    "CREATE INDEX IF NOT EXISTS duty_answers_time ON duty_answers (ask_time)",
};

// Inserted with INSERT OR IGNORE, so rows already in the file keep their names, and a clash on
// either the code or the unique name skips the entry.
const struct {
    int code;
    const char *name;
} kAlarmKinds[] = {
    {100, "超速报警"}, {101, "手动报警"}, {102, "油量异常"}, {103, "区域报警"},
    {104, "断电报警"}, {105, "非法开门"}, {kOtherAlarm, "其他报警"}, {310, "疲劳驾驶"},
};

// A null QString becomes an empty one before binding, so NOT NULL text columns receive '' rather
// than a null value.
QString nn(const QString &s)
{
    return s.isNull() ? QStringLiteral("") : s;
}

// The WHERE clause of a scope over a table with the given columns, and its
// bound values. Company ids are numbers and go into the text; everything
// else is bound.
struct Where {
    // Either empty or starting with " WHERE ", so callers append further conditions with " AND "
    // when it is non-empty.
    QString sql;
    // Values for the '?' placeholders of sql, in the same order.
    QVariantList binds;
};

// An empty column name skips its filter, which is how tables without a terminal or plate column
// opt out. For example, a valid `from` and plate "A1" give " WHERE start_time >= ? AND plate = ?
// COLLATE NOCASE" with the formatted time and the plate bound. Parts are joined with AND, in the
// order written here.
Where scopeWhere(const Scope &s, const QString &timeColumn, const QString &companyColumn,
                 const QString &tidColumn, const QString &plateColumn)
{
    Where w;
    QStringList parts;
    // Bounds are bound as formatted text and compare against the stored text times.
    if (s.from.isValid()) {
        parts << timeColumn + QStringLiteral(" >= ?");
        w.binds << timeText(s.from);
    }
    if (s.to.isValid()) {
        parts << timeColumn + QStringLiteral(" <= ?");
        w.binds << timeText(s.to);
    }
    // A null pointer means no company restriction. A present but empty list adds the always-false
    // condition "0", so the query returns nothing.
    if (s.companies && !companyColumn.isEmpty()) {
        if (s.companies->isEmpty()) {
            parts << QStringLiteral("0");
        } else {
            QStringList ids;
            for (int id : *s.companies)
                ids << QString::number(id);
            parts << companyColumn + QStringLiteral(" IN (") + ids.join(QLatin1Char(',')) + QLatin1Char(')');
        }
    }
    // An empty terminalIds list means no restriction. This differs from reachedTerminals below,
    // where an empty list matches no row.
    if (!s.terminalIds.isEmpty() && !tidColumn.isEmpty()) {
        parts << tidColumn + QStringLiteral(" IN (") + QStringList(s.terminalIds.size(), QStringLiteral("?")).join(QLatin1Char(','))
                + QLatin1Char(')');
        for (const QString &t : s.terminalIds)
            w.binds << t;
    }
    if (s.reachedTerminals && !tidColumn.isEmpty()) {
        if (s.reachedTerminals->isEmpty()) {
            parts << QStringLiteral("0");
        } else {
            parts << tidColumn + QStringLiteral(" IN (")
                    + QStringList(s.reachedTerminals->size(), QStringLiteral("?")).join(QLatin1Char(',')) + QLatin1Char(')');
            for (const QString &t : *s.reachedTerminals)
                w.binds << t;
        }
    }
    if (!s.plate.isEmpty() && !plateColumn.isEmpty()) {
        parts << plateColumn + QStringLiteral(" = ? COLLATE NOCASE");
        w.binds << s.plate;
    }
    w.sql = parts.isEmpty() ? QString() : QStringLiteral(" WHERE ") + parts.join(QStringLiteral(" AND "));
    return w;
}

QString limitText(const Scope &s)
{
    // A limit of zero or less means no LIMIT clause.
    return s.limit > 0 ? QStringLiteral(" LIMIT %1").arg(s.limit) : QString();
}

// Binds are positional and must follow the placeholder order. A failed prepare returns false
// silently; only a failed exec is logged.
bool run(QSqlQuery &q, const QString &sql, const QVariantList &binds)
{
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        return false;
    for (const QVariant &v : binds)
        q.addBindValue(v);
    if (!q.exec()) {
        std::fprintf(stderr, "standin: history query failed: %s\n", qPrintable(q.lastError().text()));
        return false;
    }
    return true;
}

// A NULL column comes back as an empty string, for example the end_time of an open alarm.
QString str(const QSqlQuery &q, int i)
{
    return q.value(i).toString();
}

} // namespace

namespace history {

QString timeText(const QDateTime &t)
{
    return t.toString(QLatin1String(kTimeFormat));
}

QDateTime parseTime(const QString &text)
{
    // Returns an invalid QDateTime when the text does not match kTimeFormat.
    return QDateTime::fromString(text, QLatin1String(kTimeFormat));
}

// Zero parts are omitted. For example, 90061 s gives 1天1时1分1秒, 3600 s gives 1时, and zero or
// negative gives an empty string.
QString durationText(qint64 seconds)
{
    if (seconds <= 0)
        return {};
    QString out;
    const qint64 d = seconds / 86400;
    const qint64 h = (seconds / 3600) % 24;
    const qint64 m = (seconds / 60) % 60;
    const qint64 s = seconds % 60;
    if (d > 0)
        out += QString::number(d) + QStringLiteral("天");
    if (h > 0)
        out += QString::number(h) + QStringLiteral("时");
    if (m > 0)
        out += QString::number(m) + QStringLiteral("分");
    if (s > 0)
        out += QString::number(s) + QStringLiteral("秒");
    return out;
}

} // namespace history

History::History(QSqlDatabase db)
    : db_(db)
{
}

// The schema statements run first and stop at the first failure. The column migration follows,
// then the kind seeding, and finally the caches that alarmKind reads. Until this has run, every
// alarm text maps to the other-alarm code.
bool History::createSchema()
{
    QSqlQuery q(db_);
    for (const char *sql : kSchema) {
        if (!q.exec(QString::fromLatin1(sql))) {
            std::fprintf(stderr, "standin: history schema: %s\n", qPrintable(q.lastError().text()));
            return false;
        }
    }
    // A file of an earlier run keeps its operations without the vehicle's
    // terminal: they stay, and reach nobody who is held to his vehicles.
    bool hasTerminal = false;
    if (q.exec(QStringLiteral("PRAGMA table_info(user_operations)")))
        while (q.next())
            hasTerminal = hasTerminal || q.value(1).toString() == QLatin1String("terminal_id");
    if (!hasTerminal
        && !q.exec(QStringLiteral("ALTER TABLE user_operations ADD COLUMN terminal_id TEXT NOT NULL DEFAULT ''"))) {
        std::fprintf(stderr, "standin: history schema: %s\n", qPrintable(q.lastError().text()));
        return false;
    }
    // Each exec result is ignored; an entry already present is skipped by OR IGNORE.
    q.prepare(QStringLiteral("INSERT OR IGNORE INTO alarm_kinds (code, name) VALUES (?, ?)"));
    for (const auto &k : kAlarmKinds) {
        q.addBindValue(k.code);
        q.addBindValue(QString::fromUtf8(k.name));
        q.exec();
    }
    // Both caches are rebuilt from the table itself, so kinds already stored in the file count as
    // well.
    kindNames_.clear();
    kindCodes_.clear();
    for (const auto &k : alarmKinds()) {
        kindNames_.insert(k.first, k.second);
        kindCodes_.insert(k.second, k.first);
    }
    return true;
}

// Restores only the open-alarm state of each terminal, so that after a restart the next report
// with the same alarm text continues the stored row instead of opening a second one. Stop, fuel,
// seen and day state start fresh.
void History::resume()
{
    QSqlQuery q(db_);
    if (!run(q, QStringLiteral("SELECT terminal_id, alarm, start_time, speed FROM alarms WHERE end_time IS NULL"), {}))
        return;
    while (q.next()) {
        Track &t = tracks_[str(q, 0)];
        t.alarm = str(q, 1);
        t.alarmStart = str(q, 2);
        t.alarmTopSpeed = q.value(3).toDouble();
    }
}

QList<QPair<int, QString>> History::alarmKinds() const
{
    QList<QPair<int, QString>> out;
    QSqlQuery q(db_);
    if (run(q, QStringLiteral("SELECT code, name FROM alarm_kinds ORDER BY code"), {}))
        while (q.next())
            out.append({q.value(0).toInt(), str(q, 1)});
    return out;
}

// Alarm texts not found in the cache map to the other-alarm code.
int History::alarmKind(const QString &text) const
{
    return kindCodes_.value(text, kOtherAlarm);
}

void History::onPosition(const HistoryRow &row, int companyId)
{
    // Live reports go through the same derivation as seeded ones.
    derive(row, companyId, false);
}

// Reports of one terminal must arrive in time order, because stop lengths and the first and last
// report of a day assume it. derive only appends to the pending lists; nothing reaches the
// database until writePending.
void History::derive(const HistoryRow &row, int companyId, bool seeding)
{
    Q_UNUSED(seeding);
    Track &t = tracks_[row.terminalId];
    t.plate = row.plate;
    t.companyId = companyId;
    const QString time = timeText(row.gpsTime);

    // A CS_GPSPOS report from a terminal seen before in this run counts as coming back online. The
    // very first report of a terminal records nothing, because seen is set only after this check.
    if (row.kind == QLatin1String("CS_GPSPOS") && t.seen)
        recordOnline(row.terminalId, row.plate, companyId, true, row.gpsTime);
    t.seen = true;

    // Alarms: one row per stretch of reports carrying the same text.
    if (row.alarm != t.alarm) {
        if (!t.alarm.isEmpty())
            alarmEnds_.append({row.terminalId, t.alarmStart, time, t.alarmTopSpeed});
        if (!row.alarm.isEmpty()) {
            Alarm a;
            a.terminalId = row.terminalId;
            a.plate = row.plate;
            a.companyId = companyId;
            a.kind = alarmKind(row.alarm);
            a.alarm = row.alarm;
            a.startTime = time;
            a.lon = row.lon;
            a.lat = row.lat;
            a.speed = row.speed;
            a.direction = row.direction;
            a.mileage = row.mileage;
            a.address = row.address;
            newAlarms_.append(a);
            t.alarmStart = time;
            t.alarmTopSpeed = row.speed;
        }
        t.alarm = row.alarm;
    } else if (!t.alarm.isEmpty()) {
        t.alarmTopSpeed = qMax(t.alarmTopSpeed, row.speed);
    }

    // Stops: from the first report at rest to the next one in motion.
    if (row.speed <= 0) {
        if (!t.stopped) {
            t.stopped = true;
            t.stopStart = time;
            t.stopLon = row.lon;
            t.stopLat = row.lat;
            t.stopAcc = row.acc;
            t.stopAddress = row.address;
        }
    } else if (t.stopped) {
        t.stopped = false;
        // Uses the report's own time against the stored start text; a stop is only queued when it
        // lasted at least kShortestStop.
        const qint64 seconds = parseTime(t.stopStart).secsTo(row.gpsTime);
        if (seconds >= kShortestStop) {
            Stop s;
            s.terminalId = row.terminalId;
            s.plate = row.plate;
            s.companyId = companyId;
            s.startTime = t.stopStart;
            s.endTime = time;
            s.seconds = seconds;
            s.lon = t.stopLon;
            s.lat = t.stopLat;
            s.acc = t.stopAcc;
            s.address = t.stopAddress;
            newStops_.append(s);
        }
    }

    // Mileage per day: the first and the last report of the day.
    const DayKey key{row.terminalId, time.left(10)};
    auto it = days_.find(key);
    if (it == days_.end()) {
        DailyMileage d;
        d.terminalId = row.terminalId;
        d.day = key.day;
        d.plate = row.plate;
        d.companyId = companyId;
        d.time1 = time;
        d.lon1 = row.lon;
        d.lat1 = row.lat;
        d.mileage1 = row.mileage;
        it = days_.insert(key, d);
    }
    it->time2 = time;
    it->lon2 = row.lon;
    it->lat2 = row.lat;
    it->mileage2 = row.mileage;
    ++it->reports;

    // Fuel: a rise is a refill, a fall beyond what driving burns is theft.
    if (row.fuel >= 0) {
        if (t.fuel >= 0) {
            const double diff = row.fuel - t.fuel;
            // A rise of 20 or more counts as a refill and a drop of 15 or more as an anomaly. For
            // example, 100 then 78 gives -22 and is recorded, while 100 then 90 only moves the
            // baseline.
            if (diff >= 20 || diff <= -15) {
                FuelEvent f;
                f.terminalId = row.terminalId;
                f.plate = row.plate;
                f.companyId = companyId;
                f.time = time;
                f.kind = diff > 0 ? QStringLiteral("加油") : QStringLiteral("油量异常");
                f.before = t.fuel;
                f.after = row.fuel;
                f.lon = row.lon;
                f.lat = row.lat;
                fuel_.append(f);
            }
        }
        t.fuel = row.fuel;
    }
}

// The online, login and operation records are only queued here and are written by writePending.
void History::recordOnline(const QString &terminalId, const QString &plate, int companyId, bool online,
                           const QDateTime &time)
{
    OnlineEvent e;
    e.terminalId = terminalId;
    e.plate = plate;
    e.companyId = companyId;
    e.time = timeText(time);
    e.online = online;
    online_.append(e);
}

void History::recordLogin(const StoreUser &user, const QString &kind, const QString &address, const QDateTime &time)
{
    Login l;
    l.userId = user.id;
    l.login = user.login;
    l.name = user.name;
    l.companyId = user.companyId;
    l.time = timeText(time);
    l.kind = kind;
    l.address = address;
    logins_.append(l);
}

void History::recordOperation(const StoreUser &user, const QString &type, const QString &text, const QDateTime &time,
                              const QString &terminalId)
{
    Operation o;
    o.terminalId = terminalId;
    o.userId = user.id;
    o.login = user.login;
    o.name = user.name;
    o.companyId = user.companyId;
    o.time = timeText(time);
    o.type = type;
    o.text = text;
    operations_.append(o);
}

// Written at once, unlike the queued records. Returns the new row id, or 0 when the insert fails.
// An empty answerTime is stored as NULL, meaning not yet answered.
qint64 History::recordDutyAnswer(const DutyAnswer &row)
{
    QSqlQuery q(db_);
    if (!run(q, QStringLiteral("INSERT INTO duty_answers (company_id, company, kind, ask_time, answer_time, answer, login)"
                               " VALUES (?, ?, ?, ?, ?, ?, ?)"),
             {row.companyId, nn(row.company), nn(row.kind), nn(row.askTime),
              row.answerTime.isEmpty() ? QVariant() : QVariant(row.answerTime), nn(row.answer), nn(row.login)}))
        return 0;
    return q.lastInsertId().toLongLong();
}

// False when the update fails or no row has this id.
bool History::answerDuty(qint64 id, const QString &answer, const QString &login, const QDateTime &time)
{
    QSqlQuery q(db_);
    return run(q, QStringLiteral("UPDATE duty_answers SET answer = ?, login = ?, answer_time = ? WHERE id = ?"),
               {nn(answer), nn(login), timeText(time), id})
        && q.numRowsAffected() > 0;
}

// One prepared statement is reused per table, in this order. Alarm inserts precede alarm ends, so
// an alarm opened and closed within the same batch already exists when its end is applied. Every
// queue is cleared afterwards, whether or not the writes succeeded.
bool History::writePending()
{
    bool ok = true;
    QSqlQuery q(db_);
    if (!newAlarms_.isEmpty()) {
        ok = ok && q.prepare(QStringLiteral(
                 "INSERT INTO alarms (terminal_id, plate, company_id, kind, alarm, start_time, lon, lat, speed,"
                 " direction, mileage, address) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        for (const Alarm &a : std::as_const(newAlarms_)) {
            q.addBindValue(nn(a.terminalId));
            q.addBindValue(nn(a.plate));
            q.addBindValue(a.companyId);
            q.addBindValue(a.kind);
            q.addBindValue(nn(a.alarm));
            q.addBindValue(a.startTime);
            q.addBindValue(a.lon);
            q.addBindValue(a.lat);
            q.addBindValue(a.speed);
            q.addBindValue(a.direction);
            q.addBindValue(a.mileage);
            q.addBindValue(nn(a.address));
            // exec runs even after an earlier failure, so the remaining rows are still attempted.
            ok = q.exec() && ok;
        }
    }
    if (!alarmEnds_.isEmpty()) {
        // Only a still-open row of the same terminal and start time is closed. MAX keeps the
        // larger of the stored start speed and the tracked top speed.
        ok = ok && q.prepare(QStringLiteral(
                 "UPDATE alarms SET end_time = ?, speed = MAX(speed, ?)"
                 " WHERE terminal_id = ? AND start_time = ? AND end_time IS NULL"));
        for (const AlarmEnd &e : std::as_const(alarmEnds_)) {
            q.addBindValue(e.endTime);
            q.addBindValue(e.topSpeed);
            q.addBindValue(e.terminalId);
            q.addBindValue(e.startTime);
            ok = q.exec() && ok;
        }
    }
    if (!newStops_.isEmpty()) {
        ok = ok && q.prepare(QStringLiteral(
                 "INSERT INTO stops (terminal_id, plate, company_id, start_time, end_time, seconds, lon, lat, acc,"
                 " address) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        for (const Stop &s : std::as_const(newStops_)) {
            q.addBindValue(nn(s.terminalId));
            q.addBindValue(nn(s.plate));
            q.addBindValue(s.companyId);
            q.addBindValue(s.startTime);
            q.addBindValue(s.endTime);
            q.addBindValue(s.seconds);
            q.addBindValue(s.lon);
            q.addBindValue(s.lat);
            q.addBindValue(s.acc ? 1 : 0);
            q.addBindValue(nn(s.address));
            ok = q.exec() && ok;
        }
    }
    if (!days_.isEmpty()) {
        // On a repeated terminal and day, the stored first-report columns stay and the last-report
        // columns are replaced. reports adds up, for example 100 reports from an earlier flush
        // plus 20 now give 120.
        ok = ok && q.prepare(QStringLiteral(
                 "INSERT INTO mileage_daily (terminal_id, day, plate, company_id, time1, lon1, lat1, mileage1,"
                 " time2, lon2, lat2, mileage2, reports) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
                 " ON CONFLICT (terminal_id, day) DO UPDATE SET time2 = excluded.time2, lon2 = excluded.lon2,"
                 " lat2 = excluded.lat2, mileage2 = excluded.mileage2, reports = reports + excluded.reports"));
        for (const DailyMileage &d : std::as_const(days_)) {
            q.addBindValue(d.terminalId);
            q.addBindValue(d.day);
            q.addBindValue(nn(d.plate));
            q.addBindValue(d.companyId);
            q.addBindValue(d.time1);
            q.addBindValue(d.lon1);
            q.addBindValue(d.lat1);
            q.addBindValue(d.mileage1);
            q.addBindValue(d.time2);
            q.addBindValue(d.lon2);
            q.addBindValue(d.lat2);
            q.addBindValue(d.mileage2);
            q.addBindValue(d.reports);
            ok = q.exec() && ok;
        }
    }
    if (!fuel_.isEmpty()) {
        ok = ok && q.prepare(QStringLiteral(
                 "INSERT INTO fuel_events (terminal_id, plate, company_id, time, kind, before, after, lon, lat)"
                 " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        for (const FuelEvent &f : std::as_const(fuel_)) {
            q.addBindValue(f.terminalId);
            q.addBindValue(nn(f.plate));
            q.addBindValue(f.companyId);
            q.addBindValue(f.time);
            q.addBindValue(f.kind);
            q.addBindValue(f.before);
            q.addBindValue(f.after);
            q.addBindValue(f.lon);
            q.addBindValue(f.lat);
            ok = q.exec() && ok;
        }
    }
    if (!online_.isEmpty()) {
        ok = ok && q.prepare(QStringLiteral(
                 "INSERT INTO online_events (terminal_id, plate, company_id, time, online) VALUES (?, ?, ?, ?, ?)"));
        for (const OnlineEvent &e : std::as_const(online_)) {
            q.addBindValue(e.terminalId);
            q.addBindValue(nn(e.plate));
            q.addBindValue(e.companyId);
            q.addBindValue(e.time);
            q.addBindValue(e.online ? 1 : 0);
            ok = q.exec() && ok;
        }
    }
    if (!logins_.isEmpty()) {
        ok = ok && q.prepare(QStringLiteral(
                 "INSERT INTO user_logins (user_id, login, name, company_id, time, kind, address)"
                 " VALUES (?, ?, ?, ?, ?, ?, ?)"));
        for (const Login &l : std::as_const(logins_)) {
            q.addBindValue(l.userId);
            q.addBindValue(nn(l.login));
            q.addBindValue(nn(l.name));
            q.addBindValue(l.companyId);
            q.addBindValue(l.time);
            q.addBindValue(nn(l.kind));
            q.addBindValue(nn(l.address));
            ok = q.exec() && ok;
        }
    }
    if (!operations_.isEmpty()) {
        ok = ok && q.prepare(QStringLiteral(
                 "INSERT INTO user_operations (user_id, login, name, company_id, time, type, text, terminal_id)"
                 " VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
        for (const Operation &o : std::as_const(operations_)) {
            q.addBindValue(o.userId);
            q.addBindValue(nn(o.login));
            q.addBindValue(nn(o.name));
            q.addBindValue(o.companyId);
            q.addBindValue(o.time);
            q.addBindValue(nn(o.type));
            q.addBindValue(nn(o.text));
            q.addBindValue(nn(o.terminalId));
            ok = q.exec() && ok;
        }
    }
    // The error text shown is that of the last statement only.
    if (!ok)
        std::fprintf(stderr, "standin: writing history failed: %s\n", qPrintable(q.lastError().text()));
    newAlarms_.clear();
    alarmEnds_.clear();
    newStops_.clear();
    days_.clear();
    fuel_.clear();
    online_.clear();
    logins_.clear();
    operations_.clear();
    return ok;
}

bool History::hasPending() const
{
    return !newAlarms_.isEmpty() || !alarmEnds_.isEmpty() || !newStops_.isEmpty() || !days_.isEmpty()
        || !fuel_.isEmpty() || !online_.isEmpty() || !logins_.isEmpty() || !operations_.isEmpty();
}

// Opens no transaction of its own and stops at the first failing row, leaving earlier rows in
// whatever transaction the caller holds. A negative fuel is stored as NULL.
bool History::writePositions(const QList<HistoryRow> &rows)
{
    QSqlQuery q(db_);
    if (!q.prepare(QStringLiteral(
            "INSERT INTO history (terminal_id, plate, gps_time, lon, lat, speed, direction, mileage, acc, alarm,"
            " status, address, fuel, kind) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")))
        return false;
    for (const HistoryRow &h : rows) {
        q.addBindValue(h.terminalId);
        q.addBindValue(nn(h.plate));
        q.addBindValue(timeText(h.gpsTime));
        q.addBindValue(h.lon);
        q.addBindValue(h.lat);
        q.addBindValue(h.speed);
        q.addBindValue(h.direction);
        q.addBindValue(h.mileage);
        q.addBindValue(h.acc ? 1 : 0);
        q.addBindValue(nn(h.alarm));
        q.addBindValue(nn(h.status));
        q.addBindValue(nn(h.address));
        q.addBindValue(h.fuel < 0 ? QVariant() : QVariant(h.fuel));
        q.addBindValue(nn(h.kind));
        if (!q.exec())
            return false;
    }
    return true;
}

// Returns the number of position rows written, 0 when there is nothing to do, or -1 on failure.
// Vehicles are processed one by one: their reports are generated, replayed through derive, and
// written together with the derived rows.
qint64 History::seedBackHistory(const QList<StoreVehicle> &vehicles, int days, int stepSeconds, quint32 seed,
                                const QDateTime &now)
{
    if (days <= 0 || vehicles.isEmpty())
        return 0;
    // Steps shorter than 10 seconds are raised to 10.
    stepSeconds = qMax(10, stepSeconds);
    // Chances per report, scaled so that a vehicle has as many events per
    // day at any step: about four speeding spells, a manual alarm every few
    // days, fatigue now and then, a long stop every two hours of driving.
    const double perStep = stepSeconds / 600.0;
    const double speedingChance = 0.05 * perStep;
    const double manualChance = 0.003 * perStep;
    const double fatigueChance = 0.004 * perStep;
    const double stopChance = 0.08 * perStep;
    const double theftChance = 0.002 * perStep;
    const QDateTime first = now.addDays(-days);
    // Generated reports end five minutes before `now`.
    const QDateTime last = now.addSecs(-300);
    qint64 written = 0;
    int inBatch = 0;
    // Failing to open the first transaction returns -1 before anything is written.
    if (!db_.transaction())
        return -1;
    for (const StoreVehicle &v : vehicles) {
        // Each vehicle has its own generator, derived from the seed and its id, so the same seed
        // gives a vehicle the same history whatever the order of the list.
        QRandomGenerator r(seed ^ quint32(v.id * 2246822519u) ^ 0x5eedu);
        // A city name not in the table falls back to index 0.
        const int city = qMax(0, geo::cityIndexByName(v.city));
        const bool intercity = v.kind == QLatin1String("intercity");
        const QList<geo::Point> route = intercity ? geo::intercityRoute(city, r) : geo::urbanRoute(city, r);
        // bounded(n) yields 0..n-1, so cruise is 80..94 km/h between cities and 25..54 km/h in
        // town.
        const double cruise = intercity ? 80.0 + r.bounded(15) : 25.0 + r.bounded(30);
        bool okLimit = false;
        double limit = v.speedLimit.toDouble(&okLimit);
        // A speed limit that does not parse becomes 0, which disables both the speeding spells and
        // the over-limit alarm.
        if (!okLimit)
            limit = 0;
        // Vehicles whose id is a multiple of 3 send reports without an address.
        const bool sendsAddress = v.id % 3 != 0;
        geo::Point pos = route.first();
        // Index of the waypoint currently driven towards; driving wraps it around the route.
        int next = 1 % route.size();
        double mileage = 0;
        double fuel = 150;
        double heading = 0;
        QList<HistoryRow> rows;
        QList<QPair<QDateTime, bool>> onlineChanges;
        for (QDate day = first.date(); day <= last.date(); day = day.addDays(1)) {
            // The shift starts between 06:00 and 07:59:59 and ends between 19:00 and 21:59:59,
            // clipped to the generated window.
            QDateTime t(day, QTime(6, 0).addSecs(int(r.bounded(7200))));
            QDateTime shiftEnd(day, QTime(19, 0).addSecs(int(r.bounded(10800))));
            if (t < first)
                t = first;
            if (shiftEnd > last)
                shiftEnd = last;
            int stopLeft = 0;
            bool parkedStop = false;
            int speeding = 0;
            QString episode;
            int episodeLeft = 0;
            // A vehicle goes off the network once in about ten days.
            QDateTime gapStart;
            QDateTime gapEnd;
            // The gap starts 1 to 7 hours after the shift start and lasts 30 to 90 minutes.
            // Reports inside it are skipped, and the first skipped one queues the offline change
            // at gapStart.
            if (r.bounded(10) == 0) {
                gapStart = t.addSecs(3600 + r.bounded(6 * 3600));
                gapEnd = gapStart.addSecs(1800 + r.bounded(3600));
            }
            bool afterGap = false;
            for (; t <= shiftEnd; t = t.addSecs(stepSeconds)) {
                if (gapStart.isValid() && t >= gapStart && t < gapEnd) {
                    if (!afterGap)
                        onlineChanges.append({gapStart, false});
                    afterGap = true;
                    continue;
                }
                double speed = 0;
                bool acc = true;
                // A stop lasts 300..3599 s and counts down by the step. Stops over 900 s switch
                // acc off for their whole length, so they appear as 熄火 rather than 怠速.
                if (stopLeft > 0) {
                    stopLeft -= stepSeconds;
                    acc = !parkedStop;
                } else if (r.generateDouble() < stopChance) {
                    stopLeft = 300 + int(r.bounded(3300));
                    parkedStop = stopLeft > 900;
                    acc = !parkedStop;
                } else {
                    // Normal speed is 85% to 115% of cruise, never below 5 km/h.
                    speed = std::clamp(cruise * (0.85 + 0.3 * r.generateDouble()), 5.0, cruise * 1.6);
                    // A speeding spell covers one or two reports, at 105% to 130% of the limit.
                    if (speeding == 0 && limit > 0 && r.generateDouble() < speedingChance)
                        speeding = 1 + int(r.bounded(2));
                    if (speeding > 0 && limit > 0) {
                        speed = limit * (1.05 + 0.25 * r.generateDouble());
                        --speeding;
                    }
                    // Drive the stretch since the last report along the route.
                    double km = speed * stepSeconds / 3600.0;
                    int guard = 0;
                    while (km > 0 && ++guard < 100) {
                        const geo::Point target = route.at(next);
                        const double to = geo::distanceKm(pos, target);
                        // At a waypoint the bearing to itself would be meaningless, so the
                        // previous heading stays.
                        if (to > 0.001)
                            heading = geo::bearing(pos, target);
                        if (km >= to) {
                            pos = target;
                            km -= to;
                            mileage += to;
                            // Fuel burns at 0.25 per km.
                            fuel -= to * 0.25;
                            next = (next + 1) % route.size();
                        } else {
                            pos = geo::moveTowards(pos, target, km);
                            mileage += km;
                            fuel -= km * 0.25;
                            km = 0;
                        }
                    }
                }
                // Below 40 the tank refills to 180..219. A theft of 20..49 happens only with a
                // sensor and above 80. Both changes exceed the thresholds in derive, so they show
                // up as fuel events.
                if (fuel < 40)
                    fuel = 180 + r.bounded(40);
                else if (v.fuelSensor && r.generateDouble() < theftChance && fuel > 80)
                    fuel -= 20 + r.bounded(30);

                // Precedence: a running manual or fatigue episode, then a new manual alarm, then
                // fatigue (only while moving), then speeding whenever the speed is above the
                // limit. An episode lasts 0 to 2 further reports.
                QString alarm;
                if (episodeLeft > 0) {
                    alarm = episode;
                    --episodeLeft;
                } else if (r.generateDouble() < manualChance) {
                    episode = QStringLiteral("手动报警");
                    episodeLeft = int(r.bounded(3));
                    alarm = episode;
                } else if (speed > 0 && r.generateDouble() < fatigueChance) {
                    episode = QStringLiteral("疲劳驾驶");
                    episodeLeft = int(r.bounded(3));
                    alarm = episode;
                } else if (limit > 0 && speed > limit) {
                    alarm = QStringLiteral("超速报警");
                }
                HistoryRow h;
                h.terminalId = v.terminalId;
                h.plate = v.plate;
                h.gpsTime = t;
                // Coordinates are rounded to 1e-6 degree and speed to 0.1 km/h.
                h.lon = std::round(pos.lon * 1e6) / 1e6;
                h.lat = std::round(pos.lat * 1e6) / 1e6;
                h.speed = std::round(speed * 10) / 10;
                // lround can give 360, for example for 359.6, and the modulo folds it to 0.
                h.direction = int(std::lround(heading)) % 360;
                h.mileage = mileage; // shifted below
                h.acc = acc;
                h.alarm = alarm;
                h.status = speed > 0 ? QStringLiteral("行驶") : (acc ? QStringLiteral("怠速") : QStringLiteral("熄火"));
                h.address = sendsAddress ? geo::addressOf(pos) : QString();
                h.fuel = v.fuelSensor ? std::round(fuel * 10) / 10 : -1;
                // The first report after a gap is marked CS_GPSPOS, which derive turns into the
                // back-online event.
                h.kind = afterGap ? QStringLiteral("CS_GPSPOS") : QStringLiteral("SS_GPSPOS");
                if (afterGap) {
                    onlineChanges.append({t, true});
                    afterGap = false;
                }
                rows.append(h);
            }
            // Parked for the night.
            if (!rows.isEmpty() && rows.last().speed > 0 && shiftEnd < last) {
                HistoryRow h = rows.last();
                h.gpsTime = shiftEnd.addSecs(60);
                h.speed = 0;
                h.acc = false;
                h.alarm.clear();
                h.status = QStringLiteral("熄火");
                h.kind = QStringLiteral("SS_GPSPOS");
                rows.append(h);
            }
        }
        // The odometer ends where the vehicle's record stands now.
        const double shift = qMax(0.0, v.mileage - mileage - 1.0);
        int change = 0;
        for (HistoryRow &h : rows) {
            h.mileage = std::round((h.mileage + shift) * 10) / 10;
            // Offline changes are replayed in time order before the first report at or after them.
            // The online changes are skipped here because derive records them from the CS_GPSPOS
            // report.
            while (change < onlineChanges.size() && onlineChanges.at(change).first <= h.gpsTime) {
                if (!onlineChanges.at(change).second)
                    recordOnline(v.terminalId, v.plate, v.companyId, false, onlineChanges.at(change).first);
                ++change;
            }
            derive(h, v.companyId, true);
        }
        // A failure rolls back every vehicle since the last commit and returns -1; batches
        // committed earlier stay in the file.
        if (!writePositions(rows) || !writePending()) {
            std::fprintf(stderr, "standin: seeding history failed: %s\n", qPrintable(db_.lastError().text()));
            db_.rollback();
            return -1;
        }
        written += rows.size();
        // Commits every 100 vehicles and opens the next transaction at once, so the final commit
        // below always has one to close.
        if (++inBatch >= 100) {
            inBatch = 0;
            if (!db_.commit() || !db_.transaction())
                return -1;
        }
    }
    if (!db_.commit())
        return -1;
    return written;
}

// ---- queries ----

QList<Alarm> History::alarms(const Scope &scope, const QList<int> &kinds) const
{
    Where w = scopeWhere(scope, QStringLiteral("start_time"), QStringLiteral("company_id"),
                         QStringLiteral("terminal_id"), QStringLiteral("plate"));
    // Kind codes are integers and go into the SQL text.
    if (!kinds.isEmpty()) {
        QStringList k;
        for (int code : kinds)
            k << QString::number(code);
        w.sql += (w.sql.isEmpty() ? QStringLiteral(" WHERE ") : QStringLiteral(" AND ")) + QStringLiteral("kind IN (")
            + k.join(QLatin1Char(',')) + QLatin1Char(')');
    }
    QList<Alarm> out;
    QSqlQuery q(db_);
    if (!run(q, QStringLiteral("SELECT id, terminal_id, plate, company_id, kind, alarm, start_time, end_time, lon, lat,"
                               " speed, direction, mileage, address FROM alarms")
                    + w.sql + QStringLiteral(" ORDER BY start_time, id") + limitText(scope),
             w.binds))
        return out;
    while (q.next()) {
        Alarm a;
        a.id = q.value(0).toLongLong();
        a.terminalId = str(q, 1);
        a.plate = str(q, 2);
        a.companyId = q.value(3).toInt();
        a.kind = q.value(4).toInt();
        a.alarm = str(q, 5);
        a.startTime = str(q, 6);
        a.endTime = str(q, 7);
        a.lon = q.value(8).toDouble();
        a.lat = q.value(9).toDouble();
        a.speed = q.value(10).toDouble();
        a.direction = q.value(11).toInt();
        a.mileage = q.value(12).toDouble();
        a.address = str(q, 13);
        out.append(a);
    }
    return out;
}

QList<Stop> History::stops(const Scope &scope, qint64 minSeconds) const
{
    Where w = scopeWhere(scope, QStringLiteral("start_time"), QStringLiteral("company_id"),
                         QStringLiteral("terminal_id"), QStringLiteral("plate"));
    // Filters on the stored stop length, in seconds.
    if (minSeconds > 0) {
        w.sql += (w.sql.isEmpty() ? QStringLiteral(" WHERE ") : QStringLiteral(" AND ")) + QStringLiteral("seconds >= ?");
        w.binds << minSeconds;
    }
    QList<Stop> out;
    QSqlQuery q(db_);
    if (!run(q, QStringLiteral("SELECT id, terminal_id, plate, company_id, start_time, end_time, seconds, lon, lat, acc,"
                               " address FROM stops")
                    + w.sql + QStringLiteral(" ORDER BY start_time, id") + limitText(scope),
             w.binds))
        return out;
    while (q.next()) {
        Stop s;
        s.id = q.value(0).toLongLong();
        s.terminalId = str(q, 1);
        s.plate = str(q, 2);
        s.companyId = q.value(3).toInt();
        s.startTime = str(q, 4);
        s.endTime = str(q, 5);
        s.seconds = q.value(6).toLongLong();
        s.lon = q.value(7).toDouble();
        s.lat = q.value(8).toDouble();
        s.acc = q.value(9).toInt() != 0;
        s.address = str(q, 10);
        out.append(s);
    }
    return out;
}

// Only whole days count. A `to` at any time of day includes that entire day, and a `from` includes
// its whole day too.
QList<DailyMileage> History::dailyMileage(const Scope &scopeIn) const
{
    // Days compare as the first ten characters of a time.
    Scope scope = scopeIn;
    // Clearing the times, together with the empty time column, keeps scopeWhere from adding a time
    // filter; the day bounds are added below.
    scope.from = QDateTime();
    scope.to = QDateTime();
    Where w = scopeWhere(scope, QString(), QStringLiteral("company_id"), QStringLiteral("terminal_id"),
                         QStringLiteral("plate"));
    QStringList extra;
    if (scopeIn.from.isValid()) {
        extra << QStringLiteral("day >= ?");
        w.binds << scopeIn.from.date().toString(QStringLiteral("yyyy-MM-dd"));
    }
    if (scopeIn.to.isValid()) {
        extra << QStringLiteral("day <= ?");
        w.binds << scopeIn.to.date().toString(QStringLiteral("yyyy-MM-dd"));
    }
    if (!extra.isEmpty())
        w.sql += (w.sql.isEmpty() ? QStringLiteral(" WHERE ") : QStringLiteral(" AND ")) + extra.join(QStringLiteral(" AND "));
    QList<DailyMileage> out;
    QSqlQuery q(db_);
    if (!run(q, QStringLiteral("SELECT terminal_id, day, plate, company_id, time1, lon1, lat1, mileage1, time2, lon2, lat2,"
                               " mileage2, reports FROM mileage_daily")
                    + w.sql + QStringLiteral(" ORDER BY day, plate") + limitText(scopeIn),
             w.binds))
        return out;
    while (q.next()) {
        DailyMileage d;
        d.terminalId = str(q, 0);
        d.day = str(q, 1);
        d.plate = str(q, 2);
        d.companyId = q.value(3).toInt();
        d.time1 = str(q, 4);
        d.lon1 = q.value(5).toDouble();
        d.lat1 = q.value(6).toDouble();
        d.mileage1 = q.value(7).toDouble();
        d.time2 = str(q, 8);
        d.lon2 = q.value(9).toDouble();
        d.lat2 = q.value(10).toDouble();
        d.mileage2 = q.value(11).toDouble();
        d.reports = q.value(12).toInt();
        out.append(d);
    }
    return out;
}

QList<FuelEvent> History::fuelEvents(const Scope &scope) const
{
    const Where w = scopeWhere(scope, QStringLiteral("time"), QStringLiteral("company_id"),
                               QStringLiteral("terminal_id"), QStringLiteral("plate"));
    QList<FuelEvent> out;
    QSqlQuery q(db_);
    if (!run(q, QStringLiteral("SELECT id, terminal_id, plate, company_id, time, kind, before, after, lon, lat"
                               " FROM fuel_events")
                    + w.sql + QStringLiteral(" ORDER BY time, id") + limitText(scope),
             w.binds))
        return out;
    while (q.next()) {
        FuelEvent f;
        f.id = q.value(0).toLongLong();
        f.terminalId = str(q, 1);
        f.plate = str(q, 2);
        f.companyId = q.value(3).toInt();
        f.time = str(q, 4);
        f.kind = str(q, 5);
        f.before = q.value(6).toDouble();
        f.after = q.value(7).toDouble();
        f.lon = q.value(8).toDouble();
        f.lat = q.value(9).toDouble();
        out.append(f);
    }
    return out;
}

QList<OnlineEvent> History::onlineEvents(const Scope &scope) const
{
    const Where w = scopeWhere(scope, QStringLiteral("time"), QStringLiteral("company_id"),
                               QStringLiteral("terminal_id"), QStringLiteral("plate"));
    QList<OnlineEvent> out;
    QSqlQuery q(db_);
    if (!run(q, QStringLiteral("SELECT id, terminal_id, plate, company_id, time, online FROM online_events")
                    + w.sql + QStringLiteral(" ORDER BY time, id") + limitText(scope),
             w.binds))
        return out;
    while (q.next()) {
        OnlineEvent e;
        e.id = q.value(0).toLongLong();
        e.terminalId = str(q, 1);
        e.plate = str(q, 2);
        e.companyId = q.value(3).toInt();
        e.time = str(q, 4);
        e.online = q.value(5).toInt() != 0;
        out.append(e);
    }
    return out;
}

QList<Position> History::positions(const Scope &scope) const
{
    // The company comes from the joined vehicles row and is 0 when the terminal has no vehicle. A
    // company filter applies to v.company_id, so such rows never match it.
    const Where w = scopeWhere(scope, QStringLiteral("h.gps_time"), QStringLiteral("v.company_id"),
                               QStringLiteral("h.terminal_id"), QStringLiteral("h.plate"));
    QList<Position> out;
    QSqlQuery q(db_);
    if (!run(q, QStringLiteral("SELECT h.id, h.terminal_id, h.plate, COALESCE(v.company_id, 0), h.gps_time, h.lon, h.lat,"
                               " h.speed, h.direction, h.mileage, h.acc, h.alarm, h.status, h.address, h.fuel, h.kind"
                               " FROM history h LEFT JOIN vehicles v ON v.terminal_id = h.terminal_id")
                    + w.sql + QStringLiteral(" ORDER BY h.gps_time, h.id") + limitText(scope),
             w.binds))
        return out;
    while (q.next()) {
        Position p;
        p.id = q.value(0).toLongLong();
        p.terminalId = str(q, 1);
        p.plate = str(q, 2);
        p.companyId = q.value(3).toInt();
        p.gpsTime = str(q, 4);
        p.lon = q.value(5).toDouble();
        p.lat = q.value(6).toDouble();
        p.speed = q.value(7).toDouble();
        p.direction = q.value(8).toInt();
        p.mileage = q.value(9).toDouble();
        p.acc = q.value(10).toInt() != 0;
        p.alarm = str(q, 11);
        p.status = str(q, 12);
        p.address = str(q, 13);
        p.fuel = q.value(14).isNull() ? -1 : q.value(14).toDouble();
        p.kind = str(q, 15);
        out.append(p);
    }
    return out;
}

QList<Login> History::logins(const Scope &scope, const QString &login) const
{
    // user_logins has no terminal or plate column, so those parts of the scope are ignored.
    Where w = scopeWhere(scope, QStringLiteral("time"), QStringLiteral("company_id"), QString(), QString());
    // The login must match exactly.
    if (!login.isEmpty()) {
        w.sql += (w.sql.isEmpty() ? QStringLiteral(" WHERE ") : QStringLiteral(" AND ")) + QStringLiteral("login = ?");
        w.binds << login;
    }
    QList<Login> out;
    QSqlQuery q(db_);
    if (!run(q, QStringLiteral("SELECT id, user_id, login, name, company_id, time, kind, address FROM user_logins")
                    + w.sql + QStringLiteral(" ORDER BY time, id") + limitText(scope),
             w.binds))
        return out;
    while (q.next()) {
        Login l;
        l.id = q.value(0).toLongLong();
        l.userId = q.value(1).toInt();
        l.login = str(q, 2);
        l.name = str(q, 3);
        l.companyId = q.value(4).toInt();
        l.time = str(q, 5);
        l.kind = str(q, 6);
        l.address = str(q, 7);
        out.append(l);
    }
    return out;
}

QList<Operation> History::operations(const Scope &scope, const QString &login) const
{
    // A terminal filter leaves out operations stored with an empty terminal_id.
    Where w = scopeWhere(scope, QStringLiteral("time"), QStringLiteral("company_id"), QStringLiteral("terminal_id"),
                         QString());
    if (!login.isEmpty()) {
        w.sql += (w.sql.isEmpty() ? QStringLiteral(" WHERE ") : QStringLiteral(" AND ")) + QStringLiteral("login = ?");
        w.binds << login;
    }
    QList<Operation> out;
    QSqlQuery q(db_);
    if (!run(q, QStringLiteral("SELECT id, user_id, login, name, company_id, time, type, text, terminal_id"
                               " FROM user_operations")
                    + w.sql + QStringLiteral(" ORDER BY time, id") + limitText(scope),
             w.binds))
        return out;
    while (q.next()) {
        Operation o;
        o.id = q.value(0).toLongLong();
        o.userId = q.value(1).toInt();
        o.login = str(q, 2);
        o.name = str(q, 3);
        o.companyId = q.value(4).toInt();
        o.time = str(q, 5);
        o.type = str(q, 6);
        o.text = str(q, 7);
        o.terminalId = str(q, 8);
        out.append(o);
    }
    return out;
}

QList<DutyAnswer> History::dutyAnswers(const Scope &scope) const
{
    // Only the time range, the company and the limit apply to duty answers.
    const Where w = scopeWhere(scope, QStringLiteral("ask_time"), QStringLiteral("company_id"), QString(), QString());
    QList<DutyAnswer> out;
    QSqlQuery q(db_);
    if (!run(q, QStringLiteral("SELECT id, company_id, company, kind, ask_time, answer_time, answer, login FROM duty_answers")
                    + w.sql + QStringLiteral(" ORDER BY ask_time, id") + limitText(scope),
             w.binds))
        return out;
    while (q.next()) {
        DutyAnswer d;
        d.id = q.value(0).toLongLong();
        d.companyId = q.value(1).toInt();
        d.company = str(q, 2);
        d.kind = str(q, 3);
        d.askTime = str(q, 4);
        d.answerTime = str(q, 5);
        d.answer = str(q, 6);
        d.login = str(q, 7);
        out.append(d);
    }
    return out;
}
