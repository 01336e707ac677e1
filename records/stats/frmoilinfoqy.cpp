/*
 * Sets up the fuel window with plate and company boxes, dates only, the "QueryOilURL" service, and
 * no reader given at setup. The reader is made in buildUrl just before each request, so it
 * captures the company box text of that search.
 */
#include "records/stats/frmoilinfoqy.h"

#include "common/globals.h"
#include "widgets/qmzautodropcombobox.h"
#include "records/stats/statsframe.h"
#include "records/stats/statsqueries.h"

#include <QDateEdit>

QPointer<Tfrmoilinfoqy> frmoilinfoqy;

using namespace stats;

Tfrmoilinfoqy::Tfrmoilinfoqy(QWidget *parent) : TQueryWindow(parent)
{
    QueryDescription s;
    s.caption = QStringLiteral("加油漏油统计查询");
    s.objectName = QStringLiteral("frmoilinfoqy");
    s.missingUrlMessage = QStringLiteral("无法获取到查询警情地址！");
    s.periodMaxDays = 0;
    s.columns = columnsOf({{QStringLiteral("序号"), 40}, {QStringLiteral("车牌"), 80}, {QStringLiteral("时间"), 120},
                           {QStringLiteral("加油量"), 60}, {QStringLiteral("漏油量"), 60}, {QStringLiteral("公司"), 200}});
    s.columns[2].align = Qt::AlignCenter;
    s.cellText = [](const TQueryWindow &, const QueryRow &r, int n, int c) { return OilCell(r, n, c); };
    s.closeBehaviour = QueryDescription::Close::HideAndClear;
    s.buildUrl = [](TQueryWindow &w, QString *message) {
        const QString url = serviceOr(w, "QueryOilURL", message);
        // serviceOr has already put the missing-address message.
        if (url.isEmpty())
            return url;
        // Every row shows the company text the search was made with.
        auto &self = static_cast<Tfrmoilinfoqy &>(w);
        // Replaces the window's reader before the reply is read; each accepted row then gets this
        // text as its company field.
        self.description_.reader = OilReader(self.carksq1->currentText());
        return qry::WithCredentials(
            OilUrl(url, w.plateText(), w.dtp1->date(), w.dtp3->date(), g::LoginUser, w.companyText()));
    };
    setupFrame(s);
    datesOnly(*this, QStringLiteral("开始日期："), QStringLiteral("结束日期："));
    hideReport(*this);
}
