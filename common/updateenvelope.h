#pragma once
// The update envelope: the XML text a record save or delete posts to the
// "updata" service (through HttpPostText), and the reader of its reply.
//
// The text is one line, nothing between the parts:
//   <?xml version="1.0" encoding="GBK"?><Root><head><type>U002</type></head>
//   <body><fid>12</fid><carno>...</carno>...</body></Root>
// A record saved as one row (the geofence) wraps its fields in <row>...</row>
// (beginRow/endRow). Every value is XML-escaped, so a value can never add or
// change a field; the server reads it back unchanged.

#include <QByteArray>
#include <QString>

class QueryReply;

class UpdateEnvelope {
public:
    explicit UpdateEnvelope(const QString &type);

    // Appends <name>value</name>; the value is escaped, the name is the
    // program's own element name and is written as given.
    UpdateEnvelope &field(const QString &name, const QString &value);
    UpdateEnvelope &field(const QString &name, qint64 value);
    UpdateEnvelope &beginRow();
    UpdateEnvelope &endRow();

    // The complete envelope text, ready for HttpPostText.
    QString text() const;
    // The same as GBK bytes.
    QByteArray gbk() const;

    // "&", "<", ">", '"' and "'" as character references.
    static QString escape(const QString &value);

private:
    QString type_;
    QString body_;
    bool rowOpen_ = false;
};

// The reply to an envelope: a "root" document element (any letter case)
// with "resultCode" ("1" is success), "msg" and, for a saved record, "fid"
// and "pid". A reply that is empty, not XML or has another root gives
// isReply() == false and empty fields.
struct UpdateReply {
    bool isReply = false;
    QString resultCode;
    QString msg;
    QString fid;
    QString pid;

    bool succeeded() const { return resultCode.trimmed() == QLatin1String("1"); }

    static UpdateReply from(const QueryReply &reply);
    static UpdateReply parse(const QString &text);
};
