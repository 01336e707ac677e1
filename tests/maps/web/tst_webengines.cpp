// The Baidu, AMap and MapABC views with their real pages from the web-map
// archive: the page loads, a vehicle is drawn with the engine's icon, a
// rectangle drawn on the page reaches the owner's handler, and the saved view
// and the home button work on each. Every image the pages name is in the
// archive, and a played track's arrow head keeps its size at every zoom.

#include "app/startup.h"
#include "common/config.h"
#include "common/filehelpers.h"
#include "common/globals.h"
#include "common/services.h"
#include "connection/rgps.h"
#include "maps/engines/frmwebbaidumap.h"
#include "maps/engines/enginerules.h"
#include "maps/engines/frmwebmap.h"
#include "maps/frmwyditu.h"
#include "maps/maproute.h"
#include "maps/ntuwgs.h"

#include <QApplication>
#include <QBuffer>
#include <QDirIterator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QThread>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtTest>

#include <csignal>
#include <memory>

#include <sys/types.h>

namespace {

QVariant eval(TWebMapView &view, const QString &script)
{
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

QJsonObject marker(TWebMapView &view, const QString &id)
{
    return QJsonDocument::fromJson(
               eval(view, QStringLiteral("JSON.stringify(markerInfo('%1'))").arg(id)).toString().toUtf8())
        .object();
}

RGps vehicle(const QString &id, const QString &alarm)
{
    RGps r;
    r.TerminalId = id;
    r.PlateNo = QStringLiteral("豫A") + id;
    r.Lon = QStringLiteral("113.5");
    r.Lat = QStringLiteral("34.75");
    r.Speed = 60;
    r.Direction = QStringLiteral("东(90)");
    r.AlarmText = alarm;
    r.GpsTime = svc::now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return r;
}

std::unique_ptr<TWebMapView> makeView(int kind)
{
    switch (kind) {
    case 1: return std::make_unique<Tfrmwebbaidumap>();
    case 3: return std::make_unique<Tfrmwebgdmap>();
    case 0: return std::make_unique<Tfrmwyditu>();
    default: return std::make_unique<Tfrmwebmap>();
    }
}

} // namespace

class TstWebEngines : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void pageDrawsAndReports_data();
    void pageDrawsAndReports();
    void savedViewComesBack_data();
    void savedViewComesBack();
    void viewAskedForWinsOverSavedView_data();
    void viewAskedForWinsOverSavedView();
    void amapLabelLinesKeepTheirEntities();
    void everyImageThePagesNameIsPacked();
    void trackArrowKeepsItsSizeAtEveryZoom_data();
    void trackArrowKeepsItsSizeAtEveryZoom();
    void placeNamesNeverPileUp();
    void pageLoadedAgainShowsWhatItShowed_data();
    void pageLoadedAgainShowsWhatItShowed();

private:
    QTemporaryDir dir_;
};

void TstWebEngines::initTestCase()
{
    QVERIFY(dir_.isValid());
    svc::setAppDir(dir_.path() + QLatin1Char('/'));
    QByteArray bytes = LoadResource(QStringLiteral("MAP"), QStringLiteral("MYDB"));
    QBuffer buf(&bytes);
    QVERIFY(buf.open(QIODevice::ReadOnly));
    UnpackFileArchive(&buf, svc::appDir() + QStringLiteral("res/map/"));
    for (const char *f : {"baidu.htm", "gdmap.html", "mapabc.htm", "mapres/webmap.js", "mapres/images/car/car36.png",
                          "mapres/images/car/car52.bmp", "mapres/images/car/PIN3-32.BMP"})
        QVERIFY2(QFileInfo::exists(svc::appDir() + QStringLiteral("res/map/") + QLatin1String(f)), f);
    NtuWGS = new TNtuWGS(QByteArray());   // no offsets: page coordinates equal WGS-84
}

void TstWebEngines::init()
{
    ResetConfigFiles();
}

