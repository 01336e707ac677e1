/*
 * Keeps two linked views of a vehicle fleet: list rows (RGps, one per terminal id, owned in rows_
 * and indexed by terminalNodes_) and a company/vehicle tree (TGroupNode, owned flat in pool_,
 * linked by Parent/Children, indexed by companyNodes_ and vehicleNodes_). The server's lines are
 * split into fields and written into both, creating rows and nodes on first sight. Field edits
 * only mark rows and nodes dirty, and FlushChanges later reports them in one batch. Structural
 * changes flush first, then emit an about-to signal, change, and emit the after signal. Between
 * BeginReload and OnLoginEnd, work passed to WhenLoaded is queued and runs only after the tree has
 * been nested, sorted, counted and pruned.
 */
#include "connection/vehiclestore.h"

#include "common/globals.h"
#include "common/services.h"
#include "connection/servertext.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <utility>

namespace {

// Most texts that repeat across rows (direction, state and alarm texts,
// company names) are shared through a small table; beyond this many
// distinct texts new ones are simply copied.
constexpr qsizetype kInternLimit = 4096;

// Only IsGroup == 0 is a vehicle; any other value is treated as a company or group.
bool isVehicle(const TGroupNode *n) { return n->Data.IsGroup == 0; }

// Walks upward from candidate through Parent links; true when root is candidate itself or one of
// its ancestors. Moves and nesting use it to refuse parent links that would form a cycle.
bool inSubtreeOf(const TGroupNode *candidate, const TGroupNode *root)
{
    for (const TGroupNode *p = candidate; p; p = p->Parent)
        if (p == root)
            return true;
    return false;
}

// A field past the end of the line reads as an empty view, so optional trailing fields can be
// tested with isEmpty or trimmed without a size check.
QStringView field(const FieldViews &f, qsizetype i) { return i < f.size() ? f[i] : QStringView(); }

} // namespace

VehicleStore::VehicleStore(QObject *parent) : QObject(parent) {}

VehicleStore::~VehicleStore() = default;

// ---- rows -----------------------------------------------------------------

PGps VehicleStore::Row(int index) const
{
    // A negative or too large index gives a null pointer; since RowOfTerminal returns -1 for
    // unknown ids, TerminalNode gives null for them.
    return index >= 0 && size_t(index) < rows_.size() ? rows_[size_t(index)].get() : nullptr;
}

PGps VehicleStore::TerminalNode(QStringView terminalId) const { return Row(RowOfTerminal(terminalId)); }

int VehicleStore::RowOfTerminal(QStringView terminalId) const { return terminalNodes_.value(terminalId, -1); }

// The terminal index answers in constant time when the row is still indexed under its own
// TerminalId text; otherwise every row is scanned by pointer.
int VehicleStore::RowIndex(const RGps *row) const
{
    if (!row)
        return -1;
    const int idx = terminalNodes_.value(row->TerminalId, -1);
    if (idx >= 0 && rows_[size_t(idx)].get() == row)
        return idx;
    for (size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].get() == row)
            return int(i);
    return -1;
}

int VehicleStore::AppendRow(const QString &terminalId)
{
    // The new row always goes at the end, and views get its index both before and after it exists.
    const int index = int(rows_.size());
    emit rowAboutToBeAppended(index);
    auto row = std::make_unique<RGps>();
    row->TerminalId = terminalId;
    rows_.push_back(std::move(row));
    // rowDirty_ is kept the same length as rows_ so that MarkRowChanged can index it by row
    // number.
    rowDirty_.push_back(0);
    // QHash::insert replaces any earlier entry for this id; the line handlers look the id up first
    // and append only when it is not indexed.
    terminalNodes_.insert(terminalId, index);
    emit rowAppended(index);
    return index;
}

void VehicleStore::RemoveRow(int index)
{
    if (index < 0 || size_t(index) >= rows_.size())
        return;
    // Pending dirty entries are row positions; flushing before the erase keeps them from naming
    // the rows that shift down.
    FlushChanges();
    emit rowAboutToBeRemoved(index);
    // Every key that points at the removed row is collected, since the index is keyed by id and
    // more than one id can map to a row.
    QSet<QString> keys;
    for (const QString &k : terminalNodes_.keys())
        if (terminalNodes_.value(k) == index)
            keys.insert(k);
    terminalNodes_.removeKeys(keys);
    // Rows after the removed one move down by one. Example: removing row 2 of five turns entries 3
    // and 4 into 2 and 3.
    terminalNodes_.updateValues([index](int v) { return v > index ? v - 1 : v; });
    rows_.erase(rows_.begin() + index);
    rowDirty_.erase(rowDirty_.begin() + index);
    emit rowRemoved(index);
}

bool VehicleStore::RenameTerminal(const QString &oldId, const QString &newId)
{
    int idx = terminalNodes_.value(oldId, -1);
    if (idx < 0)
        return false;
    // One terminal id, one row: another row under the new id would be left
    // without any entry, never updated and never removed by its id.
    const int other = terminalNodes_.value(newId, -1);
    if (other >= 0 && other != idx) {
        // Removing the other row can shift this row down, so its index is read again. Example: the
        // other row at 1 and this one at 4 leaves this one at 3.
        RemoveRow(other);
        idx = terminalNodes_.value(oldId, -1);
    }
    // Only the index changes; the row's TerminalId text is left as it was, which RowIndex covers
    // with its scan.
    terminalNodes_.remove(oldId);
    terminalNodes_.remove(newId);
    terminalNodes_.insert(newId, idx);
    return true;
}

