#pragma once
// The version check and starting the updater.

#include "common/filehelpers.h" // RunFile

#include <QString>

class QWidget;

// The number made of the digits of a "checkver.txt" text, every other byte
// dropped; 0 when there are none or the number does not fit.
int ParseVersionNumber(const QByteArray &text);

// Fetches UpdateUrl + UpdatePath + "/checkver.txt" without blocking; when it
// names a build newer than this one, asks "发现信息版本是否升级？" (owner:
// the given window) and on Yes starts the updater and ends the client.
void CheckVersion(QWidget *owner);
