// Terminal commands of the main window: the focused-row and ticked-vehicles
// frames that run the descriptors of terminalcommands.h, the context-menu
// forwarders and the wiring of the menus and tool buttons.

#include "shell/frmmain.h"

#include "common/des.h"
#include "common/gbk.h"
#include "common/globals.h"
#include "common/services.h"
#include "connection/dataconnection.h"
#include "connection/rgps.h"
#include "connection/vehiclestore.h"

#include <QAction>
#include <QComboBox>
#include <QPushButton>
#include <QTreeView>

#include <algorithm>

using namespace cmd;

namespace {

// What a command needs of its target, copied when the target is looked up
// so that no row pointer is held across a dialog.
struct Target {
    QString TerminalId;
    QString Plate;
    double Speed = 0.0;
    int CameraCount = 0;
};

Target targetOf(const RGps &r) { return {r.TerminalId, r.PlateNo, r.Speed, r.CameraCount}; }

// A whole number typed into a dialog field: trimmed, 0 when it is none.
int fieldInteger(const QString &text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : 0;
}

QString u8(const char *s) { return QString::fromUtf8(s); }

const QString Hint = QStringLiteral("提示");

} // namespace

bool Tfrmmain::cmdSend(const QString &line)
{
    return commandSink ? commandSink(line) : SendCmd(line);
}

void Tfrmmain::cmdLog(const QString &title, const QString &text)
{
    AddInfoMessage(title, text);
    emit commandMessage(title, text);
}

bool Tfrmmain::popupOverList() const
{
    return popupOpenedOn_ && popupOpenedOn_ == gpslistview;
}

int Tfrmmain::channelOfSender(int fallback) const
{
    const QObject *s = sender();
    if (!s)
        return fallback;
    static const struct { const char *name; int channel; } items[] = {
        {"N110", 0}, {"N210", 1}, {"N310", 2}, {"N410", 3}, // context menu "1路摄像头" .. "4路摄像头"
        {"N13", 0},  {"N21", 1},  {"N31", 2},  {"N41", 3},  // main menu "拍照1" .. "拍照4"
    };
    for (const auto &i : items)
        if (s->objectName() == QLatin1String(i.name))
            return i.channel;
    bool ok = false;
    const int tag = s->property("tag").toInt(&ok);
    return ok ? tag : fallback;
}