// Requires order to be a permutation of 0..n-1. rowDirty_ is not permuted; both callers flush
// pending row changes before calling.
void VehicleStore::reorderRows(const std::vector<int> &order)
{
    // order[i] is the old index of the row that goes to place i.
    std::vector<std::unique_ptr<RGps>> sorted;
    sorted.reserve(rows_.size());
    std::vector<int> newIndexOfOld(rows_.size());
    for (size_t i = 0; i < order.size(); ++i) {
        // Example: order {2,0,1} sets newIndexOfOld[2]=0, [0]=1, [1]=2, and moves row 2 to the
        // front.
        newIndexOfOld[size_t(order[i])] = int(i);
        sorted.push_back(std::move(rows_[size_t(order[i])]));
    }
    rows_ = std::move(sorted);
    // Every indexed value is an old row position and is translated to where that row went.
    terminalNodes_.updateValues([&](int v) { return newIndexOfOld[size_t(v)]; });
}

void VehicleStore::ReorderRows(const std::vector<int> &order)
{
    // A wrong size, an index out of range or a repeated index leaves the rows untouched and emits
    // nothing.
    if (order.size() != rows_.size())
        return;
    std::vector<quint8> seen(order.size(), 0);
    for (int i : order) {
        if (i < 0 || size_t(i) >= order.size() || seen[size_t(i)])
            return;
        seen[size_t(i)] = 1;
    }
    FlushChanges();
    // Every row can move, so views are told to reset rather than to move single rows.
    emit rowsAboutToBeReset();
    reorderRows(order);
    emit rowsReset();
}

void VehicleStore::sortRowsByLoginOrder()
{
    // Sorting by time and then, stably, by company gives company first and
    // time second, both descending.
    struct Key {
        QByteArray company;
        QByteArray time;
    };
    std::vector<Key> keys(rows_.size());
    // Sort keys are built once per row; comparing bytes directly is far cheaper than converting
    // both texts at each comparison.
    for (size_t i = 0; i < rows_.size(); ++i)
        keys[i] = {GbkSortKey(rows_[i]->CompanyName), GbkSortKey(rows_[i]->GpsTime)};
    std::vector<int> order(rows_.size());
    std::iota(order.begin(), order.end(), 0);
    // One comparator orders by company and then time, each descending by comparing b before a;
    // rows equal in both keep their current order because the sort is stable.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const Key &ka = keys[size_t(a)];
        const Key &kb = keys[size_t(b)];
        if (ka.company != kb.company)
            return kb.company < ka.company;
        return kb.time < ka.time;
    });
    reorderRows(order);
}

// ---- tree -----------------------------------------------------------------

TGroupNode *VehicleStore::VehicleNodeOfRow(const RGps &row) const
{
    // Rows first created by a position line have no VehicleId until an info line fills it, and get
    // a null pointer without a hash look-up.
    if (row.VehicleId.isEmpty())
        return nullptr;
    return vehicleNodes_.value(row.VehicleId, nullptr);
}

// Keeps each node's Row equal to its place in its sibling list, which detach relies on for its
// fast path.
void VehicleStore::renumber(std::vector<TGroupNode *> &siblings, size_t from)
{
    for (size_t i = from; i < siblings.size(); ++i)
        siblings[i]->Row = int(i);
}

TGroupNode *VehicleStore::newNode(TGroupNode *parent, bool asFirst)
{
    auto owned = std::make_unique<TGroupNode>();
    TGroupNode *n = owned.get();
    // The pool slot is recorded so destroySubtrees can free the node in constant time.
    n->poolIndex_ = pool_.size();
    pool_.push_back(std::move(owned));
    n->Parent = parent;
    std::vector<TGroupNode *> &siblings = parent ? parent->Children : roots_;
    // Inserting at the front shifts every sibling, so the whole list is renumbered; appending only
    // needs the new node's Row.
    if (asFirst) {
        siblings.insert(siblings.begin(), n);
        renumber(siblings);
    } else {
        n->Row = int(siblings.size());
        siblings.push_back(n);
    }
    return n;
}

TGroupNode *VehicleStore::AddNode(TGroupNode *parent, const TGroupNodeRecord &data, bool asFirst)
{
    const std::vector<TGroupNode *> &siblings = parent ? parent->Children : roots_;
    // The position is announced before the node exists: 0 at the front, otherwise the current
    // sibling count.
    emit nodeAboutToBeAdded(parent, asFirst ? 0 : int(siblings.size()));
    TGroupNode *n = newNode(parent, asFirst);
    n->Data = data;
    emit nodeAdded(n);
    return n;
}

// kind 1 registers a company, 2 a vehicle. A node re-registered under a new key of the same kind
// drops its old entry, but only while that entry still points at it. Example: a company under "A"
// registered as "B" removes "A" and adds "B". keyKind_ and key_ keep the single key for
// destroySubtrees.
void VehicleStore::registerNode(quint8 kind, const QString &id, TGroupNode *node)
{
    if (!node)
        return;
    const auto enter = [&](auto &index) {
        if (node->keyKind_ == kind && node->key_ != id && index.value(node->key_, nullptr) == node)
            index.remove(node->key_);
        index.insert(id, node);
    };
    if (kind == 1)
        enter(companyNodes_);
    else
        enter(vehicleNodes_);
    node->keyKind_ = kind;
    node->key_ = id;
}

