/*
 * Splits a multipart byte stream into picture parts with a three-state machine. Seeking finds the
 * delimiter line, Headers reads a part's headers up to the blank line and picks up Content-Length,
 * and Body cuts the body by that length or at the next delimiter. buf_ holds unconsumed bytes
 * across feed calls, so a part may span any number of feeds. Only bodies that start with the JPEG
 * start-of-image bytes are returned.
 */
#include "video/mjpegparts.h"

MjpegPartReader::MjpegPartReader(const QByteArray &boundary)
{
    // Accepts the boundary with or without its leading dashes: "frame" and "--frame" both give
    // "--frame".
    if (!boundary.isEmpty())
        delimiter_ = boundary.startsWith("--") ? boundary : "--" + boundary;
}

QByteArray MjpegPartReader::BoundaryOf(const QByteArray &contentType)
{
    const QList<QByteArray> params = contentType.split(';');
    for (const QByteArray &p : params) {
        const QByteArray t = p.trimmed();
        // Matches the parameter name in any case and needs at least one byte after it, e.g.
        // 'multipart/x-mixed-replace; boundary="frame"' gives frame.
        if (t.size() > 9 && t.left(9).toLower() == "boundary=") {
            QByteArray b = t.mid(9).trimmed();
            if (b.size() >= 2 && b.startsWith('"') && b.endsWith('"'))
                b = b.mid(1, b.size() - 2);
            return b;
        }
    }
    return {};
}

QList<QByteArray> MjpegPartReader::feed(const QByteArray &data)
{
    QList<QByteArray> out;
    buf_ += data;
    // Steps until one of them needs more bytes, so one feed can yield several pictures or none.
    while (step(out)) {
    }
    return out;
}

// One step of the reader; false when it needs more bytes.
bool MjpegPartReader::step(QList<QByteArray> &out)
{
    switch (state_) {
    case State::Seeking: {
        if (delimiter_.isEmpty()) {
            // With no known boundary, the first line starting with "--" becomes the delimiter; a
            // candidate shorter than 3 bytes is dropped together with its line.
            const qsizetype start = buf_.indexOf("--");
            const qsizetype eol = start < 0 ? -1 : buf_.indexOf('\n', start);
            if (eol < 0) {
                if (buf_.size() > MaxHeaderBytes)
                    buf_.clear();
                return false;
            }
            delimiter_ = buf_.mid(start, eol - start).trimmed();
            if (delimiter_.size() < 3) {
                delimiter_.clear();
                buf_.remove(0, eol + 1);
                return true;
            }
        }
        const qsizetype at = buf_.indexOf(delimiter_);
        if (at < 0) {
            // Keep what could be the start of a delimiter.
            if (buf_.size() > delimiter_.size())
                buf_.remove(0, buf_.size() - delimiter_.size());
            return false;
        }
        const qsizetype eol = buf_.indexOf('\n', at);
        if (eol < 0)
            return false;
        // The rest of the delimiter line is dropped, and length_ is reset for the new part.
        buf_.remove(0, eol + 1);
        state_ = State::Headers;
        length_ = -1;
        return true;
    }
    case State::Headers: {
        qsizetype end = buf_.indexOf("\r\n\r\n");
        qsizetype skip = 4;
        const qsizetype lf = buf_.indexOf("\n\n");
        // The headers end at whichever blank line comes first, CRLF or bare LF, and skip is the
        // length of that ending.
        if (lf >= 0 && (end < 0 || lf < end)) {
            end = lf;
            skip = 2;
        }
        if (buf_.startsWith("\r\n")) { // a part without headers
            end = 0;
            skip = 2;
        }
        if (end < 0) {
            if (buf_.size() > MaxHeaderBytes) {
                buf_.clear();
                state_ = State::Seeking;
            }
            return false;
        }
        for (const QByteArray &line : buf_.left(end).split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length") {
                bool ok = false;
                const qlonglong n = line.mid(colon + 1).trimmed().toLongLong(&ok);
                // A malformed or negative length falls back to cutting the body at the next
                // delimiter.
                length_ = ok && n >= 0 ? qsizetype(n) : -1;
            }
        }
        buf_.remove(0, end + skip);
        skipping_ = length_ > MaxPartBytes;
        state_ = State::Body;
        return true;
    }
    case State::Body: {
        if (length_ >= 0) {
            // An oversized part is dropped as its bytes arrive, across as many feeds as it takes,
            // rather than buffered.
            if (skipping_) {
                const qsizetype n = qMin(length_, buf_.size());
                buf_.remove(0, n);
                length_ -= n;
                if (length_ > 0)
                    return false;
            } else {
                if (buf_.size() < length_)
                    return false;
                const QByteArray body = buf_.left(length_);
                buf_.remove(0, length_);
                if (body.startsWith("\xFF\xD8"))
                    out.append(body);
            }
            // The line end after the body is left for Seeking, which discards everything up to the
            // next delimiter.
            state_ = State::Seeking;
            return true;
        }
        const qsizetype at = buf_.indexOf(delimiter_);
        if (at < 0) {
            // Past MaxPartBytes with no delimiter in sight, the body is dropped except for the
            // tail that could begin the delimiter, and the part is marked so that its end is not
            // returned.
            if (buf_.size() > MaxPartBytes + delimiter_.size()) {
                buf_.remove(0, buf_.size() - delimiter_.size());
                skipping_ = true;
            }
            return false;
        }
        QByteArray body = buf_.left(at);
        // The delimiter stays at the front of the buffer, for Seeking to find at offset 0.
        buf_.remove(0, at);
        if (body.endsWith("\r\n"))
            body.chop(2);
        else if (body.endsWith('\n'))
            body.chop(1);
        if (!skipping_ && body.startsWith("\xFF\xD8"))
            out.append(body);
        skipping_ = false;
        state_ = State::Seeking;
        return true;
    }
    }
    return false;
}
