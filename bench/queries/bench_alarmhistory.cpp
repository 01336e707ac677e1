// The alarm history window over a large recorded history: see bench.cmake.

#include "common/globals.h"
#include "records/queries/frmalarminfoqy.h"
#include "support/fakeservices.h"
#include "support/standinprocess.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <ctime>

namespace {

// Reads resident memory in bytes from the second field of /proc/self/statm, counted as 4,096-byte
// pages. Returns 0 when the file cannot be read or has fewer than two fields.
qint64 residentBytes()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts.at(1).toLongLong() * 4096 : 0;
}

// The longest gap between two turns of the event loop while it runs, and
// how much of it the thread itself worked (the rest is the machine's other
// load keeping it off a processor).
class StallMeter : public QObject {
public:
    // A zero-interval timer fires on every turn of the event loop once it has no other work, so
    // the gap between two firings is how long that turn took.
    StallMeter()
    {
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] {
            const qint64 now = clock_.nsecsElapsed();
            const qint64 cpu = threadCpuNs();
            // last_ is -1 right after start, which skips the first firing because it has no
            // earlier turn to measure from. Thread CPU time is kept only for the gap that sets a
            // new longest, so workedMs always belongs to that gap: an 80 ms gap with 60 ms of CPU
            // means 20 ms off a processor.
            if (last_ >= 0 && now - last_ > longest_) {
                longest_ = now - last_;
                longestCpu_ = cpu - lastCpu_;
            }
            last_ = now;
            lastCpu_ = cpu;
        });
    }
    // Resets all figures, so a meter can be restarted. main calls this from replyReceived, which
    // means only the time after the reply arrives is measured.
    void start()
    {
        longest_ = 0;
        longestCpu_ = 0;
        last_ = -1;
        clock_.start();
        timer_.start();
    }
    // Stops the timer and returns the longest gap in ms. The result is 0 if the timer did not fire
    // twice after start.
    double stopMs()
    {
        timer_.stop();
        return longest_ / 1e6;
    }
    double workedMs() const { return longestCpu_ / 1e6; }

