#pragma once
// The MapX view (map kind 2): the operator's own map files in the GIS
// control mp1, and the view's own layer "templaye" for vehicle symbols,
// track segments, measuring symbols and drawn rectangles. Its rectangle tool
// reports the rectangle through rectSelected, which the owner routes by what
// the drawing is for (area search, area alarm, run limit).
//
// Owned by whoever made the view; event loop's thread only.

#include "maps/frmmap.h"

#include <QPointF>
#include <QVector>

class QFileDialog;
class QMenu;
class QToolBar;
class TGisControl;
class TGisLayer;
struct TGisFeature;

namespace mapx {
// The caption of a measured total in metres: its whole metres, above 1000
// as km in the shortest decimal form ("1000 m", "1 km", "2.345 km").
QString MeasureCaption(double metres);
// The vehicle symbol's bitmap: "car" + base + heading sector + ".bmp".
QString VehicleBitmap(const QString &AlarmText, double Speed, const QString &Direction);
} // namespace mapx

class Tfrmmapx : public Tfrmmap {
    Q_OBJECT

public:
    explicit Tfrmmapx(QWidget *parent = nullptr);
    ~Tfrmmapx() override;

    void ZoomOut() override;
    void ZoomIn() override;
    void PanTool() override;
    void MeasureTool() override;
    double GetZoom() override;
    void SetZoom(double Zoom) override;
    void SetCenter(double X, double Y) override;
    void ShowVehicle(PGps Rec, bool Center, bool Replace) override;
    void AddTrackLine(double X1, double Y1, double X2, double Y2) override;
    void ClearOverlays() override;
    void RemoveVehicle(const QString &TerminalId) override;
    void ShowAllVehicles() override;
    double GetCenterX() override;
    double GetCenterY() override;
    void RectSelectTool() override;
    void ReloadMap() override;
    void ShowToolbar(bool Visible) override;

    // "选择地图": picks a geoset, shows it and stores it as "MapFilename".
    Q_INVOKABLE void OpenGeosetFile();
    // Shows a geoset file at the saved view.
    void OpenGeoset(const QString &file);
    // The save button: "mapinfozoom", the view restores at creation, and the
    // centre.
    void SaveViewSettings() override;

    TGisControl *mp1 = nullptr;
    QToolBar *bsSkinToolBar2 = nullptr;
    QMenu *tbpmnMapToolPopupMenu = nullptr;
    TGisLayer *VehicleLayer = nullptr;
    double MeasuredDistance = 0;
    QVector<QPointF> MeasurePoints;
    TGisFeature *MeasureLine = nullptr;
    TGisFeature *RubberBand = nullptr;

private:
    void EnsureVehicleLayer();
    void ResetMeasure();
    void PutVehicleFeature(const QString &Key, const QString &Caption, const QString &BitmapName, double X,
                           double Y);
    void AddVehicleFeature(const QString &Key, const QString &Caption, const QString &BitmapName, double X,
                           double Y);
    void mp1MouseDown(Qt::MouseButton button, double X, double Y);
    void mp1MouseMove(double X, double Y);
    void mp1DblClick();
    void mp1ToolUsed(int ToolNum, double X1, double Y1, double X2, double Y2);
};
