// City list files: GBK bytes read into the place tree as the "地图定位" page
// reads the embedded CITY file, then walked and centred on.

#include <cstddef>
#include <cstdint>

#include <QByteArray>

#include "maps/citylist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    TCityTree tree;
    const int count = LoadCityList(tree, bytes);
    // Tree order visits every place once; each is found under its id (maybe
    // as an earlier place with the same id) and sits in its parent's row.
    int seen = 0;
    for (const TCityNode *n = tree.First(); n; n = tree.Next(n)) {
        if (++seen > count || !tree.Find(n->Id))
            __builtin_trap();
        const QVector<TCityNode *> &siblings = n->Parent ? n->Parent->Children : tree.TopLevel();
        if (siblings.value(n->Row) != n)
            __builtin_trap();
        double lon = 0, lat = 0;
        if (CityCenterPoint(n, lon, lat) && !CityCenterPlace(n))
            __builtin_trap();
    }
    if (seen != count)
        __builtin_trap();
    return 0;
}
