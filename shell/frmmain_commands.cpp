// Terminal commands of the main window: the host of the command runner
// (commandrunner.h) and the table that wires the menu items and tool buttons
// to the descriptors it runs.

#include "shell/frmmain.h"

#include "common/commandrights.h"
#include "common/services.h"
#include "connection/dataconnection.h"
#include "connection/rgps.h"
#include "connection/vehiclestore.h"
#include "monitor/commands/commandrunner.h"

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QPushButton>
#include <QTreeView>

#include <QVariant>

#include <utility>

namespace {

// The menu items and tool buttons of the terminal commands: the object name,
// the descriptor run over the vehicle list (or always), the one run over the
// tree or before any opening of the context menu, and the camera of the
// photographs.
struct CommandItem {
    const char *item;
    const char *overList;
    const char *otherwise; // nullptr: always overList
    int channel;
};

const CommandItem Items[] = {
    // Context menu of the vehicle list and the company tree
    {"set_autotime", "DO_SetAutoTimeSig", "DO_SetAutoTimeSels", 0},
    {"N58", "DO_SetAutoSpeedSig", "DO_SetAlarmSpeedSels", 0},
    {"setlimit", "DO_SetLimieTelSig", "DO_SetLimieTelSels", 0},
    {"N110", "N110Sig", "N110Sels", 0}, // "1路摄像头" .. "4路摄像头"
    {"N210", "N110Sig", "N110Sels", 1},
    {"N310", "N110Sig", "N110Sels", 2},
    {"N410", "N110Sig", "N110Sels", 3},
    {"N510", "N110Sig", "N110Sels", 4},
    {"N68", "N110Sig", "N110Sels", 5},
    {"N53", "bsSkinSpeedButton8Click", "N53Sels", 0},
    {"N73", "sptbxtm32Click", "N73Sels", 0},
    {"N94", "N94Click", nullptr, 0},
    {"N80", "N80Click", nullptr, 0},
    {"N86", "N86Click", nullptr, 0},
    {"N87", "N87Click", nullptr, 0},
    {"N97", "N97Click", nullptr, 0},
    // Main menu
    {"N9", "sptbxtm34Click", nullptr, 0},
    {"N13", "updateitemsptbxtm36Click", nullptr, 0}, // "拍照1" .. "拍照4"
    {"N21", "updateitemsptbxtm36Click", nullptr, 1},
    {"N31", "updateitemsptbxtm36Click", nullptr, 2},
    {"N41", "updateitemsptbxtm36Click", nullptr, 3},
    {"N17", "sptbxtm56Click", nullptr, 0},
    {"N19", "DO_CloseSMSSig", "DO_CloseSMSSels", 0}, // follows the last opening of the context menu
    {"N20", "sptbxtm47Click", nullptr, 0},
    // Like "关闭短信", these follow the last opening of the context menu:
    // the focused row over the vehicle list, else the ticked vehicles.
    {"N10", "DO_SetAutoTimeSig", "DO_SetAutoTimeSels", 0},       // "设置定时回传间隔"
    {"N15", "DO_SetAutoSpeedSig", "DO_SetAlarmSpeedSels", 0},    // "设置速度报警"
    {"N11", "bsSkinSpeedButton8Click", "N53Sels", 0},            // "调度短信"
    {"N16", "DO_SetLimieTelSig", "DO_SetLimieTelSels", 0},       // "监听通话"
    {"UDP1", "DO_CloseUDPSig", "DO_CloseUDP", 0},                // "关闭UDP"
    {"N23", "DO_OffOilSig", "DO_OffOilSels", 0},                 // "断油断电"
    {"N24", "DO_OpenOilSig", "DO_OpenOilSels", 0},               // "恢复油电"
    // Tool bars
    {"bsSkinSpeedButton5", "sptbxtm15Click", nullptr, 0},
    {"bsSkinSpeedButton3", "sptbxtm15Click", nullptr, 0},
    {"bsSkinSpeedButton7", "bsSkinSpeedButton7Click", nullptr, 0},
    {"bsSkinSpeedButton12", "bsSkinSpeedButton7Click", nullptr, 0},
    {"bsSkinSpeedButton8", "bsSkinSpeedButton8Click", nullptr, 0},
    {"bsSkinSpeedButton10", "sptbxtm32Click", nullptr, 0},
    {"bsSkinSpeedButton11", "DO_SetLimieTelSig", nullptr, 0},
};

} // namespace

