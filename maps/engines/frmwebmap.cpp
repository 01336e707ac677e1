/*
 * The MapABC web view. Each WGS-84 position is turned into map coordinates with wgs().WGSToMap
 * before it goes to the page. SetCenter also adds the ShiftX/ShiftY offset. Drawings come back
 * through DecodeMapAbcCallback, which uses the callback prefix, the current DrawMode and the same
 * converter. The saved view is read, restored and written through the shifted view helpers of
 * TWebMapView, with the restore made soon after the page is ready.
 */
#include "maps/engines/frmwebmap.h"

#include "common/services.h"
#include "connection/rgps.h"
#include "connection/servertext.h"
#include "maps/engines/enginerules.h"
#include "maps/ntuwgs.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QtDebug>

Tfrmwebmap::Tfrmwebmap(QWidget *parent)
    : TWebMapView(QStringLiteral("res/map/mapabc.htm"), parent)
{
    setWindowTitle(QStringLiteral("地图浏览"));
    loadsAreas_ = false;
    // At creation the page may also be the ".html" one.
    if (!QFileInfo::exists(svc::appDir() + PagePath())
        && QFileInfo::exists(svc::appDir() + QStringLiteral("res/map/mapabc.html")))
        SetPagePath(QStringLiteral("res/map/mapabc.html"));
    // LoadPage runs only once the path is settled. The ".html" page is taken only when the ".htm"
    // one is missing and the ".html" one exists.
    LoadPage();
}

Tfrmwebmap::~Tfrmwebmap() = default;

void Tfrmwebmap::ReadViewSettings()
{
    ReadShiftedViewSettings();
}

void Tfrmwebmap::PageReady()
{
    RestoreShiftedViewSoon();
}

void Tfrmwebmap::ReloadMap()
{
    // A reload always goes back to the ".htm" page, even when creation fell back to ".html".
    SetPagePath(QStringLiteral("res/map/mapabc.htm"));
    TWebMapView::ReloadMap();
}

webmap::TCallback Tfrmwebmap::DecodeNavigation(const QString &Address)
{
    return webmap::DecodeMapAbcCallback(Address, CallbackPrefix, DrawMode, wgs());
}

void Tfrmwebmap::SetCenter(double X, double Y)
{
    // ShiftX and ShiftY count hundred-thousandths of a degree: a ShiftX of 120 adds 0.0012 to X.
    RunPage(webmap::JsCall(QStringLiteral("setCenter"), {X + ShiftX / 100000.0, Y + ShiftY / 100000.0}));
}

void Tfrmwebmap::ShowVehicle(PGps Rec, bool Center, bool Replace)
{
    Q_UNUSED(Replace);
    // A coordinate given as the text "0" is dropped before parsing. Other unreadable text gets a
    // warning below.
    if (!PageLoaded || !Rec || Rec->Lon == QLatin1String("0") || Rec->Lat == QLatin1String("0"))
        return;
    double lon = 0, lat = 0;
    if (!ParseNumber(Rec->Lon, lon) || !ParseNumber(Rec->Lat, lat)) {
        qWarning().noquote() << "map: position does not read:" << Rec->TerminalId << Rec->Lon << Rec->Lat;
        return;
    }
    double x = 0, y = 0;
    wgs().WGSToMap(lon, lat, x, y);
    // The 3.0 floor is applied to the converted values, not to the raw ones.
    if (x < 3.0 || y < 3.0)
        return;
    // No offline rule.
    const int n = webmap::CarIconNumber(Rec->AlarmText, Rec->Speed, webmap::HeadingOf(Rec->Direction), false);
    // Same arguments as addpoiLable.
    QueueVehicle(Rec->TerminalId, (webmap::TJsonArgs() << Rec->TerminalId << x << y << webmap::VehicleLabel(*Rec)
                                   << QStringLiteral("car%1.bmp").arg(n) << Rec->PlateNo)
                                      .text());
    // Centring goes straight to the converted x, y rather than through SetCenter, so no shift is
    // added.
    if (Center) {
        FocusVehicle(Rec->TerminalId);
        RunPage(webmap::JsCall(QStringLiteral("setCenter"), {x, y}));
    }
}

void Tfrmwebmap::AddTrackLine(double X1, double Y1, double X2, double Y2)
{
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    // Each end is converted on its own, so a segment keeps its shape in map coordinates.
    wgs().WGSToMap(X1, Y1, x1, y1);
    wgs().WGSToMap(X2, Y2, x2, y2);
    RunLasting(QString(), webmap::JsCall(QStringLiteral("addLine"), {x1, y1, x2, y2}));
}

// The selection rectangle is reported as a rectangle: the view decodes it
// in the rectangle mode, so the area search and the area dialogs get it.
void Tfrmwebmap::RectSelectTool()
{
    // Only the base records mode 2, so the drawing is decoded as a rectangle. The page's
    // "drawrect" is used rather than the "drawRectangleTool" entry of SetDrawMode.
    Tfrmmap::SetDrawMode(2);
    RunPage(webmap::JsCall(QStringLiteral("drawrect"), {}));
}

void Tfrmwebmap::SetDrawMode(quint8 Kind)
{
    Tfrmmap::SetDrawMode(Kind);
    // Indexed by Kind; for example, Kind 3 calls "drawCircleTool". Kind 0 or above 5 is only
    // recorded.
    static const char *const tools[] = {nullptr, "drawLineTool", "drawRectangleTool", "drawCircleTool",
                                        "drawPolygonTool", "Ruler"};
    if (Kind >= 1 && Kind <= 5)
        RunPage(webmap::JsCall(QLatin1String(tools[Kind]), {}));
}

void Tfrmwebmap::SaveViewSettings()
{
    SaveShiftedViewSettings();
}
