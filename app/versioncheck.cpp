#include "app/versioncheck.h"

#include "common/filehelpers.h"
#include "common/globals.h"
#include "common/http.h"
#include "common/services.h"

#include "app/frmlogin.h"
#include "common/updaterrun.h"
#include "common/updatestate.h"
#include "widgets/updatenotice.h"
#include "shell/frmmain.h"
#include "shell/logincontroller.h"

#include <QApplication>
#include <QPointer>
#include <QPushButton>

int ParseVersionNumber(const QByteArray &text)
{
    QByteArray digits;
    for (char c : text)
        if (c >= '0' && c <= '9')
            digits += c;
    bool ok = false;
    const int n = digits.trimmed().toInt(&ok);
    return ok ? n : 0;
}

std::function<void()> &EndClientForUpdate()
{
    static std::function<void()> end = [] { QCoreApplication::exit(0); };
    return end;
}

namespace {

bool clientUpdateRunning = false;

void TellUpdateFailed(QWidget *owner, const QString &text)
{
    svc::prompts().message(owner, QStringLiteral("提示"), text, svc::Buttons::Ok, svc::Icon::Warning);
}

// The updated build runs: this client gives way without asking. A session
// still open ends as the main window's close ends it (the connection closes,
// the column layout is kept), without the exit question.
void GiveWayToUpdate()
{
    if (frmmain && frmmain->isVisible())
        frmmain->CloseWithoutQuestion();
    if (frmlogin)
        frmlogin->hide();
    if (EndClientForUpdate())
        EndClientForUpdate()();
}

} // namespace

bool ClientUpdateRunning()
{
    return clientUpdateRunning;
}

void RunUpdateAndEnd(QWidget *owner, const QString &parameters)
{
    QPointer<QWidget> guard(owner);
    if (UpdaterRunning() || upd::UpdateRunningIn(svc::appDir())) {
        TellUpdateFailed(owner, QStringLiteral("正在升级，请稍候"));
        return;
    }
    // A login under way would open a session that the update then ends: it
    // stops, and none starts until the update is over.
    clientUpdateRunning = true;
    if (frmmain)
        frmmain->Session->CancelLogin();
    QPointer<QPushButton> loginButton = frmlogin ? frmlogin->loginbut : nullptr;
    if (loginButton)
        loginButton->setEnabled(false);
    // The notice blocks every other window, so that no login starts; its
    // "取消" stops the updater and the login goes on as before.
    QPointer<UpdateNotice> notice = new UpdateNotice(owner, Qt::ApplicationModal);
    notice->show();

    RunUpdater(
        qApp, {parameters},
        [notice](qint64 received, qint64 total) {
            if (notice)
                notice->setProgress(received, total);
        },
        [notice, guard, loginButton](const UpdaterResult &result) {
            delete notice.data();
            clientUpdateRunning = false;
            if (!result.note.isEmpty())
                TellUpdateFailed(guard, result.note);
            if (result.ok) {
                GiveWayToUpdate();
                return;
            }
            if (loginButton && !(frmmain && frmmain->isVisible()))
                loginButton->setEnabled(true);
            if (!result.cancelled)
                TellUpdateFailed(guard, result.text);
        });
}

void CheckVersion(QWidget *owner)
{
    QPointer<QWidget> guard(owner);
    const QString url = g::UpdateUrl + g::UpdatePath + QStringLiteral("/checkver.txt");
    HttpGetAsync(url, owner, [guard](QString reply) {
        if (reply.isEmpty())
            return;
        const int build = ParseVersionNumber(reply.toLatin1());
        if (g::ClientBuild >= build)
            return;
        if (!svc::confirmYesNo(guard, QStringLiteral("发现信息版本是否升级？")))
            return;
        RunUpdateAndEnd(guard, g::UpdateUrl + g::UpdatePath + QStringLiteral(" Morvek.exe"));
    });
}
