#pragma once
// Restricted-driving dialog: the daily time window outside which the
// vehicle may not drive.

#include <QDialog>
#include <QPointer>

class QPushButton;
class QTimeEdit;

class Tfrmsetstoptime : public QDialog {
    Q_OBJECT
public:
    explicit Tfrmsetstoptime(QWidget *parent = nullptr);

    QTimeEdit *starttime = nullptr;
    QTimeEdit *endtime = nullptr;
    QPushButton *btn1 = nullptr; // "确定"
    QPushButton *btn2 = nullptr; // "取消"
};

extern QPointer<Tfrmsetstoptime> frmsetstoptime;
