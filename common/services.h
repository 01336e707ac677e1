#pragma once
// Small injectable services: the prompts (message boxes, questions, input
// boxes, file dialogs), the clock, the shell opener, process start, sound
// and the program folder. Production code calls the free functions below;
// tests install fakes with the setters and script the answers.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QWidget;

namespace svc {

enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel };
enum class Icon { None, Information, Warning, Error, Question };
enum class Answer { Ok, Cancel, Yes, No };
// Who asks before an existing file is replaced: the save dialog, or the
// caller with its own question (the dialog then asks nothing).
enum class Overwrite { DialogAsks, CallerAsks };

// Everything that asks or tells the operator goes through one Prompts object.
class Prompts {
public:
    virtual ~Prompts() = default;
    virtual Answer message(QWidget *parent, const QString &caption, const QString &text,
                           Buttons buttons, Icon icon) = 0;
    // Returns false when the operator cancels; value holds the text entered.
    virtual bool input(QWidget *parent, const QString &caption, const QString &label,
                       QString &value, bool password) = 0;
    virtual QString openFileName(QWidget *parent, const QString &caption, const QString &dir,
                                 const QString &filter) = 0;
    virtual QString saveFileName(QWidget *parent, const QString &caption, const QString &dir,
                                 const QString &filter, Overwrite overwrite = Overwrite::DialogAsks) = 0;
};

Prompts &prompts();
void setPrompts(std::shared_ptr<Prompts> p);

// Convenience forms used throughout the windows.
void info(QWidget *parent, const QString &text, const QString &caption = QStringLiteral("提示"));
void error(QWidget *parent, const QString &text, const QString &caption = QStringLiteral("错误"));
bool confirmOkCancel(QWidget *parent, const QString &text, const QString &caption = QStringLiteral("提示"));
bool confirmYesNo(QWidget *parent, const QString &text, const QString &caption = QStringLiteral("提示"));

// The clock. Tests may freeze or move it.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
};
Clock &clock();
void setClock(std::shared_ptr<Clock> c);
inline QDateTime now() { return clock().now(); }

// Opening a path or a web address with the desktop.
class Shell {
public:
    virtual ~Shell() = default;
    virtual void open(const QString &target) = 0;
    // Starts a program detached; returns true when it was started.
    virtual bool startProgram(const QString &program, const QStringList &arguments) = 0;
};
Shell &shell();
void setShell(std::shared_ptr<Shell> s);

// Playing a sound file.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    virtual void play(const QString &fileName) = 0;
    // Stops what is playing; nothing when nothing plays.
    virtual void stop() {}
};
SoundPlayer &sound();
void setSound(std::shared_ptr<SoundPlayer> s);

// The program folder, with a trailing '/'. Defaults to the folder of the
// program file; tests point it at a temporary folder.
QString appDir();
void setAppDir(const QString &dir);

} // namespace svc
