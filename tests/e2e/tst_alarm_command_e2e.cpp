// The client against the stand-in service on loopback: an alarm the service
// raises reaches the alarm window, releasing it there sends the release
// lines that clear it in the service, and terminal commands sent from the
// main window come back answered in the operator log.

#include "app/startup.h"
#include "common/config.h"
#include "common/globals.h"
#include "common/http.h"
#include "common/services.h"
#include "connection/dataconnection.h"
#include "connection/rgps.h"
#include "connection/vehiclestore.h"
#include "monitor/frmalarminfo.h"
#include "shell/frmmain.h"
#include "shell/logincontroller.h"
#include "support/fakeservices.h"
#include "support/standinclient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTreeView>
#include <QtTest>

class TestAlarmCommandE2E : public QObject {
    Q_OBJECT
    StandInClient client_;
    StandInProcess &standin_ = client_.standin;
    std::shared_ptr<FakePrompts> &prompts_ = client_.prompts;

    VehicleStore *store() const { return frmmain->Store; }
    RGps *rowOf(const QString &tid) const { return store()->Row(store()->RowOfTerminal(tid)); }
    // A vehicle the test has not used yet; with cameras when asked.
    QString pickVehicle(bool withCamera)
    {
        for (int i = 0; i < store()->RowCount(); ++i) {
            const RGps *r = store()->Row(i);
            if (used_.contains(r->TerminalId) || (withCamera && r->CameraCount <= 0))
                continue;
            used_.insert(r->TerminalId);
            return r->TerminalId;
        }
        return {};
    }
    QSet<QString> used_;
    // The terminal's rows of the alarm the test raises ("手动报警"); a
    // speeding vehicle may add rows of its own.
    QList<RGps *> alarmRows(const QString &tid) const
    {
        QList<RGps *> out;
        if (!frmalarminfo)
            return out;
        for (int i = 0; i < frmalarminfo->Model()->rowCount(); ++i)
            if (RGps *r = frmalarminfo->Model()->Row(i); r->TerminalId == tid && r->AlarmText == QStringLiteral("手动报警"))
                out << r;
        return out;
    }
    QString log() const { return frmmain->mmoinfo->toPlainText(); }
    bool activeAlarm(const QString &tid) const
    {
        return standin_.control(QStringLiteral("op=alarms")).contains(tid + QLatin1Char(','));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // One row per alarm report.
        QVERIFY2(client_.start({}, [] { WriteConfig("alarminfoadd", "0"); }), qPrintable(client_.error));

        QVERIFY(client_.loginAsAdmin());
        QTRY_VERIFY_WITH_TIMEOUT(store()->RowCount() > 10, 15000);
    }
    void cleanupTestCase() { client_.stop(); }

