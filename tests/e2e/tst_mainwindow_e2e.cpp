// Every menu, tool-bar and context-menu item of the main window, for a
// level-1 user with every right and a level-3 user with few, against the
// stand-in service: shown or hidden as the rights and the context menu's
// rules say, and each shown item, triggered, does what the table below
// expects of it: opens its window (of its real class), sends its command or
// asks its question. Dialogs are answered by the test: message boxes by the
// scripted prompts, modal windows rejected.

#include "common/commandrights.h"
#include "common/gbk.h"
#include "common/globals.h"
#include "common/serversettings.h"
#include "common/updaterrun.h"
#include "connection/vehiclestore.h"
#include "maps/frmmap.h"
#include "shell/frmmain.h"
#include "shell/logincontroller.h"
#include "monitor/grouptreemodel.h"
#include "shell/mainactions.h"
#include "shell/mapcoordinator.h"
#include "widgets/dialogonce.h"
#include "monitor/vehiclelist.h"
#include "widgets/windowopeners.h"
#include "support/standinclient.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QTextBrowser>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QtTest>

namespace {

// The rights the stand-in seeds for "viewer" (level 3).
const QStringList ViewerCodes = {"1000", "1001", "1002", "1009", "1010", "1012", "1013", "1014", "2000",
                                 "2005", "2013", "2014", "2020", "2021", "2105", "3000", "3001", "3002",
                                 "3004", "3005", "4001", "4002", "4003", "4005"};

// Items that end the session or the program; the test runs them last or not.
const QStringList SessionItems = {"N5", "N8", "bsSkinSpeedButton20", "bsSkinSpeedButton21"};
// The list's quick search with an empty search text changes nothing; its
// searches are tested with the list.
const QStringList ListOwn = {"bsSkinSpeedButton2"};

// What each item does when triggered, as a pattern over what the test saw
// ("window C": the opener table opened a window of class C; "dialog C": a
// modal window of class C ran; "line": a command went out; "prompt": a
// message or question; "page": a web page; "map": a map tool or state;
// "points": collected points drawn; "settings": the server settings read
// again; "reload": every record loaded again; "program": a program run).
// "name@tree" holds over the company tree where it differs.
const QHash<QString, QString> Expected = {
    {"N6", "reload"},
    {"N7", "settings"},
    {"N9", "prompt 确定对“车辆列表”中选择车辆，执行定位"},
    {"N13", "prompt .*执行拍照操作"}, {"N21", "prompt .*执行拍照操作"},
    {"N31", "prompt .*执行拍照操作"}, {"N41", "prompt .*执行拍照操作"},
    {"N17", "prompt .*执行重启操作"},
    {"N19", "prompt .*执行关闭短信操作"},
    {"N20", "prompt .*执行打开短信操作"},
    {"N10", "prompt 请输入时间"},
    {"N15", "dialog Tfrmsetspeed"},
    {"N11", "dialog Tfrmmsgdlg"},
    {"N16", "prompt 用户登录密码"},
    {"UDP1", "prompt .*关闭UDP"},
    {"N23", "prompt 用户登录密码"},
    {"N24", "prompt .*密码"},
    {"N35", "dialog TfrmCheckStation"},
    {"N43", "map"},
    {"norunMenu", "window Tfrmsetruncar"},
    {"N28", "window TfrmhistorLocus"}, {"item13", "window TfrmhistorLocus"},
    {"N29", "window Tfrmpicinfoqy"}, {"picQuery", "window Tfrmpicinfoqy"},
    {"N30", "window Tfrmalarminfoqy"}, {"N55", "window Tfrmalarminfoqy"},
    {"N32", "window Tfrmstopcarinfoqy"},
    {"N33", "window Tfrmmileageqy"}, {"N52", "window Tfrmmileageqy"},
    {"N46", "page"},
    {"N50", "window Tfrmloginuserqv"},
    {"N51", "prompt 升级成功，重新启动程序后使用新版本"},
    {"bsSkinSpeedButton5", "line CS_GETDISTANCE"},
    {"bsSkinSpeedButton6", "map"},
    {"bsSkinSpeedButton7", "line CS_GETPIC"},
    {"bsSkinSpeedButton8", "dialog Tfrmmsgdlg"},
    {"bsSkinSpeedButton10", "line CS_CANCELALARM"},
    {"bsSkinSpeedButton11", "prompt 用户登录密码"},
    {"btn8", "map"},
    {"btn3", "line CS_INSTATION"},
    {"btn4", "dialog TfrmCheckStation"},
    {"bsSkinSpeedButton14", "window Tfrmareaalarm"},
    {"bsSkinSpeedButton9", "map"},
    {"btn5", "window Tfrmarea\\b.*map"},
    {"bsSkinSpeedButton19", "window Tfrmoptions.*dialog Tfrmoptions"},
    {"bsSkinSpeedButton13", "dialog bsSelectSkinDialog1"},
    {"bsSkinSpeedButton26", "new window Tfrmmapx"},
    {"btn1", "points"},
    {"N63", "window Tfrmspeedalarminfoqy"},
    {"N74", "window Tfrmloginfoqy"},
    {"N96", "window Tfrmmileageday"},
    {"N95", "window Tfrmalarmtimelen"},
    {"N90", "window Tfrmuplineinfoqy"},
    {"N91", "window Tfrmonlineinfoqy"},
    {"N62", "window TfrmcarStatesCar"},
    {"N98", "window TfrmcarStates\\b"},
    {"N99", "window Tfrmserverdy"},
    {"bsSkinSpeedButton3", "line CS_GETDISTANCE"},
    {"bsSkinSpeedButton12", "line CS_GETPIC"},
    {"btn2", "dialog Tfrmcarstatus"},
    {"bsSkinSpeedButton4", "window Tfrmcarinfo"},
    // The video window by the row's video number, or the message that it has none.
    {"btn6", "window Tfrm(yd|br)?video\\b|prompt 该车辆不支持3G视频播放"},
    {"N3G1", "window Tfrm(yd|br)?video\\b|prompt 该车辆不支持3G视频播放"},
    {"bsSkinSpeedButton1", "dialog Tfrmdcdlg"},
    {"N81", "copied"},
    {"N57", "map"},
    {"edit_group", "window Tfrmcompanyinfo"},
    {"edit_car", "window Tfrmcarinfo"},
    {"edit_user", "window Tfrmuserlist"},
    {"N67", "window Tfrmarea\\b"},
    {"N84", "window Tfrmlablelist"},
    {"edit_info", "window Tfrmcarinfo"},
    {"edit_info@tree", "window Tfrm(car|company)info"},
    {"N59", "window TfrmhistorLocus"},
    {"set_autotime", "prompt 请输入时间"},
    {"N58", "dialog Tfrmsetspeed"},
    {"setlimit", "prompt 用户登录密码"},
    {"N110", "line CS_GETPIC \\d+,0,"}, {"N210", "line CS_GETPIC \\d+,1,"},
    {"N310", "line CS_GETPIC \\d+,2,"}, {"N410", "line CS_GETPIC \\d+,3,"},
    {"N510", "line CS_GETPIC \\d+,4,"}, {"N68", "line CS_GETPIC \\d+,5,"},
    {"N53", "dialog Tfrmmsgdlg"},
    {"N73", "line CS_CANCELALARM"},
    {"N94", "line CS_QUERYPAR"},
    {"N76", "dialog Tfrmpljs"},
    {"N77", "dialog Tfrmyjcs"},
    {"N78", "dialog Tfrmjxsjd"},
    {"N88", "dialog Tfrmautopic"},
    {"N92", "prompt 确认设置车牌号吗.*dialog Tfrmsetcar\\b"},
    {"N97", "dialog Tfrmsetcarinfo"},
    {"N64", "map"},
    {"N65", "map"},
    {"setrefcar", "list"},
    {"setgridcol", "dialog Tfrmsetcol"},
    {"N49", "reload"},
    {"N80", "dialog Tfrmsetserver"},
};

// A map view that records the tools started on it.
class RecordingMap final : public Tfrmmap {
public:
    using Tfrmmap::Tfrmmap;
    int tools = 0;
    void RectSelectTool() override { ++tools; }
    void PickPointTool() override { ++tools; }
    int points = 0;
    void AddPoi(const QString &, const QString &, const QString &) override { ++points; }
};

} // namespace

