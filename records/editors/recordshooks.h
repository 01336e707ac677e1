#pragma once
// The record windows as a family: ProvideRecordsWindows sets the records
// host (recordflow.h) and provides the record windows to the opener table
// (TWindowOpeners); the openers below open them directly.
//
// Event loop's thread only. Every opener returns the window it showed.

#include <QString>

class QWidget;
class TWindowOpeners;
class Tfrmcarinfo;
class Tfrmcompanyinfo;
class Tfrmuserlist;
class Tfrmcarstatus;
class Tfrmcarallinfo;
class Tfrmoptions;

namespace records {

struct RecordsHost;
void ProvideRecordsWindows(TWindowOpeners &openers, const RecordsHost &host);

// The vehicle editor on a vehicle: from the company tree or the alarm window
// the newest editor is reused, editable again when it was a view only;
// `viewOnly` (the vehicle list) opens a new one without its tool bar.
Tfrmcarinfo *OpenCarInfo(const QString &vehicleId, bool viewOnly = false);
// An empty vehicle editor for a new vehicle ("添加车辆"), modal.
Tfrmcarinfo *OpenNewCar();
// The company editor on a company: `reuse` (double click in the tree) shows
// the newest one and then loads it; otherwise a new one is loaded and shown.
Tfrmcompanyinfo *OpenCompanyInfo(const QString &companyId, bool reuse = true);
// The company editor for a new company ("添加单位"): the open one when it
// is for a new company, else a new empty one.
Tfrmcompanyinfo *OpenNewCompany();
// The user list ("用户管理"): made when there is none, then shown and loaded.
Tfrmuserlist *OpenUserList();
// The waybill editor of a vehicle ("电子路单"), modal: the vehicle's id, plate,
// company name and position text; `load` reads the stored waybill.
Tfrmcarstatus *OpenCarStatus(int vehicleId, const QString &plate, const QString &company,
                             const QString &position, bool load = true);
// The vehicle card ("车辆属性"), modal, filled from the vehicle's row and read
// from the service.
Tfrmcarallinfo *OpenCarAllInfo(int vehicleId, const QString &plate, const QString &company,
                               const QString &position, const QString &updateTime);
// The same two windows made but not shown (the menus' table shows them).
Tfrmcarstatus *MakeCarStatus(QWidget *parent, int vehicleId, const QString &plate, const QString &company,
                             const QString &position, bool load);
Tfrmcarallinfo *MakeCarAllInfo(QWidget *parent, int vehicleId, const QString &plate, const QString &company,
                               const QString &position, const QString &updateTime);
// The options window ("系统设置"), modal.
Tfrmoptions *OpenOptions();

} // namespace records
