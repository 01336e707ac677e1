#pragma once
// Framing and queueing of the data server's lines.
//
// LineFramer cuts the received byte stream into lines at CR LF. Empty
// lines are dropped, and so is every line longer than MaxLineBytes (the
// bytes of such a line are discarded as they arrive, up to its CR LF, so
// the buffer never grows past the limit); the caller is told of each such
// line once, at its end, with its first StartBytes bytes and its whole
// size. The line is handed on as bytes; GBK decoding is the caller's.
//
// ReceivedLineQueue is the queue between the socket and the dispatcher:
// oldest line first, locked for each append and each removal only.

#include <QByteArray>
#include <QByteArrayView>
#include <QMutex>
#include <QString>

#include <algorithm>
#include <deque>
#include <utility>

class LineFramer {
public:
    static constexpr qsizetype MaxLineBytes = 64 * 1024;
    // How much of a line that is too long is kept to name it.
    static constexpr qsizetype StartBytes = 64;

    // Feeds received bytes; calls onLine(QByteArrayView) for each complete,
    // non-empty line that is not too long, in order, and
    // onTooLong(QByteArrayView start, qsizetype size) for each line dropped
    // for its length, where it ends. The views are valid only during the call.
    template <typename F, typename G>
    void feed(const char *data, qsizetype size, F &&onLine, G &&onTooLong)
    {
        if (size <= 0)
            return;
        buf_.append(data, size);
        qsizetype start = 0;
        for (;;) {
            const qsizetype crlf = buf_.indexOf("\r\n", std::max(start, scanFrom_));
            if (crlf < 0)
                break;
            const qsizetype len = crlf - start;
            if (discarding_) {
                discarding_ = false; // the end of a line that was too long
                ++dropped_;
                onTooLong(QByteArrayView(longStart_), longSize_ + len);
                longStart_.clear();
            } else if (len > MaxLineBytes) {
                ++dropped_;
                onTooLong(QByteArrayView(buf_.constData() + start, std::min(len, StartBytes)), len);
            } else if (len > 0) {
                onLine(QByteArrayView(buf_.constData() + start, len));
            }
            start = crlf + 2;
            scanFrom_ = start;
        }
        buf_.remove(0, start);
        // A CR at the very end may be followed by the LF of the next chunk.
        scanFrom_ = buf_.isEmpty() ? 0 : buf_.size() - 1;
        const bool tooLong = discarding_ ? buf_.size() > 1 : buf_.size() > MaxLineBytes + 1;
        if (tooLong) {
            const bool endsInCr = buf_.endsWith('\r');
            if (!discarding_) {
                longStart_ = buf_.left(StartBytes);
                longSize_ = 0;
            }
            // A CR kept for the next chunk is counted when its line ends.
            longSize_ += buf_.size() - (endsInCr ? 1 : 0);
            discarding_ = true;
            buf_.clear();
            if (endsInCr)
                buf_.append('\r');
            scanFrom_ = 0;
        }
    }

    template <typename F>
    void feed(const char *data, qsizetype size, F &&onLine)
    {
        feed(data, size, std::forward<F>(onLine), [](QByteArrayView, qsizetype) {});
    }

    // Forgets a partly received line (a new connection starts clean).
    void reset()
    {
        buf_.clear();
        scanFrom_ = 0;
        discarding_ = false;
        longStart_.clear();
        longSize_ = 0;
    }

    // Lines dropped for their length since the framer was made.
    qsizetype droppedLines() const { return dropped_; }
    // Bytes held for an incomplete line.
    qsizetype pendingBytes() const { return buf_.size(); }

private:
    QByteArray buf_;
    qsizetype scanFrom_ = 0;
    bool discarding_ = false;
    qsizetype dropped_ = 0;
    QByteArray longStart_; // the start of the line being discarded
    qsizetype longSize_ = 0; // its bytes discarded so far
};

class ReceivedLineQueue {
public:
    void append(const QString &line);
    // Takes the oldest line off the queue; false when the queue is empty.
    bool takeFirst(QString &line);
    void clear();
    qsizetype size() const;
    bool isEmpty() const { return size() == 0; }

private:
    mutable QMutex mutex_;
    std::deque<QString> lines_;
};
