#pragma once
// The query server over HTTP on 127.0.0.1.
//
// Addresses:
//   /dbserver/QueryServer[_wrmo|_pelq]?QueryNum=<code>&...  queries by code
//   /dbserver/<service>[_wrmo|_pelq]?...                      service URLs
//   /dbserver/up/zu/checkver.txt                              the current build
//   /dbserver/up/zu/Morvek.exe[.sha256]                       the offered program, its digest
//                                                             (standin/updateoffer.h)
//   /standin/control?op=...                                   test controls, answered
//                                                             only with --test-control
// Every request's head is looked at before its body is read
// (standin/requestgate.h): a body past its bound, and a post to "updata"
// whose credentials do not check out, are refused unread.
// Query parameters are percent-encoded GBK. Every query and service that
// needs a user checks "UserName"/"PassWord" (DES-hex, as the client sends
// them). Replies are GBK XML or GBK text.
//
// The dispatch is table-driven: queries by code (`addQuery`), services by
// path name (`addService`), uploads posted to "updata" by their
// <head><type> (`addUpload`), and the settings the login hands out
// (`addSetting`). An unknown query code gets an empty "Root" reply.
//
// Before a handler runs, the request is checked against the service's rules
// (standin/rules.h): credentials, level and codes of the query code, service
// or upload type. A name the rules do not list is refused, whatever its
// handler says; a refused request gets "Root" with "resultCode" 0 and "msg"
// (Kind::Xml and uploads) or a 403 whose GBK text body says why
// (Kind::Text). The handler finds
// the user's reach in `QueryRequest::reach`.

#include "standin/rules.h"
#include "standin/store.h"
#include "standin/wire.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QHttpServer;
class QUrl;
class QHttpServerRequest;
class QHttpServerResponder;
class QWebSocket;
class Fleet;
class DataServer;
class UpdateOffer;
struct RequestHead;
struct GateRefusal;
struct StandinOptions;

struct QueryRequest {
    QString path;     // "/dbserver/QueryServer_wrmo"
    QString suffix;   // "", "_wrmo" or "_pelq"
    QHash<QString, QString> params; // names lower-cased, values decoded from GBK
    QByteArray body;
    QString source;   // the peer's address: wrong passwords are counted per login and source
    std::optional<StoreUser> user;  // set when the credentials check out
    std::optional<Reach> reach;     // the user's reach, set with `user`

    QString value(const QString &name) const { return params.value(name.toLower()); }
};

// An upload of the update envelope: its type and the parsed document.
struct UploadRequest {
    const QueryRequest *http = nullptr;
    QString type;        // "U002"
    QString xml;         // the decoded envelope
};

class QueryServer : public QObject {
    Q_OBJECT
public:
    enum class Kind { Xml, Text };

    QueryServer(Store &store, Fleet &fleet, DataServer &data, const StandinOptions &options,
                QObject *parent = nullptr);
    ~QueryServer() override;

    // Listens on 127.0.0.1; returns the port (0 on failure).
    quint16 listen(quint16 port);
    // Longest body of a post to "updata", and of any other request; a longer
    // one is refused (413) before it is read.
    static constexpr qint64 MaxUploadBytes = 8 * 1024 * 1024;
    static constexpr qint64 MaxRequestBodyBytes = 1024 * 1024;
    quint16 port() const { return port_; }

    using Handler = std::function<wire::Reply(const QueryRequest &)>;
    using UploadHandler = std::function<wire::Reply(const UploadRequest &)>;

    // `needsUser`: answered only with valid credentials; otherwise the
    // reply is "Root" with "resultCode" 0 and "msg" (Kind::Xml) or a 403
    // saying why (Kind::Text). The rules may ask more: a row that is not open needs
    // credentials whatever `needsUser` says.
    void addQuery(const QString &code, Kind kind, Handler handler, bool needsUser = true);
    void addService(const QString &name, Kind kind, Handler handler, bool needsUser = true);
    void addUpload(const QString &type, UploadHandler handler);
    // A path answered by a handler that writes its own response and may keep
    // the responder to stream (the live video).
    using StreamHandler = std::function<void(const QHttpServerRequest &, QHttpServerResponder &&)>;
    void addStream(const QString &path, StreamHandler handler);
    // A path answered over a WebSocket (the voice talk): the handler takes
    // the connection. An upgrade to a path without a handler is closed.
    using WebSocketHandler = std::function<void(std::unique_ptr<QWebSocket>)>;
    void addWebSocket(const QString &path, WebSocketHandler handler);
    // A setting of the login reply. The value may hold "%addr", "%port" and
    // "%clport"; "%self" is replaced here by this server's own
    // "http://127.0.0.1:<port>" for values the client uses without
    // replacement. Settings named "getaddrurl" may be added several times.
    void addSetting(const QString &name, const QString &value);
    // The settings as the login reply carries them.
    QList<QPair<QString, QString>> settings() const;

    // Handles one request (exposed for the tests of the dispatch).
    wire::Reply handle(const QString &path, const QByteArray &encodedQuery, const QByteArray &body,
                       const QString &source = {});

    Store &store() { return store_; }
    Fleet &fleet() { return fleet_; }
    DataServer &data() { return data_; }
    const StandinOptions &options() const { return opt_; }

    // The refusal of a query or post whose credentials do not check out;
    // `held`: the login is held after too many wrong passwords.
    static wire::Reply failedLogin(bool held = false);
    static inline const QString HeldLoginText = QStringLiteral("登录失败次数过多，请稍后再试");
    // The user of the DES-hex credentials "UserName" and "PassWord" among
    // `params` (names lower-cased) or in an address's query, sent from
    // `source`; none when they are missing or do not check out.
    std::optional<StoreUser> userOf(const QHash<QString, QString> &params, const QString &source,
                                    bool *held = nullptr) const;
    std::optional<StoreUser> userOf(const QUrl &url, const QString &source, bool *held = nullptr) const;
    // Why credentials were refused, as the service tells it.
    static QString loginRefusal(bool held);

private:
    struct Entry {
        Kind kind = Kind::Xml;
        Handler handler;
        bool needsUser = true;
        rules::Channel channel = rules::Channel::Query;
        QString name;
    };
    // The user of the request's "UserName"/"PassWord", with its reach; true
    // when the login is held after too many wrong passwords.
    bool identify(QueryRequest &req) const;
    void onRequest(const QHttpServerRequest &request, QHttpServerResponder &&responder);
    wire::Reply run(const Entry &entry, QueryRequest &req);
    wire::Reply handleUpload(const QueryRequest &req);
    wire::Reply handleControl(const QByteArray &encodedQuery);
    void registerBuiltins();
    // What the gate before the HTTP server refuses on a request's head
    // (standin/requestgate.h): a body past its bound, a post without
    // credentials that check out.
    std::optional<GateRefusal> checkHead(const RequestHead &head) const;

    Store &store_;
    Fleet &fleet_;
    DataServer &data_;
    const StandinOptions &opt_;
    std::unique_ptr<QHttpServer> http_;
    UpdateOffer *updateOffer_; // "up/zu/Morvek.exe" and its digest
    quint16 port_ = 0;
    QHash<QString, Entry> queries_;
    QHash<QString, Entry> services_;
    QHash<QString, UploadHandler> uploads_;
    QHash<QString, StreamHandler> streams_;
    QHash<QString, WebSocketHandler> webSockets_;
    QList<QPair<QString, QString>> settings_;
};
