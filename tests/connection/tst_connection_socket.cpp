// The data-server connection against a small server in the test: framing,
// the bytes that are sent, the dispatcher timer, keep-alive, watchdog,
// reconnecting, switching the user and reloading.

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <memory>
#include <vector>

#include "common/des.h"
#include "common/gbk.h"
#include "common/globals.h"
#include "connection/dataconnection.h"
#include "connection/linequeue.h"
#include "connection/vehiclestore.h"
#include "conntestutil.h"

namespace {

// A data server that records what each connection sends.
class FakeServer : public QObject {
public:
    // Listens on a free localhost port; init passes that port to the connection through
    // g::DataPort.
    QTcpServer server;
    // QPointer so that a socket deleted after a disconnect reads as null instead of dangling; its
    // index matches that of received.
    QList<QPointer<QTcpSocket>> clients;
    QList<QByteArray> received; // per connection

    bool start() { return server.listen(QHostAddress::LocalHost, 0); }
    int port() const { return server.serverPort(); }

    // Each accepted socket is appended with an empty buffer; its index is captured in the lambda,
    // so its bytes go to its own buffer even after later connections arrive.
    FakeServer()
    {
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = server.nextPendingConnection()) {
                const qsizetype index = clients.size();
                clients << s;
                received << QByteArray();
                connect(s, &QTcpSocket::readyRead, this, [this, s, index] { received[index] += s->readAll(); });
            }
        });
    }
    // Null when nobody has connected or the last socket has been deleted.
    QTcpSocket *last() const { return clients.isEmpty() ? nullptr : clients.last().data(); }
    void send(const QByteArray &bytes)
    {
        // Needs a connected client; the flush pushes the bytes out at once so that the tests'
        // waits see them sooner.
        last()->write(bytes);
        last()->flush();
    }
    // Lines a connection sent, decoded.
    QStringList lines(qsizetype connection) const
    {
        QStringList out;
        // A connection that never arrived gives an empty list.
        if (connection >= received.size())
            return out;
        // Only pieces that end in CR count as lines, so a line still missing its CR LF is left
        // out.
        for (const QByteArray &l : received[connection].split('\n'))
            if (l.endsWith('\r'))
                out << gbk::decode(l.chopped(1));
        return out;
    }
};

// The lines, and the lines dropped for their length as "<size>:<start>".
QStringList framed(const QList<QByteArray> &chunks, LineFramer &f, QStringList *told)
{
    QStringList out;
    // Every complete line goes to the first callback; each line dropped for its length goes to the
    // second, with its first bytes and its full size.
    for (const QByteArray &c : chunks)
        f.feed(
            c.constData(), c.size(), [&](QByteArrayView l) { out << QString::fromLatin1(l.toByteArray()); },
            [&](QByteArrayView start, qsizetype size) {
                *told << QString::number(size) + u':' + QString::fromLatin1(start.toByteArray());
            });
    return out;
}

} // namespace

class TestSocket : public QObject {
    Q_OBJECT

    static constexpr int kFirstWait = 1000000;
    // Twelve times the first step; doubling goes 2, 4, 8 and then caps here instead of reaching
    // 16.
    static constexpr int kLongestWait = 12000000;

    std::shared_ptr<FakeClock> clock_;
    std::unique_ptr<FakeServer> server_;
    std::unique_ptr<VehicleStore> store_;
    std::unique_ptr<DataConnection> conn_;
    QStringList infos_;
    QStringList status_;

    // The line a reconnect sends after the first login.
    QString relogin() const { return "CS_RELOGIN " + DataConnection::CredentialFields(); }
    // A wait drawn for a back-off step: its upper half.
    static bool inStep(int waitMs, int stepMs) { return waitMs >= stepMs - stepMs / 2 && waitMs <= stepMs; }

