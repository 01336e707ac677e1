// The main window's controls: menus, tool bars, pages, the context menu.
// Object names are the designer names the handlers and the rights use; a
// control switched by a right code carries it in the property "tag".

#include "shell/frmmain.h"

#include "common/globals.h"
#include "common/serviceurls.h"
#include "monitor/columnlayout.h"
#include "monitor/gpscolumns.h"
#include "shell/mainactions.h"
#include "widgets/followend.h"
#include "widgets/scrollstrip.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Header-only model that carries the saved column layout while the main
// window is created; the row model takes the header over afterwards:
// the 27 columns with their captions and hints.
class GpsHeaderModel final : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;
    // No row exists under any parent, so the view draws only the header; the header still gets one
    // section per GPS column, which is what the saved layout acts on.
    int rowCount(const QModelIndex &) const override { return 0; }
    int columnCount(const QModelIndex &) const override { return GpsColumnCount; }
    QVariant data(const QModelIndex &, int) const override { return {}; }
    // Captions and hints come from the shared column table, so this header matches the row model
    // that later takes its place.
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        return GpsColumnHeaderData(section, o, role);
    }
};

// Makes a named timer owned by owner, with the interval in milliseconds; it is not started here,
// so its user must call start, and it is deleted with owner.
QTimer *makeTimer(QObject *owner, const char *name, int interval)
{
    auto *t = new QTimer(owner);
    t->setObjectName(QLatin1String(name));
    t->setInterval(interval);
    return t;
}

// Creates an action owned by owner and adds it there, so it shows as a menu item or a tool-bar
// button that action() can later find by name.
QAction *addAct(QWidget *owner, const char *name, const QString &caption, int tag = 0, bool visible = true)
{
    auto *a = new QAction(caption, owner);
    a->setObjectName(QLatin1String(name));
    // Only a positive tag is stored: an untagged action has no "tag" property, which reads back as
    // 0 through toInt.
    if (tag > 0)
        a->setProperty("tag", tag);
    a->setVisible(visible);
    // What the design shows; the rights hide an untagged command item
    // and show it again only when the design does.
    a->setProperty("designShown", visible);
    // Adding the action to owner is what puts it on screen; being its parent alone would not show
    // it.
    owner->addAction(a);
    return a;
}

} // namespace

// Searches all descendants by object name and returns the first match, or null when there is none;
// buildUi dereferences its results directly, so every name passed must already have been created
// under this window.
QAction *Tfrmmain::action(const QString &name) const
{
    return findChild<QAction *>(name);
}

