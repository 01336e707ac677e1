// Terminal commands wired into the main window: every menu item and tool
// button runs its descriptor (over the vehicle list or the tree), ticked
// vehicles are named by the company tree, and the lines reach the real
// connection. The operations themselves are tested in tst_commands.

#include "common/config.h"
#include "common/des.h"
#include "common/gbk.h"
#include "common/globals.h"
#include "common/services.h"
#include "connection/dataconnection.h"
#include "connection/rgps.h"
#include "connection/vehiclestore.h"
#include "shell/frmmain.h"
#include "monitor/commands/terminalcommands.h"
#include "support/commandfixture.h"
#include "support/fakeservices.h"
#include "support/programfolder.h"

#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QPushButton>
#include <QComboBox>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTreeView>
#include <QtTest>

using namespace cmdtest;

class TestCommandWiring : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir_;
    std::shared_ptr<FakePrompts> prompts_;
    std::unique_ptr<Tfrmmain> w_;
    // A focused vehicle and two ticked vehicles under two companies.
    RGps a_ = row("T100", "豫A10001", "一公司", 0.5, 2);
    RGps b_ = row("T200", "豫B20002", "一公司", 0.0, 1);
    RGps c_ = row("T300", "豫C30003", "二公司", 0.0, 4);
    bool focused_ = true;
    bool ticked_ = true;
    bool connected_ = true;
    QStringList lines_;
    QStringList log_;
    QStringList itemRows_;

    FakePrompts &fp() { return *prompts_; }
    void script(const QStringList &inputs)
    {
        for (const QString &s : inputs)
            fp().inputs.push_back(s == QLatin1String("<cancel>") ? std::nullopt : std::optional<QString>(s));
    }
    static QString dispatchHex() { return EncryptHex(QStringLiteral("请回电")); }
    // Triggers the action, or else clicks the push button, of this name.
    bool trigger(const QString &name)
    {
        if (QAction *a = w_->action(name)) {
            a->trigger();
            return true;
        }
        if (auto *b = w_->findChild<QPushButton *>(name)) {
            b->click();
            return true;
        }
        return false;
    }
    void openPopupOver(QTreeView *view)
    {
        emit view->customContextMenuRequested(QPoint(1, 1));
        w_->bsSkinPopupMenu3->hide();
    }

