// The MapX view over its GIS control, offscreen: symbol bitmaps and measuring
// captions, the sample geoset read through GDAL (also a GBK geoset naming
// tables in Chinese), the first view fitted to the window, vehicle symbols
// placed and moved, a measurement made with the mouse, the rectangle tool
// reaching the window its drawing is for, and the saved view.

#include "common/config.h"
#include "common/filehelpers.h"
#include "common/gbk.h"
#include "common/globals.h"
#include "common/services.h"
#include "connection/rgps.h"
#include "maps/engines/frmmapx.h"
#include "maps/engines/giscontrol.h"
#include "shell/frmmain.h"
#include "shell/mapcoordinator.h"
#include "support/fakeservices.h"

#include <QApplication>
#include <QBuffer>
#include <QSignalSpy>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QtTest>

namespace {

RGps vehicle(const QString &id, const QString &plate, double lon, double lat)
{
    RGps r;
    r.TerminalId = id;
    r.PlateNo = plate;
    r.Lon = QString::number(lon, 'f', 6);
    r.Lat = QString::number(lat, 'f', 6);
    r.Speed = 40;
    r.Direction = QStringLiteral("东(90)");
    r.AlarmText = QStringLiteral("正常");
    return r;
}

int symbols(TGisLayer *layer)
{
    int n = 0;
    if (layer)
        for (const auto &f : layer->Features())
            n += f->kind == TGisFeature::Symbol;
    return n;
}

} // namespace

class TstMapX : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void bitmap_data();
    void bitmap();
    void caption_data();
    void caption();
    void sampleGeosetLayers();
    void ownPlaceNamesLargestFirst();
    void geosetEncodings_data();
    void geosetEncodings();
    void firstViewFitsWindow();
    void vehicleSymbols();
    void measuring();
    void rectangleReachesItsWindow_data();
    void rectangleReachesItsWindow();
    void savedView();
    void unreadGeosetKeepsOneOwnLayer_data();
    void unreadGeosetKeepsOneOwnLayer();

private:
    QTemporaryDir dir_;
    std::shared_ptr<FakePrompts> prompts_;
};

void TstMapX::initTestCase()
{
    QVERIFY(dir_.isValid());
    svc::setAppDir(dir_.path() + QLatin1Char('/'));
    prompts_ = std::make_shared<FakePrompts>();
    svc::setPrompts(prompts_);
    QByteArray bytes = LoadResource(QStringLiteral("MAP"), QStringLiteral("MYDB"));
    QBuffer buf(&bytes);
    QVERIFY(buf.open(QIODevice::ReadOnly));
    UnpackFileArchive(&buf, svc::appDir() + QStringLiteral("res/map/"));
}

void TstMapX::init()
{
    ResetConfigFiles();
}

void TstMapX::bitmap_data()
{
    QTest::addColumn<QString>("alarm");
    QTest::addColumn<double>("speed");
    QTest::addColumn<QString>("direction");
    QTest::addColumn<QString>("bitmap");

    QTest::newRow("4.99, east") << "正常" << 4.99 << "东(90)" << "car36.bmp";
    QTest::newRow("4.99, east, alarm") << "超速" << 4.99 << "东(90)" << "car52.bmp";
    QTest::newRow("45") << "正常" << 60.0 << "东北(45)" << "car2.bmp";
    QTest::newRow("15.5 rounds to 16") << "正常" << 60.0 << "(15.5)" << "car2.bmp";
    QTest::newRow("14.5 rounds to 14") << "正常" << 60.0 << "(14.5)" << "car0.bmp";
    QTest::newRow("350") << "正常" << 60.0 << "北(350)" << "car0.bmp";
    QTest::newRow("no heading") << "正常" << 60.0 << "北" << "car0.bmp";
}

void TstMapX::bitmap()
{
    QFETCH(QString, alarm);
    QFETCH(double, speed);
    QFETCH(QString, direction);
    QFETCH(QString, bitmap);
    QCOMPARE(mapx::VehicleBitmap(alarm, speed, direction), bitmap);
}

void TstMapX::caption_data()
{
    QTest::addColumn<double>("metres");
    QTest::addColumn<QString>("caption");
    QTest::newRow("1000.0") << 1000.0 << "1000 m";
    QTest::newRow("1000.5") << 1000.5 << "1 km";
    QTest::newRow("2345.6") << 2345.6 << "2.345 km";
    QTest::newRow("999.9") << 999.9 << "999 m";
    QTest::newRow("12000") << 12000.0 << "12 km";
}

void TstMapX::caption()
{
    QFETCH(double, metres);
    QFETCH(QString, caption);
    QCOMPARE(mapx::MeasureCaption(metres), caption);
}

