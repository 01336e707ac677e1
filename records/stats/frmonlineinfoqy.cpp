/*
 * Sets up the online statistics window for a single day and adds two exports that split the listed
 * rows by whether they reported points. The frame's URL sends only dtp1's date and the company, so
 * the other date and time boxes and the end label are hidden. Both new export items share
 * exportByReports, which writes the caption line and then the matching rows of the model as CSV.
 */
#include "records/stats/frmonlineinfoqy.h"

#include "common/services.h"
#include "widgets/csvexport.h"
#include "records/stats/statsframe.h"
#include "records/stats/statsqueries.h"

#include <QAction>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QLabel>
#include <QSaveFile>
#include <QToolBar>

QPointer<Tfrmonlineinfoqy> frmonlineinfoqy;

using namespace stats;

Tfrmonlineinfoqy::Tfrmonlineinfoqy(QWidget *parent) : TQueryWindow(parent)
{
    QueryDescription s;
    s.caption = QStringLiteral("车辆在线统计");
    s.objectName = QStringLiteral("frmonlineinfoqy");
    s.vehicleBox = false;
    s.missingUrlMessage = QStringLiteral("无法获取到查询在线车辆地址！");
    s.periodMaxDays = 0;
    s.checkOrder = false;
    s.reader = OnlineReader();
    s.columns = columnsOf({{QStringLiteral("序号"), 40}, {QStringLiteral("车牌"), 80}, {QStringLiteral("公司"), 100},
                           {QStringLiteral("是否在线"), 80}, {QStringLiteral("行驶里程"), 80}, {QStringLiteral("点数"), 50}});
    s.cellText = [](const TQueryWindow &, const QueryRow &r, int n, int c) { return OnlineCell(r, n, c); };
    s.closeBehaviour = QueryDescription::Close::HideAndClear;
    s.buildUrl = [](TQueryWindow &w, QString *message) {
        const QString url = serviceOr(w, "QyOnlineURL", message);
        return url.isEmpty() ? url : qry::WithCredentials(OnlineUrl(url, w.dtp1->date(), w.companyText()));
    };
    setupFrame(s);
    // One day, yesterday at opening.
    dtp1->setDate(svc::now().addDays(-1).date());
    dtp2->hide();
    dtp3->hide();
    dtp4->hide();
    relabel(sptbxpnl1, QStringLiteral("开始时间："), QStringLiteral("日期："));
    for (QLabel *l : sptbxpnl1->findChildren<QLabel *>())
        if (l->text() == QStringLiteral("结束时间："))
            l->hide();
    hideReport(*this);
    sptbxtm2->setText(QStringLiteral("导出全部车辆"));
    sptbxtm4 = new QAction(QStringLiteral("导出在线车辆"), this);
    sptbxtm4->setObjectName(QStringLiteral("sptbxtm4"));
    sptbxtm5 = new QAction(QStringLiteral("导出离线车辆"), this);
    sptbxtm5->setObjectName(QStringLiteral("sptbxtm5"));
    // Both new items and a separator go in just before sptbxtm3.
    sptbxtlbr1->insertAction(sptbxtm3, sptbxtm4);
    sptbxtlbr1->insertAction(sptbxtm3, sptbxtm5);
    sptbxtlbr1->insertSeparator(sptbxtm3);
    connect(sptbxtm4, &QAction::triggered, this, &Tfrmonlineinfoqy::sptbxtm4Click);
    connect(sptbxtm5, &QAction::triggered, this, &Tfrmonlineinfoqy::sptbxtm5Click);
}

void Tfrmonlineinfoqy::sptbxtm4Click()
{
    exportByReports(true);
}

void Tfrmonlineinfoqy::sptbxtm5Click()
{
    exportByReports(false);
}

void Tfrmonlineinfoqy::exportByReports(bool reported)
{
    const QString name = AskCsvFileName(this, svc::Icon::Question);
    if (name.isEmpty())
        return;
    QStringList lines{QString::fromUtf8(OnlineExportCaption)};
    for (int i = 0; i < model()->rowCount(); ++i) {
        const QueryRow *r = model()->row(i);
        // A row counts as reported when its point count reads as a whole number above zero; an
        // empty or non-numeric count puts the row among the offline ones.
        if (r && ReportedThatDay(*r) == reported)
            lines << OnlineExportLine(*r);
    }
    // QSaveFile writes to a temporary file and replaces the target only on commit. If the file
    // cannot be opened, nothing is written and no message is shown.
    QSaveFile out(name);
    if (out.open(QIODevice::WriteOnly)) {
        out.write(qry::CsvBytes(lines));
        out.commit();
    }
}
