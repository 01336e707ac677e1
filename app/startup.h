#pragma once
// The steps of the program entry, shared by main() and the tests.

// Registers the page callback schemes; must run before QApplication exists.
void RegisterPageSchemes();

// The client's locale is Chinese (China), whatever the system's; Qt's own
// texts (file, print and message dialogs, standard buttons) in Chinese, from
// Qt's translations; false when "qtbase" has none.
bool LoadQtTranslations();

// Style, Qt's Chinese texts, prompts, sound; "/zu", the title; writes the updater to "Update.exe".
void InitApplication();

// Creates the windows in their start-up order (the main window stays hidden)
// and wires the login window to the main window.
void CreateStartupWindows();

// Deletes the windows made by CreateStartupWindows (tests).
void DestroyStartupWindows();

// Frees every window that is left, those of CreateStartupWindows and those
// without an owner, and whatever waits for its deletion, while the
// application still exists: the web pages in them go before their profile.
void CloseDownWindows();

// Runs the event loop until the program quits, then closes the windows down
// (CloseDownWindows). Returns the event loop's exit code.
int RunEventLoop();
