// The streaming pane and the video windows against the stand-in's video:
// the live stream reaches a pane through its frames, a picture of the pane
// decodes and shows the stream, a recording of the live stream plays back,
// the recorder's list, recordings and downloads, the talk requests, and the
// video page of the browser video window playing the same streams.

#include "app/startup.h"
#include "common/config.h"
#include "common/globals.h"
#include "common/services.h"
#include "support/fakeservices.h"
#include "support/pageeval.h"
#include "support/programfolder.h"
#include "support/standinprocess.h"
#include "video/frmbrvideo.h"
#include "video/frmvideo.h"
#include "video/streampane.h"
#include "video/videosettings.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMediaPlayer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtEndian>
#include <QtTest>

class TstVideoStandin : public QObject {
    Q_OBJECT
    std::shared_ptr<FakePrompts> prompts_ = std::make_shared<FakePrompts>();
    std::unique_ptr<QTemporaryDir> dir_;
    StandInProcess standin_;

    QString file(const QString &name) const { return dir_->filePath(name); }

private Q_SLOTS:
    void initTestCase()
    {
        dir_ = FreshProgramFolder(prompts_);
        QVERIFY(dir_);
        QVERIFY(standin_.start(file(QStringLiteral("standin.sqlite"))));
        WriteConfig("serverip", "127.0.0.1");
        WriteConfig("dbserverport", QString::number(standin_.httpPort));
        WriteConfig("serverport", QString::number(standin_.dataPort));
        BuildServerUrls();
        Tfrmvideo::PaneFactory = nullptr;
    }

    void liveStreamPictureAndRecordingPlayBack()
    {
        TStreamVideoPane pane;
        pane.resize(320, 240);
        pane.show();
        QStringList opened;
        pane.OnGetOpenVideoMessage = [&](const QString &dev, int ch, int msg) {
            opened << QStringLiteral("%1|%2|%3").arg(dev).arg(ch).arg(msg);
        };
        pane.OpenVideo(123, QStringLiteral("车牌1"), QStringLiteral("V000001"), 5556, QStringLiteral("127.0.0.1"), 17891, {}, {});
        pane.PlayChannel(1, 1);
        QTRY_VERIFY_WITH_TIMEOUT(pane.framesShown() >= 3, 15000);
        QCOMPARE(opened, QStringList{"V000001|1|0"});
        QCOMPARE(pane.currentImage().size(), QSize(320, 240));

        // A picture of the pane is a decodable image of the stream.
        const QString shot = file(QStringLiteral("shot.bmp"));
        pane.CapturePicture(shot, 0);
        const QImage img(shot);
        QCOMPARE(img.size(), QSize(320, 240));
        QVERIFY(img.pixelColor(300, 200) != img.pixelColor(10, 10)); // a scene, not a flat colour

        // The live picture recorded to a file; the file plays back.
        const QString rec = file(QStringLiteral("rec/live.vdo"));
        QDir().mkpath(file(QStringLiteral("rec")));
        pane.StartRecord(rec);
        QVERIFY(pane.isRecording());
        QTRY_VERIFY_WITH_TIMEOUT(pane.recordedFrames() >= 30, 15000);
        pane.StopRecord();
        QVERIFY(!pane.isRecording());
        pane.StopVideo();
        QVERIFY(!pane.isLive());
        const qint64 before = pane.framesShown();
        pane.PlayRecordFile(rec, 121, 0);
        QTRY_VERIFY_WITH_TIMEOUT(pane.framesShown() > before + 3, 15000);
        QVERIFY(pane.player());
        pane.PausePlayback(1);
        QTRY_COMPARE_WITH_TIMEOUT(pane.player()->playbackState(), QMediaPlayer::PausedState, 5000);
        pane.PausePlayback(0);
        QTRY_VERIFY_WITH_TIMEOUT(pane.player()->playbackState() == QMediaPlayer::PlayingState
                                     || pane.player()->mediaStatus() == QMediaPlayer::EndOfMedia, 5000);
        pane.StopPlayback();
    }

