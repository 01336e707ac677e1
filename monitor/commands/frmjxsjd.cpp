/*
 * Builds the driving-ban dialog with a night switch and a start and end time that default to 02:00
 * and 05:00. It restores the last times used from the DrivingBanSection configuration. OK turns
 * the switch and both times into ParamText with par::drivingBanText, stores both times back as
 * "HH:mm" and accepts. Cancel rejects. The switch itself is neither read from nor written to the
 * configuration.
 */
#include "monitor/commands/frmjxsjd.h"

#include "widgets/captionroom.h"
#include "widgets/dialogbuttons.h"
#include "monitor/commands/paramcommands.h"
#include "monitor/commands/paramcommands_ui.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>

using namespace paramui;

QPointer<Tfrmjxsjd> frmjxsjd;

Tfrmjxsjd::Tfrmjxsjd(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmjxsjd"));
    setWindowTitle(QStringLiteral("禁行时段参数设置"));

    chk1 = check(this, "chk1", "夜间开关", true);
    dtp1 = timeBox(this, "dtp1", QTime(2, 0));
    dtp2 = timeBox(this, "dtp2", QTime(5, 0));
    btn1 = button(this, "btn1", "取消");
    btn2 = button(this, "btn2", "确定");
    btn2->setDefault(true);

    auto *grid = new QGridLayout(this);
    grid->addWidget(chk1, 0, 0, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("时间段："), this), 1, 0);
    auto *times = new QHBoxLayout;
    times->addWidget(dtp1);
    times->addWidget(dtp2);
    grid->addLayout(times, 1, 1);
    // The row puts OK (btn2) before Cancel (btn1), though the members are declared in the other
    // order.
    auto *buttons = ButtonRow({btn2, btn1});
    grid->addLayout(buttons, 2, 0, 1, 2);
    KeepCaptionWhole(this, grid);
    grid->setSizeConstraint(QLayout::SetFixedSize);

    connect(btn1, &QPushButton::clicked, this, &QDialog::reject);
    connect(btn2, &QPushButton::clicked, this, &Tfrmjxsjd::btn2Click);

    // The values of the last use; a bad stored time ends the reading.
    const QString &s = par::DrivingBanSection;
    // Seeded with the defaults so that readConfTime fills them only from what it reads.
    QTime t1 = dtp1->time();
    QTime t2 = dtp2->time();
    if (!par::readConfTime(this, s, QStringLiteral("time1"), t1))
        return;
    dtp1->setTime(t1);
    // Reached only when time1 was read, so a bad time1 leaves both boxes at their defaults.
    if (par::readConfTime(this, s, QStringLiteral("time2"), t2))
        dtp2->setTime(t2);
}

void Tfrmjxsjd::btn2Click()
{
    ParamText = par::drivingBanText(chk1->isChecked(), dtp1->time(), dtp2->time());
    // Seconds are dropped: 02:00 is stored as "02:00", which readConfTime reads back on the next
    // opening.
    const QString hhmm = QStringLiteral("HH:mm");
    par::writeConfValues(this, par::DrivingBanSection,
                         {{QStringLiteral("time1"), dtp1->time().toString(hhmm)},
                          {QStringLiteral("time2"), dtp2->time().toString(hhmm)}});
    accept();
}
