// The main window's commands beyond the terminal commands: the opener
// table, the context menu's rules at its opening, the video router, the web
// addresses, the map tools' drawing purpose, the skins and the display
// options, on the real main window offscreen.

#include "common/config.h"
#include "common/globals.h"
#include "common/serversettings.h"
#include "common/services.h"
#include "connection/rgps.h"
#include "connection/vehiclestore.h"
#include "app/wiring.h"
#include "maps/areas/areatools.h"
#include "maps/frmmap.h"
#include "shell/frmmain.h"
#include "shell/mainactions.h"
#include "shell/mapcoordinator.h"
#include "widgets/dialogonce.h"
#include "widgets/qmzautodropcombobox.h"
#include "widgets/windowopeners.h"
#include "support/fakeservices.h"
#include "support/programfolder.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QSpinBox>
#include <QDialog>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeView>
#include <QVBoxLayout>
#include <QStyleOptionButton>
#include <QHash>
#include <QImage>
#include <QTreeWidget>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

namespace {

// A map view that records which tool was started.
class RecordingMap final : public Tfrmmap {
public:
    using Tfrmmap::Tfrmmap;
    QStringList tools;
    void RectSelectTool() override { tools << QStringLiteral("rect"); }
    void PickPointTool() override { tools << QStringLiteral("point"); }
};

// A window with the two boxes the query windows carry.
class BoxWindow final : public QWidget {
public:
    BoxWindow()
    {
        vehicles = new TQMZAutoDropComboBox(this);
        vehicles->setObjectName(QStringLiteral("carksqcbb1"));
        companies = new TQMZAutoDropComboBox(this);
        companies->setObjectName(QStringLiteral("carksq1"));
    }
    TQMZAutoDropComboBox *vehicles;
    TQMZAutoDropComboBox *companies;
};

const QStringList AllCodes = [] {
    QStringList c;
    for (int i : {1000, 2000, 2001, 2002, 2003, 2004, 2005, 2019, 2020, 2101, 2102, 3000, 3004})
        c << QString::number(i);
    return c;
}();

// The application's look (style sheet and palette) as it is now, put back
// when the returned guard goes.
auto keepAppLook()
{
    // The palette is copied now, but the style sheet is set back to empty rather than to what it
    // was; the guard must be held in a named variable, since a discarded one runs at once.
    const QPalette palette = qApp->palette();
    return qScopeGuard([palette] {
        qApp->setStyleSheet(QString());
        qApp->setPalette(palette);
    });
}

} // namespace

