#pragma once
// "加油漏油统计查询": the refuelling and fuel-loss events of a vehicle or of
// a company, by dates, from the fuel service ("QueryOilURL"); every row
// shows the company box's text the search was made with. A query window of
// the shared frame (queryframe.h).

#include "records/queries/queryframe.h"

class Tfrmoilinfoqy : public TQueryWindow {
    Q_OBJECT
public:
    explicit Tfrmoilinfoqy(QWidget *parent = nullptr);
};

extern QPointer<Tfrmoilinfoqy> frmoilinfoqy;
