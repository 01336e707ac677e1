#pragma once
// "车辆在线统计": one day (yesterday at opening) of every vehicle of a
// company from the online service ("QyOnlineURL"): whether it was online,
// its mileage and how many points it reported. Besides the export of every
// vehicle ("导出全部车辆") it exports only those that reported that day
// ("导出在线车辆") or only those that did not ("导出离线车辆"). A query
// window of the shared frame (queryframe.h).

#include "records/queries/queryframe.h"

class Tfrmonlineinfoqy : public TQueryWindow {
    Q_OBJECT
public:
    explicit Tfrmonlineinfoqy(QWidget *parent = nullptr);
    QAction *sptbxtm4 = nullptr;   // 导出在线车辆
    QAction *sptbxtm5 = nullptr;   // 导出离线车辆
public Q_SLOTS:
    void sptbxtm4Click();
    void sptbxtm5Click();
private:
    void exportByReports(bool reported);
};

extern QPointer<Tfrmonlineinfoqy> frmonlineinfoqy;
