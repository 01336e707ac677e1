// Addresses, reply readers and cell texts of the log and statistics windows.
#include "common/des.h"
#include "records/stats/statsqueries.h"

#include <QTest>

#include <ctime>

using namespace stats;

namespace {
// Reads rows through the shared reader, so each case below only names the reply and the
// description.
std::vector<QueryRow> rowsOf(const QString &reply, const qry::ReaderDescription &reader)
{
    return qry::ReadRows(reply, reader);
}
} // namespace

namespace {
// Local time with summer time (central European rules, written out so no
// zone files are needed), set before anything reads the clock.
[[maybe_unused]] const bool kSummerTimeZone = [] {
    // A POSIX TZ rule that moves to summer time on the last Sunday of March and back at 03:00 on
    // the last Sunday of October. Because it is set in a static initializer, it takes effect
    // before QTEST_MAIN starts, and tzset makes the C library apply it.
    qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    tzset();
    return true;
}();
} // namespace

// Checks the pure helpers of the statistics windows without any network: address builders, XML
// reply readers, and cell and export-line formatters.
class TstStatsQueries : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void urls_data();
    void urls();
    void malformedReplies_data();
    void malformedReplies();
    void logRows();
    void onlineRows();
    void signalRows();
    void fuelAndAlarmRows();
    void alarmDuration_data();
    void alarmDuration();
    void mileageRows();
};

