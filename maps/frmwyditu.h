#pragma once
// The 51 map view (map kind 0): the local page "res/map/51map.htm" in a
// browser control. Operations become calls of the page's script functions;
// the page reports drawings by navigating to "maptoclient:..." or to the
// callback prefix, which the view cancels and decodes.
//
// Page calls are collected and run as one script at the next turn of the
// event loop, so a burst of vehicle updates costs one page call; calls made
// while the page is (re)loading wait for it, boiled down to what the new page
// needs (the latest marker of each vehicle, the last view and tool call).

#include "maps/frmmap.h"

#include <QHash>
#include <QJsonArray>
#include <QStringList>
#include <QString>

class QAction;
class QMenu;
class QToolBar;
class QWebEngineView;
class TNtuWGS;

class Tfrmwyditu : public Tfrmmap {
    Q_OBJECT

public:
    explicit Tfrmwyditu(QWidget *parent = nullptr);
    ~Tfrmwyditu() override;

    void ZoomOut() override;
    void ZoomIn() override;
    void MeasureTool() override;
    double GetZoom() override;
    void SetZoom(double Zoom) override;
    void SetCenter(double X, double Y) override;
    void AddPoi(const QString &Lon, const QString &Lat, const QString &Title) override;
    void ShowVehicle(PGps Rec, bool Center, bool Replace) override;
    void ShowPointMarker(PGps Rec, bool Center, bool Replace) override;
    void AddTrackLine(double X1, double Y1, double X2, double Y2) override;
    void DrawTrackPolyline(const QString &Lons, const QString &Lats) override;
    void ClearOverlays() override;
    double GetCenterX() override;
    double GetCenterY() override;
    void RectSelectTool() override;
    void ReloadMap() override;
    void ShowToolbar(bool Visible) override;
    void DrawCircle() override;
    void DrawLine() override;
    void DrawPolygon() override;
    void DrawRect() override;
    void ShowArea(int AreaType, const QString &Points, int AreaId) override;

    // Handles a navigation of the page: true when it was a callback (to be
    // cancelled). Events go to the owner by a queued call.
    bool HandleNavigation(const QString &Address);

    // The home view ("全图") and the save button ("保存").
    void HomeView();
    void SaveViewSettings();

    // Queues one page call (from webmap::JsCall).
    void RunPage(const QString &script);
    // Pans the map just enough to bring the vehicle's marker into sight.
    void KeepVehicleInView(const QString &TerminalId);

    QWebEngineView *mapview = nullptr;
    QToolBar *bsSkinToolBar2 = nullptr;
    QMenu *tbpmnMapToolPopupMenu = nullptr;
    quint8 PageLoaded = 0;   // 1 once a page has finished loading; never reset

Q_SIGNALS:
    // The page has loaded: the owner draws the stored geofences.
    void mapLoaded();
    // The operator dragged a selection rectangle (WGS-84 degrees, top-left
    // then bottom-right); the owner acts on what the drawing was for.
    void rectSelected(double x1, double y1, double x2, double y2);

private:
    void LoadPage();
    void pageLoadFinished(bool ok);
    void pageTitleChanged(const QString &title);
    void flushPage();
    void restoreView();
    const TNtuWGS &wgs() const;

    void closeVehicleBatch();
    void queueFlush();
    void queueWhileLoading(const QString &name, const QString &call);
    QString takeLoadingCalls();

    QString pending_;
    QJsonArray vehicleBatch_;   // marker updates not yet in pending_, in order
    bool flushQueued_ = false;
    bool loading_ = true;
    // What waits for the page while it loads: the latest marker of each
    // vehicle, the last view call, the last tool call and, up to a limit,
    // the other calls in order.
    QJsonArray loadingVehicles_;
    QHash<QString, qsizetype> loadingVehicleAt_;
    QStringList loadingCalls_;
    QString loadingView_, loadingTool_;
    double pageZoom_ = 0, pageCenterX_ = 0, pageCenterY_ = 0;
    bool viewReported_ = false;   // the page has told its view since it was loaded
    int trackLineGeneration_ = 0; // a track line under way is dropped when this changes
};
