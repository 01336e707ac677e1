// The whole client against the stand-in, its queries and record saves held
// by a proxy and the data server's lines by another: what ending a login
// session (a switch of user, a log-off, the end of the program) or reloading
// the list does to a save still waiting for its answer, and to an editor
// whose changes the operator keeps.

#include "common/globals.h"
#include "connection/rgps.h"
#include "connection/vehiclestore.h"
#include "common/config.h"
#include "records/editors/frmcarinfo.h"
#include "records/editors/frmcompanyinfo.h"
#include "records/editors/recordshooks.h"
#include "widgets/windowopeners.h"
#include "shell/frmmain.h"
#include "shell/logincontroller.h"
#include "support/faultyproxy.h"
#include "support/lineproxy.h"
#include "support/standinclient.h"

#include <QAction>
#include <QLineEdit>
#include <QSignalSpy>
#include <QtTest>

namespace {

// The program's log lines, for the one that says a dropped answer came.
QStringList logged;
QtMessageHandler previousHandler = nullptr;

void keepLogLine(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    logged << text;
    if (previousHandler)
        previousHandler(type, context, text);
}

} // namespace

class TestSessionEndE2E : public QObject {
    Q_OBJECT
    StandInClient client_;
    std::unique_ptr<FaultyProxy> proxy_;
    std::unique_ptr<LineProxy> lines_;

    static bool waitFor(QSignalSpy &spy) { return spy.count() > 0 || spy.wait(15000); }
    VehicleStore *store() const { return frmmain->Store; }
    QStringList texts() const { return client_.prompts->texts(); }

