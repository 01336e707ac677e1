/*
 * Sets items left to right in rows and starts a new row when the next item, or a label with the
 * item after it, would pass the right edge. doLayout both measures (for heightForWidth) and places
 * (for setGeometry), so the height asked for always matches the rows set. Hidden items take
 * neither a place nor spacing. The layout deletes its items when it goes.
 */
#include "widgets/flowlayout.h"

#include <QLabel>
#include <QWidget>

namespace {

// A label opens a group: it stays on the row of the item that follows it.
bool isLabel(const QLayoutItem *item)
{
    return item->widget() && qobject_cast<QLabel *>(item->widget());
}

bool shown(const QLayoutItem *item)
{
    // A hidden widget's item is empty, so it is skipped everywhere.
    return !item->isEmpty();
}

} // namespace

TFlowLayout::TFlowLayout(QWidget *parent, int hSpacing, int vSpacing)
    : QLayout(parent), hSpacing_(hSpacing), vSpacing_(vSpacing)
{
}

TFlowLayout::~TFlowLayout()
{
    // takeAt returns null past the end, which ends the loop once every item is deleted.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void TFlowLayout::insertItem(int index, QLayoutItem *item)
{
    if (index < 0 || index > items_.size())
        index = int(items_.size());
    items_.insert(index, item);
    invalidate();
}

void TFlowLayout::insertWidget(int index, QWidget *w)
{
    addChildWidget(w);
    insertItem(index, new QWidgetItem(w));
}

void TFlowLayout::insertLayout(int index, QLayout *layout)
{
    addChildLayout(layout);
    insertItem(index, layout);
}

void TFlowLayout::addItem(QLayoutItem *item)
{
    // QLayout::addWidget wraps the widget and comes here.
    items_.append(item);
}

int TFlowLayout::count() const
{
    return int(items_.size());
}

QLayoutItem *TFlowLayout::itemAt(int index) const
{
    // QList::value gives a null pointer for an index out of range.
    return items_.value(index);
}

QLayoutItem *TFlowLayout::takeAt(int index)
{
    if (index < 0 || index >= items_.size())
        return nullptr;
    QLayoutItem *item = items_.takeAt(index);
    invalidate();
    return item;
}

Qt::Orientations TFlowLayout::expandingDirections() const
{
    // The layout never asks for more room than its items' hints.
    return {};
}

bool TFlowLayout::hasHeightForWidth() const
{
    return true;
}

int TFlowLayout::heightForWidth(int width) const
{
    // A measuring run: with apply false nothing is placed.
    return doLayout(QRect(0, 0, width, 0), false);
}

QSize TFlowLayout::minimumSize() const
{
    // The widest group that cannot be parted (a label with its box).
    QSize least;
    int group = 0;
    for (int i = 0; i < items_.size(); ++i) {
        const QLayoutItem *item = items_.at(i);
        if (!shown(item))
            continue;
        // The hint bounded by the maximum, but never below the minimum.
        const QSize s = item->minimumSize().expandedTo(item->sizeHint().boundedTo(item->maximumSize()));
        group += (group ? hSpacing_ : 0) + s.width();
        least.setHeight(qMax(least.height(), s.height()));
        // Example, spacing 6: a label of 40 and a box of 100 make a group of 146; a button of 80
        // after them starts a new group, so the minimum width is 146.
        if (!isLabel(item)) {
            least.setWidth(qMax(least.width(), group));
            group = 0;
        }
    }
    least.setWidth(qMax(least.width(), group));
    const QMargins m = contentsMargins();
    return least.grownBy(m);
}

QSize TFlowLayout::sizeHint() const
{
    // Everything on one line.
    QSize hint;
    for (const QLayoutItem *item : items_) {
        if (!shown(item))
            continue;
        const QSize s = item->sizeHint();
        hint.rwidth() += (hint.width() ? hSpacing_ : 0) + s.width();
        hint.setHeight(qMax(hint.height(), s.height()));
    }
    return hint.grownBy(contentsMargins());
}

void TFlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    doLayout(rect, true);
}

int TFlowLayout::doLayout(const QRect &rect, bool apply) const
{
    const QMargins m = contentsMargins();
    const QRect area = rect.marginsRemoved(m);
    // At least 1 wide, so each row still takes its first item when the width is zero.
    const int right = area.x() + qMax(area.width(), 1);

    QList<const QLayoutItem *> visible;
    for (const QLayoutItem *item : items_)
        if (shown(item))
            visible << item;

    // The width of the group that starts at `i`: a label and what it names.
    auto groupWidth = [&](qsizetype i) {
        // A run of labels adds up through the first item that is not a label; a label at the end
        // counts alone.
        int w = visible.at(i)->sizeHint().width();
        while (isLabel(visible.at(i)) && i + 1 < visible.size()) {
            ++i;
            w += hSpacing_ + visible.at(i)->sizeHint().width();
        }
        return w;
    };

    // Rows of (item, x); each row is set once its height is known.
    QList<QPair<const QLayoutItem *, int>> row;
    int rowHeight = 0;
    int y = area.y();
    auto flush = [&] {
        if (apply) {
            for (const auto &[item, x] : row) {
                // An item wider than the room left is cut to it, and it is centred in the row's
                // height.
                const QSize s = item->sizeHint().boundedTo(QSize(right - x, QWIDGETSIZE_MAX));
                const_cast<QLayoutItem *>(item)->setGeometry(
                    QRect(QPoint(x, y + (rowHeight - s.height()) / 2), s));
            }
        }
        row.clear();
    };
    int x = area.x();
    bool inGroup = false; // the item follows a label on this line
    for (qsizetype i = 0; i < visible.size(); ++i) {
        const QLayoutItem *item = visible.at(i);
        const int w = inGroup ? item->sizeHint().width() : groupWidth(i);
        // Only a row that has something wraps, and never inside a group. Example, width 200,
        // spacing 6: after an item of 120, x is 126; a group of 30 and 80 is 116 wide, and 242 >
        // 200 starts a new row.
        if (!row.isEmpty() && !inGroup && x + w > right) {
            flush();
            y += rowHeight + vSpacing_;
            rowHeight = 0;
            x = area.x();
        }
        row.append({item, x});
        x += item->sizeHint().width() + hSpacing_;
        rowHeight = qMax(rowHeight, item->sizeHint().height());
        inGroup = isLabel(item);
    }
    flush();
    // Measured from the top of rect; the top margin is already in area.y().
    return y + rowHeight - rect.y() + m.bottom();
}
