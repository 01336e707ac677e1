// Area alarm, run limit and geofence lines to the ticked vehicles: exact
// bytes per vehicle in tree order, log lines only for written lines, and
// refusal of values that would shift the fields.

#include "common/config.h"
#include "common/des.h"
#include "common/globals.h"
#include "common/services.h"
#include "connection/rgps.h"
#include "shell/frmmain.h"
#include "support/commandfixture.h"
#include "support/fakeservices.h"
#include "support/programfolder.h"

#include <QCheckBox>
#include <QTemporaryDir>
#include <QtTest>

class TestAreas : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir_;
    std::shared_ptr<FakePrompts> prompts_;
    std::unique_ptr<Tfrmmain> w_;
    // b_ and c_ are the two ticked vehicles; ticked_ holds pointers to them, so they must stay
    // members for as long as w_ may call tickedVehicles.
    RGps b_, c_;
    QList<RGps *> ticked_;
    QStringList lines_, log_;
    QSet<QString> failing_; // terminal ids whose lines are not written

    // Builds a row with only the terminal id and plate set; every other field keeps its RGps
    // default.
    static RGps row(const char *tid, const char *plate)
    {
        RGps r;
        r.TerminalId = QString::fromUtf8(tid);
        r.PlateNo = QString::fromUtf8(plate);
        return r;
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
        w_->CheckBox1->setChecked(false);
        b_ = row("T200", "豫B20002");
        c_ = row("T300", "豫C30003");
        ticked_ = {&b_, &c_}; // two companies, tree order
        lines_.clear();
        log_.clear();
        failing_.clear();
        // tickedVehicles is replaced, so every command targets exactly b_ then c_ in that order,
        // with no tree involved.
        w_->tickedVehicles = [this] { return ticked_; };
        // The sink returns false for lines whose terminal id is in failing_. The id is everything
        // after the first space, cut at the first comma: "CS_SETAREA T300,5,O,..." gives "T300",
        // and "CS_SETAREAS T300,3" gives "T300" too.
        w_->commandSink = [this](const QString &line) {
            lines_ << line;
            return !failing_.contains(line.section(QLatin1Char(' '), 1).section(QLatin1Char(','), 0, 0));
        };
        // Each message is kept as "title|text", so one comparison checks both parts.
        connect(w_.get(), &Tfrmmain::commandMessage, this,
                [this](const QString &t, const QString &x) { log_ << t + QLatin1Char('|') + x; });
    }
    void cleanup()
    {
        w_.reset();
        svc::setPrompts(nullptr);
    }

    void lines_data()
    {
        QTest::addColumn<int>("op");
        QTest::addColumn<QString>("tail");    // after "<word> <tid>"
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("success");
        // The run limit line carries the reminder as EncryptHex of its text. An empty reminder is
        // still encoded, which is why the empty encoding appears in both rows' last field.
        const QString hex = EncryptHex(QStringLiteral("请减速"));
        const QString empty = EncryptHex(QString());
        QTest::newRow("area alarm") << 0 << u",5,O,113.5,34.75,113.75,34.5,30,sp"_qs << u"CS_SETAREA"_qs
                                    << u",区域设置命令已发送成功"_qs;
        // Coordinates keep all their digits and a negative sign unchanged. Both area alarm rows
        // end in "sp", whether the last argument is "80" or empty.
        QTest::newRow("area alarm, long values") << 1 << u",63,D,113.123456789012,34.1,-0.5,0.25,0,sp"_qs
                                                 << u"CS_SETAREA"_qs << u",区域设置命令已发送成功"_qs;
        QTest::newRow("run limit") << 2 << u",113.5,34.75,113.75,34.5,"_qs + hex + u",02:00,05:00,"_qs + empty
                                   << u"CS_SETRUNLIMIT"_qs << u",设置限制行驶参数命令已发送成功"_qs;
        QTest::newRow("run limit, no area") << 3 << u",0,0,0,0,"_qs + empty + u",02:00,05:00,"_qs + empty
                                            << u"CS_SETRUNLIMIT"_qs << u",设置限制行驶参数命令已发送成功"_qs;
        // The bind flag chooses the mode field: false gives 0 and true gives 3. Clearing also
        // sends 3, with no ids after it.
        QTest::newRow("bind") << 4 << u",0,12;15;"_qs << u"CS_SETAREAS"_qs << u",设置围栏命令发送成功"_qs;
        QTest::newRow("unbind") << 5 << u",3,12;15;"_qs << u"CS_SETAREAS"_qs << u",设置围栏命令发送成功"_qs;
        QTest::newRow("clear") << 6 << u",3"_qs << u"CS_SETAREAS"_qs << u",删除围栏命令发送成功"_qs;
    }
    void lines()
    {
        QFETCH(int, op);
        QFETCH(QString, tail);
        QFETCH(QString, word);
        QFETCH(QString, success);
        // Both lines are still written, in order. Only T300's write reports failure, so log_ gets
        // T200's success message alone, and a failed write raises no prompt.
        failing_ = {QStringLiteral("T300")}; // the second line is not written: no log line for it
        switch (op) {
        case 0: w_->SendAreaAlarmCommand(5, u"O"_qs, 113.5, 34.75, 113.75, 34.5, 30, u"80"_qs); break;
        case 1: w_->SendAreaAlarmCommand(63, u"D"_qs, 113.123456789012, 34.1, -0.5, 0.25, 0, {}); break;
        case 2:
            w_->SendRunLimitCommand(u"113.5,34.75,113.75,34.5"_qs, u"请减速"_qs, u"02:00"_qs, u"05:00"_qs, {});
            break;
        case 3: w_->SendRunLimitCommand(u"0,0,0,0"_qs, {}, u"02:00"_qs, u"05:00"_qs, {}); break;
        case 4: w_->BindAreasToVehicles(u"12;15;"_qs, false); break;
        case 5: w_->BindAreasToVehicles(u"12;15;"_qs, true); break;
        case 6: w_->ClearVehicleAreas(); break;
        }
        // Each line is the command word, a space, the terminal id, then the same tail for every
        // vehicle.
        QCOMPARE(lines_, (QStringList{word + u" T200"_qs + tail, word + u" T300"_qs + tail}));
        QCOMPARE(log_, QStringList{u"提示|车辆:豫B20002"_qs + success});
        QVERIFY(prompts_->shown.isEmpty());
    }

    // Values that would add or break fields send nothing and say why.
    void refusals_data()
    {
        QTest::addColumn<int>("op");
        QTest::addColumn<QString>("message");
        const QString area = QStringLiteral("区域参数格式错误，请重新选择区域！");
        const QString field = QStringLiteral("输入的内容不能包含逗号或换行符，请重新输入！");
        QTest::newRow("area with five fields") << 0 << area;
        QTest::newRow("area with a line break") << 1 << area;
        QTest::newRow("time with a comma") << 2 << field;
        QTest::newRow("ids with a comma") << 3 << field;
        QTest::newRow("mode with a comma") << 4 << field;
        QTest::newRow("area not numbers") << 5 << area;
        QString unencodable;
        // The expected text is whatever EncryptHex reports through its out-parameter for a text
        // ending in NUL, so the check follows that function's own message.
        EncryptHex(u"a"_qs + QChar(0), DesKey(), &unencodable);
        QTest::newRow("reminder ending in NUL") << 6 << unencodable;
    }
    void refusals()
    {
        QFETCH(int, op);
        QFETCH(QString, message);
        // An area must be exactly four comma-separated numbers: five fields, a trailing line break
        // or letters give the area message. A comma in the time, the ids or the mode gives the
        // field message instead.
        switch (op) {
        case 0: w_->SendRunLimitCommand(u"1,2,3,4,5"_qs, {}, u"02:00"_qs, u"05:00"_qs, {}); break;
        case 1: w_->SendRunLimitCommand(u"1,2,3,4\n"_qs, {}, u"02:00"_qs, u"05:00"_qs, {}); break;
        case 2: w_->SendRunLimitCommand(u"0,0,0,0"_qs, {}, u"02:00,1"_qs, u"05:00"_qs, {}); break;
        case 3: w_->BindAreasToVehicles(u"12,3"_qs, false); break;
        case 4: w_->SendAreaAlarmCommand(1, u"O,1"_qs, 1, 2, 3, 4, 30, {}); break;
        case 5: w_->SendRunLimitCommand(u"a,b,c,d"_qs, {}, u"02:00"_qs, u"05:00"_qs, {}); break;
        case 6: w_->SendRunLimitCommand(u"0,0,0,0"_qs, {}, u"02:00"_qs, u"05:00"_qs, u"a"_qs + QChar(0)); break;
        }
        // A refused command writes no line at all, not even for the first vehicle, and shows
        // exactly one prompt.
        QVERIFY(lines_.isEmpty());
        QCOMPARE(prompts_->texts(), QStringList{message});
    }

    void nothingTicked()
    {
        // With nothing ticked, both commands return quietly: no line, no log entry and no prompt.
        ticked_.clear();
        w_->ClearVehicleAreas();
        w_->SendAreaAlarmCommand(5, u"O"_qs, 1, 2, 3, 4, 30, {});
        QVERIFY(lines_.isEmpty());
        QVERIFY(log_.isEmpty());
        QVERIFY(prompts_->shown.isEmpty());
    }
};

QTEST_MAIN(TestAreas)
#include "tst_areas.moc"
