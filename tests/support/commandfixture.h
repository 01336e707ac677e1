#pragma once
// What the terminal-command tests share: the questions' prefixes, the login
// password, a vehicle row, and command dialogs that answer with fixed values.

#include "common/commandrights.h"
#include "connection/rgps.h"
#include "monitor/commands/terminalcommands.h"

#include <QString>
#include <QTime>

namespace cmdtest {

inline const QString M = QStringLiteral("确定对“监控列表”中选择车辆，");
inline const QString C = QStringLiteral("确定对“车辆列表”中选择车辆，");
inline const QString PW = QStringLiteral("pw-Secret1");

inline RGps row(const char *tid, const char *plate, const char *company, double speed, int cameras)
{
    RGps r;
    r.TerminalId = QString::fromUtf8(tid);
    r.PlateNo = QString::fromUtf8(plate);
    r.CompanyName = QString::fromUtf8(company);
    r.Speed = speed;
    r.CameraCount = cameras;
    return r;
}

// Every dialog answers at once, as if filled in and confirmed.
inline void scriptDialogs(CommandDialogs &d)
{
    d = CommandDialogs();
    d.dispatchText = [] { return std::optional<QString>(QStringLiteral("请回电")); };
    d.speedAndSeconds = [] { return std::optional(std::pair(QStringLiteral("60"), QStringLiteral("30"))); };
    d.stopTimes = [] { return std::optional(std::pair(QTime(8, 0), QTime(18, 30))); };
    d.autoPicture = [] {
        return std::optional(CommandDialogs::AutoPicture{QStringLiteral("10"), QTime(7, 0), QTime(19, 0)});
    };
    d.serverAddress = [] { return std::optional(std::pair(QStringLiteral("10.0.0.9"), QStringLiteral("7002"))); };
    d.vehicleControl = [] { return std::optional<QString>(QStringLiteral("2,3")); };
    d.recorder = [](const QString &plate) {
        return std::optional(CommandDialogs::Recorder{plate, QStringLiteral("LVIN123"), QStringLiteral("1")});
    };
}

// Every code that allows a terminal command: a user holding them may run
// every command.
inline QStringList everyCommandCode()
{
    QStringList codes;
    for (const QString &w : cmdrights::Commands())
        codes << cmdrights::CodesOfCommand(w);
    for (const QString &c : cmdrights::Controls())
        codes << cmdrights::CodesOfControl(c);
    codes.removeDuplicates();
    return codes;
}

} // namespace cmdtest
