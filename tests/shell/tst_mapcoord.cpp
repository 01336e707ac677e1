// The main window's map with the real 51 map page: the page fits itself to
// the first vehicles, drawings reach the window that the drawing purpose
// names, the stored geofences arrive without blocking, a followed vehicle
// stays in sight, and a saved view comes back at the same place.

#include "app/startup.h"
#include "common/config.h"
#include "common/des.h"
#include "common/filehelpers.h"
#include "common/globals.h"
#include "common/services.h"
#include "connection/rgps.h"
#include "connection/vehiclestore.h"
#include "maps/frmwyditu.h"
#include "maps/ntuwgs.h"
#include "shell/frmmain.h"
#include "shell/mapcoordinator.h"
#include "support/fakeservices.h"

#include <QApplication>
#include <QBuffer>
#include <QLabel>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QWindow>
#include <QtTest>

#include <csignal>
#include <memory>
#include <utility>

#include <sys/types.h>

namespace {

// Answers every GET with one fixed body and keeps the request lines.
class FakeQueryServer : public QObject {
public:
    QByteArray body;
    QStringList requests;
    bool hold = false;   // keep the replies until release()

    void release()
    {
        hold = false;
        for (QTcpSocket *s : std::exchange(held_, {}))
            if (s)
                answer(s);
    }

    bool start()
    {
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = server_.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    buffer_[s] += s->readAll();
                    if (!buffer_[s].contains("\r\n\r\n"))
                        return;
                    requests << QString::fromLatin1(buffer_[s].left(buffer_[s].indexOf("\r\n")));
                    buffer_.remove(s);
                    if (hold)
                        held_.append(s);
                    else
                        answer(s);
                });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
        return server_.listen(QHostAddress::LocalHost, 0);
    }
    quint16 port() const { return server_.serverPort(); }

private:
    void answer(QTcpSocket *s)
    {
        s->write("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\nContent-Length: "
                 + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        s->disconnectFromHost();
    }

    QList<QPointer<QTcpSocket>> held_;
    QTcpServer server_;
    QHash<QTcpSocket *, QByteArray> buffer_;
};

RGps vehicle(const char *tid, double lon, double lat)
{
    RGps r;
    r.TerminalId = QString::fromLatin1(tid);
    r.PlateNo = QStringLiteral("豫A") + r.TerminalId;
    r.Lon = QString::number(lon, 'f', 6);
    r.Lat = QString::number(lat, 'f', 6);
    r.Speed = 40;
    r.Direction = QStringLiteral("北(0)");
    r.AlarmText = QStringLiteral("正常");
    r.GpsTime = svc::now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return r;
}

} // namespace

class TstMapCoord : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void fitsVehiclesAtStart();
    void drawingsRouted_data();
    void drawingsRouted();
    void areaAlarmShapeOpensTheDialog();
    void drawingToolShowsItself_data();
    void drawingToolShowsItself();
    void missingWindowSaysSo();
    void areasLoaded();
    void labelsAreNotOnThe51Map();
    void areasReachEveryView();
    void followedVehicleStaysInSight();
    void followingSaysWhetherItWasSet();
    void savedViewComesBack();
    void vehiclesKnownBeforeThePageAreDrawn();
    void crashedPageComesBack();
    void onlyTheShownMapSpeaks();
    void separateWindow();

private:
    Tfrmwyditu *view() const { return qobject_cast<Tfrmwyditu *>(w_->Map->CurrentMap); }
    QVariant eval(const QString &script, Tfrmwyditu *on = nullptr);
    bool pageHas(const QString &condition, int timeoutMs = 20000);
    void waitLoaded();
    void dragRect();

    QTemporaryDir dir_;
    std::shared_ptr<FakePrompts> prompts_;
    std::unique_ptr<Tfrmmain> w_;
    FakeQueryServer http_;

    // What the hooked windows were given.
    QStringList got_;
};

