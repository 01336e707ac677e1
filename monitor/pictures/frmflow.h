#pragma once
// "图像抓拍": the capture tasks of the photographs ordered from this client
// with their state, and the pictures of the completed tasks.
//
// Made by the first capture (OpenFlowViewer), kept while open; closing frees
// it and clears frmFlow, so the next capture starts an empty one. It has no
// owner window. Event loop's thread only.

#include <QHash>
#include <QPointer>
#include <QWidget>

class QTreeView;
class TPicturePage;
class TPictureListModel;

class TfrmFlow : public QWidget {
    Q_OBJECT
public:
    explicit TfrmFlow(QWidget *parent = nullptr);

    // A new task ("命令已下发"), or "重新抓拍" for a key already listed.
    void AddCaptureTask(const QString &Title, const QString &Key);
    // The task of KeyPart "_" Channel is "完成" and its picture is shown;
    // nothing when no task has that key.
    void CompleteCaptureTask(const QString &KeyPart, const QString &PicturePath, int Channel);
    // Sets the state text of the task of Key; nothing when there is none.
    void UpdateCaptureTask(const QString &Key, const QString &StateText);

    QTreeView *gpspiclist1 = nullptr;
    TPicturePage *imgShow = nullptr;
    TPictureListModel *Model() const { return model_; }
    // TaskKey -> row of the task list.
    QHash<QString, int> CaptureTaskIndex;

private:
    TPictureListModel *model_ = nullptr;
};

extern QPointer<TfrmFlow> frmFlow;
