/*
 * Builds the main window's picture tab and connects the dispatcher's picture lines to it and to
 * the capture window. InstallPictureHooks makes one TPictureTab and empties its list when the main
 * window clears its lists. Each received picture first completes its task in an open capture
 * window and is then added to the tab's list, while a picture error only updates the capture
 * window. A selected row is shown in a TPicturePage, which is added beside the list on the first
 * selection.
 */
#include "monitor/picturehooks.h"
#include "monitor/windowopeners.h"

#include "common/config.h"
#include "connection/dataconnection.h"
#include "connection/dispatchhooks.h"
#include "connection/vehiclestore.h"
#include "monitor/frmflow.h"
#include "monitor/frmmain.h"
#include "monitor/frmpicinfoqy.h"
#include "monitor/picturelist.h"
#include "monitor/picturepage.h"
#include "monitor/namedcontrol.h"

#include <QAction>
#include <QHeaderView>
#include <QLayout>
#include <QScreen>
#include <QSplitter>
#include <QTreeView>

TPictureTab::TPictureTab(QWidget *parent) : QWidget(parent)
{
    // PictureTab finds the tab through this object name.
    setObjectName(QStringLiteral("picturetab"));
    model_ = new TPictureListModel(TPictureListModel::Layout::Pictures, this);
    gpspiclist = new QTreeView;
    gpspiclist->setObjectName(QStringLiteral("gpspiclist"));
    gpspiclist->setRootIsDecorated(false);
    gpspiclist->setUniformRowHeights(true);
    gpspiclist->setModel(model_);
    const QList<int> widths = model_->widths();
    for (int c = 0; c < widths.size(); ++c)
        gpspiclist->header()->resizeSection(c, widths.at(c));
    // currentRowChanged also fires on keyboard moves, so stepping through rows with the arrow keys
    // shows each picture.
    connect(gpspiclist->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) {
                if (current.isValid())
                    showRow(current.row());
            });
    split_ = new QSplitter(Qt::Horizontal);
    split_->addWidget(gpspiclist);
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(split_);
}

void TPictureTab::AddReceivedPicture(const QString &TerminalId, const QString &PicturePath, int Channel,
                                     const QString &TimeText)
{
    TPictureRow r;
    // An unknown terminal keeps its terminal id as the title and leaves the company and position
    // empty.
    QString plate = TerminalId;
    if (frmmain && frmmain->Store) {
        if (const RGps *v = frmmain->Store->TerminalNode(TerminalId)) {
            plate = v->PlateNo;
            r.StateText = v->CompanyName;
            r.Lon = v->Lon;
            r.Lat = v->Lat;
        }
    }
    r.Title = piclist::PictureTitle(plate, Channel);
    r.TimeText = TimeText;
    r.DoneTime = svc::now();
    r.PicturePath = PicturePath;
    bool ok = false;
    // Example: a missing or non-numeric "piclistmax", or a value of 0 or less, falls back to 500.
    int limit = ReadConfig(QStringLiteral("piclistmax"), QStringLiteral("500")).toInt(&ok);
    if (!ok || limit <= 0)
        limit = 500;
    model_->append(r, limit);
    if (frmmain)
        frmmain->AddInfoMessage(QStringLiteral("提示"), QStringLiteral("收到“") + plate + QStringLiteral("”")
                                                           + QString::number(Channel + 1) + QStringLiteral("路图片"));
}

void TPictureTab::showRow(int row)
{
    // The page is made on the first selection with sizes 430 and 400; later selections reload the
    // existing page before adding the picture.
    if (!imgShow1_) {
        imgShow1_ = new TPicturePage;
        imgShow1_->setObjectName(QStringLiteral("imgShow1"));
        split_->addWidget(imgShow1_);
        split_->setSizes({430, 400});
    } else {
        imgShow1_->Reload();
    }
    const TPictureRow &r = model_->row(row);
    // A row without a start time reports 0 elapsed seconds.
    const qint64 seconds = r.StartTime.isValid() ? r.StartTime.secsTo(r.DoneTime) : 0;
    imgShow1_->addimg(r.Title, r.PicturePath, r.DoneTime.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")), seconds);
}

TPictureTab *PictureTab(const Tfrmmain &w)
{
    return w.findChild<TPictureTab *>(QStringLiteral("picturetab"));
}

TfrmFlow *OpenFlowViewer(const QString &Plate, const QString &TerminalId, int ChannelIndex)
{
    // A new capture window is centred on the main window once; an existing one keeps its place and
    // gains another task.
    const bool made = !frmFlow;
    if (made) {
        frmFlow = new TfrmFlow;
        if (frmmain)
            frmFlow->move(frmmain->geometry().center() - frmFlow->rect().center());
    }
    frmFlow->AddCaptureTask(piclist::TaskTitle(Plate, ChannelIndex), piclist::TaskKey(TerminalId, ChannelIndex));
    frmFlow->show();
    frmFlow->raise();
    return frmFlow;
}

Tfrmpicinfoqy *OpenPictureQuery(Tfrmmain &w)
{
    // A null result from the openers, or a window of another type, gives null.
    return qobject_cast<Tfrmpicinfoqy *>(w.Windows->Open(QStringLiteral("sptbxtm26Click")));
}

void InstallPictureHooks(Tfrmmain &w)
{
    auto *tab = new TPictureTab;
    w.bsSkinTabSheet8->layout()->addWidget(tab);
    QObject::connect(&w, &Tfrmmain::listsCleared, tab, [tab] { tab->Model()->clear(); });

    w.openFlowViewer = [](const QString &plate, const QString &tid, int channel) { OpenFlowViewer(plate, tid, channel); };
    DispatchHooks &h = w.Connection->Hooks();
    h.pictureReceived = [tab](const QString &tid, const QString &file, int channel, const QString &at) {
        // Without a capture window the picture still reaches the tab.
        if (frmFlow)
            frmFlow->CompleteCaptureTask(tid, file, channel);
        tab->AddReceivedPicture(tid, file, channel, at);
    };
    h.pictureError = [](const QString &key) {
        if (frmFlow)
            frmFlow->UpdateCaptureTask(key, QStringLiteral("图片接收错误"));
    };
    w.Windows->Provide(TWindowKind::PictureQuery, [&w](const TOpenContext &) {
        auto *q = new Tfrmpicinfoqy;
        // Closing hides the window; it goes with the main window.
        QObject::connect(&w, &QObject::destroyed, q, &QObject::deleteLater);
        frmpicinfoqy = q;
        return q;
    });
}
