// What differs between the web engines: the "car" icons, AMap's plain label
// and each engine's decoding of its page's reports, malformed ones included.

#include "connection/rgps.h"
#include "maps/engines/enginerules.h"
#include "maps/ntuwgs.h"
#include "support/offsettable.h"

#include <QtTest>

using namespace webmap;

namespace {

// Selects the decoder in decode(); the four MapAbc values differ only in the drawing mode, 0, 2, 3
// or 4, passed to DecodeMapAbcCallback.
enum Engine { Baidu, Gd, MapAbc0, MapAbc2, MapAbc3, MapAbc4 };

} // namespace

class TstEngineRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void carIcon_data();
    void carIcon();
    void plainLabel();
    void decode_data();
    void decode();
};

void TstEngineRules::carIcon_data()
{
    QTest::addColumn<QString>("alarm");
    QTest::addColumn<double>("speed");
    QTest::addColumn<int>("heading");
    QTest::addColumn<int>("web");    // AMap, MapABC
    QTest::addColumn<int>("gis");    // the GIS view

    QTest::newRow("alarm, east, 60") << "超速" << 60.0 << 90 << 48 << 52;
    QTest::newRow("standing, east") << "正常" << 0.0 << 90 << 36 << 36;
    // Just under 5 still gives 36 without an alarm, as at speed 0; with an alarm, the next row
    // gives the alarm numbers instead.
    QTest::newRow("4.99, east") << "正常" << 4.99 << 90 << 36 << 36;
    QTest::newRow("4.99, east, alarm") << "劫警" << 4.99 << 90 << 48 << 52;
    QTest::newRow("60, heading 350") << "正常" << 60.0 << 350 << 0 << 0;
    // Empty alarm text at speed 5 gives the same 2 as a moving vehicle at heading 16.
    QTest::newRow("no alarm text") << "" << 5.0 << 45 << 2 << 2;
    // A heading of -1 gives 0, like headings 15 and 350.
    QTest::newRow("no heading") << "正常" << 60.0 << -1 << 0 << 0;
    // These rows walk the heading round: 15 and 350 still give 0, 16 gives 2 and 345 gives 14, so
    // the even numbers 0 to 14 follow the heading.
    QTest::newRow("15") << "正常" << 60.0 << 15 << 0 << 0;
    QTest::newRow("16") << "正常" << 60.0 << 16 << 2 << 2;
    QTest::newRow("105") << "正常" << 60.0 << 105 << 4 << 4;
    QTest::newRow("165") << "正常" << 60.0 << 165 << 6 << 6;
    QTest::newRow("195") << "正常" << 60.0 << 195 << 8 << 8;
    QTest::newRow("255") << "正常" << 60.0 << 255 << 10 << 10;
    QTest::newRow("285") << "正常" << 60.0 << 285 << 12 << 12;
    QTest::newRow("345") << "正常" << 60.0 << 345 << 14 << 14;
    // The web number stays 48 whatever the heading, while the GIS number goes from 52 at heading
    // 90 to 62 at 345.
    QTest::newRow("alarm, 345") << "超速" << 0.0 << 345 << 48 << 62;
}

void TstEngineRules::carIcon()
{
    QFETCH(QString, alarm);
    QFETCH(double, speed);
    QFETCH(int, heading);
    QFETCH(int, web);
    QFETCH(int, gis);
    // The last argument picks the GIS view's numbering over the web views'.
    QCOMPARE(CarIconNumber(alarm, speed, heading, false), web);
    QCOMPARE(CarIconNumber(alarm, speed, heading, true), gis);
}

void TstEngineRules::plainLabel()
{
    RGps r;
    r.PlateNo = QStringLiteral("豫A1");
    r.GpsTime = QStringLiteral("2024-05-01 08:00:00");
    r.Speed = 12.345;
    r.Direction = QStringLiteral("东(90)");
    r.AlarmText = QStringLiteral("正常");
    r.VehiclePhone = QStringLiteral("138");
    r.CompanyName = QStringLiteral("运输");
    r.Address = QStringLiteral("不在标签里");
    // Fields are joined by ';' in a fixed order, speed with two decimals (12.345 to 12.35), and
    // Address is left out.
    QCOMPARE(PlainLabel(r), QStringLiteral("车牌：豫A1;时间：2024-05-01 08:00:00;速度：12.35;方向：东(90);"
                                           "警情：正常;联系电话：138;所属单位：运输"));
}

