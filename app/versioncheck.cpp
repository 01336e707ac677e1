#include "app/versioncheck.h"

#include "common/filehelpers.h"
#include "common/globals.h"
#include "common/http.h"
#include "common/services.h"

#include "app/frmlogin.h"
#include "common/updaterrun.h"
#include "shell/frmmain.h"
#include "shell/logincontroller.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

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

// Shown while the updater that replaces the client runs: a notice with the
// download's progress that blocks every other window, so that no login
// starts, and that the operator cannot close.
class UpdateNotice final : public QDialog {
public:
    explicit UpdateNotice(QWidget *owner) : QDialog(owner)
    {
        setObjectName(QStringLiteral("updatenotice"));
        setWindowTitle(QStringLiteral("升级"));
        setWindowModality(Qt::ApplicationModal);
        setWindowFlag(Qt::WindowCloseButtonHint, false);
        setWindowFlag(Qt::WindowContextHelpButtonHint, false);
        auto *label = new QLabel(QStringLiteral("正在升级，请稍候……"));
        label->setObjectName(QStringLiteral("updatetext"));
        bar_ = new QProgressBar;
        bar_->setObjectName(QStringLiteral("updateprogress"));
        bar_->setRange(0, 0); // busy until the size is known
        auto *v = new QVBoxLayout(this);
        v->addWidget(label);
        v->addWidget(bar_);
        setMinimumWidth(320);
    }
    void setProgress(qint64 received, qint64 total)
    {
        if (total <= 0)
            return;
        bar_->setRange(0, 100);
        bar_->setValue(int(qBound(qint64(0), received * 100 / total, qint64(100))));
    }

protected:
    void reject() override {} // Esc does not hide it
    void closeEvent(QCloseEvent *event) override { event->ignore(); }

private:
    QProgressBar *bar_ = nullptr;
};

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
    if (UpdaterRunning()) {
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
    QPointer<UpdateNotice> notice = new UpdateNotice(owner);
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
            if (result.ok) {
                GiveWayToUpdate();
                return;
            }
            if (loginButton && !(frmmain && frmmain->isVisible()))
                loginButton->setEnabled(true);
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