void TstStatsQueries::urls_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");
    // Fixed dates and times keep every expected address literal.
    const QDate d1(2024, 3, 1), d2(2024, 3, 5);
    const QDateTime t1(d1, QTime(0, 0, 0)), t2(d2, QTime(14, 30, 27));
    const QString hex = EncryptHex(QStringLiteral("运输公司"));

    // Q012 sends its dates compactly as yyyymmdd. The same day is used for both ends here.
    QTest::newRow("Q012 dates yyyymmdd") << LoginUserUrl("http://b/q", "U", "P", d1, d1)
                                         << "http://b/q?QueryNum=Q012&UserName=U&PassWord=P&startDate=20240301&endDate=20240301";
    // Q019 takes date-times, with the space and colons percent-encoded. With no user name, the
    // user field is left out entirely.
    QTest::newRow("Q019 without a user") << OperationLogUrl("http://b/q", "U", "P", t1, t2, QString())
                                         << "http://b/q?QueryNum=Q019&UserName=U&PassWord=P&startDate=2024-03-01%2000%3A00%3A00"
                                            "&endDate=2024-03-05%2014%3A30%3A27";
    // The typed name keeps its blanks, encoded, and cannot add a field.
    QTest::newRow("Q019 typed user") << OperationLogUrl("http://b/q", "U", "P", t1, t2, QStringLiteral(" 张三&x=1 "))
                                     << "http://b/q?QueryNum=Q019&UserName=U&PassWord=P&startDate=2024-03-01%2000%3A00%3A00"
                                        "&endDate=2024-03-05%2014%3A30%3A27&user=%20%D5%C5%C8%FD%26x%3D1%20";
    // Duty answers go to the base address with "_wrmo" appended and send startime/endtime as plain
    // dates. commid is added only when a company id is given.
    QTest::newRow("QUSERONLINE without company") << DutyAnswerUrl("http://b/q", "U", "P", d1, d2, QString())
                                                 << "http://b/q_wrmo?QueryNum=QUSERONLINE&UserName=U&PassWord=P"
                                                    "&startime=2024-03-01&endtime=2024-03-05";
    QTest::newRow("QUSERONLINE company id") << DutyAnswerUrl("http://b/q", "U", "P", d1, d2, QStringLiteral("7"))
                                            << "http://b/q_wrmo?QueryNum=QUSERONLINE&UserName=U&PassWord=P"
                                               "&startime=2024-03-01&endtime=2024-03-05&commid=7";
    // A company of blanks trims to nothing, but the cname field is still sent, empty.
    QTest::newRow("online, empty company") << OnlineUrl("http://s/on", d1, QStringLiteral("  "))
                                           << "http://s/on?qyrq=2024-03-01&cname=";
    // The company is trimmed before EncryptHex is applied, so the expected value is the hex of the
    // bare name.
    QTest::newRow("online, company") << OnlineUrl("http://s/on", d1, QStringLiteral(" 运输公司 "))
                                     << "http://s/on?qyrq=2024-03-01&cname=" + hex;
    // The offline address always ends with cname, even when no company is given.
    QTest::newRow("offline") << UplineUrl("http://s/off", t1, t2, QString())
                             << "http://s/off?starttime=2024-03-01%2000%3A00%3A00&endtime=2024-03-05%2014%3A30%3A27&cname=";
    // The template's three %s take the plate, the start date and the end date in that order. The
    // plate is trimmed and then passed through EncryptHex.
    QTest::newRow("signals: the plate travels encoded")
        << SignalUrl("http://s/sig?car=%s&st=%s&et=%s", QStringLiteral(" 浙A1 "), d1, d2)
        << "http://s/sig?car=" + EncryptHex(QStringLiteral("浙A1")) + "&st=2024-03-01&et=2024-03-05";
    // For fuel, the plate is trimmed and percent-encoded as plain bytes, while the company is
    // passed through EncryptHex and appended as cname. The end date three months on goes out
    // unchanged, so this builder does not limit the period.
    QTest::newRow("fuel: plate plain, company encoded")
        << OilUrl("http://s/oil?c=%s&s=%s&e=%s&u=%s", QStringLiteral(" 浙A1 "), d1, d2.addMonths(3), "admin",
                  QStringLiteral("运输公司"))
        << "http://s/oil?c=%D5%E3A1&s=2024-03-01&e=2024-06-05&u=admin&cname=" + hex;
    // The alarm type's text selects the number sent as alarmtype: 310 for this type and 0 for all,
    // as the expected addresses show. The # in the plate is percent-encoded so it cannot start a
    // fragment.
    QTest::newRow("alarm durations, fatigue")
        << AlarmTimeUrl("http://s/al?c=%s&s=%s&e=%s&u=%s", "A#1", d1, d2, "admin", QString(), QStringLiteral("疲劳驾驶"))
        << "http://s/al?c=A%231&s=2024-03-01&e=2024-03-05&u=admin&cname=&alarmtype=310";
    QTest::newRow("alarm durations, all")
        << AlarmTimeUrl("http://s/al?c=%s&s=%s&e=%s&u=%s", "", d1, d2, "admin", QString(), QStringLiteral("全部"))
        << "http://s/al?c=&s=2024-03-01&e=2024-03-05&u=admin&cname=&alarmtype=0";
    // The length is trimmed but not checked as a number, so "1o0&x" goes out as typed, with &
    // encoded so it cannot start a new field.
    QTest::newRow("daily mileage, length as typed")
        << MileageDayUrl("http://s/m?c=%s&s=%s&e=%s&u=%s", "", d1, d2, "admin", QString(), QStringLiteral(" 1o0&x "))
        << "http://s/m?c=&s=2024-03-01&e=2024-03-05&u=admin&cname=&len=1o0%26x";
}

void TstStatsQueries::urls()
{
    QFETCH(QString, url);
    QFETCH(QString, expected);
    QCOMPARE(url, expected);
}

// Each shape here must give no rows from any reader: an empty reply, broken XML, a wrong root
// element, no list element, or items with other names.
void TstStatsQueries::malformedReplies_data()
{
    QTest::addColumn<QString>("reply");
    QTest::newRow("empty") << QString();
    QTest::newRow("not xml") << QStringLiteral("<Root><car><item 车牌=\"A\"");
    QTest::newRow("other root") << QStringLiteral("<Html><car><item 车牌=\"A\"/></car></Html>");
    QTest::newRow("no list") << QStringLiteral("<Root><resultCode>0</resultCode></Root>");
    // Element names are matched case-sensitively, so Item, ITEM and row inside the right lists
    // yield nothing.
    QTest::newRow("items named otherwise") << QStringLiteral("<Root><car><Item 车牌=\"A\"/></car><carlist><ITEM/></carlist>"
                                                             "<loginuser><row/></loginuser><loginfo><Item/></loginfo></Root>");
}

