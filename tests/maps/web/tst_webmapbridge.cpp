// The rules shared by the web map views: page-call text, marker rules, the
// pop-up label and the decoding of page callbacks.

#include "common/queryreply.h"
#include "connection/rgps.h"
#include "maps/maproute.h"
#include "maps/ntuwgs.h"
#include "support/offsettable.h"
#include "maps/webmapbridge.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace webmap;

namespace {

} // namespace

// Checks the helpers the web map views share, with no page involved. The expected numbers show
// oneCellTable() moving a WGS point by +0.001 in longitude and -0.0005 in latitude on the way to
// the map.
class TstWebMapBridge : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void decode_data();
    void decode();
    void jsCall();
    void jsonArgs_data();
    void jsonArgs();
    void split_data();
    void split();
    void heading_data();
    void heading();
    void sector_data();
    void sector();
    void state();
    void clockSeconds();
    void position();
    void labels();
    void areaPoints();
    void trackPoints_data();
    void trackPoints();
};

void TstWebMapBridge::decode_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("form");
    QTest::addColumn<int>("kind");      // -1: no event
    QTest::addColumn<QString>("data");  // event data, or the rectangle text
    // The form is checked on every row, even when nothing was decoded: an address that carries the
    // map marker stays MapToClient even when its report is rejected.
    const int none = TCallback::NotCallback, mtc = TCallback::MapToClient, pre = TCallback::Prefix;

    // Shape 0 is a two-corner rectangle and becomes event kind 6. Each corner is moved back from
    // the map to WGS, so 113.5,34.75 reads as 113.499,34.7505.
    QTest::newRow("rectangle") << "maptoclient:0;113.5,34.75;113.625,34.5" << mtc << 6
                               << "113.499,34.7505;113.624,34.5005";
    // The marker is found inside a longer address, not only at its start.
    QTest::newRow("marker anywhere") << "file:///a/maptoclient:0;113.5,34.75;113.625,34.5" << mtc << 6
                                     << "113.499,34.7505;113.624,34.5005";
    // A rectangle with one corner gives no event at all, and neither does a circle without a
    // centre.
    QTest::newRow("rectangle, one corner") << "maptoclient:0;113.5,34.75" << mtc << -1 << "";
    // Shape 1 keeps its leading radius untouched and converts only the centre, giving kind 9.
    QTest::newRow("circle") << "maptoclient:1;500;113.5,34.75" << mtc << 9 << "500;113.499,34.7505";
    QTest::newRow("circle, no centre") << "maptoclient:1;500" << mtc << -1 << "";
    // Polygons (shape 2, kind 7) and route lines (shape 3, kind 8) end each point with a semicolon
    // in the output, whether or not the input did.
    QTest::newRow("polygon") << "maptoclient:2;113.5,34.75;113.625,34.5;113.5,34.5;" << mtc << 7
                             << "113.499,34.7505;113.624,34.5005;113.499,34.5005;";
    QTest::newRow("polygon, blank separates") << "maptoclient:2;113.5,34.75 113.625,34.5" << mtc << 7
                                              << "113.499,34.7505;113.624,34.5005;";
    QTest::newRow("polygon, no point") << "maptoclient:2;" << mtc << -1 << "";
    QTest::newRow("route line") << "maptoclient:3;113.5,34.75" << mtc << 8 << "113.499,34.7505;";
    // Only shapes 0 to 3 are known. Shape 5, a non-number, a point lacking its comma or a value as
    // large as 1e300 each reject the whole report.
    QTest::newRow("unknown shape") << "maptoclient:5;113.5,34.75;1,2" << mtc << -1 << "";
    QTest::newRow("not a number") << "maptoclient:0;abc,34;113.5,34.5" << mtc << -1 << "";
    QTest::newRow("point without comma") << "maptoclient:2;113.5" << mtc << -1 << "";
    QTest::newRow("too large") << "maptoclient:0;1e300,34;113.5,34.5" << mtc << -1 << "";
    QTest::newRow("empty report") << "maptoclient:" << mtc << -1 << "";

    // The prefix form carries the corners as named integers in 1e-5 degrees, so x1=11350000 is
    // 113.5, which then moves back to 113.499 like the shapes. It fills the rectangle fields and
    // never an event, and kind -2 marks such rows here.
    QTest::newRow("prefix rectangle")
        << "totrovamund:x1=11350000,y1=3475000,x2=11362500,y2=3450000" << pre << -2
        << "113.499,34.7505,113.624,34.5005";
    QTest::newRow("prefix, pairs in any order")
        << "totrovamund:y2=3450000,x2=11362500,y1=3475000,x1=11350000" << pre << -2
        << "113.499,34.7505,113.624,34.5005";
    // All four named values are needed, and each must be a number.
    QTest::newRow("prefix, corner missing") << "totrovamund:x1=11350000,y1=3475000,x2=11362500" << pre << -1 << "";
    QTest::newRow("prefix, not a number") << "totrovamund:x1=a,y1=3475000,x2=11362500,y2=3450000" << pre << -1 << "";
    QTest::newRow("prefix, empty") << "totrovamund:" << pre << -1 << "";

    QTest::newRow("real page") << "file:///opt/res/map/51map.htm" << none << -1 << "";
    // The marker spelt one letter short is no callback, so plain pages and web addresses decode as
    // NotCallback.
    QTest::newRow("web address") << "https://example.com/?q=maptoclien" << none << -1 << "";
    QTest::newRow("empty") << "" << none << -1 << "";
}

