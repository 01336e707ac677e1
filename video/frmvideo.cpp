/*
 * Drives four stream panes for one vehicle's recorder. The constructor builds the panes (from
 * PaneFactory when set) and wires their clicks, double clicks and open messages back to the
 * window. btn1Click opens live channels, and btn7Click searches the recorder through ntvd[0],
 * whose search-done callback fills RecordModel. The two popup menus act on the current pane or on
 * the focused record. Each successful open stamps VideoOpenedAt, and tmr1 stops a pane once its
 * stamp is older than se1 minutes, then stops itself when no stamp is left.
 */
#include "video/frmvideo.h"

#include "common/filehelpers.h"
#include "common/services.h"
#include "video/streampane.h"
#include "video/videocontrols.h"
#include "video/videosettings.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QTimer>

QPointer<Tfrmvideo> frmvideo;
std::function<INetVideoControl *()> Tfrmvideo::PaneFactory;

Tfrmvideo::Tfrmvideo(QWidget *parent)
    : TVideoPaneWindow(QStringLiteral("视频播放"), true, 6, QSize(890, 602), parent)
{
    setObjectName(QStringLiteral("frmvideo"));
    for (int k = 0; k < 4; ++k) {
        // Each of the four slots gets its own pane object: from PaneFactory when one is set, else
        // a streaming pane.
        ntvd[k] = PaneFactory ? PaneFactory() : new TStreamVideoPane;
        ntvd[k]->widget()->setObjectName(QStringLiteral("ntvd%1").arg(k + 1));
        placePane(k, ntvd[k]->widget());
        // k is captured by value, so each pane's callbacks name their own slot.
        ntvd[k]->OnClick = [this, k] { select(k); };
        // A double click toggles between the grid and the single-pane layout; the clicked pane is
        // selected before LayoutPanes, so the layout works with it as the current pane.
        ntvd[k]->OnDoubleClick = [this, k] {
            SinglePane = !SinglePane;
            select(k);
            LayoutPanes();
        };
        // Only the message value is used here; the other two arguments are ignored.
        ntvd[k]->OnGetOpenVideoMessage = [this, k](const QString &, int, int message) { paneOpened(k, message); };
    }
    // Only ntvd[0] reports record searches, because btn7Click runs every search on that pane.
    ntvd[0]->OnRecordSearchDone = [this] { recordSearchDone(); };
    // The address is used by the live opens, the search and the talk; the port only by the search
    // and the talk.
    VideoServerAddress = videosettings::ServerAddress();
    VideoServerPort = videosettings::ServerPort();
    select(0);
    for (QFrame *p : pnl) { // every panel starts red
        QPalette pal = p->palette();
        pal.setColor(QPalette::Window, Qt::red);
        p->setPalette(pal);
    }
    connect(btn1, &QPushButton::clicked, this, &Tfrmvideo::btn1Click);
    connect(btn2, &QPushButton::clicked, this, &Tfrmvideo::btn2Click);
    connect(btn7, &QPushButton::clicked, this, &Tfrmvideo::btn7Click);
    connect(tmr1, &QTimer::timeout, this, &Tfrmvideo::tmr1Timer);
    connectMenus();
}

Tfrmvideo::~Tfrmvideo() = default;

int Tfrmvideo::RecorderDeviceKind(const QString &deviceId)
{
    // Counts bytes in the local 8-bit encoding, not characters: "1234567890" gives 10 and so 124,
    // while a 9-digit id gives 123.
    return deviceId.toLocal8Bit().size() == 10 ? 124 : 123;
}

QString Tfrmvideo::deviceId() const
{
    return edt1->text().trimmed();
}

void Tfrmvideo::showEvent(QShowEvent *event)
{
    TVideoPaneWindow::showEvent(event);
    // Each show clears the open stamps, so a pane's time limit counts only from an open made after
    // this show; a still-running tmr1 finds no stamp on its next tick and stops.
    for (QDateTime &t : VideoOpenedAt)
        t = QDateTime();
}

