#pragma once
// The head of an HTTP message as the tests' small loopback servers read it
// from the bytes received so far.

#include <QByteArray>
#include <QList>

struct HttpHead {
    qsizetype size = -1;   // bytes up to and with the blank line; -1 while the head is not whole
    qsizetype length = -1; // Content-Length; -1 when the head gives none
    QByteArray target;     // of a request: what its first line asks for

    // The message is whole: its head, and the body its Content-Length gives
    // (none for a request without one).
    bool wholeIn(const QByteArray &bytes, bool lengthNeeded = false) const
    {
        if (size < 0 || (lengthNeeded && length < 0))
            return false;
        return bytes.size() >= size + (length > 0 ? length : 0);
    }
};

inline HttpHead ReadHttpHead(const QByteArray &bytes)
{
    HttpHead head;
    const qsizetype end = bytes.indexOf("\r\n\r\n");
    if (end < 0)
        return head;
    head.size = end + 4;
    const QList<QByteArray> lines = bytes.left(end).split('\n');
    head.target = lines.value(0).split(' ').value(1);
    for (const QByteArray &line : lines)
        if (line.toLower().startsWith("content-length:"))
            head.length = line.mid(15).trimmed().toLongLong();
    return head;
}
