// Terminal parameter commands: the parameter texts the dialogs compose, the
// lines the main window sends to the focused row or the ticked vehicles,
// the night dialogs' "conf.ini" values, and the refusals of unsafe text.

#include "common/config.h"
#include "common/globals.h"
#include "common/inifile.h"
#include "common/services.h"
#include "connection/rgps.h"
#include "monitor/commands/frmautopic.h"
#include "monitor/commands/frmjxsjd.h"
#include "connection/vehiclestore.h"
#include "shell/frmmain.h"
#include "widgets/dialogonce.h"
#include "monitor/commands/frmpljs.h"
#include "monitor/commands/frmsetcar.h"
#include "monitor/commands/frmsetcarinfo.h"
#include "monitor/commands/frmyjcs.h"
#include "monitor/commands/paramcommands.h"
#include "support/commandfixture.h"
#include "support/fakeservices.h"
#include "support/programfolder.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QTreeView>
#include <QtTest>

#include <limits>

namespace {

// Tests the terminal parameter commands at three levels: the parameter text each dialog composes
// from its controls, the lines the main window sends through its hooks, and the "conf.ini" values
// the night-speed and driving-ban dialogs read and write. `init` swaps the window's focused-row,
// ticked-vehicle and command-sink lookups for lambdas over the fixed rows `a_`, `b_` and `c_`, and
// records every line and every `commandMessage`. It also replaces modal execution with a runner
// that records the dialog's name, lets `fill_` work the dialog, and returns its result. `C` is the
// question prefix that N77 and N78 ask before sending.
const QString C = QStringLiteral("确定对“车辆列表”中选择车辆，");

// Builds a row with only the terminal id and plate set; every other field keeps its default.
RGps row(const char *tid, const char *plate)
{
    RGps r;
    r.TerminalId = QString::fromUtf8(tid);
    r.PlateNo = QString::fromUtf8(plate);
    return r;
}

// Ticks the boxes named by the bits of `mask` (bit 0 = first box).
void tick(const QList<QCheckBox *> &boxes, int mask)
{
    for (int i = 0; i < boxes.size(); ++i)
        boxes[i]->setChecked(mask & (1 << i));
}

} // namespace

