// The stand-in service as a separate process on loopback ports: its query
// server (login, rights, service URLs), its data server (login, company and
// vehicle lines, positions, keep-alive echo, bad input) and its test controls.

#include "common/des.h"
#include "common/gbk.h"
#include "common/http.h"
#include "support/httprequest.h"
#include "support/lineclient.h"
#include "support/standinprocess.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDomDocument>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <optional>

namespace {

// Takes everything after the first blank and splits it at commas. For example, "CS_INFO 5,a,b"
// gives ["5","a","b"]. A line with no blank yields a list holding one empty string.
QStringList payloadFields(const QString &line)
{
    return line.section(QLatin1Char(' '), 1).split(QLatin1Char(','));
}

// Positions arrive under either of two line names. Matching the trailing blank keeps a longer name
// with the same start from counting as a position.
bool isPosition(const QString &line)
{
    return line.startsWith(QLatin1String("SS_GPSPOS ")) || line.startsWith(QLatin1String("CS_GPSPOS "));
}

} // namespace

// QtTest runs these private slots in declaration order against the one service started in
// initTestCase. Later slots rely on what earlier ones left behind: recordsWhatItSees looks for
// rows that garbageKeepsConnection, controls and the echo tests produced. Reordering or skipping
// slots can therefore change its outcome.
class TestStandin : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Owns the service process for the whole run. Its database file sits in dir_, and
    // recordsWhatItSees reopens that file read-only at the end.
    StandInProcess standin_;
    // These are the ports the service reported once started. They stay zero until initTestCase
    // fills them, and initTestCase fails if either is still zero.
    quint16 http_ = 0;
    quint16 data_ = 0;

    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(http_); }
    // The query code travels as given, while the user name and password each go through EncryptHex
    // first.
    QString query(const QString &code, const QString &user, const QString &password) const
    {
        return base() + QStringLiteral("/dbserver/QueryServer?QueryNum=%1&UserName=%2&PassWord=%3")
                            .arg(code, EncryptHex(user), EncryptHex(password));
    }
    // The data-server login line carries both credentials through EncryptHex and a fixed last
    // field that every login here sends unchanged.
    QString loginLine(const QString &user, const QString &password) const
    {
        return QStringLiteral("$VJQ,LOGIN,%1,%2,2018.821").arg(EncryptHex(user), EncryptHex(password));
    }
    // Arguments are appended as they stand, so callers must percent-encode values themselves, as
    // controls() does for the alarm text.
    RawReply control(const QString &args) const
    {
        return httpRequest(base() + QStringLiteral("/standin/control?") + args);
    }
    // Logs in and reads up to "CS_LOGINEND"; the lines are in client.passed.
    bool loginAndReadInfo(LineClient &c, const QString &user, const QString &password)
    {
        // Without a connection there is nothing to log in to, so the caller simply gets false.
        if (!c.connectTo(data_))
            return false;
        c.send(loginLine(user, password));
        // An empty optional means the end marker never came in time. Everything received before it
        // stays in c.passed, where the slots later look for CS_INFO lines.
        return c.waitForName(QStringLiteral("CS_LOGINEND")).has_value();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        // Starts the service once, with its database in the temporary directory. Every later slot
        // talks to the ports read just below.
        QVERIFY2(standin_.start(dir_.filePath(QStringLiteral("standin.sqlite")), {"--rate", "20"}),
                 "the stand-in service did not start");
        http_ = quint16(standin_.httpPort);
        data_ = quint16(standin_.dataPort);
        QVERIFY(http_ != 0 && data_ != 0);
    }

    // Q001 rows: the two known accounts are accepted; a wrong password, an unknown user and empty
    // credentials are all refused.
    void queryLogin_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("admin") << "admin" << "123456" << true;
        QTest::newRow("viewer") << "viewer" << "viewer" << true;
        QTest::newRow("wrong password") << "admin" << "1234567" << false;
        QTest::newRow("unknown user") << "nobody" << "123456" << false;
        QTest::newRow("empty") << "" << "" << false;
    }

    void queryLogin()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(bool, accepted);
        const RawReply r = httpRequest(query(QStringLiteral("Q001"), user, password));
        QCOMPARE(r.status, 200);
        // The XML declaration is checked on the raw bytes, because the body is GBK and must be
        // decoded before QDomDocument can parse it.
        QVERIFY(r.body.startsWith("<?xml version=\"1.0\" encoding=\"GBK\"?>"));
        QDomDocument doc;
        QVERIFY(doc.setContent(gbk::decode(r.body)));
        const QDomElement root = doc.documentElement();
        QCOMPARE(root.tagName(), QStringLiteral("Root"));
        const QString resultCode = root.firstChildElement(QStringLiteral("resultCode")).text();
        // A refused login must carry a non-empty resultCode and the refusal message, and must have
        // no Setting element at all.
        if (!accepted) {
            QVERIFY(!resultCode.isEmpty());
            QCOMPARE(root.firstChildElement(QStringLiteral("msg")).text(), QStringLiteral("用户名或密码错误"));
            QVERIFY(r.body.contains(gbk::encode(QStringLiteral("用户名或密码错误")))); // GBK on the wire
            QVERIFY(root.firstChildElement(QStringLiteral("Setting")).isNull());
            return;
        }
        // An accepted login is recognised by its resultCode being empty or absent.
        QVERIFY(resultCode.isEmpty());
        const QDomElement setting = root.firstChildElement(QStringLiteral("Setting"));
        QVERIFY(!setting.isNull());
        QHash<QString, QString> values;
        for (QDomElement e = setting.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
            // Tag names are lowered, so the lookups below match whatever case the service uses.
            values.insert(e.tagName().toLower(), e.text());
            // Every address points at this server, by placeholder or directly.
            if (e.text().startsWith(QLatin1String("http"))) {
                QVERIFY2(e.text().startsWith(QLatin1String("http://%addr:%port/"))
                             || e.text().startsWith(base() + QLatin1Char('/')),
                         qPrintable(e.text()));
            }
        }
        // All six of these settings must be present with non-empty text.
        for (const char *name : {"serverurladdr", "appname", "updata", "updataurl", "getaddrurl", "getpositionbyself"})
            QVERIFY2(!values.value(QLatin1String(name)).isEmpty(), name);
        // The data-server address keeps its %clport placeholder for the client to fill in later.
        QVERIFY(values.value(QStringLiteral("dataserver")).contains(QLatin1String("%clport")));
    }

    // The service URLs of the login answer, filled the way the client fills them.
    void serviceUrlsAnswer()
    {
        const RawReply login = httpRequest(query(QStringLiteral("Q001"), QStringLiteral("admin"), QStringLiteral("123456")));
        QDomDocument doc;
        QVERIFY(doc.setContent(gbk::decode(login.body)));
        const QDomElement setting = doc.documentElement().firstChildElement(QStringLiteral("Setting"));
        // Replaces %addr and %port in any case, then fills the %s placeholders left to right from
        // args. For example, ".../%s/%s/%s" with {"116.40","39.91","500"} becomes
        // ".../116.40/39.91/500".
        auto fill = [this](QString t, const QStringList &args) {
            t.replace(QLatin1String("%addr"), QLatin1String("127.0.0.1"), Qt::CaseInsensitive);
            t.replace(QLatin1String("%port"), QString::number(http_), Qt::CaseInsensitive);
            for (const QString &a : args)
                t.replace(t.indexOf(QLatin1String("%s")), 2, a);
            return t;
        };
        // Both address services are filled with the same three values. Each must answer with GBK
        // text beginning with the expected place name.
        for (const char *name : {"getaddrurl", "getpositionbyself"}) {
            const QString url = fill(setting.firstChildElement(QLatin1String(name)).text(),
                                     {QStringLiteral("116.40"), QStringLiteral("39.91"), QStringLiteral("500")});
            const RawReply r = httpRequest(url);
            QCOMPARE(r.status, 200);
            QVERIFY2(gbk::decode(r.body).startsWith(QStringLiteral("北京市")), qPrintable(url));
        }

        // An envelope of a type nobody handles is refused, not taken as saved.
        const QString updata = fill(setting.firstChildElement(QStringLiteral("updata")).text(), {});
        // The envelope is form-encoded. The "&" inside fid checks that encoding survives the round
        // trip.
        const QByteArray body = HttpFormEncode(QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"GBK\"?><Root><head><type>U999</type></head><body><fid>1 & 2</fid></body></Root>"));
        // The update address takes the credentials in its query string and the envelope as the
        // request body.
        const RawReply r = httpRequest(updata + QStringLiteral("?UserName=%1&PassWord=%2")
                                                      .arg(EncryptHex(QStringLiteral("admin")), EncryptHex(QStringLiteral("123456"))),
                                         &body);
        QCOMPARE(r.status, 200);
        QDomDocument reply;
        QVERIFY(reply.setContent(gbk::decode(r.body)));
        QCOMPARE(reply.documentElement().firstChildElement(QStringLiteral("resultCode")).text(), QStringLiteral("0"));
    }

    // Codes in held must appear in the answer and codes in notHeld must not. The wrong-password
    // row holds nothing and requires "1000" to be missing.
    void rights_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QStringList>("held");
        QTest::addColumn<QStringList>("notHeld");
        QTest::newRow("admin") << "admin" << "123456"
                               << QStringList{"1000", "1013", "2000", "2004", "3007", "4005", "5001"} << QStringList{};
        QTest::newRow("viewer") << "viewer" << "viewer" << QStringList{"1000", "1001", "3000", "4002"}
                                << QStringList{"1011", "2002", "2004", "4004"};
        QTest::newRow("wrong password") << "viewer" << "nope" << QStringList{} << QStringList{"1000"};
    }

    void rights()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QStringList, held);
        QFETCH(QStringList, notHeld);
        const RawReply r = httpRequest(query(QStringLiteral("Q020"), user, password));
        // Codes separated by commas (the client also splits at blanks).
        const QStringList codes = QString::fromLatin1(r.body).split(QRegularExpression(QStringLiteral("[,\\s]+")),
                                                                    Qt::SkipEmptyParts);
        // An empty held list marks a refused login, which answers 403 with the GBK refusal text.
        // The notHeld check below still runs on that body.
        if (held.isEmpty()) { // refused, saying why
            QCOMPARE(r.status, 403);
            QCOMPARE(gbk::decode(r.body), QStringLiteral("用户名或密码错误"));
        }
        for (const QString &c : held)
            QVERIFY2(codes.contains(c), qPrintable(c));
        for (const QString &c : notHeld)
            QVERIFY2(!codes.contains(c), qPrintable(c));
    }

    // The duty check's list of logged-in users: the users of the companies
    // the asker sees, and the stand-in's operator on duty.
    void dutyUsersOfTheAskersCompanies_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QStringList>("listed"); // with the unit shown
        QTest::newRow("administrator") << "admin" << "123456"
                                       << QStringList{"admin|华运集团", "viewer|顺达物流有限公司", "zhiban01|华运集团"};
        QTest::newRow("watcher") << "viewer" << "viewer"
                                 << QStringList{"viewer|顺达物流有限公司", "zhiban01|顺达物流有限公司"};
    }
    void dutyUsersOfTheAskersCompanies()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QStringList, listed);
        // Both accounts log in over the data server first so the service counts them as logged in.
        // The clients stay connected until the slot returns.
        LineClient admin, viewer;
        QVERIFY(loginAndReadInfo(admin, QStringLiteral("admin"), QStringLiteral("123456")));
        QVERIFY(loginAndReadInfo(viewer, QStringLiteral("viewer"), QStringLiteral("viewer")));
        const RawReply r = httpRequest(query(QStringLiteral("Q009"), user, password));
        QDomDocument doc;
        QVERIFY(doc.setContent(gbk::decode(r.body)));
        QStringList got;
        const QDomNodeList items = doc.elementsByTagName(QStringLiteral("item"));
        for (int i = 0; i < items.size(); ++i) {
            const QDomElement e = items.at(i).toElement();
            // Joins each item's un and dw texts with "|" to form the same shape as the expected
            // rows.
            got << e.firstChildElement(QStringLiteral("un")).text() + QLatin1Char('|')
                    + e.firstChildElement(QStringLiteral("dw")).text();
        }
        // Sorting removes any dependence on the order in which the service lists its users.
        got.sort();
        QCOMPARE(got, listed);
    }

    // Without --update-file the service offers the client built beside it
    // ("../app/morvek"), with its digest, or nothing at all: never a
    // placeholder that would replace the client.
    void offersTheClientBesideOrNothing()
    {
        // The client is looked for relative to the directory of the service binary named by
        // VELMORA_STANDIN.
        const QString beside = QFileInfo(qEnvironmentVariable("VELMORA_STANDIN")).absolutePath()
                               + QStringLiteral("/../app/morvek");
        // The digest is checked only when a client is actually built beside the service.
        if (QFileInfo::exists(beside)) {
            QFile client(beside);
            QVERIFY(client.open(QIODevice::ReadOnly));
            const QByteArray digest = QCryptographicHash::hash(client.readAll(), QCryptographicHash::Sha256).toHex();
            // The service reads and digests the whole client first: seconds
            // on a busy machine.
            const RawReply r = httpRequest(base() + QStringLiteral("/dbserver/up/zu/Morvek.exe.sha256"), nullptr, 120000);
            QCOMPARE(r.status, 200);
            // The body is the hex digest, a blank and a name. Only the first blank-separated field
            // is compared.
            QCOMPARE(r.body.split(' ').value(0), digest);
        }

        // A stand-in with no client beside it.
        QTemporaryDir alone;
        QVERIFY(alone.isValid());
        // The binary is copied into a fresh directory under "standin", so "../app/morvek" relative
        // to it cannot exist.
        QVERIFY(QDir(alone.path()).mkdir(QStringLiteral("standin")));
        const QString copy = alone.filePath(QStringLiteral("standin/velmora-standin"));
        QVERIFY(QFile::copy(qEnvironmentVariable("VELMORA_STANDIN"), copy));
        // The execute bit is set explicitly because the copy might not keep it.
        QVERIFY(QFile::setPermissions(copy, QFile::permissions(copy) | QFile::ExeOwner));
        const QByteArray was = qgetenv("VELMORA_STANDIN");
        // The variable is switched only for the start call. It is restored before the started
        // check, so a failed start does not leave it pointing at the copy.
        qputenv("VELMORA_STANDIN", copy.toLocal8Bit());
        StandInProcess service;
        const bool started = service.start(alone.filePath(QStringLiteral("s.sqlite")),
                                           {"--history-days", "0", "--vehicles", "1"});
        qputenv("VELMORA_STANDIN", was);
        QVERIFY(started);
        // With nothing beside it and no --update-file, both the program and its digest must answer
        // 404.
        for (const char *file : {"Morvek.exe", "Morvek.exe.sha256"}) {
            const RawReply r = httpRequest(QStringLiteral("http://127.0.0.1:%1/dbserver/up/zu/%2")
                                               .arg(service.httpPort)
                                               .arg(QLatin1String(file)));
            QCOMPARE(r.status, 404);
        }
    }

    // The digest of the offered program is worked out once, off the
    // service's event loop: while four clients wait for it, the data server
    // goes on answering and a query sent after them is answered first; the
    // program itself comes whole.
    void digestRequestsHoldNothingBack()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // Large enough that digesting it takes a while on any machine.
        const QString program = folder.filePath(QStringLiteral("Morvek.exe"));
        {
            QFile f(program);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // A short header is written, then resize extends the file to 192 MiB; QFile fills the
            // added bytes with zeros.
            QVERIFY(f.write("MZ offered program") > 0);
            QVERIFY(f.resize(qint64(192) * 1024 * 1024));
        }
        StandInProcess service;
        QVERIFY(service.start(folder.filePath(QStringLiteral("s.sqlite")),
                              {"--history-days", "0", "--vehicles", "1", "--update-file", program}));
        const QString zu = QStringLiteral("http://127.0.0.1:%1/dbserver/up/zu/").arg(service.httpPort);

        // This connection never logs in. It is used only for CS_CONTEST echoes, which the data
        // server answers without a login.
        LineClient echo;
        QVERIFY(echo.connectTo(quint16(service.dataPort)));
        QNetworkAccessManager nam;
        QStringList order;
        QList<QNetworkReply *> digests;
        // Four digest requests go out at once through one manager. Each records "digest" in order
        // when it finishes.
        for (int i = 0; i < 4; ++i) {
            QNetworkReply *r = nam.get(QNetworkRequest(QUrl(zu + QStringLiteral("Morvek.exe.sha256"))));
            connect(r, &QNetworkReply::finished, this, [&order] { order << QStringLiteral("digest"); });
            digests << r;
        }
        QNetworkReply *codes = nam.get(QNetworkRequest(
            QUrl(QStringLiteral("http://127.0.0.1:%1/dbserver/QueryServer?QueryNum=Q020&UserName=%2&PassWord=%3")
                     .arg(service.httpPort)
                     .arg(EncryptHex(QStringLiteral("admin")), EncryptHex(QStringLiteral("123456"))))));
        // The rights query is sent after all four digests; its finish records "codes".
        connect(codes, &QNetworkReply::finished, this, [&order] { order << QStringLiteral("codes"); });
        // Echoes the data server gives while the digests are awaited.
        int echoes = 0;
        // Each round sends one echo and waits up to 60 s for it. The echo counts only while no
        // digest has finished. processEvents then lets the network replies make progress.
        while (!std::all_of(digests.cbegin(), digests.cend(), [](QNetworkReply *r) { return r->isFinished(); })) {
            echo.send(QStringLiteral("CS_CONTEST"));
            QVERIFY(echo.waitForName(QStringLiteral("CS_CONTEST"), 60000));
            if (!order.contains(QLatin1String("digest")))
                ++echoes;
            QCoreApplication::processEvents();
        }
        QTRY_VERIFY_WITH_TIMEOUT(codes->isFinished(), 15000);
        // The rights query must finish before any digest, which shows the digest work does not
        // block the HTTP server.
        QCOMPARE(order.value(0), QStringLiteral("codes"));
        // At least ten echoes answered before the first digest shows the data server kept serving
        // meanwhile.
        QVERIFY2(echoes >= 10, qPrintable(QString::number(echoes)));
        const QByteArray digest = digests.first()->readAll();
        // 64 hex characters plus the 13 of "  Morvek.exe\n": two blanks, ten name characters and a
        // newline.
        QCOMPARE(digest.size(), 64 + 13);
        QVERIFY(digest.endsWith("  Morvek.exe\n"));
        // Every other waiter must get exactly the same bytes as the first one, with no error.
        for (QNetworkReply *r : digests.mid(1)) {
            QCOMPARE(r->error(), QNetworkReply::NoError);
            QCOMPARE(r->readAll(), digest);
        }
        QCOMPARE(codes->error(), QNetworkReply::NoError);
        QVERIFY(codes->readAll().contains("1000"));

        QFile f(program);

        // Another program in its place: its own digest, and it comes whole,
        // sent in pieces.
        QByteArray bytes(3 * 1024 * 1024 + 17, Qt::Uninitialized);
        // Fills an odd-sized buffer with a varying pattern. For example, i = 1 gives 7919 >> 5 =
        // 247, and i = 0 gives 0.
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = char((i * 7919) >> 5);
        // Truncate shrinks the file from 192 MiB to the new contents.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(bytes), bytes.size());
        f.close();
        const QByteArray newHex = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
        // After the file changes, the service must report the digest of the new contents, not the
        // one computed earlier.
        QCOMPARE(httpRequest(zu + QStringLiteral("Morvek.exe.sha256")).body, newHex + "  Morvek.exe\n");
        const RawReply download = httpRequest(zu + QStringLiteral("Morvek.exe"));
        QCOMPARE(download.status, 200);
        // The size is compared first so a short download reports its length before the full byte
        // comparison.
        QCOMPARE(download.body.size(), bytes.size());
        QVERIFY(download.body == bytes);
        // The replies are deleted while nam is still alive.
        qDeleteAll(digests);
        delete codes;
    }

    void plainAddresses()
    {
        const RawReply ver = httpRequest(base() + QStringLiteral("/dbserver/up/zu/checkver.txt"));
        QCOMPARE(ver.status, 200);
        // The version file's content, trimmed of whitespace, is the fixed text "821".
        QCOMPARE(ver.body.trimmed(), QByteArray("821"));

        // Each of the three servlet names answers the unknown query code Q999 with an empty Root
        // element.
        for (const char *servlet : {"QueryServer", "QueryServer_wrmo", "QueryServer_pelq"}) {
            const RawReply r = httpRequest(base() + QStringLiteral("/dbserver/%1?QueryNum=Q999&UserName=%2&PassWord=%3")
                                                          .arg(QLatin1String(servlet), EncryptHex(QStringLiteral("admin")),
                                                               EncryptHex(QStringLiteral("123456"))));
            QCOMPARE(r.status, 200);
            QDomDocument doc;
            QVERIFY(doc.setContent(gbk::decode(r.body)));
            QCOMPARE(doc.documentElement().tagName(), QStringLiteral("Root"));
            QVERIFY(!doc.documentElement().hasChildNodes());
        }
    }

    // level is the second field of the login reply. companies lists the company ids whose company
    // lines must appear, with none missing and none extra.
    void dataLogin_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("level");
        QTest::addColumn<QList<int>>("companies"); // the companies it must see exactly
        QTest::newRow("admin") << "admin" << "123456" << "1" << QList<int>{1, 2, 3, 4, 5, 6, 7, 8};
        QTest::newRow("viewer") << "viewer" << "viewer" << "3" << QList<int>{5, 6};
    }

    void dataLogin()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, level);
        QFETCH(QList<int>, companies);

        LineClient c;
        QVERIFY(c.connectTo(data_));
        c.send(loginLine(user, password));
        const auto reply = c.waitForName(QStringLiteral("CS_LOGINREPLAY"));
        QVERIFY(reply);
        // The login reply has three fields. The first is "2" for acceptance (badDataLogin treats
        // anything else as refusal), and the second is the user's level.
        const QStringList state = payloadFields(*reply);
        QCOMPARE(state.size(), 3);
        QCOMPARE(state.at(0), QStringLiteral("2"));
        QCOMPARE(state.at(1), level);

        QVERIFY(c.waitForName(QStringLiteral("CS_LOGINEND")));
        QSet<int> companyLines;
        QSet<QString> terminals;
        const QRegularExpression time(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}_\\d{2}:\\d{2}:\\d{2}$"));
        // CS_INFO lines come in two shapes, both starting with the company id. Company lines have
        // 4 fields and vehicle lines have 26; a line of 5 or 6 fields fails the size check.
        for (const QString &line : std::as_const(c.passed)) {
            if (!line.startsWith(QLatin1String("CS_INFO ")))
                continue;
            const QStringList f = payloadFields(line);
            QVERIFY2(companies.contains(f.at(0).toInt()), qPrintable(line));
            if (f.size() <= 6) {
                QCOMPARE(f.size(), 4);
                companyLines.insert(f.at(0).toInt());
                continue;
            }
            QCOMPARE(f.size(), 26);
            // Field 6 is the terminal id used by positions and commands later. Field 4 must also
            // be non-empty.
            QVERIFY2(!f.at(4).isEmpty() && !f.at(6).isEmpty(), qPrintable(line));
            // Field 7 must have the shape yyyy-MM-dd_hh:mm:ss, with an underscore in place of the
            // usual blank.
            QVERIFY2(time.match(f.at(7)).hasMatch(), qPrintable(line));
            bool lonOk = false, latOk = false;
            // Fields 13 and 14 must parse as numbers above 73 and 18 respectively.
            QVERIFY(f.at(13).toDouble(&lonOk) > 73 && f.at(14).toDouble(&latOk) > 18 && lonOk && latOk);
            terminals.insert(f.at(6));
        }
        // Comparing sets enforces that each expected company has its line and that no other
        // company does.
        QCOMPARE(companyLines, QSet<int>(companies.cbegin(), companies.cend()));
        QVERIFY(!terminals.isEmpty());

        // Positions flow, only for vehicles this user sees, with twelve fields.
        for (int i = 0; i < 5; ++i) {
            const auto pos = c.waitFor(isPosition);
            QVERIFY(pos);
            const QStringList f = payloadFields(*pos);
            QCOMPARE(f.size(), 12);
            QVERIFY2(terminals.contains(f.at(1)), qPrintable(*pos));
            QVERIFY2(time.match(f.at(2)).hasMatch(), qPrintable(*pos));
            QVERIFY(f.at(8) == QLatin1String("0") || f.at(8) == QLatin1String("1"));
            QCOMPARE(pos->count(QLatin1Char(' ')), 1); // the peer reads up to a second blank only
        }

        // The keep-alive line must come back verbatim.
        c.send(QStringLiteral("CS_CONTEST"));
        QVERIFY(c.waitFor([](const QString &l) { return l == QLatin1String("CS_CONTEST"); }));
    }

    void badDataLogin()
    {
        LineClient c;
        QVERIFY(c.connectTo(data_));
        c.send(loginLine(QStringLiteral("admin"), QStringLiteral("guess")));
        const auto reply = c.waitForName(QStringLiteral("CS_LOGINREPLAY"));
        QVERIFY(reply);
        // Any first field other than "2" counts as a refusal.
        QVERIFY(payloadFields(*reply).at(0) != QLatin1String("2"));
        // Refused: no vehicles and no positions before the echo comes back.
        c.send(QStringLiteral("CS_CONTEST"));
        // The echo is a barrier: anything the service sent before it arrives earlier on the same
        // connection and is already in passed.
        QVERIFY(c.waitFor([](const QString &l) { return l == QLatin1String("CS_CONTEST"); }));
        for (const QString &l : std::as_const(c.passed))
            QVERIFY2(!l.startsWith(QLatin1String("CS_INFO")) && !isPosition(l), qPrintable(l));
    }

    void garbageKeepsConnection()
    {
        LineClient c;
        QVERIFY(loginAndReadInfo(c, QStringLiteral("admin"), QStringLiteral("123456")));
        c.sendRaw("\xff\xfe\x81\r\n");                           // not GBK text
        c.sendRaw("NO_SUCH_LINE a,b,c\r\n");
        c.sendRaw(QByteArray(70 * 1024, 'x') + "\r\n");         // over the line limit
        // These 100 KiB have no line end of their own; the next write opens with "\r\n", which
        // closes this over-long line.
        c.sendRaw(QByteArray(100 * 1024, 'y'));                 // over the limit, no line end yet
        c.sendRaw("\r\n,,,\r\nCS_RELOGIN\r\nCS_LOGINGETINFO ,\r\n"); // fields missing
        c.sendRaw("CS_CONTEST\r\n");
        // The echo coming back proves that none of the junk above closed the connection.
        QVERIFY(c.waitFor([](const QString &l) { return l == QLatin1String("CS_CONTEST"); }));

        // The refused re-logins above logged the connection out; a good one
        // logs it in again without resending the vehicles.
        c.passed.clear();
        // CS_RELOGIN carries the encoded credentials and the fixed field after a blank, unlike the
        // $VJQ login line.
        c.send(QStringLiteral("CS_RELOGIN %1,%2,2018.821")
                   .arg(EncryptHex(QStringLiteral("admin")), EncryptHex(QStringLiteral("123456"))));
        const auto reply = c.waitForName(QStringLiteral("CS_LOGINREPLAY"));
        QVERIFY(reply);
        QCOMPARE(payloadFields(*reply).at(0), QStringLiteral("2"));
        // Positions resume after a good re-login, but no vehicle list is sent again.
        QVERIFY(c.waitFor(isPosition));
        for (const QString &l : std::as_const(c.passed))
            QVERIFY2(!l.startsWith(QLatin1String("CS_INFO")), qPrintable(l));
    }

    void controls()
    {
        LineClient c;
        QVERIFY(loginAndReadInfo(c, QStringLiteral("admin"), QStringLiteral("123456")));
        QString tid;
        // Keeps the terminal of the last vehicle line seen in the login information.
        for (const QString &l : std::as_const(c.passed))
            if (l.startsWith(QLatin1String("CS_INFO ")) && payloadFields(l).size() > 6)
                tid = payloadFields(l).at(6);
        QVERIFY(!tid.isEmpty());

        // Going offline is announced to the logged-in client as "CS_DOFFLINE " plus the terminal
        // id.
        QCOMPARE(control(QStringLiteral("op=offline&tid=") + tid).status, 200);
        QVERIFY(c.waitFor([&](const QString &l) { return l == QStringLiteral("CS_DOFFLINE ") + tid; }));

        // An alarm brings the vehicle back with the text in the alarm field.
        QCOMPARE(control(QStringLiteral("op=alarm&tid=%1&text=%2")
                             .arg(tid, QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("测试报警")))))
                     .status,
                 200);
        const auto alarm = c.waitFor([&](const QString &l) {
            // The alarm text travels in field 9 of a position report for that terminal.
            return isPosition(l) && payloadFields(l).value(1) == tid && payloadFields(l).value(9) == QStringLiteral("测试报警");
        });
        QVERIFY(alarm);
        // It stays raised until cleared; clearing reports at once without it.
        QCOMPARE(QString::fromUtf8(control(QStringLiteral("op=alarms")).body), tid + QStringLiteral(",测试报警\n"));
        QCOMPARE(control(QStringLiteral("op=clear&tid=") + tid).status, 200);
        QVERIFY(c.waitFor([&](const QString &l) {
            return isPosition(l) && payloadFields(l).value(1) == tid && payloadFields(l).value(9) == QStringLiteral("0");
        }));
        QVERIFY(control(QStringLiteral("op=alarms")).body.isEmpty());
        // Unknown terminals answer 404 for both clear and offline.
        QCOMPARE(control(QStringLiteral("op=clear&tid=nosuch")).status, 404);
        QCOMPARE(control(QStringLiteral("op=offline&tid=nosuch")).status, 404);

        // The data listener goes away and comes back on the same port.
        QCOMPARE(control(QStringLiteral("op=stop-data")).status, 200);
        // The socket is either already closed or must close within 10 s.
        QVERIFY(c.socket.state() == QAbstractSocket::UnconnectedState || c.socket.waitForDisconnected(10000));
        // The status text begins with "data=stopped" while the listener is down.
        QVERIFY(QString::fromUtf8(control(QStringLiteral("op=status")).body).startsWith(QLatin1String("data=stopped")));
        QCOMPARE(control(QStringLiteral("op=start-data")).status, 200);
        LineClient again;
        // A fresh login on the unchanged data_ port proves the listener returned on the same port.
        QVERIFY(loginAndReadInfo(again, QStringLiteral("admin"), QStringLiteral("123456")));
    }

    // Terminal commands are answered to the sender; the release lines clear
    // the alarm; a vehicle the user does not see counts as unknown; what was
    // received can be read back.
    void commandsAnswered()
    {
        // Remembers the newest record id so later reads skip everything earlier tests left. An
        // empty record gives 0.
        const QByteArray before = control(QStringLiteral("op=received")).body;
        const QJsonArray old = QJsonDocument::fromJson(before).array();
        const qint64 since = old.isEmpty() ? 0 : old.last().toObject().value(QStringLiteral("id")).toInteger();

        LineClient c;
        QVERIFY(loginAndReadInfo(c, QStringLiteral("admin"), QStringLiteral("123456")));
        // Vehicles by company, and one vehicle with cameras.
        QHash<QString, QString> companyOf;
        QString tid, cameraTid;
        // Vehicle lines have at least 12 fields. tid ends as the last vehicle, and cameraTid as
        // the last vehicle whose field 11 count is above zero.
        for (const QString &l : std::as_const(c.passed)) {
            const QStringList f = payloadFields(l);
            if (!l.startsWith(QLatin1String("CS_INFO ")) || f.size() < 12)
                continue;
            companyOf.insert(f.at(6), f.at(0));
            tid = f.at(6);
            if (f.at(11).toInt() > 0)
                cameraTid = f.at(6);
        }
        QVERIFY(!tid.isEmpty() && !cameraTid.isEmpty());
        // The terminal is put online so commands addressed to it get answered.
        QCOMPARE(control(QStringLiteral("op=online&tid=") + tid).status, 200);

        // The answer to the line, for the terminal it names.
        auto answerTo = [&](const QString &line) {
            c.send(line);
            return c.waitForAnswer(payloadFields(line).at(0)).value_or(QString());
        };
        QCOMPARE(answerTo(QStringLiteral("CS_GETPIC %1,0,0").arg(cameraTid)),
                 QStringLiteral("SC_REPLAY %1,第1路摄像头拍照成功").arg(cameraTid));
        QCOMPARE(answerTo(QStringLiteral("CS_QUERYPAR ") + tid).startsWith(QStringLiteral("SC_PARVALUE %1,0001=30;").arg(tid)),
                 true);
        // A terminal id the service does not know is refused with SS_INVALID_CMD naming it.
        QCOMPARE(answerTo(QStringLiteral("CS_OPENSMS nosuch")), QStringLiteral("SS_INVALID_CMD 终端不存在：nosuch"));
        // Locating answers and reports the position at once.
        QCOMPARE(answerTo(QStringLiteral("CS_GETDISTANCE ") + tid).startsWith(QStringLiteral("SC_REPLAY %1,定位成功").arg(tid)),
                 true);
        QVERIFY(c.waitFor([&](const QString &l) { return isPosition(l) && payloadFields(l).value(1) == tid; }));

        // The alarm raised here has no text, and the release reply names a manual alarm.
        QCOMPARE(control(QStringLiteral("op=alarm&tid=") + tid).status, 200);
        QCOMPARE(answerTo(QStringLiteral("CS_CANCELALARM ") + tid),
                 QStringLiteral("SC_REPLAY %1,报警已解除：手动报警").arg(tid));
        // The confirm is sent without waiting for a reply; only its place in the record is checked
        // below.
        c.send(QStringLiteral("CS_CONFIRMALARM ") + tid);
        QVERIFY(control(QStringLiteral("op=alarms")).body.isEmpty());

        // The viewer sees one company: a vehicle of another is unknown to it.
        LineClient v;
        QVERIFY(loginAndReadInfo(v, QStringLiteral("viewer"), QStringLiteral("viewer")));
        QSet<QString> viewerSees;
        for (const QString &l : std::as_const(v.passed))
            if (l.startsWith(QLatin1String("CS_INFO ")) && payloadFields(l).size() > 6)
                viewerSees.insert(payloadFields(l).at(6));
        QString foreign;
        // Picks any admin vehicle missing from the viewer's list; with several candidates, the
        // last one in hash order wins.
        for (auto it = companyOf.cbegin(); it != companyOf.cend(); ++it)
            if (!viewerSees.contains(it.key()))
                foreign = it.key();
        QVERIFY(!foreign.isEmpty());
        v.send(QStringLiteral("CS_OPENSMS ") + foreign);
        QCOMPARE(v.waitForAnswer(foreign).value_or(QString()), QStringLiteral("SS_INVALID_CMD 终端不存在：") + foreign);

        // Everything sent is on record, in order, with its terminal.
        QStringList lines;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                lines.clear();
                const QJsonArray rows =
                    QJsonDocument::fromJson(control(QStringLiteral("op=received&since=%1").arg(since)).body).array();
                for (const QJsonValue &r : rows) {
                    const QJsonObject o = r.toObject();
                    if (o.value(QStringLiteral("id")).toInteger() <= since)
                        return false;
                    if (o.value(QStringLiteral("line")).toString().startsWith(QLatin1String("CS_CONFIRMALARM"))
                        && o.value(QStringLiteral("tid")).toString() != tid)
                        return false;
                    lines << o.value(QStringLiteral("line")).toString();
                }
                return lines.contains(QStringLiteral("CS_CONFIRMALARM ") + tid)
                    && lines.contains(QStringLiteral("CS_OPENSMS ") + foreign);
            }(),
            10000);
        // The release must be recorded before the confirm that was sent after it.
        QVERIFY(lines.indexOf(QStringLiteral("CS_CANCELALARM ") + tid)
                < lines.indexOf(QStringLiteral("CS_CONFIRMALARM ") + tid));
        // No recorded line may contain the encoded admin password.
        for (const QString &l : std::as_const(lines))
            QVERIFY2(!l.contains(EncryptHex(QStringLiteral("123456"))), qPrintable(l));
    }

    // A command the user's right codes do not allow is refused to the
    // sender and not carried out; the same line of a user holding its code
    // is answered. "viewer" holds "车辆点名" (1001) and no command code of
    // the context menu.
    void commandsNeedTheirRights_data()
    {
        // The <tid> and <hex> placeholders are filled in by commandsNeedTheirRights before
        // sending.
        QTest::addColumn<QString>("line"); // <tid>: a vehicle the viewer sees
        QTest::addColumn<bool>("viewerMay");
        // viewerMay defaults to false, so only the locate row is allowed to the viewer.
        const auto row = [](const char *name, const char *line, bool may = false) {
            QTest::newRow(name) << QString::fromUtf8(line) << may;
        };
        row("locate", "CS_GETDISTANCE <tid>", true);
        row("report interval", "SS_GPSINTERVAL <tid>,45");
        row("speed limit", "CS_LIMITSPEED <tid>,80,30");
        row("buzzer speed", "CS_ALARMSPEED <tid>,100");
        row("listen-in", "CS_LISTENDIALOG <tid>,13900000000");
        row("fuel cut", "CS_CUTOFF <tid>,");
        row("fuel restore", "CS_RECVPOWER <tid>,");
        row("open oil", "CS_OPENOIL <tid>");
        row("close sms", "CS_CLOSESMS <tid>");
        row("open sms", "CS_OPENSMS <tid>");
        row("close udp", "CS_CLOSEUDP <tid>");
        row("restart", "CS_RESETCARSTATE <tid>");
        row("release", "CS_CANCELALARM <tid>");
        row("dispatch text", "CS_GPRSMSG <tid>,<hex>");
        row("photo", "CS_GETPIC <tid>,0,0");
        row("auto photo", "CS_AUTOPIC <tid>,10,07:00,19:00");
        row("stop time", "CS_STOPTIME <tid>,07:00,19:00");
        row("parameters", "CS_QUERYPAR <tid>");
        row("set parameters", "CS_SETPAR <tid>,0055|4=50");
        row("set parameters of all", "CS_SETPAR_PUB <tid>,0055|4=50");
        row("server", "CS_UPDATESERVER <tid>,127.0.0.1,9668");
        row("pass-through", "CS_8900 <tid>,EE,FD1F00FE");
        row("vehicle control", "CS_FPZKZ <tid>,1,80");
        row("recorder", "CS_READGPS <tid>,130,豫A12345,VIN123,A");
        row("area", "CS_SETAREA <tid>,5,O,113.5,34.75,113.75,34.5,30,sp");
        row("run limit", "CS_SETRUNLIMIT <tid>,0,0,0,0,,02:00,05:00,");
        row("fences", "CS_SETAREAS <tid>,0,12;15;");
    }
    void commandsNeedTheirRights()
    {
        QFETCH(QString, line);
        QFETCH(bool, viewerMay);
        LineClient v;
        QVERIFY(loginAndReadInfo(v, QStringLiteral("viewer"), QStringLiteral("viewer")));
        QString tid; // with a camera when the viewer sees one
        // Takes the first vehicle, then replaces it with any later one that has cameras. For
        // example, vehicles A(0), B(2), C(0), D(1) end on D.
        for (const QString &l : std::as_const(v.passed))
            if (l.startsWith(QLatin1String("CS_INFO ")) && payloadFields(l).size() > 11
                && (tid.isEmpty() || payloadFields(l).at(11).toInt() > 0))
                tid = payloadFields(l).at(6);
        QVERIFY2(!tid.isEmpty(), "the viewer sees no vehicle");
        // Online and alarmed, so the release and photo rows have something to act on. The guard
        // clears the alarm when the slot exits, even after a failed check.
        QCOMPARE(control(QStringLiteral("op=online&tid=") + tid).status, 200);
        QCOMPARE(control(QStringLiteral("op=alarm&tid=") + tid).status, 200);
        auto restore = qScopeGuard([&] { control(QStringLiteral("op=clear&tid=") + tid); });
        // <hex> becomes EncryptHex of a fixed text.
        line.replace(QStringLiteral("<tid>"), tid).replace(QStringLiteral("<hex>"), EncryptHex(QStringLiteral("请回电")));
        // The answer to the line, not a report of the fleet's that came first.
        const auto answer = [&tid](LineClient &c) { return c.waitForAnswer(tid).value_or(QString()); };
        const QString refusal = QStringLiteral("SC_REPLAY %1,无权执行此操作").arg(tid);

        v.send(line);
        const QString viewerGot = answer(v);
        // The viewer gets the refusal exactly when the row does not allow it, and some SC_ answer
        // otherwise.
        QCOMPARE(viewerGot == refusal, !viewerMay);
        QVERIFY2(viewerGot.startsWith(QLatin1String("SC_")), qPrintable(viewerGot));
        if (!viewerMay) {
            // Nothing was carried out: the alarm stands, no picture comes.
            QVERIFY(control(QStringLiteral("op=alarms")).body.contains(tid.toUtf8()));
            QVERIFY(!v.waitForName(QStringLiteral("SC_GETPIC"), 500));
        }

        LineClient a;
        QVERIFY(loginAndReadInfo(a, QStringLiteral("admin"), QStringLiteral("123456")));
        // The same line from admin must get a real answer: neither the refusal nor SS_INVALID_CMD.
        a.send(line);
        const QString adminGot = answer(a);
        QVERIFY2(!adminGot.isEmpty() && adminGot != refusal && !adminGot.startsWith(QLatin1String("SS_INVALID_CMD")),
                 qPrintable(adminGot));
    }

    // "报岗" carries no terminal: its refusal names none.
    // The operators' own lines: reporting on duty, and the duty check of
    // another operator, which is not passed on.
    void onDutyNeedsItsRight_data()
    {
        QTest::addColumn<QString>("line");
        QTest::newRow("on duty") << QStringLiteral("CS_INSTATION viewer");
        // The duty check names the sender, the operator checked, and two texts passed through
        // EncryptHex.
        QTest::newRow("duty check") << QStringLiteral("CS_CHECKSTATION viewer,admin,%1,%2")
                                           .arg(EncryptHex(QStringLiteral("在岗吗")), EncryptHex(QStringLiteral("顺达")));
    }
    void onDutyNeedsItsRight()
    {
        QFETCH(QString, line);
        LineClient a;
        QVERIFY(loginAndReadInfo(a, QStringLiteral("admin"), QStringLiteral("123456")));
        LineClient v;
        QVERIFY(loginAndReadInfo(v, QStringLiteral("viewer"), QStringLiteral("viewer")));
        v.send(line);
        // With no terminal in the line, the refusal is the bare reply text.
        QCOMPARE(v.waitForName(QStringLiteral("SC_REPLAY")).value_or(QString()), QStringLiteral("SC_REPLAY 无权执行此操作"));
        // The checked operator must receive no SC_CHECKSTATION within 500 ms.
        QVERIFY(!a.waitForName(QStringLiteral("SC_CHECKSTATION"), 500));
    }

    // What the clients sent and the positions sent are on record.
    void recordsWhatItSees()
    {
        // A named connection keeps the default connection untouched. It is removed only after the
        // block, once no QSqlDatabase copy is left.
        const QString conn = QStringLiteral("tst_standin_read");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), conn);
            db.setDatabaseName(dir_.filePath(QStringLiteral("standin.sqlite")));
            // Read-only with a busy timeout, since the running service keeps writing the same
            // file.
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
            QVERIFY(db.open());
            // Returns the single counted value, or -1 when the query fails or yields no row.
            auto count = [&db](const QString &sql, const QVariantList &args) {
                QSqlQuery q(db);
                q.prepare(sql);
                for (const QVariant &a : args)
                    q.addBindValue(a);
                return q.exec() && q.next() ? q.value(0).toInt() : -1;
            };
            const QString secret = EncryptHex(QStringLiteral("123456"));
            QTRY_VERIFY_WITH_TIMEOUT(count(QStringLiteral("SELECT COUNT(*) FROM received WHERE line = 'CS_CONTEST'"), {}) > 0, 15000);
            // Login lines are recorded with the password field replaced by six asterisks; the %
            // matches the user field.
            QTRY_VERIFY_WITH_TIMEOUT(count(QStringLiteral("SELECT COUNT(*) FROM received WHERE line LIKE '$VJQ,LOGIN,%,******,2018.821'"), {}) > 0, 15000);
            // The encoded password is bound as a parameter, so no quoting is needed, and it must
            // appear in no recorded line.
            QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM received WHERE instr(line, ?) > 0"), {secret}), 0);
            QTRY_VERIFY_WITH_TIMEOUT(count(QStringLiteral("SELECT COUNT(*) FROM received WHERE line = 'NO_SUCH_LINE a,b,c'"), {}) > 0, 15000);
            // The alarm text raised in controls() must reach the history table.
            QTRY_VERIFY_WITH_TIMEOUT(count(QStringLiteral("SELECT COUNT(*) FROM history WHERE alarm = ?"),
                                           {QStringLiteral("测试报警")}) >= 1, 15000);
            QVERIFY(count(QStringLiteral("SELECT COUNT(*) FROM history"), {}) > 10);
        }
        QSqlDatabase::removeDatabase(conn);
    }
};

// Runs the tests under a QCoreApplication with no GUI.
QTEST_GUILESS_MAIN(TestStandin)
#include "tst_standin.moc"
