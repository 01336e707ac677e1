#pragma once
// A client of the stand-in's data server that reads CR LF lines in GBK.
// The fleet sends lines of its own at any time (positions, "SC_REFRCE",
// "CS_DOFFLINE", oil levels), so a test never takes "the next line": it
// waits for the line that answers it.
//
// What becomes of the lines a wait passes over depends on the client's mode:
//   Passed::Dropped  they move to `passed`, in order; a later wait starts
//                    after the line the last wait found.
//   Passed::Kept     they stay in `pending`, where a later wait still finds
//                    them; a wait takes out the line it found and nothing
//                    else. `pending` then holds every line no wait took.

#include "common/gbk.h"

#include <QDeadlineTimer>
#include <QString>
#include <QStringList>
#include <QTcpSocket>

#include <functional>
#include <optional>

class LineClient {
public:
    enum class Passed { Dropped, Kept };
    using Match = std::function<bool(const QString &)>;

    explicit LineClient(Passed mode = Passed::Dropped) : mode(mode) {}

    // `from`: the address the connection is made from (another loopback
    // address stands for another machine); none: any.
    bool connectTo(quint16 port, const QString &from = {})
    {
        if (!from.isEmpty() && !socket.bind(QHostAddress(from)))
            return false;
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        return socket.waitForConnected(10000);
    }
    void sendRaw(const QByteArray &bytes)
    {
        socket.write(bytes);
        socket.flush();
    }
    void send(const QString &line) { sendRaw(gbk::encode(line) + "\r\n"); }

    // The first line not yet taken that matches; what becomes of the lines
    // before it follows the mode. Empty when nothing matched in time or the
    // server closed.
    std::optional<QString> waitFor(const Match &match, int ms = 15000)
    {
        QDeadlineTimer deadline(ms);
        qsizetype looked = 0; // in Kept mode, lines of `pending` already tried
        while (true) {
            if (mode == Passed::Kept) {
                for (; looked < pending.size(); ++looked)
                    if (match(pending.at(looked)))
                        return pending.takeAt(looked);
            } else {
                while (!pending.isEmpty()) {
                    const QString line = pending.takeFirst();
                    if (match(line))
                        return line;
                    passed.append(line);
                }
            }
            if (deadline.hasExpired() || socket.state() != QAbstractSocket::ConnectedState)
                return std::nullopt;
            if (socket.bytesAvailable() == 0)
                socket.waitForReadyRead(int(qMin<qint64>(200, qMax<qint64>(1, deadline.remainingTime()))));
            readLines();
        }
    }
    // The first line of that name ("NAME" or "NAME payload").
    std::optional<QString> waitForName(const QString &name, int ms = 15000)
    {
        return waitFor([&](const QString &l) { return IsNamed(l, name); }, ms);
    }
    // The answer to a command line for terminal `tid`: the terminal's reply
    // ("SC_REPLAY", "SC_PARVALUE", "SC_GETPIC_ERROR" naming it) or the
    // service's refusal of the line ("SS_INVALID_CMD").
    std::optional<QString> waitForAnswer(const QString &tid, int ms = 15000)
    {
        return waitFor([&](const QString &l) { return IsAnswerTo(l, tid); }, ms);
    }
    // As waitForAnswer, but a refusal counts only when it names the terminal
    // at its end ("SS_INVALID_CMD 终端不存在：<tid>"): the refusal of a
    // malformed line, or of another terminal, is passed over.
    std::optional<QString> waitForAnswerNaming(const QString &tid, int ms = 15000)
    {
        return waitFor([&](const QString &l) { return IsAnswerNaming(l, tid); }, ms);
    }
    // True when the server closed the connection within `ms`; the lines read
    // meanwhile join `pending`.
    bool closedWithin(int ms)
    {
        QDeadlineTimer deadline(ms);
        while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
            socket.waitForReadyRead(int(qMin<qint64>(100, qMax<qint64>(1, deadline.remainingTime()))));
            readLines();
        }
        readLines();
        return socket.state() != QAbstractSocket::ConnectedState;
    }

    static bool IsNamed(const QString &line, const QString &name)
    {
        return line == name || line.startsWith(name + QLatin1Char(' '));
    }
    static bool IsAnswerTo(const QString &line, const QString &tid)
    {
        return line.section(QLatin1Char(' '), 0, 0) == QLatin1String("SS_INVALID_CMD") || IsReplyOf(line, tid);
    }
    static bool IsAnswerNaming(const QString &line, const QString &tid)
    {
        return (line.startsWith(QLatin1String("SS_INVALID_CMD ")) && line.endsWith(tid)) || IsReplyOf(line, tid);
    }
    // The terminal's own reply to a command: "<word> <tid>,...".
    static bool IsReplyOf(const QString &line, const QString &tid)
    {
        const QString word = line.section(QLatin1Char(' '), 0, 0);
        const bool reply = word == QLatin1String("SC_REPLAY") || word == QLatin1String("SC_PARVALUE")
                        || word == QLatin1String("SC_GETPIC_ERROR");
        return reply && line.section(QLatin1Char(' '), 1).section(QLatin1Char(','), 0, 0) == tid;
    }

    const Passed mode;
    QTcpSocket socket;
    QByteArray buffer;
    QStringList pending;
    QStringList passed;

private:
    void readLines()
    {
        buffer += socket.readAll();
        qsizetype nl;
        while ((nl = buffer.indexOf("\r\n")) >= 0) {
            pending.append(gbk::decode(buffer.left(nl)));
            buffer.remove(0, nl + 2);
        }
    }
};
