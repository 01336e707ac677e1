// Geoset files as the operators keep them: arbitrary bytes read for the
// tables they name. Every table read has a number and a file name with no
// "\" left in it.

#include <cstddef>
#include <cstdint>

#include <QByteArray>

#include "common/gbk.h"
#include "maps/engines/geosetfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    qsizetype sum = gbk::decodeFile(bytes).size();
    const QList<geoset::TGeosetTable> tables = geoset::ReadGeosetTables(bytes);
    for (qsizetype i = 0; i < tables.size(); ++i) {
        const geoset::TGeosetTable &t = tables.at(i);
        if (t.File.isEmpty() || t.File.contains(QLatin1Char('\\')))
            __builtin_trap();
        if (i > 0 && tables.at(i - 1).Number > t.Number)
            __builtin_trap();   // in order of their number
        sum += t.File.size() + t.Number;
    }
    return sum < 0 ? 1 : 0;
}
