// Where the windows open, what they fit and how they stack, on a screen of
// 1024 × 700 or 1366 × 768 (VELMORA_TEST_SCREEN) under a real window manager,
// and the client's locale whatever the system's.

#include "app/frmlogin.h"
#include "app/startup.h"
#include "common/globals.h"
#include "maps/areas/frmarea.h"
#include "maps/areas/frmareaalarm.h"
#include "maps/areas/frmareaform.h"
#include "maps/areas/frmmappoint.h"
#include "maps/areas/frmsearch.h"
#include "maps/track/frmhistorlocus.h"
#include "monitor/commands/frmautopic.h"
#include "monitor/commands/frmcscsjg.h"
#include "monitor/commands/frmjxsjd.h"
#include "monitor/commands/frmkzform.h"
#include "monitor/commands/frmmsgdlg.h"
#include "monitor/commands/frmpljs.h"
#include "monitor/commands/frmsetcar.h"
#include "monitor/commands/frmsetcarinfo.h"
#include "monitor/commands/frmsetserver.h"
#include "monitor/commands/frmsetspeed.h"
#include "monitor/commands/frmsetstoptime.h"
#include "monitor/commands/frmsetvalue.h"
#include "monitor/commands/frmyjcs.h"
#include "monitor/frmdcdlg.h"
#include "monitor/frmsetcol.h"
#include "monitor/pictures/frmcheckstation.h"
#include "monitor/pictures/frmflow.h"
#include "monitor/pictures/frmpicinfoqy.h"
#include "records/queries/frmalarminfoqy.h"
#include "records/queries/frmmileageqy.h"
#include "records/editors/frmcarinfo.h"
#include "records/editors/frmcarstatus.h"
#include "records/editors/frmcompanyinfo.h"
#include "records/editors/frmoptions.h"
#include "records/editors/frmuseredit.h"
#include "records/editors/frmuserlist.h"
#include "records/editors/frmuserright.h"
#include "shell/frmmain.h"
#include "support/fakeservices.h"
#include "support/programfolder.h"
#include "support/xsession.h"
#include "video/frmbrvideo.h"
#include "video/frmydvideo.h"
#include "widgets/modalstacking.h"
#include "widgets/updatenotice.h"
#include "widgets/widgetprompts.h"
#include "widgets/windowopeners.h"
#include "widgets/windowplace.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QFileDialog>
#include <QProcess>
#include <QLineEdit>
#include <QPointer>
#include <QPrintPreviewDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QStyle>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <QElapsedTimer>
#include <QtTest>

#include <xcb/xcb.h>

#include <functional>
#include <memory>

namespace {

QRect freeArea()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

QString where(const QRect &r)
{
    return QStringLiteral("%1,%2 %3×%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The inputs and buttons of a window that an operator works with (those
// inside lists excepted), shown and not whole inside the window's rectangle
// or squeezed below their least size.
QStringList controlsOutOfReach(QWidget *window)
{
    QStringList out;
    for (QWidget *c : window->findChildren<QWidget *>()) {
        if (!c->isVisibleTo(window))
            continue;
        if (!qobject_cast<QAbstractButton *>(c) && !qobject_cast<QComboBox *>(c)
            && !qobject_cast<QAbstractSpinBox *>(c) && !qobject_cast<QLineEdit *>(c))
            continue;
        bool inList = false;
        for (QWidget *p = c->parentWidget(); p && p != window; p = p->parentWidget())
            inList = inList || qobject_cast<QAbstractItemView *>(p) || qobject_cast<QAbstractSpinBox *>(p)
                     || qobject_cast<QComboBox *>(p) || qobject_cast<QToolBar *>(p);
        if (inList)
            continue;
        const QRect r(c->mapTo(window, QPoint()), c->size());
        const QSize least = c->minimumSizeHint().expandedTo(c->minimumSize());
        if (!window->rect().contains(r) || r.width() < least.width() || r.height() < least.height())
            out << c->objectName() + QLatin1Char(' ') + where(r);
    }
    return out;
}

// The screen the test runs on.
QSize testScreen()
{
    const QByteArray asked = qgetenv("VELMORA_TEST_SCREEN");
    const QList<QByteArray> wh = asked.split('x');
    if (wh.size() == 2 && wh.at(0).toInt() > 0 && wh.at(1).toInt() > 0)
        return QSize(wh.at(0).toInt(), wh.at(1).toInt());
    return QSize(1024, 700);
}

// The window manager's stacking order of the managed windows, bottom first.
QList<quint32> stacking()
{
    auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *c = x11 ? x11->connection() : nullptr;
    if (!c)
        return {};
    const char name[] = "_NET_CLIENT_LIST_STACKING";
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof name - 1, name), nullptr);
    if (!atom)
        return {};
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_get_property_reply_t *prop = xcb_get_property_reply(
        c, xcb_get_property(c, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 4096), nullptr);
    free(atom);
    QList<quint32> out;
    if (prop) {
        const auto *ids = static_cast<const xcb_window_t *>(xcb_get_property_value(prop));
        for (int i = 0; i < xcb_get_property_value_length(prop) / 4; ++i)
            out << ids[i];
        free(prop);
    }
    return out;
}

// Where `w` stands in the stacking order (-1 when it is not managed).
int stackPlace(QWidget *w)
{
    return stacking().indexOf(quint32(w->winId()));
}

// The top managed window that is none of this program's.
int topForeignPlace()
{
    QList<quint32> ours;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->internalWinId())
            ours << quint32(w->internalWinId());
    const QList<quint32> all = stacking();
    for (int i = int(all.size()) - 1; i >= 0; --i)
        if (!ours.contains(all.at(i)))
            return i;
    return -1;
}

