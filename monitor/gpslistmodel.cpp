/*
 * Turns vehicle rows of a VehicleStore into a Qt table. The free functions in gpslist decide cell
 * text, sort order, colours, filters and quick search without touching the model. GpsListModel
 * keeps a two-way map between model rows and store rows and excludes hidden rows. It follows the
 * store's append, remove, reset and change signals, sending the matching begin/end notices in the
 * order Qt requires. Sorting reorders the store itself and moves persistent indexes with their
 * rows. GpsListDelegate reads the view's current index and paints each cell with those gpslist
 * decisions.
 */
#include "monitor/gpslistmodel.h"

#include "connection/servertext.h"
#include "connection/vehiclestore.h"
#include "monitor/gpscolumns.h"
#include "widgets/rowsort.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <cmath>
#include <limits>
#include <tuple>
#include <numeric>

namespace gpslist {

SortKey SortKeyOf(int column)
{
    // Column 8 is the camera count, 9 the speed and 12 the mileage text; the row number and the
    // columns listed as None are never sorted.
    switch (column) {
    case 8:
        return SortKey::Integer;
    case 9:
        return SortKey::Number;
    case 12:
        return SortKey::Mileage;
    case 11: case 17: case 18: case 19: case 24: case 25: case 26:
        return SortKey::None;
    default:
        // Every other column in 0..26 sorts as text; anything outside that range gets None.
        return column >= 0 && column < GpsColumnCount ? SortKey::Text : SortKey::None;
    }
}

QString CellText(const RGps &r, int column)
{
    switch (column) {
    case 0: return r.PlateNo;
    case 1: return r.GpsTime;
    case 2: return r.OnlineState;
    // An empty alarm shows "正常" and an empty address shows a prompt, but sorting uses the empty
    // raw field through sortText.
    case 3: return r.AlarmText.isEmpty() ? QStringLiteral("正常") : r.AlarmText;
    case 4: return r.VehicleState;
    case 5: return r.Address.isEmpty() ? QStringLiteral("点击获取最新位置") : r.Address;
    case 6: return r.CompanyName;
    case 7: return r.VehiclePhone;
    case 8: return QString::number(r.CameraCount);
    case 9: return QString::asprintf("%.2f", r.Speed);
    case 10: return r.Direction;
    case 12: return r.Mileage;
    case 13: return r.SimNo;
    case 14: return r.TerminalId;
    case 15: return r.OwnerName;
    case 16: return r.OwnerPhone;
    case 17: return r.Lon;
    case 18: return r.Lat;
    case 19: return r.QueryPassword;
    case 20: return r.SpeedLimit;
    case 21: return r.RouteName;
    case 22: return r.DriverInfo;
    case 23: return r.InstallDate;
    case 24: return r.VideoNo;
    case 25: return r.OilLevel;
    case 26: return r.Remark;
    default: return {};
    }
}

// The text a column sorts by (the raw field, not the shown text).
static const QString &sortText(const RGps &r, int column)
{
    static const QString empty;
    switch (column) {
    case 0: return r.PlateNo;
    case 1: return r.GpsTime;
    case 2: return r.OnlineState;
    case 3: return r.AlarmText;
    case 4: return r.VehicleState;
    case 5: return r.Address;
    case 6: return r.CompanyName;
    case 7: return r.VehiclePhone;
    case 10: return r.Direction;
    case 12: return r.Mileage;
    case 13: return r.SimNo;
    case 14: return r.TerminalId;
    case 15: return r.OwnerName;
    case 16: return r.OwnerPhone;
    case 20: return r.SpeedLimit;
    case 21: return r.RouteName;
    case 22: return r.DriverInfo;
    case 23: return r.InstallDate;
    default: return empty;
    }
}

bool IsOfflineState(const QString &state)
{
    return state == statetext::Invalid() || state == statetext::Offline();
}

// Numbers in one order: NaN (not a number) first, then by value.
static int compareNumbers(double a, double b)
{
    // NaN ties with NaN and comes before every number, so sorting stays a strict weak order even
    // with unreadable values.
    const bool na = std::isnan(a), nb = std::isnan(b);
    if (na || nb)
        return na == nb ? 0 : (na ? -1 : 1);
    return a < b ? -1 : (a > b ? 1 : 0);
}

static double mileageValue(const QString &text)
{
    // Plain decimals ("-12.5") are read directly; anything else by
    // QString::toDouble.
    const QStringView t = QStringView(text).trimmed();
    char buf[32];
    if (t.size() > 0 && t.size() < qsizetype(sizeof buf)) {
        bool plain = true, dot = false;
        for (qsizetype i = 0; i < t.size() && plain; ++i) {
            const char16_t c = t[i].unicode();
            if (c >= '0' && c <= '9')
                ;
            else if (c == '.' && !dot)
                dot = true;
            else if (c == '-' && i == 0)
                ;
            else
                plain = false;
            // Copies one UTF-16 unit per character; the copy is used only when every character was
            // a digit, one dot or a leading minus, all ASCII.
            buf[i] = char(c);
        }
        double v = 0;
        if (plain) {
            const auto r = std::from_chars(buf, buf + t.size(), v);
            if (r.ec == std::errc() && r.ptr == buf + t.size())
                return v;
        }
    }
    bool ok = false;
    const double v = t.toDouble(&ok);
    // An empty text, "1.2.3" or "12km" ends here as NaN, so such mileages sort before every
    // number.
    return ok ? v : std::nan("");
}

int CompareRows(const RGps &a, const RGps &b, int column)
{
    switch (SortKeyOf(column)) {
    case SortKey::Text:
        return CompareTextGbk(sortText(a, column), sortText(b, column));
    case SortKey::Integer:
        // Compared directly rather than subtracted, so no integer overflow can occur.
        return a.CameraCount < b.CameraCount ? -1 : (a.CameraCount > b.CameraCount ? 1 : 0);
    case SortKey::Number:
        return compareNumbers(a.Speed, b.Speed);
    case SortKey::Mileage:
        return compareNumbers(mileageValue(a.Mileage), mileageValue(b.Mileage));
    case SortKey::None:
        return 0;
    }
    return 0;
}

QColor CellBackground(bool focusedRow, int visibleRow, const QColor &base, const QColor &stripe)
{
    if (focusedRow)
        return base;
    // Counted from the top of the painted area. With 20-pixel rows, rows 1, 3, 5 ... from the top
    // get the stripe colour.
    return (visibleRow % 2) == 1 ? stripe : base;
}

QColor CellTextColour(const RGps &row, bool focusedRow, bool focusedCell, const QColor &brush,
                      const QColor &normal)
{
    if (focusedRow && focusedCell)
        return QColor::fromRgb(~brush.rgb() & 0xFFFFFF);
    if (focusedRow || IsOfflineState(row.OnlineState))
        return QColor(Qt::red);
    return normal;
}

QColor StatusDotBrush(const RGps &row, const QColor &cellBrush)
{
    if (IsOfflineState(row.OnlineState))
        return OfflineDotColour();
    if (!row.AlarmText.isEmpty() && row.AlarmText != statetext::Normal())
        return QColor(Qt::yellow);
    return cellBrush;
}

QColor StatusDotPen(bool focusedRow, const QColor &normal)
{
    return focusedRow ? QColor(Qt::red) : normal;
}

bool HiddenByFilters(const RGps &row, const QString &company, int stateIndex)
{
    // The company filter applies first; a mismatch hides the row whatever the state index.
    if (company != QStringLiteral("全部") && company != row.CompanyName)
        return true;
    if (stateIndex == 2)
        return false;
    // Only the exact offline text counts here, so an "无效" row shows under index 0, not under 1.
    // Example: index 1 shows only offline rows.
    if (row.OnlineState == statetext::Offline())
        return stateIndex != 1;
    return stateIndex != 0;
}

QString SearchText(const QString &boxText)
{
    QString t = boxText.trimmed();
    const qsizetype comma = t.indexOf(QLatin1Char(','));
    // Example: " AB12 ,note" becomes "AB12".
    if (comma >= 0)
        t.truncate(comma);
    return t.trimmed();
}

int FindRow(const VehicleStore &store, int focusedRow, const QString &boxText)
{
    const QString text = SearchText(boxText);
    const int n = store.RowCount();
    if (text.isEmpty() || n == 0)
        return -1;
    // The search begins after the focused row; from the last row, or with no focus, it starts at
    // 0. Example: n=5, focusedRow=2 checks rows 3, 4, 0, 1, 2.
    const int start = (focusedRow < 0 || focusedRow >= n - 1) ? 0 : focusedRow + 1;
    for (int k = 0; k < n; ++k) {
        const int i = (start + k) % n;
        const RGps *r = store.Row(i);
        // Substring matches in any of the three fields count; a null row is skipped.
        if (r && (r->PlateNo.contains(text) || r->TerminalId.contains(text) || r->SimNo.contains(text)))
            return i;
    }
    return -1;
}

} // namespace gpslist

