/*
 * Builds the item model through which views show a VehicleStore's tree of company and vehicle
 * nodes, plus free upkeep functions that edit that tree after a save or a delete. The upkeep
 * functions change nodes and rows through the store and end by sorting and flushing. The store
 * answers with pairs of about-to and done signals, which the GroupTreeModel constructor turns into
 * Qt's begin and end notices for inserts, moves, removals, layout changes and resets. Ticks are
 * stored only for leaves in ticked_. A parent's tri-state is derived from its children and kept in
 * stateCache_, which every change to the tree's shape clears.
 */
#include "monitor/grouptreemodel.h"

#include "connection/servertext.h"
#include "connection/vehiclestore.h"

#include <QIcon>
#include <QPainter>
#include <QPixmap>

namespace grouptree {

// Example: company "A" with VehicleCount 3 gives "A[3辆]", and with 0 it gives "A". Vehicle "X1"
// whose NodeStatus equals statetext::Online() shows statetext::Normal() in the brackets. Any other
// status is shown as it is, and an empty one gives "X1[]".
QString NodeText(const TGroupNodeRecord &n)
{
    if (n.IsGroup) {
        if (n.VehicleCount >= 1)
            return n.NodeText + QLatin1Char('[') + QString::number(n.VehicleCount) + QStringLiteral("辆]");
        return n.NodeText;
    }
    const QString state = n.NodeStatus == statetext::Online() ? statetext::Normal() : n.NodeStatus;
    return n.NodeText + QLatin1Char('[') + state + QLatin1Char(']');
}

// The number selects one of the three icons drawn by nodeIcon, so it must stay within 0..2.
int ImageIndex(const TGroupNodeRecord &n)
{
    if (n.IsGroup)
        return 0;
    return n.InfoText == QLatin1String("1") ? 2 : 1;
}

// An invalid QColor makes data() return an empty variant, so companies keep the view's own text
// colour. Focus wins over state: the focused vehicle is red even when it is offline.
QColor TextColour(const TGroupNodeRecord &n, bool focused)
{
    if (n.IsGroup)
        return {};
    if (focused)
        return QColor(Qt::red);
    if (n.NodeStatus.isEmpty() || n.NodeStatus == statetext::Invalid() || n.NodeStatus == statetext::Offline())
        return QColor(0x80, 0x80, 0x80);
    return QColor(0x00, 0x80, 0x00);
}

// Only top-level group nodes are counted here; a top-level vehicle node is skipped.
void RecountAll(VehicleStore &store)
{
    for (TGroupNode *top : store.TopLevelNodes())
        if (top->Data.IsGroup)
            store.CountCompanyVehicles(top);
}

// The upkeep operations leave the vehicle counts of the companies as the
// login end counted them.
static void finishUpkeep(VehicleStore &store)
{
    // Sorting after every upkeep change lets an added or renamed node take its sorted place.
    store.SortTree();
    store.FlushChanges();
}

// An unknown parentId leaves parent null. An existing company then stays where it is, and a new
// company is added with a null parent.
void UpdateCompanyNode(VehicleStore &store, const QString &id, const QString &parentId, const QString &name)
{
    TGroupNode *parent = store.CompanyNode(parentId);
    TGroupNode *node = store.CompanyNode(id);
    // An existing company is edited in place and reported as changed, so it keeps its ticks and
    // its place in the views. It moves only when the parent differs.
    if (node) {
        node->Data.NodeText = name;
        node->Data.IsGroup = 1;
        node->Data.NodeId = id;
        node->Data.ParentId = parentId;
        store.MarkNodeChanged(node);
        // A parent inside the company's own subtree is refused by MoveNode.
        if (parent && parent != node->Parent)
            store.MoveNode(node, parent, true);
    } else {
        // The new node is registered under its id so that later calls find it through CompanyNode.
        TGroupNodeRecord rec;
        rec.NodeText = name;
        rec.IsGroup = 1;
        rec.NodeId = id;
        rec.ParentId = parentId;
        node = store.AddNode(parent, rec, false);
        store.RegisterCompany(id, node);
    }
    finishUpkeep(store);
}

void UpdateCarNode(VehicleStore &store, const QString &vehicleId, const QString &companyId, const QString &plate,
                   const QString &oldTerminalId, const QString &terminalId, const QString &companyName,
                   const QString &vehiclePhone, const QString &cameraCountText, int voiceFlag,
                   const std::function<void(const QString &)> &sendCmd)
{
    // Example: "3" gives 3 with camOk true, and " -1" gives 0 with camOk true. "abc" fails to
    // parse, so camOk stays false and both stored camera counts are left as they were.
    bool camOk = false;
    // The editor's picker without a choice gives -1: no camera, as "无".
    const int cameras = qMax(0, cameraCountText.trimmed().toInt(&camOk));

    TGroupNode *company = store.CompanyNode(companyId);
    TGroupNode *node = store.VehicleNode(vehicleId);
    const bool existed = node != nullptr;
    // A vehicle not yet in the lookup first gets an empty record. The assignments below then fill
    // new and existing nodes in the same way.
    if (!node) {
        node = store.AddNode(company, TGroupNodeRecord{}, false);
        store.RegisterVehicle(vehicleId, node);
    }
    node->Data.NodeText = plate;
    node->Data.IsGroup = 0;
    node->Data.NodeId = vehicleId;
    node->Data.ParentId = companyId;
    node->Data.TerminalId = terminalId;
    node->Data.VoiceInstalled = voiceFlag;
    if (camOk)
        node->Data.CameraCount = cameras;
    store.MarkNodeChanged(node);
    // A new node was already added under company, so only an existing node can need a move.
    if (existed && company && company != node->Parent)
        store.MoveNode(node, company, true);

    // The old terminal id is looked up first, so a changed terminal id renames the existing row
    // instead of adding a second one. An empty old id goes straight to the lookup by the new id.
    int row = oldTerminalId.isEmpty() ? -1 : store.RowOfTerminal(oldTerminalId);
    if (row >= 0) {
        if (terminalId != oldTerminalId)
            store.RenameTerminal(oldTerminalId, terminalId);
    } else {
        // A terminal id that already has a row keeps that row: a second row
        // for the same terminal would never be updated again.
        row = store.RowOfTerminal(terminalId);
        if (row < 0) {
            // Only a newly appended row asks the server for its distance, so each new terminal
            // asks once.
            row = store.AppendRow(terminalId);
            if (sendCmd)
                sendCmd(QStringLiteral("CS_GETDISTANCE ") + terminalId);
        }
    }
    // The row mirrors the node's fields and follows the same rule for a camera count that did not
    // parse.
    if (RGps *r = store.Row(row)) {
        r->VehicleId = vehicleId;
        r->PlateNo = plate;
        r->TerminalId = terminalId;
        r->CompanyName = companyName;
        r->VehiclePhone = vehiclePhone;
        r->VoiceInstalled = voiceFlag;
        if (camOk)
            r->CameraCount = cameras;
        store.MarkRowChanged(row);
    }
    finishUpkeep(store);
}

// Only the descriptive fields are copied; the row's ids and its tree node are left unchanged.
void UpdateCarRecord(VehicleStore &store, const QString &terminalId, const RVehicleRecordFields &fields)
{
    const int row = store.RowOfTerminal(terminalId);
    RGps *r = store.Row(row);
    if (!r)
        return;
    r->SimNo = fields.SimNo;
    r->OwnerName = fields.OwnerName;
    r->OwnerPhone = fields.OwnerPhone;
    r->DriverInfo = fields.DriverInfo;
    r->RouteName = fields.RouteName;
    r->VideoNo = fields.VideoNo;
    r->InstallDate = fields.InstallDate;
    r->Remark = fields.Remark;
    store.MarkRowChanged(row);
    store.FlushChanges();
}

// The tree node and the row are removed independently: when either one is missing, the other is
// still removed.
void RemoveCarNodes(VehicleStore &store, int vehicleId, const QString &terminalId)
{
    if (TGroupNode *node = store.VehicleNode(QString::number(vehicleId)))
        store.RemoveNode(node);
    const int row = store.RowOfTerminal(terminalId);
    if (row >= 0)
        store.RemoveRow(row);
    store.FlushChanges();
}

void RemoveCompanyNode(VehicleStore &store, int companyId)
{
    TGroupNode *node = store.CompanyNode(QString::number(companyId));
    // An unknown id returns before flushing, so nothing is reported.
    if (!node)
        return;
    // RemoveNode takes the lookup entries of every node of the subtree.
    store.RemoveNode(node);
    store.FlushChanges();
}

} // namespace grouptree

