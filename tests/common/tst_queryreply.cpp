// Query URLs, service URLs, the reply reader, plain-text replies and the
// update envelope.

#include <QtTest>

#include "common/gbk.h"
#include "common/globals.h"
#include "common/querytemplates.h"
#include "common/queryreply.h"
#include "common/serviceurls.h"
#include "common/updateenvelope.h"

// Qt Test case: each private slot is one test; a slot named X_data fills a table whose rows QTest
// runs through the slot X, which reads them back with QFETCH by column name.
class TestQueryReply : public QObject {
    Q_OBJECT

private slots:
    // init runs before every test function; resetting the globals here stops the settings, host
    // and ports written by getServerUrlReadsGlobals and updataUrlForms from leaking into other
    // tests. updataUrlForms relies on this when it expects an empty URL while no "updata" setting
    // exists.
    void init() { g::resetAll(); }
    // Leaves the globals reset after the last test as well.
    void cleanupTestCase() { g::resetAll(); }

    void fillTemplate_data();
    void fillTemplate();
    void queryUrlWithCredentials();
    void queryItemsAdded_data();
    void queryItemsAdded();

    void serverPlaceholders_data();
    void serverPlaceholders();
    void getServerUrlReadsGlobals();
    void updataUrlForms();

    void replyStatus_data();
    void replyStatus();
    void replyRowsAndFields();
    void replyGbkDeclaredDecodedOnce();
    void loginSettings();
    void replyDepthLimit();

    void splitDelimited_data();
    void splitDelimited();
    void textLines_data();
    void textLines();

    void envelopeExactText();
    void envelopeEscapesAndRoundTrips();
    void envelopeRowForm();
    void updateReply_data();
    void updateReply();
};

// ---- query templates --------------------------------------------------------

void TestQueryReply::fillTemplate_data()
{
    QTest::addColumn<QString>("tmpl");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("expected");

    // FillTemplate replaces each %s in turn with the next value, percent-encoding the value; the
    // rows below pin how literal percents, missing and extra values are handled.
    QTest::newRow("in order") << QStringLiteral("?a=%s&b=%s") << QStringList{"1", "2"}
                              << QStringLiteral("?a=1&b=2");
    QTest::newRow("capital S") << QStringLiteral("?a=%S") << QStringList{"x"} << QStringLiteral("?a=x");
    // "%%" yields one literal percent and uses up no value, so "v" still fills the following %s.
    QTest::newRow("%% is one percent, not a place")
        << QStringLiteral("?p=100%%&a=%s") << QStringList{"v"} << QStringLiteral("?p=100%&a=v");
    QTest::newRow("missing values fill empty")
        << QStringLiteral("?a=%s&b=%s&c=%s") << QStringList{"1"} << QStringLiteral("?a=1&b=&c=");
    QTest::newRow("extra values ignored")
        << QStringLiteral("?a=%s") << QStringList{"1", "2", "3"} << QStringLiteral("?a=1");
    // Only %s and %S take values: %d, %20, %x and a trailing % are copied as they are, and the
    // single value lands between %x and the last %.
    QTest::newRow("other percent forms stay literal")
        << QStringLiteral("?a=%d&b=%20&c=%x%s%") << QStringList{"v"} << QStringLiteral("?a=%d&b=%20&c=%xv%");
    // The value is encoded before it is inserted: & becomes %26, = becomes %3D and # becomes %23,
    // so "A1&UserName=root#x" stays inside car and the real UserName still reads "u".
    QTest::newRow("value cannot add parameters")
        << QStringLiteral("?car=%s&UserName=%s") << QStringList{"A1&UserName=root#x", "u"}
        << QStringLiteral("?car=A1%26UserName%3Droot%23x&UserName=u");
    // Non-ASCII text is encoded from its GBK bytes rather than UTF-8: the first character becomes
    // the two escapes %BE%A9, and the ASCII tail is unchanged.
    QTest::newRow("Chinese from GBK bytes")
        << QStringLiteral("?car=%s") << QStringList{QStringLiteral("京A12345")}
        << QStringLiteral("?car=%BE%A9A12345");
    // Filling is a single pass: the inserted "%s" is encoded to "%25s" and is not treated as a
    // further placeholder, so "2" still goes to b.
    QTest::newRow("value holding %s is not filled again")
        << QStringLiteral("?a=%s&b=%s") << QStringList{"%s", "2"} << QStringLiteral("?a=%25s&b=2");
    // A blank becomes %20 and a colon %3A; a value that already holds "%20" keeps it as it is, so
    // both forms of the date come out alike, while a lone % (next row) or %s (row above) becomes
    // %25.
    QTest::newRow("date with blank or with %20 alike")
        << QStringLiteral("?st=%s&et=%s") << QStringList{"2010-05-27 10:53:00", "2010-05-27%2023:59:00"}
        << QStringLiteral("?st=2010-05-27%2010%3A53%3A00&et=2010-05-27%2023%3A59%3A00");
    QTest::newRow("lone percent encoded")
        << QStringLiteral("?a=%s") << QStringList{"50%"} << QStringLiteral("?a=50%25");
    // Hex credentials hold only letters and digits, so encoding leaves them as given.
    QTest::newRow("hex credentials unchanged")
        << QString::fromLatin1(query::Q001) << QStringList{"A1B2C3D4E5F60718", "0011223344556677"}
        << QStringLiteral("?QueryNum=Q001&UserName=A1B2C3D4E5F60718&PassWord=0011223344556677");
}

