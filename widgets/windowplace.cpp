#include "widgets/windowplace.h"

#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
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
    // `again`: the window is placed so again at its next showing, as Qt
    // places a dialog that the program has not moved.
    TFirstShowPlacer(QWidget *window, TPlace place, bool always, bool again = false)
        : QObject(window), place_(place), always_(always), again_(again)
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
            place(w);
            placedAt_ = w->pos();
            placedClientAt_ = w->geometry().topLeft();
            if (QWindow *h = w->windowHandle()) {
                frame_ = h->frameMargins();
                h->installEventFilter(this);
                w->installEventFilter(this);
            } else {
                deleteLater();
            }
            return true; // the window has had the event
        }
        if (o == w && e->type() == QEvent::Hide) {
            deleteLater();
            return false;
        }
        if (o == w && e->type() == QEvent::WinIdChange && shown_) {
            // Made anew (a window whose web page needs another kind of
            // surface): the new one is mapped in its turn.
            if (QWindow *h = w->windowHandle())
                h->installEventFilter(this);
            return false;
        }
        if (shown_ && o == w->windowHandle() && e->type() == QEvent::Expose) {
            // Mapped: a window manager has framed it by now. Its frame was not
            // known when it was placed, so a window as large as the screen
            // would run off its edge: placed again, unless it was moved meanwhile.
            // Once framed, a window's position is its frame's: the window
            // manager has put the frame either at the place asked for or
            // around the window left where it was (its client area at the
            // place asked for). Either way it was not moved by anyone else.
            const QMargins frame = w->windowHandle()->frameMargins();
            const bool moved = w->pos() != placedAt_ && w->geometry().topLeft() != placedClientAt_;
            if (frame != frame_ && !moved && !w->isMaximized() && !w->isFullScreen())
                place(w);
            if (!frame.isNull()) {
                w->windowHandle()->removeEventFilter(this);
                deleteLater();
            } else if (!waiting_) {
                // A window without a frame (or on a platform that never
                // tells it) is not waited for long.
                waiting_ = true;
                QTimer::singleShot(2000, this, &QObject::deleteLater);
            }
            frame_ = frame;
        }
        return false;
    }

private:
    void place(QWidget *w)
    {
        CentreWindow(w, place_);
        if (again_)
            w->setAttribute(Qt::WA_Moved, false);
    }

    TPlace place_;
    bool always_;
    bool again_;
    bool shown_ = false;
    bool waiting_ = false;
    QPoint placedAt_;
    QPoint placedClientAt_;
    QMargins frame_;
};

// Places the dialogs that Qt would place itself: Qt puts a dialog by a
// guess at its owner's frame, some 20 to 40 pixels above the owner's middle.
class TDialogPlacer final : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() != QEvent::Show || e->spontaneous() || !o->isWidgetType())
            return false;
        auto *d = qobject_cast<QDialog *>(o);
        // A dialog moved on purpose before it shows keeps its place.
        if (d && d->isWindow() && !d->testAttribute(Qt::WA_Moved)
            && !d->findChild<QObject *>(QLatin1String(kPlacerName), Qt::FindDirectChildrenOnly))
            new TFirstShowPlacer(d, TPlace::OverOwner, true, true);
        return false;
    }
};

} // namespace

void PlaceDialogsOverOwners()
{
    static QPointer<TDialogPlacer> installed;
    if (installed || !qApp)
        return;
    installed = new TDialogPlacer(qApp);
    qApp->installEventFilter(installed);
}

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
    // A window's position is that of its frame. A window already there is
    // not moved by Qt, and a window manager would then put it where it
    // likes: the place is asked for in any case.
    const bool there = window->pos() == outer.topLeft();
    window->move(outer.topLeft());
    if (there && window->windowHandle())
        window->windowHandle()->setFramePosition(outer.topLeft());
}

void PlaceOnFirstShow(QWidget *window, TPlace place, bool always)
{
    if (!window || window->findChild<QObject *>(QLatin1String(kPlacerName), Qt::FindDirectChildrenOnly))
        return; // the first request holds
    new TFirstShowPlacer(window, place, always);
}
