// Login, the settings reloads, the connection's reports and the operator log.

#include "monitor/frmmain.h"

#include "common/config.h"
#include "common/des.h"
#include "common/globals.h"
#include "common/http.h"
#include "common/queryreply.h"
#include "common/querytemplates.h"
#include "common/serviceurls.h"
#include "common/services.h"
#include "common/settingscache.h"
#include "connection/dataconnection.h"
#include "connection/vehiclestore.h"
#include "monitor/alertwindow.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QTextBrowser>
#include <QTextBlock>
#include <QTimer>
#include <QTreeView>

void Tfrmmain::setupConnection()
{
    // The store is created before the connection because the connection is built on it. This setup
    // must run before Login, which uses Connection and loginTimer_.
    Store = new VehicleStore(this);
    Connection = new DataConnection(*Store, this);
    AdvAlertWindow1 = new TAdvAlertWindow(this);
    loginTimer_ = new QTimer(this);
    // Single-shot: loginSettingsArrived starts it once per attempt. Its timeout fails the login
    // only while loginBusy_ is still set.
    loginTimer_->setSingleShot(true);
    connect(loginTimer_, &QTimer::timeout, this, &Tfrmmain::loginTimedOut);
    connect(Connection, &DataConnection::statusText, this, &Tfrmmain::SetStatusText);
    connect(Connection, &DataConnection::infoMessage, this, &Tfrmmain::AddInfoMessage);
    connect(Connection, &DataConnection::logLine, this, &Tfrmmain::AppendLog);
    connect(Connection, &DataConnection::loginReplied, this, &Tfrmmain::loginReplied);

    connect(action(QStringLiteral("N5")), &QAction::triggered, this, &Tfrmmain::sptbxtm22Click);
    connect(action(QStringLiteral("bsSkinSpeedButton20")), &QAction::triggered, this, &Tfrmmain::sptbxtm22Click);
    connect(action(QStringLiteral("N6")), &QAction::triggered, this, &Tfrmmain::updateitem2Click);
    connect(action(QStringLiteral("N49")), &QAction::triggered, this, &Tfrmmain::updateitem2Click);
    // Passing true makes a network failure show a prompt. GetStoredSettingOrRefresh passes false,
    // so the same reload stays silent when the server cannot be reached.
    connect(action(QStringLiteral("N7")), &QAction::triggered, this, [this] { updateitem139Click(true); });
}

bool Tfrmmain::SendCmd(const QString &line)
{
    return Connection->SendCmd(line);
}

void Tfrmmain::SetStatusText(const QString &text)
{
    StatusPanel0->setText(text);
}

void Tfrmmain::AppendLog(const QString &text)
{
    // Above 1000 blocks the whole view is emptied before the next line is added, so the log
    // restarts rather than being trimmed.
    if (mmoinfo->document()->blockCount() > 1000)
        mmoinfo->clear();
    // Server texts are shown as text, never as markup.
    mmoinfo->append(text.toHtmlEscaped());
}

void Tfrmmain::AddInfoMessage(const QString &title, const QString &text)
{
    Q_UNUSED(title);
    // The title is ignored. The popup appears only while CheckBox1 is ticked and shows the time
    // before the text, e.g. "14:03:07 text". The log line is written either way.
    if (CheckBox1->isChecked())
        AdvAlertWindow1->ShowMessage(QStringLiteral("\n\n    ") + svc::now().toString(QStringLiteral("hh:mm:ss"))
                                     + QLatin1Char(' ') + text);
    AppendLog(text);
}

// ---- Login ----

void Tfrmmain::Login(const QString &user, const QString &password)
{
    // A second call while a login is in progress returns at once; failLogin, loginReplied and
    // CancelLogin clear the flag.
    if (loginBusy_)
        return; // one attempt at a time
    loginBusy_ = true;
    // Each login and each CancelLogin raises the generation, and the HTTP callback acts only if it
    // still matches. Example: a login takes 5, a cancel makes it 6, and the late reply tagged 5 is
    // dropped.
    const int generation = ++loginGeneration_;
    BuildServerUrls();
    ReconnectCount = 0;
    // loginReplied checks this count and retries automatically only when it is 1.
    ++LoginAttempts;
    Connection->BeginLogin();
    hide();
    ClearLists();

    // The user name and password are sent hex-encrypted as the Q001 query's arguments.
    const QString url = query::QueryUrlFor(g::QueryUrl, QLatin1String(query::Q001),
                                           {EncryptHex(user), EncryptHex(password)});
    HttpGetAsync(url, this, [this, generation, user, password](QString reply) {
        if (generation == loginGeneration_)
            loginSettingsArrived(user, password, reply);
    }, loginHttpTimeoutMs);
}

