/*
 * Answers the commands a client sends to a simulated terminal. A table built once maps each
 * command name to an allowed argument count and a handler, and answer() looks the name up and
 * checks the terminal id, the state, the argument count and the online flag before it runs the
 * handler on that terminal's TerminalState. Handlers check their arguments, may change the state
 * (parameters, interval, speed limit, alarm) and add reply lines; a handler that returns false
 * turns into a single SS_INVALID_CMD line. CS_INSTATION needs no terminal and is answered before
 * the table is consulted. Helpers also convert report intervals to timer milliseconds at a rate
 * and back, and build a terminal's default parameters.
 */
#include "standin/terminalanswers.h"

#include "standin/wire.h"

#include <QHash>
#include <QRegularExpression>
#include <QTime>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>

namespace terminal {

namespace {

// Parameters whose values travel as hex digits in "CS_SETPAR" and are held
// (and answered) in decimal.
const QStringList &hexParams()
{
    // setParams upper-cases ids and pads them to four digits before it looks here, so an id
    // written "55" or "5c" in a line matches "0055" or "005C".
    static const QStringList ids = {QStringLiteral("0001"), QStringLiteral("0028"), QStringLiteral("0029"),
                                    QStringLiteral("0055"), QStringLiteral("0056"), QStringLiteral("0057"),
                                    QStringLiteral("0058"), QStringLiteral("0059"), QStringLiteral("005C")};
    return ids;
}

// Arguments after the terminal id; empty for a line without any.
struct Args {
    // The comma-separated fields after the terminal id. answer() leaves this empty when the
    // payload has no comma, so "tid" gives no arguments while "tid," gives one empty argument.
    QStringList f;
    int size() const { return int(f.size()); }
    const QString &at(int i) const { return f.at(i); }
};

// The trimmed text as an int inside [min, max], both ends included; nullopt when it does not parse
// or falls outside. For example toInt(" 30 ", 1, 86400) gives 30 and toInt("0", 1, 999) gives
// nullopt.
std::optional<int> toInt(const QString &text, int min, int max)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok || v < min || v > max)
        return std::nullopt;
    return v;
}

// True for a clock time the "HH:mm" format accepts once trimmed, such as "07:30".
bool isTime(const QString &text)
{
    return QTime::fromString(text.trimmed(), QStringLiteral("HH:mm")).isValid();
}

// True when the trimmed text parses as a double, such as "116.40"; the parsed value is thrown
// away.
bool isNumber(const QString &text)
{
    bool ok = false;
    text.trimmed().toDouble(&ok);
    return ok;
}

// Matches only whole blocks of 16 hex digits. The empty string also matches, so CS_GPRSMSG checks
// for emptiness itself.
bool isCipherHex(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("^(?:[0-9A-Fa-f]{16})*$"));
    return re.match(text).hasMatch();
}

// Builds "SC_REPLAY <tid>,<text>"; only the text goes through wire::field.
QString reply(const TerminalState &s, const QString &text)
{
    return QStringLiteral("SC_REPLAY ") + s.terminalId + QLatin1Char(',') + wire::field(text);
}

// A text from the line, safe to echo in an answer and kept short.
QString echo(const QString &text)
{
    // The cut to 40 characters happens before wire::field, so the limit applies to the text as it
    // arrived.
    return wire::field(text.left(40));
}

// Unlike reply(), this line carries no terminal id.
QString invalid(const QString &text)
{
    return QStringLiteral("SS_INVALID_CMD ") + wire::field(text);
}

using Handler = std::function<bool(const Args &, TerminalState &, TerminalAnswer &)>;

// answer() checks the argument count against minArgs and maxArgs before it calls handle.
struct Command {
    int minArgs;
    int maxArgs; // -1: any number
    Handler handle; // false: the arguments do not make sense
};

// A command that only needs the right argument count and answers one text.
Command simple(int args, const char *text)
{
    // The lambda captures only the pointer. Every caller passes a string literal, and a literal
    // lives as long as the static table.
    return {args, args, [text](const Args &, TerminalState &s, TerminalAnswer &a) {
                a.lines << reply(s, QString::fromUtf8(text));
                return true;
            }};
}

