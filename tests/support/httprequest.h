#pragma once
// One HTTP request to a test's server, waited for: its status and body.

#include "support/httphead.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

struct RawReply {
    int status = 0;
    QByteArray body;
};

// A GET, or a POST of `postBody` (GBK text) when given.
inline RawReply httpRequest(const QString &url, const QByteArray *postBody = nullptr, int timeoutMs = 15000)
{
    QNetworkAccessManager nam;
    QNetworkRequest req{QUrl(url)};
    req.setTransferTimeout(timeoutMs);
    QNetworkReply *reply = nullptr;
    if (postBody) {
        req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("text/html;charset=GBK"));
        reply = nam.post(req, *postBody);
    } else {
        reply = nam.get(req);
    }
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    RawReply r;
    r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    r.body = reply->readAll();
    reply->deleteLater();
    return r;
}

// Request bytes sent as they are over a connection of their own, made from
// `from` (another loopback address stands for another machine), and the
// answer once it is whole or the server has closed. The bytes may be a head
// alone that announces a body: the answer is waited for all the same. No
// answer in time: status 0.
inline RawReply rawHttpExchange(quint16 port, const QByteArray &request,
                                const QHostAddress &from = QHostAddress::LocalHost, int timeoutMs = 15000)
{
    RawReply r;
    QTcpSocket socket;
    if (!socket.bind(from))
        return r;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(timeoutMs))
        return r;
    socket.write(request);
    socket.flush();
    QByteArray in;
    QDeadlineTimer deadline(timeoutMs);
    HttpHead head;
    while (true) {
        in += socket.readAll();
        head = ReadHttpHead(in);
        if (head.wholeIn(in, true) || deadline.hasExpired())
            break;
        if (socket.state() != QAbstractSocket::ConnectedState) {
            in += socket.readAll();
            head = ReadHttpHead(in);
            break;
        }
        socket.waitForReadyRead(int(qBound(qint64(1), deadline.remainingTime(), qint64(200))));
    }
    if (head.size < 0)
        return r;
    r.status = in.left(head.size).split(' ').value(1).toInt();
    r.body = in.mid(head.size, head.length >= 0 ? head.length : -1);
    return r;
}

// A GET of `pathAndQuery` ("/dbserver/...?...") made from `from`.
inline RawReply httpGetFrom(quint16 port, const QString &pathAndQuery, const QHostAddress &from)
{
    return rawHttpExchange(port,
                           "GET " + pathAndQuery.toLatin1() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n",
                           from);
}
