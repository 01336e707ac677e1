// Every menu, tool-bar and context-menu item of the main window, for a
// level-1 user with every right and a level-3 user with few, against the
// stand-in service: shown or hidden as the rights and the context menu's
// rules say, and each shown item, triggered, opens its window, sends its
// command or asks its question, without an error. Dialogs are answered by
// the test: message boxes by the scripted prompts, modal windows rejected.

#include "common/globals.h"
#include "common/serversettings.h"
#include "connection/vehiclestore.h"
#include "maps/frmmap.h"
#include "monitor/frmmain.h"
#include "monitor/grouptreemodel.h"
#include "monitor/mainactions.h"
#include "monitor/mapcoordinator.h"
#include "monitor/vehiclelist.h"
#include "monitor/windowopeners.h"
#include "support/standinclient.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QTextBrowser>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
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
// Items that have no action.
const QStringList NoAction = {"N10", "N15", "N11", "N16", "UDP1", "N23", "N24", "N510", "N68", "N18", "N22"};
// The list's quick search with an empty search text changes nothing; its
// searches are tested with the list.
const QStringList ListOwn = {"bsSkinSpeedButton2"};

// A map view that records the tools started on it.
class RecordingMap final : public Tfrmmap {
public:
    using Tfrmmap::Tfrmmap;
    int tools = 0;
    void RectSelectTool() override { ++tools; }
    void PickPointTool() override { ++tools; }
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

