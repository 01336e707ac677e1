/*
 * Decides which held permission codes allow a command word sent to a terminal, or a control that
 * sends one. Two constant tables do the work: Commands_ gives each word its codes, with a null
 * list meaning the shared CommandCodes() list. Controls_ gives each control name its own codes, or
 * falls back to the codes of the word it sends. All lookups are exact, case-sensitive linear
 * scans, and an unknown word or name yields no codes. MayRunLine adds a second check for the two
 * parameter-setting words: every parameter item in the line must map to a code that the word
 * allows and the user holds. Nothing is mutable, so calls may come in any order.
 */
#include "common/commandrights.h"

namespace cmdrights {

namespace {

// A code list of nullptr stands for CommandCodes().
struct CommandRow {
    // Matched exactly, case included, against the first blank-separated word of a line.
    const char *word;
    const char *codes; // blank-separated
};

// Every command word the client sends to a terminal, with the codes of the
// controls that send it.
const CommandRow Commands_[] = {
    {"CS_GETDISTANCE", "1001 3002"},      // "车辆点名" (tool bar, list strip); "定位"
    {"SS_GPSINTERVAL", "2007"},           // "汇报策略"
    {"CS_LIMITSPEED", "2008"},            // "限速设置"
    {"CS_LISTENDIALOG", "1006 2010"},     // "车辆监听"
    {"CS_GETPIC", "1003 3003 2011"},      // "抓拍图像"; "拍照1" .. "拍照4"
    {"CS_GPRSMSG", "1004 2012"},          // "语音调度"
    {"CS_CANCELALARM", "1005 2025"},      // "解除警情", "解除报警"
    {"CS_CONFIRMALARM", "1005 2025"},
    {"CS_QUERYPAR", "2101"},              // "查询参数"
    {"CS_SETPAR", "2032 2033"},           // the night items over the vehicle list
    {"CS_SETPAR_PUB", "2031 2032 2033 2104 2102"}, // the parameter items
    {"CS_INSTATION", "1031"},             // "报岗"
    {"CS_CHECKSTATION", "1032"},          // "巡岗": the duty check of the operators
    {"CS_SETAREA", "1007 2009"},          // "区域报警"
    {"CS_SETAREAS", "1021 2102"},         // "围栏管理" (binding)
    // No control gives these a code of their own.
    {"CS_ALARMSPEED", nullptr},
    {"CS_CUTOFF", nullptr},
    {"CS_RECVPOWER", nullptr},
    {"CS_OPENOIL", nullptr},
    {"CS_CLOSESMS", nullptr},
    {"CS_OPENSMS", nullptr},
    {"CS_CLOSEUDP", nullptr},
    {"CS_RESETCARSTATE", nullptr},
    {"CS_STOPTIME", nullptr},
    {"CS_AUTOPIC", nullptr},
    {"CS_UPDATESERVER", nullptr},
    {"CS_8900", nullptr},
    {"CS_FPZKZ", nullptr},
    {"CS_READGPS", nullptr},
    {"CS_SETRUNLIMIT", nullptr},
    {"CS_DELINFO", nullptr},
};

// A control allows its own codes when it has them, else those of the
// command it sends.
struct ControlRow {
    // Matched exactly by findControl; only the first row with a given name is ever found.
    const char *name;
    const char *codes;   // blank-separated; nullptr: those of `word`
    // Used only when `codes` is null. It must be a word in Commands_, or the control gets no codes
    // and no held set allows it.
    const char *word;
};

const ControlRow Controls_[] = {
    // Context menu of the vehicle list and the company tree
    {"set_autotime", "2007", "SS_GPSINTERVAL"},
    {"N58", "2008", "CS_LIMITSPEED"},
    {"setlimit", "2010", "CS_LISTENDIALOG"},
    {"N54", "2011", "CS_GETPIC"},
    {"N110", "2011", "CS_GETPIC"},
    {"N210", "2011", "CS_GETPIC"},
    {"N310", "2011", "CS_GETPIC"},
    {"N410", "2011", "CS_GETPIC"},
    {"N510", "2011", "CS_GETPIC"},
    {"N68", "2011", "CS_GETPIC"},
    {"N53", "2012", "CS_GPRSMSG"},
    {"N73", "2025", "CS_CANCELALARM"},
    {"N94", "2101", "CS_QUERYPAR"},
    {"N76", "2031", "CS_SETPAR_PUB"},
    {"N77", "2032", "CS_SETPAR"},
    {"N78", "2033", "CS_SETPAR"},
    {"N88", "2104", "CS_SETPAR_PUB"},
    {"N92", "2102", "CS_SETPAR_PUB"},
    {"N97", nullptr, "CS_READGPS"},
    {"N80", nullptr, "CS_UPDATESERVER"},
    {"N86", nullptr, "CS_8900"},
    {"N87", nullptr, "CS_FPZKZ"},
    // Main menu "控制"
    {"N9", nullptr, "CS_GETDISTANCE"},
    {"N10", nullptr, "SS_GPSINTERVAL"},
    {"N15", nullptr, "CS_LIMITSPEED"},
    {"N11", nullptr, "CS_GPRSMSG"},
    {"N13", nullptr, "CS_GETPIC"},
    {"N21", nullptr, "CS_GETPIC"},
    {"N31", nullptr, "CS_GETPIC"},
    {"N41", nullptr, "CS_GETPIC"},
    {"N16", nullptr, "CS_LISTENDIALOG"},
    {"N17", nullptr, "CS_RESETCARSTATE"},
    {"UDP1", nullptr, "CS_CLOSEUDP"},
    {"N19", nullptr, "CS_CLOSESMS"},
    {"N20", nullptr, "CS_OPENSMS"},
    {"N23", nullptr, "CS_CUTOFF"},
    {"N24", nullptr, "CS_RECVPOWER"},
    // Main menu "工具"
    {"norunMenu", nullptr, "CS_SETRUNLIMIT"},
    // Main tool bar
    {"bsSkinSpeedButton5", "1001", "CS_GETDISTANCE"},
    {"bsSkinSpeedButton7", "1003", "CS_GETPIC"},
    {"bsSkinSpeedButton8", "1004", "CS_GPRSMSG"},
    {"bsSkinSpeedButton10", "1005", "CS_CANCELALARM"},
    {"bsSkinSpeedButton11", "1006", "CS_LISTENDIALOG"},
    {"btn3", "1031", "CS_INSTATION"},
    {"btn4", "1032", "CS_CHECKSTATION"},
    // Main menu "查岗"
    {"N35", nullptr, "CS_CHECKSTATION"},
    // Tool strip of the vehicle list
    {"bsSkinSpeedButton3", "3002", "CS_GETDISTANCE"},
    {"bsSkinSpeedButton12", "3003", "CS_GETPIC"},
};

// Empty parts are dropped, so doubled blanks give no empty codes: "1001 3002" becomes ["1001",
// "3002"].
QStringList split(const char *codes)
{
    return QString::fromLatin1(codes).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Null for a word not in the table; callers turn that into "no codes" or "not a command".
const CommandRow *findCommand(const QString &word)
{
    for (const CommandRow &r : Commands_)
        if (word == QLatin1String(r.word))
            return &r;
    return nullptr;
}

const ControlRow *findControl(const QString &name)
{
    for (const ControlRow &r : Controls_)
        if (name == QLatin1String(r.name))
            return &r;
    return nullptr;
}

} // namespace

// Built once, on the first call, and shared by every row whose codes are null.
const QStringList &CommandCodes()
{
    static const QStringList codes = split("2007 2008 2010 2011 2012 2025 2031 2032 2033");
    return codes;
}

// "CS_SETPAR 12,0057|1" gives "CS_SETPAR"; a line with no blank is its own word. A leading blank
// gives an empty word, which matches no command.
QString CommandWord(const QString &line)
{
    const qsizetype blank = line.indexOf(QLatin1Char(' '));
    return blank < 0 ? line : line.left(blank);
}

bool IsCommand(const QString &word)
{
    return findCommand(word) != nullptr;
}

// For example, "CS_CUTOFF" has a null list and so yields CommandCodes().
QStringList CodesOfCommand(const QString &word)
{
    const CommandRow *r = findCommand(word);
    if (!r)
        return {};
    return r->codes ? split(r->codes) : CommandCodes();
}

bool IsCommandControl(const QString &name)
{
    return findControl(name) != nullptr;
}

// "N9" has no codes of its own and so takes those of CS_GETDISTANCE, ["1001", "3002"]. "N17" ends
// at CS_RESETCARSTATE and so at CommandCodes().
QStringList CodesOfControl(const QString &name)
{
    const ControlRow *r = findControl(name);
    if (!r)
        return {};
    return r->codes ? split(r->codes) : CodesOfCommand(QLatin1String(r->word));
}

// An empty `codes` list is never held, so it gives false.
bool HoldsAny(const QStringList &codes, const QStringList &held)
{
    for (const QString &c : codes)
        if (held.contains(c))
            return true;
    return false;
}

bool MayRunCommand(const QString &word, const QStringList &held)
{
    return IsCommand(word) && HoldsAny(CodesOfCommand(word), held);
}

QStringList CodesOfParameter(const QString &id)
{
    // Parameter ids as the dialogs write them (monitor/commands/paramcommands.h).
    static const struct {
        unsigned id;
        const char *code;
    } Items[] = {
        {0x0057, "2031"}, {0x0058, "2031"}, {0x0059, "2031"}, {0x005C, "2031"}, {0xF0DB, "2031"},
        {0xF0D6, "2032"}, {0x0055, "2032"},
        {0xF0D7, "2033"},
        {0x0064, "2104"}, {0x0065, "2104"},
        {0x0081, "2102"}, {0x0082, "2102"}, {0x0083, "2102"}, {0x0084, "2102"},
    };
    bool ok = false;
    const QString text = id.trimmed();
    // Reads the id as hex in either case, and at most 8 digits so that it fits an unsigned. Empty,
    // over-long or non-hex text leaves `ok` false and yields no codes. "f0d6" gives 0xF0D6, which
    // maps to "2032".
    const unsigned n = text.isEmpty() || text.size() > 8 ? 0 : text.toUInt(&ok, 16);
    if (!ok)
        return {};
    for (const auto &i : Items)
        if (i.id == n)
            return {QLatin1String(i.code)};
    return {};
}

// "CS_SETPAR 7,F0D6|1;0055|2" passes for a user holding "2032": both ids map to "2032", which
// CS_SETPAR allows. An item 0057 maps to "2031", which CS_SETPAR does not list, so it refuses the
// whole line.
bool MayRunLine(const QString &line, const QStringList &held)
{
    const QString word = CommandWord(line);
    if (!MayRunCommand(word, held))
        return false;
    if (word != QLatin1String("CS_SETPAR") && word != QLatin1String("CS_SETPAR_PUB"))
        return true;
    // "<word> <tid>,<items>"
    const qsizetype blank = line.indexOf(QLatin1Char(' '));
    const QString payload = blank < 0 ? QString() : line.mid(blank + 1);
    const qsizetype comma = payload.indexOf(QLatin1Char(','));
    // A setting line with no comma carries no items and is refused.
    if (comma < 0)
        return false;
    const QStringList wordCodes = CodesOfCommand(word);
    int items = 0;
    for (const QString &item : payload.mid(comma + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList codes = CodesOfParameter(item.section(QLatin1Char('|'), 0, 0));
        if (codes.isEmpty())
            return false;
        for (const QString &c : codes)
            if (!wordCodes.contains(c) || !held.contains(c))
                return false;
        ++items;
    }
    // A line such as "CS_SETPAR 7," with no items after the comma is refused.
    return items > 0;
}

bool MayUseControl(const QString &name, const QStringList &held)
{
    // Names not in Controls_ are always allowed; listed ones need at least one of their codes
    // held.
    return !IsCommandControl(name) || HoldsAny(CodesOfControl(name), held);
}

// Words in table order.
QStringList Commands()
{
    QStringList out;
    for (const CommandRow &r : Commands_)
        out << QLatin1String(r.word);
    return out;
}

// Names in table order.
QStringList Controls()
{
    QStringList out;
    for (const ControlRow &r : Controls_)
        out << QLatin1String(r.name);
    return out;
}

} // namespace cmdrights
