/*
 * Runs terminal commands chosen by id. A run looks up the command's descriptor, checks the user's
 * rights, asks for a password and the values of the line, confirms, then builds one line per
 * target vehicle and sends it through the host. The host is a set of optional callbacks (window,
 * dialogs, send, rows, log...), each tested before it is called, so a missing one gives the empty
 * or no answer. A job carries the descriptor, the camera channel, the focused row, the typed text
 * and the argument tail, and the descriptor's enums and flags choose each step. Refusals show a
 * warning box, while errors and sent commands go to the host's log and the commandMessage signal.
 */
#include "monitor/commands/commandrunner.h"

#include "common/commandrights.h"
#include "common/des.h"
#include "common/gbk.h"
#include "common/globals.h"
#include "common/services.h"
#include "connection/rgps.h"

#include <QTime>

#include <algorithm>

using namespace cmd;

namespace {

// A whole number typed into a dialog field: trimmed, 0 when it is none.
int fieldInteger(const QString &text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : 0;
}

QString u8(const char *s) { return QString::fromUtf8(s); }

QString hhmm(const QTime &t) { return t.toString(QStringLiteral("hh:mm")); }

const QString Hint = QStringLiteral("提示");
const QString TimeFormatError = QStringLiteral("输入的时间格式错误，请重新设置");

} // namespace

TCommandRunner::TCommandRunner(TCommandHost host, QObject *parent)
    : QObject(parent), host_(std::move(host))
{
}

// ---- services of the host ----

QWidget *TCommandRunner::window() const { return host_.window ? host_.window() : nullptr; }

const CommandDialogs &TCommandRunner::dialogs() const
{
    // A shared empty set stands in when the host gives no dialogs; its callbacks are then empty,
    // so every ask method that needs one returns false.
    static const CommandDialogs none;
    const CommandDialogs *d = host_.dialogs ? host_.dialogs() : nullptr;
    return d ? *d : none;
}

bool TCommandRunner::send(const QString &line) { return host_.send && host_.send(line); }

void TCommandRunner::log(const QString &title, const QString &text)
{
    if (host_.log)
        host_.log(title, text);
    // Emitted whether or not the host has a log.
    emit commandMessage(title, text);
}

void TCommandRunner::refuse(const QString &text)
{
    svc::prompts().message(window(), Hint, text, svc::Buttons::Ok, svc::Icon::Warning);
}

bool TCommandRunner::allowed(const QString &word)
{
    // A host without mayRun answers yes, so only cmdrights::Permitted decides then.
    return cmdrights::Permitted(!host_.mayRun || host_.mayRun(word), window());
}

// ---- a run ----

bool TCommandRunner::Run(const QString &id, int channel)
{
    // Only an unknown id returns false; every other run returns true even when it is refused or
    // cancelled, since the command was handled.
    const Descriptor *d = cmd::find(id);
    if (!d)
        return false;
    // Nothing is asked of a user whose codes do not allow the command.
    if (!allowed(QLatin1String(d->name)))
        return true;
    Job job(*d, channel);
    // With RowFirst the row is looked up before any dialog, so a missing row is reported before
    // the password is asked; otherwise checkFocusedRow looks it up after the values.
    if (job.focused() && (d->flags & RowFirst) && !lookupRow(job))
        return true;
    // The first step that fails or is cancelled ends the run and nothing is sent.
    if (!checkPassword(job) || !askValues(job) || !checkFocusedRow(job) || !confirm(job))
        return true;
    // With ValueAfterConfirm askNumber has only kept the typed text; it is read as a number now,
    // after the confirmation.
    if ((d->flags & ValueAfterConfirm) && !readNumber(job))
        return true;
    // Each target gets its own line, and one refused or failed send does not stop the others.
    for (const Target &t : targets(job))
        sendTo(job, t);
    return true;
}

bool TCommandRunner::RunFromPopup(const QString &overList, const QString &otherwise, int channel)
{
    // Without popupOverList the otherwise id runs.
    const bool list = host_.popupOverList && host_.popupOverList();
    return Run(list ? overList : otherwise, channel);
}

