#pragma once
// The live vehicle records: the rows of the vehicle list, the company tree
// and the three lookup lists, filled from the data server's lines.
//
// Rows
//   Row i (0 <= i < RowCount()) is an RGps owned by the store. A PGps stays
//   valid while its row exists: appending rows never moves other rows in
//   memory. Row indexes change only when rows are reordered (ReorderRows,
//   OnLoginEnd), removed (RemoveRow) or cleared (Clear); each of these is
//   announced (see Signals). Whoever keeps a row for later (address
//   requests, redraw queues, alarm rows) keeps its terminal id and looks the
//   row up again with TerminalNode() when it acts; a row that is gone gives
//   nullptr.
//
// Tree
//   TGroupNode objects owned by the store, nested through Parent/Children;
//   TopLevelNodes() are the roots. A node pointer stays valid until the
//   node is removed (RemoveNode, OnLoginEnd's dropping of companies, Clear).
//
// Lookup lists (exact keys)
//   TerminalNodes: terminal id -> row index. CompanyNodes: company id ->
//   company node. VehicleNodes: vehicle id -> vehicle node. TerminalNodes
//   and CompanyNodes also keep their keys in the order they were entered.
//   Every entry names a row or node that still exists.
//
// Signals
//   Structural changes are announced as they happen, with a signal before
//   and one after (so a model can call beginInsertRows/endInsertRows and the
//   like). Changes of row and node fields are collected and reported in one
//   rowsChanged/nodesChanged per FlushChanges(), which the line dispatcher
//   calls once per timer tick; pending changes are also flushed before any
//   reordering or removal, so the indexes reported are always current.
//
// Everything runs on the event loop's thread.

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringView>

#include <functional>
#include <memory>
#include <vector>

#include "connection/keyedindex.h"
#include "connection/rgps.h"

class VehicleStore : public QObject {
    Q_OBJECT
public:
    explicit VehicleStore(QObject *parent = nullptr);
    ~VehicleStore() override;

    // ---- rows -----------------------------------------------------------
    int RowCount() const { return int(rows_.size()); }
    // The row at `index`, nullptr when out of range.
    PGps Row(int index) const;
    // TerminalNodes lookup: the row of a terminal id, nullptr when none.
    PGps TerminalNode(QStringView terminalId) const;
    // Index of the row of a terminal id, -1 when none.
    int RowOfTerminal(QStringView terminalId) const;
    // Index of a row of this store, -1 when the pointer is not one.
    int RowIndex(const RGps *row) const;
    const KeyedIndex<int> &TerminalNodes() const { return terminalNodes_; }

    // Appends an empty row registered under `terminalId` (whose TerminalId
    // field it gets) and returns its index. An id already registered is
    // moved to the new row.
    int AppendRow(const QString &terminalId);
    // Removes the row and its TerminalNodes entries.
    void RemoveRow(int index);
    // Moves the TerminalNodes entry of a row from one id to another; the
    // row's TerminalId field is not changed. Another row that held newId is
    // removed with its entries (one row per terminal id). False when oldId
    // has no row.
    bool RenameTerminal(const QString &oldId, const QString &newId);
    // Puts the rows in a given order: order[i] is the index of the row that
    // goes to place i. Ignored unless it is a permutation of all rows.
    void ReorderRows(const std::vector<int> &order);

    // ---- tree -----------------------------------------------------------
    const std::vector<TGroupNode *> &TopLevelNodes() const { return roots_; }
    const KeyedIndex<TGroupNode *> &CompanyNodes() const { return companyNodes_; }
    const KeyedIndex<TGroupNode *, false> &VehicleNodes() const { return vehicleNodes_; }
    TGroupNode *CompanyNode(const QString &id) const { return companyNodes_.value(id, nullptr); }
    TGroupNode *VehicleNode(const QString &id) const { return vehicleNodes_.value(id, nullptr); }
    // The tree node of a row's vehicle (through VehicleNodes by VehicleId).
    TGroupNode *VehicleNodeOfRow(const RGps &row) const;
    // Number of nodes in the tree.
    qsizetype NodeCount() const { return qsizetype(pool_.size()); }

