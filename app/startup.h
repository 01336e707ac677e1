#pragma once
// The steps of the program entry, shared by main() and the tests.

// Registers the page callback schemes; must run before QApplication exists.
void RegisterPageSchemes();

// The web engine refuses to start for root while its sandbox is on, and
// then ends the process at once. Run as root (real or effective user), the
// sandbox is switched off (QTWEBENGINE_DISABLE_SANDBOX=1) and a line on
// stderr says so; returns true then. Must run before QApplication exists.
bool SwitchOffSandboxForRoot(bool root);
bool SwitchOffSandboxForRoot();

// While armed, a process that is ended by a call to exit() from inside the
// event loop (the web engine does so when it cannot start) says why in a
// message box and on stderr before it goes, instead of vanishing. Armed
// for the event loop by RunEventLoop.
void ArmUnexpectedExitNotice(bool armed);
const char *UnexpectedExitText();

// The updater's trial start of a new build (VELMORA_TRIAL_START set): the
// program has loaded; it runs an event loop without windows until ended.
bool IsTrialStart();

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
