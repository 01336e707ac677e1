/*
 * Builds the freight-vehicle plate dialog and turns its boxes into parameter text. The colour list
 * comes from par::plateColourNames, and the province code starts from the settings. btn1Click
 * checks the three typed boxes before accepting. The caller then reads ParamText, which trims each
 * box and maps the colour index to its code through par::plateColourCode.
 */
#include "monitor/commands/frmsetcar.h"

#include "widgets/captionroom.h"
#include "widgets/dialogbuttons.h"

#include "common/config.h"
#include "common/services.h"
#include "monitor/commands/paramcommands.h"
#include "monitor/commands/paramcommands_ui.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>

using namespace paramui;

QPointer<Tfrmsetcar> frmsetcar;

Tfrmsetcar::Tfrmsetcar(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmsetcar"));
    setWindowTitle(QStringLiteral("设置货运车辆信息"));

    edt1 = named<QLineEdit>(this, "edt1");
    cbbcarksq2 = named<QComboBox>(this, "cbbcarksq2");
    cbbcarksq2->addItems(par::plateColourNames());
    // Index 1 depends on the order of par::plateColourNames.
    cbbcarksq2->setCurrentIndex(1); // "黄色"
    edt2 = named<QLineEdit>(this, "edt2");
    // The region code of the installation ("provincecode" of the settings).
    edt2->setText(ReadConfig(QStringLiteral("provincecode"), QStringLiteral("410000")));
    edt3 = named<QLineEdit>(this, "edt3");
    btn1 = button(this, "btn1", "设置");
    btn2 = button(this, "btn2", "取消");
    btn1->setDefault(true);

    auto *form = new QFormLayout(this);
    form->addRow(QStringLiteral("车牌号："), edt1);
    form->addRow(QStringLiteral("车牌颜色："), cbbcarksq2);
    form->addRow(QStringLiteral("省编码："), edt2);
    form->addRow(QStringLiteral("市编码："), edt3);
    form->addRow(ButtonRow({btn1, btn2}));
    KeepCaptionWhole(this, form);
    form->setSizeConstraint(QLayout::SetFixedSize);

    connect(btn1, &QPushButton::clicked, this, &Tfrmsetcar::btn1Click);
    connect(btn2, &QPushButton::clicked, this, &QDialog::reject);
}

QString Tfrmsetcar::ParamText() const
{
    // Trims exactly as btn1Click does before its check, so the values checked are the values
    // composed.
    return par::plateText(edt1->text().trimmed(), par::plateColourCode(cbbcarksq2->currentIndex()),
                          edt2->text().trimmed(), edt3->text().trimmed());
}

void Tfrmsetcar::btn1Click()
{
    // The typed texts become item values of the parameter text: they must
    // not open new items or fields of the command line.
    for (QLineEdit *e : {edt1, edt2, edt3}) {
        if (!par::isSafeParamValue(e->text().trimmed())) {
            svc::prompts().message(this, QStringLiteral("提示"), par::ParamValueRefusal, svc::Buttons::Ok,
                                   svc::Icon::Warning);
            e->setFocus();
            return;
        }
    }
    accept();
}
