#include "records/stats/statsqueries.h"

#include "common/des.h"
#include "common/queryreply.h"
#include "common/querytemplates.h"

namespace stats {

namespace {

QString enc(const QString &v)
{
    return query::PercentEncodeGbk(v);
}

// The rows of a reply's list; none unless it is a reply with that list.
QList<const XmlElement *> itemsOf(const QueryReply &reply, QStringView list)
{
    if (!reply.isOk() || !reply.list(list))
        return {};
    return reply.rows(list);
}

QString number(int row)
{
    return QString::number(row + 1);
}

} // namespace

QString DateText(const QDate &d)
{
    return d.toString(QStringLiteral("yyyy-MM-dd"));
}

QString DateTimeText(const QDateTime &t)
{
    return DateText(t.date()) + QStringLiteral("%20") + t.time().toString(QStringLiteral("HH:mm:ss"));
}

// ---- logins, operations, duty answers ----

QString LoginUserUrl(const QString &base, const QString &encUser, const QString &encPassword, const QDate &start,
                     const QDate &end)
{
    return query::QueryUrlFor(base, QLatin1String(query::Q012),
                              {encUser, encPassword, start.toString(QStringLiteral("yyyyMMdd")),
                               end.toString(QStringLiteral("yyyyMMdd"))});
}

QList<RLoginUserRow> ReadLoginUsers(const QString &reply)
{
    QList<RLoginUserRow> out;
    const QueryReply r = QueryReply::Parse(reply);
    for (const XmlElement *i : itemsOf(r, u"loginuser"))
        out.append({i->childText(u"lun"), i->childText(u"un"), i->childText(u"dw"), i->childText(u"tel"),
                    i->childText(u"mail"), i->childText(u"time")});
    return out;
}

QStringList LoginUserCaptions()
{
    return {QStringLiteral("序号"), QStringLiteral("用户名"), QStringLiteral("真实姓名"), QStringLiteral("联系电话"),
            QStringLiteral("单位"), QStringLiteral("登录时间")};
}

QString LoginUserCell(const RLoginUserRow &r, int row, int column)
{
    switch (column) {
    case 0: return number(row);
    case 1: return r.LoginName;
    case 2: return r.RealName;
    case 3: return r.Phone;
    case 4: return r.CompanyName;
    case 5: return r.LoginTime;
    default: return {};
    }
}

QString UserNamesUrl(const QString &base, const QString &encUser, const QString &encPassword)
{
    return query::QueryUrlFor(base, QLatin1String(query::Q005A), {encUser, encPassword});
}

QStringList ReadUserNames(const QString &reply)
{
    return SplitDelimited(reply);
}

QString OperationLogUrl(const QString &base, const QString &encUser, const QString &encPassword,
                        const QDateTime &start, const QDateTime &end, const QString &typedUser)
{
    QString url = query::QueryUrlFor(base, QLatin1String(query::Q019),
                                     {encUser, encPassword, DateTimeText(start), DateTimeText(end)});
    if (!typedUser.isEmpty())
        url += QStringLiteral("&user=") + enc(typedUser);
    return url;
}

QList<ROperationLogRow> ReadOperationLog(const QString &reply)
{
    QList<ROperationLogRow> out;
    const QueryReply r = QueryReply::Parse(reply);
    for (const XmlElement *i : itemsOf(r, u"loginfo"))
        out.append({i->childText(u"un"), i->childText(u"dw"), i->childText(u"ms"), i->childText(u"tp"),
                    i->childText(u"time"), i->childText(u"ad")});
    return out;
}

QStringList OperationLogCaptions()
{
    return {QStringLiteral("序号"), QStringLiteral("用户"), QStringLiteral("单位"), QStringLiteral("操作信息"),
            QStringLiteral("类型"), QStringLiteral("时间"), QStringLiteral("客户地址")};
}

QString OperationLogCell(const ROperationLogRow &r, int row, int column)
{
    switch (column) {
    case 0: return number(row);
    case 1: return r.OperatorName;
    case 2: return r.CompanyName;
    case 3: return r.Message;
    case 4: return r.Kind;
    case 5: return r.Time;
    case 6: return r.ClientAddress;
    default: return {};
    }
}

QString OperationLogExportLine(const ROperationLogRow &r, int row)
{
    QStringList cells;
    for (int c = 0; c < 7; ++c)
        cells << QLatin1Char('"') + OperationLogCell(r, row, c) + QLatin1Char('"');
    return cells.join(QLatin1Char(','));
}

QString DutyAnswerUrl(const QString &base, const QString &encUser, const QString &encPassword, const QDate &start,
                      const QDate &end, const QString &companyId)
{
    QString url = query::QueryUrlFor(base, QLatin1String(query::QUSERONLINE),
                                     {encUser, encPassword, DateText(start), DateText(end)});
    if (!companyId.isEmpty())
        url += QStringLiteral("&commid=") + enc(companyId);
    return url;
}

QList<DutyAnswerRow> ReadDutyAnswers(const QString &reply)
{
    QList<DutyAnswerRow> out;
    const QueryReply r = QueryReply::Parse(reply);
    if (!r.isOk())
        return out;
    for (const XmlElement *i : r.root().itemsNamed(u"item")) {
        DutyAnswerRow row;
        for (const QString &f : DutyAnswerCaptions())
            row << i->childText(f);
        out.append(row);
    }
    return out;
}

QStringList DutyAnswerCaptions()
{
    return {QStringLiteral("单位"), QStringLiteral("类型"), QStringLiteral("时间"), QStringLiteral("应答时间"),
            QStringLiteral("应答内容")};
}

// ---- online and offline statistics ----

QString OnlineUrl(const QString &serviceUrl, const QDate &day, const QString &company)
{
    return serviceUrl + QStringLiteral("?qyrq=") + DateText(day) + QStringLiteral("&cname=")
           + enc(EncryptHex(company.trimmed()));
}

QList<RGps> ReadOnline(const QString &reply)
{
    QList<RGps> out;
    const QueryReply r = QueryReply::Parse(reply);
    for (const XmlElement *i : itemsOf(r, u"car")) {
        RGps g;
        g.PlateNo = i->attribute(u"车牌");
        g.OnlineState = i->attribute(u"状态");
        g.Mileage = i->hasAttribute(u"里程") ? i->attribute(u"里程") : QStringLiteral("0");
        g.CompanyName = i->attribute(u"单位");
        g.RouteName = i->attribute(u"点数");
        out.append(g);
    }
    return out;
}

QStringList OnlineCaptions()
{
    return {QStringLiteral("序号"), QStringLiteral("车牌"), QStringLiteral("公司"), QStringLiteral("是否在线"),
            QStringLiteral("行驶里程"), QStringLiteral("点数")};
}

QString OnlineCell(const RGps &r, int row, int column)
{
    switch (column) {
    case 0: return number(row);
    case 1: return r.PlateNo;
    case 2: return r.CompanyName;
    case 3: return r.OnlineState;
    case 4: return r.Mileage + QStringLiteral("公里");
    case 5: return r.RouteName;
    default: return {};
    }
}

bool ReportedThatDay(const RGps &r)
{
    bool ok = false;
    const int n = r.RouteName.toInt(&ok);
    return ok && n > 0;
}

QString OnlineExportLine(const RGps &r)
{
    return QStringList{r.CompanyName, r.PlateNo, r.OnlineState, r.Mileage, r.RouteName}.join(QLatin1Char(','));
}

QString UplineUrl(const QString &serviceUrl, const QDateTime &start, const QDateTime &end, const QString &company)
{
    return serviceUrl + QStringLiteral("?starttime=") + enc(DateTimeText(start)) + QStringLiteral("&endtime=")
           + enc(DateTimeText(end)) + QStringLiteral("&cname=") + enc(EncryptHex(company.trimmed()));
}

QList<RGps> ReadUpline(const QString &reply)
{
    QList<RGps> out;
    const QueryReply r = QueryReply::Parse(reply);
    for (const XmlElement *i : itemsOf(r, u"car")) {
        RGps g;
        g.PlateNo = i->attribute(u"车牌");
        g.CompanyName = i->attribute(u"单位");
        g.GpsTime = i->attribute(u"时间");
        out.append(g);
    }
    return out;
}

QStringList UplineCaptions()
{
    return {QStringLiteral("序号"), QStringLiteral("车牌"), QStringLiteral("公司"), QStringLiteral("离线时间")};
}

QString UplineCell(const RGps &r, int row, int column)
{
    switch (column) {
    case 0: return number(row);
    case 1: return r.PlateNo;
    case 2: return r.CompanyName;
    case 3: return r.GpsTime;
    default: return {};
    }
}

// ---- signal states ----

QString SignalUrl(const QString &tmpl, const QString &key, const QDate &start, const QDate &end)
{
    return query::FillTemplate(tmpl, {EncryptHex(key.trimmed()), DateText(start), DateText(end)});
}

QList<TSignalStateRow> ReadSignals(const QString &reply, bool perVehicle)
{
    QList<TSignalStateRow> out;
    const QueryReply r = QueryReply::Parse(reply);
    const auto onOff = [perVehicle](const QString &v) {
        if (!perVehicle)
            return v;
        return v == QLatin1String("1") ? QStringLiteral("开") : QStringLiteral("关");
    };
    for (const XmlElement *i : itemsOf(r, u"car")) {
        TSignalStateRow s;
        s.PlateNo = i->attribute(u"车牌");
        s.CompanyOrTime = i->attribute(perVehicle ? u"时间" : u"单位");
        s.LowBeam = onOff(i->attribute(u"近光"));
        s.HighBeam = onOff(i->attribute(u"远光"));
        s.RightTurn = onOff(i->attribute(u"右转"));
        s.LeftTurn = onOff(i->attribute(u"左转"));
        s.Brake = onOff(i->attribute(u"制动"));
        s.Reverse = onOff(i->attribute(u"倒档"));
        out.append(s);
    }
    return out;
}

QStringList SignalCaptions(bool perVehicle)
{
    return {QStringLiteral("序号"), QStringLiteral("车牌"), perVehicle ? QStringLiteral("时间") : QStringLiteral("单位"),
            QStringLiteral("近光"), QStringLiteral("远光"), QStringLiteral("右转"), QStringLiteral("左转"),
            QStringLiteral("制动"), QStringLiteral("倒档")};
}

QString SignalCell(const TSignalStateRow &r, int row, int column)
{
    switch (column) {
    case 0: return number(row);
    case 1: return r.PlateNo;
    case 2: return r.CompanyOrTime;
    case 3: return r.LowBeam;
    case 4: return r.HighBeam;
    case 5: return r.RightTurn;
    case 6: return r.LeftTurn;
    case 7: return r.Brake;
    case 8: return r.Reverse;
    default: return {};
    }
}

// ---- fuel ----

QString OilUrl(const QString &tmpl, const QString &plate, const QDate &start, const QDate &end,
               const QString &loginUser, const QString &company)
{
    return query::FillTemplate(tmpl, {plate.trimmed(), DateText(start), DateText(end), loginUser})
           + QStringLiteral("&cname=") + enc(EncryptHex(company.trimmed()));
}

QList<RGps> ReadOil(const QString &reply, const QString &companyText)
{
    QList<RGps> out;
    const QueryReply r = QueryReply::Parse(reply);
    for (const XmlElement *i : itemsOf(r, u"carlist")) {
        RGps g;
        g.PlateNo = i->attribute(u"车牌号");
        g.GpsTime = i->attribute(u"时间");
        g.OwnerName = i->attribute(u"加油量");
        g.OwnerPhone = i->attribute(u"漏油量");
        g.CompanyName = companyText;
        g.Lon = i->attribute(u"东经");
        g.Lat = i->attribute(u"北纬");
        out.append(g);
    }
    return out;
}

QStringList OilCaptions()
{
    return {QStringLiteral("序号"), QStringLiteral("车牌"), QStringLiteral("时间"), QStringLiteral("加油量"),
            QStringLiteral("漏油量"), QStringLiteral("公司")};
}

QString OilCell(const RGps &r, int row, int column)
{
    switch (column) {
    case 0: return number(row);
    case 1: return r.PlateNo;
    case 2: return r.GpsTime;
    case 3: return r.OwnerName;
    case 4: return r.OwnerPhone;
    case 5: return r.CompanyName;
    default: return {};
    }
}

// ---- alarm durations ----

QString AlarmTypeCode(const QString &typeText)
{
    if (typeText == QStringLiteral("超速报警"))
        return QStringLiteral("100");
    if (typeText == QStringLiteral("疲劳驾驶"))
        return QStringLiteral("310");
    return QStringLiteral("0");
}

QString AlarmTimeUrl(const QString &tmpl, const QString &plate, const QDate &start, const QDate &end,
                     const QString &loginUser, const QString &company, const QString &typeText)
{
    return query::FillTemplate(tmpl, {plate.trimmed(), DateText(start), DateText(end), loginUser})
           + QStringLiteral("&cname=") + enc(EncryptHex(company.trimmed())) + QStringLiteral("&alarmtype=")
           + AlarmTypeCode(typeText);
}

QList<RGps> ReadAlarmTime(const QString &reply)
{
    QList<RGps> out;
    const QueryReply r = QueryReply::Parse(reply);
    for (const XmlElement *i : itemsOf(r, u"carlist")) {
        RGps g;
        g.CompanyName = i->attribute(u"单位");
        g.PlateNo = i->attribute(u"车牌");
        g.AlarmText = i->attribute(u"类型");
        g.GpsTime = i->attribute(u"开始时间");
        g.InstallDate = i->attribute(u"结束时间");
        bool ok = false;
        const double speed = i->attribute(u"速度").toDouble(&ok);
        g.Speed = ok ? speed : 0.0;
        g.DriverInfo = i->attribute(u"车主");
        g.Lon = i->attribute(u"东经");
        g.Lat = i->attribute(u"北纬");
        out.append(g);
    }
    return out;
}

QString AlarmDurationText(const RGps &r)
{
    if (r.GpsTime.isEmpty())
        return {};
    const auto read = [](const QString &t) {
        QDateTime d = QDateTime::fromString(t.trimmed(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (!d.isValid())
            d = QDateTime::fromString(t.trimmed(), QStringLiteral("yyyy-MM-dd HH:mm"));
        return d;
    };
    const QDateTime start = read(r.GpsTime), end = read(r.InstallDate);
    if (!start.isValid() || !end.isValid())
        return {};
    const qint64 seconds = start.secsTo(end);
    return QString::number(seconds / 60) + QStringLiteral("分") + QString::number(seconds % 60) + QStringLiteral("秒");
}

QStringList AlarmTimeCaptions()
{
    return {QStringLiteral("序号"), QStringLiteral("单位"), QStringLiteral("车牌"), QStringLiteral("报警类型"),
            QStringLiteral("开始时间"), QStringLiteral("结束时间"), QStringLiteral("时长"), QStringLiteral("速度"),
            QStringLiteral("位置"), QStringLiteral("车主")};
}

QString AlarmTimeCell(const RGps &r, int row, int column)
{
    switch (column) {
    case 0: return number(row);
    case 1: return r.CompanyName;
    case 2: return r.PlateNo;
    case 3: return r.AlarmText;
    case 4: return r.GpsTime;
    case 5: return r.InstallDate;
    case 6: return AlarmDurationText(r);
    case 7: return QString::asprintf("%.2f", r.Speed);
    case 8: return r.Address;
    case 9: return r.DriverInfo;
    default: return {};
    }
}

// ---- daily mileage ----

QString MileageDayUrl(const QString &tmpl, const QString &plate, const QDate &start, const QDate &end,
                      const QString &loginUser, const QString &company, const QString &minMileage)
{
    return query::FillTemplate(tmpl, {plate.trimmed(), DateText(start), DateText(end), loginUser})
           + QStringLiteral("&cname=") + enc(EncryptHex(company.trimmed())) + QStringLiteral("&len=")
           + enc(minMileage.trimmed());
}

QList<TDailyMileageRow> ReadMileageDay(const QString &reply)
{
    QList<TDailyMileageRow> out;
    const QueryReply r = QueryReply::Parse(reply);
    for (const XmlElement *i : itemsOf(r, u"carlist")) {
        TDailyMileageRow m;
        m.PlateNo = i->attribute(u"车牌");
        m.CompanyName = i->attribute(u"单位");
        m.StartTime = i->attribute(u"开始时间");
        m.EndTime = i->attribute(u"结束时间");
        bool ok = false;
        const double km = i->attribute(u"里程").toDouble(&ok);
        m.Mileage = ok ? km : 0.0;
        out.append(m);
    }
    return out;
}

QStringList MileageDayCaptions()
{
    return {QStringLiteral("车牌"), QStringLiteral("单位"), QStringLiteral("开始时间"), QStringLiteral("结束时间"),
            QStringLiteral("里程")};
}

QString MileageDayCell(const TDailyMileageRow &r, int column)
{
    switch (column) {
    case 0: return r.PlateNo;
    case 1: return r.CompanyName;
    case 2: return r.StartTime;
    case 3: return r.EndTime;
    case 4: return QString::asprintf("%.2f", r.Mileage) + QStringLiteral("公里");
    default: return {};
    }
}

} // namespace stats