void TstStatsQueries::malformedReplies()
{
    QFETCH(QString, reply);
    // Every reader description is tried against each reply, the per-car signal form and the fuel
    // reader with no company among them.
    for (const qry::ReaderDescription &reader : {LoginUserReader(), OperationLogReader(), OnlineReader(), UplineReader(),
                                        SignalReader(true), OilReader(QString()), AlarmTimeReader(), MileageDayReader()})
        QVERIFY(rowsOf(reply, reader).empty());
    QVERIFY(ReadDutyAnswers(reply).isEmpty());
}

void TstStatsQueries::logRows()
{
    // Only the lowercase item elements count, so the Item row is skipped. The empty <item/> still
    // yields a row whose cells are all empty, which gives 2 rows.
    const auto users = rowsOf(QStringLiteral(
        "<ROOT><loginuser><item><lun>admin</lun><un>管理员</un><dw>总公司</dw><time>2024-03-01 08:00:00</time></item>"
        "<Item><lun>x</lun></Item><item/></loginuser></ROOT>"), LoginUserReader());
    QCOMPARE(users.size(), size_t(2));
    QCOMPARE(LoginUserCell(users[0], 1, 1), QStringLiteral("admin"));
    QCOMPARE(LoginUserCell(users[0], 1, 3), QString());   // phone missing
    QCOMPARE(LoginUserCell(users[0], 1, 4), QStringLiteral("总公司"));
    // Column 0 is the row number passed in by the caller, not read from the reply. Row number 2
    // therefore shows "2" even though the item is empty.
    QCOMPARE(LoginUserCell(users[1], 2, 0), QStringLiteral("2"));

    const auto ops = rowsOf(QStringLiteral(
        "<Root><loginfo><item><un>admin</un><dw>总公司</dw><ms>断油</ms><tp>命令</tp><time>t</time></item></loginfo></Root>"),
        OperationLogReader());
    // The operation log export line quotes every cell, starting with the row number. A missing
    // field such as the client address still gets its pair of quotes.
    QCOMPARE(ops.size(), size_t(1));
    // The export line of a row whose client address is empty ends with "".
    QCOMPARE(OperationLogExportLine(ops[0], 1), QStringLiteral("\"1\",\"admin\",\"总公司\",\"断油\",\"命令\",\"t\",\"\""));

    // Names are split on commas and on blanks. Double quotes keep a blank inside a name, and a
    // trailing comma yields an empty last name.
    QCOMPARE(ReadUserNames(QStringLiteral("admin,viewer \"a b\",c,")), (QStringList{"admin", "viewer", "a b", "c", ""}));

    // Only item elements directly under the root count; the one inside list is skipped, which
    // gives 2 answers. Each answer has five cells in a fixed order, and missing ones are empty.
    const auto duty = ReadDutyAnswers(QStringLiteral(
        "<Root><item><单位>A</单位><时间>t1</时间><应答内容>在岗</应答内容></item><list><item/></list><item/></Root>"));
    QCOMPARE(duty.size(), 2);
    QCOMPARE(duty[0], (QStringList{"A", "", "t1", "", "在岗"}));
    QCOMPARE(duty[1], (QStringList{"", "", "", "", ""}));
}

void TstStatsQueries::onlineRows()
{
    // The online reader takes its values from attributes. Four items give four rows however
    // complete they are.
    const auto rows = rowsOf(QStringLiteral(
        "<Root><car><item 车牌=\"A1\" 状态=\"在线\" 里程=\"12.5\" 单位=\"C\" 点数=\"12\"/>"
        "<item 车牌=\"A2\" 状态=\"离线\" 点数=\"0\"/><item 车牌=\"A3\" 点数=\"\"/><item 车牌=\"A4\" 点数=\"x\"/></car></Root>"),
        OnlineReader());
    QCOMPARE(rows.size(), size_t(4));
    QCOMPARE(OnlineCell(rows[0], 1, 4), QStringLiteral("12.5公里"));
    QCOMPARE(OnlineCell(rows[1], 2, 4), QStringLiteral("0公里"));   // no mileage sent
    // The export line is plain comma-separated company, plate, state, mileage and points, with no
    // row number, quotes or unit.
    QCOMPARE(OnlineExportLine(rows[0]), QStringLiteral("C,A1,在线,12.5,12"));
    // ReportedThatDay holds only for a points value that reads as a number above zero. 12
    // qualifies; 0, an empty value and "x" do not.
    QVERIFY(ReportedThatDay(rows[0]));
    QVERIFY(!ReportedThatDay(rows[1]));
    QVERIFY(!ReportedThatDay(rows[2]));
    QVERIFY(!ReportedThatDay(rows[3]));
    const auto off = rowsOf(QStringLiteral("<Root><car><item 车牌=\"A1\" 单位=\"C\" 时间=\"2024-03-01 09:00:00\"/></car></Root>"),
                            UplineReader());
    QCOMPARE(off.size(), size_t(1));
    QCOMPARE(UplineCell(off[0], 1, 3), QStringLiteral("2024-03-01 09:00:00"));
}

