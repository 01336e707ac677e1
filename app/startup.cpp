#include "app/startup.h"

#include "app/frmlogin.h"
#include "app/wiring.h"
#include "common/filehelpers.h"
#include "common/globals.h"
#include "common/services.h"
#include "common/updatestate.h"
#include "shell/frmmain.h"
#include "shell/logincontroller.h"
#include "shell/mainactions.h"
#include "widgets/modalstacking.h"
#include "widgets/windowplace.h"
#include "widgets/widgetprompts.h"
#include "widgets/soundplayer.h"

#include <QApplication>
#include <QCheckBox>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QFile>
#include <QStyleFactory>
#include <QTimer>
#include <QTranslator>
#include <QMessageBox>
#include <QWebEngineUrlScheme>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <unistd.h>

void RegisterPageSchemes()
{
    for (const char *name : {"maptoclient", "totrovamund"}) {
        if (QWebEngineUrlScheme::schemeByName(name).name().isEmpty()) {
            QWebEngineUrlScheme scheme(name);
            scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
            scheme.setFlags(QWebEngineUrlScheme::LocalScheme | QWebEngineUrlScheme::LocalAccessAllowed);
            QWebEngineUrlScheme::registerScheme(scheme);
        }
    }
}

bool SwitchOffSandboxForRoot(bool root)
{
    if (!root)
        return false;
    if (qEnvironmentVariableIntValue("QTWEBENGINE_DISABLE_SANDBOX") != 0
        || qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").contains(QLatin1String("--no-sandbox")))
        return false; // already off
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    std::fprintf(stderr, "morvek: 以 root 身份运行，网页引擎的沙箱已关闭（QTWEBENGINE_DISABLE_SANDBOX=1）\n");
    return true;
}

bool SwitchOffSandboxForRoot()
{
    return SwitchOffSandboxForRoot(::getuid() == 0 || ::geteuid() == 0);
}

namespace {
bool exitNoticeArmed = false;
bool exitNoticeRegistered = false;

void tellUnexpectedExit()
{
    if (!exitNoticeArmed)
        return;
    exitNoticeArmed = false;
    std::fprintf(stderr, "morvek: %s\n", UnexpectedExitText());
    std::fflush(stderr);
    if (qApp) {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("提示"), QString::fromUtf8(UnexpectedExitText()),
                        QMessageBox::Ok);
        box.exec();
    }
}
} // namespace

const char *UnexpectedExitText()
{
    return "程序意外结束：网页引擎或其它组件无法运行（详见终端上的输出）。"
           "以 root 身份运行时，网页引擎需关闭沙箱（QTWEBENGINE_DISABLE_SANDBOX=1）。";
}

void ArmUnexpectedExitNotice(bool armed)
{
    if (armed && !exitNoticeRegistered) {
        std::atexit(tellUnexpectedExit);
        exitNoticeRegistered = true;
    }
    exitNoticeArmed = armed;
}

bool IsTrialStart()
{
    return qEnvironmentVariableIsSet("VELMORA_TRIAL_START");
}

QString CheckUpdateAtStart()
{
    const QString dir = svc::appDir();
    const upd::FileId self = upd::FileId::ofRunningProgram();
    const bool byUpdater = qEnvironmentVariableIsSet("VELMORA_STARTED_BY_UPDATER");
    QStringList texts;
    bool updating = false;
    {
        // The lock only while the folder is read and mended; what is to be
        // said waits until it is free again. A start beside another start
        // that mends the folder waits that moment out.
        std::optional<upd::FolderLock> lock(std::in_place, dir);
        for (int i = 0; i < 20 && lock->busy() && !byUpdater; ++i) {
            lock.reset();
            ::usleep(50000);
            lock.emplace(dir);
        }
        updating = lock->busy();
        if (lock->held()) {
            const upd::Recovery r = upd::RecoverUpdate(dir, self);
            texts << r.text;
            texts << upd::NoteStart(dir, self);
        }
    }
    if (updating) {
        // The updater holds the folder for the client it starts itself.
        if (!byUpdater)
            texts << QStringLiteral("本程序正在升级，升级结束后请重新启动程序");
    } else {
        qunsetenv("VELMORA_STARTED_BY_UPDATER");
    }
    for (const QString &text : std::as_const(texts)) {
        if (!text.isEmpty())
            svc::prompts().message(nullptr, QStringLiteral("提示"), text, svc::Buttons::Ok,
                                   updating ? svc::Icon::Information : svc::Icon::Warning);
    }
    // This build was taken out again, here or by another start: the program
    // that stands now runs in its place.
    return updating ? QString() : upd::ProgramStandingInstead(self);
}

int StartInstead(const QString &program, char **argv)
{
    ::execv(QFile::encodeName(program).constData(), argv);
    const int error = errno;
    const QString text = QStringLiteral("本程序已被替换，但无法启动 %1（%2），请重新启动程序")
                             .arg(program, upd::SystemErrorText(error));
    std::fprintf(stderr, "morvek: %s\n", qUtf8Printable(text));
    svc::prompts().message(nullptr, QStringLiteral("提示"), text, svc::Buttons::Ok, svc::Icon::Error);
    return 1;
}

