// The area search over a large live fleet (see bench.cmake).

#include "common/services.h"
#include "connection/rgps.h"
#include "connection/vehiclestore.h"
#include "maps/areas/areahost.h"
#include "maps/areas/frmsearch.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTreeView>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <vector>

// The thread's own processor time in ms: a figure that other programs on a
// busy machine do not inflate.
static double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The optional first argument is the round count; a non-number or a value below 1 reads as 1,
    // and without an argument there are 20 rounds.
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    constexpr int kVehicles = 50000;

    // The fleet over a 10 x 8 degree box, positions as the server sends them.
    VehicleStore store;
    // A fixed seed, so every run builds the same fleet.
    QRandomGenerator rng(821);
    for (int i = 0; i < kVehicles; ++i) {
        // The index that AppendRow returns is handed to Row to reach the new row; the terminal ids
        // run from T100000 to T149999.
        RGps *r = store.Row(store.AppendRow(QStringLiteral("T%1").arg(100000 + i)));
        // The number is padded to five digits, so vehicle 7 gets the plate 豫A00007.
        r->PlateNo = QStringLiteral("豫A%1").arg(i, 5, 10, QLatin1Char('0'));
        r->Lon = QString::number(110.0 + rng.bounded(10.0), 'f', 6);
        r->Lat = QString::number(30.0 + rng.bounded(8.0), 'f', 6);
        r->GpsTime = QStringLiteral("2026-12-14 09:00:00");
        r->CompanyName = QStringLiteral("郑州公交");
        r->Direction = QStringLiteral("东北(45)");
        r->Address = QStringLiteral("河南省郑州市金水区");
        r->Speed = 40;
    }
    // The search window reaches the fleet only through this callback, which captures store by
    // reference; store is declared before w, so it outlives the window.
    areas::Host().vehicles = [&store]() -> const VehicleStore * { return &store; };

    Tfrmsearch w;
    w.resize(900, 600);
    w.show();
    // Lets the shown window lay itself out before anything is timed.
    QCoreApplication::processEvents();

    struct Case { const char *name; double side; };
    const Case cases[] = {{"about 1% of the fleet", 0.9}, {"about 10%", 2.85}, {"about 50%", 6.35}};
    std::printf("area search over %d live vehicles, %d rounds each\n", kVehicles, rounds);
    for (const Case &c : cases) {
        std::vector<double> ms, found_ms, cpu_ms;
        size_t found = 0;
        for (int i = 0; i < rounds; ++i) {
            // Six different origins in turn: x steps 0, 0.1, 0.2 degrees with i % 3 and y steps 0,
            // 0.1 with i % 2.
            const double x = 111.0 + (i % 3) * 0.1, y = 31.0 + (i % 2) * 0.1;
            QElapsedTimer t;
            t.start();
            const double cpu0 = threadCpuMs();
            // The rectangle is side degrees wide and 0.8 × side tall above (x, y); for side 0.9
            // that is 0.9 by 0.72 degrees.
            w.SearchByRect(x, y + c.side * 0.8, x + c.side, y);
            // Read before the repaint, so this figure covers the search alone, while ms below also
            // includes the listing.
            found_ms.push_back(t.nsecsElapsed() / 1e6);
            // Listed: the view lays out and paints its visible rows.
            w.carlist1->viewport()->repaint();
            ms.push_back(t.nsecsElapsed() / 1e6);
            cpu_ms.push_back(threadCpuMs() - cpu0);
            // The row count printed is the one from the last round.
            found = w.FoundRows().size();
        }
        std::sort(ms.begin(), ms.end());
        std::sort(found_ms.begin(), found_ms.end());
        std::sort(cpu_ms.begin(), cpu_ms.end());
        // Each vector is sorted, so index size / 2 is the median (index 10 of 20 rounds) and
        // back() is the worst.
        std::printf("  %-22s %6zu rows: found and listed median %.2f ms, worst %.2f ms (target under 50 ms);"
                    " found alone median %.2f ms; processor time median %.2f ms\n",
                    c.name, found, ms[ms.size() / 2], ms.back(), found_ms[found_ms.size() / 2],
                    cpu_ms[cpu_ms.size() / 2]);
    }
    return 0;
}
