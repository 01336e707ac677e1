// The track file reader, the period and address of a track query, the
// playback steps against a recording map, and the track window.
#include "common/gbk.h"
#include "maps/frmmap.h"
#include "maps/track/frmhistorlocus.h"
#include "maps/track/trackcsv.h"
#include "maps/track/trackplayer.h"
#include "maps/track/trackquery.h"
#include "support/columnfit.h"

#include <QTest>
#include <QTreeView>

using namespace track;

namespace {

// Records the operations the playback calls.
class RecordingMap : public Tfrmmap {
public:
    // Each overridden map operation appends one text here, in call order, so a test can compare
    // the whole sequence with a single QCOMPARE.
    QStringList calls;
    // Logs the row's GpsTime, or "-" for a null row, followed by Center and Replace as 1 or 0; the
    // first call in a playback is therefore "show t0 0 0".
    void ShowVehicle(PGps Rec, bool Center, bool Replace) override
    {
        calls << QStringLiteral("show %1 %2 %3").arg(Rec ? Rec->GpsTime : QStringLiteral("-")).arg(Center).arg(Replace);
    }
    // arg(double) uses the shortest form, so the coordinates 100 and 30 print as "100,30", the
    // form the playback data expects.
    void AddTrackLine(double X1, double Y1, double X2, double Y2) override
    {
        calls << QStringLiteral("line %1,%2 %3,%4").arg(X1).arg(Y1).arg(X2).arg(Y2);
    }
    // The two texts are joined with "|", so the Baidu case expects exactly the "L" and "A" texts
    // that were handed to the player.
    void DrawTrackPolyline(const QString &Lons, const QString &Lats) override
    {
        calls << QStringLiteral("polyline %1|%2").arg(Lons, Lats);
    }
    // A replay must log this before it shows the first row again.
    void ClearOverlays() override { calls << QStringLiteral("clear"); }
};

// Rows from "speed" or "speed@lon" texts; row i stands at lon 100+i, lat 30
// and has the time "t<i>".
std::vector<TrackRow> rowsOf(const QStringList &specs)
{
    std::vector<TrackRow> rows;
    int i = 0;
    for (const QString &s : specs) {
        // Each row is held through its own shared pointer, which is the TrackRow element type used
        // by the player.
        auto r = std::make_shared<RGps>();
        // Only the text after the first "@" overrides the longitude; for example "20@0" gives
        // speed 20 at longitude "0".
        const QStringList parts = s.split(QLatin1Char('@'));
        r->Speed = parts.at(0).toDouble();
        // The longitude stays a text, so "10@x" yields the unreadable longitude "x" that the
        // playback data exercises.
        r->Lon = parts.size() > 1 ? parts.at(1) : QString::number(100 + i);
        r->Lat = QStringLiteral("30");
        // The time is the only value the recording map logs for a shown vehicle, so it tells which
        // row was shown.
        r->GpsTime = QStringLiteral("t%1").arg(i);
        rows.push_back(r);
        ++i;
    }
    return rows;
}

} // namespace

