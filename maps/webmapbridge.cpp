/*
 * Converts between the app's vehicle records and what the web map page takes and reports. Going
 * out, it builds script calls from JSON values and HTML-escaped vehicle and point labels. It also
 * builds icon paths from a state and a heading sector, and delta-encoded map coordinate lists.
 * Positions pass through the TNtuWGS converter between WGS-84 degrees and map units. Coming in,
 * DecodeCallback reads an address text: a "maptoclient" report becomes a shape event, and a report
 * after the caller's prefix becomes a rectangle. Time helpers read GPS time texts into a QDateTime
 * or a plain count of seconds compared in StateOfSeconds.
 */
#include "maps/webmapbridge.h"

#include "common/queryreply.h"
#include "connection/rgps.h"
#include "connection/servertext.h"
#include "maps/ntuwgs.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace webmap {

namespace {

bool truncToInt(double v, int &out)
{
    // Truncates toward zero. NaN, infinities and values outside int are refused, so a scaled value
    // like 1e30 fails the read instead of overflowing.
    const double t = std::trunc(v);
    if (!std::isfinite(t) || t < double(std::numeric_limits<int>::min())
        || t > double(std::numeric_limits<int>::max()))
        return false;
    out = int(t);
    return true;
}

QString esc(const QString &s) { return s.toHtmlEscaped(); }

// s escaped as esc() does, appended to out.
void appendEscaped(QString &out, const QString &s)
{
    qsizetype from = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s.at(i).unicode();
        if (c != u'<' && c != u'>' && c != u'&' && c != u'"')
            continue;
        // Plain runs between the four special characters are appended in one piece; for example,
        // a<b becomes a&lt;b.
        out += QStringView(s).sliced(from, i - from);
        out += c == u'<' ? u"&lt;" : c == u'>' ? u"&gt;" : c == u'&' ? u"&amp;" : u"&quot;";
        from = i + 1;
    }
    out += QStringView(s).sliced(from);
}

// "x,y" in map degrees -> "lon,lat" in WGS-84 number texts.
bool mapPointToWgsText(const QString &item, const TNtuWGS &wgs, QString &out)
{
    const QStringList xy = item.split(QLatin1Char(','));
    if (xy.size() < 2)
        return false;
    double x = 0, y = 0;
    int ix = 0, iy = 0;
    // Only the first two items are used; each is scaled by 100000 and truncated. For example,
    // "120.123456,30.5" gives ix 12012345 and iy 3050000.
    if (!ParseNumber(xy.at(0), x) || !ParseNumber(xy.at(1), y)
        || !truncToInt(x * 100000.0, ix) || !truncToInt(y * 100000.0, iy))
        return false;
    double lon = 0, lat = 0;
    wgs.MapToWGSInt(ix, iy, lon, lat);
    out = NumberText(lon) + QLatin1Char(',') + NumberText(lat);
    return true;
}

void decodeMapToClient(TCallback &c, const TNtuWGS &wgs)
{
    // The report is ';'-separated with the shape code first. Any point that fails to convert
    // returns before hasEvent is set, leaving the callback's event fields unset.
    const QStringList items = SplitDelimited(c.report, QLatin1Char(';'));
    if (items.size() < 2)
        return;
    const QString shape = items.at(0);
    if (shape == QLatin1String("0")) {
        if (items.size() < 3)
            return;
        QString a, b;
        if (!mapPointToWgsText(items.at(1), wgs, a) || !mapPointToWgsText(items.at(2), wgs, b))
            return;
        c.hasEvent = true;
        c.kind = 6;
        c.data = a + QLatin1Char(';') + b;
    } else if (shape == QLatin1String("1")) {
        if (items.size() < 3)
            return;
        QString centre;
        if (!mapPointToWgsText(items.at(2), wgs, centre))
            return;
        c.hasEvent = true;
        c.kind = 9;
        c.data = items.at(1) + QLatin1Char(';') + centre;
    } else if (shape == QLatin1String("2") || shape == QLatin1String("3")) {
        QString data;
        int points = 0;
        // Every non-empty item is a point, and each is followed by ';'. One bad point drops the
        // whole event, and a list with no points gives none.
        for (int i = 1; i < items.size(); ++i) {
            if (items.at(i).isEmpty())
                continue;
            QString p;
            if (!mapPointToWgsText(items.at(i), wgs, p))
                return;
            data += p + QLatin1Char(';');
            ++points;
        }
        if (points == 0)
            return;
        c.hasEvent = true;
        c.kind = shape == QLatin1String("2") ? 7 : 8;
        c.data = data;
    }
}

