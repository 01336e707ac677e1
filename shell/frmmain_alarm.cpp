// The main window's side of the alarm window: where it lives (docked in the
// alarm tab or floating), the dispatcher's alarm hooks and the three alarm
// options.

#include "shell/frmmain.h"
#include "shell/mapcoordinator.h"

#include "common/services.h"
#include "connection/dataconnection.h"
#include "maps/frmmap.h"
#include "monitor/frmalarminfo.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLayout>
#include <QSignalBlocker>

namespace {

// Returns references to function-level statics, so the returned reference stays valid after the
// call; the config keeps each option as "1" or "0".
const QString &onOff(bool on)
{
    static const QString one = QStringLiteral("1"), zero = QStringLiteral("0");
    return on ? one : zero;
}

} // namespace

// Runs once, after Connection exists, since it installs the dispatcher hooks through
// Connection->Hooks().
void Tfrmmain::setupAlarmWindow()
{
    auto addBox = [this](const char *name, const QString &text) {
        auto *box = new QCheckBox(text, bsSkinTabSheet2);
        box->setObjectName(QLatin1String(name));
        // A form layout gets the box as a row of its own; any other layout gets it appended; with
        // no layout the box stays an unplaced child of the tab.
        if (auto *form = qobject_cast<QFormLayout *>(bsSkinTabSheet2->layout()))
            form->addRow(box);
        else if (bsSkinTabSheet2->layout())
            bsSkinTabSheet2->layout()->addWidget(box);
        return box;
    };
    RepeatPlaybox = addBox("RepeatPlaybox", QStringLiteral("警情声音提醒"));
    bsSkinCheckRadioBox1 = addBox("bsSkinCheckRadioBox1", QStringLiteral("禁止弹出报警提示框"));
    bsSkinCheckRadioBox2 = addBox("bsSkinCheckRadioBox2", QStringLiteral("报警信息叠加"));
    connect(RepeatPlaybox, &QCheckBox::clicked, this, &Tfrmmain::RepeatPlayboxClick);
    connect(bsSkinCheckRadioBox1, &QCheckBox::clicked, this, &Tfrmmain::bsSkinCheckRadioBox1Click);
    connect(bsSkinCheckRadioBox2, &QCheckBox::clicked, this, &Tfrmmain::bsSkinCheckRadioBox2Click);
    auto syncBoxes = [this] {
        // Copying the stored values in emits nothing from the boxes, so it is not taken for an
        // operator's change.
        const QSignalBlocker b0(RepeatPlaybox), b1(bsSkinCheckRadioBox1), b2(bsSkinCheckRadioBox2);
        RepeatPlaybox->setChecked(PlayAlarmSound);
        bsSkinCheckRadioBox1->setChecked(DockAlarmWindow);
        bsSkinCheckRadioBox2->setChecked(MergeAlarmRows);
    };
    syncBoxes();
    // Loading settings again, as after another user logs in, brings the boxes back in step.
    connect(this, &Tfrmmain::settingsLoaded, this, syncBoxes);

    DispatchHooks &h = Connection->Hooks();
    h.showAlarm = [this](RGps &row) { ShowAlarm(row); };
    h.showStatusChange = [this](RGps &row) { ShowStatusChange(row); };
    h.showOilAlarm = [this](RGps &row) { ShowOilAlarm(row); };
    // The login data ends with the alarm window in place: docked and
    // visible, or floating and not yet shown.
    h.loginEnded = [this, before = h.loginEnded] {
        // The hook installed before this one still runs, and runs first: this chains rather than
        // replaces.
        if (before)
            before();
        Tfrmalarminfo *w = EnsureAlarmWindow();
        if (w->IsDocked())
            w->setVisible(true);
    };

    // The guarded pointer clears on deletion, so the next alarm builds a fresh window for the new
    // user.
    connect(this, &Tfrmmain::switchingUser, this, [] { delete frmalarminfo.data(); });
    connect(this, &Tfrmmain::vehicleRemoved, this, [](const QString &terminalId) {
        if (frmalarminfo)
            frmalarminfo->RemoveTerminal(terminalId);
    });
    // A floating window has no owner: it goes with the main window.
    connect(this, &Tfrmmain::finishing, [] { delete frmalarminfo.data(); });
}