// Unit checks for the track CSV reader, the query period and address, the play interval, and the
// player's map calls and step results.
class TstTrack : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The track list's "车牌" and "时间" show a long plate and a whole date
    // and time, whatever the type.
    void columnsShowTheirTextsWhole_data()
    {
        QTest::addColumn<qreal>("points");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("text");
        // Both font sizes are tried, so a column that fits only at the small size still fails.
        for (const qreal points : {9.0, 16.0}) {
            // newRow needs a char pointer, so the row name is built as a QByteArray.
            const QByteArray pt = QByteArray::number(points) + " pt";
            QTest::newRow(("车牌, " + pt).constData()) << points << 1 << QStringLiteral("车牌") << QStringLiteral("粤B12345挂");
            QTest::newRow(("时间, " + pt).constData())
                << points << 2 << QStringLiteral("时间") << QStringLiteral("2026-12-15 10:45:38");
        }
    }
    void columnsShowTheirTextsWhole()
    {
        QFETCH(qreal, points);
        QFETCH(int, column);
        QFETCH(QString, caption);
        QFETCH(QString, text);
        const ScopedAppFontSize font(points);
        TfrmhistorLocus w(mkMapX);
        // Checking the caption first makes sure the column index still names the intended column
        // before its width is measured.
        QCOMPARE(w.gpsalarmlistview->model()->headerData(column, Qt::Horizontal).toString(), caption);
        // An empty result means the text fits; any other result is printed as the failure message.
        const QString cut = ColumnCuts(w.gpsalarmlistview, column, text);
        QVERIFY2(cut.isEmpty(), qPrintable(cut));
    }

    void readLine_data();
    void readLine();
    void fileLines();
    void period_data();
    void period();
    void url();
    void interval_data();
    void interval();
    void playback_data();
    void playback();
    void playbackCursorAfterClear();
};

void TstTrack::readLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("fields");   // plate, time, lon, lat, speed, dir, mileage, state, alarm
    // The longitude text that the line adds, with its trailing comma, or nothing when the line
    // gives no position.
    QTest::addColumn<QString>("lons");

    // The tenth item, the clock time, is joined to the date with a space; the speed 35.5 is
    // compared as "35.50".
    QTest::newRow("ten items") << "浙A12345,2024-01-01,120.1,30.2,35.5,东北(45),1234,ACC开,正常,08:00:05"
                               << QStringList{"浙A12345", "2024-01-01 08:00:05", "120.1", "30.2", "35.50", "东北(45)",
                                              "1234", "ACC开", "正常"}
                               << "120.1,";
    // Items after the tenth are ignored.
    QTest::newRow("more than ten") << "A,2024-01-01,1,2,3,d,m,s,al,09:00:00,extra,more"
                                   << QStringList{"A", "2024-01-01 09:00:00", "1", "2", "3.00", "d", "m", "s", "al"}
                                   << "1,";
    // With nine items only the plate is kept, the speed is 0 and no position is added.
    QTest::newRow("fewer items: plate only") << "A,2024-01-01,1,2,3,d,m,s,al"
                                             << QStringList{"A", "", "", "", "0.00", "", "", "", ""} << "";
    // Quotes keep a comma inside an item and are removed from the value.
    QTest::newRow("quoted comma") << "\"A,B\",2024-01-01,1,2,3,d,m,\"ACC开,省电\",al,09:00:00"
                                  << QStringList{"A,B", "2024-01-01 09:00:00", "1", "2", "3.00", "d", "m",
                                                 "ACC开,省电", "al"}
                                  << "1,";
    // A blank ends an item: the state is cut there and everything after it
    // moves up by one, as the service's files have always been read.
    QTest::newRow("blank in the state") << "A,2024-01-01,1,2,3,d,m,ACC 开,al,09:00:00"
                                        << QStringList{"A", "2024-01-01 al", "1", "2", "3.00", "d", "m", "ACC", "开"}
                                        << "1,";
    QTest::newRow("quoted blank in the state") << "A,2024-01-01,1,2,3,d,m,\"ACC 开\",al,09:00:00"
                                               << QStringList{"A", "2024-01-01 09:00:00", "1", "2", "3.00", "d",
                                                              "m", "ACC 开", "al"}
                                               << "1,";
    // A speed that is not a number reads as 0; the other fields are unaffected.
    QTest::newRow("bad number") << "A,2024-01-01,1,2,fast,d,m,s,al,09:00:00"
                                << QStringList{"A", "2024-01-01 09:00:00", "1", "2", "0.00", "d", "m", "s", "al"}
                                << "1,";
    // An empty tenth item still adds the joining space, giving "2024-01-01 ".
    QTest::newRow("trailing comma") << "A,2024-01-01,1,2,3,d,m,s,al,"
                                    << QStringList{"A", "2024-01-01 ", "1", "2", "3.00", "d", "m", "s", "al"}
                                    << "1,";
    QTest::newRow("empty line") << "" << QStringList{"", "", "", "", "0.00", "", "", "", ""} << "";
    // With an unclosed quote, the rest of the line becomes the plate and no position is added.
    QTest::newRow("unclosed quote") << "\"A,2024" << QStringList{"A,2024", "", "", "", "0.00", "", "", "", ""} << "";
}

