#pragma once
// A display of its own with a window manager on it, for the tests of where
// windows open and how they stack. A window manager frames a window only
// once the window is mapped, and keeps an owned window above its owner:
// the offscreen platform, which knows a window's frame at once and stacks
// nothing, shows neither.
//
// Started before the QApplication (the program then runs on the xcb
// platform on that display), ended when the object goes. Needs Xvfb and
// openbox (scripts/setup.sh installs both).

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSize>
#include <QString>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>
#include <vector>

class TXSession {
public:
    TXSession() = default;
    TXSession(const TXSession &) = delete;
    TXSession &operator=(const TXSession &) = delete;
    ~TXSession() { stop(); }

    // Starts a screen of `size` and the window manager on it, and points
    // this program's Qt at it (QT_QPA_PLATFORM, DISPLAY). false with `error`
    // set when either does not come up.
    bool start(QSize size, QString *error)
    {
        if (!dir_.isValid())
            return fail(error, QStringLiteral("no temporary folder"));
        int fds[2];
        if (pipe(fds) != 0)
            return fail(error, QStringLiteral("pipe: %1").arg(errno));
        const QByteArray screen = QByteArray::number(size.width()) + 'x' + QByteArray::number(size.height()) + "x24";
        const QByteArray fd = QByteArray::number(fds[1]);
        xvfb_ = spawn({"Xvfb", "-displayfd", fd.constData(), "-screen", "0", screen.constData(), "-nolisten", "tcp",
                       "-noreset"},
                      {}, fds[1]);
        close(fds[1]);
        if (xvfb_ <= 0) {
            close(fds[0]);
            return fail(error, QStringLiteral("Xvfb does not start (is the package xvfb installed?)"));
        }
        // Xvfb writes its display number once it takes connections.
        QByteArray number;
        QElapsedTimer t;
        t.start();
        while (!number.endsWith('\n') && t.elapsed() < 20000) {
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, 200) <= 0)
                continue;
            char c;
            if (read(fds[0], &c, 1) != 1)
                break;
            number += c;
        }
        close(fds[0]);
        if (!number.endsWith('\n'))
            return fail(error, QStringLiteral("Xvfb names no display"));
        display_ = ':' + number.trimmed();

        // openbox runs its start-up command once it manages the screen. Its
        // own settings only, none of the user's.
        const QString ready = dir_.filePath(QStringLiteral("ready"));
        const QByteArray startup = "touch " + QFile::encodeName(ready);
        const QByteArray config = "XDG_CONFIG_HOME=" + QFile::encodeName(dir_.path());
        const QByteArray displayVar = "DISPLAY=" + display_;
        wm_ = spawn({"openbox", "--sm-disable", "--startup", startup.constData()},
                    {displayVar.constData(), config.constData()}, -1);
        if (wm_ <= 0)
            return fail(error, QStringLiteral("openbox does not start (is the package openbox installed?)"));
        t.restart();
        while (!QFile::exists(ready) && t.elapsed() < 20000) {
            if (waitpid(wm_, nullptr, WNOHANG) == wm_) {
                wm_ = 0;
                return fail(error, QStringLiteral("openbox ended at its start"));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!QFile::exists(ready))
            return fail(error, QStringLiteral("openbox did not come up in 20 s"));
        qputenv("DISPLAY", display_);
        qputenv("QT_QPA_PLATFORM", "xcb");
        qunsetenv("WAYLAND_DISPLAY");
        return true;
    }

    QByteArray display() const { return display_; }

    void stop()
    {
        end(wm_);
        end(xvfb_);
    }

private:
    static bool fail(QString *error, const QString &text)
    {
        if (error)
            *error = text;
        return false;
    }

    // Runs `argv` found on PATH with `env` added; `keep` stays open in it.
    static pid_t spawn(const std::vector<const char *> &argv, const std::vector<const char *> &env, int keep)
    {
        std::vector<char *> args;
        for (const char *a : argv)
            args.push_back(const_cast<char *>(a));
        args.push_back(nullptr);
        const pid_t parent = getpid();
        const pid_t pid = fork();
        if (pid == 0) {
            setpgid(0, 0);
            // Ends with the test, also when the test is killed (a time-out).
            // The test may have ended before the signal was asked for: the
            // child then has another parent (init, or a subreaper).
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent)
                _exit(127);
            for (const char *e : env)
                putenv(const_cast<char *>(e));
            const int null = open("/dev/null", O_RDWR);
            if (null >= 0) {
                dup2(null, STDIN_FILENO);
                dup2(null, STDOUT_FILENO);
                dup2(null, STDERR_FILENO);
            }
            for (int fd = 3; fd < 1024; ++fd) {
                if (fd != keep)
                    close(fd);
            }
            execvp(args[0], args.data());
            _exit(127);
        }
        return pid;
    }

    static void end(pid_t &pid)
    {
        if (pid <= 0)
            return;
        kill(pid, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            if (waitpid(pid, nullptr, WNOHANG) == pid) {
                pid = 0;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = 0;
    }

    QTemporaryDir dir_;
    QByteArray display_;
    pid_t xvfb_ = 0;
    pid_t wm_ = 0;
};
