#pragma once
// The track query of the history track window: the period check and the
// address of the track service ("historyurltext", whose "%s" places take
// the plate, the start text and the end text, in this order).

#include <QDateTime>
#include <QString>

namespace track {

enum class PeriodCheck { Ok, TooLong, EndBeforeStart };

// At most 30 days (exactly 30 is accepted); the end not before the start.
PeriodCheck CheckTrackPeriod(const QDateTime &start, const QDateTime &end);

// The message for a refused period ("" for Ok).
QString PeriodMessage(PeriodCheck check);

// The start and end texts: "yyyy-MM-dd%20hh:mm:ss"; when start and end are
// exactly equal the whole day is asked, 00:00:00 to 23:59:00.
void TrackPeriodTexts(const QDateTime &start, const QDateTime &end, QString &startText, QString &endText);

// The template filled with the plate (trimmed) and the period, followed by
// the user's credentials (their DES-hex forms) so that the service can tell
// who asks. Every value is percent-encoded from its GBK bytes, so a plate
// cannot add or change a parameter of the request.
QString BuildTrackUrl(const QString &tmpl, const QString &plate, const QDateTime &start, const QDateTime &end,
                      const QString &encodedUser, const QString &encodedPassword);

} // namespace track
