#pragma once
// Where a window opens: centred over the window of its owner, or on the
// screen, and always within the screen's free area (a window larger than
// that area is made to fit it as far as its minimum size allows).
//
// Left alone, a window manager puts a new top-level window where it likes
// (often the screen's top-left corner), and centres a dialog over its owner
// only when it knows the owner in time. The window is placed by the program
// itself, when it first shows (after the window's own handling of that
// moment, where a message box takes its final size), at a position the
// window manager keeps. The window manager's frame is not known before the
// window is mapped: once it is, a window placed without it (one as tall as
// the screen would run off its bottom) is placed again.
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

// From now on every dialog that is not placed by the program itself (not
// moved before it shows) opens centred over its owner's window, or on the
// screen when it has none. Once per run.
void PlaceDialogsOverOwners();
