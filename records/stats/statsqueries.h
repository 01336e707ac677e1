#pragma once
// Addresses and reply readers of the log and statistics windows: logins,
// operations and duty answers; online and offline counts; signal states;
// fuel events; alarm durations; daily mileage. Each reader takes the reply
// text (already decoded from GBK) and returns its rows in reply order; a
// reply that is empty, not XML or without the expected list gives no rows,
// and a missing or malformed field leaves only that field empty (0).
//
// Every value put into an address is percent-encoded from its GBK bytes, so
// a typed plate, user name or mileage can never add or change a parameter;
// company names and, where the service wants it, the plate travel as their
// DES-hex form.

#include "connection/rgps.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace stats {

// "yyyy-MM-dd", and a date with a time as "yyyy-MM-dd%20HH:mm:ss".
QString DateText(const QDate &d);
QString DateTimeText(const QDateTime &t);

// ---- logins, operations, duty answers ----

struct RLoginUserRow {
    QString LoginName;    // "lun"
    QString RealName;     // "un"
    QString CompanyName;  // "dw"
    QString Phone;        // "tel"
    QString Mail;         // "mail"
    QString LoginTime;    // "time"
};

struct ROperationLogRow {
    QString OperatorName;   // "un"
    QString CompanyName;    // "dw"
    QString Message;        // "ms"
    QString Kind;           // "tp"
    QString Time;           // "time"
    QString ClientAddress;  // "ad"
};

// The five cells of a duty answer: 单位, 类型, 时间, 应答时间, 应答内容.
using DutyAnswerRow = QStringList;

// "Q012" with the dates as "yyyyMMdd".
QString LoginUserUrl(const QString &base, const QString &encUser, const QString &encPassword, const QDate &start,
                     const QDate &end);
QList<RLoginUserRow> ReadLoginUsers(const QString &reply);
// Columns: 序号, 用户名, 真实姓名, 联系电话, 单位, 登录时间.
QStringList LoginUserCaptions();
QString LoginUserCell(const RLoginUserRow &r, int row, int column);

// "Q005A": the user names of a comma list.
QString UserNamesUrl(const QString &base, const QString &encUser, const QString &encPassword);
QStringList ReadUserNames(const QString &reply);

// "Q019"; "&user=" and the typed name (as typed, blanks included) when it
// is not empty.
QString OperationLogUrl(const QString &base, const QString &encUser, const QString &encPassword,
                        const QDateTime &start, const QDateTime &end, const QString &typedUser);
QList<ROperationLogRow> ReadOperationLog(const QString &reply);
// Columns: 序号, 用户, 单位, 操作信息, 类型, 时间, 客户地址.
QStringList OperationLogCaptions();
QString OperationLogCell(const ROperationLogRow &r, int row, int column);
// An export line: the row number and the six fields, each quoted, joined by
// commas, no comma at the end (no line end).
QString OperationLogExportLine(const ROperationLogRow &r, int row);

// "QUSERONLINE" on the "_wrmo" form; "&commid=" and the id when given.
QString DutyAnswerUrl(const QString &base, const QString &encUser, const QString &encPassword, const QDate &start,
                      const QDate &end, const QString &companyId);
QList<DutyAnswerRow> ReadDutyAnswers(const QString &reply);
QStringList DutyAnswerCaptions();

// ---- online and offline statistics ----

QString OnlineUrl(const QString &serviceUrl, const QDate &day, const QString &company);
// Fields: PlateNo, OnlineState, Mileage ("0" when absent), CompanyName,
// RouteName (the point count).
QList<RGps> ReadOnline(const QString &reply);
// Columns: 序号, 车牌, 公司, 是否在线, 行驶里程, 点数.
QStringList OnlineCaptions();
QString OnlineCell(const RGps &r, int row, int column);
// The point count read as a whole number is above 0.
bool ReportedThatDay(const RGps &r);
inline constexpr auto OnlineExportCaption = "单位,车牌,状态,里程,点数";
QString OnlineExportLine(const RGps &r);

QString UplineUrl(const QString &serviceUrl, const QDateTime &start, const QDateTime &end, const QString &company);
// Fields: PlateNo, CompanyName, GpsTime.
QList<RGps> ReadUpline(const QString &reply);
// Columns: 序号, 车牌, 公司, 离线时间.
QStringList UplineCaptions();
QString UplineCell(const RGps &r, int row, int column);

// ---- signal states ----

struct TSignalStateRow {
    QString PlateNo;
    QString CompanyOrTime;
    QString LowBeam;
    QString HighBeam;
    QString RightTurn;
    QString LeftTurn;
    QString Brake;
    QString Reverse;
};

// The template's three places: DES-hex of the company or plate (trimmed),
// the start date and the end date.
QString SignalUrl(const QString &tmpl, const QString &key, const QDate &start, const QDate &end);
// perVehicle: the second field is "时间" and each signal reads "开" for
// exactly "1", "关" otherwise.
QList<TSignalStateRow> ReadSignals(const QString &reply, bool perVehicle);
QStringList SignalCaptions(bool perVehicle);
QString SignalCell(const TSignalStateRow &r, int row, int column);

// ---- fuel ----

QString OilUrl(const QString &tmpl, const QString &plate, const QDate &start, const QDate &end,
               const QString &loginUser, const QString &company);
// Fields: PlateNo, GpsTime, OwnerName (added), OwnerPhone (lost), Lon, Lat;
// CompanyName := `companyText` (the box's text at the search).
QList<RGps> ReadOil(const QString &reply, const QString &companyText);
// Columns: 序号, 车牌, 时间, 加油量, 漏油量, 公司.
QStringList OilCaptions();
QString OilCell(const RGps &r, int row, int column);

// ---- alarm durations ----

// Alarm type of the type box: "超速报警" 100, "疲劳驾驶" 310, else 0.
QString AlarmTypeCode(const QString &typeText);
QString AlarmTimeUrl(const QString &tmpl, const QString &plate, const QDate &start, const QDate &end,
                     const QString &loginUser, const QString &company, const QString &typeText);
// Fields: CompanyName, PlateNo, AlarmText, GpsTime (start), InstallDate
// (end), Speed, DriverInfo (owner), Lon, Lat.
QList<RGps> ReadAlarmTime(const QString &reply);
// "1分30秒" from the episode's start and end; empty without a start or
// when either time does not read.
QString AlarmDurationText(const RGps &r);
// Columns: 序号, 单位, 车牌, 报警类型, 开始时间, 结束时间, 时长, 速度, 位置, 车主.
QStringList AlarmTimeCaptions();
QString AlarmTimeCell(const RGps &r, int row, int column);

// ---- daily mileage ----

struct TDailyMileageRow {
    QString PlateNo;
    QString StartTime;
    QString EndTime;
    double Mileage = 0;
    QString CompanyName;
};

QString MileageDayUrl(const QString &tmpl, const QString &plate, const QDate &start, const QDate &end,
                      const QString &loginUser, const QString &company, const QString &minMileage);
QList<TDailyMileageRow> ReadMileageDay(const QString &reply);
// Columns: 车牌, 单位, 开始时间, 结束时间, 里程.
QStringList MileageDayCaptions();
QString MileageDayCell(const TDailyMileageRow &r, int column);

} // namespace stats