    bool login(const QString &user, const QString &password)
    {
        QSignalSpy ok(frmmain, &Tfrmmain::loggedIn);
        QSignalSpy rights(frmmain, &Tfrmmain::rightsApplied);
        frmmain->Login(user, password);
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
    // Every item: the main menu, the tool bar, the query menu, the map
    // menu, the list tool strip (as actions of their buttons) and the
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
        for (QAction *a : frmmain->bsSkinToolBar2->actions())
            if (!a->isSeparator())
                items << a;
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
    QString trigger(QObject *o)
    {
        // After "刷新" the fleet is loaded again before the next item.
        (void)QTest::qWaitFor(
            [] { return frmmain->Store->RowCount() > 3 && frmmain->groupcarlist->model()->rowCount() > 0; }, 15000);
        frmmain->VehicleList->focusRow(0);
        if (!frmmain->groupcarlist->currentIndex().isValid())
            frmmain->groupcarlist->setCurrentIndex(frmmain->groupcarlist->model()->index(0, 0));
        frmmain->CurrentMap = &map_;
        frmmain->TrackedIds = QStringLiteral("-");
        frmmain->SetStatusText(QString());
        if (!g::ServerSettings.contains(QStringLiteral("pljs")))
            g::ServerSettings.add(QStringLiteral("pljs"), QStringLiteral("http://127.0.0.1/pljs?user=%s"));
        QSignalSpy reloads(frmmain, &Tfrmmain::reloadingAll);
        const int tools = map_.tools, started = shell_->started.size();
        const int logged = frmmain->mmoinfo->toPlainText().size();
        const int queued = frmmain->MapRedrawQueue.size();
        const int listed = frmmain->gpslistview->model()->rowCount();
        QApplication::clipboard()->clear();
        const int lines = lines_.size(), prompts = prompts_->shown.size(), shells = shell_->opened.size();
        const int closed = closedDialogs_;
        const QString status = frmmain->StatusPanel0->text();
        const QString tracked = frmmain->TrackedIds;
        const int purpose = frmmain->DrawPurpose;
        QSignalSpy opened(frmmain->Windows, &TWindowOpeners::opened);
        const QWidgetList before = QApplication::topLevelWidgets();
        if (auto *a = qobject_cast<QAction *>(o))
            a->trigger();
        else
            static_cast<QPushButton *>(o)->click();
        const int queuedNow = frmmain->MapRedrawQueue.size(); // before the redraw timer drains it
        QTest::qWait(20);
        QStringList what;
        if (opened.count())
            what << QStringLiteral("window");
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
            what << QStringLiteral("dialog");
        if (frmmain->StatusPanel0->text() != status)
            what << QStringLiteral("status ") + frmmain->StatusPanel0->text();
        if (frmmain->TrackedIds != tracked || frmmain->DrawPurpose != purpose || map_.tools != tools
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
        Tfrmmap *const realMap = frmmain->CurrentMap;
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
        QStringList silent;
        for (QObject *o : allItems()) {
            const QString name = o->objectName();
            if (!itemShown(o) || SessionItems.contains(name) || NoAction.contains(name) || ListOwn.contains(name)
                || name.isEmpty())
                continue;
            if (qobject_cast<QAction *>(o) && static_cast<QAction *>(o)->menu())
                continue; // drops its menu, whose items are tried on their own
            const QString what = trigger(o);
            QVERIFY2(!what.contains(QLatin1String("不可用")) || !providedFor(name),
                     qPrintable(name + QStringLiteral(": ") + what));
            if (what.isEmpty())
                silent << name;
        }
        // The context menu over the list (the focused row) and over the tree.
        for (QTreeView *view : {frmmain->gpslistview, frmmain->groupcarlist}) {
            const bool list = view == frmmain->gpslistview;
            if (!list) {
                // The first company focused, its first vehicle ticked.
                const QModelIndex company = view->model()->index(0, 0);
                view->setCurrentIndex(company);
                view->model()->setData(view->model()->index(0, 0, company), Qt::Checked, Qt::CheckStateRole);
            }
            Q_EMIT view->customContextMenuRequested(QPoint(1, 1));
            frmmain->bsSkinPopupMenu3->hide();
            QCOMPARE(frmmain->action(QStringLiteral("N57"))->isVisible(), !list && held(2001));
            QCOMPARE(frmmain->action(QStringLiteral("edit_car"))->isVisible(), !list && level == 1 && held(2003));
            QCOMPARE(frmmain->action(QStringLiteral("N80"))->isVisible(), held(2102));
            QCOMPARE(frmmain->action(QStringLiteral("N81"))->isVisible(), list && held(2101));
            for (QAction *a : menuItems(frmmain->bsSkinPopupMenu3)) {
                const int code = a->property("tag").toInt();
                if (code > 0 && a->parentWidget() == frmmain->bsSkinPopupMenu3)
                    QVERIFY2(!a->isVisible() || held(code), qPrintable(a->objectName()));
                if (!a->isVisible() || NoAction.contains(a->objectName())
                    || (a->parentWidget() != frmmain->bsSkinPopupMenu3 && !a->parentWidget()->isVisibleTo(frmmain->bsSkinPopupMenu3)
                        && !a->parentWidget()->parentWidget()))
                    continue;
                const QString what = trigger(a);
                QVERIFY2(!what.contains(QLatin1String("不可用")) || !providedFor(a->objectName()),
                         qPrintable(a->objectName() + QStringLiteral(": ") + what));
                if (what.isEmpty())
                    silent << a->objectName() + (list ? QStringLiteral("@list") : QStringLiteral("@tree"));
            }
        }
        qInfo().noquote() << user << "items without a visible effect:" << silent.join(QLatin1Char(' '));
        QVERIFY2(silent.isEmpty(), qPrintable(silent.join(QLatin1Char(' '))));
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w != frmmain && w->isVisible() && !qobject_cast<QMenu *>(w) && w->objectName() != QLatin1String("frmlogin"))
                w->close();
        frmmain->CurrentMap = realMap;
        logout();
    }
    // Whether the window that the item opens is part of the program.
    bool providedFor(const QString &item) const
    {
        for (const TOpenRow &r : OpenerTable())
            if (QString::fromLatin1(r.items).split(QLatin1Char(' ')).contains(item))
                return frmmain->Windows->IsProvided(r.kind);
        return true;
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
        frmmain->Windows->execModal = [this](QDialog *) { return ++closedDialogs_, int(QDialog::Rejected); };
        frmmain->execParamDialog = [this](QDialog *) { return ++closedDialogs_, int(QDialog::Rejected); };
        closer_.setInterval(30);
        connect(&closer_, &QTimer::timeout, this, [this] {
            if (QWidget *m = QApplication::activeModalWidget()) {
                ++closedDialogs_;
                if (auto *d = qobject_cast<QDialog *>(m))
                    d->reject();
                else
                    m->close();
            }
        });
        closer_.start();
    }
    void cleanupTestCase() { client_.stop(); }

    // An empty code list: every right.
    void levelOneUserWithEveryRight() { checkUser("admin", "123456", 1, {}); }
    void levelThreeUserWithFewRights() { checkUser("viewer", "viewer", 3, ViewerCodes); }
};

QTEST_MAIN(TestMainWindowE2E)
#include "tst_mainwindow_e2e.moc"
