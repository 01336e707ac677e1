// The rules of the area tools without windows: the rectangles each map
// engine reports turned into search and command values, the period of a
// past search and its URL, the area-search reply reader, the geofence and
// label envelopes byte for byte, validity times, route segments and the
// checks of points that come back from a page.

#include "common/querytemplates.h"
#include "maps/areas/areadraw.h"
#include "maps/areas/areatext.h"
#include "maps/maproute.h"

#include <QtTest>

using namespace areas;

class TestAreaText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row sends one rectangle report of kind 2 through RouteMapEvent. Purposes 1, 2 and 4
    // reach a dialog; purpose 0 does not. The bounds column shows the rectangle after its corners
    // are sorted: "113.2,34.7;113.8,34.5" gives min lon 113.2, max lon 113.8, min lat 34.5 and max
    // lat 34.7, whichever corner comes first.
    void rectangleReports_data()
    {
        QTest::addColumn<quint8>("kind");
        QTest::addColumn<QString>("data");
        QTest::addColumn<int>("purpose");
        QTest::addColumn<bool>("routed");
        QTest::addColumn<QString>("rectText");   // what the alarm and run-limit dialogs get
        QTest::addColumn<QString>("bounds");     // min lon, max lon, min lat, max lat
        // The 51 page (kind 6 from its shape tool is a geofence; its selection
        // rectangle is a separate report), Baidu and AMap ("x1,y1;x2,y2"),
        // MapABC ("x1,y1,x2,y2"), a trailing ";" as some pages send.
        QTest::newRow("baidu search") << quint8(2) << u"113.2,34.7;113.8,34.5"_qs << 1 << true
                                      << u"113.2,34.7,113.8,34.5"_qs << u"113.2 113.8 34.5 34.7"_qs;
        // Text that is already comma separated passes to rectText unchanged. Its corners come in
        // the opposite order, and they still give the same sorted bounds as the first row.
        QTest::newRow("mapabc alarm") << quint8(2) << u"113.8,34.5,113.2,34.7"_qs << 2 << true
                                      << u"113.8,34.5,113.2,34.7"_qs << u"113.2 113.8 34.5 34.7"_qs;
        // A trailing ";" is dropped, so the comma text matches the plain two-corner case.
        QTest::newRow("trailing ; run limit") << quint8(2) << u"113.2,34.7;113.8,34.5;"_qs << 4 << true
                                              << u"113.2,34.7,113.8,34.5"_qs << u"113.2 113.8 34.5 34.7"_qs;
        // Three numbers are rejected as a whole. The test only expects that no dialog target is
        // chosen, not that some partial values come back.
        QTest::newRow("three numbers") << quint8(2) << u"113.2,34.7;113.8"_qs << 1 << false << QString() << QString();
        QTest::newRow("not a number") << quint8(2) << u"113.2,x;113.8,34.5"_qs << 1 << false << QString() << QString();
        // The text is valid, yet purpose 0 routes to no dialog. Only None or AreaEditor are
        // accepted as the target.
        QTest::newRow("editor purpose") << quint8(2) << u"113.2,34.7;113.8,34.5"_qs << 0 << false << QString()
                                        << QString();
    }
    // Routed rows check the comma text first. They then rebuild the rectangle from the raw x1..y2
    // with RectOf, so the check also covers the sorting of corners. Unrouted rows only check the
    // target.
    void rectangleReports()
    {
        QFETCH(quint8, kind);
        QFETCH(QString, data);
        QFETCH(int, purpose);
        QFETCH(bool, routed);
        QFETCH(QString, rectText);
        QFETCH(QString, bounds);
        const maproute::TRoute r = maproute::RouteMapEvent(kind, data, purpose);
        if (!routed) {
            // Either target passes, because a report that is not routed may end in either one.
            QVERIFY(r.target == maproute::TTarget::None || r.target == maproute::TTarget::AreaEditor);
            return;
        }
        QCOMPARE(r.rectText, rectText);
        const TRect b = RectOf(r.x1, r.y1, r.x2, r.y2);
        // QString::arg on a double uses the shortest general form, so 113.2 prints as "113.2" and
        // not with trailing zeros.
        QCOMPARE(u"%1 %2 %3 %4"_qs.arg(b.minLon).arg(b.maxLon).arg(b.minLat).arg(b.maxLat), bounds);
    }

    // Inside is strict. A point on any edge or corner of the rectangle from 113.2 to 113.8 by 34.5
    // to 34.7 counts as outside, just like a point beyond it.
    void insideIsStrict_data()
    {
        QTest::addColumn<double>("lon");
        QTest::addColumn<double>("lat");
        QTest::addColumn<bool>("inside");
        QTest::newRow("middle") << 113.5 << 34.6 << true;
        QTest::newRow("west edge") << 113.2 << 34.6 << false;
        QTest::newRow("north edge") << 113.5 << 34.7 << false;
        QTest::newRow("corner") << 113.8 << 34.5 << false;
        QTest::newRow("outside") << 114.0 << 34.6 << false;
    }
    void insideIsStrict()
    {
        QFETCH(double, lon);
        QFETCH(double, lat);
        QFETCH(bool, inside);
        QCOMPARE(Inside(RectOf(113.2, 34.7, 113.8, 34.5), lon, lat), inside);
        // The same rectangle given with swapped corners must answer the same. Inside therefore
        // depends only on the sorted bounds RectOf produces.
        QCOMPARE(Inside(RectOf(113.8, 34.5, 113.2, 34.7), lon, lat), inside);   // corners swapped
    }

    // ParseCornerText returns Four only for exactly four finite numbers. A blank separates like a
    // comma. Unlike RouteMapEvent, it counts a trailing ";" as an extra item and gives OtherCount.
    // "inf" counts as NotNumber, not as a number.
    void cornerTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("result");
        QTest::newRow("two corners") << u"113.2,34.7;113.8,34.5"_qs << int(TCornerText::Four);
        QTest::newRow("blanks separate") << u"113.2 34.7;113.8,34.5"_qs << int(TCornerText::Four);
        QTest::newRow("three numbers") << u"113.2,34.7;113.8"_qs << int(TCornerText::OtherCount);
        QTest::newRow("trailing ;") << u"113.2,34.7;113.8,34.5;"_qs << int(TCornerText::OtherCount);
        QTest::newRow("word") << u"113.2,abc;113.8,34.5"_qs << int(TCornerText::NotNumber);
        QTest::newRow("infinity") << u"113.2,inf;113.8,34.5"_qs << int(TCornerText::NotNumber);
    }
    void cornerTexts()
    {
        QFETCH(QString, text);
        QFETCH(int, result);
        // Only the returned code is compared; the four values written to v are not checked.
        double v[4] = {};
        QCOMPARE(int(ParseCornerText(text, v)), result);
    }

    // CheckPeriod allows at most ten days inclusive. Exactly ten days is Ok, while ten days and 60
    // seconds is TooLong. An equal start and end stands for the whole day of the start. Its texts
    // then run from 00:00:00 to 23:59:00, not from the given 08:30.
    void periods_data()
    {
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<QDateTime>("end");
        QTest::addColumn<int>("check");
        QTest::addColumn<QString>("texts");
        // The start carries a clock time of 08:30, so a ten-day period keeps 08:30 in both
        // expected texts. The date and the time are joined by "%20".
        const QDateTime s(QDate(2026, 12, 1), QTime(8, 30));
        QTest::newRow("ten days") << s << s.addDays(10) << int(TPeriodCheck::Ok)
                                  << u"2026-12-01%2008:30:00 2026-12-11%2008:30:00"_qs;
        QTest::newRow("ten days and a minute") << s << s.addDays(10).addSecs(60) << int(TPeriodCheck::TooLong)
                                               << QString();
        QTest::newRow("reversed") << s << s.addSecs(-60) << int(TPeriodCheck::EndBeforeStart) << QString();
        QTest::newRow("equal: the whole day") << s << s << int(TPeriodCheck::Ok)
                                              << u"2026-12-01%2000:00:00 2026-12-01%2023:59:00"_qs;
    }
    void periods()
    {
        QFETCH(QDateTime, start);
        QFETCH(QDateTime, end);
        QFETCH(int, check);
        QFETCH(QString, texts);
        QCOMPARE(int(CheckPeriod(start, end)), check);
        // An empty texts column marks a rejected period, and PeriodTexts is not called for it.
        if (texts.isEmpty())
            return;
        QString a, b;
        PeriodTexts(start, end, a, b);
        // Both texts are joined with one space, so a single column can hold the two expected
        // values.
        QCOMPARE(a + u' ' + b, texts);
    }

    // The eight %s are filled in order: user, password, start, end, then the rectangle as min lon,
    // min lat, max lon, max lat. Corners given as 113.8,34.5 and 113.2,34.7 thus become a=113.2
    // b=34.5 c=113.8 d=34.7. Colons in the times are encoded as %3A, while the "%20" already in
    // them stays as it is.
    void searchUrl()
    {
        const QString tmpl = u"http://h/areasearch?UserName=%s&PassWord=%s&st=%s&et=%s&a=%s&b=%s&c=%s&d=%s"_qs;
        QCOMPARE(AreaSearchUrl(tmpl, u"AB12"_qs, u"CD34"_qs, u"2026-12-01%2000:00:00"_qs, u"2026-12-01%2023:59:00"_qs,
                               RectOf(113.8, 34.5, 113.2, 34.7)),
                 u"http://h/areasearch?UserName=AB12&PassWord=CD34&st=2026-12-01%2000%3A00%3A00"
                 "&et=2026-12-01%2023%3A59%3A00&a=113.2&b=34.5&c=113.8&d=34.7"_qs);
        // Before any rectangle: four zeros.
        QVERIFY(AreaSearchUrl(tmpl, {}, {}, {}, {}, TRect()).endsWith(u"&a=0&b=0&c=0&d=0"_qs));
    }

    // The reader accepts Root or ROOT as the root, and carPosition or CARPOSITION as the list. It
    // reads only children named item in lower case, and the list must be the root's first child.
    // Any other shape, a cut-off reply, an empty reply or one that is not XML gives no rows at
    // all, not a partial list.
    void searchReplies_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QStringList>("rows");   // plate|company|points|start|end
        const QString item = u"<item><车牌号>豫A1</车牌号><信息数>12</信息数><开始时间>2026-12-01 08:00:00</开始时间>"
                             "<结束时间>2026-12-01 09:00:00</结束时间><单位>郑州</单位></item>"_qs;
        // The row's columns run plate|company|points|start|end. The item lists its children in a
        // different order, so the reader must pick each value by element name.
        const QString row = u"豫A1|郑州|12|2026-12-01 08:00:00|2026-12-01 09:00:00"_qs;
        QTest::newRow("one item") << u"<Root><carPosition>"_qs + item + u"</carPosition></Root>"_qs << QStringList{row};
        QTest::newRow("ROOT and CARPOSITION") << u"<ROOT><CARPOSITION>"_qs + item + u"</CARPOSITION></ROOT>"_qs
                                              << QStringList{row};
        // An element named "Item" is skipped whole, and the item after it is still read.
        QTest::newRow("Item skipped") << u"<Root><carPosition><Item><车牌号>x</车牌号></Item>"_qs + item
                                             + u"</carPosition></Root>"_qs
                                      << QStringList{row};
        // Missing children become empty strings, and the unknown child x is ignored.
        QTest::newRow("missing children") << u"<Root><carPosition><item><车牌号>豫B</车牌号><x>1</x></item></carPosition></Root>"_qs
                                          << QStringList{u"豫B||||"_qs};
        QTest::newRow("list not first") << u"<Root><msg/><carPosition>"_qs + item + u"</carPosition></Root>"_qs
                                        << QStringList{};
        QTest::newRow("other root") << u"<Data><carPosition>"_qs + item + u"</carPosition></Data>"_qs << QStringList{};
        // The reply is cut after 40 characters, in the middle of the item. The result is an empty
        // list, not one partial row.
        QTest::newRow("cut short") << u"<Root><carPosition>"_qs + item.left(40) << QStringList{};
        QTest::newRow("empty") << QString() << QStringList{};
        QTest::newRow("not xml") << u"Internal error"_qs << QStringList{};
    }
    void searchReplies()
    {
        QFETCH(QString, reply);
        QFETCH(QStringList, rows);
        QStringList got;
        for (const TAreaSearchRow &r : ParseAreaSearchReply(reply))
            got << QStringList{r.plate, r.company, r.points, r.startTime, r.endTime}.join(u'|');
        QCOMPARE(got, rows);
    }

    // Each envelope starts with the same XML declaration, which names GBK, and a Root with a
    // head/type holding the message type. The body fields are compared byte for byte. This covers
    // their fixed order from areaid to gdspeed and the escaping of text fields.
    void envelopes_data()
    {
        QTest::addColumn<QString>("envelope");
        QTest::addColumn<QString>("expected");
        const QString head = u"<?xml version=\"1.0\" encoding=\"GBK\"?><Root><head><type>"_qs;
        TAreaValues v;
        v.AreaId = 0;
        v.Name = u"货场"_qs;
        v.AreaType = 0;
        v.Points = u"113.2,34.7;113.8,34.5"_qs;
        v.Speed = u"60"_qs;
        v.SpeedTime = u"10"_qs;
        v.StartTime = u"000000080000"_qs;
        v.EndTime = u"000000180000"_qs;
        v.Remark = u"夜间"_qs;
        v.AlarmType = 10;
        // A null GdSpeed still writes an empty gdspeed element rather than leaving it out.
        v.GdSpeed = QString();
        QTest::newRow("U021") << AreaSaveEnvelope(v)
                              << head + u"U021</type></head><body><row><areaid>0</areaid><areaname>货场</areaname>"
                                        "<areatype>0</areatype><points>113.2,34.7;113.8,34.5</points><speed>60</speed>"
                                        "<speedtime>10</speedtime><starttime>000000080000</starttime>"
                                        "<endtime>000000180000</endtime><remark>夜间</remark><alarmtype>10</alarmtype>"
                                        "<gdspeed></gdspeed></row></body></Root>"_qs;
        // The name contains closing and opening tags. It must come out as text inside areaname,
        // with no second areaid element. The five characters < > & ' " become &lt; &gt; &amp;
        // &apos; &quot;.
        TAreaValues hostile = v;
        hostile.AreaId = 7;
        hostile.Name = u"a</areaname><areaid>5</areaid>"_qs;
        hostile.Remark = u"x & 'y' \"z\""_qs;
        QTest::newRow("U021 escaped")
            << AreaSaveEnvelope(hostile)
            << head + u"U021</type></head><body><row><areaid>7</areaid>"
                      "<areaname>a&lt;/areaname&gt;&lt;areaid&gt;5&lt;/areaid&gt;</areaname>"
                      "<areatype>0</areatype><points>113.2,34.7;113.8,34.5</points><speed>60</speed>"
                      "<speedtime>10</speedtime><starttime>000000080000</starttime><endtime>000000180000</endtime>"
                      "<remark>x &amp; &apos;y&apos; &quot;z&quot;</remark><alarmtype>10</alarmtype>"
                      "<gdspeed></gdspeed></row></body></Root>"_qs;
        QTest::newRow("U022") << AreaDeleteEnvelope(12)
                              << head + u"U022</type></head><body><areaid>12</areaid></body></Root>"_qs;
        // Label id 0 writes no fid element. The blanks around the name are kept, not trimmed.
        QTest::newRow("UT003 new") << LabelSaveEnvelope(0, u" 站 "_qs, u"113.65,34.76"_qs)
                                   << head + u"UT003</type></head><body><fname> 站 </fname>"
                                             "<fpoint>113.65,34.76</fpoint></body></Root>"_qs;
        // A nonzero id writes fid before fname, and the name is escaped like area names.
        QTest::newRow("UT003 saved, escaped") << LabelSaveEnvelope(9, u"<b>&"_qs, u"113.65,34.76"_qs)
                                              << head + u"UT003</type></head><body><fid>9</fid>"
                                                        "<fname>&lt;b&gt;&amp;</fname><fpoint>113.65,34.76</fpoint>"
                                                        "</body></Root>"_qs;
        QTest::newRow("UT004") << LabelDeleteEnvelope(9)
                               << head + u"UT004</type></head><body><fid>9</fid></body></Root>"_qs;
    }
    void envelopes()
    {
        QFETCH(QString, envelope);
        QFETCH(QString, expected);
        QCOMPARE(envelope, expected);
    }

    // ParseAreaList reads each row under body and skips other elements such as <other/>. It
    // reports through complete whether the document was read to its end. Numeric fields that do
    // not convert become 0: areaid "q" gives 0 and speedtime "x" gives 0. AreaKindText has no text
    // for type 7 but has one for type 3.
    void areaList()
    {
        const QString reply =
            u"<root><body><row><areaid>12</areaid><areatype>7</areatype><alarmtype>3</alarmtype><areaname>A</areaname>"
            "<points>1,2;3,4;</points><speed>80</speed><speedtime>x</speedtime><starttime>000000000000</starttime>"
            "<endtime>000000000000</endtime></row><other/><row><areaid>q</areaid><areatype>3</areatype>"
            "<remark>r</remark><gdspeed>1,2,3,4,5;</gdspeed><car>豫A1</car></row></body></root>"_qs;
        bool complete = false;
        const QList<RArea> rows = ParseAreaList(reply, &complete);
        QVERIFY(complete);
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(0).AreaId, 12);
        QCOMPARE(AreaKindText(rows.at(0).AreaType), QString());   // kind 7 has no text
        QCOMPARE(rows.at(0).SpeedTime, 0);                        // not a number
        QCOMPARE(rows.at(1).AreaId, 0);
        QCOMPARE(AreaKindText(rows.at(1).AreaType), u"线路"_qs);
        QCOMPARE(rows.at(1).Cars, u"豫A1"_qs);
        // The body is never closed, so complete turns false. The returned rows are not checked
        // here.
        ParseAreaList(u"<Root><body>"_qs, &complete);
        QVERIFY(!complete);
    }

    // CheckAreaValues returns one message text, or a null QString when every check passes. Each
    // row breaks one rule. A name of only blanks counts as missing. The speed texts count only
    // when speedTicked is set, and speed 0 is rejected. An alarms value of 0 is rejected. One date
    // without the other is rejected, an end before the start is rejected, and the same day is
    // accepted.
    void areaChecks_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("speedTicked");
        QTest::addColumn<QString>("speed");
        QTest::addColumn<QString>("speedTime");
        QTest::addColumn<int>("alarms");
        QTest::addColumn<QDate>("start");
        QTest::addColumn<QDate>("end");
        QTest::addColumn<QString>("message");
        const QDate d(2026, 12, 1);
        QTest::newRow("no name") << u"  "_qs << false << u""_qs << u""_qs << 1 << QDate() << QDate()
                                 << u"请输入区域名称！"_qs;
        QTest::newRow("speed 0") << u"A"_qs << true << u"0"_qs << u"10"_qs << 2 << QDate() << QDate()
                                 << u"请输入整形限速值！"_qs;
        QTest::newRow("duration x") << u"A"_qs << true << u"60"_qs << u"x"_qs << 2 << QDate() << QDate()
                                    << u"请输入整形超速持续时间值！"_qs;
        // With speed unticked, empty speed texts pass, so those texts are not read at all.
        QTest::newRow("speed unticked, empty") << u"A"_qs << false << u""_qs << u""_qs << 4 << QDate() << QDate()
                                               << QString();
        QTest::newRow("no switch") << u"A"_qs << false << u""_qs << u""_qs << 0 << QDate() << QDate()
                                   << u"请至少选中一种报警开关选项！"_qs;
        QTest::newRow("one date") << u"A"_qs << false << u""_qs << u""_qs << 1 << d << QDate() << u"请日期！"_qs;
        QTest::newRow("end before start") << u"A"_qs << false << u""_qs << u""_qs << 1 << d << d.addDays(-1)
                                          << u"结束日期必须大于或等于开始日期！"_qs;
        QTest::newRow("same day") << u"A"_qs << false << u""_qs << u""_qs << 1 << d << d << QString();
    }
    void areaChecks()
    {
        QFETCH(QString, name);
        QFETCH(bool, speedTicked);
        QFETCH(QString, speed);
        QFETCH(QString, speedTime);
        QFETCH(int, alarms);
        QFETCH(QDate, start);
        QFETCH(QDate, end);
        QFETCH(QString, message);
        QCOMPARE(CheckAreaValues(name, speedTicked, speed, speedTime, alarms, start, end), message);
    }

    // ValidityText writes twelve digits as yyMMddHHmmss, for example "083000" for 08:30. A missing
    // date or time writes six zeros for its half. Reading back is not symmetric: date only gives
    // time 00:00, which is valid, while time only leaves the date null and all zeros leaves both
    // null.
    void validity_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QTime>("time");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("readDate");
        QTest::addColumn<QTime>("readTime");
        const QDate d(2026, 12, 1);
        const QTime t(8, 30, 0);
        QTest::newRow("both") << d << t << u"261201083000"_qs << d << t;
        QTest::newRow("date only") << d << QTime() << u"261201000000"_qs << d << QTime(0, 0);
        QTest::newRow("time only") << QDate() << t << u"000000083000"_qs << QDate() << t;
        QTest::newRow("neither") << QDate() << QTime() << u"000000000000"_qs << QDate() << QTime();
    }
    void validity()
    {
        QFETCH(QDate, date);
        QFETCH(QTime, time);
        QFETCH(QString, text);
        QFETCH(QDate, readDate);
        QFETCH(QTime, readTime);
        QCOMPARE(ValidityText(date, time), text);
        QDate d;
        QTime t;
        ReadValidity(text, d, t);
        QCOMPARE(d, readDate);
        QCOMPARE(t, readTime);
        // A date part that does not convert leaves both empty.
        ReadValidity(u"261399083000"_qs, d, t);
        QVERIFY(d.isNull() && t.isNull());
    }

    // The first of the five comma fields packs both switches. 3 turns both on, while 2 turns the
    // first off and the second on, so bit 1 drives the first and bit 2 the second. The other four
    // fields are printed in order, and four fields in all give an empty text. SegmentItem builds
    // the reverse, trimming each value: two true flags give 3 and two false flags give 0.
    // SplitItems keeps the empty item after a trailing ";", so "a;b;c;" gives 4. BindIdsText ends
    // every id with ";", and an empty list gives an empty text.
    void segments()
    {
        QCOMPARE(FormatSegmentText(u"3,600,60,80,10"_qs), u"行驶:开;限速:开;过长:600秒;不足:60秒;限速:80;持续时间:10秒"_qs);
        QCOMPARE(FormatSegmentText(u"2,1,2,3,4"_qs), u"行驶:关;限速:开;过长:1秒;不足:2秒;限速:3;持续时间:4秒"_qs);
        QCOMPARE(FormatSegmentText(u"3,600,60,80"_qs), QString());
        QCOMPARE(SegmentItem(true, true, {u" 600"_qs, u"60"_qs, u"80"_qs, u"10 "_qs}), u"3,600,60,80,10"_qs);
        QCOMPARE(SegmentItem(false, false, {u"0"_qs, u"0"_qs, u"0"_qs, u"0"_qs}), u"0,0,0,0,0"_qs);
        QCOMPARE(SplitItems(u"a;b;c;"_qs, u';').size(), 4);
        QCOMPARE(BindIdsText({12, 15}), u"12;15;"_qs);
        QCOMPARE(BindIdsText({}), QString());
    }

    // CheckShapePoints by type. Type 0 needs exactly two corners, a trailing ";" allowed. Type 1
    // needs a radius above 0, then a centre. Type 2 needs at least three points, and type 3
    // accepts two. Each point must have exactly two finite numbers within coordinate range, so
    // latitude 91, "nan" and a third value all fail. Markup and empty text fail too.
    void pagePoints_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("points");
        QTest::addColumn<bool>("ok");
        QTest::newRow("rectangle") << 0 << u"113.2,34.7;113.8,34.5"_qs << true;
        QTest::newRow("rectangle, trailing ;") << 0 << u"113.2,34.7;113.8,34.5;"_qs << true;
        QTest::newRow("rectangle, three corners") << 0 << u"1,1;2,2;3,3;"_qs << false;
        QTest::newRow("circle") << 1 << u"3000;113.5,34.6;"_qs << true;
        QTest::newRow("circle, radius 0") << 1 << u"0;113.5,34.6;"_qs << false;
        QTest::newRow("circle, radius word") << 1 << u"r;113.5,34.6;"_qs << false;
        QTest::newRow("polygon") << 2 << u"1,1;2,2;3,1;"_qs << true;
        QTest::newRow("polygon, two points") << 2 << u"1,1;2,2;"_qs << false;
        QTest::newRow("route") << 3 << u"1,1;2,2;"_qs << true;
        QTest::newRow("latitude out of range") << 3 << u"1,91;2,2;"_qs << false;
        QTest::newRow("longitude nan") << 3 << u"nan,1;2,2;"_qs << false;
        QTest::newRow("extra value") << 3 << u"1,1,1;2,2;"_qs << false;
        QTest::newRow("script") << 2 << u"1,1;2,2;</points><x>;"_qs << false;
        QTest::newRow("empty") << 2 << QString() << false;
    }
    void pagePoints()
    {
        QFETCH(int, type);
        QFETCH(QString, points);
        QFETCH(bool, ok);
        QCOMPARE(CheckShapePoints(type, points), ok);
    }

    // The one-pass reader of the map's geofences reads what the general
    // reply reader reads.
    void mapAreaRows_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QStringList>("rows");   // id type points
        // Both readers must agree on the same inputs. A child named AREATYPE is read like
        // areatype, yet an element named Row is skipped. Points are trimmed, so " 1,1;2,2;3,1; "
        // gives "1,1;2,2;3,1;". A row nested inside x is not read. A row without points is left
        // out, and a missing or non-numeric id or type becomes 0.
        QTest::newRow("rows") << u"<root><body><row><areaid>12</areaid><areatype>2</areatype><areaname>A</areaname>"
                                 "<points> 1,1;2,2;3,1; </points></row><x><row/></x><row><areaid>13</areaid>"
                                 "<points>1,1;</points><AREATYPE>1</AREATYPE></row></body></root>"_qs
                              << QStringList{u"12 2 1,1;2,2;3,1;"_qs, u"13 1 1,1;"_qs};
        QTest::newRow("no points: left out") << u"<Root><body><row><areaid>1</areaid></row></body></Root>"_qs
                                             << QStringList{};
        QTest::newRow("id not a number") << u"<ROOT><body><row><areaid>x</areaid><points>1,1;</points></row></body></ROOT>"_qs
                                         << QStringList{u"0 0 1,1;"_qs};
        QTest::newRow("Row skipped") << u"<root><body><Row><points>1,1;</points></Row></body></root>"_qs << QStringList{};
        QTest::newRow("other root") << u"<data><body><row><points>1,1;</points></row></body></data>"_qs << QStringList{};
        // The reply breaks off inside the second row. Even the complete first row is dropped, so
        // the result is empty.
        QTest::newRow("cut short") << u"<root><body><row><points>1,1;</points></row><row><poi"_qs << QStringList{};
        QTest::newRow("not xml") << u"oops"_qs << QStringList{};
    }
    void mapAreaRows()
    {
        QFETCH(QString, reply);
        QFETCH(QStringList, rows);
        auto text = [](const QList<maproute::TAreaRow> &list) {
            QStringList out;
            for (const maproute::TAreaRow &a : list)
                out << u"%1 %2 %3"_qs.arg(a.areaId).arg(a.areaType).arg(a.points);
            return out;
        };
        QCOMPARE(text(ReadAreaRows(reply)), rows);
        QCOMPARE(text(maproute::ParseAreaRows(reply)), rows);
    }

    void labelPointsAndList()
    {
        double lon = 0, lat = 0;
        // The blanks around the pair are trimmed before the two numbers are read.
        QVERIFY(ReadPointText(u" 113.65,34.76 "_qs, lon, lat));
        QCOMPARE(lon, 113.65);
        QCOMPARE(lat, 34.76);
        QVERIFY(!ReadPointText(u"113.65"_qs, lon, lat));
        QVERIFY(!ReadPointText(u"113.65,x"_qs, lon, lat));
        // A longitude of 200 is out of range and rejected, even though it is a number.
        QVERIFY(!ReadPointText(u"200,34"_qs, lon, lat));

        // ParseLabelList takes every child of list, whatever its name. A missing fid becomes 0 and
        // a missing fpoint an empty text. A root with no list gives an empty list.
        const QList<RMapLabel> l = ParseLabelList(
            u"<ROOT><list><item><fname>A</fname><fpoint>1,2</fpoint></item><x><fid>4</fid><fname>B</fname></x></list></ROOT>"_qs);
        QCOMPARE(l.size(), 2);
        QCOMPARE(l.at(0).Fid, 0);   // no "fid": id 0
        QCOMPARE(l.at(1).Fid, 4);   // the element name is not examined
        QCOMPARE(l.at(1).FPoint, QString());
        QVERIFY(ParseLabelList(u"<root><other/></root>"_qs).isEmpty());
    }
};

// The test runs without widgets; every call here is pure text or value logic.
QTEST_GUILESS_MAIN(TestAreaText)
#include "tst_areatext.moc"
