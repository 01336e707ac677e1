// The service holds its rules whatever a client sends: requests and lines
// made by hand, as any program on the network could send them, by a
// company operator (level 2), a monitoring operator (level 0, one assigned
// vehicle) and users of other companies. The administrator's own work
// still succeeds.

#include "common/commandrights.h"
#include "common/des.h"
#include "common/gbk.h"
#include "common/http.h"
#include "support/httprequest.h"
#include "support/lineclient.h"
#include "support/standinprocess.h"

#include <QDomDocument>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <QScopeGuard>


namespace {

// Holds one HTTP answer three ways: the status, the body decoded from GBK, and that body parsed as
// XML. When parsing fails the document stays empty, so root() is a null element and element()
// yields an empty string instead of failing; the checks below read that empty string as "no such
// element".
struct Reply {
    int status = 0;
    QString text;
    QDomDocument doc; // empty when the text is no XML

    QDomElement root() const { return doc.documentElement(); }
    // Reads only a direct child of the root, and only the first one with that name. Repeated or
    // deeper elements are not reached this way, so list replies are walked by hand from
    // root().firstChildElement().
    QString element(const QString &name) const { return root().firstChildElement(name).text(); }
};

// Sends a GET, or a POST when postBody is given, through httpRequest. Every body is decoded as GBK
// before parsing, so replies holding Chinese text compare equal to the QString literals used in
// the checks.
Reply http(const QString &url, const QByteArray *postBody = nullptr)
{
    const RawReply raw = httpRequest(url, postBody);
    Reply r;
    r.status = raw.status;
    r.text = gbk::decode(raw.body);
    // The parse result is not checked. Plain-text replies, such as the comma list Q020 returns,
    // leave doc empty and are read from text instead.
    r.doc.setContent(r.text);
    return r;
}

// Percent-encoded GBK, as the client writes query values.
QString gbkParam(const QString &text)
{
    // The text is turned into GBK bytes first and only then percent-encoded, so a time such as
    // "12:00" becomes "12%3A00", and a Chinese plate is sent as its GBK bytes rather than its
    // UTF-8 bytes.
    return QString::fromLatin1(gbk::encode(text).toPercentEncoding());
}

// One vehicle as read from a CS_INFO line. The numeric id goes into query arguments and cids
// lists, the plate into HTTP searches, and tid names the vehicle in data-session lines and
// commands.
struct Vehicle {
    int id = 0;
    int company = 0;
    QString plate;
    QString tid;
};

// Keeps only lines that begin with "CS_INFO ", splits the rest at commas and needs at least twelve
// fields; shorter lines are skipped without a warning. Field 0 is the company, 3 the id, 4 the
// plate and 6 the tid. So "CS_INFO 5,a,b,17,P1,c,T9,…" gives id 17, company 5, plate P1 and tid
// T9.
QList<Vehicle> vehiclesOf(const QStringList &lines)
{
    QList<Vehicle> out;
    for (const QString &l : lines) {
        if (!l.startsWith(QLatin1String("CS_INFO ")))
            continue;
        const QStringList f = l.section(QLatin1Char(' '), 1).split(QLatin1Char(','));
        if (f.size() > 11)
            out.append({f.at(3).toInt(), f.at(0).toInt(), f.at(4), f.at(6)});
    }
    return out;
}

// A login with its clear password. Requests encode both with EncryptHex when they send them.
struct Account {
    QString login;
    QString password;
};

} // namespace

