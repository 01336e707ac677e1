#pragma once
// The stand-in service as a child process of a test, on free loopback
// ports, with its control endpoint (turned on with --test-control, which the
// service answers only when asked to). The program comes from VELMORA_STANDIN.

#include "common/commandrights.h"
#include "common/http.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

class StandInProcess {
public:
    // Starts the service with its database at dbPath and waits for its
    // "standin ready" line; false when it did not come up.
    bool start(const QString &dbPath, const QStringList &extraArgs = {})
    {
        dbPath_ = dbPath;
        extraArgs_ = extraArgs;
        return run(QStringList{"--http-port", "0", "--data-port", "0", "--db", dbPath, "--quiet"} + extraArgs);
    }
    // Ends the service and starts it again on the same ports and file, as
    // a restart of the real service does; false when it did not come back.
    bool restart()
    {
        stopService();
        return run(QStringList{"--http-port", QString::number(httpPort), "--data-port", QString::number(dataPort),
                               "--db", dbPath_, "--quiet"}
                   + extraArgs_);
    }
    // Ends the service (the test's restart() brings it back).
    void stopService()
    {
        proc.kill();
        proc.waitForFinished(5000);
    }
    ~StandInProcess() { stopService(); }

private:
    bool run(const QStringList &args)
    {
        const QString exe = qEnvironmentVariable("VELMORA_STANDIN");
        if (exe.isEmpty())
            return false;
        proc.setProgram(exe);
        proc.setArguments(withTestControl ? args + QStringList{QStringLiteral("--test-control")} : args);
        proc.setProcessChannelMode(QProcess::SeparateChannels);
        proc.start();
        if (!proc.waitForStarted(10000))
            return false;
        QByteArray out;
        QDeadlineTimer dl(20000);
        static const QRegularExpression re(QStringLiteral("standin ready http=(\\d+) data=(\\d+)"));
        while (!dl.hasExpired()) {
            proc.waitForReadyRead(200);
            out += proc.readAllStandardOutput();
            const auto m = re.match(QString::fromLatin1(out));
            if (m.hasMatch()) {
                httpPort = m.captured(1).toInt();
                dataPort = m.captured(2).toInt();
                return true;
            }
        }
        return false;
    }
    QString dbPath_;
    QStringList extraArgs_;

public:
    QString control(const QString &query) const
    {
        return HttpGetText(QStringLiteral("http://127.0.0.1:%1/standin/control?%2").arg(httpPort).arg(query), 5000);
    }
    // The lines the service received after the record `since`.
    QStringList receivedSince(qint64 since) const
    {
        QStringList lines;
        const QJsonArray rows =
            QJsonDocument::fromJson(control(QStringLiteral("op=received&since=%1").arg(since)).toUtf8()).array();
        for (const QJsonValue &r : rows)
            lines << r.toObject().value(QStringLiteral("line")).toString();
        return lines;
    }
    // The terminal command lines among them: what a test sends, without
    // the lines a client sends of its own accord at any time (keep-alive,
    // login, the logged-in users).
    QStringList commandsSince(qint64 since) const
    {
        QStringList commands;
        for (const QString &l : receivedSince(since))
            if (cmdrights::IsCommand(cmdrights::CommandWord(l)))
                commands << l;
        return commands;
    }
    // The id of the last record received so far.
    qint64 lastReceivedId() const
    {
        qint64 id = 0;
        // At most 1000 rows come back at a time: page to the end.
        QJsonArray page = QJsonDocument::fromJson(control(QStringLiteral("op=received")).toUtf8()).array();
        while (!page.isEmpty()) {
            id = page.last().toObject().value(QStringLiteral("id")).toInteger();
            page = QJsonDocument::fromJson(control(QStringLiteral("op=received&since=%1").arg(id)).toUtf8()).array();
        }
        return id;
    }

    QProcess proc;
    // Started with the test control (the default); off: as a real service runs.
    bool withTestControl = true;
    int httpPort = 0;
    int dataPort = 0;
};
