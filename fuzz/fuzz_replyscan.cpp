// The query windows' quick reader of replies against the full XML reader:
// whatever the bytes, reading a reply (the quick reader, falling back on the
// full reader after the items it handed over) gives the rows, status and
// messages the full reader gives alone, in any batch size. The first byte
// picks the reader's form and the batch size; the rest is the reply.

#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QStringList>

#include "common/gbk.h"
#include "records/queries/queryreader.h"
#include "records/queries/replyscan.h"

namespace {

QStringList texts(const std::vector<QueryRow> &rows)
{
    QStringList l;
    for (const QueryRow &r : rows) {
        QString t = QString::number(r.fieldCount());
        for (int i = 0; i < r.fieldCount(); ++i)
            t += QLatin1Char('|') + r.field(i);
        l << t;
    }
    return l;
}

bool same(const qry::ReadOutcome &a, const qry::ReadOutcome &b)
{
    return a.status == b.status && a.rows == b.rows && a.resultCode == b.resultCode && a.msg == b.msg;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t pick = data[0];
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    qry::ReaderDescription reader;
    reader.listName = QStringLiteral("carlist");
    reader.attributes = (pick & 1) != 0;
    reader.rowsUnderRoot = (pick & 2) != 0;
    reader.readStatus = (pick & 4) != 0;
    reader.fields = {QStringLiteral("车牌号"), QStringLiteral("速度"), QStringLiteral("a")};
    if (pick & 8) {
        // A filter that also fills a field, as the windows' filters do.
        reader.accept = [](QueryRow &r) {
            if (r.field(1) == QLatin1String("x"))
                return false;
            r.setField(3, r.field(0) + r.field(2));
            return true;
        };
    }
    const int batchSize = 1 + ((pick >> 4) & 3);

    qry::ReadOutcome full;
    const std::vector<QueryRow> expected = qry::ReadRows(gbk::decode(bytes), reader, &full);

    std::vector<QueryRow> got;
    const qry::ReadOutcome read = qry::ReadReply(bytes, reader, [&](std::vector<QueryRow> &&part) {
        if (int(part.size()) > batchSize)
            __builtin_trap(); // a batch is never larger than asked for
        for (QueryRow &r : part)
            got.push_back(std::move(r));
    }, batchSize);
    if (!same(read, full) || texts(got) != texts(expected))
        __builtin_trap(); // the quick reader disagrees with the full one

    // Where the quick reader reads the whole reply itself, it agrees too.
    std::vector<QueryRow> scanned;
    qry::ReadOutcome quick;
    int items = 0;
    if (qry::ScanReply(bytes, reader, [&](std::vector<QueryRow> &&part) {
            for (QueryRow &r : part)
                scanned.push_back(std::move(r));
        }, batchSize, &quick, &items)) {
        if (!same(quick, full) || texts(scanned) != texts(expected))
            __builtin_trap();
    } else if (int(scanned.size()) > int(expected.size()) || quick.rows != int(scanned.size())) {
        __builtin_trap(); // rows handed over before giving up are rows the full reader gives
    }
    return 0;
}
