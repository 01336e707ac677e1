#pragma once
// Whether a process a test started, or one its program started, still runs.

#include <QByteArray>
#include <QFile>
#include <QString>

// The process is alive (neither gone nor a zombie).
inline bool processRunning(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close > 0 && line.mid(close + 2, 1) != "Z" && line.mid(close + 2, 1) != "X";
}
