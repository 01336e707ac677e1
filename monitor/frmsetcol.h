#pragma once
// "设置显示列": one tickable line per column of the vehicle list.

#include <QDialog>

class QListWidget;

class Tfrmsetcol : public QDialog {
    Q_OBJECT
public:
    explicit Tfrmsetcol(QWidget *parent = nullptr);
    QListWidget *chklst1 = nullptr;
};
