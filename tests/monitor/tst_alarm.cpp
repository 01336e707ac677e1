// The alarm window: which reports make rows, merging, the releases, the
// dispatch text, sounds, sorting, export, and where the main window puts it.

#include "common/config.h"
#include "common/des.h"
#include "common/gbk.h"
#include "common/globals.h"
#include "common/services.h"
#include "connection/dataconnection.h"
#include "monitor/frmalarminfo.h"
#include "shell/frmmain.h"
#include "support/columnfit.h"
#include "support/fakeservices.h"

#include <QCheckBox>
#include <QFile>
#include <QHeaderView>
#include <QStyle>
#include <QStyleOption>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

namespace {

// Builds an alarm record with a fixed time, speed, position, company and phone, and the vehicle id
// "V-" plus the terminal id, so "1001" gives "V-1001", which carInfoOpensVehicleById expects; the
// default plate is the one the release log lines name.
RGps report(const QString &tid, const QString &alarm, const QString &plate = QStringLiteral("粤B12345"))
{
    RGps r;
    r.VehicleId = QStringLiteral("V-") + tid;
    r.PlateNo = plate;
    r.TerminalId = tid;
    r.AlarmText = alarm;
    r.GpsTime = QStringLiteral("2026-12-14 08:59:00");
    // Shown with two decimals: 61.237 becomes "61.24" in the export.
    r.Speed = 61.237;
    r.Lon = QStringLiteral("113.9");
    r.Lat = QStringLiteral("22.5");
    r.CompanyName = QStringLiteral("一公司");
    r.VehiclePhone = QStringLiteral("13800000000");
    return r;
}

} // namespace

// Each test builds a fresh window through makeWindow, whose host callbacks append to the recorded
// lists and read the setting fields when called; init resets all of them before every test and
// every data row, so a test sets what it needs before or between calls.
class TestAlarm : public QObject {
    Q_OBJECT

    // The host's services, recorded; settings as plain values.
    QStringList sent;
    // Each entry is the title and text joined by "|", as addInfoMessage builds it.
    QStringList logged;
    QStringList addressRequests;
    QStringList openedVehicles;
    // Comma-separated alarm types; the host returns it on each call, so a change takes effect on
    // the next report.
    QString types = QStringLiteral("超速报警,手动报警");
    bool merge = true;
    bool soundOn = true;
    // What sendCmd returns; when false the line is still recorded in sent, so tests can count
    // failed lines.
    bool sendOk = true;
    // An empty optional stands for a cancelled dialog: askDispatchText then returns false and
    // leaves the text alone.
    std::optional<QString> dispatchAnswer;
    // Fakes installed into svc by init; tests read the played sounds, shown prompts and queued
    // answers from them.
    std::shared_ptr<FakeSound> sound;
    std::shared_ptr<FakeClock> clock;
    std::shared_ptr<FakePrompts> prompts;
    // A new temporary directory per test, set as the app directory, so sound files touched by one
    // test are gone in the next.
    std::unique_ptr<QTemporaryDir> dir;

    // The callbacks capture this and read the fields at call time, so changing types, merge,
    // sendOk or dispatchAnswer after the window exists still changes its behaviour.
    std::unique_ptr<Tfrmalarminfo> makeWindow()
    {
        TAlarmHost h;
        h.sendCmd = [this](const QString &line) {
            sent << line;
            return sendOk;
        };
        h.addInfoMessage = [this](const QString &title, const QString &text) { logged << title + u'|' + text; };
        // Only the terminal id is recorded; the record passed in is ignored.
        h.requestPositionText = [this](const QString &tid, RGps &) { addressRequests << tid; };
        h.alarmTypes = [this] { return types; };
        h.mergeRows = [this] { return merge; };
        h.playSound = [this] { return soundOn; };
        h.openVehicleInfo = [this](const QString &id) { openedVehicles << id; };
        h.askDispatchText = [this](QString &text) {
            if (!dispatchAnswer)
                return false;
            text = *dispatchAnswer;
            return true;
        };
        return std::make_unique<Tfrmalarminfo>(h);
    }
    // One mouse click on the tick box of the row's first cell.
    static void clickTick(QTreeView *view, const QModelIndex &index)
    {
        // Scrolled first so visualRect gives a rectangle inside the viewport.
        view->scrollTo(index);
        QStyleOptionViewItem opt;
        opt.initFrom(view);
        opt.rect = view->visualRect(index);
        // With the check indicator and text set, the style lays the cell out as a checkable item
        // and returns where it draws the box.
        opt.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
        opt.text = index.data().toString();
        // The centre of this rectangle is where a real click toggles the tick.
        const QRect box = view->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, view);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, box.center());
    }
    // Creates the parent directories, then a small file; only its existence matters to the tests.
    void touch(const QString &rel)
    {
        QDir(dir->path()).mkpath(QFileInfo(dir->filePath(rel)).path());
        QFile f(dir->filePath(rel));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("RIFF");
    }
    // Collects the alarm text of every row, where released rows end in "_已解除".
    QStringList alarmColumn(const Tfrmalarminfo &w)
    {
        QStringList l;
        for (int i = 0; i < w.Model()->rowCount(); ++i)
            l << w.Model()->cellText(i, TAlarmListModel::ColAlarm);
        return l;
    }