void TstWebEngines::pageDrawsAndReports_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("icon");   // of an alarm vehicle heading east at 60 km/h
    QTest::addColumn<QString>("rect");   // the rectangle event's data

    QTest::newRow("baidu") << 1 << "car2/2/2.png" << "113.5,34.75;113.625,34.5";
    QTest::newRow("amap") << 3 << "car/car48.png" << "113.5,34.75;113.625,34.5";
    QTest::newRow("mapabc") << 4 << "car/car48.bmp" << "113.500000,34.750000,113.625000,34.500000";
}

void TstWebEngines::pageDrawsAndReports()
{
    QFETCH(int, kind);
    QFETCH(QString, icon);
    QFETCH(QString, rect);

    std::unique_ptr<TWebMapView> view = makeView(kind);
    view->resize(800, 600);
    view->show();
    QTRY_VERIFY_WITH_TIMEOUT(view->PageLoaded == 1, 60000);
    QCOMPARE(view->windowTitle(), QStringLiteral("地图浏览"));

    RGps r = vehicle(QStringLiteral("V1"), QStringLiteral("超速"));
    view->ShowVehicle(&r, true, true);
    QJsonObject m;
    QTRY_VERIFY_WITH_TIMEOUT(!(m = marker(*view, QStringLiteral("V1"))).isEmpty(), 20000);
    QVERIFY2(m.value(QStringLiteral("icon")).toString().endsWith(icon), qPrintable(m.value(u"icon"_qs).toString()));
    QCOMPARE(m.value(QStringLiteral("x")).toDouble(), 113.5);
    QCOMPARE(m.value(QStringLiteral("plate")).toString(), QStringLiteral("豫AV1"));
    // Drawn on the canvas, its caption kept as the vehicle looked at.
    QTRY_VERIFY_WITH_TIMEOUT(eval(*view, QStringLiteral("mapStats.lastDrawn === 1 && WM.focusId === 'V1'")).toBool(),
                             20000);

    // Stored geofences reach the Baidu and AMap pages as they are (WGS-84);
    // the MapABC view draws none.
    maproute::TAreaRow area;
    area.areaId = 5;
    area.areaType = 1;
    area.points = QStringLiteral("1500;113.55,34.6;");
    view->ShowAreas({area});
    if (kind == 4) {
        QTest::qWait(300);
        QCOMPARE(eval(*view, QStringLiteral("areaIds()")).toString(), QString());
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(eval(*view, QStringLiteral("areaIds()")).toString(), u"5"_qs, 20000);
        QCOMPARE(eval(*view, QStringLiteral("areaInfo(5).x")).toDouble(), 113.55);
        QCOMPARE(eval(*view, QStringLiteral("areaInfo(5).radius")).toDouble(), 1500.0);
    }

    // Map labels on the Baidu and AMap pages are keyed by name: a renamed
    // label replaces the old one.
    if (kind != 4) {
        QCOMPARE(eval(*view, QStringLiteral("var n = overlays.getLayers().length;"
                                            "addpoi('甲', 113.5, 34.7); addpoi('乙', 113.6, 34.7, '甲'); addpoi('乙', 113.6, 34.7);"
                                            "overlays.getLayers().length - n"))
                     .toInt(),
                 1);
        QCOMPARE(eval(*view, QStringLiteral("deletelable('乙'); overlays.getLayers().length - n")).toInt(), 0);
    }

    // The home button's page function exists on every page.
    view->HomeView();
    QTRY_COMPARE_WITH_TIMEOUT(view->GetZoom(), 12.0, 20000);
    eval(*view, QStringLiteral("map.setView([34.6, 113.6], 9, {animate: false}); 1"));

    // The rectangle tool (area search, area alarm, run limit) reports its
    // rectangle to the owner.
    QList<QPair<int, QString>> events;
    view->SetMapEvent([&](quint8 k, const QString &d) { events.append({k, d}); });
    view->RectSelectTool();
    QTRY_VERIFY_WITH_TIMEOUT(!eval(*view, QStringLiteral("tool ? tool.name : ''")).toString().isEmpty(), 20000);
    if (kind == 4) {
        eval(*view, QStringLiteral("map.fire('mousedown', {latlng: L.latLng(34.5, 113.5)});"
                                   "map.fire('mouseup', {latlng: L.latLng(34.75, 113.625)}); 1"));
    } else {
        eval(*view, QStringLiteral("map.fire('click', {latlng: L.latLng(34.75, 113.5)});"
                                   "map.fire('click', {latlng: L.latLng(34.5, 113.625)});"
                                   "document.getElementById('fence-submit').click(); 1"));
    }
    QTRY_COMPARE_WITH_TIMEOUT(events.size(), 1, 20000);
    QCOMPARE(events.at(0).first, 2);
    QCOMPARE(events.at(0).second, rect);
    QVERIFY(!marker(*view, QStringLiteral("V1")).isEmpty());
    QCOMPARE(eval(*view, QStringLiteral("document.title")).toString().left(5), QStringLiteral("view:"));
}

