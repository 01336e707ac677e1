/*
 * Builds both signal-state windows from one constructor. The perVehicle flag picks the caption,
 * object name, company box label, service setting, reader and captions from statsqueries. Then the
 * shared frame is set up, its time boxes are hidden and the report item is dropped. In the
 * per-vehicle window the company box holds a plate, which SignalUrl encrypts as the key.
 */
#include "records/stats/frmcarstates.h"

#include "records/stats/statsframe.h"
#include "records/stats/statsqueries.h"

#include <QDateEdit>

QPointer<TfrmcarStates> frmcarStates;
QPointer<TfrmcarStatesCar> frmcarStatesCar;

using namespace stats;

TfrmcarStates::TfrmcarStates(bool perVehicle, QWidget *parent) : TQueryWindow(parent)
{
    QueryDescription s;
    s.caption = perVehicle ? QStringLiteral("车辆信号状态查询") : QStringLiteral("车辆信号状态统计");
    s.objectName = perVehicle ? QStringLiteral("frmcarStatesCar") : QStringLiteral("frmcarStates");
    s.vehicleBox = false;
    s.companyLabel = perVehicle ? QStringLiteral("车牌号：") : QStringLiteral("单  位：");
    s.missingUrlMessage = QStringLiteral("无法获取到查询在线车辆地址！");
    s.periodMaxDays = 0;
    s.checkOrder = false;
    s.reader = SignalReader(perVehicle);
    QList<QPair<QString, int>> captions;
    const QStringList names = SignalCaptions(perVehicle);
    // One width per caption of SignalCaptions, which gives nine captions in both modes.
    const int widths[] = {40, 80, 120, 80, 80, 50, 50, 50, 50};
    for (int i = 0; i < names.size(); ++i)
        captions.append({names.at(i), widths[i]});
    s.columns = columnsOf(captions);
    s.cellText = [](const TQueryWindow &, const QueryRow &r, int n, int c) { return SignalCell(r, n, c); };
    s.closeBehaviour = QueryDescription::Close::HideAndClear;
    s.buildUrl = [perVehicle](TQueryWindow &w, QString *message) {
        const QString url = serviceOr(w, perVehicle ? "QyCarStatesCar" : "QyCarStates", message);
        // An empty URL is passed back unchanged; serviceOr has already set the message.
        return url.isEmpty() ? url
                             : qry::WithCredentials(SignalUrl(url, w.companyText(), w.dtp1->date(), w.dtp3->date()));
    };
    setupFrame(s);
    datesOnly(*this, QStringLiteral("开始日期："), QStringLiteral("结束日期："));
    hideReport(*this);
}