void TstMapX::sampleGeosetLayers()
{
    const QString gst = QStringLiteral(SAMPLE_GEOSET);
    if (!QFileInfo::exists(gst))
        QSKIP("no sample geoset (ogr2ogr missing at build time)");
    WriteConfig(QStringLiteral("MapFilename"), gst);
    Tfrmmapx view;
    view.resize(800, 600);
    view.show();
    QCOMPARE(view.mp1->Geoset(), gst);
    QCOMPARE(view.mp1->LayerNames(), (QStringList{QStringLiteral("roads"), QStringLiteral("places")}));
    // The whole map in sight: the places span the country.
    const QRectF b = view.mp1->LayersBounds();
    QVERIFY2(b.left() < 90 && b.right() > 125 && b.top() < 25 && b.bottom() > 45, qPrintable(QString::number(b.left())));
    QVERIFY(view.GetZoom() > 2000);
    // Names come back in Chinese.
    const QList<QGraphicsItem *> items = view.mp1->scene()->items();
    const bool named = std::any_of(items.begin(), items.end(), [](QGraphicsItem *i) {
        auto *t = dynamic_cast<QGraphicsSimpleTextItem *>(i);
        return t && t->text() == QStringLiteral("郑州市");
    });
    QVERIFY(named);
    // The sample names the places the maps name: the municipalities and Hong
    // Kong, not their districts.
    QStringList names;
    for (QGraphicsItem *i : items)
        if (auto *t = dynamic_cast<QGraphicsSimpleTextItem *>(i))
            names << t->text();
    for (const char *place : {"北京市", "重庆市", "香港特别行政区"})
        QVERIFY2(names.contains(QString::fromUtf8(place)), place);
    for (const char *district : {"东城区", "和平区", "黄浦区", "万州区", "中西区", "花地玛堂区"})
        QVERIFY2(!names.contains(QString::fromUtf8(district)), district);
    // Over the whole country the names do not pile up: some are left out,
    // none of those shown covers another; closer in, more are shown.
    auto shownNames = [&view] {
        QList<QRectF> shown;
        int all = 0;
        for (QGraphicsItem *i : view.mp1->scene()->items())
            if (auto *t = dynamic_cast<QGraphicsSimpleTextItem *>(i)) {
                ++all;
                if (t->isVisible())
                    shown.append(QRectF(view.mp1->mapFromScene(t->parentItem()->scenePos()) + t->pos(),
                                        t->boundingRect().size()));
            }
        return std::make_pair(shown, all);
    };
    const auto [wide, all] = shownNames();
    QVERIFY(!wide.isEmpty() && wide.size() < all);
    for (int i = 0; i < wide.size(); ++i)
        for (int j = i + 1; j < wide.size(); ++j)
            QVERIFY(!wide.at(i).intersects(wide.at(j)));
    view.mp1->SetZoom(view.GetZoom() / 4);
    QVERIFY(shownNames().first.size() > wide.size());
}

// Without a geoset the view names the places of its own city list; where
// names would overlap, the larger place keeps its name: Hong Kong before the
// capital of the province beside it.
void TstMapX::ownPlaceNamesLargestFirst()
{
    WriteConfig(QStringLiteral("MapFilename"), QString());
    Tfrmmapx view;
    view.resize(800, 600);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.mp1->SetCenter(113.9, 22.5);
    view.mp1->SetZoom(6000);   // the whole country
    QStringList shown, all;
    for (QGraphicsItem *i : view.mp1->scene()->items())
        if (auto *t = dynamic_cast<QGraphicsSimpleTextItem *>(i)) {
            all << t->text();
            if (t->isVisible())
                shown << t->text();
        }
    QVERIFY(all.contains(u"广州市"_qs) && all.contains(u"澳门特别行政区"_qs));
    QVERIFY2(shown.contains(u"香港特别行政区"_qs), qPrintable(shown.join(u' ')));
    QVERIFY(shown.size() < all.size());
}

void TstMapX::geosetEncodings_data()
{
    QTest::addColumn<bool>("utf8");
    QTest::newRow("GBK") << false;
    QTest::newRow("UTF-8 with BOM") << true;
}

