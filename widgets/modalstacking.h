#pragma once
// Keeps every modal question and dialog in sight above the windows it
// blocks.
//
// Some windows are kept on top of all others (the floating alarm window,
// the duty answer). A window manager
// stacks those in a layer above every ordinary window, so a modal question
// or dialog opened over the main window would open under them, and the
// main window would look hung. While a modal window of this program shows,
// its windows kept on top step down into the ordinary layer (also one that
// first shows meanwhile: a new alarm opens under the question, not over
// it), and they go back on top as soon as no modal window shows any more.
//
// A modal window itself stays in the ordinary layer: it is stacked above
// the windows of this program through its owner (a dialog is transient for
// its parent's window, or else for the window active when it shows), never
// above the windows of other programs such as the operator's browser. So
// is every other dialog window that has no owner of its own.
//
class QWidget;

// Installs the stacking rules on the running application; once per run.
void InstallModalStacking();

// Whether the window asked to be kept on top of the others, including while
// a modal window has stepped it down.
bool IsKeptOnTop(const QWidget *window);
