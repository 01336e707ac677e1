/*
 * Checks the period asked for a track and builds the track service request from an address
 * template. BuildTrackUrl turns the period into start and end texts with TrackPeriodTexts. It
 * fills the template's places with the trimmed plate and those texts, then appends the UserName
 * and PassWord items.
 */
#include "maps/track/trackquery.h"

#include "common/querytemplates.h"

namespace track {

PeriodCheck CheckTrackPeriod(const QDateTime &start, const QDateTime &end)
{
    // The length is counted in fractional days, so 30 days and one millisecond is already too
    // long. The length test runs first. An end before the start gives a negative count, which
    // passes it and is then caught by the order test.
    const double days = double(start.msecsTo(end)) / 86400000.0;
    if (days > 30.0)
        return PeriodCheck::TooLong;
    if (end < start)
        return PeriodCheck::EndBeforeStart;
    return PeriodCheck::Ok;
}

QString PeriodMessage(PeriodCheck check)
{
    switch (check) {
    case PeriodCheck::TooLong:
        return QStringLiteral("抱歉！最多可查询30天数据！");
    case PeriodCheck::EndBeforeStart:
        return QStringLiteral("抱歉！结束时间不能小于开始时间！");
    case PeriodCheck::Ok:
        break;
    }
    return {};
}

void TrackPeriodTexts(const QDateTime &start, const QDateTime &end, QString &startText, QString &endText)
{
    const QString sep = QStringLiteral("%20");
    if (start == end) {
        startText = start.date().toString(QStringLiteral("yyyy-MM-dd")) + sep + QStringLiteral("00:00:00");
        endText = end.date().toString(QStringLiteral("yyyy-MM-dd")) + sep + QStringLiteral("23:59:00");
        return;
    }
    startText = start.date().toString(QStringLiteral("yyyy-MM-dd")) + sep + start.time().toString(QStringLiteral("HH:mm:ss"));
    endText = end.date().toString(QStringLiteral("yyyy-MM-dd")) + sep + end.time().toString(QStringLiteral("HH:mm:ss"));
}

QString BuildTrackUrl(const QString &tmpl, const QString &plate, const QDateTime &start, const QDateTime &end,
                      const QString &encodedUser, const QString &encodedPassword)
{
    QString st, et;
    TrackPeriodTexts(start, end, st, et);
    return query::WithQueryItems(query::FillTemplate(tmpl, {plate.trimmed(), st, et}),
                                 {{QStringLiteral("UserName"), encodedUser}, {QStringLiteral("PassWord"), encodedPassword}});
}

} // namespace track
