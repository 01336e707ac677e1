#pragma once
// How a terminal answers the command lines that dispatchers send it.
//
// A command line is "<name> <terminal id>[,<arguments>]". The answer goes
// back to the client that sent the command:
//   "SC_REPLAY <tid>,<result text>"     most commands
//   "SC_PARVALUE <tid>,<id>=<value>;..." the parameter query
//   "SC_DRIVERINFO <tid>,<driver>"       after the recorder was set up
//   "SC_GETPIC_ERROR <tid>,<channel>"   a photograph of a camera the vehicle lacks
//   "SC_INSTATIONRES <text>"            the operator reported on duty
//   "SS_INVALID_CMD <text>"             unknown terminal or a malformed line
// The release lines clear the terminal's alarm; the alarm pair
// ("CS_CANCELALARM" then "CS_CONFIRMALARM") is answered once. A terminal
// that is offline answers "SC_REPLAY <tid>,终端不在线，指令未送达" to every
// other command.
//
// Result texts never hold a comma or a blank (the client reads one field and
// cuts the payload at a blank).

#include <QMap>
#include <QString>
#include <QStringList>

struct TerminalState {
    QString terminalId;
    QString plate;
    QString driver;
    int cameraCount = 0;
    double mileage = 0;
    QString speedLimit;            // km/h as text; empty: none
    int intervalSeconds = 0;       // report interval
    QString alarm;                 // active alarm, empty when none
    bool online = true;            // an offline terminal takes no command
    QMap<QString, QString> params; // parameter id (upper case) -> value
};

struct TerminalAnswer {
    QStringList lines;       // lines for the sender, without line ends
    bool reportNow = false;  // the terminal reports its position at once
    bool carriedOut = false; // the terminal took the command and did it
};

namespace terminal {

// True for the command words this file answers (the line is a command).
bool isCommand(const QString &name);

// At most this many parameters per terminal; "CS_SETPAR" items with further
// new ids are not taken (ids already held are still updated).
inline constexpr int MaxParams = 64;

// Report intervals: the simulated milliseconds between two reports at a
// report-rate multiplier, and back to the seconds a terminal shows. Both are
// computed in floating point and kept within their bounds for any positive
// rate (at most MaxIntervalMs between reports).
inline constexpr int MinIntervalMs = 50;
inline constexpr int MaxIntervalMs = 7 * 24 * 3600 * 1000;
int intervalMs(double seconds, double rate);
int intervalSeconds(int ms, double rate);

// The parameters a terminal holds before anything set them.
QMap<QString, QString> defaultParams(const TerminalState &state);

// Answers one command line. `state` is the addressed terminal as the sender
// may see it, nullptr when there is none; it is updated by the command.
TerminalAnswer answer(const QString &name, const QString &payload, TerminalState *state);

// The terminal id a command line addresses (its first field), or empty for
// the lines that carry none.
QString addressedTerminal(const QString &name, const QString &payload);

} // namespace terminal
