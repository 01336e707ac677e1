#pragma once
// "3G视频播放": the live video of a vehicle whose cameras a video platform
// serves, on four panes; every pane that opens logs in to the platform
// (address and account are settings, see videosettings.h) and starts the
// live picture of one channel.
//
// A new window at every click of the main window's video button;
// frmydvideo names the newest. Closing stops the panes and hides the window.
// The platform lists no recordings: the window shows no history tab.
// Panes from PaneFactory, as in Tfrmvideo.

#include "video/videopanewindow.h"

#include <QPointer>
#include <functional>

class IPlatformVideoControl;

class Tfrmydvideo : public TVideoPaneWindow {
    Q_OBJECT
public:
    static std::function<IPlatformVideoControl *()> PaneFactory;

    explicit Tfrmydvideo(QWidget *parent = nullptr);

    IPlatformVideoControl *ntvd[4] = {};
    IPlatformVideoControl *CurrentPane() const { return ntvd[CurrentIndex]; }
    // Logs the pane in and plays the channel (from 1).
    void OpenPane(IPlatformVideoControl *pane, int channel);

public Q_SLOTS:
    void btn1Click();
    void btn2Click();

protected:
    void closeEvent(QCloseEvent *event) override;
};

extern QPointer<Tfrmydvideo> frmydvideo;
