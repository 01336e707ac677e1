#pragma once
// The history track window as the opener table makes it.

#include <QString>

#include <functional>

class TWindowOpeners;

// What the track window asks of the main window.
struct TTrackHost {
    std::function<int()> mapKind;              // the map kind the window's own view takes
    std::function<void()> markMapForHistory;   // a 51 view made meanwhile belongs to the history window
    std::function<QString()> addressTemplate;  // the address lookup's template, "" none
};

// Provides the track window to the openers: a new window at every opening,
// for the main window's map kind, without owner window and living until
// the openers' owner goes. Opened from the vehicle list's context menu, its
// plate box shows the focused row's plate.
void ProvideTrackWindows(TWindowOpeners &openers, TTrackHost host);
