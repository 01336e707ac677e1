#pragma once
// Automatic photographs ("图片自动汇报策略"): timed and distance photographs.
// OK leaves the parameter text in ParamText.

#include <QDialog>
#include <QPointer>

class QCheckBox;
class QGroupBox;
class QPushButton;
class QRadioButton;
class QSpinBox;

class Tfrmautopic : public QDialog {
    Q_OBJECT
public:
    explicit Tfrmautopic(QWidget *parent = nullptr);

    QGroupBox *grp1 = nullptr; // "定时"
    QCheckBox *chk1 = nullptr, *chk2 = nullptr, *chk3 = nullptr, *chk4 = nullptr;
    QCheckBox *chk5 = nullptr;
    QSpinBox *se1 = nullptr;
    QRadioButton *rb1 = nullptr, *rb2 = nullptr;
    QGroupBox *grp2 = nullptr; // "定距"
    QCheckBox *chk6 = nullptr, *chk7 = nullptr, *chk8 = nullptr, *chk9 = nullptr;
    QCheckBox *chk10 = nullptr;
    QSpinBox *se2 = nullptr;
    QRadioButton *rb3 = nullptr, *rb4 = nullptr;
    QPushButton *btn1 = nullptr; // "确定"
    QPushButton *btn2 = nullptr; // "取消"

    QString ParamText;

public Q_SLOTS:
    void btn1Click();
};

extern QPointer<Tfrmautopic> frmautopic;