void TstStatsQueries::signalRows()
{
    // The same reply is read in both forms, per car (true) and per company (false), to compare how
    // each shows the signal columns.
    const QString reply = QStringLiteral("<Root><car><item 车牌=\"A\" 单位=\"C\" 时间=\"t\" 近光=\"1\" 远光=\"0\" 制动=\"2\"/></car></Root>");
    const auto car = rowsOf(reply, SignalReader(true));
    QCOMPARE(car.size(), size_t(1));
    QCOMPARE(SignalCell(car[0], 1, 2), QStringLiteral("t"));
    // In the per-car form, a value of 1 shows as on. The other values here, 0, 2 and a missing
    // attribute, all show as off.
    QCOMPARE(SignalCell(car[0], 1, 3), QStringLiteral("开"));
    QCOMPARE(SignalCell(car[0], 1, 4), QStringLiteral("关"));
    QCOMPARE(SignalCell(car[0], 1, 7), QStringLiteral("关"));
    QCOMPARE(SignalCell(car[0], 1, 8), QStringLiteral("关"));   // missing
    const auto company = rowsOf(reply, SignalReader(false));
    // The per-company form puts the company in column 2 and shows the raw signal values without
    // turning them into on/off.
    QCOMPARE(SignalCell(company[0], 1, 2), QStringLiteral("C"));
    QCOMPARE(SignalCell(company[0], 1, 3), QStringLiteral("1"));
    QCOMPARE(SignalCell(company[0], 1, 4), QStringLiteral("0"));
    // The per-car form has nine captions, one for each cell index up to 8 used above.
    QCOMPARE(SignalCaptions(true).size(), 9);
}

void TstStatsQueries::fuelAndAlarmRows()
{
    const auto oil = rowsOf(QStringLiteral("<Root><carlist><item 车牌号=\"A\" 时间=\"t\" 加油量=\"40.0\" 漏油量=\"0\" "
                                           "东经=\"120.1\" 北纬=\"30.2\"/></carlist></Root>"),
                            OilReader(QStringLiteral(" 运输 ")));
    QCOMPARE(oil.size(), size_t(1));
    QCOMPARE(OilCell(oil[0], 1, 3), QStringLiteral("40.0"));
    // The company cell repeats the text given to OilReader exactly as given, blanks included,
    // rather than anything from the reply.
    QCOMPARE(OilCell(oil[0], 1, 5), QStringLiteral(" 运输 "));   // the box's text, untrimmed
    // field() reads a raw reply value such as longitude, which has no grid cell of its own.
    QCOMPARE(oil[0].field(OilLon), QStringLiteral("120.1"));

    const auto al = rowsOf(QStringLiteral(
        "<Root><carlist><item 单位=\"C\" 车牌=\"A\" 类型=\"超速报警\" 开始时间=\"2024-03-01 08:00:00\" "
        "结束时间=\"2024-03-01 08:01:30\" 速度=\"88.25\" 车主=\"王\"/><item 速度=\"fast\"/></carlist></Root>"),
        AlarmTimeReader());
    QCOMPARE(al.size(), size_t(2));
    // The duration comes from the start and end times: 08:00:00 to 08:01:30 is 90 s, shown as 1
    // minute 30 seconds.
    QCOMPARE(AlarmTimeCell(al[0], 1, 6), QStringLiteral("1分30秒"));
    QCOMPARE(AlarmTimeCell(al[0], 1, 7), QStringLiteral("88.25"));
    QCOMPARE(AlarmTimeCell(al[0], 1, 9), QStringLiteral("王"));
    // A speed that does not read as a number shows as 0.00. A row with no times gets an empty
    // duration.
    QCOMPARE(AlarmTimeCell(al[1], 2, 7), QStringLiteral("0.00"));
    QCOMPARE(AlarmTimeCell(al[1], 2, 6), QString());
    // Row lines begin with a quote and a blank.
    QVERIFY(AlarmTimeExportLine(al[0], 1).startsWith(QStringLiteral("\" 1 \",\" C \",")));
}