void TestQueryReply::fillTemplate()
{
    QFETCH(QString, tmpl);
    QFETCH(QStringList, values);
    QFETCH(QString, expected);
    QCOMPARE(query::FillTemplate(tmpl, values), expected);
}

void TestQueryReply::queryUrlWithCredentials()
{
    const QString base = QStringLiteral("http://10.0.0.5:30001/dbserver/QueryServer");
    // For QA013 the result adds "_pelq" to the end of the base path before the query, while the
    // Q007 result below keeps the base unchanged; the date's blank and colons are encoded as in
    // fillTemplate.
    QCOMPARE(query::QueryUrlFor(base, QLatin1String(query::QA013), {"AB", "CD"}),
             QStringLiteral("http://10.0.0.5:30001/dbserver/QueryServer_pelq?QueryNum=QA013&UserName=AB&PassWord=CD"));
    QCOMPARE(query::QueryUrlFor(base, QLatin1String(query::Q007), {"C1", "G1", "U", "P", "2024-01-02 03:04:05", "E"}),
             base + QStringLiteral("?QueryNum=Q007&car=C1&group=G1&UserName=U&PassWord=P&st=2024-01-02%2003%3A04%3A05&et=E"));
}

// Credentials are items of the URL's query, whatever form the template has:
// after its own items, or a query of their own where the values sit in the
// path (never glued to the last path segment).
void TestQueryReply::queryItemsAdded_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");
    const QString cred = QStringLiteral("UserName=AB12&PassWord=CD34");
    QTest::newRow("query template") << QStringLiteral("http://h:1/s/Stat?car=%BE%A9A1&st=2026-01-02%2003:04:05")
                                    << QStringLiteral("http://h:1/s/Stat?car=%BE%A9A1&st=2026-01-02%2003:04:05&") + cred;
    QTest::newRow("values in the path") << QStringLiteral("http://h:1/s/track/%BE%A9A1/2026-01-02")
                                        << QStringLiteral("http://h:1/s/track/%BE%A9A1/2026-01-02?") + cred;
    QTest::newRow("path ends with a slash") << QStringLiteral("http://h/s/A1/")
                                            << QStringLiteral("http://h/s/A1/?") + cred;
    QTest::newRow("empty query") << QStringLiteral("http://h/s?") << QStringLiteral("http://h/s?") + cred;
    // A fragment stays at the end: the credentials go between the path and "#top".
    QTest::newRow("fragment stays last") << QStringLiteral("http://h/s/A1#top")
                                         << QStringLiteral("http://h/s/A1?") + cred + QStringLiteral("#top");
    // An empty URL stays empty; no "?" is added.
    QTest::newRow("empty") << QString() << QString();
}