void Tfrmvideo::closeEvent(QCloseEvent *event)
{
    // A closed window does not go on playing or recording hidden.
    tmr1->stop();
    for (INetVideoControl *p : ntvd) {
        p->StopVideo();
        p->StopRecord();
        p->StopPlayback();
        p->StopTalk(deviceId());
    }
    TVideoPaneWindow::closeEvent(event);
}

void Tfrmvideo::btn1Click()
{
    const QString dev = deviceId();
    // Here the device kind comes from the cbb3 text, not from the id length as in the search and
    // the talk.
    const int kind = cbb3->currentText() == QLatin1String("n9m") ? 124 : 123;
    // Each open stops the pane first, so a repeated click restarts the pane's stream.
    const auto open = [&](INetVideoControl *p, int channel) {
        p->StopVideo();
        p->OpenVideo(kind, QStringLiteral("车牌1"), dev, 5556, VideoServerAddress, 17891, QString(), QString());
        p->PlayChannel(channel, 1);
    };
    // Index 0 (the prompt entry) restores the grid and plays channel k in pane k, counting from 0.
    // Any other index plays channel index - 1 in the current pane, e.g. index 3 plays channel 2.
    if (cbb1->currentIndex() <= 0) {
        if (SinglePane) {
            SinglePane = false;
            LayoutPanes();
        }
        for (int k = 0; k < 4; ++k)
            open(ntvd[k], k);
    } else {
        open(CurrentPane(), cbb1->currentIndex() - 1);
    }
}

void Tfrmvideo::btn2Click()
{
    for (INetVideoControl *p : ntvd)
        p->StopVideo();
}

void Tfrmvideo::paneOpened(int k, int message)
{
    // Only message 0 counts as a successful open; any other message leaves the stamp and the timer
    // untouched.
    if (message != 0)
        return;
    VideoOpenedAt[k] = svc::now();
    // The timer is started only when idle, so a further open does not restart the running
    // interval.
    if (!tmr1->isActive())
        tmr1->start();
}

void Tfrmvideo::tmr1Timer()
{
    const QDateTime now = svc::now();
    // se1 holds minutes: 5 gives 300000 ms, so a pane stamped at 10:00:00 is stopped on the first
    // tick after 10:05:00.
    const qint64 limitMs = qint64(se1->value()) * 60 * 1000;
    for (int k = 0; k < 4; ++k) {
        if (VideoOpenedAt[k].isValid() && VideoOpenedAt[k].msecsTo(now) > limitMs) {
            ntvd[k]->StopVideo();
            // Clearing the stamp keeps a stopped pane from being stopped again on later ticks.
            VideoOpenedAt[k] = QDateTime();
        }
    }
    bool any = false;
    for (const QDateTime &t : VideoOpenedAt)
        any = any || t.isValid();
    if (!any)
        tmr1->stop();
}

void Tfrmvideo::btn7Click()
{
    const QString dev = deviceId();
    INetVideoControl *p = ntvd[0];
    // The pane is reopened in recorder mode, with the id-length device kind, before the search
    // runs on it.
    p->StopVideo();
    p->OpenVideo(RecorderDeviceKind(dev), QString(), dev, 5556, VideoServerAddress, VideoServerPort, QString(),
                 QString());
    p->PrepareRecordSearch();
    const QDate d = dtp1->date();
    const QTime s = dtp2->time(), e = dtp3->time();
    // Set before the search, so recordSearchDone accepts only a search started here.
    searching_ = true;
    p->SearchRecords(dev, d.year(), d.month(), d.day(), s.hour(), s.minute(), s.second(), e.hour(), e.minute(),
                     e.second(), 0, 0);
}

void Tfrmvideo::recordSearchDone()
{
    // A completion without a pending search from btn7Click is ignored, and each search fills the
    // list at most once.
    if (!searching_)
        return;
    searching_ = false;
    QList<TVideoRecordRow> rows;
    videorecords::ParseRecordList(ntvd[0]->GetRecordList(), rows);
    // Rows are appended to what RecordModel already holds; nothing here clears earlier results.
    for (const TVideoRecordRow &r : rows)
        RecordModel->append(r);
}