// The focused row, copied; the no-row reaction when there is none.
bool TCommandRunner::lookupRow(Job &job)
{
    if (RGps *r = host_.focusedRow ? host_.focusedRow() : nullptr) {
        // The row's fields are copied into a Target, so the job keeps the values seen at this
        // moment.
        job.row = Target{r->TerminalId, r->PlateNo, r->Speed, r->CameraCount};
        return true;
    }
    svc::Prompts &P = svc::prompts();
    // The descriptor picks how a missing row is reported; every case returns false.
    switch (job.d.noRow) {
    case NoRow::Log:
        log(Hint, QStringLiteral("请在监控列表中选择你要操作的车辆！"));
        break;
    case NoRow::PlainBox:
        P.message(window(), Hint, QStringLiteral("请选择车辆"), svc::Buttons::OkCancel, svc::Icon::Warning);
        break;
    case NoRow::SkinnedBox:
        P.message(window(), Hint, QStringLiteral("请选择车辆"), svc::Buttons::Ok, svc::Icon::Information);
        break;
    case NoRow::Silent:
        break;
    }
    return false;
}

// Login password. The entry is masked and compared only; it is never shown
// or logged.
bool TCommandRunner::checkPassword(const Job &job)
{
    if (job.d.password == Password::None)
        return true;
    svc::Prompts &P = svc::prompts();
    // A focused-row OpenOilCheck asks with its own captions and answers a wrong entry with its own
    // box.
    const bool own = job.focused() && job.d.password == Password::OpenOilCheck;
    QString entered;
    if (!P.input(window(), own ? QStringLiteral("请输入登录密码") : QStringLiteral("请输入断油电功能的密码验证"),
                 own ? QStringLiteral("密码：") : QStringLiteral("用户登录密码："), entered, true))
        return false;
    // An empty entry is refused before any comparison.
    if (!entered.isEmpty() && entered == g::LoginPassword)
        return true;
    if (own)
        P.message(window(), Hint, QStringLiteral("对不起，你的密码输入错误！"), svc::Buttons::OkCancel,
                  svc::Icon::Information);
    else
        P.message(window(), Hint, QStringLiteral("对不起，你输入登录密码错误！"), svc::Buttons::Ok,
                  svc::Icon::Information);
    return false;
}

bool TCommandRunner::askValues(Job &job)
{
    switch (job.d.args) {
    case Args::None:
        return true;
    case Args::EmptyTail:
        job.args = QString();
        return true;
    case Args::Number:
        return askNumber(job);
    case Args::Phone:
        return askPhone(job);
    case Args::PassThrough:
        return askPassThrough(job);
    case Args::SpeedSeconds:
        return askSpeedAndSeconds(job);
    case Args::DispatchText:
        return askDispatchText(job);
    case Args::PhotoPictureSize:
        // E.g. channel 1 and picture size 3 give "1,3"; a missing callback or a negative size
        // gives 0.
        job.args = QString::number(job.channel) + QLatin1Char(',')
                   + QString::number(std::max(host_.pictureSize ? host_.pictureSize() : 0, 0));
        return true;
    case Args::PhotoBoxSize:
        job.args = QStringLiteral("0,")
                   + QString::number(std::max(host_.pictureBoxIndex ? host_.pictureBoxIndex() : 0, 0));
        // The channel is reset as well, so the camera check and the picture window in sendTo use
        // channel 0.
        job.channel = 0;
        return true;
    case Args::PhotoFixed:
        job.args = QStringLiteral("0,8");
        return true;
    case Args::StopTimes:
        return askStopTimes(job);
    case Args::AutoPicture:
        return askAutoPicture(job);
    case Args::ServerAddress:
        return askServerAddress(job);
    case Args::VehicleControl:
        return askVehicleControl(job);
    case Args::Recorder:
        return askRecorder(job);
    }
    // A kind not handled above ends the run.
    return false;
}

