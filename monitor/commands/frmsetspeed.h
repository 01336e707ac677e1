#pragma once
// Speed-limit dialog: the speed above which the terminal reports speeding
// and how long it must last.

#include <QDialog>
#include <QPointer>

class QLineEdit;
class QPushButton;

class Tfrmsetspeed : public QDialog {
    Q_OBJECT
public:
    explicit Tfrmsetspeed(QWidget *parent = nullptr);

    QLineEdit *edt1 = nullptr;     // speed (km/h)
    QLineEdit *edt2 = nullptr;     // seconds
    QLineEdit *edt3 = nullptr;     // voice reminder seconds (hidden, not sent)
    QPushButton *Button2 = nullptr; // "确定"
    QPushButton *Button1 = nullptr; // "取消"
};

extern QPointer<Tfrmsetspeed> frmsetspeed;
