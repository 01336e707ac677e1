/*
 * Builds the timed-photograph dialog: an interval box starting at "10" and a working-hours window
 * from 07:00 to 19:00. btn1 is wired to btn1Click, which checks the trimmed interval with
 * cmd::isSafeField and accepts only if it passes. The caller then reads Interval and the two time
 * boxes. The note about intervals under ten minutes is only shown to the user; nothing here
 * compares the interval with 10.
 */
#include "monitor/commands/frmsetvalue.h"

#include "widgets/captionroom.h"
#include "widgets/dialogbuttons.h"
#include "monitor/commands/paramcommands_ui.h"

#include "common/services.h"
#include "monitor/commands/terminalcommands.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

QPointer<Tfrmsetvalue> frmsetvalue;

Tfrmsetvalue::Tfrmsetvalue(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmsetvalue"));
    setWindowTitle(QStringLiteral("设置自动拍照"));

    auto *lay = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    edt1 = new QLineEdit(QStringLiteral("10"), this);
    edt1->setObjectName(QStringLiteral("edt1"));
    form->addRow(QStringLiteral("时间间隔："), edt1);
    starttime = paramui::timeBox(this, "starttime", QTime(7, 0));
    endtime = paramui::timeBox(this, "endtime", QTime(19, 0));
    auto *hours = new QHBoxLayout;
    hours->addWidget(starttime);
    hours->addWidget(new QLabel(QStringLiteral("-"), this));
    hours->addWidget(endtime);
    form->addRow(QStringLiteral("工作时间段："), hours);
    lay->addLayout(form);
    auto *note = new QLabel(QStringLiteral("注：自动拍照停车时无效，时间间隔小于10分钟时无效。"), this);
    note->setWordWrap(true);
    lay->addWidget(note);

    const OkCancelButtons row = AddOkCancelRow(this, lay, "btn1", "btn2", false);
    btn1 = row.ok;
    btn2 = row.cancel;
    KeepCaptionWhole(this, lay);
    lay->setSizeConstraint(QLayout::SetFixedSize);

    connect(btn1, &QPushButton::clicked, this, &Tfrmsetvalue::btn1Click);
}

QString Tfrmsetvalue::Interval() const
{
    return edt1->text().trimmed();
}

void Tfrmsetvalue::btn1Click()
{
    // Only the interval is checked, and not for being a number, so any text that cmd::isSafeField
    // accepts closes the dialog.
    if (!cmd::isSafeField(Interval())) {
        svc::prompts().message(this, QStringLiteral("提示"), cmd::FieldRefusal, svc::Buttons::Ok,
                               svc::Icon::Warning);
        edt1->setFocus();
        return;
    }
    accept();
}
