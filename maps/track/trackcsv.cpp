/*
 * Turns the GBK bytes of a track file into RGps rows and comma-terminated longitude and latitude
 * lists. The bytes are decoded and cut into lines, and every line goes through the one reader,
 * readLine. LoadTrackCsv and ReadTrackLine read with the position lists, and ReadTrackRows reads
 * without them. ReadTrackPositions builds the same lists without making rows, so its ten-item test
 * must match readLine's. Each line, empty ones included, yields exactly one row, so row indices
 * follow line order.
 */
#include "maps/track/trackcsv.h"

#include "common/gbk.h"
#include "common/queryreply.h"

namespace track {

namespace {

// Reads one line into `row`; lons and lats, when given, get the position.
void readLine(const QString &line, RGps &row, QString *lons, QString *lats)
{
    const QStringList items = SplitDelimited(line);
    const auto has = [&](int i) { return i < items.size(); };
    if (!has(0))
        return;
    row.PlateNo = items.at(0);
    // Checking item 9 is enough for items 2 to 8: a line that has item 9 has all of them, so the
    // unchecked at() calls below stay in range.
    if (!has(1) || !has(9))
        return;
    // The date item and the time item are joined with one blank; for example, a time item
    // "08:15:00" ends up after the date and a space.
    row.GpsTime = items.at(1) + QLatin1Char(' ') + items.at(9);
    row.Lon = items.at(2);
    if (lons)
        *lons += row.Lon + QLatin1Char(',');
    row.Lat = items.at(3);
    if (lats)
        *lats += row.Lat + QLatin1Char(',');
    bool ok = false;
    const double speed = items.at(4).toDouble(&ok);
    // A speed that does not parse, such as an empty item, reads as 0 instead of failing the line.
    row.Speed = ok ? speed : 0.0;
    row.Direction = items.at(5);
    row.Mileage = items.at(6);
    row.VehicleState = items.at(7);
    row.AlarmText = items.at(8);
}

} // namespace

void ReadTrackLine(const QString &line, RGps &row, QString &lons, QString &lats)
{
    readLine(line, row, &lons, &lats);
}

QStringList SplitFileLines(const QString &text)
{
    QStringList lines;
    qsizetype p = 0;
    const qsizetype n = text.size();
    while (p < n) {
        qsizetype e = p;
        while (e < n && text.at(e) != QLatin1Char('\r') && text.at(e) != QLatin1Char('\n'))
            ++e;
        lines.append(text.mid(p, e - p));
        // A CR directly followed by LF counts as one line end, and a lone CR or LF counts as one
        // too. For example, "a\r\nb\n" gives "a","b" and "a\n\nb" gives "a","","b". A final line
        // end adds nothing because the loop stops once p reaches n.
        if (e < n && text.at(e) == QLatin1Char('\r') && e + 1 < n && text.at(e + 1) == QLatin1Char('\n'))
            ++e;
        p = e + 1;
    }
    return lines;
}

QStringList TrackFileLines(const QByteArray &bytes)
{
    return SplitFileLines(gbk::decode(bytes));
}

void ReadTrackPositions(const QStringList &lines, QString &lons, QString &lats)
{
    for (const QString &line : lines) {
        // As a row reads it: a line of ten items or more has a position.
        const QStringList items = SplitDelimited(line);
        if (items.size() < 10)
            continue;
        lons += items.at(2) + QLatin1Char(',');
        lats += items.at(3) + QLatin1Char(',');
    }
}

std::vector<TrackRow> ReadTrackRows(const QStringList &lines)
{
    std::vector<TrackRow> rows;
    rows.reserve(size_t(lines.size()));
    for (const QString &line : lines) {
        auto row = std::make_shared<RGps>();
        readLine(line, *row, nullptr, nullptr);
        rows.push_back(std::move(row));
    }
    return rows;
}

TrackData LoadTrackCsv(const QByteArray &bytes)
{
    TrackData data;
    const QStringList lines = TrackFileLines(bytes);
    data.rows.reserve(size_t(lines.size()));
    for (const QString &line : lines) {
        auto row = std::make_shared<RGps>();
        readLine(line, *row, &data.lons, &data.lats);
        data.rows.push_back(std::move(row));
    }
    return data;
}

} // namespace track
