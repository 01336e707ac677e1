// The main window's map under load (see bench.cmake).

#include "app/startup.h"
#include "bench/support/mainmapbench.h"
#include "common/config.h"
#include "common/globals.h"
#include "common/services.h"
#include "connection/rgps.h"
#include "connection/vehiclestore.h"
#include "maps/ntuwgs.h"
#include "maps/webmapbridge.h"
#include "maps/webmapview.h"
#include "shell/frmmain.h"
#include "shell/mapcoordinator.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

using namespace pagebench;

// Stock Leaflet for comparison: N circle markers on Leaflet's canvas renderer
// at the fleet's own positions, the view fitted to them as the map page fits
// its vehicles; timed in the page from the first marker to the frame after
// all are added, and from moving them all to the next frame. stock.shownAt is
// that first frame on the wall clock (ms since the epoch, as the client's),
// so that the client can time it from when it handed over the positions.
const char *const kStockPage = R"(<!DOCTYPE html><html><head><meta charset="utf-8">
<link rel="stylesheet" href="mapres/leaflet/leaflet.css"><script src="mapres/leaflet/leaflet.js"></script>
<style>html,body,#map{margin:0;width:100%;height:100%}</style></head><body><div id="map"></div><script>
var map = L.map('map', {preferCanvas: true}).setView([33, 112], 5);
var stock = {first: -1, move: -1, shownAt: 0, markers: []};
// The second animation frame after a drawing: the frame that shows it has
// been put on screen.
function frameAfter(t0, done) { requestAnimationFrame(function () { requestAnimationFrame(function () {
  done(performance.now() - t0); }); }); }
function runStock(points) {
  map.fitBounds(L.latLngBounds(points).pad(0.1), {maxZoom: 12, animate: false});
  var r = L.canvas(), t0 = performance.now();
  for (var i = 0; i < points.length; i++)
    stock.markers.push(L.circleMarker(points[i], {renderer: r, radius: 5}).addTo(map));
  frameAfter(t0, function (ms) {
    stock.first = ms;
    stock.shownAt = performance.timeOrigin + t0 + ms;
    var t1 = performance.now();
    for (var i = 0; i < stock.markers.length; i++) {
      var p = stock.markers[i].getLatLng();
      stock.markers[i].setLatLng([p.lat + 0.001, p.lng + 0.001]);
    }
    frameAfter(t1, function (ms2) { stock.move = ms2; });
  });
  return 1;
}
</script></body></html>)";

// points: [[lat, lng], ...], the fleet's first positions. Returns the time
// from handing them to the page to the first frame on screen that shows them
// all, -1 when the page did not get that far.
double runStockLeaflet(const QJsonArray &points)
{
    const QString file = svc::appDir() + QStringLiteral("res/map/stock.html");
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly))
        return -1;
    f.write(kStockPage);
    f.close();
    QWebEngineView view;
    view.resize(1400, 900);
    view.show();
    if (!loadPage(view, QUrl::fromLocalFile(file)))
        return -1;
    auto number = [&view](const QString &script) { return pageNumber(view.page(), script, 60000); };
    const QString call = QStringLiteral("runStock(%1)").arg(QString::fromUtf8(QJsonDocument(points).toJson(QJsonDocument::Compact)));
    const double handedAt = double(QDateTime::currentMSecsSinceEpoch());
    number(call);
    poll([&] { return number(QStringLiteral("stock.move")) >= 0; }, 120000);
    std::printf("stock Leaflet canvas circle markers: %lld drawn in %.0f ms to the first frame, all moved in %.0f ms\n",
                static_cast<long long>(points.size()), number(QStringLiteral("stock.first")),
                number(QStringLiteral("stock.move")));
    const double shownAt = number(QStringLiteral("stock.shownAt"));
    return shownAt > 0 ? shownAt - handedAt : -1;
}