// The focused row when it was not looked up first; the fuel cut is refused
// for a moving vehicle.
bool TCommandRunner::checkFocusedRow(Job &job)
{
    if (!job.focused())
        return true;
    // The row may already be there from the RowFirst lookup.
    if (!job.row && !lookupRow(job))
        return false;
    // Here only the focused row is refused; ticked vehicles are checked one by one in sendTo.
    if ((job.d.flags & SpeedRule) && job.row->Speed > MaxFuelCutSpeed) {
        svc::prompts().message(window(), Hint, MovingRefusal, svc::Buttons::OkCancel, svc::Icon::Information);
        return false;
    }
    return true;
}

bool TCommandRunner::confirm(const Job &job)
{
    svc::Prompts &P = svc::prompts();
    const QString question = u8(job.d.question);
    // The prefix says whether the command goes to the focused row or to the list.
    const QString prefix = job.focused() ? ConfirmMonitorPrefix : ConfirmCarListPrefix;
    switch (job.d.confirm) {
    case Confirm::None:
        return true;
    case Confirm::Ok:
        // Ok and Yes put the prefix before the question, while OkWhole shows the question alone;
        // Cancel or No ends the run.
        return P.message(window(), Hint, prefix + question, svc::Buttons::OkCancel, svc::Icon::Information)
               == svc::Answer::Ok;
    case Confirm::OkWhole:
        return P.message(window(), Hint, question, svc::Buttons::OkCancel, svc::Icon::Information)
               == svc::Answer::Ok;
    case Confirm::Yes:
        return P.message(window(), Hint, prefix + question, svc::Buttons::YesNo, svc::Icon::Warning)
               == svc::Answer::Yes;
    }
    return false;
}

QList<TCommandRunner::Target> TCommandRunner::targets(const Job &job) const
{
    QList<Target> list;
    if (job.focused()) {
        // The focused row alone, even if vehicles are ticked.
        list.append(*job.row);
        return list;
    }
    if (!host_.tickedVehicles)
        return list;
    // Null entries are skipped; the host may give each ticked vehicle its own name and camera
    // count.
    for (RGps *r : host_.tickedVehicles())
        if (r)
            list.append(Target{r->TerminalId, host_.tickedName ? host_.tickedName(*r) : r->PlateNo, r->Speed,
                               host_.tickedCameraCount ? host_.tickedCameraCount(*r) : r->CameraCount});
    return list;
}

void TCommandRunner::sendTo(const Job &job, const Target &t)
{
    const Descriptor &d = job.d;
    // CameraCount is a count and the channel counts from 0: channel 2 needs at least 3 cameras,
    // and the log names it as camera 3.
    if ((d.flags & CameraCheck) && t.CameraCount <= job.channel) {
        log(Hint, QStringLiteral("车辆：") + t.Plate + QStringLiteral(" 不支持 ") + QString::number(job.channel + 1)
                      + QStringLiteral(" 路摄像头"));
        return;
    }
    // The fuel cut is never sent to a moving vehicle, one by one for the
    // ticked vehicles as for the focused row.
    if (!job.focused() && (d.flags & SpeedRule) && t.Speed > MaxFuelCutSpeed) {
        log(Hint, QStringLiteral("车辆:") + t.Plate + QLatin1Char(',') + MovingRefusal);
        return;
    }
    // The follow-ups and the success entry come only after a send the host accepted.
    if (send(buildLine(u8(d.name), t.TerminalId, job.args))) {
        if ((d.flags & SetsParamQuery) && host_.paramQuerySent)
            host_.paramQuerySent();
        if ((d.flags & PictureWindow) && host_.openPictureWindow)
            host_.openPictureWindow(t.Plate, t.TerminalId, job.channel);
        if (d.success)
            log(Hint, QStringLiteral("车辆:") + ((d.flags & LogTerminalId) ? t.TerminalId : t.Plate) + u8(d.success));
    }
    // The alarm confirmation line is sent even when the command's own send failed.
    if (d.flags & FollowConfirmAlarm)
        send(buildLine(QStringLiteral("CS_CONFIRMALARM"), t.TerminalId, std::nullopt));
}

