#pragma once
// The data server: one TCP connection per client, GBK lines ended by CR LF in
// both directions.
//
// A client logs in with "$VJQ,LOGIN,<hex user>,<hex password>,<version>" and
// gets "CS_LOGINREPLAY <state>,<level>,<user id>" (state 2 accepted, 0
// refused), then, when accepted, one "CS_INFO" line per company and per
// vehicle it may see and "CS_LOGINEND". From then on it gets the fleet's
// lines of the vehicles it reaches as the records stand at each line: a
// company moved out of its tree stops at once, the vehicles of one moved in
// report at once (their "CS_INFO" lines come with the next reload,
// "CS_LOGINGETINFO"). "CS_CONTEST" is echoed; "CS_RELOGIN" logs in
// again without the company and vehicle lines, "CS_LOGINGETINFO" logs in
// again with them. Every line of a logged-in client is recorded (credentials
// masked). Terminal commands of a logged-in client are answered to that
// client as the terminal would (standin/terminalanswers.h), when the user's
// right codes allow them.
//
// Received lines are read by this file's own code: a line is cut into a
// name and a payload at the first blank, the payload into fields at commas.
// Lines longer than 64 KB are dropped; a line that cannot be understood is
// ignored and the connection goes on. No line sent is longer either: a
// client drops it as this server does.

#include "standin/fleet.h"
#include "standin/rules.h"
#include "standin/store.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QTcpServer>
#include <functional>

class QTcpSocket;
struct StandinOptions;

struct DataSession {
    QTcpSocket *socket = nullptr;
    QByteArray buffer;
    bool discarding = false; // inside a line that grew past the limit
    bool loggedIn = false;
    StoreUser user;
    // What the user reaches (standin/rules.h): read at login, and again
    // before a line is handled or a fleet line delivered when the records
    // changed since (Store::recordsRevision).
    Reach reach;
    quint64 reachRevision = 0;
    int failedLogins = 0;

    bool sees(int companyId) const { return reach.reachesCompany(companyId); }
    bool reaches(const StoreVehicle &v) const { return reach.reachesVehicle(v); }
};

class DataServer : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype MaxLineBytes = 64 * 1024;

    DataServer(Store &store, Fleet &fleet, const StandinOptions &options, QObject *parent = nullptr);
    ~DataServer() override;

    // Listens on 127.0.0.1. Port 0 picks a free port; later starts reuse the
    // port of the first one so that clients find the server again.
    bool start(quint16 port);
    // Closes the listener and every connection.
    void stop();
    bool isListening() const { return server_.isListening(); }
    quint16 port() const { return port_; }
    int sessionCount() const { return int(sessions_.size()); }
    int loggedInCount() const;
    // The users logged in on some connection, each once.
    QList<StoreUser> loggedInUsers() const;
    // Sends one line to every connection logged in as that user; returns
    // the number of connections.
    int sendToUser(const QString &login, const QString &line);
    // Closes every connection logged in as that user (its record moved or
    // its password changed); returns the number closed.
    int endSessionsOf(int userId);
    // The session's reach as the records stand now.
    const Reach &reachOf(DataSession &s);

    // Sends one line to every logged-in client that sees the terminal's
    // vehicle (every logged-in client when terminalId is empty). Returns the
    // number of clients it went to.
    int sendLine(const QString &line, const QString &terminalId = {});

    // Handler of one client line by name; the payload is the text after the
    // first blank. Later features add theirs here.
    using Handler = std::function<void(DataSession &, const QString &payload)>;
    void addHandler(const QString &name, Handler handler, bool needsLogin = true);

    void write(DataSession &s, const QString &line);
    // Answers a terminal command line as the terminal would, to that client.
    // A command the user's right codes do not allow (common/commandrights.h)
    // is not carried out: the client gets "SC_REPLAY [<tid>,]无权执行此操作"
    // and false comes back.
    // `answered`, when given, receives the terminal's answer; its
    // `carriedOut` holds only for a terminal the user reaches that did it.
    bool answerCommand(DataSession &s, const QString &name, const QString &payload,
                       TerminalAnswer *answered = nullptr);

private:
    enum class LoginKind { Login, Relogin, Reload };

    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void drop(QTcpSocket *socket);
    void handleLine(DataSession &s, const QByteArray &raw);
    void login(DataSession &s, const QStringList &fields, LoginKind kind);
    void sendCompaniesAndVehicles(DataSession &s, const QList<StoreCompany> &companies);
    void readReach(DataSession &s);
    void deliver(const FleetLine &line);
    void log(const QString &text) const;

    Store &store_;
    Fleet &fleet_;
    const StandinOptions &opt_;
    QTcpServer server_;
    quint16 port_ = 0;
    QHash<QTcpSocket *, DataSession *> sessions_;
    struct Entry {
        Handler handler;
        bool needsLogin = true;
    };
    QHash<QString, Entry> handlers_;
};