QVariant TstMapCoord::eval(const QString &script, Tfrmwyditu *on)
{
    // The answer may come after the wait gave up: it lands in shared state.
    auto result = std::make_shared<QVariant>();
    auto done = std::make_shared<bool>(false);
    QPointer<Tfrmwyditu> v = on ? on : view();
    if (!v)
        return {};
    v->mapview->page()->runJavaScript(script, [result, done](const QVariant &r) {
        *result = r;
        *done = true;
    });
    if (!QTest::qWaitFor([&] { return *done; }, 20000))
        return {};
    return *result;
}

bool TstMapCoord::pageHas(const QString &condition, int timeoutMs)
{
    return QTest::qWaitFor([&] { return eval(QStringLiteral("!!(") + condition + QLatin1Char(')')).toBool(); },
                           timeoutMs);
}

void TstMapCoord::waitLoaded()
{
    QVERIFY(view());
    QTRY_VERIFY_WITH_TIMEOUT(view()->PageLoaded == 1, 60000);
    QVERIFY(pageHas(QStringLiteral("typeof addpoiBatch === 'function'")));
}

void TstMapCoord::dragRect()
{
    view()->RectSelectTool();
    QVERIFY(pageHas(QStringLiteral("tool && tool.name === 'drawrect'")));
    eval(QStringLiteral("var c = map.getCenter();"
                        "map.fire('mousedown', {latlng: L.latLng(c.lat + 0.05, c.lng - 0.05)});"
                        "map.fire('mouseup', {latlng: L.latLng(c.lat - 0.05, c.lng + 0.05)}); 1"));
}

void TstMapCoord::initTestCase()
{
    QVERIFY(dir_.isValid());
    svc::setAppDir(dir_.path() + QLatin1Char('/'));
    ResetConfigFiles();
    g::resetAll();
    prompts_ = std::make_shared<FakePrompts>();
    svc::setPrompts(prompts_);
    QByteArray bytes = LoadResource(QStringLiteral("MAP"), QStringLiteral("MYDB"));
    QVERIFY(!bytes.isEmpty());
    QBuffer buf(&bytes);
    QVERIFY(buf.open(QIODevice::ReadOnly));
    UnpackFileArchive(&buf, svc::appDir() + QStringLiteral("res/map/"));

    w_ = std::make_unique<Tfrmmain>();
    QVERIFY(http_.start());
    g::QueryUrl = QStringLiteral("http://127.0.0.1:%1/dbserver/QueryServer").arg(http_.port());
    g::LoginUser = QStringLiteral("disp");
    g::LoginPassword = QStringLiteral("pw");
    w_->Map->openFrmmappoint = [this](const QString &p) { got_ << u"point "_qs + p; };
    w_->Map->openFrmareaForm = [this](const QString &p, int type, bool isNew) {
        got_ << u"area %1 %2 "_qs.arg(type).arg(isNew) + p;
    };
    w_->Map->openFrmsearch = [this](double, double, double, double) { got_ << u"search"_qs; };
    w_->Map->openFrmareaalarm = [this](double, double, double, double, const QString &t, bool create) {
        got_ << (create ? u"alarm-create "_qs : u"alarm "_qs) + t;
    };
    w_->Map->toFrmsetruncar = [this](const QString &t) { got_ << u"runlimit "_qs + t; };
    w_->Map->SwitchMapView(0);
    w_->resize(1200, 900);
    w_->show();
    waitLoaded();
}

void TstMapCoord::cleanupTestCase()
{
    w_.reset();
    svc::setPrompts(nullptr);
}

void TstMapCoord::fitsVehiclesAtStart()
{
    // No saved view: once vehicles are drawn the page shows all of them.
    RGps a = vehicle("F1", 116.4, 39.9), b = vehicle("F2", 113.26, 23.13);
    view()->ShowVehicle(&a, false, true);
    view()->ShowVehicle(&b, false, true);
    QVERIFY(pageHas(QStringLiteral("markerInfo('F1') && markerInfo('F2')"
                                   " && map.getBounds().contains([markerInfo('F1').y, markerInfo('F1').x])"
                                   " && map.getBounds().contains([markerInfo('F2').y, markerInfo('F2').x])")));
}

