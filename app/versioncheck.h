#pragma once
// The version check and starting the updater.

#include <QString>

#include <functional>

class QWidget;

// The number made of the digits of a "checkver.txt" text, every other byte
// dropped; 0 when there are none or the number does not fit.
int ParseVersionNumber(const QByteArray &text);

// Fetches UpdateUrl + UpdatePath + "/checkver.txt" without blocking; when it
// names a build newer than this one, asks "发现信息版本是否升级？" (owner:
// the given window) and on Yes updates the client and ends it
// (RunUpdateAndEnd).
void CheckVersion(QWidget *owner);

// Runs the updater ("Update.exe" in the program folder) with the parameter
// text without blocking. While it runs, a notice shows its progress and
// blocks the other windows, and no login starts (a login under way stops);
// the notice's "取消" stops the updater, keeps the old client and lets the
// login go on.
// The updater replaces the client and starts it again; once it has done so,
// this client gives way without asking: a session still open is closed
// without the exit question, and the client ends (EndClientForUpdate).
// When it fails, the client goes on running and the operator is shown why
// ("升级失败：..."; owner: the given window).
void RunUpdateAndEnd(QWidget *owner, const QString &parameters);

// True from the start of RunUpdateAndEnd until its updater has failed or
// was cancelled.
bool ClientUpdateRunning();

// How the client ends for an update, once its windows have given way:
// leaves the event loop. Tests replace it.
std::function<void()> &EndClientForUpdate();
