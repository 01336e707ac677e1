// The vehicle records: the line texts, "CS_INFO", positions, fuel lines,
// the end of the login data, the online rules and the change reports.

#include <QSignalSpy>
#include <QtTest>

#include "common/globals.h"
#include "connection/servertext.h"
#include "connection/vehiclestore.h"
#include "conntestutil.h"

namespace {

// Collects each node's NodeText in sibling order, so a whole level of the tree can be checked
// against one QStringList; an empty vector gives an empty list.
QStringList childTexts(const std::vector<TGroupNode *> &nodes)
{
    QStringList out;
    for (const TGroupNode *n : nodes)
        out << n->Data.NodeText;
    return out;
}

// Nodes are numbered 0..n-1 among their siblings and point to their parent.
bool treeIsConsistent(const std::vector<TGroupNode *> &siblings, const TGroupNode *parent)
{
    // Walks the tree depth first. Each node must sit at the index its Row field claims and point
    // back to the parent passed in; the top call passes nullptr because top-level nodes have no
    // parent.
    for (size_t i = 0; i < siblings.size(); ++i) {
        if (siblings[i]->Row != int(i) || siblings[i]->Parent != parent)
            return false;
        // Recurses with the current node as the expected parent, so one bad link anywhere below
        // makes the whole check fail.
        if (!treeIsConsistent(siblings[i]->Children, siblings[i]))
            return false;
    }
    return true;
}

} // namespace

// Each test builds its own VehicleStore and drives it only through its public calls, checking rows
// (RGps), tree nodes (TGroupNode), lookups and emitted signals.
class TestStore : public QObject {
    Q_OBJECT

    std::shared_ptr<FakeClock> clock_;
    // Fixed reference moment for every call that takes a time. Times in the data tables are set
    // against it, so "11:55:00" is five minutes old and "11:49:00" eleven.
    const QDateTime now_ = QDateTime(QDate(2024, 5, 1), QTime(12, 0, 0));

    // Builds a full info payload from InfoFields with the given company, parent, vehicle and
    // terminal ids. The company name is "公司" plus the id, which is why the sort test expects texts
    // such as "公司b". The default time uses the raw form with an underscore.
    static QString vehicleLine(const QString &company, const QString &parent, const QString &vehicleId,
                               const QString &tid, const QString &plate = QStringLiteral("粤B00001"),
                               const QString &time = QStringLiteral("2024-05-01_11:55:00"))
    {
        InfoFields f;
        f.companyId = company;
        f.parentId = parent;
        f.companyName = QStringLiteral("公司") + company;
        f.vehicleId = vehicleId;
        f.terminalId = tid;
        f.plate = plate;
        f.time = time;
        return f.payload();
    }

private slots:
    // Qt Test runs this before every test function. It resets the shared globals and installs a
    // fresh fake clock, so g::OnlineMinutes and clock-based calls start the same way in each test.
    void init()
    {
        g::resetAll();
        clock_ = installFakeClock();
    }

