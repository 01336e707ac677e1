#pragma once
// Recorder vehicle data ("设置记录仪参数"): plate, VIN and class.

#include <QDialog>
#include <QPointer>

class QLineEdit;
class QPushButton;

class Tfrmsetcarinfo : public QDialog {
    Q_OBJECT
public:
    explicit Tfrmsetcarinfo(QWidget *parent = nullptr);

    QLineEdit *edt1 = nullptr; // "车牌号："
    QLineEdit *edt2 = nullptr; // "VIN："
    QLineEdit *edt3 = nullptr; // "分类："
    QPushButton *btn1 = nullptr; // "设置"
    QPushButton *btn2 = nullptr; // "取消"

    // Trimmed texts of the boxes.
    QString plate() const;
    QString vin() const;
    QString vehicleClass() const;

public Q_SLOTS:
    void btn1Click();
};

extern QPointer<Tfrmsetcarinfo> frmsetcarinfo;
