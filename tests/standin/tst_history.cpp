// The stand-in's recorded history: what it derives from a vehicle's stream
// of positions, how its queries scope the rows, and that a seeded
// back-history agrees with itself.

#include "standin/history.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

using namespace history;

namespace {

const QDateTime kT0(QDate(2026, 3, 2), QTime(8, 0, 0));

HistoryRow pos(const QString &tid, int secs, double speed, const QString &alarm = {}, double mileage = 0,
               double fuel = -1)
{
    HistoryRow h;
    h.terminalId = tid;
    h.plate = tid == QLatin1String("T1") ? QStringLiteral("京A12345") : QStringLiteral("沪B67890");
    h.gpsTime = kT0.addSecs(secs);
    h.lon = 116.4 + secs * 1e-5;
    h.lat = 39.9;
    h.speed = speed;
    h.acc = speed > 0;
    h.alarm = alarm;
    h.mileage = mileage;
    h.fuel = fuel;
    h.kind = QStringLiteral("SS_GPSPOS");
    return h;
}

} // namespace

class TestHistory : public QObject {
    Q_OBJECT
    QSqlDatabase db_;
    std::unique_ptr<History> h_;

private slots:
    void init()
    {
        db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("h"));
        db_.setDatabaseName(QStringLiteral(":memory:"));
        QVERIFY(db_.open());
        QSqlQuery q(db_);
        QVERIFY(q.exec(QStringLiteral(
            "CREATE TABLE history (id INTEGER PRIMARY KEY AUTOINCREMENT, terminal_id TEXT, plate TEXT, gps_time TEXT,"
            " lon REAL, lat REAL, speed REAL, direction INTEGER, mileage REAL, acc INTEGER, alarm TEXT, status TEXT,"
            " address TEXT, fuel REAL, kind TEXT)")));
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE vehicles (terminal_id TEXT, company_id INTEGER)")));
        h_ = std::make_unique<History>(db_);
        QVERIFY(h_->createSchema());
    }
    void cleanup()
    {
        h_.reset();
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("h"));
    }

    // Alarms open at the first report carrying the text and end at the first
    // without it; a change of text ends one and opens the next; the top
    // speed while it lasts is kept. Stops shorter than a minute are not
    // stops; mileage per day keeps the first and last report.
    void derivesAlarmsStopsAndDays()
    {
        const QList<HistoryRow> rows = {
            pos("T1", 0, 50, {}, 100),
            pos("T1", 30, 90, "超速报警", 100.5),
            pos("T1", 60, 95, "超速报警", 101),
            pos("T1", 90, 60, "手动报警", 101.5),
            pos("T1", 120, 0, {}, 102),     // stop of 40 s: not listed
            pos("T1", 160, 40, {}, 102),
            pos("T1", 200, 0, {}, 102.4),   // stop of 600 s
            pos("T1", 500, 0, {}, 102.4),
            pos("T1", 800, 30, {}, 102.4),
            pos("T1", 86400, 30, {}, 150),  // next day
        };
        for (const HistoryRow &r : rows)
            h_->onPosition(r, 2);
        QVERIFY(h_->writePending());

        const QList<Alarm> a = h_->alarms(Scope{});
        QCOMPARE(a.size(), 2);
        QCOMPARE(a[0].alarm, QStringLiteral("超速报警"));
        QCOMPARE(a[0].kind, 100);
        QCOMPARE(a[0].startTime, QStringLiteral("2026-03-02 08:00:30"));
        QCOMPARE(a[0].endTime, QStringLiteral("2026-03-02 08:01:30"));
        QCOMPARE(a[0].speed, 95.0);
        QCOMPARE(a[1].kind, 101);
        QCOMPARE(a[1].endTime, QStringLiteral("2026-03-02 08:02:00"));

        const QList<Stop> s = h_->stops(Scope{});
        QCOMPARE(s.size(), 1);
        QCOMPARE(s[0].seconds, 600);
        QCOMPARE(s[0].startTime, QStringLiteral("2026-03-02 08:03:20"));
        QCOMPARE(durationText(s[0].seconds), QStringLiteral("10分"));

        const QList<DailyMileage> d = h_->dailyMileage(Scope{});
        QCOMPARE(d.size(), 2);
        QCOMPARE(d[0].mileage1, 100.0);
        QCOMPARE(d[0].mileage2, 102.4);
        QCOMPARE(d[0].reports, 9);
        QCOMPARE(d[1].day, QStringLiteral("2026-03-03"));
    }

    // An alarm still raised at a flush is written open and ended by a later
    // flush; an alarm open when the service stopped is ended by the next
    // report after a restart.
    void alarmSpansFlushesAndRestarts()
    {
        h_->onPosition(pos("T1", 0, 90, "超速报警"), 2);
        QVERIFY(h_->writePending());
        QCOMPARE(h_->alarms(Scope{}).value(0).endTime, QString());
        History again(db_);
        QVERIFY(again.createSchema());
        again.resume();
        again.onPosition(pos("T1", 30, 40), 2);
        QVERIFY(again.writePending());
        QCOMPARE(again.alarms(Scope{}).value(0).endTime, QStringLiteral("2026-03-02 08:00:30"));
    }

    // The scope: period bounds inclusive, companies the user sees (an empty
    // set sees nothing), plate without case, terminal ids, limit.
    void scopes_data()
    {
        QTest::addColumn<Scope>("scope");
        QTest::addColumn<int>("rows");
        QTest::newRow("all") << Scope{} << 4;
        QTest::newRow("from inclusive") << Scope{kT0.addSecs(60), {}, {}, {}, {}, 0} << 3;
        QTest::newRow("to inclusive") << Scope{{}, kT0.addSecs(60), {}, {}, {}, 0} << 2;
        QTest::newRow("company 2") << Scope{{}, {}, QSet<int>{2}, {}, {}, 0} << 2;
        QTest::newRow("no company") << Scope{{}, {}, QSet<int>{}, {}, {}, 0} << 0;
        QTest::newRow("plate any case") << Scope{{}, {}, {}, {}, QStringLiteral("沪b67890"), 0} << 2;
        QTest::newRow("terminal") << Scope{{}, {}, {}, {QStringLiteral("T1")}, {}, 0} << 2;
        QTest::newRow("plate quote is data") << Scope{{}, {}, {}, {}, QStringLiteral("x' OR '1'='1"), 0} << 0;
        QTest::newRow("limit") << Scope{{}, {}, {}, {}, {}, 3} << 3;
    }
    void scopes()
    {
        QFETCH(Scope, scope);
        QFETCH(int, rows);
        h_->onPosition(pos("T1", 0, 90, "超速报警"), 2);
        h_->onPosition(pos("T1", 60, 10, "手动报警"), 2);
        h_->onPosition(pos("T2", 120, 90, "超速报警"), 5);
        h_->onPosition(pos("T2", 180, 10, "疲劳驾驶"), 5);
        QVERIFY(h_->writePending());
        QCOMPARE(h_->alarms(scope).size(), rows);
    }

    void alarmKindFilter()
    {
        h_->onPosition(pos("T1", 0, 90, "超速报警"), 2);
        h_->onPosition(pos("T1", 60, 10, "某种新报警"), 2);
        QVERIFY(h_->writePending());
        QCOMPARE(h_->alarms(Scope{}, {100}).size(), 1);
        QCOMPARE(h_->alarms(Scope{}, {199}).value(0).alarm, QStringLiteral("某种新报警"));
        QVERIFY(h_->alarmKinds().contains(qMakePair(310, QStringLiteral("疲劳驾驶"))));
    }

    // Operators' records and duty answers round-trip, and a duty check is
    // answered later by its id.
    void operatorsAndDuty()
    {
        StoreUser u;
        u.id = 7;
        u.login = QStringLiteral("viewer");
        u.name = QStringLiteral("顺达调度员");
        u.companyId = 5;
        h_->recordLogin(u, QStringLiteral("登录"), QStringLiteral("127.0.0.1"), kT0);
        h_->recordOperation(u, QStringLiteral("SS_CALL"), QStringLiteral("京A12345"), kT0.addSecs(5));
        QVERIFY(h_->writePending());
        QCOMPARE(h_->logins(Scope{}, QStringLiteral("viewer")).value(0).kind, QStringLiteral("登录"));
        QCOMPARE(h_->operations(Scope{{}, {}, QSet<int>{5}, {}, {}, 0}).size(), 1);
        QCOMPARE(h_->operations(Scope{}, QStringLiteral("admin")).size(), 0);

        DutyAnswer d;
        d.companyId = 5;
        d.company = QStringLiteral("顺达物流有限公司");
        d.kind = QStringLiteral("查岗");
        d.askTime = timeText(kT0);
        const qint64 id = h_->recordDutyAnswer(d);
        QVERIFY(id > 0);
        QCOMPARE(h_->dutyAnswers(Scope{}).value(0).answerTime, QString());
        QVERIFY(h_->answerDuty(id, QStringLiteral("在岗"), QStringLiteral("viewer"), kT0.addSecs(40)));
        QCOMPARE(h_->dutyAnswers(Scope{}).value(0).answer, QStringLiteral("在岗"));
        QVERIFY(!h_->answerDuty(id + 100, QStringLiteral("x"), QStringLiteral("viewer"), kT0));
    }

    // A seeded back-history agrees with itself: every alarm starts at a
    // recorded position carrying its text, every day's odometer runs
    // forwards, and the last seeded odometer is the vehicle's own.
    void seededHistoryIsConsistent()
    {
        StoreVehicle v;
        v.id = 1;
        v.companyId = 2;
        v.plate = QStringLiteral("京A12345");
        v.terminalId = QStringLiteral("T1");
        v.city = QStringLiteral("北京市");
        v.speedLimit = QStringLiteral("40");
        v.mileage = 5000;
        v.fuelSensor = true;
        const QDateTime now(QDate(2026, 3, 5), QTime(12, 0));
        const qint64 written = h_->seedBackHistory({v}, 3, 300, 42, now);
        QVERIFY(written > 300);
        const QList<Alarm> alarms = h_->alarms(Scope{});
        QVERIFY(alarms.size() > 5);
        QSqlQuery q(db_);
        for (const Alarm &a : alarms) {
            q.prepare(QStringLiteral("SELECT alarm FROM history WHERE terminal_id = ? AND gps_time = ?"));
            q.addBindValue(a.terminalId);
            q.addBindValue(a.startTime);
            QVERIFY(q.exec() && q.next());
            QCOMPARE(q.value(0).toString(), a.alarm);
            QVERIFY(a.endTime.isEmpty() || a.endTime > a.startTime);
        }
        for (const DailyMileage &d : h_->dailyMileage(Scope{}))
            QVERIFY(d.mileage2 >= d.mileage1);
        QVERIFY(q.exec(QStringLiteral("SELECT MAX(mileage), MAX(gps_time) FROM history")) && q.next());
        QVERIFY(q.value(0).toDouble() <= 5000 && q.value(0).toDouble() > 4990);
        QVERIFY(q.value(1).toString() < timeText(now));
        QVERIFY(!h_->stops(Scope{}).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestHistory)
#include "tst_history.moc"
