#pragma once
// The video controls of the video windows, each as an interface with the
// operations its window calls. A control is a widget (one pane); the window
// owns it. Results are not read unless said.
//
// INetVideoControl: the panes of the video window (Tfrmvideo).
// IPlatformVideoControl: the panes of the 3G video window (Tfrmydvideo).
// The Linux implementation of both is TStreamVideoPane (streampane.h); the
// tests use a recording fake.

#include <QString>
#include <functional>

class QWidget;

class INetVideoControl {
public:
    virtual ~INetVideoControl() = default;
    virtual QWidget *widget() = 0;

    virtual void StopVideo() = 0;
    virtual void OpenVideo(int deviceKind, const QString &caption, const QString &deviceId, int number,
                           const QString &serverAddress, int serverPort, const QString &text1, const QString &text2) = 0;
    virtual void PlayChannel(int channel, int flag) = 0;
    virtual void PrepareRecordSearch() = 0;
    virtual void StartTalk(int deviceKind, const QString &caption, const QString &deviceId, int number,
                           const QString &serverAddress, int serverPort, const QString &text1, const QString &text2) = 0;
    virtual void StopTalk(const QString &deviceId) = 0;
    virtual void CapturePicture(const QString &fileName, int flag) = 0;
    virtual void SetSound(int on) = 0;
    virtual void SetTalkAddress(const QString &serverAddress) = 0;
    virtual void PlayRecordFile(const QString &fileName, int a, int b) = 0;
    virtual void StopPlayback() = 0;
    virtual QString GetRecordList() = 0;
    virtual void SetServerAddress(const QString &serverAddress) = 0;
    virtual void StartRecord(const QString &fileName) = 0;
    virtual void StopRecord() = 0;
    virtual void SetTalkParams(int a, int b) = 0;
    virtual void SearchRecords(const QString &deviceId, int year, int month, int day, int startHour, int startMinute,
                               int startSecond, int endHour, int endMinute, int endSecond, int a, int b) = 0;
    virtual void PausePlayback(int pause) = 0;
    virtual void DownloadRecord(const QString &fileName, const QString &folder, int a, int b, int c, int d) = 0;

    // Events. OnGetOpenVideoMessage: message 0 means the pane's video is open.
    std::function<void()> OnClick;
    std::function<void()> OnDoubleClick;
    std::function<void(const QString &deviceId, int channel, int message)> OnGetOpenVideoMessage;
    // The recorder search started by SearchRecords has ended; GetRecordList
    // then returns what it found. (A search takes network time, which the
    // window waits for here instead of blocking.)
    std::function<void()> OnRecordSearchDone;
};

class IPlatformVideoControl {
public:
    virtual ~IPlatformVideoControl() = default;
    virtual QWidget *widget() = 0;

    virtual void StopRealPlay() = 0;
    virtual void PrepareRealPlay(int a, int b) = 0;
    virtual void LoginPlatform(const QString &deviceId, const QString &serverAddress, int loginPort,
                               const QString &user, const QString &password) = 0;
    virtual void SetRealPlayOption(int option) = 0;
    virtual void StartRealPlay(const QString &serverAddress, int livePort, const QString &deviceId, int channel, int a,
                               int b) = 0;
    virtual void OpenSound() = 0;
    virtual void CloseSound() = 0;
    virtual void StartTalkback(int a, int b) = 0;
    virtual void StopTalkback() = 0;
    virtual void StopRecordVideo() = 0;
};
