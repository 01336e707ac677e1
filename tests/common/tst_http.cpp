// The HTTP helpers against a listener on the loopback: exact request bytes,
// failures, time-outs, downloads and the asynchronous forms.

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWidget>
#include <QThread>
#include <QtTest>

#include <optional>

#include "common/gbk.h"
#include "common/http.h"

namespace {

// A minimal HTTP listener: records each request and answers with a fixed
// response, or never answers when `silent` is set.
class FakeServer : public QObject {
public:
    struct Request {
        QByteArray method;
        QByteArray target;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        QByteArray header(const QByteArray &name) const
        {
            for (const auto &h : headers)
                if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                    return h.second;
            return {};
        }
    };

    QByteArray response;
    bool silent = false;
    QList<Request> requests;
    int connections = 0;
    int closedByClient = 0;

    FakeServer()
    {
        // Port 0 lets the system pick a free loopback port, which url() reads back; a failed
        // listen is recorded as a test failure.
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        connect(&server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several waiting sockets, so the loop drains
            // them all.
            while (QTcpSocket *s = server.nextPendingConnection()) {
                ++connections;
                // The bytes of one request can arrive over several readyRead signals, so each
                // socket gets its own heap buffer that grows until tryAnswer sees a whole request;
                // the destroyed connection frees it when the socket goes.
                auto *buffer = new QByteArray;
                connect(s, &QObject::destroyed, [buffer] { delete buffer; });
                connect(s, &QTcpSocket::readyRead, this, [this, s, buffer] {
                    buffer->append(s->readAll());
                    tryAnswer(s, *buffer);
                });
                // Any disconnect, whichever side closed, counts here. The socket is deleted later
                // because this runs inside its own signal.
                connect(s, &QTcpSocket::disconnected, this, [this, s] {
                    ++closedByClient;
                    s->deleteLater();
                });
            }
        });
    }

    QString url(const QString &pathAndQuery = QStringLiteral("/dbserver/QueryServer")) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server.serverPort()).arg(pathAndQuery);
    }

    // The response carries Content-Length and Connection: close, and each line in extraHeaders
    // must end in CRLF. Example: reply(404, "Not Found", "missing") gives "HTTP/1.1 404 Not
    // Found\r\nContent-Length: 7\r\nConnection: close\r\n\r\nmissing".
    static QByteArray reply(int status, const QByteArray &reason, const QByteArray &body,
                            const QByteArray &extraHeaders = {})
    {
        return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\n" + extraHeaders + "Connection: close\r\n\r\n" + body;
    }

private:
    // Nothing is recorded until both the header block and Content-Length bytes of body have
    // arrived; an early return just waits for the next readyRead.
    void tryAnswer(QTcpSocket *s, QByteArray &buffer)
    {
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        Request r;
        // Lines are split on '\n' and trimmed later, which also strips the '\r' of each CRLF.
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        // A request line such as "POST /up/updata?x=1 HTTP/1.1" splits on blanks, so the target
        // keeps its query string.
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        r.method = first.value(0);
        r.target = first.value(1);
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon < 0)
                continue;
            r.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
            // Without a Content-Length header, as on a GET, the body length stays 0.
            if (line.left(colon).trimmed().compare("content-length", Qt::CaseInsensitive) == 0)
                length = line.mid(colon + 1).trimmed().toLongLong();
        }
        // Example: if the blank line starts at offset 100 and Content-Length is 7, the request is
        // whole only once the buffer holds 100 + 4 + 7 = 111 bytes.
        if (buffer.size() < end + 4 + length)
            return;
        r.body = buffer.mid(end + 4, length);
        // The buffer is cleared, so any bytes received past the body are dropped and a later
        // request on the socket starts fresh.
        buffer.clear();
        requests.append(r);
        // A silent listener records the request but never writes or closes, so the client's
        // time-out or abort ends the exchange.
        if (silent)
            return;
        s->write(response);
        // Closing after the write matches the Connection: close header and makes the client see
        // the end of the response.
        s->disconnectFromHost();
    }

    QTcpServer server;
};