private Q_SLOTS:
    void init()
    {
        prompts_ = std::make_shared<FakePrompts>();
        dir_ = FreshProgramFolder(prompts_);
        QVERIFY(dir_);
        w_ = std::make_unique<Tfrmmain>();
        // A user who may run every command.
        w_->ApplyRightCodes(cmdtest::everyCommandCode());
        w_->CheckBox1->setChecked(false); // no pop-ups
        g::LoginUser = QStringLiteral("op");
        g::LoginPassword = PW;
        focused_ = ticked_ = connected_ = true;
        lines_.clear();
        log_.clear();
        a_.Speed = 0.5;
        b_.Speed = c_.Speed = 0.0;
        w_->focusedRow = [this]() -> RGps * { return focused_ ? &a_ : nullptr; };
        w_->tickedVehicles = [this] { return ticked_ ? QList<RGps *>{&b_, &c_} : QList<RGps *>{}; };
        w_->commandSink = [this](const QString &line) {
            lines_ << line;
            return connected_;
        };
        w_->openFlowViewer = [this](const QString &plate, const QString &tid, int ch) {
            log_ << QStringLiteral("看图|%1|%2|%3").arg(plate, tid).arg(ch);
        };
        connect(w_.get(), &Tfrmmain::commandMessage, this,
                [this](const QString &t, const QString &x) { log_ << t + QLatin1Char('|') + x; });
        scriptDialogs(w_->CmdDialogs);
    }
    void cleanup()
    {
        w_.reset();
        svc::setPrompts(nullptr);
    }

    // Every item of the main window's table: the lines it sends when the
    // context menu was last opened over the tree (or never) and over the
    // vehicle list.
    void items_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<bool>("overList");
        QTest::addColumn<QStringList>("inputs");
        QTest::addColumn<QStringList>("lines");
        auto both = [](const QString &head, const QString &tail = QString()) {
            return QStringList{head + u"T200"_qs + tail, head + u"T300"_qs + tail};
        };
        const QString hex = dispatchHex();
        itemRows_.clear();
        auto add = [this](const char *item, bool overList, QStringList in, QStringList lines) {
            itemRows_ << QString::fromLatin1(item);
            QTest::newRow(qPrintable(QString::fromLatin1(item) + (overList ? u"@list"_qs : u"@tree"_qs)))
                << QString::fromLatin1(item) << overList << in << lines;
        };
        // context menu
        add("set_autotime", false, {"45"}, both("SS_GPSINTERVAL ", ",45"));
        add("set_autotime", true, {"45"}, {"SS_GPSINTERVAL T100,45"});
        add("N58", false, {}, both("CS_LIMITSPEED ", ",60,30"));
        add("N58", true, {}, {"CS_LIMITSPEED T100,60,30"});
        add("setlimit", false, {PW, "138"}, both("CS_LISTENDIALOG ", ",138"));
        add("setlimit", true, {PW, "138"}, {"CS_LISTENDIALOG T100,138"});
        add("N110", false, {}, both("CS_GETPIC ", ",0,0"));
        add("N110", true, {}, {"CS_GETPIC T100,0,0"});
        add("N210", false, {}, both("CS_GETPIC ", ",1,0"));
        add("N210", true, {}, {"CS_GETPIC T100,1,0"});
        add("N310", false, {}, both("CS_GETPIC ", ",2,0"));
        add("N310", true, {}, {"CS_GETPIC T100,2,0"});
        add("N410", false, {}, both("CS_GETPIC ", ",3,0"));
        add("N410", true, {}, {"CS_GETPIC T100,3,0"});
        add("N510", false, {}, both("CS_GETPIC ", ",4,0"));
        add("N510", true, {}, {"CS_GETPIC T100,4,0"});
        add("N68", false, {}, both("CS_GETPIC ", ",5,0"));
        add("N68", true, {}, {"CS_GETPIC T100,5,0"});
        add("N53", false, {}, both("CS_GPRSMSG ", "," + hex));
        add("N53", true, {}, {"CS_GPRSMSG T100," + hex});
        add("N73", false, {}, both("CS_CANCELALARM "));
        add("N73", true, {}, {"CS_CANCELALARM T100"});
        add("N94", false, {}, {"CS_QUERYPAR T100"});
        add("N80", false, {}, both("CS_UPDATESERVER ", ",10.0.0.9,7002"));
        add("N86", false, {"EE,FD1F00FE"}, both("CS_8900 ", ",EE,FD1F00FE"));
        add("N87", false, {}, both("CS_FPZKZ ", ",2,3"));
        add("N97", true, {}, {u"CS_READGPS T100,130,豫A10001,LVIN123,1"_qs});
        // main menu: the ticked vehicles wherever the context menu was opened;
        // "拍照2" .. "拍照4" skip T200, which has one camera
        add("N9", false, {}, both("CS_GETDISTANCE "));
        add("N9", true, {}, both("CS_GETDISTANCE "));
        add("N13", false, {}, both("CS_GETPIC ", ",0,0"));
        add("N21", false, {}, {"CS_GETPIC T300,1,0"});
        add("N31", true, {}, {"CS_GETPIC T300,2,0"});
        add("N41", false, {}, {"CS_GETPIC T300,3,0"});
        add("N17", false, {}, both("CS_RESETCARSTATE "));
        add("N19", false, {}, both("CS_CLOSESMS "));
        add("N19", true, {}, {"CS_CLOSESMS T100"});
        add("N20", true, {}, both("CS_OPENSMS "));
        // main menu: like "关闭短信", over the list the focused row, else the
        // ticked vehicles
        add("N10", false, {"45"}, both("SS_GPSINTERVAL ", ",45"));
        add("N10", true, {"45"}, {"SS_GPSINTERVAL T100,45"});
        add("N15", false, {}, both("CS_LIMITSPEED ", ",60,30"));
        add("N15", true, {}, {"CS_LIMITSPEED T100,60,30"});
        add("N11", false, {}, both("CS_GPRSMSG ", "," + hex));
        add("N11", true, {}, {"CS_GPRSMSG T100," + hex});
        add("N16", false, {PW, "138"}, both("CS_LISTENDIALOG ", ",138"));
        add("N16", true, {PW, "138"}, {"CS_LISTENDIALOG T100,138"});
        add("UDP1", false, {}, both("CS_CLOSEUDP "));
        add("UDP1", true, {}, {"CS_CLOSEUDP T100"});
        add("N23", false, {PW}, both("CS_CUTOFF ", ","));
        add("N23", true, {PW}, {"CS_CUTOFF T100,"});
        add("N24", false, {PW}, both("CS_RECVPOWER ", ","));
        add("N24", true, {PW}, {"CS_RECVPOWER T100,"});
        // tool bars: the focused row
        add("bsSkinSpeedButton5", false, {}, {"CS_GETDISTANCE T100"});
        add("bsSkinSpeedButton3", false, {}, {"CS_GETDISTANCE T100"});
        add("bsSkinSpeedButton7", false, {}, {"CS_GETPIC T100,0,<box>"});
        add("bsSkinSpeedButton12", true, {}, {"CS_GETPIC T100,0,<box>"});
        add("bsSkinSpeedButton8", false, {}, {"CS_GPRSMSG T100," + hex});
        add("bsSkinSpeedButton10", false, {}, {"CS_CANCELALARM T100"}); // no CS_CONFIRMALARM
        add("bsSkinSpeedButton11", false, {PW, "138"}, {"CS_LISTENDIALOG T100,138"});
    }
    void items()
    {
        QFETCH(QString, item);
        QFETCH(bool, overList);
        QFETCH(QStringList, inputs);
        QFETCH(QStringList, lines);
        if (overList)
            openPopupOver(w_->gpslistview);
        else
            openPopupOver(w_->groupcarlist);
        lines.replaceInStrings(u"<box>"_qs, QString::number(std::max(w_->picsize1->currentIndex(), 0)));
        script(inputs);
        QVERIFY(trigger(item));
        QCOMPARE(lines_, lines);
        QVERIFY(fp().inputs.empty());
    }
    // Every item of the table has its row above, names an item of the
    // window and operations that exist.
    void everyItemIsInTheTable()
    {
        if (itemRows_.isEmpty())
            QSKIP("run together with items()");
        QStringList items;
        for (const Tfrmmain::TCommandItem &i : Tfrmmain::terminalCommandItems()) {
            items << i.item;
            QVERIFY2(w_->action(i.item) || w_->findChild<QPushButton *>(i.item), qPrintable(i.item));
            QVERIFY2(cmd::find(i.overList) && cmd::find(i.otherwise), qPrintable(i.item));
        }
        items.sort();
        items.removeDuplicates();
        QStringList rows = itemRows_;
        rows.sort();
        rows.removeDuplicates();
        QCOMPARE(rows, items);
    }

    // Every control that starts a command, and every command word the
    // operations send, has its codes in the rights table.
    void everyCommandHasItsRights()
    {
        QStringList controls = {"btn3", "N76", "N77", "N78", "N88", "N92"};
        for (const Tfrmmain::TCommandItem &i : Tfrmmain::terminalCommandItems())
            controls << i.item;
        for (const QString &c : std::as_const(controls))
            QVERIFY2(cmdrights::IsCommandControl(c), qPrintable(c));
        for (const cmd::Descriptor &d : cmd::descriptors())
            QVERIFY2(cmdrights::IsCommand(QLatin1String(d.name)), d.name);
        for (const QString &c : cmdrights::Controls())
            QVERIFY2(w_->action(c) || w_->findChild<QPushButton *>(c) || c == QLatin1String("norunMenu"), qPrintable(c));
    }

    // The control menu offers a command only to a user whose codes allow
    // it: its own command's codes where a control gives it some, else one
    // of the context menu's command codes. A menu left with nothing to
    // offer is not shown.
    void controlMenuFollowsTheRights_data()
    {
        QTest::addColumn<QStringList>("codes");
        QTest::addColumn<QStringList>("shown");
        const QStringList open = {"N17", "UDP1", "N19", "N20", "N23", "N24", "N18", "N22"};
        QTest::newRow("none") << QStringList{} << QStringList{};
        QTest::newRow("roll call only") << QStringList{"1000", "1001"} << QStringList{"N9", "controlMenu"};
        QTest::newRow("report and listen-in")
            << QStringList{"2007", "2010"} << open + QStringList{"N10", "N16", "controlMenu"};
        QTest::newRow("speed and dispatch")
            << QStringList{"2008", "2012"} << open + QStringList{"N15", "N11", "controlMenu"};
        QTest::newRow("tool buttons only")
            << QStringList{"1000", "1003", "1004", "1006"}
            << QStringList{"N11", "N13", "N21", "N31", "N41", "N16", "controlMenu"};
        QTest::newRow("parameters only") << QStringList{"2031"} << open + QStringList{"controlMenu"};
        QTest::newRow("duty check only") << QStringList{"1000", "1032"} << QStringList{"N35", "dutyMenu"};
    }
    void controlMenuFollowsTheRights()
    {
        QFETCH(QStringList, codes);
        QFETCH(QStringList, shown);
        w_->ApplyRightCodes(cmdtest::everyCommandCode());
        w_->ApplyRightCodes(codes);
        for (const char *n : {"N9", "N10", "N15", "N11", "N13", "N21", "N31", "N41", "N16", "N17", "UDP1", "N18",
                              "N19", "N20", "N22", "N23", "N24", "controlMenu", "N35", "dutyMenu"}) {
            const QAction *a = w_->action(QLatin1String(n));
            QVERIFY2(a && a->isVisible() == shown.contains(QLatin1String(n)), n);
        }
        // A hidden item refuses when triggered all the same.
        fp().shown.clear();
        w_->action(QStringLiteral("N17"))->trigger();
        QCOMPARE(lines_.isEmpty(), !shown.contains(QStringLiteral("N17")));
        if (!shown.contains(QStringLiteral("N17")))
            QCOMPARE(fp().texts(), QStringList{u"无权执行此操作"_qs});
    }

    // Without a context menu ever opened the context-menu items act on the
    // ticked vehicles.
    void popupNeverOpened()
    {
        w_->action(QStringLiteral("N73"))->trigger();
        QCOMPARE(lines_, (QStringList{"CS_CANCELALARM T200", "CS_CANCELALARM T300"}));
    }

    void deleteInfo()
    {
        TGroupNode vehicle;
        vehicle.Data.NodeId = QStringLiteral("V9");
        w_->focusedTreeNode = [&] { return &vehicle; };
        w_->Commands->DeleteTreeNode();
        QCOMPARE(lines_, QStringList{"CS_DELINFO CAR,V9"});
        w_->focusedTreeNode = nullptr;
    }

    // "拍照1" .. "拍照4" order their own camera; a vehicle without that
    // camera gets a log line instead of a command.
    void mainMenuPhotographsCheckCameras()
    {
        w_->action(QStringLiteral("N31"))->trigger();
        QCOMPARE(lines_, QStringList{"CS_GETPIC T300,2,0"});
        QCOMPARE(log_, (QStringList{u"提示|车辆：豫B20002 不支持 3 路摄像头"_qs, u"看图|豫C30003|T300|2"_qs,
                                    u"提示|车辆:豫C30003,拍照命令已发送成功"_qs}));
    }

    // The camera check of a ticked vehicle counts the cameras of its tree
    // node, not of its list row.
    void cameraCheckReadsTheTreeNode()
    {
        TGroupNodeRecord rec;
        rec.NodeText = b_.PlateNo;
        rec.NodeId = QStringLiteral("V201");
        rec.TerminalId = b_.TerminalId;
        rec.CameraCount = 4;
        w_->Store->RegisterVehicle(rec.NodeId, w_->Store->AddNode(nullptr, rec));
        b_.VehicleId = rec.NodeId;
        w_->action(QStringLiteral("N31"))->trigger(); // b_'s row says one camera, its node four
        QCOMPARE(lines_, (QStringList{"CS_GETPIC T200,2,0", "CS_GETPIC T300,2,0"}));
        lines_.clear();
        log_.clear();
        w_->Store->VehicleNodeOfRow(b_)->Data.CameraCount = 1;
        b_.CameraCount = 4;
        w_->action(QStringLiteral("N31"))->trigger(); // and the other way round
        QCOMPARE(lines_, QStringList{"CS_GETPIC T300,2,0"});
        b_.CameraCount = 1;
        b_.VehicleId.clear();
    }

    // Ticked vehicles are named by their tree node's text (the row's plate
    // when the row has no node); the focused row by its plate.
    void tickedVehiclesNamedByTreeNode()
    {
        TGroupNodeRecord rec;
        rec.NodeText = QStringLiteral("豫B20002挂");
        rec.NodeId = QStringLiteral("V200");
        rec.TerminalId = b_.TerminalId;
        w_->Store->RegisterVehicle(rec.NodeId, w_->Store->AddNode(nullptr, rec));
        b_.VehicleId = rec.NodeId;
        a_.VehicleId = rec.NodeId;
        w_->action(QStringLiteral("N17"))->trigger();
        w_->action(QStringLiteral("N31"))->trigger(); // camera check names the vehicle too
        w_->action(QStringLiteral("bsSkinSpeedButton5"))->trigger();
        QCOMPARE(log_, (QStringList{u"提示|车辆:豫B20002挂,重启命令发送成功"_qs, u"提示|车辆:豫C30003,重启命令发送成功"_qs,
                                    u"提示|车辆：豫B20002挂 不支持 3 路摄像头"_qs, u"看图|豫C30003|T300|2"_qs,
                                    u"提示|车辆:豫C30003,拍照命令已发送成功"_qs,
                                    u"提示|车辆:豫A10001,定位、查询里程命令发送成功"_qs}));
        b_.VehicleId.clear();
        a_.VehicleId.clear();
    }

    // The context menu picks the focused row over the list, the ticked
    // vehicles over the tree; "关闭短信" follows the last opening and acts
    // on the ticked vehicles before any.
    void forwarders()
    {
        w_->action(QStringLiteral("N19"))->trigger();
        QCOMPARE(lines_, (QStringList{"CS_CLOSESMS T200", "CS_CLOSESMS T300"}));

        auto openOver = [&](QTreeView *view) {
            emit view->customContextMenuRequested(QPoint(1, 1));
            w_->bsSkinPopupMenu3->hide();
        };
        openOver(w_->gpslistview);
        lines_.clear();
        w_->action(QStringLiteral("N73"))->trigger();
        w_->action(QStringLiteral("N210"))->trigger();
        w_->action(QStringLiteral("N19"))->trigger();
        QCOMPARE(lines_, (QStringList{"CS_CANCELALARM T100", "CS_GETPIC T100,1,0", "CS_CLOSESMS T100"}));

        openOver(w_->groupcarlist);
        lines_.clear();
        w_->action(QStringLiteral("N73"))->trigger();
        QCOMPARE(lines_, (QStringList{"CS_CANCELALARM T200", "CS_CANCELALARM T300"}));

        lines_.clear();
        w_->action(QStringLiteral("bsSkinSpeedButton5"))->trigger();
        w_->action(QStringLiteral("btn3"))->trigger();
        QCOMPARE(lines_, (QStringList{"CS_GETDISTANCE T100", "CS_INSTATION op"}));

        // The hidden items "车辆控制" and "数据透传" of the context menu.
        for (const char *n : {"N86", "N87"}) {
            QAction *a = w_->action(QLatin1String(n));
            QVERIFY(a && !a->isVisible());
            QVERIFY(w_->bsSkinPopupMenu3->actions().contains(a));
        }
        lines_.clear();
        script({"EE,FD1F00FE"});
        w_->action(QStringLiteral("N87"))->trigger();
        w_->action(QStringLiteral("N86"))->trigger();
        QCOMPARE(lines_, (QStringList{"CS_FPZKZ T200,2,3", "CS_FPZKZ T300,2,3", "CS_8900 T200,EE,FD1F00FE",
                                      "CS_8900 T300,EE,FD1F00FE"}));
    }

    // Through the real connection: CR LF and GBK bytes on the wire; the
    // parameter query is pending only when its line was written.
    void overTheSocket()
    {
        w_->commandSink = nullptr;
        w_->action(QStringLiteral("N94"))->trigger();
        QVERIFY(!w_->Connection->Session().ParamQueryPending);
        QVERIFY(w_->mmoinfo->toPlainText().contains(u"连接已经断开系统将再次尝试连接！"_qs));

        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QSignalSpy connected(w_->Connection, &DataConnection::connected);
        w_->Connection->Reconnect(QStringLiteral("127.0.0.1"), server.serverPort());
        QVERIFY(connected.wait(5000) || connected.count() == 1);
        QVERIFY(server.waitForNewConnection(5000) || server.hasPendingConnections());
        QTcpSocket *peer = server.nextPendingConnection();
        QVERIFY(peer);

        w_->action(QStringLiteral("N94"))->trigger();
        QVERIFY(w_->Connection->Session().ParamQueryPending);
        w_->action(QStringLiteral("N97"))->trigger();
        // The fuel restore and "关闭UDP" of the control menu, to the ticked vehicles.
        script({PW});
        w_->action(QStringLiteral("N24"))->trigger();
        w_->action(QStringLiteral("UDP1"))->trigger();
        const QByteArray expected = "CS_QUERYPAR T100\r\n" + gbk::encode(u"CS_READGPS T100,130,豫A10001,LVIN123,1"_qs)
                                    + "\r\nCS_RECVPOWER T200,\r\nCS_RECVPOWER T300,\r\n"
                                      "CS_CLOSEUDP T200\r\nCS_CLOSEUDP T300\r\n";
        QByteArray got;
        QTRY_VERIFY((got += peer->readAll()).size() >= expected.size());
        QCOMPARE(got, expected);
        w_->Connection->CloseSocket();
    }
};

QTEST_MAIN(TestCommandWiring)
#include "tst_commandwiring.moc"