void TstMapCoord::drawingsRouted_data()
{
    QTest::addColumn<int>("purpose");
    QTest::addColumn<bool>("selection");   // the selection tool, else the geofence rectangle
    QTest::addColumn<QString>("target");    // first word of what the hook got; empty: nothing
    QTest::newRow("rectangle shape, search purpose") << 1 << false << u"area"_qs;
    QTest::newRow("selection, editor purpose") << 0 << true << QString();
    QTest::newRow("selection, search") << 1 << true << u"search"_qs;
    QTest::newRow("selection, area alarm") << 2 << true << u"alarm"_qs;
    QTest::newRow("selection, editor 3") << 3 << true << QString();
    QTest::newRow("selection, run limit") << 4 << true << u"runlimit"_qs;
}

void TstMapCoord::drawingsRouted()
{
    QFETCH(int, purpose);
    QFETCH(bool, selection);
    QFETCH(QString, target);
    got_.clear();
    w_->Map->DrawPurpose = purpose;
    QSignalSpy events(w_.get(), &Tfrmmain::mapEventRaised);
    QSignalSpy rects(w_.get(), &Tfrmmain::mapRectSelected);
    if (selection) {
        dragRect();
        QTRY_COMPARE_WITH_TIMEOUT(rects.size(), 1, 20000);
    } else {
        view()->DrawRect();
        QVERIFY(pageHas(QStringLiteral("tool && tool.name === 'shape0'")));
        // Corners far enough apart on the screen to be two places.
        eval(QStringLiteral("map.setZoom(9, {animate: false}); var c = map.getCenter();"
                            "map.fire('click', {latlng: L.latLng(c.lat + 0.05, c.lng - 0.05)});"
                            "map.fire('click', {latlng: L.latLng(c.lat - 0.05, c.lng + 0.05)});"
                            "document.getElementById('fence-submit').click(); 1"));
        QTRY_COMPARE_WITH_TIMEOUT(events.size(), 1, 20000);
        QCOMPARE(events.at(0).at(0).value<quint8>(), quint8(6));
    }
    QTest::qWait(50);
    if (target.isEmpty()) {
        QVERIFY2(got_.isEmpty(), qPrintable(got_.join(u'|')));
        return;
    }
    QCOMPARE(got_.size(), 1);
    QCOMPARE(got_.at(0).section(u' ', 0, 0), target);
    if (!selection) {
        // Rectangle, existing area id kept, the view's data unchanged.
        QCOMPARE(got_.at(0), u"area 0 0 "_qs + events.at(0).at(1).toString());
    } else if (target != u"search"_qs) {
        const QList<QVariant> r = rects.at(0);
        QCOMPARE(got_.at(0).section(u' ', 1),
                 u"%1,%2,%3,%4"_qs.arg(r.at(0).toDouble(), 0, 'g', 15).arg(r.at(1).toDouble(), 0, 'g', 15)
                     .arg(r.at(2).toDouble(), 0, 'g', 15).arg(r.at(3).toDouble(), 0, 'g', 15));
        // WGS-84 corners near the page centre: west/north first.
        QVERIFY(r.at(0).toDouble() < r.at(2).toDouble());
        QVERIFY(r.at(1).toDouble() > r.at(3).toDouble());
    }
}

void TstMapCoord::areaAlarmShapeOpensTheDialog()
{
    // A rectangle shape (not the selection tool) opens the dialog when closed.
    got_.clear();
    w_->Map->DrawPurpose = 2;
    w_->Map->MapEventHandler(2, u"113.5,34.75;113.625,34.5"_qs);
    QCOMPARE(got_, QStringList{u"alarm-create 113.5,34.75,113.625,34.5"_qs});
}

// A drawing tool in use shows itself on the map: a cross-hair wherever the
// pointer is over the map, and a hint of what to do; Esc stops it.
void TstMapCoord::drawingToolShowsItself_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("hint");
    QTest::newRow("rectangle") << 0 << u"单击矩形的两个角"_qs;
    QTest::newRow("circle") << 1 << u"单击圆心"_qs;
    QTest::newRow("polygon") << 2 << u"双击结束"_qs;
    QTest::newRow("route line") << 3 << u"双击结束"_qs;
    QTest::newRow("area search") << 4 << u"拖出矩形"_qs;
}

