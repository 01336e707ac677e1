/*
 * UpdateEnvelope collects escaped fields in body_, which text() wraps in the declaration, the head
 * carrying the escaped type, and the body; gbk() encodes that same text. UpdateReply::from copies
 * the result fields of an already parsed QueryReply, and parse() parses the text first.
 */
#include "common/updateenvelope.h"

#include "common/gbk.h"
#include "common/queryreply.h"

UpdateEnvelope::UpdateEnvelope(const QString &type)
    : type_(type)
{
}

UpdateEnvelope &UpdateEnvelope::field(const QString &name, const QString &value)
{
    // Only the value is escaped. For example, field("carno", "A<1") appends <carno>A&lt;1</carno>.
    body_ += QLatin1Char('<') + name + QLatin1Char('>') + escape(value) + QLatin1String("</") + name
        + QLatin1Char('>');
    return *this;
}

UpdateEnvelope &UpdateEnvelope::field(const QString &name, qint64 value)
{
    return field(name, QString::number(value));
}

UpdateEnvelope &UpdateEnvelope::beginRow()
{
    // Rows do not nest: a second beginRow before endRow adds nothing, and endRow without an open
    // row does nothing.
    if (!rowOpen_) {
        body_ += QLatin1String("<row>");
        rowOpen_ = true;
    }
    return *this;
}

UpdateEnvelope &UpdateEnvelope::endRow()
{
    if (rowOpen_) {
        body_ += QLatin1String("</row>");
        rowOpen_ = false;
    }
    return *this;
}

QString UpdateEnvelope::text() const
{
    QString out;
    // Reserves room for body_ plus the fixed wrapper, so the appends below rarely reallocate.
    out.reserve(body_.size() + 96);
    out += QLatin1String("<?xml version=\"1.0\" encoding=\"GBK\"?><Root><head><type>");
    out += escape(type_);
    out += QLatin1String("</type></head><body>");
    out += body_;
    if (rowOpen_)
        out += QLatin1String("</row>"); // a row left open is closed, never sent broken
    out += QLatin1String("</body></Root>");
    return out;
}

QByteArray UpdateEnvelope::gbk() const
{
    return gbk::encode(text());
}

QString UpdateEnvelope::escape(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        // Works per UTF-16 code unit; every other character, non-ASCII included, is copied
        // unchanged.
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        case '\'': out += QLatin1String("&apos;"); break;
        default: out += c; break;
        }
    }
    return out;
}

UpdateReply UpdateReply::from(const QueryReply &reply)
{
    UpdateReply r;
    // A reply that QueryReply does not accept keeps isReply false and every field empty.
    if (!reply.isOk())
        return r;
    r.isReply = true;
    r.resultCode = reply.resultCode();
    r.msg = reply.msg();
    r.fid = reply.value(u"fid");
    r.pid = reply.value(u"pid");
    return r;
}

UpdateReply UpdateReply::parse(const QString &text)
{
    return from(QueryReply::Parse(text));
}
