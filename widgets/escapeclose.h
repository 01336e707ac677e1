#pragma once
// Esc closes a window as its close button does, but a drop-down list or
// date picker that is open in the window takes the Esc first and closes
// alone: the window with the operator's filters stays.
//
// Event loop's thread only.

class QWidget;

// Esc in `window` that none of its controls uses closes an open drop-down
// of the window, else the window.
void CloseOnEscapeKey(QWidget *window);

// Closes an open drop-down list or pop-up of the window's boxes: true when
// there was one.
bool CloseWindowDropDown(QWidget *window);