void TstTrack::readLine()
{
    QFETCH(QString, line);
    QFETCH(QStringList, fields);
    QFETCH(QString, lons);
    RGps r;
    QString xs, ys;
    // xs and ys are filled only when the line gives a position.
    ReadTrackLine(line, r, xs, ys);
    // The speed is formatted with two decimals so every field compares as text.
    const QStringList got{r.PlateNo, r.GpsTime, r.Lon, r.Lat, QString::asprintf("%.2f", r.Speed), r.Direction,
                          r.Mileage, r.VehicleState, r.AlarmText};
    QCOMPARE(got, fields);
    QCOMPARE(xs, lons);
    // Only the comma counts of the latitude text are compared, so it gains a comma exactly when
    // the longitude text does.
    QCOMPARE(ys.count(QLatin1Char(',')), xs.count(QLatin1Char(',')));

    // The window reads the positions first and the rows after: both alike.
    QString px, py;
    ReadTrackPositions({line}, px, py);
    QCOMPARE(px, xs);
    QCOMPARE(py, ys);
    const std::vector<TrackRow> rows = ReadTrackRows({line});
    // One line gives one row even when it fills no field, as in the empty-line case.
    QCOMPARE(rows.size(), size_t(1));
    const RGps &o = *rows.front();
    QCOMPARE((QStringList{o.PlateNo, o.GpsTime, o.Lon, o.Lat, QString::asprintf("%.2f", o.Speed), o.Direction,
                          o.Mileage, o.VehicleState, o.AlarmText}),
             fields);
}

void TstTrack::fileLines()
{
    // The file bytes are GBK, with CRLF, a blank line and LF endings mixed.
    const QByteArray bytes = gbk::encode(QStringLiteral("浙A,2024-01-01,120,30,5,东,1,s,a,08:00:00\r\n\r\n"
                                                        "浙A,2024-01-01,121,31,6,东,1,s,a,08:00:10\n"));
    const TrackData d = LoadTrackCsv(bytes);
    QCOMPARE(d.rows.size(), size_t(3));   // the empty line is an empty row; the last line end adds none
    QCOMPARE(d.rows[0]->PlateNo, QStringLiteral("浙A"));
    QVERIFY(d.rows[1]->PlateNo.isEmpty());
    // The blank row adds no position, so only the two real rows appear.
    QCOMPARE(d.lons, QStringLiteral("120,121,"));
    QCOMPARE(d.lats, QStringLiteral("30,31,"));
    // A lone CR, a CRLF and a missing final end all split the lines alike.
    QCOMPARE(SplitFileLines(QStringLiteral("a\rb\r\nc")), (QStringList{"a", "b", "c"}));
    QVERIFY(LoadTrackCsv({}).rows.empty());
}

void TstTrack::period_data()
{
    QTest::addColumn<int>("minutes");
    QTest::addColumn<int>("check");
    // A period of 0 minutes passes.
    QTest::newRow("equal") << 0 << int(PeriodCheck::Ok);
    // The limit is inclusive: 30 × 1440 = 43200 minutes is still accepted.
    QTest::newRow("30 days") << 30 * 1440 << int(PeriodCheck::Ok);
    QTest::newRow("30 days and a minute") << 30 * 1440 + 1 << int(PeriodCheck::TooLong);
    QTest::newRow("end before start") << -1 << int(PeriodCheck::EndBeforeStart);
}

