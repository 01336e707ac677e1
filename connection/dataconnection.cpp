/*
 * Connects to the data server, cuts and queues received lines, drains them in timed batches, and
 * keeps the session alive with a keep-alive, a watchdog and a randomized reconnect back-off.
 * Reconnect makes a fresh socket and remembers a first line that onConnected sends. onReadyRead
 * feeds the framer, which hands each complete line to QueueReceivedLine, and DispatchTick empties
 * that queue into the dispatcher. The socket handlers, the watchdog and RetryTick share session_,
 * lineOnConnect_, statusOnConnect_ and nextRetryMs_. So failPendingLine, scheduleRetry and
 * resetRetry decide how a failure is reported and when the next attempt comes.
 */
#include "connection/dataconnection.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTcpSocket>

#include "common/des.h"
#include "common/gbk.h"
#include "common/globals.h"
#include "common/services.h"
#include "connection/vehiclestore.h"

namespace {
// Used by reportClosed both for a line sent on a closed socket and for a first line whose
// connection attempt failed.
const QString kClosedText = QStringLiteral("连接已经断开系统将再次尝试连接！");
const QString kStatusNormal = QStringLiteral("状态：正常");
} // namespace

DataConnection::DataConnection(VehicleStore &store, QObject *parent)
    : QObject(parent), store_(store), dispatcher_(store, session_)
{
    // The dispatcher's handlers send and report only through these hooks, and each hook leads back
    // into SendCmd or one of this object's signals.
    DispatchHooks &h = dispatcher_.Hooks();
    h.sendCmd = [this](const QString &line) { return SendCmd(line); };
    h.addInfoMessage = [this](const QString &title, const QString &text) { emit infoMessage(title, text); };
    h.appendLog = [this](const QString &line) { emit logLine(line); };
    h.setStatusText = [this](const QString &text) { emit statusText(text); };
    h.loginReplied = [this] { emit loginReplied(); };

    dispatchTimer_.setInterval(2);
    connect(&dispatchTimer_, &QTimer::timeout, this, &DataConnection::DispatchTick);
    keepAlive_.setInterval(60000);
    connect(&keepAlive_, &QTimer::timeout, this, &DataConnection::KeepAliveTick);
    watchdog_.setInterval(30000);
    connect(&watchdog_, &QTimer::timeout, this, &DataConnection::WatchdogTick);
    // Only the watchdog runs from construction on; WatchdogTick returns at once while not logged
    // in, so a login need not start it.
    watchdog_.start();
    connectTimer_.setSingleShot(true);
    connect(&connectTimer_, &QTimer::timeout, this, &DataConnection::onConnectTimeout);
    retryTimer_.setSingleShot(true);
    connect(&retryTimer_, &QTimer::timeout, this, &DataConnection::RetryTick);
}

DataConnection::~DataConnection()
{
    dispatchTimer_.stop();
    keepAlive_.stop();
    watchdog_.stop();
    connectTimer_.stop();
    retryTimer_.stop();
    if (socket_) {
        // Disconnecting first keeps the disconnected signal that abort may emit from reaching
        // onDisconnected while this object is being destroyed.
        socket_->disconnect(this);
        socket_->abort();
        delete socket_.data();
    }
}

bool DataConnection::IsConnected() const
{
    return socket_ && socket_->state() == QAbstractSocket::ConnectedState;
}

bool DataConnection::isConnecting() const
{
    return socket_
        && (socket_->state() == QAbstractSocket::HostLookupState
            || socket_->state() == QAbstractSocket::ConnectingState);
}

void DataConnection::reportClosed() { emit infoMessage(QStringLiteral("错误"), kClosedText); }

bool DataConnection::SendCmd(const QString &line)
{
    if (!IsConnected()) {
        reportClosed();
        return false;
    }
    if (line.contains(u'\r') || line.contains(u'\n'))
        return false;
    QByteArray data = gbk::encode(line);
    data.append("\r\n", 2);
    const qint64 written = socket_->write(data);
    if (written != data.size())
        return false;
    socket_->flush();
    return true;
}