void TstWebEngines::savedViewComesBack_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("zoomKey");

    // AMap reads its zoom from the key its save button writes.
    QTest::newRow("baidu") << 1 << "mapZoom";
    QTest::newRow("amap") << 3 << "mapZoom";
    QTest::newRow("mapabc") << 4 << "wymapzoom";
}

void TstWebEngines::savedViewComesBack()
{
    QFETCH(int, kind);
    QFETCH(QString, zoomKey);

    WriteConfig(zoomKey, QStringLiteral("7"));
    WriteConfig(QStringLiteral("mapCenterX"), QStringLiteral("121.4"));
    WriteConfig(QStringLiteral("mapCenterY"), QStringLiteral("31.2"));
    std::unique_ptr<TWebMapView> view = makeView(kind);
    view->resize(800, 600);
    view->show();
    QTRY_VERIFY_WITH_TIMEOUT(view->PageLoaded == 1, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(view->GetZoom() == 7.0 && qAbs(view->GetCenterX() - 121.4) < 1e-4
                                 && qAbs(view->GetCenterY() - 31.2) < 1e-4,
                             20000);

    // Saved again from where the operator moved it.
    view->SetZoom(9);
    view->SetCenter(113.5, 34.75);
    QTRY_VERIFY2_WITH_TIMEOUT(view->GetZoom() == 9.0 && qAbs(view->GetCenterX() - 113.5) < 0.01,
                              qPrintable(QStringLiteral("%1 %2").arg(view->GetZoom()).arg(view->GetCenterX(), 0, 'g', 12)), 20000);
    view->SaveViewSettings();
    QCOMPARE(ReadConfig(zoomKey), QStringLiteral("9"));
    QVERIFY(qAbs(ReadConfig(QStringLiteral("mapCenterX")).toDouble() - 113.5) < 0.01);
}

void TstWebEngines::viewAskedForWinsOverSavedView_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("whileLoading");   // asked before the page has loaded; else as soon as it has

    QTest::newRow("51map, as it loads") << 0 << false;
    QTest::newRow("mapabc, as it loads") << 4 << false;
    QTest::newRow("51map, while loading") << 0 << true;
    QTest::newRow("baidu, while loading") << 1 << true;
}

