#pragma once
// What the web map views share with their pages, as plain functions: the
// script text of a page call (every argument JSON-encoded), the vehicle
// marker rules (heading, sector, state, icon, pop-up label with every outside
// text HTML-escaped) and the decoding of the page's callback addresses.
//
// No widgets here, so all of it can be tested without a browser.

#include <QDateTime>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <initializer_list>

struct RGps;
class TNtuWGS;

namespace webmap {

// "fn(a,b,...)" with every argument as a JSON value. fn must be a fixed
// function name of the page (letters, digits, '_'); anything else gives an
// empty text, which the caller does not run.
QString JsCall(const QString &fn, std::initializer_list<QJsonValue> args);

// A page function's argument list as JSON text, "[a,b,...]", written
// directly: every vehicle marker of a large fleet goes through here.
class TJsonArgs {
public:
    TJsonArgs() { out_.reserve(256); }
    TJsonArgs &operator<<(const QString &s);
    TJsonArgs &operator<<(double v);
    TJsonArgs &operator<<(int v) { return *this << double(v); }
    TJsonArgs &operator<<(bool b);
    TJsonArgs &operator<<(const char *) = delete;   // would read as a bool
    QString text() const { return out_.isEmpty() ? QStringLiteral("[]") : out_ + QLatin1Char(']'); }

private:
    void next() { out_ += out_.isEmpty() ? QLatin1Char('[') : QLatin1Char(','); }
    QString out_;
};

// General number text: up to 15 significant digits, no trailing zeros.
inline QString NumberText(double v)
{
    return QString::number(v, 'g', 15);
}

// The heading in Direction: the number between the first "(" and the first
// ")", rounded half to even; -1 when there is no such number.
int HeadingOf(const QString &Direction);
// The icon sector: 9 below 5.0 km/h, else 0..7 by heading (-1 gives 0).
int SectorOf(double Speed, int Heading);
// GpsTime as a date and time; invalid when it does not read.
QDateTime ReadGpsTime(const QString &GpsTime);
// A local date and time as seconds on the wall clock (days and seconds as
// they read, no time-zone lookup), so that two of them subtract cheaply.
qint64 ClockSeconds(const QDateTime &t);
// GpsTime as ClockSeconds; false when it does not read.
bool GpsClockSeconds(const QString &GpsTime, qint64 &Seconds);
// 2 alarm, 1 normal, 0 offline (older than onlineMinutes, alarm or not).
int StateOf(const QString &AlarmText, const QDateTime &GpsTime, const QDateTime &Now,
            int onlineMinutes);
// The same on ClockSeconds.
int StateOfSeconds(const QString &AlarmText, qint64 GpsSeconds, qint64 NowSeconds, int onlineMinutes);
// "<state>/<sector>.png", under the page's icon folder.
QString IconOf(int State, int Sector);

// The marker pop-up of a vehicle and of a track point (HTML; the record's
// texts are escaped).
QString VehicleLabel(const RGps &Rec);
QString PointLabel(const RGps &Rec);

// The position of a record in map coordinates (degrees). False when it is not
// to be drawn: Lon or Lat empty, Lon "-", or a converted value below 3.0.
// Texts that do not read as numbers count as 0.
bool MapPositionOf(const RGps &Rec, const TNtuWGS &Wgs, double &X, double &Y);

// A stored geofence's points ("x,y;..." in WGS-84, a circle "radius;x,y;")
// with every x,y converted to map coordinates; each item followed by ";".
QString AreaPointsToMap(const QString &Points, const TNtuWGS &Wgs);

// The whole track of the history window as the page takes it, from comma
// lists of WGS-84 longitudes and latitudes (each value followed by a comma):
// one JSON list of whole numbers of 1e-5 degree in map coordinates, x and y
// of the first point, then for each later point its x and y less those of
// the point before. The line ends at the first empty or unreadable value.
QString TrackPointList(const QString &Lons, const QString &Lats, const TNtuWGS &Wgs);

// A page callback address, decoded.
struct TCallback {
    enum Form { NotCallback, MapToClient, Prefix };
    Form form = NotCallback;
    QString report;           // the text after the marker

    // MapToClient: the map event to raise (when hasEvent).
    bool hasEvent = false;
    quint8 kind = 0;
    QString data;

    // Prefix: the selection rectangle in WGS-84 degrees (when hasRect).
    bool hasRect = false;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// Recognises and decodes a navigation address of the page. An address that
// holds "maptoclient" or the prefix is a callback (the navigation is to be
// cancelled) even when its report does not decode.
TCallback DecodeCallback(const QString &Address, const QString &Prefix, const TNtuWGS &Wgs);

} // namespace webmap
