#pragma once
// The rules of the area tools as plain functions, without windows: the
// rectangle of an area search and who is inside it, the period of a past
// search and its URL, the reply readers of the area search, the geofence
// list and the label list, the geofence and label envelopes, the validity
// times and route segment texts of a geofence, and the checks that points
// reported by a map page are real coordinates.
//
// Everything here is pure and may run on any thread.

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTime>

namespace areas {

// ---- rectangles ----------------------------------------------------------

// The bounds of a rectangle given by two corners in any order (WGS-84).
struct TRect {
    double minLon = 0, maxLon = 0, minLat = 0, maxLat = 0;
};
TRect RectOf(double x1, double y1, double x2, double y2);
// Strictly inside: a point on an edge is outside.
inline bool Inside(const TRect &r, double lon, double lat)
{
    return r.minLon < lon && lon < r.maxLon && r.minLat < lat && lat < r.maxLat;
}

// A longitude within -180..180 and a latitude within -90..90, both finite.
bool IsCoordinate(double lon, double lat);

// A corner text "x1,y1;x2,y2" of the area search, split as a delimited list
// (";" read as ","; blanks also separate).
enum class TCornerText {
    Four,       // four numbers in v
    NotNumber,  // four items, one of them not a number: the list stays empty
    OtherCount, // not four items: the previous rectangle is searched again
};
TCornerText ParseCornerText(const QString &text, double v[4]);

// ---- texts sent ----------------------------------------------------------

// The text of a multi-line box as it is sent: its lines joined by CR LF
// (the edit boxes hand them over joined by LF).
QString MemoText(const QString &plainText);

// ---- the past-period search ------------------------------------------------

enum class TPeriodCheck { Ok, TooLong, EndBeforeStart };
// At most ten days; the end not before the start.
TPeriodCheck CheckPeriod(const QDateTime &start, const QDateTime &end);
inline constexpr auto PeriodTooLong = "抱歉！最多可查询十天数据！";
inline constexpr auto PeriodReversed = "抱歉！结束时间不能小于开始时间！";

// The start and end texts of the URL: "yyyy-MM-dd%20hh:mm:ss"; when start
// and end are equal, the whole day ("%2000:00:00" to "%2023:59:00").
void PeriodTexts(const QDateTime &start, const QDateTime &end, QString &startText, QString &endText);

// The "areasearch" URL: the template filled with the encoded user and
// password, the two period texts and the bounds as shortest numbers
// (min lon, min lat, max lon, max lat).
QString AreaSearchUrl(const QString &tmpl, const QString &encodedUser, const QString &encodedPassword,
                      const QString &startText, const QString &endText, const TRect &rect);

// One vehicle of the past-period result.
struct TAreaSearchRow {
    QString plate, company, points, startTime, endTime;
    bool operator==(const TAreaSearchRow &) const = default;
};
// "Root" (any case) / first child "carPosition" (any case) / each "item"
// (exact) with "车牌号", "信息数", "开始时间", "结束时间", "单位". Anything else
// gives no rows.
QList<TAreaSearchRow> ParseAreaSearchReply(const QString &reply);

// ---- geofences ------------------------------------------------------------

// Alarm switches ("alarmtype"), bits of the editor's six check boxes.
inline constexpr int AlarmByTime = 1, AlarmSpeed = 2, AlarmInDriver = 4, AlarmInPlatform = 8,
                     AlarmOutDriver = 16, AlarmOutPlatform = 32;

// One geofence of the list ("Q022").
struct RArea {
    int AreaId = 0;
    int AreaType = 0;
    QString AreaName;
    QString AlarmType;
    QString Points;
    QString StartTime;
    QString EndTime;
    QString Speed;
    int SpeedTime = 0;
    QString Remark;
    QString GdSpeed;
    QString Cars;
};
// "矩形区域", "圆形区域", "多边形区域", "线路"; "" for other kinds.
QString AreaKindText(int areaType);
// The rows of a "Q022" reply: root "root" (any case), "body", each "row".
// `complete` is false when the reply is empty, not XML or has another root.
QList<RArea> ParseAreaList(const QString &reply, bool *complete = nullptr);

// What the editor saves.
struct TAreaValues {
    int AreaId = 0;
    QString Name;         // trimmed
    int AreaType = 0;
    QString Points;
    QString Speed;        // trimmed
    QString SpeedTime;    // trimmed
    QString StartTime;    // 12 digits
    QString EndTime;
    QString Remark;       // trimmed
    int AlarmType = 0;
    QString GdSpeed;      // trimmed
};
// The "U021" and "U022" envelopes (values escaped).
QString AreaSaveEnvelope(const TAreaValues &v);
QString AreaDeleteEnvelope(int areaId);

// The editor's checks, in order; "" when the values may be saved.
// Dates and times are null when their box is empty.
QString CheckAreaValues(const QString &name, bool speedTicked, const QString &speed, const QString &speedTime,
                        int alarmType, const QDate &startDate, const QDate &endDate);

// A validity time: "yymmdd" + "hhmmss", "000000" for a missing part.
QString ValidityText(const QDate &date, const QTime &time);
// The reverse, as the editor shows a stored text: "000000000000" and texts
// not 12 long give nothing; a date part "000000" gives no date; the time is
// set also from "000000". Conversion stops at the first part that does not
// convert, leaving it and what follows null.
void ReadValidity(const QString &text, QDate &date, QTime &time);

// The ids of the ticked geofences as the binding line takes them: each
// followed by ";" ("12;15;").
QString BindIdsText(const QList<int> &ids);

// ---- route segments ---------------------------------------------------------

// "行驶:开;限速:开;过长:600秒;不足:60秒;限速:80;持续时间:10秒" for an item of at
// least five values; "" otherwise.
QString FormatSegmentText(const QString &item);
// The item of a segment: the flag (1 for driving time, 2 for speed) and
// the four values (trimmed), joined by ",".
QString SegmentItem(bool drivingTime, bool speedLimit, const QStringList &values);
// Items split as a delimited list at ";" (a final ";" adds an empty item).
QStringList SplitItems(const QString &text, QChar separator);

// ---- points reported by a page ------------------------------------------------

// A shape's points text as a view reports it: "lon,lat" items separated or
// ended by ";", a circle "radius;lon,lat". True when every coordinate is a
// number within range, a circle's radius is above 0 and at most 10,000 km,
// and the count fits the shape (a rectangle two corners, a polygon three
// points or more, a route two or more).
bool CheckShapePoints(int areaType, const QString &points);

// A label's coordinate text "lon,lat": split at the first ","; true when
// both halves are numbers within range.
bool ReadPointText(const QString &text, double &lon, double &lat);

// ---- labels -----------------------------------------------------------------

struct RMapLabel {
    int Fid = 0;
    QString FName;
    QString FPoint;
};
// The labels of a "Q027" reply: root "root" (any case), its "list", one
// element per label with "fid", "fname", "fpoint" (each optional).
QList<RMapLabel> ParseLabelList(const QString &reply);
// "UT003" (fid only when above 0; the name as typed) and "UT004".
QString LabelSaveEnvelope(int labelId, const QString &name, const QString &point);
QString LabelDeleteEnvelope(int labelId);

} // namespace areas
