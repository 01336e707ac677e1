#pragma once
// The version check and starting the updater.

#include "common/filehelpers.h" // RunFile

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
// text and waits for it without blocking. The updater replaces the client
// and starts it again; once it has done so, this client ends
// (EndClientForUpdate). When it fails, the client goes on running and the
// operator is shown why ("升级失败：..."; owner: the given window).
void RunUpdateAndEnd(QWidget *owner, const QString &parameters);

// How the client ends for an update: quits the event loop. Tests replace it.
std::function<void()> &EndClientForUpdate();
