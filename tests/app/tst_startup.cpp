// Start-up in a program folder, the column layout, the exit question, what
// the rights show, the version check and the map redraw queue.

#include "app/frmappinit.h"
#include "app/frmlogin.h"
#include "app/startup.h"
#include "app/versioncheck.h"
#include "common/config.h"
#include "common/gbk.h"
#include "common/globals.h"
#include "common/services.h"
#include "common/updatestate.h"
#include "connection/vehiclestore.h"
#include "maps/frmmap.h"
#include "shell/frmmain.h"
#include "shell/logincontroller.h"
#include "shell/mapcoordinator.h"
#include "widgets/widgetprompts.h"
#include "widgets/windowopeners.h"
#include "support/fakeservices.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QDialogButtonBox>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFile>
#include <QLibraryInfo>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QtTest>

// A map view that records the vehicles it is asked to draw.
class RecordingMap : public Tfrmmap {
public:
    QStringList drawn;
    void ShowVehicle(PGps row, bool, bool) override { drawn << row->TerminalId; }
};

// Answers every GET with `body` as plain text (with `status`, 200 unless
// set) and counts the requests.
class TextServer : public QTcpServer {
public:
    QByteArray body;
    QByteArray status = "200 OK";
    int asked = 0;
    QByteArray lastPath;
    TextServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = nextPendingConnection()) {
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    const QByteArray request = s->readAll();
                    if (!request.contains("\r\n\r\n"))
                        return;
                    ++asked;
                    lastPath = request.split(' ').value(1);
                    s->write("HTTP/1.1 " + status + "\r\nContent-Type: text/plain\r\nContent-Length: "
                             + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                    s->disconnectFromHost();
                });
            }
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(serverPort()); }
};

class TestStartup : public QObject {
    Q_OBJECT
    std::shared_ptr<FakePrompts> prompts_;
    std::unique_ptr<QTemporaryDir> dir_;

