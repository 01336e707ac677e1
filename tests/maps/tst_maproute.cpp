// Where map drawings go by kind and drawing purpose, whole-id tracking, and
// the stored geofences read from a geofence-query reply.

#include "maps/maproute.h"

#include <QtTest>

using namespace maproute;

// Registers TTarget with the meta-type system so it can be a QTest data column and a QFETCH type.
Q_DECLARE_METATYPE(maproute::TTarget)

class TstMapRoute : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void events_data();
    void events();
    void selection_data();
    void selection();
    void rectFormats_data();
    void rectFormats();
    void tracking_data();
    void tracking();
    void areaRows();
    void areaRowsRefused_data();
    void areaRowsRefused();
};

// Each row pairs a drawing kind and purpose with the expected route: kinds 2 to 4 go by purpose
// and mark a new area, kinds 6 to 9 reach the area editor as existing areas, and kinds 1, 5 and 10
// go nowhere.
void TstMapRoute::events_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("data");
    QTest::addColumn<int>("purpose");
    QTest::addColumn<TTarget>("target");
    QTest::addColumn<int>("areaType");
    QTest::addColumn<bool>("newArea");
    QTest::addColumn<QString>("text");   // points, point text or rectangle text

    // The rectangle is in semicolon form, x1,y1;x2,y2, and the search, alarm and run-limit routes
    // rewrite it with commas only, as the rows below expect.
    const QString rect = QStringLiteral("113.5,34.75;113.625,34.5");
    QTest::newRow("point") << 0 << u"113.5,34.75"_qs << 0 << TTarget::PointEditor << 0 << false << u"113.5,34.75"_qs;
    // Purposes 0 and 3 send a rectangle to the area editor as a new area of type 0.
    QTest::newRow("rect, editor 0") << 2 << rect << 0 << TTarget::AreaEditor << 0 << true << rect;
    QTest::newRow("rect, editor 3") << 2 << rect << 3 << TTarget::AreaEditor << 0 << true << rect;
    QTest::newRow("rect, search") << 2 << rect << 1 << TTarget::AreaSearch << 0 << false << u"113.5,34.75,113.625,34.5"_qs;
    QTest::newRow("rect, alarm") << 2 << rect << 2 << TTarget::AreaAlarm << 0 << false << u"113.5,34.75,113.625,34.5"_qs;
    QTest::newRow("rect, alarm, comma form") << 2 << u"113.5,34.75,113.625,34.5"_qs << 2 << TTarget::AreaAlarm << 0
                                             << false << u"113.5,34.75,113.625,34.5"_qs;
    QTest::newRow("rect, run limit") << 2 << rect << 4 << TTarget::RunLimit << 0 << false << u"113.5,34.75,113.625,34.5"_qs;
    // An unknown purpose routes nowhere and leaves the texts empty.
    QTest::newRow("rect, unknown purpose") << 2 << rect << 7 << TTarget::None << 0 << false << QString();
    // A rectangle whose data fails to parse goes nowhere, even for the alarm purpose.
    QTest::newRow("rect, alarm, bad data") << 2 << u"113.5,34.75;x,34.5"_qs << 2 << TTarget::None << 0 << false << QString();
    // Circles take area type 1, polygons 2 and routes 3, and here purpose 1 still reaches the
    // editor, unlike a kind-2 rectangle.
    QTest::newRow("circle 3") << 3 << u"1,2,300"_qs << 1 << TTarget::AreaEditor << 1 << true << u"1,2,300"_qs;
    QTest::newRow("polygon 4") << 4 << u"p"_qs << 2 << TTarget::AreaEditor << 2 << true << u"p"_qs;
    // Kind 6 is also a rectangle, but it reaches the editor with purpose 1, keeps the semicolon
    // text and is not a new area.
    QTest::newRow("rect 6, any purpose") << 6 << rect << 1 << TTarget::AreaEditor << 0 << false << rect;
    QTest::newRow("polygon 7") << 7 << u"1,2;3,4;5,6;"_qs << 0 << TTarget::AreaEditor << 2 << false << u"1,2;3,4;5,6;"_qs;
    QTest::newRow("route 8") << 8 << u"1,2;3,4;"_qs << 4 << TTarget::AreaEditor << 3 << false << u"1,2;3,4;"_qs;
    QTest::newRow("circle 9") << 9 << u"500;1,2"_qs << 0 << TTarget::AreaEditor << 1 << false << u"500;1,2"_qs;
    QTest::newRow("line 1") << 1 << u"x"_qs << 0 << TTarget::None << 0 << false << QString();
    QTest::newRow("ruler 5") << 5 << u"x"_qs << 0 << TTarget::None << 0 << false << QString();
    QTest::newRow("unknown 10") << 10 << u"x"_qs << 0 << TTarget::None << 0 << false << QString();
}