// ---- values of the line ----

bool TCommandRunner::askPrompt(Job &job, bool password)
{
    // The box starts with the descriptor's initial text, and input edits job.typed in place.
    job.typed = u8(job.d.prompt.initial);
    return svc::prompts().input(window(), u8(job.d.prompt.caption), u8(job.d.prompt.label), job.typed, password);
}

// Number entry on the typed text.
bool TCommandRunner::readNumber(Job &job)
{
    // Empty text ends the run without a message.
    if (job.typed.isEmpty())
        return false;
    // A text parseRoundedNumber cannot read logs the descriptor's format message.
    const std::optional<int> n = parseRoundedNumber(job.typed);
    if (!n) {
        log(QStringLiteral("错误"), u8(job.d.prompt.formatMessage));
        return false;
    }
    job.args = QString::number(*n);
    return true;
}

bool TCommandRunner::askNumber(Job &job)
{
    if (!askPrompt(job, false))
        return false;
    // With ValueAfterConfirm the reading is left to Run, after the confirmation.
    return (job.d.flags & ValueAfterConfirm) || readNumber(job);
}

bool TCommandRunner::askPhone(Job &job)
{
    // Text of spaces only ends the run without a message.
    if (!askPrompt(job, false) || job.typed.trimmed().isEmpty())
        return false;
    if (!isSafeField(job.typed)) {
        refuse(FieldRefusal);
        return false;
    }
    job.args = job.typed;
    return true;
}

// Cancel sends nothing; the text is the terminal's own argument list, so
// commas stay, but it must stay on one line.
bool TCommandRunner::askPassThrough(Job &job)
{
    // Only wholly empty text ends the run; surrounding spaces are sent as typed.
    if (!askPrompt(job, false) || job.typed.isEmpty())
        return false;
    if (!isSingleLine(job.typed)) {
        refuse(LineBreakRefusal);
        return false;
    }
    job.args = job.typed;
    return true;
}

bool TCommandRunner::askSpeedAndSeconds(Job &job)
{
    const CommandDialogs &D = dialogs();
    if (!D.speedAndSeconds)
        return false;
    const auto v = D.speedAndSeconds();
    if (!v)
        return false;
    // An unreadable speed counts as 0 and is refused with the rest: "10" is refused, "11" passes;
    // seconds that are no number go as 0.
    const int speed = parseRoundedNumber(v->first).value_or(0);
    if (speed <= 10) {
        svc::prompts().message(window(), Hint, QStringLiteral("速度不能设置过低！"), svc::Buttons::Ok,
                               svc::Icon::Information);
        return false;
    }
    job.args = QString::number(speed) + QLatin1Char(',') + QString::number(fieldInteger(v->second));
    return true;
}

bool TCommandRunner::askDispatchText(Job &job)
{
    const CommandDialogs &D = dialogs();
    QString text;
    // The host's dispatch dialog is used when there is one, otherwise a plain input box.
    if (D.dispatchText) {
        const auto v = D.dispatchText();
        if (!v)
            return false;
        text = *v;
    } else if (!svc::prompts().input(window(), QStringLiteral("语音调度"), QStringLiteral("调度内容："), text, false)) {
        return false;
    }
    if (text.isEmpty())
        return false;
    // Cut at a character boundary: half a double-byte character would reach
    // the terminal as a broken character.
    QString error;
    // DispatchTextBytes limits the text in GBK bytes before encryption; on failure error holds the
    // reason.
    const QString hex = EncryptHex(gbk::truncateToBytes(text, DispatchTextBytes), DesKey(), &error);
    if (hex.isEmpty()) {
        // A text ending in NUL cannot be encoded; nothing is sent.
        refuse(error);
        return false;
    }
    job.args = hex;
    return true;
}

