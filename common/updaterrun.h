#pragma once
// Running the updater ("Update.exe" in the program folder) without
// blocking: its progress while it downloads, and its result in the
// operator's words.

#include <QString>
#include <QStringList>

#include <functional>

class QObject;
class QWidget;

struct UpdaterResult {
    bool ok = false;
    QString text; // on failure "升级失败：" and the reason
};

// True while an updater started by RunUpdater runs.
bool UpdaterRunning();

// Starts the updater with the arguments. progress(received, total) follows
// the download (total -1 while unknown); done gets the result once, on the
// event loop's thread, unless context is gone by then. Only one updater runs
// at a time: while one runs, another start fails at once ("正在升级，请稍候").
void RunUpdater(QObject *context, const QStringList &arguments,
                std::function<void(qint64 received, qint64 total)> progress,
                std::function<void(const UpdaterResult &)> done);

// Runs the updater with the parameter text while the client goes on
// running (the updater is told not to start a second client), and tells the
// operator the result in a "提示" box over owner: the new build is used from
// the next start, or why the update failed. Nothing is shown once context
// (usually the owner itself) is gone.
void RunUpdaterKeepingClient(QObject *context, QWidget *owner, const QString &parameters);
template <typename Window>
void RunUpdaterKeepingClient(Window *owner, const QString &parameters)
{
    RunUpdaterKeepingClient(owner, owner, parameters);
}