void VehicleStore::RegisterCompany(const QString &id, TGroupNode *node) { registerNode(1, id, node); }

void VehicleStore::RegisterVehicle(const QString &id, TGroupNode *node) { registerNode(2, id, node); }

void VehicleStore::detach(TGroupNode *node)
{
    std::vector<TGroupNode *> &siblings = node->Parent ? node->Parent->Children : roots_;
    // Row is trusted only when it still points at this node; otherwise the list is searched. A
    // node not found leaves the list unchanged.
    const size_t at = size_t(node->Row) < siblings.size() && siblings[size_t(node->Row)] == node
        ? size_t(node->Row)
        : size_t(std::find(siblings.begin(), siblings.end(), node) - siblings.begin());
    if (at < siblings.size()) {
        siblings.erase(siblings.begin() + qsizetype(at));
        renumber(siblings, at);
    }
    // Row is left stale; the caller gives the node its new place.
    node->Parent = nullptr;
}

bool VehicleStore::MoveNode(TGroupNode *node, TGroupNode *newParent, bool asFirst)
{
    // A null node, or a new parent inside the node's own subtree, is refused with no change and no
    // signal. A null newParent means the top level.
    if (!node || (newParent && inSubtreeOf(newParent, node)))
        return false;
    FlushChanges();
    {
        const std::vector<TGroupNode *> &target = newParent ? newParent->Children : roots_;
        // The target position is taken before the node is detached from its old list.
        emit nodeAboutToBeMoved(node, newParent, asFirst ? 0 : int(target.size()));
    }
    detach(node);
    node->Parent = newParent;
    std::vector<TGroupNode *> &siblings = newParent ? newParent->Children : roots_;
    if (asFirst) {
        siblings.insert(siblings.begin(), node);
        renumber(siblings);
    } else {
        node->Row = int(siblings.size());
        siblings.push_back(node);
    }
    emit nodeMoved(node);
    return true;
}

// Requires the tops to be already out of their sibling lists. The subtrees are gathered with an
// explicit stack, so deep trees do not recurse.
void VehicleStore::destroySubtrees(const std::vector<TGroupNode *> &tops)
{
    std::vector<TGroupNode *> all;
    std::vector<TGroupNode *> stack(tops.begin(), tops.end());
    while (!stack.empty()) {
        TGroupNode *n = stack.back();
        stack.pop_back();
        all.push_back(n);
        stack.insert(stack.end(), n->Children.begin(), n->Children.end());
    }
    QSet<QString> companyKeys, vehicleKeys;
    bool anyDirty = false;
    for (TGroupNode *n : all) {
        // Index entries are removed only where they still point at the node being freed, since
        // another node may have taken the same key.
        if (n->keyKind_ == 1 && companyNodes_.value(n->key_, nullptr) == n)
            companyKeys.insert(n->key_);
        else if (n->keyKind_ == 2 && vehicleNodes_.value(n->key_, nullptr) == n)
            vehicleKeys.insert(n->key_);
        anyDirty |= n->dirty_;
    }
    companyNodes_.removeKeys(companyKeys);
    vehicleNodes_.removeKeys(vehicleKeys);
    // Freed nodes are taken out of the dirty list, so FlushChanges never reports a pointer that no
    // longer exists.
    if (anyDirty) {
        const QSet<TGroupNode *> gone(all.begin(), all.end());
        dirtyNodes_.erase(std::remove_if(dirtyNodes_.begin(), dirtyNodes_.end(),
                                         [&](TGroupNode *n) { return gone.contains(n); }),
                          dirtyNodes_.end());
    }
    // Free in any order: the last slot is swapped into the freed one.
    for (TGroupNode *n : all) {
        // Example: with five slots, freeing the node in slot 1 moves slot 4 into slot 1, sets its
        // poolIndex_ to 1 and pops the end. A node already in the last slot is just popped.
        const size_t at = n->poolIndex_;
        const size_t last = pool_.size() - 1;
        if (at != last) {
            std::swap(pool_[at], pool_[last]);
            pool_[at]->poolIndex_ = at;
        }
        pool_.pop_back(); // frees n
    }
}

void VehicleStore::RemoveNode(TGroupNode *node)
{
    if (!node)
        return;
    FlushChanges();
    emit nodeAboutToBeRemoved(node);
    // Detaching first takes the pointer out of its parent's list before the node is freed.
    detach(node);
    destroySubtrees({node});
    emit nodeRemoved();
}

void VehicleStore::sortTreeNoSignal()
{
    // Each sibling list is sorted on its own, level by level, with an explicit stack of lists.
    std::vector<std::vector<TGroupNode *> *> levels{&roots_};
    std::vector<std::pair<QByteArray, TGroupNode *>> keyed;
    while (!levels.empty()) {
        std::vector<TGroupNode *> &v = *levels.back();
        levels.pop_back();
        if (v.size() > 1) {
            keyed.clear();
            keyed.reserve(v.size());
            for (TGroupNode *n : v)
                keyed.emplace_back(GbkSortKey(isVehicle(n) ? n->Data.NodeText : n->Data.CompanyExtra), n);
            std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) {
                const bool va = isVehicle(a.second), vb = isVehicle(b.second);
                // Companies come before vehicles. Ties keep their previous order because the sort
                // is stable.
                if (va != vb)
                    return !va; // companies first
                return a.first < b.first;
            });
            for (size_t i = 0; i < v.size(); ++i)
                v[i] = keyed[i].second;
        }
        // Every list is renumbered, even one that was not sorted, so Row matches the position
        // everywhere.
        renumber(v);
        for (TGroupNode *n : v)
            if (!n->Children.empty())
                levels.push_back(&n->Children);
    }
}

