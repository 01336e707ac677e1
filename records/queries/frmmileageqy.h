#pragma once
// "里程查询": the distance driven by one vehicle or by a company's vehicles,
// per day, per month or over a time span (query "Q008"), with the places of
// the first and last report looked up on request, a minimum distance, and an
// expected fee at a price per kilometre. A query window of the shared frame.

#include "records/queries/queryframe.h"

class QComboBox;
class QDateEdit;
class QDateTimeEdit;
class QLineEdit;
class QSpinBox;

namespace mileageqy {

enum Field { CompanyId, Plate, StartTime, EndTime, StartLon, EndLon, StartLat, EndLat, StartMileage, EndMileage,
             CompanyName, StartAddress, EndAddress, FieldCount };

// "DAY", "MONTH" or "TIME" by the mode's index (anything below 1: "DAY").
QString Kind(int mode);
// The whole kilometres typed as the shortest distance listed; 0 for text
// that is not a whole number.
int MinMileage(const QString &text);
// The two query forms; every value GBK percent-encoded.
QString PeriodUrl(const QString &base, const QString &plate, const QString &company, const QString &start,
                  const QString &end, const QString &kind);
QString MonthUrl(const QString &base, const QString &plate, const QString &company, const QString &year1,
                 const QString &year2, int month1, int month2);
double Distance(const QueryRow &r);

} // namespace mileageqy

class Tfrmmileageqy : public TQueryWindow {
    Q_OBJECT
public:
    explicit Tfrmmileageqy(QWidget *parent = nullptr);

    QComboBox *cbb1 = nullptr;   // 统计方式
    QWidget *pnl2 = nullptr;     // days
    QDateEdit *dtp1d = nullptr;  // 开始日期 (the days panel's dtp1)
    QDateEdit *dtp2d = nullptr;  // 结束日期 (the days panel's dtp2)
    QWidget *pnl1 = nullptr;     // months
    QLineEdit *Edit1 = nullptr;
    QComboBox *cbb2 = nullptr;
    QLineEdit *Edit2 = nullptr;
    QComboBox *ComboBox1 = nullptr;
    QWidget *Panel1 = nullptr;   // time span
    QDateEdit *DateTimePicker1 = nullptr;
    QDateTimeEdit *DateTimePicker3 = nullptr;
    QDateEdit *DateTimePicker2 = nullptr;
    QDateTimeEdit *DateTimePicker4 = nullptr;
    QLineEdit *edt1 = nullptr;   // 行驶里程>
    QSpinBox *se1 = nullptr;     // 每公里费用

public slots:
    void cbb1Click();
};

extern QPointer<Tfrmmileageqy> frmmileageqy;
