#pragma once
// "区域报警设置" and "限制运行车辆设置": a rectangle drawn on the main window's
// map, with the dialog's own values, handed to the area-alarm or run-limit
// command of the main window, which sends it to every ticked vehicle.
//
// The area-alarm dialog (frmareaalarm) is freed when it closes, so the next
// opening starts with no rectangle; the run-limit dialog (frmsetruncar) is
// hidden and kept with its texts. Both stay on top and hide while the
// operator draws. Event loop's thread.

#include <QDialog>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

class Tfrmareaalarm : public QDialog {
    Q_OBJECT
public:
    explicit Tfrmareaalarm(QWidget *parent = nullptr);

    // The rectangle drawn for the dialog (corners and their text).
    void SetRect(double x1, double y1, double x2, double y2, const QString &cornerText);

    double AlarmX1 = 0, AlarmY1 = 0, AlarmX2 = 0, AlarmY2 = 0;

    QSpinBox *SpinEdit1 = nullptr;     // area number 0-63
    QLineEdit *Edit1 = nullptr;        // trigger seconds
    QRadioButton *RadioButton1 = nullptr; // "取消区域报警"
    QRadioButton *RadioButton2 = nullptr; // "禁止驶出区域"
    QRadioButton *RadioButton3 = nullptr; // "禁止驶入区域"
    QLineEdit *Edit2 = nullptr;        // the rectangle, read-only
    QLineEdit *Edit3 = nullptr;        // area speed (hidden)
    QPushButton *Button1 = nullptr;    // "确定"
    QPushButton *Button2 = nullptr;    // "取消"
    QPushButton *Button3 = nullptr;    // "绘制区域"

public Q_SLOTS:
    void Button1Click();
    void Button2Click();
    void Button3Click();
};

class Tfrmsetruncar : public QDialog {
    Q_OBJECT
public:
    explicit Tfrmsetruncar(QWidget *parent = nullptr);

    QLineEdit *Edit1 = nullptr;        // the area "x1,y1,x2,y2"
    QPushButton *Button1 = nullptr;    // "采集区域"
    QPlainTextEdit *Memo1 = nullptr;   // first reminder
    QLineEdit *Edit2 = nullptr;        // start time
    QLineEdit *Edit3 = nullptr;        // end time
    QPlainTextEdit *Memo2 = nullptr;   // second reminder
    QPushButton *BitBtn1 = nullptr;    // "确定"

public Q_SLOTS:
    void Button1Click();
    void BitBtn1Click();
};