// A port on which nothing listens.
quint16 closedPort()
{
    // The system hands out a free loopback port, which is released at once, so a connect to it is
    // refused.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace

class TestHttp : public QObject {
    Q_OBJECT

private slots:
    void formEncode_data();
    void formEncode();
    void postSendsExactRequest();
    void postFailureReachesCaller_data();
    void postFailureReachesCaller();
    void getReturnsDecodedBody();
    void getFailuresGiveEmptyText_data();
    void getFailuresGiveEmptyText();
    void getTimesOutOnSilentServer();
    void blockingFormsRunOnWorkerThreads();
    void downloadWritesWholeFileOrNothing();
    void asyncGetDelivers();
    void asyncPostReportsFailure();
    void piecesMakeTheWholeBody();
    void asyncCallbackDroppedWhenContextGone_data();
    void asyncCallbackDroppedWhenContextGone();
};

void TestHttp::formEncode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("body");

    // The row expects everything before the first '=' to pass raw, even the '<', '?' and blank,
    // while everything after it is percent-encoded.
    QTest::newRow("declaration kept raw up to first =")
        << QStringLiteral("<?xml version=\"1.0\" encoding=\"GBK\"?><Root>")
        << QByteArray("<?xml version=%221%2E0%22+encoding%3D%22GBK%22%3F%3E%3CRoot%3E");
    QTest::newRow("ampersand travels as %26")
        << QStringLiteral("a=b&c") << QByteArray("a=b%26c");
    // The expected body turns the blank into '+', and even '-', '.', '_' and '~' become %2D, %2E,
    // %5F and %7E.
    QTest::newRow("blank as plus, unreserved marks encoded")
        << QStringLiteral("k=a b-c.d_e~f") << QByteArray("k=a+b%2Dc%2Ed%5Fe%7Ef");
    // Each of the two characters gives two GBK bytes, written as upper-case hex.
    QTest::newRow("Chinese from GBK bytes, upper-case hex")
        << QStringLiteral("k=中文") << QByteArray("k=%D6%D0%CE%C4");
    QTest::newRow("line breaks encoded, none added")
        << QStringLiteral("k=1\r\n2") << QByteArray("k=1%0D%0A2");
    QTest::newRow("later = encoded") << QStringLiteral("a=b=c") << QByteArray("a=b%3Dc");
    QTest::newRow("no = goes unchanged") << QStringLiteral("plain text") << QByteArray("plain text");
    QTest::newRow("empty") << QString() << QByteArray();
}

void TestHttp::formEncode()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, body);
    QCOMPARE(HttpFormEncode(text), body);
}

void TestHttp::postSendsExactRequest()
{
    FakeServer server;
    // The reply is GBK bytes, so comparing r.body with the original text shows that the helper
    // decodes GBK.
    server.response = FakeServer::reply(200, "OK", gbk::encode(QStringLiteral("<Root><msg>保存成功</msg></Root>")));

    const QString envelope = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"GBK\"?><Root><head><type>U002</type></head>"
        "<body><carno>京A 1-2.3&amp;</carno></body></Root>");
    // The query string travels in the request target untouched; only the envelope goes through
    // form encoding.
    const HttpResult r = HttpPostText(server.url(QStringLiteral("/up/updata?UserName=AB12&PassWord=CD34")),
                                      envelope, 5000);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.status, 200);
    QCOMPARE(r.body, QStringLiteral("<Root><msg>保存成功</msg></Root>"));

    QCOMPARE(server.requests.size(), 1);
    const FakeServer::Request &req = server.requests.first();
    QCOMPARE(req.method, QByteArray("POST"));
    QCOMPARE(req.target, QByteArray("/up/updata?UserName=AB12&PassWord=CD34"));
    QCOMPARE(req.header("Content-Type"), QByteArray("text/html;charset=GBK"));
    // Expected body traced from the formEncode rows: 京 becomes its GBK bytes %BE%A9, the blank
    // becomes '+', '-' and '.' become %2D and %2E, and '&' becomes %26.
    QCOMPARE(req.body,
             QByteArray("<?xml version=%221%2E0%22+encoding%3D%22GBK%22%3F%3E%3CRoot%3E%3Chead%3E%3Ctype%3EU002"
                        "%3C%2Ftype%3E%3C%2Fhead%3E%3Cbody%3E%3Ccarno%3E%BE%A9A+1%2D2%2E3%26amp%3B%3C%2Fcarno%3E"
                        "%3C%2Fbody%3E%3C%2FRoot%3E"));
}

void TestHttp::postFailureReachesCaller_data()
{
    // Each kind picks one way the POST can fail; the words column holds the start of the message
    // expected for it.
    QTest::addColumn<int>("kind"); // 0 HTTP 500, 1 closed port, 2 no host, 3 redirect, 4 silent
    // The operator reads the system's own words first; Qt's text may follow.
    QTest::addColumn<QString>("words");
    QTest::newRow("server error") << 0 << QStringLiteral("服务器返回错误（HTTP 500 Internal Server Error）");
    QTest::newRow("closed port") << 1 << QStringLiteral("无法连接到服务器，网络出现异常（");
    QTest::newRow("address without host") << 2 << QStringLiteral("服务器地址错误，请进行配置");
    QTest::newRow("redirect not followed") << 3 << QStringLiteral("服务器返回错误（HTTP 302 Found）");
    QTest::newRow("silent server") << 4 << QStringLiteral("连接服务器超时，请进检查网络（Connection timed out）");
}

