#pragma once
// The map view interface. Every map engine derives from Tfrmmap; the rest of
// the program places vehicles, tracks, geofences and labels on "the map" only
// through its virtual operations, so the operator can switch engines without
// any caller knowing which one is shown. The base does nothing in any of its
// operations; an engine overrides those it supports, and an operation it does
// not override is silently without effect on that engine.
//
// A view reports what the operator drew or picked to its owner through one
// handler, OnMapEvent, set with SetMapEvent. Events raised while no handler is
// set are dropped.

#include <QString>
#include <QWidget>

#include <functional>

struct RGps;
using PGps = RGps *;

namespace maproute { struct TAreaRow; }

// The owner's handler: event kind and its text.
//   0 point "x,y"; 2 rectangle; 3 circle; 4 polygon; 1, 5 line, ruler;
//   6 rectangle "x1,y1;x2,y2"; 7 polygon; 8 route line; 9 circle "radius;x,y".
using TMapEvent = std::function<void(quint8 Kind, const QString &Data)>;

// Map kinds (configuration key "mapType").
enum TMapKind : int {
    mkWyditu = 0,   // 51ditu web page, also every value not listed here
    mkBaidu = 1,    // Baidu web page
    mkMapX = 2,     // GIS control
    mkGaode = 3,    // AMap web page
    mkMapAbc = 4,   // MapABC web page
};

// The engine shown for a configured map kind: 0 to 4 as they are, any other
// value 0.
TMapKind MapKindOf(int mapType);
// The same for the configuration text; text that is not a whole number is 0.
TMapKind MapKindOf(const QString &mapType);

class Tfrmmap : public QWidget {
    Q_OBJECT

public:
    explicit Tfrmmap(QWidget *parent = nullptr);
    ~Tfrmmap() override;

    // The operations, in their fixed order.
    virtual void ZoomOut();                                                   // 1
    virtual void ZoomIn();                                                    // 2
    virtual void PanTool();                                                   // 3
    virtual void Reserved1();                                                 // 4
    virtual void MeasureTool();                                               // 5
    virtual void Reserved2();                                                 // 6
    virtual double GetZoom();                                                 // 7
    virtual void SetZoom(double Zoom);                                        // 8
    virtual void SetCenter(double X, double Y);                               // 9
    virtual void AddPoi(const QString &Lon, const QString &Lat,
                        const QString &Title);                                // 10
    // Replace: true moves the vehicle's marker, false adds another (a trail).
    virtual void ShowVehicle(PGps Rec, bool Center, bool Replace);            // 11
    virtual void ShowPointMarker(PGps Rec, bool Center, bool Replace);        // 12
    virtual void AddTrackLine(double X1, double Y1, double X2, double Y2);    // 13
    virtual void DrawTrackPolyline(const QString &Lons, const QString &Lats); // 14
    virtual void ClearOverlays();                                             // 15
    virtual void ShowAllVehicles();                                           // 16
    virtual double GetCenterX();                                              // 17
    virtual double GetCenterY();                                              // 18
    virtual void RectSelectTool();                                            // 19
    virtual void Reserved3(double A, double B, double C);                     // 20
    virtual void ReloadMap();                                                 // 21
    virtual void ShowToolbar(bool Visible);                                   // 22
    virtual void SetDrawMode(quint8 Kind);                                    // 23
    virtual void DrawCircle();                                                // 24
    virtual void DrawLine();                                                  // 25
    virtual void DrawPolygon();                                               // 26
    virtual void DrawRect();                                                  // 27
    // AreaType: 0 rectangle, 1 circle, 2 polygon, 3 route line.
    virtual void ShowArea(int AreaType, const QString &Points, int AreaId);   // 28
    virtual void PickPointTool();                                             // 29
    virtual void AddLabel(const QString &Name, const QString &OldName,
                          double X, double Y);                                // 30
    virtual void DeleteLabel(const QString &Name);                            // 31
    virtual void SaveView();                                                  // 32

    // Many stored geofences at once, as ShowArea draws each in turn; the web
    // engines hand them to their page in one call.
    virtual void ShowAreas(const QList<maproute::TAreaRow> &Rows);

    // A vehicle that is no longer there (deleted): its marker and the
    // points of its trail go.
    virtual void RemoveVehicle(const QString &TerminalId);
    // Takes the stored geofences off the map (vehicles and drawings stay).
    virtual void ClearAreas();

    // The save button "保存": stores the view where this engine reads it
    // back when it is made. By default "mapZoom" and the centre.
    virtual void SaveViewSettings();

    // Stores the owner's handler; an empty handler unassigns it.
    void SetMapEvent(TMapEvent Handler);

    quint8 DrawMode = 0;            // drawing mode stored by SetDrawMode
    QString CallbackPrefix;         // prefix of the page callbacks
    double ViewZoom = 0;            // zoom to restore after the map has loaded
    double ViewCenterX = 0;         // saved centre longitude ("mapCenterX")
    double ViewCenterY = 0;         // saved centre latitude ("mapCenterY")
    int ShiftX = 0;                 // longitude shift added by SetCenter, 1e-5 degree
    int ShiftY = 0;                 // latitude shift, 1e-5 degree
    TMapEvent OnMapEvent;           // unassigned until SetMapEvent

Q_SIGNALS:
    // The operator dragged a selection rectangle (WGS-84 degrees, top-left
    // then bottom-right); the owner acts on what the drawing was for.
    void rectSelected(double x1, double y1, double x2, double y2);

protected:
    // Hands an event to the owner when a handler is set; drops it otherwise.
    void DoMapEvent(quint8 Kind, const QString &Data);
};

// Creates the view of a map kind (after MapKindOf), with the given parent.
Tfrmmap *CreateMapView(int mapType, QWidget *parent = nullptr);
