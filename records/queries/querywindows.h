#pragma once
// Opening the history query windows from the main window: the makers its
// opener table calls, the services the windows use (the main window's
// address lookup and its vehicle and company boxes), and the registry that
// keeps the open windows until the main window goes.
//
// Every opening makes a new window beside any still open and makes it the
// newest of its kind (the global QPointer of its class).

class Tfrmmain;
class QWidget;

enum class QueryWindowKind {
    AlarmInfo,      // 报警信息查询: vehicle box filled
    AlarmStats,     // 报警信息查询: vehicle and company boxes filled
    SpeedAlarm,     // 速度报警信息查询
    StopCar,        // 车辆停驶信息查询
    Mileage,        // 里程查询
    VehicleStatus,  // 车辆状态统计表
};

// Opens a new window of the kind through the main window's opener table
// (as its menu item does) and returns it.
QWidget *OpenQueryWindow(Tfrmmain &main, QueryWindowKind kind);

// Sets the query windows' services from the main window and provides the
// window kinds to its opener table, whose menu items ("警情信息", "警情统计",
// "违章统计", "超速统计", "停车统计", both "里程统计", "服务到期统计") open
// them and fill their boxes.
void InstallQueryWindows(Tfrmmain &main);