void TestHttp::postFailureReachesCaller()
{
    QFETCH(int, kind);
    QFETCH(QString, words);
    FakeServer server;
    // The password sits in the query string so the test can check that no error message repeats
    // it.
    QString url = server.url(QStringLiteral("/up/updata?UserName=AB12&PassWord=SECRET99"));
    int timeoutMs = 5000;
    if (kind == 4) {
        server.silent = true;
        // A 300 ms limit keeps the silent case short while still letting the request reach the
        // listener.
        timeoutMs = 300;
    } else if (kind == 0)
        server.response = FakeServer::reply(500, "Internal Server Error", "boom");
    else if (kind == 1)
        url = QStringLiteral("http://127.0.0.1:%1/up/updata?UserName=AB12&PassWord=SECRET99").arg(closedPort());
    else if (kind == 2)
        url = QStringLiteral("?UserName=AB12&PassWord=SECRET99");
    else
        server.response = FakeServer::reply(302, "Found", {}, "Location: " + server.url(QStringLiteral("/x")).toLatin1() + "\r\n");

    const HttpResult r = HttpPostText(url, QStringLiteral("a=b"), timeoutMs);
    QVERIFY(!r.ok);
    QVERIFY(r.body.isEmpty());
    // Only the start is compared, because Qt's own error text may follow the system's words.
    QVERIFY2(r.error.startsWith(words), qPrintable(r.error));
    QVERIFY2(!r.error.contains(QLatin1String("SECRET99")), qPrintable(r.error));
    if (kind == 0)
        QCOMPARE(r.status, 500);
    if (kind == 3)
        QCOMPARE(server.requests.size(), 1); // the redirect target was not asked
}

void TestHttp::getReturnsDecodedBody()
{
    FakeServer server;
    const QByteArray body = gbk::encode(QStringLiteral("<?xml version=\"1.0\" encoding=\"GBK\"?><Root><msg>车辆</msg></Root>"));
    server.response = FakeServer::reply(200, "OK", body, "Content-Type: text/xml;charset=GBK\r\n");
    // The response declares charset=GBK in its header and in the XML declaration; the result must
    // still equal the GBK decoding of the raw bytes.
    const QString text = HttpGetText(server.url(QStringLiteral("/dbserver/QueryServer?QueryNum=Q001&UserName=A&PassWord=B")), 5000);
    QCOMPARE(text, gbk::decode(body));
    QCOMPARE(server.requests.size(), 1);
    QCOMPARE(server.requests.first().method, QByteArray("GET"));
    QCOMPARE(server.requests.first().target, QByteArray("/dbserver/QueryServer?QueryNum=Q001&UserName=A&PassWord=B"));
}

void TestHttp::getFailuresGiveEmptyText_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("closed port") << QStringLiteral("closed");
    QTest::newRow("HTTP 500 with a body") << QStringLiteral("500");
    QTest::newRow("HTTP 404") << QStringLiteral("404");
    QTest::newRow("redirect") << QStringLiteral("302");
    QTest::newRow("empty address") << QStringLiteral("empty");
    QTest::newRow("address without host") << QStringLiteral("nohost");
    QTest::newRow("not http") << QStringLiteral("file");
}

void TestHttp::getFailuresGiveEmptyText()
{
    QFETCH(QString, kind);
    FakeServer server;
    QString url = server.url();
    if (kind == QLatin1String("closed"))
        url = QStringLiteral("http://127.0.0.1:%1/dbserver/QueryServer").arg(closedPort());
    else if (kind == QLatin1String("500"))
        server.response = FakeServer::reply(500, "Internal Server Error", "<Root><msg>x</msg></Root>");
    else if (kind == QLatin1String("404"))
        server.response = FakeServer::reply(404, "Not Found", "missing");
    else if (kind == QLatin1String("302"))
        server.response = FakeServer::reply(302, "Found", "moved", "Location: " + server.url(QStringLiteral("/x")).toLatin1() + "\r\n");
    else if (kind == QLatin1String("empty"))
        url.clear();
    else if (kind == QLatin1String("nohost"))
        url = QStringLiteral("?QueryNum=Q001");
    else if (kind == QLatin1String("file"))
        url = QUrl::fromLocalFile(QCoreApplication::applicationFilePath()).toString();

    // Every kind of failure must come back as an empty string, the same value an empty successful
    // body would give.
    QCOMPARE(HttpGetText(url, 5000), QString());
    // The closed port, empty address, query-only address and file URL never reach the listener, so
    // the count is 0 for them and 1 for the rest.
    QVERIFY(server.requests.size() <= 1);
}

