#pragma once
// "用户登录日志信息查询": the logins of a period, by dates only, from the
// login log ("Q012"): user name, real name, phone, company and login time.
// No vehicle or company box and no limit on the period; the export writes
// every row. A query window of the shared frame (queryframe.h).

#include "records/queries/queryframe.h"

class Tfrmloginuserqv : public TQueryWindow {
    Q_OBJECT
public:
    explicit Tfrmloginuserqv(QWidget *parent = nullptr);
};

extern QPointer<Tfrmloginuserqv> frmloginuserqv;
