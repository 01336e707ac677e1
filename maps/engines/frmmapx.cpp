/*
 * Map window over the GIS control mp1. A toolbar, hidden at first, and a right-click menu drive
 * zooming, panning, fitting, clearing, measuring and the choice of map file. Vehicle symbols,
 * track lines, measuring marks and the rectangle selection are all drawn on the one layer named
 * kLayerName, which EnsureVehicleLayer creates on demand. VehicleLayer, MeasureLine and RubberBand
 * point into that layer, so each place that may replace or remove it resets all three together.
 * Measuring runs on the control's mouse signals: a press adds a point and a running distance
 * label, movement draws a rubber band, and a double click ends the measurement. The zoom, the
 * centre and the map file are kept in the config.
 */
#include "maps/engines/frmmapx.h"

#include "common/config.h"
#include "common/services.h"
#include "connection/rgps.h"
#include "connection/servertext.h"
#include "maps/engines/enginerules.h"
#include "maps/engines/giscontrol.h"
#include "maps/webmapbridge.h"
#include "maps/webmapview.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <QToolBar>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Must match the numbers given to CreateCustomTool in the constructor and compared with
// CurrentTool() below.
constexpr int kMeasureTool = 87;
constexpr int kRectTool = 89;
// Every overlay of this window lives on the layer of this name; Layer and RemoveLayer look it up
// by this name.
const QString kLayerName = QStringLiteral("templaye");

// Line colours are given as 0x00BBGGRR: 0xFF0000 is blue.
const QColor kBlue(0, 0, 0xff);

} // namespace

namespace mapx {

QString MeasureCaption(double metres)
{
    // Above 1000 m the whole metres are divided by 1000 (1234.7 gives 1.234 before NumberText
    // formats it). Otherwise they are cut to whole metres: 523.9 gives "523 m", and exactly 1000
    // gives "1000 m".
    const double whole = std::trunc(metres);
    if (metres > 1000)
        return webmap::NumberText(whole / 1000) + QStringLiteral(" km");
    return QString::number(qint64(whole)) + QStringLiteral(" m");
}

QString VehicleBitmap(const QString &AlarmText, double Speed, const QString &Direction)
{
    // true keeps the heading on alarms, so an alarm at heading 90 gives "car52.bmp".
    const int n = webmap::CarIconNumber(AlarmText, Speed, webmap::HeadingOf(Direction), true);
    return QStringLiteral("car%1.bmp").arg(n);
}

} // namespace mapx

