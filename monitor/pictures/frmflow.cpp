/*
 * Builds the capture-task window: a task list backed by a TPictureListModel in the Tasks layout on
 * the left and a picture page on the right, split side by side. CaptureTaskIndex maps each task
 * key to its row number in the model. AddCaptureTask appends a row and records its index;
 * CompleteCaptureTask and UpdateCaptureTask look the key up, edit the row in place through
 * rowForChange and then call rowChanged so the view repaints. Completing a task also adds its
 * picture to the page.
 */
#include "monitor/pictures/frmflow.h"

#include "common/services.h"
#include "monitor/pictures/picturelist.h"
#include "monitor/pictures/picturepage.h"
#include "widgets/timecolumns.h"
#include "widgets/windowplace.h"

#include <QHeaderView>
#include <QLabel>
#include <QSplitter>
#include <QTreeView>
#include <QVBoxLayout>

// A QPointer, so it becomes null on its own once the window is freed on close.
QPointer<TfrmFlow> frmFlow;

namespace {

// The label keeps its natural height because only the content gets stretch 1 and takes the
// remaining space.
QWidget *titledPanel(const QString &title, QWidget *content)
{
    auto *panel = new QWidget;
    auto *lay = new QVBoxLayout(panel);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(2);
    lay->addWidget(new QLabel(title));
    lay->addWidget(content, 1);
    return panel;
}

} // namespace

TfrmFlow::TfrmFlow(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmFlow"));
    setWindowTitle(QStringLiteral("图像抓拍"));
    // Closing frees the window, and that is what clears frmFlow.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(721, 619);
    // Made to fit a smaller screen.
    PlaceOnFirstShow(this, TPlace::OverOwner);

    model_ = new TPictureListModel(TPictureListModel::Layout::Tasks, this);
    gpspiclist1 = new QTreeView;
    gpspiclist1->setObjectName(QStringLiteral("gpspiclist1"));
    gpspiclist1->setRootIsDecorated(false);
    gpspiclist1->setUniformRowHeights(true);
    gpspiclist1->setModel(model_);
    // One width per column in order; the Tasks layout gives four: 70, 80, 80, 80.
    const QList<int> widths = model_->widths();
    for (int c = 0; c < widths.size(); ++c)
        gpspiclist1->header()->resizeSection(c, widths.at(c));
    // A plate and its channel ("粤B12345挂_1") whole.
    timecols::FitText(gpspiclist1, 0, timecols::PlateSample() + QStringLiteral("_1"));

    imgShow = new TPicturePage;
    imgShow->setObjectName(QStringLiteral("imgShow"));

    auto *split = new QSplitter(Qt::Horizontal);
    split->addWidget(titledPanel(QStringLiteral("  任务列表："), gpspiclist1));
    split->addWidget(titledPanel(QStringLiteral("  图像浏览"), imgShow));
    split->setSizes({320, 400});
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(2, 2, 2, 2);
    lay->addWidget(split);
}

void TfrmFlow::AddCaptureTask(const QString &Title, const QString &Key)
{
    // A key already listed gets no second row: only its state text changes, and its start time
    // stays the first one.
    const auto it = CaptureTaskIndex.constFind(Key);
    if (it != CaptureTaskIndex.constEnd()) {
        model_->rowForChange(*it).StateText = QStringLiteral("重新抓拍");
        model_->rowChanged(*it);
        return;
    }
    TPictureRow r;
    r.Title = Title;
    r.TaskKey = Key;
    r.StartTime = svc::now();
    r.TimeText = r.StartTime.toString(QStringLiteral("hh:mm:ss"));
    r.StateText = QStringLiteral("命令已下发");
    // The row count before the append is the new row's index, e.g. with 3 rows the task lands at
    // row 3.
    CaptureTaskIndex.insert(Key, model_->rowCount());
    model_->append(r);
}

void TfrmFlow::CompleteCaptureTask(const QString &KeyPart, const QString &PicturePath, int Channel)
{
    // Rebuilt in the form of piclist::TaskKey, e.g. KeyPart "T1" with Channel 0 gives "T1_0".
    const auto it = CaptureTaskIndex.constFind(KeyPart + QLatin1Char('_') + QString::number(Channel));
    if (it == CaptureTaskIndex.constEnd())
        return;
    TPictureRow &r = model_->rowForChange(*it);
    r.StateText = QStringLiteral("完成");
    r.DoneTime = svc::now();
    r.PicturePath = PicturePath;
    model_->rowChanged(*it);
    // The time shown is when the picture arrived here, not the task's start time.
    imgShow->addimg(r.Title, r.PicturePath, svc::now().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")), 0);
}

void TfrmFlow::UpdateCaptureTask(const QString &Key, const QString &StateText)
{
    const auto it = CaptureTaskIndex.constFind(Key);
    if (it == CaptureTaskIndex.constEnd())
        return;
    TPictureRow &r = model_->rowForChange(*it);
    r.StateText = StateText;
    // The done time is stamped for failure states too, so the list shows when the state last
    // changed.
    r.DoneTime = svc::now();
    model_->rowChanged(*it);
}