Tfrmalarminfo *Tfrmmain::EnsureAlarmWindow()
{
    // A window whose placement no longer matches the option is rebuilt. For example, a floating
    // window (IsDocked false) and DockAlarmWindow true are deleted here, and a new window is made
    // in bsSkinTabSheet5.
    if (frmalarminfo && frmalarminfo->IsDocked() != DockAlarmWindow)
        delete frmalarminfo.data();
    if (frmalarminfo)
        return frmalarminfo;

    TAlarmHost host;
    // A floating window can outlive the main window, so every host call checks self first and
    // answers false or empty once the main window is gone.
    QPointer<Tfrmmain> self(this);
    host.sendCmd = [self](const QString &line) { return self && self->SendCmd(line); };
    host.addInfoMessage = [self](const QString &title, const QString &text) {
        if (self)
            self->AddInfoMessage(title, text);
    };
    host.requestPositionText = [self](const QString &terminalId, RGps &row) {
        // The lookup goes through the dispatcher hook; while that hook is unset, nothing is asked.
        if (self && self->Connection && self->Connection->Hooks().requestPositionText)
            self->Connection->Hooks().requestPositionText(terminalId, row);
    };
    host.alarmTypes = [self] { return self ? self->AlarmTypes : QString(); };
    host.mergeRows = [self] { return self && self->MergeAlarmRows; };
    host.playSound = [self] { return self && self->PlayAlarmSound; };
    host.showOnMap = [self](RGps &row) {
        if (self && self->Map->CurrentMap)
            self->Map->CurrentMap->ShowVehicle(&row, true, true);
    };
    host.openVehicleInfo = [self](const QString &vehicleId) {
        if (self && self->OpenVehicleInfo)
            self->OpenVehicleInfo(vehicleId);
    };
    host.mayRun = [self](const QString &word) { return self && self->MayRunCommand(word); };
    host.askDispatchText = [self](QString &text) {
        return self && self->AskDispatchText && self->AskDispatchText(text);
    };
    // A null parent makes the window top-level and floating; the finishing handler deletes it.
    frmalarminfo = new Tfrmalarminfo(host, DockAlarmWindow ? bsSkinTabSheet5 : nullptr);
    return frmalarminfo;
}

void Tfrmmain::showAlarmRow(RGps &row, bool statusChange)
{
    Tfrmalarminfo *w = EnsureAlarmWindow();
    // The address is asked for the row the window returns; when that is null, no lookup is made.
    RGps *written = statusChange ? w->AddStatusRow(&row) : w->AddAlarmRow(&row);
    if (written && Connection && Connection->Hooks().requestPositionText)
        Connection->Hooks().requestPositionText(written->TerminalId, *written);
    // A docked window is only made visible in its tab; a floating one is shown only when hidden.
    if (w->IsDocked())
        w->setVisible(true);
    else if (!w->isVisible())
        w->show();
}

void Tfrmmain::ShowAlarm(RGps &row)
{
    showAlarmRow(row, false);
}

void Tfrmmain::ShowStatusChange(RGps &row)
{
    showAlarmRow(row, true);
}

void Tfrmmain::ShowOilAlarm(RGps &row)
{
    // Oil alarms get no address lookup, and the window is not shown for them.
    EnsureAlarmWindow()->AddOilAlarmRow(&row);
}

void Tfrmmain::RepeatPlayboxClick()
{
    PlayAlarmSound = RepeatPlaybox->isChecked();
    // Each click handler keeps the option in memory and writes it at once under its own config
    // key.
    WriteConfig(QStringLiteral("alarmreplay"), onOff(PlayAlarmSound));
}

void Tfrmmain::bsSkinCheckRadioBox1Click()
{
    // The next alarm makes the window anew in its new place.
    DockAlarmWindow = bsSkinCheckRadioBox1->isChecked();
    WriteConfig(QStringLiteral("alarmshow"), onOff(DockAlarmWindow));
}

void Tfrmmain::bsSkinCheckRadioBox2Click()
{
    MergeAlarmRows = bsSkinCheckRadioBox2->isChecked();
    WriteConfig(QStringLiteral("alarminfoadd"), onOff(MergeAlarmRows));
}
