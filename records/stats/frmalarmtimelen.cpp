/*
 * Builds the alarm statistics query window. The constructor fills one QueryDescription with the
 * reply reader, the columns, the cell and export formatters, the fields used to fill empty
 * addresses, and the URL builder, then hands it to setupFrame. Afterwards it adds an alarm type
 * combo box to the panel; buildUrl reads that box's text on each query.
 */
#include "records/stats/frmalarmtimelen.h"

#include "common/globals.h"
#include "records/stats/statsframe.h"
#include "records/stats/statsqueries.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>

// QPointer becomes null once the window is destroyed.
QPointer<Tfrmalarmtimelen> frmalarmtimelen;

using namespace stats;

Tfrmalarmtimelen::Tfrmalarmtimelen(QWidget *parent) : TQueryWindow(parent)
{
    QueryDescription s;
    s.caption = QStringLiteral("报警信息统计");
    s.objectName = QStringLiteral("frmalarmtimelen");
    s.missingUrlMessage = QStringLiteral("无法获取到查询警情地址！");
    s.periodMaxDays = 31;
    s.periodTooLong = QString::fromUtf8(qry::OneMonthAlarms);
    s.reader = AlarmTimeReader();
    s.columns = columnsOf({{QStringLiteral("序号"), 40}, {QStringLiteral("单位"), 100}, {QStringLiteral("车牌"), 80},
                           {QStringLiteral("报警类型"), 100}, {QStringLiteral("开始时间"), 120},
                           {QStringLiteral("结束时间"), 120}, {QStringLiteral("时长"), 80}, {QStringLiteral("速度"), 50},
                           {QStringLiteral("位置"), 200}, {QStringLiteral("车主"), 140}});
    // Index 4 is the 开始时间 column.
    s.columns[4].align = Qt::AlignCenter;
    s.cellText = [](const TQueryWindow &, const QueryRow &r, int n, int c) { return AlarmTimeCell(r, n, c); };
    s.address = QueryDescription::Address::FillEmpty;
    s.lonField = AlarmLon;
    s.latField = AlarmLat;
    s.addressField = AlarmAddress;
    s.exportForm = QueryDescription::Export::Custom;
    s.exportLine = [](const TQueryWindow &, const QueryRow &r, int n) { return AlarmTimeExportLine(r, n); };
    // When serviceOr gives an empty address, that empty text is returned unchanged. Otherwise the
    // filters are built into the URL and credentials are added. The static_cast relies on this
    // description being installed on a Tfrmalarmtimelen.
    s.buildUrl = [](TQueryWindow &w, QString *message) {
        const QString url = serviceOr(w, "AlarmURLTime", message);
        return url.isEmpty() ? url
                             : qry::WithCredentials(AlarmTimeUrl(url, w.plateText(), w.dtp1->date(), w.dtp3->date(),
                                                                 g::LoginUser, w.companyText(),
                                                                 static_cast<Tfrmalarmtimelen &>(w).cbb1->currentText()));
    };
    setupFrame(s);
    datesOnly(*this, QStringLiteral("开始时间："), QStringLiteral("结束时间："));
    // The chosen item's text, including "全部", goes as it is into the URL.
    cbb1 = new QComboBox;
    cbb1->setObjectName(QStringLiteral("cbb1"));
    cbb1->addItems({QStringLiteral("全部"), QStringLiteral("超速报警"), QStringLiteral("疲劳驾驶")});
    addToPanel(new QLabel(QStringLiteral("类型")));
    addToPanel(cbb1);
    hideReport(*this);
}
