#pragma once
// The alarm window "报警信息": the alarms that come with positions, the
// online/offline changes and the fuel alarms, one row each or one merged row
// per terminal and alarm. The operator releases alarms from it, sends a
// dispatch text to ticked rows, shows a row on the map, opens the vehicle
// and exports the rows. It lives docked in the main window's alarm tab or
// floats above all windows.

#include <QAbstractItemModel>
#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "connection/rgps.h"
#include "widgets/rowsort.h"

class QAction;
class QCheckBox;
class QMenu;
class QToolBar;
class QTreeView;

// What the window needs from its host (the main window). Every member may be
// left empty: an empty service does nothing, an empty setting reads as off.
struct TAlarmHost {
    // One line to the data server; true when it was written.
    std::function<bool(const QString &line)> sendCmd;
    std::function<void(const QString &title, const QString &text)> addInfoMessage;
    // Queues an address lookup that later fills the row's empty Address.
    std::function<void(const QString &terminalId, RGps &row)> requestPositionText;
    std::function<QString()> alarmTypes;  // comma text of the alarm types
    std::function<bool()> mergeRows;
    std::function<bool()> playSound;
    // Shows the row centred on the current map (nothing without a map).
    std::function<void(RGps &row)> showOnMap;
    // Opens the vehicle editor on the vehicle.
    std::function<void(const QString &vehicleId)> openVehicleInfo;
    // Asks for a dispatch text; false when the operator cancels.
    std::function<bool(QString &text)> askDispatchText;
    // Whether the user's right codes allow the command word; empty: every
    // command is allowed.
    std::function<bool(const QString &word)> mayRun;
};

// The rows of the alarm list. Rows keep their address while they live, so a
// pointer to one stays valid until the row is removed (Clear, or the model
// is destroyed).
class TAlarmListModel final : public ReorderableModel<QAbstractItemModel> {
    Q_OBJECT
public:
    enum Column {
        ColNo, ColPlate, ColTime, ColAlarm, ColCount, ColPhone, ColSpeed, ColAddressHidden, ColCompany,
        ColAddress, ColumnCount
    };

    explicit TAlarmListModel(QObject *parent = nullptr);
    ~TAlarmListModel() override;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // The cell text as shown and exported.
    QString cellText(int row, int column) const;
    static QString caption(int column);

    RGps *AppendRow();
    RGps *Row(int row) const;
    int RowOf(const RGps *rec) const;
    void RowChanged(const RGps *rec);
    void AllRowsChanged();
    void Clear();
    // Removes every row of the terminal; returns the records removed (their
    // addresses, no longer valid, for the lookups that held them).
    QList<const RGps *> RemoveTerminalRows(const QString &terminalId);

    Qt::CheckState Tick(int row) const;
    void SetAllTicks(Qt::CheckState state);

    // Reorders the rows once by the column; columns without a sort key keep
    // the order.
    void SortBy(int column, Qt::SortOrder order);

    static bool IsReleased(const RGps &r) { return r.CameraCount == 1; }

private:
    struct Entry {
        RGps rec;
        Qt::CheckState tick = Qt::Unchecked;
    };
    std::vector<std::unique_ptr<Entry>> rows_;
};

class Tfrmalarminfo : public QWidget {
    Q_OBJECT
public:
    // Docked when parent is given: no border, filling the parent's layout.
    // Floating otherwise: a top-level window that stays on top.
    explicit Tfrmalarminfo(const TAlarmHost &host, QWidget *dockParent = nullptr);
    ~Tfrmalarminfo() override;

    bool IsDocked() const { return docked_; }

    // Each returns the row it wrote, or nullptr.
    RGps *AddAlarmRow(const RGps *rec);
    RGps *AddStatusRow(const RGps *rec);
    RGps *AddOilAlarmRow(const RGps *rec);

    TAlarmListModel *Model() const { return model_; }
    // A vehicle that is no longer there (deleted): its rows go, so that no
    // release is sent for it.
    void RemoveTerminal(const QString &terminalId);
    // The row the list's current index points at, or nullptr.
    RGps *FocusedRow() const;
    void SetFocusedRow(const RGps *rec);

    QString AlarmSoundFile;
    QString OnlineSoundFile;
    QStringList AlarmTypeList;
    // Key terminal id + alarm text -> merged row (nullptr: key without a row).
    QHash<QString, RGps *> AlarmRowIndex;

    QTreeView *gpsalarmlistview = nullptr;
    QToolBar *toolBar = nullptr;
    QCheckBox *chkSelectAll = nullptr;  // "全选"
    QMenu *tbpmn1 = nullptr;

public Q_SLOTS:
    void sptbxtm32Click();  // "全部解除"
    void sptbxtm33Click();  // "单车解除"
    void SpTBXItem1Click(); // "语音调度"
    void openmap6Click();   // "导出"
    void ClearAllClick();   // "全部清除"
    void StopSoundClick();  // "停止声音"
    void CarInfoClick();    // "车辆属性"
    void SelectAllClick(bool checked);
    // Shows the release and dispatch items only when the user's codes
    // allow their commands; run at creation and whenever the codes change.
    void UpdateCommandRights();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildUi();
    void fillFromRecord(RGps &row, const RGps &rec, const QString &alarmText);
    void playSound(const QString &file);
    // False, after telling the operator, when the user may not send the command.
    bool mayRun(const QString &word);
    bool sendRelease(const RGps &row);
    // Marks every row of the terminal released.
    void markReleased(const QString &terminalId);
    // Appends a one-time row (status change, oil alarm) and rings.
    RGps *appendSingleRow(const RGps &rec, const QString &text);
    void requestAddress(RGps *row);
    void headerClicked(int section);
    void keepFixedColumns();

    TAlarmHost host_;
    bool docked_ = false;
    TAlarmListModel *model_ = nullptr;
    HeaderSortState sort_;
    bool pinning_ = false;
};

// The newest alarm window; cleared when it is freed.
extern QPointer<Tfrmalarminfo> frmalarminfo;
