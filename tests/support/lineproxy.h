#pragma once
// A loopback TCP proxy in front of the data server, for tests of a server
// that is slow to answer: what the client sends goes on at once; what the
// server sends is passed back, or kept while `hold` is set until release().
// Each connection of the client has its own connection to the server; the
// one closes with the other. Event loop's thread only.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

class LineProxy : public QObject {
public:
    bool hold = false; // keep what the server sends

    explicit LineProxy(quint16 upstreamPort)
        : upstream_(upstreamPort)
    {
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = server_.nextPendingConnection())
                accept(s);
        });
    }
    quint16 port() const { return server_.serverPort(); }
    // What the server sent that is kept, on the connections still open.
    QByteArray held() const
    {
        QByteArray all;
        for (const auto &p : pairs_)
            if (p->client)
                all += p->kept;
        return all;
    }
    // Passes on what was kept; later bytes pass at once.
    void release()
    {
        hold = false;
        for (const auto &p : pairs_)
            if (p->client && !p->kept.isEmpty())
                p->client->write(std::exchange(p->kept, {}));
    }

private:
    struct Pair {
        QPointer<QTcpSocket> client, server;
        QByteArray toServer; // sent before the server's connection was up
        QByteArray kept;
    };

    void accept(QTcpSocket *c)
    {
        auto p = std::make_shared<Pair>();
        pairs_ << p;
        p->client = c;
        auto *u = new QTcpSocket(this);
        p->server = u;
        connect(c, &QTcpSocket::readyRead, this, [p] {
            const QByteArray bytes = p->client->readAll();
            if (p->server && p->server->state() == QAbstractSocket::ConnectedState)
                p->server->write(bytes);
            else
                p->toServer += bytes;
        });
        connect(u, &QTcpSocket::connected, this, [p] { p->server->write(std::exchange(p->toServer, {})); });
        connect(u, &QTcpSocket::readyRead, this, [this, p] {
            const QByteArray bytes = p->server->readAll();
            if (hold || !p->kept.isEmpty())
                p->kept += bytes;
            else if (p->client)
                p->client->write(bytes);
        });
        connect(c, &QTcpSocket::disconnected, this, [p] {
            if (p->server)
                p->server->abort();
            p->client->deleteLater();
        });
        connect(u, &QTcpSocket::disconnected, this, [this, p] {
            // Kept bytes still reach the client when released; it closes then.
            if (p->client && !hold)
                p->client->disconnectFromHost();
            p->server->deleteLater();
        });
        u->connectToHost(QHostAddress::LocalHost, upstream_);
    }

    quint16 upstream_;
    QTcpServer server_;
    QList<std::shared_ptr<Pair>> pairs_;
};
