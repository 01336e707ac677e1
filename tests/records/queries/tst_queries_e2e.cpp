// The history windows against the stand-in service: a search returns the
// rows the service recorded for that vehicle and period, an address fills,
// an export writes the file, a failed fetch says so.

#include "app/startup.h"
#include "common/gbk.h"
#include "shell/frmmain.h"
#include "shell/logincontroller.h"
#include "widgets/qmzautodropcombobox.h"
#include "records/queries/frmalarminfoqy.h"
#include "records/queries/frmmileageqy.h"
#include "records/queries/frmserverdy.h"
#include "records/queries/frmstopcarinfoqy.h"
#include "widgets/windowopeners.h"
#include "support/standinclient.h"
#include "support/windowpicture.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QPrintPreviewDialog>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSpinBox>
#include <QTimer>
#include <QtTest>

namespace {

QString timeText(const QDateTime &t)
{
    // The service's file stores times in this form, so the test's bounds compare with the stored
    // text in SQL BETWEEN; the fields run from year down to second, so text order matches time
    // order.
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QByteArray readFile(const QString &name)
{
    QFile f(name);
    // A file that cannot be opened reads as empty, so the line counts below fail as a mismatch
    // rather than stop the test.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestQueriesE2E : public QObject {
    Q_OBJECT
    StandInClient client_;
    QSqlDatabase db_;

    // The recorded rows of a query on the service's own file.
    QList<QStringList> rows(const QString &sql, const QVariantList &binds)
    {
        // Runs on the named read-only connection to the service's own file, apart from whatever
        // connection the application uses.
        QSqlQuery q(db_);
        q.prepare(sql);
        for (const QVariant &v : binds)
            q.addBindValue(v);
        QList<QStringList> out;
        // A failing statement only warns and returns no rows; the callers' emptiness and size
        // checks then fail.
        if (!q.exec())
            qWarning() << q.lastError().text();
        while (q.next()) {
            QStringList r;
            // Every column is turned into text, so the expected rows compare directly with the
            // window's cell text.
            for (int i = 0; i < q.record().count(); ++i)
                r << q.value(i).toString();
            out << r;
        }
        return out;
    }
    // The last day up to ten minutes ago, so that nothing the fleet records
    // while the test runs falls inside it.
    void setLastDay(TQueryWindow *w)
    {
        const QDateTime end = QDateTime::currentDateTime().addSecs(-600);
        // Both pairs of date fields are set from the same end time; the tests read the bounds back
        // through startTime() and endTime() instead of rebuilding them here.
        w->dtp1->setDate(end.date().addDays(-1));
        w->dtp2->setDateTime(end);
        w->dtp3->setDate(end.date());
        w->dtp4->setDateTime(end);
    }
    bool search(TQueryWindow *w)
    {
        // The spy is created before the click so that a searchFinished emitted during btn1Click is
        // already counted when the wait starts.
        QSignalSpy done(w, &TQueryWindow::searchFinished);
        w->btn1Click();
        // A search that ends at once has already said so.
        if (!QTest::qWaitFor([&done] { return !done.isEmpty(); }, 30000))
            return false;
        // The first argument of the first searchFinished emission is the search's success flag.
        return done.first().first().toBool();
    }
    // With VELMORA_SCREENSHOT_DIR set, a picture of the window as the
    // operator sees it.
    static void shot(QWidget *w, const char *name)
    {
        const QString dir = qEnvironmentVariable("VELMORA_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        QDir().mkpath(dir);
        WindowPicture(w, 800).save(dir + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
    }
    QStringList column(TQueryWindow *w, int c)
    {
        QStringList out;
        // Reads column c of every model row in row order, as the checks compare it with ordered
        // SQL results.
        for (int r = 0; r < w->model()->rowCount(); ++r)
            out << w->model()->cellText(r, c);
        return out;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(client_.start({"--rate", "5"}), qPrintable(client_.error));
        // The spy exists before Login so a quick loggedIn signal is not missed.
        QSignalSpy ok(frmmain, &Tfrmmain::loggedIn);
        frmmain->Session->Login(QStringLiteral("admin"), QStringLiteral("123456"));
        QVERIFY(ok.wait(40000));
        // The fleet's records come over the data connection after the login.
        QVERIFY(QTest::qWaitFor([] {
            // A fresh combo is filled on each poll; once it holds any vehicle, the fleet records
            // have arrived.
            TQMZAutoDropComboBox probe;
            frmmain->FillVehicleCombo(&probe);
            return probe.count() > 0;
        }, 30000));
        db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("recorded"));
        db_.setDatabaseName(client_.dir->filePath(QStringLiteral("standin.sqlite")));
        // Opened read-only with a 5000 ms busy timeout, since the service keeps writing this file
        // while the tests read it.
        db_.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        QVERIFY(db_.open());
    }
    void cleanupTestCase()
    {
        // Close, drop the handle, then remove the connection: Qt warns when a connection is
        // removed while a QSqlDatabase still refers to it.
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("recorded"));
        client_.stop();
    }
    // Each test counts only its own prompts, so checks such as exactly one shown prompt depend on
    // this clearing.
    void init() { client_.prompts->shown.clear(); }

    void alarmWindow()
    {
        auto *w = static_cast<Tfrmalarminfoqy *>(frmmain->Windows->Open(QStringLiteral("N55Click")));
        // More than one entry means the kinds have arrived beside entry 0, which the counts search
        // below selects for all kinds.
        QVERIFY(QTest::qWaitFor([w] { return w->cbb1->count() > 1; }, 10000));
        QVERIFY(w->carksqcbb1->count() > 0); // the opener filled the vehicle box
        setLastDay(w);
        const QString st = timeText(w->startTime());
        const QString et = timeText(w->endTime());
        // A vehicle whose terminal sends no address, with alarms of several kinds.
        const auto best = rows("SELECT plate FROM alarms WHERE start_time BETWEEN ? AND ? AND address = ''"
                               " GROUP BY plate ORDER BY COUNT(DISTINCT kind) DESC, COUNT(*) DESC LIMIT 1", {st, et});
        QVERIFY(!best.isEmpty());
        const QString plate = best.first().first();
        w->carksqcbb1->setEditText(plate);
        w->CheckBox1->setChecked(false);
        w->chk1->setChecked(false);
        // chk1Click applies the checkbox state; unchecked gives the record list, not the counts.
        w->chk1Click();
        QVERIFY(search(w));
        const auto expected = rows("SELECT start_time, alarm FROM alarms WHERE plate = ? AND start_time BETWEEN ? AND ?"
                                   " ORDER BY start_time, id", {plate, st, et});
        // At least two rows, so the kind filter below can drop rows and still leave some.
        QVERIFY(expected.size() > 1);
        QStringList times, alarms;
        for (const QStringList &r : expected) {
            times << r[0];
            alarms << r[1];
        }
        // Column 1 holds the plate, column 2 the start time and column 3 the alarm text, matched
        // row for row with the SQL order.
        QCOMPARE(column(w, 2), times);
        QCOMPARE(column(w, 3), alarms);
        QCOMPARE(column(w, 1), QStringList(expected.size(), plate));

        // One kind only (the kinds came from the service): a kind this
        // vehicle had in the period, so the rows are that kind's alarms.
        const auto kinds = rows("SELECT k.code, k.name FROM alarms a JOIN alarm_kinds k ON k.code = a.kind"
                                " WHERE a.plate = ? AND a.start_time BETWEEN ? AND ? GROUP BY k.code"
                                " ORDER BY COUNT(*) DESC", {plate, st, et});
        int kindIndex = -1;
        QString kindCode;
        for (const QStringList &k : kinds) {
            // findText gives -1 for a name missing from the box and 0 for the all-kinds entry, so
            // only an index above 0 picks a real kind; kinds are tried from most to fewest alarms.
            kindIndex = w->cbb1->findText(k[1]);
            if (kindIndex > 0) {
                kindCode = k[0];
                break;
            }
        }
        QVERIFY(kindIndex > 0);
        const auto ofKind = rows("SELECT start_time, alarm FROM alarms WHERE plate = ? AND kind = ?"
                                 " AND start_time BETWEEN ? AND ? ORDER BY start_time, id", {plate, kindCode, st, et});
        QVERIFY(!ofKind.isEmpty());
        QVERIFY(ofKind.size() < expected.size()); // the other kinds are left out
        w->cbb1->setCurrentIndex(kindIndex);
        QVERIFY(search(w));
        QStringList kindTimes, kindAlarms;
        for (const QStringList &r : ofKind) {
            kindTimes << r[0];
            kindAlarms << r[1];
        }
        QCOMPARE(column(w, 2), kindTimes);
        QCOMPARE(column(w, 3), kindAlarms);

        // Counts per plate and kind.
        w->cbb1->setCurrentIndex(0);
        w->chk1->setChecked(true);
        w->chk1Click();
        QVERIFY(search(w));
        int total = 0;
        // Column 8 holds the count for each plate and kind; for kinds with 4, 2 and 1 alarms the
        // sum is 7, the number of records found before.
        for (const QString &n : column(w, 8))
            total += n.toInt();
        QCOMPARE(total, int(expected.size()));

        // Records again, then the addresses.
        w->chk1->setChecked(false);
        w->chk1Click();
        QVERIFY(search(w));
        w->btn2Click();
        // Column 6 is the address; this waits until the first row's address has come back after
        // btn2Click.
        QVERIFY(QTest::qWaitFor([w] { return !w->model()->cellText(0, 6).isEmpty(); }, 10000));

        const QString file = client_.dir->filePath(QStringLiteral("alarms"));
        // The queued answer to the save dialog has no suffix, and the export is read at that name
        // plus ".csv".
        client_.prompts->fileNames = {file};
        w->sptbxtm2Click();
        const QByteArray csv = readFile(file + QStringLiteral(".csv"));
        // One CRLF-ended line per record plus one header line: 7 records give 8 line ends.
        QCOMPARE(csv.count("\r\n"), qsizetype(expected.size() + 1));
        // The export is written in GBK, so the plate is looked for in its GBK bytes.
        QVERIFY(csv.contains(gbk::encode(plate)));
        w->close();
    }

    void failedFetchSaysSo()
    {
        auto *w = static_cast<Tfrmalarminfoqy *>(frmmain->Windows->Open(QStringLiteral("sptbxtm27Click")));
        QueryHost saved = QueryHost::current();
        QueryHost dead = saved;
        // The host is copied with only the URL replaced, pointed at port 1 on the local machine,
        // where the test expects the fetch to fail.
        dead.serverUrl = [](const QString &) { return QStringLiteral("http://127.0.0.1:1/x?a=%s&b=%s&c=%s&d=%s"); };
        QueryHost::setCurrent(dead);
        const bool ok = search(w);
        // The saved host is restored before any check, so a failed check does not leave later
        // tests on the unreachable address.
        QueryHost::setCurrent(saved);
        QVERIFY(!ok);
        // Exactly one prompt tells of the failure, with the text checked below.
        QCOMPARE(client_.prompts->shown.size(), 1);
        QVERIFY(client_.prompts->shown.first().text.startsWith(QStringLiteral("查询失败")));
        // After the failure, the search button shows its idle caption again.
        QCOMPARE(w->btn1->text(), QStringLiteral("检索"));
        w->close();
    }

    void speedingWindow()
    {
        auto *w = static_cast<Tfrmspeedalarminfoqy *>(frmmain->Windows->Open(QStringLiteral("N63Click")));
        setLastDay(w);
        const QString st = timeText(w->startTime());
        const QString et = timeText(w->endTime());
        const auto best = rows("SELECT plate, COUNT(*) FROM alarms WHERE kind = 100 AND start_time BETWEEN ? AND ?"
                               " GROUP BY plate ORDER BY 2 DESC LIMIT 1", {st, et});
        QVERIFY(!best.isEmpty());
        const QString plate = best.first().first();
        w->carksqcbb1->setEditText(plate);
        QVERIFY(search(w));
        QCOMPARE(w->model()->rowCount(), best.first().at(1).toInt());
        // SpTBXButton2Click turns the list into one summary row per plate; 12 alarms become one
        // row whose column 8 reads "12".
        w->SpTBXButton2Click();
        QCOMPARE(w->model()->rowCount(), 1);
        QCOMPARE(w->model()->cellText(0, 8), best.first().at(1));
        w->close();
    }

    void stopWindow()
    {
        auto *w = static_cast<Tfrmstopcarinfoqy *>(frmmain->Windows->Open(QStringLiteral("sptbxtm28Click")));
        setLastDay(w);
        const QString st = timeText(w->startTime());
        const QString et = timeText(w->endTime());
        const auto best = rows("SELECT plate FROM stops WHERE start_time BETWEEN ? AND ? GROUP BY plate"
                               " ORDER BY COUNT(*) DESC LIMIT 1", {st, et});
        QVERIFY(!best.isEmpty());
        const QString plate = best.first().first();
        w->carksqcbb1->setEditText(plate);
        // Ten minutes here matches the 600-second lower bound in the SQL below.
        w->edt1->setText(QStringLiteral("10")); // minutes
        // The fleet goes on recording: a stop that began in the period and
        // ends while the search runs is stored then. The answer holds the
        // stops stored before the search or those stored after it.
        const auto storedStarts = [&] {
            QStringList starts;
            for (const QStringList &r : rows("SELECT start_time FROM stops WHERE plate = ? AND start_time BETWEEN ? AND ?"
                                             " AND seconds >= 600 ORDER BY start_time, id", {plate, st, et}))
                starts << r[0];
            return starts;
        };
        const QStringList before = storedStarts();
        QVERIFY(search(w));
        const QStringList after = storedStarts();
        QVERIFY(!after.isEmpty());
        const QStringList starts = column(w, 2);
        QVERIFY2(starts == before || starts == after, qPrintable(starts.join(QLatin1Char(','))));
        // The only prompt is the completion message with the number of rows shown.
        QCOMPARE(client_.prompts->texts(),
                 QStringList{QStringLiteral("检索完成记录数：") + QString::number(starts.size())});
        w->btn2Click();
        // Column 5 is the address in this window; the wait is for the first row's address.
        QVERIFY(QTest::qWaitFor([w] { return !w->model()->cellText(0, 5).isEmpty(); }, 10000));
        // Here the answer already carries ".csv", and the file is read under exactly that name.
        const QString file = client_.dir->filePath(QStringLiteral("stops.csv"));
        client_.prompts->fileNames = {file};
        w->sptbxtm2Click();
        QCOMPARE(readFile(file).count("\r\n"), qsizetype(starts.size() + 1));
        w->close();
    }

    void mileageWindow()
    {
        auto *w = static_cast<Tfrmmileageqy *>(frmmain->Windows->Open(QStringLiteral("N33Click")));
        const QDate today = QDate::currentDate();
        // Yesterday's vehicle with the greatest distance, mileage2 minus mileage1, so the day rows
        // have a nonzero value.
        const auto best = rows("SELECT plate FROM mileage_daily WHERE day = ? ORDER BY mileage2 - mileage1 DESC LIMIT 1",
                               {today.addDays(-1).toString(QStringLiteral("yyyy-MM-dd"))});
        QVERIFY(!best.isEmpty());
        const QString plate = best.first().first();
        w->carksqcbb1->setEditText(plate);
        // Index 0 searches day by day over the two dates set below, giving one row per recorded
        // day.
        w->cbb1->setCurrentIndex(0);
        w->dtp1d->setDate(today.addDays(-2));
        w->dtp2d->setDate(today.addDays(-1));
        QVERIFY(search(w));
        const auto expected = rows("SELECT time1, mileage2 - mileage1 FROM mileage_daily WHERE plate = ? AND day BETWEEN ? AND ?"
                                   " ORDER BY day", {plate, today.addDays(-2).toString(QStringLiteral("yyyy-MM-dd")),
                                                     today.addDays(-1).toString(QStringLiteral("yyyy-MM-dd"))});
        QCOMPARE(w->model()->rowCount(), int(expected.size()));
        QCOMPARE(column(w, 2).first(), expected.first().first());
        // Column 6 shows the day's distance to two decimals with a unit suffix.
        QCOMPARE(w->model()->cellText(0, 6),
                 QString::number(expected.first().at(1).toDouble(), 'f', 2) + QStringLiteral("公里"));
        // Changing the rate recomputes column 7 without a new search: a distance of 12.5 at rate 3
        // shows 37.50 with its suffix.
        w->se1->setValue(3);
        QCOMPARE(w->model()->cellText(0, 7), QString::number(3 * expected.first().at(1).toDouble(), 'f', 2) + QStringLiteral("元"));

        // By month: the month so far in one row per vehicle.
        w->cbb1->setCurrentIndex(1);
        // Both month boxes use indices from 0, so the current month is month() - 1.
        w->cbb2->setCurrentIndex(today.month() - 1);
        w->ComboBox1->setCurrentIndex(today.month() - 1);
        QVERIFY(search(w));
        // The single plate in the vehicle box yields one row for the month so far.
        QCOMPARE(w->model()->rowCount(), 1);
        // A year that is no number: the service says so, no rows.
        w->Edit1->setText(QStringLiteral("二〇二六"));
        QVERIFY(!search(w));
        QCOMPARE(w->model()->rowCount(), 0);
        // The failed year produces exactly one prompt.
        QCOMPARE(client_.prompts->texts().size(), 1);
        w->close();
    }

    // As a new dispatcher meets it: "报警信息查询" from the main window's
    // menu, the last day of every vehicle, addresses filled, the rows
    // exported; then the speeding report's print preview. With
    // VELMORA_SCREENSHOT_DIR set, pictures of the filled window and the
    // preview are saved there (from the screen under a display).
    void asANewDispatcher()
    {
        QAction *item = frmmain->action(QStringLiteral("N30"));
        QVERIFY(item && item->isVisible());
        item->trigger();
        // The opened window may not be the active one, so the visible alarm windows among the
        // top-level widgets are searched as well.
        auto *w = qobject_cast<Tfrmalarminfoqy *>(QApplication::activeWindow());
        if (!w)
            for (QWidget *t : QApplication::topLevelWidgets())
                if (auto *a = qobject_cast<Tfrmalarminfoqy *>(t); a && a->isVisible())
                    w = a;
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), QStringLiteral("报警信息查询"));
        setLastDay(w);
        // An empty vehicle text searches every vehicle.
        w->carksqcbb1->setEditText(QString());
        w->chk1->setChecked(false);
        w->chk1Click();
        QVERIFY(search(w));
        QVERIFY(w->model()->rowCount() > 10);
        w->btn2Click();
        QVERIFY(QTest::qWaitFor([w] {
            int filled = 0;
            // Only the first 30 rows, or all of them when fewer, must have an address in column 6
            // before the picture is taken.
            for (int r = 0; r < 30 && r < w->model()->rowCount(); ++r)
                filled += w->model()->cellText(r, 6).isEmpty() ? 0 : 1;
            return filled >= qMin(30, w->model()->rowCount());
        }, 30000));
        shot(w, "alarm-history-filled");
        const QString file = client_.dir->filePath(QStringLiteral("new-dispatcher.csv"));
        client_.prompts->fileNames = {file};
        w->sptbxtm2Click();
        // The export holds every row of the model plus its header line.
        QCOMPARE(readFile(file).count("\r\n"), qsizetype(w->model()->rowCount() + 1));
        w->close();

        auto *s = static_cast<Tfrmspeedalarminfoqy *>(frmmain->Windows->Open(QStringLiteral("N63Click")));
        setLastDay(s);
        s->carksqcbb1->setEditText(QString());
        QVERIFY(search(s));
        QVERIFY(s->model()->rowCount() > 0);
        QVERIFY(s->sptbxtm1->isVisible());
        bool previewed = false;
        // The timer is armed before trigger, because the previewed check right after trigger
        // expects the preview to be found and closed by then; rejecting it lets trigger return.
        QTimer::singleShot(800, s, [&previewed] {
            for (QWidget *t : QApplication::topLevelWidgets())
                if (auto *d = qobject_cast<QPrintPreviewDialog *>(t); d && d->isVisible()) {
                    previewed = d->windowTitle() == QStringLiteral("报表预览");
                    d->resize(1000, 900);
                    shot(d, "speeding-report-preview");
                    d->reject();
                }
        });
        s->sptbxtm1->trigger();
        QVERIFY(previewed);
        s->close();
    }

    void vehicleStatusWindow()
    {
        auto *w = static_cast<Tfrmserverdy *>(frmmain->Windows->Open(QStringLiteral("N99Click")));
        w->carksq1->setEditText(QStringLiteral("顺达物流有限公司"));
        QVERIFY(search(w));
        // The expected plates are the vehicles stored under the two company ids, in id order, as
        // the window lists them.
        const auto expected = rows("SELECT plate FROM vehicles WHERE company_id IN (5, 6) ORDER BY id", {});
        QVERIFY(!expected.isEmpty());
        QStringList plates;
        for (const QStringList &r : expected)
            plates << r[0];
        QCOMPARE(column(w, 1), plates);
        // Every row's column 10 begins with the stop prefix.
        for (const QString &t : column(w, 10))
            QVERIFY(t.startsWith(QStringLiteral("停车: ")));
        w->close();
        QCOMPARE(w->model()->rowCount(), 0); // closing empties the list
    }
};

QTEST_MAIN(TestQueriesE2E)
#include "tst_queries_e2e.moc"
