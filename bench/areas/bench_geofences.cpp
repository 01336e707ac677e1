// Many geofences loaded and drawn on the real map page (see bench.cmake).

#include "app/startup.h"
#include "common/config.h"
#include "common/gbk.h"
#include "common/globals.h"
#include "common/services.h"
#include "maps/frmwyditu.h"
#include "monitor/frmmain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>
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

// The geofence reply: rectangles, circles, polygons and routes in turn,
// spread over central China.
QByteArray geofenceReply(int count)
{
    QString x = QStringLiteral("<?xml version=\"1.0\" encoding=\"GBK\"?><Root><body>");
    for (int i = 0; i < count; ++i) {
        const double lon = 108.0 + (i % 100) * 0.08, lat = 30.0 + (i / 100) * 0.15;
        auto pt = [](double a, double b) { return QString::number(a, 'f', 5) + u',' + QString::number(b, 'f', 5) + u';'; };
        const int type = i % 4;
        QString points;
        switch (type) {
        case 0: points = pt(lon, lat + 0.05) + pt(lon + 0.05, lat); break;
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
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
    RegisterPageSchemes();
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 5000;

    // The query server: answers every request with the geofences and notes
    // when the reply went out.
    const QByteArray body = geofenceReply(count);
    QElapsedTimer clock;
    clock.start();
    qint64 repliedAt = -1;
    QTcpServer server;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *s = server.nextPendingConnection()) {
            QObject::connect(s, &QTcpSocket::readyRead, s, [&, s] {
                if (!s->readAll().contains("\r\n\r\n") || s->property("answered").toBool())
                    return;
                s->setProperty("answered", true);
                s->write("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\nContent-Length: "
                         + QByteArray::number(body.size()) + "\r\n\r\n" + body);
                s->flush();
                repliedAt = clock.elapsed();
                s->disconnectFromHost();
            });
            QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        }
    });
    server.listen(QHostAddress::LocalHost, 0);

    QTemporaryDir dir;
    svc::setAppDir(dir.path() + QLatin1Char('/'));
    ResetConfigFiles();
    Tfrmmain w;
    w.resize(1400, 900);
    w.SwitchMapView(0);
    w.show();
    auto *view = qobject_cast<Tfrmwyditu *>(w.CurrentMap);
    if (!view || !waitFor([&] { return view->PageLoaded == 1; }, 60000)) {
        std::fprintf(stderr, "the map page did not load\n");
        return 1;
    }
    waitFor([] { return false; }, 1000);

    g::QueryUrl = QStringLiteral("http://127.0.0.1:%1/dbserver/QueryServer").arg(server.serverPort());
    g::LoginUser = QStringLiteral("bench");
    g::LoginPassword = QStringLiteral("bench");

    // The event loop's longest stall: the largest gap between the turns of
    // a 1 ms timer.
    qint64 lastTick = clock.elapsed(), worstGap = 0;
    bool measuring = false;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        if (measuring)
            worstGap = std::max(worstGap, now - lastTick);
        lastTick = now;
    });
    ticker.start();

    const QString counter = QStringLiteral("(typeof areaLayers === 'object' ? Object.keys(areaLayers).length"
                                           " : overlayCount())");
    const double before = pageNumber(view, counter);
    measuring = true;
    lastTick = clock.elapsed();
    w.LoadAreasToMap();
    qint64 loadedAt = -1;
    QObject::connect(&w, &Tfrmmain::mapAreasLoaded, [&] { loadedAt = clock.elapsed(); });
    if (!waitFor([&] { return loadedAt >= 0; }, 60000)) {
        std::fprintf(stderr, "the geofences were not loaded\n");
        return 1;
    }
    // Drawn: the page holds every geofence. Polled every 20 ms.
    qint64 drawnAt = -1;
    waitFor([&] {
        if (pageNumber(view, counter) - before >= count) {
            drawnAt = clock.elapsed();
            return true;
        }
        waitFor([] { return false; }, 20);
        return false;
    }, 60000);
    measuring = false;
    std::printf("%d geofences (\"Q022\") on the 51 map page, offscreen\n", count);
    std::printf("  reply read and handed to the page: %lld ms after the reply\n", loadedAt - repliedAt);
    if (drawnAt < 0)
        std::printf("  not all drawn within 60 s\n");
    else
        std::printf("  all drawn on the page:             %lld ms after the reply (target within 1000 ms)\n",
                    drawnAt - repliedAt);
    std::printf("  longest event-loop stall:          %lld ms (target at most 50 ms)\n", worstGap);
    return 0;
}
