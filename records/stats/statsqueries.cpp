/*
 * Turns each statistics window's inputs into a request URL, describes how its reply is read into
 * rows, and turns a row into the text of a column or an export line. Most URLs come from query
 * templates or a service address and carry the user's encoded credentials or login name, dates in
 * the shared forms, and the company name encrypted and then GBK percent-encoded. Readers name the
 * reply list and its fields, most of them reading attributes. Some add an accept step that fills
 * or rewrites fields of each row before it is kept. Cell functions put the row number in column 0
 * and map the rest onto fields.
 */
#include "records/stats/statsqueries.h"

#include "common/des.h"
#include "common/queryreply.h"
#include "common/querytemplates.h"

namespace stats {

namespace {

QString enc(const QString &v)
{
    // Values sent to the services are percent-encoded as GBK bytes, not UTF-8.
    return query::PercentEncodeGbk(v);
}

QString number(int rowNumber)
{
    return QString::number(rowNumber);
}

qry::ReaderDescription attributeReader(const QString &list, const QStringList &fields)
{
    qry::ReaderDescription r;
    r.listName = list;
    r.attributes = true;
    r.fields = fields;
    return r;
}

QString companyParam(const QString &company)
{
    // The company text is trimmed and encrypted to hex before encoding, so the server gets neither
    // surrounding spaces nor the plain name.
    return QStringLiteral("&cname=") + enc(EncryptHex(company.trimmed()));
}

} // namespace

// ---- logins ----

QString LoginUserUrl(const QString &base, const QString &encUser, const QString &encPassword, const QDate &start,
                     const QDate &end)
{
    // The dates are sent as yyyyMMdd strings, after the encoded user and password.
    return query::QueryUrlFor(base, QLatin1String(query::Q012),
                              {encUser, encPassword, start.toString(QStringLiteral("yyyyMMdd")),
                               end.toString(QStringLiteral("yyyyMMdd"))});
}

qry::ReaderDescription LoginUserReader()
{
    qry::ReaderDescription r;
    r.listName = QStringLiteral("loginuser");
    r.fields = {QStringLiteral("lun"), QStringLiteral("un"), QStringLiteral("dw"), QStringLiteral("tel"),
                QStringLiteral("mail"), QStringLiteral("time")};
    return r;
}

QString LoginUserCell(const QueryRow &r, int rowNumber, int column)
{
    // fields maps a column to a reply field; slot 0 is unused because column 0 is the row number.
    // Columns outside 0–5 give an empty text.
    static const int fields[] = {-1, LoginName, RealName, Phone, LoginCompany, LoginTime};
    if (column == 0)
        return number(rowNumber);
    return column > 0 && column < 6 ? r.field(fields[column]) : QString();
}

QString UserNamesUrl(const QString &base, const QString &encUser, const QString &encPassword)
{
    return query::QueryUrlFor(base, QLatin1String(query::Q005A), {encUser, encPassword});
}

QStringList ReadUserNames(const QString &reply)
{
    return SplitDelimited(reply);
}

// ---- operations ----

QString OperationLogUrl(const QString &base, const QString &encUser, const QString &encPassword,
                        const QDateTime &start, const QDateTime &end, const QString &typedUser)
{
    QString url = query::QueryUrlFor(base, QLatin1String(query::Q019),
                                     {encUser, encPassword, qry::DateTimeParam(start), qry::DateTimeParam(end)});
    // No user parameter means every user.
    if (!typedUser.isEmpty())
        url += QStringLiteral("&user=") + enc(typedUser);
    return url;
}

qry::ReaderDescription OperationLogReader()
{
    qry::ReaderDescription r;
    r.listName = QStringLiteral("loginfo");
    r.fields = {QStringLiteral("un"), QStringLiteral("dw"), QStringLiteral("ms"), QStringLiteral("tp"),
                QStringLiteral("time"), QStringLiteral("ad")};
    return r;
}

QString OperationLogCell(const QueryRow &r, int rowNumber, int column)
{
    if (column == 0)
        return number(rowNumber);
    // Column c shows field c − 1, so columns 1 to 6 cover the six reader fields in order; column
    // 3, for instance, is "ms".
    return column > 0 && column < 7 ? r.field(column - 1) : QString();
}

QString OperationLogExportLine(const QueryRow &r, int rowNumber)
{
    QStringList cells;
    // Seven cells, the row number first, each quoted by QuotedCell and joined by commas with no
    // trailing comma.
    for (int c = 0; c < 7; ++c)
        cells << qry::QuotedCell(OperationLogCell(r, rowNumber, c));
    return cells.join(QLatin1Char(','));
}

// ---- duty answers ----

QString DutyAnswerUrl(const QString &base, const QString &encUser, const QString &encPassword, const QDate &start,
                      const QDate &end, const QString &companyId)
{
    QString url = query::QueryUrlFor(base, QLatin1String(query::QUSERONLINE),
                                     {encUser, encPassword, qry::DateParam(start), qry::DateParam(end)});
    // Without an id, every company is asked for.
    if (!companyId.isEmpty())
        url += QStringLiteral("&commid=") + enc(companyId);
    return url;
}

QList<QStringList> ReadDutyAnswers(const QString &reply)
{
    QList<QStringList> out;
    const QueryReply r = QueryReply::Parse(reply);
    // A reply that does not parse as a good answer gives no rows.
    if (!r.isOk())
        return out;
    for (const XmlElement *i : r.root().itemsNamed(u"item")) {
        QStringList row;
        // The captions double as the child element names of each item, so every row has five cells
        // in caption order.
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

// ---- online and offline ----

QString OnlineUrl(const QString &serviceUrl, const QDate &day, const QString &company)
{
    // The day is the only date sent; the query string is added to the service setting's address as
    // it stands.
    return serviceUrl + QStringLiteral("?qyrq=") + qry::DateParam(day) + companyParam(company);
}

qry::ReaderDescription OnlineReader()
{
    qry::ReaderDescription r = attributeReader(QStringLiteral("car"), {QStringLiteral("车牌"), QStringLiteral("状态"),
                                                                  QStringLiteral("里程"), QStringLiteral("单位"),
                                                                  QStringLiteral("点数")});
    // An empty mileage becomes "0", so the cell reads "0公里" and the export writes 0. The step
    // always returns true, so no row is dropped.
    r.accept = [](QueryRow &row) {
        if (row.field(OnlineMileage).isEmpty())
            row.setField(OnlineMileage, QStringLiteral("0"));
        return true;
    };
    return r;
}

QString OnlineCell(const QueryRow &r, int rowNumber, int column)
{
    switch (column) {
    case 0: return number(rowNumber);
    case 1: return r.field(OnlinePlate);
    case 2: return r.field(OnlineCompany);
    case 3: return r.field(OnlineState);
    case 4: return r.field(OnlineMileage) + QStringLiteral("公里");
    case 5: return r.field(PointCount);
    default: return {};
    }
}

bool ReportedThatDay(const QueryRow &r)
{
    bool ok = false;
    // toInt fails on empty or non-numeric text, and such rows count as not reported, like a count
    // of 0.
    const int n = r.field(PointCount).toInt(&ok);
    return ok && n > 0;
}

QString OnlineExportLine(const QueryRow &r)
{
    QStringList f;
    // The export order differs from the columns: company first, then plate, state, mileage and
    // points, with no row number.
    for (int i : {OnlineCompany, OnlinePlate, OnlineState, OnlineMileage, PointCount})
        f << qry::BareField(r.field(i));
    return f.join(QLatin1Char(','));
}

QString UplineUrl(const QString &serviceUrl, const QDateTime &start, const QDateTime &end, const QString &company)
{
    return serviceUrl + QStringLiteral("?starttime=") + enc(qry::DateTimeParam(start)) + QStringLiteral("&endtime=")
           + enc(qry::DateTimeParam(end)) + companyParam(company);
}

qry::ReaderDescription UplineReader()
{
    return attributeReader(QStringLiteral("car"), {QStringLiteral("车牌"), QStringLiteral("单位"), QStringLiteral("时间")});
}

QString UplineCell(const QueryRow &r, int rowNumber, int column)
{
    if (column == 0)
        return number(rowNumber);
    // Column c shows field c − 1: plate, company, then time.
    return column > 0 && column < 4 ? r.field(column - 1) : QString();
}

// ---- signal states ----

QString SignalUrl(const QString &tmpl, const QString &key, const QDate &start, const QDate &end)
{
    // The template is filled with the encrypted, trimmed key (company or plate), then the two
    // dates.
    return query::FillTemplate(tmpl, {EncryptHex(key.trimmed()), qry::DateParam(start), qry::DateParam(end)});
}

qry::ReaderDescription SignalReader(bool perVehicle)
{
    qry::ReaderDescription r = attributeReader(
        QStringLiteral("car"), {QStringLiteral("车牌"), perVehicle ? QStringLiteral("时间") : QStringLiteral("单位"),
                                QStringLiteral("近光"), QStringLiteral("远光"), QStringLiteral("右转"),
                                QStringLiteral("左转"), QStringLiteral("制动"), QStringLiteral("倒档")});
    // Only the per-vehicle reply is rewritten. Each signal field from LowBeam to Reverse becomes
    // "开" for "1" and "关" for anything else, including empty; company rows keep the raw values.
    if (perVehicle) {
        r.accept = [](QueryRow &row) {
            for (int f = LowBeam; f <= Reverse; ++f)
                row.setField(f, row.field(f) == QLatin1String("1") ? QStringLiteral("开") : QStringLiteral("关"));
            return true;
        };
    }
    return r;
}

QStringList SignalCaptions(bool perVehicle)
{
    return {QStringLiteral("序号"), QStringLiteral("车牌"), perVehicle ? QStringLiteral("时间") : QStringLiteral("单位"),
            QStringLiteral("近光"), QStringLiteral("远光"), QStringLiteral("右转"), QStringLiteral("左转"),
            QStringLiteral("制动"), QStringLiteral("倒档")};
}

QString SignalCell(const QueryRow &r, int rowNumber, int column)
{
    if (column == 0)
        return number(rowNumber);
    // Column c shows field c − 1, so the nine captions map onto the eight reader fields after the
    // row number.
    return column > 0 && column < 9 ? r.field(column - 1) : QString();
}

// ---- fuel ----

QString OilUrl(const QString &tmpl, const QString &plate, const QDate &start, const QDate &end,
               const QString &loginUser, const QString &company)
{
    // The plate is trimmed but not encrypted, unlike the company that follows.
    return query::FillTemplate(tmpl, {plate.trimmed(), qry::DateParam(start), qry::DateParam(end), loginUser})
           + companyParam(company);
}

qry::ReaderDescription OilReader(const QString &companyText)
{
    qry::ReaderDescription r = attributeReader(QStringLiteral("carlist"),
                                        {QStringLiteral("车牌号"), QStringLiteral("时间"), QStringLiteral("加油量"),
                                         QStringLiteral("漏油量"), QStringLiteral("东经"), QStringLiteral("北纬")});
    // Every kept row gets the same company text, the one captured when the reader was made.
    r.accept = [companyText](QueryRow &row) {
        row.setField(OilCompany, companyText);
        return true;
    };
    return r;
}

QString OilCell(const QueryRow &r, int rowNumber, int column)
{
    // Same layout as LoginUserCell: slot 0 is unused, and columns 1–5 go through the table.
    static const int fields[] = {-1, OilPlate, OilTime, Added, Lost, OilCompany};
    if (column == 0)
        return number(rowNumber);
    return column > 0 && column < 6 ? r.field(fields[column]) : QString();
}

// ---- alarm durations ----

QString AlarmTypeCode(const QString &typeText)
{
    if (typeText == QStringLiteral("超速报警"))
        return QStringLiteral("100");
    if (typeText == QStringLiteral("疲劳驾驶"))
        return QStringLiteral("310");
    // Any other text, including "全部", asks for every type with code 0.
    return QStringLiteral("0");
}

QString AlarmTimeUrl(const QString &tmpl, const QString &plate, const QDate &start, const QDate &end,
                     const QString &loginUser, const QString &company, const QString &typeText)
{
    return query::FillTemplate(tmpl, {plate.trimmed(), qry::DateParam(start), qry::DateParam(end), loginUser})
           + companyParam(company) + QStringLiteral("&alarmtype=") + AlarmTypeCode(typeText);
}

qry::ReaderDescription AlarmTimeReader()
{
    return attributeReader(QStringLiteral("carlist"),
                           {QStringLiteral("单位"), QStringLiteral("车牌"), QStringLiteral("类型"),
                            QStringLiteral("开始时间"), QStringLiteral("结束时间"), QStringLiteral("速度"),
                            QStringLiteral("车主"), QStringLiteral("东经"), QStringLiteral("北纬")});
}

QString AlarmDurationText(const QString &startText, const QString &endText)
{
    // An empty start, or either time that does not read, gives an empty duration rather than 0分0秒.
    if (startText.isEmpty())
        return {};
    // The plain difference of the two clock readings: they are read as UTC,
    // so a change to or from summer time between them counts no hour.
    const auto read = [](const QString &t) {
        const QString s = t.trimmed();
        // Needs at least "yyyy-MM-dd HH:mm" with a space at index 10; the form with seconds is
        // tried first.
        if (s.size() < 16 || s.at(10) != QLatin1Char(' '))
            return QDateTime();
        const QDate date = QDate::fromString(s.left(10), QStringLiteral("yyyy-MM-dd"));
        QTime time = QTime::fromString(s.mid(11), QStringLiteral("HH:mm:ss"));
        if (!time.isValid())
            time = QTime::fromString(s.mid(11), QStringLiteral("HH:mm"));
        return date.isValid() && time.isValid() ? QDateTime(date, time, Qt::UTC) : QDateTime();
    };
    const QDateTime start = read(startText), end = read(endText);
    if (!start.isValid() || !end.isValid())
        return {};
    // Example: 08:00:00 to 08:05:30 on the same day is 330 s. Then 330 / 60 = 5 and 330 % 60 = 30
    // give "5分30秒"; minutes are not carried into hours.
    const qint64 seconds = start.secsTo(end);
    return QString::number(seconds / 60) + QStringLiteral("分") + QString::number(seconds % 60) + QStringLiteral("秒");
}

QString AlarmTimeCell(const QueryRow &r, int rowNumber, int column)
{
    switch (column) {
    case 0: return number(rowNumber);
    case 1: return r.field(AlarmCompany);
    case 2: return r.field(AlarmPlate);
    case 3: return r.field(AlarmKind);
    case 4: return r.field(AlarmStart);
    case 5: return r.field(AlarmEnd);
    case 6: return AlarmDurationText(r.field(AlarmStart), r.field(AlarmEnd));
    // The speed is shown with two decimals, so 62.5 reads "62.50".
    case 7: return QString::number(r.number(AlarmSpeed), 'f', 2);
    case 8: return r.field(AlarmAddress);
    case 9: return r.field(AlarmOwner);
    default: return {};
    }
}

QString AlarmTimeExportLine(const QueryRow &r, int rowNumber)
{
    QString line;
    for (int c = 0; c < 10; ++c) {
        QString text = AlarmTimeCell(r, rowNumber, c);
        // Each cell's quotes are doubled, and the cell is wrapped as a quote, a space, the text, a
        // space, a quote and a comma. For example, a"b becomes " a""b ", and the line ends with a
        // comma.
        text.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        line += QStringLiteral("\" ") + text + QStringLiteral(" \",");
    }
    return line;
}

// ---- daily mileage ----

QString MileageDayUrl(const QString &tmpl, const QString &plate, const QDate &start, const QDate &end,
                      const QString &loginUser, const QString &company, const QString &minMileage)
{
    // The smallest mileage is sent as typed, trimmed and encoded, after the company.
    return query::FillTemplate(tmpl, {plate.trimmed(), qry::DateParam(start), qry::DateParam(end), loginUser})
           + companyParam(company) + QStringLiteral("&len=") + enc(minMileage.trimmed());
}

qry::ReaderDescription MileageDayReader()
{
    return attributeReader(QStringLiteral("carlist"), {QStringLiteral("车牌"), QStringLiteral("单位"),
                                                       QStringLiteral("开始时间"), QStringLiteral("结束时间"),
                                                       QStringLiteral("里程")});
}

QString MileageDayCell(const QueryRow &r, int column)
{
    // Only column 4 is formatted, with two decimals and the unit, so 12.3 reads "12.30公里". Columns
    // 0–3 show fields 0–3 directly, since this list has no row number column.
    if (column == 4)
        return QString::number(r.number(MileageKm), 'f', 2) + QStringLiteral("公里");
    return column >= 0 && column < 4 ? r.field(column) : QString();
}

} // namespace stats
