#include "widgets/escapeclose.h"

#include "widgets/qmzautodropcombobox.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QWidget>

namespace {

// Esc that reaches the window, from itself or from the box with the focus.
// A drop-down list that is a pop-up window of its own takes its Esc itself
// and never passes it on. (A shortcut would not do: it fires for the Esc
// that has just closed such a list as well.)
class TEscapeCloser final : public QObject {
public:
    explicit TEscapeCloser(QWidget *window) : QObject(window), window_(window)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != window_ || event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier)
            return false;
        if (!CloseWindowDropDown(window_))
            window_->close();
        return true;
    }

private:
    QWidget *window_;
};

} // namespace

void CloseOnEscapeKey(QWidget *window)
{
    new TEscapeCloser(window);
}

bool CloseWindowDropDown(QWidget *window)
{
    bool closed = false;
    for (QComboBox *box : window->findChildren<QComboBox *>()) {
        auto *quick = qobject_cast<TQMZAutoDropComboBox *>(box);
        if ((quick && quick->DroppedDown()) || (box->view() && box->view()->isVisible())) {
            box->hidePopup();
            closed = true;
        }
    }
    // Any other pop-up of the window's boxes (a date picker's calendar).
    QWidget *popup = QApplication::activePopupWidget();
    QWidget *opener = popup ? popup->parentWidget() : nullptr;
    if (!closed && opener && (opener == window || window->isAncestorOf(opener))) {
        popup->close();
        closed = true;
    }
    return closed;
}
