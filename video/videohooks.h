#pragma once
// The video windows for the main window's opener table: the video button
// ("视频播放") picks the window kind by the focused vehicle's video number
// and passes the device id; the makers here fill the plate and the device id.

#include "monitor/windowopeners.h"

#include <QString>

class QWidget;
class Tfrmmain;
struct RGps;

// A new video window of the kind (Video, VideoYd or VideoBrowser) for the
// row's vehicle and the device id; nullptr for any other kind.
QWidget *MakeVideoWindow(TWindowKind kind, const RGps *row, const QString &deviceId);
// Provides the three video windows to the main window's openers. Called once
// while the main window is made.
void InstallVideoHooks(Tfrmmain &w);
