// The streaming pane and the video windows against the stand-in's video:
// the live stream reaches a pane through its frames, a picture of the pane
// decodes and shows the stream, a recording of the live stream plays back,
// the recorder's list, recordings and downloads, the talk requests, the
// sound of the talk and of a live channel on bytes (the sound devices are
// the test's own: what the client's microphone says reaches the stand-in's
// WAV file, what the stand-in sends is what the client plays), the panes on
// a machine without sound devices, and the video page of the browser video
// window playing the same streams; every open pane and every channel of
// the browser video windows plays however many streams go to the one
// server, and the windows kept after closing keep no threads; a live or
// talk stream whose server never answers is given up and the pane says so.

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
#include "video/frmydvideo.h"
#include "soundprobe.h"
#include "video/panesound.h"
#include "video/streampane.h"
#include "video/videosettings.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QMenu>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtEndian>
#include <QtTest>

// A server on loopback that takes connections and says nothing, or only
// `answer` to each request; not listening, its port refuses connections.
struct QuietServer {
    QTcpServer server;
    QList<QPointer<QTcpSocket>> accepted;
    quint16 port = 0;

    QuietServer(bool listening, const QByteArray &answer)
    {
        if (!server.listen(QHostAddress::LocalHost))
            return;
        port = server.serverPort();
        if (!listening) {
            server.close(); // a port nobody listens on any more
            return;
        }
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this, answer] {
            while (QTcpSocket *c = server.nextPendingConnection()) {
                accepted << c;
                QObject::connect(c, &QTcpSocket::readyRead, c, [c, answer] {
                    c->readAll();
                    if (!answer.isEmpty())
                        c->write(answer);
                });
            }
        });
    }
    // A connection came, and the client has closed it.
    bool acceptedAndClosed() const
    {
        return accepted.size() == 1
               && (!accepted.first() || accepted.first()->state() == QAbstractSocket::UnconnectedState);
    }
};

// Points one video address at another server, with a short answer
// time-out, until the guard goes.
auto quietVideoServer(const QString &key, const QString &url)
{
    const QString section = QStringLiteral("[sys]");
    WriteConfIni(section, key, url);
    WriteConfIni(section, QStringLiteral("3GAnswerTimeout"), QStringLiteral("500"));
    return qScopeGuard([section, key] {
        WriteConfIni(section, key, QString());
        WriteConfIni(section, QStringLiteral("3GAnswerTimeout"), QString());
    });
}

class TstVideoStandin : public QObject {
    Q_OBJECT
    std::shared_ptr<FakePrompts> prompts_ = std::make_shared<FakePrompts>();
    std::unique_ptr<QTemporaryDir> dir_;
    StandInProcess standin_;

    QString file(const QString &name) const { return dir_->filePath(name); }
    QString talkFolder() const { return file(QStringLiteral("talk")); }

