#pragma once
// The quick reader of the query replies: the common reply form read straight
// from its GBK bytes, without a general XML reader. It reads elements,
// attributes and plain text, and gives up on whatever else it meets (entity
// and character references, comments, CDATA, processing instructions other
// than the XML declaration, namespaces, carriage returns in a value, names
// outside plain letters, digits and common ideographs, byte sequences that
// are not GBK, and every fault of the reply). The caller then reads the reply
// with the full reader, passing over the items already handed over, so the
// rows are the same either way.

#include "records/queries/queryreader.h"

namespace qry {

// Reads `gbk` as ReadReply does. Returns true with `*out` set when the whole
// reply was read; false when it gave up, with `*itemsDone` the number of
// items (accepted or not) whose rows were handed over and `out->rows` the
// rows among them.
bool ScanReply(const QByteArray &gbk, const ReaderDescription &reader,
               const std::function<void(std::vector<QueryRow> &&)> &batch, int batchSize, ReadOutcome *out,
               int *itemsDone);

} // namespace qry
