#pragma once
// The geofence editor ("区域编辑", frmareaForm), the turning points of a route
// ("线路拐点速度", frmptspeed) and the dialog of one route segment
// ("路段属性设置（路段为拐点到下一拐点）").
//
// The editor is made on first use and hidden when closed, keeping its
// texts; a shape drawn from the geofence list opens a fresh one. A save
// runs without blocking the event loop; a refused save says why and
// leaves everything as typed. The route table is freed when it closes.

#include <QDate>
#include <QDialog>
#include <QStringList>
#include <QTime>
#include <QWidget>

class QCheckBox;
class QDateTimeEdit;
class QLineEdit;
class QPushButton;
class QTableWidget;

// A date or time box that may be empty: unticked, it holds nothing.
class TOptionalDateTimeEdit : public QWidget {
    Q_OBJECT
public:
    enum Kind { Date, Time };
    TOptionalDateTimeEdit(Kind kind, QWidget *parent = nullptr);

    bool isEmpty() const;
    void clear();
    QDate date() const;     // null when empty or a time box
    QTime time() const;     // null when empty or a date box
    void setDate(const QDate &d);
    void setTime(const QTime &t);

    QCheckBox *check = nullptr;
    QDateTimeEdit *edit = nullptr;

private:
    Kind kind_;
};

class TfrmareaForm : public QWidget {
    Q_OBJECT
public:
    explicit TfrmareaForm(QWidget *parent = nullptr);

    QString Points;
    QString GdSpeed;
    int AreaId = 0;
    int AreaType = 0;

    // The six alarm switches as their bit sum, and back.
    int AlarmSwitches() const;
    void SetAlarmSwitches(int bits);

    QLineEdit *Edit1 = nullptr;   // name
    QLineEdit *Edit2 = nullptr;   // speed
    QLineEdit *Edit3 = nullptr;   // speeding duration
    QLineEdit *Edit4 = nullptr;   // remark
    TOptionalDateTimeEdit *cxDateEdit1 = nullptr;
    TOptionalDateTimeEdit *cxTimeEdit1 = nullptr;
    TOptionalDateTimeEdit *cxDateEdit2 = nullptr;
    TOptionalDateTimeEdit *cxTimeEdit2 = nullptr;
    QCheckBox *RadioButton[6] = {};  // RadioButton1..6: bits 1..32
    QPushButton *Button1 = nullptr;  // "保存"
    QPushButton *Button2 = nullptr;  // "取消"
    QPushButton *Button3 = nullptr;  // "显示区域到地图"
    QPushButton *Button4 = nullptr;  // "线路围栏请设置拐点速度"

public Q_SLOTS:
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();

Q_SIGNALS:
    // A save has been answered; `saved` when the server took it.
    void saveDone(bool saved);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    bool saving_ = false;
};

class Tfrmptspeed : public QWidget {
    Q_OBJECT
public:
    explicit Tfrmptspeed(QWidget *parent = nullptr);

    void LoadRoutePoints(const QString &points, const QString &gdSpeed);

    QStringList PointList;
    QTableWidget *AdvStringGrid1 = nullptr;
    QPushButton *Button1 = nullptr;  // "设置路段属性"
    QPushButton *BitBtn1 = nullptr;  // "确定"

public Q_SLOTS:
    void Button1Click();
    void BitBtn1Click();

protected:
    void closeEvent(QCloseEvent *event) override;
};

class Tfrmpline : public QDialog {
    Q_OBJECT
public:
    explicit Tfrmpline(QWidget *parent = nullptr);

    void LoadSegmentText(const QString &item);
    // The item the dialog holds now.
    QString SegmentItem() const;

    QCheckBox *CheckBox1 = nullptr;  // "行驶时间"
    QCheckBox *CheckBox2 = nullptr;  // "限速"
    QLineEdit *Edit1 = nullptr;      // point number (hidden)
    QLineEdit *Edit2 = nullptr;      // line width (hidden)
    QLineEdit *Edit3 = nullptr;
    QLineEdit *Edit4 = nullptr;
    QLineEdit *Edit5 = nullptr;
    QLineEdit *Edit6 = nullptr;
    QPushButton *BitBtn1 = nullptr;  // "确定"
};