Tfrmmapx::Tfrmmapx(QWidget *parent)
    : Tfrmmap(parent)
{
    setWindowTitle(QStringLiteral("地图浏览"));
    // The control's symbol folder is set before mp1 is created.
    TGisControl::SetSymbolFolder(svc::appDir() + QStringLiteral("res/map/mapres/images/car"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    bsSkinToolBar2 = new QToolBar(this);
    bsSkinToolBar2->setObjectName(QStringLiteral("bsSkinToolBar2"));
    // Adds a toolbar action with its hint as tooltip and connects it to fn.
    auto tool = [this](const QString &hint, auto fn) {
        QAction *a = bsSkinToolBar2->addAction(hint);
        a->setToolTip(hint);
        connect(a, &QAction::triggered, this, fn);
        return a;
    };
    tool(QStringLiteral("放大"), [this] { ZoomIn(); });
    tool(QStringLiteral("缩小"), [this] { ZoomOut(); });
    tool(QStringLiteral("移动"), [this] { PanTool(); });
    tool(QStringLiteral("全图"), [this] { ShowAllVehicles(); });
    tool(QStringLiteral("清除"), [this] { ClearOverlays(); });
    tool(QStringLiteral("测距"), [this] {
        MeasuredDistance = 0;
        MeasureTool();
    });
    tool(QStringLiteral("选择地图"), [this] { OpenGeosetFile(); });
    // Hidden until ShowToolbar(true).
    bsSkinToolBar2->setVisible(false);
    layout->addWidget(bsSkinToolBar2);

    mp1 = new TGisControl(this);
    mp1->setObjectName(QStringLiteral("mp1"));
    layout->addWidget(mp1, 1);

    tbpmnMapToolPopupMenu = new QMenu(this);
    tbpmnMapToolPopupMenu->setObjectName(QStringLiteral("tbpmnMapToolPopupMenu"));
    auto item = [this](const QString &caption, auto fn) {
        QAction *a = tbpmnMapToolPopupMenu->addAction(caption);
        connect(a, &QAction::triggered, this, fn);
        return a;
    };
    item(QStringLiteral("放大"), [this] { ZoomIn(); });
    item(QStringLiteral("缩小"), [this] { ZoomOut(); });
    item(QStringLiteral("移动"), [this] { PanTool(); });
    tbpmnMapToolPopupMenu->addSeparator();
    item(QStringLiteral("全图"), [this] { ShowAllVehicles(); });
    item(QStringLiteral("测距"), [this] {
        MeasuredDistance = 0;
        MeasureTool();
    })->setVisible(false);
    item(QStringLiteral("清除"), [this] { ClearOverlays(); });
    mp1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(mp1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { tbpmnMapToolPopupMenu->popup(mp1->mapToGlobal(pos)); });

    connect(mp1, &TGisControl::mouseDown, this, &Tfrmmapx::mp1MouseDown);
    connect(mp1, &TGisControl::mouseMove, this, &Tfrmmapx::mp1MouseMove);
    connect(mp1, &TGisControl::dblClick, this, &Tfrmmapx::mp1DblClick);
    connect(mp1, &TGisControl::toolUsed, this,
            [this](int t, double x1, double y1, double x2, double y2) { mp1ToolUsed(t, x1, y1, x2, y2); });

    // Creation: the saved view and the operator's map.
    ViewZoom = ReadConfigNumber("mapinfozoom", "0");
    ViewCenterX = ReadConfigNumber("mapCenterX", "0");
    ViewCenterY = ReadConfigNumber("mapCenterY", "0");
    const QString file = ReadConfig(QStringLiteral("MapFilename"));
    // The saved map file is opened only when it still exists.
    if (!file.isEmpty() && QFileInfo::exists(file))
        OpenGeoset(file);
    mp1->CreateCustomTool(kRectTool, 3, Qt::CrossCursor);
    mp1->CreateCustomTool(kMeasureTool, 4, Qt::CrossCursor);
    // Starts with the same tool PanTool sets.
    mp1->SetCurrentTool(1001);
}

Tfrmmapx::~Tfrmmapx() = default;

void Tfrmmapx::OpenGeoset(const QString &file)
{
    const bool loaded = mp1->SetGeoset(file);
    // The layers are made anew only when the geoset was read; a file that
    // cannot be read leaves every layer, the view's own one too, as it was.
    if (loaded || mp1->Layer(kLayerName) != VehicleLayer) {
        VehicleLayer = nullptr;
        MeasureLine = RubberBand = nullptr;
    }
    // Without a saved view the whole map is shown.
    if (ViewZoom <= 0 && ViewCenterX <= 0)
        mp1->SetBounds(mp1->LayersBounds());
    // SetZoom and SetCenter ignore values at or below zero, so with no saved view the bounds set
    // above stay.
    SetZoom(ViewZoom);
    SetCenter(ViewCenterX, ViewCenterY);
}

void Tfrmmapx::OpenGeosetFile()
{
    const QString file = svc::prompts().openFileName(this, QStringLiteral("选择地图"), QString(),
                                                     QStringLiteral("地图(*.gst)"));
    // A cancelled dialog gives an empty name; the path is saved only after the file is opened.
    if (file.isEmpty() || !QFileInfo::exists(file))
        return;
    OpenGeoset(file);
    WriteConfig(QStringLiteral("MapFilename"), file);
}

void Tfrmmapx::ReloadMap()
{
    const QString file = ReadConfig(QStringLiteral("MapFilename"));
    // Reopens the saved file with the view read at construction, not the current one.
    if (!file.isEmpty() && QFileInfo::exists(file))
        OpenGeoset(file);
}

void Tfrmmapx::SaveViewSettings()
{
    // Read back only by the next constructor; the View* fields of this window are not updated.
    WriteConfig(QStringLiteral("mapinfozoom"), webmap::NumberText(GetZoom()));
    WriteConfig(QStringLiteral("mapCenterX"), webmap::NumberText(GetCenterX()));
    WriteConfig(QStringLiteral("mapCenterY"), webmap::NumberText(GetCenterY()));
}

void Tfrmmapx::ZoomOut()
{
    // A larger zoom value shows more map: 10 becomes 12 here and 8 in ZoomIn.
    mp1->SetZoom(mp1->Zoom() * 1.2);
    mp1->SetCurrentTool(1004);
}

void Tfrmmapx::ZoomIn()
{
    mp1->SetZoom(mp1->Zoom() * 0.8);
    mp1->SetCurrentTool(1003);
}

void Tfrmmapx::PanTool() { mp1->SetCurrentTool(1001); }

void Tfrmmapx::MeasureTool()
{
    // Only the point list and the rubber band are cleared; marks and lines from earlier
    // measurements stay on the layer.
    ResetMeasure();
    MeasuredDistance = 0;
    mp1->SetCurrentTool(kMeasureTool);
}

double Tfrmmapx::GetZoom() { return mp1->Zoom(); }
double Tfrmmapx::GetCenterX() { return mp1->CenterX(); }
double Tfrmmapx::GetCenterY() { return mp1->CenterY(); }

void Tfrmmapx::SetZoom(double Zoom)
{
    // Non-positive values are ignored; they stand for "no saved view".
    if (Zoom > 0)
        mp1->SetZoom(Zoom);
}

void Tfrmmapx::SetCenter(double X, double Y)
{
    // Both coordinates must be positive, which skips the config default of 0.
    if (X > 0 && Y > 0)
        mp1->SetCenter(X, Y);
}

void Tfrmmapx::ShowAllVehicles()
{
    mp1->SetBounds(mp1->LayersBounds());
}

void Tfrmmapx::ShowToolbar(bool Visible) { bsSkinToolBar2->setVisible(Visible); }

void Tfrmmapx::EnsureVehicleLayer()
{
    // Created once and reused until OpenGeoset or ClearOverlays resets the pointer.
    if (VehicleLayer)
        return;
    VehicleLayer = mp1->CreateLayer(kLayerName);
}

void Tfrmmapx::ResetMeasure()
{
    // MeasureLine is kept, but the next measurement starts over with an empty point list and makes
    // a new line at its second point.
    MeasurePoints.clear();
    if (VehicleLayer && RubberBand) {
        VehicleLayer->Delete(RubberBand);
        RubberBand = nullptr;
    }
}

void Tfrmmapx::ClearOverlays()
{
    ResetMeasure();
    // Removing the layer drops every vehicle, line and mark at once. The pointers are reset only
    // when the control reports the removal; the next drawing creates the layer again.
    if (mp1->RemoveLayer(kLayerName)) {
        VehicleLayer = nullptr;
        MeasureLine = RubberBand = nullptr;
    }
}

void Tfrmmapx::RemoveVehicle(const QString &TerminalId)
{
    // An empty id is refused because measuring marks are added with an empty key.
    if (!VehicleLayer || TerminalId.isEmpty())
        return;
    // Deletes every feature with this key, since AddVehicleFeature can add several under one key.
    while (TGisFeature *f = VehicleLayer->Find(TerminalId))
        VehicleLayer->Delete(f);
}

// Vehicle symbols are keyed by terminal id, so two vehicles with one plate
// (or none) stay two symbols; the plate is their caption.
void Tfrmmapx::ShowVehicle(PGps Rec, bool Center, bool Replace)
{
    if (!Rec)
        return;
    double lon = 0, lat = 0;
    // Positions that do not parse, or that are below 3.0 in either coordinate (such as 0,0), are
    // dropped.
    if (!ParseNumber(Rec->Lon, lon) || !ParseNumber(Rec->Lat, lat) || lon < 3.0 || lat < 3.0)
        return;
    const QString bitmap = mapx::VehicleBitmap(Rec->AlarmText, Rec->Speed, Rec->Direction);
    // Replace moves the terminal's existing symbol; otherwise a new symbol is added and the
    // earlier ones stay.
    if (Replace)
        PutVehicleFeature(Rec->TerminalId, Rec->PlateNo, bitmap, lon, lat);
    else
        AddVehicleFeature(Rec->TerminalId, Rec->PlateNo, bitmap, lon, lat);
    if (Center)
        mp1->SetCenter(lon, lat);
}

void Tfrmmapx::PutVehicleFeature(const QString &Key, const QString &Caption, const QString &BitmapName, double X,
                                 double Y)
{
    EnsureVehicleLayer();
    // Only a Symbol feature under the key is moved; if another kind holds the key, a new symbol is
    // added next to it.
    if (TGisFeature *f = VehicleLayer->Find(Key); f && f->kind == TGisFeature::Symbol) {
        f->Caption = Caption;
        VehicleLayer->MoveSymbol(f, QPointF(X, Y), BitmapName);
        return;
    }
    VehicleLayer->AddSymbol(Key, QPointF(X, Y), BitmapName, Caption);
}

void Tfrmmapx::AddVehicleFeature(const QString &Key, const QString &Caption, const QString &BitmapName, double X,
                                 double Y)
{
    EnsureVehicleLayer();
    VehicleLayer->AddSymbol(Key, QPointF(X, Y), BitmapName, Caption);
}

void Tfrmmapx::AddTrackLine(double X1, double Y1, double X2, double Y2)
{
    EnsureVehicleLayer();
    // Each segment is a separate solid blue line feature, 2 px wide.
    VehicleLayer->AddLine({QPointF(X1, Y1), QPointF(X2, Y2)}, QPen(kBlue, 2, Qt::SolidLine));
}

void Tfrmmapx::RectSelectTool()
{
    EnsureVehicleLayer();
    ResetMeasure();
    mp1->SetCurrentTool(kRectTool);
}

// ---- measuring ----

void Tfrmmapx::mp1MouseDown(Qt::MouseButton button, double X, double Y)
{
    Q_UNUSED(button);
    if (mp1->CurrentTool() != kMeasureTool)
        return;
    EnsureVehicleLayer();
    // X and Y arrive in screen pixels and are converted to map coordinates here.
    const QPointF m = mp1->ScreenToMap(QPointF(X, Y));
    MeasurePoints.append(m);
    // The first press only anchors the measurement; drawing starts at the second point.
    if (MeasurePoints.size() == 1)
        return;
    const QPointF p1 = MeasurePoints.at(MeasurePoints.size() - 2), p2 = MeasurePoints.last();
    // MeasuredDistance is zero only before the first segment, so the start mark is drawn once per
    // measurement.
    if (MeasuredDistance == 0)
        VehicleLayer->AddSymbol(QString(), p1, QStringLiteral("TARG1-32.BMP"), QStringLiteral("起点"));
    // Scaled by 1000 into the metres that MeasureCaption takes.
    MeasuredDistance += TGisControl::Distance(p1.x(), p1.y(), p2.x(), p2.y()) * 1000;
    // Each point gets a pin with the running total: segments of 600 m and 700 m are labelled "600
    // m", then "1.300 km"-style text from NumberText.
    VehicleLayer->AddSymbol(QString(), p2, QStringLiteral("PIN3-32.BMP"), mapx::MeasureCaption(MeasuredDistance));
    // The dashed line is created at the second point and then given the whole point list; it is
    // created again if MeasureLine was lost.
    if (MeasurePoints.size() == 2 || !MeasureLine)
        MeasureLine = VehicleLayer->AddLine(MeasurePoints, QPen(kBlue, 2, Qt::DashLine));
    else
        VehicleLayer->SetLinePoints(MeasureLine, MeasurePoints);
}

void Tfrmmapx::mp1MouseMove(double X, double Y)
{
    if (mp1->CurrentTool() != kMeasureTool || MeasurePoints.isEmpty())
        return;
    EnsureVehicleLayer();
    // Near an edge the map moves along.
    const double w = mp1->viewport()->width(), h = mp1->viewport()->height(), z = mp1->Zoom();
    double cx = mp1->CenterX(), cy = mp1->CenterY();
    if (X > w - 10)
        cx += z * 0.0005;
    else if (X < 10)
        cx -= z * 0.0005;
    if (Y > h - 10)
        cy -= z * 0.0005;
    else if (Y < 10)
        cy += z * 0.0005;
    // The centre is set only when an edge actually moved it.
    if (cx != mp1->CenterX() || cy != mp1->CenterY())
        mp1->SetCenter(cx, cy);
    // The band runs from the last fixed point to the cursor, drawn thin and dotted.
    const QVector<QPointF> band{MeasurePoints.last(), mp1->ScreenToMap(QPointF(X, Y))};
    if (!RubberBand)
        RubberBand = VehicleLayer->AddLine(band, QPen(kBlue, 1, Qt::DotLine));
    else
        VehicleLayer->SetLinePoints(RubberBand, band);
}

void Tfrmmapx::mp1DblClick()
{
    // With two points or fewer the double click is ignored and measuring goes on.
    if (mp1->CurrentTool() != kMeasureTool || MeasurePoints.size() <= 2)
        return;
    MeasuredDistance = 0;
    MeasurePoints.clear();
    // The finished line and its marks stay; only the band goes, and the pointers are cleared so
    // the next measurement starts afresh.
    if (VehicleLayer && RubberBand)
        VehicleLayer->Delete(RubberBand);
    RubberBand = nullptr;
    MeasureLine = nullptr;
    PanTool();
}

void Tfrmmapx::mp1ToolUsed(int ToolNum, double X1, double Y1, double X2, double Y2)
{
    EnsureVehicleLayer();
    // Using any other tool abandons an unfinished measurement, except while the rectangle tool is
    // current.
    if (ToolNum != kMeasureTool && mp1->CurrentTool() != kRectTool && !MeasurePoints.isEmpty())
        ResetMeasure();
    if (ToolNum != kRectTool)
        return;
    QPen pen(kBlue, 3, Qt::DotLine);
    // The region is drawn from the corners as given, filled translucent blue with alpha 40 of 255.
    // The emitted corners are put in order: (7,2) and (3,9) are reported as 3, 9, 7, 2.
    VehicleLayer->AddRegion(QRectF(QPointF(X1, Y1), QPointF(X2, Y2)), pen, QBrush(QColor(0, 0, 0xff, 40)));
    // Top-left and bottom-right, as the other engines report.
    Q_EMIT rectSelected(qMin(X1, X2), qMax(Y1, Y2), qMax(X1, X2), qMin(Y1, Y2));
}
