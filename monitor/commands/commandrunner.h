#pragma once
// Runs the terminal commands of terminalcommands.h by their id.
//
// A run goes through small steps: the focused row (when the command needs
// it first), the login password, the values of the line, the focused row
// and its speed, the confirmation, then for every target the line, the
// sending and the log line. The runner reaches the main window only through
// the services of its host; prompts go through svc::prompts().

#include "monitor/commands/terminalcommands.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QWidget;
struct RGps;
struct TGroupNode;

// What the commands use of the main window. An empty member reads as
// nothing there: no focused row, nothing ticked, no window to open, a line
// that is not written.
struct TCommandHost {
    // Parent of the prompts.
    std::function<QWidget *()> window;
    // The focused row of the vehicle list.
    std::function<RGps *()> focusedRow;
    // The ticked vehicles of the company tree in tree order, each once.
    std::function<QList<RGps *>()> tickedVehicles;
    // The name a ticked vehicle has in the log (its tree node's text);
    // empty: the row's plate.
    std::function<QString(const RGps &)> tickedName;
    // The cameras of a ticked vehicle as its tree node counts them (the
    // row's count when empty or when the vehicle has no node).
    std::function<int(const RGps &)> tickedCameraCount;
    // Whether the context menu was last opened over the vehicle list.
    std::function<bool()> popupOverList;
    // The focused node of the company tree.
    std::function<TGroupNode *()> focusedTreeNode;
    // Writes a command line; false when it was not written.
    std::function<bool(const QString &line)> send;
    // Puts a line into the operator log.
    std::function<void(const QString &title, const QString &text)> log;
    // The picture size sent with the photographs.
    std::function<int()> pictureSize;
    // The index of the picture-size box of the tool bar.
    std::function<int()> pictureBoxIndex;
    // Opens the picture-capture window for a photograph just ordered.
    std::function<void(const QString &plate, const QString &terminalId, int channel)> openPictureWindow;
    // The dialogs that ask for the values of a few commands.
    std::function<const CommandDialogs *()> dialogs;
    // A parameter query was written: its answer is awaited.
    std::function<void()> paramQuerySent;
    // Whether the user's right codes allow the command word; empty: every
    // command is allowed.
    std::function<bool(const QString &word)> mayRun;
};

class TCommandRunner : public QObject {
    Q_OBJECT
public:
    explicit TCommandRunner(TCommandHost host, QObject *parent = nullptr);

    TCommandHost &Host() { return host_; }

    // Runs the operation with this id (see cmd::descriptors()); false when
    // there is none. `channel` is the camera for the photographs.
    bool Run(const QString &id, int channel = 0);
    // An item of the context menu: `overList` when the menu was last opened
    // over the vehicle list, `otherwise` over the tree or before any opening.
    bool RunFromPopup(const QString &overList, const QString &otherwise, int channel = 0);

    // "报岗": reports the operator on duty.
    void ReportOnDuty();
    // Deletes the focused node of the company tree on the server; a company
    // must be empty first.
    void DeleteTreeNode();

Q_SIGNALS:
    // Every line the commands put into the operator log.
    void commandMessage(const QString &title, const QString &text);

private:
    // What a command needs of its target, copied when the target is looked
    // up so that no row pointer is held across a dialog.
    struct Target {
        QString TerminalId;
        QString Plate;
        double Speed = 0.0;
        int CameraCount = 0;
    };
    // One run of a descriptor.
    struct Job {
        Job(const cmd::Descriptor &descriptor, int camera) : d(descriptor), channel(camera) {}
        const cmd::Descriptor &d;
        int channel;
        std::optional<Target> row;     // the focused row, once looked up
        std::optional<QString> args;   // nullopt: the line takes no arguments
        QString typed;                 // the text of the prompt
        bool focused() const { return d.frame == cmd::Frame::Focused; }
    };

    // Steps of a run; false ends the run.
    bool lookupRow(Job &job);
    bool checkPassword(const Job &job);
    bool askValues(Job &job);
    bool checkFocusedRow(Job &job);
    bool confirm(const Job &job);
    QList<Target> targets(const Job &job) const;
    void sendTo(const Job &job, const Target &t);

    // The values of the line, one kind each.
    bool askPrompt(Job &job, bool password);
    bool readNumber(Job &job);
    bool askNumber(Job &job);
    bool askPhone(Job &job);
    bool askPassThrough(Job &job);
    bool askSpeedAndSeconds(Job &job);
    bool askDispatchText(Job &job);
    bool askStopTimes(Job &job);
    bool askAutoPicture(Job &job);
    bool askServerAddress(Job &job);
    bool askVehicleControl(Job &job);
    bool askRecorder(Job &job);

    // The services of the host.
    QWidget *window() const;
    // False, after telling the operator, when the user may not run the command.
    bool allowed(const QString &word);
    const CommandDialogs &dialogs() const;
    bool send(const QString &line);
    void log(const QString &title, const QString &text);
    void refuse(const QString &text);

    TCommandHost host_;
};
