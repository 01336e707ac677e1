// Live camera streams as the video pane reads them: multipart MJPEG bytes
// fed in arbitrary pieces. The first byte picks the piece size and whether
// the boundary comes from the content type or from the stream itself.

#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QList>

#include "video/mjpegparts.h"

static QList<QByteArray> ReadInPieces(const QByteArray &stream, const QByteArray &boundary, qsizetype piece)
{
    MjpegPartReader reader(boundary);
    QList<QByteArray> parts;
    for (qsizetype at = 0; at < stream.size(); at += piece)
        parts += reader.feed(stream.mid(at, piece));
    return parts;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t mode = data[0];
    const QByteArray stream(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const QByteArray boundary = (mode & 0x80) ? QByteArray("frame") : QByteArray();
    const qsizetype piece = 1 + (mode & 0x7F);

    const QList<QByteArray> whole = ReadInPieces(stream, boundary, qMax<qsizetype>(1, stream.size()));
    const QList<QByteArray> pieces = ReadInPieces(stream, boundary, piece);

    // Only JPEG pictures come out, never more bytes than went in.
    qsizetype total = 0;
    for (const QByteArray &p : pieces) {
        if (!p.startsWith("\xFF\xD8"))
            __builtin_trap();
        total += p.size();
    }
    if (total > stream.size())
        __builtin_trap();
    // Below the header limit nothing is dropped for lack of bytes, so how the
    // stream was cut must not change what is read.
    if (stream.size() < MjpegPartReader::MaxHeaderBytes && whole != pieces)
        __builtin_trap();
    (void)MjpegPartReader::BoundaryOf(stream.left(200));
    return 0;
}