void DataConnection::CloseSocket()
{
    connectTimer_.stop();
    lineOnConnect_.clear();
    statusOnConnect_ = false;
    framer_.reset();
    if (!socket_)
        return;
    // The pointer is cleared before abort, and deleteLater is used because this can run inside a
    // slot the socket itself emitted.
    QTcpSocket *s = socket_.data();
    socket_.clear();
    s->disconnect(this);
    s->abort();
    s->deleteLater();
}

void DataConnection::Reconnect(const QString &host, int port, const QString &lineOnConnect)
{
    // The counter counts from the last BeginLogin, so the first attempt after it is shown as
    // attempt 1.
    session_.LoginState = -1;
    ++session_.ReconnectCount;
    session_.LastReconnectAttempt = svc::now();
    CloseSocket();
    emit statusText(QStringLiteral("状态：连接已断开，正在尝试第 ") + QString::number(session_.ReconnectCount)
                    + QStringLiteral(" 次连接"));

    auto *s = new QTcpSocket(this);
    socket_ = s;
    lineOnConnect_ = lineOnConnect;
    connect(s, &QTcpSocket::connected, this, &DataConnection::onConnected);
    connect(s, &QTcpSocket::readyRead, this, &DataConnection::onReadyRead);
    connect(s, &QTcpSocket::disconnected, this, &DataConnection::onDisconnected);
    connect(s, &QTcpSocket::errorOccurred, this, &DataConnection::onSocketError);

    // Lines of the old connection that were not dispatched yet are dropped.
    receivedLines_.clear();
    // The keep-alive starts before the connection exists; KeepAliveTick sends only while
    // connected.
    keepAlive_.start();

    // An unusable host or port fails at once, like a refused attempt: the waiting first line is
    // reported, and a retry is scheduled when logged in.
    if (host.isEmpty() || port <= 0 || port > 65535) {
        failPendingLine();
        scheduleRetry();
        return;
    }
    // A timeout of zero or less leaves the attempt to the socket's own timing.
    if (connectTimeoutMs_ > 0)
        connectTimer_.start(connectTimeoutMs_);
    s->connectToHost(host, quint16(port));
}

// Both onSocketError and onDisconnected call this for one failure; because the line is cleared on
// the first call, the closed text is reported only once.
void DataConnection::failPendingLine()
{
    connectTimer_.stop();
    statusOnConnect_ = false;
    if (lineOnConnect_.isEmpty())
        return;
    lineOnConnect_.clear();
    reportClosed();
}

void DataConnection::onConnected()
{
    connectTimer_.stop();
    emit connected();
    if (statusOnConnect_) {
        statusOnConnect_ = false;
        emit statusText(kStatusNormal);
    }
    if (!lineOnConnect_.isEmpty()) {
        // The line is cleared before sending, so a send that fails is reported once and never sent
        // again by a later connection.
        const QString line = lineOnConnect_;
        lineOnConnect_.clear();
        SendCmd(line);
    }
}

QString DataConnection::TooLongLineText(QByteArrayView start, qsizetype size)
{
    QString head = gbk::decode(start.data(), start.size());
    // The start may end inside a character.
    while (head.endsWith(QChar::ReplacementCharacter))
        head.chop(1);
    // Control characters become spaces, so the log entry stays on one line.
    for (QChar &c : head)
        if (c.unicode() < 0x20)
            c = QLatin1Char(' ');
    return QStringLiteral("收到的数据行过长（%1字节，超过%2字节），已丢弃：%3…")
        .arg(size)
        .arg(LineFramer::MaxLineBytes)
        .arg(head);
}

void DataConnection::onReadyRead()
{
    QTcpSocket *s = socket_.data();
    if (!s)
        return;
    const QByteArray chunk = s->readAll();
    bool gotLine = false;
    // One chunk may yield several lines or none; lines are only queued here, and DispatchTick
    // handles them later.
    framer_.feed(
        chunk.constData(), chunk.size(),
        [this, &gotLine](QByteArrayView line) {
            QueueReceivedLine(gbk::decode(line.data(), line.size()));
            gotLine = true;
        },
        [this](QByteArrayView start, qsizetype size) { emit logLine(TooLongLineText(start, size)); });
    // The server answers: a later drop is tried again quickly.
    if (gotLine)
        resetRetry();
}

