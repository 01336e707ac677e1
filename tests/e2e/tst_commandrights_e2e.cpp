// The client against the stand-in service on loopback: every way to a
// terminal command (main menu, tool bar, context menu, list strip, tools
// menu, alarm window) is offered and sends only when the user's right codes
// allow the command; what the user holds still works; a command line sent
// past the client's checks is refused by the service, and the client shows
// the refusal.

#include "common/commandrights.h"
#include "common/globals.h"
#include "connection/dataconnection.h"
#include "connection/rgps.h"
#include "connection/vehiclestore.h"
#include "monitor/frmalarminfo.h"
#include "shell/frmmain.h"
#include "shell/logincontroller.h"
#include "support/fakeservices.h"
#include "support/standinclient.h"
#include "widgets/dialogonce.h"

#include <QAction>
#include <QDialog>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTextBrowser>
#include <QTreeView>
#include <QtTest>

namespace {

// A dispatcher of level 2 who may take photographs and release alarms, and
// nothing else of the commands: no roll call, no dispatch text.
const QStringList DispatcherCodes = {"1000", "1003", "2000", "2011", "2025", "3000", "3003", "4003"};

// What each user is offered; every other command control stays hidden.
const QStringList ViewerOffered = {"N9", "bsSkinSpeedButton5", "bsSkinSpeedButton3"};
const QStringList DispatcherOffered = {
    "N54", "N110", "N210", "N310", "N410", "N510", "N68", "N73", "N97", "N80", "N13", "N21", "N31", "N41",
    "N17", "UDP1", "N19", "N20", "N23", "N24", "norunMenu", "bsSkinSpeedButton7", "bsSkinSpeedButton12"};

} // namespace

class TestCommandRightsE2E : public QObject {
    Q_OBJECT
    StandInClient client_;
    StandInProcess &standin_ = client_.standin;
    std::shared_ptr<FakePrompts> &prompts_ = client_.prompts;
    QStringList dialogs_; // the modal dialogs that opened, each cancelled
    QString tid_;

    VehicleStore *store() const { return frmmain->Store; }
    RGps *rowOf(const QString &tid) const { return store()->Row(store()->RowOfTerminal(tid)); }
    QString log() const { return frmmain->mmoinfo->toPlainText(); }

    bool login(const QString &user, const QString &password)
    {
        QSignalSpy rights(frmmain, &Tfrmmain::rightsApplied);
        if (!client_.login(user, password))
            return false;
        return QTest::qWaitFor([&] { return rights.count() > 0; }, 10000)
            && QTest::qWaitFor([this] { return store()->RowCount() > 0; }, 15000);
    }
    // The user's first vehicle with a camera (else the first) is the
    // focused row and the one ticked vehicle.
    void chooseVehicle()
    {
        tid_.clear();
        for (int i = 0; i < store()->RowCount(); ++i)
            if (tid_.isEmpty() || store()->Row(i)->CameraCount > 0)
                tid_ = store()->Row(i)->TerminalId;
        frmmain->focusedRow = [this] { return rowOf(tid_); };
        frmmain->tickedVehicles = [this] { return QList<RGps *>{rowOf(tid_)}; };
    }
    // The command lines the client sent since `since`, all of them at the
    // service (a line telling so when the service did not catch up).
    QStringList commandsSince(qint64 since)
    {
        return client_.commandsSentSince(since).value_or(QStringList{QStringLiteral("(the service fell behind)")});
    }
    bool shown(const QString &name) const
    {
        if (QAction *a = frmmain->action(name))
            return a->isVisible();
        auto *b = frmmain->findChild<QPushButton *>(name);
        return b && !b->isHidden();
    }
    // Uses the control as the operator would, hidden or not, with the
    // login password and a value for any prompt and every question answered
    // yes; the command lines it made the client send.
    QStringList use(const QString &name)
    {
        const qint64 since = standin_.lastReceivedId();
        prompts_->inputs = {g::LoginPassword, QStringLiteral("45"), QStringLiteral("45")};
        if (QAction *a = frmmain->action(name))
            a->trigger();
        else if (auto *b = frmmain->findChild<QPushButton *>(name))
            b->click();
        prompts_->inputs.clear();
        return commandsSince(since);
    }
    // Opens the context menu over the control, as a right click does.
    void openPopupOver(QTreeView *view)
    {
        Q_EMIT view->customContextMenuRequested(QPoint(1, 1));
        frmmain->bsSkinPopupMenu3->hide();
    }
    // An alarm row of the chosen vehicle in the alarm window.
    bool raiseAlarm()
    {
        if (standin_.control(QStringLiteral("op=alarm&tid=") + tid_) != QLatin1String("ok"))
            return false;
        return QTest::qWaitFor(
            [this] {
                if (!frmalarminfo)
                    return false;
                for (int i = 0; i < frmalarminfo->Model()->rowCount(); ++i)
                    if (frmalarminfo->Model()->Row(i)->TerminalId == tid_
                        && !TAlarmListModel::IsReleased(*frmalarminfo->Model()->Row(i)))
                        return true;
                return false;
            },
            15000);
    }
    QAction *alarmAction(const char *name) const
    {
        return frmalarminfo ? frmalarminfo->findChild<QAction *>(QLatin1String(name)) : nullptr;
    }

