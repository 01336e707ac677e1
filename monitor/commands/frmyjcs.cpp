/*
 * Builds the night-speeding dialog and keeps its values between uses in the conf.ini section
 * par::NightSpeedSection. The constructor first sets defaults (22:00 to 06:00, 100 and 80) and
 * then overwrites them from that section. btn2Click composes ParamText through par::nightSpeedText
 * and writes the four values back before accepting, so the next dialog opens with them.
 */
#include "monitor/commands/frmyjcs.h"

#include "widgets/captionroom.h"
#include "common/config.h"
#include "widgets/dialogbuttons.h"
#include "monitor/commands/paramcommands.h"
#include "monitor/commands/paramcommands_ui.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>

using namespace paramui;

QPointer<Tfrmyjcs> frmyjcs;

Tfrmyjcs::Tfrmyjcs(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmyjcs"));
    setWindowTitle(QStringLiteral("夜间超速参数设置"));

    chk1 = check(this, "chk1", "夜间开关", true);
    dtp1 = timeBox(this, "dtp1", QTime(22, 0));
    dtp2 = timeBox(this, "dtp2", QTime(6, 0));
    se1 = spin(this, "se1", 100);
    // The percentage travels as one byte.
    se2 = spin(this, "se2", 80, "0：不进行设置", 0, par::MaxNightSpeedPercent);
    btn1 = button(this, "btn1", "取消");
    btn2 = button(this, "btn2", "确定");
    btn2->setDefault(true);

    auto *grid = new QGridLayout(this);
    grid->addWidget(chk1, 0, 0, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("夜间时间段："), this), 1, 0);
    auto *times = new QHBoxLayout;
    times->addWidget(dtp1);
    times->addWidget(dtp2);
    grid->addLayout(times, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("白天最大速度："), this), 2, 0);
    grid->addWidget(se1, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("夜间速度百分比："), this), 3, 0);
    grid->addWidget(se2, 3, 1);
    auto *buttons = ButtonRow({btn2, btn1});
    grid->addLayout(buttons, 4, 0, 1, 2);
    KeepCaptionWhole(this, grid);
    grid->setSizeConstraint(QLayout::SetFixedSize);

    connect(btn1, &QPushButton::clicked, this, &QDialog::reject);
    connect(btn2, &QPushButton::clicked, this, &Tfrmyjcs::btn2Click);

    // The values of the last use; a bad stored time ends the reading.
    const QString &s = par::NightSpeedSection;
    // t1 and t2 start as the default times, which the reads may replace.
    QTime t1 = dtp1->time();
    QTime t2 = dtp2->time();
    // The reads run in order, so a bad time1 leaves every later control at its default and the
    // dialog shows 22:00, 06:00, 100 and 80.
    if (!par::readConfTime(this, s, QStringLiteral("time1"), t1))
        return;
    dtp1->setTime(t1);
    if (!par::readConfTime(this, s, QStringLiteral("time2"), t2))
        return;
    dtp2->setTime(t2);
    // Reached only when both stored times were read successfully.
    se1->setValue(ReadConfIniInt(s, QStringLiteral("num1"), 100));
    se2->setValue(ReadConfIniInt(s, QStringLiteral("num2"), 80));
}

void Tfrmyjcs::btn2Click()
{
    // The argument order differs from the layout: switch, percentage, start, end, then day speed.
    ParamText = par::nightSpeedText(chk1->isChecked(), se2->value(), dtp1->time(), dtp2->time(), se1->value());
    // The times are stored in this form for the constructor's readConfTime calls to read back next
    // time.
    const QString hhmm = QStringLiteral("HH:mm");
    par::writeConfValues(this, par::NightSpeedSection,
                         {{QStringLiteral("time1"), dtp1->time().toString(hhmm)},
                          {QStringLiteral("time2"), dtp2->time().toString(hhmm)},
                          {QStringLiteral("num1"), QString::number(se1->value())},
                          {QStringLiteral("num2"), QString::number(se2->value())}});
    // Accepts only after the write, so whenever the caller sees OK, ParamText is set and the
    // section is updated.
    accept();
}
