#pragma once
// The session values the line dispatcher reads and writes, and the hooks
// through which it reaches the windows.
//
// Every hook may be left empty; an empty hook means "nothing to do". The
// DataConnection fills sendCmd, addInfoMessage, appendLog, setStatusText
// and loginReplied with its own services and signals; the main window fills
// the others (assign single members, do not replace the whole object).

#include <QDateTime>
#include <QString>

#include <functional>

#include "connection/rgps.h"

struct SessionState {
    // Set by any "CS_LOGINREPLAY" and by "SC_OK"; cleared when a login
    // starts and by the switch of user. The watchdog acts only while set.
    bool LoggedIn = false;
    // -1 after each Reconnect; 2 accepted; 3 "log in once more".
    int LoginState = -1;
    // Connection attempts since the last login or switch of user.
    int ReconnectCount = 0;
    // Time of the last "CS_CONTEST" echo or position line; invalid = none.
    QDateTime LastContact;
    // Time of the last Reconnect; invalid = none.
    QDateTime LastReconnectAttempt;
    // Set when the operator sends "CS_QUERYPAR"; cleared by the first
    // "SC_PARVALUE" that follows.
    bool ParamQueryPending = false;
};

struct DispatchHooks {
    // ---- services of the main window ----
    // One line to the data server (SendCmd); true when it was written.
    std::function<bool(const QString &line)> sendCmd;
    // AddInfoMessage: the operator log and, when enabled, the pop-up. The
    // text is the server's text as received; whoever renders it as HTML
    // must escape it.
    std::function<void(const QString &title, const QString &text)> addInfoMessage;
    // A line for the operator log only (no pop-up).
    std::function<void(const QString &line)> appendLog;
    // First panel of the status bar.
    std::function<void(const QString &text)> setStatusText;

    // ---- login ----
    // After a "CS_LOGINREPLAY" or an "SC_OK" set LoggedIn (Login's wait).
    std::function<void()> loginReplied;
    // After "CS_LOGINEND" rebuilt the tree, before "CS_GETLOGINUSER" is sent:
    // create the alarm window, refill the company filter box.
    std::function<void()> loginEnded;

    // ---- vehicle records ----
    // The quick-search box's AddFullItem ("plate,SIM,terminal id").
    std::function<void(const QString &item)> addQuickSearchItem;
    // True when the row is hidden by the vehicle list's filters.
    std::function<bool(const RGps &row)> isRowHidden;
    // RequestPositionText: queue an address lookup for the terminal's row.
    std::function<void(const QString &terminalId, RGps &row)> requestPositionText;
    // The map step of a position line: show the row at once when it is the
    // focused, ticked or tracked row, otherwise queue a redraw when all
    // vehicles are drawn and positionChanged is true.
    std::function<void(RGps &row, bool positionChanged)> showPosition;

    // ---- alarm window ----
    std::function<void(RGps &row)> showAlarm;        // alarm text is not "正常"
    std::function<void(RGps &row)> showStatusChange; // went online or offline
    std::function<void(RGps &row)> showOilAlarm;     // fuel line with an alarm text

    // ---- further windows ----
    // "SC_CHECKSTATION": check id (idValid false when it is not an integer),
    // decoded sender and content.
    std::function<void(bool idValid, int checkId, const QString &sender, const QString &content)> checkStation;
    // "SC_PARVALUE" answering a pending parameter query, for a known row.
    std::function<void(const QString &terminalId, RGps &row, const QString &parameterText)> parameterValues;
    // "SC_GETPIC": terminal id, picture file, channel, time of receipt
    // ("yyyy-MM-dd hh:mm:ss").
    std::function<void(const QString &terminalId, const QString &file, int channel, const QString &receivedAt)> pictureReceived;
    // "SC_GETPIC_ERROR" (before "图片回传错误" is logged): the key of the
    // capture task, terminal id "_" channel when the line names the channel,
    // else the first field as it stands.
    std::function<void(const QString &taskKey)> pictureError;
};
