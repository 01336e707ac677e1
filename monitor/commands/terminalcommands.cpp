/*
 * Holds the fixed table of command descriptors and the small text helpers the command runner
 * shares. makeTable builds the list, and descriptors keeps it in a function-local static that is
 * built on first use and never changed. find searches that list for a handler id and returns a
 * pointer into it, so the pointer stays valid for the rest of the run. The helpers parse typed
 * numbers, check that typed text cannot split or end a comma-separated line, and join the command
 * word, terminal id and arguments.
 */
#include "monitor/commands/terminalcommands.h"

#include <cmath>
#include <limits>

namespace cmd {

namespace {

// Every member keeps its default: entries whose arguments need no typed value use this.
constexpr Prompt NoPrompt{};
// Its format message is shown when the typed text does not parse as a number. IntervalPrompt and
// BuzzerPrompt are used only with Args::Number, the one kind that reads this message.
constexpr Prompt IntervalPrompt{"设置定时回传时间间隔...", "请输入时间（秒）：", "30",
                                "输入的时间格式错误，请重新设置"};
// It starts empty and has no format message, because the phone text is not read as a number.
constexpr Prompt PhonePrompt{"设置监听电话...", "请输入电话号码：", "", nullptr};
constexpr Prompt BuzzerPrompt{"设置蜂鸣器报警最大速度...", "请输入最大速度：", "100",
                              "输入的速度格式错误，请重新设置"};
// The initial text is the whole raw argument list offered to the operator.
constexpr Prompt PassThroughPrompt{"请输透传信息...", "内容：", "EE,FD1F00FE", nullptr};

// Short aliases keep each table row on few lines.
constexpr auto F = Frame::Focused;
constexpr auto T = Frame::Ticked;

QList<Descriptor> makeTable()
{
    // find returns the first entry whose id matches, so ids must stay unique: a second entry with
    // the same id would never be reached. Several ids share one command word and differ in frame,
    // confirmation or flags. A null success text means nothing is logged after the line is
    // written.
    return {
        // id, name, frame, no-row, password, confirmation, question, success, arguments, flags, prompt
        {"sptbxtm15Click", "CS_GETDISTANCE", F, NoRow::PlainBox, Password::None, Confirm::None, nullptr,
         ",定位、查询里程命令发送成功", Args::None, NoFlags, NoPrompt},
        {"sptbxtm34Click", "CS_GETDISTANCE", T, NoRow::Log, Password::None, Confirm::Ok,
         "执行定位、查询里程操作吗？", ",定位、查询里程命令发送成功", Args::None, NoFlags, NoPrompt},
        {"DO_SetAutoTimeSig", "SS_GPSINTERVAL", F, NoRow::SkinnedBox, Password::None, Confirm::Ok,
         "执行时间间隔吗？", ",设置时间间隔命令发送成功", Args::Number, RowFirst | ValueAfterConfirm,
         IntervalPrompt},
        {"DO_SetAutoTimeSels", "SS_GPSINTERVAL", T, NoRow::Log, Password::None, Confirm::Ok,
         "执行设置时间间隔操作吗？", ",设置时间间隔命令发送成功", Args::Number, NoFlags, IntervalPrompt},
        {"DO_SetAutoSpeedSig", "CS_LIMITSPEED", F, NoRow::Silent, Password::None, Confirm::None, nullptr,
         ",报警速度命令发送成功", Args::SpeedSeconds, NoFlags, NoPrompt},
        {"DO_SetAlarmSpeedSels", "CS_LIMITSPEED", T, NoRow::Log, Password::None, Confirm::None, nullptr,
         ",报警速度命令发送成功", Args::SpeedSeconds, NoFlags, NoPrompt},
        {"DO_SetLimieTelSig", "CS_LISTENDIALOG", F, NoRow::Log, Password::FuelCheck, Confirm::Ok,
         "执行监听操作吗？", ",监听命令发送成功", Args::Phone, NoFlags, PhonePrompt},
        {"DO_SetLimieTelSels", "CS_LISTENDIALOG", T, NoRow::Log, Password::FuelCheck, Confirm::Ok,
         "执行监听操作吗？", ",监听命令发送成功", Args::Phone, NoFlags, PhonePrompt},
        {"DO_OffOilSig", "CS_CUTOFF", F, NoRow::Log, Password::FuelCheck, Confirm::Ok, "执行此断油电命令吗？",
         ",断油电命令发送成功", Args::EmptyTail, SpeedRule, NoPrompt},
        {"DO_OffOilSels", "CS_CUTOFF", T, NoRow::Log, Password::FuelCheck, Confirm::Ok, "执行此断油电命令吗？",
         ",断油电命令发送成功", Args::EmptyTail, SpeedRule, NoPrompt},
        {"DO_OpenOilSig", "CS_RECVPOWER", F, NoRow::Log, Password::OpenOilCheck, Confirm::Ok,
         "执行恢复油电命令吗？", ",恢复油电发送成功", Args::EmptyTail, NoFlags, NoPrompt},
        {"DO_OpenOilSels", "CS_RECVPOWER", T, NoRow::Log, Password::FuelCheck, Confirm::Ok,
         "执行恢复油电命令吗？", ",恢复油电发送成功", Args::EmptyTail, NoFlags, NoPrompt},
        {"DO_CloseSMSSig", "CS_CLOSESMS", F, NoRow::PlainBox, Password::None, Confirm::Ok, "关闭短信吗？",
         ",关闭短信命令发送成功", Args::None, NoFlags, NoPrompt},
        {"DO_CloseSMSSels", "CS_CLOSESMS", T, NoRow::Log, Password::None, Confirm::Ok, "执行关闭短信操作吗？",
         ",关闭短信命令发送成功", Args::None, NoFlags, NoPrompt},
        {"sptbxtm47Click", "CS_OPENSMS", T, NoRow::Log, Password::None, Confirm::Ok, "执行打开短信操作吗？",
         ",打开短信命令发送成功", Args::None, NoFlags, NoPrompt},
        {"DO_CloseUDPSig", "CS_CLOSEUDP", F, NoRow::PlainBox, Password::None, Confirm::Ok, "关闭UDP通道吗？",
         ",关闭UDP通道发送成功", Args::None, NoFlags, NoPrompt},
        {"DO_CloseUDP", "CS_CLOSEUDP", T, NoRow::Log, Password::None, Confirm::Ok, "执行关闭UDP 操作吗？",
         ",关闭UDP发送成功", Args::None, NoFlags, NoPrompt},
        {"sptbxtm56Click", "CS_RESETCARSTATE", T, NoRow::Log, Password::None, Confirm::Ok, "执行重启操作吗？",
         ",重启命令发送成功", Args::None, NoFlags, NoPrompt},
        {"sptbxtm33Click", "CS_RESETCARSTATE", F, NoRow::Log, Password::None, Confirm::Ok, "执行重启操作吗？",
         ",重启命令发送成功", Args::None, NoFlags, NoPrompt},
        {"sptbxtm32Click", "CS_CANCELALARM", F, NoRow::Log, Password::None, Confirm::Ok,
         "执行取消报警操作吗？", ",取消报警命令发送成功", Args::None, NoFlags, NoPrompt},
        {"N73Sels", "CS_CANCELALARM", T, NoRow::Log, Password::None, Confirm::Ok, "执行取消报警操作吗？",
         ",解除报警发送成功", Args::None, NoFlags, NoPrompt},
        {"bsSkinSpeedButton10Click", "CS_CANCELALARM", F, NoRow::Log, Password::None, Confirm::Yes,
         "执行取消报警操作吗？", ",取消报警命令发送成功", Args::None, FollowConfirmAlarm, NoPrompt},
        {"bsSkinSpeedButton8Click", "CS_GPRSMSG", F, NoRow::Log, Password::None, Confirm::Yes,
         "发送调度短信吗？", ",调度短信发送成功", Args::DispatchText, NoFlags, NoPrompt},
        {"N53Sels", "CS_GPRSMSG", T, NoRow::Log, Password::None, Confirm::Ok, "发送调度短信吗？",
         ",调度短信发送成功", Args::DispatchText, NoFlags, NoPrompt},
        {"updateitemsptbxtm36Click", "CS_GETPIC", T, NoRow::Log, Password::None, Confirm::Ok,
         "执行拍照操作吗？", ",拍照命令已发送成功", Args::PhotoPictureSize, PictureWindow | CameraCheck,
         NoPrompt},
        {"N110Sig", "CS_GETPIC", F, NoRow::Log, Password::None, Confirm::Yes, "执行拍照操作吗？",
         ",拍照命令发送成功", Args::PhotoPictureSize, PictureWindow, NoPrompt},
        {"N110Sels", "CS_GETPIC", T, NoRow::Log, Password::None, Confirm::Yes, "执行拍照操作吗？",
         ",拍照命令已发送成功", Args::PhotoPictureSize, PictureWindow, NoPrompt},
        {"bsSkinSpeedButton7Click", "CS_GETPIC", F, NoRow::Log, Password::None, Confirm::Yes,
         "执行拍照操作吗？", ",拍照命令发送成功", Args::PhotoBoxSize, PictureWindow, NoPrompt},
        {"sptbxtm51Click", "CS_GETPIC", F, NoRow::Log, Password::None, Confirm::Ok, "执行拍照操作吗？",
         ",拍照命令发送成功", Args::PhotoPictureSize, PictureWindow, NoPrompt},
        {"sptbxtm3Click", "CS_GETPIC", F, NoRow::Log, Password::None, Confirm::OkWhole,
         "确定对选择的车执行拍照操作吗？", ",拍照命令发送成功", Args::PhotoPictureSize, PictureWindow, NoPrompt},
        {"sptbxsbmntm1Click", "CS_GETPIC", F, NoRow::Silent, Password::None, Confirm::None, nullptr, nullptr,
         Args::PhotoFixed, NoFlags, NoPrompt},
        {"map2Click", "CS_ALARMSPEED", T, NoRow::Log, Password::None, Confirm::Ok,
         "执行设置蜂鸣器报警速度操作吗？", ",蜂鸣器报警速度命令发送成功", Args::Number, NoFlags, BuzzerPrompt},
        {"SpTBXItem1Click", "CS_STOPTIME", T, NoRow::Log, Password::None, Confirm::Ok,
         "执行设置限制行驶操作吗？", ",设置限制行驶命令发送成功", Args::StopTimes, NoFlags, NoPrompt},
        {"sptbxtm1Click", "CS_AUTOPIC", T, NoRow::Log, Password::None, Confirm::Ok, "执行设置拍照操作吗？",
         ",设置拍照命令发送成功", Args::AutoPicture, NoFlags, NoPrompt},
        {"N69Sig", "CS_OPENOIL", F, NoRow::Silent, Password::None, Confirm::None, nullptr,
         ",开启熄火命令发送成功", Args::None, NoFlags, NoPrompt},
        {"N69Sels", "CS_OPENOIL", T, NoRow::Log, Password::None, Confirm::None, nullptr,
         ",开启熄火命令发送成功", Args::None, NoFlags, NoPrompt},
        {"N94Click", "CS_QUERYPAR", F, NoRow::Silent, Password::None, Confirm::None, nullptr,
         ",查询参数命令发送成功", Args::None, SetsParamQuery, NoPrompt},
        {"N80Click", "CS_UPDATESERVER", T, NoRow::Log, Password::None, Confirm::Yes,
         "执行修改设备服务器操作吗？", ",修改设备服务器命令发送成功", Args::ServerAddress, NoFlags, NoPrompt},
        {"N86Click", "CS_8900", T, NoRow::Log, Password::None, Confirm::None, nullptr, ",透传命令发送成功",
         Args::PassThrough, NoFlags, PassThroughPrompt},
        {"N87Click", "CS_FPZKZ", T, NoRow::Log, Password::None, Confirm::None, nullptr,
         ",防碰撞控制指令发送成功", Args::VehicleControl, NoFlags, NoPrompt},
        {"N97Click", "CS_READGPS", F, NoRow::Silent, Password::None, Confirm::None, nullptr,
         ",设置记录仪发送成功", Args::Recorder, RowFirst | LogTerminalId, NoPrompt},
    };
}

} // namespace

const QList<Descriptor> &descriptors()
{
    // The static is built once, on the first call, and never modified. References and pointers
    // into it therefore stay valid.
    static const QList<Descriptor> table = makeTable();
    return table;
}

const Descriptor *find(const QString &id)
{
    // The search is linear and compares with QLatin1String, so the ids must be plain ASCII. An
    // unknown id gives nullptr.
    for (const Descriptor &d : descriptors())
        if (id == QLatin1String(d.id))
            return &d;
    return nullptr;
}

std::optional<int> parseRoundedNumber(const QString &text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok); // QString::toDouble always reads the C locale
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    // For example, "2.5" gives 2, "3.5" gives 4 and "30.4" gives 30.
    const double r = std::nearbyint(v); // default rounding mode: halves to even
    // The range is checked before the cast, because converting an out-of-range double to int is
    // undefined. "3000000000", for instance, gives nullopt.
    if (r < double(std::numeric_limits<int>::min()) || r > double(std::numeric_limits<int>::max()))
        return std::nullopt;
    return int(r);
}

bool isSingleLine(const QString &text)
{
    // Both carriage return and line feed are refused, so neither kind of line ending can cut the
    // command line short.
    return !text.contains(u'\r') && !text.contains(u'\n');
}

bool isSafeField(const QString &text)
{
    // For example, "138,00" is refused because its comma would split the line into two fields.
    return isSingleLine(text) && !text.contains(u',');
}

QString buildLine(const QString &name, const QString &tid, const std::optional<QString> &args)
{
    // buildLine("CS_CLOSESMS", "123", nullopt) gives "CS_CLOSESMS 123". An empty argument text
    // gives "CS_CLOSESMS 123,". "30" gives "CS_CLOSESMS 123,30". The terminal id is used as given,
    // without checks.
    QString line = name + QLatin1Char(' ') + tid;
    if (args)
        line += QLatin1Char(',') + *args;
    return line;
}

} // namespace cmd
