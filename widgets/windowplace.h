#pragma once
// Where a window opens: centred over the window of its owner, or on the
// screen, and always within the screen's free area (a window larger than
// that area is made to fit it as far as its minimum size allows).
//
// Left alone, a window manager puts a new top-level window where it likes
// (often the screen's top-left corner), and centres a dialog over its owner
// only when it knows the owner in time. The window is placed by the program
// itself, when it first shows: by then its size is final, and the position
// is one the program asked for, which the window manager keeps.
//
// Event loop's thread only.

class QWidget;

enum class TPlace {
    OverOwner,    // over the owner's window while it shows, else on the screen
    ScreenCentre, // on the screen of the owner (or the primary screen)
};

// Centres the window now.
void CentreWindow(QWidget *window, TPlace place = TPlace::OverOwner);

// Centres the window when it first shows. Unless `always`, a window that was
// moved on purpose before it shows (a position of its own) keeps it.
void PlaceOnFirstShow(QWidget *window, TPlace place = TPlace::OverOwner, bool always = true);
