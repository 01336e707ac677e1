/*
 * Builds the server settings dialog: a combo of platform presets, edits for host, service port and
 * query port, and the "局域网用户" box. The constructor fills the edits from the stored configuration
 * through FormShow and selects the combo entry that the stored host and port point to. Picking an
 * entry by hand overwrites all three edits from the preset with the same index. "确定" writes the
 * trimmed edits and the box back to the configuration and accepts; "取消" only rejects, so nothing
 * is written.
 */
#include "app/frmappinit.h"

#include "common/config.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#ifndef VELMORA_PRESET_HOST_A
// Each preset host can be set at build time by defining its macro; these values apply only when it
// is not defined.
#define VELMORA_PRESET_HOST_A "127.0.0.1"
#endif
#ifndef VELMORA_PRESET_HOST_B
#define VELMORA_PRESET_HOST_B "127.0.0.2"
#endif
#ifndef VELMORA_PRESET_HOST_C
#define VELMORA_PRESET_HOST_C "127.0.0.3"
#endif
#ifndef VELMORA_PRESET_HOST_D
#define VELMORA_PRESET_HOST_D "localhost"
#endif

const QList<PlatformPreset> &platformPresets()
{
    // Built once on first call and kept for the run, so the returned reference stays valid; index
    // i means the same preset in the combo, in FormShow and in cbb1Change.
    static const QList<PlatformPreset> presets = {
        {QStringLiteral("客运平台"), QStringLiteral(VELMORA_PRESET_HOST_A), QStringLiteral("7101"), QStringLiteral("30001")},
        {QStringLiteral("货运平台"), QStringLiteral(VELMORA_PRESET_HOST_B), QStringLiteral("6901"), QStringLiteral("6902")},
        {QStringLiteral("其他车辆"), QStringLiteral(VELMORA_PRESET_HOST_B), QStringLiteral("6905"), QStringLiteral("6902")},
        {QStringLiteral("Yorvast平台"), QStringLiteral(VELMORA_PRESET_HOST_C), QStringLiteral("7101"), QStringLiteral("30001")},
        {QStringLiteral("非运营车辆平台"), QStringLiteral(VELMORA_PRESET_HOST_D), QStringLiteral("11006"), QStringLiteral("11004")},
    };
    return presets;
}

Tfrmappinit::Tfrmappinit(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmappinit"));
    setWindowTitle(QStringLiteral("设置"));
    // With CustomizeWindowHint only the title hint is kept, so the title bar has no close,
    // minimise or maximise buttons and the dialog ends through its own buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setAttribute(Qt::WA_DeleteOnClose, false);

    Edit1 = new QLineEdit;
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit2 = new QLineEdit(QStringLiteral("7101"));
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit3 = new QLineEdit(QStringLiteral("30001"));
    Edit3->setObjectName(QStringLiteral("Edit3"));
    cbb1 = new QComboBox;
    cbb1->setObjectName(QStringLiteral("cbb1"));
    for (const auto &p : platformPresets())
        cbb1->addItem(p.label);
    cbb1->setCurrentIndex(0);
    bsSkinCheckRadioBox1 = new QCheckBox(QStringLiteral("局域网用户"));
    bsSkinCheckRadioBox1->setObjectName(QStringLiteral("bsSkinCheckRadioBox1"));
    bsSkinButton1 = new QPushButton(QStringLiteral("确定"));
    bsSkinButton1->setObjectName(QStringLiteral("bsSkinButton1"));
    bsSkinButton2 = new QPushButton(QStringLiteral("取消"));
    bsSkinButton2->setObjectName(QStringLiteral("bsSkinButton2"));

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("选择平台："), cbb1);
    form->addRow(QStringLiteral("IP："), Edit1);
    form->addRow(QStringLiteral("服务端口："), Edit2);
    form->addRow(QStringLiteral("查询端口："), Edit3);
    form->addRow(QString(), bsSkinCheckRadioBox1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(bsSkinButton1);
    buttons->addWidget(bsSkinButton2);
    auto *v = new QVBoxLayout(this);
    v->addLayout(form);
    v->addLayout(buttons);

    connect(bsSkinButton1, &QPushButton::clicked, this, &Tfrmappinit::Button1Click);
    connect(bsSkinButton2, &QPushButton::clicked, this, &Tfrmappinit::Button2Click);
    FormShow();
    // Choosing a preset fills the edits; showing only picks the label.
    connect(cbb1, &QComboBox::activated, this, &Tfrmappinit::cbb1Change);
}

void Tfrmappinit::FormShow()
{
    Edit1->setText(ReadConfig(QStringLiteral("serverip")));
    Edit2->setText(ReadConfig(QStringLiteral("serverport")));
    Edit3->setText(ReadConfig(QStringLiteral("dbserverport")));
    const auto &p = platformPresets();
    // Only the first two preset hosts are told apart: the first gives index 0; the second gives 1
    // for port 6901, 2 for 6905 and 0 for any other port, so a stored "6905" with that host
    // selects "其他车辆". Any other host leaves index 0 from the constructor.
    if (Edit1->text() == p[0].host) {
        cbb1->setCurrentIndex(0);
    } else if (Edit1->text() == p[1].host) {
        cbb1->setCurrentIndex(0);
        if (Edit2->text() == QLatin1String("6901"))
            cbb1->setCurrentIndex(1);
        else if (Edit2->text() == QLatin1String("6905"))
            cbb1->setCurrentIndex(2);
    }
    // Ticked only when "nettype" is exactly "1"; with no stored value the default "0" leaves it
    // clear.
    bsSkinCheckRadioBox1->setChecked(ReadConfig(QStringLiteral("nettype"), QStringLiteral("0")) == QLatin1String("1"));
    BuildServerUrls();
}

void Tfrmappinit::cbb1Change(int index)
{
    const auto &p = platformPresets();
    // Guards against -1 or an index past the list. For example, index 2 writes the second host,
    // 6905 and 6902.
    if (index < 0 || index >= p.size())
        return;
    Edit1->setText(p[index].host);
    Edit2->setText(p[index].dataPort);
    Edit3->setText(p[index].queryPort);
}

void Tfrmappinit::Button1Click()
{
    WriteConfig(QStringLiteral("serverip"), Edit1->text().trimmed());
    WriteConfig(QStringLiteral("serverport"), Edit2->text().trimmed());
    WriteConfig(QStringLiteral("dbserverport"), Edit3->text().trimmed());
    WriteConfig(QStringLiteral("nettype"), bsSkinCheckRadioBox1->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    accept();
}

void Tfrmappinit::Button2Click()
{
    reject();
}
