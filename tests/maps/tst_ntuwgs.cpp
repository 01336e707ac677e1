#include "maps/ntuwgs.h"

#include <QSet>
#include <QtEndian>
#include <QtTest>

#include <array>
#include <cmath>
#include <initializer_list>
#include <limits>

using Row = std::array<qint32, 6>;

// Packs each row's six values in order as 4-byte little-endian integers, so each row becomes one
// 24-byte record; two rows give 48 bytes and an empty list gives an empty array.
static QByteArray table(std::initializer_list<Row> rows)
{
    QByteArray out;
    for (const Row &r : rows)
        for (qint32 v : r) {
            char b[4];
            qToLittleEndian(v, b);
            out.append(b, 4);
        }
    return out;
}

// The three surveyed rows and one cell for the rounding cases.
static const QByteArray kFixture = table({
    {1173, 319, 11731181, 3189358, 558, -195},
    {1174, 329, 11738358, 3294222, 584, -169},
    {1105, 213, 11048457, 2126225, 442, -248},
    {1170, 310, 11704999, 3104999, 10, -20},
});

// WGS-84 -> GCJ-02 shift in degrees, the formula the shipped grid is made from.
static void gcjShift(double lon, double lat, double &dlon, double &dlat)
{
    // a and ee are the semi-major axis in metres and the eccentricity squared of the ellipsoid the
    // formula uses.
    const double a = 6378245.0, ee = 0.00669342162296594323, pi = M_PI;
    const double x = lon - 105.0, y = lat - 35.0;
    double tl = -100.0 + 2.0 * x + 3.0 * y + 0.2 * y * y + 0.1 * x * y + 0.2 * std::sqrt(std::abs(x));
    tl += (20.0 * std::sin(6.0 * x * pi) + 20.0 * std::sin(2.0 * x * pi)) * 2.0 / 3.0;
    tl += (20.0 * std::sin(y * pi) + 40.0 * std::sin(y / 3.0 * pi)) * 2.0 / 3.0;
    tl += (160.0 * std::sin(y / 12.0 * pi) + 320.0 * std::sin(y * pi / 30.0)) * 2.0 / 3.0;
    double tn = 300.0 + x + 2.0 * y + 0.1 * x * x + 0.1 * x * y + 0.1 * std::sqrt(std::abs(x));
    tn += (20.0 * std::sin(6.0 * x * pi) + 20.0 * std::sin(2.0 * x * pi)) * 2.0 / 3.0;
    tn += (20.0 * std::sin(x * pi) + 40.0 * std::sin(x / 3.0 * pi)) * 2.0 / 3.0;
    tn += (150.0 * std::sin(x / 12.0 * pi) + 300.0 * std::sin(x / 30.0 * pi)) * 2.0 / 3.0;
    // Turns the two sums into degrees: magic * sq is (1 - ee sin²lat)^1.5, so dlat divides by the
    // meridian radius of curvature and dlon by the prime-vertical radius times cos(lat).
    const double rad = lat / 180.0 * pi;
    double magic = std::sin(rad);
    magic = 1 - ee * magic * magic;
    const double sq = std::sqrt(magic);
    dlat = (tl * 180.0) / ((a * (1 - ee)) / (magic * sq) * pi);
    dlon = (tn * 180.0) / (a / sq * std::cos(rad) * pi);
}

// Each *_data slot fills the rows that QtTest feeds, one at a time, to the slot of the same name.
class TstNtuWgs : public QObject {
    Q_OBJECT

private slots:
    void forward_data();
    void forward();
    void reverse_data();
    void reverse();
    void degreeFormsRoundForwardTruncateBack();
    void nearestCell_data();
    void nearestCell();
    void loadsWholeRecordsOnly();
    void emptyTableConvertsWithoutOffset();
    void shippedTable();
};

void TstNtuWgs::forward_data()
{
    QTest::addColumn<double>("lon");
    QTest::addColumn<double>("lat");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    // 117.35 scales to 11735000 and 31.95 to 3195000, then the first fixture row's offsets 558 and
    // -195 are added.
    QTest::newRow("cell of the first row") << 117.35 << 31.95 << 11735000 + 558 << 3195000 - 195;
    QTest::newRow("cell of the second row") << 117.45 << 32.95 << 11745000 + 584 << 3295000 - 169;
    // x 1e5 lands exactly on .5: halves go to the even neighbour.
    QTest::newRow("1.5 up to 2") << 117.000015 << 31.000015 << 11700002 + 10 << 3100002 - 20;
    // 117.000025 x 1e5 is 11700002.5 and goes down to the even 11700002; all four rounding rows
    // use the (1170,310) cell with offsets 10 and -20.
    QTest::newRow("2.5 down to 2") << 117.000025 << 31.000025 << 11700002 + 10 << 3100002 - 20;
    QTest::newRow("3.5 up to 4") << 117.000035 << 31.000015 << 11700004 + 10 << 3100002 - 20;
    QTest::newRow("0.5 down to 0") << 117.000005 << 31.000025 << 11700000 + 10 << 3100002 - 20;
    // Far west of every cell: the nearest longitude key (1105) wins.
    QTest::newRow("outside every cell") << 70.0 << 31.95 << 7000000 + 442 << 3195000 - 248;
}

