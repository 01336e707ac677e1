#pragma once
// A loopback HTTP proxy in front of a service, for tests of failing and slow
// answers: every request goes on to the service unchanged, except those whose
// request line holds `match`, which meet `fault` instead: an HTTP 500, an
// HTTP 200 without a body, the connection closed without an answer, or a
// hold until release().
//
// One request per connection, as the client's HTTP helpers make them; the
// service's answer is passed back whole and the connection closed.
// Event loop's thread only.

#include "support/httphead.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>
#include <utility>

class FaultyProxy : public QObject {
public:
    enum class Fault { None, ServerError, EmptyAnswer, Close, Hold };

    QByteArray match;          // part of the request line, e.g. "QueryNum=Q006"
    Fault fault = Fault::None; // what a matching request meets
    QList<QByteArray> targets; // the request targets, in the order they came

    explicit FaultyProxy(quint16 upstreamPort)
        : upstream_(upstreamPort)
    {
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = server_.nextPendingConnection())
                accept(s);
        });
    }
    quint16 port() const { return server_.serverPort(); }
    int held() const { return int(held_.size()); }
    // The held requests whose client still waits for the answer.
    int heldOpen() const
    {
        int open = 0;
        for (const Held &h : held_)
            open += h.client && h.client->state() == QAbstractSocket::ConnectedState;
        return open;
    }
    // The held requests meet `how` now: None passes them on to the service.
    void release(Fault how = Fault::None)
    {
        const QList<Held> held = std::exchange(held_, {});
        for (const Held &h : held)
            if (h.client)
                answer(h.client, h.request, how);
    }

private:
    struct Held {
        QPointer<QTcpSocket> client;
        QByteArray request;
    };

    void accept(QTcpSocket *s)
    {
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        auto buffer = std::make_shared<QByteArray>();
        connect(s, &QTcpSocket::readyRead, this, [this, s, buffer] {
            buffer->append(s->readAll());
            const HttpHead head = ReadHttpHead(*buffer);
            if (!head.wholeIn(*buffer))
                return;
            const QByteArray request = std::exchange(*buffer, {});
            targets << head.target;
            const QByteArray line = request.left(request.indexOf("\r\n"));
            const bool hit = !match.isEmpty() && line.contains(match);
            if (hit && fault == Fault::Hold)
                held_.append({s, request});
            else
                answer(s, request, hit ? fault : Fault::None);
        });
    }

    void answer(QTcpSocket *client, const QByteArray &request, Fault how)
    {
        if (how == Fault::ServerError) {
            client->write("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            client->disconnectFromHost();
            return;
        }
        if (how == Fault::EmptyAnswer) {
            client->write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            client->disconnectFromHost();
            return;
        }
        if (how == Fault::Close) {
            client->disconnectFromHost();
            return;
        }
        // Passed on; the answer goes back once it is whole (its length is
        // known from its header) or the service has closed.
        QPointer<QTcpSocket> c(client);
        auto *up = new QTcpSocket(this);
        auto reply = std::make_shared<QByteArray>();
        auto deliver = [c, up, reply] {
            if (c) {
                c->write(*reply);
                c->disconnectFromHost();
            }
            up->disconnect();
            up->abort();
            up->deleteLater();
        };
        connect(up, &QTcpSocket::connected, up, [up, request] { up->write(request); });
        connect(up, &QTcpSocket::readyRead, up, [up, reply, deliver] {
            reply->append(up->readAll());
            if (ReadHttpHead(*reply).wholeIn(*reply, true))
                deliver();
        });
        connect(up, &QTcpSocket::disconnected, up, deliver);
        connect(up, &QTcpSocket::errorOccurred, up, [deliver](QAbstractSocket::SocketError e) {
            if (e != QAbstractSocket::RemoteHostClosedError)
                deliver(); // the closing itself comes as disconnected()
        });
        up->connectToHost(QHostAddress::LocalHost, upstream_);
    }

    quint16 upstream_;
    QTcpServer server_;
    QList<Held> held_;
};
