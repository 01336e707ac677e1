// The query window frame and the history windows without a server: the
// addresses they ask, their period checks at the limits, the reply reader
// with malformed replies, the export forms byte for byte, and what the
// windows do to their rows (fold, delete, address walk, late replies).

#include "common/des.h"
#include "common/gbk.h"
#include "common/globals.h"
#include "records/queries/frmalarminfoqy.h"
#include "records/queries/frmmileageqy.h"
#include "records/queries/frmserverdy.h"
#include "records/queries/frmstopcarinfoqy.h"
#include "records/queries/replyscan.h"
#include "records/stats/frmalarmtimelen.h"
#include "records/stats/frmloginfoqy.h"
#include "records/stats/frmloginuserqv.h"
#include "records/stats/frmmileageday.h"
#include "records/stats/frmoilinfoqy.h"
#include "records/stats/frmuplineinfoqy.h"
#include "support/columnfit.h"
#include "support/fakeservices.h"
#include "widgets/widgetprompts.h"

#include <QAbstractItemModelTester>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QPointer>
#include <QDateEdit>
#include <QFile>
#include <QFileDialog>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

namespace {

// Shorthand for EncryptHex, so the expected addresses can spell their encrypted parameters
// (company, car, group, user name, password) in the same encoding the code under test is compared
// against.
QString E(const QString &s)
{
    return EncryptHex(s);
}

// Fixed start time shared by the address and period tests. Its date and time appear
// percent-encoded in the expected st and et values, with the space as %20 and each colon as %3A.
const QDateTime kStart(QDate(2026, 12, 1), QTime(8, 5, 7));

// Builds a QueryRow from (field index, text) pairs. The count argument fills QueryRow::count,
// which the fold test adds up per plate: three rows with count 1 give "3".
QueryRow row(std::initializer_list<std::pair<int, QString>> fields, int count = 0)
{
    QueryRow r;
    for (const auto &f : fields)
        r.setField(f.first, f.second);
    r.count = count;
    return r;
}

// Returns an empty array when the file cannot be opened, so an export that wrote nothing fails the
// byte comparison rather than the test crashing.
QByteArray readFile(const QString &name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}


// A query server held by the test: it keeps every connection and answers
// one when told (or never), and counts the connections the client dropped.
class HeldServer : public QObject {
public:
    // Held as QPointer, so a destroyed socket reads as null; answer() then returns without
    // writing.
    QList<QPointer<QTcpSocket>> sockets;
    // Incremented on each socket's disconnected signal. The search tests wait on this to show that
    // the client gave the request up itself rather than leaving it to time out.
    int dropped = 0;

    HeldServer()
    {
        // Port 0 lets the system choose a free local port; url() reads the chosen port back with
        // serverPort().
        listening = server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            // Drains every pending connection in one slot call, because several may be queued by
            // the time the signal is handled.
            while (QTcpSocket *s = server.nextPendingConnection()) {
                sockets << s;
                connect(s, &QTcpSocket::disconnected, this, [this] { ++dropped; });
            }
        });
    }
    bool listening = false;
    // ProbeWindow hands this address to its search unchanged, so every probe request arrives at
    // this server.
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/dbserver/QueryServer?QueryNum=T").arg(server.serverPort()); }
    // Answers connection i with this status and body.
    void answer(int i, int status, const QByteArray &body)
    {
        // QList::value gives a null pointer for an index that does not exist, so answering a
        // connection that never came does nothing.
        QTcpSocket *s = sockets.value(i);
        if (!s)
            return;
        // A minimal HTTP/1.1 reply. The reason text only tells 200 from the rest, and
        // Content-Length lets the client find the end of the body. The socket is then closed after
        // the written bytes are flushed.
        s->write("HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Internal Server Error")
                 + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        s->disconnectFromHost();
    }

private:
    // The listening socket itself. The constructor connects to its newConnection signal, so it
    // must be constructed before the constructor body runs.
    QTcpServer server;
};

// The least a window on the frame needs: a fixed address and one field.
class ProbeWindow : public TQueryWindow {
public:
    // Turns off the maximised state, the vehicle and company boxes and the dates, so a search
    // depends only on the given address. buildUrl ignores both its window and its QString*
    // argument. The reader takes field "a" from the items under "list", and the single column
    // shows field 0. setupFrame is called last, after the description is complete.
    explicit ProbeWindow(const QString &url)
    {
        QueryDescription d;
        d.caption = QStringLiteral("probe");
        d.objectName = QStringLiteral("probe");
        d.maximised = false;
        d.vehicleBox = false;
        d.companyBox = false;
        d.dates = false;
        d.buildUrl = [url](TQueryWindow &, QString *) { return url; };
        d.reader.listName = QStringLiteral("list");
        d.reader.fields = {QStringLiteral("a")};
        QueryColumn c;
        c.caption = QStringLiteral("a");
        d.columns = {c};
        d.cellText = [](const TQueryWindow &, const QueryRow &r, int, int) { return r.field(0); };
        setupFrame(d);
    }
};

// A two-item reply in the shape ProbeWindow's reader expects; the search tests expect two rows
// after it arrives.
const QByteArray kTwoRows = "<Root><list><item><a>1</a></item><item><a>2</a></item></list></Root>";

} // namespace

class TestQueries : public QObject {
    Q_OBJECT
    std::shared_ptr<FakePrompts> prompts_;
    // Fake clock installed as the program's clock service, so no test depends on the real time.
    std::shared_ptr<FakeClock> clock_;
    // Temporary directory for the export files; it is removed together with the test object.
    QTemporaryDir dir_;
    // Address lookups the windows asked for, answered by the test.
    struct Lookup {
        // One recorded position request: the coordinates asked for, the requesting object, and the
        // callback the test calls by hand. This lets each test decide when, and in what order,
        // addresses come back.
        QString lon, lat;
        // Becomes null if the requesting object is destroyed before the test answers.
        QPointer<QObject> context;
        std::function<void(QString)> done;
    };
    QList<Lookup> lookups_;

private slots:
    // Runs once before all tests. It installs the fake prompts and clock, sets the login that
    // WithCredentials encrypts into cred, and sets a QueryHost. That host's serverUrl knows only
    // "statalarmurl" and returns an empty QString for every other name, which the stop window's
    // refused search relies on. Its positionText records requests instead of resolving them.
    void initTestCase()
    {
        prompts_ = std::make_shared<FakePrompts>();
        svc::setPrompts(prompts_);
        clock_ = std::make_shared<FakeClock>();
        svc::setClock(clock_);
        g::LoginUser = QStringLiteral("admin");
        g::LoginPassword = QStringLiteral("123456");
        QueryHost host;
        host.serverUrl = [](const QString &name) {
            return name == QLatin1String("statalarmurl")
                ? QStringLiteral("http://127.0.0.1:1/dbserver/StatAlarm?carno=%s&st=%s&et=%s&user=%s")
                : QString();
        };
        host.queryUrl = [] { return QStringLiteral("http://127.0.0.1:1/dbserver/QueryServer"); };
        host.positionText = [this](const QString &lon, const QString &lat, QObject *ctx, std::function<void(QString)> done) {
            lookups_.append({lon, lat, ctx, std::move(done)});
        };
        QueryHost::setCurrent(host);
    }
    // Runs before each test function, so prompt and lookup counts start at zero. The fake's
    // fileNames and answers are not reset here; the tests that use them set them themselves.
    void init()
    {
        prompts_->shown.clear();
        lookups_.clear();
    }

    // ---- addresses ----