private Q_SLOTS:
    void init()
    {
        sent.clear();
        logged.clear();
        addressRequests.clear();
        openedVehicles.clear();
        types = QStringLiteral("超速报警,手动报警");
        // Chained assignment sets all three to true.
        merge = soundOn = sendOk = true;
        dispatchAnswer.reset();
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        // Sound files are looked up under this directory, which is why touch writes into dir.
        svc::setAppDir(dir->path());
        sound = std::make_shared<FakeSound>();
        svc::setSound(sound);
        clock = std::make_shared<FakeClock>();
        svc::setClock(clock);
        prompts = std::make_shared<FakePrompts>();
        svc::setPrompts(prompts);
    }

    // The listed types are matched as parts of the alarm text, so "超速报警" finds "紧急超速报警(限80)"; area
    // entries make rows whatever the list holds.
    void typeFilter_data()
    {
        QTest::addColumn<QString>("types");
        QTest::addColumn<QString>("alarm");
        QTest::addColumn<bool>("row");
        QTest::newRow("type inside longer text") << "超速报警,手动报警" << "紧急超速报警(限80)" << true;
        QTest::newRow("area whatever the types") << "手动报警" << "进区域：仓库" << true;
        QTest::newRow("normal") << "超速报警" << "正常" << false;
        QTest::newRow("other alarm") << "超速报警" << "断电报警" << false;
        // The empty entry between the commas would be contained in any text; expecting no row
        // shows it is skipped.
        QTest::newRow("empty type never matches") << "超速报警,,手动报警" << "断电报警" << false;
        QTest::newRow("no types") << "" << "超速报警" << false;
        QTest::newRow("case-sensitive") << "SOS" << "sos" << false;
    }
    void typeFilter()
    {
        QFETCH(QString, types);
        QFETCH(QString, alarm);
        QFETCH(bool, row);
        this->types = types;
        auto w = makeWindow();
        const RGps r = report(QStringLiteral("1001"), alarm);
        // The written row, or null when the report makes none.
        RGps *written = w->AddAlarmRow(&r);
        QCOMPARE(written != nullptr, row);
        QCOMPARE(w->Model()->rowCount(), row ? 1 : 0);
        // A null record makes no row.
        QVERIFY(!w->AddAlarmRow(nullptr));
    }

    // "更新时间" shows the alarm's whole date and time, whatever the type.
    void timeColumnShowsWholeDateTime_data()
    {
        // Font sizes in points; each row checks the column at that size.
        QTest::addColumn<qreal>("points");
        QTest::newRow("9 pt") << 9.0;
        QTest::newRow("11 pt") << 11.0;
        QTest::newRow("16 pt") << 16.0;
    }
    void timeColumnShowsWholeDateTime()
    {
        QFETCH(qreal, points);
        // Sets the application font for the lifetime of this object.
        const ScopedAppFontSize font(points);
        auto w = makeWindow();
        const RGps r = report(QStringLiteral("1001"), QStringLiteral("超速报警"));
        QVERIFY(w->AddAlarmRow(&r));
        const QString shown = w->Model()->index(0, TAlarmListModel::ColTime).data().toString();
        QCOMPARE(shown, r.GpsTime);
        // ColumnCuts is empty when the text fits the column; otherwise it describes the cut and is
        // printed.
        const QString cut = ColumnCuts(w->gpsalarmlistview, TAlarmListModel::ColTime, shown);
        QVERIFY2(cut.isEmpty(), qPrintable(cut));
    }

    // A long plate, a phone number with its area code and a company's
    // full name show whole, whatever the type.
    void namedColumnsShowWhole_data() { timeColumnShowsWholeDateTime_data(); }
    void namedColumnsShowWhole()
    {
        QFETCH(qreal, points);
        const ScopedAppFontSize font(points);
        auto w = makeWindow();
        RGps r = report(QStringLiteral("1001"), QStringLiteral("超速报警"), QStringLiteral("粤B12345挂"));
        r.VehiclePhone = QStringLiteral("0371-12345678");
        r.CompanyName = QStringLiteral("郑州市公共交通集团有限公司");
        QVERIFY(w->AddAlarmRow(&r));
        // Each column is checked against its own cell text and index.
        for (int column : {int(TAlarmListModel::ColPlate), int(TAlarmListModel::ColPhone), int(TAlarmListModel::ColCompany)}) {
            const QModelIndex at = w->Model()->index(0, column);
            const QString cut = ColumnCuts(w->gpsalarmlistview, column, at.data().toString(), at);
            QVERIFY2(cut.isEmpty(), qPrintable(cut));
        }
    }

    // The types are read again on each AddAlarmRow, not fixed when the window is made;
    // AlarmTypeList keeps the split list in the given order.
    void typesFollowTheHost()
    {
        types = QStringLiteral("手动报警");
        auto w = makeWindow();
        const RGps r = report(QStringLiteral("1001"), QStringLiteral("超速报警"));
        QVERIFY(!w->AddAlarmRow(&r));
        types = QStringLiteral("手动报警,超速报警");
        QVERIFY(w->AddAlarmRow(&r));
        QCOMPARE(w->AlarmTypeList, QStringList({QStringLiteral("手动报警"), QStringLiteral("超速报警")}));
    }

    // Reports of the same terminal and alarm text merge into the first row: the count goes 1, 2,
    // 3, and time and speed take the latest report.
    void merging()
    {
        auto w = makeWindow();
        RGps r = report(QStringLiteral("1001"), QStringLiteral("超速报警"));
        RGps *first = w->AddAlarmRow(&r);
        // The clock moves on so LastUpdate can be told apart from the time of the first row.
        clock->t = clock->t.addSecs(30);
        r.GpsTime = QStringLiteral("2026-12-14 09:00:30");
        r.Speed = 90;
        QCOMPARE(w->AddAlarmRow(&r), first);
        QCOMPARE(w->AddAlarmRow(&r), first);
        QCOMPARE(w->Model()->rowCount(), 1);
        QCOMPARE(first->AlarmCount, 3);
        QCOMPARE(first->LastUpdate, clock->t);
        QCOMPARE(w->Model()->cellText(0, TAlarmListModel::ColCount), QStringLiteral("3"));
        QCOMPARE(w->Model()->cellText(0, TAlarmListModel::ColTime), QStringLiteral("2026-12-14 09:00:30"));
        // Speed 90 shown with two decimals.
        QCOMPARE(w->Model()->cellText(0, TAlarmListModel::ColSpeed), QStringLiteral("90.00"));

        // Another alarm of the same terminal, and the same alarm of another.
        const RGps other = report(QStringLiteral("1001"), QStringLiteral("手动报警"));
        const RGps second = report(QStringLiteral("1002"), QStringLiteral("超速报警"));
        QVERIFY(w->AddAlarmRow(&other) != first);
        QVERIFY(w->AddAlarmRow(&second) != first);
        QCOMPARE(w->Model()->rowCount(), 3);

        // Rows are copies of the record.
        r.PlateNo = QStringLiteral("changed");
        QCOMPARE(first->PlateNo, QStringLiteral("粤B12345"));

        // "全部清除" forgets the merged rows too.
        w->ClearAllClick();
        QCOMPARE(w->Model()->rowCount(), 0);
        // After clearing, the same record starts a new row with count 1.
        QCOMPARE(w->AddAlarmRow(&r)->AlarmCount, 1);
    }

    // With merging off, each of the three reports makes its own row with count 1.
    void noMerging()
    {
        merge = false;
        auto w = makeWindow();
        const RGps r = report(QStringLiteral("1001"), QStringLiteral("超速报警"));
        for (int i = 0; i < 3; ++i)
            QCOMPARE(w->AddAlarmRow(&r)->AlarmCount, 1);
        QCOMPARE(w->Model()->rowCount(), 3);
    }

    // A status row is made only when the online state is among the types; its alarm text is that
    // state; empty or unlisted states make none.
    void statusAndOilRows()
    {
        types = QStringLiteral("超速报警,离线");
        auto w = makeWindow();
        RGps r = report(QStringLiteral("1001"), QStringLiteral("正常"));
        r.OnlineState = QStringLiteral("离线");
        RGps *s = w->AddStatusRow(&r);
        QVERIFY(s);
        QCOMPARE(s->AlarmText, QStringLiteral("离线"));
        QCOMPARE(s->AlarmCount, 1);
        QVERIFY(w->AddStatusRow(&r) != s); // never merged
        r.OnlineState = QStringLiteral("在线");
        // "在线" is not among the types.
        QVERIFY(!w->AddStatusRow(&r));
        r.OnlineState.clear();
        QVERIFY(!w->AddStatusRow(&r));

        // Fuel alarms: no type test, never merged.
        RGps oil = report(QStringLiteral("1001"), QStringLiteral("油量异常"));
        // Two fuel rows of the same record are distinct rows.
        RGps *o1 = w->AddOilAlarmRow(&oil);
        RGps *o2 = w->AddOilAlarmRow(&oil);
        QVERIFY(o1 && o2 && o1 != o2);
        QCOMPARE(o2->AlarmCount, 1);
        // Two status rows plus two fuel rows.
        QCOMPARE(w->Model()->rowCount(), 4);
    }

    // In the missing-file case nothing is touched, so nothing plays even with sound on.
    void sounds_data()
    {
        QTest::addColumn<bool>("soundOn");
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("played");
        QTest::newRow("on") << true << "sound/alarm.wav" << true;
        QTest::newRow("off") << false << "sound/alarm.wav" << false;
        QTest::newRow("missing file") << true << "" << false;
    }
    // An alarm row plays alarm.wav and a fuel row online.wav, each as a full path under the app
    // directory.
    void sounds()
    {
        QFETCH(bool, soundOn);
        QFETCH(QString, file);
        QFETCH(bool, played);
        this->soundOn = soundOn;
        if (!file.isEmpty()) {
            touch(file);
            // Both files exist whenever the alarm file does.
            touch(QStringLiteral("sound/online.wav"));
        }
        auto w = makeWindow();
        const RGps a = report(QStringLiteral("1001"), QStringLiteral("超速报警"));
        const RGps n = report(QStringLiteral("1001"), QStringLiteral("正常"));
        w->AddAlarmRow(&n); // no row, no sound
        w->AddAlarmRow(&a);
        w->AddOilAlarmRow(&a);
        // Order follows the calls: the alarm row first, then the fuel row.
        const QStringList expected = played ? QStringList{dir->filePath(QStringLiteral("sound/alarm.wav")),
                                                          dir->filePath(QStringLiteral("sound/online.wav"))}
                                            : QStringList();
        QCOMPARE(sound->played, expected);
    }

    // Expected lines are one cancel and one confirm per terminal in the order of its first row,
    // with one log per terminal; "超速报警(2)" is a separate row of 1001 but adds no lines.
    void releaseAll_data()
    {
        // Rows as terminal:alarm; "!" before a row releases it by a single
        // release first (its lines are not counted below).
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("logs");
        QTest::newRow("three rows of one terminal")
            << QStringList{"1001:超速报警", "1001:手动报警", "1001:超速报警(2)"}
            << QStringList{"CS_CANCELALARM 1001", "CS_CONFIRMALARM 1001"} << 1;
        QTest::newRow("two terminals")
            << QStringList{"1001:超速报警", "1002:超速报警", "1001:手动报警"}
            << QStringList{"CS_CANCELALARM 1001", "CS_CONFIRMALARM 1001", "CS_CANCELALARM 1002",
                           "CS_CONFIRMALARM 1002"}
            << 2;
        QTest::newRow("released row of the terminal first")
            << QStringList{"!1001:超速报警", "1001:手动报警"}
            << QStringList{"CS_CANCELALARM 1001", "CS_CONFIRMALARM 1001"} << 1;
        QTest::newRow("blanks around the id")
            << QStringList{" 1003 :超速报警"} << QStringList{"CS_CANCELALARM 1003", "CS_CONFIRMALARM  1003 "} << 1;
        QTest::newRow("everything released") << QStringList{"!1001:超速报警"} << QStringList{} << 0;
    }
    // Rows marked "!" are released one by one first; sent and logged are then cleared so only
    // lines from the release of all rows are compared.
    void releaseAll()
    {
        QFETCH(QStringList, rows);
        QFETCH(QStringList, lines);
        QFETCH(int, logs);
        auto w = makeWindow();
        for (QString entry : rows) {
            const bool release = entry.startsWith(u'!');
            if (release)
                entry.remove(0, 1);
            // section from field 1 to the end keeps an alarm text containing colons whole.
            const RGps r = report(entry.section(u':', 0, 0), entry.section(u':', 1));
            RGps *row = w->AddAlarmRow(&r);
            QVERIFY(row);
            if (release) {
                w->SetFocusedRow(row);
                w->sptbxtm33Click();
            }
        }
        sent.clear();
        logged.clear();
        w->sptbxtm32Click();
        QCOMPARE(sent, lines);
        QCOMPARE(logged.size(), logs);
        for (const QString &a : alarmColumn(*w))
            QVERIFY2(a.endsWith(QStringLiteral("_已解除")), qPrintable(a));
        // The log names the row's plate, the default plate of report.
        if (logs)
            QCOMPARE(logged.first(), QStringLiteral("提示|车辆 粤B12345 发送解除报警成功"));
    }

    // With every send failing, rows stay unreleased and nothing is logged; once sends succeed, the
    // single release goes out and takes.
    void releaseFailureLeavesRowsLive()
    {
        auto w = makeWindow();
        const RGps a = report(QStringLiteral("1001"), QStringLiteral("超速报警"));
        const RGps b = report(QStringLiteral("1002"), QStringLiteral("超速报警"));
        w->AddAlarmRow(&a);
        RGps *rb = w->AddAlarmRow(&b);
        sendOk = false;
        w->sptbxtm32Click();
        QCOMPARE(sent.size(), 2); // the first line of each terminal failed
        QVERIFY(logged.isEmpty());
        // Alarm texts without the released suffix.
        QCOMPARE(alarmColumn(*w), QStringList({QStringLiteral("超速报警"), QStringLiteral("超速报警")}));

        w->SetFocusedRow(rb);
        w->sptbxtm33Click();
        QVERIFY(logged.isEmpty());
        QVERIFY(!TAlarmListModel::IsReleased(*rb));

        // Once the line goes out, the release takes.
        sendOk = true;
        sent.clear();
        w->sptbxtm33Click();
        QCOMPARE(sent, QStringList({QStringLiteral("CS_CANCELALARM 1002"), QStringLiteral("CS_CONFIRMALARM 1002")}));
        QVERIFY(TAlarmListModel::IsReleased(*rb));
    }

    // Releasing the focused row releases every row of exactly its terminal: 1001's two rows but
    // not 10011's.
    void releaseOne()
    {
        auto w = makeWindow();
        const RGps a = report(QStringLiteral("1001"), QStringLiteral("超速报警"));
        const RGps b = report(QStringLiteral("1001"), QStringLiteral("手动报警"));
        const RGps c = report(QStringLiteral("10011"), QStringLiteral("手动报警"));
        RGps *ra = w->AddAlarmRow(&a);
        w->AddAlarmRow(&b);
        w->AddAlarmRow(&c);

        w->sptbxtm33Click(); // no focused row
        QVERIFY(sent.isEmpty());

        w->SetFocusedRow(ra);
        w->sptbxtm33Click();
        QCOMPARE(sent, QStringList({QStringLiteral("CS_CANCELALARM 1001"), QStringLiteral("CS_CONFIRMALARM 1001")}));
        QCOMPARE(logged.size(), 1);
        // Every row of exactly that terminal, not of a longer id.
        QCOMPARE(alarmColumn(*w), QStringList({QStringLiteral("超速报警_已解除"), QStringLiteral("手动报警_已解除"),
                                                QStringLiteral("手动报警")}));

        sent.clear();
        w->sptbxtm33Click(); // already released
        // An already released row sends nothing again.
        QVERIFY(sent.isEmpty());
    }

    // A merged report on a released row makes it live again with count 2, so releasing all sends
    // its two lines once more.
    void newReportRevivesReleasedRow()
    {
        auto w = makeWindow();
        const RGps a = report(QStringLiteral("1001"), QStringLiteral("超速报警"));
        RGps *row = w->AddAlarmRow(&a);
        w->sptbxtm32Click();
        QVERIFY(TAlarmListModel::IsReleased(*row));
        QCOMPARE(w->AddAlarmRow(&a), row);
        QVERIFY(!TAlarmListModel::IsReleased(*row));
        QCOMPARE(row->AlarmCount, 2);
        QCOMPARE(alarmColumn(*w), QStringList({QStringLiteral("超速报警")}));
        sent.clear();
        w->sptbxtm32Click();
        QCOMPARE(sent.size(), 2);
    }

    // Rows: A1 ticked in the model, B2 unticked, C3 ticked by one click on
    // its box; A1 and C3 are targets. The text is cut within 255 GBK bytes
    // between characters.
    void dispatchText_data()
    {
        QTest::addColumn<QVariant>("answer"); // null = cancelled
        QTest::addColumn<QString>("sentText"); // empty = nothing sent
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("cancelled") << QVariant() << QString() << QStringList();
        QTest::newRow("empty text") << QVariant(QString()) << QString() << QStringList();
        // Each of these characters takes two GBK bytes: 127 of them make 254 bytes, 128 would make
        // 256, so 127 are kept.
        QTest::newRow("300 double-byte") << QVariant(QString(300, QChar(u'调'))) << QString(127, QChar(u'调'))
                                         << QStringList();
        // One byte plus 127 double-byte characters is exactly 255 bytes.
        QTest::newRow("one byte then double-byte")
            << QVariant(QLatin1Char('a') + QString(300, QChar(u'调')))
            << QString(QLatin1Char('a') + QString(127, QChar(u'调'))) << QStringList();
        // Single-byte characters are cut at 255.
        QTest::newRow("300 single-byte") << QVariant(QString(300, QLatin1Char('x'))) << QString(255, QLatin1Char('x'))
                                         << QStringList();
        // A text ending in NUL cannot be encoded: nothing goes out, no
        // success is logged, the operator is told.
        QTest::newRow("ends in NUL") << QVariant(QStringLiteral("请回电") + QChar(0)) << QString()
                                     << QStringList{QString::fromLatin1(DesNulError)};
    }
    // A1 is ticked through the model and C3 by a click; only ticked rows receive the text, both
    // get the same encrypted payload, and each sent line logs the row's plate.
    void dispatchText()
    {
        QFETCH(QVariant, answer);
        QFETCH(QString, sentText);
        QFETCH(QStringList, shown);
        // A null value leaves dispatchAnswer empty, which askDispatchText reports as cancelled.
        if (!answer.isNull())
            dispatchAnswer = answer.toString();
        auto w = makeWindow();
        // Shown and exposed so the click on the tick box lands on a drawn viewport.
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        const RGps a = report(QStringLiteral("1001"), QStringLiteral("超速报警"), QStringLiteral("A1"));
        const RGps b = report(QStringLiteral("1002"), QStringLiteral("超速报警"), QStringLiteral("B2"));
        const RGps c = report(QStringLiteral("1003"), QStringLiteral("超速报警"), QStringLiteral("C3"));
        w->AddAlarmRow(&a);
        w->AddAlarmRow(&b);
        w->AddAlarmRow(&c);
        TAlarmListModel *m = w->Model();
        QVERIFY(m->setData(m->index(0, 0), int(Qt::Checked), Qt::CheckStateRole));
        clickTick(w->gpsalarmlistview, m->index(2, 0));
        QCOMPARE(m->Tick(2), Qt::Checked);
        w->SpTBXItem1Click();
        QCOMPARE(prompts->texts(), shown);
        if (!sentText.isEmpty()) {
            const QString payload = EncryptHex(sentText);
            QCOMPARE(sent, QStringList({"CS_GPRSMSG 1001," + payload, "CS_GPRSMSG 1003," + payload}));
            QCOMPARE(logged, QStringList({QStringLiteral("提示|车辆:A1,调度短信发送成功"),
                                          QStringLiteral("提示|车辆:C3,调度短信发送成功")}));
        } else {
            QVERIFY(sent.isEmpty());
            QVERIFY(logged.isEmpty());
        }
    }

    // The select-all box ticks the one row; its failing line is recorded once and not logged.
    void dispatchLogsOnlyWrittenLines()
    {
        dispatchAnswer = QStringLiteral("请回电");
        sendOk = false;
        auto w = makeWindow();
        const RGps a = report(QStringLiteral("1001"), QStringLiteral("超速报警"));
        w->AddAlarmRow(&a);
        w->chkSelectAll->click();
        QCOMPARE(w->Model()->Tick(0), Qt::Checked);
        w->SpTBXItem1Click();
        QCOMPARE(sent.size(), 1);
        QVERIFY(logged.isEmpty());
    }

    // The vehicle is opened by its id; with no focused row nothing opens.
    void carInfoOpensVehicleById()
    {
        auto w = makeWindow();
        const RGps a = report(QStringLiteral("1001"), QStringLiteral("超速报警"));
        w->CarInfoClick(); // nothing focused
        w->SetFocusedRow(w->AddAlarmRow(&a));
        w->CarInfoClick();
        QCOMPARE(openedVehicles, QStringList({QStringLiteral("V-1001")}));
        QVERIFY(prompts->shown.isEmpty());

        // A vehicle known only from its position lines has no id: the
        // operator is told, and no empty editor opens.
        RGps b = report(QStringLiteral("1002"), QStringLiteral("超速报警"), QStringLiteral("粤B2"));
        b.VehicleId.clear();
        w->SetFocusedRow(w->AddAlarmRow(&b));
        w->CarInfoClick();
        QCOMPARE(openedVehicles, QStringList({QStringLiteral("V-1001")}));
        QCOMPARE(prompts->texts(), QStringList{QStringLiteral("该车辆没有车辆档案，无法查看车辆属性")});
    }

    // Only a focused row with an empty address asks for one, so focusing 1002, which has "深圳",
    // asks nothing.
    void selectingRequestsMissingAddress()
    {
        auto w = makeWindow();
        RGps a = report(QStringLiteral("1001"), QStringLiteral("超速报警"));
        RGps b = report(QStringLiteral("1002"), QStringLiteral("超速报警"));
        b.Address = QStringLiteral("深圳");
        RGps *ra = w->AddAlarmRow(&a);
        RGps *rb = w->AddAlarmRow(&b);
        w->SetFocusedRow(rb);
        w->SetFocusedRow(ra);
        QCOMPARE(addressRequests, QStringList({QStringLiteral("1001")}));
    }

    // Plates sort with letters folded, a second click reverses; ColNo clicks are ignored.
    void headerSort()
    {
        auto w = makeWindow();
        const RGps a = report(QStringLiteral("1"), QStringLiteral("超速报警"), QStringLiteral("b1"));
        const RGps b = report(QStringLiteral("2"), QStringLiteral("超速报警"), QStringLiteral("A2"));
        const RGps c = report(QStringLiteral("3"), QStringLiteral("超速报警"), QStringLiteral("c3"));
        w->AddAlarmRow(&a);
        w->AddAlarmRow(&b);
        // Added twice so B2's count is 2.
        w->AddAlarmRow(&b);
        w->AddAlarmRow(&c);
        auto plates = [&] {
            QStringList l;
            for (int i = 0; i < w->Model()->rowCount(); ++i)
                l << w->Model()->cellText(i, TAlarmListModel::ColPlate);
            return l;
        };
        QHeaderView *h = w->gpsalarmlistview->header();
        Q_EMIT h->sectionClicked(TAlarmListModel::ColPlate); // letters folded
        QCOMPARE(plates(), QStringList({"A2", "b1", "c3"}));
        Q_EMIT h->sectionClicked(TAlarmListModel::ColPlate);
        QCOMPARE(plates(), QStringList({"c3", "b1", "A2"}));
        Q_EMIT h->sectionClicked(TAlarmListModel::ColCount); // keeps the direction
        // Counts are b1 1, A2 2, c3 1; sorted descending, A2 comes first.
        QCOMPARE(plates().first(), QStringLiteral("A2"));
        Q_EMIT h->sectionClicked(TAlarmListModel::ColNo); // ignored
        QCOMPARE(plates().first(), QStringLiteral("A2"));
        // The number column reads 1 on the top row after sorting.
        QCOMPARE(w->Model()->cellText(0, TAlarmListModel::ColNo), QStringLiteral("1"));
    }

    // "序号" and "车牌" keep the first two places whatever is dragged.
    void fixedColumns_data()
    {
        QTest::addColumn<int>("column"); // logical index dragged
        QTest::addColumn<int>("to");     // place it is dropped at
        QTest::addColumn<int>("place");  // place it ends at
        QTest::newRow("plate dragged away") << int(TAlarmListModel::ColPlate) << 5 << 1;
        QTest::newRow("number dragged away") << int(TAlarmListModel::ColNo) << 3 << 0;
        QTest::newRow("other column onto the front") << int(TAlarmListModel::ColAddress) << 0 << 2;
        QTest::newRow("other column onto the plate") << int(TAlarmListModel::ColCount) << 1 << 2;
        QTest::newRow("free move") << int(TAlarmListModel::ColAddress) << 3 << 3;
    }
    // Whatever is moved, ColNo ends at place 0 and ColPlate at 1; a column dropped at 0 or 1 is
    // put at 2.
    void fixedColumns()
    {
        QFETCH(int, column);
        QFETCH(int, to);
        QFETCH(int, place);
        auto w = makeWindow();
        QHeaderView *h = w->gpsalarmlistview->header();
        // Starting layout: the company column sits right after the two fixed ones.
        QCOMPARE(h->visualIndex(TAlarmListModel::ColCompany), 2);
        h->moveSection(h->visualIndex(column), to);
        QCOMPARE(h->visualIndex(column), place);
        QCOMPARE(h->visualIndex(TAlarmListModel::ColNo), 0);
        QCOMPARE(h->visualIndex(TAlarmListModel::ColPlate), 1);
    }

    // The chosen name gets ".csv"; the file is GBK with CRLF lines, every field quoted, quotes
    // doubled and a trailing comma; the address appears in two columns.
    void exportCsv()
    {
        auto w = makeWindow();
        RGps a = report(QStringLiteral("1001"), QStringLiteral("超速报警"));
        a.Address = QStringLiteral("路\"口\"");
        w->AddAlarmRow(&a);
        const QString base = dir->filePath(QStringLiteral("out"));
        prompts->fileNames << base;
        w->openmap6Click();
        QFile f(base + QStringLiteral(".csv"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QStringList lines = gbk::decode(f.readAll()).split(QStringLiteral("\r\n"));
        // Header, one row, and the empty piece after the last CRLF.
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[0].startsWith(QStringLiteral("\"序号\",\"车牌\",\"更新时间\",\"警情\",")));
        QCOMPARE(lines[1], QStringLiteral("\"1\",\"粤B12345\",\"2026-12-14 08:59:00\",\"超速报警\",\"1\","
                                          "\"13800000000\",\"61.24\",\"路\"\"口\"\"\",\"一公司\",\"路\"\"口\"\"\","));

        // An existing file is kept unless overwriting is confirmed.
        prompts->fileNames << base + QStringLiteral(".csv");
        // Answering No keeps the file; after clearing, an overwrite would hold only the header,
        // one CRLF, so two shows the old content stayed.
        prompts->answers.push_back(svc::Answer::No);
        w->ClearAllClick();
        w->openmap6Click();
        QCOMPARE(prompts->texts().last(), QStringLiteral("文件已经存在，确认覆盖吗？"));
        // Reopened to read from the start.
        f.close();
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(gbk::decode(f.readAll()).count(QStringLiteral("\r\n")), 2);
    }

    // ---- the main window's side ----

    void mainWindowPlacesTheWindow()
    {
        // Fresh config and globals, under which the first alarm window is docked.
        ResetConfigFiles();
        g::resetAll();
        Tfrmmain m;
        m.AlarmTypes = QStringLiteral("超速报警");
        m.RepeatPlaybox->click(); // sounds off
        QVERIFY(!m.PlayAlarmSound);
        // The sound box writes its state to config as "0" or "1".
        QCOMPARE(ReadConfig(QStringLiteral("alarmreplay")), QStringLiteral("0"));
        touch(QStringLiteral("sound/alarm.wav"));
        RGps a = report(QStringLiteral("1001"), QStringLiteral("超速报警"));

        // Through the dispatcher's hook: docked in the alarm tab.
        m.Connection->Hooks().showAlarm(a);
        // A guarded pointer so deletion of the docked window can be seen.
        QPointer<Tfrmalarminfo> docked = frmalarminfo;
        QVERIFY(docked);
        QVERIFY(docked->IsDocked());
        QCOMPARE(docked->parentWidget(), m.bsSkinTabSheet5);
        m.Connection->Hooks().showAlarm(a);
        QCOMPARE(docked->Model()->rowCount(), 1);
        // The second report merged into the same row.
        QCOMPARE(docked->Model()->Row(0)->AlarmCount, 2);
        // The sound file exists, but sound is off.
        QVERIFY(sound->played.isEmpty());

        // Floating from the next alarm on, without the old rows.
        m.bsSkinCheckRadioBox1->click();
        // Unticking the box turns docking off and writes "alarmshow" as "0".
        QVERIFY(!m.DockAlarmWindow);
        QCOMPARE(ReadConfig(QStringLiteral("alarmshow")), QStringLiteral("0"));
        m.RepeatPlaybox->click();
        QVERIFY(m.PlayAlarmSound);
        QCOMPARE(ReadConfig(QStringLiteral("alarmreplay")), QStringLiteral("1"));
        RGps b = report(QStringLiteral("1002"), QStringLiteral("超速报警"));
        m.ShowAlarm(b);
        // The next alarm deletes the docked window and shows a floating one holding only the new
        // row.
        QVERIFY(!docked);
        QVERIFY(frmalarminfo && !frmalarminfo->IsDocked() && frmalarminfo->isWindow());
        QVERIFY(frmalarminfo->isVisible());
        QCOMPARE(frmalarminfo->Model()->rowCount(), 1);
        QCOMPARE(frmalarminfo->Model()->Row(0)->TerminalId, QStringLiteral("1002"));
        // Sound is back on, so this alarm plays once.
        QCOMPARE(sound->played.size(), 1);

        // Fuel alarms create the window when there is none.
        Q_EMIT m.switchingUser();
        // Switching user removes the window.
        QVERIFY(!frmalarminfo);
        // The fuel hook creates a new window when none exists.
        m.Connection->Hooks().showOilAlarm(b);
        QVERIFY(frmalarminfo);
        QCOMPARE(frmalarminfo->Model()->rowCount(), 1);

        // Closing the floating window frees it.
        frmalarminfo->close();
        QVERIFY(!frmalarminfo);
    }
};

// Runs every private slot in declaration order, with init before each.
QTEST_MAIN(TestAlarm)
#include "tst_alarm.moc"
