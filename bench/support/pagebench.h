// What the benchmarks over a real map page share: the offscreen set-up,
// waiting with the event loop running, reading a number the page works out,
// waiting for a map view's page, the probe of the event loop's stalls, and
// the memory of this process and of its page processes.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace pagebench {

// Before the QApplication is made: offscreen, and the web engine without its
// sandbox and GPU (as the tests run it).
inline void setUpOffscreen()
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
}

inline int envInt(const char *name, int fallback)
{
    return qEnvironmentVariableIsSet(name) ? qEnvironmentVariableIntValue(name) : fallback;
}

// Waits, with the event loop running, until done() or the time is up.
template <typename F>
bool waitFor(F done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Lets the event loop run for ms.
inline void pause(int ms)
{
    waitFor([] { return false; }, ms);
}

// waitFor for a check that asks the page: asked every `every` ms, so the
// asking does not keep the page busy.
template <typename F>
bool poll(F done, int ms, int every = 20)
{
    return waitFor([&] {
        if (done())
            return true;
        pause(every);
        return false;
    }, ms);
}

// Runs a script in the page and waits for its number; -1 when no answer came.
inline double pageNumber(QWebEnginePage *page, const QString &script, int ms = 30000)
{
    // The answer may come after we gave up waiting: it lands in shared state.
    struct Answer { double v = -1; bool done = false; };
    auto a = std::make_shared<Answer>();
    page->runJavaScript(script, [a](const QVariant &r) {
        a->v = r.toDouble();
        a->done = true;
    });
    waitFor([&] { return a->done; }, ms);
    return a->v;
}

// The same for a map view (anything with a `mapview` web view).
template <typename View>
double pageNumber(View *view, const QString &script, int ms = 30000)
{
    return pageNumber(view->mapview->page(), script, ms);
}

// The map view a window shows, once its page has loaded; null (and a line on
// stderr) when it is not of that kind or did not load in time.
template <typename View, typename Widget>
View *loadedMap(Widget *map, int ms = 60000)
{
    auto *view = qobject_cast<View *>(map);
    if (!view || !waitFor([&] { return view->PageLoaded == 1; }, ms)) {
        std::fprintf(stderr, "the map page did not load\n");
        return nullptr;
    }
    return view;
}

// Loads a page of its own into a web view and waits for it.
inline bool loadPage(QWebEngineView &view, const QUrl &url, int ms = 60000)
{
    bool loaded = false;
    auto c = QObject::connect(&view, &QWebEngineView::loadFinished, [&](bool ok) { loaded = ok; });
    view.load(url);
    const bool ok = waitFor([&] { return loaded; }, ms);
    QObject::disconnect(c);
    return ok;
}

// The event loop's stalls: the gaps between the turns of a short timer.
// longest() is the worst gap less the timer's own interval; gaps() keeps the
// first ones over the limit with the time they ended (for BENCH_GAPS).
class StallProbe {
public:
    explicit StallProbe(int intervalMs = 5, qint64 limitMs = 50, int keep = 20)
        : limit_(limitMs), keep_(keep)
    {
        clock_.start();
        timer_.setInterval(intervalMs);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 t = clock_.elapsed();
            const qint64 gap = t - last_;
            worst_ = std::max(worst_, gap);
            if (gap > limit_ && gaps_.size() < keep_)
                gaps_.append({t, gap});
            last_ = t;
        });
    }

    // Starts (or restarts) measuring from now.
    void start()
    {
        reset();
        timer_.start();
    }
    void stop() { timer_.stop(); }
    // Forgets the worst gap so far; the next one counts from now.
    void reset()
    {
        worst_ = 0;
        last_ = clock_.elapsed();
    }
    qint64 longest() const { return std::max<qint64>(0, worst_ - timer_.interval()); }
    qint64 now() const { return clock_.elapsed(); }
    const QList<QPair<qint64, qint64>> &gaps() const { return gaps_; }   // (ended at, gap)

    void printGaps() const
    {
        for (const auto &g : gaps_)
            std::printf("gap %lld ms ending at %lld\n", static_cast<long long>(g.second),
                        static_cast<long long>(g.first));
    }

private:
    QElapsedTimer clock_;
    QTimer timer_;
    qint64 limit_;
    int keep_;
    qint64 last_ = 0, worst_ = 0;
    QList<QPair<qint64, qint64>> gaps_;
};

// Resident memory of a process in MB, from /proc; 0 when it cannot be read.
inline double residentMb(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// The processes started under this one (the web engine's page processes).
inline QList<qint64> descendants(qint64 root)
{
    QHash<qint64, qint64> parentOf;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok)
            continue;
        QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray stat = f.readAll();
        // pid (name) state ppid ...: the name may hold blanks.
        const QList<QByteArray> rest = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        parentOf.insert(pid, rest.value(1).toLongLong());
    }
    QList<qint64> out;
    for (auto it = parentOf.cbegin(); it != parentOf.cend(); ++it) {
        for (qint64 p = it.value(), hops = 0; p > 1 && hops < 16; p = parentOf.value(p, 0), ++hops) {
            if (p == root) {
                out.append(it.key());
                break;
            }
        }
    }
    return out;
}

// The resident memory of the processes started under this one, in MB.
inline double pageProcessesMb()
{
    double mb = 0;
    for (qint64 pid : descendants(QCoreApplication::applicationPid()))
        mb += residentMb(pid);
    return mb;
}

} // namespace pagebench
