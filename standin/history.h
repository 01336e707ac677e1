#pragma once
// The stand-in's recorded history: what the simulated fleet did and what the
// operators did, kept in the store's SQLite file so that every history
// service answers from real rows.
//
// Recording. Every position the fleet reports reaches `onPosition` (through
// Store::queueHistory); from the stream of positions of one vehicle the
// history derives its alarms (start when a report first carries an alarm
// text, end at the first report without it or with another one), its stops
// (from the first report at speed 0 to the next report in motion), its
// mileage per day (first and last report of the day) and its fuel events
// (a rise or a fall of the fuel level between two reports). Online and
// offline changes, logins, operations and duty answers are recorded by their
// callers. Everything is queued and written inside the store's flush
// transaction (`writePending`).
//
// Seeding. At first start `seedBackHistory` drives every vehicle over the
// last few days (daytime shifts along its route, stops, speeding now and
// then, the odd manual alarm, fatigue, fuel theft, an offline spell) and
// records it through the same derivation, so the positions, alarms, stops
// and mileage agree with each other. The option --history-days gives the
// days, --history-step the seconds between seeded reports; 30 days of 1,000
// vehicles at a 600 s step (about 2.5 million positions, about 120,000
// alarms) is the benchmark history.
//
// Schema (times are local "yyyy-MM-dd HH:mm:ss" text, so they compare as
// text; "tid" is the terminal id, the vehicle's key; company ids are the
// vehicle's company when the row was recorded):
//   history        positions: id, terminal_id, plate, gps_time, lon, lat,
//                  speed (km/h), direction (degrees), mileage (km, odometer),
//                  acc (0/1), alarm (text, "" for none), status (state text:
//                  "行驶", "怠速", "熄火"), address, fuel (litres, NULL
//                  without a sensor), kind ("SS_GPSPOS", "CS_GPSPOS")
//   alarm_kinds    code, name: the alarm kinds the "QA013" query lists
//                  (100 超速报警, 101 手动报警, ...); an alarm text not in the
//                  table is recorded with kind 199 "其他报警"
//   alarms         id, terminal_id, plate, company_id, kind (code), alarm
//                  (text), start_time, end_time (NULL while it lasts), lon,
//                  lat, speed, direction, mileage: the report that raised it
//                  (speed: the highest speed while it lasted), address
//   stops          id, terminal_id, plate, company_id, start_time, end_time,
//                  seconds, lon, lat, acc (engine on during the stop), address
//   mileage_daily  terminal_id, day ("yyyy-MM-dd"), plate, company_id,
//                  time1, lon1, lat1, mileage1 (first report of the day),
//                  time2, lon2, lat2, mileage2 (last report), reports
//   fuel_events    id, terminal_id, plate, company_id, time, kind ("加油",
//                  "油量异常"), before, after (litres), lon, lat
//   online_events  id, terminal_id, plate, company_id, time, online (0/1)
//   user_logins    id, user_id, login, name, company_id, time, kind ("登录",
//                  "退出"), address (the peer's address)
//   user_operations id, user_id, login, name, company_id, time, type (a short
//                  kind such as a command name or "车辆修改"), text,
//                  terminal_id (the vehicle it was done to, "" for none)
//   duty_answers   id, company_id, company, kind, ask_time, answer_time,
//                  answer (text), login: the duty checks sent to a company
//                  and the answers its operators gave (answer_time NULL and
//                  answer "" while unanswered)
//
// Queries. Each takes a Scope: the period, the companies the asking user may
// see (none given: every company) and optionally a set of terminal ids or a
// plate. Results come oldest first (by start time), at most `limit` rows when
// the scope sets one.

#include "standin/store.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <optional>

namespace history {

// The time form of every table.
QString timeText(const QDateTime &t);
QDateTime parseTime(const QString &text);

struct Scope {
    QDateTime from;                 // inclusive; invalid: no lower bound
    QDateTime to;                   // inclusive; invalid: no upper bound
    std::optional<QSet<int>> companies; // nullopt: every company
    QStringList terminalIds;        // empty: every vehicle of the companies
    QString plate;                  // empty: any plate (compared without case)
    int limit = 0;                  // 0: no limit
    // Set: only these terminals, whatever else the scope names (the
    // vehicles a monitoring operator is assigned; standin/rules.h).
    std::optional<QStringList> reachedTerminals;
};

struct Alarm {
    qint64 id = 0;
    QString terminalId;
    QString plate;
    int companyId = 0;
    int kind = 0;
    QString alarm;
    QString startTime;
    QString endTime; // empty while the alarm lasts
    double lon = 0;
    double lat = 0;
    double speed = 0;
    int direction = 0;
    double mileage = 0;
    QString address;
};

struct Stop {
    qint64 id = 0;
    QString terminalId;
    QString plate;
    int companyId = 0;
    QString startTime;
    QString endTime;
    qint64 seconds = 0;
    double lon = 0;
    double lat = 0;
    bool acc = false;
    QString address;
};

struct DailyMileage {
    QString terminalId;
    QString day;
    QString plate;
    int companyId = 0;
    QString time1;
    double lon1 = 0;
    double lat1 = 0;
    double mileage1 = 0;
    QString time2;
    double lon2 = 0;
    double lat2 = 0;
    double mileage2 = 0;
    int reports = 0;
};

struct FuelEvent {
    qint64 id = 0;
    QString terminalId;
    QString plate;
    int companyId = 0;
    QString time;
    QString kind;
    double before = 0;
    double after = 0;
    double lon = 0;
    double lat = 0;
};

struct OnlineEvent {
    qint64 id = 0;
    QString terminalId;
    QString plate;
    int companyId = 0;
    QString time;
    bool online = false;
};

struct Position {
    qint64 id = 0;
    QString terminalId;
    QString plate;
    int companyId = 0;
    QString gpsTime;
    double lon = 0;
    double lat = 0;
    double speed = 0;
    int direction = 0;
    double mileage = 0;
    bool acc = false;
    QString alarm;
    QString status;
    QString address;
    double fuel = -1; // below 0: no sensor
    QString kind;
};

struct Login {
    qint64 id = 0;
    int userId = 0;
    QString login;
    QString name;
    int companyId = 0;
    QString time;
    QString kind;
    QString address;
};

struct Operation {
    qint64 id = 0;
    int userId = 0;
    QString login;
    QString name;
    int companyId = 0;
    QString time;
    QString type;
    QString text;
    QString terminalId; // the vehicle it was done to; empty for none
};

struct DutyAnswer {
    qint64 id = 0;
    int companyId = 0;
    QString company;
    QString kind;
    QString askTime;
    QString answerTime; // empty: not answered
    QString answer;
    QString login;
};

// "1天5分", "59秒": the parts that are above 0, largest first.
QString durationText(qint64 seconds);

} // namespace history

