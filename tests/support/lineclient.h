#pragma once
// A client of the stand-in's data server that reads CR LF lines in GBK.
// The fleet sends lines of its own at any time (positions, "SC_REFRCE",
// "CS_DOFFLINE", oil levels), so a test never takes "the next line": it
// waits for the line that answers it, and the lines passed over stay in
// `passed`.

#include "common/gbk.h"

#include <QDeadlineTimer>
#include <QString>
#include <QStringList>
#include <QTcpSocket>

#include <functional>
#include <optional>

class LineClient {
public:
    bool connectTo(quint16 port)
    {
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        return socket.waitForConnected(10000);
    }
    void sendRaw(const QByteArray &bytes)
    {
        socket.write(bytes);
        socket.flush();
    }
    void send(const QString &line) { sendRaw(gbk::encode(line) + "\r\n"); }

    // Takes lines in order until one matches; the lines passed over stay in
    // `passed`. Empty when nothing matched in time or the server closed.
    std::optional<QString> waitFor(const std::function<bool(const QString &)> &match, int ms = 15000)
    {
        QDeadlineTimer deadline(ms);
        while (true) {
            while (!pending.isEmpty()) {
                const QString line = pending.takeFirst();
                if (match(line))
                    return line;
                passed.append(line);
            }
            if (deadline.hasExpired() || socket.state() != QAbstractSocket::ConnectedState)
                return std::nullopt;
            if (socket.bytesAvailable() == 0)
                socket.waitForReadyRead(int(qMin<qint64>(200, qMax<qint64>(1, deadline.remainingTime()))));
            buffer += socket.readAll();
            qsizetype nl;
            while ((nl = buffer.indexOf("\r\n")) >= 0) {
                pending.append(gbk::decode(buffer.left(nl)));
                buffer.remove(0, nl + 2);
            }
        }
    }
    // The first line of that name ("NAME" or "NAME payload").
    std::optional<QString> waitForName(const QString &name, int ms = 15000)
    {
        return waitFor([&](const QString &l) { return l == name || l.startsWith(name + QLatin1Char(' ')); }, ms);
    }
    // The answer to a command line for terminal `tid`: the terminal's reply
    // ("SC_REPLAY", "SC_PARVALUE", "SC_GETPIC_ERROR" naming it) or the
    // service's refusal of the line ("SS_INVALID_CMD").
    std::optional<QString> waitForAnswer(const QString &tid, int ms = 15000)
    {
        return waitFor([&](const QString &l) { return IsAnswerTo(l, tid); }, ms);
    }
    static bool IsAnswerTo(const QString &line, const QString &tid)
    {
        const QString word = line.section(QLatin1Char(' '), 0, 0);
        if (word == QLatin1String("SS_INVALID_CMD"))
            return true;
        const bool reply = word == QLatin1String("SC_REPLAY") || word == QLatin1String("SC_PARVALUE")
                        || word == QLatin1String("SC_GETPIC_ERROR");
        return reply && line.section(QLatin1Char(' '), 1).section(QLatin1Char(','), 0, 0) == tid;
    }

    QTcpSocket socket;
    QByteArray buffer;
    QStringList pending;
    QStringList passed;
};