// The slots run in declaration order against one service started in initTestCase and share its
// database. Later cases therefore see the users, rights and vehicle assignments that earlier ones
// made, such as the vehicle assigned to peer2 and the codes granted to mon1. Cases with several
// data rows that create users use static counters or flags, which keeps names unique and runs
// shared setup once.
class TestServiceRules : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // The running service. httpPort serves the HTTP requests and dataPort the line sessions.
    // control() asks it to make a vehicle report, raise an alarm or clear one, and it answers "ok"
    // when it has done so.
    StandInProcess standin_;
    // Every vehicle listed by the administrator's login. Cases search it later for a vehicle of a
    // given company.
    QList<Vehicle> fleet_;
    // Filled only by makeUser, so the administrator is not in it. That is why
    // rightsFollowTheOperator maps the name "admin" to admin_ by hand.
    QHash<QString, Account> users_; // by login
    QHash<QString, int> ids_;        // user ids by login
    // Vehicles: of company 2 (under the operator's company 1), of company 5
    // (the monitoring operator's), of company 7.
    Vehicle v2a_, v5a_, v5b_, v5c_;

    // The account that every setup step acts through. It creates all the other users and grants
    // their first rights.
    const Account admin_{QStringLiteral("admin"), QStringLiteral("123456")};

    QString base() const { return QStringLiteral("http://127.0.0.1:%1/dbserver/").arg(standin_.httpPort); }
    // Both values are sent only after EncryptHex, never in clear. They are appended last to each
    // request, so any query arguments come before them.
    static QString credentials(const Account &a)
    {
        return QStringLiteral("UserName=%1&PassWord=%2").arg(EncryptHex(a.login), EncryptHex(a.password));
    }
    // Builds QueryServer?QueryNum=code, then the arguments, then the credentials. For example,
    // query(admin_, "Q006", "key=7") asks for
    // ".../QueryServer?QueryNum=Q006&key=7&UserName=…&PassWord=…". Empty args add no extra '&'.
    Reply query(const Account &a, const QString &code, const QString &args = {}) const
    {
        return http(base() + QStringLiteral("QueryServer?QueryNum=") + code
                    + (args.isEmpty() ? QString() : QLatin1Char('&') + args) + QLatin1Char('&') + credentials(a));
    }
    // Used for named endpoints that are not query codes. Every caller passes at least one
    // argument, such as the "x=" for SearchDay, so the query string never starts with '&'.
    Reply service(const Account &a, const QString &name, const QString &args) const
    {
        return http(base() + name + QLatin1Char('?') + args + QLatin1Char('&') + credentials(a));
    }
    // Wraps the body in a GBK-declared Root/head/type/body envelope, form-encodes it with
    // HttpFormEncode and posts it to updata, with the credentials in the URL. extra must start
    // with '&' because it is appended right after them.
    Reply post(const Account &a, const QString &type, const QString &body, const QString &extra = {}) const
    {
        const QByteArray form = HttpFormEncode(
            QStringLiteral("<?xml version=\"1.0\" encoding=\"GBK\"?><Root><head><type>%1</type></head><body>%2</body></Root>")
                .arg(type, body));
        return http(base() + QStringLiteral("updata?") + credentials(a) + extra, &form);
    }
    // U003 with the editor's fields; `id` empty for a new user.
    Reply saveUser(const Account &by, const QString &id, const QString &login, const QString &password, int level,
                   const QString &company, const QString &cids = QString()) const
    {
        // The editor's fields, in order: id, dw (company), nm (login), mm (password), xm, empty dh
        // and ml, lv (level), then empty mo and sm. The four-argument arg fills %1 to %4, and the
        // chained arg then fills %5 with the level. %3 appears twice, so xm repeats the login.
        QString body = QStringLiteral("<id>%1</id><dw>%2</dw><nm>%3</nm><mm>%4</mm><xm>%3</xm><dh></dh><ml></ml>"
                                      "<lv>%5</lv><mo></mo><sm></sm>")
                           .arg(id, company, login, password)
                           .arg(level);
        // The cids element is sent only when the string is non-null. A null string leaves the
        // element out, while an empty but set string would send an empty list. Lists here start
        // with a comma, for example ",17,23".
        if (!cids.isNull())
            body += QStringLiteral("<cids>%1</cids>").arg(cids);
        // Every save ends with fedit set to 0, whether id is empty (a new user) or holds an
        // existing one.
        return post(by, QStringLiteral("U003"), body + QStringLiteral("<fedit>0</fedit>"));
    }
    // U019 as the rights editor sends it: the edited user's credentials,
    // the operator's in "OperUserName"/"OperPassWord".
    Reply saveRights(const Account &by, const Account &edited, const QString &codes) const
    {
        // The edited user's credentials fill UserName and PassWord. So, in the row where mon1
        // signs rights for ops2, ops2's own valid credentials are in the URL and refusal is still
        // expected.
        return post(edited, QStringLiteral("U019"), QStringLiteral("<fcodes>%1</fcodes>").arg(codes),
                    QStringLiteral("&OperUserName=%1&OperPassWord=%2").arg(EncryptHex(by.login), EncryptHex(by.password)));
    }
    QStringList codesOf(const Account &a) const
    {
        // Q020, asked with the user's own credentials, answers plain text holding a comma list.
        // Empty parts are dropped, so an empty answer gives an empty list rather than a list with
        // one empty string.
        return query(a, QStringLiteral("Q020")).text.split(QLatin1Char(','), Qt::SkipEmptyParts);
    }
    // The vehicle ids the service gives: none when it refuses (a refusal
    // says why in its text).
    QString vehiclesOfUser(const Account &by, const QString &login) const
    {
        // The key is the user's id from ids_. A login that was never made gives 0 and asks for
        // key=0.
        const Reply r = query(by, QStringLiteral("Q006"), QStringLiteral("key=%1").arg(ids_.value(login)));
        // A reply with any other status turns into an empty string, so callers test refusal with
        // isEmpty(). A 200 reply is returned as raw text, for example "17" or "17,23".
        return r.status == 200 ? r.text : QString();
    }
    bool makeUser(const QString &login, int level, int company, const QString &cids, const QString &codes)
    {
        // Each made user's password is its login followed by "Pw1", for example "mon0Pw1".
        const Account a{login, login + QStringLiteral("Pw1")};
        // A company of zero or less sends an empty dw element.
        const Reply r = saveUser(admin_, QString(), login, a.password, level,
                                 company > 0 ? QString::number(company) : QString(), cids);
        // A save counts only when resultCode is 1. Anything else logs the whole reply and returns
        // false before the user is recorded in users_ or ids_.
        if (r.element(QStringLiteral("resultCode")) != QLatin1String("1")) {
            qWarning("saving %s: %s", qPrintable(login), qPrintable(r.text));
            return false;
        }
        users_.insert(login, a);
        // The new id comes from the fid element of the save reply. ids_ then feeds both edit
        // saves, which send it back as id, and the Q006 key.
        ids_.insert(login, r.element(QStringLiteral("fid")).toInt());
        // Rights are saved, signed by the administrator, only when codes are given. An empty list
        // leaves the user with whatever the save gave it and returns true.
        return codes.isEmpty() || saveRights(admin_, a, codes).element(QStringLiteral("resultCode")) == QLatin1String("1");
    }
    bool login(LineClient &c, const Account &a)
    {
        // Each session opens its own connection to the data port. A failed connect returns false
        // before anything is sent.
        if (!c.connectTo(quint16(standin_.dataPort)))
            return false;
        // The login line carries both credentials, encoded with EncryptHex. Success is the arrival
        // of CS_LOGINEND; callers then read the vehicle list from c.passed.
        c.send(QStringLiteral("$VJQ,LOGIN,%1,%2,2018.821").arg(EncryptHex(a.login), EncryptHex(a.password)));
        return c.waitForName(QStringLiteral("CS_LOGINEND")).has_value();
    }
    QString history(const Account &a, const Vehicle &v) const
    {
        // Asks historyurltext for the vehicle's track by plate, from 30 days back to one hour
        // ahead, with both times GBK percent-encoded. Callers judge the reply only by whether its
        // text is empty.
        const QDateTime now = QDateTime::currentDateTime();
        const QString f = QStringLiteral("yyyy-MM-dd HH:mm:ss");
        return service(a, QStringLiteral("historyurltext"),
                       QStringLiteral("car=%1&st=%2&et=%3")
                           .arg(gbkParam(v.plate), gbkParam(now.addDays(-30).toString(f)),
                                gbkParam(now.addSecs(3600).toString(f))))
            .text;
    }