void TstWebMapBridge::decode()
{
    QFETCH(QString, address);
    QFETCH(int, form);
    QFETCH(int, kind);
    QFETCH(QString, data);
    const TNtuWGS wgs = oneCellTable();
    const TCallback c = DecodeCallback(address, QStringLiteral("totrovamund:"), wgs);
    QCOMPARE(int(c.form), form);
    if (kind == -2) {
        QVERIFY(c.hasRect);
        QVERIFY(!c.hasEvent);
        QCOMPARE(maproute::RectText(c.x1, c.y1, c.x2, c.y2), data);
    } else if (kind >= 0) {
        QVERIFY(c.hasEvent);
        QVERIFY(!c.hasRect);
        QCOMPARE(int(c.kind), kind);
        QCOMPARE(c.data, data);
    } else {
        QVERIFY(!c.hasEvent);
        QVERIFY(!c.hasRect);
    }
}

void TstWebMapBridge::jsCall()
{
    // Text that tries to leave its string stays one argument.
    QCOMPARE(JsCall(QStringLiteral("addpoi"), {1.5, 2, QStringLiteral("a\");alert(1);//\n")}),
             QStringLiteral("addpoi(1.5,2,\"a\\\");alert(1);//\\n\")"));
    // No arguments give empty brackets. true prints as a bare word, a null string as an empty
    // quoted string, and a qint64 as a plain integer.
    QCOMPARE(JsCall(QStringLiteral("zoomIn"), {}), QStringLiteral("zoomIn()"));
    QCOMPARE(JsCall(QStringLiteral("f"), {true, QString()}), QStringLiteral("f(true,\"\")"));
    QCOMPARE(JsCall(QStringLiteral("setZoom"), {qint64(12)}), QStringLiteral("setZoom(12)"));
    // Only plain function names are called.
    QVERIFY(JsCall(QStringLiteral("alert(1);f"), {}).isEmpty());
    // An empty name is rejected in the same way as a name holding script text: the result is an
    // empty string, so there is nothing to run.
    QVERIFY(JsCall(QString(), {}).isEmpty());
    QCOMPARE(NumberText(113.5), QStringLiteral("113.5"));
    // Numbers print in their shortest readable form: 0.1 + 0.2 gives "0.3", not its full binary
    // expansion.
    QCOMPARE(NumberText(0.1 + 0.2), QStringLiteral("0.3"));
}