void TestHttp::getTimesOutOnSilentServer()
{
    FakeServer server;
    server.silent = true;
    QCOMPARE(HttpGetText(server.url(), 300), QString());
    // The single recorded request shows that the GET did reach the listener, so the empty result
    // comes from the time-out.
    QCOMPARE(server.requests.size(), 1);
    // The time-out also reaches a POST's caller.
    const HttpResult r = HttpPostText(server.url(), QStringLiteral("a=b"), 300);
    QVERIFY(!r.ok);
    QVERIFY(!r.error.isEmpty());
}

void TestHttp::blockingFormsRunOnWorkerThreads()
{
    FakeServer server;
    server.response = FakeServer::reply(200, "OK", gbk::encode(QStringLiteral("在线")));
    const QString url = server.url();
    // The list is sized to four beforehand, so each thread writes only its own slot and never
    // resizes the shared list.
    QStringList got(4);
    QList<QThread *> threads;
    for (int i = 0; i < 4; ++i)
        threads.append(QThread::create([&got, i, url] { got[i] = HttpGetText(url, 5000); }));
    for (QThread *t : threads)
        t->start();
    // The listener lives on this thread: keep serving it until all are done.
    QTRY_VERIFY(std::all_of(threads.begin(), threads.end(), [](QThread *t) { return t->isFinished(); }));
    // The threads are deleted only after each has finished, which the wait above ensures.
    qDeleteAll(threads);
    QCOMPARE(got, QStringList(4, QStringLiteral("在线")));
    QCOMPARE(server.requests.size(), 4);
}

void TestHttp::downloadWritesWholeFileOrNothing()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("tem.xml"));
    // The payload is large enough to arrive in many reads and ends in a GBK character, so a
    // cut-off or re-encoded tail would show.
    const QByteArray payload = QByteArray(200000, 'x') + gbk::encode(QStringLiteral("尾"));

    FakeServer server;
    server.response = FakeServer::reply(200, "OK", payload);
    QVERIFY(DownloadToFile(server.url(QStringLiteral("/track.xml")), file, 5000));
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), payload);
    f.close();

    // A failed download keeps the earlier file whole and leaves nothing else behind.
    server.response = FakeServer::reply(500, "Internal Server Error", "partial");
    QVERIFY(!DownloadToFile(server.url(QStringLiteral("/track.xml")), file, 5000));
    QVERIFY(!DownloadToFile(QStringLiteral("http://127.0.0.1:%1/x").arg(closedPort()), file, 5000));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), payload);
    f.close();
    // After two failed downloads the folder still holds only the first file, so a failure must
    // leave no stray file behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("tem.xml")});

    // Into a folder that does not exist: false, no crash.
    QVERIFY(!DownloadToFile(server.url(), dir.filePath(QStringLiteral("no/such/dir/x.xml")), 5000));
}

void TestHttp::asyncGetDelivers()
{
    FakeServer server;
    server.response = FakeServer::reply(200, "OK", gbk::encode(QStringLiteral("1001,1002")));
    QObject context;
    QString got;
    bool called = false;
    HttpGetAsync(server.url(), &context, [&](QString text) { got = text; called = true; }, 5000);
    // The callback has not run yet when the call returns, so delivery must go through the event
    // loop that QTRY_VERIFY spins.
    QVERIFY(!called); // never delivered before the caller's loop runs
    QTRY_VERIFY(called);
    QCOMPARE(got, QStringLiteral("1001,1002"));

    // A failure is delivered too, as an empty text.
    called = false;
    got = QStringLiteral("x");
    // An empty address is the failure case here; the callback must still run and must replace "x"
    // with an empty string.
    HttpGetAsync(QString(), &context, [&](QString text) { got = text; called = true; }, 5000);
    QTRY_VERIFY(called);
    QCOMPARE(got, QString());

    // Download in the background.
    QTemporaryDir dir;
    bool downloaded = false;
    called = false;
    DownloadToFileAsync(server.url(), dir.filePath(QStringLiteral("a.txt")), &context,
                        [&](bool ok) { downloaded = ok; called = true; }, 5000);
    QTRY_VERIFY(called);
    QVERIFY(downloaded);
    QFile f(dir.filePath(QStringLiteral("a.txt")));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("1001,1002"));
}

