#pragma once
// The main window. Exactly one instance, reachable as frmmain; hidden until a
// login succeeds.

#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include "common/services.h"
#include "monitor/commands/commandrunner.h" // terminal commands
#include <functional>
#include <memory>
#include <optional>


struct HttpResult;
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
namespace maproute { struct TRoute; }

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

    // Rights: asks "Q020" and shows what the codes allow. A login of another
    // user first hides all that needs a code, so one user's rights never
    // reach the next; a login of the same user keeps what the last answer
    // showed until the new one comes. An empty answer holds no codes and
    // changes nothing. A failed request is told once and asked again every
    // RightsRetryMs until it answers.
    void ApplyUserRights();
    int RightsRetryMs = 5000;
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

    // The windows the menus, tool bars and context menu open (windowopeners.h):
    // each window folder provides its makers here.
    class TWindowOpeners *Windows = nullptr;
    // The right codes of the last applied rights.
    QStringList HeldRights;
    // Whether those codes allow a terminal command (by its command word) or
    // a control that starts one (by its object name); common/commandrights.h
    // holds the table. Anything that is no command is allowed.
    bool MayRunCommand(const QString &word) const;
    bool MayUseControl(const QString &name) const;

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
    // The pop-up of the info messages; a window of the session, which a
    // switch of user frees: the next message makes a new one.
    QPointer<TAdvAlertWindow> AdvAlertWindow1;

    bool SendCmd(const QString &line);

    // The login and the settings reloads live in the login controller,
    // with its options ("记住密码", the waits, the attempts).
    std::unique_ptr<class TLoginController> Session;
    QString WebBaseUrl;
    QString AlarmTypes;
    int GoogleShiftX = 0, GoogleShiftY = 0;
    bool DockAlarmWindow = true;
    bool PlayAlarmSound = true;
    bool MergeAlarmRows = true;

    // ---- alarm window (frmmain_alarm.cpp) ----
    QCheckBox *RepeatPlaybox = nullptr;        // "警情声音提醒"
    QCheckBox *bsSkinCheckRadioBox1 = nullptr; // "禁止弹出报警提示框" (docked)
    QCheckBox *bsSkinCheckRadioBox2 = nullptr; // "报警信息叠加"
    // Creates the alarm window when there is none, or anew when its place no
    // longer matches DockAlarmWindow.
    class Tfrmalarminfo *EnsureAlarmWindow();
    void ShowAlarm(struct RGps &row);
    void ShowStatusChange(struct RGps &row);
    void ShowOilAlarm(struct RGps &row);
    // What the alarm window reaches through its host; the windows of the
    // dispatch text and of the vehicle editor plug in here.
    std::function<bool(QString &text)> AskDispatchText;
    std::function<void(const QString &vehicleId)> OpenVehicleInfo;
    // Company tree: a double click on a company node opens its editor here.
    std::function<void(const QString &companyId)> OpenCompanyInfo;
    void RepeatPlayboxClick();
    void bsSkinCheckRadioBox1Click();
    void bsSkinCheckRadioBox2Click();

    // ---- vehicle list and company tree (frmmain_list.cpp) ----
    class TQMZAutoDropComboBox *carksq = nullptr; // quick search
    class TVehicleList *VehicleList = nullptr;    // models, sorting, filters, search
    void FillVehicleCombo(TQMZAutoDropComboBox *box);
    void FillCompanyCombo(TQMZAutoDropComboBox *box);
    void AddCompanyItems(QComboBox *box);
    void UpdateCompanyNode(const QString &id, const QString &parentId, const QString &name);
    void UpdateCarNode(const QString &vehicleId, const QString &companyId, const QString &plate,
                       const QString &oldTerminalId, const QString &terminalId, const QString &companyName,
                       const QString &vehiclePhone, const QString &cameraCountText, int voiceFlag);
    void UpdateCarRecord(const QString &terminalId, const struct RVehicleRecordFields &fields);
    void RemoveCarNodes(int vehicleId, const QString &terminalId);
    void RemoveCompanyNode(int companyId);
    int CountCompanyVehicles(struct TGroupNode *node);
    void sptbxtm20Click();     // "查询"
    void updateitem10Click();  // "设置监控车辆"
    void updateitem138Click(); // "导出"
    void updateitem142Click(); // "设置显示列"
    void N81Click();           // "复制"
    // Export of the vehicle list as CSV: which rows (0 online, 1 offline,
    // 2 all) into a file; false when the file could not be written.
    bool ExportVehicleList(const QString &fileName, int which);
    // The rows chosen last in "导出", OK or not; none before the first.
    std::optional<int> LastExportChoice;
    void setupVehicleList();

    std::unique_ptr<TCityTree> CityList;
    int ReconnectCount = 0;

    // The close question is asked once per close request; tests may skip
    // asking by answering through the prompt service.
    bool exitConfirmed() const { return exitConfirmed_; }
    // Closes the window and ends the program as the close does, without
    // the exit question: the client gives way to its updated build.
    void CloseWithoutQuestion();

