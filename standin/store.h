#pragma once
// The stand-in's records in SQLite: users and their right codes, companies,
// vehicles (with their last simulated state), the history of every position
// the fleet reported and every line a client sent.
//
// Writes of history and received lines are queued and written in one
// transaction per flush (the fleet reports thousands of positions a minute);
// the tables are trimmed to their caps after each flush.

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <optional>

struct StandinOptions;
class History;

struct StoreUser {
    int id = 0;
    QString login;
    QString name;
    int level = 0;
    int companyId = 0; // 0: none (an administrator sees every company)
};

struct StoreCompany {
    int id = 0;
    int parentId = 0;
    QString name;
    QString extra; // sort text the client orders companies by
};

struct StoreVehicle {
    int id = 0;
    int companyId = 0;
    QString plate;
    QString sim;
    QString terminalId;
    QString phone;
    int cameraCount = 0;
    int voice = 0;
    QString driver;
    QString ownerName;
    QString ownerPhone;
    QString speedLimit;
    QString route;
    QString info;
    QString videoNo;
    QString installDate;
    QString remark;
    QString city;
    QString kind; // "urban" or "intercity"
    bool fuelSensor = false;
    // Last simulated state (persisted so a restart goes on from there).
    bool hasPosition = false;
    double lon = 0;
    double lat = 0;
    double mileage = 0;
    double fuel = 0;
    QDateTime gpsTime;
};

struct HistoryRow {
    QString terminalId;
    QString plate;
    QDateTime gpsTime;
    double lon = 0;
    double lat = 0;
    double speed = 0;
    int direction = 0;
    double mileage = 0;
    bool acc = false;
    QString alarm;   // empty for none
    QString status;
    QString address;
    double fuel = -1; // below 0: no fuel sensor
    QString kind;    // "SS_GPSPOS", "CS_GPSPOS", "SS_OILPOS"
};

class Store : public QObject {
    Q_OBJECT
public:
    explicit Store(const StandinOptions &options, QObject *parent = nullptr);
    ~Store() override;

    // Opens (creating when needed) the file, makes the tables and seeds them
    // on first start. False with a message on stderr when the file cannot be
    // used.
    bool open();

    // The user whose login and password these are. Every way in (the data
    // server, each query and post, the media addresses) comes through here,
    // so one rule holds for all. Wrong passwords are counted per login and
    // source (the peer's address): after MaxFailedLogins in a row from one
    // source, that source is held for that login, refused whatever the
    // password (`held` tells that case apart), first for FirstHoldSecs, then
    // twice as long at each further hold, up to
    // StandinOptions::loginHoldSecs. Other sources are not held: the right
    // password gets in from them. A source's count is forgotten after
    // ForgetFailuresSecs without a wrong password; at most MaxTrackedSources
    // counts are kept.
    std::optional<StoreUser> authenticate(const QString &login, const QString &password, const QString &source,
                                          bool *held = nullptr) const;
    // The user of these credentials as the record stands now, whatever
    // holds there are, counting nothing: only for a connection or stream
    // already logged in as that login, which proved the password once
    // (none when the login or the password changed since).
    std::optional<StoreUser> recheck(const QString &login, const QString &password) const
    {
        return checkPassword(login, password);
    }
    static constexpr int FirstHoldSecs = 15;
    static constexpr int ForgetFailuresSecs = 15 * 60;
    static constexpr int MaxTrackedSources = 4096;
    static constexpr int MaxFailedLogins = 5;
    QStringList rights(int userId) const;
    QList<StoreCompany> companies() const;
    QList<StoreVehicle> vehicles() const;

    // Every post may change what users reach (companies, vehicles, users,
    // their codes and vehicles): what reads a reach and keeps it notes the
    // revision and reads it again when the revision moved on.
    quint64 recordsRevision() const { return recordsRevision_; }
    void noteRecordsChanged();

    // The salted hash the users table keeps of a password.
    static QString hashPassword(const QString &salt, const QString &password);

    void queueHistory(const HistoryRow &row);
    void queueReceived(const QString &terminalId, const QString &line);
    void queueVehicleState(const StoreVehicle &v);

    struct ReceivedRow {
        qint64 id = 0;
        QString terminalId;
        QString line;
        QString time; // "yyyy-MM-dd HH:mm:ss"
    };
    // The recorded client lines with an id above `afterId`, oldest first, at
    // most `limit`; what is queued is written first.
    QList<ReceivedRow> receivedSince(qint64 afterId, int limit);
    // A JSON array of objects {"id", "tid", "line", "time"}.
    static QString toJson(const QList<ReceivedRow> &rows);
    // Writes everything queued and trims the tables.
    void flush();

    QSqlDatabase db() const { return db_; }
    // The recorded history of the fleet and the operators (standin/history.h).
    History &history() { return *history_; }
    // The company of a vehicle by terminal id (0 when unknown).
    int companyOf(const QString &terminalId) const { return companyOf_.value(terminalId); }

signals:
    // After noteRecordsChanged: whatever holds a reach reads it again.
    void recordsChanged();

private:
    std::optional<StoreUser> checkPassword(const QString &login, const QString &password) const;
    bool createSchema();
    bool seed();
    bool openHistory(bool firstStart);
    bool topUpVehicles(int wanted);
    bool addVehicles(int from, int count);
    bool exec(const QString &sql);
    void trim();

    const StandinOptions &opt_;
    QString connName_;
    QSqlDatabase db_;
    QList<HistoryRow> pendingHistory_;
    struct Received {
        QString terminalId;
        QString line;
        QDateTime time;
    };
    QList<Received> pendingReceived_;
    QHash<int, StoreVehicle> pendingState_;
    QTimer flushTimer_;
    int flushes_ = 0;
    std::unique_ptr<History> history_;
    QHash<QString, int> companyOf_;
    qint64 historyFloor_ = 0; // positions up to this id are the seeded back-history, kept
    struct FailedLogins {
        int count = 0;        // wrong passwords in a row since the last hold
        int holds = 0;        // holds so far: each one twice as long
        qint64 heldUntilMs = 0;
        qint64 lastMs = 0;    // the last wrong password
    };
    void pruneFailedLogins(qint64 now) const;
    mutable QHash<QString, FailedLogins> failedLogins_; // by login and source
    quint64 recordsRevision_ = 0;
};
