/*
 * Two web map views built on TWebMapView. The Baidu view loads its page, and the AMap view reuses
 * the whole Baidu class with another page path, overriding only page readiness, callback decoding,
 * reload, vehicles, point markers and the save button. Each action becomes a JavaScript call,
 * built by webmap::JsCall or a JSON argument list, and is sent with RunPage, with RunLasting
 * (under a key that ForgetLasting can drop) or with QueueVehicle. ReadViewSettings fills ViewZoom
 * and the centre from the same config keys that SaveViewSettings writes, and PageReady applies
 * them to the page.
 */
#include "maps/engines/frmwebbaidumap.h"

#include "common/config.h"
#include "common/globals.h"
#include "common/services.h"
#include "connection/rgps.h"
#include "connection/servertext.h"
#include "maps/engines/enginerules.h"

#include <QJsonArray>
#include <QtDebug>

// ---- Baidu ----

Tfrmwebbaidumap::Tfrmwebbaidumap(QWidget *parent)
    : Tfrmwebbaidumap(QStringLiteral("res/map/baidu.htm"), parent)
{
}

// Takes the page path so the AMap view can run the same setup on its own page; LoadPage is the
// last step, after the title is set.
Tfrmwebbaidumap::Tfrmwebbaidumap(const QString &pagePath, QWidget *parent)
    : TWebMapView(pagePath, parent)
{
    setWindowTitle(QStringLiteral("地图浏览"));
    mapCoordinates_ = false;
    LoadPage();
}

Tfrmwebbaidumap::~Tfrmwebbaidumap() = default;

void Tfrmwebbaidumap::ReadViewSettings()
{
    // The defaults are zoom 10 and centre 0,0; a centre left at 0 makes PageReady keep the page's
    // own starting view.
    ViewZoom = ReadConfigNumber("mapZoom", "10");
    ViewCenterX = ReadConfigNumber("mapCenterX", "0");
    ViewCenterY = ReadConfigNumber("mapCenterY", "0");
}

void Tfrmwebbaidumap::PageReady()
{
    // Only a positive saved X is applied, so with the default "0" nothing changes. The zoom is set
    // first and the centre second.
    if (ViewCenterX > 0) {
        SetZoom(ViewZoom);
        SetCenter(ViewCenterX, ViewCenterY);
    }
}

webmap::TCallback Tfrmwebbaidumap::DecodeNavigation(const QString &Address)
{
    return webmap::DecodeBaiduCallback(Address);
}

void Tfrmwebbaidumap::ReloadMap()
{
    // The page again, with the view read at creation.
    LoadPage(false);
}

// Both values go through TextToDouble with no conversion; the page takes WGS-84 as it is.
bool Tfrmwebbaidumap::PositionOf(const RGps &Rec, double &Lon, double &Lat)
{
    Lon = TextToDouble(Rec.Lon);
    Lat = TextToDouble(Rec.Lat);
    // For example, 116.4 and 39.9 pass, while a "0" fix is refused. Any western or southern
    // position (a negative value) is refused too.
    return Lon >= 3.0 && Lat >= 3.0;
}

void Tfrmwebbaidumap::SetCenter(double X, double Y)
{
    RunPage(webmap::JsCall(QStringLiteral("setCenter"), {X, Y}));
}

// Replace is ignored: QueueVehicle is always keyed by the terminal id. Steps in order: page
// loaded, position drawable, time readable, then icon state, then the queued call.
void Tfrmwebbaidumap::ShowVehicle(PGps Rec, bool Center, bool Replace)
{
    Q_UNUSED(Replace);
    if (!PageLoaded || !Rec)
        return;
    double lon = 0, lat = 0;
    if (!PositionOf(*Rec, lon, lat))
        return;
    qint64 gpsTime = 0;
    // A fix whose time cannot be read is dropped with a warning, because the icon state below
    // depends on the fix's age.
    if (!webmap::GpsClockSeconds(Rec->GpsTime, gpsTime)) {
        qWarning().noquote() << "map: position time does not read:" << Rec->TerminalId << Rec->GpsTime;
        return;
    }
    const int sector = webmap::SectorOf(Rec->Speed, webmap::HeadingOf(Rec->Direction));
    // The state compares the fix time with ClockNow() against g::OnlineMinutes; this offline rule
    // is the one the AMap view leaves out.
    const int state = webmap::StateOfSeconds(Rec->AlarmText, gpsTime, ClockNow(), g::OnlineMinutes);
    // Same arguments as addpoiLable: the page always moves the vehicle's marker.
    QueueVehicle(Rec->TerminalId, (webmap::TJsonArgs() << Rec->TerminalId << lon << lat << webmap::VehicleLabel(*Rec)
                                   << webmap::IconOf(state, sector) << Rec->PlateNo << Center)
                                      .text());
    // FocusVehicle comes after the marker has been queued, so the focus refers to a vehicle
    // already handed on.
    if (Center)
        FocusVehicle(Rec->TerminalId);
}

// No marker is drawn: only a centring call is made, and only when Center is set. There is no
// PageLoaded check and no 3.0 check on the position here.
void Tfrmwebbaidumap::ShowPointMarker(PGps Rec, bool Center, bool Replace)
{
    Q_UNUSED(Replace);
    if (!Rec || !Center)
        return;
    SetCenter(TextToDouble(Rec->Lon), TextToDouble(Rec->Lat));
}

void Tfrmwebbaidumap::AddTrackLine(double X1, double Y1, double X2, double Y2)
{
    // An empty key, unlike labels, which are kept under "label:" plus their name.
    RunLasting(QString(), webmap::JsCall(QStringLiteral("addLine"), {X1, Y1, X2, Y2}));
}