class TestMainWindowE2E : public QObject {
    Q_OBJECT
    StandInClient client_;
    std::shared_ptr<FakePrompts> &prompts_ = client_.prompts;
    std::shared_ptr<FakeShell> shell_ = std::make_shared<FakeShell>();
    QStringList lines_;
    QTimer closer_;
    int closedDialogs_ = 0;
    QString lastDialog_; // the class (or, for a plain dialog, the name) of the last modal window closed
    int closeModal(QWidget *m)
    {
        ++closedDialogs_;
        lastDialog_ = QLatin1String(m->metaObject()->className());
        if (lastDialog_ == QLatin1String("QDialog"))
            lastDialog_ = m->objectName();
        return QDialog::Rejected;
    }

    bool login(const QString &user, const QString &password)
    {
        QSignalSpy ok(frmmain, &Tfrmmain::loggedIn);
        QSignalSpy rights(frmmain, &Tfrmmain::rightsApplied);
        frmmain->Session->Login(user, password);
        if (!QTest::qWaitFor([&] { return ok.count() > 0; }, 40000))
            return false;
        return QTest::qWaitFor([&] { return rights.count() > 0; }, 10000)
            && QTest::qWaitFor([] { return frmmain->Store->RowCount() > 3; }, 15000);
    }
    void logout()
    {
        frmmain->action(QStringLiteral("bsSkinSpeedButton20"))->trigger();
        QVERIFY(!frmmain->isVisible());
    }
    QList<QAction *> menuItems(QMenu *menu) const
    {
        QList<QAction *> items;
        for (QAction *a : menu->actions()) {
            if (a->isSeparator())
                continue;
            if (a->menu())
                items += menuItems(a->menu());
            else
                items << a;
        }
        return items;
    }
    // Every item: the main menu, the tool bar with the menus its shown
    // buttons drop (the map menu's kinds are tried in tst_mapkinds_e2e), the
    // query menu, the list tool strip (as actions of their buttons) and the
    // context menu.
    QList<QObject *> allItems() const
    {
        QList<QObject *> items;
        for (QAction *a : frmmain->menuBar()->actions()) {
            if (!a->menu()) {
                items << a;
                continue;
            }
            for (QAction *i : menuItems(a->menu()))
                items << i;
        }
        for (QAction *a : frmmain->bsSkinToolBar2->actions()) {
            if (a->isSeparator())
                continue;
            items << a;
            if (a->menu() && a->isVisible() && a->menu() != frmmain->mapmenu && a->menu() != frmmain->queryMenu)
                for (QAction *i : menuItems(a->menu()))
                    items << i;
        }
        for (QAction *a : menuItems(frmmain->queryMenu))
            items << a;
        for (QPushButton *b : frmmain->bsSkinToolBar1->findChildren<QPushButton *>())
            items << b;
        return items;
    }
    bool itemShown(QObject *o) const
    {
        if (auto *a = qobject_cast<QAction *>(o))
            return a->isVisible();
        auto *b = qobject_cast<QPushButton *>(o);
        return b->isVisibleTo(frmmain);
    }
    int rightOf(QObject *o) const { return o->property("tag").toInt() + o->property("rightCode").toInt(); }