void decodePrefix(TCallback &c, const TNtuWGS &wgs)
{
    // The report is comma-separated name=value pairs. All four names must appear, and a bad value
    // for any of them ends decoding with hasRect unset. A repeated name keeps its last value and
    // unknown names are skipped. Values are truncated to int and converted without the 100000
    // scaling used for maptoclient points.
    bool have[4] = {false, false, false, false};
    int v[4] = {0, 0, 0, 0};
    static const char *const names[4] = {"x1", "y1", "x2", "y2"};
    for (const QString &pair : SplitDelimited(c.report, QLatin1Char(','))) {
        const int eq = pair.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString name = pair.left(eq);
        for (int i = 0; i < 4; ++i) {
            if (name == QLatin1String(names[i])) {
                double d = 0;
                if (!ParseNumber(pair.mid(eq + 1), d) || !truncToInt(d, v[i]))
                    return;
                have[i] = true;
            }
        }
    }
    for (bool h : have)
        if (!h)
            return;
    wgs.MapToWGSInt(v[0], v[1], c.x1, c.y1);
    wgs.MapToWGSInt(v[2], v[3], c.x2, c.y2);
    c.hasRect = true;
}

} // namespace

QString JsCall(const QString &fn, std::initializer_list<QJsonValue> args)
{
    // The function name must be a plain identifier, otherwise the result is empty, so fn can only
    // ever name a function.
    static const QRegularExpression name(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    if (!name.match(fn).hasMatch())
        return {};
    QJsonArray arr;
    for (const QJsonValue &a : args)
        arr.append(a);
    // A JSON array is also a valid script argument list once its brackets
    // are dropped.
    QString list = QString::fromUtf8(QJsonDocument(arr).toJson(QJsonDocument::Compact));
    // For example, args 1 and "a" serialise as [1,"a"], trimmed to 1,"a", so the call text is
    // fn(1,"a").
    list = list.mid(1, list.size() - 2);
    return fn + QLatin1Char('(') + list + QLatin1Char(')');
}

TJsonArgs &TJsonArgs::operator<<(const QString &s)
{
    next();
    out_ += QLatin1Char('"');
    // Runs that need no escape are copied whole: a label of a large fleet's
    // vehicle is a few hundred characters, most of them plain.
    const QChar *const begin = s.constData(), *const end = begin + s.size();
    const QChar *run = begin;
    for (const QChar *p = begin; p != end; ++p) {
        const char16_t c = p->unicode();
        // Characters below 0x20, quotes, backslashes and U+2028/U+2029 end the current run;
        // everything else, non-ASCII included, is copied unchanged.
        if (c >= 0x20 && c != u'"' && c != u'\\' && c != 0x2028 && c != 0x2029)
            continue;
        out_.append(run, p - run);
        run = p + 1;
        switch (c) {
        case u'"': out_ += QLatin1String("\\\""); break;
        case u'\\': out_ += QLatin1String("\\\\"); break;
        case u'\n': out_ += QLatin1String("\\n"); break;
        case u'\r': out_ += QLatin1String("\\r"); break;
        case u'\t': out_ += QLatin1String("\\t"); break;
        default:
            // Other control characters, and the two line separators a script
            // would not take inside a string.
            out_ += QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
        }
    }
    out_.append(run, end - run);
    out_ += QLatin1Char('"');
    return *this;
}

TJsonArgs &TJsonArgs::operator<<(double v)
{
    next();
    // NaN and infinities have no JSON form, so they are written as null. Finite values take the
    // shortest text that reads back to the same double, so 0.1 stays 0.1.
    if (std::isfinite(v))
        out_ += QString::number(v, 'g', QLocale::FloatingPointShortest);
    else
        out_ += QLatin1String("null");
    return *this;
}

TJsonArgs &TJsonArgs::operator<<(bool b)
{
    next();
    out_ += b ? QLatin1String("true") : QLatin1String("false");
    return *this;
}

int HeadingOf(const QString &Direction)
{
    // The heading is the number between the first '(' and the first ')'. For example, "a(45.5)"
    // gives 46 and "a(44.5)" gives 44. Missing parentheses, or a ')' before the '(', give -1.
    const int open = Direction.indexOf(QLatin1Char('('));
    const int close = Direction.indexOf(QLatin1Char(')'));
    if (open < 0 || close < 0 || close <= open)
        return -1;
    double v = 0;
    if (!ParseNumber(Direction.mid(open + 1, close - open - 1), v))
        return -1;
    const double r = std::nearbyint(v);   // default rounding: halves to even
    if (r < std::numeric_limits<int>::min() || r > std::numeric_limits<int>::max())
        return -1;
    return int(r);
}

int SectorOf(double Speed, int Heading)
{
    // Written as a negated >= so that a NaN speed also gives 9. For example, speed 10 gives 2 for
    // heading 90, and 0 for headings 350, 10 or -1 (the failure value of HeadingOf).
    if (!(Speed >= 5.0))
        return 9;
    const int h = Heading;
    if (h > 345 || h < 16)
        return 0;
    if (h <= 75)
        return 1;
    if (h <= 105)
        return 2;
    if (h <= 165)
        return 3;
    if (h <= 195)
        return 4;
    if (h <= 255)
        return 5;
    if (h <= 285)
        return 6;
    // Headings 286 to 345 end here.
    return 7;
}

namespace {

// The usual form "yyyy-MM-dd HH:mm:ss", read directly: this runs for every
// vehicle drawn, and the general reader is slow.
bool readUsualTime(const QString &t, QDate &date, QTime &time)
{
    // The fixed positions are checked first, so any other layout, such as a one-digit month, falls
    // back to ReadGpsTime's format list.
    if (t.size() != 19 || t.at(4) != u'-' || t.at(7) != u'-' || t.at(10) != u' ' || t.at(13) != u':'
        || t.at(16) != u':')
        return false;
    auto digits = [&t](int from, int n, int &v) {
        v = 0;
        for (int i = from; i < from + n; ++i) {
            const char16_t c = t.at(i).unicode();
            if (c < u'0' || c > u'9')
                return false;
            v = v * 10 + (c - u'0');
        }
        return true;
    };
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0;
    if (!digits(0, 4, y) || !digits(5, 2, mo) || !digits(8, 2, d) || !digits(11, 2, h) || !digits(14, 2, mi)
        || !digits(17, 2, se))
        return false;
    // Out-of-range fields such as month 13 or hour 25 make the date or time invalid and the result
    // false.
    date = QDate(y, mo, d);
    time = QTime(h, mi, se);
    return date.isValid() && time.isValid();
}

qint64 clockSeconds(const QDate &date, const QTime &time)
{
    // Counts from the date and time fields as written, so no time zone or daylight shift enters;
    // milliseconds are dropped.
    return date.toJulianDay() * 86400 + time.msecsSinceStartOfDay() / 1000;
}

} // namespace

QDateTime ReadGpsTime(const QString &GpsTime)
{
    const QString t = GpsTime.trimmed();
    QDate date;
    QTime time;
    if (readUsualTime(t, date, time))
        return QDateTime(date, time);
    // The formats are tried in order and the first valid result wins. A one-digit month or hour
    // matches the second format and a text without seconds the third. A date alone matches the
    // fourth and reads as midnight. Anything else gives an invalid QDateTime.
    for (const char *fmt : {"yyyy-MM-dd HH:mm:ss", "yyyy-M-d H:m:s", "yyyy-MM-dd HH:mm", "yyyy-MM-dd"}) {
        const QDateTime d = QDateTime::fromString(t, QLatin1String(fmt));
        if (d.isValid())
            return d;
    }
    return {};
}

qint64 ClockSeconds(const QDateTime &t)
{
    return clockSeconds(t.date(), t.time());
}

bool GpsClockSeconds(const QString &GpsTime, qint64 &Seconds)
{
    QDate date;
    QTime time;
    // The fast reader is tried first so the usual form never builds a QDateTime.
    if (readUsualTime(GpsTime.trimmed(), date, time)) {
        Seconds = clockSeconds(date, time);
        return true;
    }
    const QDateTime d = ReadGpsTime(GpsTime);
    if (!d.isValid())
        return false;
    Seconds = ClockSeconds(d);
    return true;
}

int StateOf(const QString &AlarmText, const QDateTime &GpsTime, const QDateTime &Now,
            int onlineMinutes)
{
    return StateOfSeconds(AlarmText, 0, GpsTime.secsTo(Now), onlineMinutes);
}

int StateOfSeconds(const QString &AlarmText, qint64 GpsSeconds, qint64 NowSeconds, int onlineMinutes)
{
    // State 1 is for an empty or "正常" alarm text and 2 for any other text. It becomes 0 when the
    // two times are more than onlineMinutes apart in either direction. Minutes are whole: with 10,
    // a gap of 10 min 59 s keeps the state and 11 min gives 0.
    int state = (!AlarmText.isEmpty() && AlarmText != QStringLiteral("正常")) ? 2 : 1;
    const qint64 minutes = std::abs(NowSeconds - GpsSeconds) / 60;
    if (minutes > onlineMinutes)
        state = 0;
    return state;
}

QString IconOf(int State, int Sector)
{
    // For example, state 2 and sector 5 give "2/5.png".
    return QString::number(State) + QLatin1Char('/') + QString::number(Sector) + QStringLiteral(".png");
}

QString VehicleLabel(const RGps &Rec)
{
    // Written into one text: every vehicle of a large fleet gets one, and
    // its first drawing waits for all of them.
    QString out;
    out.reserve(160 + Rec.PlateNo.size() + Rec.GpsTime.size() + Rec.Address.size() + Rec.Direction.size()
                + Rec.AlarmText.size() + Rec.VehiclePhone.size() + Rec.CompanyName.size());
    out += u"<div align=left>车牌：";
    appendEscaped(out, Rec.PlateNo);
    out += u";时间：";
    appendEscaped(out, Rec.GpsTime);
    out += u"<br>详细位置：";
    appendEscaped(out, Rec.Address);
    out += u"</span><br>速度：";
    // The speed always shows two decimals; for example, 3.456 shows as 3.46.
    out += QString::asprintf("%.2f", Rec.Speed);
    out += u";方向：";
    appendEscaped(out, Rec.Direction);
    out += u"<br>警情：";
    appendEscaped(out, Rec.AlarmText);
    out += u"<br>联系电话：";
    appendEscaped(out, Rec.VehiclePhone);
    out += u"<br>所属单位：";
    appendEscaped(out, Rec.CompanyName);
    out += u"</div>";
    return out;
}

QString PointLabel(const RGps &Rec)
{
    return QStringLiteral("<div align=left>车牌：") + esc(Rec.PlateNo)
        + QStringLiteral("<br>时间：") + esc(Rec.GpsTime) + QStringLiteral("<br>")
        + QStringLiteral("速度：") + QString::asprintf("%.2f", Rec.Speed)
        + QStringLiteral(";方向：") + esc(Rec.Direction) + QStringLiteral("<br></div>");
}

bool MapPositionOf(const RGps &Rec, const TNtuWGS &Wgs, double &X, double &Y)
{
    // A Lon of "-" means no position. Map results below 3 on either axis are refused as well.
    if (Rec.Lon.isEmpty() || Rec.Lat.isEmpty() || Rec.Lon == QLatin1String("-"))
        return false;
    const double lon = TextToDouble(Rec.Lon), lat = TextToDouble(Rec.Lat);
    Wgs.WGSToMap(lon, lat, X, Y);
    return X >= 3.0 && Y >= 3.0;
}

QString AreaPointsToMap(const QString &Points, const TNtuWGS &Wgs)
{
    QString out;
    // Items without a comma pass through unchanged with their ';', and empty items are dropped. So
    // "a;1,2;" gives "a;" followed by the converted pair and ';'.
    for (const QString &item : Points.split(QLatin1Char(';'))) {
        if (item.isEmpty())
            continue;
        const int comma = item.indexOf(QLatin1Char(','));
        if (comma < 0) {
            out += item + QLatin1Char(';');
            continue;
        }
        double x = 0, y = 0;
        Wgs.WGSToMap(TextToDouble(item.left(comma)), TextToDouble(item.mid(comma + 1)), x, y);
        out += NumberText(x) + QLatin1Char(',') + NumberText(y) + QLatin1Char(';');
    }
    return out;
}

namespace {

// A number item of the track lists, trimmed; plain decimals are read without
// the locale machinery, anything else as QString reads it.
bool readTrackNumber(QStringView text, double &v)
{
    text = text.trimmed();
    char buf[32];
    if (text.size() > 0 && text.size() < qsizetype(sizeof buf)) {
        bool plain = true;
        for (qsizetype i = 0; i < text.size() && plain; ++i) {
            const char16_t c = text[i].unicode();
            plain = (c >= '0' && c <= '9') || c == '.' || (c == '-' && i == 0);
            buf[i] = char(c);
        }
        if (plain) {
            const auto r = std::from_chars(buf, buf + text.size(), v);
            if (r.ec == std::errc() && r.ptr == buf + text.size())
                return true;
        }
    }
    bool ok = false;
    v = text.toDouble(&ok);
    return ok;
}

} // namespace

QString TrackPointList(const QString &Lons, const QString &Lats, const TNtuWGS &Wgs)
{
    // Written as Latin-1 bytes: a few characters a point, since points
    // follow one another closely.
    QByteArray out;
    out.reserve(std::min(Lons.size(), Lats.size()) + 2);
    out += '[';
    qint64 lastX = 0, lastY = 0;
    qsizetype px = 0, py = 0;
    // Both lists are walked in step. The walk stops at the end of the shorter list or at the first
    // pair that is not two finite numbers, so every later point is dropped.
    while (px < Lons.size() && py < Lats.size()) {
        qsizetype ex = Lons.indexOf(QLatin1Char(','), px), ey = Lats.indexOf(QLatin1Char(','), py);
        if (ex < 0)
            ex = Lons.size();
        if (ey < 0)
            ey = Lats.size();
        double lon = 0, lat = 0;
        if (!readTrackNumber(QStringView(Lons).mid(px, ex - px), lon)
            || !readTrackNumber(QStringView(Lats).mid(py, ey - py), lat) || !std::isfinite(lon) || !std::isfinite(lat))
            break;
        int x = 0, y = 0;
        Wgs.WGSToMapInt(lon, lat, x, y);
        // Each point is written as its difference from the previous one, the first from 0,0. For
        // example, map points (1000,2000) then (1003,1998) give [1000,2000,3,-2].
        for (const qint64 v : {x - lastX, y - lastY}) {
            char buf[24];
            const auto r = std::to_chars(buf, buf + sizeof buf, v);
            // out holds only '[' until the first number is written, so every number but the first
            // gets a leading comma.
            if (out.size() > 1)
                out += ',';
            out.append(buf, r.ptr - buf);
        }
        lastX = x;
        lastY = y;
        px = ex + 1;
        py = ey + 1;
    }
    out += ']';
    return QString::fromLatin1(out);
}

TCallback DecodeCallback(const QString &Address, const QString &Prefix, const TNtuWGS &Wgs)
{
    TCallback c;
    // The marker is searched before the prefix and wins when both occur. The character right after
    // the marker is skipped.
    static const QString marker = QStringLiteral("maptoclient");
    const int m = Address.indexOf(marker);
    if (m >= 0) {
        c.form = TCallback::MapToClient;
        c.report = Address.mid(m + marker.size() + 1);
        decodeMapToClient(c, Wgs);
        return c;
    }
    // An empty prefix matches nothing. An address with neither marker nor prefix returns c as
    // default-constructed.
    const int p = Prefix.isEmpty() ? -1 : Address.indexOf(Prefix);
    if (p >= 0) {
        c.form = TCallback::Prefix;
        c.report = Address.mid(p + Prefix.size());
        decodePrefix(c, Wgs);
    }
    return c;
}

} // namespace webmap