void VehicleStore::SortTree()
{
    FlushChanges();
    emit treeAboutToBeSorted();
    sortTreeNoSignal();
    emit treeSorted();
}

// Post-order walk with an explicit stack: each frame adds one per vehicle child and, when a
// sub-company's frame ends, that sub-company's total. Counts are written and marked only when they
// differ. Example: company A with vehicles v1 and v2 and sub-company B holding v3 gives B 1 and A
// 3, and 3 is returned. A null node or a vehicle gives 0.
int VehicleStore::CountCompanyVehicles(TGroupNode *node)
{
    if (!node || isVehicle(node))
        return 0;
    struct Frame {
        TGroupNode *n;
        size_t next;
        int sum;
    };
    std::vector<Frame> stack{{node, 0, 0}};
    int result = 0;
    while (!stack.empty()) {
        Frame &f = stack.back();
        if (f.next < f.n->Children.size()) {
            TGroupNode *c = f.n->Children[f.next++];
            if (isVehicle(c)) {
                f.sum += 1;
            } else if (!c->Children.empty()) {
                stack.push_back({c, 0, 0}); // f is not used after this
            } else if (c->Data.VehicleCount != 0) {
                // A company left without anything under it counts 0.
                c->Data.VehicleCount = 0;
                MarkNodeChanged(c);
            }
        } else {
            // The total is copied out first because pop_back destroys the frame that f refers to.
            const int sum = f.sum;
            if (f.n->Data.VehicleCount != sum) {
                f.n->Data.VehicleCount = sum;
                MarkNodeChanged(f.n);
            }
            stack.pop_back();
            if (stack.empty())
                result = sum;
            else
                stack.back().sum += sum;
        }
    }
    return result;
}

// ---- field helpers ----------------------------------------------------------

QString VehicleStore::intern(QStringView text)
{
    // Empty texts give a null QString and never enter the table.
    if (text.isEmpty())
        return QString();
    // fromRawData wraps the view's characters for the look-up without copying them; the wrapper
    // only lives during this call.
    const auto it = interned_.constFind(QString::fromRawData(text.data(), text.size()));
    if (it != interned_.cend())
        return *it;
    QString s = text.toString();
    if (interned_.size() < kInternLimit)
        interned_.insert(s);
    return s;
}

void VehicleStore::setText(QString &field, QStringView value)
{
    // Comparing first lets an unchanged field keep its buffer and avoids any allocation.
    if (field != value)
        field = value.toString();
}

void VehicleStore::setInterned(QString &field, QStringView value)
{
    if (field != value)
        field = intern(value);
}

// ---- the server's lines -----------------------------------------------------

