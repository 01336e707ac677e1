// The video windows over a recording fake control: the call sequences of
// "全部摄像头", a single channel, device kinds, the automatic close, the
// recorder search and its list, recording, talk, closing; the 3G window's
// platform sequence; the rule of the video button; the record-list, MJPEG
// part and AVI readers and writers.

#include "app/startup.h"
#include "common/config.h"
#include "common/mjpegavi.h"
#include "common/services.h"
#include "connection/rgps.h"
#include "support/fakeservices.h"
#include "support/programfolder.h"
#include "video/frmvideo.h"
#include "video/frmydvideo.h"
#include "video/mjpegparts.h"
#include "video/videohooks.h"
#include "widgets/windowopeners.h"
#include "video/videosettings.h"
#include "fakevideocontrol.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFrame>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QTreeView>
#include <QtTest>

namespace {

// Encodes a w×h image filled with one colour as JPEG bytes in memory. The tests use it as a valid
// picture of a known size, and the colour argument makes two pictures differ.
QByteArray jpegOf(int w, int h, QColor c = Qt::blue)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "JPEG");
    return out;
}

} // namespace

// The fakes are installed once in initTestCase and shared by every test. Each window built by a
// test gets its panes from the factories, which append them to made_.
class TstVideo : public QObject {
    Q_OBJECT
    std::shared_ptr<FakePrompts> prompts_ = std::make_shared<FakePrompts>();
    std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>();
    std::shared_ptr<FakeShell> shell_ = std::make_shared<FakeShell>();
    std::unique_ptr<QTemporaryDir> dir_;
    // Every pane made since the last init, in order of creation. A QPointer becomes null when its
    // window deletes the pane, which is why clearCalls checks each entry.
    QList<QPointer<FakeVideoControl>> made_;

    // Counts back from the newest pane, so pane(0)..pane(3) are the four panes of the window built
    // most recently. For example, with 8 panes made, pane(0) is made_[4]. An index out of range
    // yields a null pointer.
    FakeVideoControl *pane(int k) const { return made_.value(made_.size() - 4 + k); }
    // After this, comparisons see only the calls made by the step under test, not those from
    // construction or show.
    void clearCalls()
    {
        for (FakeVideoControl *f : made_)
            if (f)
                f->calls.clear();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The fake clock and shell replace the program's services for all tests. Both window kinds
        // share one pane list, so pane() works the same for either.
        dir_ = FreshProgramFolder(prompts_);
        QVERIFY(dir_);
        svc::setClock(clock_);
        svc::setShell(shell_);
        Tfrmvideo::PaneFactory = [this] {
            made_ << new FakeVideoControl;
            return made_.last();
        };
        Tfrmydvideo::PaneFactory = [this] {
            made_ << new FakeVideoControl;
            return made_.last();
        };
    }
    void init()
    {
        // Runs before each test. It empties made_ so pane() indexes start from this test's window,
        // and resets the configuration so keys written by one test (ports, addresses, passwords)
        // do not reach the next.
        made_.clear();
        ResetConfigFiles();
        QFile::remove(dir_->filePath(QStringLiteral("conf.ini")));
    }

