/*
 * Serves the client's HTTP queries on the loopback address. listen puts a gate before the HTTP
 * server that runs checkHead on each request head before its body is read. onRequest then sends a
 * request to the update offer, to a stream handler, or else to handle. handle picks a table entry
 * by query code, service name or upload type, and run or handleUpload checks credentials and rules
 * before the handler answers. The tables are filled at construction by registerBuiltins and the
 * Register functions it calls, and settings() reads port_, so "%self" names the real port only
 * after listen succeeds.
 */
#include "standin/queryserver.h"
#include "standin/statsservices.h"
#include "standin/track.h"

#include "common/des.h"
#include "common/gbk.h"

#include "standin/areas.h"
#include "standin/dataserver.h"
#include "standin/fleet.h"
#include "standin/geo.h"
#include "standin/history.h"
#include "standin/options.h"
#include "standin/fieldbounds.h"
#include "standin/records.h"
#include "standin/requestgate.h"
#include "standin/updateoffer.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QUrl>
#include <QWebSocket>
#include <QXmlStreamReader>

#include <cstdio>

namespace {

// Matches either suffix case-insensitively and cuts its 5 characters: "QueryServer_WRMO" gives
// "QueryServer", with `suffix` set to the lower-case literal "_wrmo" rather than the case that was
// sent.
QString stripSuffix(const QString &name, QString *suffix)
{
    for (const char *s : {"_wrmo", "_pelq"}) {
        if (name.endsWith(QLatin1String(s), Qt::CaseInsensitive)) {
            *suffix = QLatin1String(s);
            return name.left(name.size() - 5);
        }
    }
    // A name without a suffix leaves `suffix` empty, so QueryRequest::suffix is always "", "_wrmo"
    // or "_pelq".
    suffix->clear();
    return name;
}

// UTF-8 plain text, used only by the test controls; the service's own replies are GBK.
wire::Reply controlText(int status, const QString &text)
{
    wire::Reply r;
    r.status = status;
    r.contentType = "text/plain; charset=utf-8";
    r.body = text.toUtf8();
    return r;
}

// The "<type>" of an update envelope ("<Root><head><type>U002</type>...").
QString envelopeType(const QString &xml)
{
    // The type is taken only from inside <head>, with names matched in any case. The result is
    // empty when there is no such element, or when the reader stops on malformed XML, because
    // atEnd() is then true.
    QXmlStreamReader reader(xml);
    bool inHead = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            const QString name = reader.name().toString().toLower();
            if (name == QLatin1String("head"))
                inHead = true;
            else if (inHead && name == QLatin1String("type"))
                return reader.readElementText().trimmed();
        } else if (reader.isEndElement() && reader.name().compare(QLatin1String("head"), Qt::CaseInsensitive) == 0) {
            // Leaving <head> means a later <type> elsewhere in the document is not taken as the
            // envelope type.
            inHead = false;
        }
    }
    return {};
}

} // namespace

QueryServer::QueryServer(Store &store, Fleet &fleet, DataServer &data, const StandinOptions &options,
                         QObject *parent)
    : QObject(parent), store_(store), fleet_(fleet), data_(data), opt_(options), http_(new QHttpServer),
      updateOffer_(new UpdateOffer(options.updateProgramPath, this))
{
    // Every request without a route comes here. Only the paths given to addWebSocket have routes.
    http_->setMissingHandler([this](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
        onRequest(request, std::move(responder));
    });
    connect(http_.get(), &QAbstractHttpServer::newWebSocketConnection, this, [this] {
        // One signal may stand for several connections, so all pending ones are drained.
        while (http_->hasPendingWebSocketConnections()) {
            std::unique_ptr<QWebSocket> ws = http_->nextPendingWebSocketConnection();
            if (!ws)
                continue;
            // Paths are matched exactly and case-sensitively against addWebSocket's keys.
            const auto it = webSockets_.constFind(ws->requestUrl().path());
            if (it == webSockets_.constEnd()) {
                ws->close(QWebSocketProtocol::CloseCodePolicyViolated);
                // The socket leaves the unique_ptr and is deleted later from the event loop, not
                // at the end of this scope.
                ws.release()->deleteLater();
                continue;
            }
            (*it)(std::move(ws));
        }
    });
    // This runs last because addWebSocket, which registration may call, needs http_ to exist
    // already.
    registerBuiltins();
}

