#pragma once
// The area tools as a window family: the host they reach the main window
// through (areas::Host), the handlers of what the operator draws on the
// map, and the menu items and buttons that open them or start their
// drawing tools. Provided once, when the program is wired; what it sets up
// ends with the opener table's owner.

#include "maps/areas/areahost.h"

#include <QString>

#include <functional>

class TWindowOpeners;

// What the map coordination hands the area windows when the operator drew.
struct TAreaDrawings {
    std::function<void(const QString &pointText)> labelEditor;
    std::function<void(const QString &points, int areaType, bool newArea)> areaEditor;
    std::function<void(double x1, double y1, double x2, double y2)> search;
    std::function<void(double x1, double y1, double x2, double y2, const QString &cornerText,
                       bool createIfMissing)>
        areaAlarm;
    std::function<void(const QString &areaText)> runLimit;
};

// Sets the area host, provides the area windows to the opener table and
// connects their menu items (found through the table's host). Returns the
// handlers of the drawings.
TAreaDrawings ProvideAreaWindows(TWindowOpeners &openers, const TAreaHost &host);
