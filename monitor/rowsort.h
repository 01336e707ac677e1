#pragma once
// Sorting shared by the lists: the header-click rule and a stable reorder of
// a model's rows that keeps its persistent indexes (selection, current row)
// on the rows they pointed at.

#include <QAbstractTableModel>
#include <QHash>
#include <QModelIndexList>

#include <algorithm>
#include <vector>

// The header-click rule of the lists: a click on the sort column reverses
// the direction (descending becomes ascending, anything else descending); a
// click on another column makes it the sort column and keeps the direction.
struct HeaderSortState {
    int column = -1;
    Qt::SortOrder order = Qt::AscendingOrder;

    void click(int clicked)
    {
        if (clicked == column)
            order = order == Qt::DescendingOrder ? Qt::AscendingOrder : Qt::DescendingOrder;
        else
            column = clicked;
    }
};

// A table model whose rows live in a vector of owning pointers and can be
// reordered in place.
class ReorderableTableModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

protected:
    // Sorts `rows` stably by `compare` (negative, 0, positive), in `order`,
    // and moves the persistent indexes with their rows.
    template <class Ptr, class Compare>
    void reorderRows(std::vector<Ptr> &rows, Compare compare, Qt::SortOrder order)
    {
        Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        const QModelIndexList before = persistentIndexList();
        std::vector<const void *> held;
        held.reserve(size_t(before.size()));
        for (const QModelIndex &i : before)
            held.push_back(rows[size_t(i.row())].get());
        std::stable_sort(rows.begin(), rows.end(), [&](const Ptr &a, const Ptr &b) {
            const int c = compare(*a, *b);
            return order == Qt::AscendingOrder ? c < 0 : c > 0;
        });
        if (!before.isEmpty()) {
            QHash<const void *, int> place;
            for (size_t j = 0; j < rows.size(); ++j)
                place.insert(rows[j].get(), int(j));
            QModelIndexList after;
            for (qsizetype k = 0; k < before.size(); ++k)
                after << index(place.value(held[size_t(k)]), before[k].column());
            changePersistentIndexList(before, after);
        }
        Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    }
};