// The saved view is where a page starts, not where it ends: a view asked for
// while the page loads, or as soon as it has loaded on a busy machine, is the
// one the map shows.
void TstWebEngines::viewAskedForWinsOverSavedView()
{
    QFETCH(int, kind);
    QFETCH(bool, whileLoading);

    for (const char *key : {"mapZoom", "wymapzoom"})
        WriteConfig(QLatin1String(key), QStringLiteral("7"));
    WriteConfig(QStringLiteral("mapCenterX"), QStringLiteral("121.4"));
    WriteConfig(QStringLiteral("mapCenterY"), QStringLiteral("31.2"));
    std::unique_ptr<TWebMapView> view = makeView(kind);
    view->resize(800, 600);
    const auto ask = [&view] {
        view->SetZoom(9);
        view->SetCenter(113.25, 34.5);
    };
    if (whileLoading) {
        ask();
    } else {
        // Asked from the page's own load, and then the event loop is held up
        // as on a loaded machine, past any restore the view put off.
        connect(view->mapview, &QWebEngineView::loadFinished, view.get(), [&](bool ok) {
            if (ok && view->PageLoaded == 1) {
                ask();
                QThread::msleep(50);
            }
        }, Qt::SingleShotConnection);
    }
    view->show();
    QTRY_VERIFY_WITH_TIMEOUT(view->PageLoaded == 1, 60000);
    QTRY_VERIFY2_WITH_TIMEOUT(!view->WaitingWork().running && view->WaitingWork().calls == 0
                                  && view->GetZoom() == 9.0 && qAbs(view->GetCenterX() - 113.25) < 0.01,
                              qPrintable(QStringLiteral("running %1 calls %2 zoom %3 centre %4")
                                             .arg(view->WaitingWork().running).arg(view->WaitingWork().calls)
                                             .arg(view->GetZoom()).arg(view->GetCenterX(), 0, 'f', 6)),
                              20000);
}

// The AMap label is plain text with its parts separated by ";": each part is
// a line of its own, escaped whole, so a "&" or "<" in a name does not cut it,
// nor does a ";" of the server's text (an entity written out) end a line.
void TstWebEngines::amapLabelLinesKeepTheirEntities()
{
    Tfrmwebgdmap view;
    view.resize(800, 600);
    view.show();
    QTRY_VERIFY_WITH_TIMEOUT(view.PageLoaded == 1, 60000);
    RGps r = vehicle(QStringLiteral("G1"), QStringLiteral("正常"));
    r.PlateNo = QStringLiteral("<b>豫A1</b>&amp;");
    r.VehiclePhone = QStringLiteral("1390000'0001&lt;1&gt;");
    r.CompanyName = QStringLiteral("A&B>C;D");
    view.ShowVehicle(&r, false, true);
    QJsonObject m;
    QTRY_VERIFY_WITH_TIMEOUT(!(m = marker(view, QStringLiteral("G1"))).isEmpty(), 20000);
    const QStringList lines = m.value(QStringLiteral("label")).toString().split(QStringLiteral("<br>"));
    QCOMPARE(lines.size(), 7);
    QCOMPARE(lines.at(0), QStringLiteral("车牌：&lt;b&gt;豫A1&lt;/b&gt;&amp;amp；"));
    QCOMPARE(lines.at(5), QStringLiteral("联系电话：1390000&#39;0001&amp;lt；1&amp;gt；"));
    QCOMPARE(lines.at(6), QStringLiteral("所属单位：A&amp;B&gt;C；D"));
}

// The pages name images by literal paths (relative to the page, or to the
// style sheet) and by their engine's icon folder followed by the names the
// views give; all of them come with the archive, on a first start too.
void TstWebEngines::everyImageThePagesNameIsPacked()
{
    const QString root = svc::appDir() + QStringLiteral("res/map/");
    QStringList missing;
    auto check = [&](const QString &path, const QString &from) {
        if (!QFileInfo::exists(QDir::cleanPath(path)))
            missing << from + QStringLiteral(": ") + QDir::cleanPath(path).mid(root.size());
    };
    // Icon names of the vehicles, for every state, speed and heading (the
    // label icon, which the 51 map's point marker names too, is a literal).
    QSet<QString> stateIcons, carNumbers;
    for (const char *alarm : {"", "正常", "超速"})
        for (double speed : {0.0, 60.0})
            for (int heading = 0; heading < 360; heading += 5) {
                for (int state = 0; state <= 2; ++state)
                    stateIcons << webmap::IconOf(state, webmap::SectorOf(speed, heading));
                carNumbers << QString::number(webmap::CarIconNumber(QString::fromUtf8(alarm), speed, heading, false));
            }
    static const QRegularExpression literal(QStringLiteral("['\"(]([A-Za-z0-9_.-]*/[A-Za-z0-9_./-]+\\.(?:png|ico|gif|bmp|jpe?g))['\")]"),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression iconDir(QStringLiteral("iconDir\\s*[:=]\\s*'([^']+)'"));
    int literals = 0, folders = 0;
    QDirIterator it(root, {u"*.htm"_qs, u"*.html"_qs, u"*.js"_qs, u"*.css"_qs}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        if (file.contains(QStringLiteral("/mapres/leaflet/")))
            continue;   // Leaflet's own, whose default marker is never used
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        const QString name = QFileInfo(file).fileName();
        const QString base = file.endsWith(QStringLiteral(".css")) ? QFileInfo(file).path() + QLatin1Char('/') : root;
        for (auto m = literal.globalMatch(text); m.hasNext(); ++literals)
            check(base + m.next().captured(1), name);
        for (auto m = iconDir.globalMatch(text); m.hasNext(); ++folders) {
            const QString dir = root + m.next().captured(1);
            if (dir.endsWith(QStringLiteral("car2/"))) {
                for (const QString &icon : std::as_const(stateIcons))
                    check(dir + icon, name);
            } else {
                for (const QString &n : std::as_const(carNumbers))
                    for (const char *ext : {".png", ".bmp"})
                        check(dir + QStringLiteral("car") + n + QLatin1String(ext), name);
            }
        }
    }
    QVERIFY(literals > 0 && folders >= 5);
    missing.removeDuplicates();
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(u'\n')));
}

