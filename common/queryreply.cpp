/*
 * Parses an XML reply into a tree of XmlElement values held by QueryReply, and offers lookups over
 * that tree. Parse() skips leading blanks and reads the document with QXmlStreamReader. It
 * requires a document element named "root" in any letter case and strips whitespace used only as
 * layout. The outcome is kept as a status, and the accessors return empty results unless the
 * status is Ok. Element and attribute lookups prefer an exact name and fall back to a
 * case-insensitive one. SplitDelimited() and TextLines() split plain-text field values.
 */
#include "common/queryreply.h"

#include "common/gbk.h"

#include <QXmlStreamReader>

namespace {

template <typename Pred>
const XmlElement *findChild(const QList<XmlElement> &children, Pred match)
{
    for (const XmlElement &c : children)
        if (match(c))
            return &c;
    return nullptr;
}

// Parses the whole text into `root`; false when it is not well-formed XML.
bool parseDocument(const QString &text, XmlElement &root)
{
    QXmlStreamReader xml(text);
    xml.setNamespaceProcessing(false);
    // This caps how many characters an entity may expand to, so a document's own entities cannot
    // inflate its text without bound.
    xml.setEntityExpansionLimit(1024);

    // open is the path of elements from the root down to the one being read.
    QList<XmlElement *> open; // innermost last
    bool haveRoot = false;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement: {
            XmlElement *e;
            if (open.isEmpty()) {
                if (haveRoot)
                    return false; // a second document element
                haveRoot = true;
                e = &root;
            } else {
                // Nesting deeper than MaxDepth rejects the whole document, which also bounds the
                // recursion in dropLayoutText().
                if (open.size() >= XmlElement::MaxDepth)
                    return false;
                // Only the innermost open element gets children, so the
                // pointers to the outer ones stay valid.
                open.last()->children.append(XmlElement());
                e = &open.last()->children.last();
            }
            e->name = xml.name().toString();
            const QXmlStreamAttributes attrs = xml.attributes();
            e->attributes.reserve(attrs.size());
            for (const QXmlStreamAttribute &a : attrs)
                e->attributes.append({a.qualifiedName().toString(), a.value().toString()});
            open.append(e);
            break;
        }
        case QXmlStreamReader::EndElement:
            if (!open.isEmpty())
                open.removeLast();
            break;
        case QXmlStreamReader::Characters:
            // Character data, including CDATA, is appended to the innermost open element, so text
            // split around child elements ends up in one string.
            if (!open.isEmpty())
                open.last()->text += xml.text();
            break;
        case QXmlStreamReader::EntityReference:
            return false; // an entity the document does not declare
        default:
            break;
        }
    }
    // The document is accepted only if the reader saw no error, there was a root, and every
    // element was closed.
    return !xml.hasError() && haveRoot && open.isEmpty();
}

// An element with child elements: its text is only layout between them.
void dropLayoutText(XmlElement &e, int depth)
{
    // Only all-blank text between children is dropped. An element with children and real text
    // keeps all of it, and a leaf keeps even blank text.
    if (!e.children.isEmpty() && e.text.trimmed().isEmpty())
        e.text.clear();
    if (depth < XmlElement::MaxDepth)
        for (XmlElement &c : e.children)
            dropLayoutText(c, depth + 1);
}

} // namespace

const XmlElement *XmlElement::child(QStringView childName) const
{
    // An exact spelling wins over an earlier variant: with children NAME and Name, child("Name")
    // gives the second.
    if (const XmlElement *e = findChild(children, [&](const XmlElement &c) { return c.name == childName; }))
        return e;
    return findChild(children, [&](const XmlElement &c) {
        return c.name.compare(childName, Qt::CaseInsensitive) == 0;
    });
}

QString XmlElement::childText(QStringView childName) const
{
    const XmlElement *e = child(childName);
    return e ? e->text : QString();
}

