// How the stand-in's terminals answer command lines: one line in, the lines
// out, and what the command changes in the terminal.

#include "common/des.h"
#include "standin/terminalanswers.h"

#include <QTest>

namespace {

// Builds the one vehicle every data row is checked against: terminal id 13800000001 with two
// cameras, so camera indices 0 and 1 exist and 2 does not, mileage 1234.56, speed limit 80 and a
// 20-second interval.
TerminalState vehicle()
{
    TerminalState s;
    s.terminalId = QStringLiteral("13800000001");
    s.plate = QStringLiteral("豫A12345");
    s.driver = QStringLiteral("司机:张三");
    s.cameraCount = 2;
    s.mileage = 1234.56;
    s.speedLimit = QStringLiteral("80");
    s.intervalSeconds = 20;
    // terminal::defaultParams reads the state, so it is called after the fields are set; the
    // parameters row below expects 0029=20 and 0055=80, which match intervalSeconds and speedLimit
    // here.
    s.params = terminal::defaultParams(s);
    return s;
}

// "NAME payload" -> the answer, for the vehicle above (or none).
TerminalAnswer run(const QString &line, TerminalState *state)
{
    // Only the first blank splits the line, so later blanks stay in the payload: "CS_GETPIC 99
    // 9,0,0" gives name CS_GETPIC and payload "99 9,0,0". A line with no blank gets an empty
    // payload.
    const qsizetype blank = line.indexOf(QLatin1Char(' '));
    const QString name = blank < 0 ? line : line.left(blank);
    return terminal::answer(name, blank < 0 ? QString() : line.mid(blank + 1), state);
}

} // namespace

