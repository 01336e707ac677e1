/*
 * Watches each accepted connection's incoming bytes ahead of the HTTP server and checks every
 * request head before its body is read. Gate peeks at the data without consuming it, so the HTTP
 * server still reads the same bytes. When the check refuses a head, Gate writes the answer itself,
 * closes the sending side and discards everything else that arrives. GatedTcpServer attaches a
 * Gate to each socket before queuing it for the HTTP server.
 */
#include "standin/requestgate.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <sys/socket.h>

namespace {

// Any status other than the six listed gets the reason phrase "Error".
const char *reasonOf(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 431: return "Request Header Fields Too Large";
    default: return "Error";
    }
}

// Follows one connection; see the header.
class Gate : public QObject {
public:
    Gate(QTcpSocket *socket, GatedTcpServer::Check check)
        : QObject(socket), socket_(socket), check_(std::move(check))
    {
        connect(socket, &QTcpSocket::readyRead, this, &Gate::onReadyRead);
    }

private:
    // Head collects header bytes and Body counts off the announced body length. Passive stops
    // following the connection after an upgrade, and Refused discards every later byte.
    enum class State { Head, Body, Passive, Refused };

    void onReadyRead()
    {
        if (state_ == State::Passive)
            return;
        if (state_ == State::Refused) {
            drop();
            return;
        }
        // What the HTTP server has not read yet is what came since the last
        // time: it reads everything each time its turn comes.
        QByteArray fresh = socket_->peek(socket_->bytesAvailable());
        while (!fresh.isEmpty() && state_ != State::Passive && state_ != State::Refused) {
            if (state_ == State::Body) {
                // With bodyLeft_ 10 and 25 fresh bytes, n is 10, bodyLeft_ reaches 0 and the state
                // returns to Head, so the remaining 15 bytes are read as the start of the next
                // head.
                const qint64 n = qMin<qint64>(bodyLeft_, fresh.size());
                bodyLeft_ -= n;
                fresh.remove(0, n);
                if (bodyLeft_ == 0)
                    state_ = State::Head;
                continue;
            }
            head_ += fresh;
            fresh.clear();
            const qsizetype end = head_.indexOf("\r\n\r\n");
            if (end < 0) {
                // A head that passes MaxHeadBytes without its blank line is refused with 431
                // rather than buffered further.
                if (head_.size() > GatedTcpServer::MaxHeadBytes)
                    refuse(GateRefusal{431, "text/plain; charset=GBK", QByteArray()});
                break;
            }
            // Bytes after the blank line are body or a following request and go back through the
            // loop.
            fresh = head_.mid(end + 4);
            const QByteArray head = head_.left(end);
            head_.clear();
            takeHead(head);
        }
    }

    void takeHead(const QByteArray &head)
    {
        const QList<QByteArray> lines = head.split('\n');
        RequestHead h;
        h.source = socket_->peerAddress().toString();
        // The request line is split on single spaces; a missing method or target stays empty.
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        h.method = first.value(0);
        h.target = first.value(1);
        bool upgrade = false;
        bool lengthOk = true;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-length")
                h.contentLength = value.toLongLong(&lengthOk);
            else if (name == "transfer-encoding")
                h.chunked = value.toLower() != "identity";
            else if (name == "upgrade")
                upgrade = true;
        }
        if (upgrade) {
            state_ = State::Passive; // a WebSocket from here on
            return;
        }
        // A bad length is refused with 400 before the service's check runs.
        if (!lengthOk || h.contentLength < 0) {
            refuse(GateRefusal{400, "text/plain; charset=GBK", QByteArray()});
            return;
        }
        if (const std::optional<GateRefusal> refused = check_(h)) {
            refuse(*refused);
            return;
        }
        // A zero length leaves the state at Head, ready for the next request on the connection.
        bodyLeft_ = h.contentLength;
        state_ = bodyLeft_ > 0 ? State::Body : State::Head;
    }

    void refuse(const GateRefusal &r)
    {
        // Refused is set before dropping, so every later readyRead goes straight to drop().
        state_ = State::Refused;
        // The HTTP server gets nothing more of this connection: what it
        // kept of a request begun is let go, and what came is dropped.
        drop();
        QByteArray out = "HTTP/1.1 " + QByteArray::number(r.status) + ' ' + reasonOf(r.status) + "\r\n";
        out += "Content-Type: " + r.contentType + "\r\n";
        out += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n";
        out += "Connection: close\r\n\r\n";
        out += r.body;
        socket_->write(out);
        socket_->flush();
        // The answer goes out, then the sending side closes; what the
        // client still sends is read and dropped until it closes too.
        QPointer<QTcpSocket> socket(socket_);
        // Shuts down only once every queued byte has been written; the QPointer guards against a
        // socket deleted in the meantime.
        auto closeWrite = [socket] {
            if (socket && socket->bytesToWrite() == 0 && socket->socketDescriptor() >= 0)
                ::shutdown(int(socket->socketDescriptor()), SHUT_WR);
        };
        if (socket_->bytesToWrite() == 0)
            closeWrite();
        else
            connect(socket_, &QTcpSocket::bytesWritten, this, closeWrite);
        // After LingerMs the connection is aborted, whether or not the client has closed.
        QTimer::singleShot(GatedTcpServer::LingerMs, this, [socket] {
            if (socket)
                socket->abort();
        });
    }

    void drop()
    {
        // Committing ends a read transaction the HTTP server left open, so the bytes it peeked
        // count as consumed before the rest is skipped.
        if (socket_->isTransactionStarted())
            socket_->commitTransaction();
        socket_->skip(socket_->bytesAvailable());
    }

    QTcpSocket *socket_;
    const GatedTcpServer::Check check_;
    State state_ = State::Head;
    QByteArray head_;
    qint64 bodyLeft_ = 0;
};

} // namespace

GatedTcpServer::GatedTcpServer(Check check, QObject *parent) : QTcpServer(parent), check_(std::move(check)) {}

void GatedTcpServer::incomingConnection(qintptr handle)
{
    // A descriptor that cannot be taken over leaves the connection unserved; the socket is deleted
    // at once.
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(handle)) {
        delete socket;
        return;
    }
    // The Gate connects to readyRead before the socket is queued for the HTTP server, so its slot
    // runs first; as the socket's child it is deleted with it.
    new Gate(socket, check_);
    addPendingConnection(socket);
}