// The marker argument lists written directly read back as the same values,
// whatever the text holds.
void TstWebMapBridge::jsonArgs_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("number");
    QTest::newRow("plain") << u"京A12345"_qs << 116.404;
    QTest::newRow("leaves its string") << u"a\");alert(1);//"_qs << 0.1;
    QTest::newRow("backslash") << u"C:\\tmp\\"_qs << -12.0;
    QTest::newRow("controls") << u"a\nb\rc\td\u0001e\u001f"_qs << 1e-7;
    QTest::newRow("line separators") << u"x\u2028y\u2029z"_qs << 1e21;
    QTest::newRow("markup") << u"</script><b>&amp;</b>"_qs << 39.9;
    QTest::newRow("empty") << QString() << 0.0;
}

void TstWebMapBridge::jsonArgs()
{
    QFETCH(QString, text);
    QFETCH(double, number);
    // One array mixes a string, a double, an int and two booleans. Each row parses back with
    // QJsonDocument to the same five values, so the escaping loses nothing, including for the
    // empty string and 1e21.
    const QString json = (TJsonArgs() << text << number << 7 << true << false).text();
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &err);
    QCOMPARE(err.error, QJsonParseError::NoError);
    const QJsonArray a = doc.array();
    QCOMPARE(a.size(), 5);
    QCOMPARE(a.at(0).toString(), text);
    QCOMPARE(a.at(1).toDouble(), number);
    QCOMPARE(a.at(2).toInt(), 7);
    QCOMPARE(a.at(3), QJsonValue(true));
    QCOMPARE(a.at(4), QJsonValue(false));
    // Nothing a script would read as a line break inside the string.
    QVERIFY(!json.contains(QChar(0x2028)) && !json.contains(QLatin1Char('\n')));
    // Infinity has no JSON form and is written as null. An empty list is a bare pair of brackets.
    QCOMPARE((TJsonArgs() << qInf()).text(), u"[null]"_qs);
    QCOMPARE(TJsonArgs().text(), u"[]"_qs);
}

void TstWebMapBridge::split_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("items");
    QTest::newRow("plain") << "a;b;c" << QStringList{"a", "b", "c"};
    QTest::newRow("empty inside") << "a;;b" << QStringList{"a", "", "b"};
    QTest::newRow("trailing delimiter") << "a;b;" << QStringList{"a", "b", ""};
    // A blank separates items just as the delimiter does, but blanks around an item are dropped
    // rather than making empty items.
    QTest::newRow("blank separates") << "a b;c" << QStringList{"a", "b", "c"};
    QTest::newRow("blanks around") << "  a ; b  " << QStringList{"a", "b"};
    // Quotes keep blanks and delimiters inside one item, and a doubled quote stands for one quote.
    QTest::newRow("quoted") << "\"a b\";\"c\"\"d\"" << QStringList{"a b", "c\"d"};
    // Empty text gives no items, while a trailing delimiter still gives an empty last item.
    QTest::newRow("empty") << "" << QStringList{};
}

void TstWebMapBridge::split()
{
    QFETCH(QString, text);
    QFETCH(QStringList, items);
    QCOMPARE(SplitDelimited(text, QLatin1Char(';')), items);
}

void TstWebMapBridge::heading_data()
{
    QTest::addColumn<QString>("direction");
    QTest::addColumn<int>("heading");
    QTest::newRow("plain") << "东(90)" << 90;
    // The number between the brackets is rounded half to even: 90.5 gives 90 and 91.5 gives 92.
    // Text with no readable bracketed number yields -1.
    QTest::newRow("half to even down") << "(90.5)" << 90;
    QTest::newRow("half to even up") << "(91.5)" << 92;
    QTest::newRow("blanks") << "北( 12 )" << 12;
    QTest::newRow("no brackets") << "正北" << -1;
    QTest::newRow("not a number") << "(abc)" << -1;
    // A closing bracket before the opening one is not a heading.
    QTest::newRow("reversed") << ")5(" << -1;
    QTest::newRow("empty") << "" << -1;
}

void TstWebMapBridge::heading()
{
    QFETCH(QString, direction);
    QFETCH(int, heading);
    QCOMPARE(HeadingOf(direction), heading);
}