    // Every command control is offered exactly when expected; none of the
    // others sends anything or opens a dialog, each says why.
    // `usable` are the controls the user may use that the design hides.
    void checkWays(const QStringList &offered, const QStringList &usable = {})
    {
        chooseVehicle();
        for (QTreeView *over : {frmmain->gpslistview, frmmain->groupcarlist}) {
            openPopupOver(over);
            for (const QString &name : cmdrights::Controls())
                QVERIFY2(shown(name) == offered.contains(name), qPrintable(name));
            for (const QString &name : cmdrights::Controls()) {
                // A submenu's own item runs nothing; its items are checked.
                if (offered.contains(name) || usable.contains(name)
                    || (frmmain->action(name) && frmmain->action(name)->menu()))
                    continue;
                dialogs_.clear();
                prompts_->shown.clear();
                const QStringList sent = use(name);
                QVERIFY2(sent.isEmpty(), qPrintable(name + QLatin1Char(' ') + sent.join(QLatin1Char('|'))));
                QVERIFY2(dialogs_.isEmpty(), qPrintable(name + QLatin1Char(' ') + dialogs_.join(QLatin1Char(','))));
                QVERIFY2(prompts_->texts() == QStringList{cmdrights::Refusal},
                         qPrintable(name + QLatin1Char(' ') + prompts_->texts().join(QLatin1Char('|'))));
            }
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(client_.start({}, [] { WriteConfig("alarminfoadd", "0"); }), qPrintable(client_.error));
        SetModalRunner([this](QDialog *d) {
            dialogs_ << (d->objectName().isEmpty() ? QLatin1String(d->metaObject()->className()) : d->objectName());
            return int(QDialog::Rejected);
        });
        // The dispatcher: the watcher's password and company, level 2 and
        // its own codes.
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("rights"));
            db.setDatabaseName(client_.dir->filePath(QStringLiteral("standin.sqlite")));
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("INSERT INTO users (login, salt, password_hash, name, level, company_id)"
                                          " SELECT 'dispatcher', salt, password_hash, '调度员', 2, company_id"
                                          " FROM users WHERE login = 'viewer'")));
            const QVariant id = q.lastInsertId();
            for (const QString &code : DispatcherCodes) {
                q.prepare(QStringLiteral("INSERT INTO user_rights (user_id, code) VALUES (?, ?)"));
                q.addBindValue(id);
                q.addBindValue(code);
                QVERIFY(q.exec());
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("rights"));
    }
    void cleanupTestCase()
    {
        SetModalRunner(nullptr);
        client_.stop();
    }
    void cleanup()
    {
        frmmain->focusedRow = nullptr;
        frmmain->tickedVehicles = nullptr;
        frmmain->AskDispatchText = nullptr;
    }

    // The watcher holds roll call and no command of the context menu.
    void watcher()
    {
        QVERIFY(login(QStringLiteral("viewer"), QStringLiteral("viewer")));
        checkWays(ViewerOffered);
        QVERIFY(!shown(QStringLiteral("N18")) && !shown(QStringLiteral("N22")));

        // Roll call still works, and is answered.
        QCOMPARE(use(QStringLiteral("bsSkinSpeedButton5")), QStringList{QStringLiteral("CS_GETDISTANCE ") + tid_});
        QTRY_VERIFY_WITH_TIMEOUT(log().contains(QStringLiteral("车辆：") + rowOf(tid_)->PlateNo + QStringLiteral(";定位成功")),
                                 10000);

        // The alarm window offers no release and no dispatch text, and
        // sends neither when asked.
        QVERIFY(raiseAlarm());
        for (const char *n : {"sptbxtm32", "sptbxtm33", "N2", "N3", "SpTBXItem1"})
            QVERIFY2(alarmAction(n) && !alarmAction(n)->isVisible(), n);
        frmalarminfo->Model()->SetAllTicks(Qt::Checked);
        frmmain->AskDispatchText = [](QString &text) {
            text = QStringLiteral("请回电");
            return true;
        };
        const qint64 since = standin_.lastReceivedId();
        prompts_->shown.clear();
        frmalarminfo->sptbxtm32Click();
        frmalarminfo->SpTBXItem1Click();
        QCOMPARE(commandsSince(since), QStringList());
        QCOMPARE(prompts_->texts(), (QStringList{cmdrights::Refusal, cmdrights::Refusal}));

        // A line past the client's checks: the service refuses it and the
        // client shows the refusal.
        QVERIFY(frmmain->Connection->SendCmd(QStringLiteral("CS_CUTOFF ") + tid_ + QLatin1Char(',')));
        QTRY_VERIFY2_WITH_TIMEOUT(log().contains(QStringLiteral("车辆：") + rowOf(tid_)->PlateNo + QStringLiteral(";")
                                                 + cmdrights::Refusal),
                                  qPrintable(log().right(400)), 10000);
        QVERIFY(!log().contains(QStringLiteral("断油电指令已执行")));
        frmmain->Session->sptbxtm22Click();
        standin_.control(QStringLiteral("op=clear&tid=") + tid_);
    }

    // A dispatcher of level 2 with photographs and alarm release: those
    // work, the rest of the commands is closed.
    void dispatcher()
    {
        QVERIFY(login(QStringLiteral("dispatcher"), QStringLiteral("viewer")));
        checkWays(DispatcherOffered, {"N86", "N87"}); // "数据透传", "车辆控制"

        openPopupOver(frmmain->gpslistview);
        prompts_->shown.clear();
        QCOMPARE(use(QStringLiteral("N210")), QStringList{QStringLiteral("CS_GETPIC ") + tid_ + QStringLiteral(",1,0")});
        QCOMPARE(use(QStringLiteral("N17")), QStringList{QStringLiteral("CS_RESETCARSTATE ") + tid_});

        // The alarm window releases, and offers no dispatch text.
        QVERIFY(raiseAlarm());
        QVERIFY(alarmAction("sptbxtm32")->isVisible());
        QVERIFY(!alarmAction("SpTBXItem1")->isVisible());
        frmalarminfo->Model()->SetAllTicks(Qt::Checked);
        frmmain->AskDispatchText = [](QString &text) {
            text = QStringLiteral("请回电");
            return true;
        };
        const qint64 since = standin_.lastReceivedId();
        prompts_->shown.clear();
        frmalarminfo->SpTBXItem1Click();
        frmalarminfo->sptbxtm32Click();
        // Only release lines: a speeding vehicle may have alarm rows too.
        const QStringList sent = commandsSince(since);
        QVERIFY2(sent.contains(QStringLiteral("CS_CANCELALARM ") + tid_)
                     && sent.contains(QStringLiteral("CS_CONFIRMALARM ") + tid_),
                 qPrintable(sent.join(QLatin1Char('|')) + QLatin1Char(' ') + prompts_->texts().join(QLatin1Char('|'))
                            + QLatin1Char(' ') + log().right(300)));
        for (const QString &l : sent)
            QVERIFY2(l.startsWith(QLatin1String("CS_CANCELALARM ")) || l.startsWith(QLatin1String("CS_CONFIRMALARM ")),
                     qPrintable(l));
        QCOMPARE(prompts_->texts(), QStringList{cmdrights::Refusal});
        frmmain->Session->sptbxtm22Click();
    }
};

QTEST_MAIN(TestCommandRightsE2E)
#include "tst_commandrights_e2e.moc"
