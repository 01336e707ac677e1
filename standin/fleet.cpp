/*
 * Simulates the fleet: a 100 ms timer runs `tick`, which sends each vehicle whose report is due,
 * or whose quiet spell has ended, through `report`. `report` first moves the vehicle up to the
 * present with `advance`, then emits GBK lines through `lineReady` and queues the history row and
 * vehicle state in the store. The controls and `answerCommand` reach a vehicle through
 * `byTerminal_`, which maps terminal ids to positions in `vehicles_`, so every change to that list
 * must be followed by `reindex`. Route, cruise speed and start offsets come from a per-vehicle
 * generator, while everything decided during the run draws on the shared `rng_`.
 */
#include "standin/fleet.h"

#include "common/gbk.h"
#include "standin/history.h"
#include "standin/options.h"
#include "standin/wire.h"

#include <QStringList>

#include <cmath>
#include <limits>

namespace {

// Set as `quietUntilMs` by `goQuiet` with no duration; `tick` never reaches it, so only `comeBack`
// ends such a spell.
constexpr qint64 kForever = std::numeric_limits<qint64>::max();
constexpr double kFuelPerKm = 0.25;   // litres
// Chances per report at the normal rate; a higher rate divides them, so a
// vehicle goes quiet or raises a manual alarm as often per hour at any rate.
constexpr double kQuietChance = 0.0015;
constexpr double kManualAlarmChance = 0.0008;
// Unlike the two chances above, this one is not divided by the rate.
constexpr double kFuelTheftChance = 0.01; // per fuel report

QString num(double v, int decimals)
{
    return QString::number(v, 'f', decimals);
}

// The value as the line writes it, so the history holds what was sent.
double rounded(double v, int decimals)
{
    const double f = std::pow(10.0, decimals);
    return std::round(v * f) / f;
}

} // namespace

Fleet::Fleet(Store &store, const StandinOptions &options, QObject *parent)
    : QObject(parent), store_(store), opt_(options), rng_(options.seed)
{
    timer_.setInterval(100);
    connect(&timer_, &QTimer::timeout, this, &Fleet::tick);
}

QString Fleet::lineTime(const QDateTime &t)
{
    return t.toString(QStringLiteral("yyyy-MM-dd_HH:mm:ss"));
}

double Fleet::gaussian(double mean, double sd)
{
    // Box-Muller; the generator never gives exactly 1.0, so 1 - u > 0.
    const double u1 = 1.0 - rng_.generateDouble();
    const double u2 = rng_.generateDouble();
    return mean + sd * std::sqrt(-2.0 * std::log(u1)) * std::cos(2 * 3.14159265358979 * u2);
}

Fleet::Vehicle Fleet::makeVehicle(const StoreVehicle &rec, qint64 now) const
{
    // Each vehicle's route and habits come from its own generator, so they
    // stay the same when vehicles are added or the start order changes.
    QRandomGenerator r(opt_.seed ^ quint32(rec.id * 2654435761u));
    Vehicle v;
    v.rec = rec;
    // A city name the geo tables do not know gives a negative index, and the vehicle then falls
    // back to city 0.
    const int city = qMax(0, geo::cityIndexByName(rec.city));
    const bool intercity = rec.kind == QLatin1String("intercity");
    v.route = intercity ? geo::intercityRoute(city, r) : geo::urbanRoute(city, r);
    v.cruise = intercity ? 80.0 + r.bounded(15) : 25.0 + r.bounded(30);
    // A vehicle with no stored position starts at its route's first waypoint.
    if (!rec.hasPosition) {
        v.rec.lon = v.route.first().lon;
        v.rec.lat = v.route.first().lat;
    }
    if (!v.rec.gpsTime.isValid())
        v.rec.gpsTime = QDateTime::fromMSecsSinceEpoch(now);
    // Head for the nearest waypoint first.
    double best = 1e18;
    for (int i = 0; i < v.route.size(); ++i) {
        const double d = geo::distanceKm({v.rec.lon, v.rec.lat}, v.route[i]);
        if (d < best) {
            best = d;
            v.next = i;
        }
    }
    // The base interval is 10-29.999 s, and the rate option scales it. The first report falls at a
    // random point within one interval, so vehicles do not all report on the same tick.
    v.intervalMs = terminal::intervalMs((10000 + r.bounded(20000)) / 1000.0, opt_.rate);
    v.nextReportMs = now + r.bounded(v.intervalMs);
    v.lastMoveMs = now;
    // Vehicles whose id is divisible by 3 send an empty address field.
    v.sendsAddress = rec.id % 3 != 0;
    if (v.rec.fuel <= 0)
        v.rec.fuel = 150;
    // Vehicles last heard of long ago stay silent for a few minutes more
    // before they come back.
    if (v.rec.gpsTime.msecsTo(QDateTime::fromMSecsSinceEpoch(now)) > 10 * 60 * 1000)
        v.quietUntilMs = now + 60000 + r.bounded(180000);
    // Some vehicles start the day parked with the engine off.
    if (rec.id % 7 == 3) {
        v.stopUntilMs = now + 60000 + r.bounded(540000);
        v.acc = false;
    }
    return v;
}

