/*
 * Builds a dialog with a tickable list, a "全选" box and two buttons. The constructor creates and
 * lays out the widgets and wires them; the caller fills chklst1, runs the dialog and reads the
 * ticks afterwards. chk1Click copies the "全选" tick onto every line of the list.
 */
#include "monitor/frmsetcol.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

Tfrmsetcol::Tfrmsetcol(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmsetcol"));
    setWindowTitle(QStringLiteral("设置"));
    // A title bar without buttons (Escape still cancels).
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    // The initial size in pixels; the list takes all extra height through its stretch factor of 1.
    resize(284, 309);

    auto *v = new QVBoxLayout(this);
    chklst1 = new QListWidget;
    chklst1->setObjectName(QStringLiteral("chklst1"));
    v->addWidget(chklst1, 1);

    auto *row = new QHBoxLayout;
    chk1 = new QCheckBox(QStringLiteral("全选"));
    chk1->setObjectName(QStringLiteral("chk1"));
    row->addWidget(chk1);
    row->addStretch(1);
    btn1 = new QPushButton(QStringLiteral("确定"));
    btn1->setObjectName(QStringLiteral("btn1"));
    btn1->setDefault(true);
    btn2 = new QPushButton(QStringLiteral("取消"));
    btn2->setObjectName(QStringLiteral("btn2"));
    row->addWidget(btn1);
    row->addWidget(btn2);
    v->addLayout(row);

    connect(chk1, &QCheckBox::clicked, this, &Tfrmsetcol::chk1Click);
    // 1 equals QDialog::Accepted, so "确定" ends exec() with Accepted, while "取消" ends it with 2,
    // which is neither Accepted nor Rejected (0).
    connect(btn1, &QPushButton::clicked, this, [this] { done(1); });
    connect(btn2, &QPushButton::clicked, this, [this] { done(2); });
}

void Tfrmsetcol::chk1Click()
{
    // Runs on clicked, after the box has toggled, so isChecked already holds the new tick.
    const Qt::CheckState state = chk1->isChecked() ? Qt::Checked : Qt::Unchecked;
    for (int i = 0; i < chklst1->count(); ++i)
        chklst1->item(i)->setCheckState(state);
}