void DataConnection::onDisconnected()
{
    // The framer is reset, so bytes left from the closed connection are not joined to the first
    // line of the next one.
    framer_.reset();
    failPendingLine();
    emit disconnected();
    scheduleRetry();
}

void DataConnection::onSocketError()
{
    QTcpSocket *s = socket_.data();
    if (!s)
        return;
    // Connecting failed, or the connection broke while receiving: the
    // socket is closed and the watchdog takes over.
    if (s->state() != QAbstractSocket::ConnectedState)
        failPendingLine();
    // The socket may already be unconnected when the error arrives; it is aborted only otherwise.
    if (s->state() != QAbstractSocket::UnconnectedState)
        s->abort();
    scheduleRetry();
}

void DataConnection::onConnectTimeout()
{
    // The timer can fire just as the socket connects; the state check keeps a live connection.
    if (socket_ && socket_->state() != QAbstractSocket::ConnectedState) {
        failPendingLine();
        socket_->abort();
        scheduleRetry();
    }
}

QString DataConnection::CredentialFields()
{
    return EncryptHex(g::LoginUser) + u',' + EncryptHex(g::LoginPassword) + u','
        + QString::fromLatin1(g::ClientVersion) + u'.' + QString::number(g::ClientBuild);
}

QString DataConnection::LoginLine() { return QStringLiteral("$VJQ,LOGIN,") + CredentialFields(); }

void DataConnection::BeginLogin()
{
    // resetRetry makes the first drop after a new login wait the first step again.
    session_.ReconnectCount = 0;
    keepAlive_.stop();
    session_.LoggedIn = false;
    session_.LastContact = QDateTime();
    session_.LastReconnectAttempt = QDateTime();
    g::UserLevel = 0;
    resetRetry();
    CloseSocket();
}

void DataConnection::ConnectAndLogin(const QString &user, const QString &password)
{
    g::LoginUser = user;
    g::LoginPassword = password;
    session_.LoggedIn = false;
    Reconnect(g::ServerHost, g::DataPort, LoginLine());
}

void DataConnection::SwitchUser()
{
    g::LoginUser.clear();
    g::LoginPassword.clear();
    BeginLogin();
    session_.ParamQueryPending = false;
    // The queue is dropped and the dispatch timer stopped here, so no line of the old user reaches
    // the store after it is cleared.
    receivedLines_.clear();
    dispatchTimer_.stop();
    store_.Clear();
    g::ServerSettings.clear();
}

void DataConnection::ReloadAllInfo()
{
    // The store starts reloading before the reconnect, so the lines of the reload find it ready.
    // The back-off still works because LoggedIn is untouched.
    store_.BeginReload();
    Reconnect(g::ServerHost, g::DataPort, QStringLiteral("CS_LOGINGETINFO ") + CredentialFields());
}

void DataConnection::Shutdown()
{
    dispatchTimer_.stop();
    keepAlive_.stop();
    watchdog_.stop();
    retryTimer_.stop();
    CloseSocket();
}

void DataConnection::QueueReceivedLine(const QString &line)
{
    if (line.isEmpty())
        return;
    receivedLines_.append(line);
    if (!dispatchTimer_.isActive())
        dispatchTimer_.start();
}

void DataConnection::DispatchTick()
{
    QElapsedTimer elapsed;
    elapsed.start();
    // The budget is checked after each line, so each tick dispatches at least one line even with a
    // budget of 0.
    const qint64 budgetNs = qint64(dispatchBudgetMs_) * 1000000;
    // The lines of one tick share one time of receipt.
    const QDateTime outer = dispatcher_.BeginBatch(svc::now());
    QString line;
    while (receivedLines_.takeFirst(line)) {
        dispatcher_.DispatchServerLine(line);
        if (elapsed.nsecsElapsed() >= budgetNs)
            break;
    }
    dispatcher_.EndBatch(outer);
    // Changes are flushed once per tick rather than once per line.
    store_.FlushChanges();
    // While lines remain the timer keeps running, so the event loop runs between ticks 2 ms apart.
    if (receivedLines_.isEmpty())
        dispatchTimer_.stop();
}

