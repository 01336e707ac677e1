#include "widgets/modalstacking.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace {

// A window kept on top that a modal window has stepped down.
constexpr char kSteppedDown[] = "_velmora_steppedDown";
// A window blocked by a modal window.
constexpr char kBlocked[] = "_velmora_blocked";
// The owner given to a window that had none.
constexpr char kOwner[] = "_velmora_owner";

// Changes the window's "kept on top" state in place: the window is neither
// hidden nor made again, so it keeps its place, size and contents.
void setOnTop(QWidget *w, bool on)
{
    Qt::WindowFlags f = w->windowFlags();
    f.setFlag(Qt::WindowStaysOnTopHint, on);
    if (f == w->windowFlags())
        return;
    w->overrideWindowFlags(f);
    if (QWindow *h = w->windowHandle())
        h->setFlags(f);
}

bool isModal(const QWidget *w)
{
    return w->isWindow() && w->windowModality() != Qt::NonModal;
}

class TModalStacking final : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject *o, QEvent *e) override
    {
        switch (e->type()) {
        case QEvent::WindowBlocked:
        case QEvent::WindowUnblocked:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::WindowActivate:
        case QEvent::WinIdChange:
            break;
        default:
            return false;
        }
        if (!o->isWidgetType())
            return false;
        auto *w = static_cast<QWidget *>(o);
        if (!w->isWindow())
            return false;
        if (e->type() == QEvent::WindowActivate) {
            lastActive() = w;
            return false;
        }
        if (e->type() == QEvent::WinIdChange) {
            // Made anew (a window whose web page needs another kind of
            // surface): the new window keeps the owner the old one had.
            // A window being taken down changes its id too (to none): it
            // needs no owner, and the owner may be gone already.
            const QPointer<QWidget> owner = w->property(kOwner).value<QPointer<QWidget>>();
            if (w->internalWinId() && owner && owner->windowHandle() && w->windowHandle()
                && !w->windowHandle()->transientParent())
                w->windowHandle()->setTransientParent(owner->windowHandle());
            return false;
        }
        if (e->type() == QEvent::WindowBlocked)
            w->setProperty(kBlocked, true);
        else if (e->type() == QEvent::WindowUnblocked)
            w->setProperty(kBlocked, QVariant());
        if (e->type() == QEvent::Show && (isModal(w) || w->windowType() == Qt::Dialog))
            giveOwner(w);
        if (!isModal(w) && !IsKeptOnTop(w))
            return false; // tool tips, pop-ups and ordinary windows change nothing
        // The event comes before the window is mapped or unmapped: a window
        // that shows opens in the layer it belongs to.
        restack(e->type() == QEvent::Show ? w : nullptr, e->type() == QEvent::Hide ? w : nullptr);
        return false;
    }

private:
    static QPointer<QWidget> &lastActive()
    {
        static QPointer<QWidget> w;
        return w;
    }

    // A modal window is stacked over the window it was opened from: it is
    // shown as a dialog (a window manager keeps a dialog above its owner),
    // owned by its parent's window or else by the active one. So is a
    // dialog window without an owner (the login window after a log-out, a
    // video window): a window manager need not keep a dialog that names no
    // window of its own above any other.
    static void giveOwner(QWidget *modal)
    {
        QWindow *h = modal->windowHandle();
        if (!h)
            return;
        if (modal->windowType() == Qt::Window) {
            const Qt::WindowFlags f = (modal->windowFlags() & ~Qt::WindowType_Mask) | Qt::Dialog;
            modal->overrideWindowFlags(f);
            h->setFlags(f);
        }
        if (h->transientParent() || modal->parentWidget())
            return;
        // The active window, or the last one when none is active at the
        // moment (a window that builds a web page may take that away).
        QWidget *from = QApplication::activeWindow();
        if (!from && lastActive() && lastActive()->isVisible())
            from = lastActive();
        if (from && from != modal && from->windowHandle()) {
            h->setTransientParent(from->windowHandle());
            modal->setProperty(kOwner, QVariant::fromValue(QPointer<QWidget>(from)));
        }
    }

    // Steps the windows kept on top down while a modal window shows, and
    // back up when none does; `showing` is on its way to the screen,
    // `hiding` off it.
    static void restack(QWidget *showing, QWidget *hiding)
    {
        const QWidgetList windows = QApplication::topLevelWidgets();
        bool modalShows = false;
        for (QWidget *w : windows) {
            if (w != hiding && isModal(w) && (w->isVisible() || w == showing)) {
                modalShows = true;
                break;
            }
        }
        for (QWidget *w : windows) {
            // A modal window kept on top (the login window) steps down only
            // under another modal window, one that blocks it.
            const bool down = isModal(w) ? w->property(kBlocked).toBool() : modalShows;
            if (down && w->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) {
                w->setProperty(kSteppedDown, true);
                setOnTop(w, false);
            } else if (!down && w->property(kSteppedDown).toBool()) {
                w->setProperty(kSteppedDown, QVariant());
                setOnTop(w, true);
            }
        }
    }
};

} // namespace

void InstallModalStacking()
{
    static QPointer<TModalStacking> installed;
    if (installed || !qApp)
        return;
    installed = new TModalStacking(qApp);
    qApp->installEventFilter(installed);
}

bool IsKeptOnTop(const QWidget *window)
{
    return window
        && (window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) || window->property(kSteppedDown).toBool());
}