// Each test builds a fresh vehicle state, so commands that change it (interval, speed limit,
// alarm, parameters) do not carry over between cases.
class TestTerminalAnswers : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void answers_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("expected");
        const QString t = QStringLiteral("13800000001");
        // Every accepted answer starts with this prefix: reply code, terminal id and a comma, then
        // the text.
        const QString r = QStringLiteral("SC_REPLAY ") + t + QLatin1Char(',');
        // A refusal ends with the command's name, as in bad + "CS_CUTOFF".
        const QString bad = QStringLiteral("SS_INVALID_CMD 指令格式错误：");

        // The mileage of 1234.56 from vehicle() comes back with one decimal.
        QTest::newRow("locate") << "CS_GETDISTANCE " + t << QStringList{r + "定位成功，当前里程1234.6公里"};
        QTest::newRow("interval") << "SS_GPSINTERVAL " + t + ",30" << QStringList{r + "定时回传间隔已设置为30秒"};
        // Payload fields follow the terminal id, separated by commas; a field that is not a
        // number, or one that is missing, as in the speed-limit row below, gets a format refusal.
        QTest::newRow("interval not a number") << "SS_GPSINTERVAL " + t + ",abc" << QStringList{bad + "SS_GPSINTERVAL"};
        QTest::newRow("speed limit") << "CS_LIMITSPEED " + t + ",90,30"
                                     << QStringList{r + "超速报警已设置为90公里/小时，持续30秒"};
        QTest::newRow("speed limit missing seconds") << "CS_LIMITSPEED " + t + ",90" << QStringList{bad + "CS_LIMITSPEED"};
        QTest::newRow("buzzer speed") << "CS_ALARMSPEED " + t + ",100"
                                      << QStringList{r + "蜂鸣器报警速度已设置为100公里/小时"};
        // A blank or a comma typed into a free text cannot split the answer.
        QTest::newRow("listen-in") << "CS_LISTENDIALOG " + t + ",139 0000"
                                   << QStringList{r + QStringLiteral("终端正在回拨监听电话139\u30000000")};
        // CS_CUTOFF takes an empty value after the comma; any value, as in the next row, is
        // refused.
        QTest::newRow("fuel cut") << "CS_CUTOFF " + t + "," << QStringList{r + "断油电指令已执行"};
        QTest::newRow("fuel cut with a value") << "CS_CUTOFF " + t + ",1" << QStringList{bad + "CS_CUTOFF"};
        QTest::newRow("fuel restore") << "CS_RECVPOWER " + t + "," << QStringList{r + "恢复油电指令已执行"};
        QTest::newRow("open oil") << "CS_OPENOIL " + t << QStringList{r + "开启熄火指令已执行"};
        QTest::newRow("close sms") << "CS_CLOSESMS " + t << QStringList{r + "短信功能已关闭"};
        QTest::newRow("open sms") << "CS_OPENSMS " + t << QStringList{r + "短信功能已开启"};
        QTest::newRow("close udp") << "CS_CLOSEUDP " + t << QStringList{r + "UDP通道已关闭"};
        QTest::newRow("restart") << "CS_RESETCARSTATE " + t << QStringList{r + "终端正在重启"};
        QTest::newRow("restart with extra") << "CS_RESETCARSTATE " + t + ",x" << QStringList{bad + "CS_RESETCARSTATE"};
        // The dispatch text must arrive as EncryptHex output; plain text such as "hello" is
        // refused.
        QTest::newRow("dispatch text") << "CS_GPRSMSG " + t + "," + EncryptHex(QStringLiteral("请回电"))
                                       << QStringList{r + "调度信息已送达终端"};
        QTest::newRow("dispatch text not cipher hex") << "CS_GPRSMSG " + t + ",hello" << QStringList{bad + "CS_GPRSMSG"};
        // Cameras are counted from 0 in the command and from 1 in the answer, so index 1 is the
        // second camera. Index 2 on a two-camera vehicle gets SC_GETPIC_ERROR with that index, not
        // a format refusal.
        QTest::newRow("photo") << "CS_GETPIC " + t + ",1,0" << QStringList{r + "第2路摄像头拍照成功"};
        QTest::newRow("photo without that camera") << "CS_GETPIC " + t + ",2,0"
                                                   << QStringList{"SC_GETPIC_ERROR " + t + ",2"};
        QTest::newRow("photo negative size") << "CS_GETPIC " + t + ",0,-1" << QStringList{bad + "CS_GETPIC"};
        QTest::newRow("auto photo") << "CS_AUTOPIC " + t + ",10,07:00,19:00"
                                    << QStringList{r + "自动拍照已设置：每10分钟，07:00-19:00"};
        QTest::newRow("stop time") << "CS_STOPTIME " + t + ",07:00,19:00"
                                   << QStringList{r + "限制行驶时段已设置：07:00-19:00"};
        // 25:00 is not a time of day, so the pair of times is refused.
        QTest::newRow("stop time bad") << "CS_STOPTIME " + t + ",25:00,19:00" << QStringList{bad + "CS_STOPTIME"};
        QTest::newRow("server") << "CS_UPDATESERVER " + t + ",10.0.0.1,9668"
                                << QStringList{r + "终端服务器地址已设置为10.0.0.1:9668"};
        // Port 999 is refused, while 9668 in the row above is accepted.
        QTest::newRow("server port too low") << "CS_UPDATESERVER " + t + ",10.0.0.1,999"
                                             << QStringList{bad + "CS_UPDATESERVER"};
        QTest::newRow("pass-through") << "CS_8900 " + t + ",EE,FD1F00FE" << QStringList{r + "透传数据已下发"};
        // The vehicle control "1,80" is answered as a speed limit of 80, and "3,3" as a ban.
        QTest::newRow("vehicle control") << "CS_FPZKZ " + t + ",1,80" << QStringList{r + "限速80公里/小时指令已执行"};
        QTest::newRow("vehicle control ban") << "CS_FPZKZ " + t + ",3,3" << QStringList{r + "禁行指令已执行"};
        // The recorder command answers with two lines, the second carrying the driver text held in
        // the state; an empty VIN field refuses it.
        QTest::newRow("recorder") << "CS_READGPS " + t + ",130,豫A12345,LVIN0001,1"
                                  << QStringList{r + "记录仪参数已设置", "SC_DRIVERINFO " + t + ",司机:张三"};
        QTest::newRow("recorder without vin") << "CS_READGPS " + t + ",130,豫A12345,,1" << QStringList{bad + "CS_READGPS"};
        // Area mode O sets area 5, D cancels its alarm, and any other letter is refused.
        QTest::newRow("area") << "CS_SETAREA " + t + ",5,O,113.5,34.75,113.75,34.5,30,sp"
                              << QStringList{r + "区域5设置成功"};
        QTest::newRow("area cancelled") << "CS_SETAREA " + t + ",5,D,0,0,0,0,30,sp" << QStringList{r + "区域5报警已取消"};
        QTest::newRow("area bad mode") << "CS_SETAREA " + t + ",5,X,0,0,0,0,30,sp" << QStringList{bad + "CS_SETAREA"};
        QTest::newRow("run limit") << "CS_SETRUNLIMIT " + t + ",0,0,0,0,,02:00,05:00,"
                                   << QStringList{r + "限制行驶参数已设置：02:00-05:00"};
        // Mode 0 binds the listed fences, mode 3 with a list unbinds them, and mode 3 with no list
        // deletes every fence.
        QTest::newRow("bind fences") << "CS_SETAREAS " + t + ",0,12;15;" << QStringList{r + "围栏已绑定"};
        QTest::newRow("unbind fences") << "CS_SETAREAS " + t + ",3,12;15;" << QStringList{r + "围栏已解除"};
        QTest::newRow("clear fences") << "CS_SETAREAS " + t + ",3" << QStringList{r + "围栏已全部删除"};
        // With the vehicle unchanged, the parameter answer lists nine items in this order, joined
        // by semicolons with none after the last.
        QTest::newRow("parameters") << "CS_QUERYPAR " + t
                                    << QStringList{"SC_PARVALUE " + t
                                                   + ",0001=30;0028=10;0029=20;0055=80;0056=30;0057=14400;0058=57600;"
                                                     "0059=1200;005C=1800"};
        // CS_INSTATION carries no terminal id: its payload is the user, echoed after the success
        // text, and an empty payload is refused.
        QTest::newRow("on duty") << QStringLiteral("CS_INSTATION admin") << QStringList{"SC_INSTATIONRES 报岗成功：admin"};
        QTest::newRow("on duty without a user") << QStringLiteral("CS_INSTATION ") << QStringList{bad + "CS_INSTATION"};
        // An empty terminal id gets a format refusal, not the unknown-terminal answer.
        QTest::newRow("no terminal id") << QStringLiteral("CS_OPENSMS ") << QStringList{bad + "CS_OPENSMS"};
    }
    void answers()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, expected);
        TerminalState s = vehicle();
        // Only the answer lines are compared; changes to the state are checked in the tests below.
        QCOMPARE(run(line, &s).lines, expected);
    }

    // With no state the terminal is unknown, and the blank inside "99 9" comes back as U+3000.
    void unknownTerminal()
    {
        // The terminal id is echoed safely: no blank, no comma, no line break.
        const TerminalAnswer a = run(QStringLiteral("CS_GETPIC 99 9,0,0"), nullptr);
        QCOMPARE(a.lines, QStringList{QStringLiteral("SS_INVALID_CMD 终端不存在：99\u30009")});
        // With no state, CS_DELINFO produces no lines at all rather than a refusal.
        QVERIFY(run(QStringLiteral("CS_DELINFO CAR,12"), nullptr).lines.isEmpty());
        // isCommand rejects a name that only shares the CS_ prefix.
        QVERIFY(!terminal::isCommand(QStringLiteral("CS_CONTEST")));
    }

    // CS_CANCELALARM answers with the alarm text it cleared, while CS_CONFIRMALARM clears it with
    // no answer; both leave alarm empty.
    void releaseClearsTheAlarmAnsweringOnce()
    {
        TerminalState s = vehicle();
        s.alarm = QStringLiteral("手动报警");
        QCOMPARE(run(QStringLiteral("CS_CANCELALARM 13800000001"), &s).lines,
                 QStringList{QStringLiteral("SC_REPLAY 13800000001,报警已解除：手动报警")});
        QVERIFY(s.alarm.isEmpty());
        s.alarm = QStringLiteral("超速报警");
        QVERIFY(run(QStringLiteral("CS_CONFIRMALARM 13800000001"), &s).lines.isEmpty());
        QVERIFY(s.alarm.isEmpty());
        // Offline: releases still clear, other commands do not reach the terminal.
        s.online = false;
        s.alarm = QStringLiteral("手动报警");
        QVERIFY(run(QStringLiteral("CS_CONFIRMALARM 13800000001"), &s).lines.isEmpty());
        QVERIFY(s.alarm.isEmpty());
        // CS_GETDISTANCE, which needs the terminal, gets the not-online line instead of its
        // mileage.
        QCOMPARE(run(QStringLiteral("CS_GETDISTANCE 13800000001"), &s).lines,
                 QStringList{QStringLiteral("SC_REPLAY 13800000001,终端不在线，指令未送达")});
    }

    void settingsShowInTheParameterAnswer()
    {
        // The payload starts with ";" and holds id|n=value items: 0057|4=3840 is 0x3840 = 14400
        // and 0059|4=04B0 is 0x04B0 = 1200, as the parameter answer later shows, while F0D7 is new
        // and kept as given, so three items are counted.
        TerminalState s = vehicle();
        // Fatigue items travel in hex and are held in seconds.
        QCOMPARE(run(QStringLiteral("CS_SETPAR_PUB 13800000001,;0057|4=3840;0059|4=04B0;F0D7|0=00020000050000"), &s).lines,
                 QStringList{QStringLiteral("SC_REPLAY 13800000001,参数设置成功，共3项")});
        // 55|4=0064 is 0x64 = 100, which also sets speedLimit; the short id 55 matches 0055.
        QCOMPARE(run(QStringLiteral("CS_SETPAR 13800000001,;55|4=0064"), &s).lines.size(), 1);
        QCOMPARE(s.speedLimit, QStringLiteral("100"));
        // SS_GPSINTERVAL changes intervalSeconds, and the parameter answer then reports it as
        // 0029.
        QVERIFY(run(QStringLiteral("SS_GPSINTERVAL 13800000001,15"), &s).lines.size() == 1);
        QCOMPARE(s.intervalSeconds, 15);
        // value(0) yields an empty string if no line comes, so the checks below fail and print the
        // text rather than index out of range.
        const QString par = run(QStringLiteral("CS_QUERYPAR 13800000001"), &s).lines.value(0);
        QVERIFY2(par.contains(QLatin1String("0029=15;")), qPrintable(par));
        QVERIFY2(par.contains(QLatin1String("0055=100;")), qPrintable(par));
        QVERIFY2(par.contains(QLatin1String("0057=14400;")), qPrintable(par));
        QVERIFY2(par.contains(QLatin1String("0059=1200;")), qPrintable(par));
        QVERIFY2(par.contains(QLatin1String("F0D7=00020000050000")), qPrintable(par));
        // Nothing that parses: refused, nothing changed.
        QCOMPARE(run(QStringLiteral("CS_SETPAR 13800000001,garbage"), &s).lines,
                 QStringList{QStringLiteral("SS_INVALID_CMD 指令格式错误：CS_SETPAR")});
        // Nine defaults plus the new F0D7 make ten; the refused command added none.
        QCOMPARE(s.params.size(), 10);
    }

    // A client cannot grow a terminal's parameters without bound: new ids
    // stop at the limit, ids already held still change.
    void parametersAreCapped()
    {
        // The payload offers 2 * MaxParams new ids from 0x1000, written as lowercase hex without
        // padding, so at least MaxParams of them cannot fit.
        TerminalState s = vehicle();
        QString text;
        for (int id = 0x1000; id < 0x1000 + 2 * terminal::MaxParams; ++id)
            text += QStringLiteral(";%1|1=7").arg(id, 0, 16);
        // Only room, MaxParams minus the nine default items, can be added, and the reply counts
        // exactly those.
        const int room = terminal::MaxParams - int(s.params.size());
        QCOMPARE(run(QStringLiteral("CS_SETPAR 13800000001,") + text, &s).lines,
                 QStringList{QStringLiteral("SC_REPLAY 13800000001,参数设置成功，共%1项").arg(room)});
        QCOMPARE(s.params.size(), terminal::MaxParams);
        // At the cap, a command whose only item is new gets a distinct not-set answer rather than
        // a count of zero.
        QCOMPARE(run(QStringLiteral("CS_SETPAR 13800000001,;FFFF|1=1"), &s).lines,
                 QStringList{QStringLiteral("SC_REPLAY 13800000001,参数数量已达上限，未设置")});
        // A new id mixed with one already held: 0055 changes (count 1, speedLimit 100), FFFF is
        // dropped and the size stays at MaxParams.
        QCOMPARE(run(QStringLiteral("CS_SETPAR 13800000001,;FFFF|1=1;55|4=0064"), &s).lines,
                 QStringList{QStringLiteral("SC_REPLAY 13800000001,参数设置成功，共1项")});
        QCOMPARE(s.params.size(), terminal::MaxParams);
        QCOMPARE(s.speedLimit, QStringLiteral("100"));
        QVERIFY(!s.params.contains(QStringLiteral("FFFF")));
    }

    // Report intervals stay within int for any rate the service accepts.
    void reportIntervals_data()
    {
        // intervalMs turns a period in seconds and a rate into milliseconds, seconds / rate * 1000
        // within MinIntervalMs and MaxIntervalMs; intervalSeconds turns it back into the whole
        // seconds shown. For example 20 s at rate 1 gives 20000 ms.
        QTest::addColumn<double>("seconds");
        QTest::addColumn<double>("rate");
        QTest::addColumn<int>("ms");
        QTest::addColumn<int>("shown");
        QTest::newRow("plain") << 20.0 << 1.0 << 20000 << 20;
        // 30 s at rate 10000 would be 3 ms, below the floor, so MinIntervalMs comes back and the
        // shown value is 500, not 30.
        QTest::newRow("fast") << 30.0 << 10000.0 << terminal::MinIntervalMs << 500;
        // 86400 s at rate 0.001 would be 86,400,000,000 ms, beyond int's 2,147,483,647, so it is
        // held at MaxIntervalMs and shown as 605.
        QTest::newRow("slow, a day") << 86400.0 << 0.001 << terminal::MaxIntervalMs << 605;
        // A rate of 1e-300 pushes the quotient far beyond any integer; the result is still
        // MaxIntervalMs, shown as 1.
        QTest::newRow("tiny rate") << 10.0 << 1e-300 << terminal::MaxIntervalMs << 1;
        // 30 / 0.001 = 30000 s = 30,000,000 ms fits under the ceiling, so the value returns as 30.
        QTest::newRow("slow") << 30.0 << 0.001 << 30000000 << 30;
    }
    void reportIntervals()
    {
        QFETCH(double, seconds);
        QFETCH(double, rate);
        QFETCH(int, ms);
        QFETCH(int, shown);
        // Both directions are checked in every row, so a change to the bounds shows in ms and a
        // change to the conversion back shows in shown.
        QCOMPARE(terminal::intervalMs(seconds, rate), ms);
        QCOMPARE(terminal::intervalSeconds(ms, rate), shown);
    }
};

QTEST_GUILESS_MAIN(TestTerminalAnswers)
#include "tst_terminalanswers.moc"
