/*
 * Connects the main window's named menu items and buttons. Each opener-table row's items open that
 * row's window, a few items open server-supplied web pages, and the vehicle web page is supplied
 * as the browser window. It also keeps the skins: applying one sets the application palette and
 * style sheet and remembers its index. It holds the rules for routing a vehicle's video and for
 * which popup items show. Web addresses come from server settings, reloaded through the login
 * controller when missing, filled from templates, and accepted only with http or https and a host.
 */
#include "shell/mainactions.h"
#include "shell/logincontroller.h"

#include "common/config.h"
#include "common/globals.h"
#include "common/querytemplates.h"
#include "common/serviceurls.h"
#include "common/services.h"
#include "connection/rgps.h"
#include "shell/frmweb.h"
#include "shell/mapcoordinator.h"
#include "widgets/dialogonce.h"
#include "widgets/namedcontrol.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QMenu>
#include <QPalette>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

namespace mainwin {

namespace {

// name is what the skin dialog lists, sheet is the application style sheet, and dark selects
// DarkPalette instead of the palette from before any skin.
struct TSkin {
    const char *name;
    const char *sheet;
    bool dark = false;
};

// Each skin colours the window frame parts the operator sees most: the
// windows, the bars, the menus, the tabs, the lists and the buttons. A dark
// skin also gives the application a dark palette, so that every window,
// page and panel has the dark ground its light texts are made for, while
// text boxes and lists keep dark text on white.
const TSkin kSkins[] = {
    {"InnovEx skin",
     "QMainWindow, QDialog { background: #eef2f7; }"
     "QToolBar, QMenuBar { background: #dde6f0; border: 0; }"
     "QMenu { background: #f7f9fc; } QMenu::item:selected { background: #b9d1ea; color: black; }"
     "QTabBar::tab:selected { background: #ffffff; } QTabBar::tab { background: #d5dfea; padding: 4px 10px; }"
     "QHeaderView::section { background: #c9d8e8; border: 1px solid #a9bcd0; padding: 2px; }"
     "QPushButton { background: #e4ecf5; border: 1px solid #8fa8c3; padding: 3px 10px; border-radius: 2px; }"},
    {"Charm_Aero skin",
     "QMainWindow, QDialog { background: #f3f6fb; }"
     "QToolBar, QMenuBar { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #fdfeff, stop:1 #d6e4f5); border: 0; }"
     "QMenu { background: #fbfcfe; } QMenu::item:selected { background: #cfe3fa; color: black; }"
     "QTabBar::tab:selected { background: #ffffff; } QTabBar::tab { background: #dbe7f6; padding: 4px 10px; }"
     "QHeaderView::section { background: #87ceeb; border: 1px solid #6fa9c4; padding: 2px; }"
     "QPushButton { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ffffff, stop:1 #dce9f7);"
     " border: 1px solid #7ea3cc; padding: 3px 10px; border-radius: 3px; }"},
    {"Laconic_Ext skin",
     "QMainWindow, QDialog { background: #f4f4f4; }"
     "QToolBar, QMenuBar { background: #ececec; border-bottom: 1px solid #cfcfcf; }"
     "QMenu { background: #ffffff; } QMenu::item:selected { background: #e0e0e0; color: black; }"
     "QTabBar::tab:selected { background: #ffffff; } QTabBar::tab { background: #e6e6e6; padding: 4px 10px; }"
     "QHeaderView::section { background: #e8e8e8; border: 1px solid #cccccc; padding: 2px; }"
     "QPushButton { background: #f8f8f8; border: 1px solid #b5b5b5; padding: 3px 10px; }"},
    {"SnowLeopard skin",
     "QMainWindow, QDialog { background: #e8e8e8; }"
     "QToolBar, QMenuBar { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #f0f0f0, stop:1 #c8c8c8); border: 0; }"
     "QMenu { background: #f5f5f5; } QMenu::item:selected { background: #3d80df; color: white; }"
     "QTabBar::tab:selected { background: #fafafa; } QTabBar::tab { background: #d2d2d2; padding: 4px 10px; }"
     "QHeaderView::section { background: #dcdcdc; border: 1px solid #b0b0b0; padding: 2px; }"
     "QPushButton { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ffffff, stop:1 #d9d9d9);"
     " border: 1px solid #9a9a9a; padding: 3px 10px; border-radius: 4px; }"},
    {"Amazing_Aero skin",
     "QMainWindow, QDialog { background: #eaf3ea; }"
     "QToolBar, QMenuBar { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #f6fbf6, stop:1 #c9e4c9); border: 0; }"
     "QMenu { background: #f7fbf7; } QMenu::item:selected { background: #bfe0bf; color: black; }"
     "QTabBar::tab:selected { background: #ffffff; } QTabBar::tab { background: #d3e8d3; padding: 4px 10px; }"
     "QHeaderView::section { background: #b7d9b7; border: 1px solid #8fbf8f; padding: 2px; }"
     "QPushButton { background: #e3f1e3; border: 1px solid #86b486; padding: 3px 10px; border-radius: 3px; }"},
    {"2010Black_Aero skin",
     "QMainWindow, QDialog { background: #3a3d42; }"
     "QToolBar, QMenuBar { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #55595f, stop:1 #2b2d31); border: 0; color: #f0f0f0; }"
     "QToolBar QToolButton { color: #f0f0f0; } QMenuBar::item { color: #f0f0f0; background: transparent; }"
     "QMenu { background: #2f3236; color: #eeeeee; } QMenu::item:selected { background: #5a7fb0; }"
     "QTabBar::tab:selected { background: #5a5e64; color: white; } QTabBar::tab { background: #404347; color: #dddddd; padding: 4px 10px; }"
     "QHeaderView::section { background: #4a4e54; color: #f0f0f0; border: 1px solid #2a2c30; padding: 2px; }"
     "QPushButton { background: #4b4f55; color: #f0f0f0; border: 1px solid #25272a; padding: 3px 10px; border-radius: 3px; }",
     true},
};

QPalette DarkPalette()
{
    // Starts from the style's standard palette and sets each role for all colour groups. Disabled
    // texts are then greyed afterwards, overriding only that group.
    QPalette p = QApplication::style()->standardPalette();
    const QColor ground(0x3a, 0x3d, 0x42), text(0xe8, 0xe8, 0xe8);
    p.setColor(QPalette::Window, ground);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Button, QColor(0x4b, 0x4f, 0x55));
    p.setColor(QPalette::ButtonText, QColor(0xf0, 0xf0, 0xf0));
    p.setColor(QPalette::Light, QColor(0x5a, 0x5e, 0x64));
    p.setColor(QPalette::Midlight, QColor(0x4b, 0x4f, 0x55));
    p.setColor(QPalette::Mid, QColor(0x2f, 0x32, 0x36));
    p.setColor(QPalette::Dark, QColor(0x25, 0x27, 0x2a));
    p.setColor(QPalette::Shadow, QColor(0x1a, 0x1b, 0x1d));
    p.setColor(QPalette::Highlight, QColor(0x5a, 0x7f, 0xb0));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(0x8a, 0xb4, 0xf8));
    // Text boxes and lists: dark text on white, as in the other skins; the
    // tool tip colours stay too, the vehicle list's stripes being drawn in them.
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::AlternateBase, QColor(0xf0, 0xf0, 0xf0));
    p.setColor(QPalette::Text, Qt::black);
    p.setColor(QPalette::PlaceholderText, QColor(0x80, 0x80, 0x80));
    const QColor greyed(0x9a, 0x9a, 0x9a);
    for (QPalette::ColorRole r : {QPalette::WindowText, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, r, greyed);
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x80));
    return p;
}