public Q_SLOTS:
    void autoPosComboxClick();
    void CheckBox1Click();
    void se1Change();
    void bsSkinPopupMenu3Popup();
    void AddInfoMessage(const QString &title, const QString &text);
    void AppendLog(const QString &text);
    void SetStatusText(const QString &text);
    void map7Click();                   // "在线升级": the updater with the "updataurl" setting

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
    // The main window is about to go, still whole: the windows it owns
    // without being their parent go now, before its parts do.
    void finishing();
    // ClearLists ran: the tree, the list and the lookup lists are to be emptied.
    void listsCleared();
    // A vehicle was deleted (RemoveCarNodes): every view lets it go.
    void vehicleRemoved(const QString &terminalId);

    // ---- terminal commands (frmmain_commands.cpp) ----
public:
    // Where the commands find their targets. Empty: no focused row, nothing
    // ticked. The vehicle list and the company tree fill these.
    std::function<struct RGps *()> focusedRow;
    // The ticked vehicle nodes of the company tree in tree order, each once
    // (the row of its terminal, or a record made from the node when the
    // vehicle has no row; valid until the next call).
    std::function<QList<struct RGps *>()> tickedVehicles;
    // Whether the row's vehicle is ticked in the company tree (one lookup,
    // for the position path).
    std::function<bool(const struct RGps &)> isRowTicked;
    // The focused node of the company tree.
    std::function<struct TGroupNode *()> focusedTreeNode;
    // Replaces SendCmd for the command lines when set (tests).
    std::function<bool(const QString &line)> commandSink;
    // Opens the picture-capture window for a photograph just ordered.
    std::function<void(const QString &plate, const QString &terminalId, int channel)> openFlowViewer;
    CommandDialogs CmdDialogs;
    int PictureSize = 0; // picture size sent with the photographs
    // Runs the operations by their descriptor id (commandrunner.h):
    // Commands->Run("DO_OffOilSig"). Its host reads the members above.
    class TCommandRunner *Commands = nullptr;
    // The menu items and tool buttons that run a descriptor: over the
    // vehicle list `overList`, else `otherwise`; `channel` is the camera.
    struct TCommandItem {
        QString item, overList, otherwise;
        int channel = 0;
    };
    static QList<TCommandItem> terminalCommandItems();
    void setupTerminalCommands(); // the runner and its host; connects the menus and tool buttons
Q_SIGNALS:
    // Every line the commands put into the operator log.
    void commandMessage(const QString &title, const QString &text);
private:
    bool popupOverList() const;
    // False, after telling the operator, when the codes do not allow the control.
    bool controlAllowed(const QString &name);
    // True, after a line in the operator log, when the codes do not allow
    // the line's command: it is not sent.
    bool commandRefused(const QString &line);
    // Hides the ways to the commands the codes do not allow.
    void applyCommandRights();
    bool cmdSend(const QString &line);
    void cmdLog(const QString &title, const QString &text);
    // Connects the action (or else the push button) of this object name.
    void connectByName(const char *name, void (Tfrmmain::*slot)());
    // A ticked vehicle is named by its tree node's text; the row's plate
    // stands in when the row has no node.
    QString tickedVehicleName(const struct RGps &r) const;

    // ---- area, run-limit and geofence commands (frmmain_areas.cpp) ----
public:
    // Each sends one line to every ticked vehicle and logs each written line.
    void SendAreaAlarmCommand(int AreaNo, const QString &Mode, double X1, double Y1, double X2, double Y2,
                              int TriggerSeconds, const QString &SpeedText);
    void SendRunLimitCommand(const QString &Area, const QString &Reminder1, const QString &StartTime,
                             const QString &EndTime, const QString &Reminder2);
    void BindAreasToVehicles(const QString &AreaIds, bool Remove);
    void ClearVehicleAreas();