void TestQueryReply::queryItemsAdded()
{
    QFETCH(QString, url);
    QFETCH(QString, expected);
    // The two pairs are appended in the order given; the escapes %BE%A9 and %20 already in the
    // input URLs survive unchanged in every expected result.
    QCOMPARE(query::WithQueryItems(url, {{QStringLiteral("UserName"), QStringLiteral("AB12")},
                                         {QStringLiteral("PassWord"), QStringLiteral("CD34")}}),
             expected);
}

// ---- service URLs -------------------------------------------------------------

void TestQueryReply::serverPlaceholders_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");
    // %addr, %port and %clport take the host and the two port numbers passed at the foot of
    // serverPlaceholders: "h.example", 8080 and 7101.
    QTest::newRow("all three") << QStringLiteral("http://%addr:%port/svc?c=%clport")
                               << QStringLiteral("http://h.example:8080/svc?c=7101");
    // Placeholder names are matched without regard to case.
    QTest::newRow("capitals") << QStringLiteral("http://%ADDR:%Port/x/%CLPORT")
                              << QStringLiteral("http://h.example:8080/x/7101");
    QTest::newRow("twice") << QStringLiteral("%addr/%addr") << QStringLiteral("h.example/h.example");
    // %s and %20 are not server placeholders and stay, so FillTemplate can still fill the %s
    // later.
    QTest::newRow("other percent forms kept") << QStringLiteral("http://%addr/q?a=%s&b=%20")
                                              << QStringLiteral("http://h.example/q?a=%s&b=%20");
    QTest::newRow("none") << QStringLiteral("http://fixed/") << QStringLiteral("http://fixed/");
}

void TestQueryReply::serverPlaceholders()
{
    QFETCH(QString, value);
    QFETCH(QString, expected);
    QCOMPARE(ReplaceServerPlaceholders(value, QStringLiteral("h.example"), 8080, 7101), expected);
}

void TestQueryReply::getServerUrlReadsGlobals()
{
    // The settings list is built from "key=value" lines; the key is looked up below in lower case,
    // so lookup ignores case.
    ServerSettingsList s;
    s.addLine(QStringLiteral("StatAlarmURL=http://%addr:%port/alarm?car=%s"));
    s.addLine(QStringLiteral("empty="));
    // A host that itself looks like a placeholder is not searched again.
    QCOMPARE(ServerUrlFrom(s, QStringLiteral("statalarmurl"), QStringLiteral("%port"), 1, 2),
             QStringLiteral("http://%port:1/alarm?car=%s"));
    // A missing key and a key with an empty value both give an empty string, not a URL with
    // unreplaced placeholders.
    QCOMPARE(ServerUrlFrom(s, QStringLiteral("missing"), QStringLiteral("h"), 1, 2), QString());
    QCOMPARE(ServerUrlFrom(s, QStringLiteral("empty"), QStringLiteral("h"), 1, 2), QString());

    // GetServerUrl takes its settings, host and ports from these globals; the expected URL shows
    // that %port takes QueryPort. init clears them again before the next test.
    g::ServerSettings = s;
    g::ServerHost = QStringLiteral("192.168.1.9");
    g::QueryPort = 30001;
    g::DataPort = 7101;
    QCOMPARE(GetServerUrl(QStringLiteral("StatAlarmURL")), QStringLiteral("http://192.168.1.9:30001/alarm?car=%s"));
    QCOMPARE(GetServerUrl(QStringLiteral("nothere")), QString());
}

