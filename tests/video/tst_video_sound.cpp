// The voice talk and a live channel's sound through a sound device: a
// PulseAudio server of this test's own with a null sink, whose monitor is
// the default microphone. The client plays the stand-in's answer into the
// sink, its microphone hears the sink again and sends that to the
// stand-in; the test listens to the sink too.

#include "app/startup.h"
#include "common/config.h"
#include "common/globals.h"
#include "soundprobe.h"
#include "support/fakeservices.h"
#include "support/programfolder.h"
#include "support/standinprocess.h"
#include "video/frmvideo.h"
#include "video/panesound.h"
#include "video/streampane.h"

#include <QApplication>
#include <QAudioDevice>
#include <QAudioSource>
#include <QBuffer>
#include <QComboBox>
#include <QLineEdit>
#include <QMediaDevices>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

namespace {

const QString kSink = QStringLiteral("velmora_test");
const QString kMic = QStringLiteral("velmora_test_mic");

// The sound server of the test run; why there is none when it did not start.
// It ends with the test, and by itself shortly after a test that was killed
// (it leaves when no client has been connected for a few seconds).
struct VirtualSound {
    QTemporaryDir dir;
    QProcess server;
    QString missing;

    bool start()
    {
        const QString exe = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        if (exe.isEmpty()) {
            missing = QStringLiteral("the program pulseaudio is not installed (Debian package pulseaudio)");
            return false;
        }
        const QString socket = dir.filePath(QStringLiteral("native"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), dir.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
        env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), dir.path());
        env.insert(QStringLiteral("PULSE_STATE_PATH"), dir.path());
        server.setProcessEnvironment(env);
        server.setProgram(exe);
        server.setArguments({QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=10"),
                             QStringLiteral("--use-pid-file=no"), QStringLiteral("--log-target=stderr"),
                             QStringLiteral("-L"),
                             QStringLiteral("module-native-protocol-unix socket=%1 auth-anonymous=1").arg(socket),
                             QStringLiteral("-L"), QStringLiteral("module-null-sink sink_name=%1").arg(kSink),
                             // Qt lists no monitor as an input: the microphone is a plain
                             // source over the sink's monitor.
                             QStringLiteral("-L"),
                             QStringLiteral("module-remap-source source_name=%1 master=%2.monitor").arg(kMic, kSink)});
        server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server.start();
        if (!server.waitForStarted(10000)) {
            missing = QStringLiteral("pulseaudio did not start: ") + server.errorString();
            return false;
        }
        QDeadlineTimer dl(15000);
        while (!QFileInfo::exists(socket) && !dl.hasExpired() && server.state() == QProcess::Running)
            QThread::msleep(50);
        if (!QFileInfo::exists(socket)) {
            missing = QStringLiteral("pulseaudio started but opened no socket (it ended with %1)").arg(server.exitCode());
            return false;
        }
        qputenv("PULSE_SERVER", ("unix:" + socket).toLocal8Bit());
        // What the null sink plays is the machine's microphone.
        QProcess::execute(QStringLiteral("pactl"), {QStringLiteral("set-default-source"), kMic});
        QProcess::execute(QStringLiteral("pactl"), {QStringLiteral("set-default-sink"), kSink});
        return true;
    }
    ~VirtualSound()
    {
        if (server.state() != QProcess::NotRunning) {
            server.terminate();
            if (!server.waitForFinished(5000))
                server.kill();
            server.waitForFinished(2000);
        }
    }
};

VirtualSound *g_sound = nullptr;

// Listens to the null sink (through the microphone over its monitor) until
// it has heard `bytes` of sound (2 bytes a sample, 8000 samples a second),
// however long a busy machine takes to deliver them.
QByteArray listen(qsizetype bytes)
{
    QAudioDevice monitor = QMediaDevices::defaultAudioInput();
    for (const QAudioDevice &d : QMediaDevices::audioInputs())
        if (d.id() == kMic.toUtf8())
            monitor = d;
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QAudioSource source(monitor, panesound::Format());
    source.start(&buffer);
    QDeadlineTimer dl(30000);
    while (buffer.size() < bytes && !dl.hasExpired())
        QTest::qWait(20);
    source.stop();
    return buffer.data().first(std::min(buffer.size(), bytes));
}

// Half a second of sound from the sink once it is quiet: what it still
// held plays out first.
QByteArray listenUntilQuiet()
{
    QByteArray heard;
    QDeadlineTimer dl(20000);
    do
        heard = listen(8000);
    while (soundprobe::rms(heard) >= 50 && !dl.hasExpired());
    return heard;
}

} // namespace

class TstVideoSound : public QObject {
    Q_OBJECT
    std::shared_ptr<FakePrompts> prompts_ = std::make_shared<FakePrompts>();
    std::unique_ptr<QTemporaryDir> dir_;
    StandInProcess standin_;