    // The first vehicle of a company in the tree.
    const TGroupNode *firstVehicleOf(const char *companyId) const
    {
        const TGroupNode *company = store()->CompanyNode(companyId);
        if (!company)
            return nullptr;
        for (const TGroupNode *n : company->Children)
            if (!n->Data.IsGroup)
                return n;
        return nullptr;
    }
    // The first vehicle of 西部运输有限公司.
    const TGroupNode *westernVehicle() const { return firstVehicleOf("8"); }
    // The vehicle's editor, loaded, with its plate changed.
    Tfrmcarinfo *changedEditor(const TGroupNode *vehicle, const QString &added = QStringLiteral("S"))
    {
        Tfrmcarinfo *w = records::OpenCarInfo(vehicle->Data.NodeId, false);
        if (!w)
            return nullptr;
        QSignalSpy loaded(w, &Tfrmcarinfo::loaded);
        if (!waitFor(loaded))
            return nullptr;
        w->edit("edt1")->setText(vehicle->Data.NodeText + added);
        return w;
    }
    // The company's editor, loaded, with its name changed.
    Tfrmcompanyinfo *changedCompanyEditor(const char *companyId, const QString &added)
    {
        const TGroupNode *company = store()->CompanyNode(companyId);
        Tfrmcompanyinfo *w = company ? records::OpenCompanyInfo(QLatin1String(companyId)) : nullptr;
        if (!w)
            return nullptr;
        QSignalSpy loaded(w, &Tfrmcompanyinfo::loaded);
        if (!waitFor(loaded))
            return nullptr;
        w->edt1->setText(company->Data.NodeText + added);
        return w;
    }
    // The position requests among the lines the service received.
    std::optional<QStringList> positionRequestsSince(qint64 since)
    {
        const std::optional<QStringList> sent = client_.commandsSentSince(since);
        if (!sent)
            return std::nullopt;
        return sent->filter(QStringLiteral("CS_GETDISTANCE"));
    }
    bool loginAgain(const QString &user, const QString &password, const char *company)
    {
        if (!client_.login(user, password))
            return false;
        // Record saves go through the proxy (a later setting wins).
        g::ServerSettings.add(QStringLiteral("updata"),
                              QStringLiteral("http://127.0.0.1:%1/dbserver/updata").arg(proxy_->port()));
        // The companies come before their vehicles: wait for one of the company's own.
        return QTest::qWaitFor([&] { return firstVehicleOf(company) != nullptr; }, 20000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        previousHandler = qInstallMessageHandler(keepLogLine);
        // Queries and data lines go through the proxies.
        QVERIFY2(client_.start({},
                               [this] {
                                   proxy_ = std::make_unique<FaultyProxy>(client_.standin.httpPort);
                                   lines_ = std::make_unique<LineProxy>(client_.standin.dataPort);
                                   WriteConfig("dbserverport", QString::number(proxy_->port()));
                                   WriteConfig("serverport", QString::number(lines_->port()));
                               }),
                 qPrintable(client_.error));
        QVERIFY(loginAgain("admin", "123456", "8"));
    }
    void cleanupTestCase()
    {
        client_.stop();
        qInstallMessageHandler(previousHandler);
    }
    void init()
    {
        client_.prompts->shown.clear();
        client_.prompts->answers.clear();
        proxy_->match = "/updata";
        proxy_->fault = FaultyProxy::Fault::None;
    }

    // Ending the session asks an editor before its changes are lost, and
    // every other window waits for its word: 否 keeps them all (the track
    // window, the query windows) as they are, and the session.
    void endingRefusedByAnEditorKeepsEveryWindow_data()
    {
        QTest::addColumn<QString>("ending"); // the menu or tool-bar item
        QTest::addColumn<QStringList>("asked");
        const QString editor = QStringLiteral("信息已修改，尚未保存，确定要放弃修改并关闭吗？");
        QTest::newRow("切换用户") << "bsSkinSpeedButton20" << QStringList{editor};
        QTest::newRow("注销") << "N5" << QStringList{editor};
        QTest::newRow("quit") << "" << QStringList{QStringLiteral("确定退出系统吗？"), editor};
    }
    void endingRefusedByAnEditorKeepsEveryWindow()
    {
        QFETCH(QString, ending);
        QFETCH(QStringList, asked);
        const TGroupNode *vehicle = westernVehicle();
        QVERIFY(vehicle);
        const QString plate = vehicle->Data.NodeText;
        QList<QPointer<QWidget>> others;
        for (TWindowKind kind : {TWindowKind::TrackPlayback, TWindowKind::MileageQuery, TWindowKind::AlarmQuery}) {
            QWidget *other = frmmain->Windows->OpenKind(kind);
            QVERIFY(other);
            QTRY_VERIFY(other->isVisible());
            others << other;
        }
        QPointer<Tfrmcarinfo> w(changedEditor(vehicle));
        QVERIFY(w);
        client_.prompts->answers = {svc::Answer::Ok, svc::Answer::No};
        if (ending.isEmpty()) {
            QVERIFY(!frmmain->close());
        } else {
            client_.prompts->answers.pop_front();
            frmmain->action(ending)->trigger();
        }
        QCOMPARE(texts(), asked);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(w);
        QVERIFY(w->isVisible());
        QCOMPARE(w->edit("edt1")->text(), plate + QStringLiteral("S"));
        for (const QPointer<QWidget> &other : others) {
            QVERIFY(other);
            QVERIFY2(other->isVisible(), qPrintable(other->objectName()));
        }
        QCOMPARE(g::LoginUser, QStringLiteral("admin"));
        QVERIFY(frmmain->isVisible());
        QVERIFY(store()->CompanyNode("8"));
        client_.prompts->answers.clear();
        w->close(); // 是: the changes go
        QTRY_VERIFY(w.isNull());
        for (const QPointer<QWidget> &other : others)
            if (other)
                other->close();
    }

    // Ending the session while a save waits names it in the question, in
    // the words of the item chosen; 否 (取消) keeps the session, and the
    // answer is told when it comes.
    void endingWhileASaveWaitsAsks_data()
    {
        QTest::addColumn<QString>("ending"); // the menu or tool-bar item
        QTest::addColumn<QString>("asked");
        QTest::newRow("切换用户") << "bsSkinSpeedButton20"
                              << "还有信息正在保存，尚未得到服务器的答复，确定要切换用户吗？";
        QTest::newRow("注销") << "N5" << "还有信息正在保存，尚未得到服务器的答复，确定要注销吗？";
        QTest::newRow("quit") << "" << "还有信息正在保存，尚未得到服务器的答复，确定退出系统吗？";
    }
    void endingWhileASaveWaitsAsks()
    {
        QFETCH(QString, ending);
        QFETCH(QString, asked);
        const TGroupNode *vehicle = westernVehicle();
        QVERIFY(vehicle);
        const QString plate = vehicle->Data.NodeText;
        QPointer<Tfrmcarinfo> w(changedEditor(vehicle));
        QVERIFY(w);
        proxy_->fault = FaultyProxy::Fault::Hold;
        w->tbxtm1Click();
        QTRY_COMPARE(proxy_->held(), 1);
        if (ending.isEmpty()) {
            client_.prompts->answers.push_back(svc::Answer::Cancel);
            QVERIFY(!frmmain->close());
        } else {
            client_.prompts->answers.push_back(svc::Answer::No);
            frmmain->action(ending)->trigger();
        }
        QCOMPARE(texts(), QStringList{asked});
        QVERIFY(frmmain->isVisible());
        QCOMPARE(g::LoginUser, QStringLiteral("admin"));
        QSignalSpy saved(w.data(), &Tfrmcarinfo::saveFinished);
        proxy_->fault = FaultyProxy::Fault::None;
        proxy_->release();
        QVERIFY(waitFor(saved));
        QVERIFY(saved.first().first().toBool());
        QCOMPARE(texts().last(), QStringLiteral("信息保存成功"));
        // Put back for the next cases.
        w->edit("edt1")->setText(plate);
        saved.clear();
        w->tbxtm2Click();
        QVERIFY(waitFor(saved));
        QTRY_VERIFY(w.isNull());
    }

    // A save answered while 更新全部信息 reloads the list waits for the new
    // list: the emptied tree gets no node, no position is asked, and once
    // the list is in (made by the service before it stored the save), tree
    // and list show what the service holds.
    void saveAnsweredDuringAReloadWaitsForTheList_data()
    {
        QTest::addColumn<bool>("car"); // a vehicle, else its company
        QTest::newRow("vehicle") << true;
        QTest::newRow("company") << false;
    }
    void saveAnsweredDuringAReloadWaitsForTheList()
    {
        QFETCH(bool, car);
        const TGroupNode *vehicle = westernVehicle();
        QVERIFY(vehicle);
        const QString vehicleId = vehicle->Data.NodeId, terminal = vehicle->Data.TerminalId;
        const QString name = car ? vehicle->Data.NodeText : store()->CompanyNode("8")->Data.NodeText;
        QPointer<QWidget> w = car ? static_cast<QWidget *>(changedEditor(vehicle, QStringLiteral("R")))
                                  : changedCompanyEditor("8", QStringLiteral("R"));
        QVERIFY(w);
        const auto save = [&w, car](bool close) {
            auto *v = qobject_cast<Tfrmcarinfo *>(w.data());
            auto *c = qobject_cast<Tfrmcompanyinfo *>(w.data());
            close ? (car ? v->tbxtm2Click() : c->tbxtm2Click()) : (car ? v->tbxtm1Click() : c->tbxtm1Click());
        };
        QSignalSpy saved(w.data(), SIGNAL(saveFinished(bool)));
        proxy_->fault = FaultyProxy::Fault::Hold;
        save(false);
        QTRY_COMPARE(proxy_->held(), 1);

        const qint64 since = client_.standin.lastReceivedId();
        lines_->hold = true;
        frmmain->action(QStringLiteral("N6"))->trigger(); // 更新全部信息
        QVERIFY(store()->TopLevelNodes().empty());
        QTRY_VERIFY_WITH_TIMEOUT(lines_->held().contains("CS_LOGINEND"), 15000);
        proxy_->fault = FaultyProxy::Fault::None;
        proxy_->release();
        QVERIFY(waitFor(saved));
        QVERIFY(saved.first().first().toBool());
        QCOMPARE(texts(), QStringList{QStringLiteral("信息保存成功")});
        QVERIFY(store()->TopLevelNodes().empty());
        QCOMPARE(store()->RowCount(), 0);
        std::optional<QStringList> asked = positionRequestsSince(since);
        QVERIFY(asked);
        QCOMPARE(*asked, QStringList());

        lines_->release();
        QTRY_VERIFY_WITH_TIMEOUT(store()->CompanyNode("8") && !store()->Reloading(), 15000);
        if (car) {
            QVERIFY(store()->VehicleNode(vehicleId));
            QCOMPARE(store()->VehicleNode(vehicleId)->Data.NodeText, name + QStringLiteral("R"));
            const RGps *row = store()->Row(store()->RowOfTerminal(terminal));
            QVERIFY(row);
            QCOMPARE(row->PlateNo, name + QStringLiteral("R"));
        } else {
            QCOMPARE(store()->CompanyNode("8")->Data.NodeText, name + QStringLiteral("R"));
        }
        asked = positionRequestsSince(since);
        QVERIFY(asked);
        QCOMPARE(*asked, QStringList());

        // Put back for the next cases.
        QVERIFY(w);
        car ? qobject_cast<Tfrmcarinfo *>(w.data())->edit("edt1")->setText(name)
            : qobject_cast<Tfrmcompanyinfo *>(w.data())->edt1->setText(name);
        saved.clear();
        save(true);
        QVERIFY(waitFor(saved));
        QTRY_VERIFY(w.isNull());
        QCOMPARE(car ? store()->VehicleNode(vehicleId)->Data.NodeText : store()->CompanyNode("8")->Data.NodeText,
                 name);
    }

    // The user's rights are asked for the login session: 注销 before they
    // come abandons the request, and the next login window is told nothing.
    void rightsRequestEndsWithTheSession()
    {
        proxy_->match = "QueryNum=Q020";
        proxy_->fault = FaultyProxy::Fault::Hold;
        frmmain->action(QStringLiteral("N5"))->trigger(); // 注销
        QVERIFY(client_.login(QStringLiteral("admin"), QStringLiteral("123456")));
        QTRY_COMPARE(proxy_->held(), 1);
        client_.prompts->shown.clear();
        frmmain->action(QStringLiteral("N5"))->trigger();
        QTRY_COMPARE(proxy_->heldOpen(), 0);
        proxy_->fault = FaultyProxy::Fault::None;
        proxy_->release(FaultyProxy::Fault::ServerError);
        QCOMPARE(texts(), QStringList());

        proxy_->match = "/updata";
        QSignalSpy rights(frmmain, &Tfrmmain::rightsApplied);
        QVERIFY(loginAgain("admin", "123456", "8"));
        QVERIFY(waitFor(rights));
        QCOMPARE(texts(), QStringList());
    }

    // A save answered after 切换用户 belongs to the administrator's session:
    // the watcher who logs in next gets no node, row or box of it.
    void saveAnsweredAfterASwitchLeavesTheNextUserAlone()
    {
        const TGroupNode *vehicle = westernVehicle();
        QVERIFY(vehicle);
        const QString vehicleId = vehicle->Data.NodeId, terminal = vehicle->Data.TerminalId;
        const QString plate = vehicle->Data.NodeText;
        QPointer<Tfrmcarinfo> w(changedEditor(vehicle));
        QVERIFY(w);
        proxy_->fault = FaultyProxy::Fault::Hold;
        w->tbxtm1Click();
        QTRY_COMPARE(proxy_->held(), 1);
        frmmain->Session->sptbxtm22Click(); // 是
        QCOMPARE(texts(), QStringList{QStringLiteral("还有信息正在保存，尚未得到服务器的答复，确定要切换用户吗？")});
        QTRY_VERIFY(w.isNull());

        QVERIFY(loginAgain("viewer", "viewer", "5"));
        QVERIFY(!store()->CompanyNode("8"));
        client_.prompts->shown.clear();
        logged.clear();
        const qint64 since = client_.standin.lastReceivedId();
        proxy_->fault = FaultyProxy::Fault::None;
        proxy_->release();
        const QString dropped = QStringLiteral("登录会话已结束，不再处理的答复：车辆“%1S”").arg(plate);
        QTRY_VERIFY_WITH_TIMEOUT(logged.contains(dropped), 15000);
        const std::optional<QStringList> asked = positionRequestsSince(since);
        QVERIFY(asked);
        QCOMPARE(*asked, QStringList());
        QVERIFY(!store()->VehicleNode(vehicleId));
        QVERIFY(!store()->TerminalNode(terminal));
        QVERIFY(!store()->CompanyNode("8"));
        QCOMPARE(texts(), QStringList());

        frmmain->Session->sptbxtm22Click();
        QVERIFY(loginAgain("admin", "123456", "8"));
    }
};

QTEST_MAIN(TestSessionEndE2E)
#include "tst_sessionend_e2e.moc"
