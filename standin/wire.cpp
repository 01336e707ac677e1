/*
 * Converts between wire bytes and text: form queries are split on '&' and '=', percent-decoded and
 * read as GBK or UTF-8, and replies are built as GBK plain text or GBK XML with an HTTP status.
 * XmlBuilder appends to one string while a stack of open element names lets close() and text() end
 * them innermost first.
 */
#include "standin/wire.h"

#include "common/gbk.h"

namespace wire {

namespace {

QByteArray percentDecode(QByteArray raw)
{
    // The '+' is replaced before percent-decoding, so a literal plus sent as %2B survives as '+'.
    raw.replace('+', ' ');
    return QByteArray::fromPercentEncoding(raw);
}

template <typename Decode>
QHash<QString, QString> parseWith(const QByteArray &encoded, Decode decode)
{
    QHash<QString, QString> out;
    for (const QByteArray &pair : encoded.split('&')) {
        if (pair.isEmpty())
            continue;
        // A pair with no '=' is a name with an empty value, so "flag" maps flag to an empty
        // string.
        const qsizetype eq = pair.indexOf('=');
        const QByteArray rawName = eq < 0 ? pair : pair.left(eq);
        const QByteArray rawValue = eq < 0 ? QByteArray() : pair.mid(eq + 1);
        const QString name = decode(percentDecode(rawName)).toLower();
        // Names are compared after lower-casing, so "A=1&a=2" keeps 1; a pair whose name decodes
        // to nothing is skipped.
        if (name.isEmpty() || out.contains(name))
            continue;
        out.insert(name, decode(percentDecode(rawValue)));
    }
    return out;
}

} // namespace

QHash<QString, QString> parseForm(const QByteArray &encoded)
{
    return parseWith(encoded, [](const QByteArray &b) { return gbk::decode(b); });
}

QHash<QString, QString> parseFormUtf8(const QByteArray &encoded)
{
    return parseWith(encoded, [](const QByteArray &b) { return QString::fromUtf8(b); });
}

QString field(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar ch : text) {
        // For example "a,b c" becomes a, U+FF0C, b, U+3000, c, and characters below 0x20 and DEL
        // are dropped.
        if (ch == QLatin1Char(','))
            out += QChar(0xFF0C);
        else if (ch == QLatin1Char(' '))
            out += QChar(0x3000);
        else if (ch.unicode() < 0x20 || ch.unicode() == 0x7F)
            continue;
        else
            out += ch;
    }
    return out;
}

QString xmlEscape(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar ch : text) {
        switch (ch.unicode()) {
        case '<': out += QStringLiteral("&lt;"); break;
        case '>': out += QStringLiteral("&gt;"); break;
        case '&': out += QStringLiteral("&amp;"); break;
        case '"': out += QStringLiteral("&quot;"); break;
        case '\'': out += QStringLiteral("&apos;"); break;
        default:
            // Characters XML 1.0 cannot hold are left out.
            if (ch.unicode() < 0x20 && ch != QLatin1Char('\t') && ch != QLatin1Char('\n')
                && ch != QLatin1Char('\r'))
                continue;
            out += ch;
        }
    }
    return out;
}

Reply Reply::xml(const QString &xmlBody)
{
    Reply r;
    r.contentType = "text/xml; charset=GBK";
    r.body = gbk::encode(QStringLiteral("<?xml version=\"1.0\" encoding=\"GBK\"?>") + xmlBody);
    return r;
}

Reply Reply::text(const QString &text)
{
    Reply r;
    r.contentType = "text/plain; charset=GBK";
    r.body = gbk::encode(text);
    return r;
}

Reply Reply::error(int status)
{
    Reply r;
    r.status = status;
    r.contentType = "text/plain; charset=GBK";
    return r;
}

Reply Reply::refused(int status, const QString &why)
{
    // Going through text() gives the reason GBK encoding and the plain-text type; the status then
    // replaces the default 200.
    Reply r = text(why);
    r.status = status;
    return r;
}

Reply Reply::emptyRoot()
{
    return xml(QStringLiteral("<Root></Root>"));
}

XmlBuilder &XmlBuilder::open(const QString &name)
{
    out_ += QLatin1Char('<') + name + QLatin1Char('>');
    stack_.append(name);
    return *this;
}

XmlBuilder &XmlBuilder::close()
{
    // Closing with nothing open adds nothing.
    if (!stack_.isEmpty())
        out_ += QStringLiteral("</") + stack_.takeLast() + QLatin1Char('>');
    return *this;
}

XmlBuilder &XmlBuilder::element(const QString &name, const QString &value)
{
    out_ += QLatin1Char('<') + name + QLatin1Char('>') + xmlEscape(value) + QStringLiteral("</")
        + name + QLatin1Char('>');
    return *this;
}

QString XmlBuilder::text() const
{
    QString t = out_;
    // Works on a copy, so the builder stays open for more appends; open Root then open Item yields
    // "<Root><Item></Item></Root>".
    for (auto it = stack_.crbegin(); it != stack_.crend(); ++it)
        t += QStringLiteral("</") + *it + QLatin1Char('>');
    return t;
}

} // namespace wire
