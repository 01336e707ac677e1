// The MapInfo view under load (see bench.cmake): 50,000 vehicle symbols on
// the GIS control, 20,000 of them moving each second, offscreen.

#include "common/config.h"
#include "common/services.h"
#include "connection/rgps.h"
#include "maps/engines/frmmapx.h"
#include "maps/engines/giscontrol.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Times every drawing pass of the map window.
class PaintTimer : public QObject {
public:
    int passes = 0;
    double totalMs = 0, maxMs = 0;
    bool eventFilter(QObject *o, QEvent *e) override
    {
        // Events other than paint go on unchanged.
        if (e->type() != QEvent::Paint)
            return false;
        QElapsedTimer t;
        t.start();
        // The filter removes itself before resending the paint event, so the event does not come
        // back into it, and it is put back afterwards.
        static_cast<QWidget *>(o)->removeEventFilter(this);
        // sendEvent delivers the paint at once, so the timer measures the whole drawing pass.
        QCoreApplication::sendEvent(o, e);
        o->installEventFilter(this);
        const double ms = t.nsecsElapsed() / 1e6;
        ++passes;
        totalMs += ms;
        maxMs = std::max(maxMs, ms);
        // The event counts as handled, so the widget does not paint a second time.
        return true;
    }
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // BENCH_VEHICLES sets the fleet size, with a default of 50,000.
    const int vehicles = qEnvironmentVariableIsSet("BENCH_VEHICLES") ? qEnvironmentVariableIntValue("BENCH_VEHICLES") : 50000;
    // Two fifths of the fleet move each second: 50,000 gives 20,000.
    const int movingPerSecond = vehicles * 2 / 5;
    // The optional first argument is the run length in seconds, at least 2, with a default of 10.
    const int seconds = argc > 1 ? qMax(2, atoi(argv[1])) : 10;
    QTemporaryDir dir;
    svc::setAppDir(dir.path() + QLatin1Char('/'));
    ResetConfigFiles();

    Tfrmmapx view;
    view.resize(1400, 900);
    view.show();
    view.SetCenter(112.0, 33.0);
    view.SetZoom(3000);   // the country
    QCoreApplication::processEvents();

    const double centres[][2] = {{116.40, 39.90}, {121.47, 31.23}, {113.26, 23.13}, {104.07, 30.57}, {114.30, 30.59}};
    QRandomGenerator rng(7);
    // Sized once and never resized, because ShowVehicle is handed pointers into it.
    std::vector<RGps> rows(vehicles);
    for (int i = 0; i < vehicles; ++i) {
        RGps &r = rows[i];
        const auto &c = centres[i % 5];
        r.TerminalId = QStringLiteral("T%1").arg(100000 + i);
        r.PlateNo = QStringLiteral("京A%1").arg(10000 + i);
        // Each vehicle lies within ±0.2 degrees of longitude and ±0.15 of latitude around one of
        // the five centres, chosen by i % 5.
        r.Lon = QString::number(c[0] + (rng.generateDouble() - 0.5) * 0.4, 'f', 6);
        r.Lat = QString::number(c[1] + (rng.generateDouble() - 0.5) * 0.3, 'f', 6);
        r.Speed = 30 + rng.bounded(60);
        r.Direction = QStringLiteral("东(%1)").arg(rng.bounded(360));
        r.AlarmText = QStringLiteral("正常");
    }

    PaintTimer paints;
    view.mp1->viewport()->installEventFilter(&paints);
    QElapsedTimer phase;
    phase.start();
    for (RGps &r : rows)
        view.ShowVehicle(&r, false, true);
    const double placeMs = phase.nsecsElapsed() / 1e6;
    view.mp1->viewport()->repaint();
    // Taken from the same timer as placeMs, so it includes the placement.
    const double firstMs = phase.nsecsElapsed() / 1e6;

    // Load: every 100 ms a tenth of the vehicles moving in a second report;
    // stalls measured by a 5 ms timer.
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.elapsed(), maxGap = 0;
    QTimer probe;
    probe.setInterval(5);
    // Each timeout records the largest gap since the one before; a stalled event loop shows up as
    // a long gap.
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 t = clock.elapsed();
        maxGap = std::max(maxGap, t - last);
        last = t;
    });
    const int passesBefore = paints.passes;
    const double paintMsBefore = paints.totalMs;
    // Reset so that the longest pass covers the load alone.
    paints.maxMs = 0;
    qint64 moved = 0;
    QTimer mover;
    mover.setInterval(100);
    QObject::connect(&mover, &QTimer::timeout, [&] {
        // A tenth of the per-second count each 100 ms: 2000 reports for 20,000 a second; the same
        // vehicle can be drawn more than once.
        for (int k = 0; k < movingPerSecond / 10; ++k) {
            RGps &r = rows[rng.bounded(vehicles)];
            // A step of up to ±0.001 degrees in each direction.
            r.Lon = QString::number(r.Lon.toDouble() + (rng.generateDouble() - 0.5) * 0.002, 'f', 6);
            r.Lat = QString::number(r.Lat.toDouble() + (rng.generateDouble() - 0.5) * 0.002, 'f', 6);
            view.ShowVehicle(&r, false, true);
            ++moved;
        }
    });
    probe.start();
    mover.start();
    QElapsedTimer run;
    run.start();
    while (run.elapsed() < seconds * 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    mover.stop();
    probe.stop();
    const int passes = paints.passes - passesBefore;

    std::printf("engine: GIS view (map kind 2)\n");
    std::printf("vehicles %d, moving %d/s, %d s\n", vehicles, movingPerSecond, seconds);
    std::printf("initial: %d symbols placed in %.0f ms, first drawing done %.0f ms after the first (target < 1000)\n",
                vehicles, placeMs, firstMs);
    std::printf("load: %lld positions, %d drawing passes, %.1f ms each on average, longest %.1f ms\n",
                static_cast<long long>(moved), passes, passes ? (paints.totalMs - paintMsBefore) / passes : 0.0,
                paints.maxMs);
    // The probe's own 5 ms interval is taken off the largest gap.
    std::printf("load: longest event-loop stall %lld ms (target < 50)\n", static_cast<long long>(maxGap - 5));
    return 0;
}
