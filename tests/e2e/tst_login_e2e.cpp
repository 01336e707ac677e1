// The client against the stand-in service on loopback: login, the fleet's
// records, offline notices, reconnecting after the data server went away,
// the login's failures, and an update offered by the service.

#include "app/frmlogin.h"
#include "app/startup.h"
#include "app/versioncheck.h"
#include "common/config.h"
#include "common/des.h"
#include "common/globals.h"
#include "common/http.h"
#include "common/services.h"
#include "connection/dataconnection.h"
#include "connection/vehiclestore.h"
#include "monitor/vehiclelist.h"
#include "shell/frmmain.h"
#include "shell/logincontroller.h"
#include "support/fakeservices.h"
#include "support/standinclient.h"

#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTreeView>
#include <QtTest>

class TestLoginE2E : public QObject {
    Q_OBJECT
    std::shared_ptr<FakeClock> clock_;
    StandInClient client_;
    StandInProcess &standin_ = client_.standin;
    std::shared_ptr<FakePrompts> &prompts_ = client_.prompts;
    // The program the service offers as the update: it leaves a mark beside
    // itself when it is started.
    QTemporaryDir offerDir_;
    const QByteArray offered_ = "#!/bin/sh\necho started > \"$(dirname \"$0\")/started.txt\"\n";

    void configure(int httpPort, int dataPort)
    {
        WriteConfig("serverip", "127.0.0.1");
        WriteConfig("dbserverport", QString::number(httpPort));
        WriteConfig("serverport", QString::number(dataPort));
    }
    // As from the login window, which is shown while the attempt runs.
    bool login(const QString &user, const QString &password)
    {
        frmlogin->show();
        QSignalSpy ok(frmmain, &Tfrmmain::loggedIn);
        QSignalSpy failed(frmmain, &Tfrmmain::loginFailed);
        frmmain->Session->Login(user, password);
        (void)QTest::qWaitFor([&] { return ok.count() + failed.count() > 0; }, 40000);
        return ok.count() > 0;
    }

    // Every message shown had the login window for its owner: the login
    // window stays on top, so a box owned by the hidden main window would
    // open under it.
    bool messagesOverLoginWindow() const
    {
        for (const auto &s : prompts_->shown)
            if (!s.parent || s.parent->window() != frmlogin.data())
                return false;
        return !prompts_->shown.isEmpty();
    }

private Q_SLOTS:
    void initTestCase()
    {
        Tfrmlogin::versionCheckEnabled = false;
        QVERIFY(offerDir_.isValid());
        QFile offer(offerDir_.filePath(QStringLiteral("offered")));
        QVERIFY(offer.open(QIODevice::WriteOnly) && offer.write(offered_) == offered_.size());
        offer.close();
        QVERIFY2(client_.start({"--rate", "20", "--update-build", "900", "--update-file", offer.fileName()},
                               [this] {
                                   clock_ = std::make_shared<FakeClock>();
                                   clock_->t = QDateTime::currentDateTime();
                                   svc::setClock(clock_);
                               }),
                 qPrintable(client_.error));
    }
    void cleanupTestCase() { client_.stop(); }
    void init() { prompts_->shown.clear(); }

    void wrongPasswordShowsServerMessage()
    {
        QVERIFY(!login("admin", "wrong-password"));
        QCOMPARE(prompts_->texts(), QStringList{QStringLiteral("用户名或密码错误")});
        QVERIFY(messagesOverLoginWindow());
        QVERIFY(!frmmain->isVisible());
    }

