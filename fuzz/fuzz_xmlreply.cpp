// Query-server replies as they arrive: raw bytes, decoded from GBK, read as
// an XML reply, an update reply and the plain-text list forms.

#include <cstddef>
#include <cstdint>

#include <QByteArray>

#include "common/gbk.h"
#include "common/queryreply.h"
#include "common/updateenvelope.h"

static void walk(const XmlElement &e, int depth, qsizetype &sum)
{
    sum += e.name.size() + e.text.size() + e.attributes.size();
    if (depth > XmlElement::MaxDepth + 1)
        __builtin_trap(); // the reader must never hand out a deeper tree
    for (const XmlElement &c : e.children)
        walk(c, depth + 1, sum);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = gbk::decode(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    const QueryReply reply = QueryReply::Parse(text);

    qsizetype sum = 0;
    walk(reply.root(), 0, sum);
    sum += reply.resultCode().size() + reply.msg().size();
    for (const XmlElement *row : reply.rows(u"carlist"))
        sum += row->field(u"carno").size() + row->field(u"speed").size();
    for (const XmlElement *row : reply.rows(u"", u"item", true))
        sum += row->field(u"fid").size();
    if (const XmlElement *first = reply.list(u""))
        sum += first->itemsNamed(u"row").size();
    for (const auto &s : reply.settings())
        sum += s.first.size() + s.second.size();

    const UpdateReply update = UpdateReply::from(reply);
    sum += update.fid.size() + update.pid.size() + (update.succeeded() ? 1 : 0);

    sum += SplitDelimited(text).size() + SplitDelimited(text, QLatin1Char(';')).size();
    sum += TextLines(text).size();
    return sum < 0 ? 1 : 0;
}
