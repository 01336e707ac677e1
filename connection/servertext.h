#pragma once
// Text helpers of the data-server line protocol and the vehicle records:
// splitting, time texts, the online rules, plane distances and the text
// order of the list and the tree.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVarLengthArray>

// Fixed state texts. They are shared (no copy is made when a record takes
// one), which keeps a large fleet's rows small.
namespace statetext {
inline QString Online() { return QStringLiteral("在线"); }
inline QString Offline() { return QStringLiteral("离线"); }
inline QString Invalid() { return QStringLiteral("无效"); }
inline QString Normal() { return QStringLiteral("正常"); }
inline QString AccOn() { return QStringLiteral("ACC开"); }
inline QString AccOff() { return QStringLiteral("ACC关"); }
} // namespace statetext

// The pieces of `text` between occurrences of `delimiter`, in order. Empty
// pieces are kept (",," gives an empty piece between the commas, a trailing
// delimiter an empty last piece); an empty text gives an empty list. An
// empty delimiter gives the whole text as the only piece.
QStringList SplitText(const QString &text, const QString &delimiter);

// The same rule over views, without copying: the views point into `text`
// and are valid as long as it is.
using FieldViews = QVarLengthArray<QStringView, 32>;
void SplitFields(QStringView text, QChar delimiter, FieldViews &out);

// Time text of the data server's lines: a text that holds "_" has every "_"
// replaced by a blank; otherwise one that holds "/" has every "/" replaced
// by a blank; otherwise it is returned unchanged.
QString TimeText(QStringView raw);
// True when TimeText(raw) equals `current` (no copy is made).
bool TimeTextEquals(const QString &current, QStringView raw);

// Reads a date and time such as "2024-01-05 08:30:00": a four-digit year,
// month and day of one or two digits separated by "-" or "/" (the same both
// times), then optionally blanks and a time "h:mm", "h:mm:ss" or
// "h:mm:ss.zzz". Leading and trailing blanks are ignored. Returns an
// invalid QDateTime (local time otherwise) when the text is not such a
// date or names a day or time that does not exist.
QDateTime ParseDateTimeText(QStringView text);

// Online rule of the "CS_INFO" line: the minutes from gpsTime to now,
// rounded to the nearest whole minute (halves to even), give Online() when
// they are at most `onlineMinutes`, Offline() otherwise. An invalid
// gpsTime gives Offline().
QString OnlineStateAt(const QDateTime &gpsTime, const QDateTime &now, int onlineMinutes);

// Online rule of a row: the row counts as offline when its last report is
// more than `onlineMinutes` minutes (a fractional value) before now, or
// when it has never reported (invalid lastUpdate).
bool IsReportStale(const QDateTime &lastUpdate, const QDateTime &now, int onlineMinutes);

// Online rule of a tree node: the state the node should show. An empty
// node time gives Offline(); a time older than `onlineMinutes` minutes
// gives Offline(); otherwise, and when the time cannot be read, the
// current state is kept.
QString NodeStatusAt(const QString &nodeStatus, const QString &nodeTime, const QDateTime &now,
                     int onlineMinutes);

// Distance of two points in units of 1e-5 degree on a plane: the whole
// part of sqrt((dLon*1e5)^2 + (dLat*1e5)^2), as a double; 0 when the
// result is not a finite number.
double PlaneDistance(double lon1, double lat1, double lon2, double lat2);

// A decimal number such as "113.901020", "-3", "1.5e2" (blanks around it
// are ignored). False, and `value` untouched, when the text is not a
// finite number.
bool ParseNumber(QStringView text, double &value);
// Number in a record's text field (coordinates, speed); 0 when the text is
// not a number.
double TextToDouble(QStringView text);

// Text order of the list and the tree: the GBK bytes of the texts compared
// by value, with ASCII letters folded to lower case. CompareTextGbk gives
// <0, 0 or >0. GbkSortKey gives the bytes to compare, for sorting many
// rows without converting each text at every comparison.
QByteArray GbkSortKey(const QString &text);
int CompareTextGbk(const QString &a, const QString &b);
