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

QRect frameOf(QWidget *w);
QPoint CentreWindowAt(QWidget *window, TPlace place);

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
            placeNow(w);
            if (QWindow *h = w->windowHandle()) {
                h->installEventFilter(this);
                w->installEventFilter(this);
            } else {
                deleteLater();
            }
            return true; // the window has had the event
        }
        if (o == w && e->type() == QEvent::Hide) {
            // Done; a next showing may have a placer of its own at once.
            setObjectName(QString());
            deleteLater();
            return false;
        }
        if (o == w && e->type() == QEvent::WinIdChange && shown_) {
            // Made anew (a window whose web page needs another kind of
            // surface), before or after it was framed: the new one is placed
            // and mapped in its turn, framed where the old one was.
            if (QWindow *h = w->windowHandle()) {
                h->installEventFilter(this);
                if (framed_) {
                    h->setGeometry(w->geometry());
                    // Its frame is watched again till it settles.
                    steady_ = 0;
                    if (poll_)
                        poll_->start();
                } else {
                    placeNow(w);
                    polling_ = false;
                }
            }
            return false;
        }
        if (o == w && e->type() == QEvent::Resize && !e->spontaneous() && framed_) {
            // The program sized it anew right after it showed: centred
            // again, unless it was moved meanwhile.
            QWindow *h = w->windowHandle();
            if (h && frameOf(w).topLeft() == placedAt_ && !w->isMaximized() && !w->isFullScreen())
                QTimer::singleShot(0, this, [this, w] { place(w); });
            return false;
        }
        if (shown_ && o == w->windowHandle() && e->type() == QEvent::Expose && !polling_ && !framed_) {
            // Mapped: a window manager frames it now, and tells its frame
            // soon after. Until then the frame is looked for a while (a
            // window without a frame, or on a platform that never tells it,
            // is not waited for long).
            polling_ = true;
            if (!poll_) {
                poll_ = new QTimer(this);
                poll_->setInterval(25);
                connect(poll_, &QTimer::timeout, this, [this, w] { framed(w); });
                // Also kept a while after the frame came, for a window made
                // anew soon after it showed (long enough for a window
                // manager slowed by a busy machine).
                QTimer::singleShot(10000, this, &QObject::deleteLater);
            }
            poll_->start();
            framed(w);
        }
        return false;
    }

private:
    // Once framed, a window's position is its frame's: the window manager
    // has put the frame either at the place asked for or around the window
    // left where it was (its client area at the place asked for). Either
    // way it was not moved by anyone else. Its frame was not known when it
    // was placed, so a window as large as the screen would run off its
    // edge, its title bar first: it is placed again, unless it was moved
    // meanwhile.
    //
    // The first frame told is not always the last: while the window manager
    // reparents and decorates the window (or a window made anew), the frame
    // may be told with passing margins, and the window may still take its
    // size. The frame is watched until it has stayed the same for a while,
    // and the window placed again at each change.
    void framed(QWidget *w)
    {
        QWindow *h = w->windowHandle();
        if (!h)
            return;
        const QMargins frame = h->frameMargins();
        if (frame.isNull())
            return;
        framed_ = true;
        const QSize size = h->geometry().size();
        // While the window manager reparents the window, its position may
        // be told inside the new frame for a moment (a few pixels from 0,0):
        // a reading that looks moved is not taken as the frame's, and the
        // window is left alone only when it stays so.
        const bool moved = frameOf(w).topLeft() != placedAt_ && h->geometry().topLeft() != placedClientAt_;
        if (moved) {
            if (++steady_ >= kSteadyPolls)
                poll_->stop();
            return;
        }
        if (frame != frame_ || size != size_) {
            if (!w->isMaximized() && !w->isFullScreen())
                place(w);
            frame_ = frame;
            size_ = size;
            steady_ = 0;
        } else if (++steady_ >= kSteadyPolls) {
            poll_->stop();
        }
    }

    void placeNow(QWidget *w)
    {
        place(w);
        frame_ = w->windowHandle() ? w->windowHandle()->frameMargins() : QMargins();
        size_ = w->windowHandle() ? w->windowHandle()->geometry().size() : QSize();
    }

    // Places the window and keeps where it was asked to go: its window
    // (the frame being unknown yet, its frame too).
    void place(QWidget *w)
    {
        placedClientAt_ = CentreWindowAt(w, place_);
        const QMargins frame = w->windowHandle() ? w->windowHandle()->frameMargins() : QMargins();
        placedAt_ = placedClientAt_ - QPoint(frame.left(), frame.top());
        if (again_)
            w->setAttribute(Qt::WA_Moved, false);
    }

    TPlace place_;
    bool always_;
    bool again_;
    bool shown_ = false;
    bool polling_ = false;
    bool framed_ = false;
    QTimer *poll_ = nullptr;
    // Polls (25 ms apart) with the same frame before the frame counts as settled.
    static constexpr int kSteadyPolls = 12;
    int steady_ = 0;
    QSize size_;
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

namespace {

// A window's frame as its platform window knows it: the widget learns a
// frame that comes later only with the window's next move.
QRect frameOf(QWidget *w)
{
    const QWindow *h = w->windowHandle();
    return h ? h->frameGeometry() : w->frameGeometry();
}

// Centres the window (a top-level one); returns the place it asked for
// the window inside its frame.
QPoint CentreWindowAt(QWidget *window, TPlace place)
{
    QWidget *owner = window->parentWidget() ? window->parentWidget()->window() : nullptr;
    const bool overOwner = place == TPlace::OverOwner && owner && owner->isVisible() && !owner->isMinimized();
    QScreen *screen = owner ? owner->screen() : window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return window->geometry().topLeft();
    const QRect free = screen->availableGeometry();
    QWindow *h = window->windowHandle();
    const QMargins frame = h ? h->frameMargins() : QMargins();

    // Within the free area, as far as the window's minimum size allows.
    const QSize room = free.size().shrunkBy(frame);
    const QSize fitted = window->size().boundedTo(room).expandedTo(window->minimumSize());
    if (fitted != window->size())
        window->resize(fitted);

    QRect outer(QPoint(), window->size().grownBy(frame));
    outer.moveCenter(overOwner ? frameOf(owner).center() : free.center());
    if (outer.right() > free.right())
        outer.moveRight(free.right());
    if (outer.bottom() > free.bottom())
        outer.moveBottom(free.bottom());
    if (outer.left() < free.left())
        outer.moveLeft(free.left());
    if (outer.top() < free.top())
        outer.moveTop(free.top());
    // The window itself is put inside the frame, by the frame its platform
    // window knows (the widget may not know it yet). The platform window is
    // told too: it asks the window manager for the place even when the
    // window seems to be there already (else the window manager puts it
    // where it likes).
    const QRect client(outer.topLeft() + QPoint(frame.left(), frame.top()), window->size());
    window->setGeometry(client);
    if (h)
        h->setGeometry(client);
    return client.topLeft();
}

} // namespace

void CentreWindow(QWidget *window, TPlace place)
{
    if (window)
        CentreWindowAt(window->window(), place);
}

void PlaceOnFirstShow(QWidget *window, TPlace place, bool always)
{
    if (!window || window->findChild<QObject *>(QLatin1String(kPlacerName), Qt::FindDirectChildrenOnly))
        return; // the first request holds
    new TFirstShowPlacer(window, place, always);
}