    // The sound devices of the panes are the test's own until cleanup().
    ScriptedMicrophone *mic_ = nullptr;
    QByteArray heard_;
    void useTestSoundDevices()
    {
        heard_.clear();
        panesound::MicrophoneFactory = [this](QObject *owner) { return mic_ = new ScriptedMicrophone(owner); };
        panesound::SpeakerFactory = [this](QObject *owner) { return new KeepingSpeaker(owner, &heard_); };
    }
    // The video page where the browser video window looks for it.
    bool installVideoPage()
    {
        QDir().mkpath(file(QStringLiteral("res/video")));
        QFile::remove(file(QStringLiteral("res/video/video.html")));
        return QFile::copy(QStringLiteral(":/MYDB/VIDEO"), file(QStringLiteral("res/video/video.html")));
    }
    static QString playing(Tfrmbrvideo *w)
    {
        return EvalInPage(w->wbmapview, QStringLiteral("playingChannels().join(',')")).toString();
    }
    // What each channel of the page shows on screen: its picture's pixels
    // in the window, none while it has no picture.
    static QList<QImage> pictures(Tfrmbrvideo *w)
    {
        const QVariantList rects = EvalInPage(w->wbmapview,
                                              QStringLiteral("[1, 2, 3, 4].map(function (n) {"
                                                             "  var img = document.querySelector('#ch' + n + ' img');"
                                                             "  if (!img || !img.naturalWidth) return [];"
                                                             "  var b = img.getBoundingClientRect();"
                                                             "  return [b.left, b.top, b.width, b.height]; })"))
                                       .toList();
        const QImage shot = w->wbmapview->grab().toImage();
        const qreal dpr = shot.devicePixelRatio();
        QList<QImage> out(4);
        for (int i = 0; i < 4 && i < rects.size(); ++i) {
            const QVariantList r = rects.at(i).toList();
            if (r.size() == 4)
                out[i] = shot.copy(QRectF(r.at(0).toReal() * dpr, r.at(1).toReal() * dpr, r.at(2).toReal() * dpr,
                                          r.at(3).toReal() * dpr)
                                       .toRect());
        }
        return out;
    }
    // The channels whose picture moves: each shows a picture, and then
    // another, within the time; watched together, so that a page that is
    // held up a while is given the same time for all of them.
    static QString movingChannels(Tfrmbrvideo *w, const QList<int> &channels = {1, 2, 3, 4}, int timeoutMs = 30000)
    {
        QDeadlineTimer deadline(timeoutMs);
        QList<QImage> first(4);
        QList<int> moving;
        while (moving.size() < channels.size() && !deadline.hasExpired()) {
            const QList<QImage> now = pictures(w);
            for (int n : channels) {
                const QImage &p = now.at(n - 1);
                if (first.at(n - 1).isNull())
                    first[n - 1] = p;
                else if (!p.isNull() && p != first.at(n - 1) && !moving.contains(n))
                    moving << n;
            }
            QTest::qWait(100); // a frame of the stream or so
        }
        QStringList out;
        for (int n : channels)
            if (moving.contains(n))
                out << QString::number(n);
            else
                qWarning("channel %d shows %s", n, first.at(n - 1).isNull() ? "no picture" : "a still picture");
        return out.join(QLatin1Char(','));
    }
    static bool channelMoves(Tfrmbrvideo *w, int n) { return movingChannels(w, {n}) == QString::number(n); }
    // Connections the stand-in's query server holds open (the streams go
    // to it over IPv4 loopback).
    int standinConnections() const
    {
        QFile tcp(QStringLiteral("/proc/net/tcp"));
        if (!tcp.open(QIODevice::ReadOnly))
            return -1;
        const QByteArray local = ':' + QByteArray::number(standin_.httpPort, 16).toUpper().rightJustified(4, '0');
        int n = 0;
        for (const QByteArray &line : tcp.readAll().split('\n')) {
            const QList<QByteArray> f = line.simplified().split(' ');
            if (f.size() > 3 && f.at(1).endsWith(local) && f.at(3) == "01")
                ++n;
        }
        return n;
    }
    static void trigger(Tfrmvideo &w, const QString &item)
    {
        QAction *a = w.menuItem(item, w.pm1);
        QVERIFY2(a, qPrintable(item));
        a->trigger();
    }

private Q_SLOTS:
    void cleanup()
    {
        panesound::MicrophoneFactory = nullptr;
        panesound::SpeakerFactory = nullptr;
        mic_ = nullptr;
    }