    void alarmUrls_data()
    {
        // Each row gives the AlarmUrl inputs and the expected text after "StatAlarm?", where the
        // template's four %s are filled in order.
        QTest::addColumn<QString>("plate");
        QTest::addColumn<QString>("company");
        QTest::addColumn<bool>("speedingOnly");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("counts");
        QTest::addColumn<QString>("tail");
        // Both st and et equal this in every row, because alarmUrls passes kStart for both ends.
        const QString t = QStringLiteral("2026-12-01%2008%3A05%3A07");
        // speedingOnly forces alarmtype=100 whatever kind is chosen. The plate is percent-encoded
        // as GBK bytes, not UTF-8.
        QTest::newRow("speeding overrides the kind") << "京A12345" << "" << true << "310" << false
            << "carno=%BE%A9A12345&st=" + t + "&et=" + t + "&user=admin&cname=" + E("") + "&alarmtype=100";
        // counts adds iscount=1 after the kind, and an empty plate leaves carno empty.
        QTest::newRow("chosen kind") << "" << "华运集团" << false << "310" << true
            << "carno=&st=" + t + "&et=" + t + "&user=admin&cname=" + E("华运集团") + "&alarmtype=310&iscount=1";
        // '&' and '=' inside the plate are escaped to %26 and %3D so they cannot split the query.
        // An empty kind adds no alarmtype parameter at all.
        QTest::newRow("every kind") << "a&b=c" << "" << false << "" << false
            << "carno=a%26b%3Dc&st=" + t + "&et=" + t + "&user=admin&cname=" + E("");
        // A kind taken from the server is escaped the same way as user input.
        QTest::newRow("kind from the server is encoded") << "" << "" << false << "1&x=2" << false
            << "carno=&st=" + t + "&et=" + t + "&user=admin&cname=" + E("") + "&alarmtype=1%26x%3D2";
    }
    void alarmUrls()
    {
        QFETCH(QString, plate);
        QFETCH(QString, company);
        QFETCH(bool, speedingOnly);
        QFETCH(QString, kind);
        QFETCH(bool, counts);
        QFETCH(QString, tail);
        // Company, the speeding flag, the kind and the count flag go into parameters appended
        // after the template's four values.
        const QString url = alarmqy::AlarmUrl(QStringLiteral("http://h/StatAlarm?carno=%s&st=%s&et=%s&user=%s"), plate,
                                              kStart, kStart, QStringLiteral("admin"), company, speedingOnly, kind, counts);
        QCOMPARE(url, QStringLiteral("http://h/StatAlarm?") + tail);
    }

    void otherUrls()
    {
        // Template used for SpeedUrl: plate, start, end and user, in that order.
        const QString tmpl = QStringLiteral("http://h/S?c=%s&st=%s&et=%s&u=%s");
        // Equal ends: the whole day, its last minute included.
        QCOMPARE(alarmqy::SpeedUrl(tmpl, QStringLiteral("粤B1"), kStart, kStart, QStringLiteral("admin"), QString()),
                 QStringLiteral("http://h/S?c=%D4%C1B1&st=2026-12-01%2000%3A00%3A00&et=2026-12-01%2023%3A59%3A59&u=admin&cname=")
                     + E("") + QStringLiteral("&alarmtype=100"));
        // Ends one minute apart are kept exactly as given; only equal ends are widened to the
        // whole day.
        QCOMPARE(alarmqy::SpeedUrl(tmpl, QString(), kStart, kStart.addSecs(60), QStringLiteral("admin"), QString()),
                 QStringLiteral("http://h/S?c=&st=2026-12-01%2008%3A05%3A07&et=2026-12-01%2008%3A06%3A07&u=admin&cname=")
                     + E("") + QStringLiteral("&alarmtype=100"));
        // StopUrl's template takes plate, user, start, end and length, an order different from the
        // alarm template. Equal ends are not widened here, unlike SpeedUrl, and "5&x" becomes
        // 5%26x.
        QCOMPARE(stopqy::StopUrl(QStringLiteral("http://h/Stop?c=%s&u=%s&st=%s&et=%s&len=%s"), QStringLiteral("京A1"),
                                 QStringLiteral("admin"), kStart, kStart, QStringLiteral("5&x")),
                 QStringLiteral("http://h/Stop?c=%BE%A9A1&u=admin&st=2026-12-01%2008%3A05%3A07&et=2026-12-01%2008%3A05%3A07&len=5%26x"));
        // An empty plate and an empty length give empty parameters rather than dropping them.
        QCOMPARE(stopqy::StopUrl(QStringLiteral("http://h/Stop?c=%s&u=%s&st=%s&et=%s&len=%s"), QString(),
                                 QStringLiteral("admin"), kStart, kStart, QString()),
                 QStringLiteral("http://h/Stop?c=&u=admin&st=2026-12-01%2008%3A05%3A07&et=2026-12-01%2008%3A05%3A07&len="));
        // Base query address; the mileage addresses append their own query to it.
        const QString base = QStringLiteral("http://h/dbserver/QueryServer");
        // What WithCredentials appends: UserName and PassWord, both encrypted from the login set
        // in initTestCase.
        const QString cred = QStringLiteral("&UserName=") + E("admin") + QStringLiteral("&PassWord=") + E("123456");
        // MonthUrl encrypts car and group, and escapes the year texts as given (the space in "20
        // 23" becomes %20). Months are zero-padded to two digits (1 becomes 01), and the query
        // type is MONTH.
        QCOMPARE(mileageqy::MonthUrl(base, QStringLiteral("京A1"), QString(), QStringLiteral("2023"),
                                     QStringLiteral("20 23"), 1, 12),
                 base + QStringLiteral("?QueryNum=Q008&car=") + E("京A1") + QStringLiteral("&group=") + E("") + cred
                     + QStringLiteral("&year1=2023&year2=20%2023&month1=01&month2=12&qtype=MONTH"));
        // With Kind(0) the query type is DAY and the two date texts pass through unchanged.
        QCOMPARE(mileageqy::PeriodUrl(base, QString(), QStringLiteral("顺达"), QStringLiteral("2026-12-01"),
                                      QStringLiteral("2026-12-02"), mileageqy::Kind(0)),
                 base + QStringLiteral("?QueryNum=Q008&car=") + E("") + QStringLiteral("&group=") + E("顺达") + cred
                     + QStringLiteral("&st=2026-12-01&et=2026-12-02&qtype=DAY"));
        // When the address already has a query, the credentials are joined with '&'.
        QCOMPARE(qry::WithCredentials(QStringLiteral("http://h/x?a=1")), QStringLiteral("http://h/x?a=1") + cred);
        // Values in the path: the credentials are the URL's query.
        QCOMPARE(qry::WithCredentials(QStringLiteral("http://h/stat/%BE%A9A1/2026-12-01")),
                 QStringLiteral("http://h/stat/%BE%A9A1/2026-12-01?") + cred.mid(1));
        // Kind outside its range falls back: -1 gives DAY and 2 gives TIME.
        QCOMPARE(mileageqy::Kind(-1), QStringLiteral("DAY"));
        QCOMPARE(mileageqy::Kind(2), QStringLiteral("TIME"));
        // MinMileage trims spaces and accepts only a whole number; "2.5" and "abc" both give 0.
        QCOMPARE(mileageqy::MinMileage(QStringLiteral("2.5")), 0);
        QCOMPARE(mileageqy::MinMileage(QStringLiteral(" 5 ")), 5);
        QCOMPARE(mileageqy::MinMileage(QStringLiteral("abc")), 0);
    }

    // ---- period checks ----

