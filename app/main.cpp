// Program entry: lays out the updater, creates the windows in their order,
// shows the login window and runs the event loop.

#include "app/frmlogin.h"
#include "app/startup.h"
#include "common/globals.h"
#include "shell/frmmain.h"

#include <QApplication>

int main(int argc, char **argv)
{
    SwitchOffSandboxForRoot();
    RegisterPageSchemes();
    // Video plays through GStreamer; the FFmpeg back end of Qt Multimedia is
    // not used.
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "gstreamer");
    QApplication app(argc, argv);
    if (IsTrialStart()) // the updater tries this build out: it has loaded
        return QApplication::exec();
    InitApplication();
    if (const QString instead = CheckUpdateAtStart(); !instead.isEmpty()) {
        // This build was taken out or replaced: the program that stands runs in its place.
        return StartInstead(instead, argv);
    }

    CreateStartupWindows();
    frmlogin->show();
    const int code = RunEventLoop();
    NoteUpdateCleanEnd();
    return code;
}
