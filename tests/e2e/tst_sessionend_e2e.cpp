// The whole client against the stand-in, its record saves held by a proxy:
// what ending a login session (a switch of user, the end of the program)
// does to a save still waiting for its answer, and to an editor whose
// changes the operator keeps.

#include "common/globals.h"
#include "connection/rgps.h"
#include "connection/vehiclestore.h"
#include "records/editors/frmcarinfo.h"
#include "records/editors/recordshooks.h"
#include "shell/frmmain.h"
#include "shell/logincontroller.h"
#include "support/faultyproxy.h"
#include "support/standinclient.h"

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
    Tfrmcarinfo *changedEditor(const TGroupNode *vehicle)
    {
        Tfrmcarinfo *w = records::OpenCarInfo(vehicle->Data.NodeId, false);
        if (!w)
            return nullptr;
        QSignalSpy loaded(w, &Tfrmcarinfo::loaded);
        if (!waitFor(loaded))
            return nullptr;
        w->edit("edt1")->setText(vehicle->Data.NodeText + QStringLiteral("S"));
        return w;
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
        QVERIFY2(client_.start(), qPrintable(client_.error));
        proxy_ = std::make_unique<FaultyProxy>(client_.standin.httpPort);
        proxy_->match = "/updata";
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
        proxy_->fault = FaultyProxy::Fault::None;
    }

    // 切换用户 asks before an editor's changes are lost; 否 keeps the editor
    // with its text, and the session.
    void switchRefusedByAnEditorKeepsIt()
    {
        const TGroupNode *vehicle = westernVehicle();
        QVERIFY(vehicle);
        const QString plate = vehicle->Data.NodeText;
        QPointer<Tfrmcarinfo> w(changedEditor(vehicle));
        QVERIFY(w);
        client_.prompts->answers.push_back(svc::Answer::No);
        frmmain->Session->sptbxtm22Click();
        QCOMPARE(texts(), QStringList{QStringLiteral("信息已修改，尚未保存，确定要放弃修改并关闭吗？")});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(w);
        QVERIFY(w->isVisible());
        QCOMPARE(w->edit("edt1")->text(), plate + QStringLiteral("S"));
        QCOMPARE(g::LoginUser, QStringLiteral("admin"));
        QVERIFY(frmmain->isVisible());
        QVERIFY(store()->CompanyNode("8"));
        w->close(); // 是: the changes go
        QTRY_VERIFY(w.isNull());
    }

    // Quitting while a save waits names it in the question; 取消 keeps the
    // program, and the answer is told when it comes.
    void quitWhileASaveWaitsAsks()
    {
        const TGroupNode *vehicle = westernVehicle();
        QVERIFY(vehicle);
        const QString plate = vehicle->Data.NodeText;
        QPointer<Tfrmcarinfo> w(changedEditor(vehicle));
        QVERIFY(w);
        proxy_->fault = FaultyProxy::Fault::Hold;
        w->tbxtm1Click();
        QTRY_COMPARE(proxy_->held(), 1);
        client_.prompts->answers.push_back(svc::Answer::Cancel);
        QVERIFY(!frmmain->close());
        QCOMPARE(texts(), QStringList{QStringLiteral("还有信息正在保存，尚未得到服务器的答复，确定退出系统吗？")});
        QVERIFY(frmmain->isVisible());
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
        proxy_->fault = FaultyProxy::Fault::None;
        proxy_->release();
        const QString dropped = QStringLiteral("登录会话已结束，不再处理的答复：车辆“%1S”").arg(plate);
        QTRY_VERIFY_WITH_TIMEOUT(logged.contains(dropped), 15000);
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
