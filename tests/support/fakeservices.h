#pragma once
// Scripted stand-ins for the injectable services, shared by the tests.

#include "common/services.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <deque>
#include <optional>

// Records every prompt and answers from a script (default: the first
// button: Ok / Yes; input boxes cancel unless scripted).
class FakePrompts final : public svc::Prompts {
public:
    struct Shown {
        QString caption;
        QString text;
        svc::Buttons buttons;
        QWidget *parent = nullptr; // the owner it was given (message boxes); not watched
    };
    QList<Shown> shown;
    std::deque<svc::Answer> answers;
    std::deque<std::optional<QString>> inputs; // nullopt = cancel
    QList<bool> masked;                         // per input box: a password box
    QStringList fileNames;

    svc::Answer message(QWidget *parent, const QString &caption, const QString &text, svc::Buttons buttons,
                        svc::Icon) override
    {
        shown.append({caption, text, buttons, parent});
        if (!answers.empty()) {
            const svc::Answer a = answers.front();
            answers.pop_front();
            return a;
        }
        // With no scripted answer, YesNo and YesNoCancel boxes get Yes and every other button set
        // gets Ok, so an OkCancel box is accepted.
        return buttons == svc::Buttons::YesNo || buttons == svc::Buttons::YesNoCancel ? svc::Answer::Yes
                                                                                      : svc::Answer::Ok;
    }
    bool input(QWidget *, const QString &caption, const QString &label, QString &value, bool password) override
    {
        // Appended before the queue is checked, so `masked` holds one entry per input box,
        // cancelled ones included.
        masked << password;
        // Input boxes are recorded with their label as the text and no parent, so texts() lists
        // labels among the message texts.
        shown.append({caption, label, svc::Buttons::OkCancel});
        if (inputs.empty())
            return false;
        const auto v = inputs.front();
        inputs.pop_front();
        if (!v)
            return false;
        value = *v;
        return true;
    }
    QString openFileName(QWidget *, const QString &, const QString &, const QString &) override
    {
        // Open and save dialogs draw from the one `fileNames` queue, so a test lists names in the
        // order the dialogs appear; an empty queue yields an empty string.
        return fileNames.isEmpty() ? QString() : fileNames.takeFirst();
    }
    QList<svc::Overwrite> saveOverwrites; // per save dialog: who was to ask before replacing
    QString saveFileName(QWidget *, const QString &, const QString &, const QString &,
                         svc::Overwrite overwrite) override
    {
        saveOverwrites << overwrite;
        return fileNames.isEmpty() ? QString() : fileNames.takeFirst();
    }
    QStringList texts() const
    {
        QStringList t;
        for (const auto &s : shown)
            t << s.text;
        return t;
    }
};

class FakeClock final : public svc::Clock {
public:
    QDateTime t = QDateTime(QDate(2026, 12, 14), QTime(9, 0, 0));
    // Returns whatever `t` holds, so a test moves time by assigning `t`.
    QDateTime now() const override { return t; }
};

class FakeShell final : public svc::Shell {
public:
    QStringList opened;
    QList<QPair<QString, QStringList>> started;
    bool startResult = true;
    void open(const QString &target) override { opened << target; }
    bool startProgram(const QString &program, const QStringList &arguments) override
    {
        started.append({program, arguments});
        // A test sets `startResult` to false to make every launch report failure while the call is
        // still recorded.
        return startResult;
    }
};

class FakeSound final : public svc::SoundPlayer {
public:
    QStringList played;
    void play(const QString &fileName) override { played << fileName; }
};