// -1 until a skin is applied; the skin dialog then preselects StartSkin.
int currentSkin = -1;

} // namespace

QStringList SkinNames()
{
    QStringList names;
    for (const TSkin &s : kSkins)
        names << QLatin1String(s.name);
    return names;
}

QString SkinStyleSheet(int index)
{
    // An index out of range gives an empty sheet, which makes ApplySkin refuse it. For example,
    // index 6 of the six skins is refused.
    if (index < 0 || index >= int(std::size(kSkins)))
        return {};
    return QString::fromUtf8(kSkins[index].sheet);
}

bool ApplySkin(int index)
{
    const QString sheet = SkinStyleSheet(index);
    if (sheet.isEmpty() || !qApp)
        return false;
    // The palette the application had before any skin, for the light ones.
    static const QPalette plain = QApplication::palette();
    qApp->setPalette(kSkins[index].dark ? DarkPalette() : plain);
    if (kSkins[index].dark) {
        // A tree's expand and collapse arrows are drawn in the light text
        // colours of the dark ground, but on the tree's white: dark there.
        QPalette trees = DarkPalette();
        for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
            trees.setColor(g, QPalette::WindowText, Qt::black);
            trees.setColor(g, QPalette::ButtonText, Qt::black);
        }
        // This palette applies only to QTreeView and its subclasses; it is set only when a dark
        // skin is chosen.
        QApplication::setPalette(trees, "QTreeView");
    }
    qApp->setStyleSheet(sheet);
    // Recorded only after success, so a refused index keeps the previous skin's number.
    currentSkin = index;
    return true;
}