// Durations are shown only as total minutes and seconds, so 3 hours becomes 180 minutes. Readings
// without seconds are accepted, and an empty or unreadable time gives an empty text.
void TstStatsQueries::alarmDuration_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("text");
    QTest::newRow("90 s") << "2024-03-01 08:00:00" << "2024-03-01 08:01:30" << "1分30秒";
    QTest::newRow("59 s") << "2024-03-01 08:00:00" << "2024-03-01 08:00:59" << "0分59秒";
    QTest::newRow("3 h") << "2024-03-01 08:00:00" << "2024-03-01 11:00:00" << "180分0秒";
    QTest::newRow("no start") << "" << "2024-03-01 11:00:00" << "";
    QTest::newRow("end unreadable") << "2024-03-01 08:00:00" << "soon" << "";
    QTest::newRow("minutes only") << "2024-03-01 08:00" << "2024-03-01 08:02" << "2分0秒";
    // The plain difference of the readings, whatever the local clock did
    // in between (the test runs in a zone that changes to and from summer
    // time on these nights).
    QTest::newRow("spring forward") << "2024-03-31 01:59:00" << "2024-03-31 03:01:00" << "62分0秒";
    // In this zone, 02:10 does not exist on the local clock that night. The expected 30 minutes 30
    // seconds is still the plain difference of the two readings.
    QTest::newRow("inside the skipped hour") << "2024-03-31 02:10:00" << "2024-03-31 02:40:30" << "30分30秒";
    // From 01:50 to 03:10 spans the hour that is repeated when the clock falls back. The expected
    // 80 minutes is the difference of the readings, not the elapsed time.
    QTest::newRow("fall back") << "2024-10-27 01:50:00" << "2024-10-27 03:10:00" << "80分0秒";
}

void TstStatsQueries::alarmDuration()
{
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(QString, text);
    // The local clock does skip an hour that night.
    QCOMPARE(QDateTime(QDate(2024, 3, 31), QTime(1, 59)).secsTo(QDateTime(QDate(2024, 3, 31), QTime(3, 1))), 120);
    // QDateTime gives only 120 s for the spring-forward pair, so the expected texts can only pass
    // if AlarmDurationText measures differently from local QDateTime arithmetic.
    QCOMPARE(AlarmDurationText(start, end), text);
}

void TstStatsQueries::mileageRows()
{
    // The second item carries only a plate, to show the defaults for missing fields.
    const auto rows = rowsOf(QStringLiteral(
        "<Root><carlist><item 车牌=\"A\" 单位=\"C\" 开始时间=\"s\" 结束时间=\"e\" 里程=\"100.456\"/><item 车牌=\"B\"/>"
        "</carlist></Root>"), MileageDayReader());
    QCOMPARE(rows.size(), size_t(2));
    // Mileage is rounded to two decimals and given the kilometre unit, so 100.456 becomes 100.46.
    // A missing value shows as 0.00. These cells take no row number, and column 1 is the company.
    QCOMPARE(MileageDayCell(rows[0], 4), QStringLiteral("100.46公里"));
    QCOMPARE(MileageDayCell(rows[1], 4), QStringLiteral("0.00公里"));
    QCOMPARE(MileageDayCell(rows[0], 1), QStringLiteral("C"));
}

QTEST_MAIN(TstStatsQueries)
#include "tst_statsqueries.moc"
