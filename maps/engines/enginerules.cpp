/*
 * Decodes the callback addresses of the web map pages into TCallback events, and works out the
 * vehicle icon numbers and the label text. Each decoder finds its marker (the "maptoclient" text
 * or the given prefix) and keeps the rest as report. It then splits the report and, by shape or
 * drawing mode, checks the positions and sets kind and data through raise. A report that does not
 * decode keeps form and report but raises nothing. Baidu writes positions back as number text,
 * AMap passes the items on as received, and MapABC converts map coordinates to WGS-84 through
 * TNtuWGS.
 */
#include "maps/engines/enginerules.h"

#include "common/queryreply.h"
#include "connection/rgps.h"
#include "connection/servertext.h"
#include "maps/ntuwgs.h"

#include <cmath>
#include <limits>

namespace webmap {

namespace {

const QString kMapToClient = QStringLiteral("maptoclient");

// The report after "maptoclient" and its colon; false when the address is
// not that form.
bool mapToClientReport(const QString &Address, TCallback &c)
{
    // The marker may stand anywhere in the address; the first occurrence counts.
    const int m = Address.indexOf(kMapToClient);
    if (m < 0)
        return false;
    c.form = TCallback::MapToClient;
    c.report = Address.mid(m + kMapToClient.size() + 1);
    return true;
}

bool readPoint(const QString &item, double &x, double &y)
{
    // Items after the first two are ignored, so "1,2,3" reads as 1, 2.
    const QStringList xy = item.split(QLatin1Char(','));
    return xy.size() >= 2 && ParseNumber(xy.at(0), x) && ParseNumber(xy.at(1), y);
}

QString pointText(double x, double y)
{
    return NumberText(x) + QLatin1Char(',') + NumberText(y);
}

bool truncToInt(double v, int &out)
{
    // Scales to 1/100000 units and truncates toward zero: 116.123456 becomes 11612345.
    const double t = std::trunc(v * 100000.0);
    // NaN, infinity and values outside the int range fail here instead of overflowing the int
    // conversion.
    if (!std::isfinite(t) || t < double(std::numeric_limits<int>::min())
        || t > double(std::numeric_limits<int>::max()))
        return false;
    out = int(t);
    return true;
}

// A point in map degrees back to WGS-84.
bool mapToWgs(double x, double y, const TNtuWGS &wgs, double &lon, double &lat)
{
    int ix = 0, iy = 0;
    if (!truncToInt(x, ix) || !truncToInt(y, iy))
        return false;
    // MapToWGSInt takes the truncated integer form built above.
    wgs.MapToWGSInt(ix, iy, lon, lat);
    return true;
}

void raise(TCallback &c, quint8 kind, const QString &data)
{
    c.hasEvent = true;
    c.kind = kind;
    c.data = data;
}

} // namespace

int CarIconNumber(const QString &AlarmText, double Speed, int Heading, bool alarmKeepsHeading)
{
    const int h = Heading;
    int sector = 0;
    // Sectors: 346..15 → 0, 16..75 → 2, 76..105 → 4, 106..165 → 6, 166..195 → 8, 196..255 → 10,
    // 256..285 → 12, 286..345 → 14. Any value below 16, negative ones too, counts as north.
    if (h > 345 || h < 16)
        sector = 0;
    else if (h <= 75)
        sector = 2;
    else if (h <= 105)
        sector = 4;
    else if (h <= 165)
        sector = 6;
    else if (h <= 195)
        sector = 8;
    else if (h <= 255)
        sector = 10;
    else if (h <= 285)
        sector = 12;
    else
        sector = 14;
    // Empty text and the exact text "正常" mean no alarm. For example, an alarm at heading 90 gives
    // 48, or 52 when alarmKeepsHeading is set.
    const bool alarm = !AlarmText.isEmpty() && AlarmText != QStringLiteral("正常");
    if (alarm)
        return alarmKeepsHeading ? 48 + sector : 48;
    // A speed of 4.9 at heading 180 gives 32 + 8 = 40; a speed of 5.0 at the same heading gives 8.
    return (Speed < 5.0 ? 32 : 0) + sector;
}

// The page breaks the label into lines at ";": a ";" inside a field (as in
// an entity such as "&amp;" of the server's text) would end the line early,
// so it is shown as "；".
QString PlainLabel(const RGps &Rec)
{
    const auto field = [](QString text) { return text.replace(QLatin1Char(';'), QChar(0xFF1B)); };
    return QStringLiteral("车牌：") + field(Rec.PlateNo) + QStringLiteral(";时间：") + field(Rec.GpsTime)
        + QLatin1Char(';') + QStringLiteral("速度：") + QString::asprintf("%.2f", Rec.Speed)
        + QStringLiteral(";方向：") + field(Rec.Direction) + QLatin1Char(';') + QStringLiteral("警情：")
        + field(Rec.AlarmText) + QLatin1Char(';') + QStringLiteral("联系电话：") + field(Rec.VehiclePhone)
        + QLatin1Char(';') + QStringLiteral("所属单位：") + field(Rec.CompanyName);
}

TCallback DecodeBaiduCallback(const QString &Address)
{
    TCallback c;
    if (!mapToClientReport(Address, c))
        return c;
    const QStringList items = SplitDelimited(c.report, QLatin1Char(';'));
    // With fewer than two items, form and report stay set but no event is raised.
    if (items.size() < 2)
        return c;
    const QString shape = items.at(0);
    double x = 0, y = 0, x2 = 0, y2 = 0;
    if (shape == QLatin1String("0")) {
        // Rectangle: the data is "x1,y1;x2,y2" rewritten through NumberText, so "0;1.5,2;3,4.25"
        // raises kind 2.
        if (items.size() >= 3 && readPoint(items.at(1), x, y) && readPoint(items.at(2), x2, y2))
            raise(c, 2, pointText(x, y) + QLatin1Char(';') + pointText(x2, y2));
    } else if (shape == QLatin1String("1")) {
        // Circle: item 1 (the radius) is copied without a check; only the centre in item 2 must
        // read as numbers.
        if (items.size() >= 3 && readPoint(items.at(2), x, y))
            raise(c, 9, items.at(1) + QLatin1Char(';') + pointText(x, y));
    } else if (shape == QLatin1String("2") || shape == QLatin1String("3")) {
        QString data;
        // Empty items, such as one after a trailing ";", are skipped. Any item that does not read
        // as a point drops the whole report. Each point is followed by ";", the last one too.
        for (int i = 1; i < items.size(); ++i) {
            if (items.at(i).isEmpty())
                continue;
            if (!readPoint(items.at(i), x, y))
                return c;
            data += pointText(x, y) + QLatin1Char(';');
        }
        if (!data.isEmpty())
            raise(c, shape == QLatin1String("2") ? 7 : 8, data);
    } else if (shape == QLatin1String("4")) {
        // The point text is passed on without a check that it holds numbers.
        raise(c, 0, items.at(1));
    }
    return c;
}

TCallback DecodeGdCallback(const QString &Address)
{
    TCallback c;
    if (!mapToClientReport(Address, c))
        return c;
    const QStringList items = SplitDelimited(c.report, QLatin1Char(';'));
    if (items.size() < 2)
        return c;
    const QString shape = items.at(0);
    double x = 0, y = 0, r = 0;
    if (shape == QLatin1String("0")) {
        // Both corners are read into the same variables because only their validity matters; the
        // data is the original text.
        if (items.size() >= 3 && readPoint(items.at(1), x, y) && readPoint(items.at(2), x, y))
            raise(c, 2, items.at(1) + QLatin1Char(';') + items.at(2));
    } else if (shape == QLatin1String("1")) {
        // Unlike Baidu, the radius must read as a number here.
        if (items.size() >= 3 && ParseNumber(items.at(1), r) && readPoint(items.at(2), x, y))
            raise(c, 9, items.at(1) + QLatin1Char(';') + items.at(2));
    } else if (shape == QLatin1String("2") || shape == QLatin1String("3")) {
        QString data;
        for (int i = 1; i < items.size(); ++i) {
            if (items.at(i).isEmpty())
                continue;
            if (!readPoint(items.at(i), x, y))
                return c;
            data += items.at(i) + QLatin1Char(';');
        }
        if (!data.isEmpty())
            raise(c, shape == QLatin1String("2") ? 7 : 8, data);
    } else if (shape == QLatin1String("4")) {
        if (readPoint(items.at(1), x, y))
            raise(c, 0, items.at(1));
    }
    return c;
}

TCallback DecodeMapAbcCallback(const QString &Address, const QString &Prefix, quint8 DrawMode,
                               const TNtuWGS &Wgs)
{
    TCallback c;
    // An empty prefix is refused because indexOf would find it at position 0 of any address.
    const int p = Prefix.isEmpty() ? -1 : Address.indexOf(Prefix);
    if (p < 0)
        return c;
    c.form = TCallback::Prefix;
    // The report is everything after the prefix; no separator is skipped.
    c.report = Address.mid(p + Prefix.size());
    const QStringList items = SplitDelimited(c.report, QLatin1Char(','));
    double lon = 0, lat = 0, lon2 = 0, lat2 = 0;
    // num fails for an index past the end, so a short report raises nothing.
    auto num = [&items](int i, double &v) { return i < items.size() && ParseNumber(items.at(i), v); };
    switch (DrawMode) {
    case 0: {
        double x = 0, y = 0;
        bool hx = false, hy = false;
        // Mode 0 reads "name=value" items in any order. A repeated name keeps its last value, and
        // items without "=" are ignored; "x1=12.5,y1=30" sets both.
        for (const QString &pair : items) {
            const int eq = pair.indexOf(QLatin1Char('='));
            if (eq < 0)
                continue;
            const QString name = pair.left(eq);
            if (name == QLatin1String("x1"))
                hx = ParseNumber(pair.mid(eq + 1), x);
            else if (name == QLatin1String("y1"))
                hy = ParseNumber(pair.mid(eq + 1), y);
        }
        if (hx && hy && mapToWgs(x, y, Wgs, lon, lat))
            raise(c, 0, QString::asprintf("%0.6f,%0.6f", lon, lat));
        break;
    }
    case 2: {
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        if (num(0, x1) && num(1, y1) && num(2, x2) && num(3, y2) && mapToWgs(x1, y1, Wgs, lon, lat)
            && mapToWgs(x2, y2, Wgs, lon2, lat2))
            raise(c, 2, QString::asprintf("%0.6f,%0.6f,%0.6f,%0.6f", lon, lat, lon2, lat2));
        break;
    }
    case 3: {
        double x = 0, y = 0, r = 0;
        if (num(0, x) && num(1, y) && num(2, r) && mapToWgs(x, y, Wgs, lon, lat))
            raise(c, 3, QString::asprintf("%0.6f,%0.6f,%0.2f", lon, lat, r));
        break;
    }
    default:
        // Any other mode passes the whole report on, with the mode itself as the kind.
        raise(c, DrawMode, c.report);
        break;
    }
    return c;
}

} // namespace webmap
