#pragma once
// "视频播放": the live video of one vehicle's cameras on four panes, the
// recorder's recordings for a day and time range, downloads and playback,
// local recording files, pictures, recording of the live picture and the
// voice talk.
//
// A new window at every click of the main window's video button; frmvideo
// names the newest. Closing stops every pane's video, recording, playback
// and talk and hides the window. The panes come from PaneFactory (the
// streaming pane by default; tests put a recording fake there).

#include "video/videopanewindow.h"

#include <QDateTime>
#include <QPointer>
#include <functional>

class INetVideoControl;

class Tfrmvideo : public TVideoPaneWindow {
    Q_OBJECT
public:
    static std::function<INetVideoControl *()> PaneFactory;

    explicit Tfrmvideo(QWidget *parent = nullptr);
    ~Tfrmvideo() override;

    INetVideoControl *ntvd[4] = {};
    INetVideoControl *CurrentPane() const { return ntvd[CurrentIndex]; }
    QString VideoServerAddress;
    int VideoServerPort = 17891;
    QDateTime VideoOpenedAt[4];

    // The device kind of the recorder search and the talk: 124 for a
    // device id of 10 bytes, else 123.
    static int RecorderDeviceKind(const QString &deviceId);

public Q_SLOTS:
    void btn1Click();
    void btn2Click();
    void btn7Click();
    void tmr1Timer();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void paneOpened(int k, int message);
    void recordSearchDone();
    void connectMenus();
    QString deviceId() const;
    bool searching_ = false;
};

extern QPointer<Tfrmvideo> frmvideo;