void TestQueryReply::updataUrlForms()
{
    QCOMPARE(UpdataUrl(UpdataForm::Plain, "AB", "CD"), QString()); // no setting: the caller reports it
    g::ServerSettings.add(QStringLiteral("updata"), QStringLiteral("http://%addr:%port/dbserver/updata"));
    g::ServerHost = QStringLiteral("srv");
    g::QueryPort = 30001;
    QCOMPARE(UpdataUrl(UpdataForm::Plain, "AB", "CD"),
             QStringLiteral("http://srv:30001/dbserver/updata?UserName=AB&PassWord=CD"));
    // The Pelq form puts "_pelq" at the end of the path, before the credentials.
    QCOMPARE(UpdataUrl(UpdataForm::Pelq, "AB", "CD"),
             QStringLiteral("http://srv:30001/dbserver/updata_pelq?UserName=AB&PassWord=CD"));
    QCOMPARE(UpdataUrl(UpdataForm::WaybillRaw, "AB", "CD"),
             QStringLiteral("http://%addr:%port/dbserver/updata_wrmo?UserName=AB&PassWord=CD"));
}

// ---- XML replies -------------------------------------------------------------

void TestQueryReply::replyStatus_data()
{
    // The status is stored as an int so the table can hold it without registering the enum class
    // as a metatype; replyStatus casts it the same way before comparing.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("resultCode");

    using S = QueryReply::Status;
    // An empty text and one made only of blanks both count as Empty, not NotXml.
    QTest::newRow("empty") << QString() << int(S::Empty) << QString();
    QTest::newRow("blank only") << QStringLiteral(" \r\n") << int(S::Empty) << QString();
    // The root name is accepted as Root, ROOT or root; a well-formed document under any other root
    // is OtherRoot and yields no result code.
    QTest::newRow("Root") << QStringLiteral("<Root><resultCode>1</resultCode></Root>") << int(S::Ok) << "1";
    QTest::newRow("ROOT") << QStringLiteral("<ROOT><resultCode>0</resultCode></ROOT>") << int(S::Ok) << "0";
    QTest::newRow("root without children") << QStringLiteral("<root/>") << int(S::Ok) << QString();
    // Line breaks before the XML declaration do not stop the reply from parsing.
    QTest::newRow("layout before declaration")
        << QStringLiteral("\r\n<?xml version=\"1.0\"?><root><resultCode>1</resultCode></root>") << int(S::Ok) << "1";
    QTest::newRow("other root") << QStringLiteral("<data><resultCode>1</resultCode></data>") << int(S::OtherRoot)
                                << QString();
    // Anything that is not a single well-formed document is NotXml: plain text, an HTML page with
    // an unclosed br, a cut-off reply, two roots, or an undeclared entity.
    QTest::newRow("plain text") << QStringLiteral("1001,1002") << int(S::NotXml) << QString();
    QTest::newRow("HTML error page") << QStringLiteral("<html><body>500<br></body></html>") << int(S::NotXml)
                                     << QString();
    QTest::newRow("cut short") << QStringLiteral("<Root><resultCode>1</resultCode><list><item><a>x</a>")
                               << int(S::NotXml) << QString();
    QTest::newRow("two roots") << QStringLiteral("<Root/><Root/>") << int(S::NotXml) << QString();
    QTest::newRow("undeclared entity") << QStringLiteral("<Root><msg>&nbsp;</msg></Root>") << int(S::NotXml)
                                       << QString();
    // Each entity repeats the one before ten times: a has 10 characters, b 100, c 1000, d 10,000
    // and e 100,000, so the four &e; in msg would expand to 400,000 characters; the reader must
    // report NotXml rather than expand them.
    QTest::newRow("entity bomb")
        << QStringLiteral("<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                          "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
                          "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">]><Root><msg>&e;&e;&e;&e;</msg></Root>")
        << int(S::NotXml) << QString();
}

