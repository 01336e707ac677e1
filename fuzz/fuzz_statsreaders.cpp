// Replies of the log and statistics windows as they arrive: raw bytes read
// by each window's reader (the quick reader and the full one), every cell
// and export line of the rows computed, and the plain-text forms (user
// names, duty answers) read from the decoded text.

#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QString>

#include "common/gbk.h"
#include "records/queries/queryreader.h"
#include "records/stats/statsqueries.h"

using namespace stats;

namespace {

using Cell = QString (*)(const QueryRow &, int, int);

qsizetype readAll(const QByteArray &bytes, const qry::ReaderDescription &reader, Cell cell, int columns,
                  QString (*line)(const QueryRow &, int) = nullptr)
{
    qsizetype sum = 0;
    int number = 0;
    const qry::ReadOutcome o = qry::ReadReply(bytes, reader, [&](std::vector<QueryRow> &&rows) {
        for (const QueryRow &r : rows) {
            ++number;
            for (int c = 0; c < columns; ++c)
                sum += cell(r, number, c).size();
            if (line)
                sum += line(r, number).size();
        }
    }, 7);
    if (o.rows != number)
        __builtin_trap(); // every row read was handed over
    return sum + o.resultCode.size() + o.msg.size();
}

QString mileageCell(const QueryRow &r, int, int column)
{
    return MileageDayCell(r, column);
}

QString onlineLine(const QueryRow &r, int)
{
    return OnlineExportLine(r) + (ReportedThatDay(r) ? QStringLiteral("1") : QString());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    qsizetype sum = 0;
    sum += readAll(bytes, LoginUserReader(), LoginUserCell, 8);
    sum += readAll(bytes, OperationLogReader(), OperationLogCell, 8, OperationLogExportLine);
    sum += readAll(bytes, OnlineReader(), OnlineCell, 7, onlineLine);
    sum += readAll(bytes, UplineReader(), UplineCell, 5);
    sum += readAll(bytes, SignalReader(false), SignalCell, 10);
    sum += readAll(bytes, SignalReader(true), SignalCell, 10);
    sum += readAll(bytes, OilReader(QStringLiteral("顺达")), OilCell, 9);
    sum += readAll(bytes, AlarmTimeReader(), AlarmTimeCell, 11, AlarmTimeExportLine);
    sum += readAll(bytes, MileageDayReader(), mileageCell, 6);

    const QString text = gbk::decode(bytes);
    sum += ReadUserNames(text).size();
    for (const QStringList &answer : ReadDutyAnswers(text)) {
        if (answer.size() != 5)
            __builtin_trap(); // each answer fills the five cells
        sum += answer.join(QString()).size();
    }
    // A duration from any two texts of the reply.
    const qsizetype half = text.size() / 2;
    sum += AlarmDurationText(text.left(half), text.mid(half)).size();
    return sum < 0 ? 1 : 0;
}
