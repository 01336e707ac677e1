#pragma once
// The track file of the history track window: one position a line, GBK,
// items split by the delimited-text rule (SplitDelimited): a comma ends an
// item, and so does a blank or control character outside double quotes; a
// double-quoted item may hold commas and blanks; a comma at the end of the
// line adds an empty last item.
//
// Items: 0 plate, 1 date, 2 longitude, 3 latitude, 4 speed (km/h), 5
// direction, 6 mileage, 7 vehicle state, 8 alarm text, 9 time of day; later
// items are ignored. The fields are read in a fixed order (plate, time from
// items 1 and 9, longitude, latitude, speed, direction, mileage, state,
// alarm) and reading stops at the first item the line does not have, so a
// line of fewer than ten items gives a row with its plate only. A state
// text holding a blank is split there, as the service's files have always
// been read: the service quotes such a text to keep it whole.

#include "connection/rgps.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace track {

using TrackRow = std::shared_ptr<RGps>;

struct TrackData {
    std::vector<TrackRow> rows;
    // Longitudes and latitudes of the rows that have them, in file order,
    // each followed by ",".
    QString lons;
    QString lats;
};

// Reads one line into `row`; appends the position to lons and lats when the
// line has it.
void ReadTrackLine(const QString &line, RGps &row, QString &lons, QString &lats);

// The lines of a text as a string list reads them: split at CR LF, LF or
// CR; a line end at the very end adds no further line.
QStringList SplitFileLines(const QString &text);

// The lines of a track file (GBK bytes).
QStringList TrackFileLines(const QByteArray &bytes);
// Only the positions of the lines, as reading them into rows gives them: a
// route can be drawn before the rows are made.
void ReadTrackPositions(const QStringList &lines, QString &lons, QString &lats);
// Only the rows of the lines.
std::vector<TrackRow> ReadTrackRows(const QStringList &lines);

// Reads a whole track file (GBK bytes): one row per line, empty lines give
// empty rows.
TrackData LoadTrackCsv(const QByteArray &bytes);

} // namespace track
