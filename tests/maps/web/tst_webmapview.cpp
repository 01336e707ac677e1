// The 51 map view with its real page, unpacked from the web-map archive into
// a temporary program folder: a vehicle reaches the page, a drawn shape and a
// selection rectangle come back to the owner, and the page survives both.

#include "app/startup.h"
#include "common/filehelpers.h"
#include "common/globals.h"
#include "common/services.h"
#include "connection/rgps.h"
#include "maps/frmwyditu.h"
#include "maps/ntuwgs.h"

#include <QApplication>
#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtTest>

#include <csignal>
#include <memory>
#include <vector>

#include <sys/types.h>

namespace {

RGps movingVehicle(const QString &id, const QString &lon, const QString &lat)
{
    RGps r;
    r.TerminalId = id;
    r.PlateNo = id;
    r.Lon = lon;
    r.Lat = lat;
    r.Speed = 30;
    r.Direction = QStringLiteral("东(90)");
    r.AlarmText = QStringLiteral("正常");
    r.GpsTime = svc::now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return r;
}

} // namespace

class TstWebMapView : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void pageRoundTrip();
    void reloadKeepsWhatTheNewPageNeeds();
    void reloadKeepsEveryTrailPoint();
    void homeShowsWholeCountry();
    void doubleClickEndsShapeOnce_data();
    void doubleClickEndsShapeOnce();
    void foreignPageGetsNoCalls();
    void largeBurstReachesPageInOrder();
    void trailPointsDrawnAtOnce();
    void iconsCopiedAsFilled_data();
    void iconsCopiedAsFilled();
    void longLineDrawnInSight();
    void emptyLayersFollowTheMap();
    void slowPageGetsOneScriptAtATime();
    void busyPageIsHandedLatestMarkers();
    void markerAfterRemovalStays_data();
    void markerAfterRemovalStays();
    void crashedPageComesBack();

private:
    QVariant eval(Tfrmwyditu &view, const QString &script);
    QJsonObject marker(Tfrmwyditu &view, const QString &id);

    QTemporaryDir dir_;
};

QVariant TstWebMapView::eval(Tfrmwyditu &view, const QString &script)
{
    // The answer may come after the wait gave up: it lands in shared state.
    auto result = std::make_shared<QVariant>();
    auto done = std::make_shared<bool>(false);
    view.mapview->page()->runJavaScript(script, [result, done](const QVariant &v) {
        *result = v;
        *done = true;
    });
    if (!QTest::qWaitFor([&] { return *done; }, 20000))
        return {};
    return *result;
}

QJsonObject TstWebMapView::marker(Tfrmwyditu &view, const QString &id)
{
    const QString json = eval(view, QStringLiteral("JSON.stringify(markerInfo(%1))")
                                        .arg(QString::fromUtf8(QJsonDocument(QJsonArray{id}).toJson(QJsonDocument::Compact)).mid(1).chopped(1)))
                             .toString();
    return QJsonDocument::fromJson(json.toUtf8()).object();
}

void TstWebMapView::initTestCase()
{
    QVERIFY(dir_.isValid());
    svc::setAppDir(dir_.path() + QLatin1Char('/'));
    QByteArray bytes = LoadResource(QStringLiteral("MAP"), QStringLiteral("MYDB"));
    QVERIFY(!bytes.isEmpty());
    QBuffer buf(&bytes);
    QVERIFY(buf.open(QIODevice::ReadOnly));
    UnpackFileArchive(&buf, svc::appDir() + QStringLiteral("res/map/"));
    QVERIFY(QFileInfo::exists(svc::appDir() + QStringLiteral("res/map/51map.htm")));
    QVERIFY(QFileInfo::exists(svc::appDir() + QStringLiteral("res/map/mapres/51map.js")));
    QVERIFY(QFileInfo::exists(svc::appDir() + QStringLiteral("res/map/mapres/leaflet/leaflet.js")));
    QVERIFY(QFileInfo::exists(svc::appDir() + QStringLiteral("res/map/mapres/images/car2/2/7.png")));
    NtuWGS = new TNtuWGS(QByteArray());   // no offsets: page coordinates equal WGS-84
}

