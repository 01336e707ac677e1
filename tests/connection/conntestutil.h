/*
 * Test helpers for the connection tests: FakeClock replaces the clock in svc with a fixed time
 * that a test moves by hand, and HookRecorder fills a DispatchHooks with lambdas that write each
 * call into string lists as text or counters. The tests then compare those lists with what the
 * dispatcher should have told the windows. InfoFields and positionPayload build comma-joined
 * payloads with defaults a test can change one field at a time. The hook lambdas capture the
 * recorder's address, so the recorder has to stay alive while the dispatcher can still call them.
 */
#pragma once
// Shared pieces of the connection tests: a settable clock, a recorder of
// everything the dispatcher hands to the windows, and line builders.

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

#include "common/services.h"
#include "connection/dispatchhooks.h"

class FakeClock : public svc::Clock {
public:
    // The fixed start is 300 seconds after InfoFields' default time and 30 seconds after the time
    // in positionPayload.
    QDateTime t = QDateTime(QDate(2024, 5, 1), QTime(12, 0, 0));
    QDateTime now() const override { return t; }
    // A negative count moves the clock back.
    void advance(int seconds) { t = t.addSecs(seconds); }
};

// Installs a new clock through svc::setClock and returns the shared pointer, so the test can
// advance the same clock the code under test reads.
inline std::shared_ptr<FakeClock> installFakeClock()
{
    auto c = std::make_shared<FakeClock>();
    svc::setClock(c);
    return c;
}

// Records every hook call as text, so that a test can compare what the
// windows would have been told.
struct HookRecorder {
    QStringList infos;        // "title|text"
    QStringList logs;
    QStringList status;
    QStringList sent;
    QStringList quickItems;
    QStringList alarms;       // terminal ids
    QStringList statusChanges;
    QStringList oilAlarms;
    QStringList addressRequests;
    QStringList positions;    // "tid|changed"
    QStringList checkStations;
    QStringList parameters;
    QStringList pictures;
    QStringList pictureErrors;
    int loginReplies = 0;
    int loginEnds = 0;
    QSet<QString> hiddenTerminals;
    bool sendResult = true;

    // With withServices false, sendCmd, addInfoMessage, appendLog, setStatusText and loginReplied
    // are left as they were in h, so a test can run without those services; every other hook is
    // always set.
    void attach(DispatchHooks &h, bool withServices = true)
    {
        if (withServices) {
            // The reply of sendCmd is sendResult, so a test sets it to false to make every send
            // fail while the line is still recorded.
            h.sendCmd = [this](const QString &l) { sent << l; return sendResult; };
            h.addInfoMessage = [this](const QString &t, const QString &x) { infos << t + u'|' + x; };
            h.appendLog = [this](const QString &l) { logs << l; };
            h.setStatusText = [this](const QString &s) { status << s; };
            h.loginReplied = [this] { ++loginReplies; };
        }
        h.loginEnded = [this] { ++loginEnds; };
        h.addQuickSearchItem = [this](const QString &i) { quickItems << i; };
        // A row counts as hidden when its TerminalId was put in hiddenTerminals.
        h.isRowHidden = [this](const RGps &r) { return hiddenTerminals.contains(r.TerminalId); };
        h.requestPositionText = [this](const QString &tid, RGps &) { addressRequests << tid; };
        h.showPosition = [this](RGps &r, bool changed) {
            // Recorded as "tid|1" when the position changed, "tid|0" otherwise.
            positions << r.TerminalId + u'|' + (changed ? u'1' : u'0');
        };
        h.showAlarm = [this](RGps &r) { alarms << r.TerminalId; };
        h.showStatusChange = [this](RGps &r) { statusChanges << r.TerminalId + u'|' + r.OnlineState; };
        h.showOilAlarm = [this](RGps &r) { oilAlarms << r.TerminalId; };
        h.checkStation = [this](bool ok, int id, const QString &s, const QString &c) {
            // Recorded as "ok|id|s|c", with ok and id formatted by QString::arg.
            checkStations << QStringLiteral("%1|%2|%3|%4").arg(ok).arg(id).arg(s, c);
        };
        h.parameterValues = [this](const QString &tid, RGps &r, const QString &t) {
            parameters << tid + u'|' + r.PlateNo + u'|' + t;
        };
        h.pictureReceived = [this](const QString &tid, const QString &f, int ch, const QString &at) {
            pictures << QStringLiteral("%1|%2|%3|%4").arg(tid, f).arg(ch).arg(at);
        };
        h.pictureError = [this](const QString &tid) { pictureErrors << tid; };
    }
};

// A "CS_INFO" payload with a vehicle: 26 fields.
struct InfoFields {
    // The fields are in payload order; each default is a plain value that a test can replace
    // before calling line() or payload().
    QString companyId = QStringLiteral("10");
    QString parentId = QStringLiteral("0");
    QString companyName = QStringLiteral("顺达运输");
    QString vehicleId = QStringLiteral("501");
    QString plate = QStringLiteral("粤B12345");
    QString sim = QStringLiteral("13900000001");
    QString terminalId = QStringLiteral("013800000001");
    QString time = QStringLiteral("2024-05-01_11:55:00");
    QString speed = QStringLiteral("35.5");
    QString direction = QStringLiteral("东北(45)");
    QString mileage = QStringLiteral("12345.6");
    QString cameras = QStringLiteral("2");
    QString phone = QStringLiteral("0755-1234");
    QString lon = QStringLiteral("113.900000");
    QString lat = QStringLiteral("22.500000");
    QString driver = QStringLiteral(" 张三 ");
    QString voice = QStringLiteral("1");
    QString owner = QStringLiteral("李四");
    QString ownerPhone = QStringLiteral("13700000000");
    QString speedLimit = QStringLiteral("80");
    QString route = QStringLiteral("1路");
    QString infoText = QStringLiteral("1");
    QString unused = QStringLiteral("x");
    QString videoNo = QStringLiteral("V01");
    QString installDate = QStringLiteral("2020-01-02");
    QString remark = QStringLiteral("备注");

    // The fields are joined with commas and no quoting, so a value holding a comma would push
    // every later field one place along.
    QString payload() const
    {
        return QStringList{companyId, parentId, companyName, vehicleId, plate, sim, terminalId,
                           time, speed, direction, mileage, cameras, phone, lon, lat, driver,
                           voice, owner, ownerPhone, speedLimit, route, infoText, unused,
                           videoNo, installDate, remark}
            .join(u',');
    }
    // A full line: the "CS_INFO" keyword, one blank, then the 26 fields.
    QString line() const { return QStringLiteral("CS_INFO ") + payload(); }
};

// A position payload of 12 fields.
inline QString positionPayload(const QString &tid, const QString &lon = QStringLiteral("113.900000"),
                               const QString &lat = QStringLiteral("22.500000"),
                               const QString &alarm = QStringLiteral("0"),
                               const QString &address = QStringLiteral("深圳市南山区科技园"),
                               const QString &plate = QStringLiteral("粤B12345"))
{
    // The order is plate, tid, time, lon, lat, speed, direction, mileage, a flag, alarm, a state
    // text and address; the defaults for plate, lon and lat match InfoFields, so a position and an
    // info line refer to the same vehicle.
    return QStringList{plate, tid, QStringLiteral("2024-05-01_11:59:30"), lon, lat,
                       QStringLiteral("42.5"), QStringLiteral("东(90)"), QStringLiteral("12400.1"),
                       QStringLiteral("1"), alarm, QStringLiteral("定位"), address}
        .join(u',');
}