    void periods_data()
    {
        // Each row gives the period length in seconds from kStart, the day limit, and the message
        // expected back, where an empty message means the period is accepted.
        QTest::addColumn<qint64>("lengthSecs");
        QTest::addColumn<int>("maxDays");
        QTest::addColumn<QString>("message");
        const QString alarms = QString::fromUtf8(qry::OneMonthAlarms);
        const QString month = QString::fromUtf8(qry::OneMonth);
        const QString order = QString::fromUtf8(qry::TooEarlyEnd);
        // 31 × 86400 = 2678400 seconds is the longest period a 31-day limit accepts. One second
        // more is already refused, so the check counts seconds, not whole days or minutes.
        QTest::newRow("31 days exactly") << qint64(31) * 86400 << 31 << QString();
        QTest::newRow("31 days and a minute") << qint64(31) * 86400 + 60 << 31 << alarms;
        QTest::newRow("31 days and a millisecond-free second") << qint64(31) * 86400 + 1 << 31 << alarms;
        QTest::newRow("equal ends") << qint64(0) << 31 << QString();
        // An end before the start gives the order message, checked ahead of the length; with limit
        // 0 this is the only check left.
        QTest::newRow("end before start") << qint64(-1) << 31 << order;
        QTest::newRow("30-day window at its limit") << qint64(30) * 86400 << 30 << QString();
        QTest::newRow("30-day window over") << qint64(30) * 86400 + 60 << 30 << alarms;
        // Limit 0 means no length check: 400 days pass.
        QTest::newRow("no limit") << qint64(400) * 86400 << 0 << QString();
        QTest::newRow("no limit, reversed") << qint64(-60) << 0 << order;
        // A negative maxDays only marks the mileage wording. periods() passes qAbs(-31) = 31 as
        // the limit and OneMonth as the too-long text.
        QTest::newRow("mileage wording") << qint64(32) * 86400 << -31 << month;
    }
    void periods()
    {
        QFETCH(qint64, lengthSecs);
        QFETCH(int, maxDays);
        QFETCH(QString, message);
        const bool mileage = maxDays < 0;
        const QString tooLong = QString::fromUtf8(mileage ? qry::OneMonth : qry::OneMonthAlarms);
        // The too-long text is an argument, so one check serves both wordings; the order message
        // comes from the check itself.
        QCOMPARE(qry::CheckPeriod(kStart, kStart.addSecs(lengthSecs), qAbs(maxDays), tooLong), message);
    }

    // ---- reply reader ----

    void reader_data()
    {
        // Each row parses one reply with the fields 车牌号 (index 0) and 速度 (index 1), and lists the
        // expected status and the per-row field texts.
        QTest::addColumn<QString>("xml");
        QTest::addColumn<bool>("attributes");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("plates");
        QTest::addColumn<QStringList>("speeds");
        // GBK declaration. reader() also encodes every row's text to GBK bytes for the second read
        // through ReadReply.
        const QString head = QStringLiteral("<?xml version=\"1.0\" encoding=\"GBK\"?>");
        // A field missing from an item reads as an empty text, and the row is still kept.
        QTest::newRow("elements") << head + "<Root><carlist><item><车牌号>京A1</车牌号><速度>80.5</速度></item>"
                                            "<item><车牌号>京A2</车牌号></item></carlist></Root>"
                                  << false << int(qry::ReadOutcome::Ok) << QStringList{"京A1", "京A2"}
                                  << QStringList{"80.5", ""};
        // Root and list names match in any letter case, but only lowercase "item" makes a row, so
        // "Item" is skipped. Unknown elements in the list are ignored.
        QTest::newRow("root in any case, Item skipped, stray element")
            << "<ROOT><CarList><item><车牌号>A</车牌号></item><Item><车牌号>B</车牌号></Item><x/></CarList></ROOT>"
            << false << int(qry::ReadOutcome::Ok) << QStringList{"A"} << QStringList{""};
        // With attributes off, attribute values are not read: the item still makes a row, but its
        // fields are empty.
        QTest::newRow("attributes read as elements: nothing") << "<Root><carlist><item 车牌号=\"A\"/></carlist></Root>"
                                                            << false << int(qry::ReadOutcome::Ok) << QStringList{""}
                                                            << QStringList{""};
        // With attributes on, the attribute values are used and the child element 车牌号 (B) is not
        // read.
        QTest::newRow("attributes") << "<Root><carlist><item 车牌号=\"A\" 速度=\"x\"><车牌号>B</车牌号></item></carlist></Root>"
                                    << true << int(qry::ReadOutcome::Ok) << QStringList{"A"} << QStringList{"x"};
        // A root other than Root gives OtherRoot and no rows.
        QTest::newRow("wrong root") << "<Reply><carlist><item><车牌号>A</车牌号></item></carlist></Reply>" << false
                                    << int(qry::ReadOutcome::OtherRoot) << QStringList{} << QStringList{};
        // A list under another name is not an error: the status is Ok with no rows.
        QTest::newRow("other list") << "<Root><list><item><车牌号>A</车牌号></item></list></Root>" << false
                                    << int(qry::ReadOutcome::Ok) << QStringList{} << QStringList{};
        // Here a list that is not the root's first child gives no rows, even though it holds an
        // item.
        QTest::newRow("list not first") << "<Root><resultCode>1</resultCode><carlist><item/></carlist></Root>" << false
                                        << int(qry::ReadOutcome::Ok) << QStringList{} << QStringList{};
        // A reply cut off inside an item gives NotXml, but the complete item before the cut is
        // kept.
        QTest::newRow("cut short keeps rows read") << "<Root><carlist><item><车牌号>A</车牌号></item><item><车牌号>B"
                                                   << false << int(qry::ReadOutcome::NotXml) << QStringList{"A"}
                                                   << QStringList{""};
        QTest::newRow("not xml") << "Internal error" << false << int(qry::ReadOutcome::NotXml) << QStringList{}
                                 << QStringList{};
        QTest::newRow("empty root") << "<Root/>" << false << int(qry::ReadOutcome::Ok) << QStringList{} << QStringList{};
        // Text inside nested markup is joined into the field, so "A" and "1" give "A1".
        QTest::newRow("nested markup in a field") << "<Root><carlist><item><车牌号>A<b>1</b></车牌号></item></carlist></Root>"
                                                  << false << int(qry::ReadOutcome::Ok) << QStringList{"A1"}
                                                  << QStringList{""};
    }
    void reader()
    {
        QFETCH(QString, xml);
        QFETCH(bool, attributes);
        QFETCH(int, status);
        QFETCH(QStringList, plates);
        QFETCH(QStringList, speeds);
        qry::ReaderDescription reader;
        reader.listName = QStringLiteral("carlist");
        reader.attributes = attributes;
        reader.fields = {QStringLiteral("车牌号"), QStringLiteral("速度")};
        qry::ReadOutcome o;
        // ReadRows reads the decoded text and reports its status through the pointer.
        const std::vector<QueryRow> rows = qry::ReadRows(xml, reader, &o);
        QCOMPARE(int(o.status), status);
        QStringList gotPlates, gotSpeeds;
        for (const QueryRow &r : rows) {
            gotPlates << r.field(0);
            gotSpeeds << r.field(1);
        }
        QCOMPARE(gotPlates, plates);
        QCOMPARE(gotSpeeds, speeds);
        // The same from GBK bytes, in batches of one.
        int batches = 0;
        // The same reply as GBK bytes through ReadReply with a batch size of 1. Each row then
        // arrives in its own callback, so counting non-empty batches must equal the row count,
        // including the one row kept from the cut-off reply.
        const auto o2 = qry::ReadReply(gbk::encode(xml), reader, [&](std::vector<QueryRow> &&part) {
            batches += part.empty() ? 0 : 1;
        }, 1);
        QCOMPARE(int(o2.status), status);
        QCOMPARE(batches, int(plates.size()));
    }