QList<Tfrmmain::TCommandItem> Tfrmmain::terminalCommandItems()
{
    QList<TCommandItem> list;
    for (const CommandItem &i : Items)
        list.append(TCommandItem{QLatin1String(i.item), QLatin1String(i.overList),
                                 QLatin1String(i.otherwise ? i.otherwise : i.overList), i.channel});
    return list;
}

bool Tfrmmain::MayRunCommand(const QString &word) const
{
    return cmdrights::MayRunCommand(word, HeldRights);
}

bool Tfrmmain::MayUseControl(const QString &name) const
{
    return cmdrights::MayUseControl(name, HeldRights);
}

bool Tfrmmain::controlAllowed(const QString &name)
{
    if (MayUseControl(name))
        return true;
    svc::prompts().message(this, QStringLiteral("提示"), cmdrights::Refusal, svc::Buttons::Ok, svc::Icon::Warning);
    return false;
}

bool Tfrmmain::commandRefused(const QString &line)
{
    // The whole line: a parameter command also needs the code of each
    // parameter it sets.
    if (cmdrights::MayRunLine(line, HeldRights))
        return false;
    cmdLog(QStringLiteral("提示"), cmdrights::Refusal);
    return true;
}

void Tfrmmain::applyCommandRights()
{
    // Tagged items and the list strip's buttons follow their codes already;
    // the others keep what the design shows, within what the codes allow.
    for (const QString &name : cmdrights::Controls()) {
        const bool allowed = MayUseControl(name);
        if (QAction *a = action(name)) {
            const QVariant design = a->property("designShown");
            if (!allowed)
                a->setVisible(false);
            else if (a->property("tag").toInt() <= 0)
                a->setVisible(!design.isValid() || design.toBool());
        } else if (auto *b = findChild<QPushButton *>(name); b && !allowed) {
            b->setVisible(false);
        }
    }
    // A menu whose items are all hidden is hidden with them.
    for (const char *name : {"N18", "N22", "controlMenu"}) {
        QAction *a = action(QLatin1String(name));
        if (!a || !a->menu())
            continue;
        bool any = false;
        for (QAction *item : a->menu()->actions())
            any = any || (item->isVisible() && !item->isSeparator());
        a->setVisible(any);
    }
}

bool Tfrmmain::cmdSend(const QString &line)
{
    if (commandRefused(line))
        return false;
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
    TCommandHost host;
    host.window = [this] { return this; };
    host.focusedRow = [this] { return focusedRow ? focusedRow() : nullptr; };
    host.tickedVehicles = [this] { return tickedVehicles ? tickedVehicles() : QList<RGps *>(); };
    host.tickedName = [this](const RGps &r) { return tickedVehicleName(r); };
    host.tickedCameraCount = [this](const RGps &r) {
        const TGroupNode *node = Store ? Store->VehicleNodeOfRow(r) : nullptr;
        return node ? int(node->Data.CameraCount) : r.CameraCount;
    };
    host.popupOverList = [this] { return popupOverList(); };
    host.focusedTreeNode = [this] { return focusedTreeNode ? focusedTreeNode() : nullptr; };
    host.send = [this](const QString &line) { return cmdSend(line); };
    host.log = [this](const QString &title, const QString &text) { AddInfoMessage(title, text); };
    host.pictureSize = [this] { return PictureSize; };
    host.pictureBoxIndex = [this] { return picsize1 ? picsize1->currentIndex() : 0; };
    host.openPictureWindow = [this](const QString &plate, const QString &tid, int channel) {
        if (openFlowViewer)
            openFlowViewer(plate, tid, channel);
    };
    host.dialogs = [this] { return &CmdDialogs; };
    host.mayRun = [this](const QString &word) { return MayRunCommand(word); };
    host.paramQuerySent = [this] {
        if (Connection)
            Connection->Session().ParamQueryPending = true;
    };
    Commands = new TCommandRunner(std::move(host), this);
    connect(Commands, &TCommandRunner::commandMessage, this, &Tfrmmain::commandMessage);

    for (const TCommandItem &i : terminalCommandItems()) {
        auto run = [this, i] {
            if (controlAllowed(i.item))
                Commands->RunFromPopup(i.overList, i.otherwise, i.channel);
        };
        if (QAction *a = action(i.item))
            connect(a, &QAction::triggered, this, run);
        else if (auto *b = findChild<QPushButton *>(i.item))
            connect(b, &QPushButton::clicked, this, run);
    }
    // "报岗"
    if (QAction *a = action(QStringLiteral("btn3")))
        connect(a, &QAction::triggered, Commands, [this] {
            if (controlAllowed(QStringLiteral("btn3")))
                Commands->ReportOnDuty();
        });
}
