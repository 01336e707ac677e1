#pragma once
// What the stand-in puts on and takes off the wire: GBK form values, GBK XML
// replies, and fields that are safe inside a comma-separated server line.

#include <QByteArray>
#include <QHash>
#include <QString>

namespace wire {

// Parses "a=1&b=%C4%E3+x" into a map with lower-cased names. Values are
// percent-decoded, '+' stands for a blank, and the bytes are read as GBK.
// A name given twice keeps its first value.
QHash<QString, QString> parseForm(const QByteArray &encoded);

// The same parse with the bytes read as UTF-8 (the control endpoint, which
// tests drive with ordinary URLs).
QHash<QString, QString> parseFormUtf8(const QByteArray &encoded);

// A text made safe for one field of a server line: commas become the
// full-width comma, blanks the full-width blank (the peer cuts a line's
// payload at the first blank), control characters are dropped.
QString field(const QString &text);

// An HTTP answer.
struct Reply {
    int status = 200;
    QByteArray contentType;
    QByteArray body;

    // A GBK XML document: the declaration followed by `xmlBody` (already
    // escaped where it holds values).
    static Reply xml(const QString &xmlBody);
    // Plain GBK text.
    static Reply text(const QString &text);
    // An error status with an empty body.
    static Reply error(int status);
    // A refusal: the status with a GBK text saying why.
    static Reply refused(int status, const QString &why);
    // The empty "Root" reply: a query the stand-in has nothing for.
    static Reply emptyRoot();
};

// Builds XML element by element with escaped values.
class XmlBuilder {
public:
    XmlBuilder &open(const QString &name);
    XmlBuilder &close();
    XmlBuilder &element(const QString &name, const QString &value);
    QString text() const;

private:
    QString out_;
    QList<QString> stack_;
};

QString xmlEscape(const QString &text);

} // namespace wire
