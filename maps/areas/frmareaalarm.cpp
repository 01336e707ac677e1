/*
 * Two dialogs that each get a rectangle drawn on the map and pass it, with their own values, to a
 * command supplied through areas::Host(). Both set a draw purpose through drawFor before the
 * rectangle tool starts, and clear that purpose on finished, so a rectangle drawn after either
 * dialog has closed is not tied to it. Tfrmareaalarm keeps the rectangle in AlarmX1..AlarmY2,
 * filled by SetRect, and Button1Click checks it before sending. Tfrmsetruncar sends the area as
 * the text in Edit1.
 */
#include "maps/areas/frmareaalarm.h"

#include "common/services.h"
#include "maps/areas/areahost.h"
#include "maps/areas/areatext.h"
#include "maps/frmmap.h"
#include "maps/maproute.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

namespace {

// Starts the rectangle tool for a purpose, when a map is shown, and hides
// the dialog so the operator can draw.
void drawFor(QDialog *dialog, int purpose)
{
    // With no current map, no purpose is set and no tool starts, but the dialog is still hidden
    // below.
    if (Tfrmmap *map = areas::CurrentMap()) {
        areas::SetDrawPurpose(purpose);
        map->RectSelectTool();
    }
    dialog->hide();
}

} // namespace

Tfrmareaalarm::Tfrmareaalarm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmareaalarm"));
    setWindowTitle(QStringLiteral("区域报警设置"));
    setAttribute(Qt::WA_DeleteOnClose);

    auto *lay = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    SpinEdit1 = new QSpinBox(this);
    SpinEdit1->setObjectName(QStringLiteral("SpinEdit1"));
    // The spin box cannot go outside 0-63, so the area number that is sent always lies in that
    // range.
    SpinEdit1->setRange(0, 63);
    form->addRow(QStringLiteral("区域编号(0-63)："), SpinEdit1);
    Edit1 = new QLineEdit(QStringLiteral("30"), this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    form->addRow(QStringLiteral("触发时间(秒)："), Edit1);
    lay->addLayout(form);

    auto *modes = new QGroupBox(this);
    auto *ml = new QHBoxLayout(modes);
    RadioButton1 = new QRadioButton(QStringLiteral("取消区域报警"), modes);
    RadioButton1->setObjectName(QStringLiteral("RadioButton1"));
    RadioButton2 = new QRadioButton(QStringLiteral("禁止驶出区域"), modes);
    RadioButton2->setObjectName(QStringLiteral("RadioButton2"));
    RadioButton3 = new QRadioButton(QStringLiteral("禁止驶入区域"), modes);
    RadioButton3->setObjectName(QStringLiteral("RadioButton3"));
    // "禁止驶出区域" is ticked at the start, so the mode falls back to "O" unless another button is
    // chosen.
    RadioButton2->setChecked(true);
    ml->addWidget(RadioButton1);
    ml->addWidget(RadioButton2);
    ml->addWidget(RadioButton3);
    lay->addWidget(modes);

    auto *form2 = new QFormLayout;
    Edit2 = new QLineEdit(this);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit2->setReadOnly(true);
    form2->addRow(QStringLiteral("区域范围："), Edit2);
    Edit3 = new QLineEdit(QStringLiteral("30"), this);
    Edit3->setObjectName(QStringLiteral("Edit3"));
    // Edit3 goes into no layout, yet Button1Click still sends its trimmed text, which is "30"
    // unless code changes it.
    Edit3->setVisible(false);   // the area speed and its label stay hidden
    lay->addLayout(form2);

    Button3 = new QPushButton(QStringLiteral("绘制区域"), this);
    Button3->setObjectName(QStringLiteral("Button3"));
    Button1 = new QPushButton(QStringLiteral("确定"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button2 = new QPushButton(QStringLiteral("取消"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(Button3);
    buttons->addStretch(1);
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    lay->addLayout(buttons);

    connect(Button1, &QPushButton::clicked, this, &Tfrmareaalarm::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &Tfrmareaalarm::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &Tfrmareaalarm::Button3Click);
    // Closed in any way: a rectangle drawn later has no dialog to fill.
    connect(this, &QDialog::finished, this, [] { areas::ClearDrawPurpose(maproute::dpAreaAlarm); });
}

// Only stores the values. Button1Click later treats any corner coordinate that is exactly 0 as a
// rectangle that was never drawn.
void Tfrmareaalarm::SetRect(double x1, double y1, double x2, double y2, const QString &cornerText)
{
    AlarmX1 = x1;
    AlarmY1 = y1;
    AlarmX2 = x2;
    AlarmY2 = y2;
    Edit2->setText(cornerText);
}

void Tfrmareaalarm::Button1Click()
{
    const bool cancelMode = RadioButton1->isChecked();
    // Cancel mode sends without a rectangle, so it skips this check. Any other mode with an unset
    // or zero coordinate stops here and nothing is sent.
    if (!cancelMode && (AlarmX1 == 0 || AlarmY1 == 0 || AlarmX2 == 0 || AlarmY2 == 0)) {
        svc::prompts().message(this, QString(), QStringLiteral("请在地图上绘制区域！"), svc::Buttons::Ok,
                               svc::Icon::None);
        return;
    }
    // RadioButton1 gives "D" and RadioButton3 gives "I"; every other case, including RadioButton2,
    // gives "O".
    const QString mode = cancelMode ? QStringLiteral("D")
                         : RadioButton3->isChecked() ? QStringLiteral("I")
                                                     : QStringLiteral("O");
    bool ok = false;
    // Surrounding spaces are trimmed first, so " 45 " becomes 45. Text that is not a whole number,
    // such as "abc" or an empty box, falls back to 30; "0" parses and is sent as 0.
    int seconds = Edit1->text().trimmed().toInt(&ok);
    if (!ok)
        seconds = 30;
    // sendAreaAlarm is a callable that may be unset. When it is unset, nothing is sent, but the
    // dialog still closes.
    if (areas::Host().sendAreaAlarm)
        areas::Host().sendAreaAlarm(SpinEdit1->value(), mode, AlarmX1, AlarmY1, AlarmX2, AlarmY2, seconds,
                                    Edit3->text().trimmed());
    // Because of WA_DeleteOnClose, this close frees the dialog, and the finished handler clears
    // the dpAreaAlarm purpose.
    close();
}

void Tfrmareaalarm::Button2Click()
{
    close();
}

void Tfrmareaalarm::Button3Click()
{
    drawFor(this, maproute::dpAreaAlarm);
}


Tfrmsetruncar::Tfrmsetruncar(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmsetruncar"));
    setWindowTitle(QStringLiteral("限制运行车辆设置"));

    auto *lay = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Button1 = new QPushButton(QStringLiteral("采集区域"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    auto *area = new QHBoxLayout;
    area->addWidget(Edit1, 1);
    area->addWidget(Button1);
    form->addRow(QStringLiteral("限制行驶区域："), area);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setPlainText(QStringLiteral("根据交通部关于行驶400公里以上的客运车辆需\n进驿站休息停运 "));
    form->addRow(QStringLiteral("提醒内容："), Memo1);
    Edit2 = new QLineEdit(QStringLiteral("02:00"), this);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    form->addRow(QStringLiteral("限制行驶开始时间："), Edit2);
    Edit3 = new QLineEdit(QStringLiteral("05:00"), this);
    Edit3->setObjectName(QStringLiteral("Edit3"));
    form->addRow(QStringLiteral("限制行驶结束时间："), Edit3);
    Memo2 = new QPlainTextEdit(this);
    Memo2->setObjectName(QStringLiteral("Memo2"));
    Memo2->setPlainText(QStringLiteral("根据交通部关于行驶400公里以上的客运车辆需\n进驿站休息停运和凌晨两点至五点客运车辆不\n准营运。"));
    form->addRow(QStringLiteral("提醒内容："), Memo2);
    lay->addLayout(form);
    BitBtn1 = new QPushButton(QStringLiteral("确定"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BitBtn1);
    lay->addLayout(buttons);

    connect(Button1, &QPushButton::clicked, this, &Tfrmsetruncar::Button1Click);
    connect(BitBtn1, &QPushButton::clicked, this, &Tfrmsetruncar::BitBtn1Click);
    // This dialog has no WA_DeleteOnClose, so a close only hides it and its texts stay for the
    // next opening.
    connect(this, &QDialog::finished, this, [] { areas::ClearDrawPurpose(maproute::dpRunLimit); });
}

void Tfrmsetruncar::Button1Click()
{
    drawFor(this, maproute::dpRunLimit);
}

void Tfrmsetruncar::BitBtn1Click()
{
    QString area = Edit1->text().trimmed();
    // An empty area is sent as "0,0,0,0" instead of as empty text.
    if (area.isEmpty())
        area = QStringLiteral("0,0,0,0");
    // As with sendAreaAlarm, an unset sendRunLimit sends nothing, but the dialog still closes.
    if (areas::Host().sendRunLimit)
        areas::Host().sendRunLimit(area, areas::MemoText(Memo1->toPlainText()).trimmed(),
                                   Edit2->text().trimmed(), Edit3->text().trimmed(),
                                   areas::MemoText(Memo2->toPlainText()).trimmed());
    close();
}

