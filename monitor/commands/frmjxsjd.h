#pragma once
// Driving-ban period ("禁行时段参数设置"). Opens with the times kept in
// "conf.ini" section "JXSD"; OK leaves the parameter text in ParamText and
// writes the times back.

#include <QDialog>
#include <QPointer>

class QCheckBox;
class QPushButton;
class QTimeEdit;

class Tfrmjxsjd : public QDialog {
    Q_OBJECT
public:
    explicit Tfrmjxsjd(QWidget *parent = nullptr);

    QCheckBox *chk1 = nullptr;
    QTimeEdit *dtp1 = nullptr, *dtp2 = nullptr;
    QPushButton *btn1 = nullptr, *btn2 = nullptr;

    QString ParamText;

public Q_SLOTS:
    void btn2Click();
};

extern QPointer<Tfrmjxsjd> frmjxsjd;
