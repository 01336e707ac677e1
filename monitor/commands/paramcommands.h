#pragma once
// Terminal parameter texts: the items that the parameter dialogs compose
// and that "CS_SETPAR" / "CS_SETPAR_PUB" carry to the terminals.
//
// A parameter text is a list of items joined by ";", each item a parameter
// id in hex digits, "|", a type digit, "=" and the value. The functions here
// build those texts from the dialogs' values; the dialogs only read their
// controls and call them.

#include <QList>
#include <QPair>
#include <QString>
#include <QTime>

#include <array>
#include <optional>

class QWidget;

namespace par {

// Upper-case hex with at least `digits` digits (more when the number needs
// them). Negative values have no hex form here and are written as 0.
QString hexN(qint64 value, int digits);
// The largest value of a four-byte (type 4) item.
inline constexpr qint64 DwordMax = 0xFFFFFFFF;
// Upper-case hex of a value that must fit its field: clamped to 0..max, so an
// out-of-range value can never widen the field and shift the ones after it.
QString hexFitted(qint64 value, int digits, qint64 max);
// Exactly `digits` hex digits; values beyond them are clamped.
QString hexFixed(qint64 value, int digits);
// "hhmm" followed by "00", 24-hour clock.
QString timeText(const QTime &t);

// Fatigue driving (items 0057, 0058, 0059, 005C and the night group F0DB).
struct FatigueValues {
    bool continuousOn = true;   // chk2
    int continuousMinutes = 240;// se1
    bool dailyOn = true;        // chk3
    int dailyMinutes = 960;     // se2
    bool restOn = true;         // chk4
    int restMinutes = 20;       // se3
    bool warningOn = false;     // chk5
    int warningMinutes = 30;    // se6
    bool nightGroupOn = false;  // chk6
    bool nightSwitch = true;    // chk1
    QTime nightStart{22, 0};    // dtp1
    QTime nightEnd{6, 0};       // dtp2
    int nightContinuousMinutes = 120; // se4 (not multiplied)
    int nightRestMinutes = 20;        // se5 (not multiplied)
};
// Every item starts with ";"; nothing chosen gives the empty text.
QString fatigueText(const FatigueValues &v);
// The largest minute count whose seconds still fit a four-byte item.
inline constexpr int MaxFatigueMinutes = int(DwordMax / 60);

// Night speeding: "F0D6|0=" switch, percentage, start, end, then ";55|4=" speed.
// The percentage is one byte (two hex digits).
QString nightSpeedText(bool nightSwitch, int percent, const QTime &start, const QTime &end, int dayMaxSpeed);
inline constexpr int MaxNightSpeedPercent = 0xFF;

// Driving ban: "F0D7|0=" switch, start, end.
QString drivingBanText(bool banSwitch, const QTime &start, const QTime &end);

// Automatic photographs. The control value: channels 1-4 in bits 0-3, 0xF00
// for upload, bit 16 always, the interval from bit 17 upwards.
struct PhotoGroup {
    std::array<bool, 4> channels{true, false, false, false};
    int interval = 1;   // minutes (timed) or kilometres (distance)
    bool upload = false;
    bool anyChannel() const { return channels[0] || channels[1] || channels[2] || channels[3]; }
};
qint64 photoControlValue(const PhotoGroup &g);
// Timed item "64|4=" + value followed by ";" and the distance item
// "65|4=" + value; either may be absent, not both.
QString autoPhotoText(const std::optional<PhotoGroup> &timed, const std::optional<PhotoGroup> &distance);

// Plate colours of the plate dialog, by position in its box.
QStringList plateColourNames();
// The code of the colour at this position; no choice (or an unknown
// position) gives 2.
int plateColourCode(int index);
// "0083|8=" + plate (when not empty), ";0084|1=" + colour (always),
// ";0081|8=" + province and ";0082|8=" + city (when not empty).
QString plateText(const QString &plate, int colourCode, const QString &province, const QString &city);

// True when typed text may stand as the value of one parameter item inside
// a comma-separated command line: no ",", no item or value separators
// (";", "|", "=") and no line break.
bool isSafeParamValue(const QString &text);
inline const QString ParamValueRefusal =
    QStringLiteral("输入的内容不能包含逗号、分号、竖线、等号或换行符，请重新输入！");

// A time stored in "conf.ini" as "HH:mm" (read as that text followed by
// ":00"); nullopt when it is no valid time.
std::optional<QTime> storedTime(const QString &text);

// "conf.ini" sections of the night dialogs.
inline const QString NightSpeedSection = QStringLiteral("YJCS");
inline const QString DrivingBanSection = QStringLiteral("JXSD");

// Reads a time of "conf.ini" ("HH:mm") into `time`, which keeps its value
// when the key is absent. A stored text that is no time is reported to the
// operator and false returned: the dialog stops reading there, and the
// later keys keep their design values.
bool readConfTime(QWidget *parent, const QString &section, const QString &key, QTime &time);
// Writes the keys of a night dialog back; false (after telling the operator)
// when the file could not be written.
bool writeConfValues(QWidget *parent, const QString &section, const QList<QPair<QString, QString>> &values);

} // namespace par
