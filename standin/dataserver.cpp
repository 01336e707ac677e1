#include "standin/dataserver.h"

#include "common/commandrights.h"
#include "common/des.h"
#include "common/gbk.h"
#include "standin/history.h"
#include "standin/options.h"
#include "standin/wire.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>

namespace {

// A client that has not logged in by then is closed.
constexpr int kLoginWaitMs = 120 * 1000;
// Refused logins before the connection is closed (the login itself is
// held after as many wrong passwords in a row, on every way in).
constexpr int kMaxFailedLogins = Store::MaxFailedLogins;
// Fleet lines are skipped for a client while this much is waiting to be sent.
constexpr qint64 kMaxBacklog = 8 * 1024 * 1024;

constexpr auto kMask = "******";

// Longest text of one field of a "CS_INFO" line: the posts store none longer,
// and a text stored otherwise is cut, so that a line, whatever it holds,
// stays within what a client reads (26 fields of at most two bytes a
// character in GBK are far below DataServer::MaxLineBytes).
constexpr qsizetype kMaxInfoField = 1000;
static_assert(26 * (2 * kMaxInfoField + 1) + 64 < DataServer::MaxLineBytes);

QString infoField(const QString &text)
{
    return wire::field(text.left(kMaxInfoField));
}

// The credential fields of a login-type payload replaced for the record.
QString maskedCredentials(const QStringList &fields)
{
    QStringList f = fields;
    if (f.size() > 1)
        f[1] = QLatin1String(kMask);
    return f.join(QLatin1Char(','));
}

} // namespace

DataServer::DataServer(Store &store, Fleet &fleet, const StandinOptions &options, QObject *parent)
    : QObject(parent), store_(store), fleet_(fleet), opt_(options)
{
    connect(&server_, &QTcpServer::newConnection, this, &DataServer::onNewConnection);
    connect(&fleet_, &Fleet::lineReady, this, &DataServer::deliver);

    addHandler(QStringLiteral("CS_CONTEST"),
               [this](DataSession &s, const QString &) { write(s, QStringLiteral("CS_CONTEST")); }, false);
    addHandler(QStringLiteral("CS_RELOGIN"),
               [this](DataSession &s, const QString &p) { login(s, p.split(QLatin1Char(',')), LoginKind::Relogin); },
               false);
    addHandler(QStringLiteral("CS_LOGINGETINFO"),
               [this](DataSession &s, const QString &p) { login(s, p.split(QLatin1Char(',')), LoginKind::Reload); },
               false);
    // The client names itself; nothing depends on it.
    addHandler(QStringLiteral("CS_GETLOGINUSER"), [](DataSession &, const QString &) {});
}

DataServer::~DataServer()
{
    stop();
}

void DataServer::addHandler(const QString &name, Handler handler, bool needsLogin)
{
    handlers_.insert(name, Entry{std::move(handler), needsLogin});
}

bool DataServer::start(quint16 port)
{
    if (server_.isListening())
        return true;
    const quint16 wanted = port_ != 0 ? port_ : port;
    if (!server_.listen(QHostAddress::LocalHost, wanted)) {
        std::fprintf(stderr, "standin: data port %u: %s\n", unsigned(wanted),
                     qPrintable(server_.errorString()));
        return false;
    }
    port_ = server_.serverPort();
    return true;
}

void DataServer::stop()
{
    server_.close();
    const auto sockets = sessions_.keys();
    for (QTcpSocket *socket : sockets)
        drop(socket);
}

int DataServer::loggedInCount() const
{
    int n = 0;
    for (const DataSession *s : sessions_)
        n += s->loggedIn ? 1 : 0;
    return n;
}

QList<StoreUser> DataServer::loggedInUsers() const
{
    QList<StoreUser> out;
    QSet<int> seen;
    for (const DataSession *s : sessions_)
        if (s->loggedIn && !seen.contains(s->user.id)) {
            seen.insert(s->user.id);
            out.append(s->user);
        }
    return out;
}

