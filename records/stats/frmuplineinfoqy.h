#pragma once
// "车辆离线统计": the vehicles of a company that went offline in a period
// (from midnight to the moment of opening at first), from the offline
// service ("QyUplineURL"), with the time each went offline. A query window
// of the shared frame (queryframe.h).

#include "records/queries/queryframe.h"

class Tfrmuplineinfoqy : public TQueryWindow {
    Q_OBJECT
public:
    explicit Tfrmuplineinfoqy(QWidget *parent = nullptr);
};

extern QPointer<Tfrmuplineinfoqy> frmuplineinfoqy;
