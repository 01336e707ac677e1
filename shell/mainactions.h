#pragma once
// What the main window's menus, tool bars and context menu do beyond the
// terminal commands: the items that open windows (through the opener
// table, windowopeners.h), the skin chooser, the video router, the web
// pages and "取消跟踪", and the rules the context menu applies at every
// opening. The rules are plain functions so they can be tested in tables.

#include <QString>
#include <QStringList>

#include <optional>

#include "shell/frmmain.h"
#include "widgets/windowopeners.h"

namespace mainwin {

// The skins the chooser offers, in its order; the second is used at start.
QStringList SkinNames();
constexpr int StartSkin = 1;
// The style sheet of a skin ("" for an index out of range).
QString SkinStyleSheet(int index);
// Draws every window in the skin; false for an index out of range.
bool ApplySkin(int index);
int CurrentSkin();

// Which video window a vehicle's video number opens, and the device id
// it gets. kind is TWindowKind::Count when the vehicle has no video number.
struct TVideoRoute {
    TWindowKind kind = TWindowKind::Count;
    QString deviceId;
};
TVideoRoute RouteVideo(const QString &videoNo, const QString &simNo);

// The context menu's rule for an item at its opening over `on`: shown or
// hidden, or nullopt when the opening leaves the item as the rights set it.
// The rule decides over the rights, except for the record editors (see
// PopupShown).
std::optional<bool> PopupRule(const QString &item, Tfrmmain::TPopupSource on, int userLevel, bool webapp);
// Whether the item shows: the opening's rule where it has one, else
// `current`, the visibility the rights left. The three record editors
// ("添加单位", "添加车辆", "用户管理") also need their own right code.
bool PopupShown(const QString &item, int tag, bool current, Tfrmmain::TPopupSource on, int userLevel,
                bool webapp, bool rightHeld);

// A server-supplied web address for the shell or the browser: only http and
// https, case kept. Empty when it is anything else.
QString CheckedWebAddress(const QString &address);
// The template's "%s" filled with the user name percent-encoded, checked.
QString UserWebAddress(const QString &tmpl, const QString &user);

} // namespace mainwin

// Connects the items of the opener table and the actions above to the
// main window; called once while it is made.
void InstallMainActions(Tfrmmain &w);
