#pragma once
// The one place where text crosses between QString and the GBK code page.
// Everything inside the program holds QString; sockets, HTTP bodies, files,
// DES input and CSV files use these helpers at their boundary.

#include <QByteArray>
#include <QString>

namespace gbk {

// QString -> GBK bytes. Characters GBK cannot hold become '?'.
QByteArray encode(const QString &text);

// GBK bytes -> QString. Invalid byte sequences become U+FFFD; never throws.
QString decode(const QByteArray &bytes);
QString decode(const char *data, qsizetype size);

// The text of a file the operators' tools write: GBK, or UTF-8 when it starts
// with the UTF-8 byte order mark (the mark is dropped). Plain ASCII reads the
// same either way.
QString decodeFile(const QByteArray &bytes);

// Number of GBK bytes the text takes.
qsizetype byteLength(const QString &text);

// Longest prefix of text whose GBK form fits in maxBytes, cut only at a
// character boundary (never half a double-byte character).
QString truncateToBytes(const QString &text, qsizetype maxBytes);

} // namespace gbk
