/*
 * Builds the restricted-driving dialog: two time boxes, 07:00 and 19:00 by default, and OK and
 * Cancel buttons. Nothing is checked in this dialog, so the caller reads starttime and endtime
 * after OK.
 */
#include "monitor/commands/frmsetstoptime.h"

#include "widgets/captionroom.h"
#include "widgets/dialogbuttons.h"
#include "monitor/commands/paramcommands_ui.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

QPointer<Tfrmsetstoptime> frmsetstoptime;

Tfrmsetstoptime::Tfrmsetstoptime(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmsetstoptime"));
    setWindowTitle(QStringLiteral("设置限制行使时间段"));

    auto *lay = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    starttime = paramui::timeBox(this, "starttime", QTime(7, 0));
    endtime = paramui::timeBox(this, "endtime", QTime(19, 0));
    form->addRow(QStringLiteral("开始时间:"), starttime);
    form->addRow(QStringLiteral("结束时间:"), endtime);
    lay->addLayout(form);

    const OkCancelButtons row = AddOkCancelRow(this, lay, "btn1", "btn2");
    btn1 = row.ok;
    btn2 = row.cancel;
    KeepCaptionWhole(this, lay);
    lay->setSizeConstraint(QLayout::SetFixedSize);

}