private:
    // Returns the CPU time consumed by the calling thread only, in nanoseconds, so other threads'
    // work is not counted as the event loop's.
    static qint64 threadCpuNs()
    {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    }

    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = -1;
    qint64 lastCpu_ = 0;
    qint64 longest_ = 0;
    qint64 longestCpu_ = 0;
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString db = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/velmora-bench-history.sqlite");
    const QString standin = QStringLiteral(VELMORA_STANDIN_PATH);
    if (!QFileInfo::exists(db)) {
        std::printf("seeding 30 days of 1,000 vehicles into %s (once; a few minutes)\n", qPrintable(db));
        std::fflush(stdout);
        // execute blocks until the seeding process exits. Any nonzero code ends the bench,
        // including Qt's -2 for a process that could not start and -1 for one that crashed.
        const int rc = QProcess::execute(standin, {"--db", db, "--vehicles", "1000", "--history-days", "30",
                                                   "--history-step", "600", "--seed-only", "--quiet"});
        if (rc != 0) {
            std::fprintf(stderr, "seeding failed\n");
            return 1;
        }
    }
    qputenv("VELMORA_STANDIN", standin.toLocal8Bit());
    StandInProcess server;
    if (!server.start(db, {"--rate", "0.01"})) {
        std::fprintf(stderr, "the stand-in did not start\n");
        return 1;
    }
    auto prompts = std::make_shared<FakePrompts>();
    svc::setPrompts(prompts);
    g::LoginUser = QStringLiteral("admin");
    g::LoginPassword = QStringLiteral("123456");
    // serverUrl ignores its argument and always returns a template whose %s fields are filled in
    // elsewhere; both URLs use the port the started server reports.
    const QString base = QStringLiteral("http://127.0.0.1:%1/dbserver/").arg(server.httpPort);
    QueryHost host;
    host.serverUrl = [base](const QString &) { return base + QStringLiteral("StatAlarm?carno=%s&st=%s&et=%s&user=%s"); };
    host.queryUrl = [base] { return base + QStringLiteral("QueryServer"); };
    QueryHost::setCurrent(host);

    Tfrmalarminfoqy w;
    w.resize(1400, 900);
    w.show();
    // Every kind, records, over the last 31 days.
    w.CheckBox1->setChecked(false);
    w.chk1->setChecked(false);
    w.chk1Click();
    const QDateTime end = QDateTime::currentDateTime();
    w.dtp1->setDate(end.date().addDays(-31));
    w.dtp2->setDateTime(end);
    w.dtp3->setDate(end.date());
    w.dtp4->setDateTime(end);
    // The operator clicks on a window already on screen.
    QEventLoop shown;
    // A 300 ms local loop lets the window be shown and painted before the first click.
    QTimer::singleShot(300, &shown, &QEventLoop::quit);
    shown.exec();

    // All three rounds use the same window, so later rounds run with whatever the earlier rounds
    // left in it.
    for (int round = 0; round < 3; ++round) {
        StallMeter stalls;
        QElapsedTimer clock;
        qint64 replyAt = -1;
        qint64 replyBytes = 0;
        // replyAt marks the point that splits server time from client time. The stall meter starts
        // here, so it covers reading and filling, not the wait for the server.
        QObject::connect(&w, &TQueryWindow::replyReceived, &w, [&](qint64 bytes) {
            replyAt = clock.nsecsElapsed();
            replyBytes = bytes;
            stalls.start();
        });
        const qint64 memBefore = residentBytes();
        QEventLoop loop;
        bool ok = false;
        // Kept in c and disconnected after the round, because the lambda captures this round's
        // loop and locals. replyReceived is disconnected below for the same reason.
        auto c = QObject::connect(&w, &TQueryWindow::searchFinished, &loop, [&](bool done) {
            ok = done;
            loop.quit();
        });
        clock.start();
        w.btn1Click();
        loop.exec();
        QObject::disconnect(c);
        const qint64 filledAt = clock.nsecsElapsed();
        const double stallMs = stalls.stopMs();
        QElapsedTimer sortClock;
        sortClock.start();
        w.model()->sortByText(1, Qt::AscendingOrder);
        app.processEvents();
        const double sortMs = sortClock.nsecsElapsed() / 1e6;
        const int rows = w.model()->rowCount();
        // Taken after the sort, so the growth divided by the row count includes the sort's
        // allocations and anything else allocated since memBefore.
        const qint64 memAfter = residentBytes();
        QObject::disconnect(&w, &TQueryWindow::replyReceived, nullptr, nullptr);

        QTemporaryDir dir;
        // The prompts object installed with svc::setPrompts is given the CSV path before the
        // export runs. The file's size is read back afterwards, and the temporary directory is
        // removed at the end of the round.
        prompts->fileNames = {dir.filePath(QStringLiteral("alarms.csv"))};
        QElapsedTimer exportClock;
        exportClock.start();
        w.sptbxtm2Click();
        const double exportMs = exportClock.nsecsElapsed() / 1e6;
        const qint64 csvBytes = QFileInfo(dir.filePath(QStringLiteral("alarms.csv"))).size();

        std::printf("round %d: %s, %d rows, reply %.1f MB\n", round + 1, ok ? "ok" : "FAILED", rows, replyBytes / 1e6);
        std::printf("  click to reply          %8.1f ms (the service builds and sends the reply)\n", replyAt / 1e6);
        std::printf("  reply to filled list    %8.1f ms\n", (filledAt - replyAt) / 1e6);
        std::printf("  sort by plate           %8.1f ms\n", sortMs);
        // The sum of the fill time and the sort time measured above, not a separate measurement.
        std::printf("  reply to sorted list    %8.1f ms\n", (filledAt - replyAt) / 1e6 + sortMs);
        std::printf("  longest stall (reading) %8.1f ms (%.1f ms of it the event loop's own work)\n", stallMs,
                    stalls.workedMs());
        std::printf("  memory per row          %8.0f bytes (resident growth %.1f MB)\n",
                    rows > 0 ? double(memAfter - memBefore) / rows : 0.0, (memAfter - memBefore) / 1e6);
        std::printf("  CSV export              %8.1f ms (%.1f MB)\n", exportMs, csvBytes / 1e6);
        std::fflush(stdout);
    }
    return 0;
}