void TstMapCoord::drawingToolShowsItself()
{
    QFETCH(int, kind);
    QFETCH(QString, hint);
    QVERIFY(pageHas(QStringLiteral("tool === null && toolHintText() === ''")));
    const QString cursorAt = QStringLiteral(
        "(function (fx, fy) { var s = map.getSize(), r = map.getContainer().getBoundingClientRect();"
        " var e = document.elementFromPoint(r.left + s.x * fx, r.top + s.y * fy);"
        " return e ? getComputedStyle(e).cursor : ''; })(%1, %2)");
    const QString before = eval(cursorAt.arg(0.5).arg(0.5)).toString();
    QVERIFY(before != u"crosshair"_qs);
    switch (kind) {
    case 0: view()->DrawRect(); break;
    case 1: view()->DrawCircle(); break;
    case 2: view()->DrawPolygon(); break;
    case 3: view()->DrawLine(); break;
    default: view()->RectSelectTool(); break;
    }
    QVERIFY(pageHas(QStringLiteral("tool !== null")));
    const QString shown = eval(QStringLiteral("toolHintText()")).toString();
    QVERIFY2(shown.contains(hint) && shown.contains(u"Esc"_qs), qPrintable(shown));
    for (const auto &[fx, fy] : {std::pair{0.5, 0.5}, std::pair{0.1, 0.9}, std::pair{0.9, 0.1}})
        QCOMPARE(eval(cursorAt.arg(fx).arg(fy)).toString(), u"crosshair"_qs);
    // The first corner of a rectangle: the hint asks for the other one.
    if (kind == 0) {
        eval(QStringLiteral("var c = map.getCenter(); map.fire('click', {latlng: c}); 1"));
        QVERIFY(eval(QStringLiteral("toolHintText()")).toString().contains(u"另一个角"_qs));
    }
    eval(QStringLiteral("document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', keyCode: 27})); 1"));
    QVERIFY(pageHas(QStringLiteral("tool === null && toolHintText() === ''")));
    QCOMPARE(eval(cursorAt.arg(0.5).arg(0.5)).toString(), before);
}

void TstMapCoord::missingWindowSaysSo()
{
    auto keep = std::exchange(w_->Map->openFrmsearch, nullptr);
    w_->Map->DrawPurpose = 1;
    w_->StatusPanel0->clear();
    QSignalSpy rects(w_.get(), &Tfrmmain::mapRectSelected);
    dragRect();
    QTRY_COMPARE_WITH_TIMEOUT(rects.size(), 1, 20000);
    QTRY_VERIFY(w_->StatusPanel0->text().contains(u"区域查车"_qs));
    w_->Map->openFrmsearch = keep;
}

