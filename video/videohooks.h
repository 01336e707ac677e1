#pragma once
// The video windows for the opener table: the video button
// ("视频播放") picks the window kind by the focused vehicle's video number
// and passes the device id; the makers here fill the plate and the device id.

#include "widgets/windowopeners.h"

#include <QString>

class QWidget;
struct RGps;

// A new video window of the kind (Video, VideoYd or VideoBrowser) for the
// row's vehicle and the device id; nullptr for any other kind.
QWidget *MakeVideoWindow(TWindowKind kind, const RGps *row, const QString &deviceId);
// Provides the three video windows to the openers; the windows kept after
// closing go with the openers. Called once, when the program is wired.
void ProvideVideoWindows(TWindowOpeners &openers);
