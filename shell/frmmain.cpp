/*
 * Builds and runs the program's main window. The constructor creates the login controller and the
 * map coordinator, then runs the setup steps in a fixed order. FormCreate loads the "sys" settings
 * and writes missing embedded files. FormShow refills the filter boxes on each shown() call. On
 * close, FormCloseQuery asks the operator, ends the session, shuts the connection and saves the
 * list columns; closeEvent then clears the lists and leaves the event loop. The signals finishing,
 * closingDown and listsCleared let other parts react at those points.
 */
#include "shell/frmmain.h"

#include "common/config.h"
#include "common/des.h"
#include "common/filehelpers.h"
#include "common/globals.h"
#include "common/inifile.h"
#include "common/loginsession.h"
#include "common/services.h"
#include "common/settingscache.h"
#include "maps/citylist.h"
#include "maps/ntuwgs.h"
#include "connection/dataconnection.h"
#include "connection/vehiclestore.h"
#include "monitor/columnlayout.h"
#include "monitor/gpscolumns.h"
#include "shell/logincontroller.h"
#include "shell/mainactions.h"
#include "widgets/windowopeners.h"
#include "connection/rgps.h"
#include "shell/mapcoordinator.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextStream>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <QThread>

// Global handle to the one main window; being a QPointer, it reads null once the window is
// destroyed.
QPointer<Tfrmmain> frmmain;


Tfrmmain::Tfrmmain(QWidget *parent)
    : QMainWindow(parent),
      Session(std::make_unique<TLoginController>(*this)),
      Map(std::make_unique<TMapCoordinator>(*this))
{
    setObjectName(QStringLiteral("frmmain"));
    // Runs first because FormCreate dereferences widgets such as autoPosCombox, se1 and
    // gpslistview, which start as nullptr.
    buildUi();
    setupConnection();
    FormCreate();
    setupAlarmWindow();
    setupTerminalCommands();
    setupVehicleList();
    Map->setup();
    // Signal-to-signal connections: the coordinator's reports are re-emitted as this window's own
    // signals, so listeners need not reach into Map.
    connect(Map.get(), &TMapCoordinator::mapEventRaised, this, &Tfrmmain::mapEventRaised);
    connect(Map.get(), &TMapCoordinator::mapRectSelected, this, &Tfrmmain::mapRectSelected);
    connect(Map.get(), &TMapCoordinator::mapAreasLoaded, this, &Tfrmmain::mapAreasLoaded);
    setupAddressLookup();
    setupCommandDialogs();
    setupParamCommands();
    setupWindowOpeners();
}

Tfrmmain::~Tfrmmain()
{
    // Emitted in the body, before the members Map and Session are destroyed, so the opener windows
    // connected to it go while everything they use still exists.
    Q_EMIT finishing();
}


Tfrmmain::TPopupSource Tfrmmain::PopupSource() const
{
    // None until the context menu has been opened once; any control other than gpslistview counts
    // as the tree.
    if (!popupOpenedOn_)
        return TPopupSource::None;
    return popupOpenedOn_ == gpslistview ? TPopupSource::List : TPopupSource::Tree;
}

QString Tfrmmain::ReadConfig(const QString &key, const QString &def) const
{
    return ::ReadConfig(key, def);
}

void Tfrmmain::WriteConfig(const QString &key, const QString &value)
{
    ::WriteConfig(key, value);
}

void Tfrmmain::SetAppTitle(const QString &title)
{
    // An empty title is ignored, so a missing "appname" (step 20) keeps the current title.
    if (title.isEmpty())
        return;
    g::AppTitle = title;
    QApplication::setApplicationDisplayName(QString());
    QApplication::setApplicationName(title);
    setWindowTitle(g::AppTitle);
}

void Tfrmmain::autoPosComboxClick()
{
    g::AutoPosition = autoPosCombox->isChecked();
    // Stores "1" or "0" only, whatever the setting held before.
    WriteConfig(QStringLiteral("autoPos"), g::AutoPosition ? QStringLiteral("1") : QStringLiteral("0"));
}