void TstWebEngines::trackArrowKeepsItsSizeAtEveryZoom_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("51map") << 0;
    QTest::newRow("amap") << 3;
}

// A played track's arrow head is 10 pixels long whatever the zoom was when
// its segment was drawn.
void TstWebEngines::trackArrowKeepsItsSizeAtEveryZoom()
{
    QFETCH(int, kind);
    std::unique_ptr<TWebMapView> view = makeView(kind);
    view->resize(800, 600);
    view->show();
    QTRY_VERIFY_WITH_TIMEOUT(view->PageLoaded == 1, 60000);
    eval(*view, QStringLiteral("map.setView([39.9, 116.38], 9, {animate: false}); 1"));
    view->AddTrackLine(116.29, 39.86, 116.35, 39.90);
    view->AddTrackLine(116.35, 39.90, 116.47, 39.93);
    const QString barbs = QStringLiteral(
        "(function () { var p = played.arrow.getLatLngs().map(function (q) { return map.project(q); });"
        "  return [p[1].distanceTo(p[0]), p[1].distanceTo(p[2]), played.arrow.getLatLngs()[1].lng]; })()");
    QVariantList d;
    QTRY_VERIFY_WITH_TIMEOUT((d = eval(*view, QStringLiteral("played.arrow ? %1 : null").arg(barbs)).toList()).size() == 3,
                             20000);
    QVERIFY2(qAbs(d.at(0).toDouble() - 10) < 0.5, qPrintable(d.at(0).toString()));
    QCOMPARE(d.at(2).toDouble(), 116.47);
    for (int zoom : {13, 15, 6}) {
        eval(*view, QStringLiteral("map.setView([39.9, 116.4], %1, {animate: false}); 1").arg(zoom));
        d = eval(*view, barbs).toList();
        QCOMPARE(d.size(), 3);
        QVERIFY2(qAbs(d.at(0).toDouble() - 10) < 0.5 && qAbs(d.at(1).toDouble() - 10) < 0.5,
                 qPrintable(QStringLiteral("zoom %1: %2, %3").arg(zoom).arg(d.at(0).toDouble()).arg(d.at(1).toDouble())));
        QCOMPARE(d.at(2).toDouble(), 116.47);
    }
}

