// The dialogs through which the terminal commands take their values, and
// the result window of a parameter query.

#include "shell/frmmain.h"

#include "connection/dataconnection.h"
#include "connection/rgps.h"
#include "widgets/dialogonce.h"
#include "monitor/commands/frmcscsjg.h"
#include "monitor/commands/frmkzform.h"
#include "monitor/commands/frmmsgdlg.h"
#include "monitor/commands/frmsetserver.h"
#include "monitor/commands/frmsetspeed.h"
#include "monitor/commands/frmsetstoptime.h"
#include "monitor/commands/frmsetvalue.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimeEdit>

// The dialog opens with the last text sent, selected: what the operator
// types replaces it. A text given up with "取消" is not kept.
bool Tfrmmain::ShowDispatchDialog(QString &text)
{
    const std::optional<QString> taken = OpenDialogOnce(
        frmmsgdlg, this, [](Tfrmmsgdlg &d) { return d.Text(); },
        [this](Tfrmmsgdlg &d) {
            d.redt1->setPlainText(lastDispatchText_);
            d.redt1->selectAll();
            d.redt1->setFocus();
        },
        [this](Tfrmmsgdlg &d) {
            if (d.result() == QDialog::Accepted)
                lastDispatchText_ = d.Text();
        });
    if (!taken)
        return false;
    text = *taken;
    return true;
}

void Tfrmmain::ShowParameterWindow(const QString &terminalId, const QString &plate, const QString &parameterText)
{
    // A window of its own, owned by the main window: it stays above it
    // (a click on the main window does not hide the answer) and goes with it.
    auto *w = new Tfrmcscsjg(this);
    frmcscsjg = w;
    connect(this, &Tfrmmain::finishing, w, [w] { delete w; });
    w->ShowParams(parameterText);
    w->setWindowTitle(w->windowTitle() + QLatin1Char('(') + plate + QLatin1Char(',') + terminalId
                      + QLatin1Char(')'));
    w->show();
}

void Tfrmmain::setupCommandDialogs()
{
    AskDispatchText = [this](QString &text) { return ShowDispatchDialog(text); };
    CmdDialogs.dispatchText = [this]() -> std::optional<QString> {
        QString text;
        if (!ShowDispatchDialog(text))
            return std::nullopt;
        return text;
    };
    CmdDialogs.speedAndSeconds = [this] {
        return OpenDialogOnce(frmsetspeed, this, [](Tfrmsetspeed &d) {
            return std::pair(d.edt1->text().trimmed(), d.edt2->text().trimmed());
        });
    };
    CmdDialogs.stopTimes = [this] {
        return OpenDialogOnce(frmsetstoptime, this,
                              [](Tfrmsetstoptime &d) { return std::pair(d.starttime->time(), d.endtime->time()); });
    };
    // The timed photographs of "CS_AUTOPIC" (interval and working hours).
    CmdDialogs.autoPicture = [this] {
        return OpenDialogOnce(frmsetvalue, this, [](Tfrmsetvalue &d) {
            return CommandDialogs::AutoPicture{d.Interval(), d.starttime->time(), d.endtime->time()};
        });
    };
    CmdDialogs.serverAddress = [this] {
        return OpenDialogOnce(frmsetserver, this, [](Tfrmsetserver &d) { return std::pair(d.Host(), d.Port()); });
    };
    // The vehicle-control dialog is made anew for each use: it opens with
    // its design values.
    CmdDialogs.vehicleControl = [this] {
        return OpenDialogOnce(frmkzform, this, [](Tfrmkzform &d) { return d.ArgumentText(); });
    };

    Connection->Hooks().parameterValues = [this](const QString &terminalId, RGps &row,
                                                 const QString &parameterText) {
        ShowParameterWindow(terminalId, row.PlateNo, parameterText);
    };
}
