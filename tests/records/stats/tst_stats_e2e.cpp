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
#include "support/standinclient.h"

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QtTest>

class TstStatsE2E : public QObject {
    Q_OBJECT
    StandInClient client_;

    // Opens the window of the menu item, sets the period and searches.
    template <typename W>
    W *search(const char *item, QPointer<W> &global, int daysBack, const std::function<void(W *)> &prepare = {})
    {
        frmmain->action(QLatin1String(item))->trigger();
        W *w = global.data();
        if (!w)
            return nullptr;
        const QDate today = QDate::currentDate();
        w->dtp1->setDate(today.addDays(-daysBack));
        if (w->dtp3)
            w->dtp3->setDate(today);
        if (prepare)
            prepare(w);
        QSignalSpy done(w, &TQueryWindow::searchFinished);
        w->btn1->click();
        if (!done.wait(60000) && done.isEmpty())
            return nullptr;
        return w;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(client_.start(), qPrintable(client_.error));
        QSignalSpy ok(frmmain, &Tfrmmain::loggedIn);
        frmmain->Session->Login("admin", "123456");
        QTRY_VERIFY_WITH_TIMEOUT(ok.count() > 0, 40000);
        QTRY_VERIFY_WITH_TIMEOUT(frmmain->Store->RowCount() > 5, 15000);
    }
    void cleanupTestCase() { client_.stop(); }

    void loginsOperationsAndDuty()
    {
        auto *logins = search("N50", frmloginuserqv, 0);
        QVERIFY(logins);
        QVERIFY(logins->model()->rowCount() >= 1);   // this login at least
        QCOMPARE(logins->model()->cellText(logins->model()->rowCount() - 1, 1), QStringLiteral("admin"));

        client_.prompts->shown.clear();
        auto *ops = search<Tfrmloginfoqy>("N74", frmloginfoqy, 7);
        QVERIFY(ops);
        QTRY_VERIFY(ops->cbb1->findText(QStringLiteral("admin")) >= 0);   // user names offered
        QVERIFY(!client_.prompts->shown.isEmpty());
        QVERIFY(client_.prompts->shown.last().text.startsWith(QStringLiteral("检索完成记录数：")));

        frmmain->action(QStringLiteral("N79"))->trigger();
        QPointer<TfrmUserlogQuery> duty = frmUserlogQuery;
        QVERIFY(duty);
        QVERIFY(duty->carksq1->count() > 0);   // the companies offered
        duty->dtp1->setDate(QDate::currentDate().addDays(-7));
        QSignalSpy done(duty.data(), &TfrmUserlogQuery::searchFinished);
        duty->btnquery1->click();
        QVERIFY(done.wait(30000) || !done.isEmpty());
        QVERIFY(done.first().at(0).toBool());
        QCOMPARE(duty->StringGrid1->item(0, 4)->text(), QStringLiteral("应答内容"));
        QVERIFY(duty->StringGrid1->rowCount() >= 2);
        duty->close();
    }

    void onlineAndOffline()
    {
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
        const QString plate = byCompany->model()->cellText(0, 1);
        auto *byCar = search<TfrmcarStatesCar>("N62", frmcarStatesCar, 1, [&](TfrmcarStatesCar *w) {
            QVERIFY(w->carksq1->count() > 5);   // plates offered
            w->carksq1->setCurrentText(plate);
        });
        QVERIFY(byCar);
        QVERIFY(byCar->model()->rowCount() > 0);
        const QString low = byCar->model()->cellText(0, 3);
        QVERIFY(low == QStringLiteral("开") || low == QStringLiteral("关"));
    }

    void fuelAlarmsMileage()
    {
        auto *fuel = search("N70", frmoilinfoqy, 7);
        QVERIFY(fuel);
        QVERIFY(fuel->model()->rowCount() > 0);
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
