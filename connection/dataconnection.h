#pragma once
// The connection to the data server.
//
// One QTcpSocket on the event loop's thread. Received bytes are cut into
// lines at CR LF (LineFramer: empty lines dropped; lines over 64 KB dropped
// and told in the operator log with their size and start),
// decoded from GBK and appended to the received-line queue. A timer drains
// the queue in order: each tick dispatches lines until the queue is empty
// or the tick's time budget is spent, then reports the batched changes of
// the VehicleStore and yields to the event loop. The lines of one tick
// share one time of receipt (svc::now() at the start of the tick). The
// queue is locked for each removal only, and a line is dispatched after the
// lock is released, so a handler that runs a nested event loop never sees
// its own line again.
//
// Timers (intervals settable for tests):
//   dispatcher  2 ms, runs while lines are queued; budget 10 ms per tick.
//   keep-alive  60 s, "CS_CONTEST" while connected; started by Reconnect,
//               stopped when a login starts and by the switch of user.
//   watchdog    30 s, acts only while the session is logged in:
//               - connected, and the last "CS_CONTEST" echo or position line
//                 is more than 120 s old: close, forget the contact time,
//                 reconnect and send "CS_RELOGIN";
//               - not connected, and no attempt under way or waiting:
//                 the reconnect back-off below starts.
//   reconnect   while logged in, a connection that drops or an attempt that
//               fails is tried again after a step of 2 s, then of twice the
//               last step each time, up to 8 s, for as long as the socket
//               stays closed, so that a server that returns is met within
//               8 s whatever the outage; each wait is drawn at random from
//               the upper half of its step, so that the clients a server
//               dropped together do not all come back at once. Each attempt
//               reconnects and sends "CS_RELOGIN". The steps start again at
//               2 s once the server has sent a line.
//
// Connecting does not block: Reconnect starts the attempt and sends the
// given first line once the socket is connected. When the attempt fails
// (refused, time-out) that line is reported as SendCmd reports a closed
// socket.
//
// Reports go out through signals: statusText (first panel of the status
// bar), infoMessage (AddInfoMessage), logLine (operator log only).

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include "connection/dispatcher.h"
#include "connection/dispatchhooks.h"
#include "connection/linequeue.h"

class QTcpSocket;
class VehicleStore;

class DataConnection : public QObject {
    Q_OBJECT
public:
    // The store is the main window's; it must outlive the connection.
    explicit DataConnection(VehicleStore &store, QObject *parent = nullptr);
    ~DataConnection() override;

    VehicleStore &Store() { return store_; }
    SessionState &Session() { return session_; }
    const SessionState &Session() const { return session_; }
    ServerLineDispatcher &Dispatcher() { return dispatcher_; }
    // The dispatcher's hooks; the main window fills those of its windows.
    DispatchHooks &Hooks() { return dispatcher_.Hooks(); }
    ReceivedLineQueue &ReceivedLines() { return receivedLines_; }

    bool LoggedIn() const { return session_.LoggedIn; }
    QDateTime LastContact() const { return session_.LastContact; }
    bool IsConnected() const;

    // Writes one line (GBK) and CR LF when the socket is connected and
    // returns true. On a closed socket it reports "连接已经断开系统将再次
    // 尝试连接！" (title "错误") and returns false. A line holding CR or LF
    // is refused (false, nothing written): it would be read as two lines.
    bool SendCmd(const QString &line);

    // Closes the socket (when open) and connects anew. The login state
    // becomes -1 (the user's level is kept until the server answers again),
    // the attempt counter grows and is shown in the status bar, queued
    // lines not yet dispatched are dropped and the keep-alive starts.
    // `lineOnConnect`, when not empty, is sent as soon as the socket is
    // connected.
    void Reconnect(const QString &host, int port, const QString &lineOnConnect = QString());
    // Closes the socket; a first line still waiting for the connection is
    // dropped.
    void CloseSocket();