void TstMapRoute::events()
{
    QFETCH(int, kind);
    QFETCH(QString, data);
    QFETCH(int, purpose);
    QFETCH(TTarget, target);
    QFETCH(int, areaType);
    QFETCH(bool, newArea);
    QFETCH(QString, text);
    const TRoute r = RouteMapEvent(quint8(kind), data, purpose);
    QCOMPARE(r.target, target);
    // A rectangle shape opens the area-alarm dialog even when it is closed.
    QCOMPARE(r.createIfMissing, target == TTarget::AreaAlarm);
    // Only the fields of the expected target are checked; what the route leaves in the other
    // fields is not asserted.
    switch (target) {
    case TTarget::AreaEditor:
        QCOMPARE(r.points, text);
        QCOMPARE(r.areaType, areaType);
        QCOMPARE(r.newArea, newArea);
        break;
    case TTarget::PointEditor:
        QCOMPARE(r.pointText, text);
        break;
    case TTarget::AreaSearch:
    case TTarget::AreaAlarm:
    case TTarget::RunLimit:
        QCOMPARE(r.rectText, text);
        // Every rectangle row uses the same corners, whichever of the two text forms it gives, so
        // the parsed values are fixed.
        QCOMPARE(r.x1, 113.5);
        QCOMPARE(r.y1, 34.75);
        QCOMPARE(r.x2, 113.625);
        QCOMPARE(r.y2, 34.5);
        break;
    case TTarget::None:
        break;
    }
}

void TstMapRoute::selection_data()
{
    QTest::addColumn<int>("purpose");
    QTest::addColumn<TTarget>("target");
    // The MapX view's rectangle tool, which is never a geofence.
    QTest::addColumn<TTarget>("toolTarget");
    // Editor purposes 0 and 3 give the selection no target, yet the rectangle tool falls back to
    // the area search.
    QTest::newRow("editor 0: nothing") << 0 << TTarget::None << TTarget::AreaSearch;
    QTest::newRow("search") << 1 << TTarget::AreaSearch << TTarget::AreaSearch;
    QTest::newRow("area alarm") << 2 << TTarget::AreaAlarm << TTarget::AreaAlarm;
    QTest::newRow("editor 3: nothing") << 3 << TTarget::None << TTarget::AreaSearch;
    QTest::newRow("run limit") << 4 << TTarget::RunLimit << TTarget::RunLimit;
    QTest::newRow("other") << -1 << TTarget::None << TTarget::AreaSearch;
}

void TstMapRoute::selection()
{
    QFETCH(int, purpose);
    QFETCH(TTarget, target);
    // The corners are exact binary fractions, so both the numbers and their comma text compare
    // exactly.
    const TRoute r = RouteSelection(116.25, 40.125, 116.5, 39.875, purpose);
    QCOMPARE(r.target, target);
    // The selection tool only fills an area-alarm dialog that is open.
    QVERIFY(!r.createIfMissing);
    if (target != TTarget::None)
        QCOMPARE(r.rectText, u"116.25,40.125,116.5,39.875"_qs);
    QFETCH(TTarget, toolTarget);
    const TRoute tool = RouteToolRectangle(116.25, 40.125, 116.5, 39.875, purpose);
    QCOMPARE(tool.target, toolTarget);
    // The tool fills the rectangle text and corners for every purpose, including the fallback
    // rows.
    QCOMPARE(tool.rectText, u"116.25,40.125,116.5,39.875"_qs);
    QCOMPARE(tool.x2, 116.5);
}

// Both text forms and blanks around the numbers are accepted, while a wrong count of numbers, a
// non-number, empty text or infinity is refused.
void TstMapRoute::rectFormats_data()
{
    QTest::addColumn<QString>("data");
    QTest::addColumn<bool>("ok");
    QTest::newRow("semicolon") << u"1,2;3,4"_qs << true;
    QTest::newRow("trailing semicolon") << u"1,2;3,4;"_qs << true;
    QTest::newRow("commas") << u"1,2,3,4"_qs << true;
    QTest::newRow("blanks") << u" 1, 2; 3 ,4 "_qs << true;
    QTest::newRow("three numbers") << u"1,2;3"_qs << false;
    QTest::newRow("five numbers") << u"1,2;3,4;5"_qs << false;
    QTest::newRow("not a number") << u"1,2;3,a"_qs << false;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("infinite") << u"1,2;3,inf"_qs << false;
}

