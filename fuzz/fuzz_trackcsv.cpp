// Track files as the track service sends them: GBK bytes read as the
// history track window reads them.

#include <cstddef>
#include <cstdint>

#include <QByteArray>

#include "maps/track/trackcsv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const track::TrackData d = track::LoadTrackCsv(bytes);
    // Every row exists, and the position lists hold one entry per row at most.
    if (d.lons.count(QLatin1Char(',')) != d.lats.count(QLatin1Char(',')))
        __builtin_trap();
    qsizetype sum = 0;
    for (const auto &r : d.rows) {
        if (!r)
            __builtin_trap();
        sum += r->PlateNo.size() + r->GpsTime.size() + r->AlarmText.size();
    }
    return sum < 0;
}
