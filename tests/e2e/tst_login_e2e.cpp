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
#include "common/updatestate.h"
#include "connection/dataconnection.h"
#include "connection/vehiclestore.h"
#include "monitor/vehiclelist.h"
#include "shell/frmmain.h"
#include "shell/logincontroller.h"
#include "support/fakeservices.h"
#include "support/processalive.h"
#include "support/standinclient.h"
#include "widgets/updatenotice.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTreeView>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>

class TestLoginE2E : public QObject {
    Q_OBJECT
    std::shared_ptr<FakeClock> clock_;
    StandInClient client_;
    StandInProcess &standin_ = client_.standin;
    std::shared_ptr<FakePrompts> &prompts_ = client_.prompts;
    // The program the service offers as the update. Started, it waits for a
    // file "go" beside itself (the test makes it once the updater has
    // ended), then writes a line to its standard error and output, which
    // ends it when they are the updater's closed pipes; else it leaves its
    // process id in "started.txt" and runs until a file "stop" appears.
    QTemporaryDir offerDir_;
    const QByteArray offered_ = "#!/bin/sh\n"
                                "d=$(dirname \"$0\")\n"
                                "n=0\n"
                                "while [ ! -e \"$d/go\" ]; do n=$((n+1)); [ $n -gt 1200 ] && exit 3; sleep 0.1; done\n"
                                "echo 'offered build: a line on stderr' >&2 || exit 1\n"
                                "echo 'offered build: a line on stdout' || exit 1\n"
                                "echo $$ > \"$d/started.tmp\" && mv \"$d/started.tmp\" \"$d/started.txt\"\n"
                                "n=0\n"
                                "while [ ! -e \"$d/stop\" ]; do n=$((n+1)); [ $n -gt 1200 ] && exit 0; sleep 0.1; done\n";

    // Set when an update has the client end. The hook is the test object's,
    // so an updater that ends after its test writes to no gone variable.
    bool clientEnded_ = false;

