#pragma once
// The frame the two four-pane video windows share: the top panel (plate,
// channel box, "打开视频", "全部关闭视频", play duration), the video area with
// four panels each holding one pane, the history tab with its recording
// list, the pane menu pm1 and the recording menu pm2, the pane layout (one
// current pane at full size, or 2 by 2) and the pane selection.
//
// The window stays on top, is hidden (not freed) when closed and stays until
// the program ends. Event loop's thread only.

#include <QAbstractTableModel>
#include <QWidget>

#include <functional>

class QAction;
class QComboBox;
class QDateEdit;
class QFrame;
class QLineEdit;
class QMenu;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTimeEdit;
class QTimer;
class QTreeView;

// The recording list: file name, channel, time span.
struct TVideoRecordRow {
    QString FileName;
    QString Channel;
    QString TimeSpan;
};

class TVideoRecordModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void append(const TVideoRecordRow &row);
    const QList<TVideoRecordRow> &rows() const { return rows_; }

private:
    QList<TVideoRecordRow> rows_;
};

namespace videorecords {
// Adds the recordings of a record-list text to `rows`: entries end at ";",
// each is read as a delimited list (file name, channel, a field not shown,
// time span). The first entry of fewer than four fields ends the reading;
// false then. The rows added before it stay.
bool ParseRecordList(const QString &text, QList<TVideoRecordRow> &rows);
} // namespace videorecords

class TVideoPaneWindow : public QWidget {
    Q_OBJECT
public:
    // Device-kind box only for the video window; channel items "第一路" to the given count.
    TVideoPaneWindow(const QString &caption, bool deviceKindBox, int channels, QSize clientSize,
                     QWidget *parent = nullptr);

    QLineEdit *edt2 = nullptr;  // plate (read-only)
    QLineEdit *edt1 = nullptr;  // device id (hidden)
    QComboBox *cbb3 = nullptr;  // device kind ("mdvr", "n9m"); null in the 3G window
    QComboBox *cbb1 = nullptr;  // channel
    QPushButton *btn1 = nullptr; // "打开视频"
    QPushButton *btn2 = nullptr; // "全部关闭视频"
    QSpinBox *se1 = nullptr;     // play duration in minutes
    QWidget *pnlvdopnl = nullptr;
    QFrame *pnl[4] = {};
    QTabWidget *HistoryTabs = nullptr; // "历史视频查询"
    QDateEdit *dtp1 = nullptr;
    QTimeEdit *dtp2 = nullptr;
    QTimeEdit *dtp3 = nullptr;
    QPushButton *btn7 = nullptr; // "查询"
    QTreeView *vrtlstrngtrvdolist = nullptr;
    TVideoRecordModel *RecordModel = nullptr;
    QMenu *pm1 = nullptr;
    QMenu *pm2 = nullptr;
    QTimer *tmr1 = nullptr;

    bool SinglePane = true;
    int CurrentIndex = 0; // current pane, 0 to 3
    QFrame *CurrentPanel() const { return pnl[CurrentIndex]; }
    // The pane menu's item with this text (pm1, then pm2).
    QAction *menuItem(const QString &text, QMenu *menu = nullptr) const;

    void LayoutPanes();
    // Makes pane k (0 to 3) current and marks its panel.
    void select(int k);
    // The focused row of the recording list; -1 when none.
    int focusedRecord() const;

protected:
    // "抓图": asks for a picture file (".bmp" appended when the name has
    // another extension), has `capture` write the picture there and opens
    // the file only when this capture wrote it. A picture already under that
    // name stays as it was when the pane wrote none.
    void TakePicture(const std::function<void(const QString &fileName)> &capture);
    // Puts the pane widget into panel k (0 to 3); called by the windows.
    void placePane(int k, QWidget *pane);
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
};
