#pragma once
// The company tree: an item model over the tree nodes of a VehicleStore,
// with a tick box on every node (a company ticks its whole subtree and
// shows the mixed state when it is partly ticked), the node texts with the
// vehicle counts, the pictures and the text colours.
//
// The upkeep operations the record editors call after a save or a delete
// are free functions here as well, so that they can be used without the
// main window.

#include <QAbstractItemModel>
#include <QColor>
#include <QHash>
#include <QSet>
#include <QStyledItemDelegate>

#include <functional>

#include "connection/rgps.h"

class VehicleStore;

namespace grouptree {

// "name[n辆]" for a company with vehicles, the name alone otherwise;
// "plate[state]" for a vehicle, its state "在线" shown as "正常".
QString NodeText(const TGroupNodeRecord &node);
// 0 company, 1 vehicle, 2 vehicle whose InfoText is "1".
int ImageIndex(const TGroupNodeRecord &node);
// Text colour: invalid (the view's own) for a company; red for the focused
// vehicle; grey for a vehicle that is offline, invalid or without a state;
// green otherwise.
QColor TextColour(const TGroupNodeRecord &node, bool focused);

// Upkeep after the server accepted an edit. Each recounts the vehicles of
// every company, so the "[n辆]" texts follow the change, and sorts the tree.
void UpdateCompanyNode(VehicleStore &store, const QString &id, const QString &parentId, const QString &name);
// sendCmd receives "CS_GETDISTANCE <terminal id>" for a new row.
void UpdateCarNode(VehicleStore &store, const QString &vehicleId, const QString &companyId, const QString &plate,
                   const QString &oldTerminalId, const QString &terminalId, const QString &companyName,
                   const QString &vehiclePhone, const QString &cameraCountText, int voiceFlag,
                   const std::function<void(const QString &)> &sendCmd);
// The rest of a saved vehicle's record into the row of `terminalId` (the
// terminal id UpdateCarNode keyed it under); no row, nothing changes.
void UpdateCarRecord(VehicleStore &store, const QString &terminalId, const RVehicleRecordFields &fields);
void RemoveCarNodes(VehicleStore &store, int vehicleId, const QString &terminalId);
void RemoveCompanyNode(VehicleStore &store, int companyId);
// Counts the vehicles under every top-level company (a company with no
// node under it counts 0).
void RecountAll(VehicleStore &store);

} // namespace grouptree

class GroupTreeModel final : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit GroupTreeModel(VehicleStore *store, QObject *parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    TGroupNode *nodeAt(const QModelIndex &index) const;
    QModelIndex indexOf(const TGroupNode *node) const;

    Qt::CheckState checkState(const TGroupNode *node) const;
    // Ticks or unticks a node and its subtree.
    void setChecked(TGroupNode *node, bool checked);
    // Terminal ids of every ticked vehicle of the tree, in tree order.
    QStringList checkedTerminalIds() const;
    // The ticked vehicle nodes of the whole tree, in tree order.
    QList<const TGroupNode *> checkedVehicleNodes() const;
    // A vehicle node that is ticked.
    bool isTickedVehicle(const TGroupNode *node) const;

    // The node drawn in red (the view's current vehicle node).
    void setFocusedNode(const TGroupNode *node);

    // The nodes a view shows at the moment. When set, a batch of changed
    // nodes is reported only for those among them (one notice per parent);
    // the others are read afresh when they come into view. Without it every
    // changed node is reported.
    using NoticeWindow = std::function<QSet<const TGroupNode *>()>;
    void setNoticeWindow(NoticeWindow window) { noticeWindow_ = std::move(window); }

Q_SIGNALS:
    // A node's tick changed by the operator or setChecked (the node itself,
    // not each node of its subtree).
    void nodeChecked(TGroupNode *node, bool checked);

private:
    void setCheckedRecursive(TGroupNode *node, bool checked);
    void emitChangedUpwards(TGroupNode *node);
    void pruneTicks();
    // Drops the ticks (and the red focus) of a node and its subtree.
    void forgetSubtree(const TGroupNode *node);

    VehicleStore *store_;
    // Ticked vehicles and ticked companies without vehicles; a company's
    // state follows from its subtree.
    QSet<const TGroupNode *> ticked_;
    mutable QHash<const TGroupNode *, Qt::CheckState> stateCache_;
    const TGroupNode *focused_ = nullptr;
    NoticeWindow noticeWindow_;
    bool moving_ = false;
    TGroupNode *movedFrom_ = nullptr;
    TGroupNode *removedFrom_ = nullptr;
    QModelIndexList sortedFrom_;
};

// The company tree's nodes are 20 pixels high.
class GroupTreeDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static constexpr int NodeHeight = 20;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        s.setHeight(NodeHeight);
        return s;
    }
};
