// The command dialogs driven as an operator would: fields set, OK or
// Cancel pressed, and the command line that reaches the data server; the
// refusals that keep typed text out of the line; the parameter-answer
// window fed through the line dispatcher.

#include "common/config.h"
#include "common/des.h"
#include "common/gbk.h"
#include "common/globals.h"
#include "common/services.h"
#include "connection/dataconnection.h"
#include "connection/dispatcher.h"
#include "connection/rgps.h"
#include "connection/vehiclestore.h"
#include "monitor/commands/frmcscsjg.h"
#include "monitor/commands/frmkzform.h"
#include "shell/frmmain.h"
#include "monitor/commands/frmmsgdlg.h"
#include "monitor/commands/frmsetserver.h"
#include "monitor/commands/frmsetspeed.h"
#include "monitor/commands/frmsetstoptime.h"
#include "monitor/commands/frmsetvalue.h"
#include "monitor/commands/frmautopic.h"
#include "monitor/commands/frmjxsjd.h"
#include "monitor/commands/frmpljs.h"
#include "monitor/commands/frmsetcar.h"
#include "monitor/commands/frmsetcarinfo.h"
#include "monitor/commands/frmyjcs.h"
#include "support/commandfixture.h"
#include "support/fakeservices.h"
#include "support/programfolder.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTextBrowser>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Only the terminal id and plate are set; every other field keeps the default that RGps gives it.
RGps vehicle(const char *tid, const char *plate)
{
    RGps r;
    r.TerminalId = QString::fromUtf8(tid);
    r.PlateNo = QString::fromUtf8(plate);
    return r;
}

// Acts on the modal dialog of type D as soon as it is shown. When no such
// dialog shows up, every open dialog is rejected so that the test ends
// (and fails on what it expected to be sent).
template <class D>
void whenShown(std::function<void(D *)> act, bool *seen = nullptr)
{
    // The retry function is held in a shared_ptr and reaches itself only through a weak_ptr, so it
    // never owns itself. Each queued retry holds a strong copy, which keeps the function alive
    // only while a retry is waiting.
    auto attempt = std::make_shared<std::function<void(int)>>();
    *attempt = [act, seen, weak = std::weak_ptr<std::function<void(int)>>(attempt)](int left) {
        // The result is null both when no modal widget is open and when the open one is not a D.
        // Either way the attempt is retried.
        D *d = qobject_cast<D *>(QApplication::activeModalWidget());
        if (d) {
            if (seen)
                *seen = true;
            act(d);
            return;
        }
        // It starts at 300 retries 10 ms apart, so a dialog has about three seconds to appear
        // before the fallback below runs.
        if (left > 0) {
            if (auto again = weak.lock())
                QTimer::singleShot(10, [again, left] { (*again)(left - 1); });
            return;
        }
        // This rejects whatever modal dialog is open, so the exec() started by the command returns
        // and the test goes on to its checks.
        if (auto *m = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            m->reject();
    };
    // The first look is queued with a zero delay. It therefore runs only once control is back in
    // an event loop, in practice the dialog's own exec(). This is why whenShown must be called
    // before the command that opens the dialog.
    QTimer::singleShot(0, [attempt] { (*attempt)(300); });
}

// Collects every parameter window among the application's windows. These windows have the main
// window as parent but are still windows of their own.
QList<Tfrmcscsjg *> parameterWindows()
{
    QList<Tfrmcscsjg *> list;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *p = qobject_cast<Tfrmcscsjg *>(w))
            list << p;
    return list;
}

// Widgets freed with a deferred delete are only gone after the DeferredDelete events are handled.
// Tests call this before checking that a QPointer has turned null.
void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