VehicleStore::InfoResult VehicleStore::ApplyInfoLine(QStringView payload, const QDateTime &now,
                                                     int onlineMinutes)
{
    // Fields: 0 company id, 1 parent company id, 2 company name, 3 vehicle id, 4 plate, 5 SIM, 6
    // terminal, 7 time, 8 speed, 9 direction, then optional fields up to 25. Fewer than three
    // fields change nothing and return an empty result.
    InfoResult res;
    FieldViews f;
    SplitFields(payload, u',', f);
    if (f.size() < 3)
        return res;

    // 1. The company.
    TGroupNode *company = companyNodes_.value(f[0], nullptr);
    if (!company) {
        TGroupNodeRecord rec;
        rec.IsGroup = 1;
        rec.NodeText = intern(f[2]);
        rec.NodeId = f[0].toString();
        rec.ParentId = f[1].toString();
        rec.CameraCount = 0;
        if (f.size() == 4)
            rec.CompanyExtra = f[3].toString();
        // An unknown parent id puts the company at the top level, where OnLoginEnd can later nest
        // it by ParentId.
        company = AddNode(companyNodes_.value(f[1], nullptr), rec, false);
        RegisterCompany(rec.NodeId, company);
    }
    res.Company = company;
    // A line of at most six fields describes only a company and is complete without a vehicle or a
    // row. Example: "c1,c0,Name,extra" also stores "extra" in CompanyExtra.
    if (f.size() <= 6) {
        res.Complete = true;
        return res;
    }

    // 2. The vehicle's node.
    TGroupNode *vehicle = vehicleNodes_.value(f[3], nullptr);
    if (!vehicle) {
        TGroupNodeRecord rec;
        rec.NodeId = f[3].toString();
        vehicle = AddNode(company, rec, false);
        RegisterVehicle(vehicle->Data.NodeId, vehicle);
    }
    res.Vehicle = vehicle;
    TGroupNodeRecord &nd = vehicle->Data;
    nd.IsGroup = 0;
    setText(nd.NodeText, f[4]);
    setText(nd.NodeId, f[3]);
    // The vehicle's parent is its company.
    nd.ParentId = company->Data.NodeId;
    setText(nd.TerminalId, f[6]);
    nd.CameraCount = 0;
    nd.VoiceInstalled = 0;
    if (f.size() > 21)
        setInterned(nd.InfoText, f[21].trimmed());
    // Cameras (field 11) and voice (field 16), read once for node and row;
    // nullopt when absent, empty or not a whole number.
    const auto intField = [&f](qsizetype i) -> std::optional<int> {
        const QStringView t = field(f, i).trimmed();
        bool ok = false;
        const int v = t.toInt(&ok);
        return ok ? std::optional<int>(v) : std::nullopt;
    };
    const std::optional<int> cameras = intField(11);
    // The node's camera count is taken only when it has info text; the row gets the number either
    // way further down.
    if (!nd.InfoText.isEmpty() && cameras)
        nd.CameraCount = *cameras;
    if (const std::optional<int> voice = intField(16))
        nd.VoiceInstalled = *voice;
    MarkNodeChanged(vehicle);

    // 3. The row.
    int idx = terminalNodes_.value(f[6], -1);
    if (idx < 0)
        idx = AppendRow(nd.TerminalId);
    res.Row = idx;
    RGps &r = *rows_[size_t(idx)];
    MarkRowChanged(idx);

    // 4. The record.
    r.VehicleId = nd.NodeId;
    r.PlateNo = nd.NodeText;
    // When the name matches the company node's, the row shares that node's buffer.
    r.CompanyName = company->Data.NodeText == f[2] ? company->Data.NodeText : intern(f[2]);
    // The state is cleared first, so a line that stops early leaves an empty state; it is set
    // again only when the line reaches its end.
    r.OnlineState.clear();
    r.TerminalId = nd.TerminalId;
    if (f.size() < 8)
        return res; // the line ends before the time
    if (!TimeTextEquals(r.GpsTime, f[7]))
        r.GpsTime = TimeText(f[7]);
    QDateTime gpsTime;
    // An empty time leaves gpsTime invalid and LastUpdate unchanged. An unreadable time stops the
    // line with Complete left false and later fields unchanged.
    if (!r.GpsTime.isEmpty()) {
        gpsTime = ParseDateTimeText(r.GpsTime);
        if (!gpsTime.isValid())
            return res; // the rest of the line is not applied
        r.LastUpdate = gpsTime;
    }
    // Speed is reset to 0 before parsing, so a speed that is not a number leaves the row at 0 and
    // stops the line.
    r.Speed = 0.0;
    if (!field(f, 8).isEmpty()) {
        double v = 0.0;
        if (!ParseNumber(f[8], v))
            return res;
        r.Speed = v;
    }
    if (f.size() > 9)
        setInterned(r.Direction, f[9]);
    if (f.size() > 10)
        setText(r.Mileage, f[10]);
    if (f.size() > 12)
        setText(r.VehiclePhone, f[12]);
    if (f.size() > 13)
        setText(r.Lon, f[13]);
    if (f.size() > 14)
        setText(r.Lat, f[14]);
    if (cameras)
        r.CameraCount = *cameras;
    r.VoiceInstalled = nd.VoiceInstalled;
    if (f.size() > 17)
        setText(r.OwnerName, f[17].trimmed());
    if (f.size() > 18)
        setText(r.OwnerPhone, f[18].trimmed());
    if (f.size() > 19)
        setInterned(r.SpeedLimit, f[19].trimmed());
    if (f.size() > 20)
        setInterned(r.RouteName, f[20].trimmed());
    if (f.size() > 21)
        r.InfoText = nd.InfoText;
    if (f.size() > 23)
        setText(r.VideoNo, f[23].trimmed());
    if (f.size() > 24)
        setInterned(r.InstallDate, f[24].trimmed());
    if (f.size() > 25)
        setText(r.Remark, f[25].trimmed());
    if (f.size() > 15)
        setText(r.DriverInfo, f[15].trimmed());
    setText(r.SimNo, f[5]);

    // 5. Online state, 6. the node's copy.
    r.OnlineState = r.GpsTime.isEmpty() ? statetext::Offline() : OnlineStateAt(gpsTime, now, onlineMinutes);
    nd.Speed = r.Speed;
    nd.NodeTime = r.GpsTime;
    nd.NodeStatus = r.OnlineState;

    res.Complete = true;
    // The quick-search entry is built only for a line applied to its end.
    res.QuickSearchItem = QuickSearchEntry(r);
    return res;
}