    // Adds a node as the first or last child of `parent` (nullptr: top
    // level). The caller enters it in CompanyNodes/VehicleNodes with
    // RegisterCompany/RegisterVehicle when it should be found by id.
    TGroupNode *AddNode(TGroupNode *parent, const TGroupNodeRecord &data, bool asFirst = false);
    void RegisterCompany(const QString &id, TGroupNode *node);
    void RegisterVehicle(const QString &id, TGroupNode *node);
    // Moves a node with its subtree under `newParent` (nullptr: top level)
    // as its first or last child. Refused (false) when newParent is the
    // node itself or lies in its subtree.
    bool MoveNode(TGroupNode *node, TGroupNode *newParent, bool asFirst);
    // Removes a node with every node under it, and their lookup entries.
    void RemoveNode(TGroupNode *node);
    // Sorts every level of the tree: companies before vehicles, companies
    // by CompanyExtra, vehicles by NodeText, in the GBK text order (stable).
    void SortTree();
    // Number of vehicle nodes under a company node: a vehicle child counts
    // 1, a company child its own count when it has children and 0 when it
    // has none. The count is stored in VehicleCount of every company
    // under the node (0 for an empty one) and of the node itself. 0 for
    // nullptr or a vehicle node (nothing stored).
    int CountCompanyVehicles(TGroupNode *node);

    // ---- the server's lines ----------------------------------------------
    struct InfoResult {
        TGroupNode *Company = nullptr; // nullptr: line ignored
        TGroupNode *Vehicle = nullptr; // set when the line carries a vehicle
        int Row = -1;                  // row of the vehicle
        bool Complete = false;         // false when the line stopped at a bad value
        QString QuickSearchItem;       // PlateNo,SimNo,TerminalId when complete
    };
    // A "CS_INFO" payload: one company and, with more than six fields, one
    // vehicle with its row. Lines of fewer than three fields are ignored.
    InfoResult ApplyInfoLine(QStringView payload, const QDateTime &now, int onlineMinutes);

    struct PositionResult {
        int Row = -1;                 // -1: line ignored (fewer than four fields)
        bool Created = false;         // the line created the row
        bool Full = false;            // more than seven fields: position written
        bool WentOnline = false;      // the row was offline and is online now
        bool PositionChanged = false; // for the map (see ApplyPosition)
        double Moved = 0.0;           // PlaneDistance(previous, new position)
        bool AddressFromLine = false; // the line carried a non-empty address
    };
    // A position payload ("SS_GPSPOS", "CS_GPSPOS"). `now` is the time of
    // receipt (LastUpdate).
    PositionResult ApplyPosition(QStringView payload, const QDateTime &now);

    struct OilResult {
        int Row = -1;       // -1: line ignored
        bool Alarm = false; // the alarm field is present and not empty
    };
    // A fuel payload ("SS_OILPOS").
    OilResult ApplyOilPosition(QStringView payload);

    // "SC_REFRCE": the row's LastUpdate becomes date + " " + time and its
    // vehicle node's NodeTime that text. False (nothing changed) when the
    // terminal has no row or the text is not a date and time.
    bool ApplyRefresh(QStringView terminalId, QStringView date, QStringView time);

    // The end of the login data: companies are nested under their parents
    // (a parent that would close a cycle leaves the company at the top
    // level), the rows are sorted by company then time (both descending) and
    // the tree by SortTree(), the vehicles are counted, and, unless
    // userLevel is 1 or 2, companies without vehicles are removed.
    void OnLoginEnd(int userLevel);

    // ---- online rules ---------------------------------------------------
    // The list's rule: a row whose last report is older than onlineMinutes
    // becomes "离线". True when the state changed.
    bool ApplyOnlineRule(int row, const QDateTime &now, int onlineMinutes);
    // The same for every row; returns the number of rows changed.
    int ApplyOnlineRuleToAll(const QDateTime &now, int onlineMinutes);
    // The tree's rule for a node (NodeStatusAt). True when it changed.
    bool ApplyNodeOnlineRule(TGroupNode *node, const QDateTime &now, int onlineMinutes);
    // The same rules at svc::now() with g::OnlineMinutes.
    bool ApplyOnlineRule(int row);
    int ApplyOnlineRuleToAll();