// ---- GpsListModel -------------------------------------------------------------

GpsListModel::GpsListModel(VehicleStore *store, QObject *parent) : QAbstractTableModel(parent), store_(store)
{
    // Fills both maps before any view asks for rows.
    rebuildMap();
    connect(store_, &VehicleStore::rowAboutToBeAppended, this, [this](int) {
        const int r = int(visible_.size());
        // New store rows are appended at the end and start shown, so the new model row is the
        // current visible count.
        beginInsertRows({}, r, r);
    });
    connect(store_, &VehicleStore::rowAppended, this, [this](int index) {
        // Grows the reverse map before writing the new row's entry.
        modelRow_.resize(size_t(store_->RowCount()), -1);
        modelRow_[size_t(index)] = int(visible_.size());
        visible_.push_back(index);
        endInsertRows();
    });
    connect(store_, &VehicleStore::rowAboutToBeRemoved, this, [this](int index) {
        // Drops the row's pointer from the hidden set before the store lets go of it.
        hidden_.remove(store_->Row(index));
        pendingRemoval_ = modelRow(index);
        // A hidden row has no model row, so no remove notice is sent for it.
        if (pendingRemoval_ >= 0)
            beginRemoveRows({}, pendingRemoval_, pendingRemoval_);
    });
    connect(store_, &VehicleStore::rowRemoved, this, [this](int) {
        // Store rows after the removed one have moved down, so both maps are rebuilt before
        // endRemoveRows.
        rebuildMap();
        if (pendingRemoval_ >= 0)
            endRemoveRows();
        pendingRemoval_ = -1;
    });
    connect(store_, &VehicleStore::rowsAboutToBeReset, this, [this] {
        // During sortBy the store's reset is reported as a layout change instead, so persistent
        // indexes survive.
        if (!sorting_)
            beginResetModel();
    });
    connect(store_, &VehicleStore::rowsReset, this, [this] {
        if (sorting_)
            return;
        if (store_->RowCount() == 0) {
            hidden_.clear();
        } else if (!hidden_.isEmpty()) {
            // Keeps only the hidden pointers that still belong to a row in the store.
            QSet<const RGps *> still;
            for (int i = 0; i < store_->RowCount(); ++i)
                if (hidden_.contains(store_->Row(i)))
                    still.insert(store_->Row(i));
            hidden_ = std::move(still);
        }
        rebuildMap();
        endResetModel();
    });
    connect(store_, &VehicleStore::rowsChanged, this, &GpsListModel::onRowsChanged);
}

