// The log and statistics windows against the stand-in service: each family
// searches the recorded history and lists what was recorded.
#include "app/startup.h"
#include "common/config.h"
#include "connection/vehiclestore.h"
#include "shell/frmmain.h"
#include "shell/logincontroller.h"
#include "widgets/qmzautodropcombobox.h"
#include "records/stats/frmalarmtimelen.h"
#include "records/stats/frmcarstates.h"
#include "records/stats/frmloginfoqy.h"
#include "records/stats/frmloginuserqv.h"
#include "records/stats/frmmileageday.h"
#include "records/stats/frmoilinfoqy.h"
#include "records/stats/frmonlineinfoqy.h"
#include "records/stats/frmuplineinfoqy.h"
#include "records/stats/frmuserlogquery.h"
#include "monitor/pictures/frmcheckstation.h"
#include "support/standinclient.h"

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTreeWidget>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QtTest>

class TstStatsE2E : public QObject {
    Q_OBJECT
    StandInClient client_;

    // Opens the window of the menu item, sets the period and searches.
    template <typename W>
    W *search(const char *item, QPointer<W> &global, int daysBack, const std::function<void(W *)> &prepare = {})
    {
        // The window is read through its global pointer only after the menu action has fired. If
        // that pointer is still null, the helper returns nullptr and the caller's QVERIFY fails.
        frmmain->action(QLatin1String(item))->trigger();
        W *w = global.data();
        if (!w)
            return nullptr;
        const QDate today = QDate::currentDate();
        // The start date is daysBack days before today, so 7 searches the last week and 0 searches
        // today alone. The end box dtp3 is set to today only when the window has one.
        w->dtp1->setDate(today.addDays(-daysBack));
        if (w->dtp3)
            w->dtp3->setDate(today);
        if (prepare)
            prepare(w);
        // The spy exists before the click, so a searchFinished emitted during click() is still
        // counted. In that case wait() finds no new signal and returns false, which is why the
        // check also looks at isEmpty().
        QSignalSpy done(w, &TQueryWindow::searchFinished);
        w->btn1->click();
        // Gives nullptr only when no searchFinished came within 60 s. The success flag the signal
        // carries is not checked here; callers check the rows instead.
        if (!done.wait(60000) && done.isEmpty())
            return nullptr;
        return w;
    }

