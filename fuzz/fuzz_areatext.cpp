// Geofence and label replies as they arrive: raw bytes, decoded from GBK,
// read as a geofence list, a label list and a past-period area search, and
// each geofence's stored texts (points, validity times, route segments) and
// each label's point read as the windows read them.

#include <cstddef>
#include <cstdint>

#include <QByteArray>

#include "common/gbk.h"
#include "maps/areas/areatext.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = gbk::decode(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    qsizetype sum = 0;

    bool complete = false;
    const QList<areas::RArea> fences = areas::ParseAreaList(text, &complete);
    if (!complete && !fences.isEmpty())
        __builtin_trap();   // an unread reply gives no rows
    for (const areas::RArea &a : fences) {
        sum += a.AreaName.size() + a.Cars.size() + areas::AreaKindText(a.AreaType).size();
        sum += areas::CheckShapePoints(a.AreaType, a.Points) ? 1 : 0;
        sum += areas::SplitItems(a.Points, QLatin1Char(';')).size();
        for (const QString &item : areas::SplitItems(a.GdSpeed, QLatin1Char(';')))
            sum += areas::FormatSegmentText(item).size();
        QDate d;
        QTime t;
        areas::ReadValidity(a.StartTime, d, t);
        areas::ReadValidity(a.EndTime, d, t);
        sum += d.isValid() + t.isValid();
    }

    for (const areas::RMapLabel &l : areas::ParseLabelList(text)) {
        double lon = 0, lat = 0;
        if (areas::ReadPointText(l.FPoint, lon, lat) && !areas::IsCoordinate(lon, lat))
            __builtin_trap();   // a point read is a real coordinate
        sum += l.FName.size();
    }

    for (const areas::TAreaSearchRow &r : areas::ParseAreaSearchReply(text))
        sum += r.plate.size() + r.points.size();

    // The area search's corner text, typed or carried over.
    double v[4];
    sum += int(areas::ParseCornerText(text, v));
    sum += areas::FormatSegmentText(text).size();
    return sum < 0 ? 1 : 0;
}