void Tfrmmain::failLogin(const QString &text, svc::Buttons buttons)
{
    loginTimer_->stop();
    loginBusy_ = false;
    // No prompt is shown for empty text, which can happen when the server's error reply carries no
    // message, but loginFailed is still emitted.
    if (!text.isEmpty())
        svc::prompts().message(this, QStringLiteral("提示"), text, buttons, svc::Icon::Question);
    Q_EMIT loginFailed();
}

bool Tfrmmain::ReadSettingsReply(const QString &reply, bool addressTemplatesToBox)
{
    // This returns false only for a reply that parses as OK but carries a non-empty result code;
    // its message is kept in settingsReplyMsg_ for the caller. A reply that does not parse as OK
    // returns true and adds nothing.
    const QueryReply r = QueryReply::Parse(reply);
    if (r.isOk()) {
        if (!r.resultCode().isEmpty()) {
            settingsReplyMsg_ = r.msg();
            return false;
        }
        for (const auto &s : r.settings()) {
            // With the flag set, "getaddrurl" entries fill cbb2 instead of ServerSettings.
            if (addressTemplatesToBox && s.first == QLatin1String("getaddrurl")) {
                cbb2->addItem(s.second);
            } else {
                g::ServerSettings.add(s.first, s.second);
            }
        }
    }
    return true;
}

void Tfrmmain::applyAppNameSetting()
{
    const QString appname = g::ServerSettings.value(QStringLiteral("appname")).trimmed();
    const QString web = GetServerUrl(QStringLiteral("serverurladdr"));
    WebBaseUrl = web.isEmpty() ? QStringLiteral("http://") + g::ServerHost + QLatin1Char(':')
                                     + QString::number(g::QueryPort) + QStringLiteral("/dbserver/")
                               : web;
    SetAppTitle(appname);
}

void Tfrmmain::loginSettingsArrived(const QString &user, const QString &password, const QString &reply)
{
    // An empty reply is treated as a network failure.
    if (reply.isEmpty()) {
        failLogin(QStringLiteral("无法连接到服务器，网络出现异常"), svc::Buttons::Ok);
        return;
    }
    if (!ReadSettingsReply(reply, true)) {
        failLogin(settingsReplyMsg_, svc::Buttons::OkCancel);
        return;
    }
    // The settings are cached and applied before the host and port are checked, so a failure on
    // bad settings still leaves them stored.
    WriteSettingsCache(user, g::ServerSettings);
    applyAppNameSetting();
    if (g::ServerHost.isEmpty() || g::DataPort == 0) {
        failLogin(QStringLiteral("服务器地址错误，请进行配置"), svc::Buttons::Ok);
        return;
    }
    Connection->ConnectAndLogin(user, password);
    // The credentials are kept so that loginReplied can start a second attempt with them.
    pendingUser_ = user;
    pendingPassword_ = password;
    // loginReplied ignores replies once this timer is no longer running, so a reply after the wait
    // counts for nothing.
    loginTimer_->start(loginWaitMs);
}

void Tfrmmain::loginTimedOut()
{
    if (!loginBusy_)
        return;
    failLogin(QStringLiteral("连接服务器超时，请进检查网络"), svc::Buttons::Ok);
}

void Tfrmmain::loginReplied()
{
    // Replies that come while no login is waiting (a watchdog re-login or a reload) must not
    // change the login window.
    if (!loginBusy_ || !loginTimer_->isActive())
        return; // a reply outside a login (re-login of the watchdog, reload)
    loginTimer_->stop();
    SessionState &s = Connection->Session();
    // State 3 resets the session. On the first attempt only, the busy flag is cleared so that
    // Login's guard lets a retry through; the retry raises LoginAttempts to 2, so a second state 3
    // ends in failure.
    if (s.LoginState == 3) {
        s.LoggedIn = false;
        s.LoginState = -1;
        if (LoginAttempts == 1) {
            loginBusy_ = false;
            Login(pendingUser_, pendingPassword_);
            return;
        }
    }
    // Only state 2 counts as success; every other state is a failure.
    if (s.LoginState == 2) {
        loginBusy_ = false;
        LoginSucceeded();
        return;
    }
    s.LoggedIn = false;
    failLogin(QStringLiteral("登录失败！"), svc::Buttons::Ok);
}

