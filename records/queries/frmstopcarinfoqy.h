#pragma once
// "车辆停驶信息查询": the stops of one vehicle, or of all, in a period, from
// the stop service ("StopCarInfo"), with their places looked up on request,
// an export and a printed report. A query window of the shared frame.

#include "records/queries/queryframe.h"

class QLineEdit;

namespace stopqy {

enum Field { Plate, StartTime, EndTime, StopLength, Lon, Lat, Address, FieldCount };

// The template filled with plate, user, start, end and the shortest stop.
QString StopUrl(const QString &tmpl, const QString &plate, const QString &user, const QDateTime &start,
                const QDateTime &end, const QString &shortest);

} // namespace stopqy

class Tfrmstopcarinfoqy : public TQueryWindow {
    Q_OBJECT
public:
    explicit Tfrmstopcarinfoqy(QWidget *parent = nullptr);

    QLineEdit *edt1 = nullptr; // 停驶时长

public slots:
    void gpsalarmlistviewDblClick();
};

extern QPointer<Tfrmstopcarinfoqy> frmstopcarinfoqy;
