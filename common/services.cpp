/*
 * Holds the process-wide service objects, each in a function-local static shared_ptr created on
 * first use with a default: prompts that confirm nothing, the system clock, a desktop opener and a
 * silent sound player. The accessors dereference those pointers, and each setter replaces one only
 * when given a non-null pointer, so an accessor always has an object. The program folder is kept
 * the same way, computed on first use and cached.
 */
#include "common/services.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

namespace svc {
namespace {

// Without a GUI (the stand-in service, command-line tools, fuzzers) the
// prompts answer the safe way: nothing is confirmed, nothing is chosen.
class NullPrompts final : public Prompts {
public:
    Answer message(QWidget *, const QString &, const QString &, Buttons b, Icon) override
    {
        // Ok gives Ok, OkCancel gives Cancel, and YesNo or YesNoCancel give No, so confirmOkCancel
        // and confirmYesNo both return false.
        return b == Buttons::Ok ? Answer::Ok : (b == Buttons::OkCancel ? Answer::Cancel : Answer::No);
    }
    // Reports a cancel and leaves value untouched.
    bool input(QWidget *, const QString &, const QString &, QString &, bool) override { return false; }
    QString openFileName(QWidget *, const QString &, const QString &, const QString &) override { return {}; }
    QString saveFileName(QWidget *, const QString &, const QString &, const QString &, Overwrite) override
    {
        return {};
    }
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};

class DesktopShell final : public Shell {
public:
    void open(const QString &target) override
    {
        // xdg-open takes a path or an address as one argument; nothing is
        // passed through a shell.
        QProcess::startDetached(QStringLiteral("xdg-open"), {target});
    }
    bool startProgram(const QString &program, const QStringList &arguments) override
    {
        return QProcess::startDetached(program, arguments);
    }
};

class SilentSound final : public SoundPlayer {
public:
    void play(const QString &) override {}
};

std::shared_ptr<Prompts> &promptsPtr()
{
    static std::shared_ptr<Prompts> p = std::make_shared<NullPrompts>();
    return p;
}
std::shared_ptr<Clock> &clockPtr()
{
    static std::shared_ptr<Clock> c = std::make_shared<SystemClock>();
    return c;
}
std::shared_ptr<Shell> &shellPtr()
{
    static std::shared_ptr<Shell> s = std::make_shared<DesktopShell>();
    return s;
}
std::shared_ptr<SoundPlayer> &soundPtr()
{
    static std::shared_ptr<SoundPlayer> s = std::make_shared<SilentSound>();
    return s;
}
QString &appDirRef()
{
    static QString dir;
    return dir;
}

} // namespace

Prompts &prompts() { return *promptsPtr(); }
void setPrompts(std::shared_ptr<Prompts> p) { if (p) promptsPtr() = std::move(p); }

void info(QWidget *parent, const QString &text, const QString &caption)
{
    prompts().message(parent, caption, text, Buttons::Ok, Icon::Information);
}
void error(QWidget *parent, const QString &text, const QString &caption)
{
    prompts().message(parent, caption, text, Buttons::Ok, Icon::Error);
}
bool confirmOkCancel(QWidget *parent, const QString &text, const QString &caption)
{
    return prompts().message(parent, caption, text, Buttons::OkCancel, Icon::Question) == Answer::Ok;
}
bool confirmYesNo(QWidget *parent, const QString &text, const QString &caption)
{
    return prompts().message(parent, caption, text, Buttons::YesNo, Icon::Warning) == Answer::Yes;
}

Clock &clock() { return *clockPtr(); }
void setClock(std::shared_ptr<Clock> c) { if (c) clockPtr() = std::move(c); }

Shell &shell() { return *shellPtr(); }
void setShell(std::shared_ptr<Shell> s) { if (s) shellPtr() = std::move(s); }

SoundPlayer &sound() { return *soundPtr(); }
static void dropSoundPlayer()
{
    // A player built on the application's media objects must go before the
    // application does.
    soundPtr() = std::make_shared<SilentSound>();
}

void setSound(std::shared_ptr<SoundPlayer> s)
{
    if (!s)
        return;
    // The routine is registered once, and only when an application object exists; a player set
    // before that gets no routine until a later call sets another while an application runs.
    static bool routineAdded = false;
    if (!routineAdded && QCoreApplication::instance()) {
        qAddPostRoutine(dropSoundPlayer);
        routineAdded = true;
    }
    soundPtr() = std::move(s);
}

QString appDir()
{
    QString &dir = appDirRef();
    // An empty cached folder, whether the initial state or one left by setAppDir(""), is filled in
    // again on this call.
    if (dir.isEmpty()) {
        // Without an application object there is no program path, so the current working folder is
        // used.
        dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
        if (!dir.endsWith(QLatin1Char('/')))
            dir += QLatin1Char('/');
    }
    return dir;
}

void setAppDir(const QString &dir)
{
    QString d = QDir::fromNativeSeparators(dir);
    // An empty folder stays empty rather than becoming "/", so the next appDir call computes the
    // default again; "/tmp/x" is stored as "/tmp/x/".
    if (!d.isEmpty() && !d.endsWith(QLatin1Char('/')))
        d += QLatin1Char('/');
    appDirRef() = d;
}

} // namespace svc