void Fleet::start()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QList<StoreVehicle> recs = store_.vehicles();
    vehicles_.clear();
    byTerminal_.clear();
    vehicles_.reserve(recs.size());
    for (const StoreVehicle &rec : recs) {
        // The index is taken before the append, so it equals the vehicle's position in the list.
        byTerminal_.insert(rec.terminalId, int(vehicles_.size()));
        vehicles_.append(makeVehicle(rec, now));
    }
    timer_.start();
}

void Fleet::upsertVehicle(const StoreVehicle &rec)
{
    for (Vehicle &v : vehicles_) {
        if (v.rec.id != rec.id)
            continue;
        // The record changes; where the vehicle is and what it does stay.
        StoreVehicle merged = rec;
        // Only the record's descriptive fields are replaced; where the vehicle is, its mileage,
        // fuel and last fix carry over.
        merged.hasPosition = v.rec.hasPosition;
        merged.lon = v.rec.lon;
        merged.lat = v.rec.lat;
        merged.mileage = v.rec.mileage;
        merged.fuel = v.rec.fuel;
        merged.gpsTime = v.rec.gpsTime;
        v.rec = merged;
        // The new record may carry a different terminal id.
        reindex();
        return;
    }
    vehicles_.append(makeVehicle(rec, QDateTime::currentMSecsSinceEpoch()));
    reindex();
}

void Fleet::removeVehicle(int id)
{
    for (qsizetype i = 0; i < vehicles_.size(); ++i) {
        if (vehicles_.at(i).rec.id == id) {
            vehicles_.removeAt(i);
            // `removeAt` shifts every later vehicle down by one, so all the stored positions after
            // it go stale.
            reindex();
            return;
        }
    }
}

void Fleet::reindex()
{
    byTerminal_.clear();
    for (qsizetype i = 0; i < vehicles_.size(); ++i)
        byTerminal_.insert(vehicles_.at(i).rec.terminalId, int(i));
}

const Fleet::Vehicle *Fleet::find(const QString &terminalId) const
{
    const int i = byTerminal_.value(terminalId, -1);
    // The pointer stays valid only until `vehicles_` is next changed.
    return i < 0 ? nullptr : &vehicles_.at(i);
}

Fleet::Vehicle *Fleet::vehicle(const QString &terminalId)
{
    const int i = byTerminal_.value(terminalId, -1);
    return i < 0 ? nullptr : &vehicles_[i];
}

void Fleet::tick()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (Vehicle &v : vehicles_) {
        if (v.quietUntilMs > 0) {
            // When a quiet spell ends, one unscheduled "CS_GPSPOS" report is sent. It cannot go
            // quiet again or send only a time refresh, and it schedules the next regular report
            // from that moment.
            if (now < v.quietUntilMs)
                continue;
            v.quietUntilMs = 0;
            report(v, now, QStringLiteral("CS_GPSPOS"), false);
            continue;
        }
        if (now >= v.nextReportMs)
            report(v, now, QStringLiteral("SS_GPSPOS"), true);
    }
}

