#pragma once
// The notice shown while the updater runs (common/updaterrun.h): the
// download's progress in bytes and per cent, and "取消", which stops the
// updater and keeps the old client. Esc and the window's close button
// cancel as "取消" does. Made by whoever starts the updater, deleted when
// the updater has ended.

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

class UpdateNotice final : public QDialog {
public:
    // An application-modal notice blocks every other window (the update
    // that replaces the client); otherwise the client goes on working.
    UpdateNotice(QWidget *owner, Qt::WindowModality modality);

    // received of total bytes (total -1 or 0 while unknown).
    void setProgress(qint64 received, qint64 total);

    // "12.5 KB", "1.2 MB", "33 字节".
    static QString byteText(qint64 bytes);

protected:
    void reject() override;
    void closeEvent(QCloseEvent *event) override;

private:
    void cancel();

    QLabel *text_ = nullptr;
    QLabel *bytes_ = nullptr;
    QProgressBar *bar_ = nullptr;
    QPushButton *cancel_ = nullptr;
};

// Runs the updater with the parameter text while the client goes on
// running (the updater is told not to start a second client; it tries the
// new build out without a display) and tells the operator the result in a
// "提示" box over owner: the new build is used from the next start, or why
// the update failed. A notice follows the download and can cancel it; a
// cancelled update tells nothing more. Nothing is shown once context
// (usually the owner itself) is gone.
void RunUpdaterKeepingClient(QObject *context, QWidget *owner, const QString &parameters);
template <typename Window>
void RunUpdaterKeepingClient(Window *owner, const QString &parameters)
{
    RunUpdaterKeepingClient(owner, owner, parameters);
}
