#pragma once
// "历史轨迹查询": one vehicle's route for a period, fetched from the track
// service, listed, drawn on a map view of the window's own and played back
// point by point.
//
// Every window downloads into a file of its own, so two windows searching
// at once never read each other's track. A failed download is told to the
// operator; an empty track is not.

#include "maps/track/trackcsv.h"
#include "maps/track/trackplayer.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QPointer>
#include <QTemporaryDir>
#include <QWidget>

#include <functional>
#include <memory>

class QDateEdit;
class QLineEdit;
class QPushButton;
class QTimeEdit;
class QTimer;
class QTreeView;
class TQMZAutoDropComboBox;
class Tfrmmap;

// The track list: ten columns over the window's rows.
class TrackListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TrackListModel(const std::vector<track::TrackRow> &rows, QObject *parent = nullptr)
        : QAbstractTableModel(parent), rows_(rows)
    {
    }
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The cell text as the list shows it.
    static QString CellText(const RGps &row, int rowIndex, int column);
    static QStringList Captions();

    void beginReset() { beginResetModel(); }
    void endReset() { endResetModel(); }
    void rowChanged(int row);

private:
    const std::vector<track::TrackRow> &rows_;
};

class TfrmhistorLocus : public QWidget {
    Q_OBJECT
public:
    // mapKind: the main window's map kind; the view is made for it.
    explicit TfrmhistorLocus(int mapKind, QWidget *parent = nullptr);
    ~TfrmhistorLocus() override;

    // The address template in use (read when a lookup starts).
    std::function<QString()> addressTemplate;

    // Handlers.
    void query1Click();   // "检索"
    void btn1Click();     // "播放"
    void btn2Click();     // "暂停"
    void btn3Click();     // "继续"
    void btn4Click();     // "重播"
    void btn5Click();     // "清除"
    void btn6Click();     // "获取位置"
    void Button1Click();  // "导出"
    void tmr1Timer();
    void tmr3Timer();
    void gpsalarmlistviewDblClick();

    // Controls (designer names are their object names).
    TQMZAutoDropComboBox *cbb1 = nullptr;
    QDateEdit *dtp1 = nullptr;
    QTimeEdit *dtp2 = nullptr;
    QDateEdit *dtp3 = nullptr;
    QTimeEdit *dtp4 = nullptr;
    QLineEdit *edt1 = nullptr;
    QPushButton *query1 = nullptr;
    QPushButton *btn1 = nullptr, *btn2 = nullptr, *btn3 = nullptr, *btn4 = nullptr;
    QPushButton *btn5 = nullptr, *btn6 = nullptr, *Button1 = nullptr;
    QTreeView *gpsalarmlistview = nullptr;
    QTimer *tmr1 = nullptr;
    QTimer *tmr3 = nullptr;
    Tfrmmap *TrackMap = nullptr;

    // Read-only views for the owner and tests.
    const std::vector<track::TrackRow> &Rows() const { return rows_; }
    const QString &TrackLons() const { return lons_; }
    const QString &TrackLats() const { return lats_; }
    int PlayNode() const { return player_.PlayNode(); }
    bool IsBaiduView() const { return baidu_; }
    QString TrackFileName() const;
    // The period the boxes hold (seconds the time boxes do not show kept).
    QDateTime StartTime() const;
    QDateTime EndTime() const;
    void SetPeriod(const QDateTime &start, const QDateTime &end);

    // The address walk is running.
    bool AddressWalkRunning() const { return walk_ != nullptr; }

Q_SIGNALS:
    // The download of a search has ended.
    void downloadFinished(bool ok);
    // A search has ended (its rows are in the list).
    void searchFinished(bool downloaded);
    // The playback has ended; `message` when "轨迹播放完成！" was shown.
    void playbackEnded(bool message);
    void addressWalkFinished();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void FormCreate();
    void buildUi();
    void clearRows();
    void setPlayButtons(bool enabled);
    void trackDownloaded(quint64 generation, bool ok, QList<QByteArray> pieces);
    void routeRead(quint64 generation, const QString &lons, const QString &lats);
    void trackLoaded(quint64 generation, bool ok, std::shared_ptr<track::TrackData> data);
    void walkNext();
    void storeAddress(const std::weak_ptr<RGps> &row, const QString &address);
    int indexOfRow(const RGps *row) const;
    void message(const QString &text);

    std::vector<track::TrackRow> rows_;
    QString lons_, lats_;
    track::TrackPlayer player_{rows_, lons_, lats_};
    TrackListModel *model_ = nullptr;
    bool baidu_ = false;
    bool TrackLoaded = false;
    quint64 generation_ = 0;
    QTemporaryDir folder_;
    int startSeconds_ = 0, endSeconds_ = 0;

    QString LastAddrLon, LastAddrLat, LastAddress;
    struct Walk;
    std::unique_ptr<Walk> walk_;
};

// The newest track window.
extern QPointer<TfrmhistorLocus> frmhistorLocus;
