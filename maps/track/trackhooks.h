#pragma once
// The history track window as the main window's opener table makes it.

class Tfrmmain;

// Provides the track window to the main window's openers: a new window at
// every opening, for the main window's map kind, without owner window and
// living until the main window goes. Opened from the vehicle list's context
// menu, its plate box shows the focused row's plate.
void InstallTrackHooks(Tfrmmain &main);
