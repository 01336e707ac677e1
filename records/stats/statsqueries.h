#pragma once
// What the log and statistics windows ask and how they read and show it:
// logins, operations and duty answers; online and offline counts; signal
// states; fuel events; alarm durations; daily mileage. The windows
// (records/stats/frm….h) put these into query window descriptions.
//
// Every value put into an address is percent-encoded from its GBK bytes, so
// a typed plate, user name or mileage can never add or change a parameter;
// company names and, where the service wants it, the plate travel as their
// DES-hex form. Service addresses get the user's credentials from the window
// (qry::WithCredentials).

#include "records/queries/queryreader.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace stats {

// ---- logins ("Q012") ----

enum LoginField { LoginName, RealName, LoginCompany, Phone, Mail, LoginTime };
QString LoginUserUrl(const QString &base, const QString &encUser, const QString &encPassword, const QDate &start,
                     const QDate &end);
qry::ReaderDescription LoginUserReader();
QString LoginUserCell(const QueryRow &r, int rowNumber, int column);

// ---- user names ("Q005A"): a comma list ----

QString UserNamesUrl(const QString &base, const QString &encUser, const QString &encPassword);
QStringList ReadUserNames(const QString &reply);

// ---- operations ("Q019") ----

enum OperationField { OperatorName, OperationCompany, Message, Kind, OperationTime, ClientAddress };
// "&user=" and the typed name (as typed, blanks included) when it is not empty.
QString OperationLogUrl(const QString &base, const QString &encUser, const QString &encPassword,
                        const QDateTime &start, const QDateTime &end, const QString &typedUser);
qry::ReaderDescription OperationLogReader();
QString OperationLogCell(const QueryRow &r, int rowNumber, int column);
// An export line: the row number and the six fields, each quoted, joined by
// commas, no comma at the end.
QString OperationLogExportLine(const QueryRow &r, int rowNumber);

// ---- duty answers ("QUSERONLINE"): items straight under the root ----

QString DutyAnswerUrl(const QString &base, const QString &encUser, const QString &encPassword, const QDate &start,
                      const QDate &end, const QString &companyId);
// The five cells of each item: 单位, 类型, 时间, 应答时间, 应答内容.
QList<QStringList> ReadDutyAnswers(const QString &reply);
QStringList DutyAnswerCaptions();

// ---- online counts ("QyOnlineURL") and offline changes ("QyUplineURL") ----

enum OnlineField { OnlinePlate, OnlineState, OnlineMileage, OnlineCompany, PointCount };
QString OnlineUrl(const QString &serviceUrl, const QDate &day, const QString &company);
qry::ReaderDescription OnlineReader();
QString OnlineCell(const QueryRow &r, int rowNumber, int column);
// The point count read as a whole number is above 0.
bool ReportedThatDay(const QueryRow &r);
inline constexpr auto OnlineExportCaption = "单位,车牌,状态,里程,点数";
QString OnlineExportLine(const QueryRow &r);

enum UplineField { UplinePlate, UplineCompany, UplineTime };
QString UplineUrl(const QString &serviceUrl, const QDateTime &start, const QDateTime &end, const QString &company);
qry::ReaderDescription UplineReader();
QString UplineCell(const QueryRow &r, int rowNumber, int column);

// ---- signal states ("QyCarStates", "QyCarStatesCar") ----

enum SignalField { SignalPlate, CompanyOrTime, LowBeam, HighBeam, RightTurn, LeftTurn, Brake, Reverse };
// The template's three places: DES-hex of the company or plate (trimmed),
// the start date and the end date.
QString SignalUrl(const QString &tmpl, const QString &key, const QDate &start, const QDate &end);
// perVehicle: the second field is "时间" and each signal reads "开" for
// exactly "1", "关" otherwise.
qry::ReaderDescription SignalReader(bool perVehicle);
QStringList SignalCaptions(bool perVehicle);
QString SignalCell(const QueryRow &r, int rowNumber, int column);

// ---- fuel ("QueryOilURL") ----

enum OilField { OilPlate, OilTime, Added, Lost, OilLon, OilLat, OilCompany };
QString OilUrl(const QString &tmpl, const QString &plate, const QDate &start, const QDate &end,
               const QString &loginUser, const QString &company);
// `companyText`: the company box's text at the search, shown in every row.
qry::ReaderDescription OilReader(const QString &companyText);
QString OilCell(const QueryRow &r, int rowNumber, int column);

// ---- alarm durations ("AlarmURLTime") ----

enum AlarmTimeField { AlarmCompany, AlarmPlate, AlarmKind, AlarmStart, AlarmEnd, AlarmSpeed, AlarmOwner, AlarmLon,
                      AlarmLat, AlarmAddress };
// The type box's code: "超速报警" 100, "疲劳驾驶" 310, else 0.
QString AlarmTypeCode(const QString &typeText);
QString AlarmTimeUrl(const QString &tmpl, const QString &plate, const QDate &start, const QDate &end,
                     const QString &loginUser, const QString &company, const QString &typeText);
qry::ReaderDescription AlarmTimeReader();
// "1分30秒" from the episode's start and end; empty without a start or
// when either time does not read.
QString AlarmDurationText(const QString &start, const QString &end);
QString AlarmTimeCell(const QueryRow &r, int rowNumber, int column);
// A row line: each cell as a quote, a blank, the text, a blank, a quote
// and a comma.
QString AlarmTimeExportLine(const QueryRow &r, int rowNumber);

// ---- daily mileage ("MileageQyURL") ----

enum MileageField { MileagePlate, MileageCompany, MileageStart, MileageEnd, MileageKm };
QString MileageDayUrl(const QString &tmpl, const QString &plate, const QDate &start, const QDate &end,
                      const QString &loginUser, const QString &company, const QString &minMileage);
qry::ReaderDescription MileageDayReader();
QString MileageDayCell(const QueryRow &r, int column);

} // namespace stats
