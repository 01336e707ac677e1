#pragma once
// Terminal commands: one descriptor per operation of the main window, and
// the small helpers the command frames share.
//
// An operation acts either on the focused row of the vehicle list
// (Frame::Focused) or on every ticked vehicle of the company tree
// (Frame::Ticked). The descriptor says which checks run, which values are
// asked for, which confirmation is shown, how the line is built and what
// is logged when the line was written. TCommandRunner (commandrunner.h) runs
// a descriptor by its id, the name of the handler it stands for (DO_...Sig,
// DO_...Sels, ...Click).

#include <QList>
#include <QString>
#include <QTime>

#include <functional>
#include <optional>
#include <utility>

namespace cmd {

inline const QString ConfirmCarListPrefix = QStringLiteral("确定对“车辆列表”中选择车辆，");
inline const QString ConfirmMonitorPrefix = QStringLiteral("确定对“监控列表”中选择车辆，");
inline const QString MovingRefusal = QStringLiteral("对不起，行驶状态下不能进行操作！");
// Fields typed by the operator must not split or end a command line.
inline const QString FieldRefusal = QStringLiteral("输入的内容不能包含逗号或换行符，请重新输入！");
inline const QString LineBreakRefusal = QStringLiteral("输入的内容不能包含换行符，请重新输入！");

// Largest speed (km/h) at which the fuel cut is still allowed.
inline constexpr double MaxFuelCutSpeed = 1.0;
// Byte limit of the dispatch text (GBK).
inline constexpr int DispatchTextBytes = 255;

enum class Frame { Focused, Ticked };

// What an operation on the focused row does when no row has the focus.
enum class NoRow {
    Log,       // "请在监控列表中选择你要操作的车辆！" under "提示"
    PlainBox,  // plain box "请选择车辆", OK and Cancel
    SkinnedBox,// skinned box "请选择车辆"
    Silent,
};

enum class Password { None, FuelCheck, OpenOilCheck };

enum class Confirm {
    None,
    Ok,       // skinned box, OK goes on; the frame's prefix + question
    Yes,      // plain box, Yes goes on; the frame's prefix + question
    OkWhole,  // skinned box with the question as the whole text
};

// Where the arguments of the line come from.
enum class Args {
    None,            // name + " " + tid
    EmptyTail,       // name + " " + tid + ","
    Number,          // a prompt read by the number entry
    Phone,           // a prompt, typed text as one field
    PassThrough,     // a prompt, typed text as the raw argument list
    SpeedSeconds,    // speed-limit dialog
    DispatchText,    // dispatch dialog, sent as EncryptHex
    PhotoPictureSize,// channel + "," + PictureSize
    PhotoBoxSize,    // channel + "," + index of the picture-size box
    PhotoFixed,      // "0,8"
    StopTimes,       // start, end ("hh:mm")
    AutoPicture,     // interval, start, end
    ServerAddress,   // host, port
    VehicleControl,  // the vehicle-control dialog's argument text
    Recorder,        // plate, VIN, class after the fixed "130"
};

enum Flag : unsigned {
    NoFlags = 0,
    SpeedRule = 1u << 0,           // focused: refuse above MaxFuelCutSpeed; ticked: skip such vehicles
    ValueAfterConfirm = 1u << 1,   // the typed value is checked after the confirmation
    RowFirst = 1u << 2,            // the focused row is looked up before anything is asked
    PictureWindow = 1u << 3,       // open the picture-capture window after a written line
    CameraCheck = 1u << 4,         // ticked: skip vehicles without the camera
    LogTerminalId = 1u << 5,       // the success log names the terminal id, not the plate
    SetsParamQuery = 1u << 6,      // a written line marks a parameter query as pending
    FollowConfirmAlarm = 1u << 7,  // after the line, "CS_CONFIRMALARM " + tid
};

struct Prompt {
    const char *caption = nullptr;
    const char *label = nullptr;
    const char *initial = "";
    const char *formatMessage = nullptr; // number entry only
};

struct Descriptor {
    const char *id;          // handler name
    const char *name;        // command word of the line
    Frame frame;
    NoRow noRow;
    Password password;
    Confirm confirm;
    const char *question;    // after the prefix (or the whole text)
    const char *success;     // appended to "车辆:" + plate; nullptr: no log line
    Args args;
    unsigned flags;
    Prompt prompt;
};

// Every operation, in a fixed order.
const QList<Descriptor> &descriptors();
const Descriptor *find(const QString &id);

// Number entry: trimmed, read as a decimal number (C locale), rounded to the
// nearest integer with halves to even. nullopt when the text is no number
// or lies outside the int range.
std::optional<int> parseRoundedNumber(const QString &text);

// True when the text may stand as one field of a comma-separated line.
bool isSafeField(const QString &text);
// True when the text holds no line break (it may carry commas).
bool isSingleLine(const QString &text);

// name + " " + tid, then "," + args when there are arguments (an empty
// argument text still gives the trailing comma).
QString buildLine(const QString &name, const QString &tid, const std::optional<QString> &args);

} // namespace cmd

// The dialogs a few commands ask for their values. Each returns nullopt
// when the operator cancels. An empty member means the dialog is not
// available; the command then sends nothing (the dispatch text falls back
// to a plain input box).
struct CommandDialogs {
    // Dispatch text (kept dialog, keeps its last text).
    std::function<std::optional<QString>()> dispatchText;
    // Speed limit: speed and seconds as typed.
    std::function<std::optional<std::pair<QString, QString>>()> speedAndSeconds;
    // Driving-time window: start and end.
    std::function<std::optional<std::pair<QTime, QTime>>()> stopTimes;
    // Timed photographs: interval text, start and end.
    struct AutoPicture {
        QString interval;
        QTime start, end;
    };
    std::function<std::optional<AutoPicture>()> autoPicture;
    // Terminal server: host and port as typed.
    std::function<std::optional<std::pair<QString, QString>>()> serverAddress;
    // Vehicle control: the argument text ("1,80", "2,3", ...).
    std::function<std::optional<QString>()> vehicleControl;
    // Recorder settings, the dialog opened with the plate filled in.
    struct Recorder {
        QString plate, vin, vehicleClass;
    };
    std::function<std::optional<Recorder>(const QString &plate)> recorder;
};