void TstTrack::period()
{
    QFETCH(int, minutes);
    QFETCH(int, check);
    const QDateTime start(QDate(2024, 1, 1), QTime(8, 0, 0));
    // The cast to qint64 makes the minutes-to-seconds product 64-bit, matching the type addSecs
    // takes.
    QCOMPARE(int(CheckTrackPeriod(start, start.addSecs(qint64(minutes) * 60))), check);
}

void TstTrack::url()
{
    // The three %s fields take the plate, the start and the end, in that order.
    const QString tmpl = QStringLiteral("http://h/dbserver/historyurltext?car=%s&st=%s&et=%s");
    // The nonzero seconds show which case sends them (the second call) and which one replaces the
    // whole period with 00:00:00 to 23:59:00 (the first call, where start equals end).
    const QDateTime t(QDate(2024, 1, 2), QTime(10, 53, 27));
    // Equal start and end ask for the whole day.
    QCOMPARE(BuildTrackUrl(tmpl, QStringLiteral(" A1 "), t, t, QStringLiteral("U1"), QStringLiteral("P1")),
             QStringLiteral("http://h/dbserver/historyurltext?car=A1&st=2024-01-02%2000%3A00%3A00&et=2024-01-02%2023%3A59%3A00"
                            "&UserName=U1&PassWord=P1"));
    // The seconds are sent; the plate is encoded from GBK, so "&" cannot add a field.
    QCOMPARE(BuildTrackUrl(tmpl, QStringLiteral("浙A&x=1"), t.addSecs(-3600), t, QStringLiteral("U1"), QStringLiteral("P1")),
             QStringLiteral("http://h/dbserver/historyurltext?car=%D5%E3A%26x%3D1&st=2024-01-02%2009%3A53%3A27"
                            "&et=2024-01-02%2010%3A53%3A27&UserName=U1&PassWord=P1"));
    // A template whose values sit in the path gets the credentials as a
    // query of their own, not glued to the end time.
    QCOMPARE(BuildTrackUrl(QStringLiteral("http://h/track/%s/%s/%s"), QStringLiteral("A1"), t.addSecs(-3600), t,
                           QStringLiteral("U1"), QStringLiteral("P1")),
             QStringLiteral("http://h/track/A1/2024-01-02%2009%3A53%3A27/2024-01-02%2010%3A53%3A27?UserName=U1&PassWord=P1"));
}

void TstTrack::interval_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("ms");
    QTest::newRow("initial") << "200" << 200;
    QTest::newRow("trimmed") << " 50 " << 50;
    // Text that is not a number falls back to the default interval.
    QTest::newRow("letters") << "abc" << DefaultIntervalMs;
    // Zero and negative values are raised to the minimum rather than rejected.
    QTest::newRow("zero") << "0" << MinIntervalMs;
    QTest::newRow("negative") << "-5" << MinIntervalMs;
}

void TstTrack::interval()
{
    QFETCH(QString, text);
    QFETCH(int, ms);
    QCOMPARE(PlayIntervalFor(text), ms);
}

