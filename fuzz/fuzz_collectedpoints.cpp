// Collected-point files: GBK (or UTF-8 with a byte order mark) lines
// "x,title,x,lat,lon" read as "显示信息点" reads them.

#include <cstddef>
#include <cstdint>

#include <QByteArray>

#include "connection/servertext.h"
#include "maps/collectedpoints.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    int calls = 0;
    const int added = ReadPoiText(bytes, [&](const QString &lon, const QString &lat, const QString &) {
        // Only points whose position reads are passed on.
        double v = 0;
        if (!ParseNumber(lon, v) || !ParseNumber(lat, v))
            __builtin_trap();
        ++calls;
    });
    if (added != calls)
        __builtin_trap();
    return 0;
}
