// The main window's web map over a long steady load (see bench.cmake).

#include "app/startup.h"
#include "bench/support/mainmapbench.h"
#include "common/config.h"
#include "common/globals.h"
#include "common/services.h"
#include "connection/rgps.h"
#include "connection/vehiclestore.h"
#include "maps/webmapview.h"
#include "shell/frmmain.h"
#include "shell/mapcoordinator.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <vector>

#include <malloc.h>

namespace {

using namespace pagebench;

// The client's heap in use, in MB: what malloc has handed out and not had
// back, in every arena and in blocks of their own.
double heapMb()
{
    const struct mallinfo2 m = mallinfo2();
    return double(m.uordblks + m.hblkhd) / (1024.0 * 1024.0);
}

double loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().split(' ').value(0).toDouble() : 0;
}

// Least-squares slope of y over x.
double slope(const std::vector<double> &x, const std::vector<double> &y)
{
    const double n = double(x.size());
    if (n < 2)
        return 0;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        sx += x[i];
        sy += y[i];
        sxx += x[i] * x[i];
        sxy += x[i] * y[i];
    }
    const double d = n * sxx - sx * sx;
    return d == 0 ? 0 : (n * sxy - sx * sy) / d;
}

} // namespace

int main(int argc, char **argv)
{
    setUpOffscreen();
    RegisterPageSchemes();
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? qMax(10, atoi(argv[1])) : 900;
    const int vehicles = envInt("BENCH_VEHICLES", 5000);
    const int sampleEvery = qMax(1, envInt("BENCH_SAMPLE_S", 30));
    const int kind = envInt("BENCH_KIND", 0);
    const bool spread = qgetenv("BENCH_FLEET") == "spread";
    const int busyMs = envInt("BENCH_PAGE_BUSY_MS", 0);

    QTemporaryDir dir;
    svc::setAppDir(dir.path() + QLatin1Char('/'));
    ResetConfigFiles();

    Tfrmmain w;
    auto *view = openMainMap(w, kind);
    if (!view)
        return 1;
    QRandomGenerator rng(7);
    addFleet(w, vehicles, spread, rng);
    for (int i = 0; i < vehicles; ++i)
        w.Map->ShowPositionOnMap(*w.Store->Row(i), true);
    if (!poll([&] { return pageNumber(view, QStringLiteral("vehicleCount()")) >= vehicles; }, 300000, 200)) {
        std::fprintf(stderr, "the fleet was not drawn\n");
        return 1;
    }

    // A page kept busy between its scripts, as by painting on a loaded
    // machine: its scripts stay quick, their answers come late.
    if (busyMs > 0)
        pageNumber(view, QStringLiteral("setInterval(function () { var end = performance.now() + %1;"
                                        " while (performance.now() < end) {} }, 20); 1")
                             .arg(busyMs));

    std::printf("soak: map kind %d, %s fleet, %d vehicles each reporting once a second, %d s%s\n", kind,
                spread ? "spread" : "clustered", vehicles, seconds,
                busyMs > 0 ? qPrintable(QStringLiteral(", page held %1 ms between scripts").arg(busyMs)) : "");
    std::printf("%6s %9s %10s %9s %9s %11s %8s %6s\n", "time s", "heap MB", "client MB", "pages MB", "markers",
                "script kB", "running", "load");
    QElapsedTimer clock;
    clock.start();
    std::vector<double> at, heap;
    auto sample = [&] {
        const TWebMapView::TWaitingWork work = view->WaitingWork();
        const double t = clock.elapsed() / 1000.0, h = heapMb();
        at.push_back(t);
        heap.push_back(h);
        std::printf("%6.0f %9.1f %10.1f %9.1f %9lld %11.0f %8s %6.2f\n", t, h,
                    residentMb(QCoreApplication::applicationPid()), pageProcessesMb(),
                    static_cast<long long>(work.vehicles), work.chars * 2 / 1024.0, work.running ? "yes" : "no",
                    loadAverage());
        std::fflush(stdout);
    };

    // Every 100 ms a tenth of the fleet, in turn, reports a small step.
    int next = 0;
    QTimer mover;
    mover.setInterval(100);
    QObject::connect(&mover, &QTimer::timeout, [&] {
        for (int k = 0; k < vehicles / 10; ++k) {
            RGps *r = w.Store->Row(next);
            next = (next + 1) % vehicles;
            r->Lon = QString::number(r->Lon.toDouble() + (rng.generateDouble() - 0.5) * 0.002, 'f', 6);
            r->Lat = QString::number(r->Lat.toDouble() + (rng.generateDouble() - 0.5) * 0.002, 'f', 6);
            w.Map->ShowPositionOnMap(*r, true);
        }
    });
    QTimer sampler;
    sampler.setInterval(sampleEvery * 1000);
    QObject::connect(&sampler, &QTimer::timeout, sample);
    sample();
    mover.start();
    sampler.start();
    pause(seconds * 1000);
    mover.stop();
    sampler.stop();
    sample();

    // A probe handed over as the load stops runs after whatever the page was
    // given before it.
    QElapsedTimer catchUp;
    catchUp.start();
    const double probe = pageNumber(view, QStringLiteral("1"), 600000);
    std::printf("a probe handed to the page when the load stopped came back %s%lld ms later\n",
                probe == 1 ? "" : "(NOT) ", static_cast<long long>(catchUp.elapsed()));

    // The slope leaves out the first two minutes (the heap settling).
    std::vector<double> laterAt, laterHeap;
    for (size_t i = 0; i < at.size(); ++i) {
        if (at[i] >= 120) {
            laterAt.push_back(at[i] / 60.0);
            laterHeap.push_back(heap[i]);
        }
    }
    std::printf("heap: %.1f MB at the start, %.1f MB at the end, %.2f MB a minute from the second minute on\n",
                heap.front(), heap.back(), slope(laterAt, laterHeap));
    return 0;
}
