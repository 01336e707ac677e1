// Terminal commands run by their descriptor, without a main window: the
// line each operation sends to the focused row and to the ticked vehicles,
// the questions it asks, what it logs, and the refusals (moving vehicle,
// password, numbers, unsafe text).

#include "common/des.h"
#include "common/gbk.h"
#include "common/globals.h"
#include "common/services.h"
#include "connection/rgps.h"
#include "monitor/commands/commandrunner.h"
#include "monitor/commands/terminalcommands.h"
#include "support/commandfixture.h"
#include "support/fakeservices.h"

#include <QSignalSpy>
#include <QtTest>

using namespace cmdtest;

// Runs the command runner against a host whose hooks read the fields below. Tests change these
// fields to change what the runner sees, even after the runner is built.
class TestCommands : public QObject {
    Q_OBJECT
    std::shared_ptr<FakePrompts> prompts_;
    std::unique_ptr<TCommandRunner> runner_;
    // Holds the scripted dialog answers that scriptDialogs sets in init.
    CommandDialogs dialogs_;
    // A focused vehicle and two ticked vehicles under two companies.
    RGps a_ = row("T100", "豫A10001", "一公司", 0.5, 2);
    RGps b_ = row("T200", "豫B20002", "一公司", 0.0, 1);
    RGps c_ = row("T300", "豫C30003", "二公司", 0.0, 4);
    // focused_ and ticked_ decide whether the focused row and the ticked list are empty.
    // connected_ is what send returns.
    bool focused_ = true;
    bool ticked_ = true;
    bool connected_ = true;
    bool overList_ = false;
    // Set by the host when the runner reports a parameter query as sent.
    bool paramQuery_ = false;
    // These values are returned as they are by the pictureSize and pictureBoxIndex hooks.
    int pictureSize_ = 0;
    int pictureBox_ = 0;
    TGroupNode *focusedNode_ = nullptr;
    QStringList lines_;
    QStringList log_;         // operator log, picture windows ("看图")
    QStringList operatorLog_; // what reached the operator log only
    // Filled by table_data so that everyOperationIsInTheTable can compare the table against the
    // descriptors.
    QStringList tableIds_;

    FakePrompts &fp() { return *prompts_; }
    // "<cancel>" is queued as an empty optional, which is how the fake prompts get a cancelled
    // input box.
    void script(const QStringList &inputs)
    {
        for (const QString &s : inputs)
            fp().inputs.push_back(s == QLatin1String("<cancel>") ? std::nullopt : std::optional<QString>(s));
    }
    static QString dispatchHex() { return EncryptHex(QStringLiteral("请回电")); }

    // Each hook reads the fixture fields when it is called, not when the host is built.
    TCommandHost fixtureHost()
    {
        TCommandHost h;
        h.focusedRow = [this]() -> RGps * { return focused_ ? &a_ : nullptr; };
        h.tickedVehicles = [this] { return ticked_ ? QList<RGps *>{&b_, &c_} : QList<RGps *>{}; };
        h.popupOverList = [this] { return overList_; };
        h.focusedTreeNode = [this] { return focusedNode_; };
        // The line is recorded before the result is known. A failed send still shows up in lines_,
        // and only its result of false tells it apart.
        h.send = [this](const QString &line) {
            lines_ << line;
            return connected_;
        };
        // Log lines go to both lists. Picture windows go only to log_, so operatorLog_ holds what
        // the operator log alone received.
        h.log = [this](const QString &t, const QString &x) {
            log_ << t + QLatin1Char('|') + x;
            operatorLog_ << t + QLatin1Char('|') + x;
        };
        h.pictureSize = [this] { return pictureSize_; };
        h.pictureBoxIndex = [this] { return pictureBox_; };
        h.openPictureWindow = [this](const QString &plate, const QString &tid, int ch) {
            log_ << QStringLiteral("看图|%1|%2|%3").arg(plate, tid).arg(ch);
        };
        h.dialogs = [this] { return &dialogs_; };
        h.paramQuerySent = [this] { paramQuery_ = true; };
        return h;
    }

private Q_SLOTS:
    // The global state is reset before the login user and password are set, so the password the
    // commands check is always PW.
    void init()
    {
        prompts_ = std::make_shared<FakePrompts>();
        svc::setPrompts(prompts_);
        g::resetAll();
        g::LoginUser = QStringLiteral("op");
        g::LoginPassword = PW;
        focused_ = ticked_ = connected_ = true;
        overList_ = paramQuery_ = false;
        pictureSize_ = pictureBox_ = 0;
        focusedNode_ = nullptr;
        lines_.clear();
        log_.clear();
        operatorLog_.clear();
        // Some tests change these speeds, so they are set back for each test.
        a_.Speed = 0.5;
        b_.Speed = c_.Speed = 0.0;
        // The runner is rebuilt each test because some tests replace its host hooks.
        runner_ = std::make_unique<TCommandRunner>(fixtureHost());
        scriptDialogs(dialogs_);
    }
    void cleanup()
    {
        runner_.reset();
        svc::setPrompts(nullptr);
    }

