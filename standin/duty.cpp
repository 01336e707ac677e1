#include "standin/duty.h"

#include "common/commandrights.h"
#include "common/des.h"
#include "standin/dataserver.h"
#include "standin/history.h"
#include "standin/queryserver.h"
#include "standin/rules.h"
#include "standin/store.h"
#include "standin/wire.h"

#include <QSqlQuery>
#include <QTimer>

namespace {

QString nowText()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace

StandinDuty::StandinDuty(Store &store, DataServer &data, QueryServer &query, QObject *parent)
    : QObject(parent), store_(store), data_(data)
{
    data.addHandler(QStringLiteral("CS_CHECKSTATION"), [this](DataSession &s, const QString &p) { ask(s, p); });
    data.addHandler(QStringLiteral("CS_CHECKSTATIONRES"), [this](DataSession &s, const QString &p) { answer(s, p); });

    query.addQuery(QStringLiteral("Q009"), QueryServer::Kind::Xml, [this](const QueryRequest &req) {
        // The users of the companies the asker sees, as the user list has
        // them: a user of every company only for an asker who sees all.
        const StoreUser &me = *req.user;
        wire::XmlBuilder x;
        x.open(QStringLiteral("Root")).open(QStringLiteral("onlineuser"));
        for (const StoreUser &u : data_.loggedInUsers()) {
            if (!req.reach->reachesCompany(u.companyId))
                continue;
            x.open(QStringLiteral("item"))
                .element(QStringLiteral("un"), u.login)
                .element(QStringLiteral("xm"), u.name)
                .element(QStringLiteral("dw"), unitOf(u.companyId))
                .close();
        }
        x.open(QStringLiteral("item"))
            .element(QStringLiteral("un"), SimulatedAccount)
            .element(QStringLiteral("xm"), SimulatedName)
            .element(QStringLiteral("dw"), unitOf(me.companyId)) // on duty in the asker's unit
            .close();
        return wire::Reply::xml(x.text());
    });
}

QString StandinDuty::unitOf(int companyId) const
{
    const QList<StoreCompany> companies = store_.companies();
    for (const StoreCompany &c : companies)
        if (c.id == companyId)
            return c.name;
    return companies.isEmpty() ? QString() : companies.first().name;
}

void StandinDuty::ask(DataSession &s, const QString &payload)
{
    // The duty check needs its code, as the terminal commands do theirs.
    if (!cmdrights::MayRunCommand(QStringLiteral("CS_CHECKSTATION"), store_.rights(s.user.id))) {
        data_.write(s, QStringLiteral("SC_REPLAY ") + cmdrights::Refusal);
        return;
    }
    const QStringList f = payload.split(QLatin1Char(','));
    if (f.size() != 4 || f.at(0).trimmed() != s.user.login)
        return; // a check on behalf of someone else is not passed on
    const QString account = f.at(1).trimmed();
    const QString question = DecryptHex(f.at(2).trimmed());
    if (account.isEmpty())
        return;
    // The check reaches only a user "Q009" may list to the asker, and is
    // filed under that user's own unit (the simulated operator's: the
    // asker's), whatever unit the line names. Of any other account the
    // asker learns nothing: it is answered as an account that is not
    // logged in, and nothing is filed or delivered.
    const QString offline = QStringLiteral("SS_INVALID_CMD 用户不在线：") + wire::field(account);
    int accountCompany = s.user.companyId;
    if (account != SimulatedAccount) {
        QSqlQuery q(store_.db());
        q.prepare(QStringLiteral("SELECT company_id FROM users WHERE login = ?"));
        q.addBindValue(account);
        if (!q.exec() || !q.next() || !s.reach.reachesCompany(q.value(0).toInt())) {
            data_.write(s, offline);
            return;
        }
        accountCompany = q.value(0).toInt();
    }
    const QString unit = unitOf(accountCompany);

    history::DutyAnswer row;
    row.companyId = s.user.companyId;
    for (const StoreCompany &c : store_.companies())
        if (c.name == unit)
            row.companyId = c.id;
    row.company = unit;
    row.kind = QStringLiteral("查岗");
    row.askTime = nowText();
    row.login = account;
    const qint64 id = store_.history().recordDutyAnswer(row);
    if (id <= 0)
        return;
    open_.insert(id, Check{s.user.login, account, unit});

    if (account == SimulatedAccount) {
        QTimer::singleShot(SimulatedAnswerMs, this, [this, id] { deliverAnswer(id, SimulatedAccount, SimulatedAnswer); });
        return;
    }
    const QString line = QStringLiteral("SC_CHECKSTATION %1,%2,%3").arg(id).arg(EncryptHex(s.user.login), EncryptHex(question));
    if (data_.sendToUser(account, line) == 0)
        data_.write(s, offline);
}

void StandinDuty::answer(DataSession &s, const QString &payload)
{
    const qsizetype comma = payload.indexOf(QLatin1Char(','));
    if (comma < 0)
        return;
    bool ok = false;
    const qint64 id = payload.left(comma).trimmed().toLongLong(&ok);
    const auto it = open_.constFind(id);
    // Only the checked account answers its check.
    if (!ok || it == open_.constEnd() || it->account != s.user.login)
        return;
    deliverAnswer(id, s.user.login, DecryptHex(payload.mid(comma + 1).trimmed()));
}

void StandinDuty::deliverAnswer(qint64 id, const QString &account, const QString &text)
{
    const auto it = open_.constFind(id);
    if (it == open_.constEnd())
        return;
    const Check check = *it;
    open_.erase(it);
    store_.history().answerDuty(id, text, account, QDateTime::currentDateTime());
    data_.sendToUser(check.asker, QStringLiteral("SC_CHECKSTATIONRES %1,%2,%3")
                                      .arg(wire::field(account), EncryptHex(check.unit), EncryptHex(text)));
}