    static void trigger(Tfrmvideo &w, const QString &item)
    {
        QAction *a = w.menuItem(item, w.pm1);
        QVERIFY2(a, qPrintable(item));
        a->trigger();
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!g_sound->missing.isEmpty())
            QSKIP(qPrintable(QStringLiteral("no virtual sound device: ") + g_sound->missing));
        QVERIFY2(!QMediaDevices::defaultAudioOutput().isNull(), "the virtual sound server offers no output device");
        QVERIFY2(!QMediaDevices::defaultAudioInput().isNull(), "the virtual sound server offers no input device");
        dir_ = FreshProgramFolder(prompts_);
        QVERIFY(dir_);
        QVERIFY(standin_.start(dir_->filePath(QStringLiteral("standin.sqlite"))));
        WriteConfig("serverip", "127.0.0.1");
        WriteConfig("dbserverport", QString::number(standin_.httpPort));
        WriteConfig("serverport", QString::number(standin_.dataPort));
        BuildServerUrls();
        // The video addresses carry the session's credentials.
        g::LoginUser = QStringLiteral("admin");
        g::LoginPassword = QStringLiteral("123456");
        Tfrmvideo::PaneFactory = nullptr;
    }

    // "对讲" on the sound device: the vehicle side's answer comes out of the
    // client's loudspeaker (the test hears it on the sink), and what the
    // client's microphone took in reaches the stand-in's WAV file byte for
    // byte: the answer again, heard through the sink's monitor.
    void talkThroughTheSoundDevice()
    {
        Tfrmvideo w;
        w.edt1->setText(QStringLiteral("V000021"));
        w.show();
        trigger(w, QStringLiteral("对讲"));
        auto *pane = static_cast<TStreamVideoPane *>(w.CurrentPane());
        QCOMPARE(pane->stateText(), QStringLiteral("对讲中"));
        QTRY_VERIFY_WITH_TIMEOUT(pane->isTalkConnected(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(pane->talkBytesPlayed() >= 8000 && pane->talkBytesSent() >= 8000, 15000);
        const QByteArray heard = listen(16000);
        QTRY_VERIFY_WITH_TIMEOUT(pane->talkBytesSent() >= 24000, 15000);
        trigger(w, QStringLiteral("停止对讲"));
        const qint64 sent = pane->talkBytesSent();

        QVERIFY2(soundprobe::rms(heard) > 500, qPrintable(QString::number(soundprobe::rms(heard))));
        QVERIFY2(soundprobe::toneShare(heard, 700) > 0.3, qPrintable(QString::number(soundprobe::toneShare(heard, 700))));

        const QString folder = dir_->filePath(QStringLiteral("talk"));
        QTRY_COMPARE_WITH_TIMEOUT(soundprobe::talkFiles(folder, QStringLiteral("V000021")).size(), 1, 5000);
        const QString path = soundprobe::talkFiles(folder, QStringLiteral("V000021")).first();
        QTRY_COMPARE_WITH_TIMEOUT(qint64(soundprobe::readWav(path).data.size()), sent, 5000);
        const soundprobe::Wav wav = soundprobe::readWav(path);
        QVERIFY(wav.ok);
        QCOMPARE(wav.rate, 8000);
        QVERIFY2(soundprobe::rms(wav.data) > 300, qPrintable(QString::number(soundprobe::rms(wav.data))));
        QVERIFY2(soundprobe::toneShare(wav.data, 700) > 0.3,
                 qPrintable(QString::number(soundprobe::toneShare(wav.data, 700))));
    }

    // A live channel's sound is on the sink after "声音开" and gone after "声音关".
    void liveSoundThroughTheSoundDevice()
    {
        Tfrmvideo w;
        w.edt1->setText(QStringLiteral("V000026"));
        w.show();
        w.cbb1->setCurrentIndex(1); // 第一路摄像头: 400 Hz
        w.btn1Click();
        auto *pane = static_cast<TStreamVideoPane *>(w.CurrentPane());
        QTRY_VERIFY_WITH_TIMEOUT(pane->framesShown() >= 3, 15000);
        QVERIFY(soundprobe::rms(listen(8000)) < 50); // the sound is off at first

        trigger(w, QStringLiteral("声音开"));
        QTRY_VERIFY_WITH_TIMEOUT(pane->liveSoundBytesPlayed() >= 8000, 10000);
        const QByteArray on = listen(16000);
        QVERIFY2(soundprobe::rms(on) > 500, qPrintable(QString::number(soundprobe::rms(on))));
        QVERIFY2(soundprobe::toneShare(on, 400) > 0.3, qPrintable(QString::number(soundprobe::toneShare(on, 400))));

        trigger(w, QStringLiteral("声音关"));
        const QByteArray off = listenUntilQuiet();
        QVERIFY2(soundprobe::rms(off) < 50, qPrintable(QString::number(soundprobe::rms(off))));
        QVERIFY(pane->isLive());
        w.close();
    }
};

int main(int argc, char **argv)
{
    qputenv("QT_MEDIA_BACKEND", "gstreamer");
    QApplication app(argc, argv);
    VirtualSound sound; // before the first use of the sound devices
    sound.start();
    g_sound = &sound;
    TstVideoSound t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_video_sound.moc"
