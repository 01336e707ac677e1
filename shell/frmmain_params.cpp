// Terminal parameter commands of the main window: fatigue driving, night
// speeding, driving ban, automatic photographs, the terminal's plate data
// and the recorder data. Each takes its parameter text from a dialog made
// for the one call and sends it with "CS_SETPAR" / "CS_SETPAR_PUB".

#include "shell/frmmain.h"

#include "common/services.h"
#include "connection/rgps.h"
#include "widgets/dialogonce.h"
#include "monitor/commands/frmautopic.h"
#include "monitor/commands/frmjxsjd.h"
#include "monitor/commands/frmpljs.h"
#include "monitor/commands/frmsetcar.h"
#include "monitor/commands/frmsetcarinfo.h"
#include "monitor/commands/frmyjcs.h"

#include <QAction>
#include <QDialog>
#include <QLineEdit>

namespace {

const QString Hint = QStringLiteral("提示");
const QString SetParPub = QStringLiteral("CS_SETPAR_PUB");
const QString SetPar = QStringLiteral("CS_SETPAR");

struct ParamTarget {
    QString TerminalId;
    QString Plate;
};

// Runs the dialog for the one call. Returns its parameter text after OK,
// else the empty text.
template <typename D>
QString takeParamText(Tfrmmain *w, QPointer<D> &global)
{
    return OpenDialogOnce(global, w, [](D &d) { return d.ParamText; }).value_or(QString());
}

bool askYes(QWidget *parent, const QString &question)
{
    return svc::prompts().message(parent, Hint, question, svc::Buttons::YesNo, svc::Icon::Warning)
           == svc::Answer::Yes;
}

} // namespace

void Tfrmmain::sendParamText(const QString &text, const QString &question, const QString &listCommand,
                             const QString &listSuccess, const QString &treeSuccess)
{
    if (text.isEmpty())
        return;
    if (!askYes(this, question))
        return;
    // Targets are looked up after the dialogs: rows may have changed meanwhile.
    const bool overList = popupOverList();
    QList<ParamTarget> targets;
    if (overList) {
        if (RGps *r = focusedRow ? focusedRow() : nullptr)
            targets.append({r->TerminalId, r->PlateNo});
    } else if (tickedVehicles) {
        for (RGps *r : tickedVehicles())
            if (r)
                targets.append({r->TerminalId, tickedVehicleName(*r)}); // the node's text
    }
    const QString &command = overList ? listCommand : SetParPub;
    const QString &success = overList ? listSuccess : treeSuccess;
    for (const ParamTarget &t : targets) {
        if (cmdSend(cmd::buildLine(command, t.TerminalId, text)))
            cmdLog(Hint, QStringLiteral("车辆:") + t.Plate + success);
    }
}

void Tfrmmain::N76Click()
{
    if (!controlAllowed(QStringLiteral("N76")))
        return;
    const QString success = QStringLiteral(",疲劳驾驶参数设置发送成功");
    sendParamText(takeParamText(this, frmpljs), QStringLiteral("确认进行疲劳驾驶参数设置吗？"), SetParPub, success,
                  success);
}

void Tfrmmain::N77Click()
{
    if (!controlAllowed(QStringLiteral("N77")))
        return;
    sendParamText(takeParamText(this, frmyjcs), cmd::ConfirmCarListPrefix + QStringLiteral("夜间行驶参数设置吗？"),
                  SetPar, QStringLiteral(",夜间行驶参数设置发送成功"), QStringLiteral("夜间行驶参数设置发送成功"));
}

void Tfrmmain::N78Click()
{
    if (!controlAllowed(QStringLiteral("N78")))
        return;
    sendParamText(takeParamText(this, frmjxsjd), cmd::ConfirmCarListPrefix + QStringLiteral("禁行时段参数设置吗？"),
                  SetPar, QStringLiteral(",禁行时段参数设置发送成功"), QStringLiteral("禁行时段参数设置发送成功"));
}

void Tfrmmain::N88Click()
{
    if (!controlAllowed(QStringLiteral("N88")))
        return;
    const QString success = QStringLiteral(",自动拍照设置发送成功");
    sendParamText(takeParamText(this, frmautopic), QStringLiteral("确认进行自动拍照设置吗？"), SetParPub, success,
                  success);
}

// The plate data always go to the focused row of the vehicle list, one
// terminal at a time.
void Tfrmmain::N92Click()
{
    if (!controlAllowed(QStringLiteral("N92")))
        return;
    if (!askYes(this, QStringLiteral("确认设置车牌号吗！")))
        return;
    RGps *r = focusedRow ? focusedRow() : nullptr;
    if (!r)
        return;
    const ParamTarget t{r->TerminalId, r->PlateNo};

    const QString text = OpenDialogOnce(
                             frmsetcar, this, [](Tfrmsetcar &d) { return d.ParamText(); },
                             [&t](Tfrmsetcar &d) { d.edt1->setText(t.Plate); })
                             .value_or(QString());
    if (text.isEmpty())
        return;
    if (cmdSend(cmd::buildLine(SetParPub, t.TerminalId, text)))
        cmdLog(Hint, QStringLiteral("车辆:") + t.TerminalId + QStringLiteral(",设置车牌号发送成功"));
}

void Tfrmmain::setupParamCommands()
{
    const std::pair<const char *, void (Tfrmmain::*)()> items[] = {
        {"N76", &Tfrmmain::N76Click}, {"N77", &Tfrmmain::N77Click}, {"N78", &Tfrmmain::N78Click},
        {"N88", &Tfrmmain::N88Click}, {"N92", &Tfrmmain::N92Click},
    };
    for (const auto &[name, slot] : items)
        connectByName(name, slot);

    // "设置记录仪": the recorder dialog, opened with the row's plate.
    CmdDialogs.recorder = [this](const QString &plate) -> std::optional<CommandDialogs::Recorder> {
        return OpenDialogOnce(
            frmsetcarinfo, this,
            [](Tfrmsetcarinfo &d) { return CommandDialogs::Recorder{d.plate(), d.vin(), d.vehicleClass()}; },
            [&plate](Tfrmsetcarinfo &d) { d.edt1->setText(plate); });
    };
}