bool Tfrmmain::RunTerminalCommand(const QString &id, int channel)
{
    const Descriptor *found = cmd::find(id);
    if (!found)
        return false;
    const Descriptor &d = *found;
    svc::Prompts &P = svc::prompts();
    const bool focused = d.frame == Frame::Focused;

    auto refuseField = [&](const QString &text) {
        P.message(this, Hint, text, svc::Buttons::Ok, svc::Icon::Warning);
    };

    // The focused row, copied; the no-row reaction when there is none.
    std::optional<Target> row;
    auto lookupRow = [&]() -> bool {
        if (RGps *r = focusedRow ? focusedRow() : nullptr) {
            row = targetOf(*r);
            return true;
        }
        switch (d.noRow) {
        case NoRow::Log:
            cmdLog(Hint, QStringLiteral("请在监控列表中选择你要操作的车辆！"));
            break;
        case NoRow::PlainBox:
            P.message(this, Hint, QStringLiteral("请选择车辆"), svc::Buttons::OkCancel, svc::Icon::Warning);
            break;
        case NoRow::SkinnedBox:
            P.message(this, Hint, QStringLiteral("请选择车辆"), svc::Buttons::Ok, svc::Icon::Information);
            break;
        case NoRow::Silent:
            break;
        }
        return false;
    };

    if (focused && (d.flags & RowFirst) && !lookupRow())
        return true;

    // Login password. The entry is masked and compared only; it is never
    // shown or logged.
    if (d.password != Password::None) {
        const bool own = focused && d.password == Password::OpenOilCheck;
        QString entered;
        if (!P.input(this, own ? QStringLiteral("请输入登录密码") : QStringLiteral("请输入断油电功能的密码验证"),
                     own ? QStringLiteral("密码：") : QStringLiteral("用户登录密码："), entered, true))
            return true;
        if (entered.isEmpty() || entered != g::LoginPassword) {
            if (own)
                P.message(this, Hint, QStringLiteral("对不起，你的密码输入错误！"), svc::Buttons::OkCancel,
                          svc::Icon::Information);
            else
                P.message(this, Hint, QStringLiteral("对不起，你输入登录密码错误！"), svc::Buttons::Ok,
                          svc::Icon::Information);
            return true;
        }
    }

    // The values of the line. nullopt: the command takes no arguments.
    std::optional<QString> args;
    QString typed;
    auto askPrompt = [&](bool password) -> bool {
        typed = u8(d.prompt.initial);
        return P.input(this, u8(d.prompt.caption), u8(d.prompt.label), typed, password);
    };
    // Number entry on `typed`; false ends the operation.
    auto readNumber = [&]() -> bool {
        if (typed.isEmpty())
            return false;
        const std::optional<int> n = parseRoundedNumber(typed);
        if (!n) {
            cmdLog(QStringLiteral("错误"), u8(d.prompt.formatMessage));
            return false;
        }
        args = QString::number(*n);
        return true;
    };
    auto hhmm = [](const QTime &t) { return t.toString(QStringLiteral("hh:mm")); };

    switch (d.args) {
    case Args::None:
        break;
    case Args::EmptyTail:
        args = QString();
        break;
    case Args::Number:
        if (!askPrompt(false))
            return true;
        if (!(d.flags & ValueAfterConfirm) && !readNumber())
            return true;
        break;
    case Args::Phone:
        if (!askPrompt(false) || typed.trimmed().isEmpty())
            return true;
        if (!isSafeField(typed)) {
            refuseField(FieldRefusal);
            return true;
        }
        args = typed;
        break;
    case Args::PassThrough:
        // Cancel sends nothing; the text is the terminal's own argument
        // list, so commas stay, but it must stay on one line.
        if (!askPrompt(false) || typed.isEmpty())
            return true;
        if (!isSingleLine(typed)) {
            refuseField(LineBreakRefusal);
            return true;
        }
        args = typed;
        break;
    case Args::SpeedSeconds: {
        if (!CmdDialogs.speedAndSeconds)
            return true;
        const auto v = CmdDialogs.speedAndSeconds();
        if (!v)
            return true;
        const int speed = parseRoundedNumber(v->first).value_or(0);
        if (speed <= 10) {
            P.message(this, Hint, QStringLiteral("速度不能设置过低！"), svc::Buttons::Ok, svc::Icon::Information);
            return true;
        }
        const int seconds = fieldInteger(v->second);
        args = QString::number(speed) + QLatin1Char(',') + QString::number(seconds);
        break;
    }
    case Args::DispatchText: {
        QString text;
        if (CmdDialogs.dispatchText) {
            const auto v = CmdDialogs.dispatchText();
            if (!v)
                return true;
            text = *v;
        } else if (!P.input(this, QStringLiteral("语音调度"), QStringLiteral("调度内容："), text, false)) {
            return true;
        }
        if (text.isEmpty())
            return true;
        // Cut at a character boundary: half a double-byte character would
        // reach the terminal as a broken character.
        QString error;
        const QString hex = EncryptHex(gbk::truncateToBytes(text, DispatchTextBytes), DesKey(), &error);
        if (hex.isEmpty()) {
            // A text ending in NUL cannot be encoded; nothing is sent.
            P.message(this, Hint, error, svc::Buttons::Ok, svc::Icon::Warning);
            return true;
        }
        args = hex;
        break;
    }
    case Args::PhotoPictureSize:
        args = QString::number(channel) + QLatin1Char(',') + QString::number(std::max(PictureSize, 0));
        break;
    case Args::PhotoBoxSize:
        args = QStringLiteral("0,") + QString::number(std::max(picsize1 ? picsize1->currentIndex() : 0, 0));
        channel = 0;
        break;
    case Args::PhotoFixed:
        args = QStringLiteral("0,8");
        break;
    case Args::StopTimes: {
        if (!CmdDialogs.stopTimes)
            return true;
        const auto v = CmdDialogs.stopTimes();
        if (!v)
            return true;
        if (!v->first.isValid() || !v->second.isValid()) {
            cmdLog(QStringLiteral("错误"), QStringLiteral("输入的时间格式错误，请重新设置"));
            return true;
        }
        args = hhmm(v->first) + QLatin1Char(',') + hhmm(v->second);
        break;
    }
    case Args::AutoPicture: {
        if (!CmdDialogs.autoPicture)
            return true;
        const auto v = CmdDialogs.autoPicture();
        if (!v)
            return true;
        if (!isSafeField(v->interval)) {
            refuseField(FieldRefusal);
            return true;
        }
        if (!v->start.isValid() || !v->end.isValid()) {
            cmdLog(QStringLiteral("错误"), QStringLiteral("输入的时间格式错误，请重新设置"));
            return true;
        }
        args = v->interval + QLatin1Char(',') + hhmm(v->start) + QLatin1Char(',') + hhmm(v->end);
        break;
    }
    case Args::ServerAddress: {
        if (!CmdDialogs.serverAddress)
            return true;
        const auto v = CmdDialogs.serverAddress();
        if (!v)
            return true;
        // A port that is no number counts as 0; ports above 65535 do not exist.
        const int port = fieldInteger(v->second);
        if (port < 1000 || port > 65535) {
            P.message(this, Hint, QStringLiteral("端口参数设置错误，必须>1000？"), svc::Buttons::Ok,
                      svc::Icon::Warning);
            return true;
        }
        if (!isSafeField(v->first)) {
            refuseField(FieldRefusal);
            return true;
        }
        args = v->first + QLatin1Char(',') + QString::number(port);
        break;
    }
    case Args::VehicleControl: {
        if (!CmdDialogs.vehicleControl)
            return true;
        const auto v = CmdDialogs.vehicleControl();
        if (!v || v->isEmpty())
            return true;
        if (!isSingleLine(*v)) {
            refuseField(LineBreakRefusal);
            return true;
        }
        args = *v;
        break;
    }
    case Args::Recorder: {
        if (!CmdDialogs.recorder)
            return true;
        const auto v = CmdDialogs.recorder(row ? row->Plate : QString());
        if (!v)
            return true;
        if (!isSafeField(v->plate) || !isSafeField(v->vin) || !isSafeField(v->vehicleClass)) {
            refuseField(FieldRefusal);
            return true;
        }
        args = QStringLiteral("130,") + v->plate + QLatin1Char(',') + v->vin + QLatin1Char(',') + v->vehicleClass;
        break;
    }
    }

    if (focused) {
        if (!row && !lookupRow())
            return true;
        if ((d.flags & SpeedRule) && row->Speed > MaxFuelCutSpeed) {
            P.message(this, Hint, MovingRefusal, svc::Buttons::OkCancel, svc::Icon::Information);
            return true;
        }
    }

    if (d.confirm != Confirm::None) {
        const QString question = u8(d.question);
        const QString prefix = focused ? ConfirmMonitorPrefix : ConfirmCarListPrefix;
        bool goOn = false;
        switch (d.confirm) {
        case Confirm::Ok:
            goOn = P.message(this, Hint, prefix + question, svc::Buttons::OkCancel, svc::Icon::Information)
                   == svc::Answer::Ok;
            break;
        case Confirm::OkWhole:
            goOn = P.message(this, Hint, question, svc::Buttons::OkCancel, svc::Icon::Information)
                   == svc::Answer::Ok;
            break;
        case Confirm::Yes:
            goOn = P.message(this, Hint, prefix + question, svc::Buttons::YesNo, svc::Icon::Warning)
                   == svc::Answer::Yes;
            break;
        case Confirm::None:
            break;
        }
        if (!goOn)
            return true;
    }

    if ((d.flags & ValueAfterConfirm) && !readNumber())
        return true;

    QList<Target> targets;
    if (focused) {
        targets.append(*row);
    } else if (tickedVehicles) {
        for (RGps *r : tickedVehicles())
            if (r)
                {
                Target t = targetOf(*r);
                t.Plate = tickedVehicleName(*r);
                targets.append(t);
            }
    }

    const QString name = u8(d.name);
    for (const Target &t : targets) {
        if ((d.flags & CameraCheck) && t.CameraCount <= channel) {
            cmdLog(Hint, QStringLiteral("车辆：") + t.Plate + QStringLiteral(" 不支持 ") + QString::number(channel + 1)
                             + QStringLiteral(" 路摄像头"));
            continue;
        }
        // The fuel cut is never sent to a moving vehicle, one by one for the
        // ticked vehicles as for the focused row.
        if (!focused && (d.flags & SpeedRule) && t.Speed > MaxFuelCutSpeed) {
            cmdLog(Hint, QStringLiteral("车辆:") + t.Plate + QLatin1Char(',') + MovingRefusal);
            continue;
        }
        const bool written = cmdSend(buildLine(name, t.TerminalId, args));
        if (written) {
            if ((d.flags & SetsParamQuery) && Connection)
                Connection->Session().ParamQueryPending = true;
            if ((d.flags & PictureWindow) && openFlowViewer)
                openFlowViewer(t.Plate, t.TerminalId, channel);
            if (d.success)
                cmdLog(Hint, QStringLiteral("车辆:") + ((d.flags & LogTerminalId) ? t.TerminalId : t.Plate)
                                 + u8(d.success));
        }
        if (d.flags & FollowConfirmAlarm)
            cmdSend(buildLine(QStringLiteral("CS_CONFIRMALARM"), t.TerminalId, std::nullopt));
    }
    return true;
}

