// Vehicle list and company tree under load (see bench.cmake).

#include "connection/dispatcher.h"
#include "connection/dispatchhooks.h"
#include "connection/vehiclestore.h"
#include "monitor/gpslistmodel.h"
#include "monitor/grouptreemodel.h"
#include "widgets/qmzautodropcombobox.h"
#include "monitor/vehiclelist.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTimer>
#include <QTreeView>

#include <cstdio>
#include <unistd.h>

// Reads resident memory in MiB from /proc/self/statm. The second field counts resident pages, so
// it is scaled by the system page size: for example, 25,600 pages of 4,096 bytes give 100 MiB.
// Returns 0 when the file cannot be opened or has fewer than two fields, which makes the per-row
// figure below meaningless in that case.
static double rssMiB()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

int main(int argc, char **argv)
{
    // This must be set before the QApplication is constructed, because the platform plugin is
    // chosen in its constructor. The views then render without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rows = 50000, companies = 200;

    VehicleStore store;
    QTreeView list, tree;
    QComboBox cbb1, company;
    TQMZAutoDropComboBox carksq;
    // Index 2 is selected first. Index 0 is chosen before the first cbb1Click to filter, and index
    // 2 again at the end to time a filter change over all rows.
    cbb1.addItems({"在线车辆", "离线车辆", "忽略过滤"});
    cbb1.setCurrentIndex(2);
    company.addItem("全部");
    TVehicleList vl(&store, &list, &tree, &cbb1, &company, &carksq);
    list.resize(1400, 600);
    tree.resize(300, 600);
    list.show();
    tree.show();
    app.processEvents();

    // The baseline is taken after the widgets are shown and their events processed, so the later
    // difference counts what filling the rows adds.
    const double rss0 = rssMiB();
    const QDateTime now = QDateTime::currentDateTime();
    // One group node per company, registered under its number as NodeId. Vehicles are assigned by
    // i % companies, so each of the 200 companies gets 250 of the 50,000 rows.
    std::vector<TGroupNode *> cos;
    for (int c = 0; c < companies; ++c) {
        TGroupNodeRecord rec;
        rec.IsGroup = 1;
        rec.NodeId = QString::number(c);
        rec.NodeText = QStringLiteral("运输公司%1").arg(c);
        cos.push_back(store.AddNode(nullptr, rec));
        store.RegisterCompany(rec.NodeId, cos.back());
    }
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < rows; ++i) {
        // A terminal id is "8613" followed by the row number zero-padded to 8 digits: row 42 gives
        // 861300000042. The dispatcher lines built below use the same format and the same plate
        // format, so every line names an existing row.
        const QString tid = QStringLiteral("8613%1").arg(i, 8, 10, QLatin1Char('0'));
        const int r = store.AppendRow(tid);
        RGps *g = store.Row(r);
        g->PlateNo = QStringLiteral("粤B%1").arg(i, 5, 10, QLatin1Char('0'));
        g->VehicleId = QString::number(100000 + i);
        g->CompanyName = cos[size_t(i % companies)]->Data.NodeText;
        g->OnlineState = QStringLiteral("在线");
        g->GpsTime = now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        g->LastUpdate = now;
        g->Lon = QStringLiteral("113.%1").arg(i);
        g->Lat = QStringLiteral("22.%1").arg(i);
        g->Speed = double(i % 120);
        g->Mileage = QString::number(i * 3);
        g->SimNo = QStringLiteral("139%1").arg(i, 8, 10, QLatin1Char('0'));
        g->VehicleState = QStringLiteral("ACC开");
        TGroupNodeRecord v;
        v.NodeId = g->VehicleId;
        v.NodeText = g->PlateNo;
        v.TerminalId = tid;
        v.NodeStatus = g->OnlineState;
        v.NodeTime = g->GpsTime;
        // Each vehicle gets a tree node under its company, registered under its VehicleId.
        store.RegisterVehicle(v.NodeId, store.AddNode(cos[size_t(i % companies)], v));
    }
    // Called once after every node is added and before the fill time is read, so the recount is
    // part of the fill time.
    grouptree::RecountAll(store);
    app.processEvents();
    const double fillMs = double(t.nsecsElapsed()) / 1e6;
    const double rss1 = rssMiB();
    std::printf("rows: %d, filled with both views in %.0f ms\n", rows, fillMs);
    // Resident growth divided by rows: 100 MiB over 50,000 rows gives about 2,097 bytes. Anything
    // else the process allocated during the fill is counted too.
    const double bytesPerRow = (rss1 - rss0) * 1024.0 * 1024.0 / rows;
    std::printf("memory per row (row + tree node + lookups + models): %.0f bytes\n", bytesPerRow);

    // The list is sorted by a column and filtered, as an operator would
    // have it: by speed, online vehicles only (every tenth vehicle silent
    // for an hour, so offline and hidden).
    for (int i = 0; i < rows; i += 10)
        store.Row(i)->LastUpdate = now.addSecs(-3600);
    // Called directly instead of waiting for the timer, so the moved LastUpdate values have taken
    // effect before the first sort and the filter.
    vl.applyOnlineRules();
    QElapsedTimer sortClock;
    sortClock.start();
    // Column 9 is also among the columns the sort loop below repeats. processEvents is inside the
    // timed span, so the views' response to the sort is counted.
    vl.gpslistviewHeaderClick(9);
    app.processEvents();
    const double firstSortMs = double(sortClock.nsecsElapsed()) / 1e6;
    cbb1.setCurrentIndex(0);
    vl.cbb1Click();
    app.processEvents();
    tree.expandAll();
    app.processEvents();
    std::printf("list sorted by speed and filtered to online vehicles: %d rows shown; tree expanded\n",
                vl.listModel()->rowCount());

    SessionState session;
    ServerLineDispatcher dispatcher(store, session);
    // The lines are made beforehand, so that the event loop's time is the
    // client's alone.
    auto *rng = QRandomGenerator::global();
    const QString lineTime = now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    std::vector<QString> pool;
    pool.reserve(100000);
    for (int k = 0; k < 100000; ++k) {
        const int i = int(rng->bounded(rows));
        // Row i's mileage is i * 3, matching the fill. Speed is random in [0, 120) with one
        // decimal, and the coordinate fractions are random below 100,000.
        pool.push_back(QStringLiteral("SS_GPSPOS 粤B%1,8613%2,%3,113.%4,22.%5,%6,东,%7,1,0,")
                           .arg(i, 5, 10, QLatin1Char('0'))
                           .arg(i, 8, 10, QLatin1Char('0'))
                           .arg(lineTime)
                           .arg(rng->bounded(100000))
                           .arg(rng->bounded(100000))
                           .arg(rng->bounded(120.0), 0, 'f', 1)
                           .arg(i * 3));
    }
    // The read position in the pool is shared by both phases and wraps modulo its 100,000 lines.
    // The second phase offers up to 30 ticks of 10,000 lines, so it cycles through the pool about
    // three times.
    size_t next = 0;

    struct Phase {
        double perSecond = 0;
        double longestStallMs = 0;
        double longestTickMs = 0;
        double longestFlushMs = 0;
    };
    // Every 100 ms tick a batch of lines goes through the dispatcher (one
    // time of receipt per tick, as the connection does) and the changes are
    // flushed to the models; a 5 ms probe timer measures the stalls.
    auto runPhase = [&](int batch, int ms) {
        // Durations are accumulated in nanoseconds and converted to milliseconds only when stored
        // in the Phase.
        Phase out;
        qint64 updates = 0, longestStallNs = 0, longestTickNs = 0, longestFlushNs = 0;
        QElapsedTimer probeClock;
        probeClock.start();
        qint64 lastProbe = 0;
        QTimer probe;
        probe.setInterval(5);
        // Each probe firing records the gap since the previous one. With a 5 ms interval, a longer
        // gap means the event loop was held up: a 120 ms tick shows up as a gap of about 120 ms.
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const qint64 n = probeClock.nsecsElapsed();
            longestStallNs = std::max(longestStallNs, n - lastProbe);
            lastProbe = n;
        });
        QTimer tick;
        tick.setInterval(100);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            QElapsedTimer tickClock;
            tickClock.start();
            // BeginBatch is given one receipt time for the whole batch and returns the previous
            // value, which EndBatch receives once the lines have been dispatched.
            const QDateTime previous = dispatcher.BeginBatch(QDateTime::currentDateTime());
            for (int k = 0; k < batch; ++k) {
                dispatcher.DispatchServerLine(pool[next]);
                next = (next + 1) % pool.size();
            }
            dispatcher.EndBatch(previous);
            // The flush is timed on its own. The tick time covers both dispatch and flush.
            const qint64 beforeFlush = tickClock.nsecsElapsed();
            store.FlushChanges();
            longestFlushNs = std::max(longestFlushNs, tickClock.nsecsElapsed() - beforeFlush);
            longestTickNs = std::max(longestTickNs, tickClock.nsecsElapsed());
            updates += batch;
        });
        probe.start();
        tick.start();
        // Reset just after the timers start, so the first gap does not include the setup above.
        lastProbe = probeClock.nsecsElapsed();
        QElapsedTimer run;
        run.start();
        // Each call processes events for at most 50 ms. The loop ends at the first check after ms
        // has passed, so a phase can run somewhat longer.
        while (run.elapsed() < ms)
            app.processEvents(QEventLoop::AllEvents, 50);
        // Lines dispatched over the measured wall time: 30 ticks of 10,000 lines in 3,000 ms give
        // 100,000/s, and any tick that does not fire in time lowers the figure.
        out.perSecond = double(updates) * 1000.0 / double(run.elapsed());
        out.longestStallMs = double(longestStallNs) / 1e6;
        out.longestTickMs = double(longestTickNs) / 1e6;
        out.longestFlushMs = double(longestFlushNs) / 1e6;
        return out;
    };
    const Phase target = runPhase(2000, 5000);
    std::printf("20,000 lines/s (2,000 every 100 ms): longest stall %.1f ms, longest tick %.1f ms (flush %.1f ms)\n",
                target.longestStallMs, target.longestTickMs, target.longestFlushMs);
    const Phase full = runPhase(10000, 3000);
    std::printf("100,000 lines/s offered (10,000 every 100 ms): %.0f absorbed per second, longest stall %.1f ms, "
                "longest tick %.1f ms (flush %.1f ms)\n",
                full.perSecond, full.longestStallMs, full.longestTickMs, full.longestFlushMs);

    t.restart();
    // Timed as a single call over all rows and nodes. SweepStepNs is converted from nanoseconds to
    // milliseconds only for the printout.
    vl.applyOnlineRules();
    std::printf("online rule over all rows and nodes at once: %.1f ms (the timer does it in steps of at most "
                "%lld ms)\n",
                double(t.nsecsElapsed()) / 1e6, static_cast<long long>(TVehicleList::SweepStepNs / 1000000));

    double longestSortMs = firstSortMs;
    // Each column is sorted ascending. The model time is sortBy alone; the view time is what the
    // following processEvents adds. The longest value also includes the first sort by column 9.
    for (int column : {0, 9, 12, 6}) {
        t.restart();
        vl.listModel()->sortBy(column, Qt::AscendingOrder);
        const double modelMs = double(t.nsecsElapsed()) / 1e6;
        app.processEvents();
        const double ms = double(t.nsecsElapsed()) / 1e6;
        longestSortMs = std::max(longestSortMs, ms);
        std::printf("sort by column %d: %.1f ms (model %.1f ms, view %.1f ms)\n", column, ms, modelMs, ms - modelMs);
    }
    t.restart();
    // Switching back to index 2 times a filter change across all 50,000 rows.
    cbb1.setCurrentIndex(2);
    vl.cbb1Click();
    app.processEvents();
    std::printf("filter over %d rows: %.1f ms\n", rows, double(t.nsecsElapsed()) / 1e6);

    std::printf("\n== %d vehicles, list and tree shown (targets in brackets) ==\n", rows);
    std::printf("longest event-loop stall:   %7.1f ms   (< 50 ms, at 20,000 updates/s)\n", target.longestStallMs);
    std::printf("longest sort of all rows:   %7.1f ms   (< 100 ms)\n", longestSortMs);
    std::printf("updates absorbed:           %7.0f /s   (>= 20000 /s; 100,000 /s offered)\n", full.perSecond);
    std::printf("memory per row:             %7.0f bytes\n", bytesPerRow);
    return 0;
}