    void readerStatusAndFilter()
    {
        qry::ReaderDescription reader;
        reader.listName = QStringLiteral("list");
        // readStatus takes resultCode and msg from the root even when the reply has no list; a
        // lowercase root is accepted.
        reader.readStatus = true;
        // The field list is sized to FieldCount with "-" placeholders, so only the two mileage
        // indexes are looked up by real names.
        reader.fields = QStringList(mileageqy::FieldCount, QStringLiteral("-"));
        reader.fields[mileageqy::StartMileage] = QStringLiteral("mileage1");
        reader.fields[mileageqy::EndMileage] = QStringLiteral("mileage2");
        qry::ReadOutcome o;
        qry::ReadRows(QStringLiteral("<root><resultCode>0</resultCode><msg>年份不正确</msg></root>"), reader, &o);
        QCOMPARE(o.resultCode, QStringLiteral("0"));
        QCOMPARE(o.msg, QStringLiteral("年份不正确"));
        // The shortest distance: 4.9 km dropped, 5.0 kept; readings going
        // backwards dropped at 0, equal readings kept.
        auto keep = [&](int min, const char *m1, const char *m2) {
            // accept runs on each row and drops it when it returns false. The distance is end
            // minus start: 104.9 − 100 = 4.9 < 5, 105.0 − 100 = 5, 99 − 100 = −1 < 0, 100 − 100 =
            // 0.
            reader.accept = [min](QueryRow &r) { return min <= mileageqy::Distance(r); };
            const QString xml = QStringLiteral("<Root><list><item><mileage1>%1</mileage1><mileage2>%2</mileage2></item></list></Root>")
                                    .arg(QLatin1String(m1), QLatin1String(m2));
            return qry::ReadRows(xml, reader).size() == 1;
        };
        QVERIFY(!keep(5, "100", "104.9"));
        QVERIFY(keep(5, "100", "105.0"));
        QVERIFY(!keep(0, "100", "99"));
        QVERIFY(keep(0, "100", "100"));
        QVERIFY(keep(0, "x", "y")); // both read as 0
    }

    // The quick reader of GBK replies gives what the full reader gives: it
    // takes the common forms itself ("quick"), and on anything else the
    // full reader goes on after the rows already handed over (batches of
    // one, so the hand-over happens mid-reply).
    void quickReader_data()
    {
        // Each row is a GBK reply, the reader shape it needs, and whether ScanReply is expected to
        // take the whole reply itself.
        QTest::addColumn<QByteArray>("gbk");
        QTest::addColumn<int>("shape"); // 0 elements, 1 attributes, 2 rows under the root with status
        QTest::addColumn<bool>("quick");
        // Encodes a UTF-8 literal as GBK bytes, the form the replies arrive in.
        auto G = [](const char *utf8) { return gbk::encode(QString::fromUtf8(utf8)); };
        const QByteArray head = G("<?xml version=\"1.0\" encoding=\"GBK\"?><Root><carlist>");
        const QByteArray tail = G("</carlist></Root>");
        // The second item carries an attribute and an unknown nested element before its plate, and
        // both readers must skip them alike. The fallback rows put their odd content after these
        // two items, so the fall-back starts after rows have already been handed over.
        const QByteArray two = G("<item><车牌号>京A1</车牌号><速度>80.5</速度></item><item id=\"2\"><其他><深>x</深></其他>"
                                 "<车牌号>津B2</车牌号></item>");
        QTest::newRow("elements") << head + two + tail << 0 << true;
        QTest::newRow("line ends and spaces between elements")
            << G("<Root>\r\n <carlist>\r\n\t<item> <车牌号>a</车牌号>\r\n</item>\r\n</carlist>\r\n</Root>\r\n") << 0 << true;
        // The quick path must agree with the full reader on empty, repeated and self-closing
        // fields and on an empty item.
        QTest::newRow("empty, repeated and self-closing fields")
            << head + G("<item><车牌号></车牌号><车牌号>b</车牌号><车牌号>c</车牌号><速度/></item><item/>") + tail << 0 << true;
        QTest::newRow("root and list in any case") << G("<ROOT><CarList><item><车牌号>A</车牌号></item></CarList></ROOT>")
                                                   << 0 << true;
        // Attribute values in double and single quotes, in either order, and an item with both an
        // attribute and a child of the same name.
        QTest::newRow("attributes") << G("<Root><carlist><item 车牌号=\"京A1\" 速度='5'/><item 速度=\"7\" 车牌号=\"x\">"
                                         "<车牌号>B</车牌号></item></carlist></Root>")
                                    << 1 << true;
        // Rows directly under the root, with resultCode and msg. The spaces around msg make both
        // readers show the same trimming.
        QTest::newRow("status and rows under the root")
            << G("<root><resultCode>1</resultCode><msg> 年份不正确 </msg><item><车牌号>A</车牌号></item></root>") << 2 << true;
        QTest::newRow("list not first") << G("<Root><head/><carlist><item><车牌号>A</车牌号></item></carlist></Root>") << 0
                                        << true;
        // From here on ScanReply is expected to return false. Entities, CDATA, comments, nested
        // markup, carriage returns, tabs in attributes, prefixes, a wrong root, a cut, a
        // mismatched end tag, extra content after the root, another XML version, bad GBK bytes,
        // control characters and names outside plain text all leave the rest to the full reader.
        QTest::newRow("entity in the third item")
            << head + two + G("<item><车牌号>A&amp;B&#x41;</车牌号></item><item><车牌号>D</车牌号></item>") + tail << 0 << false;
        QTest::newRow("CDATA") << head + two + G("<item><车牌号><![CDATA[x<y]]></车牌号></item>") + tail << 0 << false;
        QTest::newRow("comment") << head + two + G("<!-- x --><item><车牌号>c</车牌号></item>") + tail << 0 << false;
        QTest::newRow("markup in a field") << head + two + G("<item><车牌号>a<b>c</b>d</车牌号></item>") + tail << 0 << false;
        QTest::newRow("carriage return in a value") << head + two + G("<item><车牌号>a\r\nb</车牌号></item>") + tail << 0
                                                    << false;
        QTest::newRow("tab in an attribute") << G("<Root><carlist><item 车牌号=\"a\tb\"/></carlist></Root>") << 1 << false;
        QTest::newRow("namespace prefix") << head + two + G("<item><a:车牌号>x</a:车牌号></item>") + tail << 0 << false;
        QTest::newRow("wrong root") << G("<Reply><carlist><item><车牌号>A</车牌号></item></carlist></Reply>") << 0 << false;
        QTest::newRow("cut short") << head + two + G("<item><车牌号>B") << 0 << false;
        QTest::newRow("end tag of another element") << head + two + G("<item><车牌号>a</速度></item>") + tail << 0 << false;
        QTest::newRow("second root") << G("<Root/><Root/>") << 0 << false;
        QTest::newRow("text after the root") << G("<Root/>x") << 0 << false;
        QTest::newRow("declaration of another version") << G("<?xml version=\"2.0\"?><Root/>") << 0 << false;
        QTest::newRow("lone lead byte") << head + two + G("<item><车牌号>") + QByteArray("\x81") + G("</车牌号></item>") + tail
                                        << 0 << false;
        QTest::newRow("control character") << head + two + G("<item><车牌号>a") + QByteArray("\x01") + G("</车牌号></item>") + tail
                                           << 0 << false;
        QTest::newRow("name not plain") << head + two + G("<item><车牌号>a</车牌号><×>1</×></item>") + tail << 0 << false;
    }
    // Compares ReadReply, run on the bytes, against ReadRows on the decoded text. Rows, status,
    // row count, resultCode and msg must all match, whichever path ReadReply took.
    void quickReader()
    {
        QFETCH(QByteArray, gbk);
        QFETCH(int, shape);
        QFETCH(bool, quick);
        qry::ReaderDescription reader;
        reader.listName = QStringLiteral("carlist");
        reader.attributes = shape == 1;
        reader.rowsUnderRoot = shape == 2;
        reader.readStatus = shape == 2;
        reader.fields = {QStringLiteral("车牌号"), QStringLiteral("速度")};
        // One text per row holding its field count and first two fields, so a difference in field
        // count also shows.
        auto texts = [](const std::vector<QueryRow> &rows) {
            QStringList l;
            for (const QueryRow &r : rows)
                l << QString::number(r.fieldCount()) + QLatin1Char('|') + r.field(0) + QLatin1Char('|') + r.field(1);
            return l;
        };
        qry::ReadOutcome full;
        const std::vector<QueryRow> expected = qry::ReadRows(gbk::decode(gbk), reader, &full);
        std::vector<QueryRow> got;
        // A batch size of 1 makes every hand-over hold at most one row, which the QVERIFY inside
        // checks. Rows handed over before a fall-back must not be repeated or lost.
        const qry::ReadOutcome o = qry::ReadReply(gbk, reader, [&](std::vector<QueryRow> &&part) {
            QVERIFY(part.size() <= 1);
            for (QueryRow &r : part)
                got.push_back(std::move(r));
        }, 1);
        QCOMPARE(texts(got), texts(expected));
        QCOMPARE(int(o.status), int(full.status));
        QCOMPARE(o.rows, full.rows);
        QCOMPARE(o.resultCode, full.resultCode);
        QCOMPARE(o.msg, full.msg);
        qry::ReadOutcome scanned;
        int items = 0;
        // Only ScanReply's return value is checked here; its outcome and item count are filled but
        // not compared.
        QCOMPARE(qry::ScanReply(gbk, reader, [](std::vector<QueryRow> &&) {}, 1, &scanned, &items), quick);
    }