void Tfrmmain::CheckBox1Click()
{
    WriteConfig(QStringLiteral("showdlg"), CheckBox1->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
}

void Tfrmmain::se1Change()
{
    g::OnlineMinutes = se1->value();
    WriteConfig(QStringLiteral("onlinetime"), QString::number(se1->value()));
}

void Tfrmmain::FormCreate()
{
    const QString dir = svc::appDir();
    // 1-2
    BuildServerUrls();
    ApplyDesKeySetting();
    const QString appname = ReadConfig(QStringLiteral("appname"));
    if (!appname.isEmpty())
        g::AppTitle = appname;
    // 3
    bsSkinPageControl1->setCurrentIndex(0);
    // 4: setting the check box runs its handler, which writes "autoPos" back
    g::AutoPosition = ReadConfig(QStringLiteral("autoPos"), QStringLiteral("0")) == QLatin1String("1");
    autoPosCombox->setChecked(g::AutoPosition);
    // The explicit call normalises the stored value: "yes" reads as false and is written back as
    // "0".
    autoPosComboxClick();
    // 5
    QApplication::setApplicationName(g::AppTitle);
    // 6
    if (ReadConfig(QStringLiteral("city")).isEmpty())
        WriteConfig(QStringLiteral("city"), QString());
    // 7
    {
        bool ok = false;
        // A missing key gives "10"; text that is not a number (ok false) leaves g::OnlineMinutes
        // and the spin box as they were.
        const int m = ReadConfig(QStringLiteral("onlinetime"), QStringLiteral("10")).toInt(&ok);
        if (ok) {
            g::OnlineMinutes = m;
            // The spin box's signals are blocked while it is set, so handlers of its change do not
            // run for a value just read.
            const QSignalBlocker block(se1);
            se1->setValue(m);
        }
    }
    // 8
    setWindowTitle(g::AppTitle);
    // The query URL is reset to the default on every creation; nothing read from the settings
    // changes it here.
    g::QueryUrl = g::DefaultQueryUrl;
    // 9: the coordinate offset table
    CreateOffsetTable();
    // 10
    CheckBox1->setChecked(ReadConfig(QStringLiteral("showdlg"), QStringLiteral("1")).trimmed() == QLatin1String("1"));
    // A missing "showdlg" defaults to "1", so the box ends up checked and "1" is written back.
    CheckBox1Click();
    // 11
    Map->MapSeparateWindow = false;
    Map->MapFormCache.clear();
    // 12
    Session->LoginAttempts = 0;
    // 13
    LoadCityList();
    // 14
    for (const char *sub : {"data/", "res/css", "res/images", "res/video", "sound"})
        EnsureDirectory(dir + QLatin1String(sub));
    // 15
    ReconnectCount = 0;
    // 16: files written from the embedded ones only when missing
    static const struct { const char *file; const char *type; } files[] = {
        {"res/map/mapres/images/car2/poi.ico", "POI"},
        {"res/Show.html", "PICHTM"},
        {"res/images/bg.jpg", "PICIMG"},
        {"res/css/style.css", "PICCSS"},
        {"sound/alarm.wav", "SOUNDFILE"},
        {"sound/online.wav", "ONLINEFILE"},
        {"res/video/video.html", "VIDEO"},
    };
    for (const auto &f : files) {
        const QString path = dir + QLatin1String(f.file);
        // A file is written only when it is missing and its folder already exists; no folder is
        // created here. The step-14 folders exist by now, while the map folders exist only if they
        // were already there.
        if (!QFileInfo::exists(path) && QFileInfo(QFileInfo(path).path()).isDir())
            SaveResourceToFile(QLatin1String(f.type), QStringLiteral("MYDB"), path);
    }
    // 17-18: "[sys]" must be the first line of "config.properties"
    {
        QFile f(dir + QStringLiteral("config.properties"));
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = f.readAll();
            f.close();
            if (!bytes.isEmpty()) {
                const qsizetype nl = bytes.indexOf('\n');
                // The first line is compared without its line ending, so "[sys]\r\n" and "[sys]\n"
                // both pass; a file with no newline is one line.
                QByteArray first = nl < 0 ? bytes : bytes.left(nl);
                if (first.endsWith('\r'))
                    first.chop(1);
                // Example: a file beginning "city=x\r\n" is rewritten as "[sys]\r\ncity=x\r\n".
                // Empty or unreadable files are left alone.
                if (first != "[sys]") {
                    // QSaveFile writes to a temporary file and replaces the original only on
                    // commit, so a failed write leaves the old file intact.
                    QSaveFile out(f.fileName());
                    if (out.open(QIODevice::WriteOnly)) {
                        out.write(QByteArray("[sys]\r\n") + bytes);
                        out.commit();
                    }
                }
            }
        }
    }
    // 19: the settings cache of the user last saved
    g::ServerSettings.clear();
    {
        const QString user = DecryptHex(ReadConfig(QStringLiteral("username")).trimmed());
        // An empty result (no saved user) loads no cache, and ServerSettings stays empty after the
        // clear above.
        if (!user.isEmpty())
            LoadSettingsCache(user, g::ServerSettings);
    }
    // 20
    SetAppTitle(ReadConfig(QStringLiteral("appname")));
    // 21
    RestoreColumnLayout(gpslistview->header(), ReadConfig(QStringLiteral("HeaderColumns")),
                        ReadConfig(QStringLiteral("gpsgridwidth")), ReadConfig(QStringLiteral("gpsgridpos")));
    // 22
    UnpackMapArchive();
    // 23
    const QString alarmGif = dir + QStringLiteral("res/map/mapres/images/car2/alarm.gif");
    if (!QFileInfo::exists(alarmGif))
        SaveResourceToFile(QStringLiteral("ALARMGIF"), QStringLiteral("MYDB"), alarmGif);
}