// Counts, in the page, the scripts that bring markers (each script the
// client hands over runs as one task, so a marker list that finds none open
// opens one, closed when its task ends) and the time the page spends in
// them, so that the page's idle time between them can be told.
const char *const kScriptCounter = R"(
window.scriptStats = {scripts: 0, first: 0, last: 0, busy: 0, open: false, start: 0, drawFirst: 0, drawLast: 0,
                      tasks: [], want: 0, allDrawnAt: 0, allShownAt: 0};
// The end of the first drawing pass that holds every vehicle: the passes
// after it (a fitting of the view, the next update) are no part of it. Two
// animation frames later the frame that shows it is on screen (allShownAt,
// on the wall clock, timed as stock Leaflet's first frame).
(function () {
  var draw = vehicleLayer._draw;
  vehicleLayer._draw = function () {
    var passes = mapStats.draws, r = draw.apply(this, arguments);
    if (!scriptStats.allDrawnAt && scriptStats.want > 0 && mapStats.draws > passes
        && vehicleList.length >= scriptStats.want && mapStats.drawnUpdates >= scriptStats.want) {
      scriptStats.allDrawnAt = performance.now();
      requestAnimationFrame(function () { requestAnimationFrame(function () {
        scriptStats.allShownAt = performance.timeOrigin + performance.now(); }); });
    }
    return r;
  };
})();
// The page's tasks over 50 ms (its scripts, its drawing, its painting of frames).
new PerformanceObserver(function (list) {
  list.getEntries().forEach(function (e) { scriptStats.tasks.push([e.startTime, e.duration]); });
}).observe({entryTypes: ['longtask']});
// The time of those tasks from the first script to the end of the last.
function longTaskMs() {
  var s = scriptStats, ms = 0;
  s.tasks.forEach(function (t) {
    ms += Math.max(0, Math.min(s.last, t[0] + t[1]) - Math.max(s.first, t[0]));
  });
  return ms;
}
(function () {
  var apply = addpoiBatch;
  addpoiBatch = function () {
    var s = scriptStats, t = performance.now();
    if (!s.open) {
      s.open = true;
      s.scripts++;
      s.start = t;
      if (!s.first) {
        s.first = t;
        s.drawFirst = mapStats.drawMs;
      }
      Promise.resolve().then(function () {
        s.open = false;
        s.last = performance.now();
        s.busy += s.last - s.start;
        s.drawLast = mapStats.drawMs;
      });
    }
    return apply.apply(this, arguments);
  };
})();
1)";

} // namespace

