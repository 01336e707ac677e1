#pragma once
// Timed photographs: the interval and the daily working hours in which the
// terminal takes them.

#include <QDialog>
#include <QPointer>

class QLineEdit;
class QPushButton;
class QTimeEdit;

class Tfrmsetvalue : public QDialog {
    Q_OBJECT
public:
    explicit Tfrmsetvalue(QWidget *parent = nullptr);

    QLineEdit *edt1 = nullptr; // interval
    QTimeEdit *starttime = nullptr;
    QTimeEdit *endtime = nullptr;
    QPushButton *btn1 = nullptr; // "确定"
    QPushButton *btn2 = nullptr; // "取消"

    // The interval as it goes into the command line (trimmed).
    QString Interval() const;

public Q_SLOTS:
    // Closes with OK unless the interval would split the command line.
    void btn1Click();
};

extern QPointer<Tfrmsetvalue> frmsetvalue;
