#pragma once
// "操作日志查询": the operations of a period of at most a month ("Q019"), of
// every user or of the one typed or chosen in the user box, whose names come
// in the background ("Q005A"; a failure leaves the list empty). Only
// administrators (levels 1 and 2) get the export and clear items; the
// window is freed when it closes. A query window of the shared frame
// (queryframe.h).

#include "records/queries/queryframe.h"

class QComboBox;

class Tfrmloginfoqy : public TQueryWindow {
    Q_OBJECT
public:
    explicit Tfrmloginfoqy(QWidget *parent = nullptr);
    QComboBox *cbb1 = nullptr;   // user names, free text allowed
Q_SIGNALS:
    void userNamesLoaded();
};

extern QPointer<Tfrmloginfoqy> frmloginfoqy;
