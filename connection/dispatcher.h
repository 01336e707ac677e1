#pragma once
// The dispatcher of the data server's lines.
//
// A server line is a message name, a blank and a payload (everything after
// the first blank). DispatchServerLine picks the handler by the exact name
// and either acts itself (login answer, echo times, log messages, offline
// notices) or applies the payload to the VehicleStore and calls the hooks
// of the windows concerned. Unknown names are ignored. A line that is
// malformed (missing fields, values that do not convert, unknown terminal
// ids) stops at that point; it never affects another line.
//
// Runs on the event loop's thread only.

#include <QDateTime>
#include <QString>

#include "connection/dispatchhooks.h"

class VehicleStore;

class ServerLineDispatcher {
public:
    ServerLineDispatcher(VehicleStore &store, SessionState &session);

    DispatchHooks &Hooks() { return hooks_; }
    VehicleStore &Store() { return store_; }
    SessionState &Session() { return session_; }

    // Handles one received line (without its CR LF).
    void DispatchServerLine(const QString &line);

    // The time of receipt for the lines of one dispatcher tick: between
    // BeginBatch and EndBatch the handlers take `now` instead of reading
    // the clock for every line (a tick lasts a few milliseconds). Batches
    // nest; EndBatch restores the time of the enclosing one.
    QDateTime BeginBatch(const QDateTime &now);
    void EndBatch(const QDateTime &previous);

private:
    QDateTime now() const;
    void dispatch(QStringView line);
    void info(const QString &title, const QString &text);
    void status(const QString &text);

    void onLoginReply(QStringView payload);
    void onTerminalText(QStringView payload, bool decode);
    void onInfo(QStringView payload);
    void onLoginEnd();
    void onCheckStation(QStringView payload);
    void onCheckStationAnswer(QStringView payload);
    void onDriverInfo(QStringView payload);
    void onOffline(QStringView line, QStringView payload);
    void onRefresh(QStringView payload);
    void onOilPosition(QStringView payload);
    void onPosition(QStringView payload);
    void onParameterValues(QStringView payload);
    void onPicture(QStringView payload);
    void onPictureError(QStringView payload);
    void onReply(QStringView payload);

    VehicleStore &store_;
    SessionState &session_;
    DispatchHooks hooks_;
    QDateTime batchNow_;
};
