/*
 * Holds the text helpers for server data: field splitting, time-text normalising and comparison,
 * strict date-time parsing, online-state decisions from report ages, a planar distance,
 * locale-free number parsing and GBK byte-order comparison. Splitting and parsing work on views,
 * so a line's fields are read without copies until a caller asks for a QString.
 */
#include "connection/servertext.h"

#include "common/gbk.h"

#include <charconv>
#include <cmath>
#include <cstring>

QStringList SplitText(const QString &text, const QString &delimiter)
{
    // An empty text gives no parts rather than one empty part. An empty delimiter returns the text
    // whole. Empty parts are kept, so "a,,b" gives three parts.
    if (text.isEmpty())
        return {};
    if (delimiter.isEmpty())
        return {text};
    return text.split(delimiter, Qt::KeepEmptyParts);
}

void SplitFields(QStringView text, QChar delimiter, FieldViews &out)
{
    // The fields are views into text and are valid only while text lives. Empty text gives no
    // fields; otherwise each delimiter adds one, so "a,,b" gives "a", "", "b" and "a," gives "a",
    // "".
    out.clear();
    if (text.isEmpty())
        return;
    qsizetype start = 0;
    const qsizetype n = text.size();
    const QChar *d = text.data();
    for (qsizetype i = 0; i < n; ++i) {
        if (d[i] == delimiter) {
            out.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    out.append(text.mid(start));
}

static QChar timeSeparator(QStringView raw)
{
    // The underscore is checked first. A raw time holding both '_' and '/' has only its
    // underscores replaced.
    if (raw.contains(u'_'))
        return u'_';
    if (raw.contains(u'/'))
        return u'/';
    return QChar();
}

QString TimeText(QStringView raw)
{
    QString s = raw.toString();
    const QChar sep = timeSeparator(raw);
    if (!sep.isNull())
        s.replace(sep, u' ');
    return s;
}

bool TimeTextEquals(const QString &current, QStringView raw)
{
    // Compares as if raw had passed through TimeText, without building a string. The lengths must
    // match because the replacement keeps the length.
    if (current.size() != raw.size())
        return false;
    const QChar sep = timeSeparator(raw);
    const QChar *a = current.constData();
    const QChar *b = raw.data();
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = (!sep.isNull() && b[i] == sep) ? QChar(u' ') : b[i];
        if (a[i] != c)
            return false;
    }
    return true;
}

namespace {

struct Reader {
    QStringView s;
    qsizetype i = 0;

    bool atEnd() const { return i >= s.size(); }
    QChar peek() const { return atEnd() ? QChar() : s[i]; }
    // Reads minDigits..maxDigits decimal digits.
    bool number(int minDigits, int maxDigits, int &out)
    {
        int v = 0;
        int n = 0;
        while (!atEnd() && n < maxDigits) {
            const char16_t c = s[i].unicode();
            if (c < u'0' || c > u'9')
                break;
            v = v * 10 + (c - u'0');
            ++i;
            ++n;
        }
        // Fewer digits than minDigits, including none at all, fails the field.
        if (n < minDigits)
            return false;
        // A further digit means the field is too long.
        if (!atEnd() && s[i].unicode() >= u'0' && s[i].unicode() <= u'9')
            return false;
        out = v;
        return true;
    }
    bool expect(QChar c)
    {
        if (peek() != c)
            return false;
        ++i;
        return true;
    }
};

} // namespace

QDateTime ParseDateTimeText(QStringView text)
{
    // Requires a four-digit year and one separator, '-' or '/', repeated between the date parts.
    // Month, day, hour, minute and second take one or two digits; seconds are optional. A fraction
    // takes up to three digits, scaled to milliseconds: ".5" gives 500 and ".05" gives 50. A date
    // alone gives midnight. Trailing text or an impossible date gives an invalid QDateTime.
    Reader r{text.trimmed()};
    int y = 0, mo = 0, d = 0;
    if (!r.number(4, 4, y))
        return {};
    const QChar sep = r.peek();
    if (sep != u'-' && sep != u'/')
        return {};
    ++r.i;
    if (!r.number(1, 2, mo) || !r.expect(sep) || !r.number(1, 2, d))
        return {};
    const QDate date(y, mo, d);
    if (!date.isValid())
        return {};
    if (r.atEnd())
        return QDateTime(date, QTime(0, 0));
    if (r.peek() != u' ')
        return {};
    while (r.peek() == u' ')
        ++r.i;
    int h = 0, mi = 0, se = 0, ms = 0;
    if (!r.number(1, 2, h) || !r.expect(u':') || !r.number(1, 2, mi))
        return {};
    if (r.expect(u':')) {
        if (!r.number(1, 2, se))
            return {};
        if (r.expect(u'.')) {
            const qsizetype start = r.i;
            if (!r.number(1, 3, ms))
                return {};
            for (qsizetype k = r.i - start; k < 3; ++k)
                ms *= 10;
        }
    }
    if (!r.atEnd())
        return {};
    const QTime time(h, mi, se, ms);
    if (!time.isValid())
        return {};
    return QDateTime(date, time);
}

QString OnlineStateAt(const QDateTime &gpsTime, const QDateTime &now, int onlineMinutes)
{
    if (!gpsTime.isValid())
        return statetext::Offline();
    // The age is rounded to whole minutes first. With a limit of 10, a report 10.4 minutes old is
    // online and one 10.6 minutes old is offline. A time in the future gives a negative age and
    // counts as online.
    const double minutes = std::nearbyint(double(gpsTime.msecsTo(now)) / 60000.0);
    return minutes <= onlineMinutes ? statetext::Online() : statetext::Offline();
}

bool IsReportStale(const QDateTime &lastUpdate, const QDateTime &now, int onlineMinutes)
{
    if (!lastUpdate.isValid())
        return true;
    // Unlike OnlineStateAt, the age is not rounded: with a limit of 10, a report 10.4 minutes old
    // is already stale.
    return double(lastUpdate.msecsTo(now)) / 60000.0 > onlineMinutes;
}

QString NodeStatusAt(const QString &nodeStatus, const QString &nodeTime, const QDateTime &now,
                     int onlineMinutes)
{
    // No time means offline. A time that does not parse keeps the stored status. A parsed time
    // past the limit forces offline.
    if (nodeTime.isEmpty())
        return statetext::Offline();
    const QDateTime t = ParseDateTimeText(nodeTime);
    if (!t.isValid())
        return nodeStatus;
    return IsReportStale(t, now, onlineMinutes) ? statetext::Offline() : nodeStatus;
}

double PlaneDistance(double lon1, double lat1, double lon2, double lat2)
{
    const double dx = (lon2 - lon1) * 100000.0;
    const double dy = (lat2 - lat1) * 100000.0;
    // Degree differences are scaled by 100000 and the result truncated, so a 0.001 degree step in
    // longitude alone gives about 100. A non-finite result, as from NaN input, gives 0.
    const double d = std::trunc(std::sqrt(dx * dx + dy * dy));
    return std::isfinite(d) ? d : 0.0;
}

bool ParseNumber(QStringView text, double &value)
{
    text = text.trimmed();
    char buf[64];
    const qsizetype n = text.size();
    if (n == 0)
        return false;
    if (n >= qsizetype(sizeof buf)) {
        bool ok = false;
        const double v = text.toDouble(&ok);
        if (!ok || !std::isfinite(v))
            return false;
        value = v;
        return true;
    }
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        // Any non-ASCII character rejects the text before from_chars sees it.
        if (c >= 0x80)
            return false;
        buf[i] = char(c);
    }
    const char *first = buf;
    const char *last = buf + n;
    // from_chars accepts no leading plus, so one is skipped. It is kept when a minus follows,
    // which leaves "+-1" rejected.
    if (*first == '+' && n > 1 && first[1] != '-')
        ++first;
    double v = 0.0;
    const auto [end, ec] = std::from_chars(first, last, v);
    // The whole text must be consumed and the value finite, so "1.5x", "inf" and "nan" all fail.
    if (ec != std::errc() || end != last || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

double TextToDouble(QStringView text)
{
    double v = 0.0;
    // Any text that ParseNumber rejects reads as 0.
    return ParseNumber(text, v) ? v : 0.0;
}

QByteArray GbkSortKey(const QString &text)
{
    QByteArray b = gbk::encode(text);
    char *p = b.data();
    // ASCII capitals among the encoded bytes are folded to lower case, so "ABC" and "abc" get the
    // same key.
    for (qsizetype i = 0; i < b.size(); ++i)
        if (p[i] >= 'A' && p[i] <= 'Z')
            p[i] = char(p[i] - 'A' + 'a');
    return b;
}

int CompareTextGbk(const QString &a, const QString &b)
{
    const QByteArray ka = GbkSortKey(a);
    const QByteArray kb = GbkSortKey(b);
    const qsizetype n = std::min(ka.size(), kb.size());
    // memcmp orders bytes as unsigned. On a common prefix the shorter key sorts first, so "ab"
    // comes before "abc".
    const int c = n ? std::memcmp(ka.constData(), kb.constData(), size_t(n)) : 0;
    if (c != 0)
        return c;
    return ka.size() < kb.size() ? -1 : (ka.size() > kb.size() ? 1 : 0);
}