    RecordingMap map_;

    // Triggers the item and says what happened; empty when nothing did.
    QString trigger(QObject *o, const std::function<void()> &prepare = {})
    {
        // After "刷新" the fleet is loaded again before the next item.
        (void)QTest::qWaitFor(
            [] { return frmmain->Store->RowCount() > 3 && frmmain->groupcarlist->model()->rowCount() > 0; }, 15000);
        frmmain->VehicleList->focusRow(0);
        if (!frmmain->groupcarlist->currentIndex().isValid())
            frmmain->groupcarlist->setCurrentIndex(frmmain->groupcarlist->model()->index(0, 0));
        if (prepare)
            prepare();
        frmmain->Map->CurrentMap = &map_;
        map_.show();
        frmmain->Map->TrackedIds = QStringLiteral("-");
        frmmain->SetStatusText(QString());
        if (!g::ServerSettings.contains(QStringLiteral("pljs")))
            g::ServerSettings.add(QStringLiteral("pljs"), QStringLiteral("http://127.0.0.1/pljs?user=%s"));
        QSignalSpy reloads(frmmain, &Tfrmmain::reloadingAll);
        const int tools = map_.tools, started = shell_->started.size();
        const int logged = frmmain->mmoinfo->toPlainText().size();
        const int queued = frmmain->Map->MapRedrawQueue.size();
        const int listed = frmmain->gpslistview->model()->rowCount();
        QApplication::clipboard()->clear();
        const int lines = lines_.size(), prompts = prompts_->shown.size(), shells = shell_->opened.size();
        const int closed = closedDialogs_;
        const QString status = frmmain->StatusPanel0->text();
        const QString tracked = frmmain->Map->TrackedIds;
        const int purpose = frmmain->Map->DrawPurpose;
        const int points = map_.points;
        g::ServerSettings.add(QStringLiteral("e2e-marker"), QStringLiteral("1"));
        // The classes of the windows opened, read as they open (a modal one
        // is gone afterwards).
        QStringList opened;
        const QMetaObject::Connection watch = connect(frmmain->Windows, &TWindowOpeners::opened, this,
                                                      [&opened](const QString &, QWidget *w) {
                                                          opened << QLatin1String(w->metaObject()->className());
                                                      });
        const QWidgetList before = QApplication::topLevelWidgets();
        if (auto *a = qobject_cast<QAction *>(o))
            a->trigger();
        else
            static_cast<QPushButton *>(o)->click();
        const int queuedNow = frmmain->Map->MapRedrawQueue.size(); // before the redraw timer drains it
        QTest::qWait(20);
        // A window shown modally is closed by the closer within this item,
        // and an updater started by it has ended and told its result.
        (void)QTest::qWaitFor([] { return !QApplication::activeModalWidget() && !UpdaterRunning(); }, 60000);
        QStringList what;
        disconnect(watch);
        for (const QString &cls : opened)
            what << QStringLiteral("window ") + cls;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (!before.contains(w) && w->isVisible() && !qobject_cast<QMenu *>(w))
                what << QStringLiteral("new window ") + w->metaObject()->className();
        if (lines_.size() > lines)
            what << QStringLiteral("line ") + lines_.last();
        if (prompts_->shown.size() > prompts)
            what << QStringLiteral("prompt ") + prompts_->shown.last().text;
        if (shell_->opened.size() > shells)
            what << QStringLiteral("page");
        if (closedDialogs_ > closed)
            what << QStringLiteral("dialog ") + lastDialog_;
        if (!g::ServerSettings.contains(QStringLiteral("e2e-marker")) && !g::ServerSettings.isEmpty())
            what << QStringLiteral("settings");
        if (map_.points > points)
            what << QStringLiteral("points");
        if (frmmain->StatusPanel0->text() != status)
            what << QStringLiteral("status ") + frmmain->StatusPanel0->text();
        if (frmmain->Map->TrackedIds != tracked || frmmain->Map->DrawPurpose != purpose || map_.tools != tools
            || queuedNow > queued)
            what << QStringLiteral("map");
        if (frmmain->mmoinfo->toPlainText().size() != logged)
            what << QStringLiteral("log");
        if (frmmain->gpslistview->model()->rowCount() != listed)
            what << QStringLiteral("list");
        if (reloads.count())
            what << QStringLiteral("reload");
        if (shell_->started.size() > started)
            what << QStringLiteral("program");
        if (!QApplication::clipboard()->text().isEmpty())
            what << QStringLiteral("copied");
        return what.join(QLatin1String("; "));
    }