void TstNtuWgs::forward()
{
    QFETCH(double, lon);
    QFETCH(double, lat);
    QFETCH(int, x);
    QFETCH(int, y);
    const TNtuWGS t(kFixture);
    int gx = 0, gy = 0;
    t.WGSToMapInt(lon, lat, gx, gy);
    QCOMPARE(gx, x);
    QCOMPARE(gy, y);

    double dx = lon, dy = lat;  // in place, as the callers do
    t.WGSToMap(dx, dy, dx, dy);
    // The degree form must equal the integer result divided by 1e5, even with the same variables
    // as input and output.
    QCOMPARE(dx, x / 100000.0);
    QCOMPARE(dy, y / 100000.0);
}

void TstNtuWgs::reverse_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<double>("lon");
    QTest::addColumn<double>("lat");
    // Subtracting the first row's offsets gives 11735558 - 558 = 11735000 and 3194805 + 195 =
    // 3195000, which is 117.35, 31.95 again.
    QTest::newRow("back from the first row") << 11735558 << 3194805 << 117.35 << 31.95;
    // 117.39999 lies in cell 1173, but its shifted longitude falls in 1174:
    // the reverse lookup takes (1174,329) and the point drifts.
    QTest::newRow("shifted into the next cell") << 11739999 + 558 << 3194805
                                                << (11739999 + 558 - 584) / 100000.0
                                                << (3194805 + 169) / 100000.0;
}

void TstNtuWgs::reverse()
{
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(double, lon);
    QFETCH(double, lat);
    const TNtuWGS t(kFixture);
    double glon = 0, glat = 0;
    t.MapToWGSInt(x, y, glon, glat);
    QCOMPARE(glon, lon);
    QCOMPARE(glat, lat);
}

void TstNtuWgs::degreeFormsRoundForwardTruncateBack()
{
    // 0.3001 and 0.25025 x 1e5 come out just below 30010 and 25025 in
    // doubles: the forward direction rounds them back, the reverse one
    // truncates them to 30009 and 25024.
    const TNtuWGS t{QByteArray()};
    double x = 0.3001, y = 0.25025;
    t.WGSToMap(x, y, x, y);
    QCOMPARE(x, 0.3001);
    QCOMPARE(y, 0.25025);
    double lon = 0.3001, lat = 0.25025;
    t.MapToWGS(lon, lat, lon, lat);
    QCOMPARE(lon, 0.30009);
    QCOMPARE(lat, 0.25024);
}

void TstNtuWgs::nearestCell_data()
{
    QTest::addColumn<int>("kx");
    QTest::addColumn<int>("ky");
    QTest::addColumn<int>("expected");  // record index
    // Key 700 is nearest to longitude 752, shared by records 0 and 1, whose latitudes 300 and 400
    // are both 50 from 350; the tie keeps record 0.
    QTest::newRow("full tie: earlier wins") << 700 << 350 << 0;
    // Latitude 351 is 51 from 300 but 49 from 400, so record 1 wins.
    QTest::newRow("same longitude, nearer latitude") << 752 << 351 << 1;
    // Record 0 is 1 away in longitude and 0 in latitude, yet record 2's exact longitude 753 beats
    // it, so longitude is compared before latitude.
    QTest::newRow("longitude first, even far in latitude") << 753 << 300 << 2;
    QTest::newRow("exact cell") << 753 << 350 << 2;
    QTest::newRow("exact cell late in the table") << 1173 << 319 << 3;
    QTest::newRow("far east") << 2000 << 0 << 3;
    // -5 is nearest to longitude 752, and latitude -5 is nearer 300 than 400, giving record 0.
    QTest::newRow("negative keys") << -5 << -5 << 0;
}

void TstNtuWgs::nearestCell()
{
    QFETCH(int, kx);
    QFETCH(int, ky);
    QFETCH(int, expected);
    const TNtuWGS t(table({
        {752, 300, 0, 0, 1, 1},
        {752, 400, 0, 0, 2, 2},
        {753, 350, 0, 0, 3, 3},
        {1173, 319, 0, 0, 4, 4},
        {753, 350, 0, 0, 5, 5},  // repeated keys: the first record stays
    }));
    // Compares addresses, so FindCell must return a pointer into the table's own records.
    QCOMPARE(t.FindCell(kx, ky), &t.Record(expected));
}

