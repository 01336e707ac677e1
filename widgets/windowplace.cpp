#include "widgets/windowplace.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace {

constexpr char kPlacerName[] = "_velmora_placer";

// Places its window once, at the window's first showing.
class TFirstShowPlacer final : public QObject {
public:
    TFirstShowPlacer(QWidget *window, TPlace place, bool always)
        : QObject(window), place_(place), always_(always)
    {
        setObjectName(QLatin1String(kPlacerName));
        window->installEventFilter(this);
    }

    bool eventFilter(QObject *o, QEvent *e) override
    {
        // The show event comes before the window is mapped, with its final size.
        if (e->type() == QEvent::Show && o == parent()) {
            auto *w = static_cast<QWidget *>(o);
            w->removeEventFilter(this);
            if (always_ || !w->testAttribute(Qt::WA_Moved))
                CentreWindow(w, place_);
            deleteLater();
        }
        return false;
    }

private:
    TPlace place_;
    bool always_;
};

} // namespace

void CentreWindow(QWidget *window, TPlace place)
{
    if (!window)
        return;
    window = window->window();
    QWidget *owner = window->parentWidget() ? window->parentWidget()->window() : nullptr;
    const bool overOwner = place == TPlace::OverOwner && owner && owner->isVisible() && !owner->isMinimized();
    QScreen *screen = owner ? owner->screen() : window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect free = screen->availableGeometry();
    const QMargins frame = window->windowHandle() ? window->windowHandle()->frameMargins() : QMargins();

    // Within the free area, as far as the window's minimum size allows.
    const QSize room = free.size().shrunkBy(frame);
    const QSize fitted = window->size().boundedTo(room).expandedTo(window->minimumSize());
    if (fitted != window->size())
        window->resize(fitted);

    QRect outer(QPoint(), window->size().grownBy(frame));
    outer.moveCenter(overOwner ? owner->frameGeometry().center() : free.center());
    if (outer.right() > free.right())
        outer.moveRight(free.right());
    if (outer.bottom() > free.bottom())
        outer.moveBottom(free.bottom());
    if (outer.left() < free.left())
        outer.moveLeft(free.left());
    if (outer.top() < free.top())
        outer.moveTop(free.top());
    // A window's position is that of its frame.
    window->move(outer.topLeft());
}

void PlaceOnFirstShow(QWidget *window, TPlace place, bool always)
{
    if (!window || window->findChild<QObject *>(QLatin1String(kPlacerName), Qt::FindDirectChildrenOnly))
        return; // the first request holds
    new TFirstShowPlacer(window, place, always);
}