    // An empty text gives no pieces at all, not one empty piece. Empty pieces between and after
    // delimiters are kept, so "a,,b," gives four pieces and "," gives two.
    void splitText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("pieces");
        QTest::newRow("empty") << "" << QStringList();
        QTest::newRow("one") << "a" << QStringList{"a"};
        QTest::newRow("empty pieces kept") << "a,,b," << QStringList{"a", "", "b", ""};
        QTest::newRow("delimiter only") << "," << QStringList{"", ""};
    }
    // Both splitters must agree: SplitText with a string delimiter, and SplitFields filling string
    // views with a char delimiter.
    void splitText()
    {
        QFETCH(QString, text);
        QTEST(SplitText(text, QStringLiteral(",")), "pieces");
        FieldViews views;
        SplitFields(text, u',', views);
        QStringList fromViews;
        for (QStringView v : views)
            fromViews << v.toString();
        QTEST(fromViews, "pieces");
    }

    // TimeText turns the raw time into display text. The rows show that the result depends on how
    // the date is written: with a dashed date the underscore or slash before the time becomes a
    // blank, and with a slashed date and a slash before the time every slash becomes a blank.
    void timeText_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("text");
        QTest::newRow("underscore") << "2024-05-01_11:50:00" << "2024-05-01 11:50:00";
        QTest::newRow("slash between") << "2024-05-01/11:50:00" << "2024-05-01 11:50:00";
        QTest::newRow("slash date, underscore") << "2024/05/01_11:50:00" << "2024/05/01 11:50:00";
        QTest::newRow("slash date, slash") << "2024/05/01/11:50:00" << "2024 05 01 11:50:00";
        QTest::newRow("blank") << "2024-05-01 11:50:00" << "2024-05-01 11:50:00";
    }
    // The extra trailing "0" must not match, so TimeTextEquals compares the whole text, not a
    // prefix.
    void timeText()
    {
        QFETCH(QString, raw);
        QFETCH(QString, text);
        QCOMPARE(TimeText(raw), text);
        QVERIFY(TimeTextEquals(text, raw));
        QVERIFY(!TimeTextEquals(text + "0", raw));
    }

    // Accepted forms: dashed or slashed dates with one- or two-digit fields, optional seconds, a
    // fraction read as milliseconds (".5" gives 500 ms), blanks around and between the parts, and
    // a date alone, read as midnight. Mixed date separators, impossible days or hours, blanks
    // inside the date, trailing text, a three-digit field and empty input all give an invalid
    // QDateTime.
    void parseDateTime_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected");
        const QDate d(2024, 5, 1);
        QTest::newRow("full") << "2024-05-01 11:50:07" << QDateTime(d, QTime(11, 50, 7));
        QTest::newRow("slashes, short fields") << "2024/5/1 8:05" << QDateTime(d, QTime(8, 5));
        QTest::newRow("milliseconds") << " 2024-05-01  11:50:07.5 " << QDateTime(d, QTime(11, 50, 7, 500));
        QTest::newRow("date only") << "2024-05-01" << QDateTime(d, QTime(0, 0));
        QTest::newRow("mixed separators") << "2024-05/01 11:50" << QDateTime();
        QTest::newRow("no such day") << "2024-02-30 11:50:00" << QDateTime();
        QTest::newRow("no such hour") << "2024-05-01 24:00:00" << QDateTime();
        QTest::newRow("blanks in date") << "2024 05 01 11:50:00" << QDateTime();
        QTest::newRow("trailing text") << "2024-05-01 11:50:00x" << QDateTime();
        QTest::newRow("long field") << "2024-005-01 11:50:00" << QDateTime();
        QTest::newRow("empty") << "" << QDateTime();
    }
    void parseDateTime()
    {
        QFETCH(QString, text);
        QTEST(ParseDateTimeText(text), "expected");
    }

    // "CS_INFO": minutes rounded halves to even, at most onlinetime.
    void infoOnlineState_data()
    {
        // Worked ages with onlinetime 10: 629 s is 10.48 min and rounds to 10, so online. 630 s is
        // exactly 10.5 and rounds to the even 10, still online. 631 s rounds to 11, offline. 690 s
        // is 11.5 and rounds to 12, offline. A time 300 s ahead of now counts as online.
        QTest::addColumn<int>("ageSeconds");
        QTest::addColumn<QString>("state");
        QTest::newRow("10:29") << 629 << "在线";
        QTest::newRow("10:30 rounds to 10") << 630 << "在线";
        QTest::newRow("10:31") << 631 << "离线";
        QTest::newRow("11:30 rounds to 12") << 690 << "离线";
        QTest::newRow("in the future") << -300 << "在线";
    }
    // The row's time is now_ minus the age, written in the raw underscore form. The state must
    // land both on row 0 and on vehicle node "501", the vehicle id of the default InfoFields.
    void infoOnlineState()
    {
        QFETCH(int, ageSeconds);
        VehicleStore s;
        InfoFields f;
        f.time = now_.addSecs(-ageSeconds).toString("yyyy-MM-dd_hh:mm:ss");
        s.ApplyInfoLine(f.payload(), now_, 10);
        QTEST(s.Row(0)->OnlineState, "state");
        QTEST(s.VehicleNode("501")->Data.NodeStatus, "state");
    }

    // ApplyOnlineRule returns true only when it switches a row to offline. 600 s old is within 10
    // minutes and stays. 660 s is beyond it and flips. An invalid LastUpdate always counts as
    // stale.
    void listOnlineRule()
    {
        VehicleStore s;
        const int r = s.AppendRow("t1");
        QVERIFY(IsReportStale(QDateTime(), now_, 10));
        s.Row(r)->OnlineState = statetext::Online();
        s.Row(r)->LastUpdate = now_.addSecs(-600);
        QVERIFY(!s.ApplyOnlineRule(r, now_, 10));
        s.Row(r)->LastUpdate = now_.addSecs(-660);
        QVERIFY(s.ApplyOnlineRule(r, now_, 10));
        QCOMPARE(s.Row(r)->OnlineState, statetext::Offline());
        // ApplyOnlineRuleToAll returns how many rows it switched. The only row is already offline,
        // so the count is 0.
        QCOMPARE(s.ApplyOnlineRuleToAll(now_, 10), 0);
        // At the clock's time with "onlinetime".
        g::OnlineMinutes = 15;
        s.Row(r)->OnlineState = statetext::Online();
        // With no time arguments the rule reads the fake clock and g::OnlineMinutes. At 15 minutes
        // the row is not yet stale; moving the clock on five minutes makes it stale, so one row
        // switches.
        QVERIFY(!s.ApplyOnlineRule(r));
        clock_->advance(5 * 60);
        QCOMPARE(s.ApplyOnlineRuleToAll(), 1);
    }

    void nodeOnlineRule_data()
    {
        // NodeStatusAt with a display-form time and onlinetime 10: no time gives offline, 5
        // minutes old keeps online, 11 minutes old gives offline, and a time it cannot read leaves
        // the given status unchanged.
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no time") << "在线" << "" << "离线";
        QTest::newRow("5 minutes") << "在线" << "2024-05-01 11:55:00" << "在线";
        QTest::newRow("11 minutes") << "在线" << "2024-05-01 11:49:00" << "离线";
        QTest::newRow("unreadable") << "在线" << "gestern" << "在线";
    }
    void nodeOnlineRule()
    {
        QFETCH(QString, status);
        QFETCH(QString, time);
        QTEST(NodeStatusAt(status, time, now_, 10), "expected");
    }

    void planeDistance()
    {
        QCOMPARE(PlaneDistance(0, 0, 0.0009, 0), 90.0);
        QVERIFY(PlaneDistance(113.9, 22.5, 113.9009, 22.5) < 100.0);
        QVERIFY(PlaneDistance(113.9, 22.5, 113.90102, 22.5) > 100.0);
        QCOMPARE(PlaneDistance(0, 0, 0.003, 0.004), 500.0);
        QCOMPARE(PlaneDistance(0, 0, qQNaN(), 0), 0.0);
        QCOMPARE(PlaneDistance(0, 0, 1e308, 1e308), 0.0);
    }

    void textOrder()
    {
        // ASCII letters compare without case, "a" sorts before "B", and a prefix sorts before the
        // longer text.
        QVERIFY(CompareTextGbk("abc", "ABC") == 0);
        QVERIFY(CompareTextGbk("a", "B") < 0);
        QVERIFY(CompareTextGbk("B", "a") > 0);
        // GBK order, not Unicode order: 阿 is B0A2 and 中 D6D0 in GBK, while
        // U+963F comes after U+4E2D.
        QVERIFY(CompareTextGbk(QStringLiteral("阿"), QStringLiteral("中")) < 0);
        // Plain QString comparison orders the same pair the other way, so the store's order cannot
        // be replaced by operator<.
        QVERIFY(QStringLiteral("阿") > QStringLiteral("中"));
        QVERIFY(CompareTextGbk("ab", "abc") < 0);
    }

    // Applies the default InfoFields payload and checks that every field reaches the row and the
    // two tree nodes.
    void infoLine()
    {
        VehicleStore s;
        InfoFields f;
        const auto r = s.ApplyInfoLine(f.payload(), now_, 10);
        QVERIFY(r.Complete);
        // The quick-search entry is a comma-joined text ending in the terminal id; the test pins
        // its exact form.
        QCOMPARE(r.QuickSearchItem, QStringLiteral("粤B12345,13900000001,013800000001"));
        const RGps &g = *s.TerminalNode(f.terminalId);
        QCOMPARE(g.VehicleId, f.vehicleId);
        QCOMPARE(g.PlateNo, f.plate);
        QCOMPARE(g.SimNo, f.sim);
        QCOMPARE(g.TerminalId, f.terminalId);
        QCOMPARE(g.CompanyName, f.companyName);
        // GpsTime holds the display form of the raw time, and LastUpdate is that same time parsed,
        // not the moment the line arrived.
        QCOMPARE(g.GpsTime, QStringLiteral("2024-05-01 11:55:00"));
        QCOMPARE(g.LastUpdate, QDateTime(QDate(2024, 5, 1), QTime(11, 55)));
        QCOMPARE(g.Speed, 35.5);
        QCOMPARE(g.Direction, f.direction);
        QCOMPARE(g.Mileage, f.mileage);
        QCOMPARE(g.CameraCount, 2);
        QCOMPARE(g.VehiclePhone, f.phone);
        QCOMPARE(g.Lon, f.lon);
        QCOMPARE(g.Lat, f.lat);
        QCOMPARE(g.DriverInfo, QStringLiteral("张三"));
        QCOMPARE(g.VoiceInstalled, 1);
        QCOMPARE(g.OwnerName, f.owner);
        QCOMPARE(g.OwnerPhone, f.ownerPhone);
        QCOMPARE(g.SpeedLimit, f.speedLimit);
        QCOMPARE(g.RouteName, f.route);
        QCOMPARE(g.InfoText, f.infoText);
        QCOMPARE(g.VideoNo, f.videoNo);
        QCOMPARE(g.InstallDate, f.installDate);
        QCOMPARE(g.Remark, f.remark);
        QCOMPARE(g.OnlineState, QStringLiteral("在线"));

        // The company node is keyed by company id ("10") and the vehicle node by vehicle id
        // ("501"). The vehicle hangs under its company, and its ParentId holds the company id.
        const TGroupNode *company = s.CompanyNode("10");
        const TGroupNode *vehicle = s.VehicleNode("501");
        QVERIFY(company && vehicle);
        QCOMPARE(vehicle->Parent, company);
        QCOMPARE(company->Data.IsGroup, quint8(1));
        QCOMPARE(company->Data.NodeText, f.companyName);
        QCOMPARE(vehicle->Data.IsGroup, quint8(0));
        QCOMPARE(vehicle->Data.NodeText, f.plate);
        QCOMPARE(vehicle->Data.TerminalId, f.terminalId);
        QCOMPARE(vehicle->Data.ParentId, QStringLiteral("10")); // its company
        QCOMPARE(vehicle->Data.CameraCount, 2);
        QCOMPARE(vehicle->Data.VoiceInstalled, 1);
        QCOMPARE(vehicle->Data.NodeTime, g.GpsTime);
        QCOMPARE(vehicle->Data.NodeStatus, QStringLiteral("在线"));
        QCOMPARE(vehicle->Data.Speed, 35.5);
        // VehicleNodeOfRow links a row back to its tree node through the vehicle id.
        QCOMPARE(s.VehicleNodeOfRow(g), vehicle);

        // The node's camera count needs an info text; the row's does not.
        f.infoText.clear();
        f.cameras = QStringLiteral("4");
        s.ApplyInfoLine(f.payload(), now_, 10);
        QCOMPARE(s.VehicleNode("501")->Data.CameraCount, 0);
        QCOMPARE(s.Row(0)->CameraCount, 4);
        // The second line has the same terminal and vehicle, so it updates in place: still one
        // row, and two nodes (company and vehicle).
        QCOMPARE(s.RowCount(), 1);
        QCOMPARE(s.NodeCount(), 2);
    }

    void infoCompanyOnly_data()
    {
        // Three to six fields make a company-only line. Only the four-field form stores its fourth
        // field as CompanyExtra; five or six fields leave it empty.
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QString>("extra");
        QTest::newRow("three fields") << "7,0,甲公司" << "";
        QTest::newRow("four fields") << "7,0,甲公司,排序A" << "排序A";
        QTest::newRow("five fields") << "7,0,甲公司,x,y" << "";
        QTest::newRow("six fields") << "7,0,甲公司,x,y,z" << "";
    }
    void infoCompanyOnly()
    {
        VehicleStore s;
        QFETCH(QString, payload);
        // A company-only line is complete, adds no row and creates exactly one node.
        const auto r = s.ApplyInfoLine(payload, now_, 10);
        QVERIFY(r.Complete);
        QCOMPARE(s.RowCount(), 0);
        QCOMPARE(s.NodeCount(), 1);
        QCOMPARE(s.CompanyNode("7")->Data.NodeText, QStringLiteral("甲公司"));
        QTEST(s.CompanyNode("7")->Data.CompanyExtra, "extra");
        // A known company is reused as it is.
        s.ApplyInfoLine(QStringLiteral("7,0,乙公司"), now_, 10);
        QCOMPARE(s.NodeCount(), 1);
        QCOMPARE(s.CompanyNode("7")->Data.NodeText, QStringLiteral("甲公司"));
    }

    void infoBadTimeStops()
    {
        // An impossible date ("02-30") stops the line partway. The row already exists and has its
        // plate, but the online state, longitude and LastUpdate stay empty. The result is not
        // Complete and has no quick-search entry.
        VehicleStore s;
        InfoFields f;
        f.time = QStringLiteral("2024-02-30_10:00:00");
        const auto r = s.ApplyInfoLine(f.payload(), now_, 10);
        QVERIFY(!r.Complete);
        QVERIFY(r.QuickSearchItem.isEmpty());
        const RGps &g = *s.Row(0);
        QCOMPARE(g.PlateNo, f.plate);
        QVERIFY(g.OnlineState.isEmpty());
        QVERIFY(g.Lon.isEmpty());
        QVERIFY(!g.LastUpdate.isValid());
    }

    // Which fields a position line of n fields writes.
    void positionFieldCounts_data()
    {
        // Expected values per field count, against an info line that gave time 11:55:00 and
        // longitude 113.900000. Up to 7 fields leave both unchanged. 8 fields write time and
        // position and set the alarm text to "正常", since the alarm field is absent. 9 adds the ACC
        // part, 10 the alarm, 11 the second state part and 12 the address.
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("gpsTime");
        QTest::addColumn<QString>("lon");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("alarm");
        QTest::addColumn<QString>("address");
        QTest::newRow("4") << 4 << "2024-05-01 11:55:00" << "113.900000" << "" << "" << "";
        QTest::newRow("7") << 7 << "2024-05-01 11:55:00" << "113.900000" << "" << "" << "";
        QTest::newRow("8") << 8 << "2024-05-01 11:59:30" << "113.950000" << "" << "正常" << "";
        QTest::newRow("9") << 9 << "2024-05-01 11:59:30" << "113.950000" << "ACC开" << "正常" << "";
        QTest::newRow("10") << 10 << "2024-05-01 11:59:30" << "113.950000" << "ACC开" << "超速报警" << "";
        QTest::newRow("11") << 11 << "2024-05-01 11:59:30" << "113.950000" << "ACC开;定位" << "超速报警" << "";
        QTest::newRow("12") << 12 << "2024-05-01 11:59:30" << "113.950000" << "ACC开;定位" << "超速报警" << "南山区";
    }
    // The terminal matches row 0 from the info line. Every count sets LastUpdate to the receive
    // time given (now_ plus 5 s), not to the GPS time. Only lines over 7 fields are Full, and only
    // those copy speed and time to the vehicle node.
    void positionFieldCounts()
    {
        QFETCH(int, count);
        VehicleStore s;
        s.ApplyInfoLine(InfoFields().payload(), now_, 10);
        QStringList f = positionPayload("013800000001", "113.950000", "22.5", QStringLiteral("超速报警"),
                                        QStringLiteral("南山区"))
                            .split(u',');
        const auto r = s.ApplyPosition(f.mid(0, count).join(u','), now_.addSecs(5));
        QCOMPARE(r.Row, 0);
        QCOMPARE(r.Full, count > 7);
        const RGps &g = *s.Row(0);
        QCOMPARE(g.LastUpdate, now_.addSecs(5));
        QTEST(g.GpsTime, "gpsTime");
        QTEST(g.Lon, "lon");
        QTEST(g.VehicleState, "state");
        QTEST(g.AlarmText, "alarm");
        QTEST(g.Address, "address");
        // PositionTime is written only by a 12-field line.
        QCOMPARE(g.PositionTime.isEmpty(), count < 12);
        if (count > 7) {
            QCOMPARE(g.Speed, 42.5);
            QCOMPARE(s.VehicleNode("501")->Data.Speed, 42.5);
            QCOMPARE(s.VehicleNode("501")->Data.NodeTime, g.GpsTime);
        }
    }

    void positionAcc_data()
    {
        // The ninth field is the ACC flag: "0" and "1" choose the prefix, and any other value
        // leaves the prefix empty while keeping the ";" and the second part.
        QTest::addColumn<QString>("acc");
        QTest::addColumn<QString>("state");
        QTest::newRow("off") << "0" << "ACC关;定位";
        QTest::newRow("on") << "1" << "ACC开;定位";
        QTest::newRow("other") << "2" << ";定位";
    }
    void positionAcc()
    {
        VehicleStore s;
        QStringList f = positionPayload("t1").split(u',');
        QFETCH(QString, acc);
        // Index 8 is the ninth field, the one a 9-field line first adds.
        f[8] = acc;
        s.ApplyPosition(f.join(u','), now_);
        QTEST(s.Row(0)->VehicleState, "state");
    }

    void positionCreatesRow()
    {
        // An unknown terminal makes a new row from the position line alone. It takes the plate
        // from that line but gets no vehicle id, company, online state or tree node. Moved is over
        // 100 m because the new row's comparison point is 0,0.
        VehicleStore s;
        const auto r = s.ApplyPosition(positionPayload("0999", "113.9", "22.5", "0", "", QStringLiteral("粤Z99999")), now_);
        QVERIFY(r.Created);
        QVERIFY(r.PositionChanged); // from 0,0
        QVERIFY(r.Moved > 100.0);
        const RGps &g = *s.Row(r.Row);
        QCOMPARE(g.PlateNo, QStringLiteral("粤Z99999"));
        QCOMPARE(g.TerminalId, QStringLiteral("0999"));
        QCOMPARE(g.Lon, QStringLiteral("113.9"));
        QVERIFY(g.VehicleId.isEmpty());
        QVERIFY(g.CompanyName.isEmpty());
        QVERIFY(g.OnlineState.isEmpty());
        QVERIFY(!s.VehicleNodeOfRow(g));
        QCOMPARE(s.NodeCount(), 0);
        // The second line finds the row.
        QVERIFY(!s.ApplyPosition(positionPayload("0999"), now_).Created);
        QCOMPARE(s.RowCount(), 1);
    }

    // Changed position: longitudes x1e5 differ, else truncated latitudes.
    void positionChanged_data()
    {
        // Each row is compared with row 0's position from the default info line. Worked numbers:
        // 113.900010 times 1e5 is 11390001 against 11390000, so it changed. 22.5000009 times 1e5
        // truncates to 2250000, the same. 22.500010 gives 2250001, changed. The text form does not
        // matter, so "113.9" equals "113.900000".
        QTest::addColumn<QString>("lon");
        QTest::addColumn<QString>("lat");
        QTest::addColumn<bool>("changed");
        QTest::newRow("same text") << "113.900000" << "22.500000" << false;
        QTest::newRow("same number, other text") << "113.9" << "22.5" << false;
        QTest::newRow("lon moved") << "113.900010" << "22.500000" << true;
        QTest::newRow("lat below a unit") << "113.900000" << "22.5000009" << false;
        QTest::newRow("lat a unit") << "113.900000" << "22.500010" << true;
    }
    void positionChanged()
    {
        VehicleStore s;
        s.ApplyInfoLine(InfoFields().payload(), now_, 10);
        QFETCH(QString, lon);
        QFETCH(QString, lat);
        QTEST(s.ApplyPosition(positionPayload("013800000001", lon, lat), now_).PositionChanged, "changed");
    }

    void oilLine_data()
    {
        // Oil line fields: terminal, time, longitude, latitude, oil level, speed, then two more. A
        // non-empty last field raises the alarm. An empty last field clears the alarm text. Seven
        // fields keep the earlier "正常". A speed that is not a number stops after the oil level.
        // Five fields, or an unknown terminal, change nothing and give row -1, and no row is
        // created.
        QTest::addColumn<QString>("payload");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("oil");
        QTest::addColumn<double>("speed");
        QTest::addColumn<QString>("alarm");
        QTest::addColumn<bool>("raised");
        const QString t = "013800000001,2024-05-01_12:00:00,114.0,22.6,55.5";
        QTest::newRow("full") << t + ",20,北(0),油量异常" << 0 << "55.5" << 20.0 << "油量异常" << true;
        QTest::newRow("empty alarm") << t + ",20,北(0)," << 0 << "55.5" << 20.0 << "" << false;
        QTest::newRow("no alarm field") << t + ",20,北(0)" << 0 << "55.5" << 20.0 << "正常" << false;
        QTest::newRow("bad speed stops") << t + ",fast,北(0),x" << 0 << "55.5" << 35.5 << "正常" << false;
        QTest::newRow("five fields") << t << -1 << "" << 35.5 << "正常" << false;
        QTest::newRow("unknown terminal") << "0999,2024-05-01_12:00:00,114.0,22.6,55.5,20,北,x" << -1 << "" << 35.5
                                         << "正常" << false;
    }
    void oilLine()
    {
        // Sets a known alarm text and offline state first, then flushes, so the spy below sees
        // only what the oil line itself causes.
        VehicleStore s;
        s.ApplyInfoLine(InfoFields().payload(), now_, 10);
        s.Row(0)->AlarmText = statetext::Normal();
        s.Row(0)->OnlineState = statetext::Offline();
        const QDateTime lastUpdate = s.Row(0)->LastUpdate;
        s.FlushChanges();
        QSignalSpy repaint(&s, &VehicleStore::rowsChanged);
        QFETCH(QString, payload);
        const auto r = s.ApplyOilPosition(payload);
        s.FlushChanges();
        // Even after a flush, an oil line queues no rowsChanged for its row.
        QCOMPARE(repaint.size(), 0); // the row is not repainted
        QTEST(r.Row, "row");
        QTEST(r.Alarm, "raised");
        const RGps &g = *s.Row(0);
        QTEST(g.OilLevel, "oil");
        QTEST(g.Speed, "speed");
        QTEST(g.AlarmText, "alarm");
        // LastUpdate is left untouched by oil lines, unlike position lines.
        QCOMPARE(g.LastUpdate, lastUpdate);
        if (r.Row >= 0) {
            QCOMPARE(g.OnlineState, QStringLiteral("在线"));
            QCOMPARE(g.GpsTime, QStringLiteral("2024-05-01 12:00:00"));
            QCOMPARE(g.Lon, QStringLiteral("114.0"));
            // The node gets the speed from before the line.
            QCOMPARE(s.VehicleNode("501")->Data.Speed, 35.5);
            QCOMPARE(s.VehicleNode("501")->Data.NodeStatus, QStringLiteral("在线"));
        }
    }

    // Parents listed after their children, three levels, counting, dropping.
    void loginEnd_data()
    {
        // Levels 1 and 2 keep companies without vehicles after login end; levels 3 and 0 drop
        // them.
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("emptyKept");
        QTest::newRow("level 1") << 1 << true;
        QTest::newRow("level 2") << 2 << true;
        QTest::newRow("level 3") << 3 << false;
        QTest::newRow("level 0") << 0 << false;
    }
    void loginEnd()
    {
        QFETCH(int, level);
        QFETCH(bool, emptyKept);
        // Five vehicles under S and P, plus three companies with no vehicles. E2 names E, which
        // already exists, so it goes under E at once.
        VehicleStore s;
        // S (sub-company of P) with three vehicles, before P exists.
        s.ApplyInfoLine(vehicleLine("S", "P", "v1", "t1"), now_, 10);
        s.ApplyInfoLine(vehicleLine("S", "P", "v2", "t2"), now_, 10);
        s.ApplyInfoLine(vehicleLine("S", "P", "v3", "t3"), now_, 10);
        s.ApplyInfoLine(vehicleLine("P", "0", "v4", "t4"), now_, 10);
        s.ApplyInfoLine(vehicleLine("P", "0", "v5", "t5"), now_, 10);
        s.ApplyInfoLine(QStringLiteral("E,P,空公司"), now_, 10);     // empty, under P
        s.ApplyInfoLine(QStringLiteral("E2,E,空分公司"), now_, 10);  // empty, under E
        s.ApplyInfoLine(QStringLiteral("X,404,孤立公司"), now_, 10); // unknown parent, empty
        QCOMPARE(s.TopLevelNodes().size(), size_t(3)); // S, P, X (E was added under P)

        QSignalSpy treeReset(&s, &VehicleStore::treeReset);
        // OnLoginEnd reattaches children that came before their parents, sums vehicles upward,
        // optionally drops empty companies, and announces the result with one treeReset. S's three
        // vehicles count again in P, giving 5.
        s.OnLoginEnd(level);
        QCOMPARE(treeReset.count(), 1);
        TGroupNode *p = s.CompanyNode("P");
        TGroupNode *sub = s.CompanyNode("S");
        QVERIFY(p && sub);
        QCOMPARE(sub->Parent, p);
        QCOMPARE(sub->Data.VehicleCount, 3);
        QCOMPARE(p->Data.VehicleCount, 5);
        QVERIFY(treeIsConsistent(s.TopLevelNodes(), nullptr));
        QCOMPARE(s.CompanyNode("E") != nullptr, emptyKept);
        QCOMPARE(s.CompanyNode("E2") != nullptr, emptyKept);
        QCOMPARE(s.CompanyNode("X") != nullptr, emptyKept);
        // Ten nodes are five companies plus five vehicles. Dropping removes E, its child E2 and
        // the orphan X, leaving seven. P and X stay at the top when kept, P alone otherwise.
        QCOMPARE(s.NodeCount(), qsizetype(emptyKept ? 10 : 7));
        QCOMPARE(s.TopLevelNodes().size(), size_t(emptyKept ? 2 : 1));
        QCOMPARE(s.RowCount(), 5);
        for (const char *v : {"v1", "v2", "v3", "v4", "v5"})
            QVERIFY(s.VehicleNode(v));
    }

    void loginEndCycle()
    {
        VehicleStore s;
        // A's parent is B and B's parent is A; C is its own parent; D's
        // parent is C.
        s.ApplyInfoLine(vehicleLine("A", "B", "v1", "t1"), now_, 10);
        // A and B name each other, so reattaching could loop; C names itself.
        s.ApplyInfoLine(vehicleLine("B", "A", "v2", "t2"), now_, 10);
        s.ApplyInfoLine(vehicleLine("C", "C", "v3", "t3"), now_, 10);
        s.ApplyInfoLine(vehicleLine("D", "C", "v4", "t4"), now_, 10);
        // A was added before B existed, B under A, so A holds B already;
        // D went under C at once.
        QCOMPARE(s.CompanyNode("B")->Parent, s.CompanyNode("A"));
        // At level 3 nothing is dropped, because every company holds a vehicle. A ends up at the
        // top holding B, C at the top holding D, each counting two vehicles. Eight nodes are four
        // companies plus four vehicles.
        s.OnLoginEnd(3);
        QVERIFY(treeIsConsistent(s.TopLevelNodes(), nullptr));
        TGroupNode *a = s.CompanyNode("A");
        TGroupNode *c = s.CompanyNode("C");
        QVERIFY(!a->Parent);
        QVERIFY(!c->Parent);
        QCOMPARE(a->Data.VehicleCount, 2);
        QCOMPARE(c->Data.VehicleCount, 2);
        QCOMPARE(s.NodeCount(), qsizetype(8));

        // Both top-level, each naming the other: the first moves, the
        // second stays at the top.
        VehicleStore t;
        t.ApplyInfoLine(QStringLiteral("M,0,m"), now_, 10);
        t.ApplyInfoLine(QStringLiteral("N,0,n"), now_, 10);
        // The parent ids are changed after both nodes are placed at the top, so the cycle is met
        // only during the login-end pass.
        t.CompanyNode("M")->Data.ParentId = "N";
        t.CompanyNode("N")->Data.ParentId = "M";
        t.OnLoginEnd(1);
        QCOMPARE(t.CompanyNode("M")->Parent, t.CompanyNode("N"));
        QVERIFY(!t.CompanyNode("N")->Parent);
        QVERIFY(treeIsConsistent(t.TopLevelNodes(), nullptr));
    }

    void loginEndSorts()
    {
        // The first four lines put two vehicles each under companies b and a at two times. c and d
        // carry extra texts "2" and "1", e sits under d, and D1 keeps the default time.
        VehicleStore s;
        s.ApplyInfoLine(vehicleLine("b", "0", "v1", "t1", "B1", "2024-05-01_10:00:00"), now_, 10);
        s.ApplyInfoLine(vehicleLine("a", "0", "v2", "t2", "A1", "2024-05-01_10:00:00"), now_, 10);
        s.ApplyInfoLine(vehicleLine("b", "0", "v3", "t3", "b2", "2024-05-01_11:00:00"), now_, 10);
        s.ApplyInfoLine(vehicleLine("a", "0", "v4", "t4", "a0", "2024-05-01_11:00:00"), now_, 10);
        s.ApplyInfoLine(QStringLiteral("c,0,公司c,2"), now_, 10);
        s.ApplyInfoLine(QStringLiteral("d,0,公司d,1"), now_, 10);
        s.ApplyInfoLine(QStringLiteral("e,d,公司e"), now_, 10);
        s.ApplyInfoLine(vehicleLine("d", "0", "v5", "t5", "D1"), now_, 10);
        s.OnLoginEnd(1);
        // Rows: company descending, then time descending.
        QStringList plates;
        for (int i = 0; i < s.RowCount(); ++i)
            plates << s.Row(i)->PlateNo;
        // D1 comes first, then b's rows, then a's; within each company the 11:00 row precedes the
        // 10:00 one.
        QCOMPARE(plates, (QStringList{"D1", "b2", "B1", "a0", "A1"}));
        // After sorting, every terminal's lookup points at the row's new index.
        for (int i = 0; i < s.RowCount(); ++i)
            QCOMPARE(s.RowOfTerminal(s.Row(i)->TerminalId), i);
        // Tree: companies by their extra text, vehicles by plate (case
        // folded), companies before vehicles.
        QCOMPARE(childTexts(s.TopLevelNodes()), (QStringList{"公司b", "公司a", "公司d", "公司c"}));
        QCOMPARE(childTexts(s.CompanyNode("a")->Children), (QStringList{"a0", "A1"}));
        QCOMPARE(childTexts(s.CompanyNode("d")->Children), (QStringList{"公司e", "D1"}));
    }

    void changesBatched()
    {
        // Three rows are created and flushed so that only the changes below are counted.
        VehicleStore s;
        for (const char *t : {"t1", "t2", "t3"})
            s.ApplyPosition(positionPayload(t), now_);
        s.FlushChanges();
        QSignalSpy rows(&s, &VehicleStore::rowsChanged);
        QSignalSpy appended(&s, &VehicleStore::rowAppended);
        s.ApplyPosition(positionPayload("t3", "114.0"), now_);
        s.ApplyPosition(positionPayload("t1", "114.1"), now_);
        s.ApplyPosition(positionPayload("t3", "114.2"), now_);
        s.ApplyPosition(positionPayload("t4"), now_);
        // Position changes are only queued until FlushChanges, while a new row (t4) is announced
        // at once.
        QCOMPARE(rows.count(), 0);
        QCOMPARE(appended.count(), 1);
        s.FlushChanges();
        QCOMPARE(rows.count(), 1);
        // One signal carries each changed index once, in ascending order: t3 twice, t1 and the new
        // t4 give {0, 2, 3}. A flush with nothing queued emits nothing.
        QCOMPARE(rows.at(0).at(0).value<QList<int>>(), (QList<int>{0, 2, 3}));
        s.FlushChanges();
        QCOMPARE(rows.count(), 1);

        // Pending changes are reported before rows move, with the old indexes.
        s.ApplyPosition(positionPayload("t4", "115.0"), now_);
        QSignalSpy removed(&s, &VehicleStore::rowAboutToBeRemoved);
        // The queued change to t4 goes out first with its old index 3. After the removal t4 sits
        // at index 2, and t1's lookup is gone.
        s.RemoveRow(0);
        QCOMPARE(rows.count(), 2);
        QCOMPARE(rows.at(1).at(0).value<QList<int>>(), QList<int>{3});
        QCOMPARE(removed.count(), 1);
        QCOMPARE(s.RowOfTerminal(u"t4"), 2);
        QVERIFY(!s.TerminalNode(u"t1"));
    }

    void nodeChangesBatched()
    {
        // The info line gives the vehicle node that position lines update.
        VehicleStore s;
        s.ApplyInfoLine(InfoFields().payload(), now_, 10);
        s.FlushChanges();
        QSignalSpy nodes(&s, &VehicleStore::nodesChanged);
        s.ApplyPosition(positionPayload("013800000001", "114.0"), now_);
        s.ApplyPosition(positionPayload("013800000001", "114.1"), now_);
        s.FlushChanges();
        QCOMPARE(nodes.count(), 1);
        // Two updates to the same vehicle yield one signal that lists its node once.
        QCOMPARE(nodes.at(0).at(0).value<QList<TGroupNode *>>(), QList<TGroupNode *>{s.VehicleNode("501")});
        // Pending node changes are reported before a removal, and nothing
        // of the removed nodes afterwards.
        s.VehicleNode("501")->Data.Speed = 0;
        s.ApplyPosition(positionPayload("013800000001", "114.2"), now_);
        // Removing the company also removes its vehicle node. The queued node change is reported
        // first, and the later flush reports nothing for the removed nodes.
        s.RemoveNode(s.CompanyNode("10"));
        QCOMPARE(nodes.count(), 2);
        s.FlushChanges();
        QCOMPARE(nodes.count(), 2);
    }

    void removeNodeDropsLookups()
    {
        VehicleStore s;
        s.ApplyInfoLine(vehicleLine("P", "0", "v1", "t1"), now_, 10);
        s.ApplyInfoLine(vehicleLine("S", "P", "v2", "t2"), now_, 10);
        s.ApplyInfoLine(vehicleLine("Q", "0", "v3", "t3"), now_, 10);
        // Removing P takes its whole subtree, S and the vehicles v1 and v2, out of the company and
        // vehicle lookups; Q and v3 remain.
        s.RemoveNode(s.CompanyNode("P"));
        QVERIFY(!s.CompanyNode("P") && !s.CompanyNode("S"));
        QVERIFY(!s.VehicleNode("v1") && !s.VehicleNode("v2"));
        QVERIFY(s.VehicleNode("v3"));
        QCOMPARE(s.NodeCount(), qsizetype(2));
        QCOMPARE(s.CompanyNodes().keys(), std::vector<QString>{"Q"});
        // Rows stay; their vehicles have no node any more.
        QCOMPARE(s.RowCount(), 3);
        // Rows are independent of the tree: they remain, but VehicleNodeOfRow finds nothing for
        // them.
        QVERIFY(!s.VehicleNodeOfRow(*s.TerminalNode(u"t1")));
        // Positions for them still work.
        s.ApplyPosition(positionPayload("t1", "114.0"), now_);
        QCOMPARE(s.TerminalNode(u"t1")->Lon, QStringLiteral("114.0"));
    }

    void moveNodeRefusesCycles()
    {
        VehicleStore s;
        s.ApplyInfoLine(QStringLiteral("P,0,p"), now_, 10);
        s.ApplyInfoLine(QStringLiteral("S,P,s"), now_, 10);
        QSignalSpy aboutToMove(&s, &VehicleStore::nodeAboutToBeMoved);
        QSignalSpy reset(&s, &VehicleStore::treeReset);
        // Moving P under its own child, or under itself, is refused and announced by no signal.
        QVERIFY(!s.MoveNode(s.CompanyNode("P"), s.CompanyNode("S"), true));
        QVERIFY(!s.MoveNode(s.CompanyNode("P"), s.CompanyNode("P"), true));
        QCOMPARE(aboutToMove.count(), 0);
        QVERIFY(s.MoveNode(s.CompanyNode("S"), nullptr, true));
        // Announced as a move (node, new parent, place before the move), not a reset.
        QCOMPARE(aboutToMove.count(), 1);
        QCOMPARE(aboutToMove.at(0).at(0).value<TGroupNode *>(), s.CompanyNode("S"));
        QCOMPARE(aboutToMove.at(0).at(1).value<TGroupNode *>(), nullptr);
        // The announcement carries the node, its new parent (nullptr for the top) and the row it
        // held before the move.
        QCOMPARE(aboutToMove.at(0).at(2).toInt(), 0);
        s.SortTree();
        s.RemoveNode(s.CompanyNode("P"));
        QCOMPARE(reset.count(), 0);
        s.ApplyInfoLine(QStringLiteral("P,0,p"), now_, 10);
        // The re-added company goes after "s" rather than into alphabetical place, so a new
        // top-level node is appended. None of these steps emits treeReset.
        QCOMPARE(childTexts(s.TopLevelNodes()), (QStringList{"s", "p"}));
        QVERIFY(treeIsConsistent(s.TopLevelNodes(), nullptr));
    }

    void renameTerminal()
    {
        VehicleStore s;
        s.ApplyPosition(positionPayload("old"), now_);
        // Renaming moves the row's lookup entry from the old id to the new one; the row keeps
        // index 0.
        QVERIFY(s.RenameTerminal("old", "new"));
        QVERIFY(!s.TerminalNode(u"old"));
        QCOMPARE(s.RowOfTerminal(u"new"), 0);
        // "old" is free again, so a later line with it creates a second row.
        s.ApplyPosition(positionPayload("old"), now_);
        QCOMPARE(s.RowCount(), 2);
        QCOMPARE(s.TerminalNodes().keys(), (std::vector<QString>{"new", "old"}));
        // Onto an id another row holds: that row goes, none is left without an entry.
        QVERIFY(s.RenameTerminal("new", "old"));
        QCOMPARE(s.RowCount(), 1);
        QCOMPARE(s.RowOfTerminal(u"old"), 0);
        QCOMPARE(s.TerminalNodes().size(), qsizetype(1));
    }

    // A row keeps its address in memory while rows are appended.
    void rowIdentity()
    {
        VehicleStore s;
        s.ApplyPosition(positionPayload("first"), now_);
        const PGps first = s.TerminalNode(u"first");
        // Thousands of appends force the row storage to grow; the PGps taken before must still
        // point at the same row.
        for (int i = 0; i < 5000; ++i)
            s.AppendRow(QString::number(i));
        QCOMPARE(s.TerminalNode(u"first"), first);
        QCOMPARE(first->TerminalId, QStringLiteral("first"));
        QCOMPARE(s.RowIndex(first), 0);
        // RowIndex maps a row pointer back to its index, and gives -1 for nullptr.
        QCOMPARE(s.RowIndex(nullptr), -1);
    }

    void clearEmptiesAll()
    {
        VehicleStore s;
        s.ApplyInfoLine(InfoFields().payload(), now_, 10);
        s.ApplyPosition(positionPayload("013800000001", "114.0"), now_);
        QSignalSpy reset(&s, &VehicleStore::rowsReset);
        QSignalSpy changed(&s, &VehicleStore::rowsChanged);
        // Clear emits rowsReset and drops the change queued by the position line, so the following
        // flush emits no rowsChanged; every lookup ends up empty.
        s.Clear();
        s.FlushChanges();
        QCOMPARE(reset.count(), 1);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(s.RowCount(), 0);
        QCOMPARE(s.NodeCount(), 0);
        QVERIFY(s.TerminalNodes().isEmpty() && s.CompanyNodes().isEmpty() && s.VehicleNodes().isEmpty());
    }

    // A reload is a new generation: a change made while its list comes in
    // goes over the new list, in order; a second reload keeps it waiting;
    // emptying the store for another user drops it.
    void changesDuringAReloadWaitForItsList()
    {
        VehicleStore s;
        QStringList ran;
        // With no reload pending, WhenLoaded runs the callback at once.
        s.WhenLoaded([&] { ran << "before"; });
        QCOMPARE(ran, QStringList{"before"});

        s.ApplyInfoLine(vehicleLine("A", "0", "v1", "t1"), now_, 10);
        s.OnLoginEnd(1);
        // BeginReload empties the tree right away and marks the store as reloading.
        s.BeginReload();
        QVERIFY(s.Reloading());
        QCOMPARE(s.NodeCount(), 0);
        s.WhenLoaded([&] {
            ran << QStringLiteral("first:%1").arg(s.CompanyNode("A") ? s.CompanyNode("A")->Data.NodeText : "-");
            s.CompanyNode("A")->Data.NodeText = QStringLiteral("saved");
        });
        // A second BeginReload keeps the callback already queued; both wait for the same list.
        s.BeginReload(); // asked again before the list came
        s.WhenLoaded([&] { ran << "second"; });
        s.ApplyInfoLine(vehicleLine("A", "0", "v1", "t1"), now_, 10);
        QCOMPARE(ran, QStringList{"before"});
        // Info lines alone run nothing. OnLoginEnd ends the reload and runs the callbacks in the
        // order given, against the new tree, so the first sees "公司A" and its edit stays.
        s.OnLoginEnd(1);
        QVERIFY(!s.Reloading());
        QCOMPARE(ran, (QStringList{"before", "first:公司A", "second"}));
        QCOMPARE(s.CompanyNode("A")->Data.NodeText, QStringLiteral("saved"));

        s.BeginReload();
        s.WhenLoaded([&] { ran << "dropped"; });
        // Clear ends the reload and discards its queued callback, so the later login end adds
        // nothing to ran.
        s.Clear();
        QVERIFY(!s.Reloading());
        s.ApplyInfoLine(vehicleLine("A", "0", "v1", "t1"), now_, 10);
        s.OnLoginEnd(1);
        QCOMPARE(ran.size(), 3);
    }
};

// Builds main with a QCoreApplication rather than a GUI application, enough for the signals used
// here.
QTEST_GUILESS_MAIN(TestStore)
#include "tst_connection_store.moc"
