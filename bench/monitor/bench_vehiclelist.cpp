// Vehicle list and company tree under load (see bench.cmake).

#include "connection/vehiclestore.h"
#include "monitor/gpslistmodel.h"
#include "monitor/grouptreemodel.h"
#include "monitor/qmzautodropcombobox.h"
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
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rows = 50000, companies = 200;

    VehicleStore store;
    QTreeView list, tree;
    QComboBox cbb1, company;
    TQMZAutoDropComboBox carksq;
    cbb1.addItems({"在线车辆", "离线车辆", "忽略过滤"});
    cbb1.setCurrentIndex(2);
    company.addItem("全部");
    TVehicleList vl(&store, &list, &tree, &cbb1, &company, &carksq);
    list.resize(1400, 600);
    tree.resize(300, 600);
    list.show();
    tree.show();
    app.processEvents();

    const double rss0 = rssMiB();
    const QDateTime now = QDateTime::currentDateTime();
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
        store.RegisterVehicle(v.NodeId, store.AddNode(cos[size_t(i % companies)], v));
    }
    grouptree::RecountAll(store);
    app.processEvents();
    const double fillMs = double(t.nsecsElapsed()) / 1e6;
    const double rss1 = rssMiB();
    std::printf("rows: %d, filled with both views in %.0f ms\n", rows, fillMs);
    std::printf("memory per row (row + tree node + lookups + models): %.0f bytes\n",
                (rss1 - rss0) * 1024.0 * 1024.0 / rows);

    // Updates: every 100 ms tick a batch of rows changes (speed, time,
    // state, tree node) and is flushed; a 5 ms probe timer measures stalls.
    const int batch = 5000;
    qint64 updates = 0, longestStallNs = 0, longestTickNs = 0, longestFlushNs = 0;
    QElapsedTimer probeClock;
    probeClock.start();
    qint64 lastProbe = 0;
    QTimer probe;
    probe.setInterval(5);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 n = probeClock.nsecsElapsed();
        longestStallNs = std::max(longestStallNs, n - lastProbe);
        lastProbe = n;
    });
    QTimer tick;
    tick.setInterval(100);
    auto *rng = QRandomGenerator::global();
    QObject::connect(&tick, &QTimer::timeout, [&] {
        QElapsedTimer tickClock;
        tickClock.start();
        const QString time = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        for (int k = 0; k < batch; ++k) {
            const int r = int(rng->bounded(rows));
            RGps *g = store.Row(r);
            g->Speed = rng->bounded(120.0);
            g->GpsTime = time;
            g->LastUpdate = QDateTime::currentDateTime();
            store.MarkRowChanged(r);
            if (TGroupNode *n = store.VehicleNodeOfRow(*g)) {
                n->Data.NodeTime = time;
                store.MarkNodeChanged(n);
            }
        }
        const qint64 beforeFlush = tickClock.nsecsElapsed();
        store.FlushChanges();
        longestFlushNs = std::max(longestFlushNs, tickClock.nsecsElapsed() - beforeFlush);
        longestTickNs = std::max(longestTickNs, tickClock.nsecsElapsed());
        updates += batch;
    });
    probe.start();
    tick.start();
    lastProbe = probeClock.nsecsElapsed();
    QElapsedTimer run;
    run.start();
    while (run.elapsed() < 5000)
        app.processEvents(QEventLoop::AllEvents, 50);
    tick.stop();
    probe.stop();
    std::printf("updates absorbed: %.0f per second (batches of %d every 100 ms), longest stall %.1f ms\n",
                double(updates) * 1000.0 / double(run.elapsed()), batch, double(longestStallNs) / 1e6);
    std::printf("longest batch of %d changes: %.1f ms, of which the models' notices (flush) %.1f ms\n", batch,
                double(longestTickNs) / 1e6, double(longestFlushNs) / 1e6);

    t.restart();
    vl.applyOnlineRules();
    std::printf("online rule over all rows and nodes: %.1f ms\n", double(t.nsecsElapsed()) / 1e6);

    for (int column : {0, 9, 12}) {
        t.restart();
        vl.listModel()->sortBy(column, Qt::AscendingOrder);
        app.processEvents();
        std::printf("sort of %d rows by column %d: %.1f ms\n", rows, column, double(t.nsecsElapsed()) / 1e6);
    }
    t.restart();
    cbb1.setCurrentIndex(0);
    vl.cbb1Click();
    app.processEvents();
    std::printf("filter over %d rows: %.1f ms\n", rows, double(t.nsecsElapsed()) / 1e6);
    return 0;
}
