#pragma once
// The rules in which the web engines differ, as plain functions: the "car"
// icons of the AMap, MapABC and GIS views, AMap's plain-text label, and how
// each engine's page reports decode. No widgets, so they are tested without
// a browser.

#include "maps/webmapbridge.h"

#include <QString>

struct RGps;
class TNtuWGS;

namespace webmap {

// The number N of the icon "car"+N: a base (48 alarm, 32 below 5.0 km/h,
// else 0) plus twice the heading sector (0..14; no heading counts as north).
// The web engines draw an alarm as 48 whatever the heading; the GIS view adds
// the heading to it (alarmKeepsHeading).
int CarIconNumber(const QString &AlarmText, double Speed, int Heading, bool alarmKeepsHeading);

// AMap's marker label: plain text, ";"-separated, no address.
QString PlainLabel(const RGps &Rec);

// Baidu: "maptoclient:" reports in WGS-84, shapes 0 rectangle (kind 2),
// 1 circle (9), 2 polygon (7), 3 route line (8), 4 point (0, text as
// reported). Positions are read as numbers and written back in number text.
// The callback prefix is not a callback on this engine.
TCallback DecodeBaiduCallback(const QString &Address);

// AMap: the same shapes, the items passed on as reported. An item that does
// not hold numbers where a position or radius belongs drops the report.
TCallback DecodeGdCallback(const QString &Address);

// MapABC: only the callback prefix, decoded by the view's drawing mode:
// 0 a point "x1=..,y1=..", 2 a rectangle "x1,y1,x2,y2", 3 a circle
// "x,y,radius" (map coordinates, converted back to WGS-84); any other mode
// raises that mode with the report unchanged.
TCallback DecodeMapAbcCallback(const QString &Address, const QString &Prefix, quint8 DrawMode,
                               const TNtuWGS &Wgs);

} // namespace webmap