void Tfrmmain::CreateOffsetTable()
{
    // Created once; later calls keep the existing table.
    if (!NtuWGS)
        NtuWGS = new TNtuWGS;
}

void Tfrmmain::LoadCityList()
{
    // Each call replaces the previous tree with a newly loaded one.
    CityList = std::make_unique<TCityTree>();
    ::LoadCityList(*CityList);
}

void Tfrmmain::UnpackMapArchive()
{
    QByteArray bytes = LoadResource(QStringLiteral("MAP"), QStringLiteral("MYDB"));
    if (bytes.isEmpty())
        return;
    // The buffer reads the local copy, which must outlive the unpack, so it is held in a named
    // variable.
    QBuffer buf(&bytes);
    if (!buf.open(QIODevice::ReadOnly))
        return;
    UnpackFileArchive(&buf, svc::appDir() + QStringLiteral("res/map/"));
}

bool Tfrmmain::RegisterControlLibrary(const QString &fileName)
{
    // Registering a control library means running code from a file in the
    // program folder; this system has no such controls, so nothing is loaded.
    Q_UNUSED(fileName);
    // Always false: no file is loaded, whatever the name.
    return false;
}

void Tfrmmain::ClearLists()
{
    Store->Clear();
    g::ServerSettings.clear();
    // Emitted after the store is cleared, so views that react find it already empty.
    Q_EMIT listsCleared();
}

void Tfrmmain::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Spontaneous shows come from the window system (for example a restore); only shows the
    // program asks for rerun FormShow.
    if (!event->spontaneous())
        FormShow();
}

void Tfrmmain::FormShow()
{
    const QString ocx = svc::appDir() + QStringLiteral("ocx/NetVideoOCX/NetVideo.ocx");
    if (QFileInfo::exists(ocx))
        RegisterControlLibrary(ocx);
    {
        // Blocked so picsize1's change handlers do not fire during the refill. cbb1 is not
        // blocked, so its handlers see the switch to "忽略过滤".
        const QSignalBlocker block(picsize1);
        picsize1->clear();
        picsize1->addItems({QStringLiteral("小"), QStringLiteral("中"), QStringLiteral("大"), QStringLiteral("最大")});
        picsize1->setCurrentIndex(0);
    }
    cbb1->clear();
    cbb1->addItems({QStringLiteral("在线车辆"), QStringLiteral("离线车辆"), QStringLiteral("忽略过滤")});
    cbb1->setCurrentIndex(2);
    Q_EMIT shown();
}