// The operators' geosets are GBK text and name their tables in Chinese.
void TstMapX::geosetEncodings()
{
    QFETCH(bool, utf8);
    const QString gst = QStringLiteral(SAMPLE_GEOSET);
    if (!QFileInfo::exists(gst))
        QSKIP("no sample geoset");
    QVERIFY(QStringDecoder("GBK").isValid());
    // The sample's places table under a Chinese name in a Chinese folder.
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("地图")));
    const QFileInfoList parts = QFileInfo(gst).dir().entryInfoList({QStringLiteral("places.*")}, QDir::Files);
    QVERIFY(!parts.isEmpty());
    for (const QFileInfo &part : parts)
        QVERIFY(QFile::copy(part.filePath(), dir.filePath(QStringLiteral("地图/地名.") + part.suffix())));
    const QString text = QStringLiteral("!GEOSET\r\nversion 100\r\nbegin_metadata\r\n"
                                        "\"\\GEOSET\\NAME\" = \"河南地图\"\r\n"
                                        "\"\\TABLE\\1\\FILE\" = \"地图\\地名.tab\"\r\n"
                                        "end_metadata\r\n");
    const QString file = dir.filePath(QStringLiteral("河南.gst"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(utf8 ? QByteArray("\xEF\xBB\xBF") + text.toUtf8() : gbk::encode(text));
    f.close();

    TGisControl map;
    QVERIFY(map.SetGeoset(file));
    QCOMPARE(map.LayerNames(), QStringList{QStringLiteral("地名")});
    bool has = false;
    const QRectF b = map.Layer(QStringLiteral("地名"))->Bounds(&has);
    QVERIFY(has && b.width() > 30);
}

// With no saved view, the first view shows the whole map fitted to the window
// at the size it is shown at, as "全图" would.
void TstMapX::firstViewFitsWindow()
{
    const QString gst = QStringLiteral(SAMPLE_GEOSET);
    if (!QFileInfo::exists(gst))
        QSKIP("no sample geoset");
    WriteConfig(QStringLiteral("MapFilename"), gst);
    Tfrmmapx view;
    view.resize(800, 600);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const QWidget *vp = view.mp1->viewport();
    QVERIFY(vp->width() > 700 && vp->height() > 500);
    const QRectF b = view.mp1->LayersBounds();
    const QRectF shown = QRectF(view.mp1->MapToScreen(b.topLeft()), view.mp1->MapToScreen(b.bottomRight())).normalized();
    const QString where = QStringLiteral("map at %1,%2 %3x%4 in %5x%6")
                              .arg(shown.x()).arg(shown.y()).arg(shown.width()).arg(shown.height())
                              .arg(vp->width()).arg(vp->height());
    // Inside the window, filling it across or down.
    QVERIFY2(QRectF(vp->rect()).adjusted(-1, -1, 1, 1).contains(shown), qPrintable(where));
    QVERIFY2(shown.width() > 0.9 * vp->width() || shown.height() > 0.9 * vp->height(), qPrintable(where));
    const double zoom = view.GetZoom();
    view.ShowAllVehicles();
    QVERIFY2(qAbs(view.GetZoom() - zoom) < 1e-6 * zoom, qPrintable(QString::number(zoom)));
}

void TstMapX::vehicleSymbols()
{
    Tfrmmapx view;
    view.resize(800, 600);
    view.show();
    RGps a = vehicle(QStringLiteral("T1"), QStringLiteral("豫A1"), 113.5, 34.75);
    view.ShowVehicle(&a, true, true);
    QVERIFY(view.VehicleLayer);
    QCOMPARE(view.mp1->Layer(QStringLiteral("templaye")), view.VehicleLayer);
    QCOMPARE(view.GetCenterX(), 113.5);
    // Moved: still one symbol, at the new place.
    a.Lon = QStringLiteral("113.6");
    view.ShowVehicle(&a, false, true);
    QCOMPARE(symbols(view.VehicleLayer), 1);
    QCOMPARE(view.VehicleLayer->Find(QStringLiteral("T1"))->Point, QPointF(113.6, 34.75));
    QCOMPARE(view.VehicleLayer->Find(QStringLiteral("T1"))->Caption, QStringLiteral("豫A1"));
    // A trail leaves one more each time.
    view.ShowVehicle(&a, false, false);
    QCOMPARE(symbols(view.VehicleLayer), 2);
    // Two vehicles with one plate, and one without, are three symbols.
    RGps b = vehicle(QStringLiteral("T2"), QStringLiteral("豫A1"), 113.7, 34.8);
    RGps c = vehicle(QStringLiteral("T3"), QString(), 113.8, 34.8);
    RGps d = vehicle(QStringLiteral("T4"), QString(), 113.9, 34.8);
    for (RGps *r : {&b, &c, &d})
        view.ShowVehicle(r, false, true);
    QCOMPARE(symbols(view.VehicleLayer), 5);
    // Not drawn, not centred.
    RGps west = vehicle(QStringLiteral("T5"), QStringLiteral("x"), 2.9, 34.8);
    view.ShowVehicle(&west, true, true);
    QCOMPARE(symbols(view.VehicleLayer), 5);
    QCOMPARE(view.GetCenterX(), 113.5);
    // SetZoom(0) and SetCenter(0, y) change nothing.
    const double zoom = view.GetZoom();
    view.SetZoom(0);
    view.SetCenter(0, 30);
    QCOMPARE(view.GetZoom(), zoom);
    QCOMPARE(view.GetCenterX(), 113.5);
    // Cleared with its layer; made anew on the next symbol.
    view.ClearOverlays();
    QVERIFY(!view.VehicleLayer);
    QVERIFY(!view.mp1->Layer(QStringLiteral("templaye")));
    view.ShowVehicle(&a, false, true);
    QVERIFY(view.mp1->Layer(QStringLiteral("templaye")));
    QCOMPARE(symbols(view.VehicleLayer), 1);
    // Drawn: the symbols item paints without trouble.
    QVERIFY(!view.mp1->grab().isNull());
}

void TstMapX::measuring()
{
    Tfrmmapx view;
    view.resize(800, 600);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.SetCenter(113.5, 34.75);
    view.SetZoom(100);   // 100 km across
    view.MeasureTool();
    QCOMPARE(view.mp1->CurrentTool(), 87);
    QWidget *vp = view.mp1->viewport();
    QTest::mouseClick(vp, Qt::LeftButton, {}, QPoint(200, 300));
    QTest::mouseClick(vp, Qt::LeftButton, {}, QPoint(600, 300));
    QCOMPARE(view.MeasurePoints.size(), 2);
    const QPointF p1 = view.MeasurePoints.at(0), p2 = view.MeasurePoints.at(1);
    const double metres = TGisControl::Distance(p1.x(), p1.y(), p2.x(), p2.y()) * 1000;
    QVERIFY2(metres > 40000 && metres < 60000, qPrintable(QString::number(metres)));
    QStringList captions;
    for (const auto &f : view.VehicleLayer->Features())
        if (f->kind == TGisFeature::Symbol)
            captions << f->Bitmap + QLatin1Char(' ') + f->Caption;
    QCOMPARE(captions, (QStringList{QStringLiteral("TARG1-32.BMP 起点"),
                                    QStringLiteral("PIN3-32.BMP ") + mapx::MeasureCaption(metres)}));
    QVERIFY(view.MeasureLine);
    // The rubber band follows the mouse.
    QTest::mouseMove(vp, QPoint(650, 320));
    QVERIFY(view.RubberBand);
    // A double click after two points does not end it; after three it does.
    QTest::mouseDClick(vp, Qt::LeftButton, {}, QPoint(600, 300));
    QCOMPARE(view.mp1->CurrentTool(), 87);
    QTest::mouseClick(vp, Qt::RightButton, {}, QPoint(600, 500));
    QCOMPARE(view.MeasurePoints.size(), 3);
    QCOMPARE(view.MeasureLine->Points.size(), 3);
    QTest::mouseDClick(vp, Qt::LeftButton, {}, QPoint(600, 500));
    QCOMPARE(view.mp1->CurrentTool(), 1001);
    QVERIFY(view.MeasurePoints.isEmpty());
    QVERIFY(!view.RubberBand);
    QCOMPARE(view.MeasuredDistance, 0.0);
}

void TstMapX::rectangleReachesItsWindow_data()
{
    QTest::addColumn<int>("purpose");
    QTest::addColumn<QString>("target");
    QTest::newRow("area search") << 1 << "search";
    QTest::newRow("area alarm") << 2 << "alarm";
    QTest::newRow("run limit") << 4 << "runlimit";
    // The view raises no events: a rectangle drawn for no window of its own
    // (right after start) opens the area search.
    QTest::newRow("nothing chosen") << 0 << "search";
    QTest::newRow("geofence editor of the list") << 3 << "search";
}

void TstMapX::rectangleReachesItsWindow()
{
    QFETCH(int, purpose);
    QFETCH(QString, target);
    Tfrmmain w;
    QStringList got;
    double corners[4] = {0, 0, 0, 0};
    w.Map->openFrmsearch = [&](double x1, double y1, double x2, double y2) {
        got << QStringLiteral("search");
        corners[0] = x1, corners[1] = y1, corners[2] = x2, corners[3] = y2;
    };
    w.Map->openFrmareaalarm = [&](double, double, double, double, const QString &, bool) { got << QStringLiteral("alarm"); };
    w.Map->toFrmsetruncar = [&](const QString &) { got << QStringLiteral("runlimit"); };
    w.Map->SwitchMapView(2);
    w.resize(1200, 900);
    w.show();
    auto *view = qobject_cast<Tfrmmapx *>(w.Map->CurrentMap);
    QVERIFY(view);
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    view->SetCenter(113.5, 34.75);
    view->SetZoom(100);
    w.Map->DrawPurpose = purpose;
    view->RectSelectTool();
    QWidget *vp = view->mp1->viewport();
    QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseMove(vp, QPoint(200, 180));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(200, 180));
    QTest::qWait(20);
    QCOMPARE(got.join(QLatin1Char(',')), target);
    // The rectangle stays drawn and the tool stays chosen.
    QCOMPARE(view->mp1->CurrentTool(), 89);
    QVERIFY(std::any_of(view->VehicleLayer->Features().begin(), view->VehicleLayer->Features().end(),
                        [](const auto &f) { return f->kind == TGisFeature::Region; }));
    if (target == QLatin1String("search")) {
        const QPointF a = view->mp1->ScreenToMap(QPointF(100, 100)), b = view->mp1->ScreenToMap(QPointF(200, 180));
        QCOMPARE(corners[0], a.x());
        QCOMPARE(corners[1], a.y());   // top-left first
        QCOMPARE(corners[2], b.x());
        QCOMPARE(corners[3], b.y());
    }
}

