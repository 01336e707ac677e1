/*
 * Builds the collision-avoidance control dialog and turns the operator's choice into argument
 * text. The four radio buttons share one exclusive QButtonGroup, so exactly one is checked at a
 * time. CurrentAction maps the checked button to an Action, and ArgumentText passes that action
 * with the spin box value to the static Arguments. Only the speed action uses the spin box; the
 * other three send a fixed second field of 3. The dialog starts on "限速" with 80, so an untouched
 * dialog yields "1,80".
 */
#include "monitor/commands/frmkzform.h"

#include "widgets/captionroom.h"
#include "widgets/dialogbuttons.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <limits>

QPointer<Tfrmkzform> frmkzform;

Tfrmkzform::Tfrmkzform(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmkzform"));
    setWindowTitle(QStringLiteral("防碰撞外部设备控制指令"));

    auto *lay = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    // The group's exclusivity lets CurrentAction test rb2 to rb4 and fall back to rb1 without
    // testing rb1 itself.
    auto *group = new QButtonGroup(this);
    auto radio = [this, group](const char *name, const char *text) {
        auto *r = new QRadioButton(QString::fromUtf8(text), this);
        r->setObjectName(QLatin1String(name));
        group->addButton(r);
        return r;
    };
    rb1 = radio("rb1", "限速");
    rb2 = radio("rb2", "取消限速");
    rb3 = radio("rb3", "禁行");
    rb4 = radio("rb4", "取消禁行");
    rb1->setChecked(true);
    se1 = new QSpinBox(this);
    se1->setObjectName(QStringLiteral("se1"));
    se1->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    se1->setValue(80);
    grid->addWidget(rb1, 0, 0);
    grid->addWidget(se1, 0, 1);
    grid->addWidget(rb2, 1, 0);
    grid->addWidget(rb3, 2, 0);
    grid->addWidget(rb4, 3, 0);
    lay->addLayout(grid);

    const OkCancelButtons row = AddOkCancelRow(this, lay, "btn1", "btn2");
    btn1 = row.ok;
    btn2 = row.cancel;
    KeepCaptionWhole(this, lay);
    lay->setSizeConstraint(QLayout::SetFixedSize);

}

// Static, so the text can be built without a dialog. For example, LimitSpeed with 120 gives
// "1,120"; every other action ignores speed.
QString Tfrmkzform::Arguments(Action action, int speed)
{
    switch (action) {
    case LimitSpeed:
        return QStringLiteral("1,") + QString::number(speed);
    case LiftSpeedLimit:
        return QStringLiteral("2,3");
    case ForbidDriving:
        return QStringLiteral("3,3");
    case AllowDriving:
        return QStringLiteral("4,3");
    }
    // Reached only for a value outside the four enumerators, and gives an empty text.
    return {};
}

Tfrmkzform::Action Tfrmkzform::CurrentAction() const
{
    if (rb2->isChecked())
        return LiftSpeedLimit;
    if (rb3->isChecked())
        return ForbidDriving;
    if (rb4->isChecked())
        return AllowDriving;
    // Reached when rb1 is the checked button, since the group always keeps one button on.
    return LimitSpeed;
}

int Tfrmkzform::currentSpeed() const
{
    return se1->value();
}