// "CS_CUTOFF <tid>," and "CS_RECVPOWER <tid>,": one empty argument (or none).
Command emptyTail(const char *text)
{
    // Takes either no field or one blank field: "CS_CUTOFF 7" and "CS_CUTOFF 7," are answered,
    // "CS_CUTOFF 7,x" is refused, and two fields fail the count check in answer().
    return {0, 1, [text](const Args &args, TerminalState &s, TerminalAnswer &a) {
                if (args.size() == 1 && !args.at(0).trimmed().isEmpty())
                    return false;
                a.lines << reply(s, QString::fromUtf8(text));
                return true;
            }};
}

// Items are "id|…=value" separated by ';'. The id is the text before the first '|': up to 8 hex
// digits, upper-cased and left-padded to 4. The value is the text after the first '='. For example
// "29|x=1E" sets id "0029", and because that id is in hexParams the value is stored as "30".
bool setParams(const Args &args, TerminalState &s, TerminalAnswer &a)
{
    // The parameter text may not hold commas, but be lenient and take the
    // rest of the line.
    const QString text = args.f.join(QLatin1Char(','));
    int applied = 0;
    int refused = 0; // well-formed items with a new id beyond the limit
    // SkipEmptyParts lets a trailing or doubled ';' pass without an empty item.
    for (const QString &item : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        const qsizetype bar = item.indexOf(QLatin1Char('|'));
        // Malformed items (no '=', no '|', or a '|' after the '=') are skipped without being
        // counted as refused.
        if (eq < 0 || bar < 0 || bar > eq)
            continue;
        bool ok = false;
        QString id = item.left(bar).trimmed().toUpper();
        if (id.isEmpty() || id.size() > 8)
            continue;
        // Only checks that the id is hex; eight hex digits always fit the 32-bit result, which is
        // thrown away.
        id.toUInt(&ok, 16);
        if (!ok)
            continue;
        // "55" becomes "0055"; ids of four digits or more stay as they are.
        id = id.rightJustified(4, QLatin1Char('0'));
        QString value = item.mid(eq + 1).trimmed();
        if (hexParams().contains(id)) {
            // Values of hex parameters are held in decimal: "1E" becomes "30". A value that is not
            // hex drops the whole item.
            const qulonglong v = value.toULongLong(&ok, 16);
            if (!ok)
                continue;
            value = QString::number(v);
        }
        // An id that is already held can always be overwritten. Only ids not yet held count
        // against terminal::MaxParams.
        if (!s.params.contains(id) && s.params.size() >= terminal::MaxParams) {
            ++refused;
            continue;
        }
        // The value is cut to 64 characters and passed through wire::field when stored, so
        // CS_QUERYPAR can join the stored values directly.
        s.params.insert(id, wire::field(value.left(64)));
        ++applied;
    }
    // When every usable item was refused for the limit, the line still succeeds with a "limit
    // reached" answer. With nothing usable at all it returns false and the caller answers
    // SS_INVALID_CMD. In a mixed case the answer counts only the applied items.
    if (applied == 0 && refused > 0) {
        a.lines << reply(s, QStringLiteral("参数数量已达上限，未设置"));
        return true;
    }
    if (applied == 0)
        return false;
    // Copies whatever 0055 now holds into speedLimit, even when this line did not set it, so the
    // two stay in step.
    if (s.params.contains(QStringLiteral("0055")))
        s.speedLimit = s.params.value(QStringLiteral("0055"));
    a.lines << reply(s, QStringLiteral("参数设置成功，共%1项").arg(applied));
    return true;
}

