#include "widgets/followend.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTimer>

namespace {

// A hidden view's scroll range tells nothing (its text is laid out for a
// size it no longer has, or not at all): whether the view follows its end
// is kept here, changed only by where a shown view is scrolled to.
class TEndFollower final : public QObject {
public:
    explicit TEndFollower(QAbstractScrollArea *view) : QObject(view), view_(view)
    {
        QScrollBar *bar = view->verticalScrollBar();
        connect(bar, &QScrollBar::rangeChanged, this, [this] {
            if (follows_)
                toEnd();
        });
        connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
            if (view_->isVisible())
                follows_ = value >= bar->maximum();
        });
        view->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != view_)
            return false;
        if (event->type() == QEvent::Show && follows_) {
            // Laid out anew for its size as it shows: at the end once that
            // is done as well.
            toEnd();
            QTimer::singleShot(0, this, [this] {
                if (follows_)
                    toEnd();
            });
        } else if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            if (key->modifiers() == Qt::ControlModifier && key->key() == Qt::Key_End) {
                follows_ = true;
                toEnd();
                return true;
            }
        }
        return false;
    }

private:
    void toEnd()
    {
        QScrollBar *bar = view_->verticalScrollBar();
        bar->setValue(bar->maximum());
    }

    QAbstractScrollArea *view_;
    bool follows_ = true;
};

} // namespace

void FollowEnd(QAbstractScrollArea *view)
{
    new TEndFollower(view);
}