void TstWebMapView::pageRoundTrip()
{
    Tfrmwyditu view;
    view.resize(800, 600);
    view.show();
    QTRY_VERIFY_WITH_TIMEOUT(view.PageLoaded == 1, 60000);

    // A vehicle with hostile texts: drawn with its heading icon, texts inert.
    RGps r;
    r.TerminalId = QStringLiteral("T1");
    r.PlateNo = QStringLiteral("<b>豫A1</b>");
    r.Lon = QStringLiteral("113.5");
    r.Lat = QStringLiteral("34.75");
    r.Speed = 60;
    r.Direction = QStringLiteral("东(90)");
    r.AlarmText = QStringLiteral("正常");
    r.GpsTime = svc::now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    r.Address = QStringLiteral("<img src=x onerror=\"location='maptoclient:0;1,1;2,2'\">");
    view.ShowVehicle(&r, true, true);
    QJsonObject m;
    QTRY_VERIFY_WITH_TIMEOUT(!(m = marker(view, QStringLiteral("T1"))).isEmpty(), 20000);
    QCOMPARE(m.value(QStringLiteral("x")).toDouble(), 113.5);
    QCOMPARE(m.value(QStringLiteral("y")).toDouble(), 34.75);
    QVERIFY(m.value(QStringLiteral("icon")).toString().endsWith(QStringLiteral("car2/1/2.png")));
    QVERIFY(m.value(QStringLiteral("label")).toString().contains(QStringLiteral("&lt;img")));
    QVERIFY(!m.value(QStringLiteral("label")).toString().contains(QStringLiteral("<img")));
    QCOMPARE(m.value(QStringLiteral("plate")).toString(), QStringLiteral("&lt;b&gt;豫A1&lt;/b&gt;"));
    // Replace moves the one marker.
    r.Lon = QStringLiteral("113.625");
    view.ShowVehicle(&r, false, true);
    QTRY_COMPARE_WITH_TIMEOUT(marker(view, QStringLiteral("T1")).value(QStringLiteral("x")).toDouble(), 113.625, 20000);
    QCOMPARE(eval(view, QStringLiteral("overlayCount()")).toInt(), 1);
    // A click near the icon shows the label; after a zoom the vehicle is
    // drawn again.
    QVERIFY(eval(view, QStringLiteral("map.fire('click', {latlng: L.latLng(34.75, 113.625)});"
                                      "map.hasLayer(vehiclePopup) && vehiclePopup.getContent() === vehicleMarkers['T1'].labelText"))
                .toBool());
    const int draws = eval(view, QStringLiteral("mapStats.draws")).toInt();
    eval(view, QStringLiteral("map.setZoom(map.getZoom() + 2, {animate: false}); 1"));
    QTRY_VERIFY_WITH_TIMEOUT(eval(view, QStringLiteral("mapStats.draws > %1 && mapStats.lastDrawn === 1").arg(draws))
                                 .toBool(),
                             20000);
    // A move ends with several events of the map (move end, view reset):
    // the vehicles are drawn again once for all of them, with the next frame.
    const int beforePan = eval(view, QStringLiteral("mapStats.draws")).toInt();
    eval(view, QStringLiteral("map.setView(map.containerPointToLatLng([-5000, -4000]), map.getZoom(), {animate: false}); 1"));
    QTRY_VERIFY_WITH_TIMEOUT(eval(view, QStringLiteral("mapStats.draws")).toInt() > beforePan, 20000);
    QTest::qWait(300);
    QCOMPARE(eval(view, QStringLiteral("mapStats.draws")).toInt(), beforePan + 1);

    // A rectangle drawn with the page's tool and submitted reaches the map
    // event, queued, with WGS-84 corners; the page keeps its markers.
    QList<QPair<int, QString>> events;
    view.SetMapEvent([&](quint8 kind, const QString &data) { events.append({kind, data}); });
    view.DrawRect();
    QTRY_COMPARE_WITH_TIMEOUT(eval(view, QStringLiteral("tool ? tool.name : ''")).toString(),
                              QStringLiteral("shape0"), 20000);
    eval(view, QStringLiteral("map.fire('click', {latlng: L.latLng(34.75, 113.5)});"
                              "map.fire('click', {latlng: L.latLng(34.5, 113.625)});"
                              "document.getElementById('fence-submit').click(); 1"));
    QTRY_COMPARE_WITH_TIMEOUT(events.size(), 1, 20000);
    QCOMPARE(events.at(0).first, 6);
    QCOMPARE(events.at(0).second, QStringLiteral("113.5,34.75;113.625,34.5"));
    QVERIFY(!marker(view, QStringLiteral("T1")).isEmpty());

    // The selection rectangle comes back through the prefix form.
    QSignalSpy rects(&view, &Tfrmwyditu::rectSelected);
    view.RectSelectTool();
    QTRY_COMPARE_WITH_TIMEOUT(eval(view, QStringLiteral("tool ? tool.name : ''")).toString(),
                              QStringLiteral("drawrect"), 20000);
    eval(view, QStringLiteral("map.fire('mousedown', {latlng: L.latLng(34.5, 113.5)});"
                              "map.fire('mousemove', {latlng: L.latLng(34.6, 113.6)});"
                              "map.fire('mouseup', {latlng: L.latLng(34.75, 113.625)}); 1"));
    QTRY_COMPARE_WITH_TIMEOUT(rects.size(), 1, 20000);
    const QList<QVariant> a = rects.at(0);
    QCOMPARE(a.at(0).toDouble(), 113.5);
    QCOMPARE(a.at(1).toDouble(), 34.75);
    QCOMPARE(a.at(2).toDouble(), 113.625);
    QCOMPARE(a.at(3).toDouble(), 34.5);
    QCOMPARE(events.size(), 1);
    QVERIFY(!marker(view, QStringLiteral("T1")).isEmpty());
    QCOMPARE(view.PageLoaded, quint8(1));
}

void TstWebMapView::reloadKeepsWhatTheNewPageNeeds()
{
    Tfrmwyditu view;
    view.resize(800, 600);
    view.show();
    QTRY_VERIFY_WITH_TIMEOUT(view.PageLoaded == 1, 60000);
    QSignalSpy loaded(&view, &Tfrmwyditu::mapLoaded);

    // While the new page loads, calls wait boiled down: the latest marker of
    // each vehicle, nothing from before a clear, what stays on the map (the
    // points of interest) whole, a bounded number of others.
    view.ReloadMap();
    RGps r;
    r.TerminalId = QStringLiteral("A");
    r.Lat = QStringLiteral("34.75");
    r.Speed = 0;
    r.AlarmText = QStringLiteral("正常");
    r.GpsTime = svc::now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    auto show = [&](const char *id, const char *lon) {
        r.TerminalId = QString::fromLatin1(id);
        r.Lon = QString::fromLatin1(lon);
        view.ShowVehicle(&r, false, true);
    };
    show("A", "113.5");
    show("B", "113.5");
    view.AddPoi(QStringLiteral("113"), QStringLiteral("34"), QStringLiteral("gone"));
    view.ClearOverlays();
    for (int i = 0; i < 100; ++i)
        show("A", QByteArray::number(113 + i / 100.0).constData());
    show("C", "114");
    show("A", "113.875");
    for (int i = 0; i < 600; ++i) {
        view.AddPoi(QStringLiteral("113"), QStringLiteral("34"), QString::number(i));
        view.RemoveVehicle(QStringLiteral("Z"));
    }
    view.SetCenter(100, 30);
    view.SetCenter(113.25, 34.5);
    const qsizetype waitingCalls = view.WaitingWork().calls;
    QVERIFY2(waitingCalls <= 502, qPrintable(QString::number(waitingCalls)));

    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, 60000);
    QTRY_COMPARE_WITH_TIMEOUT(eval(view, QStringLiteral("mapStats.updates")).toInt(), 2, 20000);
    QCOMPARE(marker(view, QStringLiteral("A")).value(QStringLiteral("x")).toDouble(), 113.875);
    QVERIFY(!marker(view, QStringLiteral("C")).isEmpty());
    QVERIFY(marker(view, QStringLiteral("B")).isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(eval(view, QStringLiteral("overlayCount()")).toInt() - 2, 600, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(eval(view, QStringLiteral("Math.abs(map.getCenter().lng - 113.25) < 0.1"
                                                               " && Math.abs(map.getCenter().lat - 34.5) < 0.1")).toBool(), 20000);
}

// "刷新" during a playback: every point of the played line sent while the
// new page loads is drawn once it has loaded, not only the last one.
void TstWebMapView::reloadKeepsEveryTrailPoint()
{
    Tfrmwyditu view;
    view.resize(800, 600);
    view.show();
    QTRY_VERIFY_WITH_TIMEOUT(view.PageLoaded == 1, 60000);
    QSignalSpy loaded(&view, &Tfrmwyditu::mapLoaded);
    view.ReloadMap();
    for (const char *lon : {"113.5", "113.6", "113.7"}) {
        RGps r = movingVehicle(QStringLiteral("P1"), QString::fromLatin1(lon), QStringLiteral("34.75"));
        view.ShowVehicle(&r, false, false);
    }
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, 60000);
    QTRY_COMPARE_WITH_TIMEOUT(eval(view, QStringLiteral("trailVehicles.length")).toInt(), 3, 20000);
    // In the order sent.
    QVERIFY(eval(view, QStringLiteral("trailVehicles[0].lng < trailVehicles[1].lng"
                                      " && trailVehicles[1].lng < trailVehicles[2].lng")).toBool());
}