const QHash<QString, Command> &commands()
{
    // The lambda runs once, on the first call; the table is then only read.
    static const QHash<QString, Command> table = [] {
        QHash<QString, Command> t;
        // The mileage is shown with one decimal, for example 1234.5. reportNow is set on the
        // answer for the caller.
        t.insert(QStringLiteral("CS_GETDISTANCE"), {0, 0, [](const Args &, TerminalState &s, TerminalAnswer &a) {
                     a.lines << reply(s, QStringLiteral("定位成功，当前里程%1公里").arg(s.mileage, 0, 'f', 1));
                     a.reportNow = true;
                     return true;
                 }});
        t.insert(QStringLiteral("SS_GPSINTERVAL"), {1, 1, [](const Args &args, TerminalState &s, TerminalAnswer &a) {
                     // Seconds from 1 to 86400. The value is mirrored into parameter 0029, so
                     // CS_QUERYPAR shows the new interval.
                     const auto secs = toInt(args.at(0), 1, 86400);
                     if (!secs)
                         return false;
                     s.intervalSeconds = *secs;
                     s.params.insert(QStringLiteral("0029"), QString::number(*secs));
                     a.lines << reply(s, QStringLiteral("定时回传间隔已设置为%1秒").arg(*secs));
                     return true;
                 }});
        t.insert(QStringLiteral("CS_LIMITSPEED"), {2, 2, [](const Args &args, TerminalState &s, TerminalAnswer &a) {
                     const auto speed = toInt(args.at(0), 1, 999);
                     // A duration of 0 is allowed: `!secs` tests whether a value is present, not
                     // the value itself.
                     const auto secs = toInt(args.at(1), 0, 86400);
                     if (!speed || !secs)
                         return false;
                     s.speedLimit = QString::number(*speed);
                     s.params.insert(QStringLiteral("0055"), QString::number(*speed));
                     s.params.insert(QStringLiteral("0056"), QString::number(*secs));
                     a.lines << reply(s, QStringLiteral("超速报警已设置为%1公里/小时，持续%2秒").arg(*speed).arg(*secs));
                     return true;
                 }});
        // Checks the speed and answers; no state changes.
        t.insert(QStringLiteral("CS_ALARMSPEED"), {1, 1, [](const Args &args, TerminalState &s, TerminalAnswer &a) {
                     const auto speed = toInt(args.at(0), 1, 999);
                     if (!speed)
                         return false;
                     a.lines << reply(s, QStringLiteral("蜂鸣器报警速度已设置为%1公里/小时").arg(*speed));
                     return true;
                 }});
        t.insert(QStringLiteral("CS_LISTENDIALOG"), {1, 1, [](const Args &args, TerminalState &s, TerminalAnswer &a) {
                     const QString phone = args.at(0).trimmed();
                     if (phone.isEmpty())
                         return false;
                     a.lines << reply(s, QStringLiteral("终端正在回拨监听电话") + echo(phone));
                     return true;
                 }});
        t.insert(QStringLiteral("CS_CUTOFF"), emptyTail("断油电指令已执行"));
        t.insert(QStringLiteral("CS_RECVPOWER"), emptyTail("恢复油电指令已执行"));
        t.insert(QStringLiteral("CS_OPENOIL"), simple(0, "开启熄火指令已执行"));
        t.insert(QStringLiteral("CS_CLOSESMS"), simple(0, "短信功能已关闭"));
        t.insert(QStringLiteral("CS_OPENSMS"), simple(0, "短信功能已开启"));
        t.insert(QStringLiteral("CS_CLOSEUDP"), simple(0, "UDP通道已关闭"));
        t.insert(QStringLiteral("CS_RESETCARSTATE"), simple(0, "终端正在重启"));
        // The reply names the alarm before it is cleared. answer() lets both release commands
        // through even when the terminal is offline.
        t.insert(QStringLiteral("CS_CANCELALARM"), {0, 0, [](const Args &, TerminalState &s, TerminalAnswer &a) {
                     a.lines << reply(s, s.alarm.isEmpty() ? QStringLiteral("当前无报警")
                                                           : QStringLiteral("报警已解除：") + s.alarm);
                     s.alarm.clear();
                     return true;
                 }});
        // The second line of the release pair: clears, answers nothing.
        t.insert(QStringLiteral("CS_CONFIRMALARM"), {0, 0, [](const Args &, TerminalState &s, TerminalAnswer &) {
                     s.alarm.clear();
                     return true;
                 }});
        t.insert(QStringLiteral("CS_GPRSMSG"), {1, 1, [](const Args &args, TerminalState &s, TerminalAnswer &a) {
                     const QString hex = args.at(0).trimmed();
                     // A blank argument is refused here because isCipherHex alone accepts it.
                     if (hex.isEmpty() || !isCipherHex(hex))
                         return false;
                     a.lines << reply(s, QStringLiteral("调度信息已送达终端"));
                     return true;
                 }});
        t.insert(QStringLiteral("CS_GETPIC"), {2, 2, [](const Args &args, TerminalState &s, TerminalAnswer &a) {
                     const auto channel = toInt(args.at(0), 0, 15);
                     const auto size = toInt(args.at(1), 0, 255);
                     if (!channel || !size)
                         return false;
                     // A channel at or beyond cameraCount answers SC_GETPIC_ERROR but still counts
                     // as carried out. The success text numbers channels from 1, so channel 0
                     // reads as the first camera.
                     if (*channel >= s.cameraCount)
                         a.lines << QStringLiteral("SC_GETPIC_ERROR %1,%2").arg(s.terminalId).arg(*channel);
                     else
                         a.lines << reply(s, QStringLiteral("第%1路摄像头拍照成功").arg(*channel + 1));
                     return true;
                 }});
        t.insert(QStringLiteral("CS_AUTOPIC"), {3, 3, [](const Args &args, TerminalState &s, TerminalAnswer &a) {
                     // Any period of 1 to 100000 minutes, with a start and an end time in "HH:mm".
                     const auto minutes = toInt(args.at(0), 1, 100000);
                     if (!minutes || !isTime(args.at(1)) || !isTime(args.at(2)))
                         return false;
                     a.lines << reply(s, QStringLiteral("自动拍照已设置：每%1分钟，%2-%3")
                                             .arg(*minutes)
                                             .arg(args.at(1).trimmed(), args.at(2).trimmed()));
                     return true;
                 }});
        t.insert(QStringLiteral("CS_STOPTIME"), {2, 2, [](const Args &args, TerminalState &s, TerminalAnswer &a) {
                     if (!isTime(args.at(0)) || !isTime(args.at(1)))
                         return false;
                     a.lines << reply(s, QStringLiteral("限制行驶时段已设置：%1-%2")
                                             .arg(args.at(0).trimmed(), args.at(1).trimmed()));
                     return true;
                 }});
        t.insert(QStringLiteral("CS_QUERYPAR"), {0, 0, [](const Args &, TerminalState &s, TerminalAnswer &a) {
                     QStringList items;
                     for (auto it = s.params.cbegin(); it != s.params.cend(); ++it)
                         items << it.key() + QLatin1Char('=') + it.value();
                     a.lines << QStringLiteral("SC_PARVALUE ") + s.terminalId + QLatin1Char(',')
                             + wire::field(items.join(QLatin1Char(';')));
                     return true;
                 }});
        // Both names share setParams. They take at least one field and no upper limit, because the
        // handler joins the fields again.
        t.insert(QStringLiteral("CS_SETPAR"), {1, -1, setParams});
        t.insert(QStringLiteral("CS_SETPAR_PUB"), {1, -1, setParams});
        t.insert(QStringLiteral("CS_UPDATESERVER"), {2, 2, [](const Args &args, TerminalState &s, TerminalAnswer &a) {
                     const QString host = args.at(0).trimmed();
                     // Ports below 1000 are refused. The host is echoed cut to 40 characters.
                     const auto port = toInt(args.at(1), 1000, 65535);
                     if (host.isEmpty() || !port)
                         return false;
                     a.lines << reply(s, QStringLiteral("终端服务器地址已设置为%1:%2").arg(echo(host)).arg(*port));
                     return true;
                 }});
        // Takes at least one field; the content is not examined.
        t.insert(QStringLiteral("CS_8900"), {1, -1, [](const Args &, TerminalState &s, TerminalAnswer &a) {
                     a.lines << reply(s, QStringLiteral("透传数据已下发"));
                     return true;
                 }});
        t.insert(QStringLiteral("CS_FPZKZ"), {2, 2, [](const Args &args, TerminalState &s, TerminalAnswer &a) {
                     // kind picks a text in texts[]; entry 0 is never used because kind starts at
                     // 1. Only kind 1 fills in the value, so "1,60" answers with a limit of 60
                     // km/h.
                     const auto kind = toInt(args.at(0), 1, 4);
                     const auto value = toInt(args.at(1), 0, 999);
                     if (!kind || !value)
                         return false;
                     static const char *const texts[] = {"", "限速%1公里/小时指令已执行", "已取消限速", "禁行指令已执行",
                                                         "已取消禁行"};
                     QString text = QString::fromUtf8(texts[*kind]);
                     if (*kind == 1)
                         text = text.arg(*value);
                     a.lines << reply(s, text);
                     return true;
                 }});
        t.insert(QStringLiteral("CS_READGPS"), {4, 4, [](const Args &args, TerminalState &s, TerminalAnswer &a) {
                     // The first field must be exactly "130" and the next two non-blank; the
                     // fourth is not examined.
                     if (args.at(0).trimmed() != QLatin1String("130") || args.at(1).trimmed().isEmpty()
                         || args.at(2).trimmed().isEmpty())
                         return false;
                     a.lines << reply(s, QStringLiteral("记录仪参数已设置"));
                     // The recorder reports the driver who is signed in.
                     if (!s.driver.isEmpty())
                         a.lines << QStringLiteral("SC_DRIVERINFO ") + s.terminalId + QLatin1Char(',')
                                 + wire::field(s.driver);
                     return true;
                 }});
        t.insert(QStringLiteral("CS_SETAREA"), {8, 8, [](const Args &args, TerminalState &s, TerminalAnswer &a) {
                     const auto area = toInt(args.at(0), 0, 255);
                     const QString mode = args.at(1).trimmed();
                     bool corners = true;
                     for (int i = 2; i < 6; ++i)
                         corners = corners && isNumber(args.at(i));
                     if (!area || !corners || !toInt(args.at(6), 0, 86400)
                         || (mode != QLatin1String("O") && mode != QLatin1String("I") && mode != QLatin1String("D")))
                         return false;
                     a.lines << reply(s, mode == QLatin1String("D") ? QStringLiteral("区域%1报警已取消").arg(*area)
                                                                    : QStringLiteral("区域%1设置成功").arg(*area));
                     return true;
                 }});
        t.insert(QStringLiteral("CS_SETRUNLIMIT"), {8, 8, [](const Args &args, TerminalState &s, TerminalAnswer &a) {
                     // The first four fields must be numbers, fields 4 and 7 whole 16-digit hex
                     // blocks (blank passes), and fields 5 and 6 are only echoed.
                     for (int i = 0; i < 4; ++i)
                         if (!isNumber(args.at(i)))
                             return false;
                     if (!isCipherHex(args.at(4).trimmed()) || !isCipherHex(args.at(7).trimmed()))
                         return false;
                     a.lines << reply(s, QStringLiteral("限制行驶参数已设置：%1-%2")
                                             .arg(echo(args.at(5).trimmed()), echo(args.at(6).trimmed())));
                     return true;
                 }});
        t.insert(QStringLiteral("CS_SETAREAS"), {1, 2, [](const Args &args, TerminalState &s, TerminalAnswer &a) {
                     // Only three forms are accepted: mode 0 with a non-blank second field, mode 3
                     // with one, or mode 3 alone to delete all.
                     const QString mode = args.at(0).trimmed();
                     if (mode == QLatin1String("0") && args.size() == 2 && !args.at(1).trimmed().isEmpty())
                         a.lines << reply(s, QStringLiteral("围栏已绑定"));
                     else if (mode == QLatin1String("3") && args.size() == 2 && !args.at(1).trimmed().isEmpty())
                         a.lines << reply(s, QStringLiteral("围栏已解除"));
                     else if (mode == QLatin1String("3") && args.size() == 1)
                         a.lines << reply(s, QStringLiteral("围栏已全部删除"));
                     else
                         return false;
                     return true;
                 }});
        return t;
    }();
    return table;
}

} // namespace

