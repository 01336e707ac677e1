#pragma once
// The text of a geoset file (".gst"), as the GIS control reads it before it
// opens any table: lines of quoted keys and values such as
//   "\TABLE\1\FILE" = "roads.tab"
// The operators' files are GBK; a file starting with the UTF-8 byte order
// mark is read as UTF-8 (plain ASCII reads the same either way).
//
// Only the file's own text is read here; the tables themselves are read by
// the GIS control. Pure; any thread.

#include <QByteArray>
#include <QList>
#include <QString>

namespace geoset {

// One table the geoset names.
struct TGeosetTable {
    int Number = 0;   // the n of "\TABLE\n\FILE"
    QString File;     // as written, "\" turned into "/"; relative to the geoset's folder
    bool operator==(const TGeosetTable &) const = default;
};

// The tables named by "\TABLE\n\FILE" entries (keys in any case), in order
// of their number; empty when the file names none.
QList<TGeosetTable> ReadGeosetTables(const QByteArray &bytes);

} // namespace geoset
