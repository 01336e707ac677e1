// The main window's login (see logincontroller.h).

#include "shell/logincontroller.h"

#include "common/config.h"
#include "common/des.h"
#include "common/globals.h"
#include "common/http.h"
#include "common/loginsession.h"
#include "common/queryreply.h"
#include "common/querytemplates.h"
#include "common/serviceurls.h"
#include "common/services.h"
#include "common/settingscache.h"
#include "connection/dataconnection.h"
#include "maps/frmmap.h"
#include "monitor/vehiclelist.h"
#include "shell/frmmain.h"
#include "shell/mapcoordinator.h"
#include "widgets/closequestion.h"
#include "widgets/windowopeners.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QHeaderView>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>

// Single-shot timer: it is started once the data-server login is sent, and its timeout ends the
// attempt unless loginReplied stops it first.
TLoginController::TLoginController(Tfrmmain &window) : w_(window)
{
    loginTimer_ = new QTimer(this);
    loginTimer_->setSingleShot(true);
    connect(loginTimer_, &QTimer::timeout, this, &TLoginController::loginTimedOut);
}

TLoginController::~TLoginController() = default;

void TLoginController::setup()
{
    // Must run after the main window's Connection exists; no data-server answer reaches
    // loginReplied before this connect.
    connect(w_.Connection, &DataConnection::loginReplied, this, &TLoginController::loginReplied);
}

// ---- Login ----

void TLoginController::Login(const QString &user, const QString &password)
{
    // A call while an attempt runs is dropped silently. failLogin, loginReplied (retry or success)
    // and CancelLogin are what clear the flag.
    if (loginBusy_)
        return; // one attempt at a time
    loginBusy_ = true;
    // Each attempt gets a new number, and the HTTP callback compares it, so a reply outliving its
    // attempt is ignored. For example, Login makes it 1, CancelLogin makes it 2, and the late
    // reply carrying 1 is thrown away.
    const int generation = ++loginGeneration_;
    BuildServerUrls();
    w_.ReconnectCount = 0;
    // Counts every call and is never reset here; loginReplied retries only while it equals 1, that
    // is, on the first attempt of the run.
    ++LoginAttempts;
    w_.Connection->BeginLogin();
    w_.hide();
    w_.ClearLists();

    const QString url = query::QueryUrlFor(g::QueryUrl, QLatin1String(query::Q001),
                                           {EncryptHex(user), EncryptHex(password)});
    // The reply comes back asynchronously within loginHttpTimeoutMs; loginSettingsArrived treats
    // an empty reply as no connection.
    HttpGetAsync(url, this, [this, generation, user, password](QString reply) {
        if (generation == loginGeneration_)
            loginSettingsArrived(user, password, reply);
    }, loginHttpTimeoutMs);
}

QWidget *TLoginController::messageOwner() const
{
    // A login message goes over the login window only while it is visible; otherwise it goes over
    // the main window.
    if (loginWindow && loginWindow->isVisible())
        return loginWindow;
    return &w_;
}

void TLoginController::failLogin(const QString &text, svc::Buttons buttons)
{
    // The timer stops first, so a pending timeout cannot fail the attempt a second time. An empty
    // text shows no box but still emits loginFailed.
    loginTimer_->stop();
    loginBusy_ = false;
    if (!text.isEmpty())
        svc::prompts().message(messageOwner(), QStringLiteral("提示"), text, buttons, svc::Icon::Question);
    Q_EMIT w_.loginFailed();
}

bool TLoginController::ReadSettingsReply(const QString &reply, bool addressTemplatesToBox)
{
    // Only a non-empty resultCode gives false and leaves its msg in settingsReplyMsg_. A reply
    // that is not OK adds nothing and still returns true.
    const QueryReply r = QueryReply::Parse(reply);
    if (r.isOk()) {
        if (!r.resultCode().isEmpty()) {
            settingsReplyMsg_ = r.msg();
            return false;
        }
        for (const auto &s : r.settings()) {
            // getaddrurl pairs go to the combo box only when asked. With addressTemplatesToBox
            // false they are stored in ServerSettings like any other pair.
            if (addressTemplatesToBox && s.first == QLatin1String("getaddrurl")) {
                w_.cbb2->addItem(s.second);
            } else {
                g::ServerSettings.add(s.first, s.second);
            }
        }
    }
    return true;
}

