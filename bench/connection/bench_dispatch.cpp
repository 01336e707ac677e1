// Throughput of the line dispatcher over a fleet of 10,000 vehicles, and
// the memory one vehicle takes (its row, its tree node and its lookup
// entries).
//
//   BM_DispatchPositions   position lines (already decoded) through
//                          DispatchServerLine into the store; lines/s.
//   BM_SocketPathPositions the same lines from their GBK bytes: framing at
//                          CR LF, GBK decoding, the received-line queue and
//                          the dispatcher; lines/s and bytes/s.
//   BM_MemoryPerVehicle    heap bytes per vehicle after the login data and
//                          one position for every vehicle.

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <QString>
#include <QStringList>

#include "common/gbk.h"
#include "common/globals.h"
#include "connection/dispatcher.h"
#include "connection/linequeue.h"
#include "connection/vehiclestore.h"

namespace {

constexpr int kVehicles = 10000;
constexpr int kCompanies = 100;
constexpr int kRounds = 10;

// The id is "0138" followed by eight digits, so vehicle 42 becomes 013800000042.
QString terminalId(int v) { return QStringLiteral("0138%1").arg(v, 8, 10, QLatin1Char('0')); }

QStringList loginLines()
{
    QStringList lines;
    for (int c = 0; c < kCompanies; ++c)
        lines << QStringLiteral("CS_INFO %1,0,运输公司%1").arg(1000 + c);
    for (int v = 0; v < kVehicles; ++v) {
        const int c = v % kCompanies;
        // Vehicle v belongs to company 1000 + v % 100 and carries terminalId(v) in the %5 field,
        // the same id its position lines use.
        lines << QStringLiteral("CS_INFO %1,0,运输公司%1,%2,粤B%3,1390%4,%5,2024-05-01_08:00:00,0,北(0),%6,2,"
                                "0755-%3,113.%7,22.%7,司机%3,1,车主%3,137%4,80,%8路,1,x,V%3,2020-01-01,")
                     .arg(1000 + c)
                     .arg(50000 + v)
                     .arg(v, 5, 10, QLatin1Char('0'))
                     .arg(v, 7, 10, QLatin1Char('0'))
                     .arg(terminalId(v))
                     .arg(v * 3)
                     .arg(v, 6, 10, QLatin1Char('0'))
                     .arg(c);
    }
    // Ends the login data.
    lines << QStringLiteral("CS_LOGINEND");
    return lines;
}

// Recorded-looking traffic: every vehicle reports once per round, moving
// a little; the address changes every few reports, an alarm now and then.
QStringList positionLines()
{
    static const char *const kDirections[] = {"北(0)", "东北(45)", "东(90)", "东南(135)", "南(180)", "西南(225)", "西(270)", "西北(315)"};
    QStringList lines;
    lines.reserve(kVehicles * kRounds);
    for (int r = 0; r < kRounds; ++r) {
        for (int v = 0; v < kVehicles; ++v) {
            // The seconds past midnight: 8 h, plus 30 s per round, plus v % 30, so round 2 of
            // vehicle 45 is 28875 s, that is 08:01:15.
            const int secs = 8 * 3600 + r * 30 + (v % 30);
            const QString time = QStringLiteral("2024-05-01_%1:%2:%3")
                                     .arg(secs / 3600, 2, 10, QLatin1Char('0'))
                                     .arg(secs / 60 % 60, 2, 10, QLatin1Char('0'))
                                     .arg(secs % 60, 2, 10, QLatin1Char('0'));
            // Longitude steps 0.001 per vehicle inside each block of 1000, and latitude 0.01 per
            // block; each round adds 0.00011 and 0.00007.
            const QString lon = QStringLiteral("%1").arg(113.0 + (v % 1000) * 0.001 + r * 0.00011, 0, 'f', 6);
            const QString lat = QStringLiteral("%1").arg(22.0 + (v / 1000) * 0.01 + r * 0.00007, 0, 'f', 6);
            // The house number changes only every fourth round, with r / 4.
            const QString address = QStringLiteral("广东省深圳市南山区科技园南路%1号").arg(v % 500 + (r / 4) * 7);
            // An alarm is sent when (v + r) % 97 is 0.
            const QString alarm = (v + r) % 97 == 0 ? QStringLiteral("超速报警") : QStringLiteral("0");
            lines << QStringLiteral("SS_GPSPOS 粤B%1,%2,%3,%4,%5,%6,%7,%8,%9,%10,定位,%11")
                         .arg(v, 5, 10, QLatin1Char('0'))
                         .arg(terminalId(v), time, lon, lat)
                         .arg((v * 7 + r * 13) % 120)
                         .arg(QString::fromUtf8(kDirections[(v + r) % 8]))
                         .arg(v * 3 + r)
                         .arg((v + r) % 5 ? 1 : 0)
                         .arg(alarm, address);
        }
    }
    return lines;
}

struct Fleet {
    VehicleStore store;
    SessionState session;
    // Declared after store and session, so it is built after both of them.
    ServerLineDispatcher dispatcher{store, session};
    qint64 calls = 0;

