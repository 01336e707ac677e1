#pragma once
// Sorting shared by the lists: the header-click rule, the text order of many
// rows with each row's key made once, and a stable reorder of a model's rows
// that keeps its persistent indexes (selection, current row) on the rows
// they pointed at.

#include <QAbstractTableModel>
#include <QByteArray>
#include <QModelIndexList>
#include <QString>

#include <algorithm>
#include <memory>
#include <numeric>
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

// The list text order (CompareTextGbk: GBK bytes, ASCII letters folded) of
// many rows: each row's text is added once and its key written into one
// buffer, so no text is converted at a comparison.
class TextSortKeys {
public:
    explicit TextSortKeys(qsizetype expectedRows = 0);
    ~TextSortKeys();
    TextSortKeys(const TextSortKeys &) = delete;
    TextSortKeys &operator=(const TextSortKeys &) = delete;

    // The next row's text.
    void add(const QString &text);
    int size() const { return int(keys_.size()); }
    // The stable order of the rows added (ties keep their order in either
    // direction): element i is the row that goes to place i.
    std::vector<int> order(Qt::SortOrder order) const;

private:
    struct Key {
        quint64 prefix; // the first eight bytes, big end first
        quint32 offset;
        quint32 length;
    };
    class Maker;
    std::unique_ptr<Maker> maker_;
    QByteArray arena_;
    std::vector<Key> keys_;
};

// A model whose rows live in a vector of owning pointers and can be
// reordered in place.
template <class Base>
class ReorderableModel : public Base {
public:
    using Base::Base;

protected:
    // Puts the rows in `order` (element i: the row that goes to place i) and
    // moves the persistent indexes with their rows.
    template <class Ptr>
    void applyOrder(std::vector<Ptr> &rows, const std::vector<int> &order)
    {
        Q_EMIT this->layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        const QModelIndexList before = this->persistentIndexList();
        std::vector<Ptr> sorted;
        sorted.reserve(rows.size());
        for (int from : order)
            sorted.push_back(std::move(rows[size_t(from)]));
        rows.swap(sorted);
        if (!before.isEmpty()) {
            std::vector<int> placeOf(rows.size());
            for (size_t i = 0; i < order.size(); ++i)
                placeOf[size_t(order[i])] = int(i);
            QModelIndexList after;
            after.reserve(before.size());
            for (const QModelIndex &i : before)
                after << this->index(placeOf[size_t(i.row())], i.column(), i.parent());
            this->changePersistentIndexList(before, after);
        }
        Q_EMIT this->layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    }

    // Sorts `rows` stably by `compare` (negative, 0, positive), in `order`,
    // and moves the persistent indexes with their rows.
    template <class Ptr, class Compare>
    void reorderRows(std::vector<Ptr> &rows, Compare compare, Qt::SortOrder order)
    {
        std::vector<int> idx(rows.size());
        std::iota(idx.begin(), idx.end(), 0);
        std::stable_sort(idx.begin(), idx.end(), [&](int a, int b) {
            const int c = compare(*rows[size_t(a)], *rows[size_t(b)]);
            return order == Qt::AscendingOrder ? c < 0 : c > 0;
        });
        applyOrder(rows, idx);
    }
};

using ReorderableTableModel = ReorderableModel<QAbstractTableModel>;
