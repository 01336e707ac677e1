// Many geofences loaded and drawn on the real map page (see bench.cmake).

#include "app/startup.h"
#include "bench/support/pagebench.h"
#include "common/config.h"
#include "common/gbk.h"
#include "common/globals.h"
#include "common/services.h"
#include "maps/frmwyditu.h"
#include "shell/frmmain.h"
#include "shell/mapcoordinator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

using namespace pagebench;

// The geofence reply: rectangles, circles, polygons and routes in turn,
// spread over central China.
QByteArray geofenceReply(int count)
{
    // The XML declares GBK and is turned into GBK bytes at the end, so the declaration matches the
    // bytes sent.
    QString x = QStringLiteral("<?xml version=\"1.0\" encoding=\"GBK\"?><Root><body>");
    for (int i = 0; i < count; ++i) {
        // There are 100 fences to a row, 0.08 degrees apart, and the rows are 0.15 degrees apart;
        // fence 250 starts at 112.0, 30.3.
        const double lon = 108.0 + (i % 100) * 0.08, lat = 30.0 + (i / 100) * 0.15;
        // Each point is written as "lon,lat;" with five decimals.
        auto pt = [](double a, double b) { return QString::number(a, 'f', 5) + u',' + QString::number(b, 'f', 5) + u';'; };
        // The type cycles 0, 1, 2, 3 and is also sent as areatype, so the four shapes come in
        // equal shares.
        const int type = i % 4;
        QString points;
        switch (type) {
        case 0: points = pt(lon, lat + 0.05) + pt(lon + 0.05, lat); break;
        // For type 1 the list begins with the value 2000 and then one point.
        case 1: points = QStringLiteral("2000;") + pt(lon, lat); break;
        case 2: points = pt(lon, lat) + pt(lon + 0.03, lat + 0.05) + pt(lon + 0.06, lat) + pt(lon + 0.03, lat - 0.02); break;
        default: points = pt(lon, lat) + pt(lon + 0.02, lat + 0.02) + pt(lon + 0.05, lat + 0.01); break;
        }
        x += QStringLiteral("<row><areaid>%1</areaid><areatype>%2</areatype><alarmtype>3</alarmtype>"
                            "<areaname>围栏%1</areaname><points>%3</points><speed>60</speed><speedtime>10</speedtime>"
                            "<starttime>000000000000</starttime><endtime>000000000000</endtime></row>")
                 .arg(i + 1)
                 .arg(type)
                 .arg(points);
    }
    x += QStringLiteral("</body></Root>");
    return gbk::encode(x);
}

} // namespace

int main(int argc, char **argv)
{
    setUpOffscreen();
    RegisterPageSchemes();
    QApplication app(argc, argv);
    // The optional first argument is the fence count, at least 1, with a default of 5000.
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 5000;

    // The query server: answers every request with the geofences and notes
    // when the reply went out.
    const QByteArray body = geofenceReply(count);
    StallProbe probe;
    qint64 repliedAt = -1;
    QTcpServer server;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *s = server.nextPendingConnection()) {
            QObject::connect(s, &QTcpSocket::readyRead, s, [&, s] {
                // The reply goes out once per socket: only on a read that holds the blank line
                // ending the request headers, and never again once "answered" is set.
                if (!s->readAll().contains("\r\n\r\n") || s->property("answered").toBool())
                    return;
                s->setProperty("answered", true);
                s->write("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\nContent-Length: "
                         + QByteArray::number(body.size()) + "\r\n\r\n" + body);
                s->flush();
                // Stamped after the flush; every time this program reports is measured from here.
                repliedAt = probe.now();
                s->disconnectFromHost();
            });
            // Each socket deletes itself once the client has disconnected.
            QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        }
    });
    // Port 0 takes any free port, which is read back through serverPort when building QueryUrl.
    server.listen(QHostAddress::LocalHost, 0);

    QTemporaryDir dir;
    // The app dir is set to the temporary directory before ResetConfigFiles, so the config files
    // written go there.
    svc::setAppDir(dir.path() + QLatin1Char('/'));
    ResetConfigFiles();
    Tfrmmain w;
    w.resize(1400, 900);
    w.Map->SwitchMapView(0);
    w.show();
    auto *view = loadedMap<Tfrmwyditu>(w.Map->CurrentMap);
    // If no map page of that kind was loaded, the program stops with 1.
    if (!view)
        return 1;
    pause(1000);

    // Set only after the window is built, and before LoadAreasToMap, which is what makes the
    // query.
    g::QueryUrl = QStringLiteral("http://127.0.0.1:%1/dbserver/QueryServer").arg(server.serverPort());
    g::LoginUser = QStringLiteral("bench");
    g::LoginPassword = QStringLiteral("bench");

    // Drawn: the page holds every geofence and has painted them.
    const QString drawn = QStringLiteral("areasDrawn()");
    probe.start();
    w.Map->LoadAreasToMap();
    qint64 loadedAt = -1;
    // Connected after the load has started, so only an emission after LoadAreasToMap returns is
    // counted.
    QObject::connect(&w, &Tfrmmain::mapAreasLoaded, [&] { loadedAt = probe.now(); });
    // Gives up with 1 if the load is not reported within 60 s.
    if (!waitFor([&] { return loadedAt >= 0; }, 60000)) {
        std::fprintf(stderr, "the geofences were not loaded\n");
        return 1;
    }
    // Polled every 20 ms.
    qint64 drawnAt = -1;
    waitFor([&] {
        // The page is asked for areasDrawn() and compared with the number of fences sent.
        if (pageNumber(view, drawn) >= count) {
            drawnAt = probe.now();
            return true;
        }
        pause(20);
        return false;
    }, 60000);
    probe.stop();
    std::printf("%d geofences (\"Q022\") on the 51 map page, offscreen\n", count);
    std::printf("  reply read and handed to the page: %lld ms after the reply\n", loadedAt - repliedAt);
    // drawnAt stays at -1 when the 60 s wait ran out before every fence was drawn.
    if (drawnAt < 0)
        std::printf("  not all drawn within 60 s\n");
    else
        std::printf("  all drawn on the page:             %lld ms after the reply (target within 1000 ms)\n",
                    drawnAt - repliedAt);
    std::printf("  longest event-loop stall:          %lld ms (target at most 50 ms)\n", probe.longest());
    // Setting BENCH_GAPS also prints the gaps that the probe recorded.
    if (qEnvironmentVariableIsSet("BENCH_GAPS"))
        probe.printGaps();
    return 0;
}