void TstMapCoord::areasLoaded()
{
    http_.body = "<?xml version=\"1.0\" encoding=\"GBK\"?><Root><body>"
                 "<row><areaid>11</areaid><areatype>0</areatype><areaname>a</areaname>"
                 "<points>116.3,40.0;116.5,39.8;</points></row>"
                 "<row><areaid>12</areaid><areatype>1</areatype><areaname>b</areaname>"
                 "<points>2000;121.47,31.23;</points></row>"
                 "<row><areaid>13</areaid><areatype>2</areatype><areaname>no points</areaname></row>"
                 "</body></Root>";
    http_.requests.clear();
    QSignalSpy done(w_.get(), &Tfrmmain::mapAreasLoaded);
    w_->Map->LoadAreasToMap();   // as after a page load: returns before the reply
    QCOMPARE(done.size(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 20000);
    QCOMPARE(http_.requests.size(), 1);
    QVERIFY(http_.requests.at(0).contains(u"QueryNum=Q022&UserName="_qs + EncryptHex(g::LoginUser)
                                          + u"&PassWord="_qs + EncryptHex(g::LoginPassword)));
    QVERIFY(pageHas(QStringLiteral("areaIds() === '11,12'")));
    QCOMPARE(eval(QStringLiteral("areaInfo(12).radius")).toDouble(), 2000.0);
    QCOMPARE(eval(QStringLiteral("areaInfo(11).type")).toInt(), 0);
    // Painted, and counted with everything else the page shows.
    QTRY_COMPARE_WITH_TIMEOUT(eval(QStringLiteral("areasDrawn()")).toInt(), 2, 10000);
    // A geofence already drawn is centred, the zoom kept.
    const double zoom = eval(QStringLiteral("map.getZoom()")).toDouble();
    view()->ShowArea(1, QStringLiteral("2000;121.47,31.23;"), 12);
    QVERIFY(pageHas(QStringLiteral("map.latLngToContainerPoint([areaInfo(12).y, areaInfo(12).x])"
                                   ".distanceTo(map.getSize().divideBy(2)) < 2")));
    QCOMPARE(eval(QStringLiteral("map.getZoom()")).toDouble(), zoom);
    QCOMPARE(eval(QStringLiteral("areaIds()")).toString(), u"11,12"_qs);
    // Painted where they are, and nothing beside them.
    const QString alphaAt = QStringLiteral(
        "(function (id, dx) { var a = areaInfo(id); map.setView([a.y, a.x], 9, { animate: false });"
        " areaLayer._reset(); var p = map.latLngToContainerPoint([a.y, a.x]);"
        " return areaLayer._shown(p.x + dx, p.y, 1, 1)[3]; })(%1, %2)");
    QVERIFY(eval(alphaAt.arg(11).arg(0)).toInt() > 0);
    QVERIFY(eval(alphaAt.arg(12).arg(0)).toInt() > 0);
    QCOMPARE(eval(alphaAt.arg(12).arg(60)).toInt(), 0);
    // Clearing the map removes them.
    view()->ClearOverlays();
    QVERIFY(pageHas(QStringLiteral("areaIds() === '' && areasDrawn() <= 0")));
    // Taking the geofences off, before the list is drawn again, leaves the
    // vehicles on the page.
    w_->Map->LoadAreasToMap();
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 2, 20000);
    RGps car = vehicle("H1", 116.4, 39.9);
    view()->ShowVehicle(&car, false, true);
    QVERIFY(pageHas(QStringLiteral("areaIds() === '11,12' && vehicleCount() === 1")));
    view()->ClearAreas();
    QVERIFY(pageHas(QStringLiteral("areaIds() === '' && areasDrawn() <= 0 && vehicleCount() === 1")));
    view()->ClearOverlays();
}

void TstMapCoord::labelsAreNotOnThe51Map()
{
    // The 51 map has no map labels and no point tool: the label windows'
    // calls leave its page as it was (its "addpoi" is the point of
    // interest, which takes other arguments) and start no tool.
    QVERIFY(pageHas(QStringLiteral("typeof addpoi === 'function'")));
    const int before = eval(QStringLiteral("overlayCount()")).toInt();
    view()->AddLabel(u"调度站"_qs, QString(), 113.65, 34.76);
    view()->DeleteLabel(u"调度站"_qs);
    view()->PickPointTool();
    view()->AddPoi(u"113.6"_qs, u"34.7"_qs, u"点"_qs);   // a later call: the ones before have run
    QVERIFY(pageHas(QStringLiteral("overlayCount() === %1").arg(before + 1)));
    QCOMPARE(eval(QStringLiteral("tool === null")).toBool(), true);
    view()->ClearOverlays();
}

