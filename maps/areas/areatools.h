#pragma once
// Connects the area tools to the main window: the host they reach it
// through, the map hooks that hand them what the operator drew, and the
// menu items and buttons that open them or start their drawing tools.
// Called once, right after the main window is made; what it sets up ends
// with the main window.

class Tfrmmain;

void InstallAreaTools(Tfrmmain &w);