    // The duty answers the stand-in recorded, oldest first: the five cells
    // the window shows.
    QList<QStringList> recordedDutyAnswers() const
    {
        QList<QStringList> out;
        {
            // db and q live in an inner block so both are gone before removeDatabase. Qt warns,
            // and keeps the connection in use, while a QSqlDatabase copy for that name is still
            // alive.
            auto db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("duty"));
            db.setDatabaseName(client_.dir->filePath(QStringLiteral("standin.sqlite")));
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
            if (db.open()) {
                QSqlQuery q(db);
                // Ordering by ask time and then id keeps rows with equal times in the order they
                // were stored. A missing answer time becomes an empty string, which matches an
                // empty grid cell.
                q.exec(QStringLiteral("SELECT company, kind, ask_time, COALESCE(answer_time, ''), answer FROM duty_answers"
                                      " ORDER BY ask_time, id"));
                while (q.next()) {
                    QStringList r;
                    for (int i = 0; i < 5; ++i)
                        r << q.value(i).toString();
                    out << r;
                }
            }
        }
        // The "duty" connection is removed on every call, so the helper can be called repeatedly,
        // as the QTRY loop below does, without a duplicate-name warning.
        QSqlDatabase::removeDatabase(QStringLiteral("duty"));
        return out;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(client_.start(), qPrintable(client_.error));
        QVERIFY(client_.loginAsAdmin());
        QTRY_VERIFY_WITH_TIMEOUT(frmmain->Store->RowCount() > 5, 15000);
    }
    void cleanupTestCase() { client_.stop(); }

    void loginsOperationsAndDuty()
    {
        // With 0 days back only today is searched. The login made in initTestCase falls on today,
        // so at least one row exists, and the last row's user column must be admin.
        auto *logins = search("N50", frmloginuserqv, 0);
        QVERIFY(logins);
        QVERIFY(logins->model()->rowCount() >= 1);   // this login at least
        QCOMPARE(logins->model()->cellText(logins->model()->rowCount() - 1, 1), QStringLiteral("admin"));

        // Clearing the prompts makes the last prompt after this search the one this search
        // produced.
        client_.prompts->shown.clear();
        auto *ops = search<Tfrmloginfoqy>("N74", frmloginfoqy, 7);
        QVERIFY(ops);
        // The user-name box is filled after the search window opens, so this is polled rather than
        // checked once.
        QTRY_VERIFY(ops->cbb1->findText(QStringLiteral("admin")) >= 0);   // user names offered
        QVERIFY(!client_.prompts->shown.isEmpty());
        QVERIFY(client_.prompts->shown.last().text.startsWith(QStringLiteral("检索完成记录数：")));

        // A duty check to the stand-in's operator on duty, who answers by
        // himself; the stand-in records the check and the answer.
        {
            // The check window sends each command line through the main window's connection. The
            // window lives only in this block, so it is destroyed once the check has been sent.
            TfrmCheckStation check([](const QString &line) { return frmmain->SendCmd(line); });
            check.show();
            QTRY_VERIFY_WITH_TIMEOUT(check.lv1->topLevelItemCount() >= 1, 15000);
            bool found = false;
            for (int i = 0; i < check.lv1->topLevelItemCount(); ++i) {
                // Ticks every listed entry whose first column is zhiban01. The test fails if no
                // such entry is listed.
                if (check.lv1->topLevelItem(i)->text(0) == QLatin1String("zhiban01")) {
                    check.lv1->topLevelItem(i)->setCheckState(0, Qt::Checked);
                    found = true;
                }
            }
            QVERIFY(found);
            check.mmo1->setPlainText(QStringLiteral("请上报值班人员姓名以及电话"));
            check.btn1Click();
        }
        // The answer cell of the newest recorded row is filled only once the operator on duty has
        // replied. Polling it up to 15 s makes sure the stored list is complete before it is
        // compared.
        QTRY_VERIFY_WITH_TIMEOUT(!recordedDutyAnswers().isEmpty() && !recordedDutyAnswers().last().at(4).isEmpty(),
                                 15000);
        const QList<QStringList> recorded = recordedDutyAnswers();

        frmmain->action(QStringLiteral("N79"))->trigger();
        // Held in a QPointer so that a window deleted on close reads as null instead of dangling.
        QPointer<TfrmUserlogQuery> duty = frmUserlogQuery;
        QVERIFY(duty);
        QVERIFY(duty->carksq1->count() > 0);   // the companies offered
        // An empty edit text asks for every company. The duty address then carries no company
        // field, as the QUSERONLINE case in tst_statsqueries shows.
        duty->carksq1->setEditText(QString()); // every company
        duty->dtp1->setDate(QDate::currentDate().addDays(-7));
        duty->dtp3->setDate(QDate::currentDate());
        QSignalSpy done(duty.data(), &TfrmUserlogQuery::searchFinished);
        duty->btnquery1->click();
        // Passes either on a signal that arrives within 30 s or on one already emitted during the
        // click. The first argument of the first signal must be true.
        QVERIFY(done.wait(30000) || !done.isEmpty());
        QVERIFY(done.first().at(0).toBool());
        // Row 0 of the grid holds the captions, and its fifth caption names the answer column.
        // That is why the data rows are read from row 1 on.
        QCOMPARE(duty->StringGrid1->item(0, 4)->text(), QStringLiteral("应答内容"));
        // Row by row, the answers recorded, the operator on duty's among them.
        QList<QStringList> shown;
        for (int r = 1; r < duty->StringGrid1->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < 5; ++c)
                cells << (duty->StringGrid1->item(r, c) ? duty->StringGrid1->item(r, c)->text() : QString());
            shown << cells;
        }
        // The grid must list exactly the stored rows, in the same order and with the same five
        // cells.
        QCOMPARE(shown, recorded);
        QCOMPARE(shown.last().at(1), QStringLiteral("查岗"));
        QCOMPARE(shown.last().at(4), QStringLiteral("王值班在岗，电话：0371-66668888"));
        duty->close();
    }

    // The operation log tests its period on the date boxes alone: the time
    // boxes neither lengthen the period past a month nor put the end before
    // the start.
    void operationLogPeriodOnDates_data()
    {
        // Each row gives a start date daysBack before today, the two time boxes, and the expected
        // refusal. An empty refusal means the search must run.
        QTest::addColumn<int>("daysBack");
        QTest::addColumn<QTime>("startTime");
        QTest::addColumn<QTime>("endTime");
        QTest::addColumn<QString>("refusal");
        // Dates 31 days apart are accepted even with the later end time. Dates 32 days apart are
        // refused even though the earlier end time would make the span shorter. A daysBack of -1
        // puts the start date on tomorrow, after the end date.
        QTest::newRow("31 days and an hour") << 31 << QTime(8, 0) << QTime(9, 0) << QString();
        QTest::newRow("one day, end time earlier") << 0 << QTime(9, 0) << QTime(8, 0) << QString();
        QTest::newRow("32 days") << 32 << QTime(9, 0) << QTime(8, 0) << QStringLiteral("抱歉！最多可查询一个月报警数据！");
        QTest::newRow("end date before the start") << -1 << QTime(8, 0) << QTime(9, 0)
                                                   << QStringLiteral("抱歉！结束时间不能小于开始时间！");
    }
    void operationLogPeriodOnDates()
    {
        QFETCH(int, daysBack);
        QFETCH(QTime, startTime);
        QFETCH(QTime, endTime);
        QFETCH(QString, refusal);
        frmmain->action(QStringLiteral("N74"))->trigger();
        QPointer<Tfrmloginfoqy> w = frmloginfoqy;
        QVERIFY(w);
        const QDate today = QDate::currentDate();
        w->dtp1->setDate(today.addDays(-daysBack));
        w->dtp2->setTime(startTime);
        w->dtp3->setDate(today);
        w->dtp4->setTime(endTime);
        client_.prompts->shown.clear();
        QSignalSpy done(w.data(), &TQueryWindow::searchFinished);
        w->btn1->click();
        // An accepted period gives exactly one prompt, the record-count text. A refused one gives
        // only the refusal text and no searchFinished at all, so no search was started.
        if (refusal.isEmpty()) {
            QVERIFY(done.wait(60000) || !done.isEmpty());
            QVERIFY(done.first().at(0).toBool());
            QCOMPARE(client_.prompts->shown.size(), 1);
            QVERIFY(client_.prompts->shown.first().text.startsWith(QStringLiteral("检索完成记录数：")));
        } else {
            QCOMPARE(client_.prompts->texts(), QStringList{refusal});
            QVERIFY(done.isEmpty());
        }
        w->close();
    }

    void onlineAndOffline()
    {
        // One day back must list at least ten vehicles, and the mileage cell in column 4 must
        // carry the kilometre unit.
        auto *online = search("N91", frmonlineinfoqy, 1);
        QVERIFY(online);
        QVERIFY(online->model()->rowCount() >= 10);
        QVERIFY(online->model()->cellText(0, 4).endsWith(QStringLiteral("公里")));
        auto *offline = search("N90", frmuplineinfoqy, 7);
        QVERIFY(offline);
        QVERIFY(offline->model()->rowCount() > 0);
    }

    void signalStates()
    {
        auto *byCompany = search("N98", frmcarStates, 1);
        QVERIFY(byCompany);
        QVERIFY(byCompany->model()->rowCount() >= 10);
        // The plate in the first by-company row picks the vehicle for the per-car search, so both
        // windows query the same vehicle.
        const QString plate = byCompany->model()->cellText(0, 1);
        // prepare runs after the dates are set and before the click. Here it checks that plates
        // were offered and selects one.
        auto *byCar = search<TfrmcarStatesCar>("N62", frmcarStatesCar, 1, [&](TfrmcarStatesCar *w) {
            QVERIFY(w->carksq1->count() > 5);   // plates offered
            w->carksq1->setCurrentText(plate);
        });
        QVERIFY(byCar);
        QVERIFY(byCar->model()->rowCount() > 0);
        const QString low = byCar->model()->cellText(0, 3);
        // The per-car window shows this signal column as on/off text, not as the raw value.
        QVERIFY(low == QStringLiteral("开") || low == QStringLiteral("关"));
    }

    void fuelAlarmsMileage()
    {
        auto *fuel = search("N70", frmoilinfoqy, 7);
        QVERIFY(fuel);
        QVERIFY(fuel->model()->rowCount() > 0);
        // The alarm type is chosen before the click. The first row then repeats that type in
        // column 3 and shows its duration in minutes in column 6.
        auto *alarms = search<Tfrmalarmtimelen>("N95", frmalarmtimelen, 7, [](Tfrmalarmtimelen *w) {
            w->cbb1->setCurrentText(QStringLiteral("超速报警"));
        });
        QVERIFY(alarms);
        QVERIFY(alarms->model()->rowCount() > 0);
        QCOMPARE(alarms->model()->cellText(0, 3), QStringLiteral("超速报警"));
        QVERIFY(alarms->model()->cellText(0, 6).contains(QStringLiteral("分")));
        auto *mileage = search("N96", frmmileageday, 7);
        QVERIFY(mileage);
        QVERIFY(mileage->model()->rowCount() > 0);
        QVERIFY(mileage->model()->cellText(0, 4).endsWith(QStringLiteral("公里")));
        // A period of 32 days is refused and the rows stay.
        const int rows = mileage->model()->rowCount();
        // The refusal is checked right after click() with no waiting. The prompt must appear
        // during the click, and the earlier rows must remain because no search ran.
        client_.prompts->shown.clear();
        mileage->dtp1->setDate(QDate::currentDate().addDays(-32));
        mileage->btn1->click();
        QCOMPARE(client_.prompts->shown.size(), 1);
        QCOMPARE(client_.prompts->shown.first().text, QStringLiteral("抱歉！最多可查询一个月数据！"));
        QCOMPARE(mileage->model()->rowCount(), rows);
    }
};

int main(int argc, char **argv)
{
    RegisterPageSchemes();
    QApplication app(argc, argv);
    TstStatsE2E t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_stats_e2e.moc"
