#pragma once
// The main window's login: the settings query, the data-server login with
// its time limit and one retry, the settings reloads, the switch of user
// and the reload of all information.
//
// Owned by the main window (Tfrmmain::Session), created with it; event
// loop's thread only. It reports through the main window's signals
// (loggedIn, loginFailed, userSwitched, ...), which the login window and
// the other windows connect to.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include "common/services.h"

class QTimer;
class Tfrmmain;

class TLoginController : public QObject {
    Q_OBJECT
public:
    explicit TLoginController(Tfrmmain &window);
    ~TLoginController() override;
    // Connects to the data connection, which must exist.
    void setup();

    bool rememberPassword = false;   // the login window's "记住密码"
    int loginWaitMs = 30000;         // wait for "CS_LOGINREPLAY"
    int loginHttpTimeoutMs = 15000;
    int LoginAttempts = 0;
    // The login window, set by whoever makes it: the messages of a login
    // belong to it while it is shown, and a switch of user leaves it open.
    QPointer<QWidget> loginWindow;

    // Logs in as the given user: settings over HTTP, then the data server.
    // Ends with loggedIn() or loginFailed() of the main window.
    void Login(const QString &user, const QString &password);
    // Ends an attempt under way without a message (the login window closed).
    void CancelLogin();
    void LoginSucceeded();
    void LoadSettings();
    // Reads a "Q001" reply into ServerSettings (and the address templates
    // into cbb2 when asked); false when the reply carries a "resultCode".
    bool ReadSettingsReply(const QString &reply, bool addressTemplatesToBox);
    void RefreshServerSettings();
    void updateitem139Click(bool fromMenu); // "更新服务器配置参数"
    QString GetSettingOrRefresh(const QString &name);
    QString GetStoredSettingOrRefresh(const QString &name);
    // Switch of user ("切换用户") or log-off ("注销"), which differ in their
    // words only: asks when a save still waits for its answer; a window
    // that keeps its changes cancels it, and then every window stays. Ends
    // the login session.
    enum class Ending { SwitchUser, LogOff };
    void sptbxtm22Click(Ending ending = Ending::SwitchUser);
    // Asks every window of the session that would ask before closing (an
    // editor whose form holds changes), closing none: false when one
    // refuses. Those that agreed close without asking again.
    bool MaySessionWindowsClose() const;
    void updateitem2Click();                // "更新全部信息"

private:
    void loginSettingsArrived(const QString &user, const QString &password, const QString &reply);
    void loginReplied();
    void loginTimedOut();
    void failLogin(const QString &text, svc::Buttons buttons);
    void applyAppNameSetting();
    // The window a message of the login is shown over: the login window
    // while it is shown (it stays on top), else the main window.
    QWidget *messageOwner() const;
    // Closes the windows the last user opened (all but the main window and
    // the login window) and frees those kept for the next opening. False,
    // and nothing freed, when a window would not close (its changes kept).
    bool closeSessionWindows();
    // The windows the last user opened, shown or kept for their next opening.
    QList<QPointer<QWidget>> sessionWindows() const;

    Tfrmmain &w_;
    QTimer *loginTimer_ = nullptr;
    bool loginBusy_ = false;
    int loginGeneration_ = 0;
    QString pendingUser_, pendingPassword_;
    QString settingsReplyMsg_;
};
