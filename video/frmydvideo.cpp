/*
 * Plays platform-served live video on four panes. The constructor builds the panes (from
 * PaneFactory when set), selects the first and wires the buttons and the pane menu. It also hides
 * the menu items and the history tabs that this control does not use. OpenPane runs the
 * login-and-play sequence for one pane, and btn1Click calls it for all four panes or for the
 * chosen channel. closeEvent stops every pane before the base class hides the window.
 */
#include "video/frmydvideo.h"

#include "common/filehelpers.h"
#include "common/services.h"
#include "video/streampane.h"
#include "video/videocontrols.h"
#include "video/videosettings.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>

QPointer<Tfrmydvideo> frmydvideo;
std::function<IPlatformVideoControl *()> Tfrmydvideo::PaneFactory;

Tfrmydvideo::Tfrmydvideo(QWidget *parent)
    : TVideoPaneWindow(QStringLiteral("3G视频播放"), false, 4, QSize(784, 602), parent)
{
    setObjectName(QStringLiteral("frmydvideo"));
    for (int k = 0; k < 4; ++k) {
        ntvd[k] = PaneFactory ? PaneFactory() : new TStreamVideoPane;
        ntvd[k]->widget()->setObjectName(QStringLiteral("ntvd%1").arg(k + 1));
        placePane(k, ntvd[k]->widget());
    }
    select(0);
    for (QFrame *p : pnl) {
        QPalette pal = p->palette();
        pal.setColor(QPalette::Window, Qt::red);
        p->setPalette(pal);
    }
    connect(btn1, &QPushButton::clicked, this, &Tfrmydvideo::btn1Click);
    connect(btn2, &QPushButton::clicked, this, &Tfrmydvideo::btn2Click);

    // Only pm1 is wired here, unlike Tfrmvideo; an item missing from the menu is skipped.
    const auto on = [this](const QString &text, auto f) {
        if (QAction *a = menuItem(text, pm1))
            connect(a, &QAction::triggered, this, f);
    };
    on(QStringLiteral("声音开"), [this] { CurrentPane()->OpenSound(); });
    on(QStringLiteral("声音关"), [this] { CurrentPane()->CloseSound(); });
    on(QStringLiteral("停止"), [this] { CurrentPane()->StopRecordVideo(); });
    on(QStringLiteral("对讲"), [this] {
        // The talk uses ntvd[0] whatever pane is current; stopping it first makes a repeated click
        // restart it.
        ntvd[0]->StopTalkback();
        ntvd[0]->StartTalkback(1, 0);
    });
    on(QStringLiteral("停止对讲"), [this] { ntvd[0]->StopTalkback(); });
    on(QStringLiteral("关闭"), [this] { CurrentPane()->StopRealPlay(); });
    on(QStringLiteral("全部关闭"), [this] { btn2Click(); });
    on(QStringLiteral("抓图"), [this] {
        // The platform pane shows a picture like the video window's pane.
        TakePicture([this](const QString &f) {
            // Only a pane that also implements INetVideoControl can capture; for any other pane
            // the item does nothing.
            if (auto *net = dynamic_cast<INetVideoControl *>(CurrentPane()))
                net->CapturePicture(f, 0);
        });
    });
    // The platform control neither plays back nor records: those items
    // would do nothing here and are not shown.
    for (const QString &text : {QStringLiteral("回放本地文件"), QStringLiteral("暂停回放"), QStringLiteral("恢复播放"),
                                QStringLiteral("停止回放"), QStringLiteral("录像")})
        if (QAction *a = menuItem(text, pm1))
            a->setVisible(false);
    // Nor does it list the recorder's recordings: no history search, and no
    // recording list with its menu.
    HistoryTabs->hide();
}

void Tfrmydvideo::OpenPane(IPlatformVideoControl *pane, int channel)
{
    const QString dev = edt1->text().trimmed();
    const QString server = videosettings::PlatformAddress();
    // Each open stops the pane's current play and logs in again before starting, so reopening a
    // pane plays from a fresh login.
    pane->StopRealPlay();
    pane->PrepareRealPlay(0, 0);
    pane->LoginPlatform(dev, server, 7660, videosettings::PlatformUser(), videosettings::PlatformPassword());
    pane->SetRealPlayOption(1);
    pane->StartRealPlay(server, 7554, dev, channel, 0, 1);
}

void Tfrmydvideo::btn1Click()
{
    // Index 0 opens all four panes on channels 1 to 4 in the grid. Otherwise the list index is the
    // channel number itself, e.g. index 2 plays channel 2.
    if (cbb1->currentIndex() <= 0) {
        if (SinglePane) {
            SinglePane = false;
            LayoutPanes();
        }
        for (int k = 0; k < 4; ++k)
            OpenPane(ntvd[k], k + 1);
        return;
    }
    // The single channel plays in the pane that the single layout shows.
    SinglePane = true;
    LayoutPanes();
    OpenPane(CurrentPane(), cbb1->currentIndex());
}

void Tfrmydvideo::btn2Click()
{
    for (IPlatformVideoControl *p : ntvd)
        p->StopRealPlay();
}

void Tfrmydvideo::closeEvent(QCloseEvent *event)
{
    // Play, recording and talk are stopped on every pane, whether or not they were started.
    for (IPlatformVideoControl *p : ntvd) {
        p->StopRealPlay();
        p->StopRecordVideo();
        p->StopTalkback();
    }
    TVideoPaneWindow::closeEvent(event);
}