    void parkedFor_data()
    {
        // Each row is a time text and the expected parked-for text against a reference time of
        // 09:00 on the later day. Units that come to zero are left out (an hour gives only the
        // hour). Times at or after the reference, empty texts and unparsable texts all give an
        // empty result.
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("text");
        QTest::newRow("1 day 5 minutes") << "2026-12-13 08:55:00" << "1天5分";
        QTest::newRow("59 seconds") << "2026-12-14 08:59:01" << "59秒";
        QTest::newRow("an hour") << "2026-12-14 08:00:00" << "1时";
        QTest::newRow("now") << "2026-12-14 09:00:00" << "";
        QTest::newRow("to come") << "2026-12-14 10:00:00" << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("not a time") << "yesterday" << "";
    }
    void parkedFor()
    {
        QFETCH(QString, time);
        QFETCH(QString, text);
        // The reference time is passed in, so the result does not depend on the clock.
        QCOMPARE(serverdy::ParkedForText(time, QDateTime(QDate(2026, 12, 14), QTime(9, 0))), text);
    }

    // ---- windows and their rows ----

    void foldByPlate()
    {
        // Folding by plate: 京A1, 京B2, 京a1 and 京A1 become two rows. Letter case is ignored, the
        // first spelling and first position are kept, and column 8 adds up the counts (1 + 1 + 1 =
        // 3). Column 0 is renumbered, so the second row shows 2. A second fold changes nothing.
        Tfrmspeedalarminfoqy w;
        // Checks that the model's signals and indexes stay consistent through the append and both
        // folds.
        QAbstractItemModelTester tester(w.model());
        using namespace alarmqy;
        std::vector<QueryRow> rows;
        for (const char *p : {"京A1", "京B2", "京a1", "京A1"})
            rows.push_back(row({{Plate, QString::fromUtf8(p)}}, 1));
        w.model()->append(std::move(rows));
        w.SpTBXButton2Click();
        QCOMPARE(w.model()->rowCount(), 2);
        QCOMPARE(w.model()->cellText(0, 1), QStringLiteral("京A1"));
        QCOMPARE(w.model()->cellText(0, 8), QStringLiteral("3"));
        QCOMPARE(w.model()->cellText(1, 8), QStringLiteral("1"));
        QCOMPARE(w.model()->cellText(1, 0), QStringLiteral("2"));
        w.SpTBXButton2Click();
        QCOMPARE(w.model()->rowCount(), 2);
    }

    // The address walk: rows with an address passed over without a request,
    // one request at a time, a deleted row never written, a late answer
    // after a clear dropped.
    void addressWalk()
    {
        // Four rows, where only B already has an address; column 6 of the speeding window shows
        // the address.
        Tfrmspeedalarminfoqy w;
        using namespace alarmqy;
        std::vector<QueryRow> rows;
        rows.push_back(row({{Plate, "A"}, {Lon, "116.1"}, {Lat, "39.1"}}));
        rows.push_back(row({{Plate, "B"}, {Lon, "116.2"}, {Lat, "39.2"}, {Address, "已有"}}));
        rows.push_back(row({{Plate, "C"}, {Lon, "116.3"}, {Lat, "39.3"}}));
        rows.push_back(row({{Plate, "D"}, {Lon, "116.4"}, {Lat, "39.4"}}));
        w.model()->append(std::move(rows));
        // The walk's requests come through the event loop, so the test waits for them with QTRY
        // rather than checking at once.
        w.btn2Click();
        QTRY_COMPARE(lookups_.size(), 1);
        // A quarter of a second with no second request shows the walk waits for each answer before
        // asking again.
        QTest::qWait(250);
        QCOMPARE(lookups_.size(), 1); // waits for its answer
        QCOMPARE(lookups_[0].lon, QStringLiteral("116.1"));
        // Answering A writes its address and lets the walk go on to the next row that has no
        // address.
        lookups_[0].done(QStringLiteral("甲地"));
        QTRY_COMPARE(lookups_.size(), 2);
        QCOMPARE(lookups_[1].lon, QStringLiteral("116.3")); // B passed over
        // C is deleted while its lookup is on the way: the answer is dropped
        // and the walk goes on with D.
        w.list()->setCurrentIndex(w.model()->index(2, 0));
        // Deletes the current row, C at index 2, leaving three rows, while C's request is still
        // open.
        w.SpTBXButton1Click();
        QCOMPARE(w.model()->rowCount(), 3);
        // C's late answer finds no row with C's identity and is not written anywhere. The walk
        // then asks for D, which is now at index 2.
        lookups_[1].done(QStringLiteral("丙地"));
        QTRY_COMPARE(lookups_.size(), 3);
        QCOMPARE(lookups_[2].lon, QStringLiteral("116.4"));
        QCOMPARE(w.model()->cellText(0, 6), QStringLiteral("甲地"));
        QCOMPARE(w.model()->cellText(1, 6), QStringLiteral("已有"));
        // A clear: D's late answer lands nowhere.
        w.sptbxtm3Click();
        std::vector<QueryRow> again;
        again.push_back(row({{Plate, "D"}, {Lon, "116.4"}, {Lat, "39.4"}}));
        w.model()->append(std::move(again));
        lookups_[2].done(QStringLiteral("丁地"));
        QCOMPARE(w.model()->cellText(0, 6), QString());
        QVERIFY(!w.tmr2->isActive());
    }

    void mileageTwoAddressesAndFees()
    {
        // Column 6 shows the distance and column 7 the fee, which is the per-kilometre price from
        // se1 times the distance.
        Tfrmmileageqy w;
        using namespace mileageqy;
        std::vector<QueryRow> rows;
        rows.push_back(row({{Plate, "A"}, {StartLon, "1"}, {StartLat, "2"}, {EndLon, "3"}, {EndLat, "4"},
                            {StartMileage, "100"}, {EndMileage, "110.5"}, {StartAddress, "旧"}}));
        w.model()->append(std::move(rows));
        // 110.5 − 100 = 10.50, shown with two decimals. With se1 still at 0 the fee is 0.00.
        QCOMPARE(w.model()->cellText(0, 6), QStringLiteral("10.50公里"));
        QCOMPARE(w.model()->cellText(0, 7), QStringLiteral("0.00元"));
        // Changing se1 to 2 recomputes the cell at once: 2 × 10.5 = 21.00, with no new search.
        w.se1->setValue(2);
        QCOMPARE(w.model()->cellText(0, 7), QStringLiteral("21.00元"));
        // The start point is looked up even though the row already has a start address, and the
        // answer replaces it in column 3. The end point (lon 3) is asked next, and its answer goes
        // to column 5.
        w.btn2Click();
        QTRY_COMPARE(lookups_.size(), 1);
        lookups_[0].done(QStringLiteral("起点"));
        QTRY_COMPARE(lookups_.size(), 2);
        QCOMPARE(lookups_[1].lon, QStringLiteral("3"));
        lookups_[1].done(QStringLiteral("终点"));
        QCOMPARE(w.model()->cellText(0, 3), QStringLiteral("起点"));
        QCOMPARE(w.model()->cellText(0, 5), QStringLiteral("终点"));
    }