void TLoginController::applyAppNameSetting()
{
    const QString appname = g::ServerSettings.value(QStringLiteral("appname")).trimmed();
    const QString web = GetServerUrl(QStringLiteral("serverurladdr"));
    w_.WebBaseUrl = web.isEmpty() ? QStringLiteral("http://") + g::ServerHost + QLatin1Char(':')
                                     + QString::number(g::QueryPort) + QStringLiteral("/dbserver/")
                               : web;
    w_.SetAppTitle(appname);
}

void TLoginController::loginSettingsArrived(const QString &user, const QString &password, const QString &reply)
{
    if (reply.isEmpty()) {
        failLogin(QStringLiteral("无法连接到服务器，网络出现异常"), svc::Buttons::Ok);
        return;
    }
    if (!ReadSettingsReply(reply, true)) {
        // The server's refusal shows its box, also when its text is empty.
        svc::prompts().message(messageOwner(), QStringLiteral("提示"), settingsReplyMsg_, svc::Buttons::OkCancel,
                               svc::Icon::Question);
        // The refusal box was already shown, so the empty text makes failLogin only reset the
        // state and emit loginFailed.
        failLogin(QString(), svc::Buttons::OkCancel);
        return;
    }
    // The cache is written before the host check, so settings from a server that names no data
    // host are still cached.
    WriteSettingsCache(user, g::ServerSettings);
    applyAppNameSetting();
    // Checked only once the settings are stored; a missing data host or a zero port fails here,
    // before any connect.
    if (g::ServerHost.isEmpty() || g::DataPort == 0) {
        failLogin(QStringLiteral("服务器地址错误，请进行配置"), svc::Buttons::Ok);
        return;
    }
    // The credentials are kept for the one retry in loginReplied. The timer bounds the wait for
    // the data server's answer to loginWaitMs.
    w_.Connection->ConnectAndLogin(user, password);
    pendingUser_ = user;
    pendingPassword_ = password;
    loginTimer_->start(loginWaitMs);
}

void TLoginController::loginTimedOut()
{
    // A timeout arriving after the attempt ended, by cancel or failure, does nothing.
    if (!loginBusy_)
        return;
    failLogin(QStringLiteral("连接服务器超时，请进检查网络"), svc::Buttons::Ok);
}

void TLoginController::loginReplied()
{
    if (!loginBusy_ || !loginTimer_->isActive())
        return; // an answer outside a login (re-login of the watchdog, reload)
    loginTimer_->stop();
    SessionState &s = w_.Connection->Session();
    // State 3 on the first attempt resets the session and logs in again with the same credentials;
    // loginBusy_ is cleared first, or Login would return at once. On later attempts the state is
    // now -1 and falls through to the failure below.
    if (s.LoginState == 3) {
        s.LoggedIn = false;
        s.LoginState = -1;
        if (LoginAttempts == 1) {
            loginBusy_ = false;
            Login(pendingUser_, pendingPassword_);
            return;
        }
    }
    // State 2 is the only accepted outcome; any other state fails the login.
    if (s.LoginState == 2) {
        loginBusy_ = false;
        LoginSucceeded();
        return;
    }
    s.LoggedIn = false;
    failLogin(QStringLiteral("登录失败！"), svc::Buttons::Ok);
}

void TLoginController::CancelLogin()
{
    // The new generation drops a settings reply still in flight. The connection is reset only when
    // an attempt was actually under way.
    ++loginGeneration_;
    loginTimer_->stop();
    if (loginBusy_) {
        loginBusy_ = false;
        w_.Connection->BeginLogin();
    }
}

