#pragma once
// The picture windows in the main window: the capture window opened after a
// photograph was ordered, the pictures the server announces ("SC_GETPIC",
// "SC_GETPIC_ERROR"), the tab "图片监控" and the picture query "历史图片".

#include <QWidget>

class QTreeView;
class Tfrmmain;
class TfrmFlow;
class Tfrmpicinfoqy;
class TPicturePage;
class TPictureListModel;

// The tab "图片监控": every received picture, newest last; selecting a row
// shows its picture. The list keeps at most "piclistmax" rows of
// "config.properties" (default 500), dropping the oldest first.
class TPictureTab : public QWidget {
    Q_OBJECT
public:
    explicit TPictureTab(QWidget *parent = nullptr);
    void AddReceivedPicture(const QString &TerminalId, const QString &PicturePath, int Channel,
                            const QString &TimeText);
    QTreeView *gpspiclist = nullptr;
    TPictureListModel *Model() const { return model_; }
    // The browser beside the list, made when the first row is selected.
    TPicturePage *imgShow1() const { return imgShow1_; }

private:
    void showRow(int row);
    TPictureListModel *model_ = nullptr;
    TPicturePage *imgShow1_ = nullptr;
    class QSplitter *split_ = nullptr;
};

// Hooks of the main window: openFlowViewer, the picture lines of the
// dispatcher and the tab. Called once while the main window is made.
void InstallPictureHooks(Tfrmmain &w);
// The capture window with a task for the photograph just ordered.
TfrmFlow *OpenFlowViewer(const QString &Plate, const QString &TerminalId, int ChannelIndex);
// "历史图片": a new picture query window with the vehicle and company boxes filled.
Tfrmpicinfoqy *OpenPictureQuery(Tfrmmain &w);
TPictureTab *PictureTab(const Tfrmmain &w);