void DataConnection::KeepAliveTick()
{
    if (IsConnected())
        SendCmd(QStringLiteral("CS_CONTEST"));
}

void DataConnection::WatchdogTick()
{
    if (!session_.LoggedIn)
        return;
    // A tick run directly while the watchdog is stopped leaves it stopped. Otherwise the restart
    // counts the next interval from the end of this tick.
    const bool wasActive = watchdog_.isActive();
    watchdog_.stop();
    const QDateTime now = svc::now();
    const auto relogin = [] { return QStringLiteral("CS_RELOGIN ") + CredentialFields(); };
    if (IsConnected()) {
        // A forgotten contact time skips the check. With a limit of 120 s, a contact 121000 ms old
        // exceeds 120000 and forces a reconnect.
        if (session_.LastContact.isValid()
            && session_.LastContact.msecsTo(now) > qint64(SilenceLimitSeconds) * 1000) {
            session_.LastContact = QDateTime();
            Reconnect(g::ServerHost, g::DataPort, relogin());
            // Set after Reconnect, because Reconnect's CloseSocket clears it; onConnected then
            // shows the normal status.
            statusOnConnect_ = true;
        }
        // After a forced reconnect the new socket is not yet connected, so the normal status is
        // shown only when the old connection stayed.
        if (IsConnected())
            emit statusText(kStatusNormal);
    } else {
        // A closed socket with nothing under way or waiting (the server sent
        // "SC_OK" after a drop, say): the back-off takes it from here.
        scheduleRetry();
    }
    if (wasActive)
        watchdog_.start();
}

void DataConnection::scheduleRetry()
{
    // One drop can raise both an error and a disconnect; this guard lets only the first of them
    // schedule a wait.
    if (!session_.LoggedIn || retryTimer_.isActive() || IsConnected() || isConnecting())
        return;
    // Anywhere in the upper half of the step: never later than the step,
    // and spread over half of it between clients.
    const int spread = nextRetryMs_ / 2;
    // Worked steps with the defaults: a step of 2000 waits 1000..2000 ms and the next step is
    // 4000. A step of 4000 waits 2000..4000 and the next is 8000. From then on each wait is
    // 4000..8000.
    retryTimer_.start(nextRetryMs_ - int(QRandomGenerator::global()->bounded(spread + 1)));
    nextRetryMs_ = qMin(nextRetryMs_ * 2, maxRetryMs_);
}

void DataConnection::resetRetry()
{
    retryTimer_.stop();
    nextRetryMs_ = firstRetryMs_;
}

void DataConnection::RetryTick()
{
    // Stopped explicitly, so PendingRetryMs reports nothing pending even when this tick is run
    // directly.
    retryTimer_.stop();
    if (!session_.LoggedIn || IsConnected() || isConnecting())
        return;
    // The contact time restarts at this attempt, so the watchdog's silence limit is not measured
    // from a contact before the drop.
    session_.LastContact = svc::now();
    emit statusText(QStringLiteral("状态：与服务器断开连接，尝试连接..."));
    Reconnect(g::ServerHost, g::DataPort, QStringLiteral("CS_RELOGIN ") + CredentialFields());
    statusOnConnect_ = true;
}

void DataConnection::SetRetryDelays(int firstMs, int maxMs)
{
    // The first step is at least 1 ms, the longest step is never below the first, and the next
    // wait starts over from the first.
    firstRetryMs_ = qMax(1, firstMs);
    maxRetryMs_ = qMax(firstRetryMs_, maxMs);
    nextRetryMs_ = firstRetryMs_;
}

void DataConnection::SetDispatchInterval(int ms) { dispatchTimer_.setInterval(ms); }

void DataConnection::SetKeepAliveInterval(int ms)
{
    keepAlive_.setInterval(ms);
}

void DataConnection::SetWatchdogInterval(int ms)
{
    watchdog_.setInterval(ms);
    // A running watchdog is restarted with the new interval; a stopped one stays stopped.
    if (watchdog_.isActive())
        watchdog_.start();
}
