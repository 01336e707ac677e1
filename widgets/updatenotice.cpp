#include "widgets/updatenotice.h"

#include "common/services.h"
#include "common/updaterrun.h"
#include "common/updatestate.h"
#include "widgets/widgetprompts.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

UpdateNotice::UpdateNotice(QWidget *owner, Qt::WindowModality modality) : QDialog(owner)
{
    setObjectName(QStringLiteral("updatenotice"));
    setWindowTitle(QStringLiteral("升级"));
    setWindowModality(modality);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setSizeGripEnabled(false);
    text_ = new QLabel(QStringLiteral("正在升级，请稍候……"));
    text_->setObjectName(QStringLiteral("updatetext"));
    bar_ = new QProgressBar;
    bar_->setObjectName(QStringLiteral("updateprogress"));
    bar_->setRange(0, 0); // busy until the size is known
    bytes_ = new QLabel(QStringLiteral("已下载 %1").arg(byteText(0)));
    bytes_->setObjectName(QStringLiteral("updatebytes"));
    cancel_ = new QPushButton(QStringLiteral("取消"));
    cancel_->setObjectName(QStringLiteral("updatecancel"));
    cancel_->setAutoDefault(false);
    connect(cancel_, &QPushButton::clicked, this, &UpdateNotice::cancel);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel_);
    auto *v = new QVBoxLayout(this);
    v->addWidget(text_);
    v->addWidget(bar_);
    v->addWidget(bytes_);
    v->addLayout(buttons);
    // A notice of a fixed size: the window manager draws no resize handle
    // along its bottom edge.
    bar_->setMinimumWidth(330);
    v->setSizeConstraint(QLayout::SetFixedSize);
}

QString UpdateNotice::byteText(qint64 bytes)
{
    return FileSizeText(bytes);
}

void UpdateNotice::setProgress(qint64 received, qint64 total)
{
    if (total > 0) {
        bar_->setRange(0, 100);
        bar_->setValue(int(qBound(qint64(0), received * 100 / total, qint64(100))));
        bytes_->setText(QStringLiteral("已下载 %1 / %2").arg(byteText(received), byteText(total)));
    } else {
        bytes_->setText(QStringLiteral("已下载 %1").arg(byteText(received)));
    }
}

void UpdateNotice::cancel()
{
    if (!cancel_->isEnabled())
        return;
    cancel_->setEnabled(false);
    text_->setText(QStringLiteral("正在取消升级……"));
    CancelUpdater();
}

void UpdateNotice::reject()
{
    cancel(); // the notice goes when the updater has ended
}

void UpdateNotice::closeEvent(QCloseEvent *event)
{
    event->ignore();
    cancel();
}

void RunUpdaterKeepingClient(QObject *context, QWidget *owner, const QString &parameters)
{
    QPointer<QWidget> guard(owner);
    const auto tell = [guard](const UpdaterResult &result) {
        if (!result.note.isEmpty())
            svc::prompts().message(guard, QStringLiteral("提示"), result.note, svc::Buttons::Ok, svc::Icon::Warning);
        if (result.cancelled)
            return;
        if (result.ok)
            svc::prompts().message(guard, QStringLiteral("提示"), QStringLiteral("升级成功，重新启动程序后使用新版本"),
                                   svc::Buttons::Ok, svc::Icon::Information);
        else
            svc::prompts().message(guard, QStringLiteral("提示"), result.text, svc::Buttons::Ok, svc::Icon::Warning);
    };
    if (parameters.trimmed().isEmpty()) {
        QTimer::singleShot(0, context, [tell] { tell({false, false, QStringLiteral("升级失败：没有升级地址"), QString()}); });
        return;
    }
    if (UpdaterRunning() || upd::UpdateRunningIn(svc::appDir())) {
        QTimer::singleShot(0, context, [tell] { tell({false, false, QStringLiteral("正在升级，请稍候"), QString()}); });
        return;
    }
    QPointer<UpdateNotice> notice = new UpdateNotice(owner, Qt::NonModal);
    notice->show();
    RunUpdater(
        context, {QStringLiteral("--no-restart"), parameters},
        [notice](qint64 received, qint64 total) {
            if (notice)
                notice->setProgress(received, total);
        },
        [notice, tell](const UpdaterResult &result) {
            delete notice.data();
            tell(result);
        });
    // The notice goes also when context went before the updater ended.
    if (context)
        QObject::connect(context, &QObject::destroyed, notice, [notice] { delete notice.data(); });
}