// ---- GroupTreeModel ---------------------------------------------------------------

static QIcon nodeIcon(int kind)
{
    // One icon per kind is drawn on first use and kept for the life of the program. kind must be
    // 0, 1 or 2, as ImageIndex returns. Kind 0 is a yellow folder-like shape; the others are a
    // rounded body with two black circles, blue for 1 and green for 2.
    static QIcon icons[3];
    if (icons[kind].isNull()) {
        QPixmap pm(16, 16);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QColor(0x40, 0x40, 0x40));
        if (kind == 0) {
            p.setBrush(QColor(0xF0, 0xC0, 0x40));
            p.drawRect(1, 4, 13, 10);
            p.drawRect(1, 2, 6, 2);
        } else {
            p.setBrush(kind == 1 ? QColor(0x30, 0x70, 0xD0) : QColor(0x30, 0xA0, 0x50));
            p.drawRoundedRect(1, 5, 14, 7, 2, 2);
            p.setBrush(Qt::black);
            p.drawEllipse(3, 11, 3, 3);
            p.drawEllipse(10, 11, 3, 3);
        }
        // The painter must end before the pixmap is copied into the icon.
        p.end();
        icons[kind] = QIcon(pm);
    }
    return icons[kind];
}

// Each pair of store signals maps onto one begin/end pair of QAbstractItemModel. The pairs must
// arrive in order and without nesting, because moving_, movedFrom_, removedFrom_ and sortedFrom_
// each hold the state of only one pending change.
GroupTreeModel::GroupTreeModel(VehicleStore *store, QObject *parent) : QAbstractItemModel(parent), store_(store)
{
    connect(store_, &VehicleStore::nodeAboutToBeAdded, this, [this](TGroupNode *p, int row) {
        // The parent's index is taken before the child joins its list; row is the place where the
        // child will land.
        beginInsertRows(indexOf(p), row, row);
    });
    connect(store_, &VehicleStore::nodeAdded, this, [this](TGroupNode *) {
        // A new, unticked leaf can turn a cached Checked parent into PartiallyChecked, so the
        // cache must go.
        stateCache_.clear();
        endInsertRows();
    });
    // Moves, removals and sorting keep the views' expanded nodes, current
    // node and selection: they are reported as such, not as a reset.
    connect(store_, &VehicleStore::nodeAboutToBeMoved, this, [this](TGroupNode *n, TGroupNode *to, int row) {
        // beginMoveRows returns false for a move onto the same place or into the node's own
        // subtree. moving_ records whether endMoveRows is still owed.
        moving_ = beginMoveRows(indexOf(n->Parent), n->Row, n->Row, indexOf(to), row);
        movedFrom_ = n->Parent;
    });
    connect(store_, &VehicleStore::nodeMoved, this, [this](TGroupNode *n) {
        stateCache_.clear();
        // (A move onto its own place changes nothing to report.)
        if (moving_)
            endMoveRows();
        moving_ = false;
        // The tick states of the old and the new ancestors may differ now.
        for (TGroupNode *top : {movedFrom_, n->Parent})
            emitChangedUpwards(top);
        movedFrom_ = nullptr;
    });
    connect(store_, &VehicleStore::nodeAboutToBeRemoved, this, [this](TGroupNode *n) {
        beginRemoveRows(indexOf(n->Parent), n->Row, n->Row);
        removedFrom_ = n->Parent;
        // Runs before the nodes are freed, so neither ticked_ nor focused_ keeps a pointer to a
        // removed node.
        forgetSubtree(n);
    });
    connect(store_, &VehicleStore::nodeRemoved, this, [this] {
        stateCache_.clear();
        endRemoveRows();
        // The former parent and its ancestors repaint their tick state once the row is gone.
        emitChangedUpwards(removedFrom_);
        removedFrom_ = nullptr;
    });
    connect(store_, &VehicleStore::treeAboutToBeSorted, this, [this] {
        Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        // The persistent indexes are saved before the store reorders, since each one still carries
        // its node pointer and its old row.
        sortedFrom_ = persistentIndexList();
    });
    connect(store_, &VehicleStore::treeSorted, this, [this] {
        QModelIndexList to;
        to.reserve(sortedFrom_.size());
        // Each saved index is rebuilt from its node's new Row, keeping its column; an invalid
        // saved index stays invalid.
        for (const QModelIndex &i : std::as_const(sortedFrom_)) {
            const TGroupNode *n = nodeAt(i);
            to << (n ? createIndex(n->Row, i.column(), const_cast<TGroupNode *>(n)) : QModelIndex());
        }
        changePersistentIndexList(sortedFrom_, to);
        sortedFrom_.clear();
        Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    });
    connect(store_, &VehicleStore::treeAboutToBeReset, this, [this] { beginResetModel(); });
    connect(store_, &VehicleStore::treeReset, this, [this] {
        // Runs between the begin and end of the reset, dropping any tick or focus whose node can
        // no longer be reached.
        pruneTicks();
        endResetModel();
    });
    connect(store_, &VehicleStore::nodesChanged, this, [this](const QList<TGroupNode *> &nodes) {
        // One notice per parent over the span of its changed children (of
        // those on screen, when the view tells which they are).
        QSet<const TGroupNode *> shown;
        // When the window shows nothing, no notice is sent at all.
        if (noticeWindow_) {
            shown = noticeWindow_();
            if (shown.isEmpty())
                return;
        }
        // Example: changed children at rows 2, 7 and 4 of one company give a single dataChanged
        // over rows 2 to 7, so the unchanged rows between them are repainted as well.
        QHash<const TGroupNode *, std::pair<int, int>> spans;
        for (const TGroupNode *n : nodes) {
            if (noticeWindow_ && !shown.contains(n))
                continue;
            auto it = spans.find(n->Parent);
            if (it == spans.end())
                spans.insert(n->Parent, {n->Row, n->Row});
            else
                *it = {std::min(it->first, n->Row), std::max(it->second, n->Row)};
        }
        for (auto it = spans.cbegin(); it != spans.cend(); ++it) {
            // A top-level node has a null Parent, which indexOf turns into the root index.
            const QModelIndex p = indexOf(it.key());
            Q_EMIT dataChanged(index(it->first, 0, p), index(it->second, 0, p),
                               {Qt::DisplayRole, Qt::ForegroundRole, Qt::DecorationRole});
        }
    });
}

