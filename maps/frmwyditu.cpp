#include "maps/frmwyditu.h"

#include "common/config.h"
#include "common/globals.h"
#include "common/services.h"
#include "connection/rgps.h"
#include "maps/ntuwgs.h"
#include "maps/webmapbridge.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QtDebug>

#include <functional>
#include <memory>

Tfrmwyditu::Tfrmwyditu(QWidget *parent)
    : TWebMapView(QStringLiteral("res/map/51map.htm"), parent)
{
    LoadPage();
}

Tfrmwyditu::~Tfrmwyditu() = default;

void Tfrmwyditu::ReadViewSettings()
{
    ReadShiftedViewSettings();
}

void Tfrmwyditu::PageReady()
{
    RestoreShiftedViewSoon();
}

webmap::TCallback Tfrmwyditu::DecodeNavigation(const QString &Address)
{
    return webmap::DecodeCallback(Address, CallbackPrefix, wgs());
}

void Tfrmwyditu::SetCenter(double X, double Y)
{
    RunPage(webmap::JsCall(QStringLiteral("setCenter"),
                           {X + ShiftX / 100000.0, Y + ShiftY / 100000.0}));
}

void Tfrmwyditu::AddPoi(const QString &Lon, const QString &Lat, const QString &Title)
{
    bool okx = false, oky = false;
    const double lon = Lon.trimmed().toDouble(&okx), lat = Lat.trimmed().toDouble(&oky);
    if (!okx || !oky)
        return;
    double x = 0, y = 0;
    wgs().WGSToMap(lon, lat, x, y);
    RunLasting(QString(), webmap::JsCall(QStringLiteral("addpoi"), {x, y, Title}));
}

void Tfrmwyditu::ShowVehicle(PGps Rec, bool Center, bool Replace)
{
    if (!PageLoaded || !Rec)
        return;
    double x = 0, y = 0;
    if (!webmap::MapPositionOf(*Rec, wgs(), x, y))
        return;
    const int sector = webmap::SectorOf(Rec->Speed, webmap::HeadingOf(Rec->Direction));
    qint64 gpsTime = 0;
    if (!webmap::GpsClockSeconds(Rec->GpsTime, gpsTime)) {
        qWarning().noquote() << "map: position time does not read:" << Rec->TerminalId << Rec->GpsTime;
        return;
    }
    const int state = webmap::StateOfSeconds(Rec->AlarmText, gpsTime, ClockNow(), g::OnlineMinutes);
    // Same arguments as addpoiLableisdel. A point of a trail (Replace
    // false) waits without a key: every point of a played line is drawn.
    QueueVehicle(Replace ? Rec->TerminalId : QString(), (webmap::TJsonArgs() << Rec->TerminalId << x << y << webmap::VehicleLabel(*Rec)
                                   << webmap::IconOf(state, sector) << Rec->PlateNo << Replace)
                                      .text(),
                 Rec->TerminalId);
    if (Center) {
        FocusVehicle(Rec->TerminalId);
        // A point of a track (a trail) is kept in the inner part of the
        // view: the map moves only when it leaves it, so a track played
        // back does not move the map at every point.
        RunPage(webmap::JsCall(Replace ? QStringLiteral("setCenter") : QStringLiteral("followTo"), {x, y}));
    }
}

void Tfrmwyditu::ShowPointMarker(PGps Rec, bool Center, bool Replace)
{
    if (!Rec)
        return;
    double x = 0, y = 0;
    if (!webmap::MapPositionOf(*Rec, wgs(), x, y))
        return;
    // Kept under its id when it takes the place of the one before.
    RunLasting(Replace ? QStringLiteral("marker:") + Rec->TerminalId : QString(),
               webmap::JsCall(QStringLiteral("addpoiLableisdel"),
                              {Rec->TerminalId, x, y, webmap::PointLabel(*Rec), QStringLiteral("poi.ico"), QString(),
                               Replace}));
    if (Center)
        RunPage(webmap::JsCall(QStringLiteral("setCenter"), {x, y}));
}

void Tfrmwyditu::AddTrackLine(double X1, double Y1, double X2, double Y2)
{
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    wgs().WGSToMap(X1, Y1, x1, y1);
    wgs().WGSToMap(X2, Y2, x2, y2);
    RunLasting(QString(), webmap::JsCall(QStringLiteral("addLine"), {x1, y1, x2, y2}));
}

void Tfrmwyditu::DrawTrackPolyline(const QString &Lons, const QString &Lats)
{
    // A long track (a week of positions) is converted on a worker, so the
    // windows never wait for it, and goes to the page as one list of
    // numbers. Clearing the map meanwhile drops the line.
    const int generation = trackLineGeneration_;
    const TNtuWGS *table = &wgs();
    QPointer<Tfrmwyditu> self(this);
    QThreadPool::globalInstance()->start([self, generation, table, Lons, Lats] {
        auto call = std::make_shared<QString>(QStringLiteral("addRoute(") + webmap::TrackPointList(Lons, Lats, *table)
                                              + QLatin1Char(')'));
        QMetaObject::invokeMethod(
            qApp, [self, generation, call] {
                if (self && generation == self->trackLineGeneration_)
                    self->RunLasting(QString(), *call);
            },
            Qt::QueuedConnection);
    });
}

void Tfrmwyditu::ClearOverlays()
{
    ++trackLineGeneration_;
    TWebMapView::ClearOverlays();
}

void Tfrmwyditu::RectSelectTool()
{
    RunPage(webmap::JsCall(QStringLiteral("drawrect"), {}));
}

void Tfrmwyditu::DrawCircle() { RunPage(webmap::JsCall(QStringLiteral("createCircle"), {})); }
void Tfrmwyditu::DrawLine() { RunPage(webmap::JsCall(QStringLiteral("createLine"), {})); }
void Tfrmwyditu::DrawPolygon() { RunPage(webmap::JsCall(QStringLiteral("createPolygon"), {})); }
void Tfrmwyditu::DrawRect() { RunPage(webmap::JsCall(QStringLiteral("createRect"), {})); }

void Tfrmwyditu::ShowArea(int AreaType, const QString &Points, int AreaId)
{
    RunPage(webmap::JsCall(QStringLiteral("addOverlay"),
                           {AreaId, webmap::AreaPointsToMap(Points, wgs()), AreaType}));
}

void Tfrmwyditu::ShowAreas(const QList<maproute::TAreaRow> &Rows)
{
    ShowAreasOnPage(Rows);
}

void Tfrmwyditu::SaveViewSettings()
{
    SaveShiftedViewSettings();
}
