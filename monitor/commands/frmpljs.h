/*
 * Declares the fatigue-driving dialog with all its controls public, so a caller can preset or read
 * them directly. ParamText stays empty until btn2Click fills it on OK. frmpljs is a QPointer and
 * turns null once its dialog is destroyed.
 */
#pragma once
// Fatigue-driving parameters ("疲劳驾驶参数设置"). OK leaves the composed
// parameter text in ParamText.

#include <QDialog>
#include <QPointer>

class QCheckBox;
class QGroupBox;
class QPushButton;
class QSpinBox;
class QTimeEdit;

class Tfrmpljs : public QDialog {
    Q_OBJECT
public:
    explicit Tfrmpljs(QWidget *parent = nullptr);

    QGroupBox *grp1 = nullptr;
    QCheckBox *chk2 = nullptr, *chk3 = nullptr, *chk4 = nullptr, *chk5 = nullptr;
    QSpinBox *se1 = nullptr, *se2 = nullptr, *se3 = nullptr, *se6 = nullptr;
    QGroupBox *grp2 = nullptr;
    QCheckBox *chk6 = nullptr, *chk1 = nullptr;
    QTimeEdit *dtp1 = nullptr, *dtp2 = nullptr;
    QSpinBox *se4 = nullptr, *se5 = nullptr;
    QPushButton *btn1 = nullptr, *btn2 = nullptr;

    QString ParamText;

public Q_SLOTS:
    void btn2Click();
};

extern QPointer<Tfrmpljs> frmpljs;
