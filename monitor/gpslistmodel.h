#pragma once
// The vehicle list: a table model over the rows of a VehicleStore, the
// decisions of its painting, its sort order, its filters and its quick
// search.
//
// The model shows the store's rows in the store's order, minus the rows
// hidden by the filters (a hidden flag per row, set only when a filter is
// chosen; rows added later are shown). Column 11 is the row's place among
// the shown rows, counted from 1.

#include <QAbstractTableModel>
#include <QColor>
#include <QSet>
#include <QStyledItemDelegate>

#include <functional>
#include <utility>
#include <vector>

#include "connection/rgps.h"

class VehicleStore;

namespace gpslist {

inline constexpr int RowNumberColumn = 11;

enum class SortKey { Text, Integer, Number, Mileage, None };
SortKey SortKeyOf(int column);

// The text a cell shows. Column 11 gives an empty text here (the model
// fills in the row number).
QString CellText(const RGps &row, int column);

// "无效" or "离线".
bool IsOfflineState(const QString &state);

// Order of two rows by a column, ascending: <0, 0 or >0. A strict weak
// order for every column: texts by GbkSortKey, numbers by value (a speed
// that is not a number sorts first), mileage texts that are empty or not a
// number sort before every number and tie among themselves; columns
// without a sort key tie.
int CompareRows(const RGps &a, const RGps &b, int column);

// Painting decisions.
inline QColor OfflineDotColour() { return QColor(0xA6, 0xCA, 0xF0); }
// The list's grid lines (the classic button face colour).
inline QColor GridLineColour() { return QColor(0xD4, 0xD0, 0xC8); }
// Background of a cell: `stripe` for the second, fourth ... row from the top
// of the visible area, `base` for the focused row and the others.
QColor CellBackground(bool focusedRow, int visibleRow, const QColor &base, const QColor &stripe);
// Text colour: the complement of the brush in the focused cell, red in the
// rest of the focused row and in offline rows, `normal` otherwise.
QColor CellTextColour(const RGps &row, bool focusedRow, bool focusedCell, const QColor &brush,
                      const QColor &normal);
// Fill of the status dot of column 11: light blue when offline, yellow for
// an alarm, otherwise the cell's own brush.
QColor StatusDotBrush(const RGps &row, const QColor &cellBrush);
// Outline of the status dot: red in the focused row.
QColor StatusDotPen(bool focusedRow, const QColor &normal);

// Filters: whether a row is hidden by the company filter (text of the box,
// "全部" for all) and the state filter (0 online, 1 offline, 2 all).
bool HiddenByFilters(const RGps &row, const QString &company, int stateIndex);

// The search text of the quick search: trimmed, cut at the first comma.
QString SearchText(const QString &boxText);
// Store row of the next row after `focusedRow` (wrapping, the focused row
// last) whose plate, terminal id or SIM number holds the search text; -1
// when none or the text is empty.
int FindRow(const VehicleStore &store, int focusedRow, const QString &boxText);

} // namespace gpslist

class GpsListModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit GpsListModel(VehicleStore *store, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    VehicleStore *store() const { return store_; }
    // Store row of a model row (-1 when out of range) and the reverse (-1
    // when hidden or out of range).
    int storeRow(int modelRow) const;
    int modelRow(int storeRow) const;
    PGps rowAt(const QModelIndex &index) const;
    QModelIndex indexOfStoreRow(int storeRow, int column = 0) const;

    bool isHidden(const RGps *row) const { return hidden_.contains(row); }
    // Sets every row's hidden flag by `hide` (called once per row, in order).
    void setHiddenBy(const std::function<bool(const RGps &)> &hide);
    void setHidden(int storeRow, bool hidden);

    // Sorts the store's rows by a column (stable; ties keep their order).
    // Persistent indexes (selection, focus) follow their rows.
    void sortBy(int column, Qt::SortOrder order);

    // The model rows a view shows at the moment, first and last (first -1:
    // none). When set, a batch of changed rows is reported as one
    // dataChanged over the changed rows inside that window only; rows
    // outside it are read afresh when they are scrolled into view. Without
    // it every batch is reported over the whole span of its rows.
    using NoticeWindow = std::function<std::pair<int, int>()>;
    void setNoticeWindow(NoticeWindow window) { noticeWindow_ = std::move(window); }

private:
    void rebuildMap();
    void onRowsChanged(const QList<int> &rows);

    VehicleStore *store_;
    std::vector<int> visible_;  // model row -> store row
    std::vector<int> modelRow_; // store row -> model row, -1 when hidden
    QSet<const RGps *> hidden_;
    bool sorting_ = false;
    int pendingRemoval_ = -1;
    NoticeWindow noticeWindow_;
};

// Paints the stripes, the colours of the focused row, the status dot and
// the grid lines (right and bottom edge of every cell); rows are 20 pixels
// high. The focused row is the view's current index.
class GpsListDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