bool isCommand(const QString &name)
{
    // CS_INSTATION is not in the table but is still a command.
    return name == QLatin1String("CS_INSTATION") || commands().contains(name);
}

QString addressedTerminal(const QString &name, const QString &payload)
{
    // CS_INSTATION addresses no terminal, so it gives the empty string. Any other command gives
    // the first comma field, trimmed: " 123 ,x" gives "123".
    if (name == QLatin1String("CS_INSTATION"))
        return {};
    return payload.section(QLatin1Char(','), 0, 0).trimmed();
}

int intervalMs(double seconds, double rate)
{
    // Simulated seconds become wall-clock milliseconds at the rate: 30 s at rate 2 gives 15000 ms.
    // The result is clamped to [MinIntervalMs, MaxIntervalMs], and a rate of 0 or less gives the
    // maximum.
    const double ms = rate > 0 ? seconds * 1000.0 / rate : double(MaxIntervalMs);
    return int(std::clamp(ms, double(MinIntervalMs), double(MaxIntervalMs)));
}

int intervalSeconds(int ms, double rate)
{
    // The inverse, rounded: 15000 ms at rate 2 gives 30 s. The result is at least 1, and the clamp
    // keeps the cast to int in range.
    const double secs = std::round(double(ms) * rate / 1000.0);
    return int(std::clamp(secs, 1.0, double(std::numeric_limits<int>::max())));
}

