/*
 * Builds the fatigue-driving dialog and composes its parameter text on OK. The first group pairs a
 * check box with a minute box for each daytime item. The second group holds the night settings:
 * their own on switch, the night switch, the night window and two minute boxes. btn2Click copies
 * every control into a par::FatigueValues, lets par::fatigueText build the text, and stores it in
 * ParamText. It accepts only after that, so a caller that sees the dialog accepted can read
 * ParamText; Cancel rejects and leaves ParamText empty.
 */
#include "monitor/commands/frmpljs.h"

#include "widgets/captionroom.h"
#include "widgets/dialogbuttons.h"
#include "monitor/commands/paramcommands.h"
#include "monitor/commands/paramcommands_ui.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace paramui;

QPointer<Tfrmpljs> frmpljs;

namespace {
// A minute box of the four-byte items: its seconds must fit the item.
QSpinBox *minutes(QWidget *parent, const char *name, int value)
{
    // All four boxes of the first group get the bounds 0 and par::MaxFatigueMinutes.
    return spin(parent, name, value, "0：不进行设置", 0, par::MaxFatigueMinutes);
}
} // namespace

Tfrmpljs::Tfrmpljs(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmpljs"));
    setWindowTitle(QStringLiteral("疲劳驾驶参数设置"));

    grp1 = named<QGroupBox>(this, "grp1", QStringLiteral("疲劳驾驶参数"));
    chk2 = check(grp1, "chk2", "连续驾驶时长（分钟）：", true);
    se1 = minutes(grp1, "se1", 240);
    chk3 = check(grp1, "chk3", "当天累计驾驶时长（分钟）：", true);
    se2 = minutes(grp1, "se2", 960);
    chk4 = check(grp1, "chk4", "最小休息时长（分钟）：", true);
    se3 = minutes(grp1, "se3", 20);
    chk5 = check(grp1, "chk5", "疲劳驾驶预警差值：", false);
    se6 = minutes(grp1, "se6", 30);
    auto *g1 = new QGridLayout(grp1);
    int r = 0;
    // Each pair shares a row, check box in column 0 and minute box in column 1. r advances only
    // after the second widget, which gives rows 0 to 3.
    const std::pair<QCheckBox *, QSpinBox *> rows[] = {{chk2, se1}, {chk3, se2}, {chk4, se3}, {chk5, se6}};
    for (const auto &[c, s] : rows) {
        g1->addWidget(c, r, 0);
        g1->addWidget(s, r++, 1);
    }

    grp2 = named<QGroupBox>(this, "grp2");
    chk6 = check(grp2, "chk6", "设置夜间疲劳驾驶参数", false);
    chk1 = check(grp2, "chk1", "夜间开关", true);
    // The default window 22:00 to 06:00 crosses midnight, so the end time is earlier than the
    // start.
    dtp1 = timeBox(grp2, "dtp1", QTime(22, 0));
    dtp2 = timeBox(grp2, "dtp2", QTime(6, 0));
    se4 = spin(grp2, "se4", 120, "0：无夜间疲劳驾驶");
    se5 = spin(grp2, "se5", 20);
    auto *g2 = new QGridLayout(grp2);
    g2->addWidget(chk6, 0, 0, 1, 2);
    g2->addWidget(chk1, 1, 0, 1, 2);
    g2->addWidget(new QLabel(QStringLiteral("夜间时间段："), grp2), 2, 0);
    auto *times = new QHBoxLayout;
    times->addWidget(dtp1);
    times->addWidget(dtp2);
    g2->addLayout(times, 2, 1);
    g2->addWidget(new QLabel(QStringLiteral("连续驾驶时长（分钟）："), grp2), 3, 0);
    g2->addWidget(se4, 3, 1);
    g2->addWidget(new QLabel(QStringLiteral("最小休息时长（分钟）："), grp2), 4, 0);
    g2->addWidget(se5, 4, 1);

    // Here btn1 is Cancel and btn2 is OK, and ButtonRow gets OK first.
    btn1 = button(this, "btn1", "取消");
    btn2 = button(this, "btn2", "确定");
    btn2->setDefault(true);
    auto *buttons = ButtonRow({btn2, btn1});

    auto *main = new QVBoxLayout(this);
    main->addWidget(grp1);
    main->addWidget(grp2);
    main->addLayout(buttons);
    KeepCaptionWhole(this, main);
    main->setSizeConstraint(QLayout::SetFixedSize);

    connect(btn1, &QPushButton::clicked, this, &QDialog::reject);
    connect(btn2, &QPushButton::clicked, this, &Tfrmpljs::btn2Click);
}

void Tfrmpljs::btn2Click()
{
    // Every value is read from the widgets whatever its check box says, so an unchecked item still
    // carries its minutes, with its On flag passed alongside.
    par::FatigueValues v;
    v.continuousOn = chk2->isChecked();
    v.continuousMinutes = se1->value();
    v.dailyOn = chk3->isChecked();
    v.dailyMinutes = se2->value();
    v.restOn = chk4->isChecked();
    v.restMinutes = se3->value();
    v.warningOn = chk5->isChecked();
    v.warningMinutes = se6->value();
    v.nightGroupOn = chk6->isChecked();
    v.nightSwitch = chk1->isChecked();
    v.nightStart = dtp1->time();
    v.nightEnd = dtp2->time();
    v.nightContinuousMinutes = se4->value();
    v.nightRestMinutes = se5->value();
    ParamText = par::fatigueText(v);
    accept();
}
