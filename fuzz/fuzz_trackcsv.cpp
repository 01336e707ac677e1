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
    // Every line gives a row.
    qsizetype sum = d.lons.size() + d.lats.size();
    for (const auto &r : d.rows) {
        if (!r)
            __builtin_trap();
        sum += r->PlateNo.size() + r->GpsTime.size() + r->AlarmText.size();
    }
    return sum < 0;
}
