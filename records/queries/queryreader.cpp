/*
 * Turns query replies into rows, and rows into CSV text. ReadReply first lets the byte scanner of
 * replyscan.h read the GBK bytes. When that scanner stops short, readText decodes the whole reply
 * and parses it with QXmlStreamReader, skipping the items whose rows were already handed over, so
 * those rows are not handed to `batch` again. Both readers take the same steps for root, list,
 * item, field and status elements. The CSV helpers quote cells and encode GBK, either all at once
 * or in parts to a device.
 */
#include "records/queries/queryreader.h"
#include "records/queries/replyscan.h"

#include "common/des.h"
#include "common/gbk.h"
#include "common/globals.h"
#include "common/querytemplates.h"

#include <QHash>
#include <QXmlStreamReader>

// ---- rows ----

double QueryRow::number(int i) const
{
    // Empty or non-numeric text, after trimming, gives 0.0 rather than failing: " 12.5 " gives
    // 12.5 and "n/a" gives 0.0.
    bool ok = false;
    const double v = field(i).trimmed().toDouble(&ok);
    return ok ? v : 0.0;
}

// ---- pure pieces ----

namespace qry {

QString CheckPeriod(const QDateTime &start, const QDateTime &end, int maxDays, const QString &tooLong, bool checkOrder)
{
    // A signed span, negative when the end is before the start. With maxDays 31 the limit is 31 ×
    // 86400000 = 2678400000 ms, beyond the int range, hence qint64. A maxDays of zero or less
    // turns the length test off.
    const qint64 ms = start.msecsTo(end);
    if (maxDays > 0 && ms > qint64(maxDays) * 86400000)
        return tooLong;
    if (checkOrder && ms < 0)
        return QString::fromUtf8(TooEarlyEnd);
    return {};
}

QString DateTimeParam(const QDateTime &t)
{
    // The space between date and time is written already percent-encoded, so the value can go into
    // an address as it is.
    return t.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("%20") + t.toString(QStringLiteral("HH:mm:ss"));
}

QString DateParam(const QDate &d)
{
    return d.toString(QStringLiteral("yyyy-MM-dd"));
}

QString EncodedUser()
{
    return EncryptHex(g::LoginUser);
}

QString EncodedPassword()
{
    return EncryptHex(g::LoginPassword);
}

QString WithCredentials(const QString &url)
{
    return query::WithQueryItems(url, {{QStringLiteral("UserName"), EncodedUser()},
                                       {QStringLiteral("PassWord"), EncodedPassword()}});
}

namespace {

// The full reader. The first `skipItems` items (accepted or not) were handed
// over by the quick reader already and are passed over.
ReadOutcome readText(const QString &text, const ReaderDescription &reader,
                     const std::function<void(std::vector<QueryRow> &&)> &batch, int batchSize, int skipItems)
{
    ReadOutcome out;
    std::vector<QueryRow> rows;
    rows.reserve(size_t(qMax(1, batchSize)));
    // Maps each field name to its index. A name listed twice maps to its last index, since
    // QHash::insert replaces, which matches the quick reader's lastIndexOf.
    QHash<QString, int> fieldIndex;
    for (int i = 0; i < reader.fields.size(); ++i)
        fieldIndex.insert(reader.fields.at(i), i);
    // Hands the collected rows over and starts a fresh, reserved vector. It is called at every
    // batchSize rows and once after the loop.
    auto flush = [&] {
        std::vector<QueryRow> part;
        part.swap(rows);
        rows.reserve(size_t(qMax(1, batchSize)));
        batch(std::move(part));
    };

    QXmlStreamReader x(text);
    // Depth 1: the root; 2: its children (the list element); 3: items.
    int depth = 0;
    bool rootOk = false;
    bool inList = false;       // inside the list element that holds the rows
    bool listSeen = false;     // the root's first child was met
    bool inItem = false;
    int itemDepth = 0;
    QueryRow row;
    int statusField = -1; // 0 resultCode, 1 msg
    while (!x.atEnd()) {
        const auto token = x.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            const QStringView name = x.name();
            if (depth == 1) {
                // The root's name is compared without case. Any other root ends the read as
                // OtherRoot, which the final check does not overwrite.
                if (name.compare(QLatin1String("root"), Qt::CaseInsensitive) != 0) {
                    out.status = ReadOutcome::OtherRoot;
                    break;
                }
                rootOk = true;
                // With rows directly under the root, the root itself plays the list element.
                if (reader.rowsUnderRoot) {
                    inList = true;
                    listSeen = true;
                }
                continue;
            }
            if (depth == 2) {
                // Status elements are taken at depth 2; their text is gathered by the Characters
                // branch until the element ends.
                if (reader.readStatus) {
                    if (name == QLatin1String("resultCode"))
                        statusField = 0;
                    else if (name == QLatin1String("msg"))
                        statusField = 1;
                }
                // Only the root's first child can be the list. listSeen is set whatever its name,
                // so a later child with the list name holds no rows.
                if (!reader.rowsUnderRoot && !listSeen) {
                    listSeen = true;
                    inList = name.compare(reader.listName, Qt::CaseInsensitive) == 0;
                    continue;
                }
            }
            // Items are the root's children when rowsUnderRoot is set, else the list's children.
            // Other elements at that depth are passed over together with their content.
            const int rowDepth = reader.rowsUnderRoot ? 2 : 3;
            if (inList && depth == rowDepth && !inItem) {
                if (name == reader.itemName) {
                    inItem = true;
                    itemDepth = depth;
                    row = QueryRow(int(reader.fields.size()));
                    if (reader.attributes) {
                        for (const QXmlStreamAttribute &a : x.attributes()) {
                            const auto it = fieldIndex.constFind(a.name().toString());
                            if (it != fieldIndex.constEnd())
                                row.setField(*it, a.value().toString());
                        }
                    }
                }
                continue;
            }
            // Only direct children of the item are fields. Deeper elements are not read, except as
            // text within a field.
            if (inItem && depth == itemDepth + 1 && !reader.attributes) {
                const auto it = fieldIndex.constFind(name.toString());
                if (it != fieldIndex.constEnd()) {
                    const int f = *it;
                    // IncludeChildElements takes the text of nested elements too, so
                    // <plate>A<b>1</b></plate> gives "A1".
                    const QString value = x.readElementText(QXmlStreamReader::IncludeChildElements);
                    --depth; // readElementText consumed the end element
                    // A field given twice keeps its first non-empty value.
                    if (row.field(f).isEmpty())
                        row.setField(f, value);
                }
                continue;
            }
        } else if (token == QXmlStreamReader::Characters) {
            // Only character data directly inside a status element is kept. Several pieces, such
            // as those around a comment, are joined and then trimmed at the end.
            if (statusField >= 0 && depth == 2) {
                if (statusField == 0)
                    out.resultCode += x.text().toString();
                else
                    out.msg += x.text().toString();
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (depth == 2)
                statusField = -1;
            if (inItem && depth == itemDepth) {
                inItem = false;
                if (row.fieldCount() < reader.fields.size())
                    row.setField(int(reader.fields.size()) - 1, row.field(int(reader.fields.size()) - 1));
                // Skipped items are counted before the accept test, since the quick reader counts
                // every finished item, accepted or not.
                if (skipItems > 0) {
                    --skipItems;
                } else if (!reader.accept || reader.accept(row)) {
                    rows.push_back(std::move(row));
                    ++out.rows;
                    // A batchSize of 0 or less hands over each row on its own.
                    if (int(rows.size()) >= batchSize)
                        flush();
                }
            }
            // Leaving the list ends row reading for the rest of the reply.
            if (depth == 2 && !reader.rowsUnderRoot)
                inList = false;
            --depth;
        }
    }
    // An error, including text cut short, keeps the rows already handed over. A text with no
    // element at all is NotXml too.
    if (out.status == ReadOutcome::Ok && (x.hasError() || !rootOk))
        out.status = ReadOutcome::NotXml;
    out.resultCode = out.resultCode.trimmed();
    out.msg = out.msg.trimmed();
    // There is always one last call, possibly with no rows, even after an error.
    flush();
    return out;
}

} // namespace

ReadOutcome ReadReply(const QByteArray &gbkBytes, const ReaderDescription &reader,
                      const std::function<void(std::vector<QueryRow> &&)> &batch, int batchSize)
{
    // With no bytes the result is NoReply, and batch still gets its one final call.
    if (gbkBytes.isEmpty()) {
        ReadOutcome o;
        o.status = ReadOutcome::NoReply;
        batch({});
        return o;
    }
    // The quick reader takes the common form; whatever it does not read is
    // read by the full reader from where it stopped handing rows over.
    ReadOutcome quick;
    int itemsDone = 0;
    // True means the quick reader read the whole reply and `quick` holds the outcome. Otherwise it
    // has handed over the rows of itemsDone finished items, and has set only its row count.
    if (ScanReply(gbkBytes, reader, batch, batchSize, &quick, &itemsDone))
        return quick;
    // The full reader starts from the beginning but skips those items. Its row count covers only
    // the rest, so the quick count is added.
    ReadOutcome out = readText(gbk::decode(gbkBytes), reader, batch, batchSize, itemsDone);
    out.rows += quick.rows;
    return out;
}

ReadOutcome ReadReplyText(const QString &text, const ReaderDescription &reader,
                          const std::function<void(std::vector<QueryRow> &&)> &batch, int batchSize)
{
    return readText(text, reader, batch, batchSize, 0);
}

std::vector<QueryRow> ReadRows(const QString &text, const ReaderDescription &reader, ReadOutcome *outcome)
{
    std::vector<QueryRow> all;
    // The default batch size applies, and the parts are appended in the order they arrive.
    const ReadOutcome o = ReadReplyText(text, reader, [&all](std::vector<QueryRow> &&part) {
        for (QueryRow &r : part)
            all.push_back(std::move(r));
    });
    if (outcome)
        *outcome = o;
    return all;
}

QString QuotedCell(const QString &text)
{
    QString cell;
    AppendQuotedCell(cell, text);
    return cell;
}

QString BareField(const QString &text)
{
    // For example, a,b becomes "a,b", while text with none of these characters is returned as it
    // is.
    for (QChar c : text)
        if (c == QLatin1Char(',') || c == QLatin1Char('"') || c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            return QuotedCell(text);
    return text;
}

void AppendQuotedCell(QString &line, const QString &text)
{
    line += QLatin1Char('"');
    // The text is copied only when a quote has to be doubled: say "x" becomes "say ""x""" with its
    // outer quotes.
    if (text.contains(QLatin1Char('"')))
        line += QString(text).replace(QLatin1Char('"'), QStringLiteral("\"\""));
    else
        line += text;
    line += QLatin1Char('"');
}

bool WriteCsv(QIODevice &out, int lineCount, const std::function<void(int, QString &)> &line)
{
    // About a megabyte of text at a time: a large export never holds all
    // its lines, their text and their bytes at once. Parts end at line ends,
    // so no character is cut.
    constexpr qsizetype part = 1 << 19;
    // 1 << 19 is 524288 UTF-16 characters, about a megabyte. The extra room holds the line that
    // crosses the mark.
    QString text;
    text.reserve(part + 4096);
    for (int i = 0; i < lineCount; ++i) {
        line(i, text);
        text += QLatin1String("\r\n");
        // The last line forces a write even below the mark. With no lines nothing is written and
        // the result is true.
        if (text.size() >= part || i + 1 == lineCount) {
            const QByteArray bytes = gbk::encode(text);
            // A short write stops at once; the parts written before stay on the device.
            if (out.write(bytes) != bytes.size())
                return false;
            // resize(0) keeps the reserved room for the next part.
            text.resize(0);
        }
    }
    return true;
}

QByteArray CsvBytes(const QStringList &lines)
{
    QString all;
    // The exact size is each line's characters plus two for its CR LF, so the text grows once.
    qsizetype size = 0;
    for (const QString &l : lines)
        size += l.size() + 2;
    all.reserve(size);
    for (const QString &l : lines) {
        all += l;
        all += QLatin1String("\r\n");
    }
    return gbk::encode(all);
}

} // namespace qry
