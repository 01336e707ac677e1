/*
 * Builds the terminal-server dialog, where a platform choice fills host and port and OK checks the
 * host. Each radio button calls applyPreset, which asks PresetFor for that platform's host from
 * the settings and its fixed port, then overwrites both boxes. The dialog opens on the freight
 * platform: rb2 checked, port "9668" and the freight host filled in directly. btn1Click accepts
 * only when HostError returns nothing, after which the caller reads Host and Port. There is no
 * cancel button; Escape or closing the window rejects the dialog.
 */
#include "monitor/commands/frmsetserver.h"

#include "widgets/captionroom.h"
#include "common/config.h"
#include "common/globals.h"
#include "common/services.h"
#include "monitor/commands/terminalcommands.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

QPointer<Tfrmsetserver> frmsetserver;

Tfrmsetserver::Tfrmsetserver(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmsetserver"));
    setWindowTitle(QStringLiteral("设置终端服务器地址"));

    auto *lay = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    edt1 = new QLineEdit(this);
    edt1->setObjectName(QStringLiteral("edt1"));
    edt2 = new QLineEdit(QStringLiteral("9668"), this);
    edt2->setObjectName(QStringLiteral("edt2"));
    form->addRow(QStringLiteral("IP："), edt1);
    form->addRow(QStringLiteral("端口："), edt2);
    lay->addLayout(form);

    auto *warning = new QLabel(QStringLiteral("谨慎操作，设置错误在也无法恢复。"), this);
    warning->setStyleSheet(QStringLiteral("color: red;"));
    lay->addWidget(warning);

    auto *platforms = new QHBoxLayout;
    auto radio = [this, platforms](const char *name, const char *text) {
        auto *r = new QRadioButton(QString::fromUtf8(text), this);
        r->setObjectName(QLatin1String(name));
        platforms->addWidget(r);
        return r;
    };
    rb1 = radio("rb1", "客运平台");
    rb2 = radio("rb2", "货运平台");
    rb3 = radio("rb3", "其他");
    // setChecked emits no clicked signal, and the connections are made later anyway, so the
    // freight values are filled in by hand below.
    rb2->setChecked(true);
    lay->addLayout(platforms);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btn1 = new QPushButton(QStringLiteral("设置"), this);
    btn1->setObjectName(QStringLiteral("btn1"));
    btn1->setDefault(true);
    buttons->addWidget(btn1);
    lay->addLayout(buttons);
    KeepCaptionWhole(this, lay);
    lay->setSizeConstraint(QLayout::SetFixedSize);

    // Together with edt2's "9668", this matches what PresetFor(Freight) gives.
    edt1->setText(PresetFor(Freight).host);

    connect(rb1, &QRadioButton::clicked, this, &Tfrmsetserver::rb1Click);
    connect(rb2, &QRadioButton::clicked, this, &Tfrmsetserver::rb2Click);
    connect(rb3, &QRadioButton::clicked, this, &Tfrmsetserver::rb3Click);
    connect(btn1, &QPushButton::clicked, this, &Tfrmsetserver::btn1Click);
}

Tfrmsetserver::Preset Tfrmsetserver::PresetFor(Platform p)
{
    // Both settings are read on every call, so a changed configuration shows at the next platform
    // click.
    const QString passenger = ReadConfig(QStringLiteral("passengerserver"), g::ServerHost).trimmed();
    const QString freight = ReadConfig(QStringLiteral("freightserver"), g::ServerHost).trimmed();
    switch (p) {
    case Passenger:
        return {passenger, QStringLiteral("7002")};
    case Freight:
        return {freight, QStringLiteral("9668")};
    case Other:
        break;
    }
    // Other reuses the freight host, with port 9669.
    return {freight, QStringLiteral("9669")};
}

QString Tfrmsetserver::HostError(const QString &host)
{
    // A host of spaces alone counts as empty; for example, "  " gets the prompt asking for an IP.
    if (host.trimmed().isEmpty())
        return QStringLiteral("请输入服务器IP地址！");
    if (!cmd::isSafeField(host))
        return cmd::FieldRefusal;
    return {};
}

QString Tfrmsetserver::Host() const
{
    return edt1->text().trimmed();
}

QString Tfrmsetserver::Port() const
{
    // Unlike Host, this text is neither trimmed nor checked.
    return edt2->text();
}

void Tfrmsetserver::applyPreset(Platform p)
{
    const Preset preset = PresetFor(p);
    // Overwrites whatever the user typed in both boxes.
    edt1->setText(preset.host);
    edt2->setText(preset.port);
}

void Tfrmsetserver::rb1Click() { applyPreset(Passenger); }
void Tfrmsetserver::rb2Click() { applyPreset(Freight); }
void Tfrmsetserver::rb3Click() { applyPreset(Other); }

void Tfrmsetserver::btn1Click()
{
    const QString error = HostError(Host());
    if (!error.isEmpty()) {
        svc::prompts().message(this, QStringLiteral("提示"), error, svc::Buttons::Ok, svc::Icon::Warning);
        edt1->setFocus();
        return;
    }
    accept();
}