private slots:
    void initTestCase()
    {
        // The database file lives in the temporary directory, so each run starts from a fresh file
        // there.
        QVERIFY(dir_.isValid());
        // If the service fails to start, the whole run stops here, because every later case needs
        // it.
        QVERIFY2(standin_.start(dir_.filePath(QStringLiteral("rules.sqlite")), {"--rate", "20"}),
                 "the stand-in service did not start");
        LineClient a;
        QVERIFY(login(a, admin_));
        // The fixture vehicles come from the administrator's own login lines, whatever the
        // database holds for companies 2 and 5.
        fleet_ = vehiclesOf(a.passed);
        QList<Vehicle> of2, of5;
        for (const Vehicle &v : std::as_const(fleet_)) {
            if (v.company == 2)
                of2.append(v);
            else if (v.company == 5)
                of5.append(v);
        }
        // At least one vehicle of company 2 and three of company 5 are needed. v5a_ goes to mon0,
        // v5b_ to mon1 (and later peer5), and v5c_ stays unassigned so that refusals can be
        // checked on it.
        QVERIFY(of2.size() >= 1 && of5.size() >= 3);
        v2a_ = of2.at(0);
        v5a_ = of5.at(0);
        v5b_ = of5.at(1);
        v5c_ = of5.at(2);

        // A null string, so makeUser sends no cids element for users made with it.
        const QString none;
        // The company operator of company 1 (2, 3 and 4 under it), with the
        // user list ("用户管理").
        QVERIFY(makeUser(QStringLiteral("ops2"), 2, 1, none, QStringLiteral("1000,1001,1003,2004,2007,2011,2031")));
        // Another operator of the same company, and an administrator of company 2.
        QVERIFY(makeUser(QStringLiteral("peer2"), 2, 1, none, QStringLiteral("1000")));
        // admin2 is level 1 in company 2, a company under ops2's. It serves as an administrator
        // that an operator must not edit, and as the user that the code-check case expects to need
        // no codes.
        QVERIFY(makeUser(QStringLiteral("admin2"), 1, 2, none, QStringLiteral("1000")));
        // Monitoring operators: mon0 of company 5 with one vehicle; mon1 of
        // company 2 with one of its own and one of company 5 the operator
        // does not see.
        QVERIFY(makeUser(QStringLiteral("mon0"), 0, 5, QStringLiteral(",%1").arg(v5a_.id), QStringLiteral("1000,1001,2007")));
        // mon1's list pairs v2a_, of its own company, with v5b_, which ops2 does not see. The
        // later hand-made save by ops2 expects v5b_ to survive.
        QVERIFY(makeUser(QStringLiteral("mon1"), 0, 2, QStringLiteral(",%1,%2").arg(v2a_.id).arg(v5b_.id),
                         QStringLiteral("1000,2007")));
        // A monitoring operator of another company.
        QVERIFY(makeUser(QStringLiteral("south0"), 0, 7, none, QStringLiteral("1000")));
    }

    // The operator's user list holds the users it manages (below its level,
    // in its companies) with their passwords, and nobody else's password.
    void userListHoldsOnlyManagedUsers()
    {
        // Q005, asked with ops2's credentials. The users are the "user" children of the root's
        // first child element, and each gives its nm and mm texts.
        const Reply r = query(users_.value(QStringLiteral("ops2")), QStringLiteral("Q005"));
        QHash<QString, QString> listed; // login -> password
        for (QDomElement u = r.root().firstChildElement().firstChildElement(QStringLiteral("user")); !u.isNull();
             u = u.nextSiblingElement(QStringLiteral("user")))
            listed.insert(u.firstChildElement(QStringLiteral("nm")).text(), u.firstChildElement(QStringLiteral("mm")).text());
        // mon1, level 0 in company 2, is the managed user whose listed password must equal the
        // stored one.
        QCOMPARE(listed.value(QStringLiteral("mon1")), users_.value(QStringLiteral("mon1")).password);
        // Each of these logins must be missing from the list, including ops2 itself, its peer and
        // admin2 in a company under it.
        for (const char *other : {"admin", "admin2", "ops2", "peer2", "mon0", "south0", "viewer"})
            QVERIFY2(!listed.contains(QLatin1String(other)), other);
        // Beyond the listed names, the raw reply must not hold the administrator's, admin2's or
        // peer2's password anywhere, in any element.
        for (const QString &secret : {admin_.password, users_.value(QStringLiteral("admin2")).password,
                                      users_.value(QStringLiteral("peer2")).password})
            QVERIFY2(!r.text.contains(secret), qPrintable(secret));

        // The administrator's editor still gets every user with the password
        // it posts back and signs the rights editor with.
        const Reply all = query(admin_, QStringLiteral("Q005"));
        // Every user made so far must appear as an adjacent nm and mm pair with its current
        // password. So any earlier save that changed a password without updating users_ would show
        // up here.
        for (const QString &login : users_.keys())
            QVERIFY2(all.text.contains(QStringLiteral("<nm>%1</nm><mm>%2</mm>").arg(login, users_.value(login).password)),
                     qPrintable(login));

        // Users who manage nobody get no list.
        for (const char *login : {"mon0", "south0"}) {
            // Level-0 users get resultCode 0 and a reply with no nm element at all.
            const Reply none = query(users_.value(QLatin1String(login)), QStringLiteral("Q005"));
            QCOMPARE(none.element(QStringLiteral("resultCode")), QStringLiteral("0"));
            QVERIFY(!none.text.contains(QLatin1String("<nm>")));
        }
    }

    // Every user but an administrator belongs to a company: a save without
    // one is refused, not taken as "every company".
    void userWithoutCompanyIsRefused_data()
    {
        // Both rows send an empty company; one saves level 2 and the other level 0.
        QTest::addColumn<int>("level");
        QTest::newRow("operator") << 2;
        QTest::newRow("monitoring operator") << 0;
    }
    void userWithoutCompanyIsRefused()
    {
        QFETCH(int, level);
        const QString login = QStringLiteral("nodw%1").arg(level);
        // The administrator makes the save, so only the missing company can cause the refusal. The
        // login is "nodw2" or "nodw0".
        const Reply r = saveUser(admin_, QString(), login, QStringLiteral("x1"), level, QString());
        QCOMPARE(r.element(QStringLiteral("resultCode")), QStringLiteral("0"));
        // The refused user must not exist afterwards: Q001 with its credentials gives resultCode
        // 0.
        QCOMPARE(query({login, QStringLiteral("x1")}, QStringLiteral("Q001")).element(QStringLiteral("resultCode")),
                 QStringLiteral("0")); // no such user
    }

    // An operator grants only codes it holds, and only to users below it in
    // its companies; the administrator grants any.
    void rightsFollowTheOperator_data()
    {
        // by and edited are logins from users_, except that "admin" means admin_. codes is the
        // whole list to save, and granted is the expected outcome. ops2 holds
        // 1000,1001,1003,2004,2007,2011,2031, so 2008 is a code it lacks.
        QTest::addColumn<QString>("by");
        QTest::addColumn<QString>("edited");
        QTest::addColumn<QString>("codes");
        QTest::addColumn<bool>("granted");
        QTest::newRow("held codes to a managed user") << "ops2" << "mon1" << "1000,1001,2011" << true;
        QTest::newRow("a code the operator lacks") << "ops2" << "mon1" << "1000,2008" << false;
        QTest::newRow("to an operator of its own level") << "ops2" << "peer2" << "1000,1001" << false;
        QTest::newRow("to an administrator") << "ops2" << "admin2" << "1000,1001" << false;
        QTest::newRow("to a user of another company") << "ops2" << "south0" << "1000" << false;
        // mon1 is level 0 and signs for ops2, which is above it, with codes that mon1 itself does
        // not hold.
        QTest::newRow("to itself, signed by a monitoring operator") << "mon1" << "ops2" << "1000,1004,2008,2010,2012"
                                                                     << false;
        // Rows run in order, so after this one peer2 holds 1000, 2008 and 2010 for every later
        // case.
        QTest::newRow("the administrator, any code") << "admin" << "peer2" << "1000,2008,2010" << true;
    }
    void rightsFollowTheOperator()
    {
        QFETCH(QString, by);
        QFETCH(QString, edited);
        QFETCH(QString, codes);
        QFETCH(bool, granted);
        // Any name missing from users_ other than "admin" would give an empty account here.
        const Account operatorAccount = by == QLatin1String("admin") ? admin_ : users_.value(by);
        const Account editedAccount = users_.value(edited);
        // The codes before the save are kept, so a refused save can be shown to change nothing.
        const QStringList before = codesOf(editedAccount);
        const Reply r = saveRights(operatorAccount, editedAccount, codes);
        QCOMPARE(r.element(QStringLiteral("resultCode")), granted ? QStringLiteral("1") : QStringLiteral("0"));
        // A granted save must leave exactly the sent codes. Both lists are sorted first, so
        // "2011,1000,1001" compares equal to a stored "1000,1001,2011", and any code left over
        // from before fails the check.
        QStringList wanted = codes.split(QLatin1Char(','));
        wanted.sort();
        QStringList after = codesOf(editedAccount);
        after.sort();
        // A refused save reads the list again and compares it unsorted with before, so the order
        // must be unchanged too.
        if (granted)
            QCOMPARE(after, wanted);
        else
            QCOMPARE(codesOf(editedAccount), before);
    }

    // An operator changes no record of a user at or above its level, makes
    // none, and reads no such user's vehicles.
    void operatorChangesOnlyUsersBelowIt_data()
    {
        // An empty edited value saves a new user named "made<level>_<company>", for example
        // "made0_3". level and company are the fields sent, and saved is the expected result.
        QTest::addColumn<QString>("edited"); // empty: a new user
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("company");
        QTest::addColumn<bool>("saved");
        QTest::newRow("new operator") << "" << 2 << 1 << false;
        QTest::newRow("new administrator") << "" << 1 << 1 << false;
        QTest::newRow("new monitoring operator elsewhere") << "" << 0 << 7 << false;
        QTest::newRow("its peer") << "peer2" << 2 << 1 << false;
        QTest::newRow("its peer, lowered") << "peer2" << 0 << 1 << false;
        QTest::newRow("an administrator") << "admin2" << 1 << 2 << false;
        QTest::newRow("itself") << "ops2" << 2 << 1 << false;
        QTest::newRow("a user of another company") << "south0" << 0 << 7 << false;
        // The only row expected to save: a level-0 user in company 3, which is under ops2's
        // company 1.
        QTest::newRow("new monitoring operator") << "" << 0 << 3 << true;
    }
    void operatorChangesOnlyUsersBelowIt()
    {
        QFETCH(QString, edited);
        QFETCH(int, level);
        QFETCH(int, company);
        QFETCH(bool, saved);
        const Account ops2 = users_.value(QStringLiteral("ops2"));
        // An edit keeps the edited user's own login. Every row, edit or new, sends the password
        // "Taken1".
        const QString login = edited.isEmpty() ? QStringLiteral("made%1_%2").arg(level).arg(company) : edited;
        const QString newPassword = QStringLiteral("Taken1");
        const Reply r = saveUser(ops2, edited.isEmpty() ? QString() : QString::number(ids_.value(edited)), login,
                                 newPassword, level, QString::number(company));
        // After the save, an edited user must still log in with its old password: Q020 answers 200
        // and Q001 gives no resultCode element. A new user logs in with "Taken1" exactly when the
        // save was expected to succeed.
        QCOMPARE(r.element(QStringLiteral("resultCode")), saved ? QStringLiteral("1") : QStringLiteral("0"));
        // The stored record is unchanged: the old password still logs in.
        if (!edited.isEmpty())
            QVERIFY(query(users_.value(edited), QStringLiteral("Q020")).status == 200
                    && query(users_.value(edited), QStringLiteral("Q001")).element(QStringLiteral("resultCode")).isEmpty());
        else
            QCOMPARE(query({login, newPassword}, QStringLiteral("Q001")).element(QStringLiteral("resultCode")).isEmpty(),
                     saved);
    }
    void operatorReadsNoVehiclesOfUsersAtOrAbove()
    {
        const Account ops2 = users_.value(QStringLiteral("ops2"));
        // The administrator first assigns v2a_ to peer2, keeping its password, level 2 and company
        // 1. An empty answer to ops2 below is then a refusal, not a user with no vehicles.
        QVERIFY(saveUser(admin_, QString::number(ids_.value(QStringLiteral("peer2"))), QStringLiteral("peer2"),
                         users_.value(QStringLiteral("peer2")).password, 2, QStringLiteral("1"),
                         QStringLiteral(",%1").arg(v2a_.id))
                    .element(QStringLiteral("resultCode"))
                == QLatin1String("1"));
        // The administrator reads back exactly v2a_'s id as the whole text.
        QCOMPARE(vehiclesOfUser(admin_, QStringLiteral("peer2")), QString::number(v2a_.id));
        // ops2 gets nothing for its peer, the administrator of a company under it, itself, or a
        // user of another company.
        for (const char *login : {"peer2", "admin2", "ops2", "south0"})
            QVERIFY2(vehiclesOfUser(ops2, QLatin1String(login)).isEmpty(), login);
        // mon1 is below ops2 and in its companies, so its list must not be empty.
        QVERIFY(!vehiclesOfUser(ops2, QStringLiteral("mon1")).isEmpty());
    }

    // A monitoring operator reaches its assigned vehicle alone: in its
    // login's list, in the fleet's lines, in commands and in queries.
    void monitorReachesOnlyAssignedVehicles()
    {
        const Account mon0 = users_.value(QStringLiteral("mon0"));
        LineClient c;
        QVERIFY(login(c, mon0));
        const QList<Vehicle> listed = vehiclesOf(c.passed);
        // mon0's login lists exactly one CS_INFO line, the one for v5a_.
        QCOMPARE(listed.size(), 1);
        QCOMPARE(listed.at(0).tid, v5a_.tid);

        // The fleet's lines: another vehicle of its company reports first,
        // then its own; the other's line would have come before.
        c.passed.clear();
        // The passed lines are cleared before the reports, so only lines from this point on are
        // checked. v5b_ reports first and v5a_ second, and the wait ends at v5a_'s GPSPOS line.
        QCOMPARE(standin_.control(QStringLiteral("op=report&tid=") + v5b_.tid), QStringLiteral("ok"));
        QCOMPARE(standin_.control(QStringLiteral("op=report&tid=") + v5a_.tid), QStringLiteral("ok"));
        QVERIFY(c.waitFor([&](const QString &l) { return l.contains(v5a_.tid) && l.contains(QLatin1String("GPSPOS")); }));
        for (const QString &l : std::as_const(c.passed))
            QVERIFY2(!l.contains(v5b_.tid), qPrintable(l));

        // Commands: a vehicle not assigned is unknown; its own is answered.
        c.send(QStringLiteral("CS_CUTOFF %1,").arg(v5c_.tid));
        // The answer is optional and empty on timeout, so the check comes before the dereference.
        // A cut-off line is the word, a space, the tid and a trailing comma with no arguments.
        const auto refused = c.waitForAnswerNaming(v5c_.tid);
        QVERIFY(refused);
        QVERIFY2(refused->startsWith(QLatin1String("SS_INVALID_CMD")), qPrintable(*refused));
        c.send(QStringLiteral("CS_CUTOFF %1,").arg(v5a_.tid));
        const auto done = c.waitForAnswerNaming(v5a_.tid);
        QVERIFY(done);
        // The assigned vehicle's answer must match this exact text.
        QCOMPARE(*done, QStringLiteral("SC_REPLAY %1,断油电指令已执行").arg(v5a_.tid));

        // Queries: the vehicle record, its waybill and its track.
        const auto vehicleRecord = [&](const Account &a, const Vehicle &v) {
            // A vehicle record counts as readable when the Q004 reply text, asked by the vehicle's
            // id, contains its tid.
            return query(a, QStringLiteral("Q004"), QStringLiteral("fid=%1").arg(v.id)).text.contains(v.tid);
        };
        QVERIFY(vehicleRecord(mon0, v5a_));
        QVERIFY(!vehicleRecord(mon0, v5c_));
        // Q010 for the unassigned vehicle answers resultCode 0.
        QCOMPARE(query(mon0, QStringLiteral("Q010"), QStringLiteral("fcarid=%1").arg(v5c_.id))
                     .element(QStringLiteral("resultCode")),
                 QStringLiteral("0"));
        // The administrator gets a track for v5c_, so mon0's empty reply for that vehicle is a
        // refusal and not a lack of data.
        QVERIFY(!history(admin_, v5c_).isEmpty());
        QVERIFY(history(mon0, v5c_).isEmpty());
        QVERIFY(!history(mon0, v5a_).isEmpty());
        // The statistics list its vehicle alone, and only its alarms.
        const QString day = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
        // QyOnlineURL for today's date: mon0's plate must be present and the other two company-5
        // plates absent.
        const QString online = service(mon0, QStringLiteral("QyOnlineURL"), QStringLiteral("qyrq=") + day).text;
        QVERIFY2(online.contains(v5a_.plate), qPrintable(online));
        QVERIFY2(!online.contains(v5b_.plate) && !online.contains(v5c_.plate), qPrintable(online));
        // StatAlarm covers the whole current day, from 00:00:00 to 23:59:59, filtered by v5c_'s
        // plate.
        const auto alarms = [&](const Account &a) {
            return service(a, QStringLiteral("StatAlarm"),
                           QStringLiteral("st=%1&et=%2&carno=%3")
                               .arg(gbkParam(day + QStringLiteral(" 00:00:00")), gbkParam(day + QStringLiteral(" 23:59:59")),
                                    gbkParam(v5c_.plate)))
                .text;
        };
        // Raises an alarm on v5c_, then polls for up to 15 seconds until the administrator's
        // statistics list it. mon0's check then runs only after the alarm is recorded.
        QCOMPARE(standin_.control(QStringLiteral("op=alarm&tid=") + v5c_.tid), QStringLiteral("ok"));
        QTRY_VERIFY_WITH_TIMEOUT(alarms(admin_).contains(v5c_.plate), 15000);
        // The answer to the clear request is not checked.
        standin_.control(QStringLiteral("op=clear&tid=") + v5c_.tid);
        QVERIFY(!alarms(mon0).contains(v5c_.plate));
    }

    // A hand-made save keeps the vehicles of companies the operator does not
    // see; a moved user, or one whose password changed, loses its sessions.
    void handMadeSaveKeepsUnseenVehicles()
    {
        const Account ops2 = users_.value(QStringLiteral("ops2"));
        const Account mon1 = users_.value(QStringLiteral("mon1"));
        // ops2 saves mon1 by hand with only v2a_ in cids, keeping level 0, company 2 and the same
        // password, so v5b_ is absent from what it sends.
        const Reply r = saveUser(ops2, QString::number(ids_.value(QStringLiteral("mon1"))), mon1.login, mon1.password,
                                 0, QStringLiteral("2"), QStringLiteral(",%1").arg(v2a_.id));
        QCOMPARE(r.element(QStringLiteral("resultCode")), QStringLiteral("1"));
        // The administrator reads the result. The list must still hold v5b_, which ops2 left out,
        // next to v2a_, which it sent.
        const QStringList kept = vehiclesOfUser(admin_, QStringLiteral("mon1")).split(QLatin1Char(','));
        QVERIFY2(kept.contains(QString::number(v5b_.id)), qPrintable(kept.join(QLatin1Char(','))));
        QVERIFY(kept.contains(QString::number(v2a_.id)));
    }

    void changedUserLosesItsSessions_data()
    {
        // company is where the save puts the user (6 moves it out of 5, 5 keeps it), newPassword
        // appends "x" to the password, and ends is whether the open session must close.
        QTest::addColumn<int>("company");
        QTest::addColumn<bool>("newPassword");
        QTest::addColumn<bool>("ends");
        QTest::newRow("moved") << 6 << false << true;
        QTest::newRow("password changed") << 5 << true << true;
        QTest::newRow("saved unchanged") << 5 << false << false;
    }
    void changedUserLosesItsSessions()
    {
        QFETCH(int, company);
        QFETCH(bool, newPassword);
        QFETCH(bool, ends);
        // The counter gives each row its own user, moved1, moved2 and moved3 in row order, so no
        // row inherits an earlier one's session or password.
        static int n = 0;
        const QString name = QStringLiteral("moved%1").arg(++n);
        // A level-2 user in company 5 with codes 1000 and 2007. Its session opens before the save.
        QVERIFY(makeUser(name, 2, 5, QString(), QStringLiteral("1000,2007")));
        const Account a = users_.value(name);
        LineClient c;
        QVERIFY(login(c, a));
        // A changed password is the old one with "x" appended, for example "moved2Pw1x".
        const QString password = newPassword ? a.password + QStringLiteral("x") : a.password;
        QCOMPARE(saveUser(admin_, QString::number(ids_.value(name)), name, password, 2, QString::number(company))
                     .element(QStringLiteral("resultCode")),
                 QStringLiteral("1"));
        // Waits 10 seconds when a close is expected and only 500 ms when it is not. The observed
        // result must equal ends.
        QCOMPARE(c.closedWithin(ends ? 10000 : 500), ends);
        if (ends)
            return;
        // The session that stays still works.
        c.send(QStringLiteral("CS_CUTOFF %1,").arg(v5a_.tid));
        // The session that stayed open must answer a cut-off on v5a_, a vehicle of its company,
        // with SC_REPLAY.
        QVERIFY(c.waitForAnswerNaming(v5a_.tid).value_or(QString()).startsWith(QLatin1String("SC_REPLAY ")));
    }

    // A monitoring operator's area search, its vehicles' day list and the
    // operations it reads hold its one vehicle; the administrator's hold
    // the others.
    void monitorSearchesItsVehicleAlone_data()
    {
        // Each row names the search. The plates lambda picks its request and the element it reads.
        QTest::addColumn<QString>("search");
        QTest::newRow("area search") << "areasearch";
        QTest::newRow("vehicles' day list") << "SearchDay";
        QTest::newRow("operations") << "Q019";
    }
    void monitorSearchesItsVehicleAlone()
    {
        QFETCH(QString, search);
        const Account mon0 = users_.value(QStringLiteral("mon0"));
        // The flag runs this setup once across the three rows. peer5 (level 0, company 5, v5b_)
        // and mon0 each cut off their own vehicle, so each of the two vehicles has an operation.
        static bool operated = false;
        if (!operated) {
            // An operation on each vehicle, by users of the same company.
            QVERIFY(makeUser(QStringLiteral("peer5"), 0, 5, QStringLiteral(",%1").arg(v5b_.id),
                             QStringLiteral("1000,1001,2007")));
            // Each pair is an account and the vehicle it operates. Each session waits for its
            // SC_REPLAY before the next one starts.
            for (const auto &[who, v] : {std::pair{mon0, v5a_}, std::pair{users_.value(QStringLiteral("peer5")), v5b_}}) {
                LineClient c;
                QVERIFY(login(c, who));
                c.send(QStringLiteral("CS_CUTOFF %1,").arg(v.tid));
                QVERIFY(c.waitForAnswerNaming(v.tid).value_or(QString()).startsWith(QLatin1String("SC_REPLAY ")));
            }
            operated = true;
        }
        const QDateTime now = QDateTime::currentDateTime();
        const QString f = QStringLiteral("yyyy-MM-dd HH:mm:ss");
        // Collects, as a set, the chosen child's text from every "item" under the root's first
        // child. Duplicates collapse and order does not matter.
        const auto plates = [&](const Account &a) {
            Reply r;
            QString element;
            if (search == QLatin1String("areasearch")) {
                // The time span runs from two days back to ten minutes ahead. The box is given by
                // the minlon, minlat, maxlon and maxlat values as written.
                r = service(a, search, QStringLiteral("st=%1&et=%2&minlon=73&minlat=3&maxlon=136&maxlat=54")
                                           .arg(gbkParam(now.addDays(-2).toString(f)), gbkParam(now.addSecs(600).toString(f))));
                element = QStringLiteral("车牌号");
            } else if (search == QLatin1String("SearchDay")) {
                // SearchDay takes no argument; "x=" only fills the query string.
                r = service(a, search, QStringLiteral("x="));
                element = QStringLiteral("车牌");
            } else {
                // The window is ten minutes either side of now, so the cut-offs just made fall
                // inside it.
                r = query(a, search, QStringLiteral("startDate=%1&endDate=%2")
                                         .arg(gbkParam(now.addSecs(-600).toString(f)), gbkParam(now.addSecs(600).toString(f))));
                element = QStringLiteral("ms");
            }
            QSet<QString> out;
            for (QDomElement i = r.root().firstChildElement().firstChildElement(QStringLiteral("item")); !i.isNull();
                 i = i.nextSiblingElement(QStringLiteral("item")))
                out.insert(i.firstChildElement(element).text());
            return out;
        };
        // The administrator's set must hold both plates, so mon0's set being exactly v5a_'s plate
        // shows filtering rather than missing data.
        const QSet<QString> all = plates(admin_);
        QVERIFY(all.contains(v5a_.plate) && all.contains(v5b_.plate));
        QCOMPARE(plates(mon0), QSet<QString>{v5a_.plate});
    }

    // Company and user posts follow the codes of the windows that send
    // them: "添加单位" (2002) and "属性" (2005) open the company editor,
    // "用户管理" (2004) the user list with its editor and rights editor. An
    // operator without them sends none; the administrator needs none.
    void companyAndUserPostsFollowTheirCodes_data()
    {
        // who is "admin2" for the existing administrator. Any other value is the prefix of a
        // level-2 user of company 1, made for the row with the given codes.
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("codes"); // of an operator of company 1 made for the case; "admin2": that one
        QTest::addColumn<QString>("post");
        QTest::addColumn<bool>("allowed");
        // None of 2002, 2004 or 2005 is in this list.
        const QString bare = QStringLiteral("1000,1001,2003,2007");
        // Two rows per post type: refused for the bare operator, allowed for admin2, which holds
        // only 1000.
        for (const char *post : {"U001", "U006", "U003", "U019", "Q005", "Q006"}) {
            QTest::addRow("%s, operator without the codes", post) << "bare" << bare << post << false;
            QTest::addRow("%s, administrator without the codes", post) << "admin2" << "" << post << true;
        }
        QTest::newRow("U001, operator with 2002") << "adder" << "1000,2002" << "U001" << true;
        QTest::newRow("U006, operator with 2005") << "props" << "1000,2005" << "U006" << true;
        QTest::newRow("U003, operator with 2004") << "users" << "1000,2004" << "U003" << true;
        QTest::newRow("U019, operator with 2004") << "users" << "1000,1001,2004" << "U019" << true;
        QTest::newRow("Q005, operator with 2004") << "users" << "1000,2004" << "Q005" << true;
        // 2002 and 2005 open the company editor but not the user editor, so a user save is
        // refused.
        QTest::newRow("U003, operator with 2002 and 2005") << "both" << "1000,2002,2005" << "U003" << false;
    }
    void companyAndUserPostsFollowTheirCodes()
    {
        QFETCH(QString, who);
        QFETCH(QString, codes);
        QFETCH(QString, post);
        QFETCH(bool, allowed);
        // Counts rows, giving unique names such as "bareop3", "madeby3" or "granted7".
        static int n = 0;
        ++n;
        Account actor = users_.value(who);
        // Every row other than admin2 makes a fresh operator, so codes granted in one row never
        // leak into another.
        if (who != QLatin1String("admin2")) {
            const QString login = QStringLiteral("%1op%2").arg(who).arg(n);
            QVERIFY(makeUser(login, 2, 1, QString(), codes));
            actor = users_.value(login);
        }
        // Success means resultCode 1. The company record is always read by the administrator, so
        // what the actor itself may read does not affect the check.
        const auto ok = [](const Reply &r) { return r.element(QStringLiteral("resultCode")) == QLatin1String("1"); };
        const auto companyReply = [&](const QString &id) {
            return query(admin_, QStringLiteral("Q003"), QStringLiteral("fid=") + id);
        };
        // A company under parent 2, named 子公司 followed by the row number.
        const QString company = QStringLiteral("<pid>2</pid><companyname>子公司%1</companyname><manager></manager>"
                                               "<address></address><tel></tel><mobile></mobile><remark></remark>");
        // If allowed, reading the new fid from the save reply must show the company's name.
        if (post == QLatin1String("U001")) {
            const Reply r = this->post(actor, post, company.arg(n));
            QCOMPARE(ok(r), allowed);
            if (allowed)
                QCOMPARE(companyReply(r.element(QStringLiteral("fid"))).text.contains(QStringLiteral("子公司%1").arg(n)), true);
        } else if (post == QLatin1String("U006")) {
            // The administrator makes the company, so only the actor's delete is being tested.
            // After an allowed delete, Q003 for it gives resultCode 0.
            const Reply made = this->post(admin_, QStringLiteral("U001"), company.arg(n));
            QVERIFY(ok(made));
            const QString id = made.element(QStringLiteral("fid"));
            QCOMPARE(ok(this->post(actor, post, QStringLiteral("<fid>%1</fid>").arg(id))), allowed);
            QCOMPARE(companyReply(id).element(QStringLiteral("resultCode")) == QLatin1String("0"), allowed);
        } else if (post == QLatin1String("U003")) {
            // A new level-0 user in company 2 with password "pw9". It must exist afterwards
            // exactly when the save was allowed.
            const QString login = QStringLiteral("madeby%1").arg(n);
            QCOMPARE(ok(saveUser(actor, QString(), login, QStringLiteral("pw9"), 0, QStringLiteral("2"))), allowed);
            QCOMPARE(query({login, QStringLiteral("pw9")}, QStringLiteral("Q001")).element(QStringLiteral("resultCode")).isEmpty(),
                     allowed);
        } else if (post == QLatin1String("U019")) {
            // A fresh user who starts with 1000 only. The actor tries to add 1001, which must
            // appear in its codes only when allowed.
            const QString login = QStringLiteral("granted%1").arg(n);
            QVERIFY(makeUser(login, 0, 2, QString(), QStringLiteral("1000")));
            QCOMPARE(ok(saveRights(actor, users_.value(login), QStringLiteral("1000,1001"))), allowed);
            QCOMPARE(codesOf(users_.value(login)).contains(QStringLiteral("1001")), allowed);
        } else if (post == QLatin1String("Q005")) {
            // The list must show mon1 and its password exactly when allowed.
            const Reply r = query(actor, post);
            QCOMPARE(r.text.contains(QStringLiteral("<nm>mon1</nm>")), allowed);
            QCOMPARE(r.text.contains(users_.value(QStringLiteral("mon1")).password), allowed);
        } else {
            // The remaining post, Q006: mon1's vehicles are readable exactly when allowed.
            QCOMPARE(vehiclesOfUser(actor, QStringLiteral("mon1")).isEmpty(), !allowed);
        }
    }

    // An operator does not delete its own company, which holds it, even
    // when nothing is left in it; a company under it goes.
    void operatorKeepsItsOwnCompany()
    {
        // Success means resultCode 1. The company body takes the parent id and the name.
        const auto ok = [](const Reply &r) { return r.element(QStringLiteral("resultCode")) == QLatin1String("1"); };
        const QString body = QStringLiteral("<pid>%1</pid><companyname>%2</companyname><manager></manager>"
                                            "<address></address><tel></tel><mobile></mobile><remark></remark>");
        // An empty pid makes a company with no parent, so nothing above it is held by another
        // operator.
        const Reply own = post(admin_, QStringLiteral("U001"), body.arg(QString(), QStringLiteral("独立车队")));
        QVERIFY(ok(own));
        const QString ownId = own.element(QStringLiteral("fid"));
        // owner2 is a level-2 operator of that company, holding the company editor codes 2002 and
        // 2005.
        QVERIFY(makeUser(QStringLiteral("owner2"), 2, ownId.toInt(), QString(), QStringLiteral("1000,2002,2005")));
        const Account owner = users_.value(QStringLiteral("owner2"));
        // owner2 creates a company under its own one and then deletes it. This shows that U006
        // works for it at all.
        const Reply below = post(owner, QStringLiteral("U001"), body.arg(ownId, QStringLiteral("独立车队一队")));
        QVERIFY(ok(below));
        QVERIFY(ok(post(owner, QStringLiteral("U006"), QStringLiteral("<fid>%1</fid>").arg(below.element(QStringLiteral("fid"))))));

        // Deleting its own, now empty, company is refused with resultCode 0 and a non-empty msg.
        const Reply refused = post(owner, QStringLiteral("U006"), QStringLiteral("<fid>%1</fid>").arg(ownId));
        QCOMPARE(refused.element(QStringLiteral("resultCode")), QStringLiteral("0"));
        QVERIFY(!refused.element(QStringLiteral("msg")).isEmpty());
        // The company must still exist afterwards, read back by owner2.
        QVERIFY(query(owner, QStringLiteral("Q003"), QStringLiteral("fid=") + ownId).text.contains(QStringLiteral("独立车队")));
    }

    // A company moved out of an operator's tree leaves its open data
    // session at once: no more lines of its vehicles, no commands to them;
    // moved back in, they come again, in the same session.
    void movedCompanyChangesTheOpenSession()
    {
        // The loop keeps the last company-4 vehicle. If there is none, the id stays 0 and the next
        // check fails.
        Vehicle v4;
        for (const Vehicle &v : std::as_const(fleet_))
            if (v.company == 4)
                v4 = v;
        QVERIFY(v4.id > 0);
        // The company's name is read from its Q003 record because each U001 edit below sends the
        // name again.
        const Reply record = query(admin_, QStringLiteral("Q003"), QStringLiteral("fid=4"));
        const QString name = record.root().firstChildElement().firstChildElement(QStringLiteral("companyname")).text();
        QVERIFY(!name.isEmpty());
        // A U001 post with fid 4 edits company 4. An empty parent moves it to the top level, and
        // "1" puts it back under ops2's company.
        const auto moveUnder = [&](const QString &parent) {
            return post(admin_, QStringLiteral("U001"),
                        QStringLiteral("<fid>4</fid><pid>%1</pid><companyname>%2</companyname>").arg(parent, name))
                       .element(QStringLiteral("resultCode"))
                   == QLatin1String("1");
        };
        // The guard runs when the scope ends, including an early return from a failed check, so
        // company 4 ends under 1 for later cases. Its result is ignored.
        auto restore = qScopeGuard([&] { moveUnder(QStringLiteral("1")); });

        LineClient c;
        // The session opens while company 4 is still under company 1, so it starts with more than
        // one vehicle.
        QVERIFY(login(c, users_.value(QStringLiteral("ops2"))));
        QVERIFY(vehiclesOf(c.passed).size() > 1);
        QVERIFY(moveUnder(QString()));

        // Its vehicle reports first, then one the operator still reaches.
        c.passed.clear();
        // v4 reports first, then v2a_. Waiting for v2a_'s GPSPOS line puts any v4 line already in
        // passed.
        QCOMPARE(standin_.control(QStringLiteral("op=report&tid=") + v4.tid), QStringLiteral("ok"));
        QCOMPARE(standin_.control(QStringLiteral("op=report&tid=") + v2a_.tid), QStringLiteral("ok"));
        QVERIFY(c.waitFor([&](const QString &l) { return l.contains(v2a_.tid) && l.contains(QLatin1String("GPSPOS")); }));
        for (const QString &l : std::as_const(c.passed))
            QVERIFY2(!l.contains(v4.tid), qPrintable(l));
        // A text-message command whose text is encoded with EncryptHex. It is refused as an
        // unknown vehicle.
        c.send(QStringLiteral("CS_GPRSMSG %1,%2").arg(v4.tid, EncryptHex(QStringLiteral("调度"))));
        const auto refused = c.waitForAnswerNaming(v4.tid);
        QVERIFY(refused);
        QVERIFY2(refused->startsWith(QLatin1String("SS_INVALID_CMD")), qPrintable(*refused));

        // Back under the operator's company.
        QVERIFY(moveUnder(QStringLiteral("1")));
        // After the move back, v4's report must reach the same session, and a cut-off on it must
        // be answered.
        QCOMPARE(standin_.control(QStringLiteral("op=report&tid=") + v4.tid), QStringLiteral("ok"));
        QVERIFY(c.waitFor([&](const QString &l) { return l.contains(v4.tid) && l.contains(QLatin1String("GPSPOS")); }));
        c.send(QStringLiteral("CS_CUTOFF %1,").arg(v4.tid));
        QVERIFY(c.waitForAnswerNaming(v4.tid).value_or(QString()).startsWith(QLatin1String("SC_REPLAY ")));
    }

    // A command word the table does not hold is no command anyone may send;
    // the parameter commands follow the code of each parameter they set.
    void commandTable_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("held");
        QTest::addColumn<bool>("allowed");
        // Every command code plus six more, so the refusals in rows using it cannot come from a
        // missing code.
        const QStringList every = cmdrights::CommandCodes() + QStringList{"1001", "1003", "1006", "2101", "2102", "2104"};
        // The tid keeps its trailing comma, so parameter lists follow it directly. Some lists
        // begin with ';'.
        const QString tid = QStringLiteral("13900000001,");
        QTest::newRow("unknown word") << "CS_NOSUCHWORD " + tid << every << false;
        QTest::newRow("empty word") << "" << every << false;
        // Most rows pair one parameter list with a single held code, so each shows which code
        // covers which items. One item outside the code refuses the whole line.
        QTest::newRow("fatigue with 2031") << "CS_SETPAR_PUB " + tid + ";0057|4=3840;F0DB|0=01" << QStringList{"2031"} << true;
        QTest::newRow("plate with 2031") << "CS_SETPAR_PUB " + tid + "0083|8=粤B1;0084|1=2" << QStringList{"2031"} << false;
        QTest::newRow("plate with 2102") << "CS_SETPAR_PUB " + tid + "0083|8=粤B1;0084|1=2" << QStringList{"2102"} << true;
        QTest::newRow("photos with 2104") << "CS_SETPAR_PUB " + tid + "64|4=196609;65|4=196609" << QStringList{"2104"} << true;
        QTest::newRow("night speed with 2033") << "CS_SETPAR_PUB " + tid + "F0D6|0=0150220000060000;55|4=0064"
                                               << QStringList{"2033"} << false;
        QTest::newRow("ban with 2033") << "CS_SETPAR " + tid + "F0D7|0=01220000060000" << QStringList{"2033"} << true;
        QTest::newRow("fatigue over the list") << "CS_SETPAR " + tid + ";0057|4=3840" << QStringList{"2031"} << false;
        QTest::newRow("one item beyond the code") << "CS_SETPAR_PUB " + tid + ";0057|4=3840;0083|8=A"
                                                  << QStringList{"2031"} << false;
        QTest::newRow("unknown parameter") << "CS_SETPAR_PUB " + tid + "FFFF|1=1" << every << false;
        QTest::newRow("no parameter") << "CS_SETPAR_PUB " + tid << every << false;
        // The answer to a duty check is allowed with no codes at all.
        QTest::newRow("the answer to a duty check") << "CS_CHECKSTATIONRES 12," + EncryptHex(QStringLiteral("在岗"))
                                                    << QStringList{} << true;
        QTest::newRow("a command with its code") << "CS_LIMITSPEED " + tid + "80,30" << QStringList{"2008"} << true;
    }
    void commandTable()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, held);
        QFETCH(bool, allowed);
        // A pure check of cmdrights::MayRunLine; no service or session is involved.
        QCOMPARE(cmdrights::MayRunLine(line, held), allowed);
    }

    // The data server holds the parameter codes: the operator holds 2031
    // (fatigue driving) and no other parameter code.
    void parameterCommandsFollowTheirItems()
    {
        LineClient c;
        QVERIFY(login(c, users_.value(QStringLiteral("ops2"))));
        // ops2 holds 2031 and no other parameter code.
        const QString tid = v2a_.tid;
        // The plate items need a code that ops2 lacks, so the answer must be exactly this refusal.
        c.send(QStringLiteral("CS_SETPAR_PUB %1,0083|8=粤B12345;0084|1=2").arg(tid));
        QCOMPARE(c.waitForAnswerNaming(tid).value_or(QString()), QStringLiteral("SC_REPLAY %1,无权执行此操作").arg(tid));
        c.send(QStringLiteral("CS_SETPAR_PUB %1,;0057|4=3840").arg(tid));
        const QString done = c.waitForAnswerNaming(tid).value_or(QString());
        // The fatigue item is covered by 2031. The answer must be SC_REPLAY for the tid and must
        // not contain cmdrights::Refusal.
        QVERIFY2(done.startsWith(QStringLiteral("SC_REPLAY %1,").arg(tid)) && !done.contains(cmdrights::Refusal),
                 qPrintable(done));
    }

    // Requests the table does not list, or that a level may not send, are
    // refused before any handler runs.
    void requestsOutsideTheTableAreRefused()
    {
        // Credentials "viewer"/"viewer" asking for the user list get resultCode 0.
        const Reply viewerUsers = query({QStringLiteral("viewer"), QStringLiteral("viewer")}, QStringLiteral("Q005"));
        QCOMPARE(viewerUsers.element(QStringLiteral("resultCode")), QStringLiteral("0"));
        // An upload type that is not in the table is refused even for the administrator.
        const Reply unknownUpload = post(admin_, QStringLiteral("U999"), QStringLiteral("<fid>1</fid>"));
        QCOMPARE(unknownUpload.element(QStringLiteral("resultCode")), QStringLiteral("0"));
        // A whole vehicle record in the operator's own company: only the
        // table keeps vehicle records to the administrator.
        const QString vehicle = QStringLiteral("<pid>2</pid><carno>京Z0001</carno><sim>13999990001</sim>"
                                               "<gpsno>13999990001</gpsno>");
        // ops2 posting a whole vehicle record into company 2 is refused.
        QCOMPARE(post(users_.value(QStringLiteral("ops2")), QStringLiteral("U002"), vehicle)
                     .element(QStringLiteral("resultCode")),
                 QStringLiteral("0"));

    }
};

// Builds main without a GUI. The moc include is needed because the Q_OBJECT class is defined in
// this .cpp file.
QTEST_GUILESS_MAIN(TestServiceRules)
#include "tst_servicerules.moc"