    void initTestCase()
    {
        dir_ = FreshProgramFolder(prompts_);
        QVERIFY(dir_);
        QVERIFY(standin_.start(file(QStringLiteral("standin.sqlite"))));
        WriteConfig("serverip", "127.0.0.1");
        WriteConfig("dbserverport", QString::number(standin_.httpPort));
        WriteConfig("serverport", QString::number(standin_.dataPort));
        BuildServerUrls();
        // The video addresses carry the session's credentials.
        g::LoginUser = QStringLiteral("admin");
        g::LoginPassword = QStringLiteral("123456");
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

    // "对讲": the microphone's PCM goes to the stand-in over the talk's own
    // stream and is kept there byte for byte in a WAV file; the vehicle
    // side's answer is what the pane plays.
    void talkCarriesSoundBothWays()
    {
        useTestSoundDevices();
        Tfrmvideo w;
        w.edt1->setText(QStringLiteral("V000018"));
        w.show();
        trigger(w, QStringLiteral("对讲"));
        auto *pane = static_cast<TStreamVideoPane *>(w.CurrentPane());
        QCOMPARE(pane->stateText(), QStringLiteral("对讲中"));
        QTRY_VERIFY_WITH_TIMEOUT(pane->isTalkConnected(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(mic_, 5000);

        QByteArray said;
        for (int chunk = 0; chunk < 5; ++chunk) { // half a second of a rising ramp, in five reads
            QByteArray pcm(800, Qt::Uninitialized);
            for (int i = 0; i < 400; ++i)
                qToLittleEndian<qint16>(qint16((chunk * 400 + i) * 13 - 9000), pcm.data() + 2 * i);
            said += pcm;
            mic_->say(pcm);
        }
        QTRY_COMPARE_WITH_TIMEOUT(pane->talkBytesSent(), qint64(said.size()), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(heard_.size() >= 4000, 10000);
        trigger(w, QStringLiteral("停止对讲"));
        QCOMPARE(pane->stateText(), QStringLiteral("对讲已结束"));
        QVERIFY(!pane->isTalkConnected());

        QStringList talks;
        QTRY_COMPARE_WITH_TIMEOUT((talks = soundprobe::talkFiles(talkFolder(), QStringLiteral("V000018"))).size(), 1,
                                  5000);
        soundprobe::Wav wav;
        QTRY_COMPARE_WITH_TIMEOUT((wav = soundprobe::readWav(talks.first())).data.size(), said.size(), 5000);
        QVERIFY(wav.ok);
        QCOMPARE(wav.rate, 8000);
        QCOMPARE(wav.channels, 1);
        QCOMPARE(wav.bits, 16);
        QVERIFY(wav.data == said);

        // What the pane played is the stand-in's answer from its first byte.
        const QByteArray answer = soundprobe::talkAnswer(standin_.httpPort, QStringLiteral("V000016"), 4000);
        QCOMPARE(answer.size(), 4000);
        QVERIFY(soundprobe::toneShare(answer, 700) > 0.5);
        QVERIFY(heard_.left(4000) == answer);

        // A second talk is a file of its own.
        trigger(w, QStringLiteral("对讲"));
        QTRY_VERIFY_WITH_TIMEOUT(pane->isTalkConnected(), 10000);
        w.close(); // closing the window ends the talk
        QVERIFY(!pane->isTalkConnected());
        QTRY_COMPARE_WITH_TIMEOUT(soundprobe::talkFiles(talkFolder(), QStringLiteral("V000018")).size(), 2, 5000);
    }

    // A live channel carries its sound beside its pictures: heard after
    // "声音开", silent after "声音关".
    void liveSoundFollowsTheSoundSwitch()
    {
        useTestSoundDevices();
        Tfrmvideo w;
        w.edt1->setText(QStringLiteral("V000016"));
        w.show();
        w.cbb1->setCurrentIndex(2); // 第二路摄像头
        w.btn1Click();
        auto *pane = static_cast<TStreamVideoPane *>(w.CurrentPane());
        QTRY_VERIFY_WITH_TIMEOUT(pane->framesShown() >= 3, 15000);
        QVERIFY(!pane->hasLiveSound());
        QCOMPARE(heard_.size(), 0);

        trigger(w, QStringLiteral("声音开"));
        QVERIFY(pane->hasLiveSound());
        QTRY_VERIFY_WITH_TIMEOUT(heard_.size() >= 8000, 10000);
        const QByteArray sent = soundprobe::liveSound(standin_.httpPort, QStringLiteral("V000016"), 2, 8000);
        QCOMPARE(sent.size(), 8000);
        QVERIFY(soundprobe::toneShare(sent, 500) > 0.5); // channel 2: 500 Hz
        QVERIFY(heard_.left(8000) == sent);

        trigger(w, QStringLiteral("声音关"));
        QVERIFY(!pane->hasLiveSound());
        const qsizetype silentFrom = heard_.size();
        const qint64 frames = pane->framesShown();
        QTRY_VERIFY_WITH_TIMEOUT(pane->framesShown() >= frames + 5, 10000); // the pictures go on
        QCOMPARE(heard_.size(), silentFrom);

        // Sound on before opening: the channel is heard from its start.
        trigger(w, QStringLiteral("声音开"));
        w.btn1Click();
        QTRY_VERIFY_WITH_TIMEOUT(heard_.size() >= silentFrom + 8000, 10000);
        QVERIFY(heard_.mid(silentFrom, 8000) == sent);
        trigger(w, QStringLiteral("关闭"));
        QVERIFY(!pane->hasLiveSound());
    }

    // The 3G window talks on its first pane with the device it opened, and
    // its panes' sound follows "声音开"/"声音关" like the video window's.
    void platformWindowTalksAndSounds()
    {
        useTestSoundDevices();
        Tfrmydvideo w;
        w.edt1->setText(QStringLiteral("V000007"));
        w.show();
        const auto item = [&](const QString &text) {
            QAction *a = w.menuItem(text, w.pm1);
            QVERIFY2(a, qPrintable(text));
            a->trigger();
        };
        auto *first = static_cast<TStreamVideoPane *>(w.ntvd[0]);
        item(QStringLiteral("对讲")); // nothing opened: the pane knows no device yet
        QCOMPARE(first->stateText(), QStringLiteral("对讲：请先打开视频"));
        QVERIFY(!first->isTalkConnected());

        w.btn1Click(); // all four cameras
        QTRY_VERIFY_WITH_TIMEOUT(first->framesShown() >= 3, 15000);
        w.select(2);
        item(QStringLiteral("对讲"));
        QTRY_VERIFY_WITH_TIMEOUT(first->isTalkConnected(), 10000);
        QVERIFY(!static_cast<TStreamVideoPane *>(w.ntvd[2])->isTalkConnected());
        QTRY_VERIFY_WITH_TIMEOUT(mic_, 5000);
        const QByteArray said(1600, '\x11');
        mic_->say(said);
        QTRY_COMPARE_WITH_TIMEOUT(first->talkBytesSent(), qint64(said.size()), 5000);
        item(QStringLiteral("停止对讲"));
        QStringList talks;
        QTRY_COMPARE_WITH_TIMEOUT((talks = soundprobe::talkFiles(talkFolder(), QStringLiteral("V000007"))).size(), 1,
                                  5000);
        QTRY_VERIFY_WITH_TIMEOUT(soundprobe::readWav(talks.first()).data == said, 5000);

        auto *third = static_cast<TStreamVideoPane *>(w.ntvd[2]);
        item(QStringLiteral("声音开"));
        QVERIFY(third->hasLiveSound());
        QVERIFY(!first->hasLiveSound());
        QTRY_VERIFY_WITH_TIMEOUT(third->liveSoundBytesPlayed() >= 1600, 10000);
        item(QStringLiteral("声音关"));
        QVERIFY(!third->hasLiveSound());
        w.close();
    }

    // A talk on a machine that lacks one of the two devices says which, and
    // goes on with the other.
    void talkSaysWhatTheMachineLacks_data()
    {
        QTest::addColumn<bool>("microphone");
        QTest::addColumn<bool>("speaker");
        QTest::addColumn<QString>("state");
        QTest::newRow("both") << true << true << QStringLiteral("对讲中");
        QTest::newRow("no microphone") << false << true << QStringLiteral("对讲：没有音频输入设备，无法讲话");
        QTest::newRow("no speaker") << true << false << QStringLiteral("对讲：没有音频输出设备，听不到对方");
        QTest::newRow("neither") << false << false << QStringLiteral("对讲：没有音频输入和输出设备，无法对讲");
    }
    void talkSaysWhatTheMachineLacks()
    {
        QFETCH(bool, microphone);
        QFETCH(bool, speaker);
        QFETCH(QString, state);
        useTestSoundDevices();
        if (!microphone)
            panesound::MicrophoneFactory = [](QObject *) -> QIODevice * { return nullptr; };
        if (!speaker)
            panesound::SpeakerFactory = [](QObject *) -> QIODevice * { return nullptr; };
        Tfrmvideo w;
        w.edt1->setText(QStringLiteral("V000027"));
        w.show();
        trigger(w, QStringLiteral("对讲"));
        auto *pane = static_cast<TStreamVideoPane *>(w.CurrentPane());
        QCOMPARE(pane->stateText(), state);
        QTRY_VERIFY_WITH_TIMEOUT(pane->isTalkConnected(), 10000);
        if (speaker)
            QTRY_VERIFY_WITH_TIMEOUT(heard_.size() >= 1600, 10000);
        if (microphone) {
            mic_->say(QByteArray(320, '\x22'));
            QTRY_COMPARE_WITH_TIMEOUT(pane->talkBytesSent(), qint64(320), 5000);
        }
        QCOMPARE(pane->stateText(), state);
        trigger(w, QStringLiteral("停止对讲"));
        QCOMPARE(pane->stateText(), QStringLiteral("对讲已结束"));
    }

    // Without sound devices the pane says so and everything else goes on:
    // the talk still connects, the pictures still move.
    void withoutSoundDevicesThePaneSaysSo()
    {
        QVERIFY2(QMediaDevices::audioInputs().isEmpty() && QMediaDevices::audioOutputs().isEmpty(),
                 "this test runs on a machine without sound devices (main() points PulseAudio nowhere)");
        Tfrmvideo w;
        w.edt1->setText(QStringLiteral("V000019"));
        w.show();
        w.cbb1->setCurrentIndex(1);
        w.btn1Click();
        auto *pane = static_cast<TStreamVideoPane *>(w.CurrentPane());
        QTRY_VERIFY_WITH_TIMEOUT(pane->framesShown() >= 3, 15000);
        trigger(w, QStringLiteral("对讲"));
        QCOMPARE(pane->stateText(), QStringLiteral("对讲：没有音频输入和输出设备，无法对讲"));
        QTRY_VERIFY_WITH_TIMEOUT(pane->isTalkConnected(), 10000);
        QCOMPARE(pane->talkBytesSent(), qint64(0));
        trigger(w, QStringLiteral("停止对讲"));
        trigger(w, QStringLiteral("声音开")); // sound on while live
        QCOMPARE(pane->stateText(), QStringLiteral("没有音频输出设备，无法放音"));
        QVERIFY(!pane->hasLiveSound());
        const qint64 frames = pane->framesShown();
        QTRY_VERIFY_WITH_TIMEOUT(pane->framesShown() >= frames + 5, 10000);
        QVERIFY(pane->isLive());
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

    // Every open pane plays, however many streams go to the one video
    // server: the video window beside the 3G window (eight live channels),
    // and one window's four channels with the sound on three (seven
    // streams).
    void everyOpenPanePlays_data()
    {
        QTest::addColumn<bool>("withPlatformWindow");
        QTest::addColumn<int>("soundPanes");
        QTest::newRow("video and 3G windows") << true << 0;
        QTest::newRow("four channels, sound on three") << false << 3;
    }
    void everyOpenPanePlays()
    {
        QFETCH(bool, withPlatformWindow);
        QFETCH(int, soundPanes);
        useTestSoundDevices();
        Tfrmvideo w;
        w.edt1->setText(QStringLiteral("V000021"));
        w.show();
        w.btn1Click();
        std::unique_ptr<Tfrmydvideo> yd;
        if (withPlatformWindow) {
            yd = std::make_unique<Tfrmydvideo>();
            yd->edt1->setText(QStringLiteral("V000026"));
            yd->show();
            yd->btn1Click();
        }
        for (int k = 0; k < soundPanes; ++k) {
            w.select(k);
            trigger(w, QStringLiteral("声音开"));
        }
        QList<TStreamVideoPane *> panes;
        for (INetVideoControl *p : w.ntvd)
            panes << static_cast<TStreamVideoPane *>(p);
        if (yd)
            for (IPlatformVideoControl *p : yd->ntvd)
                panes << static_cast<TStreamVideoPane *>(p);
        for (int i = 0; i < panes.size(); ++i)
            QTRY_VERIFY2_WITH_TIMEOUT(panes.at(i)->framesShown() >= 3,
                                      qPrintable(QStringLiteral("pane %1 of %2: \"%3\"")
                                                     .arg(i + 1).arg(panes.size()).arg(panes.at(i)->stateText())),
                                      15000);
        for (int k = 0; k < soundPanes; ++k)
            QTRY_VERIFY2_WITH_TIMEOUT(panes.at(k)->liveSoundBytesPlayed() >= 1600,
                                      qPrintable(QStringLiteral("sound of pane %1").arg(k + 1)), 15000);
        // Closing one window leaves the other's panes playing.
        if (yd) {
            w.close();
            const qint64 frames = panes.last()->framesShown();
            QTRY_VERIFY_WITH_TIMEOUT(panes.last()->framesShown() >= frames + 3, 10000);
            yd->close();
        }
        w.close();
        for (TStreamVideoPane *p : std::as_const(panes)) {
            QVERIFY(!p->isLive());
            QVERIFY(!p->hasLiveSound());
        }
    }

    // The video windows are kept, hidden, once closed: opening and closing
    // them again and again leaves no threads behind, whatever their eight
    // panes played.
    void videoWindowOpeningsLeaveNoThreads()
    {
        const auto threads = [] {
            return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
        };
        std::vector<std::unique_ptr<QWidget>> kept;
        const auto openPlayClose = [&] {
            auto *w = new Tfrmvideo;
            auto *yd = new Tfrmydvideo;
            kept.emplace_back(w);
            kept.emplace_back(yd);
            w->edt1->setText(QStringLiteral("V000001"));
            yd->edt1->setText(QStringLiteral("V000016"));
            w->show();
            yd->show();
            w->btn1Click();
            yd->btn1Click();
            QList<TStreamVideoPane *> panes;
            for (INetVideoControl *p : w->ntvd)
                panes << static_cast<TStreamVideoPane *>(p);
            for (IPlatformVideoControl *p : yd->ntvd)
                panes << static_cast<TStreamVideoPane *>(p);
            for (TStreamVideoPane *p : std::as_const(panes))
                QTRY_VERIFY_WITH_TIMEOUT(p->framesShown() >= 2, 15000);
            w->close();
            yd->close();
        };
        openPlayClose();
        if (QTest::currentTestFailed())
            return;
        QTest::qWait(1000);
        const qsizetype before = threads();
        for (int i = 0; i < 3 && !QTest::currentTestFailed(); ++i)
            openPlayClose();
        QTRY_VERIFY2_WITH_TIMEOUT(threads() <= before,
                                  qPrintable(QStringLiteral("%1 threads, %2 before").arg(threads()).arg(before)), 10000);
    }

    void videoPagePlaysTheStreams()
    {
        QVERIFY(installVideoPage());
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
        QTRY_COMPARE_WITH_TIMEOUT(playing(w), QStringLiteral("3"), 20000);
        // The status line names the vehicle's device and stays whole in the window.
        QTRY_VERIFY_WITH_TIMEOUT(EvalInPage(w->wbmapview, QStringLiteral("document.getElementById('state').textContent"))
                                     .toString().contains(QStringLiteral("设备 V000001")), 10000);
        QVERIFY(!EvalInPage(w->wbmapview, QStringLiteral("document.body.textContent")).toString()
                     .contains(QStringLiteral("10000000001")));
        QCOMPARE(EvalInPage(w->wbmapview, QStringLiteral("(function () {"
                                                         "  var r = document.getElementById('state').getBoundingClientRect();"
                                                         "  return r.height > 0 && r.top >= 0 && r.bottom <= window.innerHeight"
                                                         "      && r.right <= window.innerWidth; })()")).toBool(),
                 true);
        SaveScreenshot(w, "browser-video-window");
        QVERIFY(EvalInPage(w->wbmapview, QStringLiteral("document.querySelector('#ch3 img').src")).toString()
                    .contains(QStringLiteral("/video/live?dev=V000001&ch=3&UserName=")));
        // The page's account comes from the settings; its password is not shown.
        QVERIFY(EvalInPage(w->wbmapview, QStringLiteral("password")).toString() == QStringLiteral("Secr3tPw"));
        QVERIFY(!EvalInPage(w->wbmapview, QStringLiteral("document.body.textContent")).toString().contains(QStringLiteral("Secr3tPw")));
        w->btn2Click();
        QTRY_COMPARE_WITH_TIMEOUT(EvalInPage(w->wbmapview, QStringLiteral("playingChannels().length")).toInt(), 0, 10000);

        // A stream the server refuses (no device) says so in its pane.
        older->show();
        older->cbb1->setCurrentIndex(1);
        older->btn1Click();
        QTRY_VERIFY_WITH_TIMEOUT(older->isLoaded(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(EvalInPage(older->wbmapview, QStringLiteral("document.getElementById('ch1').textContent")).toString(),
                                  QStringLiteral("第1路  视频连接失败"), 10000);
        QCOMPARE(EvalInPage(older->wbmapview, QStringLiteral("document.getElementById('ch1').className")).toString(),
                 QStringLiteral("channel"));

        // Closing the older window frees it and leaves the newest.
        QPointer<Tfrmbrvideo> o(older);
        older->close();
        QTRY_VERIFY_WITH_TIMEOUT(o.isNull(), 10000);
        QCOMPARE(frmbrvideo.data(), w);
        w->close();
        QTRY_VERIFY_WITH_TIMEOUT(frmbrvideo.isNull(), 10000);
    }

    // Two browser video windows with four channels each: eight streams to
    // the one video server, all moving; closing one window leaves the
    // other's channels moving. A channel opened again, or opened after all
    // were closed, moves on a connection of its own, the old one closed.
    void everyOpenBrowserChannelPlays()
    {
        QVERIFY(installVideoPage());
        const int before = standinConnections();
        QList<QPointer<Tfrmbrvideo>> windows;
        const auto freeWindows = qScopeGuard([&] {
            for (const QPointer<Tfrmbrvideo> &w : std::as_const(windows))
                delete w.data();
        });
        for (const char *dev : {"V000001", "V000016"}) {
            auto *w = new Tfrmbrvideo;
            w->setAttribute(Qt::WA_DeleteOnClose);
            windows << w;
            w->edt1->setText(QString::fromLatin1(dev));
            w->show();
            for (int ch = 1; ch <= 4; ++ch) {
                w->cbb1->setCurrentIndex(ch);
                w->btn1Click();
            }
        }
        for (const QPointer<Tfrmbrvideo> &w : std::as_const(windows)) {
            QTRY_VERIFY_WITH_TIMEOUT(w->isLoaded(), 20000);
            QTRY_COMPARE_WITH_TIMEOUT(playing(w), QStringLiteral("1,2,3,4"), 20000);
            QCOMPARE(movingChannels(w), QStringLiteral("1,2,3,4"));
        }

        windows.first()->close();
        QTRY_VERIFY_WITH_TIMEOUT(windows.first().isNull(), 10000);
        Tfrmbrvideo *left = windows.last();
        QCOMPARE(movingChannels(left), QStringLiteral("1,2,3,4"));
        QVERIFY(standinConnections() >= 4);
        const int streams = before + 4;
        // The closed window's streams end when the web engine has torn its
        // page down, which on a busy machine takes seconds.
        QTRY_VERIFY2_WITH_TIMEOUT(standinConnections() <= streams,
                                  qPrintable(QStringLiteral("%1 connections to the stand-in, %2 expected at most")
                                                 .arg(standinConnections()).arg(streams)), 20000);

        // Channel 2 opened again, a third time, and after all were closed:
        // a picture that moves, a new element on a new connection, the old
        // one closed.
        left->cbb1->setCurrentIndex(2);
        const auto openAgain = [&](const char *step) {
            EvalInPage(left->wbmapview, QStringLiteral("(function () {"
                                                       "  var img = document.querySelector('#ch2 img');"
                                                       "  if (img) img.dataset.old = '1'; })()"));
            left->btn1Click();
            QTRY_VERIFY_WITH_TIMEOUT(EvalInPage(left->wbmapview, QStringLiteral("(function () {"
                                                                                "  var img = document.querySelector('#ch2 img');"
                                                                                "  return !!img && !img.dataset.old; })()"))
                                         .toBool(),
                                     10000);
            QVERIFY2(channelMoves(left, 2), step);
            QTRY_VERIFY2_WITH_TIMEOUT(standinConnections() <= streams,
                                      qPrintable(QStringLiteral("%1: %2 connections, %3 before")
                                                     .arg(QLatin1String(step)).arg(standinConnections()).arg(streams)),
                                      10000);
        };
        for (const char *step : {"second opening", "third opening"}) {
            openAgain(step);
            if (QTest::currentTestFailed())
                return;
        }
        QCOMPARE(movingChannels(left), QStringLiteral("1,2,3,4")); // the others ran on
        left->btn2Click();
        QTRY_COMPARE_WITH_TIMEOUT(playing(left), QString(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(standinConnections() <= before, 10000); // every stream ended
        openAgain("after closing all");
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(playing(left), QStringLiteral("2"));
        left->close();
        QTRY_VERIFY_WITH_TIMEOUT(windows.last().isNull(), 10000);
    }

    // A live stream that brings no picture is given up after the answer
    // time-out (made short here) and the pane says why, as it does for a
    // refused stream: the stream and its sound are stopped and the server's
    // connection is closed.
    void liveStreamWithoutAnswerSaysSo_data()
    {
        QTest::addColumn<QByteArray>("answer"); // what the server says; empty: nothing
        QTest::addColumn<bool>("listening");
        QTest::addColumn<QString>("state");
        QTest::newRow("refused") << QByteArray() << false << QStringLiteral("第2路 视频连接失败");
        QTest::newRow("accepts, says nothing") << QByteArray() << true << QStringLiteral("第2路 连接视频服务器超时");
        QTest::newRow("answers, sends no picture")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=frame\r\n\r\n")
            << true << QStringLiteral("第2路 连接视频服务器超时");
    }
    void liveStreamWithoutAnswerSaysSo()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, listening);
        QFETCH(QString, state);
        useTestSoundDevices();
        QuietServer server(listening, answer);
        QVERIFY(server.port);
        const auto restore = quietVideoServer(QStringLiteral("3GLiveUrl"),
                                              QStringLiteral("http://127.0.0.1:%1/video/live?dev=%dev&ch=%ch").arg(server.port));

        TStreamVideoPane pane;
        pane.show();
        pane.SetSound(1); // the channel's sound comes from the stand-in
        pane.OpenVideo(123, QStringLiteral("车牌1"), QStringLiteral("V000001"), 0, QStringLiteral("127.0.0.1"), 0, {}, {});
        pane.PlayChannel(1, 1);
        QCOMPARE(pane.stateText(), QStringLiteral("第2路 正在连接…"));
        QVERIFY(pane.hasLiveSound());
        QTRY_COMPARE_WITH_TIMEOUT(pane.stateText(), state, 10000);
        QVERIFY(!pane.isLive());
        QVERIFY(!pane.hasLiveSound());
        QCOMPARE(pane.framesShown(), qint64(0));
        if (listening)
            QTRY_VERIFY_WITH_TIMEOUT(server.acceptedAndClosed(), 5000);
    }

    // The same for the talk's stream: one that is not connected within the
    // answer time-out is given up.
    void talkWithoutAnswerSaysSo_data()
    {
        QTest::addColumn<bool>("listening");
        QTest::addColumn<QString>("state");
        QTest::newRow("refused") << false << QStringLiteral("对讲连接失败");
        QTest::newRow("accepts, says nothing") << true << QStringLiteral("对讲连接超时");
    }
    void talkWithoutAnswerSaysSo()
    {
        QFETCH(bool, listening);
        QFETCH(QString, state);
        useTestSoundDevices();
        QuietServer server(listening, {});
        QVERIFY(server.port);
        const auto restore = quietVideoServer(QStringLiteral("3GTalkStreamUrl"),
                                              QStringLiteral("ws://127.0.0.1:%1/video/talk?dev=%dev").arg(server.port));

        TStreamVideoPane pane;
        pane.show();
        pane.StartTalk(123, QStringLiteral("V000001"), QStringLiteral("V000001"), 0, QStringLiteral("127.0.0.1"), 17891, {}, {});
        QCOMPARE(pane.stateText(), QStringLiteral("对讲中"));
        QTRY_COMPARE_WITH_TIMEOUT(pane.stateText(), state, 10000);
        QVERIFY(!pane.isTalkConnected());
        if (listening)
            QTRY_VERIFY_WITH_TIMEOUT(server.acceptedAndClosed(), 5000);
        pane.StopTalk(QStringLiteral("V000001"));
        QCOMPARE(pane.stateText(), QStringLiteral("对讲已结束"));
    }
};

int main(int argc, char **argv)
{
    qputenv("QT_MEDIA_BACKEND", "gstreamer");
    // No sound server: the panes meet a machine without sound devices
    // (tst_video_sound plays through a virtual one).
    qputenv("PULSE_SERVER", "unix:/nonexistent/velmora-no-sound");
    RegisterPageSchemes();
    QApplication app(argc, argv);
    TstVideoStandin t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_video_standin.moc"