int CurrentSkin()
{
    return currentSkin;
}

TVideoRoute RouteVideo(const QString &videoNo, const QString &simNo)
{
    // An empty video number gives the default route; openVideo refuses a route whose kind is
    // TWindowKind::Count.
    if (videoNo.isEmpty())
        return {};
    // Only a number that starts with "YD" is a 3G device; the device id is
    // what follows the two letters.
    if (videoNo.startsWith(QLatin1String("YD")))
        return {TWindowKind::VideoYd, videoNo.mid(2)};
    // A video number other than the SIM number opens the video window; a number equal to it opens
    // the browser kind.
    if (videoNo != simNo)
        return {TWindowKind::Video, videoNo};
    return {TWindowKind::VideoBrowser, videoNo};
}

namespace {
// "添加单位", "添加车辆" and "用户管理".
bool isRecordEditor(const QString &item)
{
    return item == QLatin1String("edit_group") || item == QLatin1String("edit_car")
        || item == QLatin1String("edit_user");
}
} // namespace

std::optional<bool> PopupRule(const QString &item, Tfrmmain::TPopupSource on, int userLevel, bool webapp)
{
    const bool list = on == Tfrmmain::TPopupSource::List;
    // The first matching rule wins. WEB1 shows whenever webapp is set, whatever the popup's
    // source.
    if (item == QLatin1String("WEB1"))
        return webapp;
    // Record editors show only over the tree, and only for level-1 users.
    if (isRecordEditor(item))
        return !list && userLevel == 1;
    if (item == QLatin1String("setrefcar") || item == QLatin1String("N57"))
        return !list;
    if (item == QLatin1String("setgridcol") || item == QLatin1String("N81"))
        return list;
    // Over the tree, setareamenu has no rule, so its current state stays.
    if (item == QLatin1String("setareamenu") && list)
        return false;
    // No rule: PopupShown keeps the item's current visibility.
    return std::nullopt;
}

bool PopupShown(const QString &item, int tag, bool current, Tfrmmain::TPopupSource on, int userLevel,
                bool webapp, bool rightHeld)
{
    const std::optional<bool> rule = PopupRule(item, on, userLevel, webapp);
    if (!rule)
        return current;
    // The editors change records: a level-1 user still needs their codes.
    return *rule && (!isRecordEditor(item) || tag <= 0 || rightHeld);
}

QString CheckedWebAddress(const QString &address)
{
    // The text is trimmed and parsed strictly. A missing host refuses, for example, a relative
    // path. The scheme is compared case-insensitively, and the trimmed text itself, not a rebuilt
    // URL, is returned.
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return {};
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return {};
    return address.trimmed();
}

QString UserWebAddress(const QString &tmpl, const QString &user)
{
    // The template is filled with the user name and the result is checked; an empty return means
    // it is refused.
    return CheckedWebAddress(query::FillTemplate(tmpl, {user}));
}

} // namespace mainwin