private:
    // Sends the line built for each ticked vehicle; logs "车辆:" + name + success.
    void sendToTickedVehicles(const std::function<QString(const QString &tid)> &lineFor, const QString &success);

    // ---- map coordination (mapcoordinator.h) ----
public:
    // The map views, the redraw queue, following, and the routing of map
    // drawings live in the coordinator; windows and tests use it directly.
    std::unique_ptr<class TMapCoordinator> Map;
    // Which control the context menu was last opened over.
    enum class TPopupSource { None, List, Tree };
    TPopupSource PopupSource() const;
Q_SIGNALS:
    // A view's report (kinds 0-9), for the windows that act on it.
    void mapEventRaised(quint8 kind, const QString &data);
    // A selection rectangle (WGS-84, top-left then bottom-right).
    void mapRectSelected(double x1, double y1, double x2, double y2);
    // The stored geofences of a LoadAreasToMap have been drawn.
    void mapAreasLoaded();

    // ---- address lookup (frmmain_address.cpp) ----
public:
    // The background lookups of the vehicle list and the alarm window;
    // created on the first request, stopped when the window closes down.
    class TGetPosThread *PosThread = nullptr;
    // The template in use: the trimmed text of cbb2, else the server
    // setting "getpositionbyself". Event loop's thread only.
    QString AddressTemplate() const;
    // Queues the row for the worker; returns at once.
    void RequestPositionText(const QString &Id, struct RGps *Rec);
    // The address of one position; `done` gets "" when there is no template
    // or the lookup failed, never after `context` is gone. Never waits.
    void GetPositionText(const QString &Lon, const QString &Lat, QObject *context,
                         std::function<void(QString)> done);
    // Fills the address of a row of the vehicle list or the alarm window
    // that has none (PositionTime := GpsTime). The row is found again by its
    // terminal id when the reply comes; nothing is written once it is gone,
    // and a row held elsewhere is left to `done` (called only while
    // `context` lives), which gets the address, "" when nothing was fetched.
    void FillPositionText(struct RGps *Rec, QObject *context, std::function<void(QString)> done);
    void setupAddressLookup(); // hook and worker, from the constructor
private:
    struct RGps *addressRow(const QString &terminalId, struct RGps *row) const;
    void addressRowChanged(struct RGps *row);

    // ---- command dialogs and parameter results (frmmain_dialogs.cpp) ----
public:
    // The dispatch text dialog, opened with the last text; false when the
    // operator cancels.
    bool ShowDispatchDialog(QString &text);
    // A new parameter window for a query's answer, its caption naming the vehicle.
    void ShowParameterWindow(const QString &terminalId, const QString &plate, const QString &parameterText);
    void setupCommandDialogs(); // fills CmdDialogs and the answer hook, from the constructor
private:
    // What the dispatch text and vehicle-control dialogs closed with last:
    // each opening is a new dialog that starts from it.
    QString lastDispatchText_;

    // ---- terminal parameter commands (frmmain_params.cpp) ----
public:
    void setupParamCommands(); // menu items and the recorder dialog, from the constructor
public Q_SLOTS:
    void N76Click(); // "疲劳驾驶设置"
    void N77Click(); // "夜间限速设置"
    void N78Click(); // "夜间禁行设置"
    void N88Click(); // "自动拍照设置"
    void N92Click(); // "设置设备车牌"
private:
    // Confirms and sends a parameter text to the focused row (menu opened
    // over the vehicle list) or to the ticked vehicles.
    void sendParamText(const QString &text, const QString &question, const QString &listCommand,
                       const QString &listSuccess, const QString &treeSuccess);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildUi();
    void setupWindowOpeners();
    void FormCreate();
    void FormShow();
    bool FormCloseQuery();
    void CreateOffsetTable();
    void setupConnection();
    void setupAlarmWindow(); // alarm window: hooks, option boxes
    void showAlarmRow(struct RGps &row, bool statusChange);
    void LoadCityList();

    QAbstractItemModel *gpsHeaderModel_ = nullptr;
    QWidget *popupOpenedOn_ = nullptr;
    int rightsGeneration_ = 0;
    QString rightsUser_;          // whose codes the items show
    bool rightsFailureTold_ = false;
    void requestUserRights(int generation);
    void rightsAnswered(int generation, const HttpResult &reply);
    bool exitConfirmed_ = false;
    bool askBeforeClose_ = true;
};

extern QPointer<Tfrmmain> frmmain;