void TstWebMapBridge::sector_data()
{
    QTest::addColumn<double>("speed");
    QTest::addColumn<int>("heading");
    QTest::addColumn<int>("sector");
    // Below a speed of 5 the sector is 9 whatever the heading. From 5.0 on, the heading picks the
    // sector.
    QTest::newRow("4.9 stopped") << 4.9 << 90 << 9;
    QTest::newRow("5.0 east") << 5.0 << 90 << 2;
    // The checked boundaries are: 346 to 15 is sector 0, 16 is 1, 76 is 2, 106 is 3, 180 is 4, 255
    // is 5, 285 is 6 and 345 is 7.
    QTest::newRow("345") << 60.0 << 345 << 7;
    QTest::newRow("346") << 60.0 << 346 << 0;
    QTest::newRow("15") << 60.0 << 15 << 0;
    QTest::newRow("16") << 60.0 << 16 << 1;
    QTest::newRow("75/76") << 60.0 << 76 << 2;
    QTest::newRow("105/106") << 60.0 << 106 << 3;
    QTest::newRow("180") << 60.0 << 180 << 4;
    QTest::newRow("255") << 60.0 << 255 << 5;
    QTest::newRow("285") << 60.0 << 285 << 6;
    // A moving vehicle without a heading (-1) falls into sector 0.
    QTest::newRow("no heading") << 60.0 << -1 << 0;
}

void TstWebMapBridge::sector()
{
    QFETCH(double, speed);
    QFETCH(int, heading);
    QFETCH(int, sector);
    QCOMPARE(SectorOf(speed, heading), sector);
}

