#pragma once
// The collected points of interest: text files under "res/采点信息" that the
// collecting tool writes, one point a line:
//   x,title,x,latitude,longitude
// (items 0 and 2 are not used). The files are GBK, like every text the
// program exchanges. No widget code here: the "显示信息点" action draws the
// points on the map shown.

#include <QByteArray>
#include <QString>

#include <functional>

using TAddPoi = std::function<void(const QString &Lon, const QString &Lat, const QString &Title)>;

// The points in the bytes of one file: each line "x,title,x,lat,lon" gives
// addPoi(lon, lat, title) with the items trimmed. A line with fewer than five
// items or whose position does not read is skipped. The bytes are GBK; a file
// that starts with the UTF-8 byte order mark is read as UTF-8. Returns the
// points added.
int ReadPoiText(const QByteArray &bytes, const TAddPoi &addPoi);

// The points of one file (nothing when it cannot be opened), and of every file
// under folder (sub-folders too, names starting with "." skipped).
int LoadPoiFile(const QString &file, const TAddPoi &addPoi);
int LoadPoiFolder(const QString &folder, const TAddPoi &addPoi);
