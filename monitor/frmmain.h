#pragma once
// The main window. Exactly one instance, reachable as frmmain; hidden until a
// login succeeds.

#include <QMainWindow>
#include <QPointer>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QLabel;
class QSpinBox;
class QSplitter;
class QTabWidget;
class QTimer;
class QTreeView;
class QAbstractItemModel;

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

    // Components that other windows and tests reach by name.
    QTabWidget *bsSkinPageControl1 = nullptr;
    QTreeView *groupcarlist = nullptr;
    QTreeView *gpslistview = nullptr;
    QComboBox *cbb1 = nullptr;       // state filter
    QComboBox *ComboBox1 = nullptr;  // company filter
    QComboBox *picsize1 = nullptr;   // picture size
    QComboBox *cbb2 = nullptr;       // address templates
    QCheckBox *autoPosCombox = nullptr;
    QCheckBox *CheckBox1 = nullptr;  // alert pop-ups
    QSpinBox *se1 = nullptr;         // online minutes
    QLabel *StatusPanel0 = nullptr;  // first status-bar panel

    QTimer *tmrcheckcon = nullptr;   // watchdog
    QTimer *Timer1 = nullptr;        // line dispatcher
    QTimer *tmr1 = nullptr;
    QTimer *tmr2 = nullptr;          // map redraw queue
    QTimer *tmrcontest = nullptr;    // keep-alive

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

Q_SIGNALS:
    void loggedIn();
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
    void LoadCityList();

    QAbstractItemModel *gpsHeaderModel_ = nullptr;
    bool exitConfirmed_ = false;
};

extern QPointer<Tfrmmain> frmmain;