// Fields: 0 plate, 1 terminal, 2 time, 3 lon, 4 lat, 5 speed, 6 direction, 7 mileage, 8 ACC, 9
// alarm, 10 extra state, 11 address. Fewer than four fields change nothing. An unknown terminal
// gets a new row holding the plate.
VehicleStore::PositionResult VehicleStore::ApplyPosition(QStringView payload, const QDateTime &now)
{
    PositionResult res;
    FieldViews f;
    SplitFields(payload, u',', f);
    if (f.size() < 4)
        return res;

    int idx = terminalNodes_.value(f[1], -1);
    if (idx < 0) {
        idx = AppendRow(f[1].toString());
        setText(rows_[size_t(idx)]->PlateNo, f[0]);
        res.Created = true;
    }
    res.Row = idx;
    RGps &r = *rows_[size_t(idx)];
    // Shallow copies: the previous position's texts.
    const QString prevLonText = r.Lon;
    const QString prevLatText = r.Lat;
    // LastUpdate is the arrival time in UTC, not the line's GPS time; IsReportStale later measures
    // staleness from it.
    r.LastUpdate = utcOf(now);
    MarkRowChanged(idx);
    // Lines of four to seven fields only refresh LastUpdate and mark the row; Full stays false.
    if (f.size() <= 7)
        return res;
    res.Full = true;

    setText(r.TerminalId, f[1]);
    // An empty time field keeps the previous time.
    if (!f[2].isEmpty() && !TimeTextEquals(r.GpsTime, f[2]))
        r.GpsTime = TimeText(f[2]);
    setText(r.Lon, f[3]);
    setText(r.Lat, f[4]);
    r.Speed = TextToDouble(f[5]);
    setInterned(r.Direction, f[6]);
    setText(r.Mileage, f[7]);
    // A missing alarm field or "0" gives Normal(); the text is compared first so an unchanged one
    // is not assigned again.
    if (f.size() > 9 && f[9] != u"0")
        setInterned(r.AlarmText, f[9]);
    else if (r.AlarmText != statetext::Normal())
        r.AlarmText = statetext::Normal();
    if (f.size() > 8) {
        // ACC "0" and "1" map to the off and on texts; any other value gives an empty text.
        const QString acc = f[8] == u"0" ? statetext::AccOff()
                          : f[8] == u"1" ? statetext::AccOn()
                                         : QString();
        if (f.size() > 10) {
            const QStringView extra = f[10];
            const QString &cur = r.VehicleState;
            // Checks whether the state already reads acc + ";" + extra without building the
            // string. Example: ACC "0" and extra "x" give AccOff() followed by ";x"; an unknown
            // ACC value gives ";x".
            const bool same = cur.size() == acc.size() + 1 + extra.size() && cur.startsWith(acc)
                && cur.at(acc.size()) == u';' && QStringView(cur).mid(acc.size() + 1) == extra;
            if (!same) {
                QString s;
                s.reserve(acc.size() + 1 + extra.size());
                s.append(acc).append(u';').append(extra);
                r.VehicleState = intern(s);
            }
        } else if (r.VehicleState != acc) {
            r.VehicleState = acc;
        }
    }
    if (f.size() > 11) {
        setText(r.Address, f[11]);
        if (!f[11].isEmpty()) {
            // PositionTime follows GpsTime only when the line carries a non-empty address.
            r.PositionTime = r.GpsTime;
            res.AddressFromLine = true;
        }
    }
    // Only the Offline to Online change is reported; a state that is neither, such as an empty
    // one, is kept.
    if (r.OnlineState == statetext::Offline()) {
        r.OnlineState = statetext::Online();
        res.WentOnline = true;
    }
    if (TGroupNode *node = VehicleNodeOfRow(r)) {
        TGroupNodeRecord &nd = node->Data;
        // The node is marked only when one of its copied values differs, so unchanged nodes are
        // not repainted.
        if (nd.NodeTime != r.GpsTime || nd.NodeStatus != r.OnlineState || nd.Speed != r.Speed) {
            nd.NodeTime = r.GpsTime;
            nd.NodeStatus = r.OnlineState;
            nd.Speed = r.Speed;
            MarkNodeChanged(node);
        }
    }

    // Previous and new position, for the address and the map.
    if (!res.Created && prevLonText == r.Lon && prevLatText == r.Lat)
        return res; // not moved
    // A newly created row is measured from (0, 0).
    const double prevLon = res.Created ? 0.0 : TextToDouble(prevLonText);
    const double prevLat = res.Created ? 0.0 : TextToDouble(prevLatText);
    const double newLon = TextToDouble(r.Lon);
    const double newLat = TextToDouble(r.Lat);
    // Example: a shift of 0.0003 degree in longitude and 0.0004 in latitude is about 30 and 40
    // units, so about 50.
    res.Moved = PlaneDistance(prevLon, prevLat, newLon, newLat);
    // Longitude is compared as scaled values and latitude by whole units. Example: latitudes
    // 22.500001 and 22.500004 both give 2250000 and do not count as a change.
    res.PositionChanged = prevLon * 100000.0 != newLon * 100000.0
        || std::trunc(prevLat * 100000.0) != std::trunc(newLat * 100000.0);
    return res;
}

// Fields: 0 terminal, 1 time, 2 lon, 3 lat, 4 fuel, 5 speed, 6 direction, 7 alarm. An unknown
// terminal or fewer than six fields change nothing.
VehicleStore::OilResult VehicleStore::ApplyOilPosition(QStringView payload)
{
    OilResult res;
    FieldViews f;
    SplitFields(payload, u',', f);
    if (f.size() < 4)
        return res;
    const int idx = terminalNodes_.value(f[0], -1);
    if (idx < 0 || f.size() < 6)
        return res;
    res.Row = idx;
    RGps &r = *rows_[size_t(idx)];
    // The fuel line does not repaint the row: the list shows its values with
    // the row's next repaint.
    setText(r.TerminalId, f[0]);
    if (!f[1].isEmpty() && !TimeTextEquals(r.GpsTime, f[1]))
        r.GpsTime = TimeText(f[1]);
    setText(r.Lon, f[2]);
    setText(r.Lat, f[3]);
    setText(r.OilLevel, f[4]);
    r.OnlineState = statetext::Online();
    if (TGroupNode *node = VehicleNodeOfRow(r)) {
        node->Data.NodeTime = r.GpsTime;
        node->Data.NodeStatus = r.OnlineState;
        node->Data.Speed = r.Speed; // the speed before this line
        MarkNodeChanged(node);
    }
    double speed = 0.0;
    // A speed that is not a number stops the line; the row keeps its old speed, direction and
    // alarm.
    if (!ParseNumber(f[5], speed))
        return res;
    r.Speed = speed;
    if (f.size() < 7)
        return res;
    setInterned(r.Direction, f[6]);
    if (f.size() < 8)
        return res;
    setInterned(r.AlarmText, f[7]);
    // Alarm reports whether the line set a non-empty alarm text.
    res.Alarm = !r.AlarmText.isEmpty();
    return res;
}