    void loginFillsRecordsAndFollowsTheFleet()
    {
        QVERIFY(login("admin", "123456"));
        QVERIFY(prompts_->shown.isEmpty());
        QVERIFY(frmmain->isVisible());
        QCOMPARE(g::UserLevel, 1);
        VehicleStore *store = frmmain->Store;
        QTRY_VERIFY_WITH_TIMEOUT(store->RowCount() > 10, 15000);
        // Positions move the rows.
        const PGps first = store->Row(0);
        const QString tid = first->TerminalId;
        QVERIFY(!standin_.control("op=report&tid=" + tid).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!store->Row(store->RowOfTerminal(tid))->GpsTime.isEmpty(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(store->Row(store->RowOfTerminal(tid))->OnlineState, QStringLiteral("在线"), 10000);
        // An offline notice marks its row.
        standin_.control("op=offline&tid=" + tid);
        QTRY_COMPARE_WITH_TIMEOUT(store->Row(store->RowOfTerminal(tid))->OnlineState, QStringLiteral("离线"), 10000);
        QCOMPARE(frmmain->StatusPanel0->text(), QStringLiteral("状态：正常"));
        // The login's end sorted the list by time, newest first.
        QCOMPARE(frmmain->VehicleList->sortColumn(), 1);
        QCOMPARE(frmmain->VehicleList->sortOrder(), Qt::DescendingOrder);
        QCOMPARE(frmmain->gpslistview->header()->sortIndicatorSection(), 1);
    }

    // "更新服务器配置参数" after a login whose password was not remembered:
    // the settings come back with the session's credentials.
    void settingsReloadWithoutRememberedPassword()
    {
        QVERIFY(frmmain->Connection->LoggedIn());
        QCOMPARE(ReadConfig("password"), QString());
        g::ServerSettings.clear();
        frmmain->action(QStringLiteral("N7"))->trigger();
        QVERIFY2(prompts_->shown.isEmpty(), qPrintable(prompts_->texts().join(QLatin1Char('|'))));
        QVERIFY(g::ServerSettings.contains(QStringLiteral("picaddr")));
    }

    // After a short drop of the data server the client is back, logged in
    // again, within 10 s of the server's return, without any watchdog tick
    // or passing of the program's clock.
    void reconnectsAfterDataServerRestart()
    {
        QVERIFY(frmmain->Connection->LoggedIn());
        QVERIFY(!standin_.control("op=stop-data").isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!frmmain->Connection->IsConnected(), 10000);
        // The first attempt, a few seconds after the drop, finds no server.
        const int before = frmmain->Connection->Session().ReconnectCount;
        QTRY_VERIFY_WITH_TIMEOUT(frmmain->Connection->Session().ReconnectCount > before, 10000);
        QTest::qWait(500);
        QVERIFY(!standin_.control("op=start-data").isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(frmmain->Connection->IsConnected()
                                     && frmmain->Connection->Session().LoginState == 2,
                                 10000);
        QCOMPARE(frmmain->StatusPanel0->text(), QStringLiteral("状态：正常"));
    }

    void exactLoginLineAndSilentServer()
    {
        // A data server of the test's own: it records the login line and never answers.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        QByteArray received;
        QList<QTcpSocket *> peers;
        connect(&silent, &QTcpServer::newConnection, this, [&] {
            while (QTcpSocket *s = silent.nextPendingConnection()) {
                peers << s;
                connect(s, &QTcpSocket::readyRead, this, [s, &received] { received += s->readAll(); });
            }
        });
        configure(standin_.httpPort, silent.serverPort());
        frmmain->Session->loginWaitMs = 1500;
        QVERIFY(!login("admin", "123456"));
        QCOMPARE(prompts_->texts(), QStringList{QStringLiteral("连接服务器超时，请进检查网络")});
        QVERIFY(messagesOverLoginWindow());
        QVERIFY(received.startsWith("$VJQ,LOGIN,"));
        QVERIFY(received.contains(",2018.821\r\n"));
        const QList<QByteArray> fields = received.trimmed().split(',');
        QCOMPARE(fields.size(), 5);
        QCOMPARE(QString::fromLatin1(fields.at(2)), EncryptHex("admin"));
        QCOMPARE(QString::fromLatin1(fields.at(3)), EncryptHex("123456"));
        frmmain->Session->loginWaitMs = 10000;
        configure(standin_.httpPort, standin_.dataPort);
    }

    // "SC_OK" while the login waits sets LoggedIn and ends the wait: the
    // state is not an accepted one, so the login fails at once.
    void scOkDuringLoginWait()
    {
        QTcpServer answering;
        QVERIFY(answering.listen(QHostAddress::LocalHost));
        connect(&answering, &QTcpServer::newConnection, this, [&] {
            while (QTcpSocket *s = answering.nextPendingConnection())
                connect(s, &QTcpSocket::readyRead, s, [s] {
                    s->readAll();
                    s->write("SC_OK\r\n");
                });
        });
        configure(standin_.httpPort, answering.serverPort());
        frmmain->Session->loginWaitMs = 30000;
        QVERIFY(!login("admin", "123456"));
        QCOMPARE(prompts_->texts(), QStringList{QStringLiteral("登录失败！")});
        QVERIFY(messagesOverLoginWindow());
        QVERIFY(!frmmain->Connection->LoggedIn());
        frmmain->Session->loginWaitMs = 10000;
        configure(standin_.httpPort, standin_.dataPort);
    }

    // A refusal of the login query shows its box, also with an empty text.
    void refusalWithEmptyMessage()
    {
        QTcpServer http;
        QVERIFY(http.listen(QHostAddress::LocalHost));
        connect(&http, &QTcpServer::newConnection, this, [&] {
            while (QTcpSocket *s = http.nextPendingConnection())
                connect(s, &QTcpSocket::readyRead, s, [s] {
                    s->readAll();
                    const QByteArray body = "<root><resultCode>0</resultCode><msg></msg></root>";
                    s->write("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: "
                             + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                    s->disconnectFromHost();
                });
        });
        configure(http.serverPort(), standin_.dataPort);
        QVERIFY(!login("admin", "123456"));
        QCOMPARE(prompts_->shown.size(), 1);
        QVERIFY(prompts_->shown[0].text.isEmpty());
        QCOMPARE(prompts_->shown[0].caption, QStringLiteral("提示"));
        QCOMPARE(prompts_->shown[0].buttons, svc::Buttons::OkCancel);
        QVERIFY(messagesOverLoginWindow());
        configure(standin_.httpPort, standin_.dataPort);
    }

    // The answer "3" to the run's first login makes the client log in once
    // more by itself; "3" to that one, or to any later login, ends in
    // "登录失败！".
    void answerThreeLogsInOnceMore_data()
    {
        QTest::addColumn<int>("attemptsBefore");
        QTest::addColumn<int>("loginLines");
        QTest::newRow("first login of the run") << 0 << 2;
        QTest::newRow("a later login") << 1 << 1;
    }
    void answerThreeLogsInOnceMore()
    {
        QFETCH(int, attemptsBefore);
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        int logins = 0;
        connect(&server, &QTcpServer::newConnection, this, [&] {
            while (QTcpSocket *s = server.nextPendingConnection()) {
                auto buffer = std::make_shared<QByteArray>();
                connect(s, &QTcpSocket::readyRead, s, [s, buffer, &logins] {
                    *buffer += s->readAll();
                    qsizetype end;
                    while ((end = buffer->indexOf("\r\n")) >= 0) {
                        const QByteArray line = buffer->left(end);
                        buffer->remove(0, end + 2);
                        if (line.startsWith("$VJQ,LOGIN,")) {
                            ++logins;
                            s->write("CS_LOGINREPLAY 3\r\n");
                        }
                    }
                });
            }
        });
        configure(standin_.httpPort, server.serverPort());
        frmmain->Session->LoginAttempts = attemptsBefore;
        QVERIFY(!login("admin", "123456"));
        QCOMPARE(prompts_->texts(), QStringList{QStringLiteral("登录失败！")});
        QTEST(logins, "loginLines");
        QVERIFY(!frmmain->Connection->LoggedIn());
        configure(standin_.httpPort, standin_.dataPort);
    }

    // "是" to the version question: the updater fetches the offered program
    // with its digest, replaces the client with it and starts it, then the
    // client ends.
    void versionCheckYesUpdatesClient()
    {
        BuildServerUrls();
        const QString client = svc::appDir() + QStringLiteral("morvek");
        const QString mark = svc::appDir() + QStringLiteral("started.txt");
        QVERIFY(QFileInfo(svc::appDir() + QStringLiteral("Update.exe")).isExecutable());
        bool ended = false;
        EndClientForUpdate() = [&ended] { ended = true; };
        prompts_->answers.push_back(svc::Answer::Yes);
        CheckVersion(frmlogin);
        QTRY_VERIFY_WITH_TIMEOUT(ended, 60000);
        QCOMPARE(prompts_->texts(), QStringList{QStringLiteral("发现信息版本是否升级？")});
        QFile replaced(client);
        QVERIFY(replaced.open(QIODevice::ReadOnly));
        QCOMPARE(replaced.readAll(), offered_);
        QVERIFY(QFileInfo(client).isExecutable());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(mark), 20000); // started again by the updater
    }

    // An update that fails is shown in the system's words, and the client
    // goes on running.
    void updateFailureShown_data()
    {
        QTest::addColumn<QString>("parameters"); // after UpdateUrl + UpdatePath
        QTest::addColumn<QString>("shown");
        QTest::newRow("nothing published there") << "/none Morvek.exe" << "升级失败：没有校验值（";
        QTest::newRow("no such server") << "@ Morvek.exe" << "升级失败：";
    }
    void updateFailureShown()
    {
        QFETCH(QString, parameters);
        QFETCH(QString, shown);
        BuildServerUrls();
        bool ended = false;
        EndClientForUpdate() = [&ended] { ended = true; };
        const QString text = parameters.startsWith(QLatin1Char('@'))
                                 ? QStringLiteral("http://127.0.0.1:1/up") + parameters.mid(1)
                                 : g::UpdateUrl + g::UpdatePath + parameters;
        RunUpdateAndEnd(frmlogin, text);
        QTRY_COMPARE_WITH_TIMEOUT(prompts_->shown.size(), 1, 60000);
        QVERIFY2(prompts_->shown[0].text.startsWith(shown), qPrintable(prompts_->shown[0].text));
        QVERIFY(!prompts_->shown[0].text.contains(QStringLiteral("velmora-update")));
        QCOMPARE(prompts_->shown[0].caption, QStringLiteral("提示"));
        QVERIFY(!ended);
    }

    void noQueryServer()
    {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const int port = closed.serverPort();
        closed.close();
        configure(port, standin_.dataPort);
        QVERIFY(!login("admin", "123456"));
        QCOMPARE(prompts_->texts(), QStringList{QStringLiteral("无法连接到服务器，网络出现异常")});
        QVERIFY(messagesOverLoginWindow());
        configure(standin_.httpPort, standin_.dataPort);
    }
};

QTEST_MAIN(TestLoginE2E)
#include "tst_login_e2e.moc"
