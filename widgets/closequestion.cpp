/*
 * Keeps each window's close question as a named child object, so it lives and goes with the
 * window. Agreement is marked with a dynamic property, which TakeCloseAgreement reads once and
 * clears.
 */
#include "widgets/closequestion.h"

#include <QObject>
#include <QVariant>
#include <QWidget>

namespace {

const char kAgreed[] = "closeQuestionAgreed";

// The question as a child of its window, found by name.
class CloseQuestion final : public QObject {
public:
    CloseQuestion(QWidget *window, std::function<bool()> ask)
        : QObject(window), ask(std::move(ask))
    {
        setObjectName(QStringLiteral("closeQuestion"));
    }
    std::function<bool()> ask;
};

CloseQuestion *questionOf(QWidget *window)
{
    return window->findChild<CloseQuestion *>(QStringLiteral("closeQuestion"), Qt::FindDirectChildrenOnly);
}

} // namespace

void SetCloseQuestion(QWidget *window, std::function<bool()> mayClose)
{
    // A second call replaces the question instead of adding another child.
    if (CloseQuestion *q = questionOf(window))
        q->ask = std::move(mayClose);
    else
        new CloseQuestion(window, std::move(mayClose));
}

bool TakeCloseAgreement(QWidget *window)
{
    const bool agreed = window->property(kAgreed).toBool();
    window->setProperty(kAgreed, QVariant());
    return agreed;
}

bool MayCloseAll(const QList<QPointer<QWidget>> &windows)
{
    QList<QPointer<QWidget>> agreed;
    for (const QPointer<QWidget> &w : windows) {
        if (!w)
            continue;
        CloseQuestion *q = questionOf(w);
        // A window without a question counts as agreeing but gets no mark.
        if (!q || !q->ask)
            continue;
        if (!q->ask()) {
            // A refusal clears the marks already set, so those windows ask again.
            for (const QPointer<QWidget> &a : agreed)
                if (a)
                    a->setProperty(kAgreed, QVariant());
            return false;
        }
        // The box may have run the event loop: the window may have gone.
        if (w) {
            w->setProperty(kAgreed, true);
            agreed << w;
        }
    }
    return true;
}