void TLoginController::LoginSucceeded()
{
    // The login window hides on loginAccepted before the settings load and the main window is
    // shown maximised.
    w_.ApplyUserRights();
    Q_EMIT w_.loginAccepted(); // the login window hides
    w_.VehicleList->OrderRowsOnce(1, Qt::DescendingOrder);
    w_.groupcarlist->header()->setSortIndicator(0, Qt::AscendingOrder);
    LoadSettings();
    w_.showMaximized();
    // The user name is always stored encrypted. The password is stored only when rememberPassword
    // is set; otherwise an empty value replaces any earlier one.
    w_.WriteConfig(QStringLiteral("username"), EncryptHex(g::LoginUser));
    w_.WriteConfig(QStringLiteral("password"), rememberPassword ? EncryptHex(g::LoginPassword) : QString());
    w_.SetStatusText(QStringLiteral("状态：正常"));
    Q_EMIT w_.loggedIn();
}

void TLoginController::LoadSettings()
{
    w_.AlarmTypes = w_.ReadConfig(QStringLiteral("alarmtype"),
                            QStringLiteral("超速报警,手动报警,断电报警,驶入报警,驶出报警,盗警,GPS天线短路报警,GPS天线开路报警"));
    // MapKind falls back to 0 both when nothing is stored and when the stored text is not a
    // number.
    w_.Map->MapKind = 0;
    const QString mt = w_.ReadConfig(QStringLiteral("mapType"));
    if (!mt.isEmpty()) {
        bool ok = false;
        const int k = mt.toInt(&ok);
        w_.Map->MapKind = ok ? k : 0;
    }
    // A stored value that is not an integer gives 0, not the default. For example, "abc" for
    // wymapleftright gives 0 rather than 600.
    auto readInt = [this](const char *key, const char *def) {
        bool ok = false;
        const int v = w_.ReadConfig(QLatin1String(key), QLatin1String(def)).toInt(&ok);
        return ok ? v : 0;
    };
    w_.Map->MapShiftX = readInt("wymapleftright", "600");
    w_.Map->MapShiftY = readInt("wymaptopbotton", "100");
    w_.GoogleShiftX = readInt("googlemapleftright", "600");
    w_.GoogleShiftY = readInt("googlemaptopbotton", "-120");
    // Kind 1 ticks map2 and kind 2 ticks map3; 0 or any other number ticks map1.
    const char *tick = w_.Map->MapKind == 1 ? "map2" : w_.Map->MapKind == 2 ? "map3" : "map1";
    if (QAction *a = w_.action(QLatin1String(tick)))
        a->setChecked(true);
    w_.Map->SwitchMapView(w_.Map->MapKind);

    // Any stored value other than "0", including an empty one, turns these three on. ShowOnMap
    // differs: it defaults to "1" and is on only for exactly "1" after trimming.
    w_.DockAlarmWindow = w_.ReadConfig(QStringLiteral("alarmshow")) != QLatin1String("0");
    w_.PlayAlarmSound = w_.ReadConfig(QStringLiteral("alarmreplay")) != QLatin1String("0");
    w_.MergeAlarmRows = w_.ReadConfig(QStringLiteral("alarminfoadd")) != QLatin1String("0");
    w_.Map->ShowOnMap = w_.ReadConfig(QStringLiteral("showtomap"), QStringLiteral("1")).trimmed() == QLatin1String("1");
    // The alarm options' boxes write their state back when set.
    w_.WriteConfig(QStringLiteral("alarmshow"), w_.DockAlarmWindow ? QStringLiteral("1") : QStringLiteral("0"));
    w_.WriteConfig(QStringLiteral("alarminfoadd"), w_.MergeAlarmRows ? QStringLiteral("1") : QStringLiteral("0"));
    w_.WriteConfig(QStringLiteral("alarmreplay"), w_.PlayAlarmSound ? QStringLiteral("1") : QStringLiteral("0"));
    {
        // Signals are blocked so that setting the box from the stored value does not run its
        // toggle handler.
        const QSignalBlocker block(w_.capdrawtomap1);
        w_.capdrawtomap1->setChecked(w_.Map->ShowOnMap);
    }
    Q_EMIT w_.settingsLoaded();
}

// ---- Settings reloads ----

