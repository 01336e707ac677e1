#include "widgets/modalstacking.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace {

// A window kept on top that a modal window has stepped down.
constexpr char kSteppedDown[] = "_velmora_steppedDown";
// A modal window kept on top only while it shows.
constexpr char kRaisedForModal[] = "_velmora_raisedForModal";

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
            break;
        default:
            return false;
        }
        if (!o->isWidgetType())
            return false;
        auto *w = static_cast<QWidget *>(o);
        if (!w->isWindow())
            return false;
        switch (e->type()) {
        case QEvent::WindowBlocked:
            if (w->windowFlags().testFlag(Qt::WindowStaysOnTopHint) && !w->property(kRaisedForModal).toBool()) {
                w->setProperty(kSteppedDown, true);
                setOnTop(w, false);
            }
            break;
        case QEvent::WindowUnblocked:
            if (w->property(kSteppedDown).toBool()) {
                w->setProperty(kSteppedDown, QVariant());
                setOnTop(w, true);
            }
            break;
        case QEvent::Show:
            // Sent before the window is mapped: it opens in the upper layer.
            if (w->windowModality() != Qt::NonModal && !w->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) {
                w->setProperty(kRaisedForModal, true);
                setOnTop(w, true);
            }
            break;
        case QEvent::Hide:
            if (w->property(kRaisedForModal).toBool()) {
                w->setProperty(kRaisedForModal, QVariant());
                setOnTop(w, false);
            }
            break;
        default:
            break;
        }
        return false;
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
        && (window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) || window->property(kSteppedDown).toBool())
        && !window->property(kRaisedForModal).toBool();
}