// ---- context-menu forwarders: list -> focused row, tree -> ticked vehicles ----

void Tfrmmain::set_autotimeClick() { popupOverList() ? DO_SetAutoTimeSig() : DO_SetAutoTimeSels(); }
void Tfrmmain::N58Click() { popupOverList() ? DO_SetAutoSpeedSig() : DO_SetAlarmSpeedSels(); }
void Tfrmmain::setlimitClick() { popupOverList() ? DO_SetLimieTelSig() : DO_SetLimieTelSels(); }
void Tfrmmain::N110Click()
{
    RunTerminalCommand(popupOverList() ? QStringLiteral("N110Sig") : QStringLiteral("N110Sels"), channelOfSender(0));
}
void Tfrmmain::N53Click()
{
    if (popupOverList())
        bsSkinSpeedButton8Click();
    else
        RunTerminalCommand(QStringLiteral("N53Sels"));
}
void Tfrmmain::N73Click()
{
    if (popupOverList())
        sptbxtm32Click();
    else
        RunTerminalCommand(QStringLiteral("N73Sels"));
}
void Tfrmmain::sptbxtm46Click() { popupOverList() ? DO_CloseSMSSig() : DO_CloseSMSSels(); }
void Tfrmmain::UDP2Click() { popupOverList() ? DO_CloseUDPSig() : DO_CloseUDP(); }
void Tfrmmain::N61Click() { popupOverList() ? DO_OffOilSig() : DO_OffOilSels(); }
void Tfrmmain::N69Click()
{
    RunTerminalCommand(popupOverList() ? QStringLiteral("N69Sig") : QStringLiteral("N69Sels"));
}