QMap<QString, QString> defaultParams(const TerminalState &state)
{
    QMap<QString, QString> p;
    p.insert(QStringLiteral("0001"), QStringLiteral("30"));
    p.insert(QStringLiteral("0028"), QStringLiteral("10"));
    // 0029 follows the state's interval when it is positive, otherwise 30; 0055 follows speedLimit
    // when it parses as a positive integer, otherwise 100.
    p.insert(QStringLiteral("0029"), QString::number(state.intervalSeconds > 0 ? state.intervalSeconds : 30));
    bool ok = false;
    const int limit = state.speedLimit.toInt(&ok);
    p.insert(QStringLiteral("0055"), QString::number(ok && limit > 0 ? limit : 100));
    p.insert(QStringLiteral("0056"), QStringLiteral("30"));
    p.insert(QStringLiteral("0057"), QStringLiteral("14400"));
    p.insert(QStringLiteral("0058"), QStringLiteral("57600"));
    p.insert(QStringLiteral("0059"), QStringLiteral("1200"));
    p.insert(QStringLiteral("005C"), QStringLiteral("1800"));
    return p;
}

TerminalAnswer answer(const QString &name, const QString &payload, TerminalState *state)
{
    TerminalAnswer a;
    if (name == QLatin1String("CS_INSTATION")) {
        const QString user = payload.trimmed();
        if (user.isEmpty())
            a.lines << invalid(QStringLiteral("指令格式错误：") + name);
        else
            a.lines << QStringLiteral("SC_INSTATIONRES ") + wire::field(QStringLiteral("报岗成功：") + user.left(40));
        return a;
    }
    // An unknown name gives an empty answer with carriedOut left false.
    const auto it = commands().constFind(name);
    if (it == commands().constEnd())
        return a;
    // split always returns at least one element, even for an empty payload, so takeFirst has
    // something to take.
    QStringList fields = payload.split(QLatin1Char(','));
    const QString tid = fields.takeFirst().trimmed();
    if (tid.isEmpty()) {
        a.lines << invalid(QStringLiteral("指令格式错误：") + name);
        return a;
    }
    // A null state means no terminal has this id; the reply echoes the id cut to 40 characters.
    if (!state) {
        a.lines << invalid(QStringLiteral("终端不存在：") + echo(tid));
        return a;
    }
    // Without a comma the payload is only the terminal id, so there are no arguments.
    const Args args{payload.contains(QLatin1Char(',')) ? fields : QStringList()};
    const Command &c = *it;
    if (args.size() < c.minArgs || (c.maxArgs >= 0 && args.size() > c.maxArgs)) {
        a.lines << invalid(QStringLiteral("指令格式错误：") + name);
        return a;
    }
    const bool release = name == QLatin1String("CS_CANCELALARM") || name == QLatin1String("CS_CONFIRMALARM");
    // An offline terminal gets a SC_REPLAY rather than SS_INVALID_CMD, and carriedOut stays false.
    if (!state->online && !release) {
        a.lines << reply(*state, QStringLiteral("终端不在线，指令未送达"));
        return a;
    }
    // Handlers write into a fresh answer. A refusal returns `a`, which holds only the
    // invalid-command line, so nothing a refusing handler added is sent.
    TerminalAnswer out;
    if (!c.handle(args, *state, out)) {
        a.lines << invalid(QStringLiteral("指令格式错误：") + name);
        return a;
    }
    // The only place carriedOut is set: the command passed every check and its handler accepted
    // it.
    out.carriedOut = true;
    return out;
}

} // namespace terminal