void Tfrmmain::CancelLogin()
{
    // Raising the generation drops any settings reply still on its way; BeginLogin is called only
    // if a login was actually in progress.
    ++loginGeneration_;
    loginTimer_->stop();
    if (loginBusy_) {
        loginBusy_ = false;
        Connection->BeginLogin();
    }
}

void Tfrmmain::LoginSucceeded()
{
    ApplyUserRights();
    Q_EMIT loginAccepted(); // the login window hides
    gpslistview->header()->setSortIndicator(1, Qt::DescendingOrder);
    groupcarlist->header()->setSortIndicator(0, Qt::AscendingOrder);
    LoadSettings();
    showMaximized();
    WriteConfig(QStringLiteral("username"), EncryptHex(g::LoginUser));
    // When the password is not to be remembered, an empty value overwrites any password stored
    // before.
    WriteConfig(QStringLiteral("password"), rememberPassword ? EncryptHex(g::LoginPassword) : QString());
    SetStatusText(QStringLiteral("状态：正常"));
    Q_EMIT loggedIn();
}

void Tfrmmain::LoadSettings()
{
    AlarmTypes = ReadConfig(QStringLiteral("alarmtype"),
                            QStringLiteral("超速报警,手动报警,断电报警,驶入报警,驶出报警,盗警,GPS天线短路报警,GPS天线开路报警"));
    MapKind = 0;
    const QString mt = ReadConfig(QStringLiteral("mapType"));
    if (!mt.isEmpty()) {
        bool ok = false;
        const int k = mt.toInt(&ok);
        // A map type that is not a number gives kind 0.
        MapKind = ok ? k : 0;
    }
    auto readInt = [this](const char *key, const char *def) {
        bool ok = false;
        const int v = ReadConfig(QLatin1String(key), QLatin1String(def)).toInt(&ok);
        // A missing key falls back to the default text, but stored text that is not a number gives
        // 0, not the default.
        return ok ? v : 0;
    };
    MapShiftX = readInt("wymapleftright", "600");
    MapShiftY = readInt("wymaptopbotton", "100");
    GoogleShiftX = readInt("googlemapleftright", "600");
    GoogleShiftY = readInt("googlemaptopbotton", "-120");
    // Kinds 1 and 2 tick map2 and map3; any other kind ticks map1.
    const char *tick = MapKind == 1 ? "map2" : MapKind == 2 ? "map3" : "map1";
    if (QAction *a = action(QLatin1String(tick)))
        a->setChecked(true);
    SwitchMapView(MapKind);

    // These three flags are false only when the value stored is exactly "0", so a missing key
    // means on. ShowOnMap is on only for a trimmed "1".
    DockAlarmWindow = ReadConfig(QStringLiteral("alarmshow")) != QLatin1String("0");
    PlayAlarmSound = ReadConfig(QStringLiteral("alarmreplay")) != QLatin1String("0");
    MergeAlarmRows = ReadConfig(QStringLiteral("alarminfoadd")) != QLatin1String("0");
    ShowOnMap = ReadConfig(QStringLiteral("showtomap"), QStringLiteral("1")).trimmed() == QLatin1String("1");
    // The alarm options' boxes write their state back when set.
    WriteConfig(QStringLiteral("alarmshow"), DockAlarmWindow ? QStringLiteral("1") : QStringLiteral("0"));
    WriteConfig(QStringLiteral("alarminfoadd"), MergeAlarmRows ? QStringLiteral("1") : QStringLiteral("0"));
    WriteConfig(QStringLiteral("alarmreplay"), PlayAlarmSound ? QStringLiteral("1") : QStringLiteral("0"));
    {
        // The blocker stops the box's signals while it is set from code, so loading the settings
        // does not trigger its handlers.
        const QSignalBlocker block(capdrawtomap1);
        capdrawtomap1->setChecked(ShowOnMap);
    }
    Q_EMIT settingsLoaded();
}