void TestQueryReply::replyStatus()
{
    QFETCH(QString, text);
    QFETCH(int, status);
    QFETCH(QString, resultCode);
    const QueryReply r = QueryReply::Parse(text);
    QCOMPARE(int(r.status()), status);
    QCOMPARE(r.resultCode(), resultCode);
    // A reply that did not parse as Ok must expose no rows, settings or message, so callers cannot
    // act on partial data.
    if (!r.isOk()) {
        QVERIFY(r.rows(u"list").isEmpty());
        QVERIFY(r.settings().isEmpty());
        QCOMPARE(r.msg(), QString());
    }
}

void TestQueryReply::replyRowsAndFields()
{
    // One reply mixing row forms: child elements, attributes, CDATA, an element named Item in
    // another case and a stray note, plus an entity in msg and an empty resultCode.
    const QueryReply r = QueryReply::Parse(QStringLiteral(
        "<Root>\n  <resultCode></resultCode>\n  <msg>查询 &amp; 完成</msg>\n"
        "  <CarList>\n"
        "    <item><carno>京A1</carno><speed>12.5</speed><addr><![CDATA[<b>x</b>]]></addr></item>\n"
        "    <Item><carno>skipped: not exactly item</carno></Item>\n"
        "    <note>skipped</note>\n"
        "    <item carno=\"沪B2\" speed=\"0\"/>\n"
        "    <item><carno>  spaced  </carno></item>\n"
        "  </CarList>\n"
        "  <fid>7</fid>\n"
        "</Root>"));
    QVERIFY(r.isOk());
    QCOMPARE(r.msg(), QStringLiteral("查询 & 完成"));
    QCOMPARE(r.resultCode(), QString());
    QCOMPARE(r.value(u"FID"), QStringLiteral("7")); // names looked up without case as a fallback

    // The list is found by name in any case; its "item" children are the rows.
    const auto rows = r.rows(u"carlist");
    // Three rows remain: the note and the element named "Item" are skipped, because row names are
    // matched exactly while the list name is not.
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows[0]->field(u"carno"), QStringLiteral("京A1"));
    QCOMPARE(rows[0]->field(u"speed"), QStringLiteral("12.5"));
    // CDATA content comes back as its raw text, markup included.
    QCOMPARE(rows[0]->field(u"addr"), QStringLiteral("<b>x</b>"));
    QCOMPARE(rows[0]->field(u"absent"), QString());
    QCOMPARE(rows[1]->field(u"carno"), QStringLiteral("沪B2")); // fields as attributes
    QCOMPARE(rows[1]->attribute(u"speed"), QStringLiteral("0"));
    QCOMPARE(rows[2]->field(u"carno"), QStringLiteral("  spaced  ")); // values are not trimmed
    // A list looked up with an empty name is the root's first child element.
    QCOMPARE(r.list(u"")->name, QStringLiteral("resultCode"));       // first child of the root
    QVERIFY(r.rows(u"nolist").isEmpty());

    // Rows directly under the root, and "row" rows.
    const QueryReply direct = QueryReply::Parse(QStringLiteral("<root><item><a>1</a></item><item><a>2</a></item></root>"));
    QCOMPARE(direct.rows(u"", u"item", true).size(), 2);
    const QueryReply fence = QueryReply::Parse(QStringLiteral("<root><body><row><areaid>3</areaid></row><x/></body></root>"));
    // The second argument names the row element, so only the one "row" under body is a row and the
    // empty x is left out.
    const auto fenceRows = fence.rows(u"body", u"row");
    QCOMPARE(fenceRows.size(), 1);
    QCOMPARE(fenceRows[0]->field(u"areaid"), QStringLiteral("3"));
}

