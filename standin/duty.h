#pragma once
// Duty checks between operators, and a second operator on duty that the
// stand-in plays itself.
//
// Query "Q009" lists the users logged in on the data server whom the asker
// sees (the users of his companies; every user for one who sees all) and the
// simulated operator (account SimulatedAccount, in the asker's unit) as
// <Root><onlineuser><item><un/><xm/><dw/></item>...</onlineuser></Root>.
//
// "CS_CHECKSTATION <asker>,<account>,<hex question>,<hex unit>" from a
// logged-in client (the asker must be the connection's own user, holding
// the duty check's code) records a duty check in the history's duty answers,
// under the unit "Q009" shows for the account, and forwards it to every
// connection of that account as "SC_CHECKSTATION <check id>,<hex asker>,<hex
// question>"; the simulated operator answers by itself after a moment. An
// account that is not logged in gets "SS_INVALID_CMD 用户不在线：<account>",
// and so does an account "Q009" would not list to the asker (of another
// company, or none at all), for which nothing is filed or delivered.
// "CS_CHECKSTATIONRES <check id>,<hex answer>" from the checked account
// stores the answer and sends "SC_CHECKSTATIONRES <account>,<hex unit>,<hex
// answer>" to the asker's connections.

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>

class Store;
class DataServer;
class QueryServer;
struct DataSession;

class StandinDuty : public QObject {
    Q_OBJECT
public:
    static inline const QString SimulatedAccount = QStringLiteral("zhiban01");
    static inline const QString SimulatedName = QStringLiteral("王值班");
    static inline const QString SimulatedAnswer = QStringLiteral("王值班在岗，电话：0371-66668888");
    // How long the simulated operator takes to answer.
    static constexpr int SimulatedAnswerMs = 1500;

    StandinDuty(Store &store, DataServer &data, QueryServer &query, QObject *parent = nullptr);

private:
    struct Check {
        QString asker;
        QString account;
        QString unit;
    };
    void ask(DataSession &s, const QString &payload);
    void answer(DataSession &s, const QString &payload);
    void deliverAnswer(qint64 id, const QString &account, const QString &text);
    QString unitOf(int companyId) const;

    Store &store_;
    DataServer &data_;
    QHash<qint64, Check> open_;
};