    // Connected and logged in at the given level.
    bool login(int level = 3)
    {
        conn_->ConnectAndLogin("dispatcher", "secret");
        // Waits until the server has accepted exactly this one connection and the client is
        // connected; false on timeout.
        if (!QTest::qWaitFor([&] { return server_->clients.size() == 1 && conn_->IsConnected(); }))
            return false;
        // State 2 with a level is the accepted form, so LoggedIn follows and g::UserLevel becomes
        // the level.
        server_->send(QStringLiteral("CS_LOGINREPLAY 2,%1,x\r\n").arg(level).toLatin1());
        return QTest::qWaitFor([&] { return conn_->LoggedIn(); });
    }

private slots:
    void init()
    {
        g::resetAll();
        clock_ = installFakeClock();
        server_ = std::make_unique<FakeServer>();
        QVERIFY(server_->start());
        // The connection reads its host and port from these globals, so they must be set before it
        // connects.
        g::ServerHost = QStringLiteral("127.0.0.1");
        g::DataPort = server_->port();
        store_ = std::make_unique<VehicleStore>();
        conn_ = std::make_unique<DataConnection>(*store_);
        // Long waits: the tests make the attempts themselves.
        conn_->SetRetryDelays(kFirstWait, kLongestWait);
        infos_.clear();
        status_.clear();
        // Collected as "title|text", in the same form the dispatch tests use.
        connect(conn_.get(), &DataConnection::infoMessage, this,
                [this](const QString &t, const QString &x) { infos_ << t + u'|' + x; });
        connect(conn_.get(), &DataConnection::statusText, this, [this](const QString &s) { status_ << s; });
    }
    void cleanup()
    {
        // The connection goes first because it refers to the store, and the server last, so that
        // no socket outlives the server that accepted it.
        conn_.reset();
        store_.reset();
        server_.reset();
    }

