/*
 * Turns dialog values into terminal parameter item texts, and reads and writes the night dialogs'
 * times in conf.ini. Every numeric field goes through hexN. hexFitted clamps a value to a
 * caller-given maximum first, and hexFixed works that maximum out from the digit count. The item
 * builders join those hex pieces after fixed id prefixes. The conf helpers report a bad stored
 * time or a failed write to the operator through svc::prompts and return false, so the calling
 * dialog can stop.
 */
#include "monitor/commands/paramcommands.h"

#include "common/config.h"
#include "common/inifile.h"
#include "common/services.h"

#include <QStringList>

#include <algorithm>
#include <limits>

namespace par {

QString hexN(qint64 value, int digits)
{
    // rightJustified pads but never cuts, so hexN(255, 4) gives "00FF" while hexN(0x12345, 4)
    // gives all five digits "12345".
    if (value < 0)
        value = 0;
    return QString::number(value, 16).toUpper().rightJustified(digits, QLatin1Char('0'));
}

QString hexFitted(qint64 value, int digits, qint64 max)
{
    return hexN(std::clamp<qint64>(value, 0, max), digits);
}

QString hexFixed(qint64 value, int digits)
{
    // The maximum is 16^digits - 1, so two digits give (1 << 8) - 1 = 255 and hexFixed(300, 2)
    // gives "FF". From 16 digits up, the shift would reach 64 bits, so the qint64 maximum is used
    // instead.
    const qint64 max = digits >= 16 ? std::numeric_limits<qint64>::max() : (qint64(1) << (4 * digits)) - 1;
    return hexFitted(value, digits, max);
}

QString timeText(const QTime &t)
{
    // A time of 22:30 gives "2230" + "00" = "223000", a six-character hhmmss field.
    return t.toString(QStringLiteral("HHmm")) + QStringLiteral("00");
}

QString fatigueText(const FatigueValues &v)
{
    QString text;
    // Minutes are widened to qint64 before the multiplication so large counts cannot overflow int.
    // For example, 240 minutes gives 14400 seconds, written as "3840".
    if (v.continuousOn)
        text += QStringLiteral(";0057|4=") + hexFitted(qint64(v.continuousMinutes) * 60, 4, DwordMax);
    if (v.dailyOn)
        text += QStringLiteral(";0058|4=") + hexFitted(qint64(v.dailyMinutes) * 60, 4, DwordMax);
    if (v.restOn)
        text += QStringLiteral(";0059|4=") + hexFitted(qint64(v.restMinutes) * 60, 4, DwordMax);
    if (v.warningOn)
        text += QStringLiteral(";005C|4=") + hexFitted(qint64(v.warningMinutes) * 60, 4, DwordMax);
    // The night group keeps its minutes unconverted. The defaults give "01" + "220000" + "060000"
    // + "00000078" + "00000014", which is 120 and 20 minutes in eight hex digits each.
    if (v.nightGroupOn)
        text += QStringLiteral(";F0DB|0=") + (v.nightSwitch ? QStringLiteral("01") : QStringLiteral("00"))
                + timeText(v.nightStart) + timeText(v.nightEnd) + hexFixed(v.nightContinuousMinutes, 8)
                + hexFixed(v.nightRestMinutes, 8);
    return text;
}

QString nightSpeedText(bool nightSwitch, int percent, const QTime &start, const QTime &end, int dayMaxSpeed)
{
    // This text starts with no ";", unlike fatigueText. The percentage is clamped to one byte, so
    // 80 gives "50" and 300 gives "FF".
    return QStringLiteral("F0D6|0=") + (nightSwitch ? QStringLiteral("01") : QStringLiteral("00")) + hexFixed(percent, 2)
           + timeText(start) + timeText(end) + QStringLiteral(";55|4=") + hexFitted(dayMaxSpeed, 4, DwordMax);
}

QString drivingBanText(bool banSwitch, const QTime &start, const QTime &end)
{
    return QStringLiteral("F0D7|0=") + (banSwitch ? QStringLiteral("01") : QStringLiteral("00")) + timeText(start)
           + timeText(end);
}

qint64 photoControlValue(const PhotoGroup &g)
{
    // Multiplying by 131072 shifts the interval to bit 17, and adding 65536 sets bit 16. For
    // interval 5 with channels 1 and 3 and upload, the value is 655360 + 65536 + 1 + 4 + 3840 =
    // 724741.
    qint64 v = qint64(g.interval) * 131072 + 65536;
    for (int i = 0; i < 4; ++i)
        if (g.channels[size_t(i)])
            v += qint64(1) << i;
    if (g.upload)
        v += 0xF00;
    return v;
}

QString autoPhotoText(const std::optional<PhotoGroup> &timed, const std::optional<PhotoGroup> &distance)
{
    // The control values are written in decimal, not hex.
    const QString distanceItem =
        distance ? QStringLiteral("65|4=") + QString::number(photoControlValue(*distance)) : QString();
    // With only the timed group, the text ends in ";" followed by an empty distance item. With
    // neither group, the result is empty.
    if (timed)
        return QStringLiteral("64|4=") + QString::number(photoControlValue(*timed)) + QLatin1Char(';') + distanceItem;
    return distanceItem;
}

namespace {
struct Colour {
    const char *name;
    int code;
};
// The position in this array is the position in the plate-colour box, and plateColourCode maps
// that position to the code.
constexpr Colour Colours[] = {
    {"蓝色", 1}, {"黄色", 2}, {"黑色", 3}, {"白色", 4}, {"农黄色", 91},
    {"农绿色", 92}, {"黄绿色", 93}, {"渐变绿", 94}, {"其他", 9},
};
} // namespace

QStringList plateColourNames()
{
    QStringList names;
    for (const Colour &c : Colours)
        names << QString::fromUtf8(c.name);
    return names;
}

int plateColourCode(int index)
{
    // Any out-of-range index, such as -1 for a box with nothing chosen, falls back to code 2.
    if (index < 0 || index >= int(std::size(Colours)))
        return 2;
    return Colours[index].code;
}

QString plateText(const QString &plate, int colourCode, const QString &province, const QString &city)
{
    QString text;
    if (!plate.isEmpty())
        text += QStringLiteral("0083|8=") + plate;
    // The colour item is always written. When the plate is empty, the text therefore starts with
    // ";".
    text += QStringLiteral(";0084|1=") + QString::number(colourCode);
    if (!province.isEmpty())
        text += QStringLiteral(";0081|8=") + province;
    if (!city.isEmpty())
        text += QStringLiteral(";0082|8=") + city;
    return text;
}

bool isSafeParamValue(const QString &text)
{
    // Empty text passes, since no character can be refused.
    for (const QChar c : text)
        if (c == u',' || c == u';' || c == u'|' || c == u'=' || c == u'\r' || c == u'\n')
            return false;
    return true;
}

std::optional<QTime> storedTime(const QString &text)
{
    // The text is trimmed and gets ":00" appended before parsing. "22:30" parses with "H:m:s". A
    // bare "22" becomes "22:00" and only the "H:m" format accepts it. A stored "22:30:15" becomes
    // four fields, fits neither format and is refused.
    const QString full = text.trimmed() + QStringLiteral(":00");
    for (const char *format : {"H:m:s", "H:m"}) {
        const QTime t = QTime::fromString(full, QLatin1String(format));
        if (t.isValid())
            return t;
    }
    return std::nullopt;
}

bool readConfTime(QWidget *parent, const QString &section, const QString &key, QTime &time)
{
    const std::optional<QString> stored = ConfIniFile().value(section, key);
    // An absent key is not an error: `time` keeps the value the caller put in.
    if (!stored)
        return true;
    if (const std::optional<QTime> t = storedTime(*stored)) {
        time = *t;
        return true;
    }
    svc::prompts().message(parent, QStringLiteral("错误"),
                           QStringLiteral("“%1”不是有效的时间").arg(*stored + QStringLiteral(":00")),
                           svc::Buttons::Ok, svc::Icon::Error);
    return false;
}

bool writeConfValues(QWidget *parent, const QString &section, const QList<QPair<QString, QString>> &values)
{
    IniFile &ini = ConfIniFile();
    // Keys are written in list order, and the loop stops at the first failure. Keys before the
    // failure stay written; the ones after it are not.
    for (const auto &[key, value] : values) {
        if (!ini.writeString(section, key, value)) {
            svc::prompts().message(parent, QStringLiteral("提示"),
                                   QStringLiteral("无法保存设置到文件：") + ini.fileName(), svc::Buttons::Ok,
                                   svc::Icon::Warning);
            return false;
        }
    }
    return true;
}

} // namespace par
