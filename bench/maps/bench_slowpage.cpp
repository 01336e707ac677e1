// A web map whose page falls behind (see bench.cmake).

#include "app/startup.h"
#include "bench/support/pagebench.h"
#include "common/filehelpers.h"
#include "common/globals.h"
#include "common/services.h"
#include "connection/rgps.h"
#include "maps/frmwyditu.h"
#include "maps/ntuwgs.h"

#include <QApplication>
#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <vector>

using namespace pagebench;

int main(int argc, char **argv)
{
    setUpOffscreen();
    RegisterPageSchemes();
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? qMax(2, atoi(argv[1])) : 20;
    const int vehicles = envInt("BENCH_VEHICLES", 5000);
    const int burnMs = envInt("BENCH_BURN_MS", 150);
    // A sample is printed about twelve times a run, at least once a second: 20 s gives 1 s and 120
    // s gives 10 s.
    const int reportEvery = qMax(1, seconds / 12);

    QTemporaryDir dir;
    svc::setAppDir(dir.path() + QLatin1Char('/'));
    // The map pages are unpacked into res/map under the temporary app dir.
    QByteArray archive = LoadResource(QStringLiteral("MAP"), QStringLiteral("MYDB"));
    QBuffer buf(&archive);
    if (!buf.open(QIODevice::ReadOnly))
        return 1;
    UnpackFileArchive(&buf, svc::appDir() + QStringLiteral("res/map/"));
    NtuWGS = new TNtuWGS(QByteArray());   // no offsets: page coordinates equal WGS-84

    Tfrmwyditu view;
    view.resize(1200, 800);
    view.show();
    // Gives up with 1 if the page has not loaded within 60 s.
    if (!waitFor([&] { return view.PageLoaded == 1; }, 60000)) {
        std::fprintf(stderr, "the map page did not load\n");
        return 1;
    }
    // The page spends burnMs on every script that hands it markers (the
    // first list of a script burns; the rest of that script does not).
    pageNumber(&view, QStringLiteral(
        "window.burnt = false; window.scripts = 0; var applyList = addpoiBatch;"
        "addpoiBatch = function (l) { if (!burnt) { burnt = true; scripts++;"
        " queueMicrotask(function () { burnt = false; });"
        " var end = performance.now() + %1; while (performance.now() < end) {} }"
        " return applyList(l); }; 1").arg(burnMs));

    const double centres[][2] = {{116.40, 39.90}, {121.47, 31.23}, {113.26, 23.13}, {104.07, 30.57}, {114.30, 30.59}};
    const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    std::vector<RGps> rows(vehicles);
    for (int i = 0; i < vehicles; ++i) {
        RGps &r = rows[i];
        const auto &c = centres[i % 5];
        r.TerminalId = QStringLiteral("T%1").arg(100000 + i);
        r.PlateNo = QStringLiteral("京A%1").arg(10000 + i);
        // Vehicles are spread on a grid around their centre: 0.004 degrees times i % 97 east and
        // 0.003 times i % 89 north.
        r.Lon = QString::number(c[0] + (i % 97) * 0.004, 'f', 6);
        r.Lat = QString::number(c[1] + (i % 89) * 0.003, 'f', 6);
        r.Speed = 40;
        r.Direction = QStringLiteral("东(90)");
        r.AlarmText = QStringLiteral("正常");
        r.GpsTime = now;
        r.Address = QStringLiteral("某某区某某路%1号").arg(i);
        r.CompanyName = QStringLiteral("运输公司");
    }

    std::printf("slowed page: %d ms per script; %d vehicles reporting once a second; %d s\n", burnMs, vehicles,
                seconds);
    std::printf("%6s %8s %9s %11s %8s %11s %11s\n", "time s", "calls", "markers", "script kB", "running",
                "client MB", "pages MB");
    QElapsedTimer clock;
    clock.start();
    auto sample = [&] {
        // script kB counts two bytes for each UTF-16 character waiting.
        const TWebMapView::TWaitingWork w = view.WaitingWork();
        std::printf("%6.0f %8lld %9lld %11.0f %8s %11.0f %11.0f\n", clock.elapsed() / 1000.0,
                    static_cast<long long>(w.calls), static_cast<long long>(w.vehicles), w.chars * 2 / 1024.0,
                    w.running ? "yes" : "no", residentMb(QCoreApplication::applicationPid()), pageProcessesMb());
        std::fflush(stdout);
    };

    // Every 100 ms a tenth of the fleet reports a step east.
    int next = 0;
    qint64 reports = 0;
    QTimer mover;
    mover.setInterval(100);
    QObject::connect(&mover, &QTimer::timeout, [&] {
        for (int k = 0; k < vehicles / 10; ++k) {
            RGps &r = rows[next];
            next = (next + 1) % vehicles;
            // Each report moves the vehicle 0.0001 degrees east.
            r.Lon = QString::number(r.Lon.toDouble() + 0.0001, 'f', 6);
            view.ShowVehicle(&r, false, true);
            ++reports;
        }
    });
    QTimer reporter;
    reporter.setInterval(reportEvery * 1000);
    QObject::connect(&reporter, &QTimer::timeout, sample);
    sample();
    mover.start();
    reporter.start();
    pause(seconds * 1000);
    mover.stop();
    reporter.stop();
    sample();

    // The load has stopped. A probe handed to the page now runs after
    // whatever was handed over before it: the time it takes to come back is
    // the work that had piled up in the page.
    QElapsedTimer catchUp;
    catchUp.start();
    // Allowed up to 600 s; a result other than 1 is printed as NOT.
    const double probe = pageNumber(&view, QStringLiteral("1"), 600000);
    std::printf("a probe handed to the page when the load stopped came back %s%lld ms later\n",
                probe == 1 ? "" : "(NOT) ", static_cast<long long>(catchUp.elapsed()));
    catchUp.restart();
    // Idle means no script running and no calls or vehicles still waiting.
    const bool idle = waitFor([&] {
        const TWebMapView::TWaitingWork w = view.WaitingWork();
        return !w.running && w.calls == 0 && w.vehicles == 0;
    }, 600000);
    std::printf("load stopped after %lld reports; the page caught up %s %lld ms later\n",
                static_cast<long long>(reports), idle ? "" : "NOT", static_cast<long long>(catchUp.elapsed()));
    sample();

    // Every vehicle at its last position?
    const double scripts = pageNumber(&view, QStringLiteral("scripts"), 600000);
    // Both values are shared with the callback, so they stay alive even if the answer arrives
    // after waitFor gives up.
    auto positions = std::make_shared<QString>();
    auto answered = std::make_shared<bool>(false);
    view.mapview->page()->runJavaScript(
        QStringLiteral("JSON.stringify(Object.keys(vehicleMarkers).map(function (id) {"
                       " var m = markerInfo(id); return [id, m.x, m.y]; }))"),
        [positions, answered](const QVariant &v) {
            *positions = v.toString();
            *answered = true;
        });
    waitFor([&] { return *answered; }, 600000);
    QHash<QString, QPair<double, double>> drawn;
    // The answer is a JSON array of [id, x, y] entries, one for each marker.
    for (const QJsonValue &v : QJsonDocument::fromJson(positions->toUtf8()).array()) {
        const QJsonArray a = v.toArray();
        drawn.insert(a.at(0).toString(), {a.at(1).toDouble(), a.at(2).toDouble()});
    }
    int atLast = 0;
    for (const RGps &r : rows) {
        const auto it = drawn.constFind(r.TerminalId);
        // A match allows 2e-5 degrees of difference, since the positions were written with six
        // decimals.
        if (it != drawn.constEnd() && qAbs(it->first - r.Lon.toDouble()) < 2e-5
            && qAbs(it->second - r.Lat.toDouble()) < 2e-5)
            ++atLast;
    }
    std::printf("the page ran %.0f marker scripts (%.1f a second of load)\n", scripts, scripts / seconds);
    std::printf("%d of %d vehicles drawn at their last position\n", atLast, vehicles);
    // The program exits with 2 if any vehicle is missing or not at its last position.
    return atLast == vehicles ? 0 : 2;
}
