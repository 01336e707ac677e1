#pragma once
// The main window. Exactly one instance, reachable as frmmain; hidden until a
// login succeeds.

#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include "common/services.h"
#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QHBoxLayout;
class QMenu;
class QTextBrowser;
class QToolBar;
class QComboBox;
class QLabel;
class QSpinBox;
class QSplitter;
class QTabWidget;
class QTimer;
class QTreeView;
class QAbstractItemModel;
class TCityTree;
class VehicleStore;
class DataConnection;
class TAdvAlertWindow;

class Tfrmmain : public QMainWindow {
    Q_OBJECT
public:
    explicit Tfrmmain(QWidget *parent = nullptr);
    ~Tfrmmain() override;

    // Settings of "config.properties" (section "sys").
    QString ReadConfig(const QString &key, const QString &def = {}) const;
    void WriteConfig(const QString &key, const QString &value);

    void SetAppTitle(const QString &title);
    void UnpackMapArchive();
    static bool RegisterControlLibrary(const QString &fileName);
    void ClearLists();

    // Rights: asks "Q020" and shows what the codes allow. Every login first
    // hides all that needs a code, so a failed query shows only what needs none.
    void ApplyUserRights();
    void ApplyRightCodes(const QStringList &codes);
    void ResetUserRights();
    struct RightItem {
        int code;
        std::function<void(bool)> setShown;
    };
    // The controls with fixed codes (3000-3007, 4001-4005, 1000).
    QList<RightItem> rightItems() const;

    // The action of the menus and tool bars with this object name.
    QAction *action(const QString &name) const;

    // Components that other windows and tests reach by name.
    QToolBar *bsSkinControlBar1 = nullptr; // main tool bar (right code 1000)
    QToolBar *bsSkinToolBar2 = nullptr;    // its buttons (same bar)
    QMenu *queryMenu = nullptr;
    QMenu *mapmenu = nullptr;
    QMenu *bsSkinPopupMenu3 = nullptr;     // context menu of list and tree
    QTabWidget *bsSkinPageControl1 = nullptr;
    QWidget *bsSkinTabSheet1 = nullptr;    // "车辆分组"
    QWidget *bsSkinTabSheet2 = nullptr;    // "功能选项"
    QWidget *bsSkinTabSheet3 = nullptr;    // "地图定位"
    QTabWidget *bsSkinPageControl2 = nullptr;
    QWidget *bsSkinTabSheet5 = nullptr;    // "报警监控"
    QWidget *bsSkinTabSheet8 = nullptr;    // "图片监控"
    QWidget *bsSkinTabSheet6 = nullptr;    // "日志监控"
    QSplitter *bsSkinSplitter1 = nullptr;
    QWidget *mappanel = nullptr;
    QWidget *bsSkinToolBar1 = nullptr;     // vehicle-list tool strip (3000)
    QWidget *bsSkinPanel3 = nullptr;       // its search panel (3001)
    QHBoxLayout *searchLayout = nullptr;
    QTreeView *groupcarlist = nullptr;
    QTreeView *gpslistview = nullptr;
    QComboBox *cbb1 = nullptr;       // state filter
    QComboBox *ComboBox1 = nullptr;  // company filter
    QComboBox *picsize1 = nullptr;   // picture size
    QComboBox *cbb2 = nullptr;       // address templates
    QCheckBox *autoPosCombox = nullptr;
    QCheckBox *CheckBox1 = nullptr;  // alert pop-ups
    QCheckBox *capdrawtomap1 = nullptr;
    QSpinBox *se1 = nullptr;         // online minutes
    QTextBrowser *mmoinfo = nullptr; // operator log
    QLabel *StatusPanel0 = nullptr;  // first status-bar panel

    QTimer *tmr1 = nullptr;          // map redraw queue

    // The data-server connection (socket, received lines, dispatcher,
    // keep-alive, watchdog) and the vehicle records it fills.
    VehicleStore *Store = nullptr;
    DataConnection *Connection = nullptr;
    TAdvAlertWindow *AdvAlertWindow1 = nullptr;

    bool SendCmd(const QString &line);
    QString GetSettingOrRefresh(const QString &name);
    QString GetStoredSettingOrRefresh(const QString &name);
    void RefreshServerSettings();
    void LoadSettings();
    void SwitchMapView(int kind);
    // Reads a "Q001" reply into ServerSettings (and the address templates
    // into cbb2 when asked); false when the reply carries a "resultCode".
    bool ReadSettingsReply(const QString &reply, bool addressTemplatesToBox);

    // Login values and options.
    QString WebBaseUrl;
    bool rememberPassword = false;   // the login window's "记住密码"
    int loginWaitMs = 30000;         // wait for "CS_LOGINREPLAY"
    int loginHttpTimeoutMs = 15000;
    QString AlarmTypes;
    int MapKind = 0;
    int MapShiftX = 0, MapShiftY = 0, GoogleShiftX = 0, GoogleShiftY = 0;
    bool DockAlarmWindow = true;
    bool PlayAlarmSound = true;
    bool MergeAlarmRows = true;
    bool ShowOnMap = true;

    std::unique_ptr<TCityTree> CityList;
    bool MapSeparateWindow = false;
    QStringList MapFormCache;
    int ReconnectCount = 0;
    int LoginAttempts = 0;

    // The close question is asked once per close request; tests may skip
    // asking by answering through the prompt service.
    bool exitConfirmed() const { return exitConfirmed_; }

public Q_SLOTS:
    // Logs in as the given user: settings over HTTP, then the data server.
    // Ends with loggedIn() or loginFailed().
    void Login(const QString &user, const QString &password);
    // Ends an attempt under way without a message (the login window closed).
    void CancelLogin();
    void autoPosComboxClick();
    void CheckBox1Click();
    void se1Change();
    void bsSkinPopupMenu3Popup();
    void AddInfoMessage(const QString &title, const QString &text);
    void AppendLog(const QString &text);
    void SetStatusText(const QString &text);
    void LoginSucceeded();
    void sptbxtm22Click();              // switch of user
    void updateitem2Click();            // "更新全部信息"
    void updateitem139Click(bool fromMenu); // "更新服务器配置参数"

Q_SIGNALS:
    void loggedIn();
    void loginAccepted();
    void settingsLoaded();
    void switchingUser();
    void userSwitched();
    void reloadingAll();
    void rightsApplied();
    void loginFailed();
    // Every showing, after the showing steps.
    void shown();
    // The exit was confirmed: the connection closes, timers stop.
    void closingDown();
    // ClearLists ran: the tree, the list and the lookup lists are to be emptied.
    void listsCleared();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildUi();
    void FormCreate();
    void FormShow();
    bool FormCloseQuery();
    void CreateOffsetTable();
    void setupConnection();
    void loginSettingsArrived(const QString &user, const QString &password, const QString &reply);
    void loginReplied();
    void loginTimedOut();
    void failLogin(const QString &text, svc::Buttons buttons);
    void applyAppNameSetting();
    void LoadCityList();

    QAbstractItemModel *gpsHeaderModel_ = nullptr;
    QWidget *popupOpenedOn_ = nullptr;
    int rightsGeneration_ = 0;
    QTimer *loginTimer_ = nullptr;
    bool loginBusy_ = false;
    int loginGeneration_ = 0;
    QString pendingUser_, pendingPassword_;
    QString settingsReplyMsg_;
    bool exitConfirmed_ = false;
};

extern QPointer<Tfrmmain> frmmain;
