#include "widgets/captionroom.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLayout>
#include <QSpacerItem>
#include <QWidget>

#include <algorithm>

namespace {

// Icon, minimise, maximise and close buttons and the bar's margins.
constexpr int kBarRoom = 140;

} // namespace

int CaptionRoom(const QWidget *window)
{
    QFont f = QApplication::font();
    f.setBold(true);
    // A window without a caption is given the program's name in its bar.
    QString caption = window->windowTitle();
    if (caption.isEmpty())
        caption = QApplication::applicationDisplayName();
    if (caption.isEmpty())
        caption = QApplication::applicationName();
    // Title bars use a type larger than the windows' own (openbox's draws a
    // caption about a quarter wider).
    return qRound(QFontMetrics(f).horizontalAdvance(caption) * 1.25) + kBarRoom;
}

void KeepCaptionWhole(QWidget *window, QLayout *layout)
{
    auto *room = new QSpacerItem(CaptionRoom(window), 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    // A row of its own across a grid's columns, so that no column widens.
    if (auto *grid = qobject_cast<QGridLayout *>(layout))
        grid->addItem(room, grid->rowCount(), 0, 1, std::max(1, grid->columnCount()));
    else
        layout->addItem(room);
}