void TstMapCoord::areasReachEveryView()
{
    // Two views ask for the geofences, the second before the first one's
    // reply has come: each view gets them.
    QPointer<Tfrmwyditu> first = view();
    QSignalSpy done(w_.get(), &Tfrmmain::mapAreasLoaded);
    http_.requests.clear();
    http_.hold = true;
    first->ReloadMap();
    QTRY_COMPARE_WITH_TIMEOUT(http_.requests.size(), 1, 60000);
    w_->Map->SwitchMapView(7);
    QPointer<Tfrmwyditu> second = view();
    QVERIFY(second && second != first);
    QTRY_COMPARE_WITH_TIMEOUT(http_.requests.size(), 2, 60000);
    http_.release();
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 2, 20000);
    // The shapes reach a page that is still loading once it has loaded.
    for (Tfrmwyditu *v : {first.data(), second.data()})
        QTRY_COMPARE_WITH_TIMEOUT(eval(QStringLiteral("areaIds()"), v).toString(),
                                  u"11,12"_qs, 20000);
    w_->Map->SwitchMapView(0);
    QCOMPARE(view(), first.data());
}

void TstMapCoord::followingSaysWhetherItWasSet()
{
    // "车辆跟踪" with no focused row follows nothing and says so.
    w_->Map->TrackedIds.clear();
    w_->focusedRow = [] { return static_cast<RGps *>(nullptr); };
    w_->mmoinfo->clear();
    w_->Map->AdvToolBarButton9Click();
    QVERIFY(w_->Map->TrackedIds.isEmpty());
    QVERIFY(w_->mmoinfo->toPlainText().contains(u"请在监控列表中选择你要操作的车辆！"_qs));
    QVERIFY(!w_->mmoinfo->toPlainText().contains(u"已成功设置"_qs));

    RGps r = vehicle("G2", 114.30, 30.59);
    w_->focusedRow = [&r] { return &r; };
    w_->Map->AdvToolBarButton9Click();
    QCOMPARE(w_->Map->TrackedIds, u"G2"_qs);
    QVERIFY(w_->mmoinfo->toPlainText().contains(u"已成功设置监控列表中选中的车辆为跟踪车辆。"_qs));
    w_->Map->TrackedIds.clear();
    w_->focusedRow = nullptr;
}

void TstMapCoord::followedVehicleStaysInSight()
{
    RGps r = vehicle("G1", 114.30, 30.59);
    RGps *focused = &r;
    w_->focusedRow = [&focused] { return focused; };
    w_->Map->DO_GZSig();
    QCOMPARE(w_->Map->TrackedIds, u"G1"_qs);
    // Following only names the vehicle; its next position draws it.
    QTest::qWait(200);
    QVERIFY(!eval(QStringLiteral("!!markerInfo('G1')")).toBool());

    // The vehicle drives far out of the view; it is no longer focused but
    // still followed: the map comes along.
    focused = nullptr;
    r.Lon = QStringLiteral("118.800000");
    r.Lat = QStringLiteral("32.060000");
    w_->Map->ShowPositionOnMap(r, true);
    QVERIFY(pageHas(QStringLiteral("markerInfo('G1') && markerInfo('G1').x > 118 && "
                                   "map.getBounds().contains([markerInfo('G1').y, markerInfo('G1').x])")));
    QVERIFY(w_->Map->MapRedrawQueue.isEmpty());   // drawn at once, not queued

    // "G" is part of the followed id, not followed itself: queued instead.
    RGps other = vehicle("G", 100.0, 30.0);
    w_->Map->ShowPositionOnMap(other, true);
    QCOMPARE(w_->Map->MapRedrawQueue, QStringList{u"G"_qs});
    w_->Map->MapRedrawQueue.clear();
    w_->focusedRow = nullptr;
}

