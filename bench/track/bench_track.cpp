// Track download, drawing and playback under load (see bench.cmake).

#include "app/startup.h"
#include "common/filehelpers.h"
#include "common/globals.h"
#include "common/services.h"
#include "maps/frmwyditu.h"
#include "maps/ntuwgs.h"
#include "maps/track/frmhistorlocus.h"
#include "monitor/qmzautodropcombobox.h"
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

double pageNumber(Tfrmwyditu *view, const QString &script)
{
    struct Answer { double v = -1; bool done = false; };
    auto a = std::make_shared<Answer>();
    view->mapview->page()->runJavaScript(script, [a](const QVariant &r) {
        a->v = r.toDouble();
        a->done = true;
    });
    waitFor([&] { return a->done; }, 30000);
    return a->v;
}

// Writes `points` positions of the first vehicle, one every 6 s up to now,
// always moving. Returns the plate.
QString writeTrack(const QString &dbPath, int points, QDateTime &first)
{
    QString plate;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench"));
        db.setDatabaseName(dbPath);
        if (!db.open())
            return {};
        QSqlQuery v(db);
        if (!v.exec(QStringLiteral("SELECT terminal_id, plate, lon, lat FROM vehicles ORDER BY id LIMIT 1")) || !v.next())
            return {};
        const QString tid = v.value(0).toString();
        plate = v.value(1).toString();
        double lon = v.value(2).toDouble(), lat = v.value(3).toDouble();
        if (lon <= 0 || lat <= 0)
            lon = 116.4, lat = 39.9;
        db.transaction();
        QSqlQuery q(db);
        q.prepare(QStringLiteral("INSERT INTO history (terminal_id, plate, gps_time, lon, lat, speed, direction, mileage,"
                                 " acc, alarm, status, address, fuel, kind) VALUES (?,?,?,?,?,?,?,?,1,'','行驶','',NULL,'SS_GPSPOS')"));
        first = QDateTime::currentDateTime().addSecs(-qint64(points) * 6 - 60);
        double mileage = 1000;
        for (int i = 0; i < points; ++i) {
            const double heading = std::fmod(i * 0.7, 360.0);
            const double speed = 30 + (i % 50);
            lon += std::sin(heading * M_PI / 180) * speed / 3600 * 6 / 90;
            lat += std::cos(heading * M_PI / 180) * speed / 3600 * 6 / 111;
            mileage += speed / 600;
            q.addBindValue(tid);
            q.addBindValue(plate);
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

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
    if (qEnvironmentVariableIsEmpty("VELMORA_STANDIN"))
        qputenv("VELMORA_STANDIN", VELMORA_STANDIN_EXE);
    RegisterPageSchemes();
    QApplication app(argc, argv);
    const int points = argc > 1 ? std::max(100, atoi(argv[1])) : 100000;
    const int playSeconds = argc > 2 ? std::max(1, atoi(argv[2])) : 10;

    QTemporaryDir dir;
    svc::setAppDir(dir.path() + QLatin1Char('/'));
    const QString dbPath = dir.filePath(QStringLiteral("standin.sqlite"));
    const QStringList standinArgs{QStringLiteral("--history-max"), QString::number(points * 3)};
    // First start makes and seeds the file; the track is written while the
    // service is down.
    {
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
    StandInProcess standin;
    if (!standin.start(dbPath, standinArgs)) {
        std::fprintf(stderr, "the stand-in did not start again\n");
        return 1;
    }
    g::LoginUser = QStringLiteral("admin");
    g::LoginPassword = QStringLiteral("123456");
    g::ServerSettings.add(QStringLiteral("historyurltext"),
                          QStringLiteral("http://127.0.0.1:%1/dbserver/historyurltext?car=%s&st=%s&et=%s").arg(standin.httpPort));

    // The map page in the program folder, as the main window unpacks it.
    QByteArray archive = LoadResource(QStringLiteral("MAP"), QStringLiteral("MYDB"));
    QBuffer buf(&archive);
    buf.open(QIODevice::ReadOnly);
    UnpackFileArchive(&buf, svc::appDir() + QStringLiteral("res/map/"));
    NtuWGS = new TNtuWGS(QByteArray());

    TfrmhistorLocus w(0);
    w.resize(1400, 900);
    w.show();
    auto *view = qobject_cast<Tfrmwyditu *>(w.TrackMap);
    if (!view || !waitFor([&] { return view->PageLoaded == 1; }, 60000)) {
        std::fprintf(stderr, "the map page did not load\n");
        return 1;
    }

    QElapsedTimer clock;
    clock.start();
    qint64 lastTick = 0, maxGap = 0;
    QList<QPair<qint64, qint64>> gaps;   // (when, gap), for BENCH_GAPS
    QTimer probe;
    probe.setInterval(5);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 t = clock.elapsed();
        maxGap = std::max(maxGap, t - lastTick);
        if (t - lastTick > 50 && gaps.size() < 20)
            gaps.append({t, t - lastTick});
        lastTick = t;
    });

    // Search: download, reading, drawing of the whole route.
    qint64 downloaded = -1, loaded = -1;
    QObject::connect(&w, &TfrmhistorLocus::downloadFinished, [&] { downloaded = clock.elapsed(); });
    QObject::connect(&w, &TfrmhistorLocus::searchFinished, [&] { loaded = clock.elapsed(); });
    w.cbb1->setCurrentText(plate);
    w.SetPeriod(first.addSecs(-60), QDateTime::currentDateTime());
    const double before = pageNumber(view, QStringLiteral("overlayCount()"));
    lastTick = clock.elapsed();
    probe.start();
    const qint64 asked = clock.elapsed();
    w.query1->click();
    waitFor([&] { return loaded >= 0; }, 300000);
    waitFor([&] { return pageNumber(view, QStringLiteral("overlayCount()")) > before; }, 60000);
    const qint64 drawn = clock.elapsed();
    const qint64 searchStall = maxGap - 5;
    std::printf("track: %zu points of %s\n", w.Rows().size(), qPrintable(plate));
    std::printf("search: download %lld ms, reading %lld ms, whole route drawn %lld ms after the download ended "
                "(target < 1000; the window's draw timer ticks every 500 ms)\n",
                static_cast<long long>(downloaded - asked), static_cast<long long>(loaded - downloaded),
                static_cast<long long>(drawn - downloaded));
    std::printf("search: longest event-loop stall %lld ms (target < 50)\n", static_cast<long long>(searchStall));
    if (qEnvironmentVariableIsSet("BENCH_GAPS")) {
        std::printf("asked at %lld, downloaded %lld, read %lld, drawn %lld\n", static_cast<long long>(asked),
                    static_cast<long long>(downloaded), static_cast<long long>(loaded), static_cast<long long>(drawn));
        for (const auto &g : gaps)
            std::printf("gap %lld ms ending at %lld\n", static_cast<long long>(g.second), static_cast<long long>(g.first));
    }

    // Playback at the smallest interval.
    w.edt1->setText(QStringLiteral("0"));
    int steps = 0;
    QObject::connect(w.tmr1, &QTimer::timeout, [&] { ++steps; });
    maxGap = 0;
    lastTick = clock.elapsed();
    const double overlaysBefore = pageNumber(view, QStringLiteral("overlayCount()"));
    QElapsedTimer play;
    play.start();
    w.btn1->click();
    waitFor([] { return false; }, playSeconds * 1000);
    w.btn2->click();
    const double playedMs = double(play.elapsed());
    const qint64 playStall = maxGap - 5;
    // How long the page needs to show every step made.
    QElapsedTimer catchUp;
    catchUp.start();
    const double wanted = overlaysBefore + 3.0 * steps;   // segment, arrow, symbol per step
    double shown = 0;
    waitFor([&] { return (shown = pageNumber(view, QStringLiteral("overlayCount()"))) >= wanted; }, 60000);
    probe.stop();
    std::printf("playback: interval %d ms, %d steps in %.0f ms (%.1f steps/s, %.1f ms a step; %.0f expected)\n",
                w.tmr1->interval(), steps, playedMs, steps * 1000.0 / playedMs, playedMs / std::max(1, steps),
                playedMs / w.tmr1->interval());
    std::printf("playback: page showed every step %lld ms after the pause (%.0f of %.0f overlays)\n",
                static_cast<long long>(catchUp.elapsed()), shown - overlaysBefore, wanted - overlaysBefore);
    std::printf("playback: longest event-loop stall %lld ms (target < 50)\n", static_cast<long long>(playStall));
    w.btn5->click();
    return 0;
}
