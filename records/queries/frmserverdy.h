#pragma once
// "车辆状态统计表": every vehicle of a company (or of every company the user
// sees) with its state, last report, installation and fee dates, owner and
// remark, and how long ago it last reported. A query window of the shared
// frame without dates, address column or report.

#include "records/queries/queryframe.h"

namespace serverdy {

enum Field { Plate, Company, Sim, GpsTime, Owner, OwnerPhone, FeeDate, InstallDate, Remark, State, ParkedFor,
             FieldCount };

// How long ago `gpsTime` ("yyyy-MM-dd hh:mm:ss") was at `now`: days "天",
// hours "时", minutes "分", seconds "秒", each only when above 0; "" for an
// empty or unreadable time, the current second or a time to come.
QString ParkedForText(const QString &gpsTime, const QDateTime &now);

} // namespace serverdy

class Tfrmserverdy : public TQueryWindow {
    Q_OBJECT
public:
    explicit Tfrmserverdy(QWidget *parent = nullptr);

    QAction *exportOnline = nullptr;  // 导出在线车辆 (never shown)
    QAction *exportOffline = nullptr; // 导出离线车辆 (never shown)
};

extern QPointer<Tfrmserverdy> frmserverdy;