// Over the whole country the place names shown never cover each other, a
// province-level place keeping its name before a city; closer in, the names
// held back come out.
void TstWebEngines::placeNamesNeverPileUp()
{
    std::unique_ptr<TWebMapView> view = makeView(0);
    view->resize(800, 600);
    view->show();
    QTRY_VERIFY_WITH_TIMEOUT(view->PageLoaded == 1, 60000);
    const auto shown = [&view](double lat, double lon, int zoom) {
        eval(*view, QStringLiteral("map.setView([%1, %2], %3, {animate: false}); 1").arg(lat).arg(lon).arg(zoom));
        QMap<QString, QRectF> names;
        const QVariantList list = eval(*view, QStringLiteral(
            "(function () { var out = [];"
            "  document.querySelectorAll('.city-name').forEach(function (e) {"
            "    var r = e.getBoundingClientRect();"
            "    if (getComputedStyle(e).visibility !== 'hidden' && r.right >= 0 && r.bottom >= 0"
            "        && r.left <= innerWidth && r.top <= innerHeight)"
            "      out.push([e.textContent, r.left, r.top, r.width, r.height]); });"
            "  return out; })()")).toList();
        for (const QVariant &v : list) {
            const QVariantList e = v.toList();
            names.insert(e.at(0).toString(), QRectF(e.at(1).toDouble(), e.at(2).toDouble(), e.at(3).toDouble(),
                                                    e.at(4).toDouble()));
        }
        return names;
    };
    QMap<QString, QRectF> country;
    QTRY_VERIFY_WITH_TIMEOUT((country = shown(32, 110, 4)).contains(u"北京市"_qs), 20000);
    const QList<QString> keys = country.keys();
    for (int i = 0; i < keys.size(); ++i)
        for (int j = i + 1; j < keys.size(); ++j)
            QVERIFY2(!country.value(keys.at(i)).intersects(country.value(keys.at(j))),
                     qPrintable(keys.at(i) + u" / "_qs + keys.at(j)));
    QVERIFY(country.contains(u"香港特别行政区"_qs));
    const QMap<QString, QRectF> south = shown(22.7, 113.6, 9);
    for (const char *place : {"广州市", "香港特别行政区", "澳门特别行政区"})
        QVERIFY2(south.contains(QString::fromUtf8(place)), place);
}

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    RegisterPageSchemes();
    QApplication app(argc, argv);
    TstWebEngines t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_webengines.moc"

void TstWebEngines::pageLoadedAgainShowsWhatItShowed_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("crash");    // the renderer is killed; else "刷新"
    QTest::addColumn<bool>("trails");   // the engine draws a vehicle shown without replacing as a trail
    QTest::newRow("baidu, crash") << 1 << true << false;
    QTest::newRow("baidu, refresh") << 1 << false << false;
    QTest::newRow("51map, crash") << 0 << true << true;
    QTest::newRow("51map, refresh") << 0 << false << true;
    QTest::newRow("amap, crash") << 3 << true << true;
    QTest::newRow("mapabc, refresh") << 4 << false << false;
}

