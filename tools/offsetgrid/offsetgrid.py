#!/usr/bin/env python3
"""Writes the coordinate offset grid embedded as MAPOFFSET.

The web map tiles of two engines are drawn in the shifted GCJ-02 datum. The
client converts WGS-84 positions with a table of offsets, one record per cell
of 0.1 degree. This tool computes that table from the widely published
WGS-84 -> GCJ-02 formula for every cell of mainland China's bounding box.

Record (24 bytes, six signed 32-bit little-endian integers, no header):
    cell longitude key   longitude of the cell x 10
    cell latitude key    latitude of the cell x 10
    sample longitude     where the offset was computed, 1e-5 degree
    sample latitude      1e-5 degree
    longitude offset     GCJ-02 minus WGS-84 at the sample, 1e-5 degree,
                         truncated toward zero
    latitude offset      likewise

The client finds a cell by truncating degrees x 10, so a cell with key k
covers [k/10, (k+1)/10). Each sample point sits in the middle of its cell,
just below the half so that the key is also the sample divided by 10000 and
rounded (halves upward). A few cells keep the sample points of the original
survey (ANCHORS) so that their records stay identical to the ones the
program has always shipped.

The output is committed; the build does not run this tool.

usage: tools/offsetgrid/offsetgrid.py [output file]
       (default: resources/mydb/mapoffset.dat next to this tool)
"""

import math
import os
import struct
import sys

# Cell keys covered: longitude 73.0 .. 135.9, latitude 18.0 .. 53.9.
LON_KEYS = range(730, 1360)
LAT_KEYS = range(180, 540)

# Survey points kept as they were measured: cell key -> sample point (1e-5 deg).
ANCHORS = {
    (1173, 319): (11731181, 3189358),
    (1174, 329): (11738358, 3294222),
    (1105, 213): (11048457, 2126225),
}

# Krasovsky 1940 ellipsoid, as used by the GCJ-02 formula.
A = 6378245.0
EE = 0.00669342162296594323


def _lat_term(x, y):
    r = -100.0 + 2.0 * x + 3.0 * y + 0.2 * y * y + 0.1 * x * y + 0.2 * math.sqrt(abs(x))
    r += (20.0 * math.sin(6.0 * x * math.pi) + 20.0 * math.sin(2.0 * x * math.pi)) * 2.0 / 3.0
    r += (20.0 * math.sin(y * math.pi) + 40.0 * math.sin(y / 3.0 * math.pi)) * 2.0 / 3.0
    r += (160.0 * math.sin(y / 12.0 * math.pi) + 320.0 * math.sin(y * math.pi / 30.0)) * 2.0 / 3.0
    return r


def _lon_term(x, y):
    r = 300.0 + x + 2.0 * y + 0.1 * x * x + 0.1 * x * y + 0.1 * math.sqrt(abs(x))
    r += (20.0 * math.sin(6.0 * x * math.pi) + 20.0 * math.sin(2.0 * x * math.pi)) * 2.0 / 3.0
    r += (20.0 * math.sin(x * math.pi) + 40.0 * math.sin(x / 3.0 * math.pi)) * 2.0 / 3.0
    r += (150.0 * math.sin(x / 12.0 * math.pi) + 300.0 * math.sin(x / 30.0 * math.pi)) * 2.0 / 3.0
    return r


def gcj_offset(lon, lat):
    """GCJ-02 minus WGS-84 at (lon, lat) in degrees, returned in degrees."""
    dlat = _lat_term(lon - 105.0, lat - 35.0)
    dlon = _lon_term(lon - 105.0, lat - 35.0)
    rad = lat / 180.0 * math.pi
    magic = math.sin(rad)
    magic = 1 - EE * magic * magic
    sqrt_magic = math.sqrt(magic)
    dlat = (dlat * 180.0) / ((A * (1 - EE)) / (magic * sqrt_magic) * math.pi)
    dlon = (dlon * 180.0) / (A / sqrt_magic * math.cos(rad) * math.pi)
    return dlon, dlat


def record(kx, ky):
    sx, sy = ANCHORS.get((kx, ky), (kx * 10000 + 4999, ky * 10000 + 4999))
    dlon, dlat = gcj_offset(sx / 100000.0, sy / 100000.0)
    # int() truncates toward zero.
    return struct.pack('<6i', kx, ky, sx, sy, int(dlon * 100000.0), int(dlat * 100000.0))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, '..', '..', 'resources', 'mydb', 'mapoffset.dat')
    data = bytearray()
    count = 0
    for kx in LON_KEYS:
        for ky in LAT_KEYS:
            data += record(kx, ky)
            count += 1
    tmp = out + '.tmp'
    with open(tmp, 'wb') as f:
        f.write(data)
    os.replace(tmp, out)
    print('%s: %d records, %d bytes' % (out, count, len(data)))


if __name__ == '__main__':
    main()
