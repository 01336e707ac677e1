/*
 * Sets up the login log window: no vehicle or company box, no limit on the period, and rows from
 * the "loginuser" list shown by LoginUserCell. The URL carries the start and end dates only, so
 * the time boxes are hidden after setupFrame.
 */
#include "records/stats/frmloginuserqv.h"

#include "records/stats/statsframe.h"
#include "records/stats/statsqueries.h"

#include <QDateEdit>

QPointer<Tfrmloginuserqv> frmloginuserqv;

using namespace stats;

Tfrmloginuserqv::Tfrmloginuserqv(QWidget *parent) : TQueryWindow(parent)
{
    QueryDescription s;
    s.caption = QStringLiteral("用户登录日志信息查询");
    s.objectName = QStringLiteral("frmloginuserqv");
    s.vehicleBox = false;
    s.companyBox = false;
    s.periodMaxDays = 0;
    s.reader = LoginUserReader();
    s.columns = columnsOf({{QStringLiteral("序号"), 80}, {QStringLiteral("用户名"), 120}, {QStringLiteral("真实姓名"), 100},
                           {QStringLiteral("联系电话"), 80}, {QStringLiteral("单位"), 150}, {QStringLiteral("登录时间"), 150}},
                          false);
    s.columns[1].align = Qt::AlignCenter;
    s.cellText = [](const TQueryWindow &, const QueryRow &r, int n, int c) { return LoginUserCell(r, n, c); };
    s.exportForm = QueryDescription::Export::All;
    // The dates are sent as yyyyMMdd; the times of the hidden boxes are not used.
    s.buildUrl = [](TQueryWindow &w, QString *) {
        return LoginUserUrl(QueryHost::current().queryUrl(), qry::EncodedUser(), qry::EncodedPassword(),
                            w.dtp1->date(), w.dtp3->date());
    };
    setupFrame(s);
    datesOnly(*this, QStringLiteral("开始日期："), QStringLiteral("结束日期："));
}