bool XmlElement::hasAttribute(QStringView attrName) const
{
    // Unlike attribute(), this test ignores case only and has no exact-match pass.
    for (const auto &a : attributes)
        if (a.first.compare(attrName, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString XmlElement::attribute(QStringView attrName) const
{
    for (const auto &a : attributes)
        if (a.first == attrName)
            return a.second;
    for (const auto &a : attributes)
        if (a.first.compare(attrName, Qt::CaseInsensitive) == 0)
            return a.second;
    return QString();
}

QString XmlElement::field(QStringView fieldName) const
{
    // A child element wins even when its text is empty, so an empty Id element hides an Id
    // attribute.
    if (const XmlElement *e = child(fieldName))
        return e->text;
    return attribute(fieldName);
}

QList<const XmlElement *> XmlElement::itemsNamed(QStringView itemName) const
{
    QList<const XmlElement *> out;
    // Items match only by exact name, unlike child().
    for (const XmlElement &c : children)
        if (c.name == itemName)
            out.append(&c);
    return out;
}

QueryReply QueryReply::Parse(const QString &text)
{
    QueryReply r;
    // Layout before the declaration would make the document ill-formed;
    // it is skipped.
    qsizetype start = 0;
    // Blanks and byte order marks are skipped. Text made only of them gives Empty, which callers
    // can tell apart from NotXml.
    while (start < text.size() && (text.at(start).isSpace() || text.at(start) == QChar(0xFEFF)))
        ++start;
    if (start == text.size()) {
        r.status_ = Status::Empty;
        return r;
    }
    XmlElement root;
    if (!parseDocument(start ? text.mid(start) : text, root)) {
        r.status_ = Status::NotXml;
        return r;
    }
    if (root.name.compare(QLatin1String("root"), Qt::CaseInsensitive) != 0) {
        r.status_ = Status::OtherRoot;
        // Only the name of an unexpected root is kept, not its contents.
        r.root_.name = root.name;
        return r;
    }
    dropLayoutText(root, 0);
    r.root_ = std::move(root);
    r.status_ = Status::Ok;
    return r;
}

QueryReply QueryReply::ParseGbk(const QByteArray &bytes)
{
    return Parse(gbk::decode(bytes));
}

QString QueryReply::value(QStringView childName) const
{
    return isOk() ? root_.childText(childName) : QString();
}

const XmlElement *QueryReply::list(QStringView listName) const
{
    if (!isOk())
        return nullptr;
    // An empty list name means the root's first child, whatever its name.
    if (listName.isEmpty())
        return root_.children.isEmpty() ? nullptr : &root_.children.first();
    return root_.child(listName);
}

QList<const XmlElement *> QueryReply::rows(QStringView listName, QStringView itemName, bool rowsUnderRoot) const
{
    if (!isOk())
        return {};
    // With rowsUnderRoot the items are taken straight from the root, and listName is not used.
    if (rowsUnderRoot)
        return root_.itemsNamed(itemName);
    const XmlElement *l = list(listName);
    return l ? l->itemsNamed(itemName) : QList<const XmlElement *>();
}

QList<QPair<QString, QString>> QueryReply::settings() const
{
    QList<QPair<QString, QString>> out;
    if (!isOk())
        return out;
    // Each leaf child of Setting gives its name in lower case and its text, in document order,
    // with duplicates kept.
    const XmlElement *s = root_.child(u"Setting");
    if (!s)
        return out;
    for (const XmlElement &c : s->children) {
        if (!c.children.isEmpty())
            continue; // not a single text: cannot be read as a setting
        out.append({c.name.toLower(), c.text});
    }
    return out;
}

QStringList SplitDelimited(const QString &text, QChar separator)
{
    QStringList out;
    // Text after the first NUL character is ignored.
    const qsizetype n = text.indexOf(QChar(0)) >= 0 ? text.indexOf(QChar(0)) : text.size();
    const QChar quote = QLatin1Char('"');
    // Blanks are codes 1 to 32. They are skipped around items and also end an unquoted item, so "a
    // b,c" splits into a, b and c.
    auto isBlank = [](QChar c) { return c.unicode() >= 1 && c.unicode() <= 32; };

    qsizetype p = 0;
    while (p < n && isBlank(text.at(p)))
        ++p;
    while (p < n) {
        QString item;
        // In a quoted item a doubled quote stands for one quote, and blanks and separators are
        // kept. Without a closing quote, the item runs to the end.
        if (text.at(p) == quote) {
            ++p;
            while (p < n) {
                if (text.at(p) == quote) {
                    if (p + 1 < n && text.at(p + 1) == quote) {
                        item.append(quote);
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                item.append(text.at(p));
                ++p;
            }
        } else {
            const qsizetype from = p;
            while (p < n && text.at(p).unicode() > 32 && text.at(p) != separator)
                ++p;
            item = text.mid(from, p - from);
        }
        out.append(item);
        while (p < n && isBlank(text.at(p)))
            ++p;
        if (p < n && text.at(p) == separator) {
            // An empty item comes from two adjacent separators or from a separator that is the
            // very last character. For example, with ',' the text a, "b""c" , gives a, b"c and an
            // empty item, while "a, " gives only a.
            if (p + 1 == n)
                out.append(QString());
            do {
                ++p;
            } while (p < n && isBlank(text.at(p)));
        }
    }
    return out;
}

QStringList TextLines(const QString &text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    // Characters up to 32 are trimmed off both ends, so leading and trailing blank lines vanish
    // while blank lines inside stay as empty strings.
    while (from < to && text.at(from).unicode() <= 32)
        ++from;
    while (to > from && text.at(to - 1).unicode() <= 32)
        --to;
    QStringList out;
    qsizetype p = from;
    while (p < to) {
        const qsizetype start = p;
        while (p < to && text.at(p) != QLatin1Char('\r') && text.at(p) != QLatin1Char('\n'))
            ++p;
        out.append(text.mid(start, p - start));
        // CR, LF and CRLF each end one line, so " a\r\n\r\nb \n" gives "a", "" and "b". LF
        // followed by CR counts as two line ends.
        if (p < to && text.at(p) == QLatin1Char('\r'))
            ++p;
        if (p < to && text.at(p) == QLatin1Char('\n'))
            ++p;
    }
    return out;
}
