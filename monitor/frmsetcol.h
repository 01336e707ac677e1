#pragma once
// "设置": one tickable line per column of the vehicle list, and "全选" to
// tick or untick every line at once. The caller fills chklst1 and reads the
// ticks after exec() returned Accepted ("确定"); "取消" ends with 2.

#include <QDialog>

class QCheckBox;
class QListWidget;
class QPushButton;

class Tfrmsetcol : public QDialog {
    Q_OBJECT
public:
    explicit Tfrmsetcol(QWidget *parent = nullptr);
    QListWidget *chklst1 = nullptr;
    QCheckBox *chk1 = nullptr;   // "全选"
    QPushButton *btn1 = nullptr; // "确定"
    QPushButton *btn2 = nullptr; // "取消"

    // Every line of chklst1, first to last, takes the tick of chk1.
    void chk1Click();
};
