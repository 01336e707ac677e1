#pragma once
// Whether a list's column shows a text whole, and a scope with a larger
// application type, in which the lists are made as on a desktop whose type
// is larger than the one their widths were drawn for.

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTreeView>

// "" when `column` of `view` is wide enough for `text`: as wide as the
// column's own delegate asks for a cell that shows the text in the view's
// type (Qt's measure of the text as it draws it, with the cell's margins);
// else what is missing. `shownIn` is the model index the text stands at,
// when the view has one (its type and icon count too).
inline QString ColumnCuts(const QTreeView *view, int column, const QString &text,
                          const QModelIndex &shownIn = QModelIndex())
{
    QStandardItemModel alone(1, 1);
    alone.setData(alone.index(0, 0), text);
    const QModelIndex index = shownIn.isValid() ? shownIn : alone.index(0, 0);
    QAbstractItemDelegate *delegate = shownIn.isValid() ? view->itemDelegateForIndex(shownIn) : view->itemDelegateForColumn(column);
    if (!delegate)
        delegate = view->itemDelegate();
    QStyleOptionViewItem option;
    option.initFrom(view->viewport());
    option.widget = view;
    option.font = view->font();
    option.fontMetrics = QFontMetrics(view->font());
    option.decorationSize = view->iconSize().isValid() ? view->iconSize() : QSize(16, 16);
    option.textElideMode = view->textElideMode();
    option.showDecorationSelected = view->style()->styleHint(QStyle::SH_ItemView_ShowDecorationSelected, nullptr, view);
    int need = delegate->sizeHint(option, index).width();
    if (column == view->header()->logicalIndex(0) && view->rootIsDecorated())
        need += view->indentation();
    const int width = view->header()->sectionSize(column);
    if (width >= need)
        return {};
    return QStringLiteral("column %1 (%2) is %3 px wide, \"%4\" needs %5")
        .arg(column)
        .arg(view->model() ? view->model()->headerData(column, Qt::Horizontal).toString() : QString())
        .arg(width)
        .arg(text)
        .arg(need);
}

// The application's type at `points` for the scope.
class ScopedAppFontSize {
public:
    explicit ScopedAppFontSize(qreal points) : old_(QApplication::font())
    {
        QFont f = old_;
        f.setPointSizeF(points);
        QApplication::setFont(f);
    }
    ~ScopedAppFontSize() { QApplication::setFont(old_); }
    ScopedAppFontSize(const ScopedAppFontSize &) = delete;
    ScopedAppFontSize &operator=(const ScopedAppFontSize &) = delete;

private:
    QFont old_;
};