QueryServer::~QueryServer() = default;

quint16 QueryServer::listen(quint16 port)
{
    // The gate calls checkHead for each request head, so refusals happen before any body bytes are
    // read.
    auto *server = new GatedTcpServer([this](const RequestHead &head) { return checkHead(head); });
    if (!server->listen(QHostAddress::LocalHost, port)) {
        std::fprintf(stderr, "standin: cannot listen on HTTP port %u\n", unsigned(port));
        delete server;
        return 0;
    }
    http_->bind(server); // the HTTP server owns it
    // port_ holds the port actually bound; settings() builds "%self" from it.
    port_ = server->serverPort();
    return port_;
}

std::optional<GateRefusal> QueryServer::checkHead(const RequestHead &head) const
{
    const QUrl url = QUrl::fromEncoded(head.target);
    // "/dbserver/updata..." in any case gets the 8 MiB bound and every other path gets 1 MiB.
    const bool upload = url.path().startsWith(QLatin1String("/dbserver/updata"), Qt::CaseInsensitive);
    const qint64 bound = upload ? MaxUploadBytes : MaxRequestBodyBytes;
    // A chunked body has no declared length to compare with the bound, so it is refused with 411.
    if (head.chunked)
        return GateRefusal{411, "text/plain; charset=GBK", gbk::encode(QStringLiteral("请求须注明内容长度"))};
    // Example: a Content-Length of 2,000,000 on a query exceeds 1,048,576, so the reply is 413 and
    // its text gives 1024 KB as the limit.
    if (head.contentLength > bound)
        return GateRefusal{413, "text/plain; charset=GBK",
                           gbk::encode(QStringLiteral("提交的内容过大，最多%1 KB").arg(bound / 1024))};
    // The body is still unread here, so the credentials come from the URL's query.
    if (upload) {
        // A post is read only for a user whose credentials check out.
        bool held = false;
        // `held` chooses between the wrong-credentials text and the too-many-attempts text.
        if (!userOf(url, head.source, &held)) {
            const wire::Reply r = failedLogin(held);
            return GateRefusal{r.status, r.contentType, r.body};
        }
    }
    return std::nullopt;
}

void QueryServer::addQuery(const QString &code, Kind kind, Handler handler, bool needsUser)
{
    // Codes are stored upper-cased and handle upper-cases QueryNum, so "q001" finds "Q001". Adding
    // a code again replaces its entry. The name is also what the rules are looked up by.
    queries_.insert(code.toUpper(), Entry{kind, std::move(handler), needsUser, rules::Channel::Query, code.toUpper()});
}

void QueryServer::addService(const QString &name, Kind kind, Handler handler, bool needsUser)
{
    // Service names are stored lower-cased to match handle's lookup of the path name.
    services_.insert(name.toLower(), Entry{kind, std::move(handler), needsUser, rules::Channel::Service, name.toLower()});
}

void QueryServer::addUpload(const QString &type, UploadHandler handler)
{
    // Stored upper-cased, like the envelope type that handleUpload looks up.
    uploads_.insert(type.toUpper(), std::move(handler));
}

void QueryServer::addStream(const QString &path, StreamHandler handler)
{
    // Stream paths are matched exactly and before handle runs, so a stream path never reaches the
    // query tables.
    streams_.insert(path, std::move(handler));
}

void QueryServer::addWebSocket(const QString &path, WebSocketHandler handler)
{
    webSockets_.insert(path, std::move(handler));
    // The HTTP server hands an upgrade over only for a path that has a
    // route; the route answers what is not an upgrade.
    http_->route(path, [](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
        // Only a request to a WebSocket path that lacks an Upgrade header naming websocket gets a
        // 400 here.
        if (request.value("Upgrade").compare("websocket", Qt::CaseInsensitive) != 0)
            responder.write(QHttpServerResponder::StatusCode::BadRequest);
    });
}