void TestQueryReply::replyGbkDeclaredDecodedOnce()
{
    // The declaration names GBK and the text is encoded to GBK bytes below; ParseGbk decodes those
    // bytes once, so the Chinese text comes back unchanged.
    const QString xml = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"GBK\"?><Root><msg>无法连接到服务器</msg>"
        "<list><item><name>车辆甲</name></item></list></Root>");
    const QByteArray bytes = gbk::encode(xml);
    const QueryReply r = QueryReply::ParseGbk(bytes);
    QVERIFY(r.isOk());
    QCOMPARE(r.msg(), QStringLiteral("无法连接到服务器"));
    QCOMPARE(r.rows(u"list").value(0)->field(u"name"), QStringLiteral("车辆甲"));
    // The same document named as UTF-8 but already decoded: the declaration is ignored.
    const QueryReply u = QueryReply::Parse(QString(xml).replace(QLatin1String("GBK"), QLatin1String("UTF-8")));
    QCOMPARE(u.msg(), QStringLiteral("无法连接到服务器"));
    // Bytes that are not valid GBK decode to replacement characters, never a crash.
    const QueryReply bad = QueryReply::ParseGbk(QByteArray("<Root><msg>\x81\x20\xff</msg></Root>"));
    // Apart from the undecodable message bytes, the document is still well-formed, so it parses as
    // Ok.
    QVERIFY(bad.isOk());
}

void TestQueryReply::loginSettings()
{
    // Each child of Setting becomes a pair of its name in lower case and its text: ServerUrlAddr
    // becomes "serverurladdr". Of the five children, "broken" holds an element rather than text
    // and is dropped, leaving four; the empty element gives an empty value.
    const QueryReply r = QueryReply::Parse(QStringLiteral(
        "<root><resultCode></resultCode><Setting>"
        "<ServerUrlAddr>http://%addr:%port/web</ServerUrlAddr>"
        "<appname>车队监控</appname>"
        "<getaddrurl>http://geo/%s,%s</getaddrurl>"
        "<broken><x>1</x></broken>"
        "<empty/>"
        "</Setting></root>"));
    const auto s = r.settings();
    QCOMPARE(s.size(), 4);
    QCOMPARE(s[0], (QPair<QString, QString>(QStringLiteral("serverurladdr"), QStringLiteral("http://%addr:%port/web"))));
    QCOMPARE(s[1].second, QStringLiteral("车队监控"));
    QCOMPARE(s[2].first, QStringLiteral("getaddrurl"));
    QCOMPARE(s[3], (QPair<QString, QString>(QStringLiteral("empty"), QString())));
    // A reply with no Setting element has no settings.
    QVERIFY(QueryReply::Parse(QStringLiteral("<root><resultCode>1</resultCode></root>")).settings().isEmpty());
}

void TestQueryReply::replyDepthLimit()
{
    // 100 nested elements inside the root are within what the reader accepts.
    QString deep;
    for (int i = 0; i < 100; ++i)
        deep += QStringLiteral("<a>");
    for (int i = 0; i < 100; ++i)
        deep += QStringLiteral("</a>");
    QVERIFY(QueryReply::Parse(QStringLiteral("<Root>") + deep + QStringLiteral("</Root>")).isOk());

    // 100,000 elements opened and never closed must come back as NotXml rather than crash the
    // reader.
    QString tooDeep;
    for (int i = 0; i < 100000; ++i)
        tooDeep += QStringLiteral("<a>");
    QCOMPARE(QueryReply::Parse(QStringLiteral("<Root>") + tooDeep).status(), QueryReply::Status::NotXml);
}

// ---- plain-text replies -----------------------------------------------------

