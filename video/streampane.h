#pragma once
// One video pane on Linux: the live picture of a device's channel read from
// an HTTP multipart MJPEG stream (one QImage per part), playback of
// recordings (Motion-JPEG in AVI, local files or the recorder's) through
// QMediaPlayer with the GStreamer back end into a video sink, pictures of
// what is shown, recording of the live stream into an AVI file, the
// recorder search and download, the live channel's sound beside its pictures
// (played while the sound is on), and the voice talk: its requests, the
// microphone sent over a WebSocket of its own and the vehicle side's answer
// played (panesound.h). Without a sound device the pane says so and goes on.
//
// Addresses come from the templates of videosettings.h. A live stream
// that brings no picture within the answer time-out (videosettings.h) is
// given up, and the pane says that the video server did not answer; so is
// a talk whose stream is not connected by then. Nothing here blocks
// the event loop: every network exchange is asynchronous. Stopping the video
// also ends a recording under way. Owner: the video window. Event loop's
// thread only.

#include "common/mjpegavi.h"
#include "video/mjpegparts.h"
#include "video/videocontrols.h"
#include "video/videosettings.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

class QAudioOutput;
class QTimer;
class QWebSocket;
class TPaneMicrophone;
class TPaneSpeaker;
class QMediaPlayer;
#include <QNetworkReply>
class QVideoSink;

class TStreamVideoPane : public QWidget, public INetVideoControl, public IPlatformVideoControl {
    Q_OBJECT
public:
    explicit TStreamVideoPane(QWidget *parent = nullptr);
    ~TStreamVideoPane() override;

    QWidget *widget() override { return this; }

    // INetVideoControl
    void StopVideo() override;
    void OpenVideo(int deviceKind, const QString &caption, const QString &deviceId, int number,
                   const QString &serverAddress, int serverPort, const QString &text1, const QString &text2) override;
    void PlayChannel(int channel, int flag) override;
    void PrepareRecordSearch() override {}
    void StartTalk(int deviceKind, const QString &caption, const QString &deviceId, int number,
                   const QString &serverAddress, int serverPort, const QString &text1, const QString &text2) override;
    void StopTalk(const QString &deviceId) override;
    void CapturePicture(const QString &fileName, int flag) override;
    void SetSound(int on) override;
    void SetTalkAddress(const QString &serverAddress) override { talkAddress_ = serverAddress; }
    void PlayRecordFile(const QString &fileName, int a, int b) override;
    void StopPlayback() override;
    QString GetRecordList() override { return recordList_; }
    void SetServerAddress(const QString &serverAddress) override { serverAddress_ = serverAddress; }
    void StartRecord(const QString &fileName) override;
    void StopRecord() override;
    void SetTalkParams(int, int) override {}
    void SearchRecords(const QString &deviceId, int year, int month, int day, int startHour, int startMinute,
                       int startSecond, int endHour, int endMinute, int endSecond, int a, int b) override;
    void PausePlayback(int pause) override;
    void DownloadRecord(const QString &fileName, const QString &folder, int a, int b, int c, int d) override;

    // IPlatformVideoControl
    void StopRealPlay() override { StopVideo(); }
    void PrepareRealPlay(int, int) override {}
    void LoginPlatform(const QString &deviceId, const QString &serverAddress, int loginPort, const QString &user,
                       const QString &password) override;
    void SetRealPlayOption(int) override {}
    void StartRealPlay(const QString &serverAddress, int livePort, const QString &deviceId, int channel, int a,
                       int b) override;
    void OpenSound() override { SetSound(1); }
    void CloseSound() override { SetSound(0); }
    void StartTalkback(int a, int b) override;
    void StopTalkback() override { StopTalk(deviceId_); }
    void StopRecordVideo() override { StopRecord(); }

    // What the pane shows and does, for the window and the tests.
    QImage currentImage() const { return image_; }
    qint64 framesShown() const { return frames_; }
    QString stateText() const { return state_; }
    bool isLive() const { return live_ != nullptr; }
    bool isRecording() const { return recorder_.isOpen(); }
    int recordedFrames() const { return recorder_.frameCount(); }
    QMediaPlayer *player() const { return player_; }
    // The sound: the live channel's bytes played, whether its stream is
    // open; the talk's microphone bytes sent and answer bytes played, and
    // whether its stream is connected.
    qint64 liveSoundBytesPlayed() const;
    bool hasLiveSound() const { return liveSound_ != nullptr; }
    qint64 talkBytesSent() const { return talkSent_; }
    qint64 talkBytesPlayed() const;
    bool isTalkConnected() const;

Q_SIGNALS:
    void frameShown();
    void downloadFinished(const QString &fileName, bool ok);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void startLive(const QString &deviceId, int channel);
    void liveData();
    void showImage(const QImage &image, const QByteArray &jpeg);
    void setState(const QString &text);
    void ensurePlayer();
    void talkRequest(const QString &op);
    void beginTalk();
    void endTalk();
    void startLiveSound();
    void stopLiveSound();
    // A GET of its own for a stream; the reply's parent is its manager.
    QNetworkReply *openStream(const QString &url);
    // Ends the stream at once (its answers no longer reach the pane); the
    // reply goes with its manager once the event loop is back.
    void dropStream(QPointer<QNetworkReply> &stream);
    // The live stream dropped, and its wait for a first picture with it.
    void dropLive();
    // The live stream ended by itself, failed or was given up: the pane
    // stops it and its sound and says why.
    void endLive(const QString &why);

    videosettings::Templates urls_;
    QPointer<QNetworkReply> live_;
    // Runs from the start of a live stream to its first picture; its
    // interval is the talk stream's time to connect as well.
    QTimer *answerTimer_ = nullptr;
    MjpegPartReader parts_;
    QMediaPlayer *player_ = nullptr;
    QVideoSink *sink_ = nullptr;
    QAudioOutput *audio_ = nullptr;
    MjpegAviWriter recorder_;
    QImage image_;
    qint64 frames_ = 0;
    bool openReported_ = false;
    QString deviceId_;
    int channel_ = 0; // from 1
    QString serverAddress_;
    QString talkAddress_;
    QString recordList_;
    QString state_;
    bool soundOn_ = false;
    bool talking_ = false;
    int searchGeneration_ = 0;
    QPointer<QNetworkReply> liveSound_;
    TPaneSpeaker *liveSpeaker_ = nullptr;
    QWebSocket *talk_ = nullptr;
    TPaneMicrophone *mic_ = nullptr;
    TPaneSpeaker *talkSpeaker_ = nullptr;
    qint64 talkSent_ = 0;
};