// ---- operations ----

#define TERMINAL_COMMAND(handler) \
    void Tfrmmain::handler() { RunTerminalCommand(QStringLiteral(#handler)); }

TERMINAL_COMMAND(sptbxtm15Click)
TERMINAL_COMMAND(sptbxtm34Click)
TERMINAL_COMMAND(DO_SetAutoTimeSig)
TERMINAL_COMMAND(DO_SetAutoTimeSels)
TERMINAL_COMMAND(DO_SetAutoSpeedSig)
TERMINAL_COMMAND(DO_SetAlarmSpeedSels)
TERMINAL_COMMAND(DO_SetLimieTelSig)
TERMINAL_COMMAND(DO_SetLimieTelSels)
TERMINAL_COMMAND(DO_OffOilSig)
TERMINAL_COMMAND(DO_OffOilSels)
TERMINAL_COMMAND(DO_OpenOilSig)
TERMINAL_COMMAND(DO_OpenOilSels)
TERMINAL_COMMAND(DO_CloseSMSSig)
TERMINAL_COMMAND(DO_CloseSMSSels)
TERMINAL_COMMAND(sptbxtm47Click)
TERMINAL_COMMAND(DO_CloseUDPSig)
TERMINAL_COMMAND(DO_CloseUDP)
TERMINAL_COMMAND(sptbxtm56Click)
TERMINAL_COMMAND(sptbxtm33Click)
TERMINAL_COMMAND(sptbxtm32Click)
TERMINAL_COMMAND(bsSkinSpeedButton10Click)
TERMINAL_COMMAND(bsSkinSpeedButton8Click)
TERMINAL_COMMAND(bsSkinSpeedButton7Click)
TERMINAL_COMMAND(sptbxtm3Click)
TERMINAL_COMMAND(sptbxsbmntm1Click)
TERMINAL_COMMAND(map2Click)
TERMINAL_COMMAND(SpTBXItem1Click)
TERMINAL_COMMAND(sptbxtm1Click)
TERMINAL_COMMAND(N94Click)
TERMINAL_COMMAND(N80Click)
TERMINAL_COMMAND(N86Click)
TERMINAL_COMMAND(N87Click)
TERMINAL_COMMAND(N97Click)

#undef TERMINAL_COMMAND

// "拍照1" .. "拍照4" order cameras 1 to 4 of the ticked vehicles.
void Tfrmmain::updateitemsptbxtm36Click()
{
    RunTerminalCommand(QStringLiteral("updateitemsptbxtm36Click"), channelOfSender(0));
}

void Tfrmmain::sptbxtm51Click()
{
    RunTerminalCommand(QStringLiteral("sptbxtm51Click"), channelOfSender(0));
}

// "报岗": reports the operator on duty.
void Tfrmmain::btn3Click()
{
    cmdSend(QStringLiteral("CS_INSTATION ") + g::LoginUser);
}

void Tfrmmain::map5Click() { btn3Click(); }

void Tfrmmain::delinfoClick()
{
    TGroupNode *node = focusedTreeNode ? focusedTreeNode() : nullptr;
    if (!node)
        return;
    const bool company = node->Data.IsGroup != 0;
    if (company && !node->Children.empty()) {
        svc::prompts().message(this, Hint, QStringLiteral("请先删除该目录下的其他信息！"), svc::Buttons::OkCancel,
                               svc::Icon::Information);
        return;
    }
    cmdSend(QStringLiteral("CS_DELINFO ") + (company ? QStringLiteral("GROUP,") : QStringLiteral("CAR,"))
            + node->Data.NodeId);
}

QString Tfrmmain::tickedVehicleName(const RGps &r) const
{
    if (Store) {
        if (const TGroupNode *node = Store->VehicleNodeOfRow(r))
            return node->Data.NodeText;
    }
    return r.PlateNo;
}

void Tfrmmain::connectByName(const char *name, void (Tfrmmain::*slot)())
{
    if (QAction *a = action(QLatin1String(name)))
        connect(a, &QAction::triggered, this, slot);
    else if (auto *b = findChild<QPushButton *>(QLatin1String(name)))
        connect(b, &QPushButton::clicked, this, slot);
}

void Tfrmmain::setupTerminalCommands()
{
    // Context menu of the vehicle list and the company tree
    connectByName("set_autotime", &Tfrmmain::set_autotimeClick);
    connectByName("N58", &Tfrmmain::N58Click);
    connectByName("setlimit", &Tfrmmain::setlimitClick);
    for (const char *n : {"N110", "N210", "N310", "N410"})
        connectByName(n, &Tfrmmain::N110Click);
    connectByName("N53", &Tfrmmain::N53Click);
    connectByName("N73", &Tfrmmain::N73Click);
    connectByName("N94", &Tfrmmain::N94Click);
    connectByName("N80", &Tfrmmain::N80Click);
    connectByName("N86", &Tfrmmain::N86Click);
    connectByName("N87", &Tfrmmain::N87Click);
    connectByName("N97", &Tfrmmain::N97Click);
    // Main menu
    connectByName("N9", &Tfrmmain::sptbxtm34Click);
    for (const char *n : {"N13", "N21", "N31", "N41"})
        connectByName(n, &Tfrmmain::updateitemsptbxtm36Click);
    connectByName("N17", &Tfrmmain::sptbxtm56Click);
    connectByName("N19", &Tfrmmain::sptbxtm46Click);
    connectByName("N20", &Tfrmmain::sptbxtm47Click);
    // Tool bars
    connectByName("bsSkinSpeedButton5", &Tfrmmain::sptbxtm15Click);
    connectByName("bsSkinSpeedButton3", &Tfrmmain::sptbxtm15Click);
    connectByName("bsSkinSpeedButton7", &Tfrmmain::bsSkinSpeedButton7Click);
    connectByName("bsSkinSpeedButton12", &Tfrmmain::bsSkinSpeedButton7Click);
    connectByName("bsSkinSpeedButton8", &Tfrmmain::bsSkinSpeedButton8Click);
    connectByName("bsSkinSpeedButton10", &Tfrmmain::sptbxtm32Click);
    connectByName("bsSkinSpeedButton11", &Tfrmmain::DO_SetLimieTelSig);
    connectByName("btn3", &Tfrmmain::btn3Click);
}
