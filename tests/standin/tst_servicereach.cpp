// What the stand-in service lets through to a request that any program on
// the network could send: pictures and their addresses, the video, sound
// and talk addresses, the test hook, the limit on wrong passwords. The
// users are made by the administrator's own posts; every request waits
// for its own answer.

#include "common/des.h"
#include "common/gbk.h"
#include "common/http.h"
#include "common/updateenvelope.h"
#include "support/httprequest.h"
#include "support/lineclient.h"
#include "support/standinprocess.h"

#include <QDir>
#include <QDomDocument>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QScopeGuard>
#include <QUrlQuery>
#include <QWebSocket>
#include <QtEndian>

#include <functional>
#include <memory>

namespace {

// The status of an address that may stream without end: read from the
// reply's head, then the reply is dropped.
int statusOf(const QString &url)
{
    // A local manager and event loop make the request block until the status is known. The loop
    // quits on the first head (metaDataChanged) or on completion, so an address that streams
    // without end still returns once its status line has arrived.
    QNetworkAccessManager nam;
    QNetworkRequest req{QUrl(url)};
    // The transfer timeout ends a reply that never answers after 15 s. The function then returns
    // status 0, because the attribute stays null and toInt() on a null variant gives 0.
    req.setTransferTimeout(15000);
    QNetworkReply *reply = nam.get(req);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The loop is entered only while no status is known. The get is asynchronous, so at this point
    // the attribute is normally still null and the loop runs.
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isNull())
        loop.exec();
    // This is read again after the loop. A reply that finished or timed out without any HTTP head
    // yields 0, which matches no status a test expects.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Aborting drops a stream that would otherwise keep sending. deleteLater frees the reply from
    // the event loop rather than while its signals may still be delivered.
    reply->abort();
    reply->deleteLater();
    return status;
}

// Every data-server client here keeps the lines its waits pass over: a
// later wait still finds them, and what no wait took can be looked through.
constexpr auto kKept = LineClient::Passed::Kept;

// One row of the seeded vehicles table as initTestCase reads it. The aggregate is filled
// positionally, so the field order must match the SELECT's column order: id, company_id, plate,
// terminal_id, video_no, sim, then the online flag derived from gps_time.
struct Vehicle {
    int id = 0;
    int company = 0;
    QString plate;
    QString terminalId;
    QString videoNo;
    QString sim;
    bool online = false; // heard of lately: on the network when the service starts
};

// Drops the line's name up to the first space and splits the rest on commas. For example, "CS_INFO
// a,b,c" gives ["a","b","c"]. A line with no space gives one empty string, so value(n) with n ≥ 1
// is empty.
QStringList payloadOf(const QString &line)
{
    return line.section(QLatin1Char(' '), 1).split(QLatin1Char(','));
}

// Both the login and the password are sent through EncryptHex, never in clear. The result has no
// leading '?' or '&', so each caller adds the separator that fits where it goes.
QString credentials(const QString &user, const QString &password)
{
    return QStringLiteral("UserName=%1&PassWord=%2").arg(EncryptHex(user), EncryptHex(password));
}

} // namespace

// All tests share one service process and one database, both set up in initTestCase. Users,
// geofences and labels made by one test stay for the next, so tests use their own names, per-row
// logins or a scope guard that undoes their change.
class TestServiceReach : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // The running service. Its httpPort serves the query, post, picture and video addresses, and
    // its dataPort serves the line-based data server.
    StandInProcess standin_;
    // Every seeded vehicle in id order, read from the database before the service starts and never
    // changed afterwards. The pointers handed out by vehicleOf and vehicleWithVideo therefore stay
    // valid.
    QList<Vehicle> vehicles_;
    // The fixture's pictures: many of one vehicle, then the newest of
    // another of the same company.
    static constexpr int kBusyPictures = 1100;
    // The first two online vehicles of company 5. busy_ gets 1,100 fixture pictures and quiet_
    // gets one, the newest.
    Vehicle busy_;
    Vehicle quiet_;
    Vehicle longRemark_; // stored with a remark of 70,000 characters

    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(standin_.httpPort); }
    QString query(const QString &code, const QString &user, const QString &password, const QString &more = {}) const
    {
        // The query code and the encrypted credentials go first. `more` is appended unchanged, so
        // it must begin with '&'.
        return base() + QStringLiteral("/dbserver/QueryServer?QueryNum=%1&%2").arg(code, credentials(user, password))
               + more;
    }
    // An update envelope posted as that user; the reply.
    UpdateReply post(const QString &type, const QList<QPair<QString, QString>> &fields, const QString &user,
                     const QString &password, const QString &more = {}) const
    {
        // Fields are added to the envelope in list order, and the envelope's text is the post
        // body.
        UpdateEnvelope env(type);
        for (const auto &f : fields)
            env.field(f.first, f.second);
        // Credentials travel in the address, not the body. `more` follows them, as makeUser uses
        // to add the operator's fields.
        const HttpResult r =
            HttpPostText(base() + QStringLiteral("/dbserver/updata?") + credentials(user, password) + more, env.text());
        return UpdateReply::parse(r.body);
    }
    // A user saved by the administrator with these codes (and vehicles,
    // ",id,id"); false when refused.
    bool makeUser(const QString &login, const QString &password, int level, int company, const QString &codes,
                  const QString &vehicles = {})
    {
        // Login, password, level and company are always sent. The vehicle list ("cids") is sent
        // only when given, as in ",12,".
        QList<QPair<QString, QString>> fields = {
            {"nm", login}, {"mm", password}, {"lv", QString::number(level)}, {"dw", QString::number(company)}};
        if (!vehicles.isEmpty())
            fields.append({"cids", vehicles});
        // The user is created by the administrator. A refusal stops here, and no codes are posted.
        if (!post(QStringLiteral("U003"), fields, QStringLiteral("admin"), QStringLiteral("123456")).succeeded())
            return false;
        // Empty codes need no second post and count as success. Otherwise U019 is posted with the
        // new user's own credentials plus the administrator's as OperUserName/OperPassWord, and a
        // comma is appended, so "1000,2000" goes out as "1000,2000,".
        return codes.isEmpty()
               || post(QStringLiteral("U019"), {{"fcodes", codes + QLatin1Char(',')}}, login, password,
                       QStringLiteral("&OperUserName=%1&OperPassWord=%2")
                           .arg(EncryptHex(QStringLiteral("admin")), EncryptHex(QStringLiteral("123456"))))
                      .succeeded();
    }
    // Logs in on the data server and reads up to the end of the login.
    bool dataLogin(LineClient &c, const QString &user, const QString &password)
    {
        // A failed connection returns false before any line is sent.
        if (!c.connectTo(quint16(standin_.dataPort)))
            return false;
        c.send(loginLine(user, password));
        // Success means a CS_LOGINEND line arrived. Because the clients here keep passed lines,
        // everything the login sent before it stays in c.pending for later checks.
        return c.waitForName(QStringLiteral("CS_LOGINEND")).has_value();
    }
    // The geofences "Q022" lists to the user: name -> bound plates.
    QHash<QString, QStringList> fences(const QString &user, const QString &password) const
    {
        // The result maps each areaname to its plates from the comma-separated "car" element,
        // sorted. Empty parts are skipped, so a fence with no plates maps to an empty list, while
        // a fence not listed is absent from the hash. When two rows share a name, the later row
        // wins.
        QDomDocument doc;
        doc.setContent(gbk::decode(httpRequest(query(QStringLiteral("Q022"), user, password)).body));
        QHash<QString, QStringList> out;
        const QDomNodeList rows = doc.elementsByTagName(QStringLiteral("row"));
        for (int i = 0; i < rows.size(); ++i) {
            const QDomElement r = rows.at(i).toElement();
            QStringList plates = r.firstChildElement(QStringLiteral("car")).text().split(QLatin1Char(','), Qt::SkipEmptyParts);
            plates.sort();
            out.insert(r.firstChildElement(QStringLiteral("areaname")).text(), plates);
        }
        return out;
    }
    // Returns the first online vehicle of the company in id order, or nullptr when it has none.
    const Vehicle *vehicleOf(int company) const
    {
        for (const Vehicle &v : vehicles_)
            if (v.company == company && v.online)
                return &v;
        return nullptr;
    }
    // Returns the first vehicle with a video number whose company passes the predicate. Unlike
    // vehicleOf, it does not require the vehicle to be online.
    const Vehicle *vehicleWithVideo(const std::function<bool(int)> &company) const
    {
        for (const Vehicle &v : vehicles_)
            if (!v.videoNo.isEmpty() && company(v.company))
                return &v;
        return nullptr;
    }
    QString loginLine(const QString &user, const QString &password) const
    {
        // The same line opens every data-server login. Only the two encrypted fields change, and
        // the last field is always sent as written.
        return QStringLiteral("$VJQ,LOGIN,%1,%2,2018.821").arg(EncryptHex(user), EncryptHex(password));
    }
    // Three outcomes. A body that is not XML gives "(not XML)". A root with a Setting child counts
    // as a login and gives "(logged in)". Otherwise the text of the root's msg child is returned,
    // which is empty when there is none.
    QString msgOf(const QByteArray &body) const
    {
        QDomDocument doc;
        if (!doc.setContent(gbk::decode(body)))
            return QStringLiteral("(not XML)");
        const QDomElement root = doc.documentElement();
        return root.firstChildElement(QStringLiteral("Setting")).isNull()
                   ? root.firstChildElement(QStringLiteral("msg")).text()
                   : QStringLiteral("(logged in)");
    }

