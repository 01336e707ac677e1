#include "widgets/timecolumns.h"

#include <QAbstractItemView>
#include <QFont>
#include <QFontMetrics>
#include <QHeaderView>
#include <QStyle>
#include <QTreeView>

namespace timecols {

int TextAdvance(const QFont &font, const QString &form)
{
    const QFontMetrics fm(font);
    // Digits need not be of one width: every digit place is counted as
    // the widest of them.
    QChar widest = QLatin1Char('0');
    for (char d = '0'; d <= '9'; ++d)
        if (fm.horizontalAdvance(QLatin1Char(d)) > fm.horizontalAdvance(widest))
            widest = QLatin1Char(d);
    QString sample = form;
    for (QChar &c : sample)
        if (c.isLetter())
            c = widest;
    return fm.horizontalAdvance(sample);
}

int CellWidth(const QAbstractItemView *view, const QString &form)
{
    // The item views leave a focus-frame margin and one pixel on each side
    // of a cell's text; the grid line and a styled item's border take a
    // little more.
    const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    return TextAdvance(view->font(), form) + 2 * margin + 4;
}

namespace {

void widen(QTreeView *view, int column, int need)
{
    QHeaderView *h = view->header();
    if (column < 0 || column >= h->count() || h->isSectionHidden(column))
        return;
    if (h->sectionSize(column) < need)
        view->setColumnWidth(column, need);
}

} // namespace

void Fit(QTreeView *view, int column, const QString &form)
{
    widen(view, column, CellWidth(view, form));
}

void FitText(QTreeView *view, int column, const QString &sample)
{
    const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    widen(view, column, QFontMetrics(view->font()).horizontalAdvance(sample) + 2 * margin + 4);
}

} // namespace timecols
