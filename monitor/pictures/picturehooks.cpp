/*
 * Wires the picture windows into the main window. ProvidePictureWindows keeps the opener table in
 * openers_, adds the picture tab, sets the dispatcher's picture-received and picture-error hooks,
 * and registers the picture-query window. A received picture first completes the matching task in
 * the capture window, if one is open, and is then appended to the tab's list, with plate, company
 * and position taken from the vehicle store when one is reachable. OpenFlowViewer makes the
 * capture window on demand and adds a task to it.
 */
#include "monitor/pictures/picturehooks.h"
#include "widgets/windowopeners.h"

#include "common/config.h"
#include "common/services.h"
#include "connection/dataconnection.h"
#include "connection/dispatchhooks.h"
#include "connection/vehiclestore.h"
#include "monitor/pictures/frmflow.h"
#include "monitor/pictures/frmpicinfoqy.h"
#include "monitor/pictures/picturelist.h"
#include "monitor/pictures/picturepage.h"
#include "widgets/namedcontrol.h"
#include "widgets/timecolumns.h"

#include <QAction>
#include <QHeaderView>
#include <QLayout>
#include <QScreen>
#include <QSplitter>
#include <QTreeView>

namespace {
// The opener table of the wired main window: the tab and the capture window
// reach the fleet and the operator log through its host.
QPointer<TWindowOpeners> openers_;
} // namespace

TPictureTab::TPictureTab(QWidget *parent) : QWidget(parent)
{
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
    // Column 2 is fitted to the time text, column 0 to a plate plus "_1", and column 1 to a
    // company name.
    timecols::Fit(gpspiclist, 2);
    timecols::FitText(gpspiclist, 0, timecols::PlateSample() + QStringLiteral("_1"));
    timecols::FitText(gpspiclist, 1, timecols::CompanySample());
    // Moving the current row by keyboard also shows its picture; an invalid index, as when the
    // selection is cleared, is ignored.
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
    QString plate = TerminalId;
    // Without an opener table, a vehicles function or a matching terminal, the plate stays the
    // terminal id and the company and position stay blank.
    const VehicleStore *store = openers_ && openers_->host().vehicles ? openers_->host().vehicles() : nullptr;
    if (store) {
        if (const RGps *v = store->TerminalNode(TerminalId)) {
            plate = v->PlateNo;
            // In the Pictures layout, the state text is the "单位" column, so it carries the company
            // name here.
            r.StateText = v->CompanyName;
            r.Lon = v->Lon;
            r.Lat = v->Lat;
        }
    }
    r.Title = piclist::PictureTitle(plate, Channel);
    r.TimeText = TimeText;
    // StartTime stays invalid for received pictures, so showRow passes 0 seconds for them.
    r.DoneTime = svc::now();
    r.PicturePath = PicturePath;
    bool ok = false;
    // A non-numeric, zero or negative "piclistmax" falls back to 500.
    int limit = ReadConfig(QStringLiteral("piclistmax"), QStringLiteral("500")).toInt(&ok);
    if (!ok || limit <= 0)
        limit = 500;
    model_->append(r, limit);
    if (openers_ && openers_->host().addInfoMessage)
        openers_->host().addInfoMessage(QStringLiteral("提示"), QStringLiteral("收到“") + plate + QStringLiteral("”")
                                                                    + QString::number(Channel + 1) + QStringLiteral("路图片"));
}

void TPictureTab::showRow(int row)
{
    // The picture page is made on the first selection and placed right of the list; later
    // selections reuse it after calling Reload.
    if (!imgShow1_) {
        imgShow1_ = new TPicturePage;
        imgShow1_->setObjectName(QStringLiteral("imgShow1"));
        split_->addWidget(imgShow1_);
        split_->setSizes({430, 400});
    } else {
        imgShow1_->Reload();
    }
    const TPictureRow &r = model_->row(row);
    // The seconds between ordering and completion, or 0 when the row has no start time.
    const qint64 seconds = r.StartTime.isValid() ? r.StartTime.secsTo(r.DoneTime) : 0;
    imgShow1_->addimg(r.Title, r.PicturePath, r.DoneTime.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")), seconds);
}

TPictureTab *PictureTab(const QWidget &w)
{
    // Found by object name among all descendants; null when no tab was added.
    return w.findChild<TPictureTab *>(QStringLiteral("picturetab"));
}

TfrmFlow *OpenFlowViewer(const QString &Plate, const QString &TerminalId, int ChannelIndex)
{
    // An open window is reused; a new one has no parent and is centred over the owner's geometry
    // when an owner is known.
    const bool made = !frmFlow;
    if (made) {
        frmFlow = new TfrmFlow;
        if (QWidget *owner = openers_ ? openers_->host().owner : nullptr)
            frmFlow->move(owner->geometry().center() - frmFlow->rect().center());
    }
    // The key uses the terminal id, so replies can find the task; the title uses the plate.
    frmFlow->AddCaptureTask(piclist::TaskTitle(Plate, ChannelIndex), piclist::TaskKey(TerminalId, ChannelIndex));
    frmFlow->show();
    frmFlow->raise();
    return frmFlow;
}

Tfrmpicinfoqy *OpenPictureQuery(TWindowOpeners &openers)
{
    // qobject_cast gives null if the opened window is not a picture query.
    return qobject_cast<Tfrmpicinfoqy *>(openers.Open(QStringLiteral("sptbxtm26Click")));
}

TPictureTab *ProvidePictureWindows(TWindowOpeners &openers, QWidget *tabSheet, DispatchHooks &h)
{
    openers_ = &openers;
    auto *tab = new TPictureTab;
    tabSheet->layout()->addWidget(tab);
    // The tab is captured as a raw pointer; it lives in tabSheet's layout.
    h.pictureReceived = [tab](const QString &tid, const QString &file, int channel, const QString &at) {
        if (frmFlow)
            frmFlow->CompleteCaptureTask(tid, file, channel);
        tab->AddReceivedPicture(tid, file, channel, at);
    };
    // The key is matched as sent against the capture window's task keys.
    h.pictureError = [](const QString &key) {
        if (frmFlow)
            frmFlow->UpdateCaptureTask(key, QStringLiteral("图片接收错误"));
    };
    openers.Provide(TWindowKind::PictureQuery, [&openers](const TOpenContext &) {
        auto *q = new Tfrmpicinfoqy;
        // Closing hides the window; it goes with the main window.
        QObject::connect(&openers, &QObject::destroyed, q, &QObject::deleteLater);
        // Each opening makes a new window; frmpicinfoqy points only at the newest one.
        frmpicinfoqy = q;
        return q;
    });
    return tab;
}
