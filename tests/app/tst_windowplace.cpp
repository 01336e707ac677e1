// Where the windows open and what they fit, on a small screen (1024 × 700),
// and the client's locale whatever the system's.

#include "app/frmlogin.h"
#include "app/startup.h"
#include "common/globals.h"
#include "maps/areas/frmarea.h"
#include "maps/areas/frmareaform.h"
#include "maps/areas/frmmappoint.h"
#include "maps/areas/frmsearch.h"
#include "maps/track/frmhistorlocus.h"
#include "monitor/commands/frmcscsjg.h"
#include "monitor/pictures/frmflow.h"
#include "monitor/pictures/frmpicinfoqy.h"
#include "records/queries/frmalarminfoqy.h"
#include "records/queries/frmmileageqy.h"
#include "records/editors/frmcarinfo.h"
#include "records/editors/frmcarstatus.h"
#include "records/editors/frmcompanyinfo.h"
#include "records/editors/frmoptions.h"
#include "records/editors/frmuseredit.h"
#include "records/editors/frmuserright.h"
#include "shell/frmmain.h"
#include "support/fakeservices.h"
#include "support/programfolder.h"
#include "video/frmbrvideo.h"
#include "widgets/windowopeners.h"
#include "widgets/windowplace.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QPrintPreviewDialog>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>
#include <QtTest>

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

} // namespace

class TestWindowPlace : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    std::shared_ptr<FakePrompts> prompts_;

private Q_SLOTS:
    void initTestCase()
    {
        // The screen this program was given (main() below).
        QCOMPARE(QGuiApplication::primaryScreen()->geometry().size(), QSize(1024, 700));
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
        QTest::newRow("终端参数查询结果") << Make([](QWidget *) { return new Tfrmcscsjg(); }) << false;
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
        const QRect frame = w->frameGeometry();
        const QPoint middle = overOwner ? owner.frameGeometry().center() : freeArea().center();
        QVERIFY2(freeArea().contains(frame), qPrintable(where(frame)));
        // Within the screen: the middle moves only as far as the screen's edge asks.
        QRect wanted(QPoint(), frame.size());
        wanted.moveCenter(middle);
        wanted.moveLeft(qBound(freeArea().left(), wanted.left(), freeArea().right() - wanted.width() + 1));
        wanted.moveTop(qBound(freeArea().top(), wanted.top(), freeArea().bottom() - wanted.height() + 1));
        QVERIFY2((frame.topLeft() - wanted.topLeft()).manhattanLength() <= 4,
                 qPrintable(where(frame) + QStringLiteral(" wanted ") + where(wanted)));
        const QStringList cut = controlsOutOfReach(w);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral(", "))));
        delete w.data();
    }

    // A window larger than the screen is made to fit it with its frame,
    // which comes only once the window is on the screen.
    void windowLargerThanTheScreenFitsWithItsFrame()
    {
        QWidget w;
        w.setWindowTitle(QStringLiteral("高窗口"));
        w.resize(900, 2000);
        PlaceOnFirstShow(&w, TPlace::ScreenCentre);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTRY_VERIFY2(!w.windowHandle()->frameMargins().isNull(), "the platform gives the window no frame");
        QTRY_VERIFY2(freeArea().contains(w.frameGeometry()), qPrintable(where(w.frameGeometry())));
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
        QTest::keyClick(w, Qt::Key_Escape);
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

    // Esc closes the options window without saving, as "取消" does.
    void optionsCloseOnEscape()
    {
        QPointer<Tfrmoptions> w = new Tfrmoptions;
        w->show();
        QVERIFY(QTest::qWaitForWindowActive(w));
        QTest::keyClick(w, Qt::Key_Escape);
        QTRY_VERIFY(!w); // it frees itself on closing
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

// A small screen: the offscreen platform reads its screens from a file.
int main(int argc, char **argv)
{
    QTemporaryDir screens;
    if (qgetenv("QT_QPA_PLATFORM").startsWith("offscreen") && screens.isValid()) {
        const QString file = screens.filePath(QStringLiteral("screens.json"));
        QFile f(file);
        if (f.open(QIODevice::WriteOnly))
            f.write(R"({"screens": [{"name": "small", "x": 0, "y": 0, "width": 1024, "height": 700,
                        "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
        f.close();
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + file.toLocal8Bit());
    }
    RegisterPageSchemes();
    QApplication app(argc, argv);
    TestWindowPlace test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowplace.moc"
