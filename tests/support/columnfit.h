#pragma once
// Whether a list's column shows a text whole, and a scope with a larger
// application type, in which the lists are made as on a desktop whose type
// is larger than the one their widths were drawn for.

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QHeaderView>
#include <QStyle>
#include <QTreeView>

// "" when `column` of `view` is wide enough for `text` in the view's type:
// the text's advance and the item view's margin on both sides of it; else
// what is missing.
inline QString ColumnCuts(const QTreeView *view, int column, const QString &text)
{
    const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    const int need = QFontMetrics(view->font()).horizontalAdvance(text) + 2 * margin;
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
