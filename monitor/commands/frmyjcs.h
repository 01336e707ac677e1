#pragma once
// Night speeding parameters ("夜间超速参数设置"). Opens with the values kept in
// "conf.ini" section "YJCS"; OK leaves the parameter text in ParamText and
// writes the values back.

#include <QDialog>
#include <QPointer>

class QCheckBox;
class QPushButton;
class QSpinBox;
class QTimeEdit;

class Tfrmyjcs : public QDialog {
    Q_OBJECT
public:
    explicit Tfrmyjcs(QWidget *parent = nullptr);

    QCheckBox *chk1 = nullptr;
    QTimeEdit *dtp1 = nullptr, *dtp2 = nullptr;
    QSpinBox *se1 = nullptr; // "白天最大速度："
    QSpinBox *se2 = nullptr; // "夜间速度百分比："
    QPushButton *btn1 = nullptr, *btn2 = nullptr;

    QString ParamText;

public Q_SLOTS:
    void btn2Click();
};

extern QPointer<Tfrmyjcs> frmyjcs;
