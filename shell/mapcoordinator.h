#pragma once
// The main window's map coordination: choosing, caching and docking the map
// views, the queue that redraws moved vehicles, the map step of a position
// update, following vehicles, and routing what the operator draws on a map
// to the window that acts on it.
//
// Owned by the main window (Tfrmmain::Map), created with it and living as
// long as it; event loop's thread only. It reads the main window's widgets
// and targets (focused row, ticked vehicles) and never outlives them.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>

class QAction;
class QTimer;
class QToolBar;
class Tfrmmain;
class Tfrmmap;
struct RGps;
namespace maproute { struct TRoute; }

class TMapCoordinator : public QObject {
    Q_OBJECT
public:
    explicit TMapCoordinator(Tfrmmain &window);
    ~TMapCoordinator() override;
    // Timers, hooks, the map tool bar and the connections of the map
    // controls; the main window's widgets must exist.
    void setup();

    Tfrmmap *CurrentMap = nullptr;        // the view shown; none before the first switch
    QList<QPointer<Tfrmmap>> MapFormViews; // the views of MapFormCache, same order
    QStringList MapFormCache;             // "map" + kind of each cached view
    QStringList MapRedrawQueue;           // terminal ids waiting for a redraw
    QString TrackedIds;                   // vehicles the map follows
    int DrawPurpose = 0;                  // what the next drawn rectangle is for (maproute::TDrawPurpose)
    bool MapForHistory = false;           // the history window is building its own view
    bool MapSeparateWindow = false;       // the map is a window of its own ("一机双屏")
    int MapKind = 0;
    int MapShiftX = 0, MapShiftY = 0;
    bool ShowOnMap = true;                // "全车描点": every moved vehicle is redrawn
    QToolBar *bsSkinToolBar3 = nullptr;   // the map tool bar above the docked map

    // The windows that act on map drawings plug in here; an empty hook drops
    // the drawing (with a line in the status bar).
    std::function<void(const QString &pointText)> openFrmmappoint;                          // label editor (modal)
    std::function<void(const QString &points, int areaType, bool newArea)> openFrmareaForm; // geofence editor
    std::function<void(double x1, double y1, double x2, double y2)> openFrmsearch;         // area search
    // Area-alarm dialog: corners and corner text; with createIfMissing false
    // it does nothing while the dialog is closed.
    std::function<void(double x1, double y1, double x2, double y2, const QString &cornerText,
                       bool createIfMissing)>
        openFrmareaalarm;
    // Run-limit dialog: its area text; does nothing while the dialog is closed.
    std::function<void(const QString &areaText)> toFrmsetruncar;

    void SwitchMapView(int kind);
    void QueueMapUpdate(const QString &Id);
    // Queues every vehicle the map shows (all with "显示到地图", else the
    // focused, ticked and followed ones), e.g. for a page that has just
    // loaded.
    void QueueEveryVehicle();
    // The map step of a position update (hook showPosition).
    void ShowPositionOnMap(RGps &row, bool positionChanged);
    void MapEventHandler(quint8 Kind, const QString &Data);
    // A selection rectangle from a view (WGS-84), routed by DrawPurpose.
    void MapSelectionHandler(double x1, double y1, double x2, double y2);
    // The stored geofences of the user, drawn on the map view shown.
    void LoadAreasToMap();
    // A switch of user: every view loses the last user's markers, trails,
    // labels, geofences and drawings; nothing is followed or waits for a
    // redraw. The next login draws the next user's geofences.
    void ClearUserDrawings();
    // A deleted vehicle leaves every view.
    void RemoveVehicle(const QString &terminalId);
    // The stored geofences changed (one saved or deleted): every view that
    // shows the user's geofences draws the stored list again, so a page
    // loaded before the change shows what a page loaded after it shows.
    void RedrawStoredAreas();
    void tmr1Timer();                        // drains MapRedrawQueue
    bool DO_GZSig();                         // follow the focused vehicle; false when none is focused
    void DO_GZSels();                        // follow the ticked vehicles
    void N64Click();                         // "跟踪"
    void N511Click(QAction *item);           // map menu: choose the engine
    void bsSkinSpeedButton24Click();         // "保存"
    void bsSkinSpeedButton26Click();         // "一机双屏"
    void AdvToolBarButton9Click();           // "车辆跟踪"
    void capdrawtomap1Click();               // "全车描点"
    void N57Click();                         // "显示车辆"
    void openmapinfClick();                  // "打开"

Q_SIGNALS:
    // A view's report (kinds 0-9), for the windows that act on it.
    void mapEventRaised(quint8 kind, const QString &data);
    // A selection rectangle (WGS-84, top-left then bottom-right).
    void mapRectSelected(double x1, double y1, double x2, double y2);
    // The stored geofences of a LoadAreasToMap have been drawn.
    void mapAreasLoaded();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void routeMapDrawing(const maproute::TRoute &r);
    // `replace`: the view's geofences go when the new list has come.
    void loadAreasTo(Tfrmmap *view, bool replace = false);
    void loadAreasTo(const QList<Tfrmmap *> &views, bool replace);
    void freeMapViews(); // hides and frees every cached view
    // The word of the view shown for the status bar; empty takes back the
    // last one, if the bar still shows it.
    void showMapWord(const QString &text);

    Tfrmmain &w_;
    int areasGeneration_ = 0;      // numbers the geofence requests (each view keeps its latest)
    QTimer *mapCatchUp_ = nullptr; // the next redraw turn while the queue is being caught up
    QString mapWord_;              // the view's word the status bar was given last
};
