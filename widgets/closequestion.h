#pragma once
// Windows that ask before they close (an editor whose form holds changes)
// keep their question here, so that closing several windows at once (a
// switch of user, the end of the program) can ask every one of them before
// any of them goes: one "否" keeps them all as they are.
//
// Event loop's thread only.

#include <QList>
#include <QPointer>

#include <functional>

class QWidget;

// The window's question: true when it may close (nothing to lose, or the
// operator agreed). Set once, by the window itself; it goes with the window.
void SetCloseQuestion(QWidget *window, std::function<bool()> mayClose);

// For the window's closeEvent: true, once, when the window was asked by
// MayCloseAll and agreed, so that its closing does not ask again.
bool TakeCloseAgreement(QWidget *window);

// Asks every window its question, in order, without closing any: false at
// the first that refuses, and those that agreed before it will ask again at
// their next closing. True: each agreed, and its next close asks nothing.
bool MayCloseAll(const QList<QPointer<QWidget>> &windows);