    QString besideClient(const char *name) const { return svc::appDir() + QLatin1String(name); }
    // The offered program in place as the client: its path, or empty when it
    // could not be put there.
    QString oldClientInPlace() const
    {
        const QString client = besideClient("morvek");
        QFile::remove(client);
        return QFile::copy(offerDir_.filePath(QStringLiteral("offered")), client) ? client : QString();
    }
    static QByteArray bytesOf(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(not readable)");
    }
    // The files of an update left in the client's folder.
    static QStringList updateLeftovers()
    {
        QStringList left;
        for (const QString &f : QDir(svc::appDir()).entryList(QDir::Files | QDir::Hidden))
            if (f.startsWith(QLatin1String(".velmora-update")))
                left << f;
        return left;
    }
    // A service of its own with one vehicle and no history, offering the
    // program in `offerFile` (its built-in offer when empty).
    static bool startOfferingService(StandInProcess &service, const QString &db, const QString &offerFile)
    {
        QStringList args{QStringLiteral("--history-days"), QStringLiteral("0"), QStringLiteral("--vehicles"),
                         QStringLiteral("1")};
        if (!offerFile.isEmpty())
            args << QStringLiteral("--update-file") << offerFile;
        return service.start(db, args);
    }
    // "升级" from the login window, against that service, keeping the client.
    void upgradeFrom(const StandInProcess &service)
    {
        frmlogin->show();
        RunUpdaterKeepingClient(frmlogin.data(),
                                QStringLiteral("http://127.0.0.1:%1/dbserver/up/zu Morvek.exe").arg(service.httpPort));
    }
    void touch(const char *name) const
    {
        QFile f(besideClient(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // Readies the offered program's marks for a run.
    void resetOffered() const
    {
        for (const char *name : {"go", "stop", "started.txt"})
            QFile::remove(besideClient(name));
    }
    // Lets an offered program started by the update run to its end.
    void releaseOffered() const
    {
        touch("go");
        touch("stop");
    }
    // The visible notice of a running update, if any.
    static QWidget *updateNotice()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->objectName() == QLatin1String("updatenotice"))
                return w;
        return nullptr;
    }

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
        return client_.login(user, password);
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
        // The updater's wait for a new build to keep running, shortened.
        qputenv("VELMORA_UPDATE_SETTLE_MS", "1500");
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
    void cleanupTestCase()
    {
        EndClientForUpdate() = nullptr;
        client_.stop();
    }
    void init()
    {
        prompts_->shown.clear();
        clientEnded_ = false;
        EndClientForUpdate() = [this] { clientEnded_ = true; };
        // Each test finds the folder without an earlier test's update.
        QDir folder(svc::appDir());
        for (const QString &f : folder.entryList({QStringLiteral(".velmora-update*")}, QDir::Files | QDir::Hidden))
            QVERIFY(folder.remove(f));
    }

    // A test that set up servers of its own leaves the client's settings
    // pointing at the stand-in again, also when it failed half-way.
    void cleanup()
    {
        configure(standin_.httpPort, standin_.dataPort);
        if (frmmain)
            frmmain->Session->loginWaitMs = 10000;
    }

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
        // The login's end put the rows in order once; later rows are
        // appended, so the list has no sort column and shows no sort glyph.
        QCOMPARE(frmmain->VehicleList->sortColumn(), -1);
        QCOMPARE(frmmain->gpslistview->header()->sortIndicatorSection(), -1);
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

    // The service restarts during a session: a settings reload that finds
    // it away keeps the session's settings, and "在线升级" afterwards still
    // has its address.
    void settingsSurviveServiceRestart()
    {
        QVERIFY(frmmain->Connection->LoggedIn());
        QVERIFY(g::ServerSettings.contains(QStringLiteral("updataurl")));
        standin_.stopService();
        frmmain->action(QStringLiteral("N7"))->trigger(); // "更新服务器配置参数"
        QCOMPARE(prompts_->texts(), QStringList{QStringLiteral("无法连接到服务器，网络出现异常")});
        QVERIFY(g::ServerSettings.contains(QStringLiteral("updataurl")));
        QVERIFY(standin_.restart());
        prompts_->shown.clear();

        resetOffered();
        QFile::remove(besideClient("morvek"));
        frmmain->action(QStringLiteral("N51"))->trigger(); // "在线升级"
        QTRY_COMPARE_WITH_TIMEOUT(prompts_->shown.size(), 1, 60000);
        QCOMPARE(prompts_->shown[0].text, QStringLiteral("升级成功，重新启动程序后使用新版本"));
        releaseOffered();
        QTRY_VERIFY_WITH_TIMEOUT(frmmain->Connection->IsConnected() && frmmain->Connection->Session().LoginState == 2,
                                 30000);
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
    }

    // "是" to the version question: the updater fetches the offered program
    // with its digest, replaces the client with it and starts it, then the
    // client ends. The started program outlives the updater, whose output
    // the client read: it writes to its standard error after the updater
    // has ended and goes on running.
    void versionCheckYesUpdatesClient()
    {
        BuildServerUrls();
        resetOffered();
        const QString client = svc::appDir() + QStringLiteral("morvek");
        QVERIFY(QFileInfo(svc::appDir() + QStringLiteral("Update.exe")).isExecutable());
        prompts_->answers.push_back(svc::Answer::Yes);
        CheckVersion(frmlogin);
        QTRY_VERIFY_WITH_TIMEOUT(clientEnded_, 60000);
        QCOMPARE(prompts_->texts(), QStringList{QStringLiteral("发现信息版本是否升级？")});
        QCOMPARE(bytesOf(client), offered_);
        QVERIFY(QFileInfo(client).isExecutable());

        // The updater has ended: the program it started writes now.
        touch("go");
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(besideClient("started.txt")), 20000);
        QFile mark(besideClient("started.txt"));
        QVERIFY(mark.open(QIODevice::ReadOnly));
        const qint64 pid = mark.readAll().trimmed().toLongLong();
        QVERIFY(processRunning(pid));
        touch("stop");
        QTRY_VERIFY_WITH_TIMEOUT(!processRunning(pid), 20000);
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
        const QString text = parameters.startsWith(QLatin1Char('@'))
                                 ? QStringLiteral("http://127.0.0.1:1/up") + parameters.mid(1)
                                 : g::UpdateUrl + g::UpdatePath + parameters;
        RunUpdateAndEnd(frmlogin, text);
        QTRY_COMPARE_WITH_TIMEOUT(prompts_->shown.size(), 1, 60000);
        QVERIFY2(prompts_->shown[0].text.startsWith(shown), qPrintable(prompts_->shown[0].text));
        QVERIFY(!prompts_->shown[0].text.contains(QStringLiteral("velmora-update")));
        QCOMPARE(prompts_->shown[0].caption, QStringLiteral("提示"));
        QVERIFY(!clientEnded_);
    }

