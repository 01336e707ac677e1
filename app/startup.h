#pragma once
// The steps of the program entry, shared by main() and the tests.

#include <QString>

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

// The program folder's update, at a client start (with InitApplication's
// prompts): says when another client's update runs there; undoes an update
// whose updater never finished, or a new build whose last start ended before
// a login, and says so; and notes this start of a new build not yet
// confirmed. The folder's lock is held only for that, never while a message
// is open. Returns the program to start instead of this one, when this one
// was taken out or replaced meanwhile (by this start or another), else an
// empty text.
QString CheckUpdateAtStart();

// Runs program in place of this process (execv); returns only when it
// cannot, having said why, with the exit code for this start.
int StartInstead(const QString &program, char **argv);

// A client's end without a crash: a new build that ended so without a login
// has not failed. A note that cannot be written is said.
void NoteUpdateCleanEnd();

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