void QueryServer::addSetting(const QString &name, const QString &value)
{
    // Settings are appended, so a repeated name stays a separate entry and the login reply keeps
    // them in the order they were added.
    settings_.append({name, value});
}

QList<QPair<QString, QString>> QueryServer::settings() const
{
    const QString self = QStringLiteral("http://127.0.0.1:%1").arg(port_);
    QList<QPair<QString, QString>> out;
    for (const auto &s : settings_)
        out.append({s.first, QString(s.second).replace(QLatin1String("%self"), self)});
    return out;
}

QString QueryServer::loginRefusal(bool held)
{
    return held ? HeldLoginText : QStringLiteral("用户名或密码错误");
}

wire::Reply QueryServer::failedLogin(bool held)
{
    wire::XmlBuilder x;
    x.open(QStringLiteral("Root"))
        .element(QStringLiteral("resultCode"), QStringLiteral("0"))
        .element(QStringLiteral("msg"), loginRefusal(held));
    return wire::Reply::xml(x.text());
}

std::optional<StoreUser> QueryServer::userOf(const QHash<QString, QString> &params, const QString &source,
                                             bool *held) const
{
    // `held` is reset first, so a caller sees false when there is no username to check.
    if (held)
        *held = false;
    const QString user = params.value(QStringLiteral("username"));
    // Without a username the store is not asked at all.
    if (user.isEmpty())
        return std::nullopt;
    // Both values are DES-hex. The keys are "username" and "password" because handle lower-cases
    // parameter names.
    return store_.authenticate(DecryptHex(user), DecryptHex(params.value(QStringLiteral("password"))), source, held);
}

std::optional<StoreUser> QueryServer::userOf(const QUrl &url, const QString &source, bool *held) const
{
    // The raw query goes through the same form parser that handle uses, so parameters decode alike
    // at the gate and in dispatch.
    return userOf(wire::parseForm(url.query(QUrl::FullyEncoded).toLatin1()), source, held);
}

void QueryServer::onRequest(const QHttpServerRequest &request, QHttpServerResponder &&responder)
{
    const QUrl url = request.url();
    // The update offer is checked first, then stream paths, then the table dispatch.
    if (UpdateOffer::isOfferPath(url.path())) {
        updateOffer_->serve(request, std::move(responder));
        return;
    }
    if (const auto it = streams_.constFind(url.path()); it != streams_.constEnd()) {
        (*it)(request, std::move(responder));
        return;
    }
    const wire::Reply reply = handle(url.path(), url.query(QUrl::FullyEncoded).toLatin1(), request.body(),
                                     request.remoteAddress().toString());
    // A reply that sets no content type is sent as "text/plain".
    responder.write(reply.body, reply.contentType.isEmpty() ? QByteArray("text/plain") : reply.contentType,
                    QHttpServerResponder::StatusCode(reply.status));
}

bool QueryServer::identify(QueryRequest &req) const
{
    bool held = false;
    req.user = userOf(req.params, req.source, &held);
    // The reach is computed only for a user who checks out; otherwise req.reach stays empty.
    if (req.user)
        req.reach = rules::reachOf(store_, *req.user);
    return held;
}

wire::Reply QueryServer::run(const Entry &entry, QueryRequest &req)
{
    const bool held = identify(req);
    const std::optional<rules::Requirement> needs = rules::requirement(entry.channel, entry.name);
    // A user is needed when the entry asks for one, when the rules have no row for the name, or
    // when the row is not open. Example: "getposition" is added with needsUser false, yet it is
    // answered without credentials only if its row is open.
    const bool needsUser = entry.needsUser || !needs || !needs->open;
    if (needsUser && !req.user)
        return entry.kind == Kind::Xml ? failedLogin(held) : wire::Reply::refused(403, loginRefusal(held));
    // An open row can be reached with no user, and then the rules receive a null reach.
    const QString refused = rules::refusal(entry.channel, entry.name, req.reach ? &*req.reach : nullptr);
    if (!refused.isEmpty()) {
        if (entry.kind == Kind::Text)
            return wire::Reply::refused(403, refused);
        wire::XmlBuilder x;
        x.open(QStringLiteral("Root"))
            .element(QStringLiteral("resultCode"), QStringLiteral("0"))
            .element(QStringLiteral("msg"), refused);
        return wire::Reply::xml(x.text());
    }
    // The handler is reached only after both the credential check and the rules check pass.
    return entry.handler(req);
}

