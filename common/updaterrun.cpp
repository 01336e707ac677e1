#include "common/updaterrun.h"

#include "common/services.h"
#include "common/updatestate.h"

#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QTimer>

namespace {

bool running = false;
QPointer<QProcess> current;
bool cancelRequested = false;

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

// Undoes what an updater that did not finish left in the folder (none runs
// there now); the text for the operator, or empty.
QString RecoverAfterUpdater()
{
    upd::FolderLock lock(svc::appDir());
    if (!lock.held())
        return QString();
    return upd::RecoverUpdate(svc::appDir()).text;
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
    if (running || upd::UpdateRunningIn(svc::appDir())) {
        finishLater(context, std::move(done), {false, false, QStringLiteral("正在升级，请稍候"), QString()});
        return;
    }
    const QString updater = svc::appDir() + QStringLiteral("Update.exe");
    if (!QFileInfo(updater).isExecutable()) {
        finishLater(context, std::move(done),
                    {false, false, QStringLiteral("升级失败：找不到升级程序 %1").arg(updater), QString()});
        return;
    }

    running = true;
    cancelRequested = false;
    auto *process = new QProcess;
    current = process;
    process->setProgram(updater);
    process->setArguments(arguments);
    process->setWorkingDirectory(svc::appDir());
    process->setStandardInputFile(QProcess::nullDevice());
    QPointer<QObject> guard(context);
    auto notes = std::make_shared<QStringList>();
    // Called once, when the updater has ended or could not start.
    auto end = [process, guard, done, notes](UpdaterResult result) {
        running = false;
        process->disconnect();
        process->deleteLater();
        if (!result.ok) {
            if (const QString text = RecoverAfterUpdater(); !text.isEmpty())
                *notes << text;
        }
        result.note = notes->join(QLatin1Char('\n'));
        if (guard && done)
            done(result);
    };
    const auto readLines = [process, guard, progress, notes] {
        while (process->canReadLine()) {
            const QByteArray line = process->readLine().trimmed();
            if (line.startsWith("note ")) {
                *notes << QString::fromUtf8(line.mid(5));
                continue;
            }
            const QList<QByteArray> words = line.simplified().split(' ');
            if (words.size() != 3 || words.at(0) != "progress")
                continue;
            bool okReceived = false, okTotal = false;
            const qint64 received = words.at(1).toLongLong(&okReceived);
            const qint64 total = words.at(2).toLongLong(&okTotal);
            if (okReceived && okTotal && guard && progress)
                progress(received, total);
        }
    };
    QObject::connect(process, &QProcess::readyReadStandardOutput, process, readLines);
    QObject::connect(process, &QProcess::errorOccurred, process, [end](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            end({false, false, QStringLiteral("升级失败：无法启动升级程序"), QString()});
    });
    QObject::connect(process, &QProcess::finished, process,
                     [process, end, readLines](int exitCode, QProcess::ExitStatus status) {
                         readLines(); // the last ones, notes among them
                         // A cancel that came after the new build was in place
                         // changes nothing: the update is done.
                         if (status == QProcess::NormalExit && exitCode == 0)
                             end({true, false, QString(), QString()});
                         else if (cancelRequested)
                             end({false, true, QStringLiteral("升级已取消"), QString()});
                         else
                             end({false, false, FailureText(process->readAllStandardError(),
                                                     QStringLiteral("升级程序异常结束")), QString()});
                     });
    process->start();
}

void CancelUpdater()
{
    if (!current || current->state() == QProcess::NotRunning)
        return;
    cancelRequested = true;
    // The updater ends its step and puts the old program back on SIGTERM;
    // one that does not end in time is killed.
    current->terminate();
    QPointer<QProcess> process = current;
    QTimer::singleShot(10000, process, [process] {
        if (process && process->state() != QProcess::NotRunning)
            process->kill();
    });
}