int DataServer::sendToUser(const QString &login, const QString &line)
{
    int n = 0;
    for (DataSession *s : std::as_const(sessions_))
        if (s->loggedIn && s->user.login == login) {
            write(*s, line);
            ++n;
        }
    return n;
}

int DataServer::endSessionsOf(int userId)
{
    QList<QTcpSocket *> ended;
    for (auto it = sessions_.cbegin(); it != sessions_.cend(); ++it)
        if (it.value()->loggedIn && it.value()->user.id == userId)
            ended << it.key();
    for (QTcpSocket *socket : std::as_const(ended))
        drop(socket);
    return int(ended.size());
}

void DataServer::readReach(DataSession &s)
{
    s.reach = rules::reachOf(store_, s.user);
    s.reachRevision = store_.recordsRevision();
}

const Reach &DataServer::reachOf(DataSession &s)
{
    if (s.loggedIn && s.reachRevision != store_.recordsRevision())
        readReach(s);
    return s.reach;
}

void DataServer::log(const QString &text) const
{
    if (!opt_.quiet)
        std::fprintf(stderr, "standin: %s\n", text.toLocal8Bit().constData());
}

void DataServer::onNewConnection()
{
    while (QTcpSocket *socket = server_.nextPendingConnection()) {
        auto *s = new DataSession;
        s->socket = socket;
        sessions_.insert(socket, s);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { drop(socket); });
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(kLoginWaitMs, this, [this, guard] {
            if (!guard)
                return;
            DataSession *s = sessions_.value(guard.data());
            if (s && !s->loggedIn)
                drop(guard.data());
        });
        log(QStringLiteral("data connection from port %1").arg(socket->peerPort()));
    }
}

void DataServer::drop(QTcpSocket *socket)
{
    DataSession *s = sessions_.take(socket);
    if (!s)
        return;
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    log(QStringLiteral("data connection closed%1")
            .arg(s->loggedIn ? QStringLiteral(" (%1)").arg(s->user.login) : QString()));
    delete s;
}

void DataServer::onReadyRead(QTcpSocket *socket)
{
    // The session can go away while its lines are handled (a refused login
    // closes it), so it is looked up again for every line.
    DataSession *s = sessions_.value(socket);
    if (!s)
        return;
    s->buffer += socket->readAll();
    qsizetype start = 0;
    while (true) {
        const qsizetype nl = s->buffer.indexOf('\n', start);
        if (nl < 0)
            break;
        QByteArray line = s->buffer.mid(start, nl - start);
        start = nl + 1;
        if (s->discarding) {
            // The end of a line that was already too long: drop it.
            s->discarding = false;
            continue;
        }
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty() || line.size() > MaxLineBytes)
            continue;
        handleLine(*s, line);
        s = sessions_.value(socket);
        if (!s)
            return;
    }
    s->buffer.remove(0, start);
    if (s->buffer.size() > MaxLineBytes) {
        s->buffer.clear();
        s->discarding = true;
    }
}

