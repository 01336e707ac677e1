#pragma once
// Rows of the capture window's task list and of the main window's picture
// list ("图片监控"), and the model that shows them.
//
// Owner: the window of the list. Event loop's thread only.

#include <QAbstractTableModel>
#include <QDateTime>
#include <QString>
#include <deque>

struct TPictureRow {
    QString Title;       // task: plate "_" channel (from 1) "路"; picture: plate "_" channel
    QString TaskKey;     // task: terminal id "_" channel index (from 0); picture: ""
    QDateTime StartTime; // task: when it was made; picture: invalid
    QDateTime DoneTime;  // when the task ended or changed; when the picture arrived
    QString TimeText;    // task: "hh:mm:ss" of the start; picture: arrival "yyyy-MM-dd hh:mm:ss"
    QString StateText;   // task: "命令已下发", "重新抓拍", "完成" or an error; picture: company
    QString PicturePath; // address of the picture
    QString Lon, Lat;    // picture: the vehicle's position at arrival
};

namespace piclist {
// The task key and the task title of a capture of the channel (from 0).
QString TaskKey(const QString &terminalId, int channelIndex);
QString TaskTitle(const QString &plate, int channelIndex);
// The title of a received picture.
QString PictureTitle(const QString &plate, int channelIndex);
} // namespace piclist

class TPictureListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Tasks: 车牌, 开始时间, 完成时间 (hh:mm:ss), 状态.
    // Pictures: 车牌, 单位, 时间 (yyyy-MM-dd hh:mm:ss).
    enum class Layout { Tasks, Pictures };
    explicit TPictureListModel(Layout layout, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Appends the row; with a limit above 0, the oldest rows go first so that
    // at most `limit` stay.
    void append(const TPictureRow &row, int limit = 0);
    void clear();
    const TPictureRow &row(int i) const { return rows_.at(size_t(i)); }
    TPictureRow &rowForChange(int i) { return rows_.at(size_t(i)); }
    void rowChanged(int i);
    // Rows dropped from the front since the model was made (to keep indexes).
    qint64 dropped() const { return dropped_; }
    // Column widths of the layout.
    QList<int> widths() const;

private:
    Layout layout_;
    std::deque<TPictureRow> rows_;
    qint64 dropped_ = 0;
};