    void checkUser(const QString &user, const QString &password, int level, const QStringList &codes)
    {
        QVERIFY(login(user, password));
        QCOMPARE(g::UserLevel, level);
        Tfrmmap *const realMap = frmmain->Map->CurrentMap;
        auto held = [&codes](int code) {
            return code <= 0 || codes.isEmpty() || codes.contains(QString::number(code));
        };
        // Tool bar and list tool strip: shown exactly with their codes.
        for (QObject *o : allItems()) {
            const int code = rightOf(o);
            if (code > 0 && frmmain->bsSkinControlBar1->isVisible())
                QVERIFY2(itemShown(o) == held(code), qPrintable(o->objectName()));
        }
        frmmain->VehicleList->focusRow(0);
        QStringList wrong;
        for (QObject *o : allItems()) {
            // An item without a name has no row in the table: named by its caption.
            const QString name = o->objectName().isEmpty() ? o->property("text").toString() : o->objectName();
            if (!itemShown(o) || SessionItems.contains(name) || ListOwn.contains(name))
                continue;
            if (qobject_cast<QAction *>(o) && static_cast<QAction *>(o)->menu())
                continue; // drops its menu, whose items are tried on their own
            const QString what = trigger(o);
            if (!does(name, QString(), what))
                wrong << name + QStringLiteral(": ") + what;
        }
        // The context menu over the list (the focused row) and over the tree.
        for (QTreeView *view : {frmmain->gpslistview, frmmain->groupcarlist}) {
            const bool list = view == frmmain->gpslistview;
            // Over the tree: the first company focused, its first vehicle
            // ticked (again before each item: "刷新" builds the tree anew).
            auto focusTree = [view, list] {
                if (list)
                    return;
                const QModelIndex company = view->model()->index(0, 0);
                view->setCurrentIndex(company);
                view->model()->setData(view->model()->index(0, 0, company), Qt::Checked, Qt::CheckStateRole);
            };
            focusTree();
            Q_EMIT view->customContextMenuRequested(QPoint(1, 1));
            frmmain->bsSkinPopupMenu3->hide();
            QCOMPARE(frmmain->action(QStringLiteral("N57"))->isVisible(), !list);
            QCOMPARE(frmmain->action(QStringLiteral("edit_car"))->isVisible(), !list && level == 1 && held(2003));
            // "设置服务器地址" carries no code: it needs one of the context
            // menu's command codes.
            QCOMPARE(frmmain->action(QStringLiteral("N80"))->isVisible(),
                     codes.isEmpty() || cmdrights::HoldsAny(cmdrights::CommandCodes(), codes));
            QCOMPARE(frmmain->action(QStringLiteral("N81"))->isVisible(), list);
            QCOMPARE(frmmain->action(QStringLiteral("setrefcar"))->isVisible(), !list);
            for (QAction *a : menuItems(frmmain->bsSkinPopupMenu3)) {
                const int code = a->property("tag").toInt();
                static const QStringList byOpening = {QStringLiteral("N57"), QStringLiteral("N81"),
                                                      QStringLiteral("setrefcar"), QStringLiteral("setgridcol")};
                if (code > 0 && a->parentWidget() == frmmain->bsSkinPopupMenu3 && !byOpening.contains(a->objectName()))
                    QVERIFY2(!a->isVisible() || held(code), qPrintable(a->objectName()));
                if (!a->isVisible()
                    || (a->parentWidget() != frmmain->bsSkinPopupMenu3 && !a->parentWidget()->isVisibleTo(frmmain->bsSkinPopupMenu3)
                        && !a->parentWidget()->parentWidget()))
                    continue;
                const QString what = trigger(a, focusTree);
                const QString on = list ? QStringLiteral("@list") : QStringLiteral("@tree");
                if (!does(a->objectName(), on, what))
                    wrong << a->objectName() + on + QStringLiteral(": ") + what;
            }
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w != frmmain && w->isVisible() && !qobject_cast<QMenu *>(w) && w->objectName() != QLatin1String("frmlogin"))
                w->close();
        frmmain->Map->CurrentMap = realMap;
        logout();
    }
    // Whether the item did what the table expects of it.
    static bool does(const QString &item, const QString &on, const QString &what)
    {
        const QString pattern = Expected.value(item + on, Expected.value(item));
        return !pattern.isEmpty() && !what.contains(QLatin1String("不可用"))
            && QRegularExpression(pattern).match(what).hasMatch();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(client_.start({"--rate", "5"}), qPrintable(client_.error));
        svc::setShell(shell_);
        frmmain->commandSink = [this](const QString &line) {
            lines_ << line;
            return true;
        };
        // Modal windows are closed as soon as they show; the prompts answer OK.
        SetModalRunner([this](QDialog *d) { return closeModal(d); });
        // A collected point for "显示信息点", drawn on the map shown.
        QVERIFY(QDir().mkpath(svc::appDir() + QStringLiteral("res/采点信息")));
        QFile points(svc::appDir() + QStringLiteral("res/采点信息/points.txt"));
        QVERIFY(points.open(QIODevice::WriteOnly));
        points.write(gbk::encode(QStringLiteral("1,仓库,备注,31.2304,121.4737\r\n")));
        points.close();
        map_.show();
        closer_.setInterval(30);
        connect(&closer_, &QTimer::timeout, this, [this] {
            if (QWidget *m = QApplication::activeModalWidget()) {
                closeModal(m);
                if (auto *d = qobject_cast<QDialog *>(m))
                    d->reject();
                else
                    m->close();
            }
        });
        closer_.start();
    }
    void cleanupTestCase()
    {
        SetModalRunner(nullptr);
        client_.stop();
    }

