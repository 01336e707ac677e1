#pragma once
// The alarm history windows: Tfrmalarminfoqy ("报警信息查询": alarm records
// of a period, optionally of one kind, or their counts) and
// Tfrmspeedalarminfoqy ("速度报警信息查询": speeding alarms only, with delete,
// fold by plate and a printed report). Both ask the alarm statistics service
// ("StatAlarmURL") and are query windows of the shared frame (queryframe.h).

#include "records/queries/queryframe.h"

class QCheckBox;
class QComboBox;

namespace alarmqy {

// Field indexes of an alarm row.
enum Field { Plate, GpsTime, Speed, Direction, Mileage, Alarm, Company, Lon, Lat, Count, Address, FieldCount };

// The reply's element names by field ("fcount" and "位置" only where read).
QStringList replyFields(bool withCountAndAddress);

// The search URL of the alarm window: the service template filled with the
// plate, the start, the end and the plain user name, then "&cname=" and the
// EncryptHex form of the company, the alarm kind ("100" when only speeding
// is asked for, else the code of the chosen kind, none for every kind) and
// "&iscount=1" when counts are asked for.
QString AlarmUrl(const QString &tmpl, const QString &plate, const QDateTime &start, const QDateTime &end,
                 const QString &user, const QString &company, bool speedingOnly, const QString &kindCode,
                 bool counts);
// The search URL of the speeding window; equal start and end ask for the
// whole day of the start date (00:00:00 to 23:59:59).
QString SpeedUrl(const QString &tmpl, const QString &plate, const QDateTime &start, const QDateTime &end,
                 const QString &user, const QString &company);
// The code of a line "code=name" ("" when the line has no '=').
QString KindCode(const QString &line);
QString KindName(const QString &line);

// Folds rows of one plate (compared without case) into the first of them,
// adding up their counts; returns the ids of the rows to delete.
QList<quint64> FoldByPlate(const QList<const QueryRow *> &rows, QHash<quint64, int> *counts);

} // namespace alarmqy

class Tfrmalarminfoqy : public TQueryWindow {
    Q_OBJECT
public:
    explicit Tfrmalarminfoqy(QWidget *parent = nullptr);

    QCheckBox *CheckBox1 = nullptr; // 只统计超速
    QComboBox *cbb1 = nullptr;      // alarm kinds
    QCheckBox *chk1 = nullptr;      // 统计数量
    QStringList AlarmTypeList;      // "code=name" lines from QA013

public slots:
    void chk1Click();

signals:
    void alarmKindsLoaded();

protected:
    bool addressAllowed() const override;

private:
    void FormCreate();
};

class Tfrmspeedalarminfoqy : public TQueryWindow {
    Q_OBJECT
public:
    explicit Tfrmspeedalarminfoqy(QWidget *parent = nullptr);

    QPushButton *SpTBXButton1 = nullptr; // 删除
    QPushButton *SpTBXButton2 = nullptr; // 合计

public slots:
    void SpTBXButton1Click();
    void SpTBXButton2Click();
};

extern QPointer<Tfrmalarminfoqy> frmalarminfoqy;
extern QPointer<Tfrmspeedalarminfoqy> frmspeedalarminfoqy;