void TLoginController::RefreshServerSettings()
{
    // Without a logged-in user nothing is fetched and the settings stay as they are.
    if (g::LoginUser.isEmpty())
        return;
    // A reload that fails (the service restarting, a refusal) keeps the
    // settings the session had: they are emptied only for a reply that is read.
    const ServerSettingsList before = g::ServerSettings;
    g::ServerSettings.clear();
    if (g::QueryUrl.isEmpty())
        return;
    const QString url = query::QueryUrlFor(g::QueryUrl, QLatin1String(query::Q001),
                                           {EncryptHex(g::LoginUser), EncryptHex(g::LoginPassword)});
    // Read in place, without a callback, with loginHttpTimeoutMs as its limit.
    const QString reply = HttpGetText(url, loginHttpTimeoutMs);
    if (reply.isEmpty()) {
        g::ServerSettings = before;
        svc::prompts().message(messageOwner(), QStringLiteral("提示"), QStringLiteral("无法连接到服务器，网络出现异常"),
                               svc::Buttons::Ok, svc::Icon::Question);
        return;
    }
    g::ServerSettings.clear(); // what arrived meanwhile
    // With true, the getaddrurl templates are added to cbb2 once more on each reload.
    if (!ReadSettingsReply(reply, true)) {
        g::ServerSettings = before;
        svc::prompts().message(messageOwner(), QStringLiteral("提示"), settingsReplyMsg_, svc::Buttons::OkCancel,
                               svc::Icon::Question);
        return;
    }
    // Only this reload reports a failed cache write.
    if (!WriteSettingsCache(g::LoginUser, g::ServerSettings))
        svc::error(messageOwner(), QStringLiteral("保存配置缓存失败"));
    applyAppNameSetting();
}

void TLoginController::updateitem139Click(bool fromMenu)
{
    // The stored credentials are the last login's, with the password only
    // when it was to be remembered: while a user is logged in, the session's
    // own are used, so a password not remembered does not fail the reload.
    const bool session = !g::LoginUser.isEmpty();
    // With no session, both values come from the stored config; the password is empty there when
    // it was not remembered.
    const QString user = session ? g::LoginUser : DecryptHex(w_.ReadConfig(QStringLiteral("username")).trimmed());
    const QString password =
        session ? g::LoginPassword : DecryptHex(w_.ReadConfig(QStringLiteral("password")).trimmed());
    if (user.isEmpty())
        return;
    const ServerSettingsList before = g::ServerSettings; // kept when the reload fails
    g::ServerSettings.clear();
    const QString url = query::QueryUrlFor(g::QueryUrl, QLatin1String(query::Q001),
                                           {EncryptHex(user), EncryptHex(password)});
    const QString reply = HttpGetText(url, loginHttpTimeoutMs);
    // Anything stored while the request ran is discarded before the reply is read.
    g::ServerSettings.clear(); // what arrived meanwhile
    if (reply.isEmpty()) {
        g::ServerSettings = before;
        // A silent reload (fromMenu false) shows no box on no connection, but a refusal below
        // still shows one.
        if (fromMenu)
            svc::prompts().message(messageOwner(), QStringLiteral("提示"), QStringLiteral("无法连接到服务器，网络出现异常"),
                                   svc::Buttons::Ok, svc::Icon::Question);
        return;
    }
    // With false, the address templates are stored in ServerSettings and the box is left alone.
    if (!ReadSettingsReply(reply, false)) {
        g::ServerSettings = before;
        svc::prompts().message(messageOwner(), QStringLiteral("提示"), settingsReplyMsg_, svc::Buttons::OkCancel,
                               svc::Icon::Question);
        return;
    }
    WriteSettingsCache(g::LoginUser, g::ServerSettings);
    applyAppNameSetting();
}

QString TLoginController::GetSettingOrRefresh(const QString &name)
{
    // A reload runs only when the value is empty, and an empty value after it is returned as is.
    // RefreshServerSettings does nothing without a logged-in user.
    QString v = GetServerUrl(name);
    if (v.isEmpty()) {
        RefreshServerSettings();
        v = GetServerUrl(name);
    }
    return v;
}

QString TLoginController::GetStoredSettingOrRefresh(const QString &name)
{
    // Tests whether the name is present, not whether it is empty: a setting stored with an empty
    // value causes no reload.
    if (!g::ServerSettings.contains(name))
        updateitem139Click(false);
    return GetServerUrl(name);
}