    // Every operation: its line to the focused row or to both ticked
    // vehicles, the questions in order, the log lines in order.
    void table_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("channel");
        QTest::addColumn<QStringList>("inputs");
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("log");
        // Every success line starts with this prefix, then the vehicle's plate and the operation's
        // own message.
        const QString ok = QStringLiteral("提示|车辆:");
        auto focusedLog = [&](const char *success) { return QStringList{ok + u"豫A10001"_qs + QString::fromUtf8(success)}; };
        auto tickedLog = [&](const char *success) {
            return QStringList{ok + u"豫B20002"_qs + QString::fromUtf8(success),
                               ok + u"豫C30003"_qs + QString::fromUtf8(success)};
        };
        // Ticked operations send one line per ticked vehicle, T200 then T300, with the same tail.
        auto both = [](const QString &head, const QString &tail = QString()) {
            return QStringList{head + u"T200"_qs + tail, head + u"T300"_qs + tail};
        };
        tableIds_.clear();
        // Each row's id is also recorded, so the descriptor check can find operations that have no
        // row.
        auto add = [this](const char *id, int ch, QStringList in, QStringList asked, QStringList lines, QStringList log) {
            tableIds_ << QString::fromLatin1(id);
            QTest::newRow(id) << QString::fromLatin1(id) << ch << in << asked << lines << log;
        };
        add("sptbxtm15Click", 0, {}, {}, {"CS_GETDISTANCE T100"}, focusedLog(",定位、查询里程命令发送成功"));
        add("sptbxtm34Click", 0, {}, {C + u"执行定位、查询里程操作吗？"_qs}, both("CS_GETDISTANCE "),
            tickedLog(",定位、查询里程命令发送成功"));
        add("DO_SetAutoTimeSig", 0, {"45"}, {u"请输入时间（秒）："_qs, M + u"执行时间间隔吗？"_qs},
            {"SS_GPSINTERVAL T100,45"}, focusedLog(",设置时间间隔命令发送成功"));
        add("DO_SetAutoTimeSels", 0, {"45"}, {u"请输入时间（秒）："_qs, C + u"执行设置时间间隔操作吗？"_qs},
            both("SS_GPSINTERVAL ", ",45"), tickedLog(",设置时间间隔命令发送成功"));
        // With no questions, the speed values come from the scripted dialog: 60 km/h over 30
        // seconds.
        add("DO_SetAutoSpeedSig", 0, {}, {}, {"CS_LIMITSPEED T100,60,30"}, focusedLog(",报警速度命令发送成功"));
        add("DO_SetAlarmSpeedSels", 0, {}, {}, both("CS_LIMITSPEED ", ",60,30"), tickedLog(",报警速度命令发送成功"));
        add("DO_SetLimieTelSig", 0, {PW, "13800138000"},
            {u"用户登录密码："_qs, u"请输入电话号码："_qs, M + u"执行监听操作吗？"_qs},
            {"CS_LISTENDIALOG T100,13800138000"}, focusedLog(",监听命令发送成功"));
        add("DO_SetLimieTelSels", 0, {PW, "13800138000"},
            {u"用户登录密码："_qs, u"请输入电话号码："_qs, C + u"执行监听操作吗？"_qs},
            both("CS_LISTENDIALOG ", ",13800138000"), tickedLog(",监听命令发送成功"));
        // Fuel cut and restore send an empty last field, which leaves a trailing comma.
        add("DO_OffOilSig", 0, {PW}, {u"用户登录密码："_qs, M + u"执行此断油电命令吗？"_qs}, {"CS_CUTOFF T100,"},
            focusedLog(",断油电命令发送成功"));
        add("DO_OffOilSels", 0, {PW}, {u"用户登录密码："_qs, C + u"执行此断油电命令吗？"_qs}, both("CS_CUTOFF ", ","),
            tickedLog(",断油电命令发送成功"));
        // The focused restore asks "密码：" where the other password operations ask "用户登录密码：".
        add("DO_OpenOilSig", 0, {PW}, {u"密码："_qs, M + u"执行恢复油电命令吗？"_qs}, {"CS_RECVPOWER T100,"},
            focusedLog(",恢复油电发送成功"));
        add("DO_OpenOilSels", 0, {PW}, {u"用户登录密码："_qs, C + u"执行恢复油电命令吗？"_qs},
            both("CS_RECVPOWER ", ","), tickedLog(",恢复油电发送成功"));
        add("DO_CloseSMSSig", 0, {}, {M + u"关闭短信吗？"_qs}, {"CS_CLOSESMS T100"}, focusedLog(",关闭短信命令发送成功"));
        add("DO_CloseSMSSels", 0, {}, {C + u"执行关闭短信操作吗？"_qs}, both("CS_CLOSESMS "),
            tickedLog(",关闭短信命令发送成功"));
        add("sptbxtm47Click", 0, {}, {C + u"执行打开短信操作吗？"_qs}, both("CS_OPENSMS "),
            tickedLog(",打开短信命令发送成功"));
        add("DO_CloseUDPSig", 0, {}, {M + u"关闭UDP通道吗？"_qs}, {"CS_CLOSEUDP T100"}, focusedLog(",关闭UDP通道发送成功"));
        add("DO_CloseUDP", 0, {}, {C + u"执行关闭UDP 操作吗？"_qs}, both("CS_CLOSEUDP "), tickedLog(",关闭UDP发送成功"));
        add("sptbxtm56Click", 0, {}, {C + u"执行重启操作吗？"_qs}, both("CS_RESETCARSTATE "),
            tickedLog(",重启命令发送成功"));
        add("sptbxtm33Click", 0, {}, {M + u"执行重启操作吗？"_qs}, {"CS_RESETCARSTATE T100"},
            focusedLog(",重启命令发送成功"));
        add("sptbxtm32Click", 0, {}, {M + u"执行取消报警操作吗？"_qs}, {"CS_CANCELALARM T100"},
            focusedLog(",取消报警命令发送成功"));
        add("N73Sels", 0, {}, {C + u"执行取消报警操作吗？"_qs}, both("CS_CANCELALARM "), tickedLog(",解除报警发送成功"));
        // This button sends two lines to the same terminal but logs success once.
        add("bsSkinSpeedButton10Click", 0, {}, {M + u"执行取消报警操作吗？"_qs},
            {"CS_CANCELALARM T100", "CS_CONFIRMALARM T100"}, focusedLog(",取消报警命令发送成功"));
        add("bsSkinSpeedButton8Click", 0, {}, {M + u"发送调度短信吗？"_qs}, {"CS_GPRSMSG T100," + dispatchHex()},
            focusedLog(",调度短信发送成功"));
        add("N53Sels", 0, {}, {C + u"发送调度短信吗？"_qs}, both("CS_GPRSMSG ", "," + dispatchHex()),
            tickedLog(",调度短信发送成功"));
        // For each ticked vehicle, the picture window opens before its success line. Ticked
        // photographs log "已发送成功", while the focused ones log "发送成功".
        add("updateitemsptbxtm36Click", 0, {}, {C + u"执行拍照操作吗？"_qs}, both("CS_GETPIC ", ",0,0"),
            {u"看图|豫B20002|T200|0"_qs, ok + u"豫B20002,拍照命令已发送成功"_qs, u"看图|豫C30003|T300|0"_qs,
             ok + u"豫C30003,拍照命令已发送成功"_qs});
        add("N110Sig", 1, {}, {M + u"执行拍照操作吗？"_qs}, {"CS_GETPIC T100,1,0"},
            {u"看图|豫A10001|T100|1"_qs, ok + u"豫A10001,拍照命令发送成功"_qs});
        // the ticked photograph does not look at the camera count (T200 has one camera)
        add("N110Sels", 2, {}, {C + u"执行拍照操作吗？"_qs}, both("CS_GETPIC ", ",2,0"),
            {u"看图|豫B20002|T200|2"_qs, ok + u"豫B20002,拍照命令已发送成功"_qs, u"看图|豫C30003|T300|2"_qs,
             ok + u"豫C30003,拍照命令已发送成功"_qs});
        add("bsSkinSpeedButton7Click", 0, {}, {M + u"执行拍照操作吗？"_qs}, {"CS_GETPIC T100,0,0"},
            {u"看图|豫A10001|T100|0"_qs, ok + u"豫A10001,拍照命令发送成功"_qs});
        add("sptbxtm51Click", 3, {}, {M + u"执行拍照操作吗？"_qs}, {"CS_GETPIC T100,3,0"},
            {u"看图|豫A10001|T100|3"_qs, ok + u"豫A10001,拍照命令发送成功"_qs});
        add("sptbxtm3Click", 0, {}, {u"确定对选择的车执行拍照操作吗？"_qs}, {"CS_GETPIC T100,0,0"},
            {u"看图|豫A10001|T100|0"_qs, ok + u"豫A10001,拍照命令发送成功"_qs});
        // This photograph sends size 8 with no question and no log line.
        add("sptbxsbmntm1Click", 0, {}, {}, {"CS_GETPIC T100,0,8"}, {});
        add("map2Click", 0, {"120"}, {u"请输入最大速度："_qs, C + u"执行设置蜂鸣器报警速度操作吗？"_qs},
            both("CS_ALARMSPEED ", ",120"), tickedLog(",蜂鸣器报警速度命令发送成功"));
        add("SpTBXItem1Click", 0, {}, {C + u"执行设置限制行驶操作吗？"_qs}, both("CS_STOPTIME ", ",08:00,18:30"),
            tickedLog(",设置限制行驶命令发送成功"));
        add("sptbxtm1Click", 0, {}, {C + u"执行设置拍照操作吗？"_qs}, both("CS_AUTOPIC ", ",10,07:00,19:00"),
            tickedLog(",设置拍照命令发送成功"));
        add("N69Sig", 0, {}, {}, {"CS_OPENOIL T100"}, focusedLog(",开启熄火命令发送成功"));
        add("N69Sels", 0, {}, {}, both("CS_OPENOIL "), tickedLog(",开启熄火命令发送成功"));
        add("N94Click", 0, {}, {}, {"CS_QUERYPAR T100"}, focusedLog(",查询参数命令发送成功"));
        add("N80Click", 0, {}, {C + u"执行修改设备服务器操作吗？"_qs}, both("CS_UPDATESERVER ", ",10.0.0.9,7002"),
            tickedLog(",修改设备服务器命令发送成功"));
        add("N86Click", 0, {"EE,FD1F00FE"}, {u"内容："_qs}, both("CS_8900 ", ",EE,FD1F00FE"),
            tickedLog(",透传命令发送成功"));
        add("N87Click", 0, {}, {}, both("CS_FPZKZ ", ",2,3"), tickedLog(",防碰撞控制指令发送成功"));
        // The recorder line carries plate, VIN and class from the scripted dialog. Its log names
        // the terminal id, not the plate.
        add("N97Click", 0, {}, {}, {u"CS_READGPS T100,130,豫A10001,LVIN123,1"_qs},
            {u"提示|车辆:T100,设置记录仪发送成功"_qs});
    }
    void table()
    {
        QFETCH(QString, id);
        QFETCH(int, channel);
        QFETCH(QStringList, inputs);
        QFETCH(QStringList, asked);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, log);
        script(inputs);
        // The channel only matters to the photograph operations. The others receive it too, and in
        // this table it is 0.
        QVERIFY(runner_->Run(id, channel));
        QCOMPARE(fp().texts(), asked);
        QCOMPARE(lines_, lines);
        QCOMPARE(log_, log);
        // Every scripted input must be used up, which shows that no question is skipped.
        QVERIFY(fp().inputs.empty());
        // Only the password boxes are masked.
        QCOMPARE(prompts_->masked.count(true), asked.filter(u"密码："_qs).size());
        QCOMPARE(paramQuery_, id == QLatin1String("N94Click"));

        // A line that was not written is not logged as sent; nothing is
        // marked pending.
        lines_.clear();
        log_.clear();
        fp().shown.clear();
        paramQuery_ = false;
        // With the send failing, the same lines are still attempted. The success log and the
        // pending parameter query both depend on the send's result.
        connected_ = false;
        script(inputs);
        runner_->Run(id, channel);
        QCOMPARE(lines_, lines);
        QCOMPARE(log_, QStringList());
        QVERIFY(!paramQuery_);
    }
    // Every operation of the descriptor table has its row above.
    void everyOperationIsInTheTable()
    {
        // tableIds_ is only filled when table_data has run earlier in the same run, so this test
        // is skipped when run alone.
        if (tableIds_.isEmpty())
            QSKIP("run together with table()");
        QStringList ids;
        for (const cmd::Descriptor &d : cmd::descriptors())
            ids << QString::fromLatin1(d.id);
        // Both lists are sorted before they are compared. A duplicated row or an operation with no
        // row still makes them differ.
        ids.sort();
        QStringList rows = tableIds_;
        rows.sort();
        QCOMPARE(rows, ids);
    }

    // Cancel, or a refused confirmation, sends nothing; so does a ticked
    // operation with nothing ticked (after its question).
    void nothingSent_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("focused");
        QTest::addColumn<bool>("ticked");
        QTest::addColumn<QStringList>("inputs");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<QStringList>("log");
        // The log line a missing focused row produces in the "no row: log" case.
        const QString noRow = QStringLiteral("提示|请在监控列表中选择你要操作的车辆！");
        QTest::newRow("confirmation cancelled") << "DO_CloseSMSSels" << true << true << QStringList() << QStringList{"Cancel"}
                                                << QStringList{C + u"执行关闭短信操作吗？"_qs} << QStringList();
        QTest::newRow("plain box answered No") << "bsSkinSpeedButton10Click" << true << true << QStringList()
                                               << QStringList{"No"} << QStringList{M + u"执行取消报警操作吗？"_qs}
                                               << QStringList();
        // With nothing ticked, the confirmation is still asked. Nothing is sent and nothing is
        // logged.
        QTest::newRow("nothing ticked") << "sptbxtm56Click" << true << false << QStringList() << QStringList()
                                        << QStringList{C + u"执行重启操作吗？"_qs} << QStringList();
        QTest::newRow("interval cancelled") << "DO_SetAutoTimeSels" << true << true << QStringList{"<cancel>"}
                                            << QStringList() << QStringList{u"请输入时间（秒）："_qs} << QStringList();
        QTest::newRow("interval empty") << "DO_SetAutoTimeSels" << true << true << QStringList{""} << QStringList()
                                        << QStringList{u"请输入时间（秒）："_qs} << QStringList();
        QTest::newRow("pass-through cancelled") << "N86Click" << true << true << QStringList{"<cancel>"} << QStringList()
                                                << QStringList{u"内容："_qs} << QStringList();
        QTest::newRow("phone blank") << "DO_SetLimieTelSels" << true << true << QStringList{PW, "   "} << QStringList()
                                     << QStringList{u"用户登录密码："_qs, u"请输入电话号码："_qs} << QStringList();
        // The "no row" rows show the different reactions to a missing focused row: a plain "请选择车辆"
        // box, either before or instead of other questions, a log line, or nothing at all.
        QTest::newRow("no row: plain box") << "sptbxtm15Click" << false << true << QStringList() << QStringList()
                                           << QStringList{u"请选择车辆"_qs} << QStringList();
        QTest::newRow("no row: asked first") << "DO_SetAutoTimeSig" << false << true << QStringList() << QStringList()
                                             << QStringList{u"请选择车辆"_qs} << QStringList();
        QTest::newRow("no row: log") << "sptbxtm32Click" << false << true << QStringList() << QStringList()
                                     << QStringList() << QStringList{noRow};
        QTest::newRow("no row: after the dialog") << "bsSkinSpeedButton8Click" << false << true << QStringList()
                                                  << QStringList() << QStringList() << QStringList{noRow};
        QTest::newRow("no row: silent") << "N94Click" << false << true << QStringList() << QStringList()
                                        << QStringList() << QStringList();
    }
    void nothingSent()
    {
        QFETCH(QString, id);
        QFETCH(bool, focused);
        QFETCH(bool, ticked);
        QFETCH(QStringList, inputs);
        QFETCH(QStringList, answers);
        QFETCH(QStringList, asked);
        QFETCH(QStringList, log);
        focused_ = focused;
        ticked_ = ticked;
        script(inputs);
        // "No" is queued as No, and any other answer is queued as Cancel.
        for (const QString &a : answers)
            fp().answers.push_back(a == QLatin1String("No") ? svc::Answer::No : svc::Answer::Cancel);
        runner_->Run(id);
        QCOMPARE(fp().texts(), asked);
        QCOMPARE(lines_, QStringList());
        QCOMPARE(log_, log);
        QVERIFY(!paramQuery_);
    }

    // The login password ends fuel cut, fuel restore and listen-in before
    // any vehicle is looked at.
    void password_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("entered"); // "<cancel>" cancels
        QTest::addColumn<QStringList>("asked");
        const QString wrong = QStringLiteral("对不起，你输入登录密码错误！");
        // A lower-cased PW is refused just like an empty one.
        QTest::newRow("wrong case") << "DO_OffOilSig" << PW.toLower() << QStringList{u"用户登录密码："_qs, wrong};
        QTest::newRow("empty") << "DO_OffOilSels" << "" << QStringList{u"用户登录密码："_qs, wrong};
        QTest::newRow("cancel") << "DO_SetLimieTelSig" << "<cancel>" << QStringList{u"用户登录密码："_qs};
        QTest::newRow("own texts") << "DO_OpenOilSig" << "x"
                                   << QStringList{u"密码："_qs, u"对不起，你的密码输入错误！"_qs};
    }
    void password()
    {
        QFETCH(QString, id);
        QFETCH(QString, entered);
        QFETCH(QStringList, asked);
        // Counts calls to the vehicle hooks. A count of zero shows that the password is checked
        // before any vehicle is fetched.
        int looked = 0;
        runner_->Host().focusedRow = [&]() -> RGps * { ++looked; return &a_; };
        runner_->Host().tickedVehicles = [&] { ++looked; return QList<RGps *>{&b_}; };
        script({entered});
        runner_->Run(id);
        QCOMPARE(fp().texts(), asked);
        QCOMPARE(looked, 0);
        QCOMPARE(lines_, QStringList());
        // Exactly one masked box is shown, the password box, whatever the outcome.
        QCOMPARE(prompts_->masked, QList<bool>{true});
        // The password never reaches the log.
        QVERIFY(!operatorLog_.join(u'\n').contains(PW));
    }

    void fuelCutSpeedRule_data()
    {
        QTest::addColumn<double>("speed");
        QTest::addColumn<bool>("sent");
        // 1.0 still goes on and 1.01 is refused, so only speeds above 1.0 block the fuel cut.
        QTest::newRow("1.0 goes on") << 1.0 << true;
        QTest::newRow("1.01 refused") << 1.01 << false;
    }
    void fuelCutSpeedRule()
    {
        QFETCH(double, speed);
        QFETCH(bool, sent);
        a_.Speed = speed;
        script({PW});
        runner_->Run(QStringLiteral("DO_OffOilSig"));
        QCOMPARE(fp().texts(), (QStringList{u"用户登录密码："_qs,
                                            sent ? M + u"执行此断油电命令吗？"_qs : u"对不起，行驶状态下不能进行操作！"_qs}));
        QCOMPARE(lines_, sent ? QStringList{"CS_CUTOFF T100,"} : QStringList());
    }
    // Among the ticked vehicles, only the moving one is skipped. It gets its own refusal in the
    // log, and the others are still sent.
    void fuelCutSkipsMovingTickedVehicles()
    {
        b_.Speed = 1.5;
        c_.Speed = 1.0;
        script({PW});
        runner_->Run(QStringLiteral("DO_OffOilSels"));
        QCOMPARE(lines_, QStringList{"CS_CUTOFF T300,"});
        QCOMPARE(log_, (QStringList{u"提示|车辆:豫B20002,对不起，行驶状态下不能进行操作！"_qs,
                                    u"提示|车辆:豫C30003,断油电命令发送成功"_qs}));
    }

    void numberEntry_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("log");
        const QString ok = QStringLiteral("提示|车辆:豫A10001,设置时间间隔命令发送成功");
        // The time is trimmed and rounded half to even: 2.5 goes out as 2 and 3.5 as 4.
        QTest::newRow("blanks") << " 30 " << QStringList{"SS_GPSINTERVAL T100,30"} << QStringList{ok};
        QTest::newRow("2.5 to even") << "2.5" << QStringList{"SS_GPSINTERVAL T100,2"} << QStringList{ok};
        QTest::newRow("3.5 to even") << "3.5" << QStringList{"SS_GPSINTERVAL T100,4"} << QStringList{ok};
        QTest::newRow("not a number") << "abc" << QStringList()
                                      << QStringList{u"错误|输入的时间格式错误，请重新设置"_qs};
        // A decimal comma is not read as a number. Neither is 1e12, which is refused as too large.
        QTest::newRow("comma decimal") << "2,5" << QStringList()
                                       << QStringList{u"错误|输入的时间格式错误，请重新设置"_qs};
        QTest::newRow("too large") << "1e12" << QStringList()
                                   << QStringList{u"错误|输入的时间格式错误，请重新设置"_qs};
    }
    void numberEntry()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, log);
        script({typed});
        runner_->Run(QStringLiteral("DO_SetAutoTimeSig"));
        // the focused interval is checked after the question
        QCOMPARE(fp().texts().size(), 2);
        QCOMPARE(lines_, lines);
        QCOMPARE(log_, log);
    }

    void dialogValues_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("refusal");
        const QString low = QStringLiteral("速度不能设置过低！");
        const QString port = QStringLiteral("端口参数设置错误，必须>1000？");
        const QString field = cmd::FieldRefusal;
        // 10 is refused and 11 accepted, so 11 is the lowest speed that is sent. Text counts as
        // too low.
        QTest::newRow("speed 10") << "DO_SetAutoSpeedSig" << "10" << "5" << QStringList() << low;
        QTest::newRow("speed 11") << "DO_SetAutoSpeedSig" << "11" << "5" << QStringList{"CS_LIMITSPEED T100,11,5"} << "";
        QTest::newRow("speed text") << "DO_SetAutoSpeedSig" << "fast" << "5" << QStringList() << low;
        // An unreadable seconds value is sent as 0, and so is 29.6. Unlike the interval, seconds
        // are not rounded.
        QTest::newRow("seconds text") << "DO_SetAutoSpeedSig" << "80" << "x" << QStringList{"CS_LIMITSPEED T100,80,0"}
                                      << "";
        QTest::newRow("seconds trimmed") << "DO_SetAutoSpeedSig" << "80" << " 45 "
                                         << QStringList{"CS_LIMITSPEED T100,80,45"} << "";
        QTest::newRow("seconds with decimals") << "DO_SetAutoSpeedSig" << "80" << "29.6"
                                               << QStringList{"CS_LIMITSPEED T100,80,0"} << "";
        QTest::newRow("port 999") << "N80Click" << "h" << "999" << QStringList() << port;
        QTest::newRow("port 1000") << "N80Click" << "h" << "1000"
                                   << QStringList{"CS_UPDATESERVER T200,h,1000", "CS_UPDATESERVER T300,h,1000"} << "";
        QTest::newRow("port 65536") << "N80Click" << "h" << "65536" << QStringList() << port;
        QTest::newRow("port text") << "N80Click" << "h" << "p" << QStringList() << port;
        // The port must be a whole number between 1000 and 65535 once trimmed, so 7002.4 is
        // refused.
        QTest::newRow("port with decimals") << "N80Click" << "h" << "7002.4" << QStringList() << port;
        QTest::newRow("port trimmed") << "N80Click" << "h" << " 7002 "
                                      << QStringList{"CS_UPDATESERVER T200,h,7002", "CS_UPDATESERVER T300,h,7002"} << "";
        QTest::newRow("host with comma") << "N80Click" << "h,9" << "7002" << QStringList() << field;
        QTest::newRow("host with line break") << "N80Click" << "h\r\nCS_CUTOFF T1" << "7002" << QStringList() << field;
        QTest::newRow("VIN with comma") << "N97Click" << "L,VIN" << "1" << QStringList() << field;
        QTest::newRow("class with line break") << "N97Click" << "LVIN" << "1\n" << QStringList() << field;
        QTest::newRow("interval with comma") << "sptbxtm1Click" << "10,20" << "" << QStringList() << field;
        // The vehicle-control value holds a comma by design ("2,3"), so only a line break is
        // refused there, and with its own message.
        QTest::newRow("control with line break") << "N87Click" << "2,3\r\nX" << "" << QStringList()
                                                 << cmd::LineBreakRefusal;
    }
    void dialogValues()
    {
        QFETCH(QString, id);
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QStringList, lines);
        QFETCH(QString, refusal);
        auto &d = dialogs_;
        // Every dialog hook returns the same two fields, so one table covers speed, server,
        // recorder, auto-picture and vehicle control.
        d.speedAndSeconds = [&] { return std::optional(std::pair(first, second)); };
        d.serverAddress = [&] { return std::optional(std::pair(first, second)); };
        d.recorder = [&](const QString &plate) {
            return std::optional(CommandDialogs::Recorder{plate, first, second});
        };
        d.autoPicture = [&] { return std::optional(CommandDialogs::AutoPicture{first, QTime(7, 0), QTime(8, 0)}); };
        d.vehicleControl = [&] { return std::optional(first); };
        // There are two Yes answers so that the confirmations asked by the ticked operations do
        // not stop a row.
        fp().answers = {svc::Answer::Yes, svc::Answer::Yes};
        runner_->Run(id);
        QCOMPARE(lines_, lines);
        QCOMPARE(fp().texts().contains(refusal), !refusal.isEmpty());
    }
    // The phone number is refused after it is entered and before any confirmation is asked.
    void phoneRefusesFields_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::newRow("comma") << "138,CS_CUTOFF";
        QTest::newRow("line break") << "138\r\nCS_CUTOFF T100,";
    }
    void phoneRefusesFields()
    {
        QFETCH(QString, phone);
        script({PW, phone});
        runner_->Run(QStringLiteral("DO_SetLimieTelSels"));
        QCOMPARE(fp().texts(), (QStringList{u"用户登录密码："_qs, u"请输入电话号码："_qs, cmd::FieldRefusal}));
        QCOMPARE(lines_, QStringList());
    }

    // The dispatch text is cut to 255 GBK bytes at a character boundary; a
    // text that cannot be encoded (it ends in NUL) sends nothing and says so.
    void dispatchTextCut_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("sent"); // empty: nothing sent
        const QString han(200, QChar(0x8C03)); // "调", two bytes each
        // 300 ASCII letters are cut to 255. 200 "调" (400 bytes) are cut to 127, which is 254
        // bytes, since a 128th would pass 255.
        QTest::newRow("300 ascii bytes") << QString(300, u'a') << QString(255, u'a');
        QTest::newRow("odd cut") << han << han.left(127);
        // One ASCII byte plus 127 two-byte characters fills exactly 255.
        QTest::newRow("mixed") << (u"a"_qs + han) << (u"a"_qs + han.left(127));
        QTest::newRow("short") << u"请回电"_qs << u"请回电"_qs;
        QTest::newRow("ends in NUL") << (u"请回电"_qs + QChar(0)) << QString();
    }
    void dispatchTextCut()
    {
        QFETCH(QString, text);
        QFETCH(QString, sent);
        dialogs_.dispatchText = [&] { return std::optional(text); };
        fp().answers = {svc::Answer::Yes};
        runner_->Run(QStringLiteral("bsSkinSpeedButton8Click"));
        if (sent.isEmpty()) {
            QCOMPARE(lines_, QStringList());
            QCOMPARE(log_, QStringList());
            // The only prompt is DesNulError. The confirmation answer is never used, and nothing
            // is sent or logged.
            QCOMPARE(fp().texts(), QStringList{QString::fromLatin1(DesNulError)});
            return;
        }
        QCOMPARE(lines_, QStringList{"CS_GPRSMSG T100," + EncryptHex(sent)});
        QVERIFY(gbk::byteLength(sent) <= 255);
    }

    // The ticked photograph of the main menu ("拍照1" .. "拍照4") checks
    // its camera; a vehicle without it gets a log line instead of a command.
    void tickedPhotographChecksCameras()
    {
        // Channel 2 is the third camera, so the message says "3 路". It uses a full-width colon,
        // unlike the success lines.
        runner_->Run(QStringLiteral("updateitemsptbxtm36Click"), 2);
        QCOMPARE(lines_, QStringList{"CS_GETPIC T300,2,0"});
        QCOMPARE(log_, (QStringList{u"提示|车辆：豫B20002 不支持 3 路摄像头"_qs, u"看图|豫C30003|T300|2"_qs,
                                    u"提示|车辆:豫C30003,拍照命令已发送成功"_qs}));
    }

    // The photographs send the picture size, or the index of the tool bar's
    // box (always camera 1); negative values count as 0.
    void pictureSizes_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("channel");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("box");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("window");
        // The picture size goes out as the last field. A size of -1 goes out as 0.
        QTest::newRow("size") << "N110Sig" << 1 << 3 << 5 << "CS_GETPIC T100,1,3" << "看图|豫A10001|T100|1";
        QTest::newRow("negative size") << "sptbxtm51Click" << 2 << -1 << 5 << "CS_GETPIC T100,2,0"
                                       << "看图|豫A10001|T100|2";
        // This button always uses camera 0 whatever channel it is given, and sends the box index
        // in place of the size. An index of -1 goes out as 0.
        QTest::newRow("box index, camera 1") << "bsSkinSpeedButton7Click" << 3 << 3 << 5 << "CS_GETPIC T100,0,5"
                                             << "看图|豫A10001|T100|0";
        QTest::newRow("no box selection") << "bsSkinSpeedButton7Click" << 0 << 3 << -1 << "CS_GETPIC T100,0,0"
                                          << "看图|豫A10001|T100|0";
    }
    void pictureSizes()
    {
        QFETCH(QString, id);
        QFETCH(int, channel);
        QFETCH(int, size);
        QFETCH(int, box);
        QFETCH(QString, line);
        QFETCH(QString, window);
        pictureSize_ = size;
        pictureBox_ = box;
        QVERIFY(runner_->Run(id, channel));
        QCOMPARE(lines_, QStringList{line});
        QCOMPARE(log_.value(0), window);
    }

    // Ticked vehicles are named as the host names them (the tree node's
    // text); the focused row always by its plate.
    void tickedVehiclesNamedByHost()
    {
        // Only T200 gets a different name. The camera refusal uses that name as well, while the
        // focused row is still named by its plate.
        runner_->Host().tickedName = [](const RGps &r) {
            return r.TerminalId == QLatin1String("T200") ? u"豫B20002挂"_qs : r.PlateNo;
        };
        runner_->Run(QStringLiteral("sptbxtm56Click"));
        runner_->Run(QStringLiteral("updateitemsptbxtm36Click"), 2); // the camera check names the vehicle too
        runner_->Run(QStringLiteral("sptbxtm15Click"));
        QCOMPARE(log_, (QStringList{u"提示|车辆:豫B20002挂,重启命令发送成功"_qs, u"提示|车辆:豫C30003,重启命令发送成功"_qs,
                                    u"提示|车辆：豫B20002挂 不支持 3 路摄像头"_qs, u"看图|豫C30003|T300|2"_qs,
                                    u"提示|车辆:豫C30003,拍照命令已发送成功"_qs,
                                    u"提示|车辆:豫A10001,定位、查询里程命令发送成功"_qs}));
    }

    // A context-menu item runs its list operation when the menu was opened
    // over the vehicle list, else its tree operation.
    void fromPopup_data()
    {
        QTest::addColumn<bool>("overList");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("over the list") << true << QStringList{"CS_CANCELALARM T100"};
        QTest::newRow("over the tree") << false << QStringList{"CS_CANCELALARM T200", "CS_CANCELALARM T300"};
    }
    void fromPopup()
    {
        QFETCH(bool, overList);
        QFETCH(QStringList, lines);
        overList_ = overList;
        // The first id is the list operation and the second the tree operation.
        QVERIFY(runner_->RunFromPopup(QStringLiteral("sptbxtm32Click"), QStringLiteral("N73Sels")));
        QCOMPARE(lines_, lines);
        // No context menu at all counts as not over the list.
        lines_.clear();
        // A host with no popupOverList hook takes the tree operation.
        runner_->Host().popupOverList = nullptr;
        runner_->RunFromPopup(QStringLiteral("sptbxtm32Click"), QStringLiteral("N73Sels"));
        QCOMPARE(lines_, (QStringList{"CS_CANCELALARM T200", "CS_CANCELALARM T300"}));
    }

    void unknownId()
    {
        // Unknown and empty ids both return false without any prompt or line.
        QVERIFY(!runner_->Run(QStringLiteral("N61Click")));
        QVERIFY(!runner_->Run(QString()));
        QCOMPARE(fp().texts(), QStringList());
        QCOMPARE(lines_, QStringList());
    }

    // Every log line goes to the operator log and out as commandMessage,
    // in the same order.
    void logLinesAlsoSignalled()
    {
        QSignalSpy spy(runner_.get(), &TCommandRunner::commandMessage);
        // b_ moving makes one refusal and one success, so two lines are expected on each path.
        b_.Speed = 2.0;
        script({PW});
        runner_->Run(QStringLiteral("DO_OffOilSels"));
        QStringList signalled;
        // Each signal carries a title and a text. They are joined the way the host's log hook
        // joins them, so the two lists compare directly.
        for (const QList<QVariant> &args : spy)
            signalled << args.at(0).toString() + QLatin1Char('|') + args.at(1).toString();
        QCOMPARE(signalled, operatorLog_);
        QCOMPARE(signalled.size(), 2);
    }

    // A host without services: nothing to act on, nothing sent, no crash.
    void emptyHost()
    {
        // A default host has none of its hooks set. Every operation must still return true with
        // nothing sent.
        runner_ = std::make_unique<TCommandRunner>(TCommandHost());
        for (const cmd::Descriptor &d : cmd::descriptors()) {
            script({PW, "45"});
            QVERIFY(runner_->Run(QString::fromLatin1(d.id)));
            // Inputs left unused by one operation are cleared, so they cannot answer the next
            // operation's questions.
            fp().inputs.clear();
        }
        runner_->ReportOnDuty();
        runner_->DeleteTreeNode();
    }

    void reportOnDuty()
    {
        runner_->ReportOnDuty();
        // Reporting on duty sends the login user's name and asks nothing.
        QCOMPARE(lines_, QStringList{"CS_INSTATION op"});
    }

    void deleteInfo()
    {
        TGroupNode company, vehicle;
        company.Data.IsGroup = 1;
        company.Data.NodeId = QStringLiteral("G7");
        vehicle.Data.NodeId = QStringLiteral("V9");
        // With no focused node, nothing is asked or sent.
        runner_->DeleteTreeNode(); // nothing focused
        focusedNode_ = &company;
        company.Children.push_back(&vehicle);
        // A group that still has children is refused with a message, and nothing is sent.
        runner_->DeleteTreeNode();
        QCOMPARE(fp().texts(), QStringList{u"请先删除该目录下的其他信息！"_qs});
        company.Children.clear();
        // Once empty, the group is deleted as GROUP. A node without IsGroup is deleted as CAR.
        runner_->DeleteTreeNode();
        focusedNode_ = &vehicle;
        runner_->DeleteTreeNode();
        QCOMPARE(lines_, (QStringList{"CS_DELINFO GROUP,G7", "CS_DELINFO CAR,V9"}));
    }
};

QTEST_MAIN(TestCommands)
#include "tst_commands.moc"
