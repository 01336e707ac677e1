#pragma once
// The picture windows in the main window: the capture window opened after a
// photograph was ordered, the pictures the server announces ("SC_GETPIC",
// "SC_GETPIC_ERROR"), the tab "图片监控" and the picture query "历史图片".

#include <QWidget>

class QTreeView;
class TWindowOpeners;
struct DispatchHooks;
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

// The picture family in the main window: the tab in `tabSheet` ("图片监控"),
// the picture lines of the dispatcher (`hooks`) and "历史图片" in the
// opener table. Returns the tab. Called once while the program is wired.
TPictureTab *ProvidePictureWindows(TWindowOpeners &openers, QWidget *tabSheet, DispatchHooks &hooks);
// The capture window with a task for the photograph just ordered.
TfrmFlow *OpenFlowViewer(const QString &Plate, const QString &TerminalId, int ChannelIndex);
// "历史图片": a new picture query window with the vehicle and company boxes filled.
Tfrmpicinfoqy *OpenPictureQuery(TWindowOpeners &openers);
// The tab of this main window.
TPictureTab *PictureTab(const QWidget &mainWindow);