    // ---- changes ----------------------------------------------------------
    void MarkRowChanged(int row);
    void MarkNodeChanged(TGroupNode *node);
    // Emits the collected row and node changes (once each) and forgets them.
    void FlushChanges();

    // Empties rows, tree and lookup lists; changes waiting for a reload
    // (WhenLoaded) are dropped with them.
    void Clear();

    // ---- reload -----------------------------------------------------------
    // A reload of the server's list ("更新全部信息") is a new generation of
    // the store: it is emptied and filled again up to the list's end
    // (OnLoginEnd). Meanwhile the store is reloading, and a change the
    // client makes of its own (a save's or a delete's answer) waits for the
    // new list and is applied over it, so that it neither lands in the
    // emptied store nor is undone by a list the server made before it.
    void BeginReload();
    bool Reloading() const { return reloading_; }
    // Runs `change` now, or, while reloading, once the new list is in (in
    // the order given).
    void WhenLoaded(std::function<void()> change);

signals:
    void rowAboutToBeAppended(int index);
    void rowAppended(int index);
    void rowAboutToBeRemoved(int index);
    void rowRemoved(int index);
    void rowsAboutToBeReset(); // reordered or emptied
    void rowsReset();
    void rowsChanged(const QList<int> &rows);

    void nodeAboutToBeAdded(TGroupNode *parent, int row); // parent nullptr: top level
    void nodeAdded(TGroupNode *node);
    // MoveNode: `row` is the place under newParent counted before the move
    // (as beginMoveRows takes it); the node still sits at its old place.
    void nodeAboutToBeMoved(TGroupNode *node, TGroupNode *newParent, int row);
    void nodeMoved(TGroupNode *node);
    // RemoveNode: the node (still in the tree) and its subtree go.
    void nodeAboutToBeRemoved(TGroupNode *node);
    void nodeRemoved();
    // SortTree: every node stays, only the order of siblings changes.
    void treeAboutToBeSorted();
    void treeSorted();
    void treeAboutToBeReset(); // rebuilt at the login end, or emptied
    void treeReset();
    void nodesChanged(const QList<TGroupNode *> &nodes);

private:
    TGroupNode *newNode(TGroupNode *parent, bool asFirst);
    void detach(TGroupNode *node);
    void destroySubtrees(const std::vector<TGroupNode *> &tops);
    void registerNode(quint8 kind, const QString &id, TGroupNode *node);
    void renumber(std::vector<TGroupNode *> &siblings, size_t from = 0);
    void rebuildTerminalIndex();
    void sortRowsByLoginOrder();
    void reorderRows(const std::vector<int> &order);
    void sortTreeNoSignal();
    QString intern(QStringView text);
    void setText(QString &field, QStringView value);
    void setInterned(QString &field, QStringView value);
    void dropPendingChanges();
    // Empties rows, tree and lookup lists, and says so; what waits for a
    // reload stays.
    void clearContents();
    // `t` as UTC, the last conversion kept: converting a local time asks the
    // time zone every time, and a tick's lines all share one time.
    const QDateTime &utcOf(const QDateTime &t) const;

    std::vector<std::unique_ptr<RGps>> rows_;
    KeyedIndex<int> terminalNodes_;
    std::vector<std::unique_ptr<TGroupNode>> pool_;
    std::vector<TGroupNode *> roots_;
    KeyedIndex<TGroupNode *> companyNodes_;
    KeyedIndex<TGroupNode *, false> vehicleNodes_;

    std::vector<quint8> rowDirty_;
    std::vector<int> dirtyRows_;
    std::vector<TGroupNode *> dirtyNodes_;

    QSet<QString> interned_;
    bool reloading_ = false;
    std::vector<std::function<void()>> afterReload_;
    mutable QDateTime utcFrom_;
    mutable QDateTime utc_;
};

// A vehicle's entry in the quick-search box: "plate,SIM,terminal id".
QString QuickSearchEntry(const RGps &r);
// The terminal id an entry names (its last field).
QString QuickSearchEntryTerminal(const QString &entry);
