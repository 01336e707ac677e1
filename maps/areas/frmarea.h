#pragma once
// "围栏管理": the list of the user's geofences. It loads them ("下载围栏"),
// starts drawing a new shape on the map, opens the editor on a row,
// deletes a geofence, and binds the ticked geofences to, or removes them
// from, the vehicles ticked in the company tree.
//
// Made on first use (frmarea), hidden when closed and kept with its rows.
// Requests run without blocking the event loop; a reply reaches only the
// window that asked, and only its latest load counts.

#include "maps/areas/areatext.h"

#include <QList>
#include <QWidget>

class QAction;
class Tfrmmap;
class QToolBar;
class QTreeView;
class TAreaListModel;

class Tfrmarea : public QWidget {
    Q_OBJECT
public:
    explicit Tfrmarea(QWidget *parent = nullptr);

    const QList<areas::RArea> &Rows() const { return rows_; }
    TAreaListModel *Model() const { return model_; }
    // The row that has the focus, -1 when none.
    int FocusedRow() const;
    // Shows the geofences of a geofence-query reply (what "下载围栏" shows
    // when its reply is in).
    void ShowAreas(const QString &reply);

    QToolBar *toolbar = nullptr;
    QTreeView *gpsalarmlistview = nullptr;

public Q_SLOTS:
    void TBXItem1Click();   // "修改"
    void TBXItem2Click();   // "下载围栏"
    void tbxtm1Click();     // "添加矩形区域"
    void tbxtm2Click();     // "添加圆形区域"
    void tbxtm3Click();     // "添加不规则区域"
    void TBXItem3Click();   // "添加线路"
    void tbxtm6Click();     // "删除"
    void TBXItem13Click();  // "配置围栏到车辆"
    void TBXItem5Click();   // "删除车辆围栏"
    void TBXItem4Click();   // "删除车辆所有围栏"

Q_SIGNALS:
    // A load has ended (its rows, possibly none, are in the list).
    void loaded();
    // A delete has been answered.
    void deleteDone(bool deleted);

private:
    void startDrawing(void (Tfrmmap::*draw)());
    void bindTicked(bool remove);
    QList<int> tickedIds() const;

    // The row that carries a key: rows are told apart by these keys, never
    // by their ids, which may repeat (a geofence without one has id 0).
    int rowOfKey(quint64 key) const;

    QList<areas::RArea> rows_;
    QList<quint64> keys_;   // one per row
    quint64 nextKey_ = 0;
    TAreaListModel *model_ = nullptr;
    int loadGeneration_ = 0;
    bool deleting_ = false;
};
