/*
 * Wraps a row widget in a scroll area whose fixed height follows the row. The height is the row's
 * preferred height, plus the horizontal scroll bar's height while the strip is narrower than the
 * row's minimum width. fitHeight runs on each resize of the strip and on each layout request of
 * the row. The event filter watches for those requests and also mirrors the row's hiding and
 * showing onto the strip.
 */
#include "widgets/scrollstrip.h"

#include <QEvent>
#include <QScrollBar>

TScrollStrip::TScrollStrip(QWidget *row, QWidget *parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setWidget(row);
    setVisible(!row->isHidden());
    row->installEventFilter(this);
    fitHeight();
}

bool TScrollStrip::eventFilter(QObject *o, QEvent *e)
{
    if (o == widget()) {
        switch (e->type()) {
        case QEvent::HideToParent: hide(); break;
        case QEvent::ShowToParent: show(); break;
        case QEvent::LayoutRequest: fitHeight(); break;
        default: break;
        }
    }
    return QScrollArea::eventFilter(o, e);
}

void TScrollStrip::resizeEvent(QResizeEvent *e)
{
    QScrollArea::resizeEvent(e);
    fitHeight();
}

void TScrollStrip::fitHeight()
{
    QWidget *row = widget();
    if (!row)
        return;
    // For example, with a 600 px minimum row in a 500 px wide strip, the bar's height is added so
    // the bar does not cover the row.
    const bool narrow = width() < row->minimumSizeHint().width();
    const int h = row->sizeHint().height() + (narrow ? horizontalScrollBar()->sizeHint().height() : 0);
    if (h != height() || minimumHeight() != h)
        setFixedHeight(h);
}