void TstWebMapBridge::state()
{
    const QDateTime now(QDate(2024, 5, 1), QTime(12, 0, 0));
    const QDateTime fresh = ReadGpsTime(QStringLiteral("2024-05-01 11:55:00"));
    const QDateTime old = ReadGpsTime(QStringLiteral("2024-05-01 11:49:00"));
    QVERIFY(fresh.isValid() && old.isValid());
    QVERIFY(!ReadGpsTime(QStringLiteral("yesterday")).isValid());
    QCOMPARE(fresh, QDateTime::fromString(QStringLiteral("2024-05-01 11:55:00"), QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    // Month, day and hour need no leading zero. An impossible date, hour 24 or a non-digit makes
    // the time invalid.
    QCOMPARE(ReadGpsTime(QStringLiteral("2024-5-1 9:05:00")), QDateTime(QDate(2024, 5, 1), QTime(9, 5, 0)));
    QVERIFY(!ReadGpsTime(QStringLiteral("2024-02-30 10:00:00")).isValid());
    QVERIFY(!ReadGpsTime(QStringLiteral("2024-05-01 24:00:00")).isValid());
    QVERIFY(!ReadGpsTime(QStringLiteral("2024-05-0x 10:00:00")).isValid());
    // The normal text and an empty alarm text both give state 1, and the alarm text gives 2.
    QCOMPARE(StateOf(QStringLiteral("正常"), fresh, now, 10), 1);
    QCOMPARE(StateOf(QString(), fresh, now, 10), 1);
    QCOMPARE(StateOf(QStringLiteral("超速报警"), fresh, now, 10), 2);
    // Offline wins over an alarm.
    QCOMPARE(StateOf(QStringLiteral("超速报警"), old, now, 10), 0);
    // A report exactly 10 minutes old (11:50 against 12:00) is still online, while 11:49 was
    // offline. So a limit of 10 counts minutes, and the limit itself still counts as online.
    QCOMPARE(StateOf(QStringLiteral("正常"), ReadGpsTime(QStringLiteral("2024-05-01 11:50:00")), now, 10), 1);
    QCOMPARE(IconOf(1, 3), QStringLiteral("1/3.png"));
}

// The state on wall-clock seconds, as the views work it out per marker.
void TstWebMapBridge::clockSeconds()
{
    const qint64 now = ClockSeconds(QDateTime(QDate(2024, 5, 1), QTime(12, 0, 0)));
    qint64 t = 0;
    QVERIFY(GpsClockSeconds(u"2024-05-01 11:55:00"_qs, t));
    // Both clocks count seconds the same way, so a report five minutes old is 300 seconds behind.
    QCOMPARE(now - t, 300);
    QCOMPARE(StateOfSeconds(u"正常"_qs, t, now, 10), 1);
    QCOMPARE(StateOfSeconds(u"超速报警"_qs, t, now, 10), 2);
    // With a limit of 4, the same 300 seconds are too old, and offline again beats the alarm.
    QCOMPARE(StateOfSeconds(u"超速报警"_qs, t, now, 4), 0);
    // Across midnight and in the other forms the reader takes.
    QVERIFY(GpsClockSeconds(u"2024-4-30 23:58:00"_qs, t));
    // The day change is handled: 23:58 on the day before is 180 seconds before 00:01.
    QCOMPARE(ClockSeconds(QDateTime(QDate(2024, 5, 1), QTime(0, 1, 0))) - t, 180);
    // Blanks around the time are accepted, while a null string fails.
    QVERIFY(GpsClockSeconds(u" 2024-05-01 00:00:00 "_qs, t));
    QVERIFY(!GpsClockSeconds(u"2024-02-30 10:00:00"_qs, t));
    QVERIFY(!GpsClockSeconds(QString(), t));
}

void TstWebMapBridge::position()
{
    const TNtuWGS wgs = oneCellTable();
    RGps r;
    double x = 0, y = 0;
    r.Lon = QStringLiteral("113.5");
    r.Lat = QStringLiteral("34.75");
    // The WGS point is moved onto the map, so 113.5,34.75 becomes 113.501,34.7495.
    QVERIFY(MapPositionOf(r, wgs, x, y));
    QCOMPARE(x, 113.501);
    QCOMPARE(y, 34.7495);
    r.Lon = QStringLiteral("-");
    // A dash or an empty longitude means there is no position to draw.
    QVERIFY(!MapPositionOf(r, wgs, x, y));
    r.Lon.clear();
    QVERIFY(!MapPositionOf(r, wgs, x, y));
    r.Lon = QStringLiteral("abc");       // reads as 0: below 3 degrees
    QVERIFY(!MapPositionOf(r, wgs, x, y));
    r.Lon = QStringLiteral("2.9");
    // An empty table applies no offset, so 2.9 stays below the 3-degree floor.
    QVERIFY(!MapPositionOf(r, TNtuWGS(QByteArray()), x, y));
    // The 3-degree rule holds for the converted position: an offset that
    // lifts it to 3 degrees gets it drawn, one that falls short does not.
    r.Lon = QStringLiteral("2.9995");
    QVERIFY(MapPositionOf(r, wgs, x, y));
    // 2.9995 + 0.001 gives 3.0005, which passes, while 2.998 only reaches 2.999.
    QCOMPARE(x, 3.0005);
    r.Lon = QStringLiteral("2.998");
    QVERIFY(!MapPositionOf(r, wgs, x, y));
    r.Lon = QStringLiteral("113.5");
    r.Lat = QStringLiteral("3.0004");    // lowered below 3 by its offset
    // 3.0004 - 0.0005 is 2.9999, so the latitude fails the same floor.
    QVERIFY(!MapPositionOf(r, wgs, x, y));
}

void TstWebMapBridge::labels()
{
    RGps r;
    r.PlateNo = QStringLiteral("豫A12345");
    r.GpsTime = QStringLiteral("2024-05-01 11:55:00");
    r.Address = QStringLiteral("郑州市<img src=x onerror=\"location='maptoclient:0;1,1;2,2'\">");
    r.Speed = 61.256;
    r.Direction = QStringLiteral("东(90)");
    r.AlarmText = QStringLiteral("正常");
    r.VehiclePhone = QStringLiteral("13800000000");
    r.CompanyName = QStringLiteral("A&B运输");
    // Markup in the address and company is escaped, so the pop-up shows it as text. The speed is
    // printed with two decimals, so 61.256 becomes 61.26.
    QCOMPARE(VehicleLabel(r),
             QStringLiteral("<div align=left>车牌：豫A12345;时间：2024-05-01 11:55:00<br>详细位置："
                            "郑州市&lt;img src=x onerror=&quot;location='maptoclient:0;1,1;2,2'&quot;&gt;"
                            "</span><br>速度：61.26;方向：东(90)<br>警情：正常<br>联系电话：13800000000<br>"
                            "所属单位：A&amp;B运输</div>"));
    r.PlateNo = QStringLiteral("<b>x</b>");
    // The point label puts the plate on its own line and adds only time, speed and direction. It
    // has no address, alarm, phone or company, and the plate's markup is escaped too.
    QCOMPARE(PointLabel(r),
             QStringLiteral("<div align=left>车牌：&lt;b&gt;x&lt;/b&gt;<br>时间：2024-05-01 11:55:00<br>"
                            "速度：61.26;方向：东(90)<br></div>"));
}

void TstWebMapBridge::areaPoints()
{
    const TNtuWGS wgs = oneCellTable();
    // A leading radius passes unchanged. Each point is converted and ends with a semicolon,
    // including the last one.
    QCOMPARE(AreaPointsToMap(QStringLiteral("500;113.5,34.75;"), wgs), QStringLiteral("500;113.501,34.7495;"));
    QCOMPARE(AreaPointsToMap(QStringLiteral("113.5,34.75;113.625,34.5"), wgs),
             QStringLiteral("113.501,34.7495;113.626,34.4995;"));
    // Empty input gives empty output, with no lone semicolon.
    QCOMPARE(AreaPointsToMap(QString(), wgs), QString());
}

void TstWebMapBridge::trackPoints_data()
{
    QTest::addColumn<QString>("lons");
    QTest::addColumn<QString>("lats");
    // In the three-point row, each difference is taken from the previous point: 113.50002 gives
    // +2, then 113.49999 gives -3, while 34.7501 gives +10.
    QTest::addColumn<QString>("list");
    // Map = WGS + (100, -50) 1e-5 degree; later points as differences.
    QTest::newRow("three points") << "113.5,113.50002,113.49999," << "34.75,34.75,34.7501,"
                                  << "[11350100,3474950,2,0,-3,10]";
    // The first point is absolute, in 1e-5 degrees after the offset (113.5 becomes 11350100).
    // Later points are differences, here 113.6 - 113.5 = 10000 and 34.8 - 34.75 = 5000.
    QTest::newRow("no trailing comma") << "113.5,113.6" << "34.75,34.8" << "[11350100,3474950,10000,5000]";
    // Blanks, a plus sign and exponent form all read as numbers.
    QTest::newRow("blanks and other forms") << " 113.5 ,+113.5,1.135e2," << "34.75, 34.75 ,34.75,"
                                            << "[11350100,3474950,0,0,0,0]";
    // The list stops at the first empty or unreadable value in either column, or when one column
    // runs out. The points before that are kept.
    QTest::newRow("ends at the first empty value") << "113.5,,113.6," << "34.75,34.75,34.8,"
                                                   << "[11350100,3474950]";
    QTest::newRow("ends at an unreadable value") << "113.5,113.6,113.7," << "34.75,x,34.8," << "[11350100,3474950]";
    QTest::newRow("shorter list ends it") << "113.5,113.6,113.7," << "34.75," << "[11350100,3474950]";
    // No points give an empty JSON array.
    QTest::newRow("nothing") << "" << "" << "[]";
}

void TstWebMapBridge::trackPoints()
{
    QFETCH(QString, lons);
    QFETCH(QString, lats);
    QFETCH(QString, list);
    QCOMPARE(TrackPointList(lons, lats, oneCellTable()), list);
}

// Runs the tests with a core application only, without widgets.
QTEST_GUILESS_MAIN(TstWebMapBridge)
#include "tst_webmapbridge.moc"
