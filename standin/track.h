#pragma once
// The track service of the history track window: the recorded positions of
// one vehicle in a period as CSV text.

#include <QDateTime>
#include <QSet>
#include <QString>

#include <optional>

class QSqlDatabase;
class QueryServer;

namespace track_service {

// One track line: plate, date, longitude, latitude, speed, direction text,
// mileage, state, alarm text, time of day. An item holding a comma, a blank
// or a double quote is quoted (quotes doubled) so that it reads back whole.
QString TrackLine(const QString &plate, const QDateTime &time, double lon, double lat, double speed,
                  int direction, double mileage, bool acc, const QString &status, const QString &alarm);

// "东北(45)": the compass point of a heading in degrees and the degrees.
QString DirectionText(int degrees);

// The CSV of the positions recorded for `plate` from `start` to `end`
// (both included), oldest first, lines ending with CR LF; nothing when the
// vehicle is not of `companies` (nullopt: any company).
QString TrackCsv(const QSqlDatabase &db, const QString &plate, const QDateTime &start, const QDateTime &end,
                 const std::optional<QSet<int>> &companies);

// Adds the service "historyurltext" and its setting to the server.
void Register(QueryServer &server);

} // namespace track_service