    QString file(const QString &rel) const { return dir_->filePath(rel); }
    QByteArray read(const QString &rel) const
    {
        QFile f(file(rel));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void write(const QString &rel, const QByteArray &bytes)
    {
        QFile f(file(rel));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    std::unique_ptr<Tfrmmain> start()
    {
        ResetConfigFiles();
        g::resetAll();
        InitApplication();
        svc::setPrompts(prompts_);
        return std::make_unique<Tfrmmain>();
    }

private Q_SLOTS:
    void init()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        svc::setAppDir(dir_->path());
        prompts_ = std::make_shared<FakePrompts>();
    }

    void firstAndSecondStart()
    {
        start();
        QCOMPARE(read("config.properties"), QByteArray("[sys]\r\nautoPos=0\r\ncity=\r\nshowdlg=1\r\n"));
        for (const char *d : {"data", "res/css", "res/images", "res/video", "sound", "res/map"})
            QVERIFY2(QFileInfo(file(d)).isDir(), d);
        for (const char *f : {"Update.exe", "res/Show.html", "res/images/bg.jpg", "res/css/style.css",
                              "sound/alarm.wav", "sound/online.wav", "res/video/video.html",
                              "res/map/mapres/images/car2/alarm.gif"})
            QVERIFY2(QFileInfo(file(f)).size() > 0, f);
        QVERIFY(QFileInfo(file("Update.exe")).isExecutable());
        QVERIFY(!QFileInfo::exists(file("res/map/mapres/images/car2/poi.ico")));

        start();
        QVERIFY(QFileInfo(file("res/map/mapres/images/car2/poi.ico")).size() > 0);
        QCOMPARE(read("config.properties"), QByteArray("[sys]\r\nautoPos=0\r\ncity=\r\nshowdlg=1\r\n"));
    }

    // Qt's own dialogs and buttons speak Chinese from the start.
    void qtTextsInChinese()
    {
        if (!QFileInfo::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath)
                               + QStringLiteral("/qtbase_zh_CN.qm")))
            QSKIP("Qt's Chinese translations (package qt6-translations-l10n) are not installed");
        start();
        QCOMPARE(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("查找范围："));
        QDialogButtonBox buttons(QDialogButtonBox::Save | QDialogButtonBox::Cancel);
        QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
        QCOMPARE(buttons.button(QDialogButtonBox::Save)->text(), QStringLiteral("保存"));
    }

    // Under a system locale that is not Chinese (this test runs with
    // LANG=C.UTF-8), the file dialogs list sizes, types and dates in Chinese.
    void fileDialogListInChinese()
    {
        start();
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("sub")));
        {
            QFile f(folder.filePath(QStringLiteral("a.txt")));
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(QByteArray(33, 'x')) == 33);
        }
        WidgetPrompts prompts;
        QStringList headers;
        QList<QStringList> rows;
        QTimer poll;
        QElapsedTimer waited;
        waited.start();
        connect(&poll, &QTimer::timeout, this, [&] {
            auto *dlg = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dlg)
                return;
            auto *view = dlg->findChild<QTreeView *>(QStringLiteral("treeView"));
            if (view && view->model() && view->model()->rowCount(view->rootIndex()) >= 2) {
                const QAbstractItemModel *m = view->model();
                for (int c = 0; c < 4; ++c)
                    headers << m->headerData(c, Qt::Horizontal).toString();
                for (int r = 0; r < m->rowCount(view->rootIndex()); ++r) {
                    QStringList row;
                    for (int c = 0; c < 4; ++c)
                        row << m->index(r, c, view->rootIndex()).data().toString();
                    rows << row;
                }
                dlg->reject();
            } else if (waited.elapsed() > 20000) {
                dlg->reject();
            }
        });
        poll.start(100);
        QCOMPARE(prompts.openFileName(nullptr, QStringLiteral("打开"), folder.path(), QString()), QString());
        poll.stop();
        QCOMPARE(rows.size(), 2);
        std::sort(rows.begin(), rows.end());
        QCOMPARE(rows[0].mid(0, 3), (QStringList{QStringLiteral("a.txt"), QStringLiteral("33 字节"),
                                                QStringLiteral("TXT 文件")}));
        QCOMPARE(rows[1].mid(0, 3), (QStringList{QStringLiteral("sub"), QString(), QStringLiteral("文件夹")}));
        static const QRegularExpression date(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d$"));
        for (const QStringList &row : rows)
            QVERIFY2(date.match(row[3]).hasMatch(), qPrintable(row[3]));
        QCOMPARE(headers, (QStringList{QStringLiteral("名称"), QStringLiteral("大小"), QStringLiteral("类型"),
                                      QStringLiteral("修改日期")}));
    }

    // "切换用户" closes what the last user opened, so the next one (who may
    // hold fewer rights) starts from new windows; the login window shows.
    void switchOfUserClosesTheLastUsersWindows()
    {
        ResetConfigFiles();
        g::resetAll();
        InitApplication();
        svc::setPrompts(prompts_);
        CreateStartupWindows();
        frmmain->show(); // as after a login
        QPointer<QWidget> fences = frmmain->Windows->Open(QStringLiteral("N67Click"));
        QPointer<QWidget> logins = frmmain->Windows->Open(QStringLiteral("N50Click"));
        QVERIFY(fences && fences->isVisible());
        QVERIFY(logins && logins->isVisible());
        // Closing the geofence list only hides it, for its next opening.
        fences->close();
        QVERIFY(fences);
        QCOMPARE(frmmain->Windows->Open(QStringLiteral("N67Click")), fences.data());
        fences->close();

        frmmain->action(QStringLiteral("bsSkinSpeedButton20"))->trigger();
        QVERIFY(!frmmain->isVisible());
        QVERIFY(frmlogin && frmlogin->isVisible());
        QVERIFY(!logins || !logins->isVisible());
        QTRY_VERIFY(!fences && !logins);
        // The next user's opening makes a new window.
        QWidget *again = frmmain->Windows->Open(QStringLiteral("N67Click"));
        QVERIFY(again && again->isVisible());
        DestroyStartupWindows();
    }

    // "在线升级" runs the updater written at start with the stored
    // "updataurl" setting; the client goes on running, and the operator is
    // told the result: here, that nothing could be fetched.
    void onlineUpgradeRunsUpdater()
    {
        auto w = start();
        g::ServerSettings.add(QStringLiteral("updataurl"), QStringLiteral("http://127.0.0.1:1/up/zu"));
        QAction *item = w->findChild<QAction *>(QStringLiteral("N51"));
        QVERIFY(item);
        QCOMPARE(item->text(), QStringLiteral("在线升级"));
        item->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(prompts_->shown.size(), 1, 60000);
        QCOMPARE(prompts_->shown[0].caption, QStringLiteral("提示"));
        QVERIFY2(prompts_->shown[0].text.startsWith(QStringLiteral("升级失败：没有校验值（")),
                 qPrintable(prompts_->shown[0].text));
        QVERIFY(prompts_->shown[0].text.contains(QStringLiteral("http://127.0.0.1:1/up/zu/Morvek.exe.sha256")));
        QVERIFY(prompts_->shown[0].parent == w.get());
    }

    void startupReadsSettings()
    {
        write("config.properties",
              gbk::encode(QStringLiteral("[sys]\r\nautoPos=1\r\nonlinetime=x\r\nshowdlg= 0 \r\nappname=调度台\r\n")));
        auto w = start();
        QVERIFY(g::AutoPosition);
        QCOMPARE(g::OnlineMinutes, 10);
        QVERIFY(!w->CheckBox1->isChecked());
        QCOMPARE(ReadConfig("showdlg"), QString("0"));
        QCOMPARE(ReadConfig("autoPos"), QString("1"));
        QCOMPARE(w->windowTitle(), QStringLiteral("调度台"));
    }

    void sectionLineInserted()
    {
        write("config.properties", "onlinetime=20\r\n");
        start();
        QVERIFY(read("config.properties").startsWith("[sys]\r\nonlinetime=20\r\n"));
    }

    void headerColumnsRestore()
    {
        write("config.properties", "[sys]\r\nHeaderColumns=0,0,0,0,0\r\n");
        auto w = start();
        QHeaderView *h = w->gpslistview->header();
        for (int c = 0; c < 4; ++c)
            QVERIFY(!h->isSectionHidden(c));
        QVERIFY(h->isSectionHidden(4));
        QVERIFY(!h->isSectionHidden(5));
        QVERIFY(h->isSectionHidden(13)); // hidden at first, untouched
    }

    void widthsAndPositions()
    {
        write("config.properties",
              "[sys]\r\ngpsgridwidth=1,1,1,1,abc,77,266\r\ngpsgridpos=9,9,9,9,20,2,x\r\n");
        auto w = start();
        QHeaderView *h = w->gpslistview->header();
        QCOMPARE(h->sectionSize(0), 120);
        QCOMPARE(h->sectionSize(4), 100);  // bad width skipped, its position applies
        QCOMPARE(h->visualIndex(4), 20);
        QCOMPARE(h->sectionSize(5), 77);
        QCOMPARE(h->visualIndex(5), 2);
        // Width set (wider than a company's name needs, so kept as it is),
        // position "x" skipped.
        QCOMPARE(h->sectionSize(6), 266);
    }

    void exitQuestion()
    {
        auto w = start();
        w->show();
        w->tmr1->start();
        prompts_->answers.push_back(svc::Answer::Cancel);
        QVERIFY(!w->close());
        QVERIFY(w->tmr1->isActive());
        QVERIFY(prompts_->texts().contains(QStringLiteral("确定退出系统吗？")));
        QVERIFY(ReadConfig("gpsgridwidth").isEmpty());

        w->gpslistview->header()->resizeSection(4, 133);
        w->gpslistview->header()->setSectionHidden(4, true);
        prompts_->answers.push_back(svc::Answer::Ok);
        QVERIFY(w->close());
        QVERIFY(!w->tmr1->isActive());
        const QStringList widths = ReadConfig("gpsgridwidth").split(',');
        QCOMPARE(widths.size(), 28); // 27 entries, each followed by a comma
        QCOMPARE(widths.last(), QString());
        QCOMPARE(widths.at(4), QString("133")); // a hidden column keeps its width
        QCOMPARE(ReadConfig("gpsgridpos").split(',').at(11), QString("0"));
    }

    void rightsShowOnlyHeldCodes()
    {
        auto w = start();
        w->show();
        w->ApplyRightCodes({"1000", "1001"});
        QVERIFY(w->bsSkinControlBar1->isVisible());
        for (QAction *a : w->bsSkinToolBar2->actions()) {
            const int tag = a->property("tag").toInt();
            if (tag > 0)
                QCOMPARE(a->isVisible(), tag == 1001);
        }
        QVERIFY(!w->bsSkinToolBar1->isVisible());
        QVERIFY(!w->bsSkinPageControl2->isTabVisible(w->bsSkinPageControl2->indexOf(w->bsSkinTabSheet6)));
        QVERIFY(w->bsSkinPageControl2->isTabVisible(0)); // "车辆监控" always shown
        for (QAction *a : w->bsSkinPopupMenu3->actions())
            if (a->property("tag").toInt() > 0)
                QVERIFY(!a->isVisible());

        w->ApplyRightCodes({"1000", "1010", "2101", "3000", "3005", "4005"});
        QVERIFY(!w->action("btn7")->isVisible()); // "记录仪": no right shows it
        QVERIFY(w->action("bsSkinMenuSpeedButton1")->isVisible());
        QVERIFY(w->action("N81")->isVisible());
        QVERIFY(w->action("N94")->isVisible());
        QVERIFY(w->bsSkinToolBar1->isVisible());
        QVERIFY(w->findChild<QPushButton *>("bsSkinSpeedButton1")->isVisible());
        QVERIFY(!w->findChild<QPushButton *>("btn6")->isVisible());
        QVERIFY(w->bsSkinPageControl2->isTabVisible(w->bsSkinPageControl2->indexOf(w->bsSkinTabSheet6)));

        // Without 1000 the bar hides and its buttons keep their state.
        w->ApplyRightCodes({"1001"});
        QVERIFY(!w->bsSkinControlBar1->isVisible());
        QVERIFY(w->action("bsSkinMenuSpeedButton1")->isVisible());
    }

    // "Q020" after a login: another user starts with nothing that needs a
    // code, the same user keeps what the last answer showed; a failed request
    // is told once and asked again until it answers; an empty answer is a
    // user without codes, neither a failure nor asked again.
    void rightsQueryRetriedUntilAnswered()
    {
        TextServer http;
        QVERIFY(http.listen(QHostAddress::LocalHost));
        QByteArray &codes = http.body;
        int &asked = http.asked;
        auto fail = [&http](bool failing) { http.status = failing ? "500 Internal Server Error" : "200 OK"; };
        auto w = start();
        w->show();
        w->RightsRetryMs = 50;
        g::QueryUrl = http.url() + QStringLiteral("/dbserver/QueryServer");
        const QString failed = QStringLiteral("获取用户权限失败，正在重新获取，请稍候");
        QSignalSpy applied(w.get(), &Tfrmmain::rightsApplied);

        g::LoginUser = QStringLiteral("a");
        g::LoginPassword = QStringLiteral("pa");
        codes = "1000,1001,3000";
        w->ApplyUserRights();
        QTRY_COMPARE(applied.size(), 1);
        QVERIFY(w->bsSkinToolBar1->isVisible());

        // The same user again, the query failing: the items stay as they
        // were, the operator is told once, the query goes on being asked.
        fail(true);
        asked = 0;
        w->ApplyUserRights();
        QTRY_VERIFY(asked >= 3);
        QVERIFY(w->bsSkinControlBar1->isVisible());
        QVERIFY(w->bsSkinToolBar1->isVisible());
        QCOMPARE(prompts_->texts(), QStringList{failed});
        codes = "1000";
        fail(false);
        QTRY_COMPARE(applied.size(), 2);
        QVERIFY(w->bsSkinControlBar1->isVisible());
        QVERIFY(!w->bsSkinToolBar1->isVisible());
        const int afterAnswer = asked;
        QTest::qWait(200);
        QCOMPARE(asked, afterAnswer); // an answer ends the asking

        // Another user: nothing that needs a code while the query fails.
        prompts_->shown.clear();
        fail(true);
        g::LoginUser = QStringLiteral("b");
        w->ApplyUserRights();
        QVERIFY(!w->bsSkinControlBar1->isVisible());
        QVERIFY(!w->bsSkinToolBar1->isVisible());
        QTRY_COMPARE(prompts_->texts(), QStringList{failed});
        codes = "3000";
        fail(false);
        QTRY_COMPARE(applied.size(), 3);
        QVERIFY(w->bsSkinToolBar1->isVisible());
        QCOMPARE(prompts_->texts(), QStringList{failed});

        // A switch of user ends the asking.
        fail(true);
        w->ApplyUserRights();
        QTRY_VERIFY(prompts_->texts().size() == 2);
        g::LoginUser.clear();
        QTest::qWait(100);
        const int stopped = asked;
        QTest::qWait(300);
        QCOMPARE(asked, stopped);
    }

    // A user without codes: the query answers with an empty text (or only
    // blanks). That is the answer: no message, asked once, and the user sees
    // nothing that needs a code, whether another user or he himself held
    // codes before.
    void rightsEmptyAnswerHoldsNoCodes_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("sameUser");
        QTest::newRow("empty, another user") << QByteArray() << false;
        QTest::newRow("a line break, another user") << QByteArray("\r\n") << false;
        QTest::newRow("empty, the same user again") << QByteArray() << true;
        QTest::newRow("a line break, the same user again") << QByteArray("\r\n") << true;
    }
    void rightsEmptyAnswerHoldsNoCodes()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, sameUser);
        TextServer http;
        QVERIFY(http.listen(QHostAddress::LocalHost));
        auto w = start();
        w->show();
        w->RightsRetryMs = 20;
        g::QueryUrl = http.url() + QStringLiteral("/dbserver/QueryServer");
        QSignalSpy applied(w.get(), &Tfrmmain::rightsApplied);
        g::LoginPassword = QStringLiteral("p");

        g::LoginUser = QStringLiteral("rich");
        http.body = "1000,1001,3000";
        w->ApplyUserRights();
        QTRY_COMPARE(applied.size(), 1);
        QVERIFY(w->bsSkinToolBar1->isVisible());

        if (!sameUser)
            g::LoginUser = QStringLiteral("bare");
        http.body = reply;
        http.asked = 0;
        w->ApplyUserRights();
        QTRY_COMPARE(applied.size(), 2);
        QTest::qWait(200); // ten retry periods: a retry would have asked again
        QCOMPARE(http.asked, 1);
        QCOMPARE(prompts_->texts(), QStringList());
        QVERIFY(!w->bsSkinControlBar1->isVisible());
        QVERIFY(!w->bsSkinToolBar1->isVisible());
        QVERIFY(w->HeldRights.isEmpty());
    }

    void versionNumber_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("number");
        QTest::newRow("plain") << QByteArray("821") << 821;
        QTest::newRow("digits among letters and points") << QByteArray("ver 1, 0, 9, 0, 0 (build)\r\n") << 10900;
        QTest::newRow("dotted") << QByteArray("2018.0.900") << 20180900;
        QTest::newRow("no digits") << QByteArray("none") << 0;
        QTest::newRow("too large") << QByteArray("99999999999") << 0;
    }
    void versionNumber()
    {
        QFETCH(QByteArray, text);
        QTEST(ParseVersionNumber(text), "number");
    }

    // "checkver.txt" naming a newer build in mixed text asks the question;
    // "否" leaves everything as it is, an equal build asks nothing.
    void versionCheckAsksForNewerBuild_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("asked");
        QTest::newRow("mixed text, 10900") << QByteArray("v1, 0, 9, 0, 0 beta") << true;
        QTest::newRow("this build") << QByteArray("8.2.1") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    // A start that found an update to undo says so only once it has let the
    // folder go: with its box open, another client or an updater may take
    // the folder. A program that then cannot be started in its place is said.
    void startSpeaksOnlyWithTheFolderFree()
    {
        struct WatchingPrompts final : svc::Prompts {
            QStringList texts;
            QList<bool> folderHeld;
            svc::Answer message(QWidget *, const QString &, const QString &text, svc::Buttons, svc::Icon) override
            {
                texts << text;
                folderHeld << upd::UpdateRunningIn(svc::appDir());
                return svc::Answer::Ok;
            }
            bool input(QWidget *, const QString &, const QString &, QString &, bool) override { return false; }
            QString openFileName(QWidget *, const QString &, const QString &, const QString &) override { return {}; }
            QString saveFileName(QWidget *, const QString &, const QString &, const QString &,
                                 svc::Overwrite) override
            {
                return {};
            }
        };
        auto prompts = std::make_shared<WatchingPrompts>();
        svc::setPrompts(prompts);
        // An update whose updater was killed: the new build in place, the old one kept.
        write("morvek", "#!/bin/sh\n# new build\n");
        write(".velmora-update-old-1-0", "#!/bin/sh\n# old build\n");
        upd::Journal j;
        j.target = file("morvek");
        j.kept = file(".velmora-update-old-1-0");
        j.oldId = upd::FileId::of(j.kept);
        j.newId = upd::FileId::of(j.target);
        j.updater = {1 << 30, 1}; // long gone
        QVERIFY(j.write(dir_->path()));

        QCOMPARE(CheckUpdateAtStart(), QString()); // this program is not the build taken out
        QCOMPARE(prompts->texts, QStringList{QStringLiteral("升级未完成（升级程序被中断），已恢复原程序")});
        QCOMPARE(prompts->folderHeld, QList<bool>{false});
        QCOMPARE(read("morvek"), QByteArray("#!/bin/sh\n# old build\n"));

        char name[] = "morvek";
        char *argv[] = {name, nullptr};
        QCOMPARE(StartInstead(file("gone"), argv), 1);
        QCOMPARE(prompts->texts.size(), 2);
        QCOMPARE(prompts->texts.at(1), QStringLiteral("本程序已被替换，但无法启动 %1（文件或文件夹不存在），请重新启动程序")
                                           .arg(file("gone")));
    }

    void versionCheckAsksForNewerBuild()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, asked);
        auto w = start();
        TextServer http;
        QVERIFY(http.listen(QHostAddress::LocalHost));
        http.body = text;
        g::UpdateUrl = http.url() + QStringLiteral("/dbserver/up");
        auto shell = std::make_shared<FakeShell>();
        svc::setShell(shell);
        bool ended = false;
        // The hook names this test's flag only while the test runs.
        std::function<void()> before = std::exchange(EndClientForUpdate(), [&ended] { ended = true; });
        const auto restore = qScopeGuard([&before] { EndClientForUpdate() = std::move(before); });
        prompts_->answers.push_back(svc::Answer::No);
        QWidget owner;
        CheckVersion(&owner);
        QTRY_COMPARE(http.asked, 1);
        QCOMPARE(http.lastPath, QByteArray("/dbserver/up/zu/checkver.txt"));
        QTest::qWait(100);
        QCOMPARE(prompts_->texts(),
                 asked ? QStringList{QStringLiteral("发现信息版本是否升级？")} : QStringList());
        QVERIFY(shell->started.isEmpty());
        QVERIFY(!ended);
    }

    // The redraw queue of moved vehicles: it waits while the main window is
    // hidden, is drawn (each vehicle once, at its row) once it shows, and is
    // emptied when more than 1000 entries wait.
    void mapRedrawQueue_data()
    {
        QTest::addColumn<int>("queued");
        QTest::addColumn<bool>("kept");
        QTest::newRow("a few") << 3 << true;
        QTest::newRow("1000") << 1000 << true;
        QTest::newRow("1001") << 1001 << false;
    }
    void mapRedrawQueue()
    {
        QFETCH(int, queued);
        QFETCH(bool, kept);
        auto w = start();
        RecordingMap map;
        w->Map->CurrentMap = &map;
        for (const char *id : {"T0", "T1", "T2"})
            w->Store->AppendRow(QString::fromLatin1(id));
        w->hide();
        for (int i = 0; i < queued; ++i)
            w->Map->QueueMapUpdate(QStringLiteral("T%1").arg(i % 4)); // T3 has no row
        QVERIFY(w->tmr1->isActive());
        w->Map->tmr1Timer();
        QVERIFY(map.drawn.isEmpty());
        QCOMPARE(w->Map->MapRedrawQueue.size(), kept ? queued : 0);
        w->show();
        w->Map->tmr1Timer();
        QTRY_VERIFY(w->Map->MapRedrawQueue.isEmpty());
        QCOMPARE(map.drawn, kept ? QStringList({"T0", "T1", "T2"}).mid(0, qMin(queued, 3)) : QStringList());
        w->Map->CurrentMap = nullptr;
    }

    void serverAddressDialog()
    {
        write("config.properties", "[sys]\r\nserverip=127.0.0.2\r\nserverport=6905\r\ndbserverport=6902\r\n");
        ResetConfigFiles();
        Tfrmappinit dlg;
        QCOMPARE(dlg.cbb1->currentIndex(), 2); // host B with data port 6905
        QCOMPARE(dlg.Edit2->text(), QString("6905"));
        dlg.Edit1->setText("  10.0.0.9 ");
        dlg.Edit2->setText(" 7101");
        dlg.bsSkinCheckRadioBox1->setChecked(true);
        dlg.Button1Click();
        QCOMPARE(ReadConfig("serverip"), QString("10.0.0.9"));
        QCOMPARE(ReadConfig("serverport"), QString("7101"));
        QCOMPARE(ReadConfig("dbserverport"), QString("6902"));
        QCOMPARE(ReadConfig("nettype"), QString("1"));
    }

    void contextMenuByOpener()
    {
        auto w = start();
        w->show();
        g::UserLevel = 2;
        w->ApplyRightCodes({"2002", "2003", "2019", "2020", "2101"});
        QMetaObject::invokeMethod(w->gpslistview, "customContextMenuRequested", Q_ARG(QPoint, QPoint(5, 5)));
        QVERIFY(w->action("N81")->isVisible());
        QVERIFY(!w->action("setrefcar")->isVisible());
        QVERIFY(!w->action("edit_group")->isVisible());
        w->bsSkinPopupMenu3->hide();
        QMetaObject::invokeMethod(w->groupcarlist, "customContextMenuRequested", Q_ARG(QPoint, QPoint(5, 5)));
        QVERIFY(!w->action("N81")->isVisible());
        QVERIFY(w->action("setrefcar")->isVisible());
        QVERIFY(!w->action("edit_group")->isVisible()); // level 2 is not 1
        QVERIFY(!w->action("WEB1")->isVisible());
        w->bsSkinPopupMenu3->hide();
    }
};

int main(int argc, char **argv)
{
    // A system locale that is not Chinese: the client's texts must not
    // depend on it.
    qputenv("LANG", "C.UTF-8");
    for (const char *name : {"LC_ALL", "LC_TIME", "LC_NUMERIC", "LC_MESSAGES", "LANGUAGE"})
        qunsetenv(name);
    QApplication app(argc, argv);
    TestStartup test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_startup.moc"
