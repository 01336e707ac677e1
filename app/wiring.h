#pragma once
// The one place that knows the main window and every window family: each
// family provides its windows to the main window's opener table and gets
// the services it asks of the main window through its own host.

class Tfrmmain;

// Wires every window family into the main window, once, right after it is
// made. What is wired ends with the main window.
void WireMainWindow(Tfrmmain &main);
