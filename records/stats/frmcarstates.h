#pragma once
// The signal-state windows, by dates: TfrmcarStates ("车辆信号状态统计")
// lists the lights, turn signals, brake and reverse of each vehicle of a
// company ("QyCarStates"); TfrmcarStatesCar ("车辆信号状态查询") lists them
// for one vehicle by time ("QyCarStatesCar"), its plate typed in the
// company box ("车牌号："), each signal "开" or "关". Query windows of the
// shared frame (queryframe.h).

#include "records/queries/queryframe.h"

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

extern QPointer<TfrmcarStates> frmcarStates;
extern QPointer<TfrmcarStatesCar> frmcarStatesCar;