void NoteUpdateCleanEnd()
{
    const QString dir = svc::appDir();
    QString text;
    {
        upd::FolderLock lock(dir);
        if (lock.held())
            text = upd::NoteCleanEnd(dir, upd::FileId::ofRunningProgram());
    }
    if (!text.isEmpty()) {
        std::fprintf(stderr, "morvek: %s\n", qUtf8Printable(text));
        svc::prompts().message(nullptr, QStringLiteral("提示"), text, svc::Buttons::Ok, svc::Icon::Warning);
    }
}

bool LoadQtTranslations()
{
    // The client is Chinese whatever the system's locale: month and day
    // names, numbers and dates in Qt's own widgets and dialogs, and the web
    // engine's texts, follow the default locale. Widgets take the default
    // locale when they are made, so this comes before the first window.
    const QLocale chinese(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::China);
    QLocale::setDefault(chinese);
    // Once per run: the translators live as long as the application.
    static bool loaded = false;
    if (loaded)
        return true;
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const char *catalogue : {"qtbase", "qtmultimedia", "qtwebengine"}) {
        auto *t = new QTranslator(qApp);
        if (t->load(chinese, QLatin1String(catalogue), QStringLiteral("_"), dir)) {
            QCoreApplication::installTranslator(t);
            if (qstrcmp(catalogue, "qtbase") == 0)
                loaded = true;
        } else {
            delete t;
        }
    }
    return loaded;
}

void InitApplication()
{
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    LoadQtTranslations();
    InstallModalStacking();
    PlaceDialogsOverOwners();
    svc::setPrompts(std::make_shared<WidgetPrompts>());
    svc::setSound(std::make_shared<TSoundEffectPlayer>());
    g::UpdatePath = QStringLiteral("/zu");
    g::AppTitle = QStringLiteral("Velmora");
    QApplication::setApplicationName(g::AppTitle);
    const QString updater = svc::appDir() + QStringLiteral("Update.exe");
    if (SaveResourceToFile(QStringLiteral("UPDATE"), QStringLiteral("MYDB"), updater)) {
        QFile::setPermissions(updater, QFile::permissions(updater) | QFile::ExeOwner | QFile::ExeGroup
                                           | QFile::ExeOther);
    }
}

constexpr int UpdateConfirmDelayMs = 10000;
constexpr int UpdateConfirmRetryMs = 2000;

// The new build confirms itself under the folder's lock; while an updater
// holds it, it tries again a little later.
static void ConfirmUpdateWhenFree()
{
    if (upd::MarkUpdateGood(svc::appDir(), upd::FileId::ofRunningProgram()) == upd::Confirm::Busy && frmmain)
        QTimer::singleShot(UpdateConfirmRetryMs, frmmain, &ConfirmUpdateWhenFree);
}

// The login window and its links with the main window (the links end with
// the window).
static void createLoginWindow()
{
    frmlogin = new Tfrmlogin;
    frmmain->Session->loginWindow = frmlogin;
    QObject::connect(frmlogin, &Tfrmlogin::loginRequested, frmmain->Session.get(), &TLoginController::Login);
    QObject::connect(frmmain, &Tfrmmain::loginFailed, frmlogin, &Tfrmlogin::attemptFailed);
    QObject::connect(frmmain, &Tfrmmain::loginAccepted, frmlogin, [] {
        if (frmlogin) {
            frmlogin->loginbut->setEnabled(true);
            frmlogin->hide();
        }
        // A new build proves itself by a login whose main window, maps and
        // all, still runs a few seconds on: then the old program goes.
        QTimer::singleShot(UpdateConfirmDelayMs, frmmain, &ConfirmUpdateWhenFree);
    });
}

void CreateStartupWindows()
{
    frmmain = new Tfrmmain;
    frmmain->hide();
    WireMainWindow(*frmmain);
    mainwin::ApplySkin(mainwin::StartSkin);
    createLoginWindow();
    QObject::connect(frmmain, &Tfrmmain::userSwitched, frmmain, [] {
        if (!frmlogin)
            createLoginWindow();
        frmlogin->usernameedit->clear();
        frmlogin->passwordedit->clear();
        frmlogin->loginbut->setEnabled(true);
        frmlogin->show();
    });
}

void DestroyStartupWindows()
{
    delete frmlogin;
    delete frmmain;
}

void CloseDownWindows()
{
    DestroyStartupWindows();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Windows without an owner: pictures, picture query, video, browser.
    QList<QPointer<QWidget>> windows;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (!w->parent())
            windows.append(w);
    for (const QPointer<QWidget> &w : std::as_const(windows))
        delete w.data();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

int RunEventLoop()
{
    ArmUnexpectedExitNotice(true);
    const int code = QApplication::exec();
    ArmUnexpectedExitNotice(false);
    CloseDownWindows();
    return code;
}