void DataServer::handleLine(DataSession &s, const QByteArray &raw)
{
    const QString line = gbk::decode(raw);
    if (line.startsWith(QLatin1Char('$'))) {
        // "$VJQ,LOGIN,<user>,<password>,<version>"
        const QStringList parts = line.split(QLatin1Char(','));
        if (parts.size() >= 2 && parts.at(1).trimmed().compare(QLatin1String("LOGIN"), Qt::CaseInsensitive) == 0) {
            const QStringList fields = parts.mid(2);
            store_.queueReceived(QString(), parts.mid(0, 2).join(QLatin1Char(',')) + QLatin1Char(',')
                                               + maskedCredentials(fields));
            login(s, fields, LoginKind::Login);
        }
        return;
    }

    const qsizetype blank = line.indexOf(QLatin1Char(' '));
    const QString name = blank < 0 ? line : line.left(blank);
    const QString payload = blank < 0 ? QString() : line.mid(blank + 1);
    const bool credentials = name == QLatin1String("CS_RELOGIN") || name == QLatin1String("CS_LOGINGETINFO");

    if (s.loggedIn || credentials) {
        const QString first = payload.section(QLatin1Char(','), 0, 0).trimmed();
        const QString terminalId = fleet_.find(first) ? first : QString();
        store_.queueReceived(terminalId, credentials
                                             ? name + QLatin1Char(' ') + maskedCredentials(payload.split(QLatin1Char(',')))
                                             : line);
    }

    // The line is handled with the reach the records give now: a company
    // moved into or out of the user's tree since the login counts at once.
    reachOf(s);
    const auto it = handlers_.constFind(name);
    if (it == handlers_.constEnd()) {
        if (s.loggedIn && terminal::isCommand(name))
            answerCommand(s, name, payload);
        return; // otherwise not a line this server acts on; recorded above when logged in
    }
    if (it->needsLogin && !s.loggedIn)
        return;
    it->handler(s, payload);
}

bool DataServer::answerCommand(DataSession &s, const QString &name, const QString &payload,
                               TerminalAnswer *answered)
{
    // A terminal the user does not reach (another company's, or for a
    // monitoring operator one not assigned to it) counts as unknown.
    const QString tid = terminal::addressedTerminal(name, payload);
    const Fleet::Vehicle *v = tid.isEmpty() ? nullptr : fleet_.find(tid);
    const bool seen = v && s.reaches(v->rec);
    // A terminal the user does not see is unknown to him, whatever his
    // codes; nothing is carried out for it.
    if ((tid.isEmpty() || seen) && !rules::mayCommand(s.reach, name, payload)) {
        write(s, QStringLiteral("SC_REPLAY ") + (seen ? v->rec.terminalId + QLatin1Char(',') : QString())
                     + cmdrights::Refusal);
        log(QStringLiteral("command %1 of %2 refused: no right").arg(name, s.user.login));
        return false;
    }
    const TerminalAnswer a = fleet_.answerCommand(name, payload, seen ? tid : QString());
    // The operation log names the command and the vehicle, never the payload
    // (some commands carry the login password).
    if (seen)
        store_.history().recordOperation(s.user, name, v->rec.plate, QDateTime::currentDateTime(), v->rec.terminalId);
    for (const QString &line : a.lines)
        write(s, line);
    if (answered) {
        *answered = a;
        answered->carriedOut = a.carriedOut && seen;
    }
    return true;
}

void DataServer::login(DataSession &s, const QStringList &fields, LoginKind kind)
{
    std::optional<StoreUser> user;
    bool held = false;
    if (fields.size() >= 2) {
        const QString login = DecryptHex(fields.at(0).trimmed());
        const QString password = DecryptHex(fields.at(1).trimmed());
        // A connection logged in as this login proved its password: what
        // others guess does not hold it out.
        if (s.loggedIn && login == s.user.login)
            user = store_.recheck(login, password);
        if (!user)
            user = store_.authenticate(login, password, s.socket->peerAddress().toString(), &held);
    }
    if (!user) {
        s.loggedIn = false;
        ++s.failedLogins;
        write(s, held ? QStringLiteral("CS_LOGINREPLAY 0,0,登录失败次数过多，请稍后再试")
                      : QStringLiteral("CS_LOGINREPLAY 0,0,用户名或密码错误"));
        log(QStringLiteral("data login refused"));
        if (s.failedLogins >= kMaxFailedLogins)
            s.socket->disconnectFromHost();
        return;
    }
    s.loggedIn = true;
    s.failedLogins = 0;
    s.user = *user;
    const QList<StoreCompany> companies = store_.companies();
    readReach(s);
    write(s, QStringLiteral("CS_LOGINREPLAY 2,%1,%2").arg(user->level).arg(user->id));
    if (kind != LoginKind::Relogin)
        sendCompaniesAndVehicles(s, companies);
    log(QStringLiteral("data login %1 (%2)")
            .arg(user->login,
                 kind == LoginKind::Login ? QStringLiteral("login")
                                          : kind == LoginKind::Relogin ? QStringLiteral("re-login") : QStringLiteral("reload")));
}

