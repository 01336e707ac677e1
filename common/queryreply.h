#pragma once
// Replies of the query server.
//
// XML replies have a document element "Root" (any letter case) holding, as
// each query has it: "resultCode" (an outcome code), "msg" (a text for the
// operator), a list element whose children are the rows ("item", some
// queries "row"), each with one child element or one attribute per field,
// and for the login the "Setting" element with one child per setting.
// Reading a field, a code or a message that is absent gives "".
//
// The reply is parsed from text already decoded from GBK (ParseGbk decodes
// raw bytes once); an encoding named in the XML declaration is ignored, as
// the text is already decoded. A reply that is not well-formed XML, or is
// cut short, gives NotXml and no rows at all; nesting deeper than
// XmlElement::MaxDepth is refused the same way.
//
// A few queries answer in plain text: SplitDelimited reads a comma (or other
// separator) list, TextLines a list with one entry a line.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// One element of a reply, with its attributes, its own text and its child
// elements in document order.
class XmlElement {
public:
    static constexpr int MaxDepth = 128;

    QString name;
    QString text;                                 // character data directly inside
    QList<QPair<QString, QString>> attributes;    // in document order
    QList<XmlElement> children;                   // child elements only

    // The first child element named `name`: an exact match first, else one
    // that matches without regard to case. nullptr when there is none.
    const XmlElement *child(QStringView childName) const;
    // The text of that child; "" when it is absent.
    QString childText(QStringView childName) const;
    // The attribute's value (exact name first, else without case); "" when absent.
    QString attribute(QStringView attrName) const;
    bool hasAttribute(QStringView attrName) const;
    // A field of a row: the child element's text, or else the attribute of
    // that name, or "".
    QString field(QStringView fieldName) const;
    // The child elements named exactly `itemName` (case matters: "item" is
    // not "Item"), in document order; other children are skipped.
    QList<const XmlElement *> itemsNamed(QStringView itemName) const;
};

class QueryReply {
public:
    enum class Status {
        Empty,      // no reply at all (a failed request)
        NotXml,     // not well-formed XML (or cut short): carries nothing
        OtherRoot,  // XML whose document element is not "root": carries no data
        Ok,
    };

    static QueryReply Parse(const QString &text);
    static QueryReply ParseGbk(const QByteArray &bytes);

    Status status() const { return status_; }
    bool isOk() const { return status_ == Status::Ok; }
    // The document element (empty unless isOk(), or OtherRoot for its name).
    const XmlElement &root() const { return root_; }

    // Texts of the root's children; "" when absent or not a reply.
    QString value(QStringView childName) const;
    QString resultCode() const { return value(u"resultCode"); }
    QString msg() const { return value(u"msg"); }

    // The list element under the root by name (without regard to case);
    // nullptr when absent. An empty name gives the root's first child element.
    const XmlElement *list(QStringView listName) const;
    // The rows: the children named exactly `itemName` of list(listName).
    // A query whose rows stand directly under the root passes an empty listName
    // together with `rowsUnderRoot` = true.
    QList<const XmlElement *> rows(QStringView listName, QStringView itemName = u"item",
                                   bool rowsUnderRoot = false) const;

    // The login settings: each child of "Setting" as its lower-cased name and
    // its text. A child with child elements of its own is skipped.
    QList<QPair<QString, QString>> settings() const;

private:
    Status status_ = Status::Empty;
    XmlElement root_;
};

// Splits a plain-text reply as a delimited list: the separator and, outside
// double quotes, any blank or control character end an item; leading blanks
// are skipped; a double-quoted item is taken whole ("" stands for one quote);
// a separator at the very end adds an empty item. A NUL ends the text.
QStringList SplitDelimited(const QString &text, QChar separator = QLatin1Char(','));

// A plain-text reply with one entry a line: trimmed of leading and trailing
// blanks and control characters, then split at CR LF, LF or CR.
QStringList TextLines(const QString &text);