// Builds the whole window in one pass, and the order matters: actions must exist before action()
// looks them up for setMenu, and the list view must have its header model before the saved column
// layout is applied.
void Tfrmmain::buildUi()
{
    // Main menu
    auto *mb = menuBar();
    // The object names set throughout are what connectByName and the rights look up, so renaming
    // one detaches its handler or its right without any error.
    mb->setObjectName(QStringLiteral("advmnmn1"));
    auto *sys = mb->addMenu(QStringLiteral("系统(&S)"));
    addAct(sys, "N5", QStringLiteral("注销"));
    addAct(sys, "N6", QStringLiteral("更新全部信息"));
    addAct(sys, "N7", QStringLiteral("更新服务器配置参数"));
    sys->addSeparator();
    addAct(sys, "N8", QStringLiteral("退出"));
    auto *ctl = mb->addMenu(QStringLiteral("控制(&O)"));
    ctl->menuAction()->setObjectName(QStringLiteral("controlMenu"));
    addAct(ctl, "N9", QStringLiteral("定位"));
    addAct(ctl, "N10", QStringLiteral("设置定时回传间隔"));
    addAct(ctl, "N15", QStringLiteral("设置速度报警"));
    addAct(ctl, "N11", QStringLiteral("调度短信"));
    addAct(ctl, "N13", QStringLiteral("拍照1"));
    addAct(ctl, "N21", QStringLiteral("拍照2"));
    addAct(ctl, "N31", QStringLiteral("拍照3"));
    addAct(ctl, "N41", QStringLiteral("拍照4"));
    addAct(ctl, "N16", QStringLiteral("监听通话"));
    addAct(ctl, "N17", QStringLiteral("设备重启"));
    addAct(ctl, "UDP1", QStringLiteral("关闭UDP"));
    // The submenu's own item is given a name so it can be found and switched like any action.
    auto *sms = ctl->addMenu(QStringLiteral("短信功能"));
    sms->menuAction()->setObjectName(QStringLiteral("N18"));
    addAct(sms, "N19", QStringLiteral("关闭短信"));
    addAct(sms, "N20", QStringLiteral("开启短信"));
    auto *oil = ctl->addMenu(QStringLiteral("断油电功能"));
    oil->menuAction()->setObjectName(QStringLiteral("N22"));
    addAct(oil, "N23", QStringLiteral("断油断电"));
    addAct(oil, "N24", QStringLiteral("恢复油电"));
    auto *duty = mb->addMenu(QStringLiteral("查岗(&P)"));
    duty->menuAction()->setObjectName(QStringLiteral("dutyMenu"));
    addAct(duty, "N35", QStringLiteral("巡岗"));
    auto *tools = mb->addMenu(QStringLiteral("工具(&T)"));
    addAct(tools, "N43", QStringLiteral("矩形区域查车"));
    auto *query = mb->addMenu(QStringLiteral("查询(&Q)"));
    addAct(query, "N28", QStringLiteral("轨迹回放"));
    addAct(query, "N29", QStringLiteral("历史图片"));
    addAct(query, "N30", QStringLiteral("警情信息"));
    addAct(query, "N32", QStringLiteral("停车统计"));
    addAct(query, "N33", QStringLiteral("里程统计"));
    addAct(query, "N46", QStringLiteral("疲劳报警"));
    addAct(query, "N50", QStringLiteral("用户登录"));
    // The upgrade item is an action on the bar itself rather than a menu, so it triggers on a
    // single click; it is made directly, so it has no "designShown" property.
    auto *upgrade = new QAction(QStringLiteral("在线升级"), this);
    upgrade->setObjectName(QStringLiteral("N51"));
    mb->addAction(upgrade);

    // Query menu dropped from the tool bar
    queryMenu = new QMenu(this);
    queryMenu->setObjectName(QStringLiteral("queryMenu"));
    addAct(queryMenu, "item13", QStringLiteral("轨迹回放"));
    addAct(queryMenu, "picQuery", QStringLiteral("历史图片"));
    addAct(queryMenu, "N63", QStringLiteral("超速统计"));
    addAct(queryMenu, "item33", QStringLiteral("违章统计"), 0, false);
    addAct(queryMenu, "N52", QStringLiteral("里程统计"));
    addAct(queryMenu, "N55", QStringLiteral("警情统计"));
    addAct(queryMenu, "N74", QStringLiteral("操作日志"));
    addAct(queryMenu, "N79", QStringLiteral("在岗情况查询"), 0, false);
    addAct(queryMenu, "N96", QStringLiteral("每日里程统计"));
    addAct(queryMenu, "N95", QStringLiteral("超速疲劳报警统计"));
    queryMenu->addSeparator();
    addAct(queryMenu, "N90", QStringLiteral("离线车辆统计"));
    addAct(queryMenu, "N91", QStringLiteral("在线车辆统计"));
    addAct(queryMenu, "N62", QStringLiteral("车辆信号查询"));
    addAct(queryMenu, "N98", QStringLiteral("单位车辆信号统计"));
    queryMenu->addSeparator();
    addAct(queryMenu, "N70", QStringLiteral("油量统计查询"), 0, false);
    addAct(queryMenu, "N75", QStringLiteral("油量统计报表平台"), 0, false);
    addAct(queryMenu, "N99", QStringLiteral("服务到期统计"));

    // Map menu
    mapmenu = new QMenu(this);
    mapmenu->setObjectName(QStringLiteral("mapmenu"));
    auto *mapGroup = new QActionGroup(this);
    // kind is stored as each action's data for its handler to read; the entries with visible false
    // stay in the menu, hidden.
    struct { const char *name; const char *caption; int kind; bool visible; } maps[] = {
        {"map1", "51地图", 0, true}, {"map2", "百度地图", 1, true}, {"map3", "MapInfo地图", 2, false},
        {"N61", "高德地图", 3, true}, {"MapAbc1", "MapAbc", 4, false}};
    for (const auto &m : maps) {
        QAction *a = addAct(mapmenu, m.name, QString::fromUtf8(m.caption), 0, m.visible);
        a->setData(m.kind);
        a->setCheckable(true);
        // MapAbc1 is kept out of the exclusive group, so it checks and unchecks on its own while
        // the other four exclude one another.
        if (QLatin1String(m.name) != QLatin1String("MapAbc1"))
            mapGroup->addAction(a);
    }

    // Main tool bar
    bsSkinControlBar1 = new QToolBar(QStringLiteral("工具栏"), this);
    bsSkinControlBar1->setObjectName(QStringLiteral("bsSkinControlBar1"));
    bsSkinControlBar1->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bsSkinControlBar1->setMovable(false);
    // Both members name the same tool bar.
    bsSkinToolBar2 = bsSkinControlBar1;
    addToolBar(Qt::TopToolBarArea, bsSkinControlBar1);
    // tag is the right code that switches each button; 0 leaves the button untagged.
    struct { const char *name; const char *caption; int tag; bool visible; } buttons[] = {
        {"bsSkinSpeedButton5", "车辆点名", 1001, true},
        {"bsSkinSpeedButton6", "车辆跟踪", 1002, true},
        {"bsSkinSpeedButton7", "抓拍图像", 1003, true},
        {"bsSkinSpeedButton8", "语音调度", 1004, true},
        {"bsSkinSpeedButton10", "解除警情", 1005, true},
        {"bsSkinSpeedButton11", "车辆监听", 1006, false},
        {"btn8", "添加标注", 1016, true},
        {"btn3", "报岗", 1031, true},
        {"btn4", "巡岗", 1032, true},
        {"bsSkinSpeedButton14", "区域报警", 1007, true},
        {"bsSkinSpeedButton9", "区域查车", 1008, true},
        {"bsSkinMenuSpeedButton2", "切换地图", 1009, true},
        // "记录仪" stays hidden whatever the rights: no command reads the
        // recorder's data, so none of its readings below has anything to do.
        {"btn7", "记录仪", 0, false},
        {"bsSkinMenuSpeedButton1", "统计查询", 1010, true},
        {"btn5", "围栏管理   (部标)", 1021, true},
        {"bsSkinSpeedButton19", "系统设置", 1011, true},
        {"bsSkinSpeedButton13", "更换皮肤", 1012, true},
        {"bsSkinSpeedButton26", "一机双屏", 1015, true},
        {"bsSkinSpeedButton20", "切换用户", 1013, true},
        {"bsSkinSpeedButton21", "关  闭", 1014, true},
        {"btn1", "显示信息点", 0, true},
    };
    for (const auto &b : buttons)
        addAct(bsSkinControlBar1, b.name, QString::fromUtf8(b.caption), b.tag, b.visible);
    // Attaching the menus needs the actions created just above; action() would return null before
    // them.
    action(QStringLiteral("bsSkinMenuSpeedButton2"))->setMenu(mapmenu);
    action(QStringLiteral("bsSkinMenuSpeedButton1"))->setMenu(queryMenu);
    // "记录仪": the recorder's readings (the button is never shown).
    auto *recorder = new QMenu(this);
    recorder->setObjectName(QStringLiteral("bsknpmn1"));
    // The reading items get no object names and are not connected here.
    for (const char *caption : {"驾驶信息", "累计行驶里程", "行驶速度记录", "事故疑点", "超时驾驶记录"})
        recorder->addAction(QString::fromUtf8(caption));
    action(QStringLiteral("btn7"))->setMenu(recorder);
    // InstantPopup opens the menu on a click anywhere on the button, not only on its arrow;
    // widgetForAction gives null when there is no button, and the cast passes that on, so the loop
    // skips it.
    for (const char *n : {"bsSkinMenuSpeedButton2", "bsSkinMenuSpeedButton1", "btn7"}) {
        if (auto *tb = qobject_cast<QToolButton *>(bsSkinControlBar1->widgetForAction(action(QLatin1String(n)))))
            tb->setPopupMode(QToolButton::InstantPopup);
    }

    // Context menu of the vehicle list and the company tree
    bsSkinPopupMenu3 = new QMenu(this);
    bsSkinPopupMenu3->setObjectName(QStringLiteral("bsSkinPopupMenu3"));
    // Some tags are shared: N81 and N94 both carry 2101, and N67 and N92 both carry 2102, so the
    // held-right test gives the same answer for each pair.
    struct { const char *name; const char *caption; int tag; bool visible; } items[] = {
        {"WEB1", "WEB平台", 0, true},
        {"N81", "复制", 2101, false},
        {"N57", "显示车辆", 2001, false},
        {"edit_group", "添加单位", 2002, true},
        {"edit_car", "添加车辆", 2003, true},
        {"edit_user", "用户管理", 2004, true},
        {"N67", "围栏管理", 2102, true},
        {"N84", "标注管理", 2103, true},
        {"edit_info", "属性", 2005, true},
        {"N59", "轨迹回放", 2105, true},
        {"N3G1", "视频播放", 5001, true},
        {"set_autotime", "汇报策略", 2007, true},
        {"N58", "限速设置", 2008, true},
        {"setlimit", "车辆监听", 2010, false},
    };
    for (const auto &i : items)
        addAct(bsSkinPopupMenu3, i.name, QString::fromUtf8(i.caption), i.tag, i.visible);
    // The picture submenu's own item is tagged by hand because addAct does not make it; its camera
    // items are untagged.
    auto *pics = bsSkinPopupMenu3->addMenu(QStringLiteral("抓拍图像"));
    pics->menuAction()->setObjectName(QStringLiteral("N54"));
    pics->menuAction()->setProperty("tag", 2011);
    struct { const char *name; const char *caption; } cams[] = {
        {"N110", "1路摄像头"}, {"N210", "2路摄像头"}, {"N310", "3路摄像头"}, {"N410", "4路摄像头"},
        {"N510", "5路摄像头"}, {"N68", "6路摄像头"}};
    for (const auto &c : cams)
        addAct(pics, c.name, QString::fromUtf8(c.caption));
    // These items are added after the picture submenu, so they appear below it in this order.
    struct { const char *name; const char *caption; int tag; bool visible; } items2[] = {
        {"N53", "语音调度", 2012, true},
        {"N73", "解除报警", 2025, true},
        {"N94", "查询参数", 2101, true},
        {"N76", "疲劳驾驶设置", 2031, true},
        {"N77", "夜间限速设置", 2032, true},
        {"N78", "夜间禁行设置", 2033, true},
        {"N88", "自动拍照设置", 2104, true},
        {"N92", "设置设备车牌", 2102, true},
        {"N97", "设置记录仪", 0, true},
        {"N64", "跟踪", 2013, true},
        {"setareamenu", "区域报警", 2009, false},
        {"N65", "取消跟踪", 2014, true},
        {"setrefcar", "设置监控车辆", 2019, true},
        {"setgridcol", "设置显示列", 2020, true},
        {"N49", "刷新", 2021, true},
        {"N80", "设置服务器地址", 0, true},
        {"N87", "车辆控制", 0, false},
        {"N86", "数据透传", 0, false},
    };
    for (const auto &i : items2)
        addAct(bsSkinPopupMenu3, i.name, QString::fromUtf8(i.caption), i.tag, i.visible);

    // Left pages: company tree, options, map location
    auto *split = new QSplitter(Qt::Horizontal, this);
    split->setObjectName(QStringLiteral("dfsSplitter1"));
    bsSkinPageControl1 = new QTabWidget(split);
    bsSkinPageControl1->setObjectName(QStringLiteral("bsSkinPageControl1"));
    groupcarlist = new QTreeView;
    groupcarlist->setObjectName(QStringLiteral("groupcarlist"));
    groupcarlist->setUniformRowHeights(true);
    groupcarlist->setContextMenuPolicy(Qt::CustomContextMenu);
    bsSkinPageControl1->addTab(groupcarlist, QStringLiteral("车辆分组"));
    // The tree itself is the first page; bsSkinTabSheet1 is only another name for it.
    bsSkinTabSheet1 = groupcarlist;

    bsSkinTabSheet2 = new QWidget;
    bsSkinTabSheet2->setObjectName(QStringLiteral("bsSkinTabSheet2"));
    auto *opts = new QFormLayout(bsSkinTabSheet2);
    se1 = new QSpinBox;
    se1->setObjectName(QStringLiteral("se1"));
    // The offline time is in minutes, limited to 5 through 60, and starts at 10.
    se1->setRange(5, 60);
    se1->setValue(10);
    opts->addRow(QStringLiteral("离线时间(分钟)："), se1);
    autoPosCombox = new QCheckBox(QStringLiteral("自动更新位置"));
    autoPosCombox->setObjectName(QStringLiteral("autoPosCombox"));
    opts->addRow(autoPosCombox);
    CheckBox1 = new QCheckBox(QStringLiteral("弹出提示框"));
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    opts->addRow(CheckBox1);
    capdrawtomap1 = new QCheckBox(QStringLiteral("全车描点"));
    capdrawtomap1->setObjectName(QStringLiteral("capdrawtomap1"));
    opts->addRow(capdrawtomap1);
    picsize1 = new QComboBox;
    picsize1->setObjectName(QStringLiteral("picsize1"));
    opts->addRow(QStringLiteral("拍图大小："), picsize1);
    cbb2 = new QComboBox;
    cbb2->setObjectName(QStringLiteral("cbb2"));
    // The entries are the server's address templates: a long one must not
    // widen the page, and with it the main window past the screen.
    cbb2->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cbb2->setMinimumContentsLength(16);
    opts->addRow(QStringLiteral("位置解析服务切换："), cbb2);
    bsSkinPageControl1->addTab(bsSkinTabSheet2, QStringLiteral("功能选项"));

    bsSkinTabSheet3 = new QWidget;
    bsSkinTabSheet3->setObjectName(QStringLiteral("bsSkinTabSheet3"));
    bsSkinTabSheet3->setLayout(new QVBoxLayout);
    bsSkinPageControl1->addTab(bsSkinTabSheet3, QStringLiteral("地图定位"));

    // Right: the map above, the lower pages below
    bsSkinSplitter1 = new QSplitter(Qt::Vertical, split);
    bsSkinSplitter1->setObjectName(QStringLiteral("bsSkinSplitter1"));
    mappanel = new QWidget(bsSkinSplitter1);
    mappanel->setObjectName(QStringLiteral("mappanel"));
    auto *mapLayout = new QVBoxLayout(mappanel);
    // Zero margins let the map fill the panel edge to edge.
    mapLayout->setContentsMargins(0, 0, 0, 0);

    bsSkinPageControl2 = new QTabWidget(bsSkinSplitter1);
    bsSkinPageControl2->setObjectName(QStringLiteral("bsSkinPageControl2"));
    auto *monitorPage = new QWidget;
    monitorPage->setObjectName(QStringLiteral("bsSkinTabSheet4"));
    auto *mv = new QVBoxLayout(monitorPage);
    mv->setContentsMargins(2, 2, 2, 2);
    mv->setSpacing(2);
    bsSkinToolBar1 = new QWidget;
    bsSkinToolBar1->setObjectName(QStringLiteral("bsSkinToolBar1"));
    auto *tb1 = new QHBoxLayout(bsSkinToolBar1);
    tb1->setContentsMargins(0, 0, 0, 0);
    bsSkinPanel3 = new QWidget;
    bsSkinPanel3->setObjectName(QStringLiteral("bsSkinPanel3"));
    searchLayout = new QHBoxLayout(bsSkinPanel3);
    searchLayout->setContentsMargins(0, 0, 0, 0);
    // setupVehicleList inserts the quick-search box right after the label whose text is exactly
    // "快速查询：" and falls back to position 1, so this text must stay as it is.
    searchLayout->addWidget(new QLabel(QStringLiteral("快速查询：")));
    searchLayout->addWidget(new QLabel(QStringLiteral("单位栏：")));
    ComboBox1 = new QComboBox;
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->addItem(QStringLiteral("全部"));
    ComboBox1->setMinimumWidth(120);
    searchLayout->addWidget(ComboBox1);
    searchLayout->addWidget(new QLabel(QStringLiteral("过滤栏：")));
    cbb1 = new QComboBox;
    cbb1->setObjectName(QStringLiteral("cbb1"));
    searchLayout->addWidget(cbb1);
    auto *queryButton = new QPushButton(QStringLiteral("查询"));
    // setupVehicleList connects this query button by this name to sptbxtm20Click.
    queryButton->setObjectName(QStringLiteral("bsSkinSpeedButton2"));
    searchLayout->addWidget(queryButton);
    tb1->addWidget(bsSkinPanel3);
    // The list tools carry their code in "rightCode", not "tag"; the export button
    // "bsSkinSpeedButton1" is connected by name in setupVehicleList.
    struct { const char *name; const char *caption; int code; } listTools[] = {
        {"bsSkinSpeedButton3", "车辆点名", 3002}, {"bsSkinSpeedButton12", "抓拍图像", 3003},
        {"btn2", "电子路单", 3006}, {"bsSkinSpeedButton4", "车辆信息", 3004},
        {"btn6", "视频播放", 3007}, {"bsSkinSpeedButton1", "导出", 3005}};
    for (const auto &t : listTools) {
        auto *b = new QPushButton(QString::fromUtf8(t.caption));
        b->setObjectName(QLatin1String(t.name));
        b->setProperty("rightCode", t.code);
        tb1->addWidget(b);
    }
    // The stretch keeps the buttons packed to the left.
    tb1->addStretch(1);
    // On a narrow screen the strip scrolls rather than widen the window.
    auto *strip = new TScrollStrip(bsSkinToolBar1);
    strip->setObjectName(QStringLiteral("bsSkinToolBar1Strip"));
    mv->addWidget(strip);

    gpslistview = new QTreeView;
    gpslistview->setObjectName(QStringLiteral("gpslistview"));
    gpslistview->setRootIsDecorated(false);
    gpslistview->setUniformRowHeights(true);
    gpslistview->setAllColumnsShowFocus(true);
    gpslistview->setContextMenuPolicy(Qt::CustomContextMenu);
    // The header model is set before ApplyInitialColumnLayout so the header already has one
    // section for each column to hide, move and size.
    gpsHeaderModel_ = new GpsHeaderModel(this);
    gpslistview->setModel(gpsHeaderModel_);
    gpslistview->header()->setSectionsMovable(true);
    // Without stretching, the last column keeps its saved or fitted width instead of filling the
    // space left.
    gpslistview->header()->setStretchLastSection(false);
    ApplyInitialColumnLayout(gpslistview->header());
    // Stretch 1 gives the list all the height left below the tool strip.
    mv->addWidget(gpslistview, 1);
    bsSkinPageControl2->addTab(monitorPage, QStringLiteral("车辆监控"));

    bsSkinTabSheet5 = new QWidget;
    bsSkinTabSheet5->setObjectName(QStringLiteral("bsSkinTabSheet5"));
    bsSkinTabSheet5->setLayout(new QVBoxLayout);
    bsSkinTabSheet5->layout()->setContentsMargins(0, 0, 0, 0);
    bsSkinPageControl2->addTab(bsSkinTabSheet5, QStringLiteral("报警监控"));
    bsSkinTabSheet8 = new QWidget;
    bsSkinTabSheet8->setObjectName(QStringLiteral("bsSkinTabSheet8"));
    bsSkinTabSheet8->setLayout(new QVBoxLayout);
    bsSkinTabSheet8->layout()->setContentsMargins(0, 0, 0, 0);
    bsSkinPageControl2->addTab(bsSkinTabSheet8, QStringLiteral("图片监控"));
    bsSkinTabSheet6 = new QWidget;
    bsSkinTabSheet6->setObjectName(QStringLiteral("bsSkinTabSheet6"));
    auto *logLayout = new QVBoxLayout(bsSkinTabSheet6);
    logLayout->setContentsMargins(0, 0, 0, 0);
    mmoinfo = new QTextBrowser;
    mmoinfo->setObjectName(QStringLiteral("mmoinfo"));
    // Clicking a link in the log does not replace its contents; QTextBrowser still emits
    // anchorClicked for it.
    mmoinfo->setOpenLinks(false);
    // The newest lines in sight, also when the page shows after a while.
    FollowEnd(mmoinfo);
    logLayout->addWidget(mmoinfo);
    bsSkinPageControl2->addTab(bsSkinTabSheet6, QStringLiteral("日志监控"));

    // The map and the lower pages share extra height 3:2, the same ratio as the starting 480 and
    // 320 pixels.
    bsSkinSplitter1->setStretchFactor(0, 3);
    bsSkinSplitter1->setStretchFactor(1, 2);
    bsSkinSplitter1->setSizes({480, 320});
    // Only the right side grows with the window; the left pages keep their width, starting at 260
    // pixels.
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({260, 1000});
    setCentralWidget(split);

    // clicked fires only on a user click, not on setChecked, so settings loaded into these boxes
    // do not run their handlers.
    connect(autoPosCombox, &QCheckBox::clicked, this, &Tfrmmain::autoPosComboxClick);
    connect(CheckBox1, &QCheckBox::clicked, this, &Tfrmmain::CheckBox1Click);
    connect(se1, &QSpinBox::valueChanged, this, &Tfrmmain::se1Change);
    // Both "退出" and the tool bar's "关  闭" only close the window.
    connect(action(QStringLiteral("N8")), &QAction::triggered, this, &QWidget::close);
    connect(action(QStringLiteral("bsSkinSpeedButton21")), &QAction::triggered, this, &QWidget::close);
    // popupOpenedOn_ is set before the visibility pass so the pass sees the control the menu opens
    // over; the point arrives in viewport coordinates, hence the viewport's mapToGlobal.
    connect(gpslistview, &QWidget::customContextMenuRequested, this, [this](const QPoint &p) {
        popupOpenedOn_ = gpslistview;
        bsSkinPopupMenu3Popup();
        bsSkinPopupMenu3->popup(gpslistview->viewport()->mapToGlobal(p));
    });
    connect(groupcarlist, &QWidget::customContextMenuRequested, this, [this](const QPoint &p) {
        popupOpenedOn_ = groupcarlist;
        bsSkinPopupMenu3Popup();
        bsSkinPopupMenu3->popup(groupcarlist->viewport()->mapToGlobal(p));
    });

    StatusPanel0 = new QLabel(this);
    StatusPanel0->setObjectName(QStringLiteral("StatusPanel0"));
    // Stretch 1 lets the panel take the whole width of the status bar.
    statusBar()->addWidget(StatusPanel0, 1);

    // Once started, the timer fires every 100 ms; nothing here starts it.
    tmr1 = makeTimer(this, "tmr1", 100);

    resize(1280, 800);
}

// Runs before each popup and sets the visibility of every item in the menu, including the picture
// submenu's own item.
void Tfrmmain::bsSkinPopupMenu3Popup()
{
    // At every opening: by the control it opens over, the user's level and
    // the "webapp" setting, whatever the rights made of those items; the
    // record editors still need their codes.
    const TPopupSource on = PopupSource();
    const bool webapp = !GetServerUrl(QStringLiteral("webapp")).isEmpty();
    for (QAction *a : bsSkinPopupMenu3->actions()) {
        const int tag = a->property("tag").toInt();
        // The item's current visibility is one of the inputs, so what an earlier pass or the
        // rights set carries into this result; an untagged item looks up "0" in HeldRights.
        a->setVisible(mainwin::PopupShown(a->objectName(), tag, a->isVisible(), on, g::UserLevel, webapp,
                                          HeldRights.contains(QString::number(tag))));
    }
}