// ---- Settings reloads ----

void Tfrmmain::RefreshServerSettings()
{
    // Without a logged-in user nothing changes. The settings are cleared before the query URL is
    // checked, so an empty URL leaves them empty.
    if (g::LoginUser.isEmpty())
        return;
    g::ServerSettings.clear();
    if (g::QueryUrl.isEmpty())
        return;
    const QString url = query::QueryUrlFor(g::QueryUrl, QLatin1String(query::Q001),
                                           {EncryptHex(g::LoginUser), EncryptHex(g::LoginPassword)});
    // HttpGetText returns the reply text directly, and the prompts below are shown from the
    // result.
    const QString reply = HttpGetText(url, loginHttpTimeoutMs);
    if (reply.isEmpty()) {
        svc::prompts().message(this, QStringLiteral("提示"), QStringLiteral("无法连接到服务器，网络出现异常"),
                               svc::Buttons::Ok, svc::Icon::Question);
        return;
    }
    if (!ReadSettingsReply(reply, true)) {
        svc::prompts().message(this, QStringLiteral("提示"), settingsReplyMsg_, svc::Buttons::OkCancel,
                               svc::Icon::Question);
        return;
    }
    if (!WriteSettingsCache(g::LoginUser, g::ServerSettings))
        svc::error(this, QStringLiteral("保存配置缓存失败"));
    applyAppNameSetting();
}

void Tfrmmain::updateitem139Click(bool fromMenu)
{
    // The credentials come from the saved config, not from the globals, but the cache below is
    // written under g::LoginUser.
    const QString user = DecryptHex(ReadConfig(QStringLiteral("username")).trimmed());
    const QString password = DecryptHex(ReadConfig(QStringLiteral("password")).trimmed());
    // With no saved user the settings are left untouched.
    if (user.isEmpty())
        return;
    g::ServerSettings.clear();
    const QString url = query::QueryUrlFor(g::QueryUrl, QLatin1String(query::Q001),
                                           {EncryptHex(user), EncryptHex(password)});
    const QString reply = HttpGetText(url, loginHttpTimeoutMs);
    if (reply.isEmpty()) {
        if (fromMenu)
            svc::prompts().message(this, QStringLiteral("提示"), QStringLiteral("无法连接到服务器，网络出现异常"),
                                   svc::Buttons::Ok, svc::Icon::Question);
        return;
    }
    // False here sends "getaddrurl" entries into ServerSettings instead of cbb2.
    if (!ReadSettingsReply(reply, false)) {
        svc::prompts().message(this, QStringLiteral("提示"), settingsReplyMsg_, svc::Buttons::OkCancel,
                               svc::Icon::Question);
        return;
    }
    WriteSettingsCache(g::LoginUser, g::ServerSettings);
    applyAppNameSetting();
}

QString Tfrmmain::GetSettingOrRefresh(const QString &name)
{
    // When the value is empty, the settings are refreshed once and read again; the result can
    // still be empty.
    QString v = GetServerUrl(name);
    if (v.isEmpty()) {
        RefreshServerSettings();
        v = GetServerUrl(name);
    }
    return v;
}

QString Tfrmmain::GetStoredSettingOrRefresh(const QString &name)
{
    // This checks whether the key exists, not whether its value is empty, and reloads without a
    // network prompt.
    if (!g::ServerSettings.contains(name))
        updateitem139Click(false);
    return GetServerUrl(name);
}

// ---- Switch of user and reload ----

void Tfrmmain::sptbxtm22Click()
{
    Q_EMIT switchingUser(); // quick-search box and alarm window
    // The credentials are cleared before the connection switches user, so the settings reloads
    // return early in between.
    g::LoginUser.clear();
    g::LoginPassword.clear();
    ReconnectCount = 0;
    hide();
    Connection->SwitchUser();
    ClearLists();
    Q_EMIT userSwitched(); // the login window shows with empty fields
}

void Tfrmmain::updateitem2Click()
{
    Q_EMIT reloadingAll();
    Connection->ReloadAllInfo();
}
