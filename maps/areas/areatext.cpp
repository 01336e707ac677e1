/*
 * Turns the area tools' input and server replies into values and texts, with no windows involved.
 * It reads the area-search, geofence-list and label-list replies through QueryReply. It builds the
 * search URL and the U021/U022/UT003/UT004 update envelopes. It validates the editor's values and
 * the drawn points, and converts validity times and route segment items in both directions. Every
 * function depends only on its arguments, and the small helpers at the top share the number
 * parsing that all the checks use.
 */
#include "maps/areas/areatext.h"

#include "common/queryreply.h"
#include "common/querytemplates.h"
#include "common/updateenvelope.h"

#include <cmath>

namespace areas {

namespace {

// Gives up to 15 significant digits, so a coordinate such as 116.397128 goes into the URL
// unchanged and without a trailing run of zeros.
QString num(double v) { return QString::number(v, 'g', 15); }

// Surrounding blanks are allowed; "inf", "nan" and overflowing texts are refused because the
// parsed value must be finite.
bool readNumber(const QString &text, double &v)
{
    bool ok = false;
    v = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(v);
}

// Splits only at the first comma, so "1,2,3" sends "2,3" to readNumber for the latitude, which
// fails. The pair must also lie within the longitude and latitude ranges.
bool readPair(const QString &item, double &lon, double &lat)
{
    const int comma = item.indexOf(QLatin1Char(','));
    if (comma < 0)
        return false;
    return readNumber(item.left(comma), lon) && readNumber(item.mid(comma + 1), lat) && IsCoordinate(lon, lat);
}

// A text that is not a whole number gives 0, so a missing or garbled id in a reply becomes 0
// rather than an error.
int intOr0(const QString &text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : 0;
}

// A whole number that is not 0.
bool nonZeroInteger(const QString &text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    // "0" fails, and so do an empty text and "1.5".
    return ok && v != 0;
}

} // namespace

// Orders each axis on its own, so the corners (10,5) and (2,8) give lon 2..10 and lat 5..8.
TRect RectOf(double x1, double y1, double x2, double y2)
{
    TRect r;
    r.minLon = std::min(x1, x2);
    r.maxLon = std::max(x1, x2);
    r.minLat = std::min(y1, y2);
    r.maxLat = std::max(y1, y2);
    return r;
}

QString MemoText(const QString &plainText)
{
    QString text = plainText;
    // CR LF pairs become LF first, so text that already contains CR LF is not turned into CR CR LF
    // by the next replace.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return text;
}

bool IsCoordinate(double lon, double lat)
{
    return std::isfinite(lon) && std::isfinite(lat) && lon >= -180 && lon <= 180 && lat >= -90 && lat <= 90;
}

TCornerText ParseCornerText(const QString &text, double v[4])
{
    QString t = text;
    // With ";" read as ",", the text "1,2;3,4" becomes four items.
    t.replace(QLatin1Char(';'), QLatin1Char(','));
    const QStringList items = SplitDelimited(t, QLatin1Char(','));
    // A count other than four is reported before any item is parsed. When an item fails, v holds
    // the values read up to that item.
    if (items.size() != 4)
        return TCornerText::OtherCount;
    for (int i = 0; i < 4; ++i)
        if (!readNumber(items.at(i), v[i]))
            return TCornerText::NotNumber;
    return TCornerText::Four;
}

TPeriodCheck CheckPeriod(const QDateTime &start, const QDateTime &end)
{
    // The length is tested before the order, so a long span is reported as TooLong. An end before
    // the start gives a negative span and reaches the second test. Exactly ten days is still Ok.
    if (start.secsTo(end) > 10LL * 24 * 3600)
        return TPeriodCheck::TooLong;
    if (end < start)
        return TPeriodCheck::EndBeforeStart;
    return TPeriodCheck::Ok;
}

void PeriodTexts(const QDateTime &start, const QDateTime &end, QString &startText, QString &endText)
{
    const QString day = QStringLiteral("yyyy-MM-dd");
    // Equal times stand for a whole day, from 00:00:00 to 23:59:00. "%20" is the URL-encoded space
    // between the date and the time.
    if (start == end) {
        startText = start.toString(day) + QStringLiteral("%2000:00:00");
        endText = end.toString(day) + QStringLiteral("%2023:59:00");
        return;
    }
    startText = start.toString(day) + QStringLiteral("%20") + start.toString(QStringLiteral("HH:mm:ss"));
    endText = end.toString(day) + QStringLiteral("%20") + end.toString(QStringLiteral("HH:mm:ss"));
}

QString AreaSearchUrl(const QString &tmpl, const QString &encodedUser, const QString &encodedPassword,
                      const QString &startText, const QString &endText, const TRect &rect)
{
    // The eight values go to the template in this fixed order: user, password, start, end, min
    // lon, min lat, max lon, max lat.
    return query::FillTemplate(tmpl, {encodedUser, encodedPassword, startText, endText, num(rect.minLon),
                                      num(rect.minLat), num(rect.maxLon), num(rect.maxLat)});
}

QList<TAreaSearchRow> ParseAreaSearchReply(const QString &reply)
{
    QList<TAreaSearchRow> out;
    const QueryReply r = QueryReply::Parse(reply);
    // A failed parse or a root with no children gives an empty list. Only the first child of the
    // root is looked at.
    if (!r.isOk() || r.root().children.isEmpty())
        return out;
    const XmlElement &list = r.root().children.first();
    if (list.name.compare(QLatin1String("carPosition"), Qt::CaseInsensitive) != 0)
        return out;
    // Each item gives exactly one row. A child that is missing presumably yields an empty text.
    for (const XmlElement *item : list.itemsNamed(u"item")) {
        TAreaSearchRow row;
        row.plate = item->childText(u"车牌号");
        row.points = item->childText(u"信息数");
        row.startTime = item->childText(u"开始时间");
        row.endTime = item->childText(u"结束时间");
        row.company = item->childText(u"单位");
        out.append(row);
    }
    return out;
}

QString AreaKindText(int areaType)
{
    switch (areaType) {
    case 0: return QStringLiteral("矩形区域");
    case 1: return QStringLiteral("圆形区域");
    case 2: return QStringLiteral("多边形区域");
    case 3: return QStringLiteral("线路");
    // Kinds outside 0..3 have no text, so the list column stays blank for them.
    default: return {};
    }
}

QList<RArea> ParseAreaList(const QString &reply, bool *complete)
{
    QList<RArea> out;
    const QueryReply r = QueryReply::Parse(reply);
    // complete reflects only whether the reply parsed. An ok reply without "body" still reports
    // true and returns no rows.
    if (complete)
        *complete = r.isOk();
    if (!r.isOk())
        return out;
    const XmlElement *body = r.root().child(u"body");
    if (!body)
        return out;
    // The ids, the area type and the speed time are converted with intOr0. Every other field is
    // kept as the reply's text.
    const QList<const XmlElement *> rows = body->itemsNamed(u"row");
    out.reserve(rows.size());
    for (const XmlElement *row : rows) {
        RArea a;
        a.AreaId = intOr0(row->childText(u"areaid"));
        a.AreaType = intOr0(row->childText(u"areatype"));
        a.AreaName = row->childText(u"areaname");
        a.AlarmType = row->childText(u"alarmtype");
        a.Points = row->childText(u"points");
        a.StartTime = row->childText(u"starttime");
        a.EndTime = row->childText(u"endtime");
        a.Speed = row->childText(u"speed");
        a.SpeedTime = intOr0(row->childText(u"speedtime"));
        a.Remark = row->childText(u"remark");
        a.GdSpeed = row->childText(u"gdspeed");
        a.Cars = row->childText(u"car");
        out.append(a);
    }
    return out;
}

QString AreaSaveEnvelope(const TAreaValues &v)
{
    UpdateEnvelope e(QStringLiteral("U021"));
    // All the values go into one row of the U021 envelope.
    e.beginRow()
        .field(QStringLiteral("areaid"), v.AreaId)
        .field(QStringLiteral("areaname"), v.Name)
        .field(QStringLiteral("areatype"), v.AreaType)
        .field(QStringLiteral("points"), v.Points)
        .field(QStringLiteral("speed"), v.Speed)
        .field(QStringLiteral("speedtime"), v.SpeedTime)
        .field(QStringLiteral("starttime"), v.StartTime)
        .field(QStringLiteral("endtime"), v.EndTime)
        .field(QStringLiteral("remark"), v.Remark)
        .field(QStringLiteral("alarmtype"), v.AlarmType)
        .field(QStringLiteral("gdspeed"), v.GdSpeed)
        .endRow();
    return e.text();
}

QString AreaDeleteEnvelope(int areaId)
{
    return UpdateEnvelope(QStringLiteral("U022")).field(QStringLiteral("areaid"), areaId).text();
}

QString CheckAreaValues(const QString &name, bool speedTicked, const QString &speed, const QString &speedTime,
                        int alarmType, const QDate &startDate, const QDate &endDate)
{
    // The checks run in a fixed order and only the first failure is returned. The speed and the
    // speed time are checked only when the speed box is ticked, and each must be a non-zero whole
    // number.
    if (name.trimmed().isEmpty())
        return QStringLiteral("请输入区域名称！");
    if (speedTicked) {
        if (!nonZeroInteger(speed))
            return QStringLiteral("请输入整形限速值！");
        if (!nonZeroInteger(speedTime))
            return QStringLiteral("请输入整形超速持续时间值！");
    }
    // alarmType is the sum of the alarm switch bits, so 0 means that no switch is ticked.
    if (alarmType == 0)
        return QStringLiteral("请至少选中一种报警开关选项！");
    // Either both dates or neither must be given. Both empty passes. When both are set, an end
    // earlier than the start fails, and an equal end passes.
    if (startDate.isNull() != endDate.isNull())
        return QStringLiteral("请日期！");
    if (!startDate.isNull() && endDate < startDate)
        return QStringLiteral("结束日期必须大于或等于开始日期！");
    return {};
}

QString ValidityText(const QDate &date, const QTime &time)
{
    // Each missing part becomes six zeros. A valid date of 2024-01-31 with no time gives
    // "240131000000".
    const QString none = QStringLiteral("000000");
    return (date.isValid() ? date.toString(QStringLiteral("yyMMdd")) : none)
        + (time.isValid() ? time.toString(QStringLiteral("HHmmss")) : none);
}

void ReadValidity(const QString &text, QDate &date, QTime &time)
{
    date = QDate();
    time = QTime();
    // Any length other than 12, or twelve zeros, leaves both outputs null.
    if (text.size() != 12 || text == QLatin1String("000000000000"))
        return;
    const QString d = text.left(6), t = text.mid(6);
    if (d != QLatin1String("000000")) {
        // The year gets the prefix "20", so "240131" reads as 2024-01-31. An impossible date such
        // as "241399" stops here and leaves the time null as well.
        date = QDate::fromString(QStringLiteral("20") + d, QStringLiteral("yyyyMMdd"));
        if (!date.isValid()) {
            date = QDate();
            return;
        }
    }
    // The time is read even from "000000", which gives midnight. For example, "240131083000" gives
    // 2024-01-31 and 08:30:00.
    time = QTime::fromString(t, QStringLiteral("HHmmss"));
    if (!time.isValid())
        time = QTime();
}

QString BindIdsText(const QList<int> &ids)
{
    QString out;
    // Each id is followed by ";", so {12, 15} gives "12;15;" and an empty list gives "".
    for (int id : ids)
        out += QString::number(id) + QLatin1Char(';');
    return out;
}

QStringList SplitItems(const QString &text, QChar separator)
{
    return SplitDelimited(text, separator);
}

QString FormatSegmentText(const QString &item)
{
    const QStringList v = SplitItems(item, QLatin1Char(','));
    // At least five comma-separated values are needed, and any values beyond the fifth are
    // ignored.
    if (v.size() < 5)
        return {};
    const QString &flag = v.at(0);
    // The flag works as two bits, like SegmentItem writes it: "1" means driving time only, "2"
    // means speed only, and "3" means both. Any other flag shows both as off.
    const bool driving = flag == QLatin1String("1") || flag == QLatin1String("3");
    const bool speed = flag == QLatin1String("2") || flag == QLatin1String("3");
    return QStringLiteral("行驶:") + (driving ? QStringLiteral("开") : QStringLiteral("关"))
        + QStringLiteral(";限速:") + (speed ? QStringLiteral("开") : QStringLiteral("关"))
        + QStringLiteral(";过长:") + v.at(1) + QStringLiteral("秒")
        + QStringLiteral(";不足:") + v.at(2) + QStringLiteral("秒")
        + QStringLiteral(";限速:") + v.at(3)
        + QStringLiteral(";持续时间:") + v.at(4) + QStringLiteral("秒");
}

QString SegmentItem(bool drivingTime, bool speedLimit, const QStringList &values)
{
    // Driving time adds 1 and the speed limit adds 2. For example, true, true and {"600", " 60",
    // "80", "10"} give "3,600,60,80,10".
    QString out = QString::number((drivingTime ? 1 : 0) + (speedLimit ? 2 : 0));
    for (const QString &v : values)
        out += QLatin1Char(',') + v.trimmed();
    return out;
}

bool CheckShapePoints(int areaType, const QString &points)
{
    // Empty items are dropped, so a trailing ";" or a doubled ";" does not change the count.
    const QStringList items = points.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    if (items.isEmpty())
        return false;
    int first = 0;
    if (areaType == 1) {
        double radius = 0;
        // A circle must have exactly a radius and one centre. The radius must be above 0 and at
        // most 1e7, and !(radius > 0) also rejects NaN.
        if (items.size() != 2 || !readNumber(items.at(0), radius) || !(radius > 0) || radius > 1e7)
            return false;
        first = 1;
    }
    for (int i = first; i < items.size(); ++i) {
        double lon = 0, lat = 0;
        // Each point must contain exactly one comma and give two in-range numbers.
        if (items.at(i).count(QLatin1Char(',')) != 1 || !readPair(items.at(i), lon, lat))
            return false;
    }
    // For a circle the radius is not counted. For example, "500;116.4,39.9" leaves a count of 1.
    const int count = int(items.size()) - first;
    switch (areaType) {
    // A rectangle needs exactly two corners. A polygon needs three or more points and a route two
    // or more. Unknown types always fail.
    case 0: return count == 2;
    case 1: return true;
    case 2: return count >= 3;
    case 3: return count >= 2;
    default: return false;
    }
}

bool ReadPointText(const QString &text, double &lon, double &lat)
{
    return readPair(text.trimmed(), lon, lat);
}

// Fails to an empty list when the reply does not parse or has no "list". A missing field becomes 0
// or empty text.
QList<RMapLabel> ParseLabelList(const QString &reply)
{
    QList<RMapLabel> out;
    const QueryReply r = QueryReply::Parse(reply);
    if (!r.isOk())
        return out;
    const XmlElement *list = r.root().child(u"list");
    if (!list)
        return out;
    // Every child of "list" becomes a label, whatever its element name is.
    for (const XmlElement &item : list->children) {
        RMapLabel l;
        l.Fid = intOr0(item.childText(u"fid"));
        l.FName = item.childText(u"fname");
        l.FPoint = item.childText(u"fpoint");
        out.append(l);
    }
    return out;
}

QString LabelSaveEnvelope(int labelId, const QString &name, const QString &point)
{
    UpdateEnvelope e(QStringLiteral("UT003"));
    // A new label, with labelId 0 or below, is sent without "fid".
    if (labelId > 0)
        e.field(QStringLiteral("fid"), labelId);
    e.field(QStringLiteral("fname"), name).field(QStringLiteral("fpoint"), point);
    return e.text();
}

QString LabelDeleteEnvelope(int labelId)
{
    return UpdateEnvelope(QStringLiteral("UT004")).field(QStringLiteral("fid"), labelId).text();
}

} // namespace areas
