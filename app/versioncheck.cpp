#include "app/versioncheck.h"

#include "common/filehelpers.h"
#include "common/globals.h"
#include "common/http.h"
#include "common/services.h"

#include <QApplication>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <QWidget>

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
    static std::function<void()> end = [] { QTimer::singleShot(0, qApp, &QCoreApplication::quit); };
    return end;
}

namespace {

// The updater's reason, as it wrote it ("velmora-update: 升级失败：..."),
// without the program's name; else a text of our own.
QString UpdateFailureText(const QByteArray &errorOutput, const QString &fallback)
{
    const QString marker = QStringLiteral("升级失败：");
    const QStringList lines = QString::fromUtf8(errorOutput).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        const qsizetype at = it->indexOf(marker);
        if (at >= 0)
            return it->mid(at).trimmed();
    }
    return marker + fallback;
}

void TellUpdateFailed(QWidget *owner, const QString &text)
{
    svc::prompts().message(owner, QStringLiteral("提示"), text, svc::Buttons::Ok, svc::Icon::Warning);
}

} // namespace

void RunUpdateAndEnd(QWidget *owner, const QString &parameters)
{
    QPointer<QWidget> guard(owner);
    const QString updater = svc::appDir() + QStringLiteral("Update.exe");
    if (!QFileInfo(updater).isExecutable()) {
        TellUpdateFailed(owner, QStringLiteral("升级失败：找不到升级程序 %1").arg(updater));
        return;
    }
    auto *process = new QProcess(qApp);
    process->setProgram(updater);
    process->setArguments({parameters});
    process->setWorkingDirectory(svc::appDir());
    QObject::connect(process, &QProcess::errorOccurred, process, [process, guard](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        process->deleteLater();
        TellUpdateFailed(guard, QStringLiteral("升级失败：无法启动升级程序"));
    });
    QObject::connect(process, &QProcess::finished, process,
                     [process, guard](int exitCode, QProcess::ExitStatus status) {
                         process->deleteLater();
                         if (status == QProcess::NormalExit && exitCode == 0) {
                             // The updated client has been started.
                             if (EndClientForUpdate())
                                 EndClientForUpdate()();
                             return;
                         }
                         TellUpdateFailed(guard, UpdateFailureText(process->readAllStandardError(),
                                                                   QStringLiteral("升级程序异常结束")));
                     });
    process->start();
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