    // EncryptHex(LoginUser) + "," + EncryptHex(LoginPassword) + "," + the
    // version ("2018.821"): the fields of the login, re-login and reload
    // lines.
    static QString CredentialFields();
    // "$VJQ,LOGIN," + CredentialFields().
    static QString LoginLine();

    // The start of a login: attempt counter 0, keep-alive stopped, logged
    // in cleared, user level 0, contact times forgotten, socket closed.
    void BeginLogin();
    // Sets the credentials, clears LoggedIn and connects to ServerHost and
    // DataPort, sending LoginLine() once connected. The answer arrives as
    // "CS_LOGINREPLAY" (signal loginReplied).
    void ConnectAndLogin(const QString &user, const QString &password);
    // Switching the user: credentials cleared, keep-alive stopped, logged in
    // cleared (the watchdog idles until the next accepted login), attempt
    // counter 0, socket closed, queued lines dropped, records, lookup lists
    // and server settings cleared.
    void SwitchUser();
    // "更新全部信息": records and lookup lists cleared (server settings
    // kept) and the store reloading until the list's end
    // (VehicleStore::BeginReload), socket closed, reconnect and
    // "CS_LOGINGETINFO". LoggedIn keeps its value.
    void ReloadAllInfo();
    // Closing the program: timers stopped, socket closed.
    void Shutdown();

    // Appends one received line to the queue and wakes the dispatcher.
    void QueueReceivedLine(const QString &line);

    // The timers' work, public so that tests can run a tick directly.
    void DispatchTick();
    void KeepAliveTick();
    void WatchdogTick();
    void RetryTick();

    void SetDispatchInterval(int ms);
    void SetDispatchBudget(int ms) { dispatchBudgetMs_ = ms; }
    void SetKeepAliveInterval(int ms);
    void SetWatchdogInterval(int ms);
    void SetConnectTimeout(int ms) { connectTimeoutMs_ = ms; }
    int KeepAliveInterval() const { return keepAlive_.interval(); }
    int WatchdogInterval() const { return watchdog_.interval(); }
    bool KeepAliveActive() const { return keepAlive_.isActive(); }
    // The first and the longest step of the reconnect back-off.
    void SetRetryDelays(int firstMs, int maxMs);
    // The wait of the reconnect attempt that is pending, -1 when none is.
    int PendingRetryMs() const { return retryTimer_.isActive() ? retryTimer_.interval() : -1; }

    // Lines dropped at the socket for their length.
    qsizetype DroppedLines() const { return framer_.droppedLines(); }
    // The operator log's words for a line dropped for its length: its size
    // and its start.
    static QString TooLongLineText(QByteArrayView start, qsizetype size);

    static constexpr int SilenceLimitSeconds = 120;
    static constexpr int FirstRetryMs = 2000;
    static constexpr int MaxRetryMs = 8000;

signals:
    void statusText(const QString &text);
    void infoMessage(const QString &title, const QString &text);
    void logLine(const QString &line);
    void connected();
    void disconnected();
    // A "CS_LOGINREPLAY" or an "SC_OK" set LoggedIn (see Session()).
    void loginReplied();

private:
    void onConnected();
    void onReadyRead();
    void onDisconnected();
    void onSocketError();
    void onConnectTimeout();
    void failPendingLine();
    void reportClosed();
    bool isConnecting() const;
    void scheduleRetry();
    void resetRetry();

    VehicleStore &store_;
    SessionState session_;
    ServerLineDispatcher dispatcher_;
    ReceivedLineQueue receivedLines_;
    LineFramer framer_;
    QPointer<QTcpSocket> socket_;
    QString lineOnConnect_;
    bool statusOnConnect_ = false;

    QTimer dispatchTimer_;
    QTimer keepAlive_;
    QTimer watchdog_;
    QTimer connectTimer_;
    QTimer retryTimer_;
    int firstRetryMs_ = FirstRetryMs;
    int maxRetryMs_ = MaxRetryMs;
    int nextRetryMs_ = FirstRetryMs; // the step of the next wait
    int dispatchBudgetMs_ = 10;
    int connectTimeoutMs_ = 15000;
};
