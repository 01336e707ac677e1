/*
 * Sets up the offline statistics window: a company box without a vehicle box, no check on the
 * order of the dates, and rows from the "car" list. The "QyUplineURL" service is sent the start
 * and end date-times with the company.
 */
#include "records/stats/frmuplineinfoqy.h"

#include "records/stats/statsframe.h"
#include "records/stats/statsqueries.h"

#include <QAction>
#include <QDateTimeEdit>

QPointer<Tfrmuplineinfoqy> frmuplineinfoqy;

using namespace stats;

Tfrmuplineinfoqy::Tfrmuplineinfoqy(QWidget *parent) : TQueryWindow(parent)
{
    QueryDescription s;
    s.caption = QStringLiteral("车辆离线统计");
    s.objectName = QStringLiteral("frmuplineinfoqy");
    s.vehicleBox = false;
    s.missingUrlMessage = QStringLiteral("无法获取到查询在线车辆地址！");
    s.periodMaxDays = 0;
    s.checkOrder = false;
    s.reader = UplineReader();
    s.columns = columnsOf({{QStringLiteral("序号"), 40}, {QStringLiteral("车牌"), 80}, {QStringLiteral("公司"), 100},
                           {QStringLiteral("离线时间"), 140}});
    s.cellText = [](const TQueryWindow &, const QueryRow &r, int n, int c) { return UplineCell(r, n, c); };
    s.closeBehaviour = QueryDescription::Close::HideAndClear;
    s.buildUrl = [](TQueryWindow &w, QString *message) {
        const QString url = serviceOr(w, "QyUplineURL", message);
        // Both date-times are percent-encoded, unlike the single day that OnlineUrl sends.
        return url.isEmpty() ? url : qry::WithCredentials(UplineUrl(url, w.startTime(), w.endTime(), w.companyText()));
    };
    setupFrame(s);
    // From midnight to the moment of opening.
    dtp2->setTime(QTime(0, 0));
    hideReport(*this);
    // Only the all-vehicles export is renamed; this window offers no online or offline split.
    sptbxtm2->setText(QStringLiteral("导出全部车辆"));
}