bool TCommandRunner::askStopTimes(Job &job)
{
    const CommandDialogs &D = dialogs();
    if (!D.stopTimes)
        return false;
    const auto v = D.stopTimes();
    if (!v)
        return false;
    // Both times must be valid, or nothing is sent.
    if (!v->first.isValid() || !v->second.isValid()) {
        log(QStringLiteral("错误"), TimeFormatError);
        return false;
    }
    job.args = hhmm(v->first) + QLatin1Char(',') + hhmm(v->second);
    return true;
}

bool TCommandRunner::askAutoPicture(Job &job)
{
    const CommandDialogs &D = dialogs();
    if (!D.autoPicture)
        return false;
    const auto v = D.autoPicture();
    if (!v)
        return false;
    // The interval is checked as a field, then both times are checked for validity.
    if (!isSafeField(v->interval)) {
        refuse(FieldRefusal);
        return false;
    }
    if (!v->start.isValid() || !v->end.isValid()) {
        log(QStringLiteral("错误"), TimeFormatError);
        return false;
    }
    job.args = v->interval + QLatin1Char(',') + hhmm(v->start) + QLatin1Char(',') + hhmm(v->end);
    return true;
}

bool TCommandRunner::askServerAddress(Job &job)
{
    const CommandDialogs &D = dialogs();
    if (!D.serverAddress)
        return false;
    const auto v = D.serverAddress();
    if (!v)
        return false;
    // A port that is no number counts as 0; ports above 65535 do not exist.
    const int port = fieldInteger(v->second);
    // E.g. "8080" passes, while "999", "70000" or "abc" are refused.
    if (port < 1000 || port > 65535) {
        refuse(QStringLiteral("端口参数设置错误，必须>1000？"));
        return false;
    }
    if (!isSafeField(v->first)) {
        refuse(FieldRefusal);
        return false;
    }
    job.args = v->first + QLatin1Char(',') + QString::number(port);
    return true;
}

bool TCommandRunner::askVehicleControl(Job &job)
{
    const CommandDialogs &D = dialogs();
    if (!D.vehicleControl)
        return false;
    const auto v = D.vehicleControl();
    if (!v || v->isEmpty())
        return false;
    if (!isSingleLine(*v)) {
        refuse(LineBreakRefusal);
        return false;
    }
    job.args = *v;
    return true;
}

bool TCommandRunner::askRecorder(Job &job)
{
    const CommandDialogs &D = dialogs();
    if (!D.recorder)
        return false;
    // The dialog is passed the focused row's plate, empty when there is none.
    const auto v = D.recorder(job.row ? job.row->Plate : QString());
    if (!v)
        return false;
    if (!isSafeField(v->plate) || !isSafeField(v->vin) || !isSafeField(v->vehicleClass)) {
        refuse(FieldRefusal);
        return false;
    }
    job.args = QStringLiteral("130,") + v->plate + QLatin1Char(',') + v->vin + QLatin1Char(',') + v->vehicleClass;
    return true;
}

// ---- commands without a descriptor ----

void TCommandRunner::ReportOnDuty()
{
    // Only the rights are checked; the line carries the logged-in user.
    if (!allowed(QStringLiteral("CS_INSTATION")))
        return;
    send(QStringLiteral("CS_INSTATION ") + g::LoginUser);
}

void TCommandRunner::DeleteTreeNode()
{
    TGroupNode *node = host_.focusedTreeNode ? host_.focusedTreeNode() : nullptr;
    if (!node || !allowed(QStringLiteral("CS_DELINFO")))
        return;
    // A node with IsGroup set is deleted as "GROUP", any other node as "CAR".
    const bool company = node->Data.IsGroup != 0;
    // A group that still has children is refused; a vehicle node or an empty group is deleted.
    if (company && !node->Children.empty()) {
        svc::prompts().message(window(), Hint, QStringLiteral("请先删除该目录下的其他信息！"), svc::Buttons::OkCancel,
                               svc::Icon::Information);
        return;
    }
    send(QStringLiteral("CS_DELINFO ") + (company ? QStringLiteral("GROUP,") : QStringLiteral("CAR,"))
         + node->Data.NodeId);
}