// The fixture is rebuilt for each test function: `init` runs before each and `cleanup` after, so
// no recorded line, prompt or `conf.ini` carries over between tests.
class TestParams : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir_;
    // Records each prompt shown, and answers from a queue that a test fills before triggering;
    // with nothing queued, the commands in these tests go ahead.
    std::shared_ptr<FakePrompts> prompts_;
    std::unique_ptr<Tfrmmain> w_;
    // Always the list's focused row (T100), returned by `focusedRow` while `focused_` is true.
    RGps a_ = row("T100", "豫A10001");
    // `b_` and `c_` are the ticked vehicles, in the order they are walked over the tree.
    RGps b_ = row("T200", "豫B20002");
    RGps c_ = row("T300", "豫C30003");
    // Cleared to make `focusedRow` return null, as if no row were focused.
    bool focused_ = true;
    // Value the command sink returns, meaning whether the line was written; the line is recorded
    // either way.
    bool connected_ = true;
    QStringList lines_;
    // Each entry is "title|text" from one `commandMessage` emission.
    QStringList log_;
    // What the next parameter dialog does: fill its controls and press a
    // button (or nothing, which leaves it cancelled). Set per test.
    std::function<void(QDialog *)> fill_;
    // Object names of the dialogs the modal runner was given, one per modal run.
    QStringList dialogsShown_;

    // The window acts on the view a context menu was last requested over: the list means the
    // focused row and the tree means the ticked vehicles, as `commands_data` shows. The popup is
    // hidden again so no menu is left open.
    void openMenuOver(QTreeView *view)
    {
        emit view->customContextMenuRequested(QPoint(1, 1));
        w_->bsSkinPopupMenu3->hide();
    }
    // Returns an empty string when the file is missing or unreadable, so a before/after comparison
    // also holds when nothing was written.
    QString confIniText() const
    {
        QFile f(dir_->filePath(QStringLiteral("conf.ini")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private Q_SLOTS:
    // The prompts must exist before `FreshProgramFolder`, which is handed them.
    void init()
    {
        prompts_ = std::make_shared<FakePrompts>();
        dir_ = FreshProgramFolder(prompts_);
        QVERIFY(dir_);
        w_ = std::make_unique<Tfrmmain>();
        // A user who may run every command.
        w_->ApplyRightCodes(cmdtest::everyCommandCode());
        // The same window state is set for every test.
        w_->CheckBox1->setChecked(false);
        focused_ = connected_ = true;
        lines_.clear();
        log_.clear();
        dialogsShown_.clear();
        fill_ = nullptr;
        // These three hooks replace how the window finds its targets and sends lines, so no
        // connection is needed.
        w_->focusedRow = [this]() -> RGps * { return focused_ ? &a_ : nullptr; };
        w_->tickedVehicles = [this] { return QList<RGps *>{&b_, &c_}; };
        w_->commandSink = [this](const QString &line) {
            lines_ << line;
            return connected_;
        };
        // Without `fill_` the dialog is not touched and `result()` stays at the dialog's starting
        // result; tests rely on this for the "none" case.
        SetModalRunner([this](QDialog *d) {
            dialogsShown_ << d->objectName();
            if (fill_)
                fill_(d);
            return d->result();
        });
        connect(w_.get(), &Tfrmmain::commandMessage, this,
                [this](const QString &t, const QString &x) { log_ << t + QLatin1Char('|') + x; });
    }
    // Order matters: the runner and the window go first, then the prompts are removed, config
    // files are reset, and last the folder is deleted.
    void cleanup()
    {
        SetModalRunner(nullptr);
        w_.reset();
        svc::setPrompts(nullptr);
        ResetConfigFiles();
        dir_.reset();
    }

    // ---- the parameter texts the dialogs compose ----

    void fatigueText_data()
    {
        // Bit 0 ticks `chk2` through bit 4 for `chk6`; `0b00111`, for example, ticks `chk2`,
        // `chk3` and `chk4`.
        QTest::addColumn<int>("ticked"); // chk2, chk3, chk4, chk5, chk6
        QTest::addColumn<QString>("expected");
        QTest::newRow("design values") << 0b00111 << ";0057|4=3840;0058|4=E100;0059|4=04B0";
        // Night group text: "01" for the switch, then two "hhmmss" times, then two four-byte
        // fields.
        QTest::newRow("night group only") << 0b10000 << ";F0DB|0=012200000600000000007800000014";
        QTest::newRow("warning only") << 0b01000 << ";005C|4=0708";
        QTest::newRow("all") << 0b11111
                             << ";0057|4=3840;0058|4=E100;0059|4=04B0;005C|4=0708"
                                ";F0DB|0=012200000600000000007800000014";
        // With nothing ticked the text is empty but the dialog is still accepted; the main window
        // sends nothing for an empty text.
        QTest::newRow("nothing") << 0 << "";
    }
    void fatigueText()
    {
        QFETCH(int, ticked);
        QFETCH(QString, expected);
        Tfrmpljs d;
        tick({d.chk2, d.chk3, d.chk4, d.chk5, d.chk6}, ticked);
        // `btn2` is OK in this dialog; it accepts and fills `ParamText`.
        d.btn2->click();
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QCOMPARE(d.ParamText, expected);
    }

    void fatigueNightValues()
    {
        Tfrmpljs d;
        tick({d.chk2, d.chk3, d.chk4, d.chk5, d.chk6}, 0b10000);
        // With `chk1` off, the night group's leading byte is "00" rather than "01".
        d.chk1->setChecked(false);
        d.dtp1->setTime(QTime(23, 5));
        d.dtp2->setTime(QTime(5, 30));
        d.se4->setValue(300);
        d.se5->setValue(0);
        // Traced: "00" + "230500" + "053000" + "0000012C" (300 as hex) + "00000000" (0).
        d.btn2->click();
        // Night minutes are not multiplied; times are "hhmm" + "00".
        QCOMPARE(d.ParamText, QStringLiteral(";F0DB|0=002305000530000000012C00000000"));
        // Large values grow past their digit count; negatives cannot be typed.
        QCOMPARE(par::hexN(0x12345, 4), QStringLiteral("12345"));
        // A minimum of 0 on the spin box is what keeps negative minutes out of the dialog.
        QCOMPARE(d.se1->minimum(), 0);
    }

    void nightSpeedText_data()
    {
        QTest::addColumn<bool>("on");
        QTest::addColumn<int>("speed");
        QTest::addColumn<int>("percent");
        QTest::addColumn<QString>("expected");
        // Traced: "01" on, "50" is 80 in hex, "220000" and "060000" are the stored default times,
        // and speed 100 is "0064".
        QTest::newRow("example") << true << 100 << 80 << "F0D6|0=0150220000060000;55|4=0064";
        QTest::newRow("300 km/h") << true << 300 << 80 << "F0D6|0=0150220000060000;55|4=012C";
        // Switching off writes "00" for both the switch and the percentage, whatever the box
        // holds.
        QTest::newRow("switch off") << false << 0 << 0 << "F0D6|0=0000220000060000;55|4=0000";
        // The box stops at one byte, so the fields after it stay in place.
        QTest::newRow("percentage above 255") << true << 100 << 300 << "F0D6|0=01FF220000060000;55|4=0064";
    }
    void nightSpeedText()
    {
        QFETCH(bool, on);
        QFETCH(int, speed);
        QFETCH(int, percent);
        QFETCH(QString, expected);
        Tfrmyjcs d;
        d.chk1->setChecked(on);
        d.se1->setValue(speed);
        d.se2->setValue(percent);
        d.btn2->click();
        QCOMPARE(d.ParamText, expected);
    }

    // Out-of-range values never widen a field: the boxes stop at what the
    // field holds, and the builders clamp whatever reaches them anyway.
    void fieldsKeepTheirWidth_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        const QTime n(22, 0), m(6, 0);
        // `nightSpeedText` takes (on, percent, start, end, speed), as the expected texts show: 300
        // becomes "FF" and the speed stays "0064".
        QTest::newRow("percentage 300") << par::nightSpeedText(true, 300, n, m, 100)
                                        << "F0D6|0=01FF220000060000;55|4=0064";
        // A negative percentage with the switch off gives "0000", not a wrapped value.
        QTest::newRow("percentage negative") << par::nightSpeedText(false, -1, n, m, 100)
                                             << "F0D6|0=0000220000060000;55|4=0064";
        QTest::newRow("percentage 255") << par::nightSpeedText(true, 255, n, m, 100)
                                        << "F0D6|0=01FF220000060000;55|4=0064";
        par::FatigueValues v;
        // Only the continuous item is left on here, so the text is the single 0057 item.
        v.dailyOn = v.restOn = false;
        v.continuousMinutes = std::numeric_limits<int>::max();
        // `INT_MAX` minutes times 60 overflows four bytes, so the item is clamped to "FFFFFFFF".
        QTest::newRow("minutes beyond four bytes") << par::fatigueText(v) << ";0057|4=FFFFFFFF";
        v.continuousMinutes = par::MaxFatigueMinutes;
        // "FFFFFFF0" is 4294967280, which is 60 × 71582788 and the largest multiple of 60 not
        // above "FFFFFFFF".
        QTest::newRow("largest minute count") << par::fatigueText(v) << ";0057|4=FFFFFFF0";
        v.continuousOn = false;
        v.nightGroupOn = true;
        v.nightContinuousMinutes = std::numeric_limits<int>::max();
        v.nightRestMinutes = -3;
        // Night minutes are not multiplied, so `INT_MAX` fits as "7FFFFFFF", and -3 is clamped to
        // "00000000".
        QTest::newRow("night minutes") << par::fatigueText(v) << ";F0DB|0=012200000600007FFFFFFF00000000";
    }
    void fieldsKeepTheirWidth()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(text, expected);
    }
    void minuteBoxesFitTheirFields()
    {
        Tfrmpljs p;
        for (QSpinBox *s : {p.se1, p.se2, p.se3, p.se6}) {
            QVERIFY(qint64(s->maximum()) * 60 <= par::DwordMax);
            QCOMPARE(s->minimum(), 0);
        }
    }

    void drivingBanText()
    {
        Tfrmjxsjd d;
        // These design times hold only while `conf.ini` is absent; `init` provides a fresh folder
        // for each test.
        QCOMPARE(d.dtp1->time(), QTime(2, 0));
        QCOMPARE(d.dtp2->time(), QTime(5, 0));
        d.chk1->setChecked(false);
        d.btn2->click();
        // "00" for the switch off, then "020000" and "050000" from the default times.
        QCOMPARE(d.ParamText, QStringLiteral("F0D7|0=00020000050000"));
    }

    void autoPhotoText_data()
    {
        QTest::addColumn<bool>("timedOn");
        QTest::addColumn<int>("timedChannels");
        QTest::addColumn<int>("minutes");
        QTest::addColumn<bool>("timedStore");
        QTest::addColumn<bool>("distanceOn");
        QTest::addColumn<int>("distanceChannels");
        QTest::addColumn<int>("km");
        // `distanceChoice` picks `rb3` or `rb4`; 0 leaves both unchecked.
        QTest::addColumn<int>("distanceChoice"); // 0 none, 1 upload, 2 store
        // A leading "!" marks a refusal, and the text after it is the prompt expected.
        QTest::addColumn<QString>("expected");   // text, or the refusal
        QTest::newRow("timed 1 min, ch1, upload") << true << 1 << 1 << false << false << 1 << 1 << 0
                                                  << "64|4=200449;";
        QTest::newRow("distance 2 km, ch1+2, store") << false << 1 << 1 << false << true << 3 << 2 << 2
                                                     << "65|4=327683";
        // No upload/store choice is still accepted and still produces a distance item.
        QTest::newRow("distance, nothing chosen") << false << 1 << 1 << false << true << 8 << 60 << 0
                                                  << "65|4=7929864";
        QTest::newRow("both") << true << 15 << 60 << true << true << 2 << 5 << 1
                              << "64|4=7929871;65|4=724738";
        // Each refusal shows one prompt and leaves the dialog open with an empty text.
        QTest::newRow("timed without channel") << true << 0 << 1 << false << false << 1 << 1 << 0
                                               << "!请选择需要定时拍照的通道";
        QTest::newRow("distance without channel") << false << 1 << 1 << false << true << 0 << 1 << 1
                                                  << "!请选择需要定距拍照的通道";
        QTest::newRow("neither group") << false << 1 << 1 << false << false << 1 << 1 << 0
                                       << "!请选择需要自动拍照策略";
    }
    void autoPhotoText()
    {
        QFETCH(bool, timedOn);
        QFETCH(int, timedChannels);
        QFETCH(int, minutes);
        QFETCH(bool, timedStore);
        QFETCH(bool, distanceOn);
        QFETCH(int, distanceChannels);
        QFETCH(int, km);
        QFETCH(int, distanceChoice);
        QFETCH(QString, expected);
        Tfrmautopic d;
        // Starting state: `rb1` is checked and neither distance choice is checked.
        QVERIFY(d.rb1->isChecked() && !d.rb3->isChecked() && !d.rb4->isChecked());
        d.chk5->setChecked(timedOn);
        tick({d.chk1, d.chk2, d.chk3, d.chk4}, timedChannels);
        d.se1->setValue(minutes);
        if (timedStore)
            d.rb2->setChecked(true);
        d.chk10->setChecked(distanceOn);
        tick({d.chk6, d.chk7, d.chk8, d.chk9}, distanceChannels);
        d.se2->setValue(km);
        if (distanceChoice == 1)
            d.rb3->setChecked(true);
        else if (distanceChoice == 2)
            d.rb4->setChecked(true);
        // `btn1` is OK in this dialog; `btn2` cancels, as `nothingSent` uses.
        d.btn1->click();
        if (expected.startsWith(QLatin1Char('!'))) {
            QCOMPARE(prompts_->texts(), QStringList{expected.mid(1)});
            QCOMPARE(d.result(), int(QDialog::Rejected)); // stays open
            QVERIFY(d.ParamText.isEmpty());
        } else {
            QVERIFY(prompts_->shown.isEmpty());
            QCOMPARE(d.result(), int(QDialog::Accepted));
            QCOMPARE(d.ParamText, expected);
        }
    }

    void plateText_data()
    {
        QTest::addColumn<QString>("plate");
        QTest::addColumn<int>("colour");
        QTest::addColumn<QString>("province");
        QTest::addColumn<QString>("city");
        // A bare "!" means the single `par::ParamValueRefusal` prompt is expected.
        QTest::addColumn<QString>("expected"); // text, or "!" when refused
        // An empty plate leaves out the 0083 item, while the colour is always sent; here index 8
        // gives "9", the index plus one.
        QTest::newRow("empty plate, other colour") << "" << 8 << "" << "" << ";0084|1=9";
        // Spaces are trimmed, and province and city are sent only when they are non-empty.
        QTest::newRow("all set") << " 豫A12345 " << 1 << "410000" << " 4101 "
                                 << "0083|8=豫A12345;0084|1=2;0081|8=410000;0082|8=4101";
        // Index -1 (no colour chosen) is sent as "2", the same as index 1.
        QTest::newRow("no colour chosen") << "A1" << -1 << "" << "" << "0083|8=A1;0084|1=2";
        // Index 7 is sent as "94", not as index plus one.
        QTest::newRow("gradient green") << "A1" << 7 << "" << "9" << "0083|8=A1;0084|1=94;0082|8=9";
        // Any ";", ",", inner line break or "=" in a field would break the item syntax, so the
        // dialog refuses it.
        QTest::newRow("item injected") << "X;0001|4=0" << 1 << "" << "" << "!";
        QTest::newRow("comma") << "A,B" << 1 << "" << "" << "!";
        // A trailing "\n" is removed by trimming before the check, so it is accepted.
        QTest::newRow("line break trimmed away") << "A1" << 1 << "41\n" << "" << "0083|8=A1;0084|1=2;0081|8=41";
        QTest::newRow("line break inside") << "A1" << 1 << "4\r\n1" << "" << "!";
        QTest::newRow("equals in city") << "A1" << 1 << "" << "a=b" << "!";
    }
    void plateText()
    {
        QFETCH(QString, plate);
        QFETCH(int, colour);
        QFETCH(QString, province);
        QFETCH(QString, city);
        QFETCH(QString, expected);
        Tfrmsetcar d;
        // The combo starts on its second entry and holds nine colours, so indices 0 to 8 are
        // valid.
        QCOMPARE(d.cbbcarksq2->currentText(), QStringLiteral("黄色"));
        QCOMPARE(d.cbbcarksq2->count(), 9);
        d.edt1->setText(plate);
        d.cbbcarksq2->setCurrentIndex(colour);
        d.edt2->setText(province);
        d.edt3->setText(city);
        d.btn1->click();
        if (expected == QLatin1String("!")) {
            QCOMPARE(prompts_->texts(), QStringList{par::ParamValueRefusal});
            QCOMPARE(d.result(), int(QDialog::Rejected));
        } else {
            QCOMPARE(d.result(), int(QDialog::Accepted));
            QCOMPARE(d.ParamText(), expected);
        }
    }

    void recorderDialog_data()
    {
        QTest::addColumn<QString>("plate");
        QTest::addColumn<QString>("vin");
        QTest::addColumn<QString>("cls");
        QTest::addColumn<QString>("refusal");
        // Surrounding spaces are trimmed, and an empty class is allowed.
        QTest::newRow("filled") << " 豫A1 " << " LVIN1 " << " 2 " << "";
        QTest::newRow("no class") << "豫A1" << "LVIN1" << "" << "";
        // A VIN of only spaces is empty after trimming and is refused.
        QTest::newRow("empty vin") << "豫A1" << "  " << "2" << "车牌号和vin不能为空";
        QTest::newRow("empty plate") << "" << "LVIN1" << "2" << "车牌号和vin不能为空";
        QTest::newRow("comma in class") << "豫A1" << "LVIN1" << "2,3" << "输入的内容不能包含逗号或换行符，请重新输入！";
        QTest::newRow("line break in vin") << "豫A1" << "LV\r\nX" << "2"
                                           << "输入的内容不能包含逗号或换行符，请重新输入！";
    }
    void recorderDialog()
    {
        QFETCH(QString, plate);
        QFETCH(QString, vin);
        QFETCH(QString, cls);
        QFETCH(QString, refusal);
        Tfrmsetcarinfo d;
        d.edt1->setText(plate);
        d.edt2->setText(vin);
        d.edt3->setText(cls);
        d.btn1->click();
        if (refusal.isEmpty()) {
            QCOMPARE(d.result(), int(QDialog::Accepted));
            QCOMPARE(d.plate(), plate.trimmed());
            QCOMPARE(d.vin(), vin.trimmed());
        } else {
            QCOMPARE(prompts_->texts(), QStringList{refusal});
            QCOMPARE(d.result(), int(QDialog::Rejected));
        }
    }

    // ---- the commands of the main window ----

    // Each command over the list and over the tree: the line, the log and
    // the confirmation asked.
    void commands_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<bool>("overList");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("logs");
        const QString fatigue = QStringLiteral(";0057|4=3840;0058|4=E100;0059|4=04B0");
        const QString night = QStringLiteral("F0D6|0=0150220000060000;55|4=0064");
        const QString ban = QStringLiteral("F0D7|0=01020000050000");
        const QString photo = QStringLiteral("64|4=200449;");
        QTest::newRow("fatigue, list")
            << "N76" << true << "确认进行疲劳驾驶参数设置吗？" << QStringList{"CS_SETPAR_PUB T100," + fatigue}
            << QStringList{"提示|车辆:豫A10001,疲劳驾驶参数设置发送成功"};
        QTest::newRow("fatigue, tree")
            << "N76" << false << "确认进行疲劳驾驶参数设置吗？"
            << QStringList{"CS_SETPAR_PUB T200," + fatigue, "CS_SETPAR_PUB T300," + fatigue}
            << QStringList{"提示|车辆:豫B20002,疲劳驾驶参数设置发送成功", "提示|车辆:豫C30003,疲劳驾驶参数设置发送成功"};
        QTest::newRow("night speeding, list")
            << "N77" << true << C + "夜间行驶参数设置吗？" << QStringList{"CS_SETPAR T100," + night}
            << QStringList{"提示|车辆:豫A10001,夜间行驶参数设置发送成功"};
        QTest::newRow("night speeding, tree")
            << "N77" << false << C + "夜间行驶参数设置吗？"
            << QStringList{"CS_SETPAR_PUB T200," + night, "CS_SETPAR_PUB T300," + night}
            << QStringList{"提示|车辆:豫B20002夜间行驶参数设置发送成功", "提示|车辆:豫C30003夜间行驶参数设置发送成功"};
        QTest::newRow("driving ban, list")
            << "N78" << true << C + "禁行时段参数设置吗？" << QStringList{"CS_SETPAR T100," + ban}
            << QStringList{"提示|车辆:豫A10001,禁行时段参数设置发送成功"};
        QTest::newRow("driving ban, tree")
            << "N78" << false << C + "禁行时段参数设置吗？"
            << QStringList{"CS_SETPAR_PUB T200," + ban, "CS_SETPAR_PUB T300," + ban}
            << QStringList{"提示|车辆:豫B20002禁行时段参数设置发送成功", "提示|车辆:豫C30003禁行时段参数设置发送成功"};
        QTest::newRow("photographs, list")
            << "N88" << true << "确认进行自动拍照设置吗？" << QStringList{"CS_SETPAR_PUB T100," + photo}
            << QStringList{"提示|车辆:豫A10001,自动拍照设置发送成功"};
        QTest::newRow("photographs, tree")
            << "N88" << false << "确认进行自动拍照设置吗？"
            << QStringList{"CS_SETPAR_PUB T200," + photo, "CS_SETPAR_PUB T300," + photo}
            << QStringList{"提示|车辆:豫B20002,自动拍照设置发送成功", "提示|车辆:豫C30003,自动拍照设置发送成功"};
    }
    void commands()
    {
        QFETCH(QString, item);
        QFETCH(bool, overList);
        QFETCH(QString, question);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, logs);
        // Accepts each dialog: the photo dialog needs a timed group switched on and uses `btn1`,
        // the others use `btn2` as OK.
        fill_ = [](QDialog *d) {
            if (auto *p = qobject_cast<Tfrmautopic *>(d)) {
                p->chk5->setChecked(true);
                p->btn1->click();
            } else {
                d->findChild<QPushButton *>(QStringLiteral("btn2"))->click();
            }
        };
        openMenuOver(overList ? w_->gpslistview : w_->groupcarlist);
        w_->action(item)->trigger();
        // The dialog is shown once and the question asked once, however many vehicles are
        // targeted.
        QCOMPARE(dialogsShown_.size(), 1);
        QCOMPARE(prompts_->shown.size(), 1);
        QCOMPARE(prompts_->shown[0].text, question);
        QCOMPARE(prompts_->shown[0].buttons, svc::Buttons::YesNo);
        QCOMPARE(lines_, lines);
        QCOMPARE(log_, logs);
        // The dialog was made for this one call.
        QVERIFY(!frmpljs && !frmyjcs && !frmjxsjd && !frmautopic);
        QVERIFY(w_->findChildren<QDialog *>().isEmpty());
    }

    // Over the tree a vehicle is named by its node's text.
    void treeLogNamesTheNode()
    {
        TGroupNodeRecord rec;
        rec.NodeText = QStringLiteral("豫B20002挂");
        rec.NodeId = QStringLiteral("V200");
        rec.TerminalId = b_.TerminalId;
        // Registers a tree node for terminal T200 so the log takes the node's text instead of the
        // plate.
        w_->Store->RegisterVehicle(rec.NodeId, w_->Store->AddNode(nullptr, rec));
        b_.VehicleId = rec.NodeId;
        fill_ = [](QDialog *d) { d->findChild<QPushButton *>(QStringLiteral("btn2"))->click(); };
        openMenuOver(w_->groupcarlist);
        w_->action(QStringLiteral("N76"))->trigger();
        // Reset so `b_` does not keep the node id; `c_` has no node, so its log falls back to its
        // plate.
        b_.VehicleId.clear();
        QCOMPARE(log_, (QStringList{"提示|车辆:豫B20002挂,疲劳驾驶参数设置发送成功",
                                    "提示|车辆:豫C30003,疲劳驾驶参数设置发送成功"}));
    }

    // Cancel, an empty text or "No" send nothing; cancelling asks nothing.
    void nothingSent_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("questions");
        // "cancel" presses the dialog's cancel button, "none" leaves the dialog untouched, "empty"
        // unticks everything and presses OK, and "no" accepts the dialog but answers No to the
        // question.
        QTest::newRow("fatigue cancelled") << "N76" << "cancel" << 0;
        QTest::newRow("fatigue closed by frame") << "N76" << "none" << 0;
        QTest::newRow("fatigue, nothing ticked") << "N76" << "empty" << 0;
        QTest::newRow("night speeding, No") << "N77" << "no" << 1;
        QTest::newRow("driving ban cancelled") << "N78" << "cancel" << 0;
        QTest::newRow("photographs cancelled") << "N88" << "cancel" << 0;
        // With no focused row, the photo command still asks its question, then sends nothing.
        QTest::newRow("photographs, no row") << "N88" << "norow" << 1;
    }
    void nothingSent()
    {
        QFETCH(QString, item);
        QFETCH(QString, how);
        QFETCH(int, questions);
        fill_ = [how](QDialog *d) {
            if (how == QLatin1String("cancel")) {
                (qobject_cast<Tfrmautopic *>(d) ? d->findChild<QPushButton *>(QStringLiteral("btn2"))
                                                : d->findChild<QPushButton *>(QStringLiteral("btn1")))
                    ->click();
            } else if (how == QLatin1String("empty")) {
                // With every box unticked, the fatigue text is empty, so no question is asked.
                for (QCheckBox *c : d->findChildren<QCheckBox *>())
                    c->setChecked(false);
                d->findChild<QPushButton *>(QStringLiteral("btn2"))->click();
            } else if (how != QLatin1String("none")) {
                if (auto *p = qobject_cast<Tfrmautopic *>(d)) {
                    p->chk5->setChecked(true);
                    p->btn1->click();
                } else {
                    d->findChild<QPushButton *>(QStringLiteral("btn2"))->click();
                }
            }
        };
        if (how == QLatin1String("no"))
            prompts_->answers.push_back(svc::Answer::No);
        // Only "norow" clears the focused row.
        focused_ = how != QLatin1String("norow");
        openMenuOver(w_->gpslistview);
        w_->action(item)->trigger();
        QCOMPARE(prompts_->shown.size(), questions);
        QVERIFY(lines_.isEmpty());
        QVERIFY(log_.isEmpty());
        QVERIFY(w_->findChildren<QDialog *>().isEmpty());
    }

    // Lines that were not written are not logged; the walk goes on.
    void notWrittenNotLogged()
    {
        fill_ = [](QDialog *d) { d->findChild<QPushButton *>(QStringLiteral("btn2"))->click(); };
        // Every write reports failure, yet both ticked vehicles still get a line; only the log
        // stays empty.
        connected_ = false;
        openMenuOver(w_->groupcarlist);
        w_->action(QStringLiteral("N78"))->trigger();
        QCOMPARE(lines_.size(), 2);
        QVERIFY(log_.isEmpty());
    }

    // "设置设备车牌": asked first, always the list's focused row, the dialog
    // opened with its plate, the log naming the terminal.
    void plateCommand()
    {
        fill_ = [](QDialog *d) {
            auto *s = qobject_cast<Tfrmsetcar *>(d);
            QVERIFY(s);
            QCOMPARE(s->edt1->text(), QStringLiteral("豫A10001"));
            // An empty province leaves out the 0081 item, giving only the plate and colour items.
            s->edt2->clear();
            s->btn1->click();
        };
        // N92 uses the focused row even over the tree.
        openMenuOver(w_->groupcarlist); // the ticks do not count here
        w_->action(QStringLiteral("N92"))->trigger();
        QCOMPARE(prompts_->texts(), QStringList{QStringLiteral("确认设置车牌号吗！")});
        QCOMPARE(lines_, QStringList{QStringLiteral("CS_SETPAR_PUB T100,0083|8=豫A10001;0084|1=2")});
        // This log names the terminal id, not the plate.
        QCOMPARE(log_, QStringList{QStringLiteral("提示|车辆:T100,设置车牌号发送成功")});
        QVERIFY(!frmsetcar);
        QVERIFY(w_->findChildren<QDialog *>().isEmpty());
    }

    void plateCommandStops_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("No") << "no";
        QTest::newRow("no row") << "norow";
        QTest::newRow("cancelled") << "cancel";
        QTest::newRow("refused plate, then closed") << "refused";
    }
    void plateCommandStops()
    {
        QFETCH(QString, how);
        if (how == QLatin1String("no"))
            prompts_->answers.push_back(svc::Answer::No);
        // No menu is opened here, yet N92 still runs on the focused row.
        focused_ = how != QLatin1String("norow");
        fill_ = [how](QDialog *d) {
            auto *s = qobject_cast<Tfrmsetcar *>(d);
            if (how == QLatin1String("cancel")) {
                s->btn2->click();
            } else {
                // The plate carries an injected item, so it is refused; the runner then returns
                // the dialog's unaccepted result and nothing is sent.
                s->edt1->setText(QStringLiteral("A1;0001|4=0"));
                s->btn1->click();
            }
        };
        w_->action(QStringLiteral("N92"))->trigger();
        QVERIFY(lines_.isEmpty());
        QVERIFY(log_.isEmpty());
        // A dialog is shown only after the question is answered Yes and a row is focused.
        QCOMPARE(dialogsShown_.isEmpty(), how == QLatin1String("no") || how == QLatin1String("norow"));
        QVERIFY(!frmsetcar);
    }

    // "设置记录仪" takes its values from the recorder dialog.
    void recorderCommand()
    {
        fill_ = [](QDialog *d) {
            auto *s = qobject_cast<Tfrmsetcarinfo *>(d);
            QVERIFY(s);
            QCOMPARE(s->edt1->text(), QStringLiteral("豫A10001"));
            s->edt2->setText(QStringLiteral(" LVIN123 "));
            s->edt3->setText(QStringLiteral("1"));
            s->btn1->click();
        };
        openMenuOver(w_->groupcarlist);
        w_->action(QStringLiteral("N97"))->trigger();
        // The line is "CS_READGPS tid,130,plate,vin,class", with the VIN trimmed.
        QCOMPARE(lines_, QStringList{QStringLiteral("CS_READGPS T100,130,豫A10001,LVIN123,1")});
        QCOMPARE(log_, QStringList{QStringLiteral("提示|车辆:T100,设置记录仪发送成功")});
        QVERIFY(!frmsetcarinfo);

        lines_.clear();
        // Cancelling the recorder dialog sends nothing; the command is triggered again without
        // reopening the menu.
        fill_ = [](QDialog *d) { qobject_cast<Tfrmsetcarinfo *>(d)->btn2->click(); };
        w_->action(QStringLiteral("N97"))->trigger();
        QVERIFY(lines_.isEmpty());
    }

    // ---- "conf.ini" ----

    void confIniDefaultsAndWriteBack()
    {
        // The defaults below come from the absence of the file, not from stored values.
        QVERIFY(!QFile::exists(dir_->filePath(QStringLiteral("conf.ini"))));
        {
            Tfrmyjcs d;
            QCOMPARE(d.dtp1->time(), QTime(22, 0));
            QCOMPARE(d.dtp2->time(), QTime(6, 0));
            QCOMPARE(d.se1->value(), 100);
            QCOMPARE(d.se2->value(), 80);
            d.dtp1->setTime(QTime(21, 30));
            d.dtp2->setTime(QTime(5, 0));
            d.se1->setValue(90);
            d.se2->setValue(70);
            d.btn2->click();
        }
        {
            Tfrmjxsjd d;
            d.dtp1->setTime(QTime(1, 15));
            d.btn2->click();
        }
        IniFile ini(dir_->filePath(QStringLiteral("conf.ini")));
        // Times are stored as "hh:mm". The JXSD time2 is written with its untouched default 05:00.
        QCOMPARE(ini.readString("YJCS", "time1"), QStringLiteral("21:30"));
        QCOMPARE(ini.readString("YJCS", "time2"), QStringLiteral("05:00"));
        QCOMPARE(ini.readString("YJCS", "num1"), QStringLiteral("90"));
        QCOMPARE(ini.readString("YJCS", "num2"), QStringLiteral("70"));
        QCOMPARE(ini.readString("JXSD", "time1"), QStringLiteral("01:15"));
        QCOMPARE(ini.readString("JXSD", "time2"), QStringLiteral("05:00"));

        // Read back by the next dialogs.
        Tfrmyjcs y;
        QCOMPARE(y.dtp1->time(), QTime(21, 30));
        QCOMPARE(y.dtp2->time(), QTime(5, 0));
        QCOMPARE(y.se1->value(), 90);
        QCOMPARE(y.se2->value(), 70);
        Tfrmjxsjd j;
        QCOMPARE(j.dtp1->time(), QTime(1, 15));
        QCOMPARE(j.dtp2->time(), QTime(5, 0));

        // Cancel writes nothing.
        const QString before = confIniText();
        y.se1->setValue(120);
        // `btn1` is Cancel in the night-speed dialog: it writes nothing and prompts nothing.
        y.btn1->click();
        QCOMPARE(confIniText(), before);
        QVERIFY(prompts_->shown.isEmpty());
    }

    // A bad stored time is reported; that key and the later ones keep their
    // design values, the keys before it are read.
    void confIniBadTime()
    {
        QFile f(dir_->filePath(QStringLiteral("conf.ini")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The mixed-case "[yjcs]" and "TIME1" are still matched, since the error for "25:99" is
        // reported.
        f.write("[yjcs]\r\nTIME1=25:99\r\ntime2=7:05\r\nnum1=120\r\nnum2=x\r\n"
                "[JXSD]\r\ntime1=3\r\ntime2=bad\r\n");
        f.close();
        Tfrmyjcs y;
        // ":00" is appended before parsing, so the stored "25:99" is reported as "25:99:00".
        // Reading stops at the first bad key, so only one prompt is shown.
        QCOMPARE(prompts_->texts(), QStringList{QStringLiteral("“25:99:00”不是有效的时间")});
        QCOMPARE(y.dtp1->time(), QTime(22, 0));
        // "7:05", "120" and "x" come after the bad key and are not used.
        QCOMPARE(y.dtp2->time(), QTime(6, 0));
        QCOMPARE(y.se1->value(), 100);
        QCOMPARE(y.se2->value(), 80);
        Tfrmjxsjd j;
        // "3" becomes "3:00" after the append and is accepted as 03:00.
        QCOMPARE(j.dtp1->time(), QTime(3, 0));
        QCOMPARE(j.dtp2->time(), QTime(5, 0));
        // The bad JXSD time2 is reported as "bad:00" and keeps its 05:00 default.
        QCOMPARE(prompts_->texts().last(), QStringLiteral("“bad:00”不是有效的时间"));
    }
};

// Runs every private slot in declaration order, calling `init` and `cleanup` around each one.
QTEST_MAIN(TestParams)
#include "tst_params.moc"
