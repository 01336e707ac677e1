/*
 * Builds the dialog that picks a start and an end time for a limited driving period. Two time
 * editors in a form sit above an "确定"/"取消" row wired to accept and reject. The dialog only offers
 * the two editors; the caller reads starttime and endtime after exec().
 */
#include "monitor/frmsetstoptime.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

// Global handle to the dialog; as a QPointer it becomes null by itself once the dialog is
// destroyed.
QPointer<Tfrmsetstoptime> frmsetstoptime;

Tfrmsetstoptime::Tfrmsetstoptime(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmsetstoptime"));
    setWindowTitle(QStringLiteral("设置限制行使时间段"));

    auto *lay = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    // Makes one hours-and-minutes editor parented to the dialog, so the dialog owns and deletes
    // it.
    auto picker = [this](const char *name, QTime t) {
        auto *e = new QTimeEdit(t, this);
        e->setObjectName(QLatin1String(name));
        e->setDisplayFormat(QStringLiteral("HH:mm"));
        return e;
    };
    // Both editors open on 07:00 to 19:00 until the caller sets other times.
    starttime = picker("starttime", QTime(7, 0));
    endtime = picker("endtime", QTime(19, 0));
    form->addRow(QStringLiteral("开始时间:"), starttime);
    form->addRow(QStringLiteral("结束时间:"), endtime);
    lay->addLayout(form);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btn1 = new QPushButton(QStringLiteral("确定"), this);
    btn1->setObjectName(QStringLiteral("btn1"));
    btn1->setDefault(true);
    btn2 = new QPushButton(QStringLiteral("取消"), this);
    btn2->setObjectName(QStringLiteral("btn2"));
    buttons->addWidget(btn1);
    buttons->addWidget(btn2);
    lay->addLayout(buttons);
    // The dialog keeps the size its layout asks for and cannot be resized by the user.
    lay->setSizeConstraint(QLayout::SetFixedSize);

    connect(btn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(btn2, &QPushButton::clicked, this, &QDialog::reject);
}
