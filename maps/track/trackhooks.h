#pragma once
// Opening the history track window from the main window's menus.

#include <QString>

class Tfrmmain;
class TfrmhistorLocus;

// A new track window for the main window's map kind, its plate box filled
// with every plate and set to `plate`; shown at once. The window has no
// owner window and lives until the main window is destroyed.
TfrmhistorLocus *OpenHistorLocus(Tfrmmain &main, const QString &plate = {});

// Connects "轨迹回放" of the query menus (empty plate) and of the vehicle
// context menu (the focused row's plate).
void InstallTrackHooks(Tfrmmain &main);