// Date and time are joined with a blank and parsed. An unknown terminal or an unreadable date
// changes nothing and returns false. LastUpdate gets the parsed time, and the node gets the joined
// text.
bool VehicleStore::ApplyRefresh(QStringView terminalId, QStringView date, QStringView time)
{
    const int idx = RowOfTerminal(terminalId);
    if (idx < 0)
        return false;
    QString text;
    text.reserve(date.size() + 1 + time.size());
    text.append(date).append(u' ').append(time);
    const QDateTime dt = ParseDateTimeText(text);
    if (!dt.isValid())
        return false;
    RGps &r = *rows_[size_t(idx)];
    r.LastUpdate = dt;
    MarkRowChanged(idx);
    if (TGroupNode *node = VehicleNodeOfRow(r)) {
        node->Data.NodeTime = text;
        MarkNodeChanged(node);
    }
    return true;
}

// The steps depend on their order: nodes are nested before sorting so every level is sorted,
// counted after sorting, and pruned after counting. User levels 1 and 2 keep companies without
// vehicles.
void VehicleStore::OnLoginEnd(int userLevel)
{
    FlushChanges();
    emit rowsAboutToBeReset();
    emit treeAboutToBeReset();

    // 1. Nest the top-level nodes under their parents. A parent inside the
    // node's own subtree (ids that form a cycle) leaves the node where it is.
    const std::vector<TGroupNode *> tops = roots_;
    std::vector<TGroupNode *> stay;
    stay.reserve(tops.size());
    for (TGroupNode *n : tops) {
        TGroupNode *target = companyNodes_.value(n->Data.ParentId, nullptr);
        // Only the current top-level nodes are nested. Example: A with parent B and B with parent
        // A puts A under B, then B stays on top because A is now inside B's subtree.
        if (target && target != n && !inSubtreeOf(target, n)) {
            n->Parent = target;
            n->Row = int(target->Children.size());
            target->Children.push_back(n);
        } else {
            stay.push_back(n);
        }
    }
    roots_ = std::move(stay);
    renumber(roots_);

    // 2. Sort the rows and the tree.
    sortRowsByLoginOrder();
    sortTreeNoSignal();

    // 3. Count the vehicles.
    for (TGroupNode *n : roots_)
        CountCompanyVehicles(n);

    // 4. Drop the companies without vehicles, with everything under them.
    if (userLevel != 1 && userLevel != 2) {
        std::vector<TGroupNode *> drop;
        // Depth-first from the roots. An empty company is collected and not descended into, so
        // only the topmost empty companies are listed and their subtrees go with them.
        std::vector<TGroupNode *> stack(roots_.rbegin(), roots_.rend());
        while (!stack.empty()) {
            TGroupNode *n = stack.back();
            stack.pop_back();
            if (!isVehicle(n) && n->Data.VehicleCount < 1) {
                drop.push_back(n);
                continue;
            }
            stack.insert(stack.end(), n->Children.rbegin(), n->Children.rend());
        }
        if (!drop.empty()) {
            QSet<TGroupNode *> dropped(drop.begin(), drop.end());
            auto prune = [&](std::vector<TGroupNode *> &v) {
                v.erase(std::remove_if(v.begin(), v.end(), [&](TGroupNode *c) { return dropped.contains(c); }),
                        v.end());
                renumber(v);
            };
            // Each affected sibling list is pruned once; a null parent stands for the top level.
            QSet<TGroupNode *> parents;
            for (TGroupNode *n : drop)
                parents.insert(n->Parent);
            for (TGroupNode *p : parents)
                prune(p ? p->Children : roots_);
            // The rows of dropped vehicles stay; VehicleNodeOfRow returns null for them once their
            // index entries are gone.
            destroySubtrees(drop);
        }
    }

    // Marks made during the reload are dropped because the reset signals make views read
    // everything again.
    dropPendingChanges();
    emit rowsReset();
    emit treeReset();

    // The changes made while the list was reloaded go over it now.
    reloading_ = false;
    const std::vector<std::function<void()>> waiting = std::exchange(afterReload_, {});
    for (const auto &change : waiting)
        change();
}

// ---- online rules -----------------------------------------------------------

bool VehicleStore::ApplyOnlineRule(int row, const QDateTime &now, int onlineMinutes)
{
    RGps *r = Row(row);
    // Only a row not yet Offline can change, and only toward Offline. LastUpdate and now are
    // compared in UTC.
    if (!r || r->OnlineState == statetext::Offline() || !IsReportStale(r->LastUpdate, utcOf(now), onlineMinutes))
        return false;
    r->OnlineState = statetext::Offline();
    MarkRowChanged(row);
    return true;
}

