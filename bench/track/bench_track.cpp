// Track download, drawing and playback under load (see bench.cmake).

#include "app/startup.h"
#include "bench/support/pagebench.h"
#include "common/filehelpers.h"
#include "common/globals.h"
#include "common/services.h"
#include "maps/frmwyditu.h"
#include "maps/ntuwgs.h"
#include "maps/track/frmhistorlocus.h"
#include "widgets/qmzautodropcombobox.h"
#include "support/standinprocess.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace {

// Writes `points` positions of the first vehicle, one every 6 s up to now,
// always moving. Returns the plate.
QString writeTrack(const QString &dbPath, int points, QDateTime &first)
{
    // Returns an empty plate when the file cannot be opened or holds no vehicle; the caller treats
    // that as failure.
    QString plate;
    {
        // The connection lives in this inner block so that `db` is destroyed before removeDatabase
        // at the end, which Qt expects before a named connection is removed.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench"));
        db.setDatabaseName(dbPath);
        if (!db.open())
            return {};
        QSqlQuery v(db);
        // Takes the vehicle with the lowest id and starts the track at its stored position.
        if (!v.exec(QStringLiteral("SELECT terminal_id, plate, lon, lat FROM vehicles ORDER BY id LIMIT 1")) || !v.next())
            return {};
        const QString tid = v.value(0).toString();
        plate = v.value(1).toString();
        double lon = v.value(2).toDouble(), lat = v.value(3).toDouble();
        // A position that is zero or negative falls back to 116.4, 39.9, so the track always
        // starts at a real place.
        if (lon <= 0 || lat <= 0)
            lon = 116.4, lat = 39.9;
        // All the inserts go into one transaction, committed once after the loop, so 100000 rows
        // do not each pay for a commit of their own.
        db.transaction();
        QSqlQuery q(db);
        q.prepare(QStringLiteral("INSERT INTO history (terminal_id, plate, gps_time, lon, lat, speed, direction, mileage,"
                                 " acc, alarm, status, address, fuel, kind) VALUES (?,?,?,?,?,?,?,?,1,'','行驶','',NULL,'SS_GPSPOS')"));
        // Starts `points` × 6 s plus one minute before now, so the last point is written 66 s ago,
        // never in the future. For 1000 points that is 6060 s back.
        first = QDateTime::currentDateTime().addSecs(-qint64(points) * 6 - 60);
        double mileage = 1000;
        for (int i = 0; i < points; ++i) {
            // The heading turns 0.7° a point, so the route bends in a slow circle that closes
            // about every 514 points.
            const double heading = std::fmod(i * 0.7, 360.0);
            // The speed cycles through 30 to 79 km/h, so no point is standing still.
            const double speed = 30 + (i % 50);
            // Each point moves speed × 6 s of km, turned into degrees at about 90 km a degree of
            // longitude and 111 km a degree of latitude. At 30 km/h that is 0.05 km, about
            // 0.00045° north at heading 0.
            lon += std::sin(heading * M_PI / 180) * speed / 3600 * 6 / 90;
            lat += std::cos(heading * M_PI / 180) * speed / 3600 * 6 / 111;
            // Adds km covered in 6 s: speed × 6 / 3600 = speed / 600. At 30 km/h that is 0.05 km.
            mileage += speed / 600;
            q.addBindValue(tid);
            q.addBindValue(plate);
            // The same text form that addFleet uses for GpsTime.
            q.addBindValue(first.addSecs(qint64(i) * 6).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
            q.addBindValue(lon);
            q.addBindValue(lat);
            q.addBindValue(speed);
            q.addBindValue(int(heading));
            q.addBindValue(mileage);
            q.exec();
        }
        db.commit();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench"));
    return plate;
}

} // namespace

using namespace pagebench;

int main(int argc, char **argv)
{
    setUpOffscreen();
    if (qEnvironmentVariableIsEmpty("VELMORA_STANDIN"))
        qputenv("VELMORA_STANDIN", VELMORA_STANDIN_EXE);
    RegisterPageSchemes();
    QApplication app(argc, argv);
    // A non-numeric or small argument is raised to the floor: atoi("x") gives 0, which becomes 100
    // points or 1 second. With no argument the defaults are 100000 points and 10 s.
    const int points = argc > 1 ? std::max(100, atoi(argv[1])) : 100000;
    const int playSeconds = argc > 2 ? std::max(1, atoi(argv[2])) : 10;

    QTemporaryDir dir;
    // The trailing slash is needed because paths such as "res/map/" are appended to appDir
    // directly.
    svc::setAppDir(dir.path() + QLatin1Char('/'));
    const QString dbPath = dir.filePath(QStringLiteral("standin.sqlite"));
    // The history limit is given as three times the track's size, e.g. 300000 for the default
    // 100000 points.
    const QStringList standinArgs{QStringLiteral("--history-max"), QString::number(points * 3)};
    // First start makes and seeds the file; the track is written while the
    // service is down.
    {
        // `once` goes out of scope at the closing brace, before writeTrack opens the file.
        StandInProcess once;
        if (!once.start(dbPath, standinArgs)) {
            std::fprintf(stderr, "the stand-in did not start\n");
            return 1;
        }
    }
    QDateTime first;
    const QString plate = writeTrack(dbPath, points, first);
    if (plate.isEmpty()) {
        std::fprintf(stderr, "could not write the track\n");
        return 1;
    }
    // Started again on the same file, so it serves the track that was just written.
    StandInProcess standin;
    if (!standin.start(dbPath, standinArgs)) {
        std::fprintf(stderr, "the stand-in did not start again\n");
        return 1;
    }
    g::LoginUser = QStringLiteral("admin");
    g::LoginPassword = QStringLiteral("123456");
    // Only %1 is filled here with the service's port. The three %s stay as literal text in the
    // setting for the car, start and end.
    g::ServerSettings.add(QStringLiteral("historyurltext"),
                          QStringLiteral("http://127.0.0.1:%1/dbserver/historyurltext?car=%s&st=%s&et=%s").arg(standin.httpPort));

    // The map page in the program folder, as the main window unpacks it.
    QByteArray archive = LoadResource(QStringLiteral("MAP"), QStringLiteral("MYDB"));
    // The archive is unpacked into res/map/ under the temporary program folder, where the map page
    // is then loaded from.
    QBuffer buf(&archive);
    buf.open(QIODevice::ReadOnly);
    UnpackFileArchive(&buf, svc::appDir() + QStringLiteral("res/map/"));
    NtuWGS = new TNtuWGS(QByteArray());

    TfrmhistorLocus w(0);
    w.resize(1400, 900);
    w.show();
    // Null means the page did not load; loadedMap has already written a line to stderr.
    auto *view = loadedMap<Tfrmwyditu>(w.TrackMap);
    if (!view)
        return 1;
    // Not running yet; probe.start just before the search keeps the set-up out of the stall
    // figures.
    StallProbe probe;

    // Search: download, reading, drawing of the whole route. The page notes
    // when the frame showing the route was drawn (ms since the epoch).
    qint64 downloaded = -1, loaded = -1, downloadedAt = 0;
    QObject::connect(&w, &TfrmhistorLocus::downloadFinished, [&] {
        downloaded = probe.now();
        downloadedAt = QDateTime::currentMSecsSinceEpoch();
    });
    QObject::connect(&w, &TfrmhistorLocus::searchFinished, [&] { loaded = probe.now(); });
    w.cbb1->setCurrentText(plate);
    w.SetPeriod(first.addSecs(-60), QDateTime::currentDateTime());
    // Clears the page's mark so that the poll below waits for this search's drawing, not an
    // earlier one.
    pageNumber(view, QStringLiteral("trackStats.routePainted = 0"));
    probe.start();
    const qint64 asked = probe.now();
    w.query1->click();
    // Waits up to five minutes for the list to be filled after searchFinished.
    waitFor([&] { return loaded >= 0; }, 300000);
    double painted = 0;
    // The assignment inside the check keeps the last value read. pageNumber answers -1 when the
    // page is silent, which counts as not drawn yet.
    poll([&] { return (painted = pageNumber(view, QStringLiteral("trackStats.routePainted"))) > 0; }, 60000);
    // Example: downloaded = 2000 on the probe, downloadedAt = E, and the page drew at E + 350.
    // Then drawn = 2350, printed as 350 ms after the download.
    const qint64 drawn = downloaded + (qint64(painted) - downloadedAt);
    // Covers everything from probe.start through download, reading and drawing.
    const qint64 searchStall = probe.longest();
    const double routeMs = pageNumber(view, QStringLiteral("trackStats.routeMs"));
    std::printf("track: %zu points of %s\n", w.Rows().size(), qPrintable(plate));
    std::printf("search: download %lld ms; whole route drawn %lld ms after the download ended (target < 1000;"
                " the page built it in %.0f ms); list filled %lld ms after the download ended\n",
                static_cast<long long>(downloaded - asked), static_cast<long long>(drawn - downloaded), routeMs,
                static_cast<long long>(loaded - downloaded));
    std::printf("search: longest event-loop stall %lld ms (target < 50)\n", static_cast<long long>(searchStall));
    if (qEnvironmentVariableIsSet("BENCH_GAPS")) {
        std::printf("asked at %lld, downloaded %lld, read %lld, drawn %lld\n", static_cast<long long>(asked),
                    static_cast<long long>(downloaded), static_cast<long long>(loaded), static_cast<long long>(drawn));
        probe.printGaps();
    }

    // Playback at the smallest interval, the map at a street zoom so that it
    // has to follow the vehicle. The page notes, for every segment,
    // when its call ran and when the next frame showed it; the ticks' times
    // are taken here on the same clock.
    pageNumber(view, QStringLiteral("(map.setZoom(14, { animate: false }), trackStats.record = true, trackStats.painted = [], trackStats.steps = 0,"
                                    " trackStats.maxStepMs = 0, trackStats.stepMs = 0, trackStats.pans = 0,"
                                    " mapStats.draws = 0, mapStats.drawMs = 0, mapStats.maxDrawMs = 0, 0)"));
    // Play once the page has drawn the new zoom, as a person presses play
    // after zooming in.
    poll([&] {
        // Answers 1 only when the page's resetQueue is empty and no layer in `overlays` still has
        // `_more` set. The trailing ternary makes the reply a number that pageNumber can read.
        return pageNumber(view, QStringLiteral("resetQueue.length === 0 && !overlays.getLayers().some("
                                               "function (l) { return l._more; }) ? 1 : 0")) > 0;
    }, 30000);
    // A further 300 ms after the page settles, before playback starts.
    pause(300);
    // BENCH_PROFILE: where the page's time goes while it plays.
    const bool profile = qEnvironmentVariableIsSet("BENCH_PROFILE");
    // Replaces each listed page function that exists with a wrapper that counts its calls and sums
    // and maxes its time in window.prof. It also gathers long tasks from a PerformanceObserver,
    // and wraps followPoint to note the step number whenever it reports that the map moved. The
    // final `, 0` makes the reply a number.
    if (profile)
        pageNumber(view, QStringLiteral(
            "(window.prof = {}, [['line', TrackLine.prototype, '_draw'], ['vehicles', VehicleLayer.prototype, '_draw'],"
            " ['areas', AreaLayer.prototype, '_draw'], ['reset', PaneCanvas.prototype, '_reset'],"
            " ['drawAt', PaneCanvas.prototype, '_drawAt'], ['setView', map, 'setView'],"
            " ['svgUpdate', L.SVG.prototype, '_update'], ['rendererUpdate', L.Renderer.prototype, '_update'],"
            " ['addLine', window, 'addLine'], ['putVehicle', window, 'putVehicle'], ['followTo', window, 'followTo'],"
            " ['batch', window, 'addpoiBatch'], ['markerUpdate', L.Marker.prototype, 'update']].forEach(function (e) { var f = e[1][e[2]];"
            " if (!f) return; e[1][e[2]] = function () { var t = performance.now(); var res = f.apply(this, arguments);"
            " var d = performance.now() - t, p = prof[e[0]] || (prof[e[0]] = { n: 0, ms: 0, max: 0 });"
            " p.n++; p.ms += d; p.max = Math.max(p.max, d); return res; }; }),"
            " window.longTasks = [], new PerformanceObserver(function (l) { l.getEntries().forEach(function (t) {"
            " longTasks.push(Math.round(t.duration)); }); }).observe({ entryTypes: ['longtask'] }),"
            " window.panSteps = [], (function () { var f = window.followPoint; window.followPoint = function () {"
            " var moved = f.apply(this, arguments); if (moved) panSteps.push(trackStats.steps); return moved; }; })(), 0)"));
    // BENCH_JS: a script the page runs before playback (a trial change);
    // with BENCH_PROFILE, what it leaves in window.benchOut is printed.
    if (qEnvironmentVariableIsSet("BENCH_JS"))
        pageNumber(view, QString::fromLocal8Bit(qgetenv("BENCH_JS")));
    w.edt1->setText(QStringLiteral("0"));
    QList<qint64> ticks;
    // Each timer tick is stamped in epoch ms, the clock the page uses for its called and painted
    // times, so the two can be subtracted per step.
    QObject::connect(w.tmr1, &QTimer::timeout, [&] { ticks.append(QDateTime::currentMSecsSinceEpoch()); });
    // Resets the worst gap so that playStall covers only playback, not the search or the zoom.
    probe.reset();
    QElapsedTimer play;
    play.start();
    // The played time runs from this click to the btn2 click after playSeconds.
    w.btn1->click();
    pause(playSeconds * 1000);
    w.btn2->click();
    const double playedMs = double(play.elapsed());
    const qint64 playStall = probe.longest();
    // One step per tick; the page must show this many entries before it has caught up.
    const int steps = int(ticks.size());
    // How long after the pause the page has shown every step made.
    QElapsedTimer catchUp;
    catchUp.start();
    double shown = 0;
    poll([&] { return (shown = pageNumber(view, QStringLiteral("trackStats.painted.length"))) >= steps; }, 60000);
    const qint64 caughtUp = catchUp.elapsed();
    probe.stop();
    // Shared so that a reply arriving after waitFor gives up still has somewhere to land, as in
    // pageNumber.
    struct Painted { QList<qint64> called, painted; double stepMs = 0, maxStepMs = 0, pans = 0; bool done = false; };
    auto p = std::make_shared<Painted>();
    view->mapview->page()->runJavaScript(
        QStringLiteral("[trackStats.painted, trackStats.stepMs / Math.max(1, trackStats.steps), trackStats.maxStepMs,"
                       " trackStats.pans]"),
        [p](const QVariant &r) {
            // The reply is [painted pairs of [called, painted], average step ms (divided by at
            // least one step), max step ms, pan count]. Missing parts read as 0.
            const QVariantList all = r.toList();
            for (const QVariant &e : all.value(0).toList()) {
                p->called.append(qint64(e.toList().value(0).toDouble()));
                p->painted.append(qint64(e.toList().value(1).toDouble()));
            }
            p->stepMs = all.value(1).toDouble();
            p->maxStepMs = all.value(2).toDouble();
            p->pans = all.value(3).toDouble();
            p->done = true;
        });
    waitFor([&] { return p->done; }, 30000);
    // Each step's delay from its tick to the page running it and to the
    // frame showing it.
    QList<qint64> toCall, toFrame;
    // Pairs the i-th tick with the page's i-th step, up to the shorter of the two lists.
    for (qsizetype i = 0; i < std::min(ticks.size(), p->painted.size()); ++i) {
        toCall.append(p->called[i] - ticks[i]);
        toFrame.append(p->painted[i] - ticks[i]);
    }
    // Sorts a copy and picks the element at q × size, clamped to the last one; an empty list gives
    // -1. With 10 values, q = 0.5 gives index 5, q = 0.99 gives 9 (from 9.9), and q = 1.0 gives
    // 10, clamped to 9, which is the maximum.
    const auto pct = [](QList<qint64> v, double q) {
        if (v.isEmpty())
            return qint64(-1);
        std::sort(v.begin(), v.end());
        return v[std::min(v.size() - 1, qsizetype(q * double(v.size())))];
    };
    const int interval = w.tmr1->interval();
    // Late means past the interval plus 17 ms, about one frame at 60 Hz. With a 20 ms interval a
    // step is late beyond 37 ms.
    const auto late = std::count_if(toFrame.begin(), toFrame.end(), [&](qint64 d) { return d > interval + 17; });
    // Expected steps are playedMs / interval; 10000 ms at 20 ms gives 500.
    std::printf("playback: interval %d ms, %d steps in %.0f ms (%.1f steps/s, %.1f ms a step; %.0f expected)\n",
                interval, steps, playedMs, steps * 1000.0 / playedMs, playedMs / std::max(1, steps),
                playedMs / interval);
    std::printf("playback: page ran a step in %.2f ms on average, %.1f ms at most; map moved %.0f times\n",
                p->stepMs, p->maxStepMs, p->pans);
    std::printf("playback: tick to page call median %lld ms, max %lld ms; tick to frame shown median %lld ms,"
                " 99%% %lld ms, max %lld ms; %lld of %lld steps later than the tick plus one frame\n",
                static_cast<long long>(pct(toCall, 0.5)), static_cast<long long>(pct(toCall, 1.0)),
                static_cast<long long>(pct(toFrame, 0.5)), static_cast<long long>(pct(toFrame, 0.99)),
                static_cast<long long>(pct(toFrame, 1.0)), static_cast<long long>(late),
                static_cast<long long>(toFrame.size()));
    std::printf("playback: page showed every step %lld ms after the pause (%.0f of %d)\n",
                static_cast<long long>(caughtUp), shown, steps);
    std::printf("playback: longest event-loop stall %lld ms (target < 50)\n", static_cast<long long>(playStall));
    const double vehiclePasses = pageNumber(view, QStringLiteral("mapStats.draws"));
    std::printf("playback: the vehicle canvas drawn %.0f times, %.2f ms on average, %.1f ms at most\n", vehiclePasses,
                pageNumber(view, QStringLiteral("mapStats.drawMs")) / std::max(1.0, vehiclePasses),
                pageNumber(view, QStringLiteral("mapStats.maxDrawMs")));
    // Each reply comes back as a JSON text. `text` is cleared before each reuse so that every wait
    // sees its own reply.
    if (profile) {
        auto text = std::make_shared<QString>();
        view->mapview->page()->runJavaScript(QStringLiteral("JSON.stringify([prof, longTasks])"),
                                             [text](const QVariant &r) { *text = r.toString(); });
        waitFor([&] { return !text->isEmpty(); }, 30000);
        std::printf("playback: page passes and long tasks %s\n", qPrintable(*text));
        QStringList late;
        // Each late step is listed as index:tick-to-call/tick-to-frame in ms.
        for (qsizetype i = 0; i < toFrame.size(); ++i)
            if (toFrame[i] > interval + 17)
                late << QStringLiteral("%1:%2/%3").arg(i).arg(toCall[i]).arg(toFrame[i]);
        std::printf("playback: late steps (step:tick to call/tick to frame, ms) %s\n",
                    qPrintable(late.join(QLatin1Char(' '))));
        text->clear();
        view->mapview->page()->runJavaScript(QStringLiteral("JSON.stringify(panSteps)"),
                                             [text](const QVariant &r) { *text = r.toString(); });
        waitFor([&] { return !text->isEmpty(); }, 30000);
        std::printf("playback: the map moved at steps %s\n", qPrintable(*text));
        text->clear();
        view->mapview->page()->runJavaScript(QStringLiteral("JSON.stringify(window.benchOut || null)"),
                                             [text](const QVariant &r) { *text = r.toString(); });
        waitFor([&] { return !text->isEmpty(); }, 30000);
        std::printf("playback: benchOut %s\n", qPrintable(*text));
    }
    w.btn5->click();
    return 0;
}