void TstTrack::playback_data()
{
    QTest::addColumn<QStringList>("speeds");
    QTest::addColumn<bool>("baidu");
    QTest::addColumn<QStringList>("calls");   // after the first "show t0 0 0"
    QTest::addColumn<int>("ending");          // 1 quiet, 2 with the message

    // Each tick draws a segment from the previous row and then shows the vehicle centered without
    // replacing it; the tick after the last row returns the quiet end, 1.
    QTest::newRow("moving: a segment per step, quiet end at the next tick")
        << QStringList{"10", "20", "30"} << false
        << QStringList{"line 100,30 101,30", "show t1 1 0", "line 101,30 102,30", "show t2 1 0"} << 1;
    // A second row at speed 0 draws nothing, yet the player still ends quietly rather than with
    // the message.
    QTest::newRow("2.0 then 0.0: nothing drawn, the player moves on")
        << QStringList{"2", "0"} << false << QStringList{} << 1;
    // Both rows at speed 0 are skipped within one tick, so the segment runs straight from
    // longitude 101 to 103.
    QTest::newRow("stopped points passed over within one step")
        << QStringList{"10", "0", "0", "30"} << false
        << QStringList{"line 100,30 101,30", "show t1 1 0", "line 101,30 103,30", "show t3 1 0"} << 1;
    // Once only rows at speed 1 or 0 remain, nothing more is drawn and the end carries the
    // message.
    QTest::newRow("a stopped tail ends with the message")
        << QStringList{"10", "1", "0", "0"} << false << QStringList{"line 100,30 101,30", "show t1 1 0"} << 2;
    QTest::newRow("every point stopped: the message at once")
        << QStringList{"0", "1", "0"} << false << QStringList{} << 2;
    // A longitude of "0" suppresses the segment, but the vehicle is still shown.
    QTest::newRow("a zero coordinate: no segment, the symbol still shown")
        << QStringList{"10", "20@0"} << false << QStringList{"show t1 1 0"} << 1;
    // The unreadable longitude "x" together with a stopped second row gives no calls and the
    // message end.
    QTest::newRow("an unreadable position zeroes the later values")
        << QStringList{"10@x", "0"} << false << QStringList{} << 2;
    // In Baidu mode no segments are drawn during the steps; the whole polyline comes once, after
    // the last shown row.
    QTest::newRow("Baidu: no segments, the whole line at the end")
        << QStringList{"10", "20"} << true << QStringList{"show t1 1 0", "polyline L|A"} << 1;
}

void TstTrack::playback()
{
    QFETCH(QStringList, speeds);
    QFETCH(bool, baidu);
    QFETCH(QStringList, calls);
    QFETCH(int, ending);
    const std::vector<TrackRow> rows = rowsOf(speeds);
    const QString lons = QStringLiteral("L"), lats = QStringLiteral("A");
    RecordingMap map;
    TrackPlayer player(rows, lons, lats);
    player.SetMap(&map, baidu);
    // Start shows the first row without centering it.
    QVERIFY(player.Start(false));
    // Taking off the start entry leaves only the calls made by the ticks for comparison.
    QCOMPARE(map.calls.takeFirst(), QStringLiteral("show t0 0 0"));
    TrackPlayer::Step step = TrackPlayer::Step::Moved;
    // The guard caps the run at 100 ticks, so a player that never stops fails the test instead of
    // hanging it.
    for (int guard = 0; guard < 100 && step == TrackPlayer::Step::Moved; ++guard)
        step = player.Tick();
    QCOMPARE(int(step), ending);
    QCOMPARE(map.calls, calls);
    // Replay clears the map first and starts over.
    map.calls.clear();
    QVERIFY(player.Start(true));
    QCOMPARE(map.calls, (QStringList{"clear", "show t0 0 0"}));
}

void TstTrack::playbackCursorAfterClear()
{
    // The vector is not const because it is emptied after playback has started.
    std::vector<TrackRow> rows = rowsOf({"10", "20", "30"});
    // Empty coordinate texts are enough here, since only the step results and the cursor are
    // checked.
    const QString lons, lats;
    RecordingMap map;
    TrackPlayer player(rows, lons, lats);
    player.SetMap(&map, false);
    QVERIFY(player.Start(false));
    QCOMPARE(player.Tick(), TrackPlayer::Step::Moved);
    QCOMPARE(player.PlayNode(), 1);
    rows.clear();   // the list was emptied under the player
    // After the rows are emptied, the next tick ends playback and resets the cursor to -1.
    QCOMPARE(player.Tick(), TrackPlayer::Step::Ended);
    QCOMPARE(player.PlayNode(), -1);
    // With no rows left, Start reports that playback cannot begin.
    QVERIFY(!player.Start(false));
}

QTEST_MAIN(TstTrack)
#include "tst_track.moc"
