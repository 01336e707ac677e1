#pragma once
// The main window's video button ("视频播放"): the window that shows the
// focused vehicle's video, chosen by its video number.

#include <QString>

class QWidget;
class Tfrmmain;
struct RGps;

namespace videohooks {
enum class Kind { None, Platform, Net, Browser };
// None: no video number; Platform ("YD" in it, case counts): the 3G video
// window; Net: a number other than the SIM number; Browser: the SIM number.
Kind WindowKind(const QString &videoNo, const QString &simNo);
} // namespace videohooks

// Opens a new video window of the row's kind (nothing without a row; a
// message for a vehicle without a video number). The window opened, or null.
QWidget *OpenVideoWindow(const RGps *row);
// Connects the video button and menu item to the focused row. Called once
// while the main window is made.
void InstallVideoHooks(Tfrmmain &w);