int main(int argc, char **argv)
{
    setUpOffscreen();
    RegisterPageSchemes();
    QApplication app(argc, argv);
    const int vehicles = envInt("BENCH_VEHICLES", 50000);
    const int movingPerSecond = vehicles * 2 / 5;   // 20,000 of 50,000 move each second
    const int kind = envInt("BENCH_KIND", 0);
    const int seconds = argc > 1 ? qMax(2, atoi(argv[1])) : 10;

    QTemporaryDir dir;
    svc::setAppDir(dir.path() + QLatin1Char('/'));
    ResetConfigFiles();

    Tfrmmain w;
    auto *view = openMainMap(w, kind);
    if (!view)
        return 1;

    // The fleet: around a few cities (clustered, BENCH_FLEET=clustered, the
    // default), or spread evenly over a province (BENCH_FLEET=spread).
    const bool spread = qgetenv("BENCH_FLEET") == "spread";
    QRandomGenerator rng(7);
    QJsonArray firstPositions;
    addFleet(w, vehicles, spread, rng, &firstPositions);
    pageNumber(view, QString::fromLatin1(kScriptCounter));
    pageNumber(view, QStringLiteral("scriptStats.want = %1").arg(vehicles));

    // Event-loop stalls: gaps between the ticks of a 5 ms timer.
    StallProbe probe;
    // First positions of every vehicle.
    QElapsedTimer phase;
    phase.start();
    const double handedAt = double(QDateTime::currentMSecsSinceEpoch());
    for (int i = 0; i < vehicles; ++i)
        w.Map->ShowPositionOnMap(*w.Store->Row(i), true);
    probe.start();
    // The window's share: when its redraw queue was worked through.
    qint64 queueDoneMs = -1;
    QTimer queueWatch;
    QObject::connect(&queueWatch, &QTimer::timeout, [&] {
        if (queueDoneMs < 0 && w.Map->MapRedrawQueue.isEmpty())
            queueDoneMs = phase.elapsed();
    });
    queueWatch.start(1);
    const bool allDrawn = poll([&] { return pageNumber(view, QStringLiteral("scriptStats.allShownAt")) > 0; }, 120000);
    queueWatch.stop();
    const double initialMs = double(phase.elapsed());
    // From handing the positions to the window to the first frame on screen
    // that shows every vehicle, as stock Leaflet is timed below.
    const double shownAt = pageNumber(view, QStringLiteral("scriptStats.allShownAt"));
    const double onScreenMs = allDrawn ? shownAt - handedAt : -1;
    // The same on the page's clock from when the first list reached it.
    const double pageShownMs = pageNumber(view, QStringLiteral(
        "scriptStats.allShownAt - performance.timeOrigin - mapStats.firstBatchAt"));
    const double firstListMs = pageNumber(view, QStringLiteral(
        "performance.timeOrigin + mapStats.firstBatchAt")) - handedAt;
    // In the page's own clock: from the first marker list to the end of the
    // first drawing pass that holds them all.
    const double pageFirstDrawMs = pageNumber(view, QStringLiteral("scriptStats.allDrawnAt - mapStats.firstBatchAt"));
    // The last pass the page had drawn when the bench looked, for comparison.
    const double lastPassEndMs = pageNumber(view, QStringLiteral("mapStats.lastDrawEnd - mapStats.firstBatchAt"));
    const double firstPassMs = pageNumber(view, QStringLiteral("mapStats.maxDrawMs"));
    const double pageLastListMs = pageNumber(view, QStringLiteral("mapStats.lastBatchEnd - mapStats.firstBatchAt"));
    const double initialDraws = pageNumber(view, QStringLiteral("mapStats.draws"));
    const double initialDrawMs = pageNumber(view, QStringLiteral("mapStats.drawMs"));
    const qint64 initialStall = probe.longest();
    const double markers = pageNumber(view, QStringLiteral("vehicleCount()"));
    const double pageBatchMs = pageNumber(view, QStringLiteral("mapStats.batchMs"));
    const double initialIcons = pageNumber(view, QStringLiteral("mapStats.lastIcons"));
    const double initialZoom = pageNumber(view, QStringLiteral("map.getZoom()"));
    const double scripts = pageNumber(view, QStringLiteral("scriptStats.scripts"));
    const double scriptSpanMs = pageNumber(view, QStringLiteral("scriptStats.last - scriptStats.first"));
    const double scriptBusyMs = pageNumber(view, QStringLiteral("scriptStats.busy"));
    const double scriptDrawMs = pageNumber(view, QStringLiteral("scriptStats.drawLast - scriptStats.drawFirst"));
    const double longTasksMs = pageNumber(view, QStringLiteral("longTaskMs()"));

    // Steady load: every 100 ms a tenth of the moving vehicles report.
    const double before = pageNumber(view, QStringLiteral("mapStats.updates"));
    const double drawsBefore = pageNumber(view, QStringLiteral("mapStats.draws"));
    const double drawMsBefore = pageNumber(view, QStringLiteral("mapStats.drawMs"));
    pageNumber(view, QStringLiteral("mapStats.maxDrawMs = 0"));
    probe.reset();
    int ticks = 0, ticksLeavingWork = 0;
    qint64 moved = 0;
    QSet<int> movedRows;
    QObject::connect(w.tmr1, &QTimer::timeout, [&] {
        ++ticks;
        if (!w.Map->MapRedrawQueue.isEmpty())
            ++ticksLeavingWork;
    });
    if (qEnvironmentVariableIsSet("BENCH_NO_MAP"))
        w.Map->ShowOnMap = false;
    QTimer mover;
    mover.setInterval(100);
    QObject::connect(&mover, &QTimer::timeout, [&] {
        for (int k = 0; k < movingPerSecond / 10; ++k) {
            const int row = int(rng.bounded(vehicles));
            movedRows.insert(row);
            RGps *r = w.Store->Row(row);
            r->Lon = QString::number(r->Lon.toDouble() + (rng.generateDouble() - 0.5) * 0.002, 'f', 6);
            r->Lat = QString::number(r->Lat.toDouble() + (rng.generateDouble() - 0.5) * 0.002, 'f', 6);
            w.Map->ShowPositionOnMap(*r, true);
            ++moved;
        }
    });
    phase.restart();
    mover.start();
    pause(seconds * 1000);
    mover.stop();
    const double loadMs = double(phase.elapsed());
    phase.restart();
    const double atStop = pageNumber(view, QStringLiteral("mapStats.updates"));
    // The bench's own work below (the expected positions) is no stall of the map's.
    const qint64 stallAtStop = probe.longest();
    // Backlog: how long after the last report the user sees every moved
    // vehicle at its last position, that is the page holds the latest marker
    // of each and a drawing pass has run since it applied the last one.
    // Repeats of one vehicle may be drawn once, so counting the page's
    // updates would not tell.
    QJsonArray expect;
    const TNtuWGS noOffsets{QByteArray()};
    for (int i : std::as_const(movedRows)) {
        const RGps &r = *w.Store->Row(i);
        double x = 0, y = 0;
        if (webmap::MapPositionOf(r, NtuWGS ? *NtuWGS : noOffsets, x, y))
            expect.append(QJsonArray{r.TerminalId, x, y});
    }
    pageNumber(view, QStringLiteral(
        "window.expect = %1; window.atLast = 0;"
        "function caughtUp() { var n = 0;"
        " for (var i = 0; i < expect.length; i++) { var e = expect[i], v = vehicleMarkers[e[0]];"
        "  if (v && Math.abs(v.lng - e[1]) < 1e-7 && Math.abs(v.lat - e[2]) < 1e-7) n++; }"
        " atLast = n; return n === expect.length && mapStats.drawnUpdates === mapStats.updates"
        "  && !vehicleLayer._timer ? 1 : 0; } 1")
                           .arg(QString::fromUtf8(QJsonDocument(expect).toJson(QJsonDocument::Compact))));
    probe.reset();
    const bool caughtUp = poll([&] { return pageNumber(view, QStringLiteral("caughtUp()")) == 1; }, 30000);
    const double catchUpMs = double(phase.elapsed());
    const double atLast = pageNumber(view, QStringLiteral("atLast"));
    const double applied = pageNumber(view, QStringLiteral("mapStats.updates"));
    const qint64 loadStall = std::max(stallAtStop, probe.longest());
    probe.stop();
    const double draws = pageNumber(view, QStringLiteral("mapStats.draws")) - drawsBefore;
    const double drawMs = pageNumber(view, QStringLiteral("mapStats.drawMs")) - drawMsBefore;
    const double maxDrawMs = pageNumber(view, QStringLiteral("mapStats.maxDrawMs"));
    const double drawInterval = pageNumber(view, QStringLiteral("WM.drawInterval"));
    const double icons = pageNumber(view, QStringLiteral("mapStats.lastIcons"));
    const double pageZoom = pageNumber(view, QStringLiteral("map.getZoom()"));

    std::printf("engine: map kind %d, %s fleet\n", kind, spread ? "spread" : "clustered");
    std::printf("vehicles %d, moving %d/s, %d s\n", vehicles, movingPerSecond, seconds);
    std::printf("initial: %s, %.0f markers in %.0f ms, longest stall %lld ms\n", allDrawn ? "all drawn" : "NOT all drawn",
                markers, initialMs, static_cast<long long>(initialStall));
    std::printf("initial: the page spent %.0f ms in its marker updates\n", pageBatchMs);
    std::printf("initial: first drawing of all markers %.0f ms after the first list reached the page (target < 1000)\n",
                pageFirstDrawMs);
    std::printf("initial: the first list reached the page %.0f ms after the window was given the positions; "
                "the frame showing them all was on screen %.0f ms after that\n", firstListMs, pageShownMs);
    std::printf("initial: the window's redraw queue was worked through %lld ms after it was given the positions\n",
                static_cast<long long>(queueDoneMs));
    std::printf("initial: the last drawing pass before the bench looked ended %.0f ms after the first list\n",
                lastPassEndMs);
    std::printf("initial: the last list was applied %.0f ms after the first reached the page\n", pageLastListMs);
    std::printf("initial: the page's longest drawing pass over all of them %.0f ms\n", firstPassMs);
    std::printf("initial: the page drew %.0f times meanwhile, %.0f ms in all; the last pass painted %.0f icons "
                "(page zoom %.0f)\n", initialDraws, initialDrawMs, initialIcons, initialZoom);
    std::printf("initial: %.0f scripts brought markers over %.0f ms from the first to the end of the last; the page "
                "spent %.0f ms in them and %.0f ms drawing, idle %.0f %% of that time\n",
                scripts, scriptSpanMs, scriptBusyMs, scriptDrawMs,
                scriptSpanMs > 0 ? std::max(0.0, 100.0 * (scriptSpanMs - scriptBusyMs - scriptDrawMs) / scriptSpanMs) : 0.0);
    std::printf("initial: meanwhile the page spent %.0f ms in tasks over 50 ms (scripts, drawing, painting frames)\n",
                longTasksMs);
    std::printf("load: %.0f drawing passes, %.1f ms each on average, longest %.1f ms; a pass at most every %.0f ms\n",
                draws, draws > 0 ? drawMs / draws : 0.0, maxDrawMs, drawInterval);
    std::printf("load: the last pass painted %.0f icons (page zoom %.0f)\n", icons, pageZoom);
    std::printf("load: %lld positions reported, page applied %.0f updates/s (reported %.0f/s)\n",
                static_cast<long long>(moved), (atStop - before) * 1000.0 / loadMs, double(moved) * 1000.0 / loadMs);
    std::printf("load: %d redraw ticks, %d left moved vehicles for a later turn\n", ticks, ticksLeavingWork);
    std::printf("load: %s %.0f ms after the last report: %.0f of %lld moved vehicles drawn at their last position "
                "(the page applied %.0f updates for %lld reports; repeats of one vehicle are drawn once)\n",
                caughtUp ? "page caught up" : "page NOT caught up", catchUpMs, atLast,
                static_cast<long long>(expect.size()), applied - before, static_cast<long long>(moved));
    std::printf("load: longest event-loop stall %lld ms (target < 50)\n", static_cast<long long>(loadStall));
    if (!qEnvironmentVariableIsSet("BENCH_NO_STOCK")) {
        w.hide();
        const double stockMs = runStockLeaflet(firstPositions);
        std::printf("on screen: ours %.0f ms, stock Leaflet %.0f ms (%s fleet; from handing the positions over to "
                    "the first frame that shows them all)\n", onScreenMs, stockMs, spread ? "spread" : "clustered");
    } else {
        std::printf("on screen: ours %.0f ms (%s fleet)\n", onScreenMs, spread ? "spread" : "clustered");
    }
    if (qEnvironmentVariableIsSet("BENCH_GAPS"))
        probe.printGaps();
    return 0;
}