void GroupTreeModel::forgetSubtree(const TGroupNode *node)
{
    // The walk uses an explicit stack rather than recursion, so a deep subtree adds no call depth.
    std::vector<const TGroupNode *> stack{node};
    while (!stack.empty()) {
        const TGroupNode *n = stack.back();
        stack.pop_back();
        ticked_.remove(n);
        if (n == focused_)
            focused_ = nullptr;
        stack.insert(stack.end(), n->Children.begin(), n->Children.end());
    }
}

// Rebuilds ticked_ from the nodes still reachable from the top level. The old entries are only
// compared with live nodes, never read through.
void GroupTreeModel::pruneTicks()
{
    stateCache_.clear();
    QSet<const TGroupNode *> alive;
    std::function<void(const TGroupNode *)> walk = [&](const TGroupNode *n) {
        if (ticked_.contains(n))
            alive.insert(n);
        for (const TGroupNode *c : n->Children)
            walk(c);
    };
    if (!ticked_.isEmpty())
        for (const TGroupNode *t : store_->TopLevelNodes())
            walk(t);
    ticked_ = std::move(alive);
    // The focus search stops going deeper once the node has been found; an unreachable focus is
    // dropped.
    if (focused_) {
        bool found = false;
        std::function<void(const TGroupNode *)> find = [&](const TGroupNode *n) {
            if (n == focused_)
                found = true;
            for (const TGroupNode *c : n->Children)
                if (!found)
                    find(c);
        };
        for (const TGroupNode *t : store_->TopLevelNodes())
            if (!found)
                find(t);
        if (!found)
            focused_ = nullptr;
    }
}