// WCAG contrast ratio of two colours, 1 (none) to 21 (black on white).
double contrastRatio(QColor a, QColor b)
{
    // Each channel is linearised (the low part of the sRGB curve divided by 12.92, the rest raised
    // to 2.4), then weighted, so white gives 1 and black 0.
    const auto luminance = [](QColor c) {
        const auto lin = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    // The 0.05 added to both sides keeps black from dividing by zero: black on white is (1 + 0.05)
    // / (0 + 0.05) = 21, and equal colours give 1 in either order.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast of a text as drawn in `shot` within `r`: its ground is the
// commonest colour there, its text the colour that stands out most.
double drawnContrast(const QImage &shot, const QRect &r)
{
    // QRect's bottom and right are inclusive, so every pixel of r is counted; an empty r counts
    // nothing, leaves the ground at 0 and returns 1, which fails every check of at least 3.
    QHash<QRgb, int> counts;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            ++counts[shot.pixel(x, y)];
    QRgb ground = 0;
    int most = -1;
    // Only a strictly larger count replaces the ground, so among equal counts the first in the
    // hash's unspecified order wins.
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            ground = it.key();
        }
    // Starting at 1 and comparing every colour with the ground, the ground with itself included,
    // means that a single black pixel on a white ground already gives 21: the text colour is the
    // one that stands out most, not the second commonest.
    double best = 1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        best = std::max(best, contrastRatio(QColor(ground), QColor(it.key())));
    return best;
}

// Each test slot gets, through init, a fresh program folder, fake prompts and shell, cleared
// server settings, user level 1 and a new main window; cleanup tears them down again.
class TstMainActions : public QObject {
    Q_OBJECT
    std::shared_ptr<FakePrompts> prompts_;
    std::shared_ptr<FakeShell> shell_;
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<Tfrmmain> w_;

    // The name must be that of an existing action, since the lookup is dereferenced directly;
    // isVisible reads the action's own flag, not whether its menu is on screen.
    bool shown(const char *name) const { return w_->action(QLatin1String(name))->isVisible(); }
    void openPopupOn(QTreeView *view)
    {
        // The signal is emitted directly, so the menu's rules run without a real right click;
        // hiding the menu afterwards closes it while the visibility its actions were given stays
        // readable through shown.
        Q_EMIT view->customContextMenuRequested(QPoint(1, 1));
        w_->bsSkinPopupMenu3->hide();
    }
    // The row's key is "T" followed by the plate (e.g. "T粤B1") and its vehicle id is always "7"
    // unless the caller changes it; the row lives in the window's store, so it goes when the
    // window is reset.
    RGps *addRow(const QString &plate, const QString &sim, const QString &video)
    {
        VehicleStore *s = w_->Store;
        RGps *r = s->Row(s->AppendRow(QStringLiteral("T") + plate));
        r->PlateNo = plate;
        r->SimNo = sim;
        r->VideoNo = video;
        r->VehicleId = QStringLiteral("7");
        return r;
    }

private Q_SLOTS:
    void init()
    {
        // The prompts come first because the program folder is made with them; the shell, the
        // settings and the level are set before the window is built, so each test starts from the
        // same globals.
        prompts_ = std::make_shared<FakePrompts>();
        dir_ = FreshProgramFolder(prompts_);
        QVERIFY(dir_);
        shell_ = std::make_shared<FakeShell>();
        svc::setShell(shell_);
        g::ServerSettings.clear();
        g::UserLevel = 1;
        w_ = std::make_unique<Tfrmmain>();
    }
    void cleanup()
    {
        // Runners capture test locals by reference, so they are cleared before anything else can
        // run a dialog with captures that are gone; the style sheet is cleared because the skin
        // tests leave one set.
        SetModalRunner(nullptr);
        w_.reset();
        g::ServerSettings.clear();
        qApp->setStyleSheet(QString());
    }

    // Every row of the table names items that exist, and a tagged item
    // carries the row's right code.
    void openerTableMatchesItems()
    {
        for (const TOpenRow &row : OpenerTable()) {
            // Items are separated by spaces, and empty pieces from doubled spaces are skipped.
            for (const QString &item : QString::fromLatin1(row.items).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                QObject *o = w_->action(item);
                // An item that is no action is looked for among the window's push buttons.
                if (!o)
                    o = w_->findChild<QPushButton *>(item);
                if (item == QLatin1String("norunMenu"))
                    continue; // added by the area tools
                QVERIFY2(o, qPrintable(item));
                // An item carries either "tag" or "rightCode"; a missing property reads as 0, so
                // the sum is whichever one is set.
                const int tag = o->property("tag").toInt() + o->property("rightCode").toInt();
                // Two items break from their row: "N3G1" must carry 5001 and "btn6" 3007, whatever
                // row they are in.
                QCOMPARE(tag, item == QLatin1String("N3G1") ? 5001 : item == QLatin1String("btn6") ? 3007 : row.right);
            }
        }
    }

    void popupVisibility_data()
    {
        QTest::addColumn<bool>("onList");
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("webapp");
        QTest::addColumn<bool>("right2001");
        // Four two-way choices give 16 rows, named like "list level1 webapp 2001".
        for (bool onList : {true, false})
            for (int level : {1, 3})
                for (bool webapp : {true, false})
                    for (bool right : {true, false})
                        QTest::addRow("%s level%d %s %s", onList ? "list" : "tree", level,
                                      webapp ? "webapp" : "no-webapp", right ? "2001" : "no-2001")
                            << onList << level << webapp << right;
    }
    void popupVisibility()
    {
        QFETCH(bool, onList);
        QFETCH(int, level);
        QFETCH(bool, webapp);
        QFETCH(bool, right2001);
        g::UserLevel = level;
        // The webapp setting is added only in its rows; in the others it stays absent, as init
        // cleared the settings.
        if (webapp)
            g::ServerSettings.add(QStringLiteral("webapp"), QStringLiteral("http://127.0.0.1/web"));
        // The removal works on a copy, so AllCodes stays whole for the other rows.
        QStringList codes = AllCodes;
        if (!right2001)
            codes.removeAll(QStringLiteral("2001"));
        w_->ApplyRightCodes(codes);
        openPopupOn(onList ? w_->gpslistview : w_->groupcarlist);

        QCOMPARE(shown("WEB1"), webapp);
        // The opening decides these whatever the rights made of them.
        QCOMPARE(shown("N57"), !onList);
        for (const char *edit : {"edit_group", "edit_car", "edit_user"})
            QCOMPARE(shown(edit), !onList && level == 1);
        QCOMPARE(shown("N81"), onList);
        QCOMPARE(shown("setgridcol"), onList);
        QCOMPARE(shown("setrefcar"), !onList);
        QVERIFY(!shown("setareamenu"));
        // "设置服务器地址" has no code of its own and these codes hold no
        // command code of the context menu.
        QVERIFY(!shown("N80"));
    }

    // The level-1 editing items follow their codes; "设置服务器地址" has no
    // code and shows with any command code of the context menu; the items
    // the opening decides show without theirs.
    void popupFollowsEditingRights()
    {
        g::UserLevel = 1;
        // Only these two codes are granted, so each item's expected state follows from them alone
        // and not from AllCodes.
        w_->ApplyRightCodes({QStringLiteral("2003"), QStringLiteral("2025")});
        openPopupOn(w_->groupcarlist);
        QVERIFY(shown("edit_car"));
        QVERIFY(!shown("edit_group"));
        QVERIFY(!shown("edit_user"));
        QVERIFY(shown("N80"));
        QVERIFY(shown("N57"));
        QVERIFY(shown("setrefcar"));
        QVERIFY(!shown("N67")); // "围栏管理" keeps what its code 2102 made of it
        // Reopening on the list re-decides the items with the same rights; only the list-side
        // items and "N80" are checked here.
        openPopupOn(w_->gpslistview);
        QVERIFY(shown("N81"));
        QVERIFY(shown("setgridcol"));
        QVERIFY(shown("N80"));
    }

    void videoRoute_data()
    {
        QTest::addColumn<QString>("video");
        QTest::addColumn<QString>("sim");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("device");
        // Count serves as "no window": an empty video number routes nowhere and yields an empty
        // id.
        QTest::newRow("none") << "" << "13800000001" << int(TWindowKind::Count) << "";
        // Only an upper-case "YD" at the start is stripped: "YD0815" goes to the YD window as
        // "0815", while lower case or "YD" inside the number leaves it whole for the plain video
        // window.
        QTest::newRow("YD prefix") << "YD0815" << "13800000001" << int(TWindowKind::VideoYd) << "0815";
        QTest::newRow("lower-case yd") << "yd0815" << "13800000001" << int(TWindowKind::Video) << "yd0815";
        QTest::newRow("YD inside") << "12YD34" << "13800000001" << int(TWindowKind::Video) << "12YD34";
        // A video number equal to the SIM goes to the browser window with the full number as its
        // id.
        QTest::newRow("equal to SIM") << "13800000001" << "13800000001" << int(TWindowKind::VideoBrowser)
                                      << "13800000001";
        QTest::newRow("other") << "5566" << "13800000001" << int(TWindowKind::Video) << "5566";
    }
    void videoRoute()
    {
        QFETCH(QString, video);
        QFETCH(QString, sim);
        QFETCH(int, kind);
        QFETCH(QString, device);
        // The router is checked alone first, then through the "N3G1" item on a row with the same
        // numbers.
        const mainwin::TVideoRoute r = mainwin::RouteVideo(video, sim);
        QCOMPARE(int(r.kind), kind);
        QCOMPARE(r.deviceId, device);

        // Through the item: the window kind the router chose gets the id.
        TWindowKind madeKind = TWindowKind::Count;
        QString madeId;
        // All three video kinds get the same recording provider, so whichever kind the item opens
        // is the one seen.
        for (TWindowKind k : {TWindowKind::Video, TWindowKind::VideoYd, TWindowKind::VideoBrowser})
            w_->Windows->Provide(k, [&madeKind, &madeId](const TOpenContext &c) {
                madeKind = c.kind;
                madeId = c.id;
                return new QWidget;
            });
        RGps *row = addRow(QStringLiteral("粤B1"), sim, video);
        // The item acts on the focused row, so the added row is made the focus.
        w_->focusedRow = [row] { return row; };
        w_->action(QStringLiteral("N3G1"))->trigger();
        QCOMPARE(int(madeKind), kind);
        QCOMPARE(madeId, device);
        // The warning prompt is expected exactly when no window was made.
        QCOMPARE(prompts_->texts().contains(QStringLiteral("该车辆不支持3G视频播放，请添加“3G视频号”！")),
                 kind == int(TWindowKind::Count));
        // When nothing was made, the Video kind is asked instead of Count; deleting a null pointer
        // does nothing.
        delete w_->Windows->Newest(madeKind == TWindowKind::Count ? TWindowKind::Video : madeKind);
    }

    void webAddresses_data()
    {
        QTest::addColumn<QString>("tmpl");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("opened");
        // Scheme, host and path keep their case; only %s is replaced by the user name.
        QTest::newRow("http, case kept") << "http://Host:80/PLJS?User=%s" << "admin"
                                         << "http://Host:80/PLJS?User=admin";
        // Characters of the name that are not allowed in a URL are percent-encoded, here the space
        // as %20 and & as %26.
        QTest::newRow("https, name encoded") << "https://h/p?u=%s" << "张 &x"
                                             << "https://h/p?u=%D5%C5%20%26x";
        // Schemes other than http and https, an address with no host and an empty template all
        // give an empty result.
        QTest::newRow("script refused") << "javascript:alert(%s)" << "a" << "";
        QTest::newRow("file refused") << "file:///etc/passwd?%s" << "a" << "";
        QTest::newRow("no host") << "http:///x%s" << "a" << "";
        QTest::newRow("no setting: the operator is told") << "" << "a" << "";
    }
    void webAddresses()
    {
        QFETCH(QString, tmpl);
        QFETCH(QString, user);
        QFETCH(QString, opened);
        QCOMPARE(mainwin::UserWebAddress(tmpl, user), opened);
        // The same template and user go through the "N46" item via the "pljs" setting and the
        // login user.
        g::ServerSettings.add(QStringLiteral("pljs"), tmpl);
        g::LoginUser = user;
        w_->action(QStringLiteral("N46"))->trigger();
        // The shell receives the address only when one was built; a refused or missing one opens
        // nothing.
        QCOMPARE(shell_->opened, opened.isEmpty() ? QStringList() : QStringList{opened});
        if (tmpl.isEmpty()) // besides what the attempt to refresh the settings says
            QVERIFY(prompts_->texts().contains(QStringLiteral("服务器没有设置疲劳报警网页（pljs），无法打开疲劳报警。")));
        else
            QCOMPARE(prompts_->shown.size(), opened.isEmpty() ? 1 : 0);
        // The login user is a global that cleanup does not reset, so it is cleared here.
        g::LoginUser.clear();
    }

    // "矩形区域查车" serves the purpose the last drawing command set.
    void rectangleToolPurpose()
    {
        // The map view lives on this function's stack, so CurrentMap is set back to null before
        // returning; otherwise the window would keep a pointer to it.
        WireMainWindow(*w_);
        RecordingMap map;
        w_->Map->CurrentMap = &map;
        int editors = 0, searches = 0;
        // The two hooks count calls instead of opening the area editor or the search window.
        w_->Map->openFrmareaForm = [&editors](const QString &, int, bool) { ++editors; };
        w_->Map->openFrmsearch = [&searches](double, double, double, double) { ++searches; };

        // With no drawing command before it, "N43" starts the rectangle tool with purpose 0, and
        // the finished rectangle goes to the area editor only.
        w_->action(QStringLiteral("N43"))->trigger();
        QCOMPARE(map.tools, QStringList{QStringLiteral("rect")});
        QCOMPARE(w_->Map->DrawPurpose, 0);
        w_->Map->MapEventHandler(2, QStringLiteral("113.5,34.75;113.625,34.5"));
        QCOMPARE(editors, 1);
        QCOMPARE(searches, 0);

        // After this button the next "N43" has purpose 1, and the same rectangle, given as four
        // numbers, reaches the search alone; the editor count stays 1.
        w_->action(QStringLiteral("bsSkinSpeedButton9"))->trigger(); // "区域查车"
        w_->action(QStringLiteral("N43"))->trigger();
        QCOMPARE(w_->Map->DrawPurpose, 1);
        w_->Map->MapSelectionHandler(113.5, 34.75, 113.625, 34.5);
        QCOMPARE(searches, 1);
        QCOMPARE(editors, 1);
        w_->Map->CurrentMap = nullptr;
    }

    void optionsWriteTheirKeys_data()
    {
        QTest::addColumn<int>("minutes");
        QTest::newRow("30") << 30;
        // The rows cover the spin box's ends, 5 and 60, and a middle value.
        QTest::newRow("lowest") << 5;
        QTest::newRow("highest") << 60;
    }
    void optionsWriteTheirKeys()
    {
        QFETCH(int, minutes);
        // Setting the value writes the config key and the global at once, with no separate save.
        w_->se1->setValue(minutes == 10 ? 11 : minutes);
        QCOMPARE(ReadConfig(QStringLiteral("onlinetime")), QString::number(minutes));
        QCOMPARE(g::OnlineMinutes, minutes);
        // Each click toggles the option; the stored "1" or "0" must match the global afterwards.
        w_->autoPosCombox->click();
        QCOMPARE(ReadConfig(QStringLiteral("autoPos")), g::AutoPosition ? QStringLiteral("1") : QStringLiteral("0"));
    }

    // Query windows are new at every opening; "警情信息" leaves the company
    // box empty, "警情统计" fills it; both fill the vehicle box first.
    void queryWindowsNewWithBoxes()
    {
        // The store is emptied so the vehicle box can only be filled from the one row added here.
        w_->Store->Clear();
        RGps *row = addRow(QStringLiteral("粤B1"), QStringLiteral("1"), QString());
        Q_UNUSED(row);
        // The provider makes a new window at every call, so a reused window would show up as the
        // same pointer.
        w_->Windows->Provide(TWindowKind::AlarmQuery, [](const TOpenContext &) { return new BoxWindow; });
        w_->action(QStringLiteral("N30"))->trigger();
        auto *first = static_cast<BoxWindow *>(w_->Windows->Newest(TWindowKind::AlarmQuery));
        QVERIFY(first);
        // Text edited in the first window must survive the second opening, which shows the first
        // was neither reused nor refilled.
        first->vehicles->setEditText(QStringLiteral("kept"));
        w_->action(QStringLiteral("N30"))->trigger();
        auto *second = static_cast<BoxWindow *>(w_->Windows->Newest(TWindowKind::AlarmQuery));
        QVERIFY(second && second != first);
        QVERIFY(first->isVisible());
        QCOMPARE(first->vehicles->currentText(), QStringLiteral("kept"));
        QCOMPARE(second->companies->count(), 0);
        // "N55" opens another window of the same kind, which must be new and have a filled vehicle
        // box.
        w_->action(QStringLiteral("N55"))->trigger();
        auto *stats = static_cast<BoxWindow *>(w_->Windows->Newest(TWindowKind::AlarmQuery));
        QVERIFY(stats != second);
        QVERIFY(stats->vehicles->count() > 0);
        // The test frees the three windows itself.
        delete first;
        delete second;
        delete stats;
    }

    // "添加车辆" while a vehicle editor is open brings that editor forward;
    // without one it runs an empty editor modally.
    void addVehicleWithEditorOpen()
    {
        g::UserLevel = 1;
        int made = 0, ran = 0;
        w_->Windows->Provide(TWindowKind::VehicleInfo, [&made](const TOpenContext &) {
            ++made;
            return new QDialog;
        });
        // The runner counts and rejects, so no modal loop runs offscreen.
        SetModalRunner([&ran](QDialog *) { return ++ran, int(QDialog::Rejected); });
        w_->action(QStringLiteral("edit_car"))->trigger();
        QCOMPARE(made, 1);
        QCOMPARE(ran, 1);
        QVERIFY(!w_->Windows->Newest(TWindowKind::VehicleInfo)); // freed after the modal run

        // This opening, not the next trigger, raises the count of made editors to 2; QPointer
        // notices if the editor is deleted.
        w_->Windows->Open(QStringLiteral("opencommpaninfoClick"), QStringLiteral("7")); // an editor from the tree
        QPointer<QWidget> open = w_->Windows->Newest(TWindowKind::VehicleInfo);
        QVERIFY(open && open->isVisible());
        // With an editor open, "edit_car" makes nothing and runs nothing modally: the runner count
        // stays 1 and the newest editor is still the open one.
        w_->action(QStringLiteral("edit_car"))->trigger();
        QCOMPARE(made, 2);
        QCOMPARE(ran, 1);
        QCOMPARE(w_->Windows->Newest(TWindowKind::VehicleInfo), open.data());
        delete open.data();
    }

    // A vehicle id that is no number opens no waybill or card (it would
    // read or save another vehicle's); a number does.
    void waybillNeedsVehicleNumber_data()
    {
        QTest::addColumn<QString>("vehicleId");
        QTest::addColumn<bool>("opens");
        QTest::newRow("number") << "7" << true;
        QTest::newRow("empty") << "" << false;
        // An id with letters, like an empty one, counts as no number.
        QTest::newRow("letters") << "A7" << false;
    }
    void waybillNeedsVehicleNumber()
    {
        QFETCH(QString, vehicleId);
        QFETCH(bool, opens);
        RGps *row = addRow(QStringLiteral("粤B1"), QStringLiteral("1"), QString());
        row->VehicleId = vehicleId;
        w_->focusedRow = [row] { return row; };
        int made = 0;
        for (TWindowKind k : {TWindowKind::Waybill, TWindowKind::VehicleCard})
            w_->Windows->Provide(k, [&made](const TOpenContext &) { return ++made, new QDialog; });
        SetModalRunner([](QDialog *) { return int(QDialog::Rejected); });
        // One opening goes through the "btn2" button and the other through an opener name; without
        // a number each one shows a prompt instead, 2 in all.
        w_->findChild<QPushButton *>(QStringLiteral("btn2"))->click();
        w_->Windows->Open(QStringLiteral("SpTBXItem4Click"));
        QCOMPARE(made, opens ? 2 : 0);
        QCOMPARE(prompts_->shown.size(), opens ? 0 : 2);
    }

    // A window not provided says so in the status bar instead of doing nothing.
    void missingWindowSaysSo()
    {
        // "N99" has no provider in this test, so its window cannot be made.
        w_->action(QStringLiteral("N99"))->trigger();
        QCOMPARE(w_->StatusPanel0->text(), QStringLiteral("状态：服务到期统计不可用"));
    }

    // A dialog held for one call: reachable through its global while it
    // runs, freed and the global cleared afterwards; read only after OK;
    // its kept state copied out after OK and cancel alike; a dialog whose
    // owner went while it ran counts as cancelled.
    void dialogForOneCall_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("ownerGoes");
        QTest::addColumn<bool>("read");
        QTest::addColumn<bool>("kept");
        // Reading needs OK and a living owner; the kept state is copied out after OK or cancel,
        // but not when the owner went.
        QTest::newRow("ok") << int(QDialog::Accepted) << false << true << true;
        QTest::newRow("cancel") << int(QDialog::Rejected) << false << false << true;
        QTest::newRow("owner goes") << int(QDialog::Accepted) << true << false << false;
    }
    void dialogForOneCall()
    {
        QFETCH(int, answer);
        QFETCH(bool, ownerGoes);
        QFETCH(bool, read);
        QFETCH(bool, kept);
        auto *owner = new QWidget;
        QPointer<QDialog> global, seen;
        // The runner checks that the global already points at the dialog, that the owner is its
        // parent and that setup gave it the title "甲"; any miss rejects. The title is then changed
        // to "乙", so reading and keeping must happen after the run.
        SetModalRunner([&](QDialog *d) {
            seen = d;
            if (global != d || d->parentWidget() != owner || d->windowTitle() != QStringLiteral("甲"))
                return int(QDialog::Rejected);
            d->setWindowTitle(QStringLiteral("乙"));
            // Deleting the owner deletes the dialog as its Qt child, which nulls both QPointers.
            if (ownerGoes)
                delete owner;
            return answer;
        });
        QString keptTitle;
        // The three callbacks read the result (only after OK), set the dialog up before the run
        // and copy its kept state out after the run.
        const std::optional<QString> title = OpenDialogOnce(
            global, owner, [](QDialog &d) { return d.windowTitle(); },
            [](QDialog &d) { d.setWindowTitle(QStringLiteral("甲")); },
            [&keptTitle](QDialog &d) { keptTitle = d.windowTitle(); });
        QCOMPARE(title.has_value(), read);
        if (read)
            QCOMPARE(*title, QStringLiteral("乙"));
        QCOMPARE(keptTitle, kept ? QStringLiteral("乙") : QString());
        QVERIFY(!seen);   // freed
        QVERIFY(!global); // cleared
        // The owner is freed here only when the runner did not already free it.
        if (!ownerGoes)
            delete owner;
    }

    // A runner set for a scope gives way to the one before it.
    void scopedModalRunner()
    {
        QStringList ran;
        // The outer runner rejects and the inner one accepts, so the result of each opening shows
        // which runner ran.
        SetModalRunner([&ran](QDialog *) { return ran << "outer", int(QDialog::Rejected); });
        {
            TScopedModalRunner inner([&ran](QDialog *) { return ran << "inner", int(QDialog::Accepted); });
            QVERIFY(OpenDialogOnce<QDialog>(nullptr, dialogonce::Nothing));
        }
        // Once the scope ends, the outer runner is back and the opening is cancelled.
        QVERIFY(!OpenDialogOnce<QDialog>(nullptr, dialogonce::Nothing));
        QCOMPARE(ran, (QStringList{"inner", "outer"}));
        // Running no dialog gives Rejected without calling any runner: the log stays at 2 entries.
        QCOMPARE(RunModal(nullptr), int(QDialog::Rejected));
        QCOMPARE(ran.size(), 2);
    }

    void skinChooser()
    {
        QCOMPARE(mainwin::SkinNames(),
                 QStringList({"InnovEx skin", "Charm_Aero skin", "Laconic_Ext skin", "SnowLeopard skin",
                              "Amazing_Aero skin", "2010Black_Aero skin"}));
        // The chooser must open on the start skin; the runner picks row 5, the last of the six
        // skins, and accepts.
        SetModalRunner([](QDialog *d) {
            auto *list = d->findChild<QListWidget *>(QStringLiteral("skinList"));
            if (!list || list->currentRow() != mainwin::StartSkin)
                return int(QDialog::Rejected);
            list->setCurrentRow(5);
            return int(QDialog::Accepted);
        });
        w_->action(QStringLiteral("bsSkinSpeedButton13"))->trigger();
        QCOMPARE(qApp->styleSheet(), mainwin::SkinStyleSheet(5));
        // A cancelled second opening leaves skin 5 as the current one.
        SetModalRunner([](QDialog *) { return int(QDialog::Rejected); });
        w_->action(QStringLiteral("bsSkinSpeedButton13"))->trigger();
        QCOMPARE(mainwin::CurrentSkin(), 5);
    }

    // Under every skin the labels and check boxes of "功能选项" and of the
    // list's search panel, those of a dialog and the vehicle list's rows
    // (plain and striped) stand out from their ground (a contrast of at
    // least 3, as drawn).
    void skinsKeepTextReadable_data()
    {
        QTest::addColumn<int>("skin");
        const QStringList names = mainwin::SkinNames();
        // One row per skin, named after it.
        for (int i = 0; i < names.size(); ++i)
            QTest::newRow(qPrintable(names.at(i))) << i;
    }
    void skinsKeepTextReadable()
    {
        QFETCH(int, skin);
        // The guard is held to the end of the test, so each skin's look is undone before the next
        // row.
        const auto restore = keepAppLook();
        QVERIFY(mainwin::ApplySkin(skin));
        QDialog dialog;
        dialog.setWindowTitle(QStringLiteral("对话框"));
        auto *lay = new QVBoxLayout(&dialog);
        lay->addWidget(new QLabel(QStringLiteral("短信内容（最长125个汉字）：")));
        lay->addWidget(new QCheckBox(QStringLiteral("弹出提示框")));
        // Two rows give the list one plain and one striped row to measure.
        addRow(QStringLiteral("粤B10001"), QStringLiteral("139"), QString());
        addRow(QStringLiteral("粤B10002"), QStringLiteral("138"), QString());
        // The changes are flushed so that the list's model holds both rows, as checked further
        // down.
        w_->Store->FlushChanges();
        const auto check = [this](QWidget *window, const QList<QWidget *> &areas) {
            window->show();
            // The window is grabbed only after it is exposed, and once; every text is measured in
            // that one image.
            QVERIFY(QTest::qWaitForWindowExposed(window));
            const QImage shot = window->grab().toImage();
            int seen = 0;
            for (QWidget *area : areas) {
                QList<QWidget *> texts;
                for (QLabel *l : area->findChildren<QLabel *>())
                    texts << l;
                for (QCheckBox *c : area->findChildren<QCheckBox *>())
                    texts << c;
                for (QWidget *t : texts) {
                    // Texts hidden within the window, such as those on other pages, are skipped.
                    if (!t->isVisibleTo(window))
                        continue;
                    QRect r = t->contentsRect();
                    // For a check box only the text area beside the tick box is measured, so the
                    // box's own drawing does not count.
                    if (auto *c = qobject_cast<QCheckBox *>(t)) {
                        // The text beside the tick box.
                        QStyleOptionButton opt;
                        opt.initFrom(c);
                        opt.text = c->text();
                        r = c->style()->subElementRect(QStyle::SE_CheckBoxContents, &opt, c);
                    }
                    // The rectangle is moved into window coordinates and clipped to the image.
                    r = QRect(t->mapTo(window, r.topLeft()), r.size()).intersected(shot.rect());
                    const double ratio = drawnContrast(shot, r);
                    const QString text = qobject_cast<QLabel *>(t) ? static_cast<QLabel *>(t)->text()
                                                                    : static_cast<QCheckBox *>(t)->text();
                    QVERIFY2(ratio >= 3.0, qPrintable(QStringLiteral("\"%1\": contrast %2").arg(text).arg(ratio)));
                    ++seen;
                }
            }
            // At least one text must be measured, so an area with none cannot pass unnoticed.
            QVERIFY(seen > 0);
            // Only the main window has the vehicle list whose rows are checked.
            if (window != w_.get())
                return;
            QTreeView *list = w_->gpslistview;
            QVERIFY(list->model()->rowCount() >= 2);
            for (int row = 0; row < 2; ++row) {
                const QModelIndex plate = list->model()->index(row, 0);
                const QRect cell = list->visualRect(plate);
                const QRect r(list->viewport()->mapTo(window, cell.topLeft()), cell.size());
                // The cell is shrunk by one pixel on each side, so its edge pixels are left out of
                // the count.
                const double ratio = drawnContrast(shot, r.adjusted(1, 1, -1, -1).intersected(shot.rect()));
                QVERIFY2(ratio >= 3.0, qPrintable(QStringLiteral("row %1 (%3, %4 x %5 at %6,%7, \"%8\"): contrast %2").arg(row).arg(ratio).arg(list->isVisible()).arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y()).arg(plate.data().toString())));
            }
        };
        w_->resize(1200, 800);
        // The second sheet and the first page of the inner control are made current so that their
        // texts are visible when grabbed.
        w_->bsSkinPageControl1->setCurrentWidget(w_->bsSkinTabSheet2);
        w_->bsSkinPageControl2->setCurrentIndex(0);
        check(w_.get(), {w_->bsSkinTabSheet2, w_->bsSkinPanel3});
        // A failing QVERIFY inside check returns only from the lambda, so the test stops here by
        // hand.
        if (QTest::currentTestFailed())
            return;
        check(&dialog, {&dialog});
    }

    // Under every skin a tree's expand and collapse arrows stand out from
    // the list's ground (a contrast of at least 3, as drawn).
    void skinsShowTreeArrows_data() { skinsKeepTextReadable_data(); }
    void skinsShowTreeArrows()
    {
        QFETCH(int, skin);
        const auto restore = keepAppLook();
        QVERIFY(mainwin::ApplySkin(skin));
        QTreeWidget tree;
        tree.setHeaderHidden(true);
        tree.resize(300, 200);
        // Each top item has a child, so both draw an arrow: one closed, one expanded.
        auto *closed = new QTreeWidgetItem(&tree, {QStringLiteral("交通局")});
        new QTreeWidgetItem(closed, {QStringLiteral("粤B1")});
        auto *open = new QTreeWidgetItem(&tree, {QStringLiteral("公交公司")});
        new QTreeWidgetItem(open, {QStringLiteral("粤B2")});
        open->setExpanded(true);
        tree.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tree));
        // Only the viewport is grabbed, matching the viewport coordinates of visualItemRect.
        const QImage shot = tree.viewport()->grab().toImage();
        for (QTreeWidgetItem *item : {closed, open}) {
            const QRect cell = tree.visualItemRect(item);
            // A top item's arrow lies in the first indentation width from x = 0 of its row.
            const QRect branch = QRect(0, cell.top(), tree.indentation(), cell.height()).intersected(shot.rect());
            const double ratio = drawnContrast(shot, branch);
            QVERIFY2(ratio >= 3.0, qPrintable(item->text(0) + QStringLiteral(": contrast %1").arg(ratio)));
        }
    }

    void cancelFollowing()
    {
        // The ids are held in one comma-framed string; "N65" must leave it empty.
        w_->Map->TrackedIds = QStringLiteral(",T1,T2,");
        w_->action(QStringLiteral("N65"))->trigger();
        QVERIFY(w_->Map->TrackedIds.isEmpty());
    }
};

// QTEST_MAIN makes the application and runs each private slot; the .moc include is needed because
// the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TstMainActions)
#include "tst_mainactions.moc"
