// The vehicle list and the company tree: online rule, painting decisions,
// sorting, filters, quick search, export, tree ticks, counts and upkeep.

#include "common/gbk.h"
#include "common/globals.h"
#include "connection/servertext.h"
#include "connection/vehiclestore.h"
#include "monitor/columnlayout.h"
#include "monitor/frmdcdlg.h"
#include "monitor/gpscolumns.h"
#include "monitor/gpslistmodel.h"
#include "monitor/grouptreemodel.h"
#include "widgets/qmzautodropcombobox.h"
#include "monitor/vehiclelist.h"
#include "support/columnfit.h"
#include "support/fakeservices.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <memory>

namespace {

using Drags = QList<QPair<int, int>>; // (column, target place) of drags in turn

// Owns everything TVehicleList is given pointers to. vl is declared after the store and widgets,
// so it is built after them and destroyed before them.
struct Fixture {
    VehicleStore store;
    QTreeView list;
    QTreeView tree;
    QComboBox cbb1;
    QComboBox company;
    TQMZAutoDropComboBox carksq;
    std::unique_ptr<TVehicleList> vl;
    // One entry per showVehicle call: the plate, then ":c" if the first flag was set and ":r" if
    // the second was.
    QStringList shown;

    // cbb1's items stand for online, offline and no state filter, in that order; index 2 starts
    // every fixture unfiltered. The online timer is stopped so that states change only when a test
    // calls applyOnlineRules. hasMap always answers true.
    Fixture()
    {
        cbb1.addItems({QStringLiteral("在线车辆"), QStringLiteral("离线车辆"), QStringLiteral("忽略过滤")});
        cbb1.setCurrentIndex(2);
        company.addItem(QStringLiteral("全部"));
        vl = std::make_unique<TVehicleList>(&store, &list, &tree, &cbb1, &company, &carksq);
        vl->onlineTimer()->stop();
        vl->hasMap = [] { return true; };
        vl->showVehicle = [this](RGps &r, bool c, bool rep) {
            shown << r.PlateNo + (c ? QStringLiteral(":c") : QString()) + (rep ? QStringLiteral(":r") : QString());
        };
    }
    // The terminal id defaults to "T" plus the plate. SimNo is "139" plus the row index, so row 1
    // gets "1391". LastUpdate is the fake clock's now, which keeps the row online under the
    // ten-minute rule. Returns the store row index.
    int add(const QString &plate, const QString &companyName = QStringLiteral("甲公司"),
            const QString &state = QStringLiteral("在线"), const QString &tid = {})
    {
        const int i = store.AppendRow(tid.isEmpty() ? QStringLiteral("T") + plate : tid);
        RGps *r = store.Row(i);
        r->PlateNo = plate;
        r->CompanyName = companyName;
        r->OnlineState = state;
        r->SimNo = QStringLiteral("139") + QString::number(i);
        r->LastUpdate = svc::now();
        return i;
    }
    // Plates in the list model's display order, so sorting and filtering show up here while the
    // store's order stays as it is.
    QStringList plates() const
    {
        QStringList p;
        const auto *m = vl->listModel();
        for (int r = 0; r < m->rowCount(); ++r)
            p << m->rowAt(m->index(r, 0))->PlateNo;
        return p;
    }
    // Empty when Row gives null for the focused index, as when nothing is focused.
    QString focusedPlate() const
    {
        const RGps *r = store.Row(vl->focusedRow());
        return r ? r->PlateNo : QString();
    }
    // IsGroup marks the node as a company. Registering it by id lets CompanyNode and the upkeep
    // functions find it.
    TGroupNode *company_(const QString &id, const QString &name, TGroupNode *parent = nullptr)
    {
        TGroupNodeRecord rec;
        rec.IsGroup = 1;
        rec.NodeId = id;
        rec.NodeText = name;
        TGroupNode *n = store.AddNode(parent, rec);
        store.RegisterCompany(id, n);
        return n;
    }
    // Registered by node id for VehicleNode. The terminal id stays empty unless given, and the
    // node status starts as "在线".
    TGroupNode *vehicle(const QString &id, const QString &plate, TGroupNode *parent, const QString &tid = {})
    {
        TGroupNodeRecord rec;
        rec.NodeId = id;
        rec.NodeText = plate;
        rec.TerminalId = tid;
        rec.NodeStatus = QStringLiteral("在线");
        TGroupNode *n = store.AddNode(parent, rec);
        store.RegisterVehicle(id, n);
        return n;
    }
};

} // namespace

// The clock and prompts are shared by every test and installed once; each test builds its own
// Fixture or widgets.
class TstVehicleList : public QObject {
    Q_OBJECT
    std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>();
    std::shared_ptr<FakePrompts> prompts_ = std::make_shared<FakePrompts>();

private slots:
    void initTestCase()
    {
        svc::setClock(clock_);
        svc::setPrompts(prompts_);
        // Ten minutes, i.e. 600 seconds, is the age the offline cases below are measured against.
        g::OnlineMinutes = 10;
    }

    void offlineRule_data()
    {
        QTest::addColumn<int>("ageSeconds");
        QTest::addColumn<QString>("listState");
        QTest::addColumn<QString>("treeText");
        // Minutes as a fraction, not rounded: 10 min 29 s is already past 10.
        QTest::newRow("9 min 59 s") << 599 << "在线" << "粤B1[正常]";
        QTest::newRow("exactly 10 min") << 600 << "在线" << "粤B1[正常]";
        QTest::newRow("10 min 1 s") << 601 << "离线" << "粤B1[离线]";
        QTest::newRow("10 min 29 s") << 629 << "离线" << "粤B1[离线]";
        QTest::newRow("10 min 31 s") << 631 << "离线" << "粤B1[离线]";
    }
    // Only row 0 is aged. Row 1 keeps the fake clock's now and must stay online, which shows the
    // rule is applied row by row. The tree node's time is given as text in "yyyy-MM-dd hh:mm:ss"
    // form; its colour turns grey past 600 s and stays green up to it.
    void offlineRule()
    {
        QFETCH(int, ageSeconds);
        Fixture f;
        // Rows never painted (no view shown) follow the rule as well.
        const int r = f.add(QStringLiteral("粤B1"));
        f.add(QStringLiteral("粤B2"));
        f.store.Row(r)->LastUpdate = clock_->t.addSecs(-ageSeconds);
        TGroupNode *c = f.company_(QStringLiteral("1"), QStringLiteral("甲"));
        TGroupNode *v = f.vehicle(QStringLiteral("9"), QStringLiteral("粤B1"), c, QStringLiteral("T粤B1"));
        v->Data.NodeTime = clock_->t.addSecs(-ageSeconds).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        f.vl->applyOnlineRules();
        QTEST(f.store.Row(r)->OnlineState, "listState");
        QCOMPARE(f.store.Row(1)->OnlineState, QStringLiteral("在线"));
        const QModelIndex vi = f.vl->treeModel()->indexOf(v);
        QTEST(vi.data().toString(), "treeText");
        const QColor colour = vi.data(Qt::ForegroundRole).value<QColor>();
        QCOMPARE(colour, ageSeconds > 600 ? QColor(0x80, 0x80, 0x80) : QColor(0, 0x80, 0));
    }

    // The vehicle node gets no NodeTime, and an empty time counts as offline.
    void treeEmptyTimeIsOffline()
    {
        Fixture f;
        TGroupNode *c = f.company_(QStringLiteral("1"), QStringLiteral("甲"));
        TGroupNode *v = f.vehicle(QStringLiteral("9"), QStringLiteral("粤B1"), c);
        f.vl->applyOnlineRules();
        QCOMPARE(f.vl->treeModel()->indexOf(v).data().toString(), QStringLiteral("粤B1[离线]"));
    }

