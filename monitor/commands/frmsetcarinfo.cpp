/*
 * Builds the recorder vehicle dialog with plate, VIN and class in three line edits. The caller
 * reads the trimmed texts through plate, vin and vehicleClass after OK. btn1Click accepts only
 * when plate and VIN are non-empty and all three texts pass cmd::isSafeField.
 */
#include "monitor/commands/frmsetcarinfo.h"

#include "widgets/captionroom.h"
#include "widgets/dialogbuttons.h"

#include "common/services.h"
#include "monitor/commands/paramcommands_ui.h"
#include "monitor/commands/terminalcommands.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>

using namespace paramui;

QPointer<Tfrmsetcarinfo> frmsetcarinfo;

Tfrmsetcarinfo::Tfrmsetcarinfo(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmsetcarinfo"));
    setWindowTitle(QStringLiteral("设置记录仪参数"));

    edt1 = named<QLineEdit>(this, "edt1");
    edt2 = named<QLineEdit>(this, "edt2");
    edt3 = named<QLineEdit>(this, "edt3");
    btn1 = button(this, "btn1", "设置");
    btn2 = button(this, "btn2", "取消");
    btn1->setDefault(true);

    auto *form = new QFormLayout(this);
    form->addRow(QStringLiteral("车牌号："), edt1);
    form->addRow(QStringLiteral("VIN："), edt2);
    form->addRow(QStringLiteral("分类："), edt3);
    form->addRow(ButtonRow({btn1, btn2}));
    KeepCaptionWhole(this, form);
    form->setSizeConstraint(QLayout::SetFixedSize);

    connect(btn1, &QPushButton::clicked, this, &Tfrmsetcarinfo::btn1Click);
    connect(btn2, &QPushButton::clicked, this, &QDialog::reject);
}

// Each accessor trims on every call, so "  ABC " reads as "ABC" both in the checks and for the
// caller.
QString Tfrmsetcarinfo::plate() const { return edt1->text().trimmed(); }
QString Tfrmsetcarinfo::vin() const { return edt2->text().trimmed(); }
QString Tfrmsetcarinfo::vehicleClass() const { return edt3->text().trimmed(); }

void Tfrmsetcarinfo::btn1Click()
{
    svc::Prompts &P = svc::prompts();
    // The class may stay empty; only plate and VIN are required. An entry of spaces alone counts
    // as empty after trimming.
    if (plate().isEmpty() || vin().isEmpty()) {
        P.message(this, QStringLiteral("提示"), QStringLiteral("车牌号和vin不能为空"), svc::Buttons::Ok,
                  svc::Icon::Information);
        return;
    }
    // The three texts are fields of a comma-separated line.
    if (!cmd::isSafeField(plate()) || !cmd::isSafeField(vin()) || !cmd::isSafeField(vehicleClass())) {
        P.message(this, QStringLiteral("提示"), cmd::FieldRefusal, svc::Buttons::Ok, svc::Icon::Warning);
        return;
    }
    accept();
}