void TstEngineRules::decode_data()
{
    QTest::addColumn<int>("engine");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("callback");   // the navigation is cancelled
    QTest::addColumn<int>("kind");        // -1: no event
    QTest::addColumn<QString>("data");

    // Baidu: WGS-84, numbers rewritten in number text.
    QTest::newRow("baidu rectangle") << int(Baidu) << "maptoclient:0;113.50,34.750;113.625,34.5" << true << 2
                                     << "113.5,34.75;113.625,34.5";
    // A rectangle needs two corners; with one, the navigation is still cancelled but no event is
    // raised.
    QTest::newRow("baidu rectangle, one corner") << int(Baidu) << "maptoclient:0;113.5,34.75" << true << -1 << "";
    QTest::newRow("baidu circle") << int(Baidu) << "maptoclient:1;500;113.5,34.75" << true << 9 << "500;113.5,34.75";
    // The empty item between ';;' is dropped and the point list ends with ';'.
    QTest::newRow("baidu polygon") << int(Baidu) << "maptoclient:2;113.5,34.75;113.6,34.7;;113.7,34.8" << true << 7
                                   << "113.5,34.75;113.6,34.7;113.7,34.8;";
    QTest::newRow("baidu route line") << int(Baidu) << "maptoclient:3;113.5,34.75;113.6,34.7" << true << 8
                                      << "113.5,34.75;113.6,34.7;";
    QTest::newRow("baidu polygon, no point") << int(Baidu) << "maptoclient:2;" << true << -1 << "";
    // A point's text passes unchanged, its third value included.
    QTest::newRow("baidu point, text as reported") << int(Baidu) << "maptoclient:4;113.5,34.75,7" << true << 0
                                                   << "113.5,34.75,7";
    // Any value that is not a number drops the event, while the callback is still recognized.
    QTest::newRow("baidu not a number") << int(Baidu) << "maptoclient:0;113.5,abc;113.6,34.7" << true << -1 << "";
    QTest::newRow("baidu polygon, one bad point") << int(Baidu) << "maptoclient:2;113.5,34.75;x,1" << true << -1 << "";
    QTest::newRow("baidu unknown shape") << int(Baidu) << "maptoclient:9;1,2" << true << -1 << "";
    // The MapABC prefix is not a Baidu callback, so the navigation goes ahead.
    QTest::newRow("baidu prefix is a page") << int(Baidu) << "totrovamund:x1=1,y1=2" << false << -1 << "";

    // AMap: items passed on as reported, but only when they hold numbers.
    QTest::newRow("gd rectangle") << int(Gd) << "maptoclient:0;113.50,34.750;113.625,34.5" << true << 2
                                  << "113.50,34.750;113.625,34.5";
    QTest::newRow("gd circle") << int(Gd) << "maptoclient:1;500.0;113.5,34.75" << true << 9 << "500.0;113.5,34.75";
    QTest::newRow("gd polygon") << int(Gd) << "maptoclient:2;113.5,34.75;113.60,34.7;" << true << 7
                                << "113.5,34.75;113.60,34.7;";
    QTest::newRow("gd route line") << int(Gd) << "maptoclient:3;113.5,34.75" << true << 8 << "113.5,34.75;";
    QTest::newRow("gd point") << int(Gd) << "maptoclient:4;113.5,34.75" << true << 0 << "113.5,34.75";
    QTest::newRow("gd radius not a number") << int(Gd) << "maptoclient:1;wide;113.5,34.75" << true << -1 << "";
    // Markup in a coordinate fails the number check and drops the event.
    QTest::newRow("gd script in a point") << int(Gd) << "maptoclient:2;113.5,34.75;<b>,1" << true << -1 << "";
    QTest::newRow("gd too short") << int(Gd) << "maptoclient:0" << true << -1 << "";

    // MapABC: the prefix form by drawing mode, map coordinates converted back.
    QTest::newRow("mapabc point") << int(MapAbc0) << "totrovamund:x1=113.5,y1=34.75" << true << 0
                                  << "113.499000,34.750500";
    // Mode 0 accepts only the x1=,y1= form, so a rectangle's plain list gives no event.
    QTest::newRow("mapabc mode 0, rectangle report") << int(MapAbc0) << "totrovamund:113.5,34.75,113.6,34.7,"
                                                     << true << -1 << "";
    // Four values make a rectangle; the trailing comma is ignored.
    QTest::newRow("mapabc rectangle") << int(MapAbc2) << "totrovamund:113.5,34.75,113.625,34.5," << true << 2
                                      << "113.499000,34.750500,113.624000,34.500500";
    QTest::newRow("mapabc rectangle, three values") << int(MapAbc2) << "totrovamund:113.5,34.75,113.6" << true << -1
                                                    << "";
    QTest::newRow("mapabc rectangle, not a number") << int(MapAbc2) << "totrovamund:113.5,34.75,east,34.7" << true
                                                    << -1 << "";
    // The centre is converted like a point, while the radius is only rounded to two decimals,
    // 250.456 to 250.46.
    QTest::newRow("mapabc circle") << int(MapAbc3) << "totrovamund:113.5,34.75,250.456" << true << 3
                                   << "113.499000,34.750500,250.46";
    // In mode 4 the polygon text is passed on as reported, not converted.
    QTest::newRow("mapabc polygon, as reported") << int(MapAbc4) << "totrovamund:113.5,34.75;113.6,34.7;" << true << 4
                                                 << "113.5,34.75;113.6,34.7;";
    QTest::newRow("mapabc maptoclient is a page") << int(MapAbc2) << "maptoclient:0;1,2;3,4" << false << -1 << "";
}

void TstEngineRules::decode()
{
    QFETCH(int, engine);
    QFETCH(QString, address);
    QFETCH(bool, callback);
    QFETCH(int, kind);
    QFETCH(QString, data);
    // The same table serves every MapAbc row; the other decoders take none.
    const TNtuWGS wgs = oneCellTable();
    const QString prefix = QStringLiteral("totrovamund:");
    TCallback c;
    switch (Engine(engine)) {
    case Baidu: c = DecodeBaiduCallback(address); break;
    case Gd: c = DecodeGdCallback(address); break;
    case MapAbc0: c = DecodeMapAbcCallback(address, prefix, 0, wgs); break;
    case MapAbc2: c = DecodeMapAbcCallback(address, prefix, 2, wgs); break;
    case MapAbc3: c = DecodeMapAbcCallback(address, prefix, 3, wgs); break;
    case MapAbc4: c = DecodeMapAbcCallback(address, prefix, 4, wgs); break;
    }
    QCOMPARE(c.form != TCallback::NotCallback, callback);
    QCOMPARE(c.hasEvent ? int(c.kind) : -1, kind);
    // Data is compared only when there is an event, since rows without one expect it empty.
    if (c.hasEvent)
        QCOMPARE(c.data, data);
}

QTEST_GUILESS_MAIN(TstEngineRules)
#include "tst_enginerules.moc"