    // Header clicks sort by cell text (GBK bytes, letters folded), ties keep
    // their order both ways, the current row stays on its row, and the
    // address walk's identities still find their rows.
    void headerSort()
    {
        // Mileages 1 to 5 keep the rows apart, while 京A2 and 京a2 compare equal once letters are
        // folded.
        Tfrmmileageqy w;
        QAbstractItemModelTester tester(w.model());
        using namespace mileageqy;
        std::vector<QueryRow> rows;
        for (const auto &[plate, mileage] : std::initializer_list<std::pair<const char *, const char *>>{
                 {"京b1", "1"}, {"京A2", "2"}, {"津c3", "3"}, {"京a2", "4"}, {"Z9", "5"}})
            rows.push_back(row({{Plate, QString::fromUtf8(plate)}, {EndMileage, mileage}}));
        w.model()->append(std::move(rows));
        // The current row is 京b1, so the test can follow it through both sorts.
        w.list()->setCurrentIndex(w.model()->index(0, 0)); // 京b1
        auto plates = [&] {
            QStringList l;
            for (int i = 0; i < w.model()->rowCount(); ++i)
                l << w.model()->cellText(i, 0);
            return l.join(QLatin1Char(' '));
        };
        QHeaderView *h = w.list()->header();
        // Emitting sectionClicked stands for a click on the first header section; the first click
        // sorts ascending.
        Q_EMIT h->sectionClicked(0);
        QCOMPARE(plates(), QStringLiteral("Z9 津c3 京A2 京a2 京b1")); // 津 is BD F2, 京 BE A9
        // The current index follows 京b1 to its new position, the last of five.
        QCOMPARE(w.list()->currentIndex().row(), 4);
        // A second click sorts descending. The tie 京A2, 京a2 keeps its original order rather than
        // being reversed.
        Q_EMIT h->sectionClicked(0);
        QCOMPARE(plates(), QStringLiteral("京b1 京A2 京a2 津c3 Z9"));
        QCOMPARE(w.list()->currentIndex().row(), 0);
        // Row identities survive sorting: indexOf maps the first row's id back to position 0, and
        // rowById finds Z9 by its id.
        const QueryRow *first = w.model()->row(0);
        QCOMPARE(w.model()->indexOf(first->id), 0);
        QCOMPARE(w.model()->rowById(w.model()->row(4)->id)->field(Plate), QStringLiteral("Z9"));
    }

    // Under 月统计 each year box shows its four digits whole: with the
    // cursor at the end, the first digit has not scrolled out of view.
    void mileageYearBoxesShowFourDigits()
    {
        // Opens up the protected QLineEdit::cursorRect for the measurement.
        struct Peek : QLineEdit {
            using QLineEdit::cursorRect;
        };
        Tfrmmileageqy w;
        // Index 1 of cbb1 is the month view, where the two year boxes show. The window is shown
        // and exposed so that the box geometry is real.
        w.cbb1->setCurrentIndex(1);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        for (QLineEdit *box : {w.Edit1, w.Edit2}) {
            QVERIFY(box->isVisible());
            box->setText(QStringLiteral("2026"));
            auto *peek = static_cast<Peek *>(box);
            box->setCursorPosition(0);
            // If the space between the cursor at 0 and the cursor at 4 is at least the width of
            // "2026", the text did not scroll. The cursor at the end must also lie inside the
            // contents rectangle.
            const int start = peek->cursorRect().center().x();
            box->setCursorPosition(4);
            const int end = peek->cursorRect().center().x();
            QVERIFY2(end - start >= box->fontMetrics().horizontalAdvance(QStringLiteral("2026")),
                     qPrintable(box->objectName() + QStringLiteral(" width %1").arg(box->width())));
            QVERIFY(peek->cursorRect().right() <= box->contentsRect().right());
        }
    }

    // A refused mileage search by day keeps the rows; a refused alarm search
    // empties the list; a missing service address says so.
    void refusedSearches()
    {
        Tfrmmileageqy m;
        std::vector<QueryRow> rows;
        rows.push_back(row({{mileageqy::Plate, "A"}}));
        m.model()->append(std::move(rows));
        // Index 0 is the by-day search. An end 32 days after the start is over the one-month
        // limit, so the search is refused with OneMonth, the one row stays, and the search button
        // stays enabled.
        m.cbb1->setCurrentIndex(0);
        m.dtp2d->setDate(m.dtp1d->date().addDays(32));
        m.btn1Click();
        QCOMPARE(prompts_->texts(), QStringList{QString::fromUtf8(qry::OneMonth)});
        QCOMPARE(m.model()->rowCount(), 1);
        QVERIFY(m.btn1->isEnabled());

        prompts_->shown.clear();
        Tfrmstopcarinfoqy s; // no "StopCarInfo" setting here
        // serverUrl gives this window no address, so the search stops with a message, and the
        // button keeps its enabled state and its search caption.
        s.btn1Click();
        QCOMPARE(prompts_->texts(), QStringList{QStringLiteral("无法获取到查询轨迹地址！")});
        QVERIFY(s.btn1->isEnabled());
        QCOMPARE(s.btn1->text(), QStringLiteral("检索"));

        prompts_->shown.clear();
        Tfrmalarminfoqy a;
        // An end date one day before the start is refused with the order message.
        a.dtp3->setDate(a.dtp1->date().addDays(-1));
        a.btn1Click();
        QCOMPARE(prompts_->texts(), QStringList{QString::fromUtf8(qry::TooEarlyEnd)});
    }


    // ---- a search on its way ----