    void recorderSearchPlaybackDownloadAndTalk()
    {
        TStreamVideoPane pane;
        pane.resize(320, 240);
        pane.show();
        bool done = false;
        pane.OnRecordSearchDone = [&] { done = true; };
        pane.SearchRecords(QStringLiteral("V000001"), 2026, 12, 1, 7, 0, 0, 10, 59, 59, 0, 0);
        QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
        const QString list = pane.GetRecordList();
        QCOMPARE(list.count(QLatin1Char(';')), 8); // 08:00 and 10:00, four channels each
        const QString name = list.section(QLatin1Char(','), 0, 0);
        QCOMPARE(name, QStringLiteral("V000001_1_20261201_080000.avi"));

        // Played from the recorder, and downloaded into a folder made for it.
        pane.PlayRecordFile(name, 0, 1);
        QTRY_VERIFY_WITH_TIMEOUT(pane.framesShown() >= 3, 15000);
        pane.StopPlayback();
        QSignalSpy downloaded(&pane, &TStreamVideoPane::downloadFinished);
        const QString folder = file(QStringLiteral("downloads/video/"));
        pane.DownloadRecord(name, folder, 0, 0, 1, 1);
        QTRY_COMPARE_WITH_TIMEOUT(downloaded.count(), 1, 20000);
        QCOMPARE(downloaded.at(0).at(1).toBool(), true);
        QFile avi(folder + name);
        QVERIFY(avi.open(QIODevice::ReadOnly));
        QVERIFY(avi.read(4) == "RIFF");
        // The recording is as long as the list says ("08:00:00-08:00:03").
        avi.seek(0);
        const QByteArray bytes = avi.readAll();
        const qsizetype head = bytes.indexOf("avih");
        QVERIFY(head > 0 && head + 28 <= bytes.size());
        const quint32 usPerFrame = qFromLittleEndian<quint32>(bytes.constData() + head + 8);
        const quint32 frames = qFromLittleEndian<quint32>(bytes.constData() + head + 24);
        const QString span = list.section(QLatin1Char(';'), 0, 0).section(QLatin1Char(','), 3, 3);
        const QTime from = QTime::fromString(span.section(QLatin1Char('-'), 0, 0), QStringLiteral("hh:mm:ss"));
        const QTime to = QTime::fromString(span.section(QLatin1Char('-'), 1, 1), QStringLiteral("hh:mm:ss"));
        QVERIFY2(from.isValid() && to.isValid(), qPrintable(span));
        QCOMPARE(qint64(frames) * usPerFrame / 1000, qint64(from.msecsTo(to)));
        // A name with a folder in it is not a recording.
        pane.DownloadRecord(QStringLiteral("../escape.avi"), folder, 0, 0, 1, 1);
        QTest::qWait(300);
        QCOMPARE(downloaded.count(), 1);

        // The talk says what it does and nothing waits.
        pane.StartTalk(123, QStringLiteral("V000001"), QStringLiteral("V000001"), 0, QStringLiteral("127.0.0.1"), 17891, {}, {});
        QVERIFY(pane.stateText().startsWith(QStringLiteral("对讲")));
        pane.StopTalk(QStringLiteral("V000001"));
        QCOMPARE(pane.stateText(), QStringLiteral("对讲已结束"));
    }

    // The video window of a vehicle with four cameras: all four move.
    void videoWindowShowsFourCameras()
    {
        Tfrmvideo w;
        w.edt2->setText(QStringLiteral("豫A00001"));
        w.edt1->setText(QStringLiteral("V000001"));
        w.show();
        w.btn1Click();
        for (INetVideoControl *p : w.ntvd) {
            auto *pane = static_cast<TStreamVideoPane *>(p);
            QTRY_VERIFY_WITH_TIMEOUT(pane->framesShown() >= 5, 15000);
        }
        SaveScreenshot(&w, "video-window");
        w.close();
        for (INetVideoControl *p : w.ntvd)
            QVERIFY(!static_cast<TStreamVideoPane *>(p)->isLive());
    }

    void videoPagePlaysTheStreams()
    {
        QDir().mkpath(file(QStringLiteral("res/video")));
        QFile::remove(file(QStringLiteral("res/video/video.html")));
        QVERIFY(QFile::copy(QStringLiteral(":/MYDB/VIDEO"), file(QStringLiteral("res/video/video.html"))));
        WriteConfIni(QStringLiteral("[sys]"), QStringLiteral("3GPagePassword"), QStringLiteral("Secr3tPw"));
        auto *older = new Tfrmbrvideo;
        auto *w = new Tfrmbrvideo;
        older->setAttribute(Qt::WA_DeleteOnClose);
        w->setAttribute(Qt::WA_DeleteOnClose);
        frmbrvideo = w;
        w->edt1->setText(QStringLiteral("V000001"));
        w->show();
        w->btn1Click(); // no channel chosen: nothing
        w->cbb1->setCurrentIndex(3);
        w->btn1Click();
        QTRY_VERIFY_WITH_TIMEOUT(w->isLoaded(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(EvalInPage(w->wbmapview, QStringLiteral("playingChannels().join(',')")).toString(),
                                  QStringLiteral("3"), 20000);
        SaveScreenshot(w, "browser-video-window");
        QVERIFY(EvalInPage(w->wbmapview, QStringLiteral("document.querySelector('#ch3 img').src")).toString()
                    .endsWith(QStringLiteral("/video/live?dev=V000001&ch=3")));
        // The page's account comes from the settings; its password is not shown.
        QVERIFY(EvalInPage(w->wbmapview, QStringLiteral("password")).toString() == QStringLiteral("Secr3tPw"));
        QVERIFY(!EvalInPage(w->wbmapview, QStringLiteral("document.body.textContent")).toString().contains(QStringLiteral("Secr3tPw")));
        w->btn2Click();
        QTRY_COMPARE_WITH_TIMEOUT(EvalInPage(w->wbmapview, QStringLiteral("playingChannels().length")).toInt(), 0, 10000);

        // Closing the older window frees it and leaves the newest.
        QPointer<Tfrmbrvideo> o(older);
        older->close();
        QTRY_VERIFY_WITH_TIMEOUT(o.isNull(), 10000);
        QCOMPARE(frmbrvideo.data(), w);
        w->close();
        QTRY_VERIFY_WITH_TIMEOUT(frmbrvideo.isNull(), 10000);
    }
};

int main(int argc, char **argv)
{
    qputenv("QT_MEDIA_BACKEND", "gstreamer");
    RegisterPageSchemes();
    QApplication app(argc, argv);
    TstVideoStandin t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_video_standin.moc"
