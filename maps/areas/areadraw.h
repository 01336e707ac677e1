#pragma once
// Draws the stored geofences of a geofence-query reply on a map view
// without holding up the event loop: the reply is read on a worker thread,
// then the shapes go to the view a slice per turn of the event loop, each
// turn within a small time budget, so thousands of geofences never freeze
// the windows.
//
// Call on the event loop's thread. `stillWanted` is asked before every
// slice (a newer request, or the view gone, ends the drawing); `done` runs
// once after the last shape, only when the drawing was not ended.

#include <QList>
#include <QString>

#include <functional>

class QObject;
class Tfrmmap;

namespace maproute { struct TAreaRow; }

namespace areas {

// The geofences of a geofence-query reply, read in one pass: the document
// element "root" (any letter case), its "body", each "row" in it (field
// names in any letter case; the first of each counts). A row without points
// is left out; a field that is not a number reads as 0. A reply that is not
// well-formed XML, or has another document element, gives nothing.
QList<maproute::TAreaRow> ReadAreaRows(const QString &reply);

void DrawAreasReply(Tfrmmap *view, const QString &reply, std::function<bool()> stillWanted,
                    std::function<void()> done);

} // namespace areas
