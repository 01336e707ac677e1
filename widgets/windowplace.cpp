#include "widgets/windowplace.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {

constexpr char kPlacerName[] = "_velmora_placer";

// Places its window at the window's first showing, and once more when the
// window manager has put its frame around it.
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
        auto *w = qobject_cast<QWidget *>(parent());
        if (!w)
            return false;
        if (o == w && e->type() == QEvent::Show && !shown_) {
            // The show event comes before the window is mapped. The window
            // handles it first: a message box wraps its text and takes its
            // final size there, and is placed with that size.
            shown_ = true;
            w->removeEventFilter(this);
            QCoreApplication::sendEvent(w, e);
            if (!always_ && w->testAttribute(Qt::WA_Moved)) {
                deleteLater();
                return true;
            }
            CentreWindow(w, place_);
            placedAt_ = w->pos();
            if (QWindow *h = w->windowHandle()) {
                frame_ = h->frameMargins();
                h->installEventFilter(this);
                w->installEventFilter(this);
                // A window without a frame (or on a platform that never
                // tells it) is not waited for long.
                QTimer::singleShot(2000, this, &QObject::deleteLater);
            } else {
                deleteLater();
            }
            return true; // the window has had the event
        }
        if (o == w && e->type() == QEvent::Hide) {
            deleteLater();
            return false;
        }
        if (shown_ && o == w->windowHandle() && e->type() == QEvent::Expose) {
            // Mapped: a window manager has framed it by now. Its frame was not
            // known when it was placed, so a window as large as the screen
            // would run off its edge: placed again, unless it was moved meanwhile.
            const QMargins frame = w->windowHandle()->frameMargins();
            if (frame != frame_ && w->pos() == placedAt_ && !w->isMaximized() && !w->isFullScreen())
                CentreWindow(w, place_);
            if (!frame.isNull()) {
                w->windowHandle()->removeEventFilter(this);
                deleteLater();
            }
            frame_ = frame;
        }
        return false;
    }

private:
    TPlace place_;
    bool always_;
    bool shown_ = false;
    QPoint placedAt_;
    QMargins frame_;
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

int TitleBarWidth(const QWidget *window)
{
    // The title bar's own icon and buttons take about a hundred pixels
    // beside the text.
    constexpr int kTitleBarExtras = 120;
    QFont titleFont = QApplication::font("QMdiSubWindowTitleBar");
    titleFont.setBold(true);
    int wanted = QFontMetrics(titleFont).horizontalAdvance(window->windowTitle()) + kTitleBarExtras;
    if (const QScreen *screen = window->screen())
        wanted = qMin(wanted, screen->availableGeometry().width());
    return wanted;
}