wire::Reply QueryServer::handle(const QString &path, const QByteArray &encodedQuery, const QByteArray &body,
                               const QString &source)
{
    // The tests' hook: there only when the service was started with it.
    if (path == QLatin1String("/standin/control"))
        return opt_.testControl ? handleControl(encodedQuery) : wire::Reply::error(404);

    static const QString prefix = QStringLiteral("/dbserver/");
    if (!path.startsWith(prefix, Qt::CaseInsensitive))
        return wire::Reply::error(404);
    const QString rest = path.mid(prefix.size());
    // The build number is answered before any credential or rules check.
    if (rest.compare(QLatin1String("up/zu/checkver.txt"), Qt::CaseInsensitive) == 0)
        return wire::Reply::text(QString::number(opt_.updateBuild));

    QueryRequest req;
    req.path = path;
    req.params = wire::parseForm(encodedQuery);
    req.body = body;
    req.source = source;
    // The suffix is removed before names are matched and is kept in req for handlers that need it.
    const QString name = stripSuffix(rest, &req.suffix);

    if (name.compare(QLatin1String("QueryServer"), Qt::CaseInsensitive) == 0) {
        // req.value lower-cases the name, so it reads the parsed "querynum".
        const QString code = req.value(QStringLiteral("QueryNum")).trimmed().toUpper();
        const auto it = queries_.constFind(code);
        if (it == queries_.constEnd())
            return wire::Reply::emptyRoot();
        return run(*it, req);
    }
    // This runs after the suffix is stripped, so "updata_wrmo" is an upload too.
    if (name.compare(QLatin1String("updata"), Qt::CaseInsensitive) == 0)
        return handleUpload(req);
    const auto it = services_.constFind(name.toLower());
    if (it == services_.constEnd())
        return wire::Reply::error(404);
    return run(*it, req);
}

wire::Reply QueryServer::handleUpload(const QueryRequest &reqIn)
{
    // The request is copied because identify writes the user and reach into it.
    QueryRequest req = reqIn;
    const bool held = identify(req);
    // Unlike run, there is no open row here: every upload needs a user.
    if (!req.user)
        return failedLogin(held);

    // The envelope travels as one form field: the text up to the first '='
    // as it is, the rest percent-encoded GBK with '+' for a blank.
    const qsizetype eq = req.body.indexOf('=');
    QString xml;
    if (eq < 0) {
        xml = gbk::decode(req.body);
    } else {
        QByteArray rest = req.body.mid(eq + 1);
        // Each '+' becomes a blank before percent-decoding, so an encoded "%2B" still comes out as
        // a plus.
        rest.replace('+', ' ');
        xml = gbk::decode(req.body.left(eq)) + QLatin1Char('=') + gbk::decode(QByteArray::fromPercentEncoding(rest));
    }
    UploadRequest up;
    up.http = &req;
    up.xml = xml;
    // The type is upper-cased to match the keys stored by addUpload.
    up.type = envelopeType(xml).toUpper();
    const auto it = uploads_.constFind(up.type);
    const auto refuse = [](const QString &msg) {
        wire::XmlBuilder x;
        x.open(QStringLiteral("Root"))
            .element(QStringLiteral("resultCode"), QStringLiteral("0"))
            .element(QStringLiteral("msg"), msg);
        return wire::Reply::xml(x.text());
    };
    // A missing type and an unknown type get different refusal texts.
    if (it == uploads_.constEnd())
        return refuse(up.type.isEmpty() ? QStringLiteral("数据格式错误") : QStringLiteral("不支持的操作"));
    // Dereferencing the reach is valid here because identify sets the reach together with the
    // user.
    const QString refused = rules::refusal(rules::Channel::Upload, up.type, &*req.reach);
    if (!refused.isEmpty())
        return refuse(refused);
    // A text longer than its field is refused before anything is stored.
    if (const QString tooLong = fieldbounds::refusal(up.type, xml); !tooLong.isEmpty())
        return refuse(tooLong);
    // Checking the type, the rules and the field lengths all comes before this call, so a refused
    // post stores nothing.
    const wire::Reply reply = (*it)(up);
    // Whatever the post changed, a reach read before it is stale.
    store_.noteRecordsChanged();
    return reply;
}