// Drives the command dialogs through a real main window whose vehicle and send hooks are swapped
// for the fixture's three vehicles and a line collector.
class TestCommandDialogs : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir_;
    std::shared_ptr<FakePrompts> prompts_;
    std::unique_ptr<Tfrmmain> w_;
    RGps a_ = vehicle("T100", "豫A10001"); // focused row
    RGps b_ = vehicle("T200", "豫B20002"); // ticked
    RGps c_ = vehicle("T300", "豫C30003"); // ticked
    // Every command line handed to the main window's commandSink, in order of sending.
    QStringList lines_;

    // Writes the raw bytes unchanged to res/info.txt in the program folder, so the test chooses
    // the GBK encoding and the line endings. A failed open ends only this helper.
    void writePresets(const QByteArray &gbkBytes)
    {
        QDir().mkpath(dir_->path() + QStringLiteral("/res"));
        QFile f(dir_->path() + QStringLiteral("/res/info.txt"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(gbkBytes);
    }

private Q_SLOTS:
    // Each test gets a fresh program folder, fresh prompts and a new main window.
    void init()
    {
        prompts_ = std::make_shared<FakePrompts>();
        dir_ = FreshProgramFolder(prompts_);
        QVERIFY(dir_);
        // Kept dialogs from an earlier test are deleted, so each test opens them in their initial
        // state. Deleting when the pointer is already null does nothing.
        delete frmmsgdlg.data();
        delete frmkzform.data();
        w_ = std::make_unique<Tfrmmain>();
        // A user who may run every command.
        w_->ApplyRightCodes(cmdtest::everyCommandCode());
        w_->CheckBox1->setChecked(false); // no pop-ups
        lines_.clear();
        // Single-vehicle commands act on a_, and ticked commands act on b_ then c_ in that order.
        // This order shows up in every expected list of lines.
        w_->focusedRow = [this]() -> RGps * { return &a_; };
        w_->tickedVehicles = [this] { return QList<RGps *>{&b_, &c_}; };
        // Each line is recorded, and the sink reports the send as done by returning true.
        w_->commandSink = [this](const QString &line) {
            lines_ << line;
            return true;
        };
    }
    // The main window goes first. Any parameter window still listed afterwards is then deleted by
    // hand.
    void cleanup()
    {
        w_.reset();
        for (Tfrmcscsjg *p : parameterWindows())
            delete p;
        svc::setPrompts(nullptr);
    }

    // ---- speed limit ----

    void speedDialog_data()
    {
        QTest::addColumn<QString>("command");
        // With "<keep>" the field is left as the dialog filled it. The "defaults" row shows this
        // is 100 km/h over 30 seconds.
        QTest::addColumn<QString>("speed"); // "<keep>": the dialog's own value
        QTest::addColumn<QString>("seconds");
        QTest::addColumn<bool>("accept");
        QTest::addColumn<QStringList>("lines");
        const QString keep = QStringLiteral("<keep>");
        QTest::newRow("defaults, focused row") << "DO_SetAutoSpeedSig" << keep << keep << true
                                               << QStringList{"CS_LIMITSPEED T100,100,30"};
        QTest::newRow("typed, ticked vehicles") << "DO_SetAlarmSpeedSels" << " 60 " << "45" << true
                                                << QStringList{"CS_LIMITSPEED T200,60,45", "CS_LIMITSPEED T300,60,45"};
        // 60.5 is sent as 60, so a half rounds to the even neighbour and not upward.
        QTest::newRow("half rounds to even") << "DO_SetAutoSpeedSig" << "60.5" << "45" << true
                                             << QStringList{"CS_LIMITSPEED T100,60,45"};
        // OK is pressed, yet no line is sent: a speed of 10 is below what this dialog accepts.
        QTest::newRow("too slow is refused") << "DO_SetAutoSpeedSig" << "10" << "45" << true << QStringList{};
        QTest::newRow("cancel") << "DO_SetAutoSpeedSig" << "60" << "45" << false << QStringList{};
    }
    // The same dialog serves both the focused-row command and the ticked command. Only the
    // vehicles the lines go to differ.
    void speedDialog()
    {
        QFETCH(QString, command);
        QFETCH(QString, speed);
        QFETCH(QString, seconds);
        QFETCH(bool, accept);
        QFETCH(QStringList, lines);
        bool seen = false;
        whenShown<Tfrmsetspeed>(
            [&](Tfrmsetspeed *d) {
                // The global frmsetspeed points at the dialog while it is shown. The check at the
                // end expects it to be null again.
                QCOMPARE(frmsetspeed.data(), d);
                // edt3 is hidden when the dialog is used for speed limits.
                QVERIFY(!d->edt3->isVisible());
                if (speed != QLatin1String("<keep>"))
                    d->edt1->setText(speed);
                if (seconds != QLatin1String("<keep>"))
                    d->edt2->setText(seconds);
                (accept ? d->Button2 : d->Button1)->click();
            },
            &seen);
        // Run reports that the command is known, even in the rows where nothing is sent.
        QVERIFY(w_->Commands->Run(command));
        QVERIFY(seen);
        QCOMPARE(lines_, lines);
        QVERIFY(!frmsetspeed); // freed after the one use
        QVERIFY(!w_->findChild<Tfrmsetspeed *>());
    }

    // ---- restricted driving ----

    void stopTimeDialog()
    {
        // The dialog opens on 07:00 to 19:00. The times are sent as zero-padded HH:mm, so 8:05
        // goes out as 08:05.
        whenShown<Tfrmsetstoptime>([](Tfrmsetstoptime *d) {
            QCOMPARE(d->starttime->time(), QTime(7, 0));
            QCOMPARE(d->endtime->time(), QTime(19, 0));
            QCOMPARE(d->starttime->displayFormat(), QStringLiteral("HH:mm"));
            d->starttime->setTime(QTime(8, 5));
            d->endtime->setTime(QTime(18, 45));
            d->btn1->click();
        });
        w_->Commands->Run(QStringLiteral("SpTBXItem1Click"));
        // Restricted driving has no focused-row variant here: both lines go to the ticked
        // vehicles.
        QCOMPARE(lines_, (QStringList{"CS_STOPTIME T200,08:05,18:45", "CS_STOPTIME T300,08:05,18:45"}));
        QVERIFY(!frmsetstoptime);

        lines_.clear();
        // btn2 closes the dialog without sending anything.
        whenShown<Tfrmsetstoptime>([](Tfrmsetstoptime *d) { d->btn2->click(); });
        w_->Commands->Run(QStringLiteral("SpTBXItem1Click"));
        QVERIFY(lines_.isEmpty());
    }

    // ---- timed photographs ----

    void autoPictureDialog()
    {
        // The interval is trimmed, so " 15 " goes out as 15. The start time is not touched and
        // keeps its 07:00, giving the field order interval, start, end.
        whenShown<Tfrmsetvalue>([](Tfrmsetvalue *d) {
            d->edt1->setText(QStringLiteral(" 15 "));
            d->endtime->setTime(QTime(20, 30));
            d->btn1->click();
        });
        w_->Commands->Run(QStringLiteral("sptbxtm1Click"));
        QCOMPARE(lines_, (QStringList{"CS_AUTOPIC T200,15,07:00,20:30", "CS_AUTOPIC T300,15,07:00,20:30"}));
        QVERIFY(!frmsetvalue);
    }

    // Typed text that would add fields or lines keeps the dialog open with
    // a message; leaving it then sends nothing.
    void autoPictureRefusesFieldBreakers_data()
    {
        QTest::addColumn<QString>("interval");
        QTest::newRow("comma") << "10,99";
        // A comma would add a field to the line, and CR LF would start a second command line of
        // its own.
        QTest::newRow("line break") << "10\r\nCS_CUTOFF T200";
    }
    void autoPictureRefusesFieldBreakers()
    {
        QFETCH(QString, interval);
        bool stayedOpen = false;
        whenShown<Tfrmsetvalue>([&](Tfrmsetvalue *d) {
            d->edt1->setText(interval);
            d->btn1->click();
            // Visibility is read right after OK. A refused value leaves the dialog open, and btn2
            // then leaves it.
            stayedOpen = d->isVisible();
            d->btn2->click();
        });
        w_->Commands->Run(QStringLiteral("sptbxtm1Click"));
        QVERIFY(stayedOpen);
        QVERIFY(prompts_->texts().contains(cmd::FieldRefusal));
        QVERIFY(lines_.isEmpty());
    }

    // ---- terminal server ----

    void serverDialog_data()
    {
        // The radio is found by object name, and with no name the dialog's own choice stays
        // selected.
        QTest::addColumn<QString>("radio"); // object name, "" for none
        QTest::addColumn<QString>("host");  // "<keep>": what the dialog holds
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("sent"); // arguments after "tid,"; "" for nothing sent
        QTest::addColumn<QString>("refusal");
        const QString keep = QStringLiteral("<keep>");
        // The dialog opens on rb2 with the freight host and port 9668. rb1 switches to the
        // passenger host with 7002, and rb3 keeps the freight host with 9669.
        QTest::newRow("freight preset as opened") << "" << keep << keep << "10.2.2.2,9668" << "";
        QTest::newRow("passenger") << "rb1" << keep << keep << "10.1.1.1,7002" << "";
        QTest::newRow("other") << "rb3" << keep << keep << "10.2.2.2,9669" << "";
        QTest::newRow("typed host, blanks dropped") << "" << " gw.example.cn " << "9000" << "gw.example.cn,9000" << "";
        // Ports from 1000 to 65535 are accepted. 999, 70000 and text are all refused with the same
        // message, and nothing is sent.
        QTest::newRow("port 1000") << "" << keep << "1000" << "10.2.2.2,1000" << "";
        QTest::newRow("port 999") << "" << keep << "999" << "" << "端口参数设置错误，必须>1000？";
        QTest::newRow("port above 65535") << "" << keep << "70000" << "" << "端口参数设置错误，必须>1000？";
        QTest::newRow("port not a number") << "" << keep << "abc" << "" << "端口参数设置错误，必须>1000？";
    }
    void serverDialog()
    {
        QFETCH(QString, radio);
        QFETCH(QString, host);
        QFETCH(QString, port);
        QFETCH(QString, sent);
        QFETCH(QString, refusal);
        // The host addresses that the radio buttons fill in come from these two config values,
        // written for each row.
        WriteConfig(QStringLiteral("passengerserver"), QStringLiteral("10.1.1.1"));
        WriteConfig(QStringLiteral("freightserver"), QStringLiteral("10.2.2.2"));
        whenShown<Tfrmsetserver>([&](Tfrmsetserver *d) {
            QVERIFY(d->rb2->isChecked());
            QCOMPARE(d->edt2->text(), QStringLiteral("9668"));
            if (!radio.isEmpty())
                d->findChild<QRadioButton *>(radio)->click();
            if (host != QLatin1String("<keep>"))
                d->edt1->setText(host);
            if (port != QLatin1String("<keep>"))
                d->edt2->setText(port);
            d->btn1->click();
        });
        w_->Commands->Run(QStringLiteral("N80Click"));
        // A refused value leaves the dialog open, but OK has been pressed only once. The dialog is
        // then closed, presumably by the fallback in whenShown, and nothing is sent.
        if (sent.isEmpty()) {
            QVERIFY(lines_.isEmpty());
            QVERIFY(prompts_->texts().contains(refusal));
        } else {
            QCOMPARE(lines_, (QStringList{"CS_UPDATESERVER T200," + sent, "CS_UPDATESERVER T300," + sent}));
        }
        QVERIFY(!frmsetserver);
    }

    void serverDialogRefusesHost_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("message");
        // A host that is blank once trimmed gets its own message. A comma or a line break gets the
        // shared field refusal.
        QTest::newRow("empty") << "  " << "请输入服务器IP地址！";
        QTest::newRow("comma") << "10.0.0.1,7002" << cmd::FieldRefusal;
        QTest::newRow("line break") << "10.0.0.1\nCS_CUTOFF T200" << cmd::FieldRefusal;
    }
    void serverDialogRefusesHost()
    {
        QFETCH(QString, host);
        QFETCH(QString, message);
        bool stayedOpen = false;
        whenShown<Tfrmsetserver>([&](Tfrmsetserver *d) {
            d->edt1->setText(host);
            d->btn1->click();
            stayedOpen = d->isVisible();
            d->close(); // the frame's close button: no cancel button on this dialog
        });
        w_->Commands->Run(QStringLiteral("N80Click"));
        QVERIFY(stayedOpen);
        QVERIFY(prompts_->texts().contains(message));
        QVERIFY(lines_.isEmpty());
    }

    // ---- vehicle control ----

    void vehicleControlDialog_data()
    {
        QTest::addColumn<QString>("radio");
        QTest::addColumn<int>("speed");
        QTest::addColumn<QString>("args");
        // Only "limit speed" sends the spin box value (1,60). The other three send their code with
        // a fixed 3 and ignore the speed.
        QTest::newRow("limit speed") << "rb1" << 60 << "1,60";
        QTest::newRow("lift speed limit") << "rb2" << 60 << "2,3";
        QTest::newRow("forbid driving") << "rb3" << 60 << "3,3";
        QTest::newRow("allow driving") << "rb4" << 60 << "4,3";
    }
    void vehicleControlDialog()
    {
        QFETCH(QString, radio);
        QFETCH(int, speed);
        QFETCH(QString, args);
        whenShown<Tfrmkzform>([&](Tfrmkzform *d) {
            QVERIFY(d->rb1->isChecked());
            QCOMPARE(d->se1->value(), 80);
            d->findChild<QRadioButton *>(radio)->click();
            d->se1->setValue(speed);
            d->btn1->click();
        });
        w_->Commands->Run(QStringLiteral("N87Click"));
        QCOMPARE(lines_, (QStringList{"CS_FPZKZ T200," + args, "CS_FPZKZ T300," + args}));
    }

    // The dialog opens again with the last choice, also after "取消"; a
    // new dialog each time, freed when it closes. "取消" sends nothing.
    // "车辆控制" makes the dialog anew each time: whatever was chosen last,
    // it opens on "限速" at 80.
    void vehicleControlDialogOpensWithItsDesignValues()
    {
        // The first run chooses rb3 and 45. rb3 ignores the speed, so the lines carry 3,3.
        whenShown<Tfrmkzform>([](Tfrmkzform *d) {
            d->rb3->click();
            d->se1->setValue(45);
            d->btn1->click();
        });
        w_->Commands->Run(QStringLiteral("N87Click"));
        QCOMPARE(lines_, (QStringList{"CS_FPZKZ T200,3,3", "CS_FPZKZ T300,3,3"}));
        QVERIFY(!frmkzform);
        // The cancelled pass comes first, so both later openings check that neither the earlier
        // rb3 and 45 nor the cancelled rb4 carry over. Each opening shows rb1 at 80.
        for (bool cancelled : {true, false}) {
            lines_.clear();
            whenShown<Tfrmkzform>([cancelled](Tfrmkzform *d) {
                QVERIFY(d->rb1->isChecked());
                QCOMPARE(d->se1->value(), 80);
                if (cancelled) {
                    d->rb4->click();
                    d->btn2->click();
                } else {
                    d->btn1->click();
                }
            });
            w_->Commands->Run(QStringLiteral("N87Click"));
            const QStringList sent = cancelled ? QStringList{} : QStringList{"CS_FPZKZ T200,1,80", "CS_FPZKZ T300,1,80"};
            QCOMPARE(lines_, sent);
        }
    }

    // ---- dispatch text ----

    void dispatchPresets()
    {
        // There are three CRLF lines. The blank middle line stays as an empty preset, and the
        // final line break adds no entry.
        writePresets(gbk::encode(QStringLiteral("请回电\r\n\r\n注意安全，减速慢行\r\n")));
        QCOMPARE(Tfrmmsgdlg::LoadPresets(Tfrmmsgdlg::PresetFile()),
                 (QStringList{"请回电", "", "注意安全，减速慢行"}));
        // A missing file yields no presets and no error.
        QVERIFY(Tfrmmsgdlg::LoadPresets(dir_->path() + QStringLiteral("/none.txt")).isEmpty());

        // The constructor fills cbb1 from the preset file written above, and no preset starts
        // selected.
        Tfrmmsgdlg d;
        QCOMPARE(d.cbb1->count(), 3);
        QCOMPARE(d.cbb1->currentIndex(), -1);
        d.redt1->setPlainText(QStringLiteral("旧内容"));
        // Choosing a preset replaces the text that was typed before.
        d.cbb1Click(2);
        QCOMPARE(d.Text(), QStringLiteral("注意安全，减速慢行"));
        d.cbb1Click(1); // an empty preset leaves the text
        QCOMPARE(d.Text(), QStringLiteral("注意安全，减速慢行"));
    }

    // Tab in the message moves on to the next control; the message keeps no tab.
    void dispatchTextTabMovesOn()
    {
        Tfrmmsgdlg d;
        // Key events go to the focused widget, so the window is shown, exposed and activated, and
        // the test waits for focus before typing.
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        d.activateWindow();
        d.redt1->setFocus();
        QTRY_VERIFY(d.redt1->hasFocus());
        QTest::keyClicks(d.redt1, QStringLiteral("ab"));
        QTest::keyClick(d.redt1, Qt::Key_Tab);
        QCOMPARE(d.Text(), QStringLiteral("ab"));
        QVERIFY(!d.redt1->hasFocus());
        // Not resizable, like the other command dialogs (no resize bar).
        QCOMPARE(d.minimumSize(), d.maximumSize());
    }

    // Each use starts from the last text. The text goes encrypted, cut at a
    // character boundary within 255 bytes.
    void dispatchDialog()
    {
        whenShown<Tfrmmsgdlg>([](Tfrmmsgdlg *d) {
            // The first use in a test starts with an empty text, since init deleted any kept
            // dialog.
            QVERIFY(d->Text().isEmpty());
            d->redt1->setPlainText(QStringLiteral("请回电"));
            d->bsSkinButton2->click();
        });
        w_->Commands->Run(QStringLiteral("bsSkinSpeedButton8Click"));
        // The text goes out as EncryptHex of its text after the terminal id.
        QCOMPARE(lines_, QStringList{"CS_GPRSMSG T100," + EncryptHex(QStringLiteral("请回电"))});

        lines_.clear();
        // 130 "调" take 260 GBK bytes and the "a" one more. The cut keeps 127 characters (254
        // bytes), because the 128th would make 256.
        const QString longText = QStringLiteral("调").repeated(130) + QStringLiteral("a");
        whenShown<Tfrmmsgdlg>([&](Tfrmmsgdlg *d) {
            QCOMPARE(d->Text(), QStringLiteral("请回电"));
            d->redt1->setPlainText(longText);
            d->bsSkinButton2->click();
        });
        // The tree's action sends to the ticked vehicles, while the speed button sends to the
        // focused row.
        w_->action(QStringLiteral("N53"))->trigger(); // the tree: every ticked vehicle
        const QString cut = EncryptHex(QStringLiteral("调").repeated(127));
        QCOMPARE(lines_, (QStringList{"CS_GPRSMSG T200," + cut, "CS_GPRSMSG T300," + cut}));

        // "取消" sends nothing and keeps nothing: the next opening shows the
        // last text sent, selected, and what is typed replaces it.
        lines_.clear();
        whenShown<Tfrmmsgdlg>([](Tfrmmsgdlg *d) {
            d->redt1->setPlainText(QStringLiteral("请减速"));
            d->bsSkinButton3->click();
        });
        w_->Commands->Run(QStringLiteral("bsSkinSpeedButton8Click"));
        QVERIFY(lines_.isEmpty());
        // Cancel frees the kept dialog as well.
        QVERIFY(!frmmsgdlg);
        whenShown<Tfrmmsgdlg>([&](Tfrmmsgdlg *d) {
            // The next opening shows the whole long text as typed, not the cut version that was
            // sent. Typed keys replace it because it opens selected.
            QCOMPARE(d->Text(), longText);
            QTest::keyClicks(d->redt1, QStringLiteral("call 110"));
            QCOMPARE(d->Text(), QStringLiteral("call 110"));
            d->bsSkinButton2->click();
        });
        w_->Commands->Run(QStringLiteral("bsSkinSpeedButton8Click"));
        QCOMPARE(lines_, QStringList{"CS_GPRSMSG T100," + EncryptHex(QStringLiteral("call 110"))});
    }

    // The alarm window asks through the same kept dialog.
    void alarmWindowAsksTheDispatchDialog()
    {
        QString text;
        whenShown<Tfrmmsgdlg>([](Tfrmmsgdlg *d) {
            d->redt1->setPlainText(QStringLiteral("请停车"));
            d->bsSkinButton2->click();
        });
        // AskDispatchText fills text and returns true on OK. On a rejected dialog it returns
        // false.
        QVERIFY(w_->AskDispatchText(text));
        QCOMPARE(text, QStringLiteral("请停车"));

        whenShown<Tfrmmsgdlg>([](Tfrmmsgdlg *d) { d->reject(); });
        QVERIFY(!w_->AskDispatchText(text));
    }

    // ---- parameter answers ----

    void parameterRows_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("rows"); // "label|value", "|" for an empty row
        // Ids map to fixed labels, and the value is the text after the first '='.
        QTest::newRow("three known") << "0001=30;0029=10;0055=100"
                                     << QStringList{"终端心跳|30", "位置汇报策略s|10", "超速速度km/h|100"};
        // The two "unknown" rows show that the order matters: an unknown id after a known one
        // leaves an empty row, and one before it leaves none.
        QTest::newRow("unknown id leaves one empty row") << "0001=30;0099=7" << QStringList{"终端心跳|30", "|"};
        QTest::newRow("unknown first") << "0099=7;0001=30" << QStringList{"终端心跳|30"};
        // Ids match without regard to case, so "005c" finds the label that "005C" has.
        QTest::newRow("id without case") << "005c=300" << QStringList{"疲劳驾驶预警差值s|300"};
        QTest::newRow("value after the first '='") << "0059=a=b" << QStringList{"最小休息时间s|a=b"};
        QTest::newRow("blanks around items") << " 0057=a b ; 0058=14400 "
                                             << QStringList{"连续驾驶时间s|a b", "当天累计驾驶时间s|14400"};
        QTest::newRow("empty items match nothing") << ";=5;0001=1;;" << QStringList{"终端心跳|1", "|"};
        // Quoting follows CSV rules. A quoted item may hold ';', and a doubled quote stands for
        // one quote.
        QTest::newRow("quoted item holds ';' and quotes")
            << "\"0059=a;\"\"b\"\"\";0001=1" << QStringList{"最小休息时间s|a;\"b\"", "终端心跳|1"};
        QTest::newRow("control characters between items") << "0001=1\r\n;\t0029=2"
                                                          << QStringList{"终端心跳|1", "位置汇报策略s|2"};
        QTest::newRow("empty answer") << "" << QStringList{};
    }
    void parameterRows()
    {
        QFETCH(QString, answer);
        QFETCH(QStringList, rows);
        Tfrmcscsjg w;
        w.ShowParams(answer);
        QStringList got;
        // A cell with no item reads as empty text, so an empty row shows as "|".
        for (int r = 0; r < w.strngrd1->rowCount(); ++r) {
            auto cell = [&](int c) { return w.strngrd1->item(r, c) ? w.strngrd1->item(r, c)->text() : QString(); };
            got << cell(0) + QLatin1Char('|') + cell(1);
        }
        QCOMPARE(got, rows);
        QCOMPARE(w.strngrd1->horizontalHeaderItem(0)->text(), QStringLiteral("参数"));
        QCOMPARE(w.strngrd1->horizontalHeaderItem(1)->text(), QStringLiteral("值"));
    }

    // "SC_PARVALUE" opens a window only for a pending query and a known
    // terminal; each answer has its own window above the main window,
    // freed when it is closed (Esc closes it).
    void parameterAnswersOpenWindows()
    {
        // The answering terminal must be in the vehicle store, and its plate appears in the window
        // title.
        const int ia = w_->Store->AppendRow(QStringLiteral("T100"));
        w_->Store->Row(ia)->PlateNo = QStringLiteral("豫A10001");
        ServerLineDispatcher &disp = w_->Connection->Dispatcher();

        disp.DispatchServerLine(QStringLiteral("SC_PARVALUE T100,0001=30"));
        // Without a pending query from N94Click, an answer opens no window.
        QVERIFY(parameterWindows().isEmpty()); // no query pending

        w_->Commands->Run(QStringLiteral("N94Click"));
        QCOMPARE(lines_, QStringList{"CS_QUERYPAR T100"});
        disp.DispatchServerLine(QStringLiteral("SC_PARVALUE T100,0001=30;0029=10"));
        QCOMPARE(parameterWindows().size(), 1);
        // The global frmcscsjg points at the newest parameter window.
        QPointer<Tfrmcscsjg> older = frmcscsjg;
        QVERIFY(older);
        QVERIFY(older->isVisible());
        // Owned by the main window, so it stays above it.
        QCOMPARE(older->parentWidget(), w_.get());
        QVERIFY(older->isWindow());
        QCOMPARE(older->windowTitle(), QStringLiteral("终端参数查询结果(豫A10001,T100)"));
        QCOMPARE(older->strngrd1->rowCount(), 2);

        disp.DispatchServerLine(QStringLiteral("SC_PARVALUE T100,0001=60"));
        // The first answer clears the pending query, so a second answer to the same query is
        // dropped.
        QCOMPARE(parameterWindows().size(), 1); // the first answer cleared the query

        // A new query lets the next answer open a second window. The first window stays open.
        w_->Commands->Run(QStringLiteral("N94Click"));
        disp.DispatchServerLine(QStringLiteral("SC_PARVALUE T100,0055=100"));
        QCOMPARE(parameterWindows().size(), 2);
        QPointer<Tfrmcscsjg> newer = frmcscsjg;
        QVERIFY(newer != older);

        // Esc closes it, as its close button does.
        older->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(older));
        QTest::keyClick(older, Qt::Key_Escape);
        // Closing frees the window through a deferred delete, so the QPointer only turns null
        // after the flush.
        flushDeletes();
        QVERIFY(!older);
        QVERIFY(newer);
        QCOMPARE(newer->strngrd1->item(0, 1)->text(), QStringLiteral("100"));

        // An unknown terminal opens nothing, but the answer is logged.
        w_->Commands->Run(QStringLiteral("N94Click"));
        // The query is pending, but T999 is not in the store, so no window opens.
        disp.DispatchServerLine(QStringLiteral("SC_PARVALUE T999,0001=30"));
        QCOMPARE(parameterWindows().size(), 1);
        QVERIFY(w_->mmoinfo->toPlainText().contains(QStringLiteral("T999,0001=30")));

        // The windows go with the main window.
        w_.reset();
        flushDeletes();
        QVERIFY(!newer);
    }
};

QTEST_MAIN(TestCommandDialogs)
#include "tst_cmddialogs.moc"
