// Start-up in a program folder, the column layout, the exit question and
// what the rights show.

#include "app/frmappinit.h"
#include "app/startup.h"
#include "common/config.h"
#include "common/gbk.h"
#include "common/globals.h"
#include "common/services.h"
#include "shell/frmmain.h"
#include "support/fakeservices.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QDirIterator>
#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QtTest>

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

    // "在线升级" starts the updater written at start with the stored
    // "updataurl" setting; the client goes on running.
    void onlineUpgradeRunsUpdater()
    {
        auto w = start();
        auto shell = std::make_shared<FakeShell>();
        svc::setShell(shell);
        g::ServerSettings.add(QStringLiteral("updataurl"), QStringLiteral("http://127.0.0.1:1/up/zu"));
        QAction *item = w->findChild<QAction *>(QStringLiteral("N51"));
        QVERIFY(item);
        QCOMPARE(item->text(), QStringLiteral("在线升级"));
        item->trigger();
        QCOMPARE(shell->started.size(), 1);
        QCOMPARE(shell->started[0].first, file("Update.exe"));
        QCOMPARE(shell->started[0].second, QStringList{QStringLiteral("http://127.0.0.1:1/up/zu")});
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
              "[sys]\r\ngpsgridwidth=1,1,1,1,abc,77,66\r\ngpsgridpos=9,9,9,9,20,2,x\r\n");
        auto w = start();
        QHeaderView *h = w->gpslistview->header();
        QCOMPARE(h->sectionSize(0), 120);
        QCOMPARE(h->sectionSize(4), 100);  // bad width skipped, its position applies
        QCOMPARE(h->visualIndex(4), 20);
        QCOMPARE(h->sectionSize(5), 77);
        QCOMPARE(h->visualIndex(5), 2);
        QCOMPARE(h->sectionSize(6), 66);   // width set, position "x" skipped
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
        QVERIFY(w->action("btn7")->isVisible());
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
        QVERIFY(w->action("btn7")->isVisible());

        // A new login hides everything that needs a code until its reply.
        w->ResetUserRights();
        QVERIFY(!w->bsSkinControlBar1->isVisible());
        QVERIFY(!w->bsSkinToolBar1->isVisible());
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

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