void Fleet::advance(Vehicle &v, qint64 nowMs)
{
    // Catch-up covers at most the last hour, so a vehicle that was quiet longer moves only an
    // hour's worth.
    qint64 cur = qMax(v.lastMoveMs, nowMs - 3600 * 1000);
    geo::Point pos{v.rec.lon, v.rec.lat};
    // One speed per stretch between reports: drivers hold their speed with
    // some spread around what they aim for.
    const double driveSpeed = std::clamp(gaussian(v.cruise, v.cruise * 0.08), 5.0, v.cruise * 1.6);
    int guard = 0;
    // The loop stops after 999 steps even if many waypoints or stops would fit into the elapsed
    // time.
    while (cur < nowMs && ++guard < 1000) {
        if (v.stopUntilMs > cur) {
            // A stop is skipped over in one jump, to its end or to now. If it ends within the
            // stretch, the engine comes back on.
            cur = qMin(nowMs, v.stopUntilMs);
            if (cur >= v.stopUntilMs) {
                v.stopUntilMs = 0;
                v.acc = true;
            }
            continue;
        }
        v.acc = true;
        const geo::Point target = v.route.at(v.next % v.route.size());
        const double toTarget = geo::distanceKm(pos, target);
        // The distance that fits into the remaining time: at 40 km/h over 90 s this is 1 km.
        const double canDrive = driveSpeed * double(nowMs - cur) / 3600000.0;
        if (toTarget > 0.001)
            v.heading = geo::bearing(pos, target);
        if (canDrive >= toTarget) {
            pos = target;
            v.rec.mileage += toTarget;
            v.rec.fuel -= toTarget * kFuelPerKm;
            // Reaching the waypoint uses up only its share of the time, for example 0.5 km at 40
            // km/h takes 45000 ms; the rest of the time carries on toward the next waypoint.
            cur += qint64(toTarget / driveSpeed * 3600000.0);
            v.next = (v.next + 1) % v.route.size();
            // With a 1-in-4 chance the vehicle stops for 20-299 s, and any stop under 120 s keeps
            // the engine running.
            if (rng_.bounded(4) == 0) {
                // A stop at the waypoint: short ones with the engine running,
                // long ones parked.
                const int seconds = 20 + int(rng_.bounded(280));
                v.stopUntilMs = cur + qint64(seconds) * 1000;
                v.acc = seconds < 120;
            }
        } else {
            pos = geo::moveTowards(pos, target, canDrive);
            v.rec.mileage += canDrive;
            v.rec.fuel -= canDrive * kFuelPerKm;
            cur = nowMs;
        }
        if (v.rec.fuel < 30)
            v.rec.fuel = 180 + rng_.bounded(40); // filled up at the next station
    }
    v.rec.lon = pos.lon;
    v.rec.lat = pos.lat;
    // A stop that reaches past now reports speed 0. Otherwise the stretch's speed is reported,
    // even if the vehicle paused earlier in the stretch.
    v.speed = v.stopUntilMs > nowMs ? 0.0 : driveSpeed;
    v.lastMoveMs = nowMs;
}

void Fleet::scheduleNext(Vehicle &v, qint64 nowMs)
{
    // The interval is jittered by ±20%, so 20000 ms gives the next report 16000-24000 ms later.
    v.nextReportMs = nowMs + qint64(v.intervalMs * (0.8 + 0.4 * rng_.generateDouble()));
}

void Fleet::emitLine(const Vehicle &v, const QString &text)
{
    FleetLine line;
    line.companyId = v.rec.companyId;
    line.vehicleId = v.rec.id;
    line.bytes = gbk::encode(text) + "\r\n";
    emit lineReady(line);
}

void Fleet::sendOffline(Vehicle &v)
{
    store_.history().recordOnline(v.rec.terminalId, v.rec.plate, v.rec.companyId, false, QDateTime::currentDateTime());
    emitLine(v, QStringLiteral("CS_DOFFLINE ") + v.rec.terminalId);
}

