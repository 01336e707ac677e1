/*
 * Turns map-view events and selection rectangles into a TRoute that names the window a drawing
 * goes to, and reads stored geofences out of a query reply. RouteMapEvent dispatches on the event
 * kind: kind 0 goes to the point editor, the shape kinds go to the area editor with a shape
 * number, and kind 2 (a rectangle) goes either to the area editor or, after ParseRect, through
 * RouteSelection by drawing purpose. RouteToolRectangle reuses RouteSelection and falls back to
 * the area search. IsTracked reads the comma-wrapped id list that TrackedIdsOf builds. No state is
 * kept between calls.
 */
#include "maps/maproute.h"

#include "common/queryreply.h"
#include "maps/webmapbridge.h"

#include <QStringList>

#include <cmath>

namespace maproute {

namespace {

// Data is kept unparsed as the editor's points; the caller picks the shape number and whether the
// geofence is new.
TRoute areaEditor(const QString &Data, int areaType, bool newArea)
{
    TRoute r;
    r.target = TTarget::AreaEditor;
    r.points = Data;
    r.areaType = areaType;
    r.newArea = newArea;
    return r;
}

// A missing field or non-integer text gives 0, so "12a" reads as 0.
int intField(const XmlElement &row, QStringView name)
{
    bool ok = false;
    const int v = row.field(name).trimmed().toInt(&ok);
    return ok ? v : 0;
}

} // namespace

bool ParseRect(const QString &Data, double &x1, double &y1, double &x2, double &y2)
{
    QString text = Data.trimmed();
    // Semicolons become commas, so both report forms split alike: "1,2;3,4" becomes "1,2,3,4".
    text.replace(QLatin1Char(';'), QLatin1Char(','));
    // Drops one trailing separator: "1,2;3,4;" would otherwise split into five parts, the last
    // empty, and be refused.
    if (text.endsWith(QLatin1Char(',')))
        text.chop(1);
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 4)
        return false;
    double v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = parts.at(i).trimmed().toDouble(&ok);
        // Infinite or NaN values are refused along with unreadable text.
        if (!ok || !std::isfinite(v[i]))
            return false;
    }
    x1 = v[0];
    y1 = v[1];
    x2 = v[2];
    y2 = v[3];
    return true;
}

QString RectText(double x1, double y1, double x2, double y2)
{
    using webmap::NumberText;
    return NumberText(x1) + QLatin1Char(',') + NumberText(y1) + QLatin1Char(',') + NumberText(x2)
        + QLatin1Char(',') + NumberText(y2);
}

TRoute RouteSelection(double x1, double y1, double x2, double y2, int DrawPurpose)
{
    TRoute r;
    // Only the three rectangle purposes get a target and corners; the editor purposes leave an
    // empty route with zero coordinates.
    switch (DrawPurpose) {
    case dpAreaSearch:
        r.target = TTarget::AreaSearch;
        break;
    case dpAreaAlarm:
        r.target = TTarget::AreaAlarm;
        break;
    case dpRunLimit:
        r.target = TTarget::RunLimit;
        break;
    default:
        return r;   // a selection rectangle is no geofence
    }
    r.x1 = x1;
    r.y1 = y1;
    r.x2 = x2;
    r.y2 = y2;
    r.rectText = RectText(x1, y1, x2, y2);
    return r;
}

TRoute RouteToolRectangle(double x1, double y1, double x2, double y2, int DrawPurpose)
{
    TRoute r = RouteSelection(x1, y1, x2, y2, DrawPurpose);
    // For example, dpAreaEditor (0) gives None from RouteSelection, so the rectangle goes to the
    // area search instead.
    if (r.target == TTarget::None)
        r = RouteSelection(x1, y1, x2, y2, dpAreaSearch);
    return r;
}

TRoute RouteMapEvent(quint8 Kind, const QString &Data, int DrawPurpose)
{
    switch (Kind) {
    case 0: {
        TRoute r;
        r.target = TTarget::PointEditor;
        r.pointText = Data;
        return r;
    }
    case 2: {
        // Editor purposes keep the raw data as shape 0 (rectangle) without parsing it.
        if (DrawPurpose == dpAreaEditor || DrawPurpose == dpAreaEditor2)
            return areaEditor(Data, 0, true);
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        // An unreadable rectangle gives an empty route (target None).
        if (!ParseRect(Data, x1, y1, x2, y2))
            return {};
        TRoute r = RouteSelection(x1, y1, x2, y2, DrawPurpose);
        // RouteSelection leaves createIfMissing false, so only a rectangle drawn as a shape and
        // routed to the area alarm sets it.
        r.createIfMissing = r.target == TTarget::AreaAlarm;
        return r;
    }
    case 3:
        return areaEditor(Data, 1, true);
    case 4:
        return areaEditor(Data, 2, true);
    // Kinds 6 to 9 open an existing geofence with shapes 0, 2, 3 and 1 in that order.
    case 6:
        return areaEditor(Data, 0, false);
    case 7:
        return areaEditor(Data, 2, false);
    case 8:
        return areaEditor(Data, 3, false);
    case 9:
        return areaEditor(Data, 1, false);
    default:
        return {};   // 1 and 5 (line, ruler) and unknown kinds
    }
}

bool IsTracked(const QString &TrackedIds, const QString &Id)
{
    if (Id.isEmpty() || TrackedIds.isEmpty())
        return false;
    // A list without a leading comma is a single id compared whole. With ",12,345," the id "345"
    // matches ",345,", but "34" looks for ",34," and is not found.
    if (!TrackedIds.startsWith(QLatin1Char(',')))
        return TrackedIds == Id;
    return TrackedIds.contains(QLatin1Char(',') + Id + QLatin1Char(','));
}

QString TrackedIdsOf(const QStringList &Ids)
{
    // An empty list gives "," alone, which IsTracked matches against no id; ["12","345"] gives
    // ",12,345,".
    QString out(QLatin1Char(','));
    for (const QString &id : Ids)
        out += id + QLatin1Char(',');
    return out;
}

QList<TAreaRow> ParseAreaRows(const QString &Reply)
{
    QList<TAreaRow> out;
    const QueryReply reply = QueryReply::Parse(Reply);
    // A reply that does not parse or is not ok gives an empty list.
    if (!reply.isOk())
        return out;
    const XmlElement *body = reply.root().child(u"body");
    if (!body)
        return out;
    for (const XmlElement *row : body->itemsNamed(u"row")) {
        TAreaRow a;
        a.areaId = intField(*row, u"areaid");
        a.areaType = intField(*row, u"areatype");
        a.areaName = row->field(u"areaname");
        a.points = row->field(u"points").trimmed();
        // Points are trimmed before this test, so whitespace-only points also skip the row; the
        // name is kept untrimmed.
        if (a.points.isEmpty())
            continue;
        out.append(a);
    }
    return out;
}

} // namespace maproute