    // While the update that replaces the client runs, a notice shows it with
    // the download's progress and no login starts; at its end the notice
    // goes and the client ends without a question.
    void updateRunsWithNoticeAndNoLogin()
    {
        BuildServerUrls();
        resetOffered();
        frmlogin->show();
        frmlogin->loginbut->setEnabled(true);
        frmlogin->usernameedit->setText(QStringLiteral("admin"));
        frmlogin->passwordedit->setText(QStringLiteral("123456"));
        QSignalSpy loginsAsked(frmlogin, &Tfrmlogin::loginRequested);
        RunUpdateAndEnd(frmlogin, g::UpdateUrl + g::UpdatePath + QStringLiteral(" Morvek.exe"));

        QWidget *notice = updateNotice();
        QVERIFY(notice);
        QVERIFY(notice->isModal());
        auto *bar = notice->findChild<QProgressBar *>();
        QVERIFY(bar);
        QSignalSpy progress(bar, &QProgressBar::valueChanged);
        frmlogin->loginbutClick(); // OK, or Enter in the password box
        QCOMPARE(loginsAsked.count(), 0);

        QTRY_VERIFY_WITH_TIMEOUT(clientEnded_, 60000);
        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.last().at(0).toInt(), 100);
        QVERIFY(!updateNotice());
        QCOMPARE(loginsAsked.count(), 0);
        QVERIFY(!frmmain->isVisible());
        QVERIFY2(prompts_->shown.isEmpty(), qPrintable(prompts_->texts().join(QLatin1Char('|'))));
        releaseOffered();
    }

    // "升级" in the login window and "在线升级" in the main menu tell the
    // operator the result; the client goes on running.
    void upgradeButtonsTellResult_data()
    {
        QTest::addColumn<bool>("fromMenu");
        QTest::addColumn<QString>("address"); // "@": the service's own
        QTest::addColumn<QString>("shown");
        QTest::newRow("升级, offered") << false << "@" << "升级成功，重新启动程序后使用新版本";
        QTest::newRow("升级, nothing published") << false << "/none" << "升级失败：没有校验值（";
        QTest::newRow("在线升级, offered") << true << "@" << "升级成功，重新启动程序后使用新版本";
        QTest::newRow("在线升级, no server") << true << "http://127.0.0.1:1/up/zu" << "升级失败：没有校验值（";
        QTest::newRow("在线升级, no address") << true << "" << "升级失败：";
    }
    void upgradeButtonsTellResult()
    {
        QFETCH(bool, fromMenu);
        QFETCH(QString, address);
        QFETCH(QString, shown);
        BuildServerUrls();
        resetOffered();
        QFile::remove(besideClient("morvek"));
        if (fromMenu) {
            g::ServerSettings.clear();
            g::ServerSettings.add(QStringLiteral("updataurl"),
                                  address == QLatin1String("@") ? g::UpdateUrl + g::UpdatePath : address);
            frmmain->action(QStringLiteral("N51"))->trigger();
        } else {
            const QString path = g::UpdatePath;
            if (address != QLatin1String("@"))
                g::UpdatePath = address;
            frmlogin->bsSkinXFormButton1->click();
            g::UpdatePath = path;
        }
        QTRY_COMPARE_WITH_TIMEOUT(prompts_->shown.size(), 1, 60000);
        QVERIFY2(prompts_->shown[0].text.startsWith(shown), qPrintable(prompts_->shown[0].text));
        QCOMPARE(prompts_->shown[0].caption, QStringLiteral("提示"));
        QCOMPARE(QFileInfo::exists(besideClient("morvek")), address == QLatin1String("@"));
        QVERIFY(!clientEnded_);
        releaseOffered();
    }

    // The notice of the update that replaces the client shows the bytes of a
    // download that crawls; "取消", Esc or the window's close stops the
    // updater: the old client stays, nothing is said, the login goes on.
    void updateNoticeCancels_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("取消") << "button";
        QTest::newRow("Esc") << "escape";
        QTest::newRow("close") << "close";
    }
    void updateNoticeCancels()
    {
        QFETCH(QString, how);
        // Publishes a digest, then sends the program 100 bytes every 200 ms.
        QTcpServer slow;
        QVERIFY(slow.listen(QHostAddress::LocalHost));
        connect(&slow, &QTcpServer::newConnection, this, [&] {
            while (QTcpSocket *s = slow.nextPendingConnection())
                connect(s, &QTcpSocket::readyRead, s, [s] {
                    const QByteArray request = s->readAll();
                    if (request.contains(".sha256 ")) {
                        const QByteArray body = QByteArray(64, 'a') + "  Morvek.exe\n";
                        s->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size())
                                 + "\r\nConnection: close\r\n\r\n" + body);
                        s->disconnectFromHost();
                        return;
                    }
                    s->write("HTTP/1.1 200 OK\r\nContent-Length: 10000000\r\n\r\n");
                    auto *t = new QTimer(s);
                    connect(t, &QTimer::timeout, s, [s] { s->write(QByteArray(100, '#')); });
                    t->start(200);
                });
        });
        const QString client = oldClientInPlace();
        QVERIFY(!client.isEmpty());
        frmlogin->show();
        frmlogin->loginbut->setEnabled(true);
        RunUpdateAndEnd(frmlogin, QStringLiteral("http://127.0.0.1:%1/up Morvek.exe").arg(slow.serverPort()));
        QWidget *notice = updateNotice();
        QVERIFY(notice);
        // Of a fixed size: the window manager draws no resize handle along
        // its bottom edge.
        QCOMPARE(notice->minimumSize(), notice->maximumSize());
        auto *bytes = notice->findChild<QLabel *>(QStringLiteral("updatebytes"));
        QVERIFY(bytes);
        QTRY_VERIFY_WITH_TIMEOUT(bytes->text().contains(QStringLiteral(" / 9.5 MB")), 30000);
        const QString first = bytes->text();
        QTRY_VERIFY_WITH_TIMEOUT(bytes->text() != first, 30000); // it moves
        QVERIFY(!frmlogin->loginbut->isEnabled());

        if (how == QLatin1String("button")) {
            auto *cancel = notice->findChild<QPushButton *>(QStringLiteral("updatecancel"));
            QVERIFY(cancel);
            QCOMPARE(cancel->text(), QStringLiteral("取消"));
            cancel->click();
        } else if (how == QLatin1String("escape")) {
            QTest::keyClick(notice, Qt::Key_Escape);
        } else {
            notice->close();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!updateNotice(), 30000);
        QVERIFY(!clientEnded_);
        QVERIFY(!ClientUpdateRunning());
        QVERIFY2(prompts_->shown.isEmpty(), qPrintable(prompts_->texts().join(QLatin1Char('|'))));
        QVERIFY(frmlogin->loginbut->isEnabled());
        QCOMPARE(bytesOf(client), offered_);
        QVERIFY2(updateLeftovers().isEmpty(), qPrintable(updateLeftovers().join(QLatin1Char(' '))));
    }

    // "升级" against a service that offers a placeholder script, a Windows
    // program, a build that dies at once, or the real client built beside
    // the stand-in: only the real build stays installed; after the others
    // the old client is back and the operator is told why.
    void upgradeInstallsOnlyARunningBuild_data()
    {
        QTest::addColumn<QByteArray>("offered"); // empty: the stand-in's own offer
        QTest::addColumn<QString>("shown");
        QTest::newRow("placeholder") << QByteArray("#!/bin/sh\n# the client build 900\nexit 0\n")
                                     << "升级失败：新版本启动后随即退出（退出码 0），已恢复原程序";
        QTest::newRow("Windows program") << QByteArray("MZ\x90\x00" + QByteArray(1000, '\0'))
                                         << "不是本机可运行的程序，文件未替换";
        QTest::newRow("dies at once")
            << QByteArray("#!/bin/sh\necho 'morvek: error while loading shared libraries' >&2\nexit 127\n")
            << "升级失败：新版本启动后随即退出（退出码 127），已恢复原程序";
        QTest::newRow("real build") << QByteArray() << "升级成功，重新启动程序后使用新版本";
    }
    void upgradeInstallsOnlyARunningBuild()
    {
        QFETCH(QByteArray, offered);
        QFETCH(QString, shown);
        QString offerFile;
        if (!offered.isEmpty()) {
            QFile f(offerDir_.filePath(QStringLiteral("offer-%1").arg(QTest::currentDataTag())));
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(offered) == offered.size());
            offerFile = f.fileName();
        }
        StandInProcess service;
        QVERIFY(startOfferingService(
            service, offerDir_.filePath(QStringLiteral("service-%1.sqlite").arg(QTest::currentDataTag())), offerFile));
        const QString client = oldClientInPlace();
        QVERIFY(!client.isEmpty());
        upgradeFrom(service);
        QTRY_COMPARE_WITH_TIMEOUT(prompts_->shown.size(), 1, 120000);
        QVERIFY2(prompts_->shown[0].text.contains(shown), qPrintable(prompts_->shown[0].text));
        const QByteArray now = bytesOf(client);
        const QStringList left = QDir(svc::appDir()).entryList({QStringLiteral(".velmora-update*")},
                                                               QDir::Files | QDir::Hidden, QDir::Name);
        if (offered.isEmpty()) {
            QVERIFY(now.startsWith("\x7f" "ELF"));
            QVERIFY(QFileInfo(client).isExecutable());
            // The old client stays until the new build has logged in.
            QCOMPARE(left.size(), 2);
            QCOMPARE(left.at(0), QStringLiteral(".velmora-update-journal"));
            QCOMPARE(bytesOf(svc::appDir() + left.at(1)), offered_);
        } else {
            QCOMPARE(now, offered_);
            QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char(' '))));
        }
    }

    // An update that another client in the same folder runs: "升级",
    // "在线升级" and "是" to the version question say so and start nothing.
    void updateOfAnotherClientIsSaid_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("升级") << "button";
        QTest::newRow("在线升级") << "menu";
        QTest::newRow("version check") << "version";
    }
    void updateOfAnotherClientIsSaid()
    {
        QFETCH(QString, how);
        BuildServerUrls();
        const QString client = oldClientInPlace();
        QVERIFY(!client.isEmpty());
        // The other client's updater: it holds the folder until killed.
        QProcess other;
        other.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"),
                                                QStringLiteral("exec 9<\"$0\" && flock 9 && exec sleep 60"),
                                                svc::appDir()});
        QVERIFY(other.waitForStarted());
        const auto endOther = qScopeGuard([&other] {
            other.kill();
            other.waitForFinished();
        });
        QTRY_VERIFY_WITH_TIMEOUT(upd::UpdateRunningIn(svc::appDir()), 10000);
        frmlogin->show();
        if (how == QLatin1String("button")) {
            frmlogin->bsSkinXFormButton1->click();
        } else if (how == QLatin1String("menu")) {
            g::ServerSettings.clear();
            g::ServerSettings.add(QStringLiteral("updataurl"), g::UpdateUrl + g::UpdatePath);
            frmmain->action(QStringLiteral("N51"))->trigger();
        } else {
            RunUpdateAndEnd(frmlogin, g::UpdateUrl + g::UpdatePath + QStringLiteral(" Morvek.exe"));
        }
        QTRY_COMPARE_WITH_TIMEOUT(prompts_->shown.size(), 1, 30000);
        QCOMPARE(prompts_->shown[0].text, QStringLiteral("正在升级，请稍候"));
        QVERIFY(!clientEnded_);
        QVERIFY(!updateNotice());
        QCOMPARE(bytesOf(client), offered_);
        if (frmlogin->loginbut)
            frmlogin->loginbut->setEnabled(true);
    }

    // A client start finds an update in its folder: one that runs is said
    // and left alone; one whose updater was interrupted is undone and said.
    void clientStartFindsTheUpdate_data()
    {
        QTest::addColumn<bool>("updaterRuns");
        QTest::addColumn<bool>("fifo"); // a FIFO in place of the journal
        QTest::addColumn<QString>("shown");
        QTest::newRow("an updater runs") << true << false << "本程序正在升级，升级结束后请重新启动程序";
        QTest::newRow("an updater was interrupted") << false << false << "升级未完成（升级程序被中断），已恢复原程序";
        QTest::newRow("a FIFO as the journal") << false << true << "升级记录 %1 不是普通文件，已删除";
    }
    void clientStartFindsTheUpdate()
    {
        QFETCH(bool, updaterRuns);
        QFETCH(bool, fifo);
        QFETCH(QString, shown);
        shown = shown.arg(upd::Journal::pathIn(svc::appDir()));
        // An update half done: the new build in place, the old one kept.
        const QString client = besideClient("morvek");
        const QString kept = besideClient(".velmora-update-old-1-0");
        QFile::remove(client);
        QVERIFY(QFile::copy(offerDir_.filePath(QStringLiteral("offered")), kept));
        QFile fresh(client);
        QVERIFY(fresh.open(QIODevice::WriteOnly) && fresh.write("#!/bin/sh\n# new build\n") > 0);
        fresh.close();
        upd::Journal j;
        j.target = client;
        j.kept = kept;
        j.oldId = upd::FileId::of(kept);
        j.newId = upd::FileId::of(client);
        j.updater = {1 << 30, 1}; // an updater long gone
        QVERIFY(j.write(svc::appDir()));
        if (fifo) {
            QVERIFY(QFile::remove(upd::Journal::pathIn(svc::appDir())));
            QCOMPARE(::mkfifo(QFile::encodeName(upd::Journal::pathIn(svc::appDir())).constData(), 0644), 0);
        }
        QProcess updater; // holds the folder as an updater does
        if (updaterRuns) {
            updater.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"),
                                                      QStringLiteral("exec 9<\"$0\" && flock 9 && exec sleep 60"),
                                                      svc::appDir()});
            QVERIFY(updater.waitForStarted());
            QTRY_VERIFY_WITH_TIMEOUT(upd::UpdateRunningIn(svc::appDir()), 10000);
        }
        const auto endUpdater = qScopeGuard([&updater] {
            updater.kill();
            updater.waitForFinished();
        });

        QCOMPARE(CheckUpdateAtStart(), QString()); // this program is not the build taken out
        QCOMPARE(prompts_->texts(), QStringList{shown});
        QFile now(client);
        QVERIFY(now.open(QIODevice::ReadOnly));
        QCOMPARE(now.readAll() == offered_, !updaterRuns && !fifo);
        QCOMPARE(QFileInfo::exists(upd::Journal::pathIn(svc::appDir())), updaterRuns);
    }

    // The updater killed outright while it tries the new build out (the
    // client's own kill of an updater that does not end): its trial ends
    // with it, the client puts the old program back and says so.
    void killedUpdaterIsUndone()
    {
        QTemporaryDir marks;
        QVERIFY(marks.isValid());
        const QString pidFile = marks.filePath(QStringLiteral("trial"));
        const QByteArray trial = "#!/bin/sh\necho $$ > '" + QFile::encodeName(pidFile) + ".tmp' && mv '"
                                 + QFile::encodeName(pidFile) + ".tmp' '" + QFile::encodeName(pidFile)
                                 + "'\nexec sleep 120\n";
        QFile f(marks.filePath(QStringLiteral("offer")));
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(trial) == trial.size());
        f.close();
        StandInProcess service;
        QVERIFY(startOfferingService(service, marks.filePath(QStringLiteral("service.sqlite")), f.fileName()));
        const QString client = oldClientInPlace();
        QVERIFY(!client.isEmpty());
        upgradeFrom(service);
        qint64 trialPid = 0;
        const auto pidIn = [](const QString &path) {
            QFile p(path);
            return p.open(QIODevice::ReadOnly) ? p.readAll().trimmed().toLongLong() : qint64(0);
        };
        QTRY_VERIFY_WITH_TIMEOUT((trialPid = pidIn(pidFile)) > 0, 60000);
        // The updater: this process's child that runs "Update.exe".
        qint64 updater = 0;
        for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray line = stat.readAll();
            const qsizetype close = line.lastIndexOf(')');
            if (line.contains("(Update.exe)") && close > 0
                && line.mid(close + 4).split(' ').value(0).toLongLong() == QCoreApplication::applicationPid())
                updater = entry.toLongLong();
        }
        QVERIFY(updater > 0);
        QVERIFY(::kill(pid_t(updater), SIGKILL) == 0);

        QTRY_COMPARE_WITH_TIMEOUT(prompts_->shown.size(), 2, 30000);
        QCOMPARE(prompts_->shown[0].text, QStringLiteral("升级未完成（升级程序被中断），已恢复原程序"));
        QVERIFY2(prompts_->shown[1].text.startsWith(QStringLiteral("升级失败：")), qPrintable(prompts_->shown[1].text));
        QTRY_VERIFY_WITH_TIMEOUT(!processRunning(trialPid), 30000);
        QCOMPARE(bytesOf(client), offered_);
        QVERIFY2(updateLeftovers().isEmpty(), qPrintable(updateLeftovers().join(QLatin1Char(' '))));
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
    }

    // Last, as it ends the session for good: an update that ends while a
    // session is open closes it without the exit question.
    void updateEndsSessionWithoutQuestion()
    {
        configure(standin_.httpPort, standin_.dataPort);
        QVERIFY(login("admin", "123456"));
        QVERIFY(frmmain->isVisible());
        BuildServerUrls();
        resetOffered();
        prompts_->shown.clear();
        RunUpdateAndEnd(frmlogin, g::UpdateUrl + g::UpdatePath + QStringLiteral(" Morvek.exe"));
        QTRY_VERIFY_WITH_TIMEOUT(clientEnded_, 60000);
        QVERIFY(!frmmain->isVisible());
        QVERIFY(!frmlogin || !frmlogin->isVisible());
        QVERIFY2(prompts_->shown.isEmpty(), qPrintable(prompts_->texts().join(QLatin1Char('|'))));
        QVERIFY(frmmain->exitConfirmed()); // the closing steps ran
        releaseOffered();
    }
};

QTEST_MAIN(TestLoginE2E)
#include "tst_login_e2e.moc"