void TstNtuWgs::loadsWholeRecordsOnly()
{
    // The last two fields hold the int32 extremes, so each field must be read as a full signed
    // 32-bit value.
    QByteArray bytes = table({{-1, 2, -3, 4, -2147483647 - 1, 2147483647}, {7, 8, 9, 10, 11, 12}});
    // 55 bytes in all: two records plus 7 bytes that fall short of a third and are dropped.
    bytes.append("\x01\x02\x03\x04\x05\x06\x07", 7);
    const TNtuWGS t(bytes);
    QCOMPARE(t.Count(), 2);
    const TMapOffsetRecord first{-1, 2, -3, 4, std::numeric_limits<qint32>::min(),
                                 std::numeric_limits<qint32>::max()};
    QCOMPARE(t.Record(0), first);
    QCOMPARE(t.Record(1).OffsetY, 12);
    // 23 bytes, one short of a record, yield no record.
    QCOMPARE(TNtuWGS(bytes.left(23)).Count(), 0);
}

void TstNtuWgs::emptyTableConvertsWithoutOffset()
{
    // An empty array and a missing file must both leave an empty table.
    for (const TNtuWGS &t : {TNtuWGS(QByteArray()),
                             TNtuWGS::fromFile(QStringLiteral("/nonexistent/mapoffset.dat"))}) {
        QCOMPARE(t.Count(), 0);
        QCOMPARE(t.FindCell(1173, 319), nullptr);
        int x = 0, y = 0;
        t.WGSToMapInt(117.35, 31.95, x, y);
        // No cell means no offset: 117.35 scales straight to 11735000.
        QCOMPARE(x, 11735000);
        QCOMPARE(y, 3195000);
        double lon = 0, lat = 0;
        t.MapToWGSInt(11735558, 3194805, lon, lat);
        QCOMPARE(lon, 117.35558);
        QCOMPARE(lat, 31.94805);
    }

    // Garbage positions convert to something defined rather than crashing.
    const TNtuWGS t(kFixture);
    int x = 1, y = 1;
    t.WGSToMapInt(std::nan(""), std::numeric_limits<double>::infinity(), x, y);
    // NaN counts as 0 and infinity as the largest int; both fall back to the
    // nearest cell, here (1105,213).
    QCOMPARE(x, 0 + 442);
    QCOMPARE(y, std::numeric_limits<int>::max() - 248);
    double lon = 0, lat = 0;
    t.MapToWGSInt(std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), lon, lat);
    QVERIFY(std::isfinite(lon) && std::isfinite(lat));
}

void TstNtuWgs::shippedTable()
{
    const TNtuWGS t;
    QCOMPARE(t.Count(), 630 * 360);  // keys 730..1359 x 180..539

    for (const TMapOffsetRecord &sample : {
             TMapOffsetRecord{1173, 319, 11731181, 3189358, 558, -195},
             TMapOffsetRecord{1174, 329, 11738358, 3294222, 584, -169},
             TMapOffsetRecord{1105, 213, 11048457, 2126225, 442, -248}}) {
        // Each fixture row must match the grid's record under its keys in all six fields.
        const TMapOffsetRecord *cell = t.FindCell(sample.KeyX, sample.KeyY);
        QVERIFY(cell);
        QCOMPARE(*cell, sample);
    }

    int x = 0, y = 0;
    // With the full grid, the first forward row's point still gives 11735558, 3194805.
    t.WGSToMapInt(117.35, 31.95, x, y);
    QCOMPARE(x, 11735558);
    QCOMPARE(y, 3194805);

    // Every record: unique keys inside the box, the key is the sample point
    // rounded (halves up), and the offsets are the formula's at the sample,
    // truncated toward zero.
    QSet<qint64> keys;
    for (int i = 0; i < t.Count(); ++i) {
        const TMapOffsetRecord &r = t.Record(i);
        QVERIFY2(r.KeyX >= 730 && r.KeyX <= 1359 && r.KeyY >= 180 && r.KeyY <= 539,
                 qPrintable(QString::number(i)));
        // KeyY stays below 100000 inside the box, so distinct key pairs give distinct numbers and
        // a repeated pair is caught.
        const qint64 key = qint64(r.KeyX) * 100000 + r.KeyY;
        QVERIFY2(!keys.contains(key), qPrintable(QString::number(i)));
        keys.insert(key);
        // Samples are in 1e-5 degrees and keys in tenths: 11731181 / 10000 = 1173.1181, plus 0.5
        // and floored, gives 1173.
        QCOMPARE(int(std::floor(r.SampleX / 10000.0 + 0.5)), r.KeyX);
        QCOMPARE(int(std::floor(r.SampleY / 10000.0 + 0.5)), r.KeyY);
        double dlon = 0, dlat = 0;
        gcjShift(r.SampleX / 100000.0, r.SampleY / 100000.0, dlon, dlat);
        // int() truncates toward zero, so a shift of 558.9 units becomes 558 and -195.7 becomes
        // -195; a mismatch fails with the record's index and keys.
        if (int(dlon * 100000.0) != r.OffsetX || int(dlat * 100000.0) != r.OffsetY)
            QFAIL(qPrintable(QStringLiteral("record %1 (%2,%3): offsets %4,%5")
                                 .arg(i).arg(r.KeyX).arg(r.KeyY).arg(r.OffsetX).arg(r.OffsetY)));
    }
}

QTEST_GUILESS_MAIN(TstNtuWgs)
#include "tst_ntuwgs.moc"