    // "清空数据" during a search drops the request and makes "检索" ready;
    // the next search runs and its rows come in.
    void clearDuringSearchKeepsSearchReady()
    {
        // Each HeldServer listens on its own port, so the search tests do not share connections.
        HeldServer server;
        QVERIFY(server.listening);
        ProbeWindow w(server.url());
        // searchFinished carries a bool as its first argument, true on success; the spy records
        // each emission.
        QSignalSpy finished(&w, &TQueryWindow::searchFinished);
        w.btn1Click();
        QTRY_COMPARE(server.sockets.size(), 1);
        // While a request is open the search button is disabled.
        QVERIFY(!w.btn1->isEnabled());
        // Clearing gives the open request up at once: the button is ready again and the server
        // sees the client close.
        w.sptbxtm3Click();
        QVERIFY(w.btn1->isEnabled());
        QCOMPARE(w.btn1->text(), QStringLiteral("检索"));
        QTRY_COMPARE(server.dropped, 1); // the request was given up, not left to time out
        w.btn1Click();
        // The second search makes a second connection, index 1, and the button shows its waiting
        // caption.
        QTRY_COMPARE(server.sockets.size(), 2);
        QCOMPARE(w.btn1->text(), QStringLiteral("请等待"));
        // Only connection 1 is answered; the dropped first request never gets a reply.
        server.answer(1, 200, kTwoRows);
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.first().first().toBool(), true);
        QCOMPARE(w.model()->rowCount(), 2);
        QVERIFY(w.btn1->isEnabled());
        // A successful search shows no prompt.
        QCOMPARE(prompts_->texts(), QStringList());
    }

    // Closing the window stops its search: the request goes, "检索" is ready
    // when it opens again.
    void closingStopsSearch()
    {
        HeldServer server;
        QVERIFY(server.listening);
        ProbeWindow w(server.url());
        w.show();
        w.btn1Click();
        QTRY_COMPARE(server.sockets.size(), 1);
        // Closing the window ends the open request, and the server counts the drop.
        w.close();
        QTRY_COMPARE(server.dropped, 1);
        QVERIFY(w.btn1->isEnabled());
        QCOMPARE(w.btn1->text(), QStringLiteral("检索"));
        // searching() is false once the request is gone.
        QVERIFY(!w.searching());
    }

    // A query waits as long as the server works on it: a reply that comes
    // after more than a quarter of a minute of silence is read.
    void slowServerIsWaitedFor()
    {
        HeldServer server;
        QVERIFY(server.listening);
        ProbeWindow w(server.url());
        QSignalSpy finished(&w, &TQueryWindow::searchFinished);
        w.btn1Click();
        QTRY_COMPARE(server.sockets.size(), 1);
        // 17 seconds is past a quarter of a minute. The single shot is parented to the server so
        // it cannot fire after the server is gone. This test takes at least that long.
        QTimer::singleShot(17000, &server, [&server] { server.answer(0, 200, kTwoRows); });
        // The explicit 40-second timeout leaves room for the 17-second delay, which the default
        // QTRY timeout would not.
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 40000);
        QCOMPARE(prompts_->texts(), QStringList());
        QCOMPARE(finished.first().first().toBool(), true);
        QCOMPARE(w.model()->rowCount(), 2);
    }

    // Failures are told in the system's words.
    void failureWords_data()
    {
        // Each row chooses between a port with no listener and a server answering 500, with the
        // expected start of the prompt.
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("words");
        QTest::newRow("nobody listens") << true << QStringLiteral("查询失败：无法连接到服务器，网络出现异常（");
        QTest::newRow("server error") << false << QStringLiteral("查询失败：服务器返回错误（HTTP 500");
    }
    void failureWords()
    {
        QFETCH(bool, refused);
        QFETCH(QString, words);
        HeldServer server;
        QVERIFY(server.listening);
        QString url = server.url();
        if (refused) {
            // Listening and then closing leaves a port number with no listener for the refused
            // case.
            QTcpServer probe; // a port on which nobody listens
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            const quint16 port = probe.serverPort();
            probe.close();
            url = QStringLiteral("http://127.0.0.1:%1/q").arg(port);
        }
        ProbeWindow w(url);
        QSignalSpy finished(&w, &TQueryWindow::searchFinished);
        w.btn1Click();
        if (!refused) {
            QTRY_COMPARE(server.sockets.size(), 1);
            // A 500 reply with a short body; the prompt must carry the HTTP status.
            server.answer(0, 500, "boom");
        }
        // The refused case may take a while to fail, so the wait is longer than the default.
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
        QCOMPARE(finished.first().first().toBool(), false);
        // Exactly one prompt. Only its fixed beginning is compared, since the text inside the
        // parenthesis varies.
        QCOMPARE(prompts_->texts().size(), 1);
        QVERIFY2(prompts_->texts().first().startsWith(words), qPrintable(prompts_->texts().first()));
        QVERIFY(w.btn1->isEnabled());
    }

    // ---- exports, byte for byte ----

    void exports_data()
    {
        // Each row is a window index used by exports(), the exact GBK bytes of the written file,
        // and the prompts expected.
        QTest::addColumn<int>("window");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<QStringList>("messages");
        // Form 1: every value quoted, a trailing comma on each line, CRLF line ends. A quote
        // inside a value is doubled and a comma stays inside the quotes.
        QTest::newRow("alarm counts, form 1")
            << 0 << gbk::encode("\"序号\",\"车牌\",\"报警\",\"公司\",\"次数\",\r\n"
                                "\"1\",\"京A1\",\"超速\"\"报警\",\"华运,集团\",\"3\",\r\n")
            << QStringList{};
        // Form 3: the header line is quoted with a trailing comma. Data lines have no trailing
        // comma, the serial number and numbers are unquoted, and a value is quoted when it has a
        // comma or, like the padded plate, spaces. Speed 85.5 is written 85.50, and the row count
        // goes to 合计.
        QTest::newRow("speeding, form 3")
            << 1 << gbk::encode("\"序号\",\"车牌\",\"时间\",\"报警\",\"速度\",\"方向\",\"位置\",\"单位\",\"合计\",\r\n"
                                "1,\" 京A1 \",2026-12-01 08:00:00,超速报警,85.50,90,\"北京,海淀\",华运集团,1\r\n")
            << QStringList{};
        // Every value quoted and no trailing comma on the data line; an empty position is written
        // "".
        QTest::newRow("stops, form 3")
            << 2 << gbk::encode("\"序号\",\"车牌\",\"停车开始时间\",\"停车结束时间\",\"停车时长\",\"位置\",\r\n"
                                "\"1\",\"京A1\",\"2026-12-01 08:00:00\",\"2026-12-01 09:00:00\",\"1时\",\"\"\r\n")
            << QStringList{};
        // No serial column. The distance is 19 − 10 = 9.00 with its unit, the fee is 0.00, and
        // this is the only export here that shows a completion prompt.
        QTest::newRow("mileage, form 2")
            << 3 << gbk::encode("\"车牌\",\"单位\",\"开始时间\",\"开始位置\",\"结束时间\",\"结束位置\",\"里程\",\"预期费用（元）\",\r\n"
                                "\"京A1\",\"顺达\",\"t1\",\"\",\"t2\",\"\",\"9.00公里\",\"0.00元\",\r\n")
            << QStringList{QStringLiteral("导出完成")};
        // The parked-for value is written with a prefix in the 时长 column; the empty columns are
        // written "".
        QTest::newRow("vehicle status, form 1")
            << 4 << gbk::encode("\"序号\",\"车牌\",\"公司\",\"状态\",\"更新时间\",\"安装时间\",\"缴费时间\",\"车主\",\"车主电话\",\"备注\",\"时长\",\r\n"
                                "\"1\",\"京A1\",\"顺达\",\"在线\",\"2026-12-14 08:00:00\",\"\",\"\",\"\",\"\",\"\",\"停车: 1时\",\r\n")
            << QStringList{};
    }
    void exports()
    {
        QFETCH(int, window);
        QFETCH(QByteArray, expected);
        QFETCH(QStringList, messages);
        // The window is chosen by index and owned here, so it is destroyed at the end of each row.
        std::unique_ptr<TQueryWindow> w;
        std::vector<QueryRow> rows;
        switch (window) {
        case 0: {
            auto *a = new Tfrmalarminfoqy;
            w.reset(a);
            using namespace alarmqy;
            rows.push_back(row({{Plate, "京A1"}, {Alarm, "超速\"报警"}, {Company, "华运,集团"}, {Count, "3"}}));
            break;
        }
        case 1: {
            w.reset(new Tfrmspeedalarminfoqy);
            using namespace alarmqy;
            rows.push_back(row({{Plate, "京A1"}, {GpsTime, "2026-12-01 08:00:00"}, {Alarm, "超速报警"}, {Speed, "85.5"},
                                {Direction, "90"}, {Address, "北京,海淀"}, {Company, "华运集团"}}, 1));
            break;
        }
        case 2: {
            w.reset(new Tfrmstopcarinfoqy);
            using namespace stopqy;
            rows.push_back(row({{Plate, "京A1"}, {StartTime, "2026-12-01 08:00:00"}, {EndTime, "2026-12-01 09:00:00"},
                                {StopLength, "1时"}}));
            break;
        }
        case 3: {
            w.reset(new Tfrmmileageqy);
            using namespace mileageqy;
            rows.push_back(row({{Plate, "京A1"}, {CompanyName, "顺达"}, {StartTime, "t1"}, {EndTime, "t2"},
                                {StartMileage, "10"}, {EndMileage, "19"}}));
            break;
        }
        case 4: {
            w.reset(new Tfrmserverdy);
            using namespace serverdy;
            rows.push_back(row({{Plate, "京A1"}, {Company, "顺达"}, {State, "在线"}, {GpsTime, "2026-12-14 08:00:00"},
                                {ParkedFor, "1时"}}));
            break;
        }
        }
        w->model()->append(std::move(rows));
        const QString file = dir_.filePath(QStringLiteral("export%1").arg(window));
        // The save name is given without an extension; the export adds .csv, which the file read
        // below relies on.
        prompts_->fileNames = {file};
        w->sptbxtm2Click();
        QCOMPARE(readFile(file + QStringLiteral(".csv")), expected);
        QCOMPARE(prompts_->texts(), messages);
    }

    // A large export written a part at a time has the bytes of the whole:
    // parts end at line ends, so a character outside GBK's two bytes (a
    // surrogate pair, written '?') is never cut; a failing write says so.
    void csvInParts()
    {
        QStringList lines;
        // 60000 lines; every 5000th line ends with a character outside GBK's two bytes.
        for (int i = 0; i < 60000; ++i)
            lines << QStringLiteral("\"%1\",\"京A%2\",\"超速\"\"报警\",").arg(i).arg(i % 977)
                         + (i % 5000 == 0 ? QStringLiteral("😀") : QString());
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        // WriteCsv asks for each line by index and appends its text. Comparing sizes first gives a
        // short failure message before the full byte comparison.
        QVERIFY(qry::WriteCsv(out, int(lines.size()), [&](int i, QString &text) { text += lines.at(i); }));
        QCOMPARE(out.data().size(), qry::CsvBytes(lines).size());
        QVERIFY(out.data() == qry::CsvBytes(lines));
        QBuffer closed;
        // A QBuffer that was never opened cannot be written, so WriteCsv must return false.
        QVERIFY(!qry::WriteCsv(closed, 1, [](int, QString &text) { text += QLatin1String("x"); }));
    }

    // An existing file is replaced only after a yes; A.CSV keeps its name.
    void exportFileName()
    {
        // A file named A.CSV with old content is the file that already exists.
        Tfrmserverdy w;
        const QString file = dir_.filePath(QStringLiteral("A.CSV"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("old");
        f.close();
        prompts_->fileNames = {file};
        // The first export meets a No to the overwrite question, so the old bytes stay. The fake
        // records the overwrite mode passed to the save dialog.
        prompts_->answers = {svc::Answer::No};
        prompts_->saveOverwrites.clear();
        w.sptbxtm2Click();
        QCOMPARE(readFile(file), QByteArray("old"));
        // One question, the program's: the save dialog was told not to ask.
        QCOMPARE(prompts_->texts(), QStringList{QStringLiteral("文件已经存在，确认覆盖吗？")});
        QCOMPARE(prompts_->saveOverwrites, QList<svc::Overwrite>{svc::Overwrite::CallerAsks});
        prompts_->fileNames = {file};
        // The second export has no No queued and replaces the content with the export, which
        // starts with the header. It keeps the upper-case name rather than adding .csv.
        w.sptbxtm2Click();
        QVERIFY(readFile(file).startsWith(gbk::encode("\"序号\"")));
        QVERIFY(!QFile::exists(file + QStringLiteral(".csv")));
    }

    // The program's save dialog asks before replacing a file only when the
    // caller does not ask itself.
    void saveDialogConfirmsOnlyWhenAsked()
    {
        WidgetPrompts widgets;
        // Runs the real save dialog once with each overwrite mode.
        for (auto overwrite : {svc::Overwrite::CallerAsks, svc::Overwrite::DialogAsks}) {
            int confirms = -1;
            QTimer poll;
            // Polls every 20 ms for the visible file dialog, records whether it was told not to
            // confirm overwrites, and rejects it so saveFileName returns an empty name. confirms
            // starts at -1, so a dialog that never appeared fails the comparison.
            connect(&poll, &QTimer::timeout, this, [&] {
                for (QWidget *top : QApplication::topLevelWidgets()) {
                    auto *dialog = qobject_cast<QFileDialog *>(top);
                    if (dialog && dialog->isVisible()) {
                        confirms = dialog->testOption(QFileDialog::DontConfirmOverwrite) ? 0 : 1;
                        dialog->reject();
                        return;
                    }
                }
            });
            poll.start(20);
            QCOMPARE(widgets.saveFileName(nullptr, QStringLiteral("导出..."), dir_.path(), QStringLiteral("文件(*.csv)"),
                                          overwrite),
                     QString());
            QCOMPARE(confirms, overwrite == svc::Overwrite::DialogAsks ? 1 : 0);
        }
    }

    // Every time column of the windows on the frame shows a whole date and
    // time in the lists' type, also one drawn narrower than the others.
    void timeColumnsShowWholeDateTimes_data()
    {
        // Each row is a window index used below and the captions of its time columns.
        QTest::addColumn<int>("window");
        QTest::addColumn<QStringList>("columns");
        QTest::newRow("报警查询") << 0 << QStringList{"时间"};
        QTest::newRow("超速报警查询") << 1 << QStringList{"时间"};
        QTest::newRow("停车查询") << 2 << QStringList{"停车开始时间", "停车结束时间"};
        QTest::newRow("里程查询") << 3 << QStringList{"开始时间", "结束时间"};
        QTest::newRow("服务到期") << 4 << QStringList{"更新时间"};
        QTest::newRow("里程统计") << 5 << QStringList{"开始时间", "结束时间"};
        QTest::newRow("报警统计") << 6 << QStringList{"开始时间", "结束时间"};
        QTest::newRow("油量统计") << 7 << QStringList{"时间"};
        QTest::newRow("操作日志") << 8 << QStringList{"时间"};
        QTest::newRow("用户登录") << 9 << QStringList{"登录时间"};
        QTest::newRow("离线统计") << 10 << QStringList{"离线时间"};
    }
    void timeColumnsShowWholeDateTimes()
    {
        QFETCH(int, window);
        QFETCH(QStringList, columns);
        std::unique_ptr<TQueryWindow> w;
        switch (window) {
        case 0: w.reset(new Tfrmalarminfoqy); break;
        case 1: w.reset(new Tfrmspeedalarminfoqy); break;
        case 2: w.reset(new Tfrmstopcarinfoqy); break;
        case 3: w.reset(new Tfrmmileageqy); break;
        case 4: w.reset(new Tfrmserverdy); break;
        case 5: w.reset(new Tfrmmileageday); break;
        case 6: w.reset(new Tfrmalarmtimelen); break;
        case 7: w.reset(new Tfrmoilinfoqy); break;
        case 8: w.reset(new Tfrmloginfoqy); break;
        case 9: w.reset(new Tfrmloginuserqv); break;
        case 10: w.reset(new Tfrmuplineinfoqy); break;
        }
        QTreeView *list = w->list();
        for (const QString &caption : columns) {
            int column = -1;
            // Finds the column by its header caption; if captions repeat, the last match wins.
            for (int c = 0; c < list->model()->columnCount(); ++c)
                if (list->model()->headerData(c, Qt::Horizontal).toString() == caption)
                    column = c;
            QVERIFY2(column >= 0, qPrintable(caption));
            // Unhides the column before measuring, because a column shown only later must already
            // have a width that fits.
            list->setColumnHidden(column, false); // a column shown later keeps its width
            // ColumnCuts returns an empty text when the sample date and time fit the column, and a
            // description otherwise.
            const QString cut = ColumnCuts(list, column, QStringLiteral("2026-12-15 10:45:38"));
            QVERIFY2(cut.isEmpty(), qPrintable(cut));
        }
    }

    void alarmCountsSwapColumns()
    {
        Tfrmalarminfoqy w;
        // By default the count view is on: column 2 is hidden and column 8, the count, is shown.
        QVERIFY(w.chk1->isChecked());
        QVERIFY(w.list()->isColumnHidden(2));
        QVERIFY(!w.list()->isColumnHidden(8));
        // setChecked alone is followed by an explicit chk1Click call; the handler shows column 6
        // and hides column 8.
        w.chk1->setChecked(false);
        w.chk1Click();
        QVERIFY(!w.list()->isColumnHidden(6));
        QVERIFY(w.list()->isColumnHidden(8));
        // 位置 and 公司 stand in their display positions.
        QCOMPARE(w.list()->header()->visualIndex(7), 6);
        QCOMPARE(w.list()->header()->visualIndex(6), 7);
    }
};

// QTEST_MAIN creates the application object the widget tests need and runs the private slots in
// order. The moc include is needed because the Q_OBJECT class is defined in this file.
QTEST_MAIN(TestQueries)
#include "tst_queries.moc"