int main(int argc, char **argv)
{
    RegisterPageSchemes();
    QApplication app(argc, argv);
    TstWebMapView t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_webmapview.moc"

// "全图" asks for the engine's level 12, which is the whole country, and the
// page reports its view in the engine's levels, so a saved zoom comes back.
void TstWebMapView::homeShowsWholeCountry()
{
    Tfrmwyditu view;
    view.resize(800, 600);
    view.show();
    QTRY_VERIFY_WITH_TIMEOUT(view.PageLoaded == 1, 60000);
    view.HomeView();
    // Urumqi, Harbin, Sanya and Shanghai in one view.
    QTRY_VERIFY_WITH_TIMEOUT(eval(view, QStringLiteral("var b = map.getBounds();"
                                                       "b.contains([43.8, 87.6]) && b.contains([45.8, 126.6])"
                                                       " && b.contains([18.25, 109.5]) && b.contains([31.2, 121.5])"))
                                 .toBool(),
                             20000);
    QTRY_COMPARE_WITH_TIMEOUT(view.GetZoom(), 12.0, 20000);
    // The default level 10 is closer than the whole country, but not a city.
    view.SetZoom(10);
    QTRY_COMPARE_WITH_TIMEOUT(view.GetZoom(), 10.0, 20000);
    QVERIFY(eval(view, QStringLiteral("var b = map.getBounds(); b.getEast() - b.getWest() > 5"
                                      " && b.getEast() - b.getWest() < 40")).toBool());
}

void TstWebMapView::doubleClickEndsShapeOnce_data()
{
    QTest::addColumn<QString>("tool");     // page function starting the tool
    QTest::addColumn<QString>("clicks");   // "lat,lng;..." clicks, "d" a double click on the last point
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("data");

    // Leaflet fires click, click, dblclick: the last point comes once.
    QTest::newRow("polygon") << "createPolygon" << "34.5,113.5;34.5,113.75;34.75,113.75;d" << 7
                             << "113.5,34.5;113.75,34.5;113.75,34.75;";
    QTest::newRow("route line") << "createLine" << "34.5,113.5;34.75,113.75;d" << 8
                                << "113.5,34.5;113.75,34.75;";
    // Two distinct points do not make a polygon: the double click goes on.
    QTest::newRow("polygon needs three") << "createPolygon" << "34.5,113.5;34.5,113.75;d;34.75,113.75;d" << 7
                                         << "113.5,34.5;113.75,34.5;113.75,34.75;";
}

void TstWebMapView::doubleClickEndsShapeOnce()
{
    QFETCH(QString, tool);
    QFETCH(QString, clicks);
    QFETCH(int, kind);
    QFETCH(QString, data);

    Tfrmwyditu view;
    view.resize(800, 600);
    view.show();
    QTRY_VERIFY_WITH_TIMEOUT(view.PageLoaded == 1, 60000);
    eval(view, QStringLiteral("map.setView([34.6, 113.6], 9, {animate: false}); 1"));
    QList<QPair<int, QString>> events;
    view.SetMapEvent([&](quint8 k, const QString &d) { events.append({k, d}); });
    if (tool == QLatin1String("createPolygon"))
        view.DrawPolygon();
    else
        view.DrawLine();
    QTRY_VERIFY_WITH_TIMEOUT(eval(view, QStringLiteral("tool ? tool.name : ''")).toString().startsWith(u"shape"), 20000);

    QString last;
    for (const QString &c : clicks.split(QLatin1Char(';'))) {
        if (c == QLatin1String("d")) {
            eval(view, QStringLiteral("map.fire('click', {latlng: L.latLng(%1)});"
                                      "map.fire('dblclick', {latlng: L.latLng(%1)}); 1").arg(last));
            continue;
        }
        last = c;
        eval(view, QStringLiteral("map.fire('click', {latlng: L.latLng(%1)}); 1").arg(c));
    }
    QVERIFY(eval(view, QStringLiteral("!!document.getElementById('fence-submit')")).toBool());
    eval(view, QStringLiteral("document.getElementById('fence-submit').click(); 1"));
    QTRY_COMPARE_WITH_TIMEOUT(events.size(), 1, 20000);
    QCOMPARE(events.at(0).first, kind);
    QCOMPARE(events.at(0).second, data);
}

// After a followed link or a dropped file the browser shows another page:
// nothing meant for the map runs there, and it all reaches the map page once
// that is loaded again.
void TstWebMapView::foreignPageGetsNoCalls()
{
    Tfrmwyditu view;
    view.resize(800, 600);
    view.show();
    QTRY_VERIFY_WITH_TIMEOUT(view.PageLoaded == 1, 60000);

    const QString foreign = dir_.filePath(QStringLiteral("foreign.html"));
    QFile f(foreign);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("<html><head><title>foreign</title><script>var calls = [];"
            "function setCenter() { calls.push('setCenter'); }"
            "function addpoiBatch() { calls.push('addpoiBatch'); }"
            "function setCenterZoom() { calls.push('setCenterZoom'); }</script></head><body></body></html>");
    f.close();
    eval(view, QStringLiteral("location.href = %1; 1")
                   .arg(QString::fromUtf8(QJsonDocument(QJsonArray{QUrl::fromLocalFile(foreign).toString()})
                                              .toJson(QJsonDocument::Compact)).mid(1).chopped(1)));
    QTRY_COMPARE_WITH_TIMEOUT(view.mapview->title(), QStringLiteral("foreign"), 20000);

    RGps r = movingVehicle(QStringLiteral("F1"), QStringLiteral("113.5"), QStringLiteral("34.75"));
    view.ShowVehicle(&r, true, true);
    view.SetCenter(113.5, 34.75);
    view.HomeView();
    QTest::qWait(500);
    QCOMPARE(eval(view, QStringLiteral("calls.length")).toInt(), 0);

    view.ReloadMap();
    QTRY_VERIFY_WITH_TIMEOUT(!marker(view, QStringLiteral("F1")).isEmpty(), 60000);
}

// The first drawing of a large fleet goes to the page in several calls over
// several turns: every marker arrives, in the order given, a vehicle sent
// again meanwhile once with its latest state, and what was asked after them
// (the view moved to one vehicle) comes after them.
void TstWebMapView::largeBurstReachesPageInOrder()
{
    Tfrmwyditu view;
    view.resize(800, 600);
    view.show();
    QTRY_VERIFY_WITH_TIMEOUT(view.PageLoaded == 1, 60000);
    eval(view, QStringLiteral("window.seen = []; var put = putVehicle;"
                              "putVehicle = function (id) { seen.push(id); return put.apply(null, arguments); };"
                              "var centre = setCenter;"
                              "setCenter = function () { seen.push('centre'); centre.apply(null, arguments); }; 1"));
    constexpr int n = 7000;
    std::vector<RGps> rows;
    rows.reserve(n);
    for (int i = 0; i < n; ++i)
        rows.push_back(movingVehicle(QStringLiteral("B%1").arg(i), QString::number(110 + i % 100 * 0.01, 'f', 2),
                                     QStringLiteral("30.5")));
    for (RGps &r : rows)
        view.ShowVehicle(&r, false, true);
    rows[3].Lat = QStringLiteral("30.75");
    view.ShowVehicle(&rows[3], true, true);   // the view goes to B3 after the rest
    QTRY_COMPARE_WITH_TIMEOUT(eval(view, QStringLiteral("seen.length")).toInt(), n + 1, 60000);
    QCOMPARE(eval(view, QStringLiteral("seen[0] + ',' + seen[3] + ',' + seen[1999] + ',' + seen[2000] + ',' + seen[%1]").arg(n - 1))
                 .toString(),
             QStringLiteral("B0,B3,B1999,B2000,B%1").arg(n - 1));
    QCOMPARE(eval(view, QStringLiteral("seen.slice(-2).join()")).toString(), QStringLiteral("B%1,centre").arg(n - 1));
    QCOMPARE(marker(view, QStringLiteral("B3")).value(QStringLiteral("y")).toDouble(), 30.75);
    QCOMPARE(eval(view, QStringLiteral("vehicleCount()")).toInt(), n);
    QVERIFY(eval(view, QStringLiteral("mapStats.batches")).toInt() > 1);
}

void TstWebMapView::trailPointsDrawnAtOnce()
{
    // A track played back adds a vehicle at each step (no replace): each is
    // drawn as it comes, without waiting for the next whole pass, and the
    // passes that follow keep it.
    Tfrmwyditu view;
    view.resize(800, 600);
    view.show();
    QTRY_VERIFY_WITH_TIMEOUT(view.PageLoaded == 1, 60000);
    RGps r = movingVehicle(QStringLiteral("T9"), QStringLiteral("113.5"), QStringLiteral("34.75"));
    view.ShowVehicle(&r, true, false);
    QVERIFY(QTest::qWaitFor([&] { return eval(view, QStringLiteral("vehicleCount()")).toInt() == 1; }, 20000));
    // The map stays where it is (a fit to the vehicles would move it while
    // the points are added, as playback's first step stops it too), and the
    // icons have loaded (a loaded icon asks for a pass).
    eval(view, QStringLiteral("stopAutoFit(); iconImage('1/2.png'); 1"));
    QVERIFY(QTest::qWaitFor([&] {
        return eval(view, QStringLiteral("!vehicleLayer._timer && !vehicleLayer._resetFrame && mapStats.lastDrawn === 1"
                                         " && Object.keys(iconImages).every(function (k) { return !iconImages[k].image; })"))
            .toBool();
    }, 20000));
    // Alpha of what the vehicle layer shows at a place.
    eval(view, QStringLiteral(
        "function alphaAt(lat, lng) { var p = map.latLngToContainerPoint([lat, lng]);"
        " return vehicleLayer._shown(p.x, p.y, 1, 1)[3]; } 1"));
    const QString step = QStringLiteral(
        "(function () { var c = map.containerPointToLatLng([%1, %2]), lat = c.lat, lng = c.lng, before = mapStats.draws;"
        " var empty = alphaAt(lat, lng);"
        " putVehicle('T9', lng, lat, '', '1/2.png', 'T9', false);"
        " return [empty, alphaAt(lat, lng), mapStats.draws - before, !!vehicleLayer._timer]; })()");
    for (int i = 1; i <= 3; ++i) {
        const QVariantList got = eval(view, step.arg(400 + 90 * i).arg(300 - 70 * i)).toList();
        QCOMPARE(got.value(0).toInt(), 0);
        QVERIFY2(got.value(1).toInt() > 0, "the new trail point is on the canvas at once");
        QCOMPARE(got.value(2).toInt(), 0);       // without a whole pass
        QCOMPARE(got.value(3).toBool(), false);  // nor one asked for
    }
    // A whole pass keeps them all.
    eval(view, QStringLiteral("vehicleLayer._draw(); 1"));
    QCOMPARE(eval(view, QStringLiteral("mapStats.lastDrawn")).toInt(), 4);
    QVERIFY(eval(view, QStringLiteral("alphaAt(trailVehicles[1].lat, trailVehicles[1].lng) > 0")).toBool());
    // One more drawn at once; after a move the pass that follows draws a
    // point added meanwhile with the rest, where they now are, and nothing
    // is left where the map moved away from.
    QVERIFY(eval(view, step.arg(200).arg(400)).toList().value(1).toInt() > 0);
    const int draws = eval(view, QStringLiteral("mapStats.draws")).toInt();
    eval(view, QStringLiteral("map.setView(map.containerPointToLatLng([300, 240]), map.getZoom(), {animate: false});"
                              " putVehicle('T9', map.getCenter().lng, map.getCenter().lat, '', '1/2.png', 'T9', false); 1"));
    QVERIFY(QTest::qWaitFor([&] { return eval(view, QStringLiteral("mapStats.draws")).toInt() > draws; }, 20000));
    QCOMPARE(eval(view, QStringLiteral("mapStats.lastDrawn")).toInt(), 6);
    QVERIFY(eval(view, QStringLiteral("alphaAt(trailVehicles[5].lat, trailVehicles[5].lng) > 0"
                                      " && alphaAt(trailVehicles[4].lat, trailVehicles[4].lng) > 0"))
                .toBool());
    QCOMPARE(eval(view, QStringLiteral("(function () { var c = map.containerPointToLatLng([200, 400]);"
                                       " return alphaAt(c.lat, c.lng); })()")).toInt(), 0);
    // Cleared, nothing of the trail is left to draw on top.
    view.ClearOverlays();
    QVERIFY(QTest::qWaitFor([&] { return eval(view, QStringLiteral("vehicleCount()")).toInt() == 0; }, 20000));
    QVERIFY(QTest::qWaitFor([&] { return eval(view, QStringLiteral("mapStats.lastDrawn")).toInt() == 0; }, 20000));
}

void TstWebMapView::iconsCopiedAsFilled_data()
{
    QTest::addColumn<bool>("multiply");
    QTest::newRow("icons with transparency") << false;
    QTest::newRow("bitmaps multiplied") << true;
}

void TstWebMapView::iconsCopiedAsFilled()
{
    // A pass copies the icons into the canvas's pixels. What it shows must
    // be what filling each icon on the canvas shows: icons over one another
    // (partly transparent edges, multiplied bitmaps), icons cut by the
    // canvas's edge, the focused vehicle on top, the captions over the icons.
    QFETCH(bool, multiply);
    Tfrmwyditu view;
    view.resize(800, 600);
    view.show();
    QTRY_VERIFY_WITH_TIMEOUT(view.PageLoaded == 1, 60000);
    eval(view, QStringLiteral(
        "stopAutoFit(); WM.multiplyIcons = %1;"
        "['0/0.png', '1/2.png', '1/9.png', '2/5.png'].forEach(iconImage); 1").arg(multiply ? "true" : "false"));
    QVERIFY(QTest::qWaitFor([&] {
        return eval(view, QStringLiteral("Object.keys(iconImages).every(function (k) { return !!iconImages[k].canvas; })"))
            .toBool();
    }, 20000));
    // Vehicles at canvas pixels: a crowd of overlapping icons, two cut by
    // the canvas's edges, and the focused one inside the crowd.
    const QVariant placed = eval(view, QStringLiteral(
        "(function () { var icons = ['0/0.png', '1/2.png', '1/9.png', '2/5.png'], n = 0;"
        " function at(x, y, icon, plate) { var p = map.layerPointToLatLng(vehicleLayer._topLeft.add([x, y]));"
        "  putVehicle('V' + n++, p.lng, p.lat, '', icon, plate, true); }"
        " for (var i = 0; i < 24; i++) at(300 + (i % 6) * 7, 250 + Math.floor(i / 6) * 9, icons[i % 4], i % 5 ? '' : '车' + i);"
        " at(3, 40, '1/2.png', ''); at(vehicleLayer._w - 5, vehicleLayer._h - 2, '2/5.png', '');"
        " focusVehicle('V8'); return n; })()"));
    QCOMPARE(placed.toInt(), 26);
    // The canvas after a pass, premultiplied, as one drawing and the other.
    eval(view, QStringLiteral(
        "function passPixels(copied) { WM.iconPixels = copied; vehicleLayer._draw();"
        " var c = vehicleLayer._canvas, d = vehicleLayer._ctx.getImageData(0, 0, c.width, c.height).data,"
        " out = new Uint8Array(d.length);"
        " for (var i = 0; i < d.length; i += 4) { out[i + 3] = d[i + 3];"
        "  for (var k = 0; k < 3; k++) out[i + k] = Math.round(d[i + k] * d[i + 3] / 255); }"
        " return out; } 1"));
    const QVariantList got = eval(view, QStringLiteral(
        "(function () { var filled = passPixels(false), copied = passPixels(true), worst = 0, off = 0, shown = 0;"
        " for (var i = 0; i < filled.length; i++) { var d = Math.abs(filled[i] - copied[i]);"
        "  if (d > worst) worst = d; if (d > 2) off++; if (i % 4 === 3 && copied[i]) shown++; }"
        " return [worst, off, shown, mapStats.lastIcons]; })()")).toList();
    QCOMPARE(got.size(), 4);
    // The crowd alone covers some 50 x 50 pixels.
    QVERIFY2(got.at(2).toInt() > 2000, qPrintable(QStringLiteral("%1 pixels shown").arg(got.at(2).toInt())));
    QCOMPARE(got.at(3).toInt(), 25);   // the focused one is drawn apart
    QVERIFY2(got.at(1).toInt() == 0,
             qPrintable(QStringLiteral("%1 channel values differ by more than 2, at most by %2")
                            .arg(got.at(1).toInt()).arg(got.at(0).toInt())));
}

void TstWebMapView::longLineDrawnInSight()
{
    // A track line passes over the runs of points beyond the canvas and
    // draws a long part in sight over several frames: nothing of what is in
    // sight may be lost, least of all the segments that join two runs.
    Tfrmwyditu view;
    view.resize(800, 600);
    view.show();
    QTRY_VERIFY_WITH_TIMEOUT(view.PageLoaded == 1, 60000);
    eval(view, QStringLiteral(
        "map.setView([34.75, 113.5], 12, {animate: false});"
        "function pt(x, y) { return map.containerPointToLatLng([x, y]); }"
        "function lineAlpha(line, x, y) { return line._shown(x, y, 1, 1)[3]; }"
        // A run wholly beyond the left edge, then a point beyond the right
        // one: the segment joining the two runs crosses the view.
        "var far = new TrackLine('#d00', 3), i, p;"
        "for (i = 0; i < TRACK_CHUNK; i++) { p = pt(-5000 - i, 300); far.add(p.lng, p.lat); }"
        "p = pt(5000, 300); far.add(p.lng, p.lat);"
        "far.addTo(overlays);"
        // Many segments in sight: more than a frame draws.
        "var many = new TrackLine('#00d', 1);"
        "for (i = 0; i < 8 * TRACK_FRAME_SEGMENTS; i++) { p = pt(50 + (i % 2) * 300, 400 + (i / (8 * TRACK_FRAME_SEGMENTS)) * 150);"
        " many.add(p.lng, p.lat); }"
        "p = pt(750, 580); many.add(p.lng, p.lat);"
        "many.addTo(overlays); 1"));
    QTRY_VERIFY_WITH_TIMEOUT(eval(view, QStringLiteral("!!far._placedAt && !!many._placedAt && !many._more")).toBool(), 20000);
    QVERIFY(eval(view, QStringLiteral("lineAlpha(far, 400, 300)")).toInt() > 0);
    QCOMPARE(eval(view, QStringLiteral("lineAlpha(far, 400, 200)")).toInt(), 0);
    // The last segment, from the end of the zigzag to the corner.
    QVERIFY(eval(view, QStringLiteral("lineAlpha(many, 550, 565)")).toInt() > 0);
    // After a move both are drawn again where they now are.
    eval(view, QStringLiteral("map.setView(pt(300, 300), map.getZoom(), {animate: false}); 1"));
    QTRY_VERIFY_WITH_TIMEOUT(eval(view, QStringLiteral("!far._resetFrame && !many._resetFrame && !many._more"
                                                       " && lineAlpha(far, 10, 300) > 0 && lineAlpha(many, 650, 565) > 0")).toBool(), 20000);
    view.ClearOverlays();
}

void TstWebMapView::emptyLayersFollowTheMap()
{
    // A canvas with nothing on it is only moved with the map; what is drawn
    // on it afterwards, between passes, lands where it belongs.
    Tfrmwyditu view;
    view.resize(800, 600);
    view.show();
    QTRY_VERIFY_WITH_TIMEOUT(view.PageLoaded == 1, 60000);
    eval(view, QStringLiteral(
        "map.setView([34.75, 113.5], 12, {animate: false});"
        // The most opaque pixel within a few pixels of a place.
        "function canvasAlpha(layer, x, y) { var best = 0, d = layer._shown(x - 5, y - 5, 11, 11);"
        " for (var i = 3; i < d.length; i += 4) best = Math.max(best, d[i]); return best; }"
        "var empty = new TrackLine('#d00', 3); empty.addTo(overlays); 1"));
    QTRY_VERIFY_WITH_TIMEOUT(eval(view, QStringLiteral("resetQueue.length === 0 && empty._blank && vehicleLayer._blank"))
                                 .toBool(), 20000);
    eval(view, QStringLiteral("map.setView(map.containerPointToLatLng([600, 500]), map.getZoom(), {animate: false}); 1"));
    QTRY_VERIFY_WITH_TIMEOUT(eval(view, QStringLiteral("resetQueue.length === 0")).toBool(), 20000);
    const QVariantList got = eval(view, QStringLiteral(
        "(function () { var a = map.containerPointToLatLng([200, 300]), b = map.containerPointToLatLng([600, 300]);"
        " empty.add(a.lng, a.lat); empty.add(b.lng, b.lat);"
        " var c = map.containerPointToLatLng([400, 200]);"
        " putVehicle('E1', c.lng, c.lat, '', '1/2.png', 'E1', false);"
        " return [canvasAlpha(empty, 400, 300), canvasAlpha(vehicleLayer, 400, 200), !!vehicleLayer._timer]; })()"))
                                .toList();
    QVERIFY2(got.value(0).toInt() > 0, "the segment is drawn where its points are");
    QVERIFY2(got.value(1).toInt() > 0 || got.value(2).toBool(), "the vehicle is drawn where it is, or a pass is due");
    QVERIFY(QTest::qWaitFor(
        [&] { return eval(view, QStringLiteral("!vehicleLayer._timer && canvasAlpha(vehicleLayer, 400, 200) > 0")).toBool(); },
        20000));
    view.ClearOverlays();
}

// A page that falls behind gets one script at a time. What is sent while it
// works waits in the client, folded: the latest marker of each vehicle and
// the latest centre, however many turns pass; a clear keeps its place between
// the markers before and after it. Once the page is done, the last state of
// every vehicle is drawn.
void TstWebMapView::slowPageGetsOneScriptAtATime()
{
    Tfrmwyditu view;
    view.resize(800, 600);
    view.show();
    QTRY_VERIFY_WITH_TIMEOUT(view.PageLoaded == 1, 60000);
    // The page counts the marker lists and centrings it is given; the first
    // list after `lists` is set to 0 holds the page for a few seconds.
    QVERIFY(eval(view, QStringLiteral(
        "window.lists = 0; window.centres = 0; var apply = addpoiBatch, centre = setCenter;"
        "addpoiBatch = function (l) { if (lists++ === 0) { var end = performance.now() + 4000;"
        " while (performance.now() < end) {} } return apply(l); };"
        "setCenter = function () { centres++; return centre.apply(null, arguments); }; true")).toBool());

    // The vehicle looked at reports at every turn while the page is held.
    RGps a = movingVehicle(QStringLiteral("S1"), QStringLiteral("113.5"), QStringLiteral("34.75"));
    RGps b = movingVehicle(QStringLiteral("S2"), QStringLiteral("113.25"), QStringLiteral("34.5"));
    view.ShowVehicle(&a, true, true);
    QTest::qWait(50);
    constexpr int turns = 20;
    for (int i = 1; i <= turns; ++i) {
        a.Lon = QString::number(113.5 + i * 0.01, 'f', 2);
        view.ShowVehicle(&a, true, true);
        b.Lat = QString::number(34.5 + i * 0.01, 'f', 2);
        view.ShowVehicle(&b, false, true);
        QTest::qWait(10);
    }
    const TWebMapView::TWaitingWork held = view.WaitingWork();
    QVERIFY2(held.vehicles <= 2, qPrintable(QString::number(held.vehicles)));
    QVERIFY2(held.calls <= 4, qPrintable(QString::number(held.calls)));

    QTRY_COMPARE_WITH_TIMEOUT(marker(view, QStringLiteral("S1")).value(QStringLiteral("x")).toDouble(), 113.7, 30000);
    QCOMPARE(marker(view, QStringLiteral("S2")).value(QStringLiteral("y")).toDouble(), 34.7);
    QTRY_VERIFY_WITH_TIMEOUT(!view.WaitingWork().running && view.WaitingWork().vehicles == 0, 20000);
    // One list while held and one with what waited (a third only if the
    // turns outlasted the hold), not one a turn.
    const int lists = eval(view, QStringLiteral("lists")).toInt();
    QVERIFY2(lists >= 2 && lists <= 3, qPrintable(QString::number(lists)));
    const int centres = eval(view, QStringLiteral("centres")).toInt();
    QVERIFY2(centres >= 2 && centres <= 3, qPrintable(QString::number(centres)));

    // Held again: a marker before a clear is cleared with the rest, the one
    // after it stays, and a map label asked for after the clear is drawn.
    QVERIFY(eval(view, QStringLiteral("lists = 0; true")).toBool());
    RGps c = movingVehicle(QStringLiteral("S3"), QStringLiteral("113.0"), QStringLiteral("34.0"));
    view.ShowVehicle(&c, false, true);
    QTest::qWait(50);
    view.ShowVehicle(&b, false, true);
    c.Lon = QStringLiteral("113.125");
    view.ShowVehicle(&c, false, true);
    view.ClearOverlays();
    c.Lon = QStringLiteral("113.25");
    view.ShowVehicle(&c, false, true);
    view.AddPoi(QStringLiteral("113.3"), QStringLiteral("34.1"), QStringLiteral("after"));
    QTRY_COMPARE_WITH_TIMEOUT(marker(view, QStringLiteral("S3")).value(QStringLiteral("x")).toDouble(), 113.25, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!view.WaitingWork().running && view.WaitingWork().calls == 0, 20000);
    QCOMPARE(eval(view, QStringLiteral("vehicleCount()")).toInt(), 1);
    QVERIFY(marker(view, QStringLiteral("S2")).isEmpty());
    QCOMPARE(eval(view, QStringLiteral("overlayCount()")).toInt(), 2);
}

// A page that goes through every script quickly but answers late, being busy
// between them (painting), while the whole fleet reports faster than the
// answers come: the scripts handed over and not yet answered carry at most
// one marker of each vehicle, and what waits in the client holds at most the
// latest one of each; once the reports stop, every vehicle is drawn at its
// last position.
void TstWebMapView::busyPageIsHandedLatestMarkers()
{
    Tfrmwyditu view;
    view.resize(800, 600);
    view.show();
    QTRY_VERIFY_WITH_TIMEOUT(view.PageLoaded == 1, 60000);

    // A fleet whose markers fill more than a script of the least size, drawn.
    constexpr int fleet = 4000;
    std::vector<RGps> rows;
    rows.reserve(fleet);
    for (int i = 0; i < fleet; ++i) {
        rows.push_back(movingVehicle(QStringLiteral("L%1").arg(i), QString::number(112 + i % 80 * 0.01, 'f', 2),
                                     QString::number(30 + i / 80 * 0.01, 'f', 2)));
        view.ShowVehicle(&rows.back(), false, true);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!view.WaitingWork().running && view.WaitingWork().vehicles == 0, 30000);
    QCOMPARE(eval(view, QStringLiteral("vehicleCount()")).toInt(), fleet);

    QVERIFY(eval(view, QStringLiteral(
        "window.busy = setInterval(function () { var end = performance.now() + 250;"
        " while (performance.now() < end) {} }, 20); true")).toBool());
    qsizetype mostHanded = 0, mostWaiting = 0;
    for (int round = 1; round <= 40; ++round) {
        for (RGps &r : rows) {
            r.Lon = QString::number(r.Lon.toDouble() + 0.0001, 'f', 4);
            view.ShowVehicle(&r, false, true);
        }
        QTest::qWait(100);
        const TWebMapView::TWaitingWork work = view.WaitingWork();
        mostHanded = std::max(mostHanded, work.markersHanded);
        mostWaiting = std::max(mostWaiting, work.vehicles);
    }
    QVERIFY2(mostHanded <= fleet, qPrintable(QString::number(mostHanded)));
    QVERIFY2(mostWaiting <= fleet, qPrintable(QString::number(mostWaiting)));

    QVERIFY(eval(view, QStringLiteral("clearInterval(busy); true")).toBool());
    QTRY_VERIFY_WITH_TIMEOUT(!view.WaitingWork().running && view.WaitingWork().vehicles == 0, 30000);
    QJsonArray last;
    for (const RGps &r : rows)
        last.append(QJsonArray{r.TerminalId, r.Lon.toDouble()});
    const int atLast = eval(view, QStringLiteral(
        "(function (e) { var n = 0; e.forEach(function (v) { var m = markerInfo(v[0]);"
        " if (m && Math.abs(m.x - v[1]) < 1e-7) n++; }); return n; })(%1)")
                                      .arg(QString::fromUtf8(QJsonDocument(last).toJson(QJsonDocument::Compact))))
                           .toInt();
    QCOMPARE(atLast, fleet);
}

// A removal ends the folding of the vehicle's marker: a marker sent after
// it is drawn, whether the three come in one turn or wait together for a
// page that is busy; likewise after a clear.
void TstWebMapView::markerAfterRemovalStays_data()
{
    QTest::addColumn<bool>("busy");
    QTest::addColumn<bool>("clear");
    QTest::newRow("removed, one turn") << false << false;
    QTest::newRow("removed, page busy") << true << false;
    QTest::newRow("cleared, page busy") << true << true;
}

void TstWebMapView::markerAfterRemovalStays()
{
    QFETCH(bool, busy);
    QFETCH(bool, clear);
    Tfrmwyditu view;
    view.resize(800, 600);
    view.show();
    QTRY_VERIFY_WITH_TIMEOUT(view.PageLoaded == 1, 60000);
    if (busy) {
        // The first marker list holds the page for a while: what follows waits.
        QVERIFY(eval(view, QStringLiteral(
            "window.held = false; var applyHeld = addpoiBatch;"
            "addpoiBatch = function (l) { if (!held) { held = true; var end = performance.now() + 1500;"
            " while (performance.now() < end) {} } return applyHeld(l); }; true")).toBool());
        RGps other = movingVehicle(QStringLiteral("R0"), QStringLiteral("113.0"), QStringLiteral("34.5"));
        view.ShowVehicle(&other, false, true);
        QTest::qWait(50);
        QVERIFY(view.WaitingWork().running);
    }
    RGps r = movingVehicle(QStringLiteral("R1"), QStringLiteral("113.1"), QStringLiteral("34.75"));
    view.ShowVehicle(&r, false, true);
    if (clear)
        view.ClearOverlays();
    else
        view.RemoveVehicle(QStringLiteral("R1"));
    r.Lon = QStringLiteral("113.2");
    view.ShowVehicle(&r, false, true);
    if (busy)
        QVERIFY(view.WaitingWork().running);
    QTRY_VERIFY_WITH_TIMEOUT(!view.WaitingWork().running && view.WaitingWork().vehicles == 0
                                 && view.WaitingWork().calls == 0, 20000);
    QCOMPARE(marker(view, QStringLiteral("R1")).value(QStringLiteral("x")).toDouble(), 113.2);
}

// A page whose renderer ends is loaded again by itself, and its owner is
// asked for the vehicles again; a marker sent meanwhile is drawn. A page
// that ends again soon after waits for "刷新" and says so, until a page has
// loaded.
void TstWebMapView::crashedPageComesBack()
{
    Tfrmwyditu view;
    view.resize(800, 600);
    view.show();
    QTRY_VERIFY_WITH_TIMEOUT(view.PageLoaded == 1, 60000);
    QSignalSpy wanted(&view, &TWebMapView::vehiclesWanted);
    QSignalSpy said(&view, &TWebMapView::statusText);
    QSignalSpy gone(view.mapview->page(), &QWebEnginePage::renderProcessTerminated);
    auto killPage = [&] {
        const qint64 pid = view.mapview->page()->renderProcessPid();
        QVERIFY(pid > 0);
        QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
    };

    killPage();
    QTRY_COMPARE_WITH_TIMEOUT(gone.size(), 1, 20000);
    RGps r = movingVehicle(QStringLiteral("K1"), QStringLiteral("113.5"), QStringLiteral("34.75"));
    view.ShowVehicle(&r, false, true);
    QTRY_COMPARE_WITH_TIMEOUT(wanted.size(), 1, 60000);
    QTRY_COMPARE_WITH_TIMEOUT(marker(view, QStringLiteral("K1")).value(QStringLiteral("x")).toDouble(), 113.5, 20000);
    QCOMPARE(said.size(), 0);

    // Again, soon after: no reload of its own, a word for the status bar.
    killPage();
    QTRY_COMPARE_WITH_TIMEOUT(said.size(), 1, 20000);
    QVERIFY(said.at(0).at(0).toString().contains(QStringLiteral("刷新")));
    QTest::qWait(1000);
    QCOMPARE(wanted.size(), 1);

    // "刷新" brings it back and takes the word back.
    view.ReloadMap();
    QTRY_COMPARE_WITH_TIMEOUT(wanted.size(), 2, 60000);
    QCOMPARE(said.size(), 2);
    QCOMPARE(said.at(1).at(0).toString(), QString());
    view.ShowVehicle(&r, false, true);
    QTRY_VERIFY_WITH_TIMEOUT(!marker(view, QStringLiteral("K1")).isEmpty(), 20000);
}
