#pragma once
// Running the updater ("Update.exe" in the program folder) without
// blocking: its progress while it downloads, its result in the operator's
// words, and stopping it. The notice shown meanwhile is in
// widgets/updatenotice.h.

#include <QString>
#include <QStringList>

#include <functional>

class QObject;

struct UpdaterResult {
    bool ok = false;
    bool cancelled = false; // CancelUpdater ended it; the old program is in place
    QString text; // on failure "升级失败：" and the reason
    // What was found and undone in the program folder besides (an earlier
    // update left unfinished, a new build that never reached a login); empty
    // when nothing.
    QString note;
};

// True while an updater started by RunUpdater runs.
bool UpdaterRunning();

// Starts the updater with the arguments. progress(received, total) follows
// the download (total -1 while unknown); done gets the result once, on the
// event loop's thread, unless context is gone by then. Only one updater runs
// at a time, in this client or any other in the same folder: while one
// runs, another start fails at once ("正在升级，请稍候"). An updater that
// ended without finishing (killed) has its update undone here, and the
// result's note says so.
void RunUpdater(QObject *context, const QStringList &arguments,
                std::function<void(qint64 received, qint64 total)> progress,
                std::function<void(const UpdaterResult &)> done);

// Stops the running updater, if any: it ends its download or its trial of
// the new build and leaves the old program in place; done then gets a
// result with `cancelled` set.
void CancelUpdater();
