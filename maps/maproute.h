#pragma once
// Where a drawing on the map goes, and the stored geofences a page draws
// after it has loaded. Plain functions, so the rules can be tested without
// a window or a browser.

#include <QList>
#include <QString>
#include <QStringList>

namespace maproute {

// What the next rectangle drawn on the map is for (the main window's
// DrawPurpose).
enum TDrawPurpose : int {
    dpAreaEditor = 0,    // geofence editor
    dpAreaSearch = 1,    // vehicles inside the rectangle
    dpAreaAlarm = 2,     // area-alarm dialog
    dpAreaEditor2 = 3,   // geofence editor (started from the geofence list)
    dpRunLimit = 4,      // run-limit dialog
};

// The window a drawing goes to.
enum class TTarget {
    None,
    PointEditor,   // label editor: the point's text
    AreaEditor,    // geofence editor: points and shape
    AreaSearch,    // area vehicle search: the rectangle
    AreaAlarm,     // area-alarm dialog: corners and corner text
    RunLimit,      // run-limit dialog: area text
};

struct TRoute {
    TTarget target = TTarget::None;
    // AreaEditor
    QString points;        // the drawing's data as the editor stores it
    int areaType = 0;      // 0 rectangle, 1 circle, 2 polygon, 3 route line
    bool newArea = false;  // the editor's AreaId becomes 0 (a new geofence)
    // PointEditor: the point text
    QString pointText;
    // AreaSearch, AreaAlarm, RunLimit: the rectangle (x1,y1 one corner,
    // x2,y2 the other) and its text "x1,y1,x2,y2".
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    QString rectText;
    // AreaAlarm: a rectangle drawn as a shape opens the dialog when it is
    // closed; one dragged with the selection tool only fills an open dialog.
    bool createIfMissing = false;
};

// The four numbers of a rectangle report: "x1,y1;x2,y2" or "x1,y1,x2,y2"
// (the engines differ). False when there are not exactly four numbers.
bool ParseRect(const QString &Data, double &x1, double &y1, double &x2, double &y2);

// "x1,y1,x2,y2" in general number text.
QString RectText(double x1, double y1, double x2, double y2);

// A map view's event (kind and data) with the current drawing purpose.
TRoute RouteMapEvent(quint8 Kind, const QString &Data, int DrawPurpose);

// A selection rectangle (the page's own rectangle tool, WGS-84 degrees)
// with the current drawing purpose.
TRoute RouteSelection(double x1, double y1, double x2, double y2, int DrawPurpose);

// The rectangle tool of the MapX view, which raises no events: the
// area-alarm and run-limit dialogs when the drawing is for them, the area
// search for any other purpose.
TRoute RouteToolRectangle(double x1, double y1, double x2, double y2, int DrawPurpose);

// Whether the map follows the vehicle: TrackedIds is one terminal id, or a
// comma followed by each id and a comma. Whole ids only: an id that is part
// of a longer tracked id is not followed.
bool IsTracked(const QString &TrackedIds, const QString &Id);
// The TrackedIds text for several vehicles: "," then each id and ",".
QString TrackedIdsOf(const QStringList &Ids);

// One stored geofence of the geofence query.
struct TAreaRow {
    int areaId = 0;
    int areaType = 0;
    QString areaName;
    QString points;
};

// The geofences of a geofence-query reply: the document element must be
// "root" (any letter case); every "row" under its "body" gives one entry.
// A field missing from a row reads as 0 or empty for that row; a row without
// points is left out (it has no shape to draw). A reply that is not XML or
// has another document element gives nothing.
QList<TAreaRow> ParseAreaRows(const QString &Reply);

} // namespace maproute