// ---- Switch of user and reload ----

QList<QPointer<QWidget>> TLoginController::sessionWindows() const
{
    // What stays: the main window with its floating bars and its map in a
    // window of its own, and the login window with its dialogs.
    const auto stays = [this](QWidget *t) {
        // The map is kept whatever its parent, through its Tfrmmap type.
        if (t == &w_ || qobject_cast<Tfrmmap *>(t))
            return true;
        if (w_.isAncestorOf(t) && (qobject_cast<QToolBar *>(t) || qobject_cast<QDockWidget *>(t)))
            return true;
        return loginWindow && (t == loginWindow || loginWindow->isAncestorOf(t));
    };
    QList<QPointer<QWidget>> open;
    for (QWidget *t : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = t->windowType();
        // Hidden windows, popups, tool tips and the desktop are never counted as session windows.
        if (!t->isVisible() || type == Qt::Popup || type == Qt::ToolTip || type == Qt::Desktop
            || stays(t))
            continue;
        open << t;
    }
    // Windows kept by the opener table for their next opening, closed or not.
    for (int k = 0; k < int(TWindowKind::Count); ++k) {
        // Without an opener table, only the shown top-level windows are returned.
        QWidget *t = w_.Windows ? w_.Windows->Newest(TWindowKind(k)) : nullptr;
        // isWindow leaves out widgets embedded in another window; contains keeps a window listed
        // only once.
        if (t && t->isWindow() && !stays(t) && !open.contains(t))
            open << t;
    }
    return open;
}

bool TLoginController::MaySessionWindowsClose() const
{
    QList<QPointer<QWidget>> shown;
    // Only the windows that are shown are asked, through MayCloseAll.
    for (const QPointer<QWidget> &t : sessionWindows())
        if (t && t->isVisible())
            shown << t;
    return MayCloseAll(shown);
}

bool TLoginController::closeSessionWindows()
{
    // Every window is asked before any closes: one that refuses (an editor
    // whose changes the operator keeps) keeps them all, and the session.
    if (!MaySessionWindowsClose())
        return false;
    // The list is built again after asking, since an answer may have changed which windows are
    // open.
    const QList<QPointer<QWidget>> open = sessionWindows();
    bool refused = false;
    for (const QPointer<QWidget> &t : open)
        if (t && t->isVisible() && !t->close())
            refused = true;
    if (refused)
        return false;
    // A window that only hides on closing would come back as it is at the
    // next opening; the next user gets new ones. Windows of the main
    // window's own go with it.
    for (const QPointer<QWidget> &t : open)
        if (t && !w_.isAncestorOf(t))
            t->deleteLater();
    return true;
}

void TLoginController::sptbxtm22Click(Ending ending)
{
    // A save whose answer has not come would be dropped with the session.
    const QString question = ending == Ending::LogOff
                                 ? QStringLiteral("还有信息正在保存，尚未得到服务器的答复，确定要注销吗？")
                                 : QStringLiteral("还有信息正在保存，尚未得到服务器的答复，确定要切换用户吗？");
    // The question comes only while posts still wait for an answer; declining keeps the whole
    // session.
    if (session::WaitingPosts() > 0 && !svc::confirmYesNo(&w_, question))
        return;
    if (!closeSessionWindows())
        return;
    // What the last user's session started changes nothing from here on.
    session::End();
    Q_EMIT w_.switchingUser(); // quick-search box and alarm window
    // The credentials are cleared before the connection switches, so a later settings reload finds
    // no user and returns.
    g::LoginUser.clear();
    g::LoginPassword.clear();
    w_.ReconnectCount = 0;
    w_.hide();
    w_.Connection->SwitchUser();
    w_.ClearLists();
    Q_EMIT w_.userSwitched(); // the login window shows with empty fields
}

void TLoginController::updateitem2Click()
{
    // Listeners hear of the reload before the connection starts it.
    Q_EMIT w_.reloadingAll();
    w_.Connection->ReloadAllInfo();
}