void GpsListModel::rebuildMap()
{
    // visible_ and modelRow_ are inverses: visible_[modelRow_[s]] == s for every shown store row
    // s.
    const int n = store_->RowCount();
    visible_.clear();
    visible_.reserve(size_t(n));
    modelRow_.assign(size_t(n), -1);
    for (int i = 0; i < n; ++i) {
        // The set lookup is skipped when nothing is hidden.
        if (!hidden_.isEmpty() && hidden_.contains(store_->Row(i)))
            continue;
        modelRow_[size_t(i)] = int(visible_.size());
        visible_.push_back(i);
    }
}

void GpsListModel::onRowsChanged(const QList<int> &rows)
{
    // One notice per batch: over the span of the changed rows, or, when a
    // view tells which rows it shows, over the changed rows among those.
    // A view spends time on every row of a notice's span (finding each
    // row's rectangle), so a batch spread over a large list must not be
    // reported as a span of the whole list.
    int wlo = 0, whi = std::numeric_limits<int>::max();
    if (noticeWindow_) {
        std::tie(wlo, whi) = noticeWindow_();
        // A window whose first row is negative, or whose last row comes before the first, means
        // nothing is on screen, so no notice goes out.
        if (wlo < 0 || whi < wlo)
            return;
    }
    int lo = -1, hi = -1;
    for (int r : rows) {
        const int m = modelRow(r);
        // Hidden rows map to -1 and always fall below wlo, which is at least 0. Example: changed
        // rows at model rows 3, 40 and 900 with a window of 30..60 yield one notice for row 40
        // only.
        if (m < wlo || m > whi)
            continue;
        lo = lo < 0 ? m : std::min(lo, m);
        hi = std::max(hi, m);
    }
    if (lo >= 0)
        Q_EMIT dataChanged(index(lo, 0), index(hi, GpsColumnCount - 1));
}

int GpsListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(visible_.size());
}

int GpsListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : GpsColumnCount;
}

int GpsListModel::storeRow(int m) const
{
    // Both lookups return -1 for any out-of-range input, including negatives.
    return m >= 0 && size_t(m) < visible_.size() ? visible_[size_t(m)] : -1;
}

int GpsListModel::modelRow(int s) const
{
    return s >= 0 && size_t(s) < modelRow_.size() ? modelRow_[size_t(s)] : -1;
}

PGps GpsListModel::rowAt(const QModelIndex &index) const
{
    return index.isValid() ? store_->Row(storeRow(index.row())) : nullptr;
}

QModelIndex GpsListModel::indexOfStoreRow(int s, int column) const
{
    const int m = modelRow(s);
    return m >= 0 ? index(m, column) : QModelIndex();
}

QVariant GpsListModel::data(const QModelIndex &index, int role) const
{
    const RGps *r = rowAt(index);
    if (!r)
        return {};
    const int c = index.column();
    switch (role) {
    case Qt::DisplayRole:
        // The row-number column shows the model row plus 1, so numbers follow the shown rows, not
        // the store's.
        return c == gpslist::RowNumberColumn ? QString::number(index.row() + 1) : gpslist::CellText(*r, c);
    case Qt::TextAlignmentRole:
        // A valid index from this model always has a column in 0..26.
        return int(gpsColumns()[size_t(c)].centred ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant GpsListModel::headerData(int section, Qt::Orientation o, int role) const
{
    return GpsColumnHeaderData(section, o, role);
}

void GpsListModel::setHiddenBy(const std::function<bool(const RGps &)> &hide)
{
    // A full reset, because any number of rows may appear or vanish at once.
    beginResetModel();
    hidden_.clear();
    for (int i = 0; i < store_->RowCount(); ++i)
        if (hide(*store_->Row(i)))
            hidden_.insert(store_->Row(i));
    rebuildMap();
    endResetModel();
}

void GpsListModel::setHidden(int s, bool hide)
{
    const RGps *r = store_->Row(s);
    // Nothing happens for an unknown row or when its flag already has the requested value.
    if (!r || hidden_.contains(r) == hide)
        return;
    // Rows before it keep their model rows; one row comes or goes.
    if (hide) {
        // The model row is taken before the row leaves the map.
        const int m = modelRow(s);
        beginRemoveRows({}, m, m);
        hidden_.insert(r);
        rebuildMap();
        endRemoveRows();
    } else {
        int m = 0;
        // The row's new place is the count of shown store rows before it. Example: rows 0 and 2
        // shown, row 1 hidden; showing row 3 puts it at model row 2.
        for (int i = 0; i < s; ++i)
            m += modelRow(i) >= 0 ? 1 : 0;
        beginInsertRows({}, m, m);
        hidden_.remove(r);
        rebuildMap();
        endInsertRows();
    }
}


void GpsListModel::sortBy(int column, Qt::SortOrder order)
{
    const gpslist::SortKey kind = gpslist::SortKeyOf(column);
    if (kind == gpslist::SortKey::None)
        return;
    // Called before reading the rows' keys and reordering them.
    store_->FlushChanges();
    const int n = store_->RowCount();
    std::vector<int> idx(static_cast<size_t>(n));
    std::iota(idx.begin(), idx.end(), 0);

    if (kind == gpslist::SortKey::Text) {
        // Every row's key is made once.
        TextSortKeys keys(n);
        for (int i = 0; i < n; ++i)
            keys.add(gpslist::sortText(*store_->Row(i), column));
        // idx lists old store rows in their new order, ascending or descending as asked.
        idx = keys.order(order);
    } else {
        // Numbers are read once per row (NaN for a mileage that is not a
        // number, which sorts first).
        std::vector<double> nums(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            const RGps &r = *store_->Row(i);
            nums[size_t(i)] = kind == gpslist::SortKey::Integer ? double(r.CameraCount)
                              : kind == gpslist::SortKey::Number ? r.Speed
                                                                 : gpslist::mileageValue(r.Mileage);
        }
        auto less = [&](int a, int b) { return gpslist::compareNumbers(nums[size_t(a)], nums[size_t(b)]) < 0; };
        if (order == Qt::AscendingOrder)
            std::stable_sort(idx.begin(), idx.end(), less);
        else
            std::stable_sort(idx.begin(), idx.end(), [&](int a, int b) { return less(b, a); });
    }

    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Persistent indexes are turned into store rows before the store changes order.
    const QModelIndexList before = persistentIndexList();
    std::vector<int> storeRowsBefore;
    storeRowsBefore.reserve(size_t(before.size()));
    for (const QModelIndex &i : before)
        storeRowsBefore.push_back(storeRow(i.row()));
    // Set around ReorderRows so its reset signals are ignored by the handlers above.
    sorting_ = true;
    store_->ReorderRows(idx);
    sorting_ = false;
    // Recomputes both maps in the new store order; the hidden set is looked up by row pointer.
    rebuildMap();
    std::vector<int> newOfOld(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        newOfOld[size_t(idx[size_t(i)])] = i;
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i) {
        const int old = storeRowsBefore[size_t(i)];
        // Each index goes to its row's new model row in the same column; an index that had no
        // store row becomes invalid.
        after.append(old >= 0 ? indexOfStoreRow(newOfOld[size_t(old)], before[i].column()) : QModelIndex());
    }
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// ---- GpsListDelegate -------------------------------------------------------------

void GpsListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const GpsListModel *>(index.model());
    const RGps *row = model ? model->rowAt(index) : nullptr;
    // Cells from another model, or without a row, get the default painting.
    if (!row) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
    const QModelIndex current = view ? view->currentIndex() : QModelIndex();
    const bool focusedRow = current.isValid() && current.row() == index.row();
    const bool focusedCell = focusedRow && current.column() == index.column();
    // Keeps the stripe calculation from dividing by zero when a cell has no height.
    const int h = std::max(1, option.rect.height());
    const int visibleRow = option.rect.top() / h;

    const QPalette &pal = option.palette;
    const QColor brush = gpslist::CellBackground(focusedRow, visibleRow, pal.color(QPalette::Base),
                                                 pal.color(QPalette::ToolTipBase));
    const QColor textColour = gpslist::CellTextColour(*row, focusedRow, focusedCell, brush, pal.color(QPalette::Text));

    painter->fillRect(option.rect, brush);
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // Selection and focus states are cleared so the style paints no highlight of its own over
    // these colours.
    opt.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
    opt.backgroundBrush = brush;
    opt.palette.setColor(QPalette::Text, textColour);
    opt.palette.setColor(QPalette::HighlightedText, textColour);
    const QWidget *w = option.widget;
    QStyle *style = w ? w->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, w);

    if (index.column() == gpslist::RowNumberColumn) {
        const QRect r = option.rect;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setPen(gpslist::StatusDotPen(focusedRow, pal.color(QPalette::Text)));
        painter->setBrush(gpslist::StatusDotBrush(*row, brush));
        // The status dot sits 2 pixels from the right edge and spans rows 5 to 15 of a 20-pixel
        // cell, which centres it vertically.
        painter->drawEllipse(QRect(QPoint(r.right() - 12, r.top() + 5), QPoint(r.right() - 2, r.top() + 15)));
        painter->restore();
    }

    // Grid lines: each cell draws its right and bottom edge.
    painter->save();
    painter->setPen(gpslist::GridLineColour());
    const QRect r = option.rect;
    // Only the right and bottom edges are drawn; each neighbour's edge closes the grid.
    painter->drawLine(r.topRight(), r.bottomRight());
    painter->drawLine(r.bottomLeft(), r.bottomRight());
    painter->restore();
}

QSize GpsListDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    // Every row has the same fixed height, whatever the content needs.
    s.setHeight(GpsRowHeight);
    return s;
}
