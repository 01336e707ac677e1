#pragma once
// The log and statistics windows on the query window frame:
//   Tfrmloginuserqv   用户登录日志信息查询   logins of a period
//   Tfrmloginfoqy     操作日志查询           operations, optionally of one user
//   TfrmUserlogQuery  用户在线日志查询       duty answers in a plain grid
//   Tfrmonlineinfoqy  车辆在线统计           one day of every vehicle of a company
//   Tfrmuplineinfoqy  车辆离线统计           vehicles gone offline in a period
//   TfrmcarStates     车辆信号状态统计       signal states by vehicle of a company
//   TfrmcarStatesCar  车辆信号状态查询       signal states of one vehicle by time
//   Tfrmoilinfoqy     加油漏油统计查询       refuelling and fuel loss
//   Tfrmalarmtimelen  报警信息统计           speeding and fatigue episodes
//   Tfrmmileageday    里程统计               mileage per vehicle and day

#include "records/queries/queryframe.h"

#include <QPointer>

class QComboBox;
class QLineEdit;
class QTableWidget;
class TWindowOpeners;

class Tfrmloginuserqv : public TQueryWindow {
    Q_OBJECT
public:
    explicit Tfrmloginuserqv(QWidget *parent = nullptr);
};

class Tfrmloginfoqy : public TQueryWindow {
    Q_OBJECT
public:
    explicit Tfrmloginfoqy(QWidget *parent = nullptr);
    QComboBox *cbb1 = nullptr;   // user names, free text allowed
Q_SIGNALS:
    void userNamesLoaded();
};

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

class Tfrmuplineinfoqy : public TQueryWindow {
    Q_OBJECT
public:
    explicit Tfrmuplineinfoqy(QWidget *parent = nullptr);
};

// The signal-state windows: by company (TfrmcarStates) or by vehicle.
class TfrmcarStates : public TQueryWindow {
    Q_OBJECT
public:
    explicit TfrmcarStates(QWidget *parent = nullptr) : TfrmcarStates(false, parent) {}
protected:
    TfrmcarStates(bool perVehicle, QWidget *parent);
};

class TfrmcarStatesCar : public TfrmcarStates {
    Q_OBJECT
public:
    explicit TfrmcarStatesCar(QWidget *parent = nullptr) : TfrmcarStates(true, parent) {}
};

class Tfrmoilinfoqy : public TQueryWindow {
    Q_OBJECT
public:
    explicit Tfrmoilinfoqy(QWidget *parent = nullptr);
};

class Tfrmalarmtimelen : public TQueryWindow {
    Q_OBJECT
public:
    explicit Tfrmalarmtimelen(QWidget *parent = nullptr);
    QComboBox *cbb1 = nullptr;   // 全部, 超速报警, 疲劳驾驶
};

class Tfrmmileageday : public TQueryWindow {
    Q_OBJECT
public:
    explicit Tfrmmileageday(QWidget *parent = nullptr);
    QLineEdit *edt1 = nullptr;   // the smallest mileage of interest
};

// 用户在线日志查询: its own search over a string grid.
class TfrmUserlogQuery : public QWidget {
    Q_OBJECT
public:
    explicit TfrmUserlogQuery(QWidget *parent = nullptr);

    void btnquery1Click();
    void btn1Click();

    class QDateEdit *dtp1 = nullptr;
    class QDateEdit *dtp3 = nullptr;
    class TQMZAutoDropComboBox *carksq1 = nullptr;
    QComboBox *cbb1 = nullptr;   // company ids, hidden, by the order of the names
    class QPushButton *btnquery1 = nullptr;
    class QPushButton *btn1 = nullptr;
    QTableWidget *StringGrid1 = nullptr;

Q_SIGNALS:
    void searchFinished(bool ok);

private:
    void resetGrid();
    int search_ = 0;
};

extern QPointer<Tfrmloginuserqv> frmloginuserqv;
extern QPointer<Tfrmloginfoqy> frmloginfoqy;
extern QPointer<TfrmUserlogQuery> frmUserlogQuery;
extern QPointer<Tfrmonlineinfoqy> frmonlineinfoqy;
extern QPointer<Tfrmuplineinfoqy> frmuplineinfoqy;
extern QPointer<TfrmcarStates> frmcarStates;
extern QPointer<TfrmcarStatesCar> frmcarStatesCar;
extern QPointer<Tfrmoilinfoqy> frmoilinfoqy;
extern QPointer<Tfrmalarmtimelen> frmalarmtimelen;
extern QPointer<Tfrmmileageday> frmmileageday;

// Connects the menu items that open these windows ("用户登录", "操作日志",
// "在岗情况查询", "在线车辆统计", "离线车辆统计", "单位车辆信号统计",
// "车辆信号查询", "油量统计查询", "超速疲劳报警统计", "每日里程统计").
void ProvideStatsWindows(TWindowOpeners &openers);