void Fleet::report(Vehicle &v, qint64 nowMs, const QString &name, bool scheduled)
{
    advance(v, nowMs);
    // Only regular reports can go quiet, and dividing the chance by the rate keeps the number of
    // quiet spells per hour the same.
    if (scheduled && rng_.generateDouble() < kQuietChance / opt_.rate) {
        // The terminal drops off the network for a few minutes.
        v.quietUntilMs = nowMs + 120000 + rng_.bounded(480000);
        sendOffline(v);
        return;
    }
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(nowMs);
    v.rec.gpsTime = t;
    ++v.reports;

    // Every second report of a parked vehicle is a time refresh only. The state is still queued,
    // but no history row is written.
    if (scheduled && !v.acc && v.speed <= 0 && v.reports % 2 == 0) {
        // Parked: every other report only refreshes the time of the last report.
        emitLine(v, QStringLiteral("SC_REFRCE ") + v.rec.terminalId + QLatin1Char(',')
                        + t.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(',')
                        + t.toString(QStringLiteral("HH:mm:ss")));
        store_.queueVehicleState(v.rec);
        scheduleNext(v, nowMs);
        return;
    }

    QString alarm;
    // A raised alarm takes precedence, and speeding is checked before a random manual alarm.
    if (!v.activeAlarm.isEmpty()) {
        alarm = v.activeAlarm;
    } else {
        bool ok = false;
        // A speed limit that is not a positive number turns off the speeding check.
        const double limit = v.rec.speedLimit.toDouble(&ok);
        if (ok && limit > 0 && v.speed > limit)
            alarm = QStringLiteral("超速报警");
        else if (rng_.generateDouble() < kManualAlarmChance / opt_.rate)
            alarm = QStringLiteral("手动报警");
    }
    const QString status = v.speed > 0 ? QStringLiteral("行驶") : (v.acc ? QStringLiteral("怠速") : QStringLiteral("熄火"));
    const QString address = v.sendsAddress ? geo::addressOf({v.rec.lon, v.rec.lat}) : QString();
    // A heading of 359.6 rounds to 360 and is written as 0.
    const int direction = int(std::lround(v.heading)) % 360;

    const QStringList fields = {
        wire::field(v.rec.plate), v.rec.terminalId, lineTime(t), num(v.rec.lon, 6), num(v.rec.lat, 6),
        num(v.speed, 1), QString::number(direction), num(v.rec.mileage, 1),
        v.acc ? QStringLiteral("1") : QStringLiteral("0"), alarm.isEmpty() ? QStringLiteral("0") : wire::field(alarm),
        status, wire::field(address),
    };
    emitLine(v, name + QLatin1Char(' ') + fields.join(QLatin1Char(',')));

    HistoryRow h;
    h.terminalId = v.rec.terminalId;
    h.plate = v.rec.plate;
    h.gpsTime = t;
    h.lon = rounded(v.rec.lon, 6);
    h.lat = rounded(v.rec.lat, 6);
    h.speed = rounded(v.speed, 1);
    h.direction = direction;
    h.mileage = rounded(v.rec.mileage, 1);
    h.acc = v.acc;
    h.alarm = alarm;
    h.status = status;
    h.address = address;
    // -1 marks a vehicle without a fuel sensor.
    h.fuel = v.rec.fuelSensor ? rounded(v.rec.fuel, 1) : -1;
    h.kind = name;

    // Every third report of a vehicle with a fuel sensor also sends a fuel line. A theft only
    // happens when there are more than 60 litres, and it takes 20-49 litres; `h.fuel` is set
    // afterwards, so the history holds the level after the drop.
    if (v.rec.fuelSensor && v.reports % 3 == 0) {
        QString fuelAlarm;
        if (rng_.generateDouble() < kFuelTheftChance && v.rec.fuel > 60) {
            v.rec.fuel -= 20 + rng_.bounded(30);
            fuelAlarm = QStringLiteral("油量异常");
        }
        h.fuel = rounded(v.rec.fuel, 1);
        const QStringList oil = {
            v.rec.terminalId, lineTime(t), num(v.rec.lon, 6), num(v.rec.lat, 6), num(v.rec.fuel, 1),
            num(v.speed, 1), QString::number(direction), fuelAlarm,
        };
        emitLine(v, QStringLiteral("SS_OILPOS ") + oil.join(QLatin1Char(',')));
    }
    store_.queueHistory(h);
    store_.queueVehicleState(v.rec);
    scheduleNext(v, nowMs);
}

