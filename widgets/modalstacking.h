#pragma once
// Keeps every modal question and dialog in sight above the windows it
// blocks.
//
// Some windows are kept on top of all others (the floating alarm window,
// the video windows, the login window, the duty answer). A window manager
// stacks those in a layer above every ordinary window, so a modal question
// or dialog opened over the main window would open under them, and the
// main window would look hung. While a window kept on top is blocked by a
// modal window it steps down into the ordinary layer, and goes back on top
// as soon as nothing blocks it any more. A modal window itself is kept on
// top while it shows, so a window that appears during a modal question
// (a new alarm) opens under the question, not over it.
//
// Installed once on the application by the program's start-up (and by the
// prompts when they first ask); event loop's thread only.

class QWidget;

// Installs the stacking rules on the running application; once per run.
void InstallModalStacking();

// Whether the window asked to be kept on top of the others, including while
// a modal window has stepped it down.
bool IsKeptOnTop(const QWidget *window);