class History {
public:
    explicit History(QSqlDatabase db);

    bool createSchema();
    // Loads the alarms and stops still open from an earlier run, so that a
    // vehicle's next report ends them.
    void resume();

    // Recording (queued until writePending).
    void onPosition(const HistoryRow &row, int companyId);
    void recordOnline(const QString &terminalId, const QString &plate, int companyId, bool online,
                      const QDateTime &time);
    void recordLogin(const StoreUser &user, const QString &kind, const QString &address, const QDateTime &time);
    // `terminalId`: the vehicle the operation was done to; a scope's
    // reachedTerminals keeps the operations on those vehicles alone.
    void recordOperation(const StoreUser &user, const QString &type, const QString &text, const QDateTime &time,
                         const QString &terminalId = {});
    // Returns the id of the new row (written at once, so the writer can
    // answer it later with `answerDuty`).
    qint64 recordDutyAnswer(const history::DutyAnswer &row);
    bool answerDuty(qint64 id, const QString &answer, const QString &login, const QDateTime &time);
    // Writes what is queued; the caller holds the transaction.
    bool writePending();
    bool hasPending() const;

    // Drives `vehicles` over the `days` days before `now`, one report every
    // `stepSeconds`, and records it (positions included) in transactions of
    // its own. Returns the number of positions written, -1 on failure.
    qint64 seedBackHistory(const QList<StoreVehicle> &vehicles, int days, int stepSeconds, quint32 seed,
                           const QDateTime &now);

    // Queries.
    QList<history::Alarm> alarms(const history::Scope &scope, const QList<int> &kinds = {}) const;
    QList<history::Stop> stops(const history::Scope &scope, qint64 minSeconds = 0) const;
    // Days are "yyyy-MM-dd"; scope.from/to give the first and last day.
    QList<history::DailyMileage> dailyMileage(const history::Scope &scope) const;
    QList<history::FuelEvent> fuelEvents(const history::Scope &scope) const;
    QList<history::OnlineEvent> onlineEvents(const history::Scope &scope) const;
    QList<history::Position> positions(const history::Scope &scope) const;
    QList<history::Login> logins(const history::Scope &scope, const QString &login = {}) const;
    QList<history::Operation> operations(const history::Scope &scope, const QString &login = {}) const;
    QList<history::DutyAnswer> dutyAnswers(const history::Scope &scope) const;
    // code → name, ordered by code.
    QList<QPair<int, QString>> alarmKinds() const;
    int alarmKind(const QString &text) const;

private:
    struct Track {
        QString plate;
        int companyId = 0;
        QString alarm;
        QString alarmStart;
        double alarmTopSpeed = 0;
        bool stopped = false;
        QString stopStart;
        double stopLon = 0;
        double stopLat = 0;
        bool stopAcc = false;
        QString stopAddress;
        double fuel = -1;
        bool seen = false;
    };
    struct DayKey {
        QString terminalId;
        QString day;
        bool operator==(const DayKey &o) const { return terminalId == o.terminalId && day == o.day; }
    };
    friend size_t qHash(const DayKey &k, size_t seed) { return qHashMulti(seed, k.terminalId, k.day); }

    void derive(const HistoryRow &row, int companyId, bool seeding);
    bool writePositions(const QList<HistoryRow> &rows);

    QSqlDatabase db_;
    QHash<int, QString> kindNames_;
    QHash<QString, int> kindCodes_;
    QHash<QString, Track> tracks_;

    QList<history::Alarm> newAlarms_;
    struct AlarmEnd {
        QString terminalId;
        QString startTime;
        QString endTime;
        double topSpeed = 0;
    };
    QList<AlarmEnd> alarmEnds_;
    QList<history::Stop> newStops_;
    QHash<DayKey, history::DailyMileage> days_;
    QList<history::FuelEvent> fuel_;
    QList<history::OnlineEvent> online_;
    QList<history::Login> logins_;
    QList<history::Operation> operations_;
};