void TstMapX::savedView()
{
    {
        Tfrmmapx view;
        view.resize(800, 600);
        view.show();
        view.SetCenter(121.4, 31.2);
        view.SetZoom(250);
        view.SaveViewSettings();
    }
    QCOMPARE(ReadConfig(QStringLiteral("mapinfozoom")).toDouble(), 250.0);
    const QString gst = QStringLiteral(SAMPLE_GEOSET);
    if (!QFileInfo::exists(gst))
        QSKIP("no sample geoset");
    // The zoom it saved is the zoom it restores with the map.
    WriteConfig(QStringLiteral("MapFilename"), gst);
    Tfrmmapx view;
    view.resize(800, 600);
    view.show();
    QVERIFY(qAbs(view.GetZoom() - 250.0) < 1e-6);
    QCOMPARE(view.GetCenterX(), 121.4);
    QCOMPARE(view.GetCenterY(), 31.2);
}

void TstMapX::unreadGeosetKeepsOneOwnLayer_data()
{
    QTest::addColumn<QByteArray>("geoset");
    QTest::addColumn<bool>("sample");
    // A file that is no text list of tables leaves the map as it was.
    QTest::newRow("binary geoset") << QByteArray("GST\0\x01\x02\xff\xfe\0\0binary", 16) << false;
    // Tables named but none read: the map is made anew, empty.
    QTest::newRow("tables missing") << QByteArray("\"\\TABLE\\1\\FILE\" = \"none.tab\"\n") << false;
    QTest::newRow("sample geoset") << QByteArray() << true;
}