bool Fleet::goQuiet(const QString &terminalId, int seconds)
{
    Vehicle *found = vehicle(terminalId);
    if (!found)
        return false;
    Vehicle &v = *found;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    advance(v, now);
    // A value of zero or less means quiet until `comeBack` is called.
    v.quietUntilMs = seconds > 0 ? now + qint64(seconds) * 1000 : kForever;
    sendOffline(v);
    return true;
}

bool Fleet::comeBack(const QString &terminalId)
{
    Vehicle *found = vehicle(terminalId);
    if (!found)
        return false;
    Vehicle &v = *found;
    // A vehicle returning from quiet announces itself with "CS_GPSPOS". Because this report is
    // unscheduled, it always carries a position.
    const bool wasQuiet = v.quietUntilMs > 0;
    v.quietUntilMs = 0;
    report(v, QDateTime::currentMSecsSinceEpoch(),
           wasQuiet ? QStringLiteral("CS_GPSPOS") : QStringLiteral("SS_GPSPOS"), false);
    return true;
}

bool Fleet::raiseAlarm(const QString &terminalId, const QString &text)
{
    Vehicle *v = vehicle(terminalId);
    if (!v)
        return false;
    const QString alarm = wire::field(text.trimmed());
    // An empty text or "0" becomes "手动报警", since "0" in the alarm field of a line means no alarm.
    v->activeAlarm = alarm.isEmpty() || alarm == QLatin1String("0") ? QStringLiteral("手动报警") : alarm;
    return comeBack(terminalId);
}

bool Fleet::clearAlarm(const QString &terminalId, bool reportAtOnce)
{
    Vehicle *v = vehicle(terminalId);
    if (!v)
        return false;
    v->activeAlarm.clear();
    // Without an immediate report, clearing succeeds on its own and returns true.
    return !reportAtOnce || comeBack(terminalId);
}

QList<QPair<QString, QString>> Fleet::activeAlarms() const
{
    QList<QPair<QString, QString>> out;
    for (const Vehicle &v : vehicles_)
        if (!v.activeAlarm.isEmpty())
            out.append({v.rec.terminalId, v.activeAlarm});
    return out;
}

TerminalAnswer Fleet::answerCommand(const QString &name, const QString &payload, const QString &terminalId)
{
    // With no addressable terminal, the answer is built without any vehicle state.
    Vehicle *found = terminalId.isEmpty() ? nullptr : vehicle(terminalId);
    if (!found)
        return terminal::answer(name, payload, nullptr);
    Vehicle &v = *found;
    TerminalState s;
    s.terminalId = v.rec.terminalId;
    s.plate = v.rec.plate;
    s.driver = v.rec.driver;
    s.cameraCount = v.rec.cameraCount;
    s.mileage = v.rec.mileage;
    s.speedLimit = v.rec.speedLimit;
    s.intervalSeconds = terminal::intervalSeconds(v.intervalMs, opt_.rate);
    s.alarm = v.activeAlarm;
    s.online = v.quietUntilMs == 0;
    // The default parameters are made from the vehicle's state the first time a command is
    // answered, and are stored below.
    s.params = v.params.isEmpty() ? terminal::defaultParams(s) : v.params;
    const TerminalAnswer a = terminal::answer(name, payload, &s);
    v.rec.speedLimit = s.speedLimit;
    // The interval is only replaced when the number of seconds changed, so a command that leaves
    // it alone keeps the exact millisecond value.
    if (s.intervalSeconds != terminal::intervalSeconds(v.intervalMs, opt_.rate))
        v.intervalMs = terminal::intervalMs(s.intervalSeconds, opt_.rate);
    v.activeAlarm = s.alarm;
    v.params = s.params;
    // This also ends a quiet spell, because `comeBack` clears it.
    if (a.reportNow)
        comeBack(terminalId);
    return a;
}

bool Fleet::reportNow(const QString &terminalId)
{
    return comeBack(terminalId);
}