    void firstShowIsOnePaneThenAllCamerasTwoByTwo()
    {
        Tfrmvideo w;
        // The blanks are trimmed away: the calls below carry "V000123".
        w.edt1->setText(QStringLiteral(" V000123 "));
        w.show();
        QVERIFY(w.SinglePane);
        QVERIFY(w.pnl[0]->isVisible() && !w.pnl[1]->isVisible());
        // In single-pane layout pane 0's frame fills the whole video area.
        QCOMPARE(w.pnl[0]->size(), w.pnlvdopnl->size());
        clearCalls();
        w.btn1Click(); // "全部摄像头"
        QVERIFY(!w.SinglePane);
        for (int k = 0; k < 4; ++k) {
            QVERIFY(w.pnl[k]->isVisible());
            // Each pane stops, opens the device and plays its own channel, 0-based: pane k plays
            // channel k.
            QCOMPARE(pane(k)->calls, (QStringList{"StopVideo()",
                                                  "OpenVideo(123,车牌1,V000123,5556,127.0.0.1,17891,,)",
                                                  QStringLiteral("PlayChannel(%1,1)").arg(k)}));
        }
        // In the 2×2 layout pane 3 is the bottom-right quarter. For example, a 800×600 area gives
        // QRect(400,300,400,300).
        QCOMPARE(w.pnl[3]->geometry(), QRect(w.pnlvdopnl->width() / 2, w.pnlvdopnl->height() / 2,
                                             w.pnlvdopnl->width() / 2, w.pnlvdopnl->height() / 2));
        // The control sits inset 3 px on each side within its frame. A 400×300 frame gives
        // QRect(3,3,394,294).
        QCOMPARE(pane(3)->geometry(), QRect(3, 3, w.pnl[3]->width() - 6, w.pnl[3]->height() - 6));
    }

    void singleChannelPlaysOnTheCurrentPane()
    {
        Tfrmvideo w;
        w.edt1->setText(QStringLiteral("V1"));
        w.show();
        w.select(2);
        // Index 3 plays channel 2 on the selected pane 2, and the other panes get no calls.
        w.cbb1->setCurrentIndex(3); // "第三路摄像头"
        clearCalls();
        w.btn1Click();
        QVERIFY(w.SinglePane);
        QVERIFY(pane(0)->calls.isEmpty());
        QCOMPARE(pane(2)->calls.last(), QStringLiteral("PlayChannel(2,1)"));
        // The double click toggles the layout and selects the pane.
        pane(1)->OnDoubleClick();
        QVERIFY(!w.SinglePane);
        QCOMPARE(w.CurrentIndex, 1);
        // The selected pane's frame is painted red and the others are not.
        QCOMPARE(w.pnl[1]->palette().color(QPalette::Window), QColor(Qt::red));
        QVERIFY(w.pnl[0]->palette().color(QPalette::Window) != QColor(Qt::red));
    }

