/*
 * Sets up the daily mileage window: plate and company boxes, at most 31 days, a normal-size window
 * sortable by header, and a smallest-mileage field added to the panel. The URL is built from the
 * "mileageqyurl" setting. It carries the plate, dates, login user, company and the typed mileage,
 * which is sent trimmed as the len parameter.
 */
#include "records/stats/frmmileageday.h"

#include "common/globals.h"
#include "records/stats/statsframe.h"
#include "records/stats/statsqueries.h"

#include <QAction>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QToolBar>
#include <QTreeView>

QPointer<Tfrmmileageday> frmmileageday;

using namespace stats;

Tfrmmileageday::Tfrmmileageday(QWidget *parent) : TQueryWindow(parent)
{
    QueryDescription s;
    s.caption = QStringLiteral("里程统计");
    s.objectName = QStringLiteral("frmmileageday");
    s.maximised = false;
    s.normalSize = QSize(1017, 563);
    s.vehicleLabel = QStringLiteral("车    牌：");
    s.periodMaxDays = 31;
    s.periodTooLong = QString::fromUtf8(qry::OneMonth);
    s.clearBeforeChecks = false;
    s.reader = MileageDayReader();
    s.columns = columnsOf({{QStringLiteral("车牌"), 80}, {QStringLiteral("单位"), 50}, {QStringLiteral("开始时间"), 120},
                           {QStringLiteral("结束时间"), 100}, {QStringLiteral("里程"), 80}},
                          false);
    s.columns[2].align = Qt::AlignCenter;
    // The row number is not passed because this list has no numbering column, so column 0 is the
    // plate.
    s.cellText = [](const TQueryWindow &, const QueryRow &r, int, int c) { return MileageDayCell(r, c); };
    s.exportForm = QueryDescription::Export::All;
    s.sortByHeader = true;
    s.buildUrl = [](TQueryWindow &w, QString *) {
        // A missing setting is not told: the request fails and the list stays empty.
        const QString url = QueryHost::current().serverUrl(QStringLiteral("mileageqyurl"));
        return qry::WithCredentials(MileageDayUrl(url, w.plateText(), w.dtp1->date(), w.dtp3->date(), g::LoginUser,
                                                  w.companyText(), static_cast<Tfrmmileageday &>(w).edt1->text()));
    };
    setupFrame(s);
    datesOnly(*this, QStringLiteral("开始时间："), QStringLiteral("结束时间："));
    // These object names are set after setupFrame, which creates the tool bar, its items and the
    // list.
    sptbxtlbr1->setObjectName(QStringLiteral("opencommpaninfosptbxtlbr1"));
    sptbxtm2->setObjectName(QStringLiteral("opencommpaninfosptbxtm2"));
    sptbxtm3->setObjectName(QStringLiteral("opencommpaninfosptbxtm3"));
    gpsalarmlistview->setObjectName(QStringLiteral("listview1"));
    // Starts at 0; its text goes into the URL as typed, trimmed, with no check that it is a
    // number.
    edt1 = new QLineEdit(QStringLiteral("0"));
    edt1->setObjectName(QStringLiteral("edt1"));
    edt1->setMaximumWidth(60);
    addToPanel(new QLabel(QStringLiteral("行驶里程>")));
    addToPanel(edt1);
    addToPanel(new QLabel(QStringLiteral("公里")));
    hideReport(*this);
}
