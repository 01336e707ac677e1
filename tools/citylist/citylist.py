#!/usr/bin/env python3
"""Writes the city list embedded as CITY from cities.csv beside this tool.

cities.csv (UTF-8): province,city,lon,lat with decimal degrees. A row whose
city is empty gives the province-level place its own point (the four
municipalities); other provinces get no point and are centred on their
first city by the client.

Output: GBK text, CR LF line ends, one place per line:
    parent id,id,name,longitude,latitude,parent id
with the coordinates in units of 1/360000 degree (0 for no point). The root
"中国" has id 1; ids follow the file order, so parents always come first.

The output is committed; the build does not run this tool.

usage: tools/citylist/citylist.py [output file]
       (default: resources/mydb/city.txt)
"""

import csv
import math
import os
import sys

UNITS = 360000  # coordinate units per degree


def to_units(text):
    v = float(text)
    return int(math.floor(v * UNITS + 0.5))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    src = os.path.join(here, 'cities.csv')
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, '..', '..', 'resources', 'mydb', 'city.txt')

    provinces = []   # province names in file order
    points = {}      # province -> (x, y) of its own point
    cities = {}      # province -> [(name, x, y)]
    seen = set()
    with open(src, encoding='utf-8', newline='') as f:
        for lineno, row in enumerate(csv.DictReader(f), start=2):
            prov = row['province'].strip()
            city = row['city'].strip()
            lon, lat = float(row['lon']), float(row['lat'])
            if not prov or not (70 <= lon <= 140 and 3 <= lat <= 55):
                sys.exit('%s:%d: bad row %r' % (src, lineno, row))
            for name in (prov, city):
                if ',' in name or any(c.isspace() for c in name) or '"' in name:
                    sys.exit('%s:%d: name must not hold blanks, commas or quotes' % (src, lineno))
            if (prov, city) in seen:
                sys.exit('%s:%d: duplicate %s %s' % (src, lineno, prov, city))
            seen.add((prov, city))
            if prov not in cities:
                provinces.append(prov)
                cities[prov] = []
            if city:
                cities[prov].append((city, to_units(row['lon']), to_units(row['lat'])))
            else:
                points[prov] = (to_units(row['lon']), to_units(row['lat']))

    lines = ['0,1,中国,0,0,0']
    next_id = 2
    for prov in provinces:
        pid = next_id
        next_id += 1
        x, y = points.get(prov, (0, 0))
        lines.append('1,%d,%s,%d,%d,1' % (pid, prov, x, y))
        for name, cx, cy in cities[prov]:
            lines.append('%d,%d,%s,%d,%d,%d' % (pid, next_id, name, cx, cy, pid))
            next_id += 1

    data = ''.join(l + '\r\n' for l in lines).encode('gbk')
    tmp = out + '.tmp'
    with open(tmp, 'wb') as f:
        f.write(data)
    os.replace(tmp, out)
    print('%s: %d lines, %d provinces, %d bytes' % (out, len(lines), len(provinces), len(data)))


if __name__ == '__main__':
    main()