    Fleet()
    {
        // Globals are reset for every fleet, so a benchmark does not inherit state from the one
        // before it.
        g::resetAll();
        g::AutoPosition = true;
        DispatchHooks &h = dispatcher.Hooks();
        // Every outward hook only counts its calls, so dispatching reaches no window or
        // connection; showPosition counts only the calls that report a change.
        h.sendCmd = [this](const QString &) { ++calls; return true; };
        h.addInfoMessage = [this](const QString &, const QString &) { ++calls; };
        h.addQuickSearchItem = [this](const QString &) { ++calls; };
        h.isRowHidden = [](const RGps &) { return false; };
        h.requestPositionText = [this](const QString &, RGps &) { ++calls; };
        h.showPosition = [this](RGps &, bool changed) { calls += changed; };
        h.showAlarm = [this](RGps &) { ++calls; };
        h.showStatusChange = [this](RGps &) { ++calls; };
        // The login state and user level are set before the login lines are sent.
        session.LoggedIn = true;
        g::UserLevel = 3;
        for (const QString &l : loginLines())
            dispatcher.DispatchServerLine(l);
        // After the login, flushing leaves no change pending when the timing starts.
        store.FlushChanges();
    }
};

const QStringList &recordedLines()
{
    // Built once at first use and shared by every benchmark.
    static const QStringList lines = positionLines();
    return lines;
}

void BM_DispatchPositions(benchmark::State &state)
{
    Fleet fleet;
    const QStringList &lines = recordedLines();
    // Ticks of 1024 lines: one time of receipt and one change report each,
    // as the connection's dispatcher timer does.
    qsizetype i = 0;
    // The value that BeginBatch returns is the one handed back to EndBatch.
    QDateTime outer = fleet.dispatcher.BeginBatch(QDateTime::currentDateTime());
    for (auto _ : state) {
        fleet.dispatcher.DispatchServerLine(lines[i]);
        if (++i == lines.size())
            i = 0;
        // The batch closes every 1024 lines, and also when i wraps to 0, because the 100,000 lines
        // are not a multiple of 1024.
        if ((i & 1023) == 0) {
            fleet.store.FlushChanges();
            fleet.dispatcher.EndBatch(outer);
            outer = fleet.dispatcher.BeginBatch(QDateTime::currentDateTime());
        }
    }
    fleet.dispatcher.EndBatch(outer);
    // Each iteration is one line.
    state.SetItemsProcessed(state.iterations());
    state.counters["lines_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["rows"] = fleet.store.RowCount();
}
BENCHMARK(BM_DispatchPositions)->MinTime(2.0);

void BM_SocketPathPositions(benchmark::State &state)
{
    Fleet fleet;
    QByteArray wire;
    for (const QString &l : recordedLines())
        wire += gbk::encode(l) + "\r\n";
    // The wire is fed in 16 KiB chunks; the last chunk before the wrap is shorter.
    constexpr qsizetype kChunk = 16 * 1024;
    LineFramer framer;
    ReceivedLineQueue queue;
    qsizetype at = 0;
    qint64 lines = 0;
    qint64 bytes = 0;
    for (auto _ : state) {
        const qsizetype n = std::min(kChunk, wire.size() - at);
        framer.feed(wire.constData() + at, n, [&](QByteArrayView line) {
            queue.append(gbk::decode(line.data(), line.size()));
        });
        // One batch per chunk, covering every line that chunk completed.
        const QDateTime outer = fleet.dispatcher.BeginBatch(QDateTime::currentDateTime());
        QString line;
        while (queue.takeFirst(line)) {
            fleet.dispatcher.DispatchServerLine(line);
            ++lines;
        }
        fleet.dispatcher.EndBatch(outer);
        fleet.store.FlushChanges();
        bytes += n;
        at += n;
        // Starts the wire again from the top once it has been used up.
        if (at == wire.size())
            at = 0;
    }
    state.SetBytesProcessed(bytes);
    state.SetItemsProcessed(lines);
    state.counters["lines_per_s"] = benchmark::Counter(double(lines), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SocketPathPositions)->MinTime(2.0);

void BM_MemoryPerVehicle(benchmark::State &state)
{
    // Copied before the first measurement, so these strings are not counted per vehicle.
    const QStringList login = loginLines();
    const QStringList &positions = recordedLines();
    double perVehicle = 0;
    for (auto _ : state) {
        // Returns free heap to the system, so that uordblks before and after measure only what the
        // fleet keeps.
        malloc_trim(0);
        const size_t before = mallinfo2().uordblks;
        {
            // Held on the heap too, so the Fleet object itself is counted.
            auto fleet = std::make_unique<Fleet>();
            for (int v = 0; v < kVehicles; ++v)
                fleet->dispatcher.DispatchServerLine(positions[v]);
            fleet->store.FlushChanges();
            const size_t after = mallinfo2().uordblks;
            // The growth in bytes divided by 10,000.
            perVehicle = double(after - before) / kVehicles;
            benchmark::DoNotOptimize(fleet->store.RowCount());
        }
    }
    state.counters["bytes_per_vehicle"] = perVehicle;
}
// A single pass, since the figure is a size and not a time.
BENCHMARK(BM_MemoryPerVehicle)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
