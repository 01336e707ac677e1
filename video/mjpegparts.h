#pragma once
// Reads the JPEG pictures out of an HTTP multipart MJPEG stream
// ("multipart/x-mixed-replace"), the usual form of a live camera picture.
// Bytes are fed as they arrive; each complete part whose body is a JPEG
// picture comes out once. Parts with a Content-Length are cut by it, others
// at the next boundary. A part larger than MaxPartBytes, or headers that
// never end, are skipped, so a broken stream costs memory of at most about
// that size. Any thread; one reader per stream.

#include <QByteArray>
#include <QList>

class MjpegPartReader {
public:
    static constexpr qsizetype MaxPartBytes = 8 * 1024 * 1024;
    static constexpr qsizetype MaxHeaderBytes = 16 * 1024;

    // `boundary` from the stream's content type; empty: taken from the
    // first delimiter line of the stream.
    explicit MjpegPartReader(const QByteArray &boundary = {});
    // The boundary parameter of a content type, without quotes; empty when
    // there is none.
    static QByteArray BoundaryOf(const QByteArray &contentType);

    QList<QByteArray> feed(const QByteArray &data);

private:
    enum class State { Seeking, Headers, Body };
    bool step(QList<QByteArray> &out);
    QByteArray buf_;
    QByteArray delimiter_; // "--" + boundary
    State state_ = State::Seeking;
    qsizetype length_ = -1; // Content-Length of the current part, -1 when none
    bool skipping_ = false;  // the current part is too large: its bytes are dropped
};
