#pragma once
// Plate data the terminal reports ("设置货运车辆信息"): plate, plate colour,
// province and city codes.

#include <QDialog>
#include <QPointer>

class QComboBox;
class QLineEdit;
class QPushButton;

class Tfrmsetcar : public QDialog {
    Q_OBJECT
public:
    explicit Tfrmsetcar(QWidget *parent = nullptr);

    QLineEdit *edt1 = nullptr;        // "车牌号："
    QComboBox *cbbcarksq2 = nullptr;  // "车牌颜色："
    QLineEdit *edt2 = nullptr;        // "省编码："
    QLineEdit *edt3 = nullptr;        // "市编码："
    QPushButton *btn1 = nullptr;      // "设置"
    QPushButton *btn2 = nullptr;      // "取消"

    // The parameter text of the boxes (trimmed texts, colour code).
    QString ParamText() const;

public Q_SLOTS:
    void btn1Click();
};

extern QPointer<Tfrmsetcar> frmsetcar;
