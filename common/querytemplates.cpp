/*
 * Builds query URLs. FillTemplate copies a template, replacing each "%s" or "%S" with the next
 * value passed through PercentEncodeGbk, which encodes the value to GBK and escapes every byte
 * outside the unreserved set. QueryUrlFor puts the server base in front, and WithQueryItems adds
 * encoded pairs to a URL's existing query through QUrl.
 */
#include "common/querytemplates.h"

#include "common/gbk.h"

#include <QUrl>
#include <QUrlQuery>

namespace query {

namespace {

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

bool isUnreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
        || c == '-' || c == '.' || c == '_' || c == '~';
}

} // namespace

QString PercentEncodeGbk(const QString &value)
{
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray bytes = gbk::encode(value);
    QString out;
    out.reserve(bytes.size() * 3);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes.at(i));
        if (isUnreserved(c)) {
            out.append(QLatin1Char(char(c)));
        } else if (c == '%' && i + 2 < bytes.size() && isHexDigit(bytes.at(i + 1))
                   && isHexDigit(bytes.at(i + 2))) {
            // Already an escape (the "%20" of a date and time): kept, so the
            // server reads the value as the caller meant it.
            out.append(QLatin1Char('%'));
        } else {
            // Any other byte, including the GBK bytes of a Chinese character, becomes '%' and two
            // hex digits: a blank gives "%20", and a '%' not followed by two hex digits gives
            // "%25", so "%zz" becomes "%25zz".
            out.append(QLatin1Char('%'));
            out.append(QLatin1Char(hex[c >> 4]));
            out.append(QLatin1Char(hex[c & 0x0F]));
        }
    }
    return out;
}

QString FillTemplate(const QString &tmpl, const QStringList &values)
{
    QString out;
    out.reserve(tmpl.size() + 32 * values.size());
    qsizetype next = 0;
    for (qsizetype i = 0; i < tmpl.size(); ++i) {
        const QChar c = tmpl.at(i);
        // A '%' in the last position has no following character and is copied as it is.
        if (c == QLatin1Char('%') && i + 1 < tmpl.size()) {
            const QChar k = tmpl.at(i + 1);
            if (k == QLatin1Char('s') || k == QLatin1Char('S')) {
                // Every "%s" uses up a value index even when no value is left, so "a=%s&b=%s" with
                // the single value "x" gives "a=x&b=".
                if (next < values.size())
                    out.append(PercentEncodeGbk(values.at(next)));
                ++next;
                ++i;
                continue;
            }
            if (k == QLatin1Char('%')) {
                out.append(QLatin1Char('%'));
                ++i;
                continue;
            }
        }
        out.append(c);
    }
    return out;
}

QString QueryUrlFor(const QString &base, const QString &tmpl, const QStringList &values)
{
    return base + FillTemplate(tmpl, values);
}

QString WithQueryItems(const QString &url, const QList<QPair<QString, QString>> &items)
{
    // An empty URL is returned before any parsing, so it is never given a query.
    if (url.isEmpty())
        return url;
    QUrl u(url, QUrl::TolerantMode);
    QUrlQuery q(u);
    for (const auto &item : items)
        q.addQueryItem(PercentEncodeGbk(item.first), PercentEncodeGbk(item.second));
    u.setQuery(q);
    return u.toString(QUrl::FullyEncoded);
}

} // namespace query