void TstMapCoord::savedViewComesBack()
{
    eval(QStringLiteral("map.setView([31.2, 121.4], 11, {animate: false}); reportView(); 1"));
    QTRY_VERIFY_WITH_TIMEOUT(qAbs(view()->GetCenterX() - 121.4) < 1e-6, 20000);
    w_->Map->bsSkinSpeedButton24Click();
    // Stored as WGS-84, the form the view converts when it starts.
    double wx = 0, wy = 0;
    NtuWGS->MapToWGS(121.4, 31.2, wx, wy);
    QVERIFY(qAbs(wx - 121.4) > 1e-4);   // the offset table is in use
    QVERIFY(qAbs(ReadConfig(u"mapCenterX"_qs).toDouble() - wx) < 1e-6);
    QVERIFY(qAbs(ReadConfig(u"mapCenterY"_qs).toDouble() - wy) < 1e-6);
    // The page's zoom 11 is the engine's level 5 (the engine counts the other way).
    QCOMPARE(ReadConfig(u"wymapzoom"_qs), u"5"_qs);

    // A fresh page (as after a restart) comes back at the same place.
    QSignalSpy loaded(view(), &Tfrmwyditu::mapLoaded);
    view()->ReloadMap();
    // Saving before the new page has told its view keeps the stored view.
    w_->Map->bsSkinSpeedButton24Click();
    QCOMPARE(ReadConfig(u"wymapzoom"_qs), u"5"_qs);
    QVERIFY(qAbs(ReadConfig(u"mapCenterX"_qs).toDouble() - wx) < 1e-6);
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, 60000);
    QVERIFY(pageHas(QStringLiteral("map.getZoom() === 11 && Math.abs(map.getCenter().lng - 121.4) < 2e-5"
                                   " && Math.abs(map.getCenter().lat - 31.2) < 2e-5")));
    // Once it has, saving works again.
    eval(QStringLiteral("map.setZoom(9, {animate: false}); 1"));
    QTRY_COMPARE_WITH_TIMEOUT(view()->GetZoom(), 7.0, 20000);
    w_->Map->bsSkinSpeedButton24Click();
    QCOMPARE(ReadConfig(u"wymapzoom"_qs), u"7"_qs);
}

void TstMapCoord::vehiclesKnownBeforeThePageAreDrawn()
{
    // A vehicle whose position came before the page loaded (a parked one
    // sends no other) is drawn once the page is there, with the rest.
    *w_->Store->Row(w_->Store->AppendRow(u"P1"_qs)) = vehicle("P1", 112.5, 34.6);
    w_->Store->Row(w_->Store->TerminalNodes().value(u"P1"_qs))->Speed = 0;
    QSignalSpy loaded(view()->mapview, &QWebEngineView::loadFinished);
    view()->mapview->reload();
    QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), 60000);
    QVERIFY(pageHas(QStringLiteral("markerInfo('P1')")));
}

void TstMapCoord::crashedPageComesBack()
{
    // The page's renderer ends: the map loads again by itself and shows the
    // vehicles again. Ending again soon after, it says so in the status bar
    // and waits for "刷新", which takes the word back.
    *w_->Store->Row(w_->Store->AppendRow(u"C1"_qs)) = vehicle("C1", 112.25, 34.5);
    auto killPage = [this] {
        const qint64 pid = view()->mapview->page()->renderProcessPid();
        QVERIFY(pid > 0);
        QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
    };
    QSignalSpy loaded(view()->mapview, &QWebEngineView::loadFinished);
    killPage();
    QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), 60000);
    QVERIFY(pageHas(QStringLiteral("markerInfo('C1')")));
    QCOMPARE(w_->statusBar()->currentMessage(), QString());

    loaded.clear();
    killPage();
    QTRY_VERIFY_WITH_TIMEOUT(w_->statusBar()->currentMessage().contains(u"刷新"_qs), 20000);
    QTest::qWait(1000);
    QVERIFY(loaded.isEmpty());
    w_->Map->CurrentMap->ReloadMap();
    QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), 60000);
    waitLoaded();
    QVERIFY(pageHas(QStringLiteral("markerInfo('C1')")));
    QCOMPARE(w_->statusBar()->currentMessage(), QString());
}