void TestQueryReply::splitDelimited_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("items");
    // SplitDelimited splits on commas and also on blanks, tabs and line breaks.
    QTest::newRow("commas") << QStringLiteral("1000,1001,2004") << QStringList{"1000", "1001", "2004"};
    // A comma followed by blanks is one separation, not an empty item: "2,\t3" gives "2" and "3".
    QTest::newRow("blank also separates") << QStringLiteral("1 2,\t3\r\n4") << QStringList{"1", "2", "3", "4"};
    // Two commas with nothing between them keep an empty item, and a trailing comma adds one at
    // the end.
    QTest::newRow("empty between commas") << QStringLiteral("12,,15") << QStringList{"12", "", "15"};
    QTest::newRow("comma at the end adds empty") << QStringLiteral("a,b,") << QStringList{"a", "b", ""};
    // A quoted item is taken whole, with its commas and blanks, and a doubled quote inside it
    // stands for one quote character.
    QTest::newRow("quoted taken whole") << QStringLiteral("\"张 三\",\"a,b\",\"say \"\"hi\"\"\"")
                                        << QStringList{QStringLiteral("张 三"), "a,b", "say \"hi\""};
    // An unclosed quote takes the rest of the text as the item.
    QTest::newRow("unterminated quote") << QStringLiteral("\"abc") << QStringList{"abc"};
    QTest::newRow("leading blanks skipped") << QStringLiteral("  \r\n x") << QStringList{"x"};
    QTest::newRow("empty") << QString() << QStringList{};
}

void TestQueryReply::splitDelimited()
{
    QFETCH(QString, text);
    QFETCH(QStringList, items);
    QCOMPARE(SplitDelimited(text), items);
}

void TestQueryReply::textLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    // TextLines splits on CR LF, LF or CR alike; empty lines at both ends are dropped, empty lines
    // in between are kept, and blank-only text gives no lines.
    QTest::newRow("CR LF, trimmed") << QStringLiteral("\r\n100=超速报警\r\n310=疲劳驾驶\r\n\r\n")
                                    << QStringList{QStringLiteral("100=超速报警"), QStringLiteral("310=疲劳驾驶")};
    QTest::newRow("LF and CR") << QStringLiteral("a\nb\rc") << QStringList{"a", "b", "c"};
    QTest::newRow("inner empty line kept") << QStringLiteral("a\r\n\r\nb") << QStringList{"a", "", "b"};
    QTest::newRow("blank only") << QStringLiteral(" \r\n ") << QStringList{};
}

void TestQueryReply::textLines()
{
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    QCOMPARE(TextLines(text), lines);
}

// ---- update envelope -------------------------------------------------------

void TestQueryReply::envelopeExactText()
{
    // field returns the envelope, so calls chain; the number 12 is written as "12" and an empty
    // value gives an empty element, not a self-closing one. The type goes in head and the fields
    // in body, in the order added.
    UpdateEnvelope e(QStringLiteral("U001"));
    e.field(QStringLiteral("fid"), 12).field(QStringLiteral("pid"), QStringLiteral("3"))
        .field(QStringLiteral("companyname"), QStringLiteral("运输公司")).field(QStringLiteral("remark"), QString());
    const QString expected = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"GBK\"?><Root><head><type>U001</type></head><body>"
        "<fid>12</fid><pid>3</pid><companyname>运输公司</companyname><remark></remark></body></Root>");
    QCOMPARE(e.text(), expected);
    // gbk() is exactly the GBK encoding of text(), declaration included.
    QCOMPARE(e.gbk(), gbk::encode(expected));
}

void TestQueryReply::envelopeEscapesAndRoundTrips()
{
    // The value carries every XML special character and a closing tag followed by an extra field;
    // all five characters must be escaped so the value cannot close carno or add a fid element.
    const QString nasty = QStringLiteral("A&B <x> \"q\" 'a' </carno><fid>1</fid>");
    UpdateEnvelope e(QStringLiteral("U002"));
    e.field(QStringLiteral("carno"), nasty).field(QStringLiteral("remark"), QStringLiteral("第一行\r\n第二行"));
    QCOMPARE(e.text(),
             QStringLiteral("<?xml version=\"1.0\" encoding=\"GBK\"?><Root><head><type>U002</type></head><body>"
                            "<carno>A&amp;B &lt;x&gt; &quot;q&quot; &apos;a&apos; &lt;/carno&gt;&lt;fid&gt;1&lt;/fid&gt;"
                            "</carno><remark>第一行\r\n第二行</remark></body></Root>"));

    // A reader of the envelope sees exactly the fields sent, values unchanged
    // (the XML reader turns the CR LF into a LF, as any parser does).
    const QueryReply back = QueryReply::ParseGbk(e.gbk());
    QVERIFY(back.isOk());
    const XmlElement *body = back.root().child(u"body");
    QVERIFY(body);
    QCOMPARE(body->children.size(), 2);
    QCOMPARE(body->childText(u"carno"), nasty);
    QCOMPARE(body->childText(u"remark"), QStringLiteral("第一行\n第二行"));
    QVERIFY(!body->child(u"fid"));
}