    // Every row of the opener table, and each video window the router
    // picks, reaches a window of the program.
    void everyOpenerIsProvided()
    {
        for (const TOpenRow &r : OpenerTable())
            QVERIFY2(frmmain->Windows->IsProvided(r.kind), r.handler);
        for (TWindowKind k : {TWindowKind::Video, TWindowKind::VideoYd, TWindowKind::VideoBrowser})
            QVERIFY(frmmain->Windows->IsProvided(k));
    }
    // The families' pages sit in the main window's tabs, and what the
    // operator draws on the map reaches the area windows.
    void familiesAreWiredIn()
    {
        QVERIFY(frmmain->bsSkinTabSheet3->findChild<QWidget *>(QStringLiteral("cityPanel")));
        QVERIFY(frmmain->bsSkinTabSheet8->findChild<QWidget *>(QStringLiteral("picturetab")));
        QVERIFY(frmmain->Map->openFrmmappoint);
        QVERIFY(frmmain->Map->openFrmareaForm);
        QVERIFY(frmmain->Map->openFrmsearch);
        QVERIFY(frmmain->Map->openFrmareaalarm);
        QVERIFY(frmmain->Map->toFrmsetruncar);
        QVERIFY(frmmain->openFlowViewer);
        QVERIFY(frmmain->OpenVehicleInfo);
        QVERIFY(frmmain->OpenCompanyInfo);
    }
    // An empty code list: every right.
    void levelOneUserWithEveryRight() { checkUser("admin", "123456", 1, {}); }
    void levelThreeUserWithFewRights() { checkUser("viewer", "viewer", 3, ViewerCodes); }
};

QTEST_MAIN(TestMainWindowE2E)
#include "tst_mainwindow_e2e.moc"
