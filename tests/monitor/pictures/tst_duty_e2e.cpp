// A duty check sent and answered against the stand-in: the stand-in's
// operator on duty answers by itself, and a check the operator sends to
// his own account arrives in the answer window and is answered from there.
// Both answers are stored in the stand-in's duty answers.

#include "common/globals.h"
#include "connection/dataconnection.h"
#include "monitor/pictures/frmcheckstation.h"
#include "shell/frmmain.h"
#include "shell/logincontroller.h"
#include "widgets/richediturl.h"
#include "support/pageeval.h"
#include "support/standinclient.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QtTest>

// Runs the duty check end to end against a server that client_ starts and logs into as admin in
// initTestCase. The check dialog sends through frmmain->SendCmd, so its lines travel over the real
// connection. Of the two ticked accounts, zhiban01 is answered by the server itself. The check to
// admin returns to this client and opens the global frmCheckStationRes, where it is answered. The
// test waits for both answers in the main window's log, then reads them back from the server's
// SQLite file with answers(); cleanupTestCase stops the server.
class TstDutyE2E : public QObject {
    Q_OBJECT
    StandInClient client_;

    // Text of the main window's info box, where returned answers are logged.
    QString log() const { return frmmain->mmoinfo->toPlainText(); }
    QStringList answers() const
    {
        QStringList out;
        {
            // The server's database is opened read-only under its own connection name, so the
            // check cannot change it.
            auto db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peek"));
            db.setDatabaseName(client_.dir->filePath(QStringLiteral("standin.sqlite")));
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            if (db.open()) {
                QSqlQuery q(db);
                // Only answered rows count, those with a time and a non-empty answer; ordered by
                // id, each comes out as login|answer.
                q.exec(QStringLiteral("SELECT login, answer FROM duty_answers WHERE answer_time IS NOT NULL "
                                      "AND answer <> '' ORDER BY id"));
                while (q.next())
                    out << q.value(0).toString() + QLatin1Char('|') + q.value(1).toString();
            }
        }
        // Called after the block has destroyed db and q; with them still alive, Qt warns that the
        // connection is still in use.
        QSqlDatabase::removeDatabase(QStringLiteral("peek"));
        return out;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A failed start reports the client's error text.
        QVERIFY2(client_.start(), qPrintable(client_.error));
        QVERIFY(client_.loginAsAdmin());
    }
    void cleanupTestCase() { client_.stop(); }

    void checkSentAndAnswered()
    {
        TfrmCheckStation d([](const QString &line) { return frmmain->SendCmd(line); });
        d.show();
        // The user list fills from the server asynchronously, so at least two online users are
        // awaited.
        QTRY_VERIFY_WITH_TIMEOUT(d.lv1->topLevelItemCount() >= 2, 15000);
        QStringList accounts;
        for (int i = 0; i < d.lv1->topLevelItemCount(); ++i) {
            accounts << d.lv1->topLevelItem(i)->text(0);
            if (accounts.last() == QLatin1String("zhiban01") || accounts.last() == QLatin1String("admin"))
                d.lv1->topLevelItem(i)->setCheckState(0, Qt::Checked);
        }
        QVERIFY(accounts.contains(QStringLiteral("zhiban01")));
        QVERIFY(accounts.contains(QStringLiteral("admin")));
        // The question carries a link, which must arrive unchanged in the answer window.
        d.mmo1->setPlainText(QStringLiteral("请上报值班人员姓名以及电话 http://example.com"));
        SaveScreenshot(&d, "duty-check-dialog");
        d.btn1Click();

        // The check to the operator's own account opens the answer window.
        QTRY_VERIFY_WITH_TIMEOUT(frmCheckStationRes && frmCheckStationRes->isVisible(), 15000);
        QCOMPARE(frmCheckStationRes->edt1->toPlainText(), QStringLiteral("请上报值班人员姓名以及电话 http://example.com"));
        QCOMPARE(frmCheckStationRes->SpinEdit1->text(), QStringLiteral("admin"));
        frmCheckStationRes->edt2->setPlainText(QStringLiteral("张三在岗，电话13800000000"));
        SaveScreenshot(frmCheckStationRes, "duty-answer-window");
        frmCheckStationRes->btn1Click();

        // Both answers come back to the asker and are stored.
        QTRY_VERIFY_WITH_TIMEOUT(log().contains(QStringLiteral("内容：王值班在岗")), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(log().contains(QStringLiteral("内容：张三在岗，电话13800000000")), 15000);
        // answers() opens the database again on every poll, so each try sees the latest rows.
        QTRY_VERIFY_WITH_TIMEOUT(answers().size() == 2, 15000);
        QVERIFY(answers().contains(QStringLiteral("admin|张三在岗，电话13800000000")));
        QVERIFY(answers().contains(QStringLiteral("zhiban01|王值班在岗，电话：0371-66668888")));
    }
};

QTEST_MAIN(TstDutyE2E)
#include "tst_duty_e2e.moc"