wire::Reply QueryServer::handleControl(const QByteArray &encodedQuery)
{
    // Test controls are parsed as UTF-8, not GBK.
    const QHash<QString, QString> p = wire::parseFormUtf8(encodedQuery);
    const QString op = p.value(QStringLiteral("op"));
    const QString tid = p.value(QStringLiteral("tid")).trimmed();
    // The reply is 400 when tid is missing, and otherwise "ok" or 404 depending on the Fleet call.
    // The `!tid.isEmpty() &&` before each call keeps Fleet from being called with an empty tid.
    auto needVehicle = [&](bool ok) {
        if (tid.isEmpty())
            return controlText(400, QStringLiteral("tid missing"));
        return ok ? controlText(200, QStringLiteral("ok")) : controlText(404, QStringLiteral("unknown tid"));
    };
    if (op == QLatin1String("offline"))
        return needVehicle(!tid.isEmpty() && fleet_.goQuiet(tid, p.value(QStringLiteral("secs")).toInt()));
    if (op == QLatin1String("online"))
        return needVehicle(!tid.isEmpty() && fleet_.comeBack(tid));
    if (op == QLatin1String("report"))
        return needVehicle(!tid.isEmpty() && fleet_.reportNow(tid));
    if (op == QLatin1String("alarm"))
        return needVehicle(!tid.isEmpty() && fleet_.raiseAlarm(tid, p.value(QStringLiteral("text"))));
    if (op == QLatin1String("clear"))
        return needVehicle(!tid.isEmpty() && fleet_.clearAlarm(tid, true));
    if (op == QLatin1String("alarms")) {
        QString out;
        // Each line of the reply is the pair's two texts joined by a comma.
        for (const auto &a : fleet_.activeAlarms())
            out += a.first + QLatin1Char(',') + a.second + QLatin1Char('\n');
        return controlText(200, out);
    }
    if (op == QLatin1String("received")) {
        const qint64 since = p.value(QStringLiteral("since")).toLongLong();
        // The reply holds at most 1000 records received after `since`.
        return controlText(200, Store::toJson(store_.receivedSince(since, 1000)));
    }
    if (op == QLatin1String("stop-data")) {
        data_.stop();
        return controlText(200, QStringLiteral("ok"));
    }
    if (op == QLatin1String("start-data")) {
        // A restart reports the port now bound.
        return data_.start(opt_.dataPort) ? controlText(200, QStringLiteral("ok data=%1").arg(data_.port()))
                                          : controlText(500, QStringLiteral("cannot listen"));
    }
    if (op == QLatin1String("send")) {
        const QString line = p.value(QStringLiteral("line"));
        // A line break would let one "send" put more than one line on the wire.
        if (line.isEmpty() || line.contains(QLatin1Char('\r')) || line.contains(QLatin1Char('\n')))
            return controlText(400, QStringLiteral("line missing or holds a line break"));
        // An empty tid is passed to sendLine as it is; only a non-empty unknown tid is refused.
        if (!tid.isEmpty() && !fleet_.find(tid))
            return controlText(404, QStringLiteral("unknown tid"));
        return controlText(200, QStringLiteral("sent %1").arg(data_.sendLine(line, tid)));
    }
    if (op == QLatin1String("status")) {
        return controlText(200, QStringLiteral("data=%1 port=%2 sessions=%3 loggedin=%4 vehicles=%5")
                                    .arg(data_.isListening() ? QStringLiteral("listening") : QStringLiteral("stopped"))
                                    .arg(data_.port())
                                    .arg(data_.sessionCount())
                                    .arg(data_.loggedInCount())
                                    .arg(fleet_.vehicles().size()));
    }
    if (op == QLatin1String("vehicles")) {
        QString out;
        for (const Fleet::Vehicle &v : fleet_.vehicles())
            out += v.rec.terminalId + QLatin1Char(',') + v.rec.plate + QLatin1Char(',')
                + QString::number(v.rec.companyId) + QLatin1Char('\n');
        return controlText(200, out);
    }
    return controlText(400, QStringLiteral("unknown op"));
}