void TstMapRoute::rectFormats()
{
    QFETCH(QString, data);
    QFETCH(bool, ok);
    // The outputs are only checked on success, so what ParseRect leaves in them on failure is not
    // fixed here.
    double a = 0, b = 0, c = 0, d = 0;
    QCOMPARE(ParseRect(data, a, b, c, d), ok);
    if (ok) {
        QCOMPARE(a, 1.0);
        QCOMPARE(b, 2.0);
        QCOMPARE(c, 3.0);
        QCOMPARE(d, 4.0);
    }
}

void TstMapRoute::tracking_data()
{
    // tracked is either a single id or a comma list with a comma at both ends, the form
    // TrackedIdsOf builds.
    QTest::addColumn<QString>("tracked");
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("yes");
    QTest::newRow("single") << u"T100"_qs << u"T100"_qs << true;
    // Matching is by whole id: T100 is not tracked when T1001 is, nor is T2 within ,T1,T22,.
    QTest::newRow("single, part of id") << u"T1001"_qs << u"T100"_qs << false;
    QTest::newRow("list") << u",T1,T22,"_qs << u"T22"_qs << true;
    QTest::newRow("list, part of id") << u",T1,T22,"_qs << u"T2"_qs << false;
    // A lone comma is the empty list, and an empty id never matches.
    QTest::newRow("nothing ticked") << u","_qs << u"T1"_qs << false;
    QTest::newRow("empty id") << u",T1,"_qs << QString() << false;
    QTest::newRow("none") << QString() << u"T1"_qs << false;
}

void TstMapRoute::tracking()
{
    QFETCH(QString, tracked);
    QFETCH(QString, id);
    QFETCH(bool, yes);
    QCOMPARE(IsTracked(tracked, id), yes);
    // Each id is followed by a comma after a leading one, so {A, B} gives ,A,B, and no ids give a
    // single comma.
    QCOMPARE(TrackedIdsOf({}), u","_qs);
    QCOMPARE(TrackedIdsOf({u"A"_qs, u"B"_qs}), u",A,B,"_qs);
}

void TstMapRoute::areaRows()
{
    // Missing fields read as 0 / empty for that row only; a row without
    // points has nothing to draw; other children of body are skipped.
    const QString reply = QStringLiteral(
        "<ROOT><body>"
        "<row><areaid>7</areaid><areatype>1</areatype><areaname>甲</areaname><points>500;113.5,34.75;</points></row>"
        "<other><areaid>8</areaid><points>1,2;3,4</points></other>"
        "<row><areaid>9</areaid><areaname>乙</areaname></row>"
        "<row><areatype>x</areatype><points> 1,2;3,4 </points></row>"
        "</body></ROOT>");
    // Two rows survive, areaid 7 and the last row with no areaid; the other element and the row
    // with no points are skipped.
    const QList<TAreaRow> rows = ParseAreaRows(reply);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0).areaId, 7);
    QCOMPARE(rows.at(0).areaType, 1);
    QCOMPARE(rows.at(0).areaName, u"甲"_qs);
    QCOMPARE(rows.at(0).points, u"500;113.5,34.75;"_qs);
    // The non-numeric areatype reads as 0, the missing areaid and areaname as 0 and empty, and the
    // points come back trimmed.
    QCOMPARE(rows.at(1).areaId, 0);
    QCOMPARE(rows.at(1).areaType, 0);
    QCOMPARE(rows.at(1).areaName, QString());
    QCOMPARE(rows.at(1).points, u"1,2;3,4"_qs);
}

// Each reply is refused as a whole: empty text, XML that never closes, a root named data, or rows
// without a body element.
void TstMapRoute::areaRowsRefused_data()
{
    QTest::addColumn<QString>("reply");
    QTest::newRow("empty") << QString();
    QTest::newRow("not xml") << u"<Root><body><row>"_qs;
    QTest::newRow("other root") << u"<data><body><row><areaid>1</areaid><points>1,2;3,4</points></row></body></data>"_qs;
    QTest::newRow("no body") << u"<Root><row><areaid>1</areaid><points>1,2;3,4</points></row></Root>"_qs;
}

void TstMapRoute::areaRowsRefused()
{
    QFETCH(QString, reply);
    // A refused reply yields an empty list rather than any of the rows it contains.
    QVERIFY(ParseAreaRows(reply).isEmpty());
}

// The routing works on plain data and needs no GUI, so a core application is enough.
QTEST_GUILESS_MAIN(TstMapRoute)
#include "tst_maproute.moc"
