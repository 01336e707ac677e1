/*
 * Resolves a configured map type to one of five engines and creates the matching view, and gives
 * every Tfrmmap operation an empty base body so each engine overrides only what it supports. The
 * base's shared logic builds on those virtuals: ShowAreas feeds each row to ShowArea,
 * SaveViewSettings stores whatever GetZoom, GetCenterX and GetCenterY return, and DoMapEvent
 * forwards events to the handler stored by SetMapEvent.
 */
#include "maps/frmmap.h"

#include "maps/engines/frmmapx.h"
#include "maps/engines/frmwebbaidumap.h"
#include "maps/engines/frmwebmap.h"
#include "maps/frmwyditu.h"
#include "maps/maproute.h"
#include "maps/webmapbridge.h"
#include "common/config.h"
#include "common/services.h"

#include <utility>

// Only 1 to 4 are named as cases; 0 and every other number (for example 7 or -1) fall to the
// default.
TMapKind MapKindOf(int mapType)
{
    switch (mapType) {
    case mkBaidu:
    case mkMapX:
    case mkGaode:
    case mkMapAbc:
        return TMapKind(mapType);
    default:
        return mkWyditu;
    }
}

TMapKind MapKindOf(const QString &mapType)
{
    // Surrounding spaces are dropped first, so " 2 " gives mkMapX; "2.5", "abc" or an empty text
    // fail toInt and give mkWyditu.
    bool ok = false;
    const int kind = mapType.trimmed().toInt(&ok);
    return ok ? MapKindOf(kind) : mkWyditu;
}

Tfrmmap::Tfrmmap(QWidget *parent)
    : QWidget(parent)
{
    setWindowTitle(QStringLiteral("地图"));
    CallbackPrefix = QStringLiteral("totrovamund:");
}

Tfrmmap::~Tfrmmap() = default;

void Tfrmmap::ZoomOut() {}
void Tfrmmap::ZoomIn() {}
void Tfrmmap::PanTool() {}
void Tfrmmap::Reserved1() {}
void Tfrmmap::MeasureTool() {}
void Tfrmmap::Reserved2() {}
// The base getters return 0, so SaveViewSettings on an engine that does not override them writes
// zero zoom and centre.
double Tfrmmap::GetZoom() { return 0; }
void Tfrmmap::SetZoom(double) {}
void Tfrmmap::SetCenter(double, double) {}
void Tfrmmap::AddPoi(const QString &, const QString &, const QString &) {}
void Tfrmmap::ShowVehicle(PGps, bool, bool) {}
void Tfrmmap::ShowPointMarker(PGps, bool, bool) {}
void Tfrmmap::AddTrackLine(double, double, double, double) {}
void Tfrmmap::DrawTrackPolyline(const QString &, const QString &) {}
void Tfrmmap::ClearOverlays() {}
void Tfrmmap::RemoveVehicle(const QString &TerminalId) { Q_UNUSED(TerminalId); }
void Tfrmmap::ClearAreas() {}
void Tfrmmap::ShowAllVehicles() {}
double Tfrmmap::GetCenterX() { return 0; }
double Tfrmmap::GetCenterY() { return 0; }
void Tfrmmap::RectSelectTool() {}
void Tfrmmap::Reserved3(double, double, double) {}
void Tfrmmap::ReloadMap() {}
void Tfrmmap::ShowToolbar(bool) {}
// Every engine keeps the mode it was given; engines that start a drawing tool
// by kind do so after calling this.
void Tfrmmap::SetDrawMode(quint8 Kind) { DrawMode = Kind; }
void Tfrmmap::DrawCircle() {}
void Tfrmmap::DrawLine() {}
void Tfrmmap::DrawPolygon() {}
void Tfrmmap::DrawRect() {}
void Tfrmmap::ShowArea(int, const QString &, int) {}

void Tfrmmap::ShowAreas(const QList<maproute::TAreaRow> &Rows)
{
    // Goes through the virtual ShowArea, so an engine overriding only ShowArea also draws bulk
    // rows; on the base nothing is drawn, and an empty list does nothing.
    for (const maproute::TAreaRow &a : Rows)
        ShowArea(a.areaType, a.points, a.areaId);
}
// A map without a point tool says so: the operator would otherwise click on
// the map and wait for the label editor in vain.
void Tfrmmap::PickPointTool()
{
    svc::prompts().message(this, QStringLiteral("提示"), QStringLiteral("当前地图不支持添加标注，请切换到百度地图后再添加。"),
                           svc::Buttons::Ok, svc::Icon::Information);
}
void Tfrmmap::AddLabel(const QString &, const QString &, double, double) {}
void Tfrmmap::DeleteLabel(const QString &) {}
void Tfrmmap::SaveView() {}

void Tfrmmap::SaveViewSettings()
{
    // Each value comes from the engine's own virtual getter and is stored as text by
    // webmap::NumberText.
    WriteConfig(QStringLiteral("mapZoom"), webmap::NumberText(GetZoom()));
    WriteConfig(QStringLiteral("mapCenterX"), webmap::NumberText(GetCenterX()));
    WriteConfig(QStringLiteral("mapCenterY"), webmap::NumberText(GetCenterY()));
}

void Tfrmmap::SetMapEvent(TMapEvent Handler)
{
    OnMapEvent = std::move(Handler);
}

void Tfrmmap::DoMapEvent(quint8 Kind, const QString &Data)
{
    if (!OnMapEvent)
        return;
    // Call a copy: the handler may replace or clear itself.
    const TMapEvent handler = OnMapEvent;
    handler(Kind, Data);
}

Tfrmmap *CreateMapView(int mapType, QWidget *parent)
{
    // The number goes through MapKindOf first, so an unlisted type gets the 51ditu view; with a
    // parent given, Qt's parent deletes the view.
    switch (MapKindOf(mapType)) {
    case mkMapX:
        return new Tfrmmapx(parent);
    case mkBaidu:
        return new Tfrmwebbaidumap(parent);
    case mkGaode:
        return new Tfrmwebgdmap(parent);
    case mkMapAbc:
        return new Tfrmwebmap(parent);
    case mkWyditu:
        return new Tfrmwyditu(parent);
    }
    return new Tfrmmap(parent);
}