void QueryServer::registerBuiltins()
{
    // Login: the user's settings, or "resultCode" and "msg" for wrong credentials.
    addQuery(QStringLiteral("Q001"), Kind::Xml, [this](const QueryRequest &req) {
        store_.history().recordLogin(*req.user, QStringLiteral("登录"), QStringLiteral("127.0.0.1"),
                                     QDateTime::currentDateTime());
        wire::XmlBuilder x;
        x.open(QStringLiteral("Root")).open(QStringLiteral("Setting"));
        // This goes through settings() so that "%self" is replaced with the bound port.
        for (const auto &s : settings())
            x.element(s.first, s.second);
        return wire::Reply::xml(x.text());
    });

    // The user's right codes, comma-separated.
    addQuery(QStringLiteral("Q020"), Kind::Text, [this](const QueryRequest &req) {
        // Dereferencing the user is valid because this query keeps the default needsUser, so run
        // has already required a user.
        return wire::Reply::text(store_.rights(req.user->id).join(QLatin1Char(',')));
    });

    // Geofences, labels and the area search.
    registerAreaServices(*this);

    // Address lookup: "<lon>,<lat>" to an address text (radius ignored).
    addService(QStringLiteral("getposition"), Kind::Text, [](const QueryRequest &req) {
        bool okLon = false;
        bool okLat = false;
        const double lon = req.value(QStringLiteral("lon")).trimmed().toDouble(&okLon);
        const double lat = req.value(QStringLiteral("lat")).trimmed().toDouble(&okLat);
        // Unparsable coordinates, or coordinates outside ±180 and ±90, get an empty text rather
        // than an error.
        if (!okLon || !okLat || lon < -180 || lon > 180 || lat < -90 || lat > 90)
            return wire::Reply::text(QString());
        return wire::Reply::text(geo::addressOf({lon, lat}));
    }, false);

    // "%addr" and "%port" are left in place for the client to replace.
    const QString base = QStringLiteral("http://%addr:%port/dbserver/");
    const QString addressTemplate = QStringLiteral("getposition?lon=%s&lat=%s&radius=%s");
    addSetting(QStringLiteral("serverurladdr"), base);
    addSetting(QStringLiteral("appname"), opt_.appName);
    addSetting(QStringLiteral("dataserver"), QStringLiteral("%addr:%clport"));
    // Some callers use this value without replacing placeholders, so it
    // names this server directly.
    addSetting(QStringLiteral("updata"), QStringLiteral("%self/dbserver/updata"));
    addSetting(QStringLiteral("updataurl"), base + QStringLiteral("up/zu"));
    addSetting(QStringLiteral("getpositionbyself"), base + addressTemplate);
    addSetting(QStringLiteral("getposition"), base + addressTemplate);
    // The address templates go to the client's template box unchanged.
    addSetting(QStringLiteral("getaddrurl"), QStringLiteral("%self/dbserver/") + addressTemplate);
    // These modules add their own queries, services and uploads to this server's tables.
    track_service::Register(*this);
    stats_service::Register(*this);
    RegisterRecordServices(*this);
}
