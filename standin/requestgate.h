#pragma once
// What stands before the HTTP server: every request's head is looked at
// before its body is read. A request whose head the service refuses (a body
// past its bound, a post without valid credentials) is answered at once and
// its body is never kept: what still comes is read and dropped until the
// client closes, or at most LingerMs, so that the client gets the answer
// rather than a reset connection.
//
// The gate follows each connection's bytes as they arrive, ahead of the
// HTTP server (its handler of incoming data runs first), one request after
// the other: the head, then as many bytes of body as "Content-Length"
// names. A connection upgraded to a WebSocket is no longer followed.

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QTcpServer>

#include <functional>
#include <optional>

struct RequestHead {
    QByteArray method;
    QByteArray target;  // path and query as sent
    qint64 contentLength = 0;
    bool chunked = false;
    QString source;     // the peer's address
};

// An answer that ends the connection, its body never read.
struct GateRefusal {
    int status = 403;
    QByteArray contentType = "text/plain; charset=GBK";
    QByteArray body;
};

class GatedTcpServer : public QTcpServer {
    Q_OBJECT
public:
    static constexpr int MaxHeadBytes = 64 * 1024;
    static constexpr int LingerMs = 10000;

    using Check = std::function<std::optional<GateRefusal>(const RequestHead &)>;
    explicit GatedTcpServer(Check check, QObject *parent = nullptr);

protected:
    void incomingConnection(qintptr handle) override;

private:
    Check check_;
};
