#pragma once
// Which right codes allow the terminal commands. One table for both ends of
// the line: the client hides and refuses the ways to a command that the
// user's codes do not allow, and the data server refuses the line itself.
//
// A command is named by the command word of its line ("CS_GETPIC"); a way
// to it by the object name of the main window's menu item or button
// ("N13", "bsSkinSpeedButton7"). A command allows the codes of every
// control that sends it; a control with a code of its own (a tagged
// context-menu item, a tool button) allows that code only. A command that
// no control gives a code is open to a user holding at least one command
// code of the context menu (CommandCodes()).

#include <QString>
#include <QStringList>

namespace cmdrights {

// What the data server answers to a command the user's codes do not allow.
inline const QString Refusal = QStringLiteral("无权执行此操作");

// The context menu's command codes: report interval, speed limit,
// listen-in, photographs, dispatch text, alarm release and the three
// driving parameters.
const QStringList &CommandCodes();

// The command word of a line: the text before the first blank.
QString CommandWord(const QString &line);

// True for the command words that need a code.
bool IsCommand(const QString &word);
// The codes of which one allows the command; empty for a word that is no
// command.
QStringList CodesOfCommand(const QString &word);

// True for the main window's controls that start a command.
bool IsCommandControl(const QString &name);
// The codes of which one allows the control; empty for a control that
// starts no command.
QStringList CodesOfControl(const QString &name);

// True when `held` holds one of `codes` (exact text of the whole code).
bool HoldsAny(const QStringList &codes, const QStringList &held);
// True when the user may send the command; never a word the table does
// not hold.
bool MayRunCommand(const QString &word, const QStringList &held);
// The parameter commands ("CS_SETPAR", "CS_SETPAR_PUB") carry items
// "<hex id>|<type>=<value>" joined by ";" after the terminal id. Each item
// belongs to the dialog that composes it, and that dialog's code allows it:
// the fatigue items 2031, night speeding 2032, the driving ban 2033, the
// automatic photographs 2104, the plate data 2102. The codes allowing the
// parameter id (hex, any leading zeros); empty for an id no item sets.
QStringList CodesOfParameter(const QString &id);
// True when the user may send this whole line: MayRunCommand for its word,
// and for a parameter command at least one item, every item one that the
// word carries and whose code the user holds.
bool MayRunLine(const QString &line, const QStringList &held);
// True when the user may use the control; any control that starts no command.
bool MayUseControl(const QString &name, const QStringList &held);

// Every command word and every control of the tables, in table order.
QStringList Commands();
QStringList Controls();

} // namespace cmdrights
