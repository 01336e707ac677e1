/*
 * Builds the speed-limit dialog with a speed box and a duration box, defaulting to 100 km/h for 30
 * seconds, plus OK and Cancel buttons. Both are plain line edits with no check here, so the caller
 * takes their texts as typed after the dialog closes.
 */
#include "monitor/commands/frmsetspeed.h"

#include "widgets/captionroom.h"
#include "widgets/dialogbuttons.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

QPointer<Tfrmsetspeed> frmsetspeed;

Tfrmsetspeed::Tfrmsetspeed(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmsetspeed"));
    setWindowTitle(QStringLiteral("限速设置"));

    auto *lay = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    auto edit = [this](const char *name, const char *text) {
        auto *e = new QLineEdit(QString::fromUtf8(text), this);
        e->setObjectName(QLatin1String(name));
        return e;
    };
    edt1 = edit("edt1", "100");
    edt2 = edit("edt2", "30");
    edt3 = edit("edt3", "10");
    form->addRow(QStringLiteral("超速速度(公里)："), edt1);
    form->addRow(QStringLiteral("超速时间(秒）："), edt2);
    auto *voiceLabel = new QLabel(QStringLiteral("语音提示时间（秒）："), this);
    form->addRow(voiceLabel, edt3);
    // Hiding both the label and the box hides the whole form row; the box still holds "10".
    voiceLabel->hide();
    edt3->hide();
    lay->addLayout(form);

    // Button2 is OK and Button1 is Cancel, the reverse of their numbers.
    const OkCancelButtons row = AddOkCancelRow(this, lay, "Button2", "Button1");
    Button2 = row.ok;
    Button1 = row.cancel;
    KeepCaptionWhole(this, lay);
    lay->setSizeConstraint(QLayout::SetFixedSize);

}
