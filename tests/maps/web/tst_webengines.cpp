// The Baidu, AMap and MapABC views with their real pages from the web-map
// archive: the page loads, a vehicle is drawn with the engine's icon, a
// rectangle drawn on the page reaches the owner's handler, and the saved view
// and the home button work on each.

#include "app/startup.h"
#include "common/config.h"
#include "common/filehelpers.h"
#include "common/globals.h"
#include "common/services.h"
#include "connection/rgps.h"
#include "maps/engines/frmwebbaidumap.h"
#include "maps/engines/frmwebmap.h"
#include "maps/maproute.h"
#include "maps/ntuwgs.h"

#include <QApplication>
#include <QBuffer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtTest>

#include <memory>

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
    void amapLabelLinesKeepTheirEntities();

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

// The AMap label is plain text with its parts separated by ";": each part is
// a line of its own, escaped whole, so a "&" or "<" in a name does not cut it.
void TstWebEngines::amapLabelLinesKeepTheirEntities()
{
    Tfrmwebgdmap view;
    view.resize(800, 600);
    view.show();
    QTRY_VERIFY_WITH_TIMEOUT(view.PageLoaded == 1, 60000);
    RGps r = vehicle(QStringLiteral("G1"), QStringLiteral("正常"));
    r.PlateNo = QStringLiteral("<b>豫A1</b>");
    r.VehiclePhone = QStringLiteral("1390000'0001");
    r.CompanyName = QStringLiteral("A&B>C");
    view.ShowVehicle(&r, false, true);
    QJsonObject m;
    QTRY_VERIFY_WITH_TIMEOUT(!(m = marker(view, QStringLiteral("G1"))).isEmpty(), 20000);
    const QStringList lines = m.value(QStringLiteral("label")).toString().split(QStringLiteral("<br>"));
    QCOMPARE(lines.size(), 7);
    QCOMPARE(lines.at(0), QStringLiteral("车牌：&lt;b&gt;豫A1&lt;/b&gt;"));
    QCOMPARE(lines.at(5), QStringLiteral("联系电话：1390000&#39;0001"));
    QCOMPARE(lines.at(6), QStringLiteral("所属单位：A&amp;B&gt;C"));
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
