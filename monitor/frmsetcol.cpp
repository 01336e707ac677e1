#include "monitor/frmsetcol.h"

#include <QDialogButtonBox>
#include <QListWidget>
#include <QVBoxLayout>

Tfrmsetcol::Tfrmsetcol(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmsetcol"));
    setWindowTitle(QStringLiteral("设置显示列"));
    auto *v = new QVBoxLayout(this);
    chklst1 = new QListWidget;
    chklst1->setObjectName(QStringLiteral("chklst1"));
    v->addWidget(chklst1);
    auto *buttons = new QDialogButtonBox;
    buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    v->addWidget(buttons);
}