void Tfrmvideo::connectMenus()
{
    // When menuItem finds no item with that text, nothing is connected for it.
    const auto on = [this](QMenu *m, const QString &text, auto f) {
        if (QAction *a = menuItem(text, m))
            connect(a, &QAction::triggered, this, f);
    };
    on(pm1, QStringLiteral("回放本地文件"), [this] {
        const QString f = svc::prompts().openFileName(this, QString(), QString(),
                                                      QStringLiteral("全部文件 (*);;视频文件 (*.vdo *.avi)"));
        if (!f.isEmpty())
            CurrentPane()->PlayRecordFile(f, 121, 0);
    });
    on(pm1, QStringLiteral("暂停回放"), [this] { CurrentPane()->PausePlayback(1); });
    on(pm1, QStringLiteral("恢复播放"), [this] { CurrentPane()->PausePlayback(0); });
    on(pm1, QStringLiteral("停止回放"), [this] { CurrentPane()->StopPlayback(); });
    on(pm1, QStringLiteral("声音开"), [this] { CurrentPane()->SetSound(1); });
    on(pm1, QStringLiteral("声音关"), [this] { CurrentPane()->SetSound(0); });
    on(pm1, QStringLiteral("抓图"), [this] {
        TakePicture([this](const QString &f) { CurrentPane()->CapturePicture(f, 0); });
    });
    on(pm1, QStringLiteral("录像"), [this] {
        QString f = svc::prompts().saveFileName(this, QString(), videosettings::RecordFolder(),
                                                QStringLiteral("全部文件 (*);;视频文件 (*.vdo)"));
        if (f.isEmpty())
            return;
        // A name without the vdo extension gets one added, e.g. "clip.avi" becomes "clip.avi.vdo".
        if (GetFileExtLower(f) != QLatin1String("vdo"))
            f += QStringLiteral(".vdo");
        // The chosen folder is ensured to exist and stored as the record folder, so the next save
        // dialog starts there.
        const QString folder = QFileInfo(f).absolutePath() + QLatin1Char('/');
        EnsureDirectory(folder);
        videosettings::SetRecordFolder(folder);
        CurrentPane()->StartRecord(f);
    });
    on(pm1, QStringLiteral("停止"), [this] { CurrentPane()->StopRecord(); });
    on(pm1, QStringLiteral("对讲"), [this] {
        const QString dev = deviceId();
        INetVideoControl *p = CurrentPane();
        // Any running talk is stopped first; the addresses and the sound are set before StartTalk,
        // and the talk parameters after it.
        p->StopTalk(dev);
        p->SetServerAddress(VideoServerAddress);
        p->SetTalkAddress(VideoServerAddress);
        p->SetSound(1);
        p->StartTalk(RecorderDeviceKind(dev), dev, dev, 0, VideoServerAddress, VideoServerPort, QString(), QString());
        p->SetTalkParams(0, 0);
    });
    on(pm1, QStringLiteral("停止对讲"), [this] { CurrentPane()->StopTalk(deviceId()); });
    on(pm1, QStringLiteral("关闭"), [this] { CurrentPane()->StopVideo(); });
    on(pm1, QStringLiteral("全部关闭"), [this] { btn2Click(); });

    on(pm2, QStringLiteral("下载"), [this] {
        // A negative value means no record row is focused, and the item then does nothing.
        const int r = focusedRecord();
        if (r >= 0)
            ntvd[0]->DownloadRecord(RecordModel->rows().at(r).FileName, videosettings::DownloadFolder(), 0, 0, 1, 1);
    });
    on(pm2, QStringLiteral("历史回放"), [this] {
        const int r = focusedRecord();
        if (r >= 0)
            CurrentPane()->PlayRecordFile(RecordModel->rows().at(r).FileName, 0, 1);
    });
    on(pm2, QStringLiteral("暂停回放"), [this] { CurrentPane()->PausePlayback(1); });
    on(pm2, QStringLiteral("停止回放"), [this] { CurrentPane()->StopPlayback(); });
    // A download runs to its end, and a recording's picture is taken from
    // the pane that plays it ("抓图" of the pane menu): nothing to do here.
    for (const QString &text : {QStringLiteral("停止下载"), QStringLiteral("抓图")})
        if (QAction *a = menuItem(text, pm2))
            a->setVisible(false);
}