TGroupNode *GroupTreeModel::nodeAt(const QModelIndex &index) const
{
    return index.isValid() ? static_cast<TGroupNode *>(index.internalPointer()) : nullptr;
}

QModelIndex GroupTreeModel::indexOf(const TGroupNode *node) const
{
    // The row comes from the node itself, so a node's Row must match its position in its parent's
    // Children or in the top-level list.
    return node ? createIndex(node->Row, 0, const_cast<TGroupNode *>(node)) : QModelIndex();
}

QModelIndex GroupTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    // Only column 0 exists. A row past the end gives an invalid index instead of reading out of
    // range.
    if (column != 0 || row < 0)
        return {};
    const TGroupNode *p = nodeAt(parent);
    const auto &list = p ? p->Children : store_->TopLevelNodes();
    if (size_t(row) >= list.size())
        return {};
    return createIndex(row, 0, list[size_t(row)]);
}

QModelIndex GroupTreeModel::parent(const QModelIndex &child) const
{
    const TGroupNode *n = nodeAt(child);
    return n ? indexOf(n->Parent) : QModelIndex();
}

int GroupTreeModel::rowCount(const QModelIndex &parent) const
{
    // Only items in column 0 have children.
    if (parent.column() > 0)
        return 0;
    const TGroupNode *p = nodeAt(parent);
    return int(p ? p->Children.size() : store_->TopLevelNodes().size());
}

int GroupTreeModel::columnCount(const QModelIndex &) const
{
    return 1;
}

Qt::ItemFlags GroupTreeModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}