    // dot is the status dot's brush and text is the cell text colour for an unfocused row, given a
    // white brush and black text. An alarm turns the online dot yellow, while "正常" counts as no
    // alarm. Offline and invalid rows get the light blue dot and red text whether or not they
    // carry an alarm.
    void paintDecisions_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("alarm");
        QTest::addColumn<QColor>("dot");
        QTest::addColumn<QColor>("text");
        const QColor brush(Qt::white), blue(0xA6, 0xCA, 0xF0), normal(Qt::black);
        QTest::newRow("online, no alarm") << "在线" << "" << brush << normal;
        QTest::newRow("online, 正常") << "在线" << "正常" << brush << normal;
        QTest::newRow("online, alarm") << "在线" << "超速报警" << QColor(Qt::yellow) << normal;
        QTest::newRow("offline") << "离线" << "" << blue << QColor(Qt::red);
        QTest::newRow("offline with alarm") << "离线" << "超速报警" << blue << QColor(Qt::red);
        QTest::newRow("invalid") << "无效" << "" << blue << QColor(Qt::red);
    }
    // The focused cell's colour is each channel subtracted from 255: 0x12, 0x34, 0x56 gives 0xED,
    // 0xCB, 0xA9.
    void paintDecisions()
    {
        QFETCH(QString, state);
        QFETCH(QString, alarm);
        RGps r;
        r.OnlineState = state;
        r.AlarmText = alarm;
        QTEST(gpslist::StatusDotBrush(r, QColor(Qt::white)), "dot");
        QTEST(gpslist::CellTextColour(r, false, false, QColor(Qt::white), QColor(Qt::black)), "text");
        // The focused row: red text, the focused cell the complement of its brush.
        QCOMPARE(gpslist::CellTextColour(r, true, false, QColor(Qt::white), QColor(Qt::black)), QColor(Qt::red));
        QCOMPARE(gpslist::CellTextColour(r, true, true, QColor(0x12, 0x34, 0x56), QColor(Qt::black)),
                 QColor(0xED, 0xCB, 0xA9));
        QCOMPARE(gpslist::StatusDotPen(true, QColor(Qt::black)), QColor(Qt::red));
    }

    // With the flag clear, row 0 takes the base colour and row 1 the stripe; with it set, row 1
    // takes the base as well.
    void stripes()
    {
        const QColor base(Qt::white), stripe(Qt::yellow);
        QCOMPARE(gpslist::CellBackground(false, 0, base, stripe), base);
        QCOMPARE(gpslist::CellBackground(false, 1, base, stripe), stripe);
        QCOMPARE(gpslist::CellBackground(true, 1, base, stripe), base);
    }

    // A default row shows "正常" in column 3 and the request text in column 5. Column 8 is the
    // camera count, and column 9 is the speed with two decimals, so 12.345 gives "12.35". Column
    // 11 numbers rows from 1, so model row 1 shows "2".
    void cellTexts()
    {
        RGps r;
        r.Speed = 12.345;
        r.CameraCount = 3;
        QCOMPARE(gpslist::CellText(r, 3), QStringLiteral("正常"));
        QCOMPARE(gpslist::CellText(r, 5), QStringLiteral("点击获取最新位置"));
        QCOMPARE(gpslist::CellText(r, 8), QStringLiteral("3"));
        QCOMPARE(gpslist::CellText(r, 9), QStringLiteral("12.35"));
        Fixture f;
        f.add(QStringLiteral("A"));
        f.add(QStringLiteral("B"));
        const auto *m = f.vl->listModel();
        QCOMPARE(m->columnCount(), 27);
        QCOMPARE(m->index(1, 11).data().toString(), QStringLiteral("2"));
        QCOMPARE(m->index(0, 1).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
    }

    // Rows a to e take the values in order, and the expected strings list row names. In "plate
    // text", folding makes "A" (b) tie "a" (d), and "b" (a) tie "B" (e). Ascending gives b d a e
    // c; descending gives c a e b d. That is not the ascending order reversed, because each tie
    // keeps insertion order in both directions.
    void sortByColumn_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QStringList>("values");   // the field of rows a, b, c, d, e
        QTest::addColumn<QString>("ascending");    // plates in ascending order
        QTest::addColumn<QString>("descending");
        // Text: ASCII case folded; ties keep their order both ways.
        QTest::newRow("plate text") << 6 << QStringList{"b", "A", "c", "a", "B"} << "bdaec" << "caebd";
        // Chinese texts in GBK order (not Unicode order), after ASCII.
        QTest::newRow("gbk text") << 6 << QStringList{"中", "啊", "a", "波", "B"} << "cebda" << "adbec";
        // Second bytes of double-byte characters fold too: "華" c8 41 sorts
        // as c8 61, level with "萢" c8 61, and "萊" c8 52 as c8 72, after
        // "萬" c8 66; also for a text keyed whole (a character outside the
        // basic plane).
        QTest::newRow("gbk second byte") << 6 << QStringList{"萬", "華", "萊", "萢", "菮"} << "ebdac" << "cabde";
        QTest::newRow("gbk second byte, whole text")
            << 6 << QStringList{"萬\U0001F600", "華\U0001F600", "萊\U0001F600", "萢\U0001F600", "菮\U0001F600"}
            << "ebdac" << "cabde";
        // Keys equal in their first eight bytes.
        QTest::newRow("long text") << 6 << QStringList{"abcdefgh2", "ABCDEFGH1", "abcdefgh", "abcdefgh1", "ABCDEFGH2"}
                                   << "cbdae" << "aebdc";
        // In "long text", equal first eight bytes do not end the comparison: the shorter c comes
        // first and the ninth byte orders the rest, with b tying d. Speeds compare as numbers: 0,
        // 2.5, 5 and the tied 10s give e c a b d.
        QTest::newRow("speed") << 9 << QStringList{"5", "10", "2.5", "10", "0"} << "ecabd" << "bdace";
        // Camera counts 0, 1, 2, 2, 4 fall on b, e, a, d, c, and the tied a and d keep that order
        // both ways. Mileage compares by value, so 100 follows 12. Its empty and "x" values lead
        // when ascending and trail when descending, b before c both times.
        QTest::newRow("cameras") << 8 << QStringList{"2", "0", "4", "2", "1"} << "bead" "c" << "cadeb";
        // Empty and non-numeric mileage come before every number and tie.
        QTest::newRow("mileage") << 12 << QStringList{"12", "", "x", "3.5", "100"} << "bcdae" << "eadbc";
        // Columns without a sort key keep the order.
        QTest::newRow("longitude") << 17 << QStringList{"9", "1", "5", "3", "7"} << "abcde" << "abcde";
    }
    // Each Fixture is filled with the same values and sorted once, so the descending result starts
    // from insertion order rather than from the ascending result. fill writes the value into the
    // field behind the column.
    void sortByColumn()
    {
        QFETCH(int, column);
        QFETCH(QStringList, values);
        const QStringList names{"a", "b", "c", "d", "e"};
        const auto fill = [&](Fixture &x) {
            for (int i = 0; i < 5; ++i) {
                RGps *r = x.store.Row(x.add(names[i]));
                const QString v = values[i];
                switch (column) {
                case 6: r->CompanyName = v; break;
                case 9: r->Speed = v.toDouble(); break;
                case 8: r->CameraCount = v.toInt(); break;
                case 12: r->Mileage = v; break;
                case 17: r->Lon = v; break;
                }
            }
        };
        Fixture f;
        fill(f);
        f.vl->listModel()->sortBy(column, Qt::AscendingOrder);
        QTEST(f.plates().join(QString()), "ascending");
        // The sorted rows are in the order CompareRows gives.
        const auto *m = f.vl->listModel();
        // Adjacent rows must compare at most 0 under CompareRows, which ties the model's sort to
        // that comparison used on its own.
        for (int r = 1; r < m->rowCount(); ++r)
            QVERIFY2(gpslist::CompareRows(*m->rowAt(m->index(r - 1, 0)), *m->rowAt(m->index(r, 0)), column) <= 0,
                     qPrintable(f.plates().join(QString())));
        // Descending from the original order.
        Fixture g;
        fill(g);
        g.vl->listModel()->sortBy(column, Qt::DescendingOrder);
        QTEST(g.plates().join(QString()), "descending");
    }

    // Empty and "x" compare equal to themselves and to each other, and both compare below "5" from
    // either side, so neither ties with a number.
    void compareIsStrictWeakOrder()
    {
        // Irreflexive and consistent for the values that once tied with
        // everything (empty and non-numeric mileage).
        RGps a, b, c;
        a.Mileage = QString();
        b.Mileage = QStringLiteral("x");
        c.Mileage = QStringLiteral("5");
        QCOMPARE(gpslist::CompareRows(a, a, 12), 0);
        QCOMPARE(gpslist::CompareRows(a, b, 12), 0);
        QVERIFY(gpslist::CompareRows(a, c, 12) < 0);
        QVERIFY(gpslist::CompareRows(c, b, 12) > 0);
    }

    // Three rows with speeds 5, 1 and 9, each plate being its speed's digit, so each plates() list
    // reads off the speed order.
    void headerClicks()
    {
        Fixture f;
        for (double s : {5.0, 1.0, 9.0})
            f.store.Row(f.add(QString::number(int(s))))->Speed = s;
        f.list.resize(1200, 300);
        f.list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.list));
        QHeaderView *h = f.list.header();
        auto click = [&](int column) {
            // Clicks the middle of the section as drawn in the viewport, so a moved section is hit
            // where it appears.
            const int x = h->sectionViewportPosition(column) + h->sectionSize(column) / 2;
            // Apart enough not to make a double click.
            QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(x, h->height() / 2),
                              QApplication::doubleClickInterval() + 50);
        };
        click(11); // the row number column sorts nothing
        QCOMPARE(f.vl->sortColumn(), -1);
        QCOMPARE(f.plates(), (QStringList{"5", "1", "9"}));
        click(9); // keeps the direction (ascending at first)
        QCOMPARE(f.vl->sortColumn(), 9);
        QCOMPARE(f.plates(), (QStringList{"1", "5", "9"}));
        QCOMPARE(h->sortIndicatorSection(), 9);
        QCOMPARE(h->sortIndicatorOrder(), Qt::AscendingOrder);
        click(9); // flips
        QCOMPARE(f.plates(), (QStringList{"9", "5", "1"}));
        QCOMPARE(h->sortIndicatorOrder(), Qt::DescendingOrder);
        click(11);
        QCOMPARE(h->sortIndicatorSection(), 9);
        QCOMPARE(h->sortIndicatorOrder(), Qt::DescendingOrder);
        // An indicator set from outside: a click on it flips.
        h->setSortIndicator(0, Qt::DescendingOrder);
        click(0);
        QCOMPARE(h->sortIndicatorOrder(), Qt::AscendingOrder);
        // Column 0 sorts by plate text, so the flipped, ascending order lists 1, 5, 9.
        QCOMPARE(f.plates(), (QStringList{"1", "5", "9"}));
    }

    // "更新时间" shows a whole date and time, whatever the type: the list
    // made as the main window makes it (its initial layout first).
    void timeColumnShowsWholeDateTime_data()
    {
        QTest::addColumn<qreal>("points");
        QTest::newRow("9 pt") << 9.0;
        QTest::newRow("11 pt") << 11.0;
        QTest::newRow("16 pt") << 16.0;
    }
    // The view first gets a plain model with GpsColumnCount columns, so ApplyInitialColumnLayout
    // has sections to size, and then TVehicleList is built on it. ColumnCuts returns an empty text
    // when the whole text fits and a description of the cut otherwise.
    void timeColumnShowsWholeDateTime()
    {
        QFETCH(qreal, points);
        const ScopedAppFontSize font(points);
        VehicleStore store;
        QTreeView list;
        QStandardItemModel header(0, GpsColumnCount);
        list.setModel(&header);
        ApplyInitialColumnLayout(list.header());
        QTreeView tree;
        QComboBox cbb1, company;
        TQMZAutoDropComboBox carksq;
        TVehicleList vl(&store, &list, &tree, &cbb1, &company, &carksq);
        RGps *r = store.Row(store.AppendRow(QStringLiteral("T1")));
        r->PlateNo = QStringLiteral("粤B1");
        r->GpsTime = QStringLiteral("2026-12-15 10:45:38");
        store.FlushChanges();
        const QString shown = vl.listModel()->index(0, 1).data().toString();
        QCOMPARE(shown, r->GpsTime);
        const QString cut = ColumnCuts(&list, 1, shown);
        QVERIFY2(cut.isEmpty(), qPrintable(cut));
    }

    // The columns holding plates, company names, phone and SIM numbers,
    // mileages and dates open wide enough for their usual longest texts,
    // whatever the type: the list made as the main window makes it, with
    // the initial layout or with a layout saved before, in which every
    // column was shown at its old width.
    void columnsShowUsualTextsWhole_data()
    {
        QTest::addColumn<qreal>("points");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("text");
        const struct {
            int column;
            const char *text;
        } cells[] = {
            {0, "粤B12345挂"},
            {6, "西部运输有限公司第三分公司"},
            {7, "13912345678"},
            {7, "0371-12345678"},
            {12, "123456.7"},
            {13, "13912345678"},
            {16, "13912345678"},
            {23, "2026-12-15"},
        };
        // Each cell is tried at 9 and 16 points, in the initial and the saved layout. Rows are
        // named by caption, text, layout and size, so a failure names its column; column 7 is
        // tried with two texts of different shapes.
        for (const qreal points : {9.0, 16.0}) {
            for (const bool saved : {false, true}) {
                for (const auto &cell : cells) {
                    // A column hidden at first shows only in a saved layout.
                    if (!saved && !gpsColumns()[size_t(cell.column)].shown)
                        continue;
                    const QString text = QString::fromUtf8(cell.text);
                    QTest::addRow("%s %s %s %g pt", qPrintable(QString::fromUtf16(gpsColumns()[size_t(cell.column)].caption)),
                                  qPrintable(text), saved ? "saved" : "initial", points)
                        << points << saved << cell.column << text;
                }
            }
        }
    }
    // In the saved case, the initial widths and positions are saved and then restored with every
    // column flagged "1", as for a layout stored while all columns were shown. The same text goes
    // into every field used, so whichever column the row names holds it.
    void columnsShowUsualTextsWhole()
    {
        QFETCH(qreal, points);
        QFETCH(bool, saved);
        QFETCH(int, column);
        QFETCH(QString, text);
        const ScopedAppFontSize font(points);
        VehicleStore store;
        QTreeView list;
        list.setRootIsDecorated(false);
        QStandardItemModel header(0, GpsColumnCount);
        list.setModel(&header);
        ApplyInitialColumnLayout(list.header());
        if (saved) {
            const QPair<QString, QString> old = SaveColumnLayout(list.header());
            RestoreColumnLayout(list.header(), QStringLiteral("1,").repeated(GpsColumnCount), old.first, old.second);
        }
        QTreeView tree;
        QComboBox cbb1, company;
        TQMZAutoDropComboBox carksq;
        TVehicleList vl(&store, &list, &tree, &cbb1, &company, &carksq);
        RGps *r = store.Row(store.AppendRow(QStringLiteral("T1")));
        r->PlateNo = r->CompanyName = r->VehiclePhone = r->Mileage = r->SimNo = r->OwnerPhone = r->InstallDate = text;
        store.FlushChanges();
        const QModelIndex at = vl.listModel()->index(0, column);
        QCOMPARE(at.data().toString(), text);
        QVERIFY(!list.isColumnHidden(column));
        const QString cut = ColumnCuts(&list, column, text, at);
        QVERIFY2(cut.isEmpty(), qPrintable(cut));
    }

    // Rows c, a, b are added in that order, and before the click row 0 is c both in the store and
    // on screen. After the header click sorts column 0 ascending, c is third on screen but still
    // focused: the focus follows the row, not its place.
    void sortKeepsFocus()
    {
        Fixture f;
        for (const char *p : {"c", "a", "b"})
            f.add(QString::fromLatin1(p));
        f.vl->focusRow(0);
        f.vl->gpslistviewHeaderClick(0);
        QCOMPARE(f.focusedPlate(), QStringLiteral("c"));
        QCOMPARE(f.plates(), (QStringList{"a", "b", "c"}));
    }

    // state is cbb1's index: 0 online, 1 offline, 2 no state filter. Every state but "离线" passes
    // as online, including "无效" and an empty state. The company filter matches the combo text, and
    // "全部" passes every company.
    void filters_data()
    {
        QTest::addColumn<QString>("companyText");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("shown");
        QTest::newRow("all") << "全部" << 2 << "abcde";
        QTest::newRow("online incl. invalid and empty") << "全部" << 0 << "acde";
        QTest::newRow("offline") << "全部" << 1 << "b";
        QTest::newRow("company, all states") << "乙公司" << 2 << "de";
        QTest::newRow("company, online") << "乙公司" << 0 << "de";
        QTest::newRow("company, offline") << "甲公司" << 1 << "b";
    }
    // Neither combo takes effect until cbb1Click. The company combo is filled here because the
    // fixture starts it with "全部" only.
    void filters()
    {
        QFETCH(QString, companyText);
        QFETCH(int, state);
        Fixture f;
        f.add("a", "甲公司", "在线");
        f.add("b", "甲公司", "离线");
        f.add("c", "甲公司", "无效");
        f.add("d", "乙公司", "");
        f.add("e", "乙公司", "在线");
        f.company.addItems({QStringLiteral("甲公司"), QStringLiteral("乙公司")});
        f.company.setCurrentText(companyText);
        f.cbb1.setCurrentIndex(state);
        f.vl->cbb1Click();
        QTEST(f.plates().join(QString()), "shown");
        // Row numbers count the shown rows.
        QCOMPARE(f.vl->listModel()->index(0, 11).data().toString(), QStringLiteral("1"));
        // Later rows are appended shown until the next choice.
        f.add("f", "丙公司", "离线");
        // Row f's company and offline state fail most of the filters chosen above, so its presence
        // shows it bypassed them.
        QVERIFY(f.plates().endsWith(QStringLiteral("f")));
    }

    // The search text is the part before the first comma, with spaces trimmed: " B100 ,rest" looks
    // for "B100". A match is a substring of the plate or the SIM number. Each search starts after
    // the focused row and wraps to the top, and the found row goes to showVehicle with both flags
    // set.
    void quickSearch()
    {
        Fixture f;
        f.add("粤B100");
        f.add("粤B200");
        f.add("粤C100");
        f.store.Row(1)->SimNo = QStringLiteral("555");
        f.carksq.setEditText(QStringLiteral(" B100 ,rest"));
        f.vl->sptbxtm20Click();
        QCOMPARE(f.focusedPlate(), QStringLiteral("粤B100"));
        QVERIFY(f.shown.contains(QStringLiteral("粤B100:c:r")));
        // Next match, wrap-around, single match finds itself again.
        f.carksq.setEditText(QStringLiteral("100"));
        f.vl->sptbxtm20Click();
        // "100" occurs in 粤B100 and 粤C100. Starting after 粤B100 the search finds 粤C100, and from
        // there it wraps back to 粤B100.
        QCOMPARE(f.focusedPlate(), QStringLiteral("粤C100"));
        f.vl->sptbxtm20Click();
        QCOMPARE(f.focusedPlate(), QStringLiteral("粤B100"));
        f.carksq.setEditText(QStringLiteral("555")); // SIM number
        f.vl->sptbxtm20Click();
        QCOMPARE(f.focusedPlate(), QStringLiteral("粤B200"));
        f.vl->sptbxtm20Click();
        // 粤B200 is the only "555" match, so a search starting after it wraps round to it again.
        QCOMPARE(f.focusedPlate(), QStringLiteral("粤B200"));
        // No match and an empty text change nothing.
        f.carksq.setEditText(QStringLiteral("zzz"));
        f.vl->sptbxtm20Click();
        f.carksq.setEditText(QStringLiteral(" , x"));
        f.vl->sptbxtm20Click();
        // The focus stays where the last match left it.
        QCOMPARE(f.focusedPlate(), QStringLiteral("粤B200"));
    }

    // Only 甲公司 rows are shown, so b1 is filtered out when it is searched.
    void quickSearchFindsHiddenRow()
    {
        Fixture f;
        f.add("a1", "甲公司");
        f.add("b1", "乙公司");
        f.company.addItems({QStringLiteral("甲公司"), QStringLiteral("乙公司")});
        f.company.setCurrentText(QStringLiteral("甲公司"));
        f.vl->cbb1Click();
        f.carksq.setEditText(QStringLiteral("b1"));
        f.vl->sptbxtm20Click();
        // The found row takes the focus and stays hidden.
        QCOMPARE(f.focusedPlate(), QStringLiteral("b1"));
        QCOMPARE(f.plates(), QStringList{"a1"});
        QVERIFY(!f.list.currentIndex().isValid());
        QVERIFY(f.shown.contains(QStringLiteral("b1:c:r")));
        // The next search goes on from the hidden row.
        f.carksq.setEditText(QStringLiteral("1"));
        // b1 is store row 1, the last, so the next "1" match wraps to a1, which is shown and
        // becomes the current index.
        f.vl->sptbxtm20Click();
        QCOMPARE(f.focusedPlate(), QStringLiteral("a1"));
        QCOMPARE(f.list.currentIndex().row(), 0);
        // Selecting a hidden row's vehicle in the tree focuses it hidden too.
        TGroupNode *c = f.company_("2", "乙公司");
        TGroupNode *v = f.vehicle("21", "b1", c, "Tb1");
        f.tree.setCurrentIndex(f.vl->treeModel()->indexOf(v));
        QCOMPARE(f.focusedPlate(), QStringLiteral("b1"));
        QCOMPARE(f.plates(), QStringList{"a1"});
        // Choosing the filters again shows it, still focused.
        f.company.setCurrentText(QStringLiteral("全部"));
        f.vl->cbb1Click();
        QCOMPARE(f.plates(), (QStringList{"a1", "b1"}));
        QCOMPARE(f.focusedPlate(), QStringLiteral("b1"));
        QCOMPARE(f.list.currentIndex().row(), 1);
    }

    // A menu opened over the list hands the focus back to it when it closes;
    // the view must not then make its first row current. The command the
    // menu runs acts on the row the operator chose.
    void closingMenuKeepsFocusedRow_data()
    {
        QTest::addColumn<QString>("search");  // found before the menu opens ("" none)
        QTest::addColumn<bool>("choose");     // an item is chosen (else Escape)
        QTest::addColumn<QString>("focused"); // the focused row, during and after
        QTest::newRow("hidden row, item") << "b1" << true << "b1";
        QTest::newRow("hidden row, escape") << "b1" << false << "b1";
        QTest::newRow("no row, item") << "" << true << "";
        QTest::newRow("shown row, item") << "a2" << true << "a2";
    }
    // The list is filtered to a1 and a2, leaving b1 hidden. The window is activated and given
    // focus first, since the focus handed back when the menu closes is what could move the current
    // index. Down then Return triggers the menu's single action; Escape closes the menu without
    // triggering it.
    void closingMenuKeepsFocusedRow()
    {
        QFETCH(QString, search);
        QFETCH(bool, choose);
        QFETCH(QString, focused);
        Fixture f;
        f.add("a1", "甲公司");
        f.add("b1", "乙公司");
        f.add("a2", "甲公司");
        f.company.addItems({QStringLiteral("甲公司"), QStringLiteral("乙公司")});
        f.company.setCurrentText(QStringLiteral("甲公司"));
        f.vl->cbb1Click();
        f.list.resize(600, 300);
        f.list.show();
        f.list.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f.list));
        f.list.setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(f.list.hasFocus());
        if (!search.isEmpty()) {
            f.carksq.setEditText(search);
            f.vl->sptbxtm20Click();
        }
        // Without a search, nothing is focused yet.
        QCOMPARE(f.focusedPlate(), focused);

        QMenu menu;
        QString target = QStringLiteral("(none)");
        QObject::connect(menu.addAction(QStringLiteral("查询参数")), &QAction::triggered,
                         [&] { target = f.focusedPlate(); });
        menu.popup(f.list.viewport()->mapToGlobal(QPoint(20, 100)));
        QTRY_VERIFY(menu.isVisible());
        if (choose) {
            QTest::keyClick(&menu, Qt::Key_Down);
            QTest::keyClick(&menu, Qt::Key_Return);
        } else {
            QTest::keyClick(&menu, Qt::Key_Escape);
        }
        QTRY_VERIFY(!menu.isVisible());
        QTRY_VERIFY(f.list.hasFocus());
        // Lets queued focus and selection events run before the focused row is checked.
        QCoreApplication::processEvents();
        if (choose)
            QCOMPARE(target, focused);
        QCOMPARE(f.focusedPlate(), focused);
        // Only a focused row that is shown, a2, has a current index; a hidden or absent row leaves
        // the index invalid after the menu.
        QCOMPARE(f.list.currentIndex().isValid(), focused == QStringLiteral("a2"));
    }

    // Each item is a full text of the form "plate,SIM,terminal id", and typing narrows the items.
    // The popup is hidden before Return so that the key reaches the box, which searches "A555" and
    // focuses the only plate containing it.
    void carksqTyping()
    {
        Fixture f;
        f.add("粤B12345", "交通局");
        f.add("京A55555", "公交公司");
        f.carksq.AddFullItem(QStringLiteral("粤B12345,13900000001,T1"));
        f.carksq.AddFullItem(QStringLiteral("京A55555,13900000002,T2"));
        f.carksq.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.carksq));
        f.carksq.setFocus();
        // A plate fragment and Enter.
        QTest::keyClicks(&f.carksq, QStringLiteral("A555"));
        f.carksq.hidePopup();
        QTest::keyClick(&f.carksq, Qt::Key_Return);
        QCOMPARE(f.focusedPlate(), QStringLiteral("京A55555"));
        // Pinyin initials of the plate narrow the list; the entry picked
        // with Enter is searched with the next Enter.
        f.carksq.lineEdit()->clear();
        QTest::keyClicks(&f.carksq, QStringLiteral("yb1"));
        QCOMPARE(f.carksq.count(), 1);
        QVERIFY(f.carksq.DroppedDown());
        QTest::keyClick(&f.carksq, Qt::Key_Down);
        QTest::keyClick(&f.carksq, Qt::Key_Return);
        QCOMPARE(f.carksq.currentText(), QStringLiteral("粤B12345,13900000001,T1"));
        QTest::keyClick(&f.carksq, Qt::Key_Return);
        QCOMPARE(f.focusedPlate(), QStringLiteral("粤B12345"));
        // A letter typed in the list goes to the search box.
        f.list.show();
        f.list.setFocus();
        // The key pressed while the list has the focus becomes the search box's text.
        QTest::keyClick(&f.list, Qt::Key_K);
        QCOMPARE(f.carksq.currentText(), QStringLiteral("k"));
    }

    // Every plate contains "A1", so typing it offers all three entries in the order added.
    void quickSearchPickActsOnce()
    {
        Fixture f;
        for (const char *p : {"A1", "A12", "A123"}) {
            const QString plate = QString::fromLatin1(p);
            f.add(plate, QStringLiteral("甲公司"), QStringLiteral("在线"), QStringLiteral("T") + plate);
            f.carksq.AddFullItem(plate + QStringLiteral(",139,T") + plate);
        }
        f.carksq.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.carksq));
        f.carksq.setFocus();
        // Down highlights the first entry; Enter picks it and goes to its
        // row only (the map is moved once).
        QTest::keyClicks(&f.carksq, QStringLiteral("A1"));
        QVERIFY(f.carksq.DroppedDown());
        QTest::keyClick(&f.carksq, Qt::Key_Down);
        // The first Down highlights A1 and the second highlights A12.
        QTest::keyClick(&f.carksq, Qt::Key_Down);
        QCOMPARE(f.carksq.currentText(), QStringLiteral("A12,139,TA12"));
        QTest::keyClick(&f.carksq, Qt::Key_Return);
        QCOMPARE(f.focusedPlate(), QStringLiteral("A12"));
        // shown has exactly one entry: the pick moved the map once and no second search followed.
        QCOMPARE(f.shown, QStringList{QStringLiteral("A12:c:r")});
        // Enter again, the text being an entry: one search for "A12" from
        // the found row, which finds the next match.
        QVERIFY(!f.carksq.DroppedDown());
        // "A12" also occurs in A123, the row after A12.
        QTest::keyClick(&f.carksq, Qt::Key_Return);
        QCOMPARE(f.focusedPlate(), QStringLiteral("A123"));
        QCOMPARE(f.shown.size(), 2);
        // "查询" searches once as well.
        f.vl->sptbxtm20Click();
        QCOMPARE(f.focusedPlate(), QStringLiteral("A12"));
        QCOMPARE(f.shown.size(), 3);
        // A mouse pick sets the text only; "查询" searches it.
        f.carksq.lineEdit()->clear();
        QTest::keyClicks(&f.carksq, QStringLiteral("A1"));
        QVERIFY(f.carksq.DroppedDown());
        QListView *drop = f.carksq.dropList();
        QVERIFY(QTest::qWaitForWindowExposed(drop));
        const QModelIndex first = drop->model()->index(0, 0);
        QTest::mouseClick(drop->viewport(), Qt::LeftButton, {}, drop->visualRect(first).center());
        QCOMPARE(f.carksq.currentText(), QStringLiteral("A1,139,TA1"));
        QCOMPARE(f.focusedPlate(), QStringLiteral("A12"));
        QCOMPARE(f.shown.size(), 3);
        // From A12, the search for "A1" finds A123, the next row containing it.
        f.vl->sptbxtm20Click();
        QCOMPARE(f.focusedPlate(), QStringLiteral("A123"));
        QCOMPARE(f.shown.size(), 4);
    }

    // Entries are added through the list. The checks below show that offers come from the entries'
    // own texts, not from the rows' company names.
    void quickSearchListMatchesEntries()
    {
        Fixture f;
        f.add("粤B12345", QStringLiteral("交通运输公司"), QStringLiteral("在线"), QStringLiteral("T1"));
        f.add("京A55555", QStringLiteral("公交公司"), QStringLiteral("在线"), QStringLiteral("T2"));
        f.add("京A66666", QStringLiteral("公交公司"), QStringLiteral("在线"), QStringLiteral("T3"));
        f.vl->AddQuickSearchItem(QStringLiteral("粤B12345,13900000001,T1"));
        f.vl->AddQuickSearchItem(QStringLiteral("京A55555,13900000002,T2"));
        f.vl->AddQuickSearchItem(QStringLiteral("京A66666,13900000003,T3"));
        f.list.show();
        f.carksq.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.carksq));
        // Clears the box first, so each call starts from an empty text, then returns the items
        // offered after typing, in order.
        auto type = [&](const QString &text) {
            f.carksq.setFocus();
            f.carksq.lineEdit()->clear();
            for (QChar c : text) {
                if (c.unicode() < 0x80)
                    QTest::keyClicks(&f.carksq, QString(c));
                else // typed through an input method
                    QTest::sendKeyEvent(QTest::Click, &f.carksq, Qt::Key_unknown, QString(c), Qt::NoModifier);
            }
            QStringList offered;
            for (int i = 0; i < f.carksq.count(); ++i)
                offered << f.carksq.itemText(i);
            return offered;
        };
        // An entry's own initials offer it; Enter on one searches it.
        QCOMPARE(type(QStringLiteral("yb")), QStringList{QStringLiteral("粤B12345,13900000001,T1")});
        QVERIFY(f.carksq.DroppedDown());
        QTest::keyClick(&f.carksq, Qt::Key_Down);
        QTest::keyClick(&f.carksq, Qt::Key_Return);
        QCOMPARE(f.focusedPlate(), QStringLiteral("粤B12345"));
        QVERIFY(f.shown.contains(QStringLiteral("粤B12345:c:r")));
        // Upper-case initials.
        QCOMPARE(type(QStringLiteral("JA")),
                 (QStringList{QStringLiteral("京A55555,13900000002,T2"), QStringLiteral("京A66666,13900000003,T3")}));
        // The vehicle's company, by initials or by name, offers nothing.
        QVERIFY(type(QStringLiteral("jtys")).isEmpty());
        QVERIFY(type(QStringLiteral("GJGS")).isEmpty());
        QVERIFY(type(QStringLiteral("公交")).isEmpty());
        // A plate fragment; the second entry is picked with the mouse.
        QCOMPARE(type(QStringLiteral("A66")), QStringList{QStringLiteral("京A66666,13900000003,T3")});
        QCOMPARE(type(QStringLiteral("京A")).size(), 2);
        QListView *drop = f.carksq.dropList();
        QVERIFY(drop && drop->isVisible());
        const QRect second = drop->visualRect(drop->model()->index(1, 0));
        QTest::mouseClick(drop->viewport(), Qt::LeftButton, {}, second.center());
        QCOMPARE(f.carksq.currentText(), QStringLiteral("京A66666,13900000003,T3"));
        QCOMPARE(f.focusedPlate(), QStringLiteral("粤B12345")); // the pick only sets the text
        f.vl->sptbxtm20Click();
        // "查询" then searches the picked text and focuses its row.
        QCOMPARE(f.focusedPlate(), QStringLiteral("京A66666"));
        // Initials of no entry offer nothing.
        QVERIFY(type(QStringLiteral("zzz")).isEmpty());
        QCOMPARE(f.focusedPlate(), QStringLiteral("京A66666"));
    }

    // 300 rows, 粤B000 to 粤B299. A 300-pixel-high view shows only the first of them, so row 250
    // starts off screen.
    void changesReportedForRowsOnScreen()
    {
        Fixture f;
        for (int i = 0; i < 300; ++i)
            f.add(QStringLiteral("粤B%1").arg(i, 3, 10, QLatin1Char('0')));
        QSignalSpy spy(f.vl->listModel(), &QAbstractItemModel::dataChanged);
        // Not shown: nothing to repaint.
        f.store.MarkRowChanged(2);
        f.store.FlushChanges();
        // Before the view is shown, a flushed change raises no signal.
        QCOMPARE(spy.size(), 0);
        f.list.resize(400, 300);
        f.list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.list));
        // One notice over the changed rows on screen; rows below it none.
        f.store.MarkRowChanged(250);
        f.store.MarkRowChanged(5);
        f.store.MarkRowChanged(2);
        // The single signal spans rows 2 to 5, covering the unchanged rows 3 and 4, and leaves out
        // the off-screen row 250.
        f.store.FlushChanges();
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy[0][0].toModelIndex().row(), 2);
        QCOMPARE(spy[0][1].toModelIndex().row(), 5);
        f.store.MarkRowChanged(250);
        f.store.FlushChanges();
        QCOMPARE(spy.size(), 1);
        // Scrolled down, the same row is reported, and shows its new text.
        f.store.Row(250)->Direction = QStringLiteral("东北");
        // Once row 250 is scrolled to the middle, its change is reported and column 10 reads the
        // new direction.
        f.list.scrollTo(f.vl->listModel()->index(250, 0), QAbstractItemView::PositionAtCenter);
        f.store.MarkRowChanged(250);
        f.store.FlushChanges();
        QCOMPARE(spy.size(), 2);
        QCOMPARE(spy[1][0].toModelIndex().row(), 250);
        QCOMPARE(f.vl->listModel()->index(250, 10).data().toString(), QStringLiteral("东北"));
        // A model on its own reports every batch over its whole span.
        GpsListModel bare(&f.store);
        QSignalSpy bareSpy(&bare, &QAbstractItemModel::dataChanged);
        f.store.MarkRowChanged(3);
        f.store.MarkRowChanged(290);
        f.store.FlushChanges();
        QCOMPARE(bareSpy.size(), 1);
        QCOMPARE(bareSpy[0][0].toModelIndex().row(), 3);
        QCOMPARE(bareSpy[0][1].toModelIndex().row(), 290);
    }

    // Every field is quoted and followed by a comma, inner quotes are doubled (说"明" becomes
    // "说""明"""), commas and CR LF stay inside quotes, and each line ends with CR LF, all GBK
    // encoded. The last argument of WriteVehicleCsv is the choice: 2 writes every shown row, 1 the
    // offline rows, 0 the online ones.
    void exportCsv()
    {
        Fixture f;
        f.add("粤B1", "甲,公司", "在线");
        f.add("粤B2", "甲公司", "离线");
        f.add("粤B3", "说\"明\"", "无效");
        f.store.Row(2)->Remark = QStringLiteral("两行\r\n备注");
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("out.csv"));
        const QList<int> cols{0, 2, 6, 11, 26};
        auto read = [&] {
            QFile in(file);
            return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
        };
        QVERIFY(WriteVehicleCsv(file, *f.vl->listModel(), cols, 2));
        const QByteArray header = gbk::encode(QStringLiteral("\"车牌\",\"状态\",\"公司\",\"序号\",\"备注\",")) + "\r\n";
        QCOMPARE(read(),
                 header + gbk::encode(QStringLiteral("\"粤B1\",\"在线\",\"甲,公司\",\"1\",\"\",\r\n"
                                                     "\"粤B2\",\"离线\",\"甲公司\",\"2\",\"\",\r\n"
                                                     "\"粤B3\",\"无效\",\"说\"\"明\"\"\",\"3\",\"两行\r\n备注\",\r\n")));
        QVERIFY(WriteVehicleCsv(file, *f.vl->listModel(), cols, 1));
        QCOMPARE(read(), header + gbk::encode(QStringLiteral("\"粤B2\",\"离线\",\"甲公司\",\"2\",\"\",\r\n")));
        // The online choice writes only 粤B1. The invalid 粤B3 is left out here, whereas the online
        // list filter keeps it.
        QVERIFY(WriteVehicleCsv(file, *f.vl->listModel(), cols, 0));
        QCOMPARE(read(), header + gbk::encode(QStringLiteral("\"粤B1\",\"在线\",\"甲,公司\",\"1\",\"\",\r\n")));
        // A row hidden by the filters is never written.
        f.company.addItem(QStringLiteral("甲公司"));
        f.company.setCurrentText(QStringLiteral("甲公司"));
        f.vl->cbb1Click();
        QVERIFY(WriteVehicleCsv(file, *f.vl->listModel(), cols, 2));
        // 粤B1's company is "甲,公司", so only 粤B2 matches 甲公司, and its number becomes 1, its place
        // among the shown rows.
        QCOMPARE(read(), header + gbk::encode(QStringLiteral("\"粤B2\",\"离线\",\"甲公司\",\"1\",\"\",\r\n")));
        // No rows: the caption line only; an unwritable place fails.
        Fixture empty;
        QVERIFY(WriteVehicleCsv(file, *empty.vl->listModel(), cols, 2));
        QCOMPARE(read(), header);
        // The directory does not exist, so the file cannot be created and false comes back.
        QVERIFY(!WriteVehicleCsv(dir.filePath(QStringLiteral("no/such/dir.csv")), *empty.vl->listModel(), cols, 2));
    }

    // top holds v1, v2, the company sub with three vehicles, and an empty company. RecountAll
    // counts vehicles over the whole subtree, 2 + 3 = 5 for top, and a company with no vehicles
    // gets no count.
    void treeTicksAndCounts()
    {
        Fixture f;
        TGroupNode *top = f.company_("1", "总公司");
        TGroupNode *sub = f.company_("2", "分公司", top);
        TGroupNode *emptyCo = f.company_("3", "空公司", top);
        TGroupNode *v1 = f.vehicle("11", "粤A1", top, "T1");
        TGroupNode *v2 = f.vehicle("12", "粤A2", top, "T2");
        for (int i = 0; i < 3; ++i)
            f.vehicle(QString::number(20 + i), "粤S" + QString::number(i), sub, "S" + QString::number(i));
        f.add("粤A1", "总公司", "在线", "T1");
        grouptree::RecountAll(f.store);
        GroupTreeModel *m = f.vl->treeModel();
        QCOMPARE(m->indexOf(top).data().toString(), QStringLiteral("总公司[5辆]"));
        QCOMPARE(m->indexOf(sub).data().toString(), QStringLiteral("分公司[3辆]"));
        QCOMPARE(m->indexOf(emptyCo).data().toString(), QStringLiteral("空公司"));
        // Only v1 has a row, and its online state shows as "[正常]".
        QCOMPARE(m->indexOf(v1).data().toString(), QStringLiteral("粤A1[正常]"));

        // Ticking a company ticks its subtree; one vehicle less is mixed.
        QVERIFY(m->setData(m->indexOf(top), Qt::Checked, Qt::CheckStateRole));
        QCOMPARE(m->checkState(sub), Qt::Checked);
        QCOMPARE(m->checkState(v2), Qt::Checked);
        QCOMPARE(m->checkedTerminalIds().size(), 5);
        QVERIFY(f.shown.isEmpty()); // a company tick moves no map
        m->setData(m->indexOf(v2), Qt::Unchecked, Qt::CheckStateRole);
        // A single unticked vehicle under top makes top partly ticked.
        QCOMPARE(m->checkState(top), Qt::PartiallyChecked);
        m->setData(m->indexOf(top), Qt::Unchecked, Qt::CheckStateRole);
        QCOMPARE(m->checkState(top), Qt::Unchecked);
        // Ticking a vehicle with a row shows it without centring.
        m->setData(m->indexOf(v1), Qt::Checked, Qt::CheckStateRole);
        // A vehicle tick passes its row to showVehicle with only the second flag set.
        QCOMPARE(f.shown, QStringList{QStringLiteral("粤A1:r")});
        QCOMPARE(m->checkState(top), Qt::PartiallyChecked);
    }

    // updateitem10Click lists only the rows of vehicles ticked in the tree, here vehicle a alone.
    void monitoredVehicles()
    {
        Fixture f;
        TGroupNode *c = f.company_("1", "甲");
        TGroupNode *v = f.vehicle("11", "a", c, "Ta");
        f.vehicle("12", "b", c, "Tb");
        f.add("a");
        f.add("b");
        // The focused row keeps the focus, shown or hidden.
        f.vl->focusRow(0);
        f.vl->treeModel()->setChecked(v, true);
        f.vl->updateitem10Click();
        QCOMPARE(f.plates(), QStringList{"a"});
        QCOMPARE(f.focusedPlate(), QStringLiteral("a"));
        QCOMPARE(f.list.currentIndex().row(), 0);
        // b is hidden now, yet focusRow still focuses it.
        f.vl->focusRow(1);
        QCOMPARE(f.focusedPlate(), QStringLiteral("b"));
        f.vl->treeModel()->setChecked(v, false);
        f.vl->updateitem10Click();
        QCOMPARE(f.plates(), (QStringList{"a", "b"}));
        QCOMPARE(f.focusedPlate(), QStringLiteral("b"));
        // Unticked again, every row is listed, and b, focused while it was hidden, becomes current
        // row 1.
        QCOMPARE(f.list.currentIndex().row(), 1);
    }

    // Each row's VehicleId equals its node's id. Focusing a row makes its node current and asks
    // requestPositionText for the row's terminal; making a node current focuses its row and paints
    // the node red.
    void selectionFollows()
    {
        Fixture f;
        TGroupNode *c = f.company_("1", "甲");
        TGroupNode *va = f.vehicle("11", "a", c, "Ta");
        TGroupNode *vb = f.vehicle("12", "b", c, "Tb");
        f.store.Row(f.add("a"))->VehicleId = QStringLiteral("11");
        f.store.Row(f.add("b"))->VehicleId = QStringLiteral("12");
        QStringList requested;
        f.vl->requestPositionText = [&](const QString &tid, RGps &) { requested << tid; };
        f.vl->focusRow(1);
        QCOMPARE(f.vl->treeModel()->nodeAt(f.tree.currentIndex()), vb);
        QCOMPARE(requested, QStringList{"Tb"});
        f.tree.setCurrentIndex(f.vl->treeModel()->indexOf(va));
        QCOMPARE(f.focusedPlate(), QStringLiteral("a"));
        QCOMPARE(f.vl->treeModel()->indexOf(va).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
    }

    // UpdateCompanyNode takes id, parent id and name. UpdateCarNode takes node id, company id,
    // plate, old and new terminal id, company name, a text, the camera count as text, a number and
    // the send callback. An empty old id adds the vehicle with a row, and here one
    // "CS_GETDISTANCE" line is sent for its terminal.
    void upkeep()
    {
        Fixture f;
        QStringList sent;
        auto send = [&](const QString &l) { sent << l; };
        grouptree::UpdateCompanyNode(f.store, "1", "0", "甲");
        grouptree::UpdateCompanyNode(f.store, "2", "1", "乙");
        QCOMPARE(f.store.TopLevelNodes().size(), size_t(1)); // unknown parent: top level
        // The camera text "2" gives the row a CameraCount of 2.
        grouptree::UpdateCarNode(f.store, "11", "2", "粤A1", "", "T1", "乙", "139", "2", 1, send);
        QCOMPARE(sent, QStringList{"CS_GETDISTANCE T1"});
        QCOMPARE(f.store.RowCount(), 1);
        QCOMPARE(f.store.Row(0)->CameraCount, 2);
        GroupTreeModel *m = f.vl->treeModel();
        // The counts are the login end's; upkeep leaves them as they are.
        QCOMPARE(m->indexOf(f.store.CompanyNode("1")).data().toString(), QStringLiteral("甲"));
        // RecountAll gives 甲 one vehicle, counted through its child 乙.
        grouptree::RecountAll(f.store);
        QCOMPARE(m->indexOf(f.store.CompanyNode("1")).data().toString(), QStringLiteral("甲[1辆]"));
        QCOMPARE(f.plates(), QStringList{"粤A1"});

        // A changed terminal id moves the lookup entry to the same row.
        grouptree::UpdateCarNode(f.store, "11", "2", "粤A1", "T1", "T9", "乙", "139", "无", 1, send);
        QCOMPARE(f.store.RowCount(), 1);
        QCOMPARE(f.store.RowOfTerminal(u"T1"), -1);
        QCOMPARE(f.store.RowOfTerminal(u"T9"), 0);
        QCOMPARE(f.store.Row(0)->CameraCount, 2); // "无" is not a number
        // The rename to T9 sends no further line.
        QCOMPARE(sent.size(), 1);
        // The editor's camera picker without a choice (-1): no camera.
        grouptree::UpdateCarNode(f.store, "11", "2", "粤A1", "T9", "T9", "乙", "139", "-1", 1, send);
        QCOMPARE(f.store.Row(0)->CameraCount, 0);
        QCOMPARE(f.store.VehicleNode("11")->Data.CameraCount, 0);
        QCOMPARE(gpslist::CellText(*f.store.Row(0), 8), QStringLiteral("0"));

        // The rest of the saved record reaches the row of its terminal.
        const RVehicleRecordFields saved{"1390", "车主", "1381", "王师傅", "1路", "YD001", "2026-01-02", "备注"};
        grouptree::UpdateCarRecord(f.store, "T9", saved);
        const RGps &row = *f.store.Row(0);
        QCOMPARE((QStringList{row.SimNo, row.OwnerName, row.OwnerPhone, row.DriverInfo, row.RouteName, row.VideoNo,
                              row.InstallDate, row.Remark}),
                 (QStringList{"1390", "车主", "1381", "王师傅", "1路", "YD001", "2026-01-02", "备注"}));
        grouptree::UpdateCarRecord(f.store, "T1", {}); // no such row: nothing
        QCOMPARE(f.store.Row(0)->VideoNo, QStringLiteral("YD001"));

        // Removing the top company takes every lookup entry of its subtree.
        grouptree::UpdateCarNode(f.store, "12", "1", "粤A2", "", "T2", "甲", "", "0", 0, send);
        // Vehicle 12, added straight under 甲, leaves the count at 1, since no recount runs.
        QCOMPARE(m->indexOf(f.store.CompanyNode("1")).data().toString(), QStringLiteral("甲[1辆]"));
        grouptree::RemoveCompanyNode(f.store, 1);
        QVERIFY(!f.store.CompanyNode("1"));
        QVERIFY(!f.store.CompanyNode("2"));
        QVERIFY(!f.store.VehicleNode("11"));
        QVERIFY(!f.store.VehicleNode("12"));
        QCOMPARE(f.store.NodeCount(), 0);
        QCOMPARE(m->rowCount(), 0);
        grouptree::RemoveCompanyNode(f.store, 1); // absent: nothing

        // RemoveCarNodes takes the row and its entry.
        grouptree::RemoveCarNodes(f.store, 12, "T2");
        QCOMPARE(f.store.RowOfTerminal(u"T2"), -1);
        // The rows outlived the company's removal. Taking T2's row leaves 粤A1, whose node went
        // with the company.
        QCOMPARE(f.plates(), QStringList{"粤A1"});
    }

    // A terminal id renamed onto the id of another row: one row per id, the
    // other row goes with its entry instead of staying in the list unreachable.
    void renameOntoHeldTerminalId()
    {
        Fixture f;
        auto send = [](const QString &) {};
        grouptree::UpdateCompanyNode(f.store, "1", "0", "甲");
        grouptree::UpdateCarNode(f.store, "11", "1", "粤A1", "", "T1", "甲", "", "0", 0, send);
        grouptree::UpdateCarNode(f.store, "12", "1", "粤A2", "", "T2", "甲", "", "0", 0, send);
        grouptree::UpdateCarNode(f.store, "13", "1", "粤A3", "", "T3", "甲", "", "0", 0, send);
        // Vehicle 11 takes T3, held by vehicle 13's row. Two rows remain, the T3 node now shows
        // 粤A1, and nothing answers to T1.
        grouptree::UpdateCarNode(f.store, "11", "1", "粤A1", "T1", "T3", "甲", "", "0", 0, send);
        QCOMPARE(f.store.RowCount(), 2);
        QCOMPARE(f.store.TerminalNodes().size(), qsizetype(2));
        for (int i = 0; i < f.store.RowCount(); ++i) // every row reachable by its own id
            QCOMPARE(f.store.RowOfTerminal(f.store.Row(i)->TerminalId), i);
        QCOMPARE(f.store.TerminalNode(u"T3")->PlateNo, QStringLiteral("粤A1"));
        QCOMPARE(f.store.RowOfTerminal(u"T1"), -1);
        // Deleting the vehicle now at T3 takes its row; T2's row stays.
        grouptree::RemoveCarNodes(f.store, 11, "T3");
        QCOMPARE(f.plates(), QStringList{"粤A2"});
    }

    // The model tester checks every change the upkeep reports. 甲 has 乙 below it, 丙 is on top, and
    // vehicles 11 to 13 sit under 乙. 甲 and 乙 are expanded, 12 is current and 13 is ticked, so 乙 is
    // partly ticked; stateKept checks all of this after each change.
    void upkeepKeepsTreeState()
    {
        Fixture f;
        QAbstractItemModelTester tester(f.vl->treeModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        auto send = [](const QString &) {};
        grouptree::UpdateCompanyNode(f.store, "1", "0", "甲");
        grouptree::UpdateCompanyNode(f.store, "2", "1", "乙");
        grouptree::UpdateCompanyNode(f.store, "3", "0", "丙");
        for (const char *v : {"11", "12", "13"})
            grouptree::UpdateCarNode(f.store, v, "2", QStringLiteral("粤B") + v, "", QStringLiteral("T") + v, "乙",
                                     "", "0", 0, send);
        GroupTreeModel *m = f.vl->treeModel();
        f.tree.resize(300, 400);
        f.tree.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.tree));
        f.tree.expand(m->indexOf(f.store.CompanyNode("1")));
        f.tree.expand(m->indexOf(f.store.CompanyNode("2")));
        TGroupNode *v12 = f.store.VehicleNode("12");
        f.tree.setCurrentIndex(m->indexOf(v12));
        m->setChecked(f.store.VehicleNode("13"), true);
        auto stateKept = [&] {
            QVERIFY(f.tree.isExpanded(m->indexOf(f.store.CompanyNode("1"))));
            QVERIFY(f.tree.isExpanded(m->indexOf(f.store.CompanyNode("2"))));
            QCOMPARE(m->nodeAt(f.tree.currentIndex()), v12);
            QCOMPARE(m->checkedTerminalIds(), QStringList{"T13"});
            QCOMPARE(m->checkState(f.store.CompanyNode("2")), Qt::PartiallyChecked);
        };

        // A renamed vehicle is sorted to a new place.
        grouptree::UpdateCarNode(f.store, "11", "2", "粤B99", "T11", "T11", "乙", "", "0", 0, send);
        // 粤B99 sorts after 粤B12 and 粤B13, so it is third, shown with empty brackets.
        QCOMPARE(m->index(2, 0, m->indexOf(f.store.CompanyNode("2"))).data().toString(),
                 QStringLiteral("粤B99[]"));
        stateKept();
        grouptree::UpdateCompanyNode(f.store, "4", "1", "丁");
        stateKept();
        // The focused vehicle moves to another company and stays focused.
        grouptree::UpdateCarNode(f.store, "12", "3", "粤B12", "T12", "T12", "丙", "", "0", 0, send);
        // The same node object is moved, so the pointer and the current index keep following it.
        QCOMPARE(v12->Parent, f.store.CompanyNode("3"));
        QCOMPARE(m->nodeAt(f.tree.currentIndex()), v12);
        QVERIFY(f.tree.isExpanded(m->indexOf(f.store.CompanyNode("2"))));
        QCOMPARE(m->indexOf(f.store.CompanyNode("3")).data().toString(), QStringLiteral("丙")); // no recount
        // A removed vehicle takes its tick along; the rest stays.
        grouptree::RemoveCarNodes(f.store, 11, "T11");
        QVERIFY(f.tree.isExpanded(m->indexOf(f.store.CompanyNode("2"))));
        QCOMPARE(m->nodeAt(f.tree.currentIndex()), v12);
        // With 11 gone, only the ticked 13 is left under 乙, which becomes fully ticked.
        QCOMPARE(m->checkState(f.store.CompanyNode("2")), Qt::Checked);
        grouptree::RemoveCarNodes(f.store, 13, "T13");
        QVERIFY(m->checkedTerminalIds().isEmpty());
        // With its last tick gone, 乙 shows no count, since none was ever computed for it here.
        QCOMPARE(m->indexOf(f.store.CompanyNode("2")).data().toString(), QStringLiteral("乙"));
    }

    // With a 250-wide tree the single column is 230 wide, and at 180 it is 160, 20 less than the
    // widget both times; QTRY_COMPARE waits for it to follow the resize. Rows in both views and
    // the list header are 20 pixels high.
    void treeLook()
    {
        Fixture f;
        TGroupNode *c = f.company_("1", "甲");
        f.vehicle("11", "a", c, "Ta");
        f.add("a");
        f.tree.resize(250, 300);
        f.list.resize(600, 300);
        f.tree.show();
        f.list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.tree));
        QCOMPARE(f.tree.columnWidth(0), 230);
        f.tree.resize(180, 300);
        QTRY_COMPARE(f.tree.columnWidth(0), 160);
        QCOMPARE(f.tree.visualRect(f.vl->treeModel()->indexOf(c)).height(), 20);
        QCOMPARE(f.list.visualRect(f.vl->listModel()->index(0, 0)).height(), 20);
        QCOMPARE(f.list.header()->height(), 20);
    }

    // Columns 4 to 10 carry the drag hint, column 11 carries the colour legend, and every other
    // column has no tooltip.
    void headerHints()
    {
        Fixture f;
        const GpsListModel *m = f.vl->listModel();
        for (int c = 0; c < 27; ++c) {
            const QVariant hint = m->headerData(c, Qt::Horizontal, Qt::ToolTipRole);
            if (c >= 4 && c <= 10)
                QCOMPARE(hint.toString(), QStringLiteral("拖动可改变位置"));
            else if (c == 11)
                QCOMPARE(hint.toString(), QStringLiteral("绿行、红停、黄报警、灰离线"));
            else
                QVERIFY2(!hint.isValid(), qPrintable(QString::number(c)));
        }
    }

    // Each list has one comma-ended entry per column, starting at column 0; only columns 4 and 5
    // are checked.
    void savedLayoutEntries_data()
    {
        QTest::addColumn<QString>("widths");
        QTest::addColumn<QString>("positions");
        QTest::addColumn<int>("width4");
        QTest::addColumn<int>("visual4");
        QTest::addColumn<int>("width5");
        QTest::addColumn<int>("visual5");
        // Column 4 starts at width 100, display position 6; column 5 at 200, 5.
        QTest::newRow("both applied") << "1,1,1,1,90,70," << "0,0,0,0,9,2," << 90 << 9 << 70 << 2;
        // An unreadable width leaves column 4 at 100, while its position still applies.
        QTest::newRow("bad width, position applies") << "1,1,1,1,abc,70," << "0,0,0,0,9,2," << 100 << 9 << 70 << 2;
        QTest::newRow("bad position, width applies") << "1,1,1,1,90,x," << "0,0,0,0,y,2," << 90 << 6 << 200 << 2;
        QTest::newRow("empty entries") << "1,1,1,1,,," << "0,0,0,0,,," << 100 << 6 << 200 << 5;
    }
    void savedLayoutEntries()
    {
        QFETCH(QString, widths);
        QFETCH(QString, positions);
        Fixture f;
        QTreeView view;
        view.setModel(f.vl->listModel());
        QHeaderView *h = view.header();
        ApplyInitialColumnLayout(h);
        RestoreColumnLayout(h, QString(), widths, positions);
        QTEST(h->sectionSize(4), "width4");
        QTEST(h->visualIndex(4), "visual4");
        QTEST(h->sectionSize(5), "width5");
        QTEST(h->visualIndex(5), "visual5");
        // The first four columns never change.
        QCOMPARE(h->sectionSize(0), 120);
        // Column 0 keeps width 120 and visual place 1 whatever the lists hold for it.
        QCOMPARE(h->visualIndex(0), 1);
    }

    // Saved positions come back as they were saved, whatever drags made them.
    void layoutRoundTrip_data()
    {
        QTest::addColumn<Drags>("drags"); // (column, target place)
        QTest::newRow("车主姓名 to the 10th place") << Drags{{15, 9}};
        QTest::newRow("last column first among the free ones") << Drags{{26, 5}};
        QTest::newRow("two drags") << Drags{{15, 9}, {4, 20}};
        QTest::newRow("three drags") << Drags{{12, 6}, {25, 7}, {5, 26}};
        // Every single drag that leaves the four fixed columns in place.
        Fixture f;
        QTreeView view;
        view.setModel(f.vl->listModel());
        QHeaderView *h = view.header();
        ApplyInitialColumnLayout(h);
        for (int c = 4; c < 27; ++c) {
            if (c == 11)
                continue;
            for (int to = 0; to < 27; ++to) {
                ApplyInitialColumnLayout(h);
                QList<int> fixed;
                for (int k = 0; k < 4; ++k)
                    fixed << h->visualIndex(k);
                h->moveSection(h->visualIndex(c), to);
                bool keeps = h->visualIndex(c) == to;
                for (int k = 0; k < 4; ++k)
                    keeps = keeps && h->visualIndex(k) == fixed[k];
                if (keeps)
                    QTest::addRow("column %d to %d", c, to) << Drags{{c, to}};
            }
        }
    }
    // Two views over one model: the second gets the initial layout and then what the first saved,
    // and every column must end at the first view's visual place.
    void layoutRoundTrip()
    {
        QFETCH(Drags, drags);
        Fixture f;
        QTreeView before;
        before.setModel(f.vl->listModel());
        ApplyInitialColumnLayout(before.header());
        for (const auto &[column, to] : drags)
            before.header()->moveSection(before.header()->visualIndex(column), to);
        const auto saved = SaveColumnLayout(before.header());

        QTreeView after;
        after.setModel(f.vl->listModel());
        ApplyInitialColumnLayout(after.header());
        RestoreColumnLayout(after.header(), QString(), saved.first, saved.second);
        for (int c = 0; c < 27; ++c)
            QVERIFY2(after.header()->visualIndex(c) == before.header()->visualIndex(c),
                     qPrintable(QStringLiteral("column %1 at %2, saved at %3")
                                    .arg(c)
                                    .arg(after.header()->visualIndex(c))
                                    .arg(before.header()->visualIndex(c))));
    }

    // FillVehicleCombo replaces the box's items, dropping "old", with the plates in row order, and
    // FillCompanyCombo does the same with company names. AddCompanyItems appends to what the combo
    // already holds, so "全部" stays first and 乙 is third.
    void fillCombos()
    {
        Fixture f;
        f.company_("1", "甲");
        f.company_("2", "乙");
        f.add("a");
        f.add("b");
        TQMZAutoDropComboBox box;
        box.AddFullItem(QStringLiteral("old"));
        f.vl->FillVehicleCombo(&box);
        QCOMPARE(box.FullItems(), (QStringList{"a", "b"}));
        f.vl->FillCompanyCombo(&box);
        QCOMPARE(box.FullItems(), (QStringList{"甲", "乙"}));
        QComboBox plain;
        plain.addItem(QStringLiteral("全部"));
        f.vl->AddCompanyItems(&plain);
        QCOMPARE(plain.count(), 3);
        QCOMPARE(plain.itemText(2), QStringLiteral("乙"));
    }

    // The text is empty while nothing is focused. A row's text is its 27 cells, each followed by a
    // comma, so splitting gives 28 parts with an empty last one; "a,,在线,正常," is the plate, an
    // empty column 1, the state and the alarm.
    void copyRow()
    {
        Fixture f;
        QCOMPARE(f.vl->FocusedRowText(), QString());
        f.add("a");
        f.vl->focusRow(0);
        const QString text = f.vl->FocusedRowText();
        QCOMPARE(text.count(QLatin1Char(',')), 27);
        QVERIFY(text.startsWith(QStringLiteral("a,,在线,正常,")));

        // A focused row that a filter hides is copied from the row itself.
        f.add("b1", "乙公司");
        f.add("c1", "甲公司");
        f.company.addItems({QStringLiteral("甲公司"), QStringLiteral("乙公司")});
        f.company.setCurrentText(QStringLiteral("甲公司"));
        f.vl->cbb1Click();
        f.carksq.setEditText(QStringLiteral("b1"));
        f.vl->sptbxtm20Click();
        QCOMPARE(f.focusedPlate(), QStringLiteral("b1"));
        QCOMPARE(f.plates(), (QStringList{"a", "c1"}));
        const QStringList cells = f.vl->FocusedRowText().split(QLatin1Char(','));
        QCOMPARE(cells.size(), 28);
        QCOMPARE(cells.at(0), QStringLiteral("b1"));
        QCOMPARE(cells.at(6), QStringLiteral("乙公司"));
        QCOMPARE(cells.at(11), QStringLiteral("2")); // in the place of the next shown row
        // "1391" is the SIM that add gives store row 1: "139" plus the row index.
        QCOMPARE(cells.at(13), QStringLiteral("1391"));
    }
};

QTEST_MAIN(TstVehicleList)
#include "tst_vehiclelist.moc"