// The frame's middle is the owner's (or the screen's).
QString offMiddle(QWidget *w, const QPoint &middle)
{
    const QRect frame = w->frameGeometry();
    if ((frame.center() - middle).manhattanLength() <= 4)
        return {};
    return where(frame) + QStringLiteral(" middle %1,%2, wanted %3,%4")
        .arg(frame.center().x()).arg(frame.center().y()).arg(middle.x()).arg(middle.y());
}

// The window manager's title bar of `w` as drawn on the screen, the window
// made active first (an active bar is drawn in its own colours).
QImage titleBar(QWidget *w)
{
    w->raise();
    w->activateWindow();
    if (!QTest::qWaitForWindowActive(w))
        return {};
    const auto grab = [w] {
        const QRect frame = w->frameGeometry();
        const int bar = w->geometry().top() - frame.top();
        return QGuiApplication::primaryScreen()->grabWindow(0, frame.x(), frame.y(), frame.width(), bar).toImage();
    };
    // Drawn: the bar holds more than its ground, and it has stopped
    // changing (the window manager draws the active bar after it has given
    // the focus, and may draw it in steps): the same picture for a while.
    const auto drawn = [](const QImage &bar) {
        if (bar.isNull())
            return false;
        const QRgb ground = bar.pixel(0, bar.height() / 2);
        for (int y = 0; y < bar.height(); ++y)
            for (int x = 0; x < bar.width(); ++x)
                if (bar.pixel(x, y) != ground)
                    return true;
        return false;
    };
    QImage bar;
    QElapsedTimer same;
    same.start();
    if (!QTest::qWaitFor([&] {
            const QImage now = grab();
            if (now != bar) {
                bar = now;
                same.restart();
            }
            return drawn(bar) && same.elapsed() >= 300;
        }, 10000))
        return {};
    return bar;
}

// The caption as a title bar draws it whole: the columns of a wide window's
// bar that differ from its ground, in the middle half of the bar (where the
// bar's icon and buttons are not).
QImage wholeCaption(const QString &title)
{
    QWidget wide;
    wide.setWindowTitle(title);
    wide.setGeometry(10, 40, qMin(1000, freeArea().width() - 40), 100);
    wide.show();
    if (!QTest::qWaitForWindowExposed(&wide))
        return {};
    const QImage bar = titleBar(&wide);
    if (bar.isNull())
        return {};
    const int ground = bar.width() / 4;
    int first = -1, last = -1;
    for (int x = ground; x < bar.width() * 3 / 4; ++x) {
        for (int y = 0; y < bar.height(); ++y) {
            if (bar.pixel(x, y) != bar.pixel(ground, y)) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
        }
    }
    if (first < 0)
        return {};
    return bar.copy(first - 1, 0, last - first + 3, bar.height());
}

// Whether `caption` (a part of a bar) stands somewhere in `bar` unchanged.
bool barShows(const QImage &bar, const QImage &caption)
{
    if (bar.height() != caption.height())
        return false;
    for (int x = 0; x + caption.width() <= bar.width(); ++x)
        if (bar.copy(x, 0, caption.width(), caption.height()) == caption)
            return true;
    return false;
}

} // namespace