void DataServer::sendCompaniesAndVehicles(DataSession &s, const QList<StoreCompany> &companies)
{
    QHash<int, const StoreCompany *> byId;
    QByteArray out;
    for (const StoreCompany &c : companies) {
        byId.insert(c.id, &c);
        if (!s.sees(c.id))
            continue;
        const QStringList f = {QString::number(c.id), QString::number(c.parentId), infoField(c.name),
                               infoField(c.extra)};
        out += gbk::encode(QStringLiteral("CS_INFO ") + f.join(QLatin1Char(','))) + "\r\n";
    }
    for (const Fleet::Vehicle &fv : fleet_.vehicles()) {
        const StoreVehicle &v = fv.rec;
        if (!s.reaches(v))
            continue;
        const StoreCompany *c = byId.value(v.companyId);
        const QStringList f = {
            QString::number(v.companyId),
            QString::number(c ? c->parentId : 0),
            infoField(c ? c->name : QString()),
            QString::number(v.id),
            infoField(v.plate),
            infoField(v.sim),
            infoField(v.terminalId),
            v.gpsTime.isValid() ? Fleet::lineTime(v.gpsTime) : QString(),
            QString::number(fv.speed, 'f', 1),
            QString::number(int(fv.heading) % 360),
            QString::number(v.mileage, 'f', 1),
            QString::number(v.cameraCount),
            infoField(v.phone),
            QString::number(v.lon, 'f', 6),
            QString::number(v.lat, 'f', 6),
            infoField(v.driver),
            QString::number(v.voice),
            infoField(v.ownerName),
            infoField(v.ownerPhone),
            infoField(v.speedLimit),
            infoField(v.route),
            infoField(v.info),
            infoField(v.city),
            infoField(v.videoNo),
            infoField(v.installDate),
            infoField(v.remark),
        };
        out += gbk::encode(QStringLiteral("CS_INFO ") + f.join(QLatin1Char(','))) + "\r\n";
    }
    out += "CS_LOGINEND\r\n";
    s.socket->write(out);
}

void DataServer::write(DataSession &s, const QString &line)
{
    const QByteArray bytes = gbk::encode(line);
    if (bytes.size() > MaxLineBytes) {
        // No client reads it: a longer line is dropped on the way in.
        log(QStringLiteral("line of %1 bytes not sent").arg(bytes.size()));
        return;
    }
    s.socket->write(bytes + "\r\n");
}

void DataServer::deliver(const FleetLine &line)
{
    for (DataSession *s : std::as_const(sessions_)) {
        if (!s->loggedIn || !reachOf(*s).reachesVehicle(line.vehicleId, line.companyId))
            continue;
        if (s->socket->bytesToWrite() > kMaxBacklog)
            continue; // the client lags: skip fleet lines until it catches up
        s->socket->write(line.bytes);
    }
}

int DataServer::sendLine(const QString &line, const QString &terminalId)
{
    const Fleet::Vehicle *v = terminalId.isEmpty() ? nullptr : fleet_.find(terminalId);
    if (!terminalId.isEmpty() && !v)
        return 0;
    const QByteArray bytes = gbk::encode(line) + "\r\n";
    if (bytes.size() > MaxLineBytes + 2)
        return 0; // no client would read it
    int n = 0;
    for (DataSession *s : std::as_const(sessions_)) {
        if (!s->loggedIn || (v && !reachOf(*s).reachesVehicle(v->rec)))
            continue;
        s->socket->write(bytes);
        ++n;
    }
    return n;
}