void Tfrmwebbaidumap::DrawTrackPolyline(const QString &Lons, const QString &Lats)
{
    RunLasting(QString(), webmap::JsCall(QStringLiteral("addPLine"), {Lons, Lats}));
}

void Tfrmwebbaidumap::RectSelectTool() { DrawRect(); }
void Tfrmwebbaidumap::DrawCircle() { RunPage(webmap::JsCall(QStringLiteral("createCircle"), {})); }
void Tfrmwebbaidumap::DrawLine() { RunPage(webmap::JsCall(QStringLiteral("createLine"), {})); }
void Tfrmwebbaidumap::DrawPolygon() { RunPage(webmap::JsCall(QStringLiteral("createPolygon"), {})); }
void Tfrmwebbaidumap::DrawRect() { RunPage(webmap::JsCall(QStringLiteral("createRect"), {})); }

void Tfrmwebbaidumap::SetDrawMode(quint8 Kind)
{
    Tfrmmap::SetDrawMode(Kind);
    // The base records the kind first. Kind 2 starts the rectangle and kind 5 the measuring tool;
    // other kinds are only recorded.
    if (Kind == 2)
        DrawRect();
    else if (Kind == 5)
        MeasureTool();
}

void Tfrmwebbaidumap::ShowArea(int AreaType, const QString &Points, int AreaId)
{
    // The page takes AreaId, Points, AreaType, an order that differs from this method's
    // parameters.
    RunPage(webmap::JsCall(QStringLiteral("addOverlay"), {AreaId, Points, AreaType}));
}

void Tfrmwebbaidumap::ShowAreas(const QList<maproute::TAreaRow> &Rows)
{
    ShowAreasOnPage(Rows);
}

void Tfrmwebbaidumap::PickPointTool()
{
    RunPage(webmap::JsCall(QStringLiteral("addPointEvent"), {}));
}

void Tfrmwebbaidumap::AddLabel(const QString &Name, const QString &OldName, double X, double Y)
{
    // A label is kept under its name: the renamed one goes.
    if (!OldName.isEmpty())
        ForgetLasting(QStringLiteral("label:") + OldName);
    // The key "label:" + Name is what DeleteLabel and a later rename use to find the entry again.
    // OldName goes to the page as well.
    RunLasting(QStringLiteral("label:") + Name, webmap::JsCall(QStringLiteral("addpoi"), {Name, X, Y, OldName}));
}

void Tfrmwebbaidumap::DeleteLabel(const QString &Name)
{
    // The kept call is dropped before the page is told, so the deleted label is not placed again
    // from the kept call.
    ForgetLasting(QStringLiteral("label:") + Name);
    RunPage(webmap::JsCall(QStringLiteral("deletelable"), {Name}));
}

void Tfrmwebbaidumap::SaveView()
{
    SaveViewSettings();
}

void Tfrmwebbaidumap::SaveViewSettings()
{
    // Until the page has told its view there is nothing to save.
    if (!ViewReported())
        return;
    // Written as text through NumberText under the keys that ReadViewSettings reads back.
    WriteConfig(QStringLiteral("mapZoom"), webmap::NumberText(GetZoom()));
    WriteConfig(QStringLiteral("mapCenterX"), webmap::NumberText(GetCenterX()));
    WriteConfig(QStringLiteral("mapCenterY"), webmap::NumberText(GetCenterY()));
}

// ---- AMap ----

Tfrmwebgdmap::Tfrmwebgdmap(QWidget *parent)
    : Tfrmwebbaidumap(QStringLiteral("res/map/gdmap.html"), parent)
{
}

// The AMap view shares everything else with the Baidu view, including the label, area and drawing
// calls.
Tfrmwebgdmap::~Tfrmwebgdmap() = default;

// The saved view is read from the keys the save button writes ("mapZoom"
// and the centre), so what the operator saved comes back.
void Tfrmwebgdmap::PageReady()
{
    // Unlike Baidu, the test is on the saved Y and needs more than 1.0; the default 0 leaves the
    // page's view unchanged.
    if (ViewCenterY > 1.0) {
        SetZoom(ViewZoom);
        SetCenter(ViewCenterX, ViewCenterY);
    }
}

webmap::TCallback Tfrmwebgdmap::DecodeNavigation(const QString &Address)
{
    return webmap::DecodeGdCallback(Address);
}

// LoadPage(true), where the Baidu view passes false.
void Tfrmwebgdmap::ReloadMap()
{
    LoadPage(true);
}

// Replace is honoured here. When it is set the call is queued under the terminal id; otherwise it
// is queued under an empty key, with the terminal id as a separate third argument. The icon is
// "car" + number + ".png". No GpsTime check is made.
void Tfrmwebgdmap::ShowVehicle(PGps Rec, bool Center, bool Replace)
{
    if (!PageLoaded || !Rec)
        return;
    double lon = 0, lat = 0;
    if (!PositionOf(*Rec, lon, lat))
        return;
    // No offline rule: a silent vehicle keeps its icon.
    const int n = webmap::CarIconNumber(Rec->AlarmText, Rec->Speed, webmap::HeadingOf(Rec->Direction), false);
    // Same arguments as addpoiLableisdel.
    QueueVehicle(Replace ? Rec->TerminalId : QString(),
                 (webmap::TJsonArgs() << Rec->TerminalId << lon << lat << webmap::PlainLabel(*Rec)
                                      << QStringLiteral("car%1.png").arg(n) << Rec->PlateNo << Center << Replace)
                     .text(),
                 Rec->TerminalId);
    if (Center)
        FocusVehicle(Rec->TerminalId);
}

// Point markers do nothing on AMap, and SaveView writes nothing; SaveViewSettings is still the
// inherited one.
void Tfrmwebgdmap::ShowPointMarker(PGps, bool, bool) {}
void Tfrmwebgdmap::SaveView() {}
