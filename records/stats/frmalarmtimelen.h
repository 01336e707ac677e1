#pragma once
// "报警信息统计": the speeding and fatigue episodes of a period of at most a
// month, of every kind or of the one chosen, from the alarm duration
// service ("AlarmURLTime"): start, end, how long, speed, place and owner.
// "获取位置" fills the places that came empty; the export has its own line
// form. A query window of the shared frame (queryframe.h).

#include "records/queries/queryframe.h"

class QComboBox;

class Tfrmalarmtimelen : public TQueryWindow {
    Q_OBJECT
public:
    explicit Tfrmalarmtimelen(QWidget *parent = nullptr);
    QComboBox *cbb1 = nullptr;   // 全部, 超速报警, 疲劳驾驶
};

extern QPointer<Tfrmalarmtimelen> frmalarmtimelen;
