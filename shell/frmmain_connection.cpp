// The main window's connection: its reports, the operator log and the menu items
// of the login and reload.

#include "shell/frmmain.h"

#include "shell/logincontroller.h"

#include "common/config.h"
#include "common/des.h"
#include "common/filehelpers.h"
#include "common/globals.h"
#include "common/http.h"
#include "common/queryreply.h"
#include "common/querytemplates.h"
#include "common/serviceurls.h"
#include "common/services.h"
#include "common/settingscache.h"
#include "widgets/updatenotice.h"
#include "connection/dataconnection.h"
#include "connection/vehiclestore.h"
#include "widgets/alertwindow.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QTextBrowser>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QTreeView>

void Tfrmmain::setupConnection()
{
    Store = new VehicleStore(this);
    Connection = new DataConnection(*Store, this);
    AdvAlertWindow1 = new TAdvAlertWindow(this);
    connect(Connection, &DataConnection::statusText, this, &Tfrmmain::SetStatusText);
    connect(Connection, &DataConnection::infoMessage, this, &Tfrmmain::AddInfoMessage);
    connect(Connection, &DataConnection::logLine, this, &Tfrmmain::AppendLog);
    Session->setup();
    // The log and the pop-up name the last user's vehicles and commands: the
    // next user starts without them.
    connect(this, &Tfrmmain::switchingUser, this, [this] {
        mmoinfo->clear();
        if (AdvAlertWindow1)
            AdvAlertWindow1->hide();
    });

    connect(action(QStringLiteral("N5")), &QAction::triggered, Session.get(),
            [this] { Session->sptbxtm22Click(TLoginController::Ending::LogOff); });
    connect(action(QStringLiteral("bsSkinSpeedButton20")), &QAction::triggered, Session.get(),
            [this] { Session->sptbxtm22Click(TLoginController::Ending::SwitchUser); });
    connect(action(QStringLiteral("N6")), &QAction::triggered, Session.get(), &TLoginController::updateitem2Click);
    connect(action(QStringLiteral("N49")), &QAction::triggered, Session.get(), &TLoginController::updateitem2Click);
    connect(action(QStringLiteral("N7")), &QAction::triggered, this, [this] { Session->updateitem139Click(true); });
    connect(action(QStringLiteral("N51")), &QAction::triggered, this, &Tfrmmain::map7Click);
}

bool Tfrmmain::SendCmd(const QString &line)
{
    // Every way to a terminal command ends here or in cmdSend: a command the
    // user's codes do not allow is never written.
    if (commandRefused(line))
        return false;
    return Connection->SendCmd(line);
}

void Tfrmmain::SetStatusText(const QString &text)
{
    StatusPanel0->setText(text);
}

void Tfrmmain::AppendLog(const QString &text)
{
    // At most 1000 lines: the next one empties the log first. Each text is
    // one plain line, never read as markup; the line breaks of a text of
    // several lines (a duty answer) show as blanks.
    QString line = text;
    line.replace(QLatin1String("\r\n"), QLatin1String(" "));
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    QTextDocument *doc = mmoinfo->document();
    const int lines = doc->isEmpty() ? 0 : doc->blockCount();
    if (lines >= 1000)
        mmoinfo->clear();
    // The log keeps to its end while the operator has it there
    // (FollowEnd, frmmain_ui.cpp).
    QTextCursor c(doc);
    c.movePosition(QTextCursor::End);
    if (!doc->isEmpty())
        c.insertBlock();
    c.insertText(line);
}

void Tfrmmain::AddInfoMessage(const QString &title, const QString &text)
{
    Q_UNUSED(title);
    // Both show plain text: the pop-up a line for each line of the text,
    // the log one line.
    if (CheckBox1->isChecked()) {
        if (!AdvAlertWindow1)
            AdvAlertWindow1 = new TAdvAlertWindow(this);
        AdvAlertWindow1->ShowMessage(QStringLiteral("\n\n    ") + svc::now().toString(QStringLiteral("hh:mm:ss"))
                                     + QLatin1Char(' ') + text);
    }
    AppendLog(text);
}

void Tfrmmain::map7Click()
{
    // The client goes on running while the updater works; the operator is
    // told the result.
    RunUpdaterKeepingClient(this, Session->GetStoredSettingOrRefresh(QStringLiteral("updataurl")));
}