namespace {

const QString Hint = QStringLiteral("提示");

// Opens a server-supplied address with the desktop, or says it cannot.
void openWebAddress(Tfrmmain &w, const QString &address)
{
    // An empty address opens nothing; the window argument is not used.
    if (address.isEmpty())
        return;
    svc::shell().open(address);
    Q_UNUSED(w);
}

void refuseAddress(Tfrmmain &w, const QString &raw)
{
    // The refused text follows the prefix, so the operator sees what the server gave.
    svc::prompts().message(&w, Hint, QStringLiteral("网页地址无效：") + raw, svc::Buttons::Ok, svc::Icon::Warning);
}

// "更换皮肤": the skins in a list; OK draws every window in the chosen one.
void chooseSkin(Tfrmmain &w)
{
    // The first lambda reads the chosen row and the second builds the dialog. ApplySkin runs only
    // when a row comes back; a row of -1 would fail its range check.
    const std::optional<int> skin = OpenDialogOnce<QDialog>(
        &w, [](QDialog &dlg) { return dlg.findChild<QListWidget *>(QStringLiteral("skinList"))->currentRow(); },
        [](QDialog &dlg) {
            dlg.setObjectName(QStringLiteral("bsSelectSkinDialog1"));
            dlg.setWindowTitle(QStringLiteral("选择皮肤"));
            auto *lay = new QVBoxLayout(&dlg);
            auto *list = new QListWidget(&dlg);
            list->setObjectName(QStringLiteral("skinList"));
            list->addItems(mainwin::SkinNames());
            // Preselects the skin in use, or StartSkin while none has been applied.
            list->setCurrentRow(mainwin::CurrentSkin() < 0 ? mainwin::StartSkin : mainwin::CurrentSkin());
            lay->addWidget(list);
            auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
            buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
            buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
            QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
            QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
            // A double click on a skin accepts the dialog, like OK.
            QObject::connect(list, &QListWidget::itemDoubleClicked, &dlg, &QDialog::accept);
            lay->addWidget(buttons);
        });
    if (skin)
        mainwin::ApplySkin(*skin);
}

// "视频播放": the focused row's video window, by its video number.
void openVideo(Tfrmmain &w, const TOpenRow &row)
{
    // Without a focused-row getter, or with no focused row, nothing opens.
    RGps *r = w.focusedRow ? w.focusedRow() : nullptr;
    if (!r)
        return;
    const mainwin::TVideoRoute route = mainwin::RouteVideo(r->VideoNo, r->SimNo);
    if (route.kind == TWindowKind::Count) {
        svc::prompts().message(&w, Hint, QStringLiteral("该车辆不支持3G视频播放，请添加“3G视频号”！"), svc::Buttons::Ok,
                               svc::Icon::Warning);
        return;
    }
    // The device id is the number without its "YD" prefix for 3G devices, otherwise the whole
    // video number.
    w.Windows->OpenAs(row, route.kind, route.deviceId);
}

// "属性": the focused row's vehicle over the list; over the tree the
// focused company's or vehicle's editor.
void openProperties(Tfrmmain &w, const TOpenRow &row)
{
    if (w.PopupSource() == Tfrmmain::TPopupSource::List) {
        // The table must hold a DO_ShowCarinfo row; the found row is dereferenced without a check.
        w.Windows->Open(*FindOpenRow(QStringLiteral("DO_ShowCarinfo")));
        return;
    }
    const TGroupNode *node = w.focusedTreeNode ? w.focusedTreeNode() : nullptr;
    if (!node)
        return;
    // The tree node's id opens a company or a vehicle editor, according to IsGroup.
    w.Windows->OpenAs(row, node->Data.IsGroup ? TWindowKind::CompanyInfo : TWindowKind::VehicleInfo, node->Data.NodeId);
}

void openRow(Tfrmmain &w, const TOpenRow &row)
{
    // The two handler names take their own paths. Any other row sets the map's DrawPurpose when it
    // is not negative, then opens its window.
    const QString handler = QLatin1String(row.handler);
    if (handler == QLatin1String("btn6Click"))
        return openVideo(w, row);
    if (handler == QLatin1String("opencommpaninfoClick"))
        return openProperties(w, row);
    if (row.drawPurpose >= 0)
        w.Map->DrawPurpose = row.drawPurpose;
    w.Windows->Open(row);
}

} // namespace

