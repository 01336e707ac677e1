#pragma once
// A coordinate offset table of one cell whose offset applies everywhere:
// map = WGS + (100, -50) 1e-5 degree.

#include "maps/ntuwgs.h"

#include <QByteArray>
#include <QtEndian>

inline TNtuWGS oneCellTable()
{
    QByteArray bytes(TNtuWGS::RecordSize, '\0');
    const qint32 v[6] = {1135, 347, 11350000, 3470000, 100, -50};
    for (int i = 0; i < 6; ++i)
        qToLittleEndian<qint32>(v[i], bytes.data() + 4 * i);
    return TNtuWGS(bytes);
}