// A view kept hidden whose page ends twice in a row says nothing in the
// status bar, and loads its page again once it is shown. The word of the
// view shown goes when another one is shown.
void TstMapCoord::onlyTheShownMapSpeaks()
{
    QPointer<Tfrmwyditu> first = view();
    w_->Map->SwitchMapView(7);
    QPointer<Tfrmwyditu> second = view();
    QVERIFY(second && second != first);
    waitLoaded();
    w_->Map->SwitchMapView(0);
    QCOMPARE(view(), first.data());
    QVERIFY(!second->isVisible());
    auto killPage = [](Tfrmwyditu *v) {
        const qint64 pid = v->mapview->page()->renderProcessPid();
        QVERIFY(pid > 0);
        QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
    };
    QSignalSpy said(second.data(), &TWebMapView::statusText);
    QSignalSpy loaded(second.data(), &TWebMapView::vehiclesWanted);
    killPage(second);
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, 60000);
    killPage(second);
    QTRY_COMPARE_WITH_TIMEOUT(said.size(), 1, 20000);
    QTest::qWait(300);
    QCOMPARE(w_->statusBar()->currentMessage(), QString());
    QCOMPARE(loaded.size(), 1);

    // Shown again, it loads its page.
    w_->Map->SwitchMapView(7);
    QCOMPARE(view(), second.data());
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 2, 60000);
    waitLoaded();
    QCOMPARE(w_->statusBar()->currentMessage(), QString());

    // The word of the view shown goes with it.
    killPage(second);
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 3, 60000);
    killPage(second);
    QTRY_VERIFY_WITH_TIMEOUT(w_->statusBar()->currentMessage().contains(u"刷新"_qs), 20000);
    w_->Map->SwitchMapView(0);
    QCOMPARE(w_->statusBar()->currentMessage(), QString());
    QCOMPARE(view(), first.data());
}

void TstMapCoord::separateWindow()
{
    // "一机双屏": the map becomes a window of its own, with no owner; the
    // views it replaces are freed, and so is it on the way back.
    QPointer<Tfrmmap> docked(w_->Map->CurrentMap);
    // Docked, the lower pages are 200 pixels high after each switch.
    w_->bsSkinSplitter1->setSizes({300, 500});
    w_->Map->SwitchMapView(0);
    QCOMPARE(w_->bsSkinSplitter1->sizes().value(1), 200);
    w_->resize(1200, 800);
    QTRY_COMPARE(w_->bsSkinSplitter1->sizes().value(1), 200);
    w_->Map->bsSkinSpeedButton26Click();
    QPointer<Tfrmmap> own(w_->Map->CurrentMap);
    QVERIFY(own && own != docked);
    QVERIFY(own->isWindow());
    QVERIFY(!own->parentWidget());
    // The window of its own shows no tool bar of the view.
    auto *viewBar = own->findChild<QToolBar *>(QStringLiteral("bsSkinToolBar2"));
    QVERIFY(viewBar);
    QVERIFY(!viewBar->isVisible());
    QCOMPARE(w_->Map->MapFormViews.size(), 1);
    QTRY_VERIFY(!docked);
    w_->Map->bsSkinSpeedButton26Click();
    QTRY_VERIFY(!own);
    QVERIFY(w_->Map->CurrentMap && w_->Map->CurrentMap->parentWidget() == w_->mappanel);

    // Closed from its title bar (the window system's close), the map window
    // of its own comes back into the main window, as the button takes it.
    w_->Map->bsSkinSpeedButton26Click();
    own = w_->Map->CurrentMap;
    QVERIFY(own && own->isWindow() && own->windowHandle());
    QTRY_VERIFY(own->isVisible());
    own->windowHandle()->close();
    QTRY_VERIFY(!own);
    QVERIFY(!w_->Map->MapSeparateWindow);
    QVERIFY(w_->Map->CurrentMap && w_->Map->CurrentMap->parentWidget() == w_->mappanel);
    QVERIFY(w_->mappanel->isVisible());
    QTRY_VERIFY(w_->Map->CurrentMap->isVisible());

    // Closing the main window, or its end, takes a map window along.
    w_->Map->bsSkinSpeedButton26Click();
    own = w_->Map->CurrentMap;
    Q_EMIT w_->closingDown();
    QTRY_VERIFY(!own);
    QVERIFY(!w_->Map->CurrentMap);
    w_->Map->SwitchMapView(0);
    own = w_->Map->CurrentMap;
    QVERIFY(own && !own->parentWidget());
    w_.reset();
    QVERIFY(!own);
}

int main(int argc, char **argv)
{
    RegisterPageSchemes();
    QApplication app(argc, argv);
    TstMapCoord t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_mapcoord.moc"