    void deviceKinds_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("kindBox");
        QTest::addColumn<int>("live");
        QTest::addColumn<int>("recorder");
        // Each row gives the kind expected for live opening (123 from the "mdvr" box, 124 from
        // "n9m") and for the recorder and talk (124 only for a 10-character id, otherwise 123).
        QTest::newRow("10 digits, mdvr") << "1234567890" << "mdvr" << 123 << 124;
        QTest::newRow("10 digits, n9m") << "1234567890" << "n9m" << 124 << 124;
        QTest::newRow("7 characters, n9m") << "V000123" << "n9m" << 124 << 123;
        QTest::newRow("11 digits, mdvr") << "12345678901" << "mdvr" << 123 << 123;
    }
    // Live opening follows the kind box; the recorder search and the talk
    // follow the id's length and use the configured port.
    void deviceKinds()
    {
        QFETCH(QString, device);
        QFETCH(QString, kindBox);
        QFETCH(int, live);
        QFETCH(int, recorder);
        // The server address applies everywhere, but the port 9000 is used only by the recorder
        // and the talk; live opening keeps 17891.
        WriteConfIni(QStringLiteral("[sys]"), QStringLiteral("3GServerPort"), QStringLiteral("9000"));
        WriteConfIni(QStringLiteral("[sys]"), QStringLiteral("3GServerIp"), QStringLiteral("10.1.1.1"));
        Tfrmvideo w;
        w.edt1->setText(device);
        w.cbb3->setCurrentText(kindBox);
        w.cbb1->setCurrentIndex(1);
        clearCalls();
        w.btn1Click();
        // Entry 1 is the open call, the one after StopVideo.
        QCOMPARE(pane(0)->calls.value(1), QStringLiteral("OpenVideo(%1,车牌1,%2,5556,10.1.1.1,17891,,)").arg(live).arg(device));
        clearCalls();
        w.btn7Click();
        QCOMPARE(pane(0)->calls.mid(0, 3), (QStringList{"StopVideo()",
                                                       QStringLiteral("OpenVideo(%1,,%2,5556,10.1.1.1,9000,,)").arg(recorder).arg(device),
                                                       "PrepareRecordSearch()"}));
        clearCalls();
        w.menuItem(QStringLiteral("对讲"), w.pm1)->trigger();
        // The device id appears twice in StartTalk, and the talk goes to the configured port.
        QCOMPARE(pane(0)->calls, (QStringList{QStringLiteral("StopTalk(%1)").arg(device), "SetServerAddress(10.1.1.1)",
                                              "SetTalkAddress(10.1.1.1)", "SetSound(1)",
                                              QStringLiteral("StartTalk(%1,%2,%2,0,10.1.1.1,9000,,)").arg(recorder).arg(device),
                                              "SetTalkParams(0,0)"}));
    }

    void autoCloseAfterTheChosenMinutes()
    {
        Tfrmvideo w;
        w.show();
        QVERIFY(!w.tmr1->isActive());
        const QDateTime start = clock_->t;
        // The timer starts only for the status 0 message; status 3 leaves it off.
        pane(1)->OnGetOpenVideoMessage(QStringLiteral("V1"), 1, 3); // not "opened"
        QVERIFY(!w.tmr1->isActive());
        pane(1)->OnGetOpenVideoMessage(QStringLiteral("V1"), 1, 0);
        QVERIFY(w.tmr1->isActive());
        clearCalls();
        clock_->t = start.addSecs(60);
        w.tmr1Timer();
        // With the default one minute, exactly 60 s after opening is not yet past the limit.
        QVERIFY(pane(1)->calls.isEmpty());
        clock_->t = start.addSecs(61);
        w.tmr1Timer();
        // At 61 s the pane is stopped and the timer ends.
        QCOMPARE(pane(1)->calls, QStringList{"StopVideo()"});
        QVERIFY(!w.tmr1->isActive());
        // Two minutes chosen.
        w.se1->setValue(2);
        pane(0)->OnGetOpenVideoMessage(QStringLiteral("V1"), 0, 0);
        // Pane 0 opened at start+61 s. Here 100 s have passed, still under the 120 s limit.
        clock_->t = clock_->t.addSecs(100);
        w.tmr1Timer();
        QVERIFY(w.tmr1->isActive());
        // At 121 s the limit is passed and the timer stops.
        clock_->t = clock_->t.addSecs(21);
        w.tmr1Timer();
        QVERIFY(!w.tmr1->isActive());
        // The clock is shared with later tests, so it is put back.
        clock_->t = start;
    }

    void recordList_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<bool>("complete");
        // Entries end at ';' and fields are split at ','. A row keeps fields 1, 2 and 4 as
        // name|channel|time span, and the third field is dropped.
        QTest::newRow("two entries") << "a.avi,1,x,08:00-08:10;b.avi,2,x,09:00-09:10;"
                                     << QStringList{"a.avi|1|08:00-08:10", "b.avi|2|09:00-09:10"} << true;
        QTest::newRow("rest without semicolon") << "a.avi,1,x,s1;b.avi,2,x,s2"
                                                << QStringList{"a.avi|1|s1", "b.avi|2|s2"} << true;
        // An entry with three fields ends the parse and returns false; rows before it are kept.
        QTest::newRow("short entry stops") << "a.avi,1,x,s1;b.avi,2,x;c.avi,3,x,s3;"
                                           << QStringList{"a.avi|1|s1"} << false;
        QTest::newRow("quoted name") << "\"my,file.avi\",1,x,s1;" << QStringList{"my,file.avi|1|s1"} << true;
        // A blank separates like a comma, so "my file.avi,1,x,s1" reads as name "my", channel
        // "file.avi", span "x".
        QTest::newRow("blank splits a name") << "my file.avi,1,x,s1;" << QStringList{"my|file.avi|x"} << true;
        QTest::newRow("empty entry stops") << "a.avi,1,x,s1;;b.avi,2,x,s2;" << QStringList{"a.avi|1|s1"} << false;
        // An empty text gives no rows and still counts as complete.
        QTest::newRow("empty") << "" << QStringList{} << true;
    }
    void recordList()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, rows);
        QFETCH(bool, complete);
        QList<TVideoRecordRow> out;
        QCOMPARE(videorecords::ParseRecordList(text, out), complete);
        QStringList got;
        for (const auto &r : out)
            got << r.FileName + QLatin1Char('|') + r.Channel + QLatin1Char('|') + r.TimeSpan;
        QCOMPARE(got, rows);
    }

    void searchAppendsAndListMenu()
    {
        Tfrmvideo w;
        w.edt1->setText(QStringLiteral("V9"));
        w.dtp1->setDate(QDate(2026, 12, 1));
        w.dtp2->setTime(QTime(8, 0, 0));
        w.dtp3->setTime(QTime(9, 30, 15));
        pane(0)->recordList = QStringLiteral("a.avi,1,x,s1;b.avi,2,x,s2;");
        clearCalls();
        w.btn7Click();
        // The date and the two times are passed as separate numbers, followed by two zeros.
        QCOMPARE(pane(0)->calls.value(3), QStringLiteral("SearchRecords(V9,2026,12,1,8,0,0,9,30,15,0,0)"));
        QCOMPARE(w.RecordModel->rowCount(), 2);
        w.btn7Click();
        // A second search appends to the list instead of replacing it: 2 rows become 4.
        QCOMPARE(w.RecordModel->rowCount(), 4);
        // Column 0 holds the channel and column 2 the file name.
        QCOMPARE(w.RecordModel->index(0, 0).data().toString(), QStringLiteral("1"));
        QCOMPARE(w.RecordModel->index(1, 2).data().toString(), QStringLiteral("b.avi"));

        // Without a focused row, download and playback do nothing.
        clearCalls();
        w.menuItem(QStringLiteral("下载"), w.pm2)->trigger();
        w.menuItem(QStringLiteral("历史回放"), w.pm2)->trigger();
        QVERIFY(pane(0)->calls.isEmpty());
        w.vrtlstrngtrvdolist->setCurrentIndex(w.RecordModel->index(1, 0));
        // The selected pane is 3, but the download below still goes through pane 0, while playback
        // uses pane 3.
        w.select(3);
        w.menuItem(QStringLiteral("下载"), w.pm2)->trigger();
        // The file comes from the focused row 1, "b.avi". The target folder lies inside the
        // program folder.
        QCOMPARE(pane(0)->calls, QStringList{"DownloadRecord(b.avi," + videosettings::DownloadFolder() + ",0,0,1,1)"});
        QVERIFY(videosettings::DownloadFolder().startsWith(dir_->path()));
        w.menuItem(QStringLiteral("历史回放"), w.pm2)->trigger();
        QCOMPARE(pane(3)->calls, QStringList{"PlayRecordFile(b.avi,0,1)"});
    }

    void recordingFileNameFolderAndSetting()
    {
        Tfrmvideo w;
        w.select(1);
        const QString target = dir_->filePath(QStringLiteral("rec/day1/x"));
        prompts_->fileNames = {target};
        clearCalls();
        w.menuItem(QStringLiteral("录像"), w.pm1)->trigger();
        // The chosen name gets ".vdo" appended, and the missing folders on its path are created.
        QCOMPARE(pane(1)->calls, QStringList{"StartRecord(" + target + ".vdo)"});
        QVERIFY(QDir(dir_->filePath(QStringLiteral("rec/day1"))).exists());
        // The folder of the last recording is stored with a trailing slash.
        QCOMPARE(ReadConfIni(QStringLiteral("[sys]"), QStringLiteral("3Gpath")), dir_->filePath(QStringLiteral("rec/day1/")));
        w.menuItem(QStringLiteral("停止"), w.pm1)->trigger();
        QCOMPARE(pane(1)->calls.last(), QStringLiteral("StopRecord()"));

        // A picture gets ".bmp" and is opened.
        shell_->opened.clear();
        prompts_->fileNames = {dir_->filePath(QStringLiteral("shot.png"))};
        w.menuItem(QStringLiteral("抓图"), w.pm1)->trigger();
        // ".bmp" is appended to the chosen name, not put in place of ".png".
        QCOMPARE(pane(1)->calls.last(), "CapturePicture(" + dir_->filePath(QStringLiteral("shot.png.bmp")) + ",0)");
        QCOMPARE(shell_->opened, QStringList{dir_->filePath(QStringLiteral("shot.png.bmp"))});
        // A dialog closed without a choice does nothing.
        clearCalls();
        w.menuItem(QStringLiteral("回放本地文件"), w.pm1)->trigger();
        QVERIFY(pane(1)->calls.isEmpty());
    }

    // "抓图" opens the picture it took; a pane that shows nothing takes none,
    // and nothing is opened, not even an older picture under the chosen name,
    // which then stays as it was.
    void snapshotOpensOnlyATakenPicture_data()
    {
        QTest::addColumn<bool>("platform");
        QTest::addColumn<bool>("showing");
        QTest::addColumn<bool>("older");
        // Four cases for each window, eight rows in all.
        for (const bool platform : {false, true}) {
            const char *window = platform ? "3G window" : "video window";
            QTest::addRow("%s, picture shown", window) << platform << true << false;
            QTest::addRow("%s, nothing shown", window) << platform << false << false;
            QTest::addRow("%s, picture shown over an older one", window) << platform << true << true;
            QTest::addRow("%s, nothing shown, an older picture there", window) << platform << false << true;
        }
    }
    void snapshotOpensOnlyATakenPicture()
    {
        QFETCH(bool, platform);
        QFETCH(bool, showing);
        QFETCH(bool, older);
        std::unique_ptr<TVideoPaneWindow> w;
        if (platform)
            w = std::make_unique<Tfrmydvideo>();
        else
            w = std::make_unique<Tfrmvideo>();
        w->select(1);
        pane(1)->showing = showing;
        // The name carries the row's three flags, so each row has a file of its own.
        const QString file = dir_->filePath(QStringLiteral("snap%1%2%3.bmp").arg(platform).arg(showing).arg(older));
        // A file left from an earlier run would look like an older picture.
        QFile::remove(file);
        if (older) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("older picture");
        }
        shell_->opened.clear();
        prompts_->fileNames = {file};
        w->menuItem(QStringLiteral("抓图"), w->pm1)->trigger();
        // A name that already ends in ".bmp" is passed unchanged.
        QCOMPARE(pane(1)->calls.last(), "CapturePicture(" + file + ",0)");
        // Only a picture written in this step is opened.
        QCOMPARE(shell_->opened, showing ? QStringList{file} : QStringList{});
        QFile f(file);
        if (showing || older) {
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), showing ? QByteArray("BM") : QByteArray("older picture"));
        } else {
            QVERIFY(!f.exists());
        }
        // Nothing is left beside the picture.
        const QString name = QFileInfo(file).fileName();
        // Any file starting with the picture's name, such as a temporary one, would show up here.
        const QStringList left = QDir(dir_->path()).entryList({name + QStringLiteral("*")}, QDir::Files);
        QCOMPARE(left, showing || older ? QStringList{name} : QStringList{});
    }

    // The 3G window's platform neither plays back, records nor lists
    // recordings: its pane menu hides those items and the window has no
    // history search; the video window shows them.
    void playbackItemsOfThePaneMenu_data()
    {
        QTest::addColumn<bool>("platform");
        QTest::newRow("video window") << false;
        QTest::newRow("3G window") << true;
    }
    void playbackItemsOfThePaneMenu()
    {
        QFETCH(bool, platform);
        std::unique_ptr<TVideoPaneWindow> w;
        if (platform)
            w = std::make_unique<Tfrmydvideo>();
        else
            w = std::make_unique<Tfrmvideo>();
        for (const QString &text : {QStringLiteral("回放本地文件"), QStringLiteral("暂停回放"), QStringLiteral("恢复播放"),
                                    QStringLiteral("停止回放"), QStringLiteral("录像")}) {
            QAction *a = w->menuItem(text, w->pm1);
            QVERIFY(a);
            // These items exist in both windows and are hidden only in the 3G window.
            QCOMPARE(a->isVisible(), !platform);
        }
        // The other items stay.
        for (const QString &text : {QStringLiteral("声音开"), QStringLiteral("抓图"), QStringLiteral("对讲"),
                                    QStringLiteral("关闭"), QStringLiteral("全部关闭")})
            QVERIFY(w->menuItem(text, w->pm1)->isVisible());
        // Widgets report visible only once their window is shown, so the window is shown before
        // these checks.
        w->show();
        QCOMPARE(w->btn7->isVisible(), !platform);
        QCOMPARE(w->vrtlstrngtrvdolist->isVisible(), !platform);
        // The video window's recording list's menu shows only what acts.
        if (platform)
            return;
        // "停止下载" and "抓图" exist in the list's menu but are hidden.
        for (const QString &text : {QStringLiteral("停止下载"), QStringLiteral("抓图")})
            QVERIFY(!w->menuItem(text, w->pm2)->isVisible());
        for (const QString &text : {QStringLiteral("下载"), QStringLiteral("历史回放"), QStringLiteral("停止回放")})
            QCOMPARE(w->menuItem(text, w->pm2)->isVisible(), true);
    }

    void closingStopsEverything()
    {
        Tfrmvideo w;
        w.edt1->setText(QStringLiteral("V1"));
        w.show();
        clearCalls();
        w.close();
        QVERIFY(!w.isVisible());
        for (int k = 0; k < 4; ++k)
            QCOMPARE(pane(k)->calls, (QStringList{"StopVideo()", "StopRecord()", "StopPlayback()", "StopTalk(V1)"}));
    }

    void platformWindow()
    {
        // The platform password comes from the configuration, and the user is the default that
        // settingsTemplates checks.
        WriteConfIni(QStringLiteral("[sys]"), QStringLiteral("3GPlatformPassword"), QStringLiteral("Zz998877"));
        Tfrmydvideo w;
        w.edt1->setText(QStringLiteral("0815"));
        w.show();
        QVERIFY(w.SinglePane);
        QCOMPARE(w.cbb1->count(), 5);
        clearCalls();
        w.btn1Click();
        QVERIFY(!w.SinglePane);
        for (int k = 0; k < 4; ++k)
            QCOMPARE(pane(k)->calls, (QStringList{"StopRealPlay()", "PrepareRealPlay(0,0)",
                                                  "LoginPlatform(0815,127.0.0.1,7660,dravoline,Zz998877)",
                                                  "SetRealPlayOption(1)",
                                                  QStringLiteral("StartRealPlay(127.0.0.1,7554,0815,%1,0,1)").arg(k + 1)}));
        clearCalls();
        // Index 2 plays channel 2 on pane 0; in the video window index 3 was needed for channel 2.
        w.cbb1->setCurrentIndex(2); // "第二路摄像头"
        w.btn1Click();
        QVERIFY(w.SinglePane);
        QCOMPARE(pane(0)->calls.last(), QStringLiteral("StartRealPlay(127.0.0.1,7554,0815,2,0,1)"));
        QVERIFY(pane(1)->calls.isEmpty());
        // Talk always on the first pane.
        w.select(2);
        clearCalls();
        w.menuItem(QStringLiteral("对讲"), w.pm1)->trigger();
        // The talk runs on pane 0 even though pane 2 is selected, while sound goes to the selected
        // pane.
        QCOMPARE(pane(0)->calls, (QStringList{"StopTalkback()", "StartTalkback(1,0)"}));
        QVERIFY(pane(2)->calls.isEmpty());
        w.menuItem(QStringLiteral("声音开"), w.pm1)->trigger();
        QCOMPARE(pane(2)->calls, QStringList{"OpenSound()"});
        // "关闭" stops the current pane alone.
        clearCalls();
        w.menuItem(QStringLiteral("关闭"), w.pm1)->trigger();
        QCOMPARE(pane(2)->calls, QStringList{"StopRealPlay()"});
        QVERIFY(pane(0)->calls.isEmpty() && pane(1)->calls.isEmpty() && pane(3)->calls.isEmpty());
        clearCalls();
        w.close();
        // Closing the 3G window stops three things per pane.
        QCOMPARE(pane(3)->calls, (QStringList{"StopRealPlay()", "StopRecordVideo()", "StopTalkback()"}));
    }

    void videoWindowsForTheButton()
    {
        RGps row;
        row.PlateNo = QStringLiteral("豫A12345");
        // The result is the shared 3G window instance, filled with the id and the row's plate.
        std::unique_ptr<QWidget> w(MakeVideoWindow(TWindowKind::VideoYd, &row, QStringLiteral("0815")));
        QCOMPARE(w.get(), static_cast<QWidget *>(frmydvideo.data()));
        QCOMPARE(frmydvideo->edt1->text(), QStringLiteral("0815"));
        QCOMPARE(frmydvideo->edt2->text(), QStringLiteral("豫A12345"));
        std::unique_ptr<QWidget> v(MakeVideoWindow(TWindowKind::Video, &row, QStringLiteral("V77")));
        QCOMPARE(v.get(), static_cast<QWidget *>(frmvideo.data()));
        QCOMPARE(frmvideo->edt1->text(), QStringLiteral("V77"));
        // A window kind that is not a video window gives a null result.
        QVERIFY(!MakeVideoWindow(TWindowKind::DutyCheck, &row, QString()));
    }

    void settingsTemplates()
    {
        // Values are percent-encoded ("a&b=c" becomes "a%26b%3Dc"), and a placeholder with no
        // value, such as %other, stays as written.
        QCOMPARE(videosettings::Fill(QStringLiteral("http://h/v?dev=%dev&ch=%ch&x=%other"),
                                     {{QStringLiteral("dev"), QStringLiteral("a&b=c")}, {QStringLiteral("ch"), QStringLiteral("2")}}),
                 QStringLiteral("http://h/v?dev=a%26b%3Dc&ch=2&x=%other"));
        QCOMPARE(videosettings::PlatformUser(), QStringLiteral("dravoline"));
        WriteConfIni(QStringLiteral("[sys]"), QStringLiteral("3GLiveUrl"), QStringLiteral("http://cam/%dev/%ch.mjpg"));
        QCOMPARE(videosettings::ReadTemplates().live, QStringLiteral("http://cam/%dev/%ch.mjpg"));
    }

    void mjpegParts_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QByteArray>("contentType");
        // 0 feeds byte by byte, 1 feeds the whole stream at once, and any other value feeds that
        // many bytes at a time (see step below).
        QTest::addColumn<int>("chunk");
        QTest::addColumn<int>("pictures");
        const QByteArray a = jpegOf(32, 24), b = jpegOf(16, 16, Qt::red);
        const auto part = [](const QByteArray &body, bool length) {
            QByteArray p = "--frame\r\nContent-Type: image/jpeg\r\n";
            if (length)
                p += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
            return p + "\r\n" + body + "\r\n";
        };
        const QByteArray withLength = part(a, true) + part(b, true);
        QTest::newRow("lengths, one read") << withLength << QByteArray("multipart/x-mixed-replace; boundary=frame") << 1 << 2;
        QTest::newRow("lengths, byte by byte") << withLength << QByteArray("multipart/x-mixed-replace;boundary=\"frame\"") << 0 << 2;
        // Without lengths, a part ends only at the next boundary, hence the closing "--frame".
        QTest::newRow("no lengths") << part(a, false) + part(b, false) + "--frame\r\n" << QByteArray() << 7 << 2;
        QTest::newRow("boundary with dashes") << withLength << QByteArray("multipart/x-mixed-replace; boundary=--frame") << 5 << 2;
        // The leading garbage and the part that is not a JPEG yield nothing, so one picture comes
        // out.
        QTest::newRow("garbage before and a part that is no picture")
            << QByteArray("xyz\r\n") + part("not a jpeg", true) + part(a, true) << QByteArray("x; boundary=frame") << 3 << 1;
        QTest::newRow("no parts") << QByteArray(100000, 'z') << QByteArray("x; boundary=frame") << 4096 << 0;
    }
    void mjpegParts()
    {
        QFETCH(QByteArray, stream);
        QFETCH(QByteArray, contentType);
        QFETCH(int, chunk);
        QFETCH(int, pictures);
        MjpegPartReader r(MjpegPartReader::BoundaryOf(contentType));
        QList<QByteArray> got;
        // For example, 1000 bytes with chunk 7 give 142 feeds of 7 bytes and one of 6.
        const int step = chunk <= 0 ? 1 : (chunk == 1 ? int(stream.size()) : chunk);
        for (qsizetype i = 0; i < stream.size(); i += step)
            got += r.feed(stream.mid(i, step));
        QCOMPARE(got.size(), pictures);
        for (const QByteArray &j : got)
            QVERIFY(!QImage::fromData(j, "JPEG").isNull());
    }

    void aviWriter()
    {
        QCOMPARE(mjpeg::JpegSize(jpegOf(320, 240)), QSize(320, 240));
        QVERIFY(!mjpeg::JpegSize("not a jpeg").isValid());
        const QString file = dir_->filePath(QStringLiteral("t.avi"));
        MjpegAviWriter w;
        QVERIFY(w.open(file, 10));
        QVERIFY(w.addFrame(jpegOf(64, 48)));
        // The first frame fixes the size, so a 32×32 frame is refused.
        QVERIFY(!w.addFrame(jpegOf(32, 32))); // another size
        QVERIFY(!w.addFrame("junk"));
        QVERIFY(w.addFrame(jpegOf(64, 48, Qt::green)));
        QVERIFY(w.close());
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray avi = f.readAll();
        QVERIFY(avi.startsWith("RIFF"));
        // The RIFF size counts everything after its first 8 bytes.
        QCOMPARE(qFromLittleEndian<quint32>(avi.constData() + 4), quint32(avi.size() - 8));
        // Offset 48 is the total frame count in the main AVI header: two frames were accepted.
        QCOMPARE(qFromLittleEndian<quint32>(avi.constData() + 48), 2u); // frames
        QVERIFY(avi.contains("idx1"));
        // Nothing written: no file left behind.
        MjpegAviWriter empty;
        QVERIFY(empty.open(dir_->filePath(QStringLiteral("e.avi")), 10));
        // Closing with no frames reports failure and removes the file.
        QVERIFY(!empty.close());
        QVERIFY(!QFile::exists(dir_->filePath(QStringLiteral("e.avi"))));
    }
};

int main(int argc, char **argv)
{
    // Set before the QApplication and before any media object exists, so the media backend is
    // chosen from it.
    qputenv("QT_MEDIA_BACKEND", "gstreamer");
    RegisterPageSchemes();
    QApplication app(argc, argv);
    TstVideo t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_video.moc"