void InstallMainActions(Tfrmmain &w)
{
    for (const TOpenRow &row : OpenerTable()) {
        // items is a space-separated list of control names, and each one is connected to the same
        // row.
        for (const QString &item : QString::fromLatin1(row.items).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QByteArray name = item.toLatin1();
            // The lambda keeps a pointer into the opener table, so its rows must stay in place for
            // as long as the controls can fire.
            ConnectNamedControl(w, name.constData(), [&w, r = &row] { openRow(w, *r); });
        }
    }

    ConnectNamedControl(w, "bsSkinSpeedButton13", [&w] { chooseSkin(w); });
    // "疲劳报警": the server's page for the user.
    ConnectNamedControl(w, "N46", [&w] {
        // An empty pljs value triggers one settings reload before it counts as missing.
        const QString tmpl = w.Session->GetSettingOrRefresh(QStringLiteral("pljs"));
        if (tmpl.isEmpty()) {
            // The server gives no page: the operator is told why none opens.
            svc::prompts().message(&w, Hint, QStringLiteral("服务器没有设置疲劳报警网页（pljs），无法打开疲劳报警。"),
                                   svc::Buttons::Ok, svc::Icon::Information);
            return;
        }
        const QString url = mainwin::UserWebAddress(tmpl, g::LoginUser);
        // A template that gives no valid address shows the template itself in the refusal.
        url.isEmpty() ? refuseAddress(w, tmpl) : openWebAddress(w, url);
    });
    // "WEB平台": the server's web platform.
    ConnectNamedControl(w, "WEB1", [&w] {
        // webapp is read as stored, with no reload when empty; an empty value is refused like an
        // invalid one.
        const QString raw = GetServerUrl(QStringLiteral("webapp"));
        const QString url = mainwin::CheckedWebAddress(raw);
        url.isEmpty() ? refuseAddress(w, raw) : openWebAddress(w, url);
    });
    // "油量统计报表平台": the report server's fuel page.
    ConnectNamedControl(w, "N75", [&w] {
        // Without a stored report server, the host with port 8080 is used; the fuel page path is
        // appended before the check.
        const QString base = ReadConfig(QStringLiteral("reportserver"),
                                        QStringLiteral("http://") + g::ServerHost + QStringLiteral(":8080"));
        const QString url = mainwin::CheckedWebAddress(base + QStringLiteral("/vorinthe/full.jsp?language=zh"));
        url.isEmpty() ? refuseAddress(w, base) : openWebAddress(w, url);
    });
    // "取消跟踪": the map follows no vehicle.
    ConnectNamedControl(w, "N65", [&w] { w.Map->TrackedIds.clear(); });

    // A vehicle's web page in the browser window ("carinfo" of the server).
    w.Windows->Provide(TWindowKind::VehicleWeb, [&w](const TOpenContext &c) -> QWidget * {
        // The provider returns nullptr when no row is focused or the address is refused; otherwise
        // it returns the shared browser window.
        const RGps *r = c.focusedRow;
        if (!r)
            return nullptr;
        const QString tmpl = w.Session->GetSettingOrRefresh(QStringLiteral("carinfo"));
        // The carinfo template is filled with the vehicle's id, reloading the settings first when
        // the template is empty.
        const QString url = mainwin::CheckedWebAddress(query::FillTemplate(tmpl, {r->VehicleId}));
        if (url.isEmpty()) {
            refuseAddress(w, tmpl);
            return nullptr;
        }
        // The one shared browser window is reused, retitled with the plate number and pointed at
        // the new address.
        return Tfrmweb::open(r->PlateNo + QStringLiteral(" 车辆电子路单"), QUrl(url));
    });
}
