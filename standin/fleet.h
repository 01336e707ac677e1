#pragma once
// The simulated fleet. Every vehicle drives its route (a loop of waypoints
// around its city, or a run to the neighbouring city and back), stops now and
// then, and reports every 10-30 s (divided by the rate option): a position
// line, for vehicles with a fuel sensor now and then a fuel line, for parked
// vehicles a time refresh instead of a position. Speeding raises "超速报警",
// now and then a driver presses "手动报警", and a few vehicles go quiet for a
// while ("CS_DOFFLINE") and come back.
//
// The fleet hands every line it makes to `lineReady`; the data server decides
// who gets it. Every position goes to the history table.

#include "standin/geo.h"
#include "standin/store.h"
#include "standin/terminalanswers.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QRandomGenerator>
#include <QTimer>

struct StandinOptions;

// One line for the clients, encoded once (GBK, ended by CR LF).
struct FleetLine {
    int companyId = 0;
    int vehicleId = 0;
    QByteArray bytes;
};

class Fleet : public QObject {
    Q_OBJECT
public:
    Fleet(Store &store, const StandinOptions &options, QObject *parent = nullptr);

    void start();

    struct Vehicle {
        StoreVehicle rec;
        QList<geo::Point> route;
        int next = 0;
        double cruise = 40;      // km/h the driver aims for
        double speed = 0;        // km/h at the last report
        double heading = 0;      // degrees
        bool acc = true;
        qint64 lastMoveMs = 0;
        qint64 nextReportMs = 0;
        int intervalMs = 20000;
        qint64 stopUntilMs = 0;
        qint64 quietUntilMs = 0; // > 0 while quiet
        // The alarm the terminal reports with every position until it is
        // released ("CS_CANCELALARM"/"CS_CONFIRMALARM" or the control).
        QString activeAlarm;
        QMap<QString, QString> params; // terminal parameters, set on first use
        int reports = 0;
        bool sendsAddress = true;
    };

    const QList<Vehicle> &vehicles() const { return vehicles_; }
    const Vehicle *find(const QString &terminalId) const;

    // Test and demonstration controls. False for an unknown terminal id.
    // Quiet for `seconds` (0: until `comeBack`), "CS_DOFFLINE" at once.
    bool goQuiet(const QString &terminalId, int seconds);
    bool comeBack(const QString &terminalId);
    // The terminal raises this alarm: the report made at once and every
    // later one carry it until it is cleared.
    bool raiseAlarm(const QString &terminalId, const QString &text);
    // Clears the terminal's alarm; with `report` it reports at once.
    bool clearAlarm(const QString &terminalId, bool report);
    // Terminal id and alarm text of every vehicle with an alarm raised.
    QList<QPair<QString, QString>> activeAlarms() const;
    // Answers a command line for the terminal `terminalId` (empty: none the
    // sender may address) and applies what it changes.
    TerminalAnswer answerCommand(const QString &name, const QString &payload, const QString &terminalId);
    bool reportNow(const QString &terminalId);

    // A record saved through the query server: the vehicle joins the fleet
    // or takes the new record (keeping where it is); the next login's
    // "CS_INFO" lines carry it. A removed vehicle stops reporting.
    void upsertVehicle(const StoreVehicle &rec);
    void removeVehicle(int id);

    // "yyyy-mm-dd_hh:mm:ss", the time form of the server lines.
    static QString lineTime(const QDateTime &t);

signals:
    void lineReady(const FleetLine &line);

private:
    void tick();
    Vehicle makeVehicle(const StoreVehicle &rec, qint64 now) const;
    void reindex();
    // The vehicle with this terminal id, or null.
    Vehicle *vehicle(const QString &terminalId);
    // `scheduled`: a regular report, which may instead go quiet or, for a
    // parked vehicle, only refresh the time; forced reports always send a position.
    void report(Vehicle &v, qint64 nowMs, const QString &name, bool scheduled);
    void advance(Vehicle &v, qint64 nowMs);
    void scheduleNext(Vehicle &v, qint64 nowMs);
    void emitLine(const Vehicle &v, const QString &text);
    void sendOffline(Vehicle &v);
    double gaussian(double mean, double sd);

    Store &store_;
    const StandinOptions &opt_;
    QRandomGenerator rng_;
    QList<Vehicle> vehicles_;
    QHash<QString, int> byTerminal_;
    QTimer timer_;
};