private slots:
    // The order matters. The database is seeded by the service's own executable, then read and
    // extended here, and only then is the service started on it, so it sees the extra pictures and
    // the long remark. The users come last because they are created through the running service.
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        const QString db = dir_.filePath(QStringLiteral("standin.sqlite"));
        // The executable is named by an environment variable. With --seed-only it only fills the
        // database and exits, and the test requires exit code 0.
        QCOMPARE(QProcess::execute(qEnvironmentVariable("VELMORA_STANDIN"), {"--db", db, "--seed-only", "--quiet"}), 0);
        {
            // A named connection is used, and it is removed only after this block has destroyed
            // sql and q. Removing it while they still exist would leave the connection in use.
            QSqlDatabase sql = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fixture"));
            sql.setDatabaseName(db);
            QVERIFY(sql.open());
            QSqlQuery q(sql);
            // The column order here fixes the positional order of the Vehicle aggregate below.
            QVERIFY(q.exec(QStringLiteral("SELECT id, company_id, plate, terminal_id, video_no, sim, gps_time FROM vehicles ORDER BY id")));
            // A vehicle counts as online when its last gps_time is within 300 s of now. For
            // example, a report 4 minutes old is online and one 6 minutes old is not.
            const QDateTime lately = QDateTime::currentDateTime().addSecs(-300);
            while (q.next())
                vehicles_.append({q.value(0).toInt(), q.value(1).toInt(), q.value(2).toString(), q.value(3).toString(),
                                  q.value(4).toString(), q.value(5).toString(),
                                  QDateTime::fromString(q.value(6).toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                      >= lately});
            // Pictures as an earlier run left them.
            QVERIFY(q.exec(QStringLiteral(
                "CREATE TABLE IF NOT EXISTS pictures (id INTEGER PRIMARY KEY AUTOINCREMENT, terminal_id TEXT NOT NULL,"
                " plate TEXT NOT NULL, company_id INTEGER NOT NULL, channel INTEGER NOT NULL, taken_at TEXT NOT NULL,"
                " lon REAL, lat REAL, jpeg BLOB NOT NULL)")));
            QList<Vehicle> ofFive;
            for (const Vehicle &v : std::as_const(vehicles_))
                if (v.company == 5 && v.online)
                    ofFive << v;
            // Two online vehicles of company 5 are needed: one to flood with pictures and one with
            // a single newer picture.
            QVERIFY(ofFive.size() >= 2);
            busy_ = ofFive.at(0);
            quiet_ = ofFive.at(1);
            // All 1,101 inserts are committed in one transaction.
            QVERIFY(sql.transaction());
            q.prepare(QStringLiteral("INSERT INTO pictures (terminal_id, plate, company_id, channel, taken_at, jpeg)"
                                     " VALUES (?, ?, ?, 0, ?, ?)"));
            // Picture i is taken i seconds after 08:00:00. Indices 0 to 1,099 belong to busy_, and
            // index 1,100 (08:18:20) belongs to quiet_ and is the newest. All of them fall inside
            // the 08:00 to 10:00 window the queries ask for.
            const QDateTime from(QDate(2026, 12, 1), QTime(8, 0));
            for (int i = 0; i <= kBusyPictures; ++i) {
                const Vehicle &v = i < kBusyPictures ? busy_ : quiet_;
                q.addBindValue(v.terminalId);
                q.addBindValue(v.plate);
                q.addBindValue(v.company);
                q.addBindValue(from.addSecs(i).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
                // Each body starts with the bytes the picture test checks and ends with its index,
                // so no two pictures are the same.
                q.addBindValue(QByteArray("\xff\xd8 picture ") + QByteArray::number(i));
                QVERIFY(q.exec());
            }
            QVERIFY(sql.commit());
            // A text stored longer than any post may hold it.
            longRemark_ = vehicles_.last();
            q.prepare(QStringLiteral("UPDATE vehicles SET remark = ? WHERE id = ?"));
            // 70,000 copies of one character, far beyond any length a post is allowed to store.
            q.addBindValue(QString(70000, QChar(0x5907)));
            q.addBindValue(longRemark_.id);
            QVERIFY(q.exec());
            sql.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("fixture"));

        // With the hook off, /standin/control must not exist, which testHookOnlyWhenAskedFor
        // checks.
        standin_.withTestControl = false; // as a real service runs
        QVERIFY2(standin_.start(db), "the stand-in service did not start");

        // Two company-5 users with no codes. guess2 takes the wrong password in
        // postRefusedBeforeItsBody, which keeps that failure off the administrator's login.
        QVERIFY(makeUser(QStringLiteral("guess1"), QStringLiteral("pw1"), 0, 5, {}));
        QVERIFY(makeUser(QStringLiteral("guess2"), QStringLiteral("pw2"), 0, 5, {}));
        // A company operator of company 1 with the duty check and without
        // the geofence, label and waybill codes; one of company 5 with them
        // and the video's; a monitoring operator of company 5 with one
        // vehicle.
        QVERIFY(makeUser(QStringLiteral("ops2"), QStringLiteral("ops2pw"), 2, 1,
                         QStringLiteral("1000,1001,1032,2000,2005,3000,3001,3004")));
        QVERIFY(makeUser(QStringLiteral("fence5"), QStringLiteral("fence5pw"), 2, 5,
                         QStringLiteral("1000,1016,1021,2000,2102,2103,3000,3006,3007,5001")));
        // mon0's vehicle list names only busy_, in the ",id," form, so its picture and geofence
        // views are limited to that one vehicle.
        QVERIFY(makeUser(QStringLiteral("mon0"), QStringLiteral("mon0pw"), 0, 5, QStringLiteral("1000,2000"),
                         QStringLiteral(",%1,").arg(busy_.id)));
    }

    // "Q007" filters first and caps after: a vehicle's newest picture is in
    // its own query however many pictures another vehicle has.
    void picturesOfAVehicleAfterManyOfAnother_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("byCompany");
        QTest::newRow("administrator, by plate") << "admin" << "123456" << false;
        QTest::newRow("watcher, by plate") << "viewer" << "viewer" << false;
        QTest::newRow("watcher, by company") << "viewer" << "viewer" << true;
        QTest::newRow("monitoring operator, by company") << "mon0" << "mon0pw" << true;
    }
    void picturesOfAVehicleAfterManyOfAnother()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(bool, byCompany);
        // Exactly one of car and group is filled; the other is sent empty. %20 is an encoded
        // space, and arg() fills only the lowest markers, %1 and %2, so "%2008" stays as written.
        const QString more = QStringLiteral("&car=%1&group=%2&st=2026-12-01%2008:00:00&et=2026-12-01%2010:00:00")
                                 .arg(byCompany ? QString() : EncryptHex(quiet_.plate),
                                      byCompany ? EncryptHex(QStringLiteral("顺达物流有限公司")) : QString());
        const RawReply r = httpRequest(query(QStringLiteral("Q007"), user, password, more));
        QCOMPARE(r.status, 200);
        QDomDocument doc;
        QVERIFY(doc.setContent(gbk::decode(r.body)));
        const QDomNodeList items = doc.elementsByTagName(QStringLiteral("item"));
        QStringList cars;
        for (int i = 0; i < items.size(); ++i)
            cars << items.at(i).firstChildElement(QStringLiteral("car")).text();
        // The monitoring operator reaches only busy_. It gets the cap of 1,000 pictures, all of
        // that plate, and never the quiet vehicle's.
        if (user == QLatin1String("mon0")) { // its one vehicle only
            QCOMPARE(cars.size(), 1000);
            QCOMPARE(QSet<QString>(cars.cbegin(), cars.cend()), QSet<QString>{busy_.plate});
            return;
        }
        // The message reports the count, so a failure shows whether the list stopped at a cap.
        QVERIFY2(cars.contains(quiet_.plate), qPrintable(QStringLiteral("%1 pictures listed").arg(cars.size())));
        if (byCompany) {
            QCOMPARE(cars.size(), 1000); // the newest 1000, the last one the quiet vehicle's
            QCOMPARE(cars.last(), quiet_.plate);
        } else {
            // Filtering by the plate comes before any cap, so the quiet vehicle's one picture is
            // the whole answer even though busy_ has 1,100.
            QCOMPARE(cars, QStringList{quiet_.plate});
        }
    }

    // A picture is served only at the address the service handed out: not
    // by its id alone, nor with another picture's key.
    void pictureOnlyAtItsHandedOutAddress()
    {
        // Queries as the watcher, by plate, over the fixture window. The url texts are relative to
        // /dbserver/.
        auto urlsOf = [this](const QString &plate) {
            const RawReply r = httpRequest(query(QStringLiteral("Q007"), QStringLiteral("viewer"), QStringLiteral("viewer"),
                                             QStringLiteral("&car=%1&group=&st=2026-12-01%2008:00:00&et=2026-12-01%2010:00:00")
                                                 .arg(EncryptHex(plate))));
            QDomDocument doc;
            doc.setContent(gbk::decode(r.body));
            QStringList urls;
            const QDomNodeList items = doc.elementsByTagName(QStringLiteral("url"));
            for (int i = 0; i < items.size(); ++i)
                urls << items.at(i).toElement().text();
            return urls;
        };
        const QStringList quiet = urlsOf(quiet_.plate);
        const QStringList busy = urlsOf(busy_.plate);
        // quiet_ has exactly one picture, so its first url is the one handed out.
        QCOMPARE(quiet.size(), 1);
        QVERIFY(!busy.isEmpty());
        const QString dbserver = base() + QStringLiteral("/dbserver/");

        // The handed-out address itself serves the stored bytes.
        const RawReply picture = httpRequest(dbserver + quiet.first());
        QCOMPARE(picture.status, 200);
        QVERIFY(picture.body.startsWith("\xff\xd8 picture "));

        // The id and key are taken from the handed-out address to build the guesses below.
        const QUrlQuery handed(QUrl(dbserver + quiet.first()));
        const QString id = handed.queryItemValue(QStringLiteral("id"));
        const QString otherKey = QUrlQuery(QUrl(dbserver + busy.first())).queryItemValue(QStringLiteral("key"));
        QVERIFY(!id.isEmpty());
        // Four guesses: the id alone, the id with an empty key, the id with busy_'s key, and the
        // handed key with the previous id (id − 1). Each must get 404 with an empty body, the same
        // answer a missing picture gives.
        for (const QString &guess : {QStringLiteral("picture?id=%1").arg(id),
                                     QStringLiteral("picture?id=%1&key=").arg(id),
                                     QStringLiteral("picture?id=%1&key=%2").arg(id, otherKey),
                                     QStringLiteral("picture?id=%1&key=%2").arg(id.toInt() - 1).arg(
                                         handed.queryItemValue(QStringLiteral("key")))}) {
            const RawReply r = httpRequest(dbserver + guess);
            QVERIFY2(r.status == 404 && r.body.isEmpty(), qPrintable(guess));
        }
    }

    // An open stream ends as soon as its user loses what opened it: the
    // vehicle (its company moved out of the user's tree), the password, the
    // video's codes. A change that takes none of them leaves it running.
    void openStreamsEndWithTheirRights_data()
    {
        QTest::addColumn<bool>("talk");
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("ends");
        QTest::newRow("live, company moved out") << false << "move" << true;
        QTest::newRow("live, password changed") << false << "password" << true;
        QTest::newRow("live, codes taken") << false << "codes" << true;
        QTest::newRow("talk, company moved out") << true << "move" << true;
        QTest::newRow("live, another user saved") << false << "other" << false;
    }
    // Each row opens one stream (live video over HTTP or talk over a WebSocket) as a fresh
    // operator of company 1, makes one change, and then expects the stream to close or to keep
    // sending.
    void openStreamsEndWithTheirRights()
    {
        QFETCH(bool, talk);
        QFETCH(QString, change);
        QFETCH(bool, ends);
        const QString admin = QStringLiteral("admin"), adminPw = QStringLiteral("123456");
        // An operator of company 1 and a video vehicle of a company under it
        // (not the one whose talk files another test counts).
        const Vehicle *counted = vehicleWithVideo([](int c) { return c != 5 && c != 6; });
        const Vehicle *v = nullptr;
        // Picks the last vehicle in id order that has video, belongs to company 2, 3 or 4, and is
        // not `counted`.
        for (const Vehicle &w : vehicles_)
            if (!w.videoNo.isEmpty() && (w.company == 2 || w.company == 3 || w.company == 4) && &w != counted)
                v = &w;
        QVERIFY(v);
        // The users persist in the service across rows. The static counter gives each row its own
        // login: stream1, stream2 and so on.
        static int n = 0;
        const QString login = QStringLiteral("stream%1").arg(++n);
        const QString password = QStringLiteral("streampw");
        // Level 2 in company 1. The vehicle's company reaches this user only while it sits under
        // company 1.
        const UpdateReply made = post(QStringLiteral("U003"), {{"nm", login}, {"mm", password}, {"lv", "2"}, {"dw", "1"}},
                                      admin, adminPw);
        QVERIFY(made.succeeded());
        const auto grant = [&](const QString &codes) {
            return post(QStringLiteral("U019"), {{"fcodes", codes}}, login, password,
                        QStringLiteral("&OperUserName=%1&OperPassWord=%2").arg(EncryptHex(admin), EncryptHex(adminPw)))
                .succeeded();
        };
        // The "codes" row later replaces this set with one that lacks 3007 and 5001.
        QVERIFY(grant(QStringLiteral("1000,3007,5001,")));

        // The company's record, to move it and to put it back.
        QDomDocument record;
        // The company's record is read as the administrator, so U001 can save it again under
        // another parent while keeping its name.
        record.setContent(gbk::decode(
            httpRequest(query(QStringLiteral("Q003"), admin, adminPw, QStringLiteral("&fid=%1").arg(v->company))).body));
        const QString name = record.elementsByTagName(QStringLiteral("companyname")).at(0).toElement().text();
        QVERIFY(!name.isEmpty());
        // Saves the company with a new parent. An empty parent takes it out of company 1's tree,
        // and "1" puts it back.
        const auto moveUnder = [&](const QString &parent) {
            return post(QStringLiteral("U001"),
                        {{"fid", QString::number(v->company)}, {"pid", parent}, {"companyname", name}}, admin, adminPw)
                .succeeded();
        };
        // The guard puts the company back under company 1 however the test ends, including when a
        // failed check returns early. Later rows and tests rely on that tree.
        auto restore = qScopeGuard([&] { moveUnder(QStringLiteral("1")); });

        // The stream's own address carries the fresh operator's credentials.
        const QString who = QLatin1Char('&') + credentials(login, password);
        QNetworkAccessManager nam;
        // The reply is declared after its manager, so it is destroyed before the manager.
        std::unique_ptr<QNetworkReply> live;
        QWebSocket socket;
        qint64 received = 0;
        bool closed = false;
        if (talk) {
            connect(&socket, &QWebSocket::binaryMessageReceived, this, [&](const QByteArray &b) { received += b.size(); });
            connect(&socket, &QWebSocket::disconnected, this, [&] { closed = true; });
            socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/video/talk?dev=%2").arg(standin_.httpPort).arg(v->videoNo) + who));
        } else {
            live.reset(nam.get(QNetworkRequest(QUrl(base() + QStringLiteral("/video/live?dev=%1&ch=1").arg(v->videoNo) + who))));
            connect(live.get(), &QNetworkReply::readyRead, this, [&] { received += live->readAll().size(); });
            connect(live.get(), &QNetworkReply::finished, this, [&] { closed = true; });
        }
        // A stream that never starts fails here, so a later "closed" cannot come from a refusal at
        // open.
        QTRY_VERIFY_WITH_TIMEOUT(received > 0, 15000); // it runs
        QVERIFY(!closed);

        // "move" takes the company out of the tree. "password" saves the user again under its id
        // (made.fid) with an extra 'x'. "codes" posts a set without 3007 and 5001. "other" creates
        // an unrelated user, which must not touch this stream.
        if (change == QLatin1String("move"))
            QVERIFY(moveUnder(QString()));
        else if (change == QLatin1String("password"))
            QVERIFY(post(QStringLiteral("U003"),
                         {{"id", made.fid}, {"nm", login}, {"mm", password + QLatin1Char('x')}, {"lv", "2"}, {"dw", "1"}},
                         admin, adminPw)
                        .succeeded());
        else if (change == QLatin1String("codes"))
            QVERIFY(grant(QStringLiteral("1000,3001,")));
        else
            QVERIFY(makeUser(login + QStringLiteral("b"), QStringLiteral("pwb"), 0, 1, QStringLiteral("1000")));

        // Closing must happen within 10 s of the change. A stream that should stay must deliver
        // more than 1,000 further bytes within 15 s without closing.
        if (ends) {
            QTRY_VERIFY_WITH_TIMEOUT(closed, 10000);
        } else {
            const qint64 before = received;
            QTRY_VERIFY_WITH_TIMEOUT(received > before + 1000, 15000); // still sending
            QVERIFY(!closed);
        }
    }

    // The video, sound and talk addresses ask the session's credentials and
    // serve only the devices of vehicles the user reaches.
    void videoAddressesAskTheSession_data()
    {
        QTest::addColumn<QString>("address"); // %1: a device
        QTest::addColumn<QString>("who");     // "", "admin", "viewer"
        QTest::addColumn<bool>("ownDevice");  // a device of the watcher's companies
        QTest::addColumn<int>("status");
        // %1 is the device. The recording name has the form device_channel_date_time.avi.
        const QString live = QStringLiteral("/video/live?dev=%1&ch=1");
        const QString audio = QStringLiteral("/video/audio?dev=%1&ch=2");
        const QString list = QStringLiteral("/dbserver/videorecords?dev=%1&date=2026-12-01&st=07:00:00&et=11:00:00");
        const QString file = QStringLiteral("/dbserver/videofile?name=%1_1_20261201_080000.avi");
        const QString talk = QStringLiteral("/dbserver/videotalk?dev=%1&op=start");
        // Each address gets the same five rows, so the rule is checked alike for live, sound, the
        // recording list, a recording and the talk request.
        for (const auto &[name, address] : {std::pair{"live", live}, std::pair{"sound", audio},
                                            std::pair{"recordings", list}, std::pair{"recording", file},
                                            std::pair{"talk request", talk}}) {
            // No credentials gives 403. The administrator reaches any vehicle's device and gets
            // 200. An operator of company 5 gets 200 for its own device and 404 for another
            // company's, the same status a device of no vehicle gets. A watcher lacking the
            // video's codes gets 403.
            QTest::addRow("%s, no credentials", name) << address << "" << true << 403;
            QTest::addRow("%s, administrator", name) << address << "admin" << false << 200;
            QTest::addRow("%s, operator, own vehicle", name) << address << "fence5" << true << 200;
            QTest::addRow("%s, operator, another company's vehicle", name) << address << "fence5" << false << 404;
            QTest::addRow("%s, watcher without the video's codes", name) << address << "viewer" << true << 403;
        }
        QTest::newRow("live, wrong password") << live << "wrong" << true << 403;
        // The row tag contains "SIM", and the test reads the tag to put the vehicle's SIM number
        // in place of the video number.
        QTest::newRow("live, by the SIM number, another company's vehicle")
            << QStringLiteral("/video/live?dev=%1&ch=1") << "fence5" << false << 404;
    }
    void videoAddressesAskTheSession()
    {
        QFETCH(QString, address);
        QFETCH(QString, who);
        QFETCH(bool, ownDevice);
        QFETCH(int, status);
        // With ownDevice the vehicle has video and belongs to company 5 or 6; without it, it has
        // video and belongs to any other company.
        const Vehicle *v = vehicleWithVideo([&](int c) { return (c == 5 || c == 6) == ownDevice; });
        QVERIFY(v);
        const bool bySim = QByteArray(QTest::currentDataTag()).contains("SIM");
        // address.arg fills the one %1 marker with the device.
        QString url = base() + address.arg(bySim ? v->sim : v->videoNo);
        // A `who` of "" adds nothing. "wrong" pairs the watcher's login with a password that
        // fails.
        if (who == QLatin1String("admin"))
            url += QLatin1Char('&') + credentials(QStringLiteral("admin"), QStringLiteral("123456"));
        else if (who == QLatin1String("viewer"))
            url += QLatin1Char('&') + credentials(QStringLiteral("viewer"), QStringLiteral("viewer"));
        else if (who == QLatin1String("fence5"))
            url += QLatin1Char('&') + credentials(QStringLiteral("fence5"), QStringLiteral("fence5pw"));
        else if (who == QLatin1String("wrong"))
            url += QLatin1Char('&') + credentials(QStringLiteral("viewer"), QStringLiteral("nope"));
        // statusOf is used because live and sound stream without end, and only their head is
        // needed.
        QCOMPARE(statusOf(url), status);
    }

    // A talk needs the session too, and writes no more than a talk may hold.
    void talkAsksTheSessionAndIsBounded()
    {
        // The service writes its talk recordings into a "talk" folder under the fixture directory,
        // next to the database.
        const QDir talks(dir_.filePath(QStringLiteral("talk")));
        // Lists the files of one device's talks, named talk_<device>_*.wav.
        auto filesOf = [&](const QString &dev) {
            return talks.entryList({QStringLiteral("talk_%1_*.wav").arg(dev)}, QDir::Files);
        };
        const Vehicle *own = vehicleWithVideo([](int c) { return c == 5 || c == 6; });
        const Vehicle *other = vehicleWithVideo([](int c) { return c != 5 && c != 6; });
        QVERIFY(own && other);
        // Only the port is filled here. A later ws.arg(x) fills the remaining %2 with the device.
        const QString ws = QStringLiteral("ws://127.0.0.1:%1/video/talk?dev=%2").arg(standin_.httpPort);

        // Refused: closed without a file.
        for (const QString &url : {ws.arg(own->videoNo),
                                   ws.arg(other->videoNo) + QLatin1Char('&')
                                       + credentials(QStringLiteral("fence5"), QStringLiteral("fence5pw")),
                                   ws.arg(own->videoNo) + QLatin1Char('&')
                                       + credentials(QStringLiteral("viewer"), QStringLiteral("viewer"))}) {
            // Each attempt waits until the service closes the socket, or at most 10 s.
            QWebSocket socket;
            QEventLoop loop;
            connect(&socket, &QWebSocket::disconnected, &loop, &QEventLoop::quit);
            QTimer::singleShot(10000, &loop, &QEventLoop::quit);
            socket.open(QUrl(url));
            loop.exec();
            QVERIFY2(socket.state() == QAbstractSocket::UnconnectedState, qPrintable(url));
        }
        // A refused talk leaves no file for either device.
        QVERIFY(filesOf(own->videoNo).isEmpty());
        QVERIFY(filesOf(other->videoNo).isEmpty());

        // Accepted: what is said is kept up to the bound, then the talk ends.
        constexpr qint64 bound = qint64(600) * 8000 * 2;
        QWebSocket socket;
        QEventLoop loop;
        connect(&socket, &QWebSocket::connected, &loop, &QEventLoop::quit);
        connect(&socket, &QWebSocket::disconnected, &loop, &QEventLoop::quit);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        socket.open(QUrl(ws.arg(own->videoNo) + QLatin1Char('&')
                         + credentials(QStringLiteral("fence5"), QStringLiteral("fence5pw"))));
        loop.exec();
        QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
        // 64,000 bytes per message. The bound is exactly 150 messages, so the loop offers up to
        // 160.
        const QByteArray chunk(64000, '\x11');
        // Sending stops at bound plus ten chunks or as soon as the socket is no longer connected.
        // processEvents between sends lets the close and the socket's writes happen.
        for (qint64 sent = 0; sent < bound + 10 * chunk.size() && socket.state() == QAbstractSocket::ConnectedState;
             sent += chunk.size()) {
            socket.sendBinaryMessage(chunk);
            socket.flush();
            QCoreApplication::processEvents();
        }
        // After the bound the service itself ends the talk.
        QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::UnconnectedState, 20000);
        // One talk makes exactly one file for the device.
        QTRY_COMPARE_WITH_TIMEOUT(filesOf(own->videoNo).size(), 1, 5000);
        QFile wav(talks.filePath(filesOf(own->videoNo).first()));
        // The file is the 44-byte WAV header plus exactly the bound: 9,600,044 bytes. Anything
        // sent past the bound is dropped.
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(wav).size(), 44 + bound, 5000);
        QVERIFY(wav.open(QIODevice::ReadOnly));
        const QByteArray head = wav.read(44);
        // In the canonical 44-byte WAV header, offset 40 holds the little-endian length of the
        // data, which must equal the bound.
        QCOMPARE(qFromLittleEndian<quint32>(head.constData() + 40), quint32(bound));
    }

    // A device id that is no vehicle's is served to nobody, the
    // administrator included.
    void deviceOfNoVehicleIsServedToNobody()
    {
        // Even the administrator's credentials get 404 for a device that belongs to no vehicle.
        const QString who = QLatin1Char('&') + credentials(QStringLiteral("admin"), QStringLiteral("123456"));
        for (const QString &address : {QStringLiteral("/video/live?dev=NOCAR1&ch=1"),
                                       QStringLiteral("/video/audio?dev=NOCAR1&ch=2"),
                                       QStringLiteral("/dbserver/videorecords?dev=NOCAR1&date=2026-12-01&st=07:00:00&et=11:00:00"),
                                       QStringLiteral("/dbserver/videofile?name=NOCAR1_1_20261201_080000.avi"),
                                       QStringLiteral("/dbserver/videotalk?dev=NOCAR1&op=start")})
            QVERIFY2(statusOf(base() + address + who) == 404, qPrintable(address));
        // The talk WebSocket for that device is closed, and no talk file is made for it.
        QWebSocket socket;
        QEventLoop loop;
        connect(&socket, &QWebSocket::disconnected, &loop, &QEventLoop::quit);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/video/talk?dev=NOCAR1").arg(standin_.httpPort) + who));
        loop.exec();
        QCOMPARE(socket.state(), QAbstractSocket::UnconnectedState);
        QVERIFY(QDir(dir_.filePath(QStringLiteral("talk"))).entryList({QStringLiteral("talk_NOCAR1_*")}).isEmpty());
    }

    // The talk folder holds at most its 50 newest talks, the one just
    // begun among them.
    void talkFolderKeepsItsBound()
    {
        const QDir talks(dir_.filePath(QStringLiteral("talk")));
        // The folder may not exist yet if no talk has been written.
        QVERIFY(QDir().mkpath(talks.path()));
        // The filler files are dated a day back, each one second newer than the last, so OLD0 is
        // the oldest file in the folder.
        const QDateTime longAgo = QDateTime::currentDateTime().addDays(-1);
        // The filler stops once the folder holds 50 .wav files, counting any real talks already
        // there, so the new talk makes 51 before pruning.
        for (int i = 0; talks.entryList({QStringLiteral("talk_*.wav")}, QDir::Files).size() < 50; ++i) {
            QFile f(talks.filePath(QStringLiteral("talk_OLD%1_20261201_080000_000.wav").arg(i)));
            QVERIFY(f.open(QIODevice::WriteOnly));
            QVERIFY(f.setFileTime(longAgo.addSecs(i), QFileDevice::FileModificationTime));
        }
        const Vehicle *own = vehicleWithVideo([](int c) { return c == 5 || c == 6; });
        QVERIFY(own);
        const QString pattern = QStringLiteral("talk_%1_*.wav").arg(own->videoNo);
        const QStringList before = talks.entryList({pattern}, QDir::Files);
        QWebSocket socket;
        QEventLoop loop;
        connect(&socket, &QWebSocket::connected, &loop, &QEventLoop::quit);
        connect(&socket, &QWebSocket::disconnected, &loop, &QEventLoop::quit);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        // The address ends in '&', so the credentials follow directly.
        socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/video/talk?dev=%2&").arg(standin_.httpPort).arg(own->videoNo)
                         + credentials(QStringLiteral("fence5"), QStringLiteral("fence5pw"))));
        loop.exec();
        QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
        // The talk's file is made, and the folder pruned, as the talk begins.
        QTRY_COMPARE_WITH_TIMEOUT(talks.entryList({pattern}, QDir::Files).size(), before.size() + 1, 10000);
        // After the new file the folder is back at 50, so exactly one file was removed.
        QCOMPARE(talks.entryList({QStringLiteral("talk_*.wav")}, QDir::Files).size(), 50);
        // The removed file is OLD0, the one with the oldest modification time.
        QVERIFY(talks.entryList({QStringLiteral("talk_OLD0_*")}, QDir::Files).isEmpty()); // the oldest went
        socket.close();
    }

    // A post is read only when its head passes: a body past its bound, or
    // one sent without credentials that check out, is answered before any
    // of it is sent.
    void postRefusedBeforeItsBody_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<qint64>("length");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("says");
        // 200 MiB (209,715,200 bytes) is announced but never sent. A wrong password or no
        // credentials is refused with status 200 and a message.
        QTest::newRow("past the bound") << "admin" << qint64(200) * 1024 * 1024 << 413 << "提交的内容过大，最多8192 KB";
        QTest::newRow("wrong password") << "wrong" << qint64(4000) << 200 << "用户名或密码错误";
        QTest::newRow("no credentials") << "" << qint64(4000) << 200 << "用户名或密码错误";
    }
    void postRefusedBeforeItsBody()
    {
        QFETCH(QString, who);
        QFETCH(qint64, length);
        QFETCH(int, status);
        QFETCH(QString, says);
        // The administrator's row is refused only for length. The wrong-password row uses guess2,
        // not admin.
        QString target = QStringLiteral("/dbserver/updata");
        if (who == QLatin1String("admin"))
            target += QLatin1Char('?') + credentials(QStringLiteral("admin"), QStringLiteral("123456"));
        else if (who == QLatin1String("wrong"))
            target += QLatin1Char('?') + credentials(QStringLiteral("guess2"), QStringLiteral("nope"));
        // The head is built by hand with a Content-Length and no body. Only an answer sent before
        // the body arrives can reach the client.
        const QByteArray head = "POST " + target.toLatin1() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                "Content-Type: text/html;charset=GBK\r\nContent-Length: " + QByteArray::number(length)
                                + "\r\n\r\n";
        // The head alone: the answer comes without the body.
        const RawReply r = rawHttpExchange(quint16(standin_.httpPort), head, QHostAddress::LocalHost, 10000);
        QCOMPARE(r.status, status);
        // The reply is GBK text and must contain the row's message.
        QVERIFY2(gbk::decode(r.body).contains(says), qPrintable(gbk::decode(r.body)));
    }

    // The test hook is not there unless the service was started with it.
    void testHookOnlyWhenAskedFor()
    {
        // Each of the four operations gets 404 with an empty body, as an address that does not
        // exist would.
        for (const char *op : {"status", "received", "vehicles", "stop-data"}) {
            const RawReply r = httpRequest(base() + QStringLiteral("/standin/control?op=") + QLatin1String(op));
            QVERIFY2(r.status == 404 && r.body.isEmpty(), op);
        }
        LineClient c(kKept); // the data server still listens
        QVERIFY(c.connectTo(quint16(standin_.dataPort)));
        c.send(loginLine(QStringLiteral("admin"), QStringLiteral("123456")));
        QVERIFY(c.waitForName(QStringLiteral("CS_LOGINEND")));
    }

    // Wrong passwords hold the source that sent them, for that login: the
    // guesser is refused even the right password, and says why everywhere;
    // the user's own client elsewhere keeps its open data session and gets
    // in with the right password on both servers.
    void guessingHoldsOnlyTheGuessingSource_data()
    {
        QTest::addColumn<QString>("guesser"); // the guessing machine's address
        QTest::addColumn<bool>("guessOnDataServer");
        QTest::newRow("guessed on the query server") << "127.0.0.2" << false;
        QTest::newRow("guessed on the data server") << "127.0.0.3" << true;
    }
    void guessingHoldsOnlyTheGuessingSource()
    {
        QFETCH(QString, guesser);
        QFETCH(bool, guessOnDataServer);
        const QString admin = QStringLiteral("admin"), adminPw = QStringLiteral("123456");
        // The message the held source gets on every address.
        const QString held = QStringLiteral("登录失败次数过多，请稍后再试");
        const QHostAddress from(guesser);
        const quint16 port = quint16(standin_.httpPort);
        // A Q-code address with the administrator's login and the given password.
        auto path = [](const QString &code, const QString &password) {
            return QStringLiteral("/dbserver/QueryServer?QueryNum=%1&%2").arg(code, credentials(QStringLiteral("admin"), password));
        };
        // Opens a fresh data connection from the given source (empty means the default one) and
        // returns the login reply line, or a marker when there is no connection or no answer.
        auto dataReply = [this](const QString &password, const QString &source) {
            LineClient c(kKept);
            if (!c.connectTo(quint16(standin_.dataPort), source))
                return QStringLiteral("(no connection)");
            c.send(loginLine(QStringLiteral("admin"), password));
            return c.waitForName(QStringLiteral("CS_LOGINREPLAY")).value_or(QStringLiteral("(no answer)"));
        };

        // The administrator's client, running here.
        LineClient own(kKept);
        // The administrator's client logs in from the default source before any guessing, and its
        // session is checked again afterwards.
        QVERIFY(dataLogin(own, admin, adminPw));

        if (guessOnDataServer) {
            LineClient c(kKept);
            QVERIFY(c.connectTo(quint16(standin_.dataPort), guesser));
            // Five wrong passwords, each answered with the plain refusal (result 0), not yet with
            // the hold message.
            for (int i = 0; i < 5; ++i) {
                c.send(loginLine(admin, QStringLiteral("guess%1").arg(i)));
                QCOMPARE(c.waitForName(QStringLiteral("CS_LOGINREPLAY")).value_or(QString()),
                         QStringLiteral("CS_LOGINREPLAY 0,0,用户名或密码错误"));
            }
        } else {
            // The same five wrong passwords on the query server, each answered with the plain
            // refusal in msg.
            for (int i = 0; i < 5; ++i)
                QCOMPARE(msgOf(httpGetFrom(port, path(QStringLiteral("Q001"), QStringLiteral("guess%1").arg(i)), from).body),
                         QStringLiteral("用户名或密码错误"));
        }

        // The guesser is held, the right password included, and told why.
        QCOMPARE(msgOf(httpGetFrom(port, path(QStringLiteral("Q001"), adminPw), from).body), held);
        QCOMPARE(dataReply(adminPw, guesser), QStringLiteral("CS_LOGINREPLAY 0,0,") + held);
        const RawReply codes = httpGetFrom(port, path(QStringLiteral("Q020"), adminPw), from);
        QCOMPARE(codes.status, 403);
        QCOMPARE(gbk::decode(codes.body), held);
        // Any vehicle with video will do, since the request is refused before the device is looked
        // at.
        const Vehicle *v = vehicleWithVideo([](int) { return true; });
        QVERIFY(v);
        const RawReply live = httpGetFrom(
            port, QStringLiteral("/video/live?dev=%1&ch=1&%2").arg(v->videoNo, credentials(admin, adminPw)), from);
        QCOMPARE(live.status, 403);
        QCOMPARE(gbk::decode(live.body), held);

        // The running client: its open session logs in again and goes on,
        // and its requests and a new login get in on both servers.
        own.send(QStringLiteral("CS_RELOGIN %1,%2").arg(EncryptHex(admin), EncryptHex(adminPw)));
        QVERIFY(own.waitForName(QStringLiteral("CS_LOGINREPLAY")).value_or(QString()).startsWith(QStringLiteral("CS_LOGINREPLAY 2,")));
        own.send(QStringLiteral("CS_CONTEST"));
        QVERIFY(own.waitForName(QStringLiteral("CS_CONTEST")));
        // From the default source the same login gets in: Q001 logs in, and Q020 returns code
        // 1000.
        QCOMPARE(msgOf(httpRequest(query(QStringLiteral("Q001"), admin, adminPw)).body), QStringLiteral("(logged in)"));
        const RawReply ownCodes = httpRequest(query(QStringLiteral("Q020"), admin, adminPw));
        QCOMPARE(ownCodes.status, 200);
        // Q020 answers with plain comma-separated codes, not XML.
        QVERIFY(QString::fromLatin1(ownCodes.body).split(QLatin1Char(',')).contains(QStringLiteral("1000")));
        // A post and a fresh data-server login from the default source are also accepted.
        QVERIFY(post(QStringLiteral("UT003"), {{"fname", "held elsewhere"}, {"fpoint", "116.4,39.9"}}, admin, adminPw)
                    .succeeded());
        QVERIFY(dataReply(adminPw, {}).startsWith(QStringLiteral("CS_LOGINREPLAY 2,")));
    }

    // Each post follows the codes of the window that sends it: a geofence
    // those of "围栏管理", a label those of "添加标注"/"标注管理", a waybill
    // that of "电子路单". Refused posts store nothing.
    void postsFollowTheirWindowsCodes_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("geofence, watcher") << "U021" << "viewer" << "viewer" << false;
        QTest::newRow("geofence, operator without 1021/2102") << "U021" << "ops2" << "ops2pw" << false;
        QTest::newRow("geofence, operator with 2102") << "U021" << "fence5" << "fence5pw" << true;
        QTest::newRow("geofence deleted, operator without 1021/2102") << "U022" << "ops2" << "ops2pw" << false;
        QTest::newRow("label, watcher") << "UT003" << "viewer" << "viewer" << false;
        QTest::newRow("label, operator with 1016") << "UT003" << "fence5" << "fence5pw" << true;
        QTest::newRow("label deleted, watcher") << "UT004" << "viewer" << "viewer" << false;
        QTest::newRow("waybill, operator without 3006") << "U010" << "ops2" << "ops2pw" << false;
        QTest::newRow("waybill, operator with 3006") << "U010" << "fence5" << "fence5pw" << true;
    }
    void postsFollowTheirWindowsCodes()
    {
        QFETCH(QString, type);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(bool, accepted);
        // A name unique to the row, so fences and labels left by earlier rows never match this
        // row's checks.
        const QString name = QStringLiteral("%1-%2").arg(type, user);
        const QString admin = QStringLiteral("admin"), adminPw = QStringLiteral("123456");
        // A geofence and a label of the user's company, for the deletions.
        const UpdateReply fence = post(QStringLiteral("U021"),
                                       {{"areaname", name}, {"areatype", "1"}, {"points", "500;116.4,39.9;"}}, admin,
                                       adminPw);
        QVERIFY(fence.succeeded());
        // The label is made as the row's user. When that user is refused, fid is empty and UT004
        // falls back to id "1".
        const UpdateReply label = post(QStringLiteral("UT003"), {{"fname", name}, {"fpoint", "116.4,39.9"}}, user, password);
        // ops2 belongs to company 1 and the other users to company 5. The waybill needs one online
        // vehicle of that company.
        const Vehicle *car = vehicleOf(user == QLatin1String("ops2") ? 1 : 5);
        QVERIFY(car);

        UpdateReply r;
        if (type == QLatin1String("U021"))
            r = post(type, {{"areaname", name + QStringLiteral("-new")}, {"areatype", "1"}, {"points", "500;116.4,39.9;"}},
                     user, password);
        else if (type == QLatin1String("U022"))
            r = post(type, {{"areaid", fence.fid}}, user, password);
        else if (type == QLatin1String("UT003"))
            r = post(type, {{"fname", name + QStringLiteral("-new")}, {"fpoint", "116.4,39.9"}}, user, password);
        else if (type == QLatin1String("UT004"))
            r = post(type, {{"fid", label.fid.isEmpty() ? QStringLiteral("1") : label.fid}}, user, password);
        else
            r = post(type, {{"fcarinfoid", QString::number(car->id)}, {"edittype", "insert"}, {"fhw", name}}, user,
                     password);
        // The service must answer with a reply envelope, not an error page.
        QVERIFY2(r.isReply, qPrintable(type));
        QCOMPARE(r.succeeded(), accepted);
        if (accepted)
            return;
        // A refused waybill has its own message; the other refusals share a generic one.
        QCOMPARE(r.msg, type == QLatin1String("U010") ? QStringLiteral("无权修改电子路单") : QStringLiteral("无权执行此操作"));
        // Nothing changed: the administrator still sees the fence, and no
        // new geofence came.
        const QHash<QString, QStringList> listed = fences(admin, adminPw);
        QVERIFY(listed.contains(name));
        QVERIFY(!listed.contains(name + QStringLiteral("-new")));
    }

    // The administrator saves a user at any level, the watcher's too; a
    // level that is no whole number is refused, not stored as another.
    void userLevels_data()
    {
        QTest::addColumn<QString>("level");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("watcher") << "3" << true;
        // A value beyond a 32-bit int must be refused, not wrapped or truncated into some other
        // level.
        QTest::newRow("past an int") << "99999999999" << false;
        QTest::newRow("a fraction") << "1.9" << false;
        QTest::newRow("a word") << "two" << false;
        QTest::newRow("above the watcher") << "4" << false;
    }
    void userLevels()
    {
        QFETCH(QString, level);
        QFETCH(bool, accepted);
        // The login is derived from the data tag with spaces replaced, for example
        // "level-past-an-int", so each row saves a different user.
        const QString login = QStringLiteral("level-%1").arg(QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));
        const UpdateReply r = post(QStringLiteral("U003"), {{"nm", login}, {"mm", "pw"}, {"lv", level}, {"dw", "5"}},
                                   QStringLiteral("admin"), QStringLiteral("123456"));
        QCOMPARE(r.succeeded(), accepted);
        if (!accepted)
            QCOMPARE(r.msg, QStringLiteral("用户级别错误"));
        // Q005 lists every user. The row's user is found by nm, and stored stays empty when the
        // user was never saved.
        QDomDocument doc;
        QVERIFY(doc.setContent(gbk::decode(
            httpRequest(query(QStringLiteral("Q005"), QStringLiteral("admin"), QStringLiteral("123456"))).body)));
        QString stored;
        const QDomNodeList users = doc.elementsByTagName(QStringLiteral("user"));
        for (int i = 0; i < users.size(); ++i)
            if (users.at(i).firstChildElement(QStringLiteral("nm")).text() == login)
                stored = users.at(i).firstChildElement(QStringLiteral("lv")).text();
        // An accepted level is stored as the exact text sent ("3"). A refused one leaves no user
        // at all.
        QCOMPARE(stored, accepted ? level : QString());
        // The saved watcher can also log in with its password.
        if (accepted) // and the watcher logs in as one
            QCOMPARE(msgOf(httpRequest(query(QStringLiteral("Q001"), login, QStringLiteral("pw"))).body),
                     QStringLiteral("(logged in)"));
    }

    // A text longer than its field refuses the whole post, saying which
    // field and how long it may be; nothing of it is stored.
    void overlongTextsAreRefused_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("element");
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("msg");
        QTest::newRow("company name") << "U001" << "companyname" << 40000 << "单位名称不能超过200个字";
        QTest::newRow("user login") << "U003" << "nm" << 300000 << "用户名不能超过50个字";
        QTest::newRow("vehicle plate") << "U002" << "carno" << 1000 << "车牌号不能超过32个字";
        QTest::newRow("waybill driver") << "U010" << "fdrivername" << 5000 << "驾驶员不能超过64个字";
        // An element that belongs to no form is held to a general limit of 255 characters.
        QTest::newRow("element of no form") << "U001" << "extra" << 5000 << "数据项“extra”不能超过255个字";
        QTest::newRow("geofence name") << "U021" << "areaname" << 5000 << "区域名称不能超过100个字";
        QTest::newRow("label name") << "UT003" << "fname" << 5000 << "标注名称不能超过100个字";
    }
    void overlongTextsAreRefused()
    {
        QFETCH(QString, type);
        QFETCH(QString, element);
        QFETCH(int, length);
        QFETCH(QString, msg);
        const QString admin = QStringLiteral("admin"), adminPw = QStringLiteral("123456");
        // Reads company 2's name so the test can check that a refused U001 left it unchanged.
        auto companyTwo = [&] {
            QDomDocument doc;
            doc.setContent(gbk::decode(httpRequest(query(QStringLiteral("Q003"), admin, adminPw, QStringLiteral("&fid=2"))).body));
            return doc.elementsByTagName(QStringLiteral("companyname")).at(0).toElement().text();
        };
        const QString nameBefore = companyTwo();
        QVERIFY(!nameBefore.isEmpty());
        const Vehicle *car = vehicleOf(2);
        QVERIFY(car);
        // Each type gets every field a save needs, so the only reason left to refuse it is the one
        // overlong element. U002 saves the car again with its own SIM and terminal.
        QList<QPair<QString, QString>> fields;
        if (type == QLatin1String("U001"))
            fields = {{"fid", "2"}, {"pid", "1"}};
        else if (type == QLatin1String("U003"))
            fields = {{"mm", "pw"}, {"lv", "0"}, {"dw", "2"}};
        else if (type == QLatin1String("U002"))
            fields = {{"fid", QString::number(car->id)}, {"pid", "2"}, {"sim", car->sim}, {"gpsno", car->terminalId}};
        else if (type == QLatin1String("U010"))
            fields = {{"fcarinfoid", QString::number(car->id)}, {"edittype", "insert"}};
        else if (type == QLatin1String("U021"))
            fields = {{"areatype", "1"}, {"points", "500;116.4,39.9;"}};
        else
            fields = {{"fpoint", "116.4,39.9"}};
        // The overlong text is the row's length in copies of one character. For example, 1,000 for
        // carno, against the stated limit of 32.
        fields.append({element, QString(length, QChar(0x5355))});
        const UpdateReply r = post(type, fields, admin, adminPw);
        QVERIFY(r.isReply);
        QVERIFY(!r.succeeded());
        QCOMPARE(r.msg, msg);
        QCOMPARE(companyTwo(), nameBefore);
        // No geofence was stored under the overlong name.
        QVERIFY(!fences(admin, adminPw).contains(QString(length, QChar(0x5355))));
        // The vehicle kept its plate: it is still the one of its terminal.
        LineClient c(kKept);
        QVERIFY(dataLogin(c, admin, adminPw));
        // The login's kept CS_INFO lines show the car still has its own plate (field 4) for its
        // terminal (field 6), so a refused U002 changed nothing.
        QVERIFY(std::any_of(c.pending.cbegin(), c.pending.cend(), [&](const QString &l) {
            return l.startsWith(QLatin1String("CS_INFO ")) && payloadOf(l).value(4) == car->plate
                && payloadOf(l).value(6) == car->terminalId;
        }));
    }

    // No line of a login is longer than a client reads, whatever texts
    // the service holds: a text stored longer than a post may hold is cut,
    // and the vehicle is still listed.
    void loginLinesStayWithinWhatAClientReads()
    {
        LineClient c(kKept);
        QVERIFY(dataLogin(c, QStringLiteral("admin"), QStringLiteral("123456")));
        bool listed = false;
        for (const QString &line : std::as_const(c.pending)) {
            // Each line, GBK-encoded plus two bytes, must fit in 65,536 bytes, even though the
            // long remark alone is 70,000 characters.
            QVERIFY2(gbk::encode(line).size() + 2 <= 64 * 1024, qPrintable(line.left(80)));
            // The vehicle with the long remark must still be listed, found by its terminal id in
            // field 6, so cutting the text does not drop the vehicle.
            listed = listed || (line.startsWith(QLatin1String("CS_INFO ")) && payloadOf(line).value(6) == longRemark_.terminalId);
        }
        QVERIFY(listed);
    }

    // Only binding commands carried out count, and a geofence lists only
    // the plates its reader reaches.
    void bindingsThatCountAndWhoSeesThem()
    {
        // The fence is saved by company 5's operator, whose codes allow it.
        const QString fence = QStringLiteral("顺达围栏");
        const UpdateReply saved = post(QStringLiteral("U021"),
                                       {{"areaname", fence}, {"areatype", "1"}, {"points", "800;113.3,23.1;"}},
                                       QStringLiteral("fence5"), QStringLiteral("fence5pw"));
        QVERIFY(saved.succeeded());
        // A vehicle of company 8, outside the watcher's and mon0's reach, and one of company 1,
        // inside ops2's company.
        const Vehicle *western = vehicleOf(8);
        const Vehicle *ofOne = vehicleOf(1);
        QVERIFY(western && ofOne);
        // Waits for the answer to the binding of that terminal.
        auto bindAs = [&](LineClient &c, const QString &tid) {
            // Asks to bind the terminal to the saved fence, then waits for the answer line that
            // names the terminal.
            c.send(QStringLiteral("CS_SETAREAS %1,0,%2").arg(tid, saved.fid));
            return c.waitForAnswerNaming(tid).value_or(QStringLiteral("(no answer)"));
        };

        LineClient viewer(kKept), ops2(kKept), admin(kKept);
        QVERIFY(dataLogin(viewer, QStringLiteral("viewer"), QStringLiteral("viewer")));
        QVERIFY(dataLogin(ops2, QStringLiteral("ops2"), QStringLiteral("ops2pw")));
        QVERIFY(dataLogin(admin, QStringLiteral("admin"), QStringLiteral("123456")));
        // Not reached, and no code: nothing is bound.
        QVERIFY(bindAs(viewer, western->terminalId).contains(QStringLiteral("终端不存在")));
        // ops2 reaches its own company's vehicle but lacks the fence codes, so it gets the
        // permission refusal.
        QCOMPARE(bindAs(ops2, ofOne->terminalId), QStringLiteral("SC_REPLAY %1,无权执行此操作").arg(ofOne->terminalId));
        // Neither refusal bound anything, so the fence still lists no plates.
        QCOMPARE(fences(QStringLiteral("admin"), QStringLiteral("123456")).value(fence), QStringList{});

        // Carried out: bound, and each reader sees the plates it reaches.
        for (const Vehicle *v : {western, static_cast<const Vehicle *>(&busy_), static_cast<const Vehicle *>(&quiet_)})
            QCOMPARE(bindAs(admin, v->terminalId), QStringLiteral("SC_REPLAY %1,围栏已绑定").arg(v->terminalId));
        auto sorted = [](QStringList l) {
            l.sort();
            return l;
        };
        // Each reader sees only the plates it reaches: the administrator all three, the watcher
        // the two of company 5, and mon0 only busy_.
        QCOMPARE(fences(QStringLiteral("admin"), QStringLiteral("123456")).value(fence),
                 sorted({western->plate, busy_.plate, quiet_.plate}));
        QCOMPARE(fences(QStringLiteral("viewer"), QStringLiteral("viewer")).value(fence),
                 sorted({busy_.plate, quiet_.plate}));
        QCOMPARE(fences(QStringLiteral("mon0"), QStringLiteral("mon0pw")).value(fence), QStringList{busy_.plate});
    }

    // The duty check reaches only the users "Q009" lists to the asker; of
    // anyone else it tells nothing, and it is filed under the checked
    // user's unit whatever unit the line names.
    void dutyCheckStaysWithinTheAskersReach()
    {
        LineClient ops2(kKept), viewer(kKept), admin(kKept);
        QVERIFY(dataLogin(ops2, QStringLiteral("ops2"), QStringLiteral("ops2pw")));
        QVERIFY(dataLogin(viewer, QStringLiteral("viewer"), QStringLiteral("viewer")));
        QVERIFY(dataLogin(admin, QStringLiteral("admin"), QStringLiteral("123456")));
        // The unit named in the check line is deliberately not the checked user's own. The answer
        // must still name the checked user's unit.
        const QString otherUnit = EncryptHex(QStringLiteral("顺达物流有限公司"));
        // The check line carries asker, account, encrypted question and encrypted unit.
        auto check = [&](const QString &account, const QString &unit) {
            ops2.send(QStringLiteral("CS_CHECKSTATION ops2,%1,%2,%3").arg(account, EncryptHex(QStringLiteral("在岗吗")), unit));
        };
        // Counts today's QUSERONLINE rows visible to the given user. The viewer's count must not
        // change when a check is filed in another unit.
        auto dutyRows = [this](const QString &user, const QString &password) {
            const QString day = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
            QDomDocument doc;
            doc.setContent(gbk::decode(
                httpRequest(query(QStringLiteral("QUSERONLINE"), user, password,
                              QStringLiteral("&startime=%1&endtime=%1").arg(day)))
                    .body));
            return doc.elementsByTagName(QStringLiteral("item")).size();
        };
        const int viewersRows = dutyRows(QStringLiteral("viewer"), QStringLiteral("viewer"));

        // Online but out of reach, and unknown: the same answer.
        for (const QString &account : {QStringLiteral("viewer"), QStringLiteral("admin"), QStringLiteral("nobody9")}) {
            check(account, otherUnit);
            QCOMPARE(ops2.waitForName(QStringLiteral("SS_INVALID_CMD")).value_or(QString()),
                     QStringLiteral("SS_INVALID_CMD 用户不在线：") + account);
        }
        // Nothing reached them.
        for (LineClient *c : {&viewer, &admin}) {
            c->send(QStringLiteral("CS_CONTEST"));
            QVERIFY(c->waitForName(QStringLiteral("CS_CONTEST")));
            for (const QString &l : std::as_const(c->pending))
                QVERIFY2(!l.startsWith(QLatin1String("SC_CHECKSTATION")), qPrintable(l));
        }

        // The operator on duty of the asker's own unit answers; the check and
        // its answer stay in that unit.
        check(QStringLiteral("zhiban01"), otherUnit);
        const QString answer = ops2.waitForName(QStringLiteral("SC_CHECKSTATIONRES")).value_or(QString());
        QCOMPARE(payloadOf(answer).value(0), QStringLiteral("zhiban01"));
        QCOMPARE(DecryptHex(payloadOf(answer).value(1)), QStringLiteral("华运集团"));
        // The viewer's duty rows are unchanged, so the check and its answer were not filed in the
        // unit the line named.
        QCOMPARE(dutyRows(QStringLiteral("viewer"), QStringLiteral("viewer")), viewersRows);
    }
};

// Runs the tests under a core application with no GUI, which is enough for the network, socket and
// SQL classes used here.
QTEST_GUILESS_MAIN(TestServiceReach)
#include "tst_servicereach.moc"