    void raisedAlarmReachesTheWindowAndSingleReleaseClearsIt()
    {
        const QString tid = pickVehicle(false);
        QVERIFY(!tid.isEmpty());
        QCOMPARE(standin_.control(QStringLiteral("op=alarm&tid=%1&text=%2")
                                      .arg(tid, QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("手动报警"))))),
                 QStringLiteral("ok"));
        QTRY_VERIFY_WITH_TIMEOUT(!alarmRows(tid).isEmpty(), 15000);
        RGps *row = alarmRows(tid).first();
        QCOMPARE(row->PlateNo, rowOf(tid)->PlateNo);
        QVERIFY(activeAlarm(tid));

        const qint64 since = standin_.lastReceivedId();
        frmalarminfo->SetFocusedRow(row);
        frmalarminfo->sptbxtm33Click(); // "单车解除"
        QVERIFY(TAlarmListModel::IsReleased(*row));
        QVERIFY(frmalarminfo->Model()->cellText(frmalarminfo->Model()->RowOf(row), TAlarmListModel::ColAlarm)
                    .endsWith(QStringLiteral("_已解除")));
        QVERIFY(log().contains(QStringLiteral("车辆 ") + row->PlateNo + QStringLiteral(" 发送解除报警成功")));
        // Both release lines reach the service, which clears the alarm and
        // answers the first of them.
        QTRY_VERIFY_WITH_TIMEOUT(standin_.receivedSince(since).contains(QStringLiteral("CS_CONFIRMALARM ") + tid), 10000);
        const QStringList lines = standin_.receivedSince(since);
        QVERIFY(lines.indexOf(QStringLiteral("CS_CANCELALARM ") + tid)
                < lines.indexOf(QStringLiteral("CS_CONFIRMALARM ") + tid));
        QVERIFY(!activeAlarm(tid));
        QTRY_VERIFY_WITH_TIMEOUT(log().contains(QStringLiteral("车辆：") + row->PlateNo
                                                + QStringLiteral(";报警已解除：手动报警")),
                                 10000);
        // The next report no longer carries the alarm.
        QVERIFY(!standin_.control(QStringLiteral("op=report&tid=") + tid).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(rowOf(tid)->AlarmText != QStringLiteral("手动报警"), 10000);
    }

    void releaseAllSendsEveryTerminalOnce()
    {
        const QString a = pickVehicle(false);
        const QString b = pickVehicle(false);
        QVERIFY(!a.isEmpty() && !b.isEmpty());
        frmalarminfo->ClearAllClick();
        for (const QString &tid : {a, b}) {
            QCOMPARE(standin_.control(QStringLiteral("op=alarm&tid=") + tid), QStringLiteral("ok")); // "手动报警"
            QTRY_VERIFY_WITH_TIMEOUT(!alarmRows(tid).isEmpty(), 15000);
        }
        // A second report of the same alarm adds a row for the same terminal.
        QVERIFY(!standin_.control(QStringLiteral("op=report&tid=") + a).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(alarmRows(a).size() >= 2, 15000);

        const qint64 since = standin_.lastReceivedId();
        frmalarminfo->sptbxtm32Click(); // "全部解除"
        for (const QString &tid : {a, b})
            for (RGps *r : alarmRows(tid))
                QVERIFY(TAlarmListModel::IsReleased(*r));
        QTRY_VERIFY_WITH_TIMEOUT(!activeAlarm(a) && !activeAlarm(b), 10000);
        const auto sent = client_.commandsSentSince(since);
        QVERIFY(sent);
        const QStringList &lines = *sent;
        QCOMPARE(lines.count(QStringLiteral("CS_CANCELALARM ") + a), 1);
        QCOMPARE(lines.count(QStringLiteral("CS_CONFIRMALARM ") + a), 1);
        QCOMPARE(lines.count(QStringLiteral("CS_CANCELALARM ") + b), 1);
        QCOMPARE(lines.count(QStringLiteral("CS_CONFIRMALARM ") + b), 1);
    }

    void commandsAreAnsweredInTheOperatorLog()
    {
        const QString tid = pickVehicle(true);
        QVERIFY2(!tid.isEmpty(), "no vehicle with a camera");
        RGps *row = rowOf(tid);
        const QString plate = row->PlateNo;
        frmmain->focusedRow = [this, tid] { return rowOf(tid); };
        auto restore = qScopeGuard([] { frmmain->focusedRow = nullptr; });

        // A photograph of the focused row: confirmed, sent, logged, answered.
        prompts_->shown.clear();
        QVERIFY(frmmain->Commands->Run(QStringLiteral("bsSkinSpeedButton7Click")));
        QVERIFY(prompts_->texts().value(0).endsWith(QStringLiteral("执行拍照操作吗？")));
        QVERIFY(log().contains(QStringLiteral("车辆:") + plate + QStringLiteral(",拍照命令发送成功")));
        QTRY_VERIFY_WITH_TIMEOUT(log().contains(QStringLiteral("车辆：") + plate + QStringLiteral(";第1路摄像头拍照成功")),
                                 10000);

        // A plain command line straight through SendCmd.
        QVERIFY(frmmain->SendCmd(QStringLiteral("CS_CLOSESMS ") + tid));
        QTRY_VERIFY_WITH_TIMEOUT(log().contains(QStringLiteral("车辆：") + plate + QStringLiteral(";短信功能已关闭")),
                                 10000);

        // The parameter query is answered with the terminal's parameters.
        QVERIFY(frmmain->Commands->Run(QStringLiteral("N94Click")));
        QTRY_VERIFY_WITH_TIMEOUT(log().contains(tid + QStringLiteral(",0001=30;")), 10000);
        QVERIFY(!frmmain->Connection->Session().ParamQueryPending);

        // A line for a terminal the service does not know gets its refusal.
        QVERIFY(frmmain->SendCmd(QStringLiteral("CS_OPENSMS 00000000000")));
        QTRY_VERIFY_WITH_TIMEOUT(log().contains(QStringLiteral("终端不存在：00000000000")), 10000);
    }

    // The control menu's terminal commands and the context menu's fifth
    // camera, over the vehicle list: the focused row's terminal answers.
    void controlMenuCommandsAreAnswered()
    {
        const QString tid = pickVehicle(true);
        QVERIFY2(!tid.isEmpty(), "no vehicle with a camera");
        const QString plate = rowOf(tid)->PlateNo;
        frmmain->focusedRow = [this, tid] { return rowOf(tid); };
        auto restore = qScopeGuard([] { frmmain->focusedRow = nullptr; });
        Q_EMIT frmmain->gpslistview->customContextMenuRequested(QPoint(1, 1));
        frmmain->bsSkinPopupMenu3->hide();
        const auto answered = [this, &plate](const QString &text) {
            return log().contains(QStringLiteral("车辆：") + plate + QLatin1Char(';') + text);
        };

        prompts_->inputs.push_back(QStringLiteral("45"));
        frmmain->action(QStringLiteral("N10"))->trigger(); // "设置定时回传间隔"
        QTRY_VERIFY_WITH_TIMEOUT(answered(QStringLiteral("定时回传间隔已设置为45秒")), 10000);
        frmmain->action(QStringLiteral("UDP1"))->trigger(); // "关闭UDP"
        QTRY_VERIFY_WITH_TIMEOUT(answered(QStringLiteral("UDP通道已关闭")), 10000);
        prompts_->inputs.push_back(g::LoginPassword);
        frmmain->action(QStringLiteral("N24"))->trigger(); // "恢复油电"
        QTRY_VERIFY_WITH_TIMEOUT(answered(QStringLiteral("恢复油电指令已执行")), 10000);

        // "5路摄像头": taken, or refused by a terminal with fewer cameras.
        const int cameras = rowOf(tid)->CameraCount;
        const int refusals = log().count(QStringLiteral("图片回传错误"));
        frmmain->action(QStringLiteral("N510"))->trigger();
        if (cameras >= 5)
            QTRY_VERIFY_WITH_TIMEOUT(answered(QStringLiteral("第5路摄像头拍照成功")), 10000);
        else
            QTRY_VERIFY_WITH_TIMEOUT(log().count(QStringLiteral("图片回传错误")) > refusals, 10000);
        QVERIFY(prompts_->inputs.empty());
    }
};

QTEST_MAIN(TestAlarmCommandE2E)
#include "tst_alarm_command_e2e.moc"