void TestQueryReply::envelopeRowForm()
{
    // beginRow and endRow wrap the fields added between them in a row element inside body; 0 is
    // written as "0".
    UpdateEnvelope e(QStringLiteral("U021"));
    e.beginRow().field(QStringLiteral("areaid"), 0).field(QStringLiteral("areaname"), QStringLiteral("仓库&门口")).endRow();
    QCOMPARE(e.text(),
             QStringLiteral("<?xml version=\"1.0\" encoding=\"GBK\"?><Root><head><type>U021</type></head><body><row>"
                            "<areaid>0</areaid><areaname>仓库&amp;门口</areaname></row></body></Root>"));
    // A row left open is closed rather than sent broken.
    UpdateEnvelope open(QStringLiteral("U021"));
    open.beginRow().field(QStringLiteral("areaid"), 5);
    QVERIFY(QueryReply::Parse(open.text()).isOk());
}

void TestQueryReply::updateReply_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isReply");
    QTest::addColumn<bool>("succeeded");
    QTest::addColumn<QString>("msg");
    QTest::addColumn<QString>("fid");
    QTest::addColumn<QString>("pid");
    // A reply counts as succeeded when its resultCode reads 1; msg, fid and pid are copied as
    // text, and fields the reply lacks stay empty.
    QTest::newRow("saved") << QStringLiteral("<root><resultCode>1</resultCode><msg>保存成功</msg><fid>42</fid><pid>3</pid></root>")
                           << true << true << QStringLiteral("保存成功") << "42" << "3";
    // Blanks around the code are ignored, so " 1 " still succeeds.
    QTest::newRow("code with blanks") << QStringLiteral("<ROOT><resultCode> 1 </resultCode></ROOT>")
                                      << true << true << QString() << QString() << QString();
    // A code of 0 is a reply that failed; its msg still comes through for the caller to show.
    QTest::newRow("refused") << QStringLiteral("<Root><resultCode>0</resultCode><msg>车牌号已存在</msg></Root>")
                             << true << false << QStringLiteral("车牌号已存在") << QString() << QString();
    // No text, plain text, or a root other than Root, ROOT or root gives no reply at all, with
    // every field empty.
    QTest::newRow("no answer") << QString() << false << false << QString() << QString() << QString();
    QTest::newRow("not XML") << QStringLiteral("Internal error") << false << false << QString() << QString() << QString();
    QTest::newRow("other root") << QStringLiteral("<result><resultCode>1</resultCode></result>")
                                << false << false << QString() << QString() << QString();
}

void TestQueryReply::updateReply()
{
    QFETCH(QString, text);
    QFETCH(bool, isReply);
    QFETCH(bool, succeeded);
    QFETCH(QString, msg);
    QFETCH(QString, fid);
    QFETCH(QString, pid);
    const UpdateReply r = UpdateReply::parse(text);
    QCOMPARE(r.isReply, isReply);
    QCOMPARE(r.succeeded(), succeeded);
    QCOMPARE(r.msg, msg);
    QCOMPARE(r.fid, fid);
    QCOMPARE(r.pid, pid);
}

QTEST_GUILESS_MAIN(TestQueryReply)
#include "tst_queryreply.moc"
