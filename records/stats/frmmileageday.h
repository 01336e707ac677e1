#pragma once
// "里程统计": the mileage of each vehicle per day over a period of at most
// a month ("MileageQyURL"), only above the smallest mileage typed (edt1,
// in km). A window of normal size, sorted by a header click, exporting
// every row; its tool bar, items and list keep the object names of the form
// they came from ("opencommpaninfo…", "listview1"). A query window of the
// shared frame (queryframe.h).

#include "records/queries/queryframe.h"

class QLineEdit;

class Tfrmmileageday : public TQueryWindow {
    Q_OBJECT
public:
    explicit Tfrmmileageday(QWidget *parent = nullptr);
    QLineEdit *edt1 = nullptr;   // the smallest mileage of interest
};

extern QPointer<Tfrmmileageday> frmmileageday;
