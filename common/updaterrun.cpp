#include "common/updaterrun.h"

#include "common/services.h"

#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QTimer>

namespace {

bool running = false;

// The updater's reason, as it wrote it ("velmora-update: 升级失败：..."),
// without the program's name; else a text of our own.
QString FailureText(const QByteArray &errorOutput, const QString &fallback)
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

void finishLater(QObject *context, std::function<void(const UpdaterResult &)> done, const UpdaterResult &result)
{
    QTimer::singleShot(0, context, [done = std::move(done), result] {
        if (done)
            done(result);
    });
}

} // namespace

bool UpdaterRunning()
{
    return running;
}

void RunUpdater(QObject *context, const QStringList &arguments,
                std::function<void(qint64, qint64)> progress,
                std::function<void(const UpdaterResult &)> done)
{
    if (running) {
        finishLater(context, std::move(done), {false, QStringLiteral("正在升级，请稍候")});
        return;
    }
    const QString updater = svc::appDir() + QStringLiteral("Update.exe");
    if (!QFileInfo(updater).isExecutable()) {
        finishLater(context, std::move(done),
                    {false, QStringLiteral("升级失败：找不到升级程序 %1").arg(updater)});
        return;
    }

    running = true;
    auto *process = new QProcess;
    process->setProgram(updater);
    process->setArguments(arguments);
    process->setWorkingDirectory(svc::appDir());
    process->setStandardInputFile(QProcess::nullDevice());
    QPointer<QObject> guard(context);
    // Called once, when the updater has ended or could not start.
    auto end = [process, guard, done](const UpdaterResult &result) {
        running = false;
        process->disconnect();
        process->deleteLater();
        if (guard && done)
            done(result);
    };
    QObject::connect(process, &QProcess::readyReadStandardOutput, process, [process, guard, progress] {
        while (process->canReadLine()) {
            const QList<QByteArray> words = process->readLine().simplified().split(' ');
            if (words.size() != 3 || words.at(0) != "progress")
                continue;
            bool okReceived = false, okTotal = false;
            const qint64 received = words.at(1).toLongLong(&okReceived);
            const qint64 total = words.at(2).toLongLong(&okTotal);
            if (okReceived && okTotal && guard && progress)
                progress(received, total);
        }
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [end](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            end({false, QStringLiteral("升级失败：无法启动升级程序")});
    });
    QObject::connect(process, &QProcess::finished, process,
                     [process, end](int exitCode, QProcess::ExitStatus status) {
                         if (status == QProcess::NormalExit && exitCode == 0)
                             end({true, QString()});
                         else
                             end({false, FailureText(process->readAllStandardError(),
                                                     QStringLiteral("升级程序异常结束"))});
                     });
    process->start();
}

void RunUpdaterKeepingClient(QObject *context, QWidget *owner, const QString &parameters)
{
    const auto tell = [owner](const UpdaterResult &result) {
        if (result.ok)
            svc::prompts().message(owner, QStringLiteral("提示"), QStringLiteral("升级成功，重新启动程序后使用新版本"), svc::Buttons::Ok,
                                   svc::Icon::Information);
        else
            svc::prompts().message(owner, QStringLiteral("提示"), result.text, svc::Buttons::Ok,
                                   svc::Icon::Warning);
    };
    if (parameters.trimmed().isEmpty()) {
        finishLater(context, tell, {false, QStringLiteral("升级失败：没有升级地址")});
        return;
    }
    RunUpdater(context, {QStringLiteral("--no-restart"), parameters}, {}, tell);
}
