// Area alarm, run limit and geofence binding: lines to every ticked vehicle
// of the company tree. The dialogs and the geofence list call these after
// their own questions, so nothing is asked here.

#include "common/commandrights.h"
#include "common/des.h"
#include "common/services.h"
#include "connection/rgps.h"
#include "connection/vehiclestore.h"
#include "shell/frmmain.h"
#include "monitor/commands/terminalcommands.h"

namespace {

const QString Hint = QStringLiteral("提示");

// Floating values in their shortest general form, "." as the point.
QString num(double v) { return QString::number(v, 'g', 15); }

// A drawn rectangle's text: exactly four numbers joined by ",".
bool isAreaText(const QString &area)
{
    if (!cmd::isSingleLine(area))
        return false;
    const QStringList parts = area.split(QLatin1Char(','));
    if (parts.size() != 4)
        return false;
    for (const QString &p : parts) {
        bool ok = false;
        p.toDouble(&ok);
        if (!ok)
            return false;
    }
    return true;
}

// False, after telling the operator, when the user's codes do not allow the command.
bool mayRun(Tfrmmain *w, const char *word)
{
    return cmdrights::Permitted(w->MayRunCommand(QLatin1String(word)), w);
}

} // namespace

void Tfrmmain::sendToTickedVehicles(const std::function<QString(const QString &tid)> &lineFor,
                                    const QString &success)
{
    if (!tickedVehicles)
        return;
    for (RGps *r : tickedVehicles()) {
        if (!r)
            continue;
        const QString name = tickedVehicleName(*r);
        if (cmdSend(lineFor(r->TerminalId)))
            cmdLog(Hint, QStringLiteral("车辆:") + name + success);
    }
}

void Tfrmmain::SendAreaAlarmCommand(int AreaNo, const QString &Mode, double X1, double Y1, double X2, double Y2,
                                    int TriggerSeconds, const QString &SpeedText)
{
    // The terminal reads a fixed "sp" in the last field; the hidden speed of
    // the dialog is not part of the line.
    Q_UNUSED(SpeedText);
    if (!mayRun(this, "CS_SETAREA"))
        return;
    if (!cmd::isSafeField(Mode)) {
        svc::prompts().message(this, Hint, cmd::FieldRefusal, svc::Buttons::Ok, svc::Icon::Warning);
        return;
    }
    const QString tail = QLatin1Char(',') + QString::number(AreaNo) + QLatin1Char(',') + Mode + QLatin1Char(',')
                         + num(X1) + QLatin1Char(',') + num(Y1) + QLatin1Char(',') + num(X2) + QLatin1Char(',')
                         + num(Y2) + QLatin1Char(',') + QString::number(TriggerSeconds) + QStringLiteral(",sp");
    sendToTickedVehicles([&](const QString &tid) { return QStringLiteral("CS_SETAREA ") + tid + tail; },
                         QStringLiteral(",区域设置命令已发送成功"));
}

void Tfrmmain::SendRunLimitCommand(const QString &Area, const QString &Reminder1, const QString &StartTime,
                                   const QString &EndTime, const QString &Reminder2)
{
    // The area fills four fields and the times one each; anything else would
    // shift the fields the terminal reads.
    if (!mayRun(this, "CS_SETRUNLIMIT"))
        return;
    if (!isAreaText(Area)) {
        svc::prompts().message(this, Hint, QStringLiteral("区域参数格式错误，请重新选择区域！"), svc::Buttons::Ok,
                               svc::Icon::Warning);
        return;
    }
    if (!cmd::isSafeField(StartTime) || !cmd::isSafeField(EndTime)) {
        svc::prompts().message(this, Hint, cmd::FieldRefusal, svc::Buttons::Ok, svc::Icon::Warning);
        return;
    }
    // The reminders are the same for every vehicle. A text that cannot be
    // encoded (it ends in NUL) sends nothing rather than an empty reminder.
    QString error;
    const QString hex1 = EncryptHex(Reminder1, DesKey(), &error);
    const QString hex2 = error.isEmpty() ? EncryptHex(Reminder2, DesKey(), &error) : QString();
    if (!error.isEmpty()) {
        svc::prompts().message(this, Hint, error, svc::Buttons::Ok, svc::Icon::Warning);
        return;
    }
    sendToTickedVehicles(
        [&](const QString &tid) {
            return QStringLiteral("CS_SETRUNLIMIT ") + tid + QLatin1Char(',') + Area + QLatin1Char(',') + hex1
                   + QLatin1Char(',') + StartTime + QLatin1Char(',') + EndTime + QLatin1Char(',') + hex2;
        },
        QStringLiteral(",设置限制行驶参数命令已发送成功"));
}

void Tfrmmain::BindAreasToVehicles(const QString &AreaIds, bool Remove)
{
    if (!mayRun(this, "CS_SETAREAS"))
        return;
    if (!cmd::isSafeField(AreaIds)) {
        svc::prompts().message(this, Hint, cmd::FieldRefusal, svc::Buttons::Ok, svc::Icon::Warning);
        return;
    }
    const QString tail = (Remove ? QStringLiteral(",3,") : QStringLiteral(",0,")) + AreaIds;
    sendToTickedVehicles([&](const QString &tid) { return QStringLiteral("CS_SETAREAS ") + tid + tail; },
                         QStringLiteral(",设置围栏命令发送成功"));
}

void Tfrmmain::ClearVehicleAreas()
{
    if (!mayRun(this, "CS_SETAREAS"))
        return;
    sendToTickedVehicles([](const QString &tid) { return QStringLiteral("CS_SETAREAS ") + tid + QStringLiteral(",3"); },
                         QStringLiteral(",删除围栏命令发送成功"));
}