class TestWindowPlace : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    std::shared_ptr<FakePrompts> prompts_;

private Q_SLOTS:
    void initTestCase()
    {
        // The screen this program was given (main() below), and a window
        // manager that frames the windows.
        QCOMPARE(QGuiApplication::primaryScreen()->geometry().size(), testScreen());
        QWidget probe;
        probe.resize(200, 100);
        probe.show();
        QVERIFY(QTest::qWaitForWindowExposed(&probe));
        QTRY_VERIFY2(probe.windowHandle()->frameMargins().top() > 0, "no window manager frames the windows");
        // Dialogs are placed and stacked as the program's start-up has them.
        PlaceDialogsOverOwners();
        InstallModalStacking();
    }
    void init()
    {
        prompts_ = std::make_shared<FakePrompts>();
        dir_ = FreshProgramFolder(prompts_);
        QVERIFY(dir_);
    }
    void cleanup()
    {
        DestroyStartupWindows();
        dir_.reset();
    }

    // The main window, maximised after a login, fits the small screen with
    // its tool bars and lists; the login window has a fixed size.
    void mainWindowFitsASmallScreen()
    {
        InitApplication();
        svc::setPrompts(prompts_);
        CreateStartupWindows();
        frmmain->showMaximized();
        QVERIFY(QTest::qWaitForWindowExposed(frmmain));
        const QSize least = frmmain->minimumSizeHint().expandedTo(frmmain->minimumSize());
        QVERIFY2(least.width() <= freeArea().width() && least.height() <= freeArea().height(),
                 qPrintable(QStringLiteral("least %1×%2").arg(least.width()).arg(least.height())));
        QTRY_VERIFY2(freeArea().contains(frmmain->frameGeometry()), qPrintable(where(frmmain->frameGeometry())));
        frmlogin->show();
        QVERIFY(QTest::qWaitForWindowExposed(frmlogin));
        QCOMPARE(frmlogin->minimumSize(), frmlogin->maximumSize());
        QVERIFY(frmlogin->width() >= 360);
    }

    // Each window opens where its owner or the screen has its middle, and
    // within the screen, however large it is.
    void windowsOpenCentred_data()
    {
        QTest::addColumn<std::function<QWidget *(QWidget *)>>("make");
        QTest::addColumn<bool>("overOwner");
        using Make = std::function<QWidget *(QWidget *)>;
        QTest::newRow("系统设置") << Make([](QWidget *o) { return new Tfrmoptions(o); }) << false;
        QTest::newRow("用户权限管理") << Make([](QWidget *o) { return new Tfrmuserright(o); }) << false;
        QTest::newRow("车辆电子路单") << Make([](QWidget *o) { return new Tfrmcarstatus(o); }) << false;
        QTest::newRow("终端参数查询结果") << Make([](QWidget *o) { return new Tfrmcscsjg(o); }) << false;
        QTest::newRow("车辆信息编辑") << Make([](QWidget *o) { return new Tfrmcarinfo(o); }) << true;
        QTest::newRow("单位信息编辑") << Make([](QWidget *o) { return new Tfrmcompanyinfo(o); }) << true;
        QTest::newRow("用户编辑") << Make([](QWidget *o) { return new Tfrmuseredit(nullptr, o); }) << true;
        QTest::newRow("车辆搜索") << Make([](QWidget *o) { return new Tfrmsearch(o); }) << true;
        QTest::newRow("围栏管理") << Make([](QWidget *o) { return new Tfrmarea(o); }) << true;
        QTest::newRow("区域编辑") << Make([](QWidget *o) { return new TfrmareaForm(o); }) << true;
        QTest::newRow("地图标注列表") << Make([](QWidget *o) { return new Tfrmlablelist(o); }) << true;
        QTest::newRow("图像抓拍") << Make([](QWidget *o) { return new TfrmFlow(o); }) << true;
        QTest::newRow("图像查询") << Make([](QWidget *) { return new Tfrmpicinfoqy; }) << false;
        QTest::newRow("视频播放") << Make([](QWidget *) { return new Tfrmbrvideo; }) << false;
        QTest::newRow("里程统计") << Make([](QWidget *) { return new Tfrmmileageqy; }) << false;
        QTest::newRow("历史轨迹查询") << Make([](QWidget *) { return new TfrmhistorLocus(0); }) << false;
        QTest::newRow("3G视频播放") << Make([](QWidget *) { return new Tfrmydvideo; }) << false;
    }
    void windowsOpenCentred()
    {
        QFETCH(std::function<QWidget *(QWidget *)>, make);
        QFETCH(bool, overOwner);
        QWidget owner;
        owner.setGeometry(20, 30, 560, 380); // off the screen's middle
        owner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
        QPointer<QWidget> w = make(&owner);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        const QPoint middle = overOwner ? owner.frameGeometry().center() : freeArea().center();
        // The whole frame, title bar and close button included, within the
        // screen: the middle moves only as far as the screen's edge asks.
        const auto wanted = [&] {
            QRect r(QPoint(), w->frameGeometry().size());
            r.moveCenter(middle);
            r.moveLeft(qBound(freeArea().left(), r.left(), freeArea().right() - r.width() + 1));
            r.moveTop(qBound(freeArea().top(), r.top(), freeArea().bottom() - r.height() + 1));
            return r;
        };
        QTRY_VERIFY2(freeArea().contains(w->frameGeometry())
                         && (w->frameGeometry().topLeft() - wanted().topLeft()).manhattanLength() <= 4,
                     qPrintable(where(w->frameGeometry()) + QStringLiteral(" wanted ") + where(wanted())));
        QVERIFY(w->windowHandle()->frameMargins().top() > 0);
        const QStringList cut = controlsOutOfReach(w);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral(", "))));
        delete w.data();
    }

    // A window as tall as the screen, or taller, is made to fit it with its
    // frame, which comes only once the window is on the screen: its title
    // bar stays on the screen.
    void windowLargerThanTheScreenFitsWithItsFrame_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("taller") << QSize(900, 2000);
        QTest::newRow("screen's height less a few pixels") << QSize(900, freeArea().height() - 8);
        QTest::newRow("wider and taller") << QSize(3000, 3000);
    }
    void windowLargerThanTheScreenFitsWithItsFrame()
    {
        QFETCH(QSize, size);
        QWidget w;
        w.setWindowTitle(QStringLiteral("高窗口"));
        w.resize(size);
        PlaceOnFirstShow(&w, TPlace::ScreenCentre);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTRY_VERIFY2(!w.windowHandle()->frameMargins().isNull(), "the window has no frame");
        QTRY_VERIFY2(freeArea().contains(w.frameGeometry()), qPrintable(where(w.frameGeometry())));
    }

    // A dialog that the program does not place opens centred over its
    // owner, not by Qt's guess of the frame (some 20 to 40 pixels higher),
    // and so again when it shows again.
    void dialogsOpenCentredOverTheirOwner_data()
    {
        QTest::addColumn<std::function<QDialog *(QWidget *)>>("make");
        using Make = std::function<QDialog *(QWidget *)>;
        QTest::newRow("调度信息") << Make([](QWidget *o) { return new Tfrmmsgdlg(o); });
        QTest::newRow("查岗") << Make([](QWidget *o) { return new TfrmCheckStation([](const QString &) { return true; }, o); });
        QTest::newRow("区域报警设置") << Make([](QWidget *o) { return new Tfrmareaalarm(o); });
        QTest::newRow("设置参数") << Make([](QWidget *o) { return new Tfrmsetvalue(o); });
        QTest::newRow("条件导出数据") << Make([](QWidget *o) { return new Tfrmdcdlg(o); });
        QTest::newRow("升级") << Make([](QWidget *o) { return new UpdateNotice(o, Qt::NonModal); });
        QTest::newRow("file dialog") << Make([](QWidget *o) { return new QFileDialog(o, QStringLiteral("保存")); });
    }
    void dialogsOpenCentredOverTheirOwner()
    {
        QFETCH(std::function<QDialog *(QWidget *)>, make);
        QWidget owner;
        owner.setGeometry(40, 60, 700, 500); // off the screen's middle
        owner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
        QTRY_VERIFY(owner.windowHandle()->frameMargins().top() > 0);
        std::unique_ptr<QDialog> d(make(&owner));
        d->setAttribute(Qt::WA_DeleteOnClose, false);
        for (int time = 0; time < 2; ++time) {
            d->show();
            QVERIFY(QTest::qWaitForWindowExposed(d.get()));
            QTRY_VERIFY2(offMiddle(d.get(), owner.frameGeometry().center()).isEmpty(),
                         qPrintable(offMiddle(d.get(), owner.frameGeometry().center())));
            d->hide();
            owner.move(200, 120); // the owner moves meanwhile
            QTRY_COMPARE(owner.pos(), QPoint(200, 120));
        }
    }

    // The windows kept above the others stay above this program's windows
    // (a click on the main window does not hide them), but not above other
    // programs' windows.
    void windowsStayAboveThisProgramsOnly_data()
    {
        QTest::addColumn<std::function<QWidget *(QWidget *)>>("make");
        using Make = std::function<QWidget *(QWidget *)>;
        QTest::newRow("终端参数查询结果") << Make([](QWidget *o) { return new Tfrmcscsjg(o); });
        QTest::newRow("单位信息编辑") << Make([](QWidget *o) { return new Tfrmcompanyinfo(o); });
        QTest::newRow("区域报警设置") << Make([](QWidget *o) { return new Tfrmareaalarm(o); });
        QTest::newRow("限制运行车辆设置") << Make([](QWidget *o) { return new Tfrmsetruncar(o); });
        QTest::newRow("登录") << Make([](QWidget *) { return new Tfrmlogin; });
        QTest::newRow("视频播放") << Make([](QWidget *) { return new Tfrmbrvideo; });
        QTest::newRow("3G视频播放") << Make([](QWidget *) { return new Tfrmydvideo; });
    }
    void windowsStayAboveThisProgramsOnly()
    {
        QFETCH(std::function<QWidget *(QWidget *)>, make);
        QWidget main;
        main.setWindowTitle(QStringLiteral("主窗口"));
        main.setGeometry(0, 0, 800, 600);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        main.activateWindow(); // the window is opened from it
        QVERIFY(QTest::qWaitForWindowActive(&main));
        QPointer<QWidget> w = make(&main);
        w->setAttribute(Qt::WA_DeleteOnClose, false);
        auto cleanup = qScopeGuard([&w] { delete w.data(); });
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTRY_VERIFY(stackPlace(w) > stackPlace(&main) && stackPlace(&main) >= 0);
        // The operator clicks on the main window.
        main.raise();
        main.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&main));
        QTest::qWait(200); // the window manager's restacking, if any
        QVERIFY2(stackPlace(w) > stackPlace(&main),
                 qPrintable(QStringLiteral("window %1, main window %2").arg(stackPlace(w)).arg(stackPlace(&main))));
        // Another program's window opens and is in front.
        QProcess other;
        other.start(QStringLiteral("xlogo"), {QStringLiteral("-geometry"), QStringLiteral("200x200+10+10")});
        QVERIFY2(other.waitForStarted(), "xlogo (x11-apps) does not start");
        auto endOther = qScopeGuard([&other] {
            other.kill();
            other.waitForFinished();
        });
        // The window manager maps the new window first and raises it when it
        // gives it the focus: wait for that, not for a fixed time.
        QTRY_VERIFY2(topForeignPlace() > stackPlace(w),
                 qPrintable(QStringLiteral("the other program's window %1, this one %2").arg(topForeignPlace()).arg(stackPlace(w))));
    }

    // The small dialogs and the boxes the program asks and tells with are as
    // wide as their caption needs: the window manager's title bar shows it
    // whole, as it does in a wide window, not cut short ("设置定时回传···",
    // "···" for "提示"). A box without a caption shows the program's name.
    void captionsShowWhole_data()
    {
        QTest::addColumn<std::function<QDialog *()>>("make");
        QTest::addColumn<QString>("prompt"); // else the box the program asks with: "input" or "message"
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("text");
        using Make = std::function<QDialog *()>;
        const auto dialog = [](const char *name, Make make) {
            QTest::newRow(name) << make << QString() << QString() << QString();
        };
        dialog("Tfrmsetcarinfo", [] { return new Tfrmsetcarinfo; });
        dialog("Tfrmautopic", [] { return new Tfrmautopic; });
        dialog("Tfrmjxsjd", [] { return new Tfrmjxsjd; });
        dialog("Tfrmpljs", [] { return new Tfrmpljs; });
        dialog("Tfrmsetcar", [] { return new Tfrmsetcar; });
        dialog("Tfrmyjcs", [] { return new Tfrmyjcs; });
        dialog("Tfrmsetspeed", [] { return new Tfrmsetspeed; });
        dialog("Tfrmsetvalue", [] { return new Tfrmsetvalue; });
        dialog("Tfrmsetstoptime", [] { return new Tfrmsetstoptime; });
        dialog("Tfrmsetserver", [] { return new Tfrmsetserver; });
        dialog("Tfrmkzform", [] { return new Tfrmkzform; });
        dialog("Tfrmmsgdlg", [] { return new Tfrmmsgdlg; });
        dialog("TfrmCheckStation", [] { return new TfrmCheckStation([](const QString &) { return true; }); });
        dialog("TfrmCheckStationRes", [] { return new TfrmCheckStationRes([](const QString &) { return true; }); });
        dialog("Tfrmareaalarm", [] { return new Tfrmareaalarm; });
        dialog("Tfrmsetruncar", [] { return new Tfrmsetruncar; });
        dialog("Tfrmdcdlg", [] { return new Tfrmdcdlg; });
        dialog("Tfrmsetcol", [] { return new Tfrmsetcol; });
        dialog("Tfrmpline", [] { return new Tfrmpline; });
        dialog("Tfrmmappoint", [] { return new Tfrmmappoint; });
        dialog("UpdateNotice", [] { return new UpdateNotice(nullptr, Qt::NonModal); });
        QTest::newRow("input box, interval") << Make() << QStringLiteral("input")
                                             << QStringLiteral("设置定时回传时间间隔...") << QStringLiteral("请输入时间（秒）：");
        QTest::newRow("message box, export done") << Make() << QStringLiteral("message") << QStringLiteral("提示")
                                                  << QStringLiteral("导出完成");
        QTest::newRow("message box, error") << Make() << QStringLiteral("message") << QStringLiteral("错误")
                                            << QStringLiteral("保存失败");
        QTest::newRow("message box, no caption") << Make() << QStringLiteral("message") << QString()
                                                 << QStringLiteral("请输入整形限速值！");
    }
    void captionsShowWhole()
    {
        QFETCH(std::function<QDialog *()>, make);
        QFETCH(QString, prompt);
        QFETCH(QString, caption);
        QFETCH(QString, text);
        // The name the service gives the program after a login.
        const QString programName = QApplication::applicationName();
        QApplication::setApplicationName(QStringLiteral("Velmora 车辆监控调度平台"));
        auto nameBack = qScopeGuard([&] { QApplication::setApplicationName(programName); });
        QImage bar;
        QString title = caption;
        if (make) {
            std::unique_ptr<QDialog> d(make());
            title = d->windowTitle();
            d->show();
            QVERIFY(QTest::qWaitForWindowExposed(d.get()));
            QTRY_VERIFY(d->windowHandle()->frameMargins().top() > 0);
            bar = titleBar(d.get());
        } else {
            // The box the program asks or tells with, as it does.
            WidgetPrompts prompts;
            QTimer poll;
            poll.setInterval(20);
            connect(&poll, &QTimer::timeout, &poll, [&] {
                auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget());
                if (!box || !box->isVisible() || box->windowHandle()->frameMargins().top() <= 0)
                    return;
                poll.stop();
                bar = titleBar(box);
                box->reject();
            });
            poll.start();
            if (prompt == QLatin1String("input")) {
                QString value;
                prompts.input(nullptr, caption, text, value, false);
            } else {
                prompts.message(nullptr, caption, text, svc::Buttons::Ok, svc::Icon::None); // the narrowest
            }
            if (title.isEmpty())
                title = QApplication::applicationName();
        }
        QVERIFY(!bar.isNull());
        const QImage whole = wholeCaption(title);
        QVERIFY(!whole.isNull());
        QVERIFY2(barShows(bar, whole), qPrintable(title + QStringLiteral(" is cut in a bar %1 px wide").arg(bar.width())));
    }

    // The export's save dialog opens within the screen with each column of
    // its list whole, "修改日期" with its dates among them.
    void fileDialogShowsItsColumnsWhole()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QFile file(folder.filePath(QStringLiteral("里程统计.xlsx")));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(QByteArray(3000, 'x')) == 3000);
        file.close();
        QWidget owner;
        owner.setGeometry(freeArea().adjusted(0, 0, 0, -40));
        owner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&owner));

        QStringList cut;
        bool seen = false;
        QTimer poll;
        poll.setInterval(20);
        QElapsedTimer shown;
        connect(&poll, &QTimer::timeout, &poll, [&] {
            auto *dlg = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dlg || !dlg->isVisible() || dlg->windowHandle()->frameMargins().top() <= 0)
                return;
            if (!shown.isValid())
                shown.start();
            auto *list = dlg->findChild<QTreeView *>(QStringLiteral("treeView"));
            const QModelIndex root = list ? list->rootIndex() : QModelIndex();
            // The folder is read in the background, and the dialog is placed
            // again once its frame is known.
            const bool settled = list && list->model()->rowCount(root) > 0 && freeArea().contains(dlg->frameGeometry());
            if (!settled && shown.elapsed() < 10000)
                return;
            poll.stop();
            if (!list) {
                dlg->reject();
                return;
            }
            seen = true;
            if (!freeArea().contains(dlg->frameGeometry()))
                cut << where(dlg->frameGeometry());
            const int pad = 2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1);
            for (int c = 0; c < 4; ++c) {
                const QModelIndex cell = list->model()->index(0, c, root);
                const QString text = cell.data().toString();
                const QRect r = list->visualRect(cell);
                const int need = list->fontMetrics().horizontalAdvance(text) + pad
                    + (c == 0 ? list->iconSize().width() + 4 : 0);
                if (r.width() < need || r.right() >= list->viewport()->width())
                    cut << QStringLiteral("%1 \"%2\" in %3 px of %4 wanted, at %5 of a list %6 px wide")
                               .arg(c).arg(text).arg(r.width()).arg(need).arg(r.x()).arg(list->viewport()->width());
            }
            dlg->reject();
        });
        poll.start();
        WidgetPrompts prompts;
        prompts.saveFileName(&owner, QStringLiteral("保存"), folder.path(), QStringLiteral("Excel 文件 (*.xlsx)"),
                            svc::Overwrite::DialogAsks);
        QVERIFY(seen);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
    }

    // Every history query and statistics window that the menus open fits
    // the small screen, also when it opens maximised, with each of its
    // inputs and buttons in reach ("检索" among them); Esc closes it.
    void queryWindowsFitASmallScreen_data()
    {
        QTest::addColumn<QString>("handler");
        for (const TOpenRow &row : OpenerTable()) {
            if (int(row.kind) > int(TWindowKind::DutyQuery) || row.needsRow)
                continue; // not a query window, or the same as an earlier row
            QTest::newRow((QByteArray(row.caption) + ' ' + row.handler).constData()) << QString::fromLatin1(row.handler);
        }
    }
    void queryWindowsFitASmallScreen()
    {
        QFETCH(QString, handler);
        InitApplication();
        svc::setPrompts(prompts_);
        CreateStartupWindows();
        frmmain->showMaximized();
        QVERIFY(QTest::qWaitForWindowExposed(frmmain));
        // Opened from the active main window, as an operator does: the
        // main window's own activation does not come in after the query
        // window's (a busy window manager) and take the keyboard from it.
        QVERIFY(QTest::qWaitForWindowActive(frmmain));
        QPointer<QWidget> w = frmmain->Windows->Open(handler);
        QVERIFY(w);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTRY_VERIFY2(freeArea().contains(w->frameGeometry()), qPrintable(where(w->frameGeometry())));
        // Also where a window manager would not squeeze it (maximised).
        const QSize least = w->minimumSizeHint().expandedTo(w->minimumSize());
        QVERIFY2(least.width() <= freeArea().width(), qPrintable(QString::number(least.width())));
        bool search = false;
        for (QPushButton *b : w->findChildren<QPushButton *>())
            search = search || (b->text() == QStringLiteral("检索") && b->isVisibleTo(w));
        QVERIFY(search);
        const QStringList cut = controlsOutOfReach(w);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral(", "))));

        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        // Esc with one of its drop-down lists open closes the list alone.
        QComboBox *box = nullptr;
        for (QComboBox *b : w->findChildren<QComboBox *>())
            if (!box && b->isVisibleTo(w) && b->isEnabled() && b->count() > 0)
                box = b;
        if (box) {
            box->showPopup();
            QTRY_VERIFY(box->view()->isVisible());
            QTest::keyClick(static_cast<QWidget *>(nullptr), Qt::Key_Escape); // where the keyboard is
            QTRY_VERIFY(!box->view()->isVisible());
            QTest::qWait(100);
            QVERIFY2(w && w->isVisible(), qPrintable(box->objectName()));
        }
        QTRY_VERIFY(QApplication::activeWindow() == w);
        QTest::keyClick(static_cast<QWidget *>(nullptr), Qt::Key_Escape);
        QTRY_VERIFY(!w || !w->isVisible());
    }

    // The report preview shows every item of its tool bar, "打印" and
    // "修改标题" at its end among them, none behind the bar's "»".
    void reportPreviewShowsItsWholeToolBar()
    {
        QPointer<Tfrmspeedalarminfoqy> w = new Tfrmspeedalarminfoqy;
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QStringList hidden;
        bool seen = false;
        QTimer::singleShot(300, w, [&] {
            for (QWidget *t : QApplication::topLevelWidgets()) {
                auto *d = qobject_cast<QPrintPreviewDialog *>(t);
                if (!d || !d->isVisible())
                    continue;
                seen = true;
                QToolBar *bar = d->findChild<QToolBar *>();
                for (QAction *a : bar->actions()) {
                    QWidget *b = bar->widgetForAction(a);
                    if (!a->isSeparator() && a->isVisible() && b && !b->isVisible())
                        hidden << a->text();
                }
                if (!freeArea().contains(d->frameGeometry()))
                    hidden << where(d->frameGeometry());
                d->reject();
            }
        });
        w->sptbxtm1->trigger();
        QVERIFY(seen);
        QVERIFY2(hidden.isEmpty(), qPrintable(hidden.join(QStringLiteral(", "))));
        delete w.data();
    }

    // Esc closes a window as its "退出" or "取消" does: the options window
    // without saving, the lists of users and labels, the vehicle search and
    // the rights editor. Those that free themselves on closing do.
    void windowsCloseOnEscape_data()
    {
        QTest::addColumn<std::function<QWidget *()>>("make");
        QTest::addColumn<bool>("freed");
        using Make = std::function<QWidget *()>;
        QTest::newRow("系统设置") << Make([] { return new Tfrmoptions; }) << true;
        QTest::newRow("用户管理") << Make([] { return new Tfrmuserlist; }) << true;
        QTest::newRow("地图标注列表") << Make([] { return new Tfrmlablelist; }) << false;
        QTest::newRow("车辆搜索") << Make([] { return new Tfrmsearch; }) << false;
        QTest::newRow("用户权限管理") << Make([] { return new Tfrmuserright; }) << true;
    }
    void windowsCloseOnEscape()
    {
        QFETCH(std::function<QWidget *()>, make);
        QFETCH(bool, freed);
        QPointer<QWidget> w = make();
        auto cleanup = qScopeGuard([&w] { delete w.data(); });
        w->show();
        QVERIFY(QTest::qWaitForWindowActive(w));
        QTest::keyClick(static_cast<QWidget *>(nullptr), Qt::Key_Escape); // where the keyboard is
        if (freed)
            QTRY_VERIFY(!w);
        else
            QTRY_VERIFY(!w->isVisible());
    }

    // Under an English system locale Qt's own widgets still speak Chinese:
    // a date picker names its month "十二月", not "December".
    void datePickerMonthInChineseUnderAnEnglishLocale()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        InitApplication();
        QCalendarWidget picker;
        picker.setSelectedDate(QDate(2026, 12, 15));
        picker.show();
        auto *month = picker.findChild<QToolButton *>(QStringLiteral("qt_calendar_monthbutton"));
        QVERIFY(month);
        QCOMPARE(month->text(), QStringLiteral("十二月"));
        QDateEdit edit(QDate(2026, 12, 15));
        edit.setDisplayFormat(QStringLiteral("MMMM"));
        QCOMPARE(edit.text(), QStringLiteral("十二月"));
    }
};

// A screen of its own with a window manager on it (support/xsession.h).
int main(int argc, char **argv)
{
    TXSession x;
    QString error;
    if (!x.start(testScreen(), &error)) {
        fprintf(stderr, "No display with a window manager: %s\n", qPrintable(error));
        return 1;
    }
    // Qt's own dialogs keep their state (a file list's columns) in the
    // user's settings: these tests start without any.
    QTemporaryDir settings;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(settings.path()));
    RegisterPageSchemes();
    QApplication app(argc, argv);
    TestWindowPlace test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowplace.moc"