void TestHttp::piecesMakeTheWholeBody()
{
    // A large body, handed over in the pieces it came in: joined, it is the
    // body; a failure gives no pieces and says why.
    const QByteArray payload = QByteArray(3000000, 'x') + gbk::encode(QStringLiteral("尾"));
    FakeServer server;
    server.response = FakeServer::reply(200, "OK", payload);
    QObject context;
    std::optional<HttpRawResult> got;
    // The callback receives one HttpRawResult; the optional shows whether it has arrived.
    HttpGetPiecesAsync(server.url(), &context, [&](HttpRawResult r) { got = std::move(r); }, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(got.has_value(), 10000);
    QVERIFY(got->ok);
    // On success the data comes only in pieces and body stays empty, so the test joins the pieces
    // in order before comparing.
    QVERIFY(got->body.isEmpty());
    QByteArray joined;
    for (const QByteArray &piece : got->pieces)
        joined += piece;
    QCOMPARE(joined.size(), payload.size());
    QVERIFY(joined == payload);

    server.response = FakeServer::reply(404, "Not Found", "nothing here");
    got.reset();
    HttpGetPiecesAsync(server.url(), &context, [&](HttpRawResult r) { got = std::move(r); }, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(got.has_value(), 10000);
    QVERIFY(!got->ok);
    // A failure keeps the HTTP status and a reason but carries no pieces.
    QVERIFY(got->pieces.isEmpty());
    QCOMPARE(got->status, 404);
    QVERIFY(!got->error.isEmpty());
}

void TestHttp::asyncPostReportsFailure()
{
    FakeServer server;
    server.response = FakeServer::reply(503, "Service Unavailable", "busy");
    bool called = false;
    HttpResult got;
    // A null context still gets its callback, as the called flag shows.
    HttpPostAsync(server.url(), QStringLiteral("<?xml version=\"1.0\"?>"), nullptr,
                  [&](HttpResult r) { got = r; called = true; }, 5000);
    QTRY_VERIFY(called);
    QVERIFY(!got.ok);
    QCOMPARE(got.status, 503);
    QVERIFY(!got.error.isEmpty());
    QCOMPARE(server.requests.size(), 1);
    // The expected body follows the formEncode rule: "<?xml version" passes raw up to the first
    // '=', and the rest is encoded.
    QCOMPARE(server.requests.first().body, QByteArray("<?xml version=%221%2E0%22%3F%3E"));
}

void TestHttp::asyncCallbackDroppedWhenContextGone_data()
{
    QTest::addColumn<bool>("widget");
    QTest::newRow("object") << false;
    // A window tells its end before its guards are cleared: the abort must
    // not reach the callback from inside its destructor.
    QTest::newRow("window") << true;
}

void TestHttp::asyncCallbackDroppedWhenContextGone()
{
    QFETCH(bool, widget);
    FakeServer server;
    server.silent = true;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("late.xml"));
    bool called = false;
    // The row picks a plain object or a window as the context; the window case covers the
    // destroyed signal that fires while the widget is still being torn down.
    QObject *context = widget ? new QWidget : new QObject;
    HttpGetAsync(server.url(), context, [&](QString) { called = true; }, 5000);
    HttpPostAsync(server.url(), QStringLiteral("a=b"), context, [&](HttpResult) { called = true; }, 5000);
    DownloadToFileAsync(server.url(), file, context, [&](bool) { called = true; }, 5000);
    // All three requests must be recorded by the silent listener before the context dies, so each
    // is still waiting for an answer when it goes.
    QTRY_COMPARE(server.requests.size(), 3);
    // Deleting the context must drop all three callbacks and abort their requests.
    delete context;
    QVERIFY(!called);
    // The requests are aborted: the listener sees both connections closed.
    QTRY_COMPARE(server.closedByClient, 3);
    // Any delivery queued as the requests died gets to run here, so the second check catches a
    // late callback.
    QCoreApplication::processEvents();
    QVERIFY(!called);
    // The aborted download must not leave its target file behind.
    QVERIFY(!QFile::exists(file));
}

// QTEST_MAIN supplies main(), and the moc include is needed because TestHttp is declared with
// Q_OBJECT in this .cpp file.
QTEST_MAIN(TestHttp)
#include "tst_http.moc"