bool Tfrmmain::FormCloseQuery()
{
    // A save still waiting for its answer is named in the question: its
    // outcome is lost with the program.
    if (askBeforeClose_
        && !svc::confirmOkCancel(this, session::WaitingPosts() > 0
                                           ? QStringLiteral("还有信息正在保存，尚未得到服务器的答复，确定退出系统吗？")
                                           : QStringLiteral("确定退出系统吗？")))
        return false;
    // An editor whose changes the operator keeps keeps the program, as it
    // keeps the session at a switch of user.
    if (askBeforeClose_ && !Session->MaySessionWindowsClose())
        return false;
    // What the session started changes nothing while the program ends.
    session::End();
    // The session ends before closingDown, and the connection shuts down after the timer stops, so
    // no redraw runs against a closed connection.
    Q_EMIT closingDown();
    tmr1->stop();
    Connection->Shutdown();
    // Saved as a width/position pair; "HeaderColumns" is read at start but not written here.
    const auto layout = SaveColumnLayout(gpslistview->header());
    WriteConfig(QStringLiteral("gpsgridwidth"), layout.first);
    WriteConfig(QStringLiteral("gpsgridpos"), layout.second);
    return true;
}

void Tfrmmain::CloseWithoutQuestion()
{
    // close() runs closeEvent synchronously, so the flag is restored once the close has been
    // decided.
    askBeforeClose_ = false;
    close();
    askBeforeClose_ = true;
}

void Tfrmmain::closeEvent(QCloseEvent *event)
{
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    // Set only after the query passed; a refused close leaves it false.
    exitConfirmed_ = true;
    ClearLists();
    Map->MapFormCache.clear();
    CityList.reset();
    event->accept();
    // The program ends with the main window. Not quit(): that asks every
    // window to close first and gives up when one is still finishing (a
    // video page closing its video), which left the program running; the
    // windows left are freed once the event loop has ended.
    if (QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::exit(0);
}


void Tfrmmain::setupWindowOpeners()
{
    TWindowOpeners::Host host;
    host.owner = this;
    host.fillVehicles = [this](TQMZAutoDropComboBox *b) { FillVehicleCombo(b); };
    host.fillCompanies = [this](TQMZAutoDropComboBox *b) { FillCompanyCombo(b); };
    // Companies in the key order of CompanyNodes, as (text, id) pairs; keys that map to a null
    // node are skipped.
    host.companies = [this] {
        QList<QPair<QString, QString>> list;
        const auto &nodes = Store->CompanyNodes();
        for (const QString &key : nodes.keys())
            if (const TGroupNode *n = nodes.value(key, nullptr))
                list.append({n->Data.NodeText, n->Data.NodeId});
        return list;
    };
    // The hooks are filled later by the vehicle list and the tree; until then they return nullptr.
    host.focusedRow = [this] { return focusedRow ? focusedRow() : nullptr; };
    host.focusedNode = [this] { return focusedTreeNode ? focusedTreeNode() : nullptr; };
    host.setStatusText = [this](const QString &t) { SetStatusText(t); };
    host.sendLine = [this](const QString &line) { return cmdSend(line); };
    host.addInfoMessage = [this](const QString &title, const QString &text) { AddInfoMessage(title, text); };
    host.showOnMap = [this](const QString &tid) { Map->QueueMapUpdate(tid); };
    host.action = [this](const QString &name) { return action(name); };
    host.vehicles = [this] { return Store; };
    Windows = new TWindowOpeners(std::move(host), this);
    // Forwards the destructor's signal, so the openers close their parentless windows while this
    // window is still whole.
    connect(this, &Tfrmmain::finishing, Windows, &TWindowOpeners::finishing);
    InstallMainActions(*this);
}