// A leaf answers from ticked_; a group combines its children recursively and caches the result.
// Example: children Checked and Unchecked give PartiallyChecked, and all Checked gives Checked. A
// PartiallyChecked child sets any and clears all, so its parent is PartiallyChecked too.
Qt::CheckState GroupTreeModel::checkState(const TGroupNode *n) const
{
    if (!n)
        return Qt::Unchecked;
    if (n->Children.empty())
        return ticked_.contains(n) ? Qt::Checked : Qt::Unchecked;
    auto it = stateCache_.constFind(n);
    if (it != stateCache_.constEnd())
        return *it;
    bool any = false, all = true;
    for (const TGroupNode *c : n->Children) {
        const Qt::CheckState s = checkState(c);
        any = any || s != Qt::Unchecked;
        all = all && s == Qt::Checked;
    }
    const Qt::CheckState s = all ? Qt::Checked : (any ? Qt::PartiallyChecked : Qt::Unchecked);
    stateCache_.insert(n, s);
    return s;
}

QVariant GroupTreeModel::data(const QModelIndex &index, int role) const
{
    const TGroupNode *n = nodeAt(index);
    if (!n)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return grouptree::NodeText(n->Data);
    case Qt::CheckStateRole:
        return int(checkState(n));
    case Qt::DecorationRole:
        return nodeIcon(grouptree::ImageIndex(n->Data));
    case Qt::ForegroundRole: {
        const QColor c = grouptree::TextColour(n->Data, n == focused_);
        return c.isValid() ? QVariant(c) : QVariant();
    }
    default:
        return {};
    }
}

bool GroupTreeModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    TGroupNode *n = nodeAt(index);
    if (!n || role != Qt::CheckStateRole)
        return false;
    // Any state other than Unchecked, PartiallyChecked included, ticks the whole subtree.
    setChecked(n, Qt::CheckState(value.toInt()) != Qt::Unchecked);
    return true;
}

// Only leaves are stored; a childless company counts as a leaf and can be ticked itself. Each
// group emits one dataChanged spanning its children, deepest levels first.
void GroupTreeModel::setCheckedRecursive(TGroupNode *n, bool checked)
{
    if (n->Children.empty()) {
        if (checked)
            ticked_.insert(n);
        else
            ticked_.remove(n);
        return;
    }
    for (TGroupNode *c : n->Children)
        setCheckedRecursive(c, checked);
    // One notice per level of children.
    Q_EMIT dataChanged(indexOf(n->Children.front()), indexOf(n->Children.back()), {Qt::CheckStateRole});
}

// Sends one notice per ancestor up to the top. Every caller clears stateCache_ first, so the views
// read the new states.
void GroupTreeModel::emitChangedUpwards(TGroupNode *n)
{
    for (; n; n = n->Parent) {
        const QModelIndex i = indexOf(n);
        Q_EMIT dataChanged(i, i, {Qt::CheckStateRole});
    }
}

void GroupTreeModel::setChecked(TGroupNode *n, bool checked)
{
    if (!n)
        return;
    setCheckedRecursive(n, checked);
    stateCache_.clear();
    emitChangedUpwards(n);
    // nodeChecked is emitted once, for the node that was changed, and not for each descendant.
    Q_EMIT nodeChecked(n, checked);
}

bool GroupTreeModel::isTickedVehicle(const TGroupNode *n) const
{
    // A ticked childless company fails the IsGroup test, so it is never counted as a vehicle.
    return n && !n->Data.IsGroup && n->Children.empty() && ticked_.contains(n);
}

QList<const TGroupNode *> GroupTreeModel::checkedVehicleNodes() const
{
    QList<const TGroupNode *> nodes;
    std::function<void(const TGroupNode *)> walk = [&](const TGroupNode *n) {
        if (isTickedVehicle(n))
            nodes << n;
        for (const TGroupNode *c : n->Children)
            walk(c);
    };
    if (!ticked_.isEmpty())
        for (const TGroupNode *t : store_->TopLevelNodes())
            walk(t);
    return nodes;
}

QStringList GroupTreeModel::checkedTerminalIds() const
{
    QStringList ids;
    // The order follows the depth-first walk in checkedVehicleNodes.
    for (const TGroupNode *n : checkedVehicleNodes())
        ids << n->Data.TerminalId;
    return ids;
}

void GroupTreeModel::setFocusedNode(const TGroupNode *node)
{
    // Both the old and the new node are repainted so that the red moves with the focus; a null on
    // either side is skipped.
    if (node == focused_)
        return;
    const TGroupNode *old = focused_;
    focused_ = node;
    for (const TGroupNode *n : {old, node})
        if (n) {
            const QModelIndex i = indexOf(n);
            Q_EMIT dataChanged(i, i, {Qt::ForegroundRole});
        }
}