int VehicleStore::ApplyOnlineRuleToAll(const QDateTime &now, int onlineMinutes)
{
    int changed = 0;
    // Returns how many rows turned Offline in this pass.
    for (int i = 0; i < RowCount(); ++i)
        changed += ApplyOnlineRule(i, now, onlineMinutes) ? 1 : 0;
    return changed;
}

bool VehicleStore::ApplyNodeOnlineRule(TGroupNode *node, const QDateTime &now, int onlineMinutes)
{
    if (!node)
        return false;
    // Example: an empty NodeTime turns Online into Offline and marks the node; an unreadable time
    // keeps the state and returns false.
    const QString s = NodeStatusAt(node->Data.NodeStatus, node->Data.NodeTime, now, onlineMinutes);
    if (s == node->Data.NodeStatus)
        return false;
    node->Data.NodeStatus = s;
    MarkNodeChanged(node);
    return true;
}

// These overloads use the current time and the global online limit.
bool VehicleStore::ApplyOnlineRule(int row) { return ApplyOnlineRule(row, svc::now(), g::OnlineMinutes); }

int VehicleStore::ApplyOnlineRuleToAll() { return ApplyOnlineRuleToAll(svc::now(), g::OnlineMinutes); }

// ---- changes ----------------------------------------------------------------

const QDateTime &VehicleStore::utcOf(const QDateTime &t) const
{
    // Returns t itself when it is UTC or invalid; otherwise a reference to the cache, which stays
    // valid until the next call with a different time.
    if (t.timeSpec() == Qt::UTC || !t.isValid())
        return t;
    // Two local times of the same offset compare without a time-zone look-up.
    if (!utc_.isValid() || utcFrom_.timeSpec() != t.timeSpec() || !(utcFrom_ == t)) {
        utcFrom_ = t;
        utc_ = t.toUTC();
    }
    return utc_;
}

void VehicleStore::MarkRowChanged(int row)
{
    // Out-of-range rows are ignored, and the flag keeps a row from being listed twice in one
    // batch.
    if (row < 0 || size_t(row) >= rowDirty_.size() || rowDirty_[size_t(row)])
        return;
    rowDirty_[size_t(row)] = 1;
    dirtyRows_.push_back(row);
}

void VehicleStore::MarkNodeChanged(TGroupNode *node)
{
    if (!node || node->dirty_)
        return;
    node->dirty_ = true;
    dirtyNodes_.push_back(node);
}

void VehicleStore::dropPendingChanges()
{
    // Clears the flags without emitting anything; entries past the current row count are skipped.
    for (int r : dirtyRows_)
        if (size_t(r) < rowDirty_.size())
            rowDirty_[size_t(r)] = 0;
    dirtyRows_.clear();
    for (TGroupNode *n : dirtyNodes_)
        n->dirty_ = false;
    dirtyNodes_.clear();
}

void VehicleStore::FlushChanges()
{
    if (!dirtyRows_.empty()) {
        // Rows are reported in ascending order; nodes keep the order in which they were marked.
        std::sort(dirtyRows_.begin(), dirtyRows_.end());
        QList<int> rows(dirtyRows_.begin(), dirtyRows_.end());
        // Flags and lists are cleared before the emit, so anything marked by a slot starts a new
        // batch.
        for (int r : dirtyRows_)
            rowDirty_[size_t(r)] = 0;
        dirtyRows_.clear();
        emit rowsChanged(rows);
    }
    if (!dirtyNodes_.empty()) {
        QList<TGroupNode *> nodes(dirtyNodes_.begin(), dirtyNodes_.end());
        for (TGroupNode *n : dirtyNodes_)
            n->dirty_ = false;
        dirtyNodes_.clear();
        emit nodesChanged(nodes);
    }
}

void VehicleStore::BeginReload()
{
    // Everything is emptied with reset signals, then work passed to WhenLoaded is queued until
    // OnLoginEnd.
    clearContents();
    reloading_ = true;
}

void VehicleStore::WhenLoaded(std::function<void()> change)
{
    if (reloading_)
        afterReload_.push_back(std::move(change));
    else
        change();
}

void VehicleStore::Clear()
{
    // Unlike BeginReload, it also discards queued work and leaves reload mode.
    reloading_ = false;
    afterReload_.clear();
    clearContents();
}

void VehicleStore::clearContents()
{
    // Pending marks go first, while the dirty nodes and rows they name still exist.
    dropPendingChanges();
    emit rowsAboutToBeReset();
    emit treeAboutToBeReset();
    terminalNodes_.clear();
    companyNodes_.clear();
    vehicleNodes_.clear();
    roots_.clear();
    rows_.clear();
    rows_.shrink_to_fit();
    rowDirty_.clear();
    rowDirty_.shrink_to_fit();
    pool_.clear(); // nodes are owned flat, so this never recurses
    pool_.shrink_to_fit();
    // The intern table is emptied with the rows, so texts from the old fleet are not kept.
    interned_.clear();
    emit rowsReset();
    emit treeReset();
}

QString QuickSearchEntry(const RGps &r)
{
    // Builds "plate,SIM,terminal", for example "A123,139,T9".
    return r.PlateNo + u',' + r.SimNo + u',' + r.TerminalId;
}

QString QuickSearchEntryTerminal(const QString &entry)
{
    // Takes the last comma-separated section, so "A123,139,T9" gives "T9" even when the plate
    // holds commas.
    return entry.section(QLatin1Char(','), -1);
}
