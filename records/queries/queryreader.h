#pragma once
// What the query windows read and write without any window: the rows of a
// result list, the period test, the address pieces, the reader of the
// replies (the quick reader, replyscan.h, and the full XML reader it falls
// back on) and the CSV pieces of the exports. Widget-free, so the readers
// are fuzzed on their own.

#include <QByteArray>
#include <QDateTime>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// One row of a result list: its fields as text, by the window's field
// indexes, and a count some windows keep.
class QueryRow {
public:
    quint64 id = 0;
    int count = 0;

    QueryRow() = default;
    // A row with `fieldCount` empty fields, holding no more room than that.
    explicit QueryRow(int fieldCount)
    {
        fields_.reserve(fieldCount);
        fields_.resize(fieldCount);
    }

    QString field(int i) const { return i >= 0 && i < fields_.size() ? fields_.at(i) : QString(); }
    void setField(int i, const QString &v)
    {
        if (i < 0)
            return;
        if (i >= fields_.size()) {
            fields_.reserve(i + 1); // exactly: rows are many
            fields_.resize(i + 1);
        }
        fields_[i] = v;
    }
    double number(int i) const; // "C" locale; 0 when not a number
    int fieldCount() const { return int(fields_.size()); }

private:
    QStringList fields_;
};

namespace qry {

inline constexpr auto TooEarlyEnd = "抱歉！结束时间不能小于开始时间！";
inline constexpr auto OneMonthAlarms = "抱歉！最多可查询一个月报警数据！";
inline constexpr auto OneMonth = "抱歉！最多可查询一个月数据！";

// The period test: "" when the period is accepted, else the message. The
// length test (when maxDays > 0) comes first: longer than maxDays days,
// compared in whole milliseconds, is refused with `tooLong`; an end before
// the start is refused with TooEarlyEnd when `checkOrder`. Equal ends and a
// period of exactly maxDays days are accepted.
QString CheckPeriod(const QDateTime &start, const QDateTime &end, int maxDays, const QString &tooLong,
                    bool checkOrder = true);

// "yyyy-MM-dd%20HH:mm:ss", the date-time form of the query addresses.
QString DateTimeParam(const QDateTime &t);
// "yyyy-MM-dd".
QString DateParam(const QDate &d);

// The EncryptHex forms of the login user and password.
QString EncodedUser();
QString EncodedPassword();
// The URL with "UserName" and "PassWord" items of those forms added to its
// query (query::WithQueryItems), so that a service that gets only a plain
// user name in its template can check who asks, whatever the template's form.
QString WithCredentials(const QString &url);

// How a reply was read.
struct ReadOutcome {
    enum Status {
        Ok,        // a reply with a "Root" element (possibly without rows)
        NoReply,   // nothing came (the caller's fetch failed)
        NotXml,    // not well-formed (or cut short): the rows read before stay
        OtherRoot, // XML, but not a reply
    };
    Status status = Ok;
    int rows = 0;
    QString resultCode;
    QString msg;
};

// What a window's reader reads from a reply.
struct ReaderDescription {
    QString listName;             // compared without case
    QString itemName = QStringLiteral("item"); // compared exactly
    bool rowsUnderRoot = false;   // items directly under the root
    bool attributes = false;      // fields as attributes instead of child elements
    QStringList fields;           // names, by field index
    bool readStatus = false;      // read "resultCode" and "msg" of the root
    // Per row, on the worker: false drops the row; may fill computed fields.
    std::function<bool(QueryRow &)> accept;
};

// Reads a reply (GBK bytes, or text already decoded) into rows, handing them
// to `batch` every `batchSize` rows and once at the end (possibly empty).
// Each field is read on its own: a missing one stays empty.
ReadOutcome ReadReply(const QByteArray &gbk, const ReaderDescription &reader,
                      const std::function<void(std::vector<QueryRow> &&)> &batch, int batchSize = 2000);
ReadOutcome ReadReplyText(const QString &text, const ReaderDescription &reader,
                          const std::function<void(std::vector<QueryRow> &&)> &batch, int batchSize = 2000);
// The same, collecting every row (tests, small replies).
std::vector<QueryRow> ReadRows(const QString &text, const ReaderDescription &reader, ReadOutcome *outcome = nullptr);

// CSV pieces. Cells of the quoted forms are written as a double quote, the
// text with its quotes doubled, a double quote; fields that the unquoted
// forms write bare are quoted only when they hold a comma, a quote or a line
// break, so that no text can shift the columns.
QString QuotedCell(const QString &text);
QString BareField(const QString &text);
// Lines joined by CR LF (each line ended by one), encoded as GBK.
QByteArray CsvBytes(const QStringList &lines);
// The same bytes written to `out` a part at a time, for many lines:
// `line(i, text)` appends line i (without its CR LF) to `text`. False when
// writing fails.
bool WriteCsv(QIODevice &out, int lineCount, const std::function<void(int, QString &)> &line);
// Appends the QuotedCell form of `text`.
void AppendQuotedCell(QString &line, const QString &text);

} // namespace qry