    void framer_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("dropped");
        QTest::addColumn<QStringList>("told"); // lines dropped, as "<size>:<first 64 bytes>"
        // 10 bytes of name and 69990 of payload make 70000 bytes.
        const QByteArray big = QByteArray("SS_GPSPOS ") + QByteArray(69990, 'x');
        // The report carries the first 64 bytes: the 10-byte name and 54 "x".
        const QString bigTold = "70000:SS_GPSPOS " + QString(54, u'x');
        // MaxLineBytes is 65536, as the "65537" in the one-byte-too-long row shows.
        const QByteArray max(LineFramer::MaxLineBytes, 'm');
        const QStringList none;
        QTest::newRow("two lines") << QList<QByteArray>{"A\r\nB\r\n"} << QStringList{"A", "B"} << 0 << none;
        // CR and LF arriving in different pieces still end the line.
        QTest::newRow("CR | LF") << QList<QByteArray>{"A\r", "\nB\r\n"} << QStringList{"A", "B"} << 0 << none;
        QTest::newRow("split name") << QList<QByteArray>{"SS_GPS", "POS x", "\r\n"} << QStringList{"SS_GPSPOS x"} << 0
                                    << none;
        // Empty lines between CR LF pairs are skipped, not delivered.
        QTest::newRow("byte by byte") << QList<QByteArray>{"C", "S", "\r", "\n", "\r", "\n", "D", "\r", "\n"}
                                      << QStringList{"CS", "D"} << 0 << none;
        QTest::newRow("empty lines") << QList<QByteArray>{"\r\n\r\nA\r\n\r\n"} << QStringList{"A"} << 0 << none;
        // Only CR followed by LF ends a line; a bare LF or CR stays inside the line.
        QTest::newRow("bare LF and CR stay") << QList<QByteArray>{"A\nB\rC\r\n"} << QStringList{"A\nB\rC"} << 0
                                             << none;
        // The unfinished "B" waits in the buffer and is not delivered.
        QTest::newRow("no end yet") << QList<QByteArray>{"A\r\nB"} << QStringList{"A"} << 0 << none;
        QTest::newRow("longest line") << QList<QByteArray>{max + "\r\n"} << QStringList{QString::fromLatin1(max)} << 0
                                      << none;
        // One byte over the limit drops the line, with its full size of 65537 and its first 64
        // bytes, and the next line still comes through.
        QTest::newRow("one byte too long") << QList<QByteArray>{max + "m\r\nok\r\n"} << QStringList{"ok"} << 1
                                           << QStringList{"65537:" + QString(64, u'm')};
        QTest::newRow("long, in pieces") << QList<QByteArray>{big.left(30000), big.mid(30000, 30000), big.mid(60000),
                                                              "\r\nok\r\n"}
                                         << QStringList{"ok"} << 1 << QStringList{bigTold};
        // The CR at a piece's end and the LF at the next one's start still end the line; the size
        // reported, 70000, leaves them out.
        QTest::newRow("long, CR at a piece's end") << QList<QByteArray>{big + "\r", "\nok\r\n"} << QStringList{"ok"} << 1
                                                   << QStringList{bigTold};
        // The CR is followed by "x", not LF, so both belong to the line: 70000 + 2 = 70002.
        QTest::newRow("long, CR inside at a piece's end")
            << QList<QByteArray>{big + "\r", "x\r\nok\r\n"} << QStringList{"ok"} << 1
            << QStringList{"70002:SS_GPSPOS " + QString(54, u'x')};
        // Each long line is counted and reported separately.
        QTest::newRow("long, then long") << QList<QByteArray>{big, "\r\n", big, "\r\nok\r\n"} << QStringList{"ok"} << 2
                                         << QStringList{bigTold, bigTold};
        QTest::newRow("long, ended in one piece") << QList<QByteArray>{big + "\r\nok\r\n"} << QStringList{"ok"} << 1
                                                  << QStringList{bigTold};
    }
    void framer()
    {
        QFETCH(QList<QByteArray>, chunks);
        LineFramer f;
        QStringList told;
        QTEST(framed(chunks, f, &told), "lines");
        QTEST(int(f.droppedLines()), "dropped");
        QTEST(told, "told");
        // While a line is discarded the buffer holds at most one byte past the limit, so a long
        // line cannot grow memory.
        QVERIFY(f.pendingBytes() <= LineFramer::MaxLineBytes + 1);
    }

    void sendCmdClosed()
    {
        // With no connection the command is refused and reported, and each failed send reports
        // again.
        QVERIFY(!conn_->SendCmd(QStringLiteral("CS_CONTEST")));
        QVERIFY(!conn_->SendCmd(QStringLiteral("CS_CONTEST")));
        QCOMPARE(infos_, (QStringList{"错误|连接已经断开系统将再次尝试连接！", "错误|连接已经断开系统将再次尝试连接！"}));
    }

    void loginLineAndReply()
    {
        QSignalSpy replied(conn_.get(), &DataConnection::loginReplied);
        conn_->ConnectAndLogin("dispatcher", "secret");
        // The first attempt is announced as attempt number 1.
        QCOMPARE(status_, QStringList{"状态：连接已断开，正在尝试第 1 次连接"});
        // The login line has the user name and the password encrypted as hex, then a fixed field.
        QTRY_COMPARE(server_->received.value(0),
                     "$VJQ,LOGIN," + EncryptHex("dispatcher").toLatin1() + "," + EncryptHex("secret").toLatin1()
                         + ",2018.821\r\n");
        // The answer arrives in pieces.
        server_->send("CS_LOGIN");
        QTest::qWait(20);
        server_->send("REPLAY 2,");
        QTest::qWait(20);
        server_->send("2,x\r");
        QTest::qWait(20);
        // Nothing is dispatched until the CR LF completes the line.
        QCOMPARE(replied.count(), 0);
        server_->send("\n");
        QTRY_COMPARE(replied.count(), 1);
        // "2,2,x" gives state 2 and level 2.
        QCOMPARE(conn_->Session().LoginState, 2);
        QCOMPARE(g::UserLevel, 2);
    }

    void sendCmdBytes()
    {
        QVERIFY(login());
        QVERIFY(conn_->SendCmd(QStringLiteral("CS_GPRSMSG 013800000001,请回电话")));
        // A command that contains CR LF or a bare LF is refused and none of it is sent, so it
        // cannot inject a second command.
        QVERIFY(!conn_->SendCmd(QStringLiteral("CS_CONTEST\r\nCS_DELINFO 1")));
        QVERIFY(!conn_->SendCmd(QStringLiteral("CS_CONTEST\nX")));
        QTRY_VERIFY(server_->received[0].endsWith("\r\n"));
        QTRY_VERIFY(server_->received[0].contains("CS_GPRSMSG"));
        // Text is sent GBK-encoded with CR LF appended.
        QVERIFY(server_->received[0].endsWith("CS_GPRSMSG 013800000001," + gbk::encode("请回电话") + "\r\n"));
        QVERIFY(!server_->received[0].contains("DELINFO"));
    }

    void linesReachTheStore()
    {
        QVERIFY(login());
        QByteArray all;
        for (int i = 0; i < 50; ++i) {
            InfoFields f;
            f.vehicleId = QString::number(1000 + i);
            // Terminals T000 to T049, padded so that each id is distinct and has a fixed width.
            f.terminalId = QStringLiteral("T%1").arg(i, 3, 10, QLatin1Char('0'));
            f.plate = QStringLiteral("粤B%1").arg(i, 5, 10, QLatin1Char('0'));
            all += gbk::encode(f.line()) + "\r\n";
        }
        for (int i = 0; i < 50; ++i)
            all += gbk::encode("SS_GPSPOS "
                               + positionPayload(QStringLiteral("T%1").arg(i, 3, 10, QLatin1Char('0')),
                                                 QStringLiteral("114.%1").arg(i), "22.6", "0",
                                                 QStringLiteral("地址%1").arg(i)))
                + "\r\n";
        // Odd-sized packets that cut lines and characters.
        for (qsizetype at = 0; at < all.size(); at += 97)
            server_->send(all.mid(at, 97));
        QTRY_COMPARE(store_->RowCount(), 50);
        QTRY_COMPARE(store_->TerminalNode(u"T049")->Address, QStringLiteral("地址49"));
        for (int i = 0; i < 50; ++i) {
            const RGps *r = store_->Row(i);
            // Rows keep the order in which the CS_INFO lines arrived.
            QCOMPARE(r->PlateNo, QStringLiteral("粤B%1").arg(i, 5, 10, QLatin1Char('0')));
            QCOMPARE(r->Lon, QStringLiteral("114.%1").arg(i));
        }
        // With the fake clock standing still, the contact time is the clock's value once the lines
        // have arrived.
        QCOMPARE(conn_->LastContact(), clock_->t);
    }

    // A line too long is dropped and told once in the operator log, with its
    // size and start; the lines after it go on.
    void badBytesCostTheirLine()
    {
        QStringList log;
        connect(conn_.get(), &DataConnection::logLine, this, [&log](const QString &l) { log << l; });
        QVERIFY(login());
        // The line is 10 bytes of "CS_INFO 1,", 4 bytes of GBK plate, a comma and 70000 "x": 70015
        // bytes. The log's start is those first 15 bytes and 49 "x", 64 bytes in all.
        server_->send("CS_INFO 1," + gbk::encode(QStringLiteral("粤B1")) + ',' + QByteArray(70000, 'x') + "\r\n");
        // Bytes that are not valid GBK still give a line, dispatched with "ok" at its end.
        server_->send("SC_INSTATIONRES \xff\xfe\x81ok\r\n");
        server_->send("SS_INVALID_CMD next\r\n");
        // The dropped line adds no info; these two come from the lines after it.
        QTRY_COMPARE(infos_.size(), 2);
        QVERIFY(infos_[0].startsWith("提示|"));
        QVERIFY(infos_[0].endsWith("ok"));
        QCOMPARE(infos_[1], QStringLiteral("提示|next"));
        QCOMPARE(conn_->DroppedLines(), 1);
        // Only the log lines about an over-long line are kept, and there must be one.
        log = log.filter(QStringLiteral("过长"));
        QCOMPARE(log.size(), 1);
        QCOMPARE(log[0], QStringLiteral("收到的数据行过长（70015字节，超过65536字节），已丢弃：CS_INFO 1,粤B1,") + QString(49, u'x')
                             + QStringLiteral("…"));
    }

    void keepAlive()
    {
        // The interval defaults to 60000 ms, and the timer stays off before login.
        QCOMPARE(conn_->KeepAliveInterval(), 60000);
        QVERIFY(!conn_->KeepAliveActive());
        // 30 ms makes the keep-alive fire often enough to be seen within the wait.
        conn_->SetKeepAliveInterval(30);
        QVERIFY(login());
        QVERIFY(conn_->KeepAliveActive());
        QTRY_VERIFY(server_->lines(0).count("CS_CONTEST") >= 2);
        // Starting a new login stops the keep-alive.
        conn_->BeginLogin();
        QVERIFY(!conn_->KeepAliveActive());
    }

    // A connection that carries nothing for more than 120 s after an echo
    // is closed and opened again, with "CS_RELOGIN".
    void watchdogSilence()
    {
        QVERIFY(login());
        // The server's echo sets LastContact to the fake clock's time.
        server_->send("CS_CONTEST\r\n");
        QTRY_COMPARE(conn_->LastContact(), clock_->t);
        // Exactly 120 s of silence is still allowed: the tick only posts the normal status.
        clock_->advance(120);
        status_.clear();
        conn_->WatchdogTick();
        QCOMPARE(server_->clients.size(), 1);
        QCOMPARE(status_, QStringList{"状态：正常"});
        // At 121 s the watchdog closes the connection and opens a new one.
        clock_->advance(1);
        conn_->WatchdogTick();
        QTRY_COMPARE(server_->clients.size(), 2);
        // The new connection sends only the re-login line, with no fresh login handshake.
        QTRY_COMPARE(server_->lines(1), QStringList{relogin()});
        QTRY_VERIFY(!server_->clients[0] || server_->clients[0]->state() != QAbstractSocket::ConnectedState);
        // The first login counts as attempt 1 and the watchdog's reconnect as 2.
        QCOMPARE(conn_->Session().ReconnectCount, 2);
        // Contact is cleared with the old connection, so the new one starts unseen.
        QVERIFY(!conn_->LastContact().isValid());
        QTRY_COMPARE(status_.value(status_.size() - 1), QStringLiteral("状态：正常"));
        QVERIFY(status_.contains("状态：连接已断开，正在尝试第 2 次连接"));
    }

    // While logged in, a dropped connection is tried again after the first
    // step, each failed attempt doubles the step up to the longest, and a
    // line from the server starts the steps again from the first. Each wait
    // lies in the upper half of its step.
    void reconnectBackOff()
    {
        QVERIFY(login());
        // -1 means no retry is waiting.
        QCOMPARE(conn_->PendingRetryMs(), -1);
        server_->last()->disconnectFromHost();
        QTRY_VERIFY(!conn_->IsConnected());
        // A drop while logged in schedules a retry within the first step, here 500000 to 1000000
        // ms.
        QVERIFY(inStep(conn_->PendingRetryMs(), kFirstWait));
        conn_->WatchdogTick(); // an attempt is already waiting
        QCOMPARE(conn_->Session().ReconnectCount, 1);
        status_.clear();
        // Makes the waiting attempt now rather than when its timer fires.
        conn_->RetryTick();
        QCOMPARE(status_.value(0), QStringLiteral("状态：与服务器断开连接，尝试连接..."));
        QTRY_COMPARE(server_->lines(1), QStringList{relogin()});
        QCOMPARE(conn_->Session().ReconnectCount, 2);
        QCOMPARE(conn_->PendingRetryMs(), -1);
        // A line from the server resets the back-off to the first step.
        server_->send("CS_CONTEST\r\n");
        QTRY_COMPARE(conn_->LastContact(), clock_->t);

        // The server goes away altogether.
        server_->server.close();
        server_->last()->disconnectFromHost();
        QTRY_VERIFY(!conn_->IsConnected());
        QVERIFY(inStep(conn_->PendingRetryMs(), kFirstWait));
        infos_.clear();
        // Doubling from the first step: 2, 4 and 8 million, then 16 million is capped to the
        // longest step for the rest.
        const int steps[] = {2 * kFirstWait, 4 * kFirstWait, 8 * kFirstWait, kLongestWait, kLongestWait};
        for (int step : steps) {
            conn_->RetryTick();
            // A failed attempt is only known once the connect error arrives, and then the next
            // wait is set.
            QTRY_VERIFY(conn_->PendingRetryMs() >= 0);
            QVERIFY2(inStep(conn_->PendingRetryMs(), step),
                     qPrintable(QStringLiteral("%1 for a step of %2").arg(conn_->PendingRetryMs()).arg(step)));
        }
        QCOMPARE(conn_->Session().ReconnectCount, 2 + 5);
        // The re-login line of each failed attempt could not be sent, and that is reported.
        QCOMPARE(infos_, QStringList(5, QStringLiteral("错误|连接已经断开系统将再次尝试连接！")));

        // It comes back.
        QVERIFY(server_->server.listen(QHostAddress::LocalHost, quint16(g::DataPort)));
        conn_->RetryTick();
        QTRY_VERIFY(conn_->IsConnected());
        QTRY_COMPARE(server_->lines(server_->clients.size() - 1), QStringList{relogin()});
        server_->send("CS_CONTEST\r\n");
        QTRY_COMPARE(conn_->LastContact(), clock_->t);
        server_->last()->disconnectFromHost();
        QTRY_VERIFY(!conn_->IsConnected());
        // The server's line reset the steps, so the next drop waits within the first step again.
        QVERIFY(inStep(conn_->PendingRetryMs(), kFirstWait));
    }

    // With the program's own waits, a server that returns after any outage
    // is tried again within 8 s (the login then follows at once), and the
    // clients it dropped together spread their attempts.
    void retriesMeetAReturningServerSoon()
    {
        QVERIFY(login());
        // Switches to the program's real waits; the checks below read them without waiting them
        // out.
        conn_->SetRetryDelays(DataConnection::FirstRetryMs, DataConnection::MaxRetryMs);
        std::vector<std::unique_ptr<VehicleStore>> stores;
        std::vector<std::unique_ptr<DataConnection>> others;
        for (int i = 0; i < 3; ++i) {
            stores.push_back(std::make_unique<VehicleStore>());
            others.push_back(std::make_unique<DataConnection>(*stores.back()));
            others.back()->ConnectAndLogin("dispatcher", "secret");
            // Waits for each new client in turn so that the reply below goes to the right socket.
            QTRY_COMPARE(server_->clients.size(), qsizetype(i + 2));
            QTRY_VERIFY(server_->last() && server_->last()->state() == QAbstractSocket::ConnectedState);
            server_->send("CS_LOGINREPLAY 2,3,x\r\n");
            QTRY_VERIFY(others.back()->LoggedIn());
        }
        // conn_ joins the list so that all four are driven alike; it is moved back into conn_ at
        // the end for cleanup.
        others.insert(others.begin(), std::move(conn_));

        // The server goes away for good: each client's waits over an outage
        // of some minutes (twenty attempts), read as each attempt fails.
        // An attempt that its own timer starts meanwhile is as good.
        server_->server.close();
        // Every connection is closed at once, as when a server fails.
        for (const QPointer<QTcpSocket> &c : std::as_const(server_->clients))
            if (c)
                c->disconnectFromHost();
        QList<QList<int>> waits;
        for (auto &c : others) {
            QTRY_VERIFY(!c->IsConnected() && c->PendingRetryMs() >= 0);
            QList<int> own{c->PendingRetryMs()};
            for (int attempt = 0; attempt < 20; ++attempt) {
                const int before = c->Session().ReconnectCount;
                c->RetryTick();
                // Each tick is exactly one attempt.
                QCOMPARE(c->Session().ReconnectCount, before + 1);
                QTRY_VERIFY(c->PendingRetryMs() >= 0);
                own << c->PendingRetryMs();
            }
            waits << own;
        }
        for (const QList<int> &own : std::as_const(waits)) {
            for (int w : own)
                QVERIFY2(w >= 1000 && w <= 8000, qPrintable(QString::number(w)));
            // Past the first steps every wait is from the longest step.
            for (int w : own.mid(3))
                QVERIFY2(w >= 4000, qPrintable(QString::number(w)));
        }
        // Not in step with each other, nor with themselves.
        for (qsizetype i = 1; i < waits.size(); ++i)
            QVERIFY(waits.at(i) != waits.at(0));
        // At least two different values among the first client's capped waits show that they are
        // drawn, not fixed.
        QVERIFY(QSet<int>(waits.at(0).begin() + 3, waits.at(0).end()).size() > 1);
        conn_ = std::move(others.front());
        others.erase(others.begin());
    }

    // No attempts while nobody is logged in: before the login is answered
    // and after a switch of user.
    void noRetryWhileLoggedOut()
    {
        conn_->ConnectAndLogin("dispatcher", "secret");
        QTRY_VERIFY(server_->clients.size() == 1 && conn_->IsConnected());
        server_->last()->disconnectFromHost();
        QTRY_VERIFY(!conn_->IsConnected());
        // Before the login is answered, a drop schedules no attempt.
        QCOMPARE(conn_->PendingRetryMs(), -1);

        conn_->ConnectAndLogin("dispatcher", "secret");
        QTRY_VERIFY(server_->clients.size() == 2 && conn_->IsConnected());
        server_->send("CS_LOGINREPLAY 2,3,x\r\n");
        QTRY_VERIFY(conn_->LoggedIn());
        server_->last()->disconnectFromHost();
        QTRY_VERIFY(!conn_->IsConnected());
        QVERIFY(inStep(conn_->PendingRetryMs(), kFirstWait));
        conn_->SwitchUser();
        // Switching user cancels the attempt already waiting.
        QCOMPARE(conn_->PendingRetryMs(), -1);
    }

    void watchdogIdleAfterSwitch()
    {
        QVERIFY(login());
        InfoFields f;
        server_->send(gbk::encode(f.line()) + "\r\n");
        QTRY_COMPARE(store_->RowCount(), 1);
        // A server setting that SwitchUser must clear, unlike ReloadAllInfo below.
        g::ServerSettings.add("carinfo", "x");
        conn_->SwitchUser();
        QVERIFY(!conn_->LoggedIn());
        QVERIFY(!conn_->IsConnected());
        // The stored credentials are cleared, so no re-login could be sent.
        QVERIFY(g::LoginUser.isEmpty() && g::LoginPassword.isEmpty());
        QVERIFY(g::ServerSettings.isEmpty());
        QCOMPARE(store_->RowCount(), 0);
        QCOMPARE(conn_->Session().ReconnectCount, 0);
        // Far beyond the 120 s limit, yet the watchdog must not reconnect a switched-out user.
        clock_->advance(1000);
        conn_->WatchdogTick();
        QTest::qWait(50);
        QCOMPARE(conn_->Session().ReconnectCount, 0);
        QCOMPARE(server_->clients.size(), 1);
    }

    // The user's level survives a reconnect, so a level-2 user keeps the
    // companies without vehicles after the server sends the data again.
    void reconnectKeepsLevel()
    {
        QVERIFY(login(2));
        server_->last()->disconnectFromHost();
        QTRY_VERIFY(!conn_->IsConnected());
        conn_->RetryTick();
        QTRY_COMPARE(server_->lines(1), QStringList{relogin()});
        // The re-login resets the login state but keeps g::UserLevel at 2.
        QCOMPARE(conn_->Session().LoginState, -1);
        QCOMPARE(g::UserLevel, 2);
        // Company 7 has no vehicles; at level 2 it survives CS_LOGINEND, which the dispatch test's
        // level 3 removed.
        server_->send(gbk::encode(QStringLiteral("CS_INFO 7,0,空公司\r\nCS_INFO ") + InfoFields().payload()
                                  + QStringLiteral("\r\nCS_LOGINEND\r\n")));
        // The end of the data is answered with the user's name, as in the dispatch test.
        QTRY_VERIFY(server_->lines(1).contains("CS_GETLOGINUSER dispatcher"));
        QVERIFY(store_->CompanyNode("7"));
        QVERIFY(store_->CompanyNode("10"));
    }

    void reconnectDropsQueuedLines()
    {
        conn_->QueueReceivedLine(QStringLiteral("SC_INSTATIONRES a"));
        conn_->QueueReceivedLine(QStringLiteral("SC_INSTATIONRES b"));
        QCOMPARE(conn_->ReceivedLines().size(), 2);
        // Lines queued for the old connection are dropped at once, not dispatched later.
        conn_->Reconnect(g::ServerHost, g::DataPort);
        QCOMPARE(conn_->ReceivedLines().size(), 0);
        QTest::qWait(20);
        QVERIFY(infos_.isEmpty());
    }

    // Each tick drains the queue in order until its budget is spent.
    void dispatchBudget()
    {
        for (int i = 0; i < 100; ++i)
            conn_->QueueReceivedLine(QStringLiteral("SS_INVALID_CMD %1").arg(i));
        // A budget of 0 still dispatches one line per tick, so the queue always moves.
        conn_->SetDispatchBudget(0);
        conn_->DispatchTick();
        QCOMPARE(infos_, QStringList{"提示|0"});
        conn_->DispatchTick();
        QCOMPARE(infos_.size(), 2);
        // A budget of 1000 is enough for all 98 remaining lines in one tick.
        conn_->SetDispatchBudget(1000);
        conn_->DispatchTick();
        QCOMPARE(infos_.size(), 100);
        for (int i = 0; i < 100; ++i)
            QCOMPARE(infos_[i], QStringLiteral("提示|%1").arg(i));
        QVERIFY(conn_->ReceivedLines().isEmpty());
    }

    // A handler that runs the event loop does not see its own line again.
    void nestedEventLoop()
    {
        int nested = 0;
        QStringList seen;
        // The first call runs the event loop, in which the dispatcher timer fires.
        conn_->Hooks().addInfoMessage = [&](const QString &, const QString &t) {
            seen << t;
            if (nested++ == 0)
                QTest::qWait(30); // the dispatcher timer fires inside
        };
        for (int i = 0; i < 5; ++i)
            conn_->QueueReceivedLine(QStringLiteral("SS_INVALID_CMD %1").arg(i));
        // One line per tick, so the nested loop gets several ticks in which a line could be
        // delivered twice.
        conn_->SetDispatchBudget(0);
        QTRY_COMPARE(seen.size(), 5);
        QTest::qWait(20);
        // Each line is seen once and in order, though later lines ran inside the first one's
        // handler.
        QCOMPARE(seen, (QStringList{"0", "1", "2", "3", "4"}));
    }

    void reloadAllInfo()
    {
        QVERIFY(login());
        server_->send(gbk::encode(InfoFields().line()) + "\r\n");
        QTRY_COMPARE(store_->RowCount(), 1);
        g::ServerSettings.add("carinfo", "x");
        // Empties the store but keeps the login and the server settings, unlike SwitchUser.
        conn_->ReloadAllInfo();
        QCOMPARE(store_->RowCount(), 0);
        QCOMPARE(store_->NodeCount(), 0);
        QVERIFY(conn_->LoggedIn());
        QVERIFY(g::ServerSettings.contains("carinfo"));
        // The reload goes over a second connection, which asks for the data again.
        QTRY_COMPARE(server_->lines(1), QStringList{"CS_LOGINGETINFO " + DataConnection::CredentialFields()});
        server_->send(gbk::encode(InfoFields().line()) + "\r\n");
        QTRY_COMPARE(store_->RowCount(), 1);
    }

    void connectFailureReportsLine()
    {
        QTcpServer closed;
        // Takes a free port and closes it, so connecting there is refused.
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const int port = closed.serverPort();
        closed.close();
        conn_->Reconnect(QStringLiteral("127.0.0.1"), port, QStringLiteral("CS_RELOGIN x"));
        // The re-login line cannot be sent after the failed connect, and that is reported once.
        QTRY_COMPARE(infos_, QStringList{"错误|连接已经断开系统将再次尝试连接！"});
        QTest::qWait(50);
        // The wait makes sure no second report follows the first.
        QCOMPARE(infos_.size(), 1);
        // With an empty host the failure is reported at once, without waiting on the event loop.
        conn_->Reconnect(QString(), 0, QStringLiteral("CS_RELOGIN x"));
        QCOMPARE(infos_.size(), 2);
    }
};

// A QCoreApplication event loop without a GUI drives the sockets and timers.
QTEST_GUILESS_MAIN(TestSocket)
#include "tst_connection_socket.moc"