// "刷新" reloads the geoset; whatever the file, the view keeps one layer
// "templaye" of its own, and "清除" takes its symbols all away.
void TstMapX::unreadGeosetKeepsOneOwnLayer()
{
    QFETCH(QByteArray, geoset);
    QFETCH(bool, sample);
    QString file = dir_.filePath(QStringLiteral("map.gst"));
    if (sample) {
        file = QStringLiteral(SAMPLE_GEOSET);
        if (!QFileInfo::exists(file))
            QSKIP("no sample geoset");
    } else {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(geoset);
    }
    Tfrmmapx view;
    view.resize(800, 600);
    view.show();
    RGps a = vehicle(QStringLiteral("T1"), QStringLiteral("豫A1"), 113.5, 34.75);
    view.ShowVehicle(&a, false, true);
    WriteConfig(QStringLiteral("MapFilename"), file);
    for (int i = 0; i < 3; ++i) {
        view.ReloadMap();
        a.Lon = QString::number(113.6 + i * 0.1, 'f', 6);
        view.ShowVehicle(&a, false, true);
    }
    QCOMPARE(view.mp1->LayerNames().count(QStringLiteral("templaye")), 1);
    QCOMPARE(view.mp1->Layer(QStringLiteral("templaye")), view.VehicleLayer);
    QCOMPARE(symbols(view.VehicleLayer), 1);
    QCOMPARE(view.VehicleLayer->Find(QStringLiteral("T1"))->Point, QPointF(113.8, 34.75));
    view.ClearOverlays();
    QVERIFY(!view.mp1->LayerNames().contains(QStringLiteral("templaye")));
    QVERIFY(!view.VehicleLayer);
}

QTEST_MAIN(TstMapX)
#include "tst_mapx.moc"