// A page loaded again, by itself after its renderer ended or by "刷新",
// shows what the last one showed beyond the vehicles and geofences its owner
// draws again (labels, a played track, a trail, point markers), nothing that
// was cleared or removed, and comes back where the operator left it.
void TstWebEngines::pageLoadedAgainShowsWhatItShowed()
{
    QFETCH(int, kind);
    QFETCH(bool, crash);
    QFETCH(bool, trails);
    std::unique_ptr<TWebMapView> view = makeView(kind);
    view->resize(800, 600);
    view->show();
    QTRY_VERIFY_WITH_TIMEOUT(view->PageLoaded == 1, 60000);

    view->AddLabel(QStringLiteral("gone"), QString(), 113.0, 34.0);
    view->AddTrackLine(113.0, 34.0, 113.1, 34.1);
    view->ClearOverlays();
    view->AddLabel(QStringLiteral("Label1"), QString(), 113.45, 34.7);
    view->AddLabel(QStringLiteral("Label2"), QString(), 113.5, 34.7);
    view->AddLabel(QStringLiteral("Label3"), QStringLiteral("Label2"), 113.55, 34.7);   // renamed
    view->AddLabel(QStringLiteral("Label4"), QString(), 113.6, 34.7);
    view->DeleteLabel(QStringLiteral("Label4"));
    view->AddPoi(QStringLiteral("113.4"), QStringLiteral("34.6"), QStringLiteral("站点"));
    view->AddTrackLine(113.3, 34.6, 113.35, 34.65);
    view->AddTrackLine(113.35, 34.65, 113.4, 34.7);
    // The vehicles themselves are drawn again by the owner, not the view.
    for (const char *id : {"P1", "P2"}) {
        for (const char *lon : {"113.31", "113.32", "113.33"}) {
            RGps r = vehicle(QLatin1String(id), QStringLiteral("正常"));
            r.Lon = QLatin1String(lon);
            if (trails)
                view->ShowVehicle(&r, false, false);
        }
    }
    view->RemoveVehicle(QStringLiteral("P2"));
    RGps point = vehicle(QStringLiteral("D1"), QStringLiteral("正常"));
    view->ShowPointMarker(&point, false, true);
    point.Lon = QStringLiteral("113.52");
    view->ShowPointMarker(&point, false, true);
    view->SetZoom(9);
    view->SetCenter(113.25, 34.5);

    // What the page shows: its overlays (captions and places, or sizes),
    // the trail, the markers, the played track's end.
    const QString shown = QStringLiteral(
        "JSON.stringify({layers: overlays.getLayers().map(function (l) {"
        "  var tip = l.getTooltip && l.getTooltip() ? String(l.getTooltip().getContent()) : '';"
        "  var at = l.getLatLng ? [l.getLatLng().lat.toFixed(5), l.getLatLng().lng.toFixed(5)]"
        "         : l.count ? l.count() : l.getLatLngs ? l.getLatLngs().length : 0;"
        "  return JSON.stringify([tip, at]); }).sort(),"
        " trail: trailVehicles.map(function (v) { return [v.id, v.lng, v.lat]; }),"
        " markers: Object.keys(vehicleMarkers).sort().map(function (k) {"
        "  return [k, vehicleMarkers[k].lng, vehicleMarkers[k].lat]; }),"
        " last: played.last ? [played.last.lng, played.last.lat] : null})");
    QString before;
    const auto settled = [&] {
        const TWebMapView::TWaitingWork work = view->WaitingWork();
        return QStringLiteral("running %1 calls %2 vehicles %3 zoom %4 centre %5")
            .arg(work.running).arg(work.calls).arg(work.vehicles).arg(view->GetZoom())
            .arg(view->GetCenterX(), 0, 'f', 6);
    };
    QTRY_VERIFY2_WITH_TIMEOUT(!view->WaitingWork().running && view->WaitingWork().calls == 0
                                  && view->WaitingWork().vehicles == 0
                                  && qAbs(view->GetCenterX() - 113.25) < 0.01 && view->GetZoom() == 9.0,
                              qPrintable(settled()), 20000);
    before = eval(*view, shown).toString();
    // Nothing from before the clear, nor the removed vehicle's trail.
    QVERIFY2(!before.contains(QStringLiteral("gone")) && !before.contains(QStringLiteral("\"P2\""))
                 && !before.contains(QStringLiteral("Label4")) && before.contains(QStringLiteral("\"P1\"")) == trails,
             qPrintable(before));
    const double zoom = view->GetZoom(), x = view->GetCenterX(), y = view->GetCenterY();

    QSignalSpy loaded(view.get(), &TWebMapView::vehiclesWanted);
    if (crash) {
        const qint64 pid = view->mapview->page()->renderProcessPid();
        QVERIFY(pid > 0);
        QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
    } else {
        view->ReloadMap();
    }
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, 60000);
    QTRY_VERIFY2_WITH_TIMEOUT(view->GetZoom() == zoom && qAbs(view->GetCenterX() - x) < 1e-3
                                  && qAbs(view->GetCenterY() - y) < 1e-3,
                              qPrintable(QStringLiteral("%1 %2 %3").arg(view->GetZoom()).arg(view->GetCenterX())
                                             .arg(view->GetCenterY())),
                              20000);
    QTRY_COMPARE_WITH_TIMEOUT(eval(*view, shown).toString(), before, 20000);
}
