// The log and statistics services of the stand-in, asked as the windows ask
// them and read with the windows' readers: each returns recorded rows.
#include "common/des.h"
#include "common/http.h"
#include "common/queryreply.h"
#include "common/serversettings.h"
#include "common/serviceurls.h"
#include "records/stats/statsqueries.h"
#include "support/standinprocess.h"

#include <QTemporaryDir>
#include <QTest>

using namespace stats;

class TstStatsStandin : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    StandInProcess standin_;
    ServerSettingsList settings_;
    QString base_, user_, password_;
    QDate today_;

    QString service(const QString &name) const
    {
        return ServerUrlFrom(settings_, name.toLower(), QStringLiteral("127.0.0.1"), standin_.httpPort, standin_.dataPort);
    }
    // Each request may take up to 60000 ms.
    QString get(const QString &url) const { return HttpGetText(url, 60000); }
    // Service URLs do not hold the credentials, so getService appends them; get() sends a URL as
    // it is.
    QString getService(const QString &url) const { return get(as(url)); }
    // A service URL with the credentials the windows add.
    QString as(const QString &url) const
    {
        // The encrypted user and password are joined with "&", so url must already hold a query
        // string.
        return url + QStringLiteral("&UserName=%1&PassWord=%2").arg(user_, password_);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        QVERIFY(standin_.start(dir_.filePath(QStringLiteral("s.sqlite"))));
        base_ = QStringLiteral("http://127.0.0.1:%1/dbserver/QueryServer").arg(standin_.httpPort);
        user_ = EncryptHex(QStringLiteral("admin"));
        password_ = EncryptHex(QStringLiteral("123456"));
        // The Q001 login reply carries the service settings; each pair is copied into settings_ so
        // that service() can resolve names.
        const QueryReply login = QueryReply::Parse(
            get(base_ + QStringLiteral("?QueryNum=Q001&UserName=%1&PassWord=%2").arg(user_, password_)));
        QVERIFY(login.isOk());
        for (const auto &s : login.settings())
            settings_.add(s.first, s.second);
        // today_ is read once, so every test asks for the same day ranges even across midnight.
        today_ = QDate::currentDate();
        // Fails with the name of any service whose URL is missing, before a later test queries an
        // empty URL.
        for (const char *name : {"QyOnlineURL", "QyUplineURL", "QyCarStates", "QyCarStatesCar", "QueryOilURL",
                                 "AlarmURLTime", "MileageQyURL"})
            QVERIFY2(!service(QLatin1String(name)).isEmpty(), name);
    }

    void logins()
    {
        // The list for today includes the login made in initTestCase, and its last row is that
        // login.
        const auto rows = ReadLoginUsers(get(LoginUserUrl(base_, user_, password_, today_, today_)));
        QVERIFY(!rows.isEmpty());   // this test's own login at least
        QCOMPARE(rows.last().LoginName, QStringLiteral("admin"));
        QVERIFY(rows.last().LoginTime.startsWith(today_.toString(QStringLiteral("yyyy-MM-dd"))));
        QVERIFY(ReadUserNames(get(UserNamesUrl(base_, user_, password_))).contains(QStringLiteral("admin")));
        // Wrong credentials give nothing.
        QVERIFY(ReadLoginUsers(get(LoginUserUrl(base_, user_, EncryptHex(QStringLiteral("x")), today_, today_))).isEmpty());
    }

    void operationsAndDuty()
    {
        // The range covers the last seven whole days up to the final second of today.
        const QDateTime from(today_.addDays(-7), QTime(0, 0)), to(today_, QTime(23, 59, 59));
        // Neither query fails; a user filter that names nobody gives nothing.
        QVERIFY(ReadOperationLog(get(OperationLogUrl(base_, user_, password_, from, to, QStringLiteral("无此人")))).isEmpty());
        // The duty answer is only checked to parse as an ok reply, since it may hold no rows.
        const QString duty = get(DutyAnswerUrl(base_, user_, password_, from.date(), to.date(), QString()));
        QVERIFY(QueryReply::Parse(duty).isOk());
    }

    void onlineAndOffline()
    {
        // Asked for yesterday, the online list holds at least ten vehicles.
        const auto online = ReadOnline(getService(OnlineUrl(service("QyOnlineURL"), today_.addDays(-1), QString())));
        QVERIFY(online.size() >= 10);   // every vehicle, reported or not
        int reported = 0;
        // ReportedThatDay is summed, so at least one vehicle must have reported that day.
        for (const RGps &r : online)
            reported += ReportedThatDay(r);
        QVERIFY(reported > 0);
        const auto offline = ReadUpline(getService(UplineUrl(service("QyUplineURL"), QDateTime(today_.addDays(-7), QTime(0, 0)),
                                                      QDateTime(today_, QTime(23, 59)), QString())));
        QVERIFY(!offline.isEmpty());
        // A company narrows the list to its vehicles.
        const QString company = online.first().CompanyName;
        const auto one = ReadOnline(getService(OnlineUrl(service("QyOnlineURL"), today_.addDays(-1), company)));
        QVERIFY(!one.isEmpty());
        for (const RGps &r : one)
            QVERIFY(!r.PlateNo.isEmpty());
    }

    void signalStates()
    {
        const QDate from = today_.addDays(-2);
        // The company query is read with false and the per-car query below with true.
        const auto byCompany = ReadSignals(getService(SignalUrl(service("QyCarStates"), QString(), from, today_)), false);
        QVERIFY(byCompany.size() >= 10);
        const QString plate = byCompany.first().PlateNo;
        const auto byCar = ReadSignals(getService(SignalUrl(service("QyCarStatesCar"), plate, from, today_)), true);
        QVERIFY(!byCar.isEmpty());
        QCOMPARE(byCar.first().PlateNo, plate);
        // The low-beam signal is read as one of exactly two texts.
        QVERIFY(byCar.first().LowBeam == QStringLiteral("开") || byCar.first().LowBeam == QStringLiteral("关"));
    }

    void fuelAlarmsMileage()
    {
        const QDate from = today_.addDays(-7);
        // The fuel, alarm and mileage queries are all made as user admin over the last seven days.
        const auto fuel = ReadOil(getService(OilUrl(service("QueryOilURL"), QString(), from, today_, QStringLiteral("admin"), QString())),
                                  QString());
        QVERIFY(!fuel.isEmpty());
        const auto alarms = ReadAlarmTime(getService(AlarmTimeUrl(service("AlarmURLTime"), QString(), from, today_,
                                                           QStringLiteral("admin"), QString(), QStringLiteral("超速报警"))));
        QVERIFY(!alarms.isEmpty());
        // Every returned row carries exactly the requested alarm text.
        for (const RGps &a : alarms)
            QCOMPARE(a.AlarmText, QStringLiteral("超速报警"));
        QVERIFY(!AlarmDurationText(alarms.first()).isEmpty());
        const auto mileage = ReadMileageDay(getService(MileageDayUrl(service("MileageQyURL"), QString(), from, today_,
                                                              QStringLiteral("admin"), QString(), QStringLiteral("0"))));
        QVERIFY(!mileage.isEmpty());
        // Each daily mileage row has a mileage above zero.
        for (const TDailyMileageRow &m : mileage)
            QVERIFY(m.Mileage > 0);
        // Without the credentials of a user nothing comes.
        QVERIFY(ReadMileageDay(get(MileageDayUrl(service("MileageQyURL"), QString(), from, today_,
                                                 QStringLiteral("admin"), QString(), QStringLiteral("0")))).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TstStatsStandin)
#include "tst_stats_standin.moc"
