#pragma once
// The right-aligned "确定"/"取消" row the small command dialogs end with.

#include <QBoxLayout>
#include <QDialog>
#include <QPushButton>

#include <initializer_list>

// A row holding the buttons at its right end.
inline QHBoxLayout *ButtonRow(std::initializer_list<QPushButton *> buttons)
{
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    for (QPushButton *b : buttons)
        row->addWidget(b);
    return row;
}

struct OkCancelButtons {
    QPushButton *ok = nullptr;
    QPushButton *cancel = nullptr;
};

// Adds the row to `lay`. "取消" rejects; "确定" is the default button and
// accepts unless the dialog checks its values first (okAccepts false).
inline OkCancelButtons AddOkCancelRow(QDialog *dlg, QBoxLayout *lay, const char *okName, const char *cancelName,
                                      bool okAccepts = true)
{
    OkCancelButtons b;
    b.ok = new QPushButton(QStringLiteral("确定"), dlg);
    b.ok->setObjectName(QLatin1String(okName));
    b.ok->setDefault(true);
    b.cancel = new QPushButton(QStringLiteral("取消"), dlg);
    b.cancel->setObjectName(QLatin1String(cancelName));
    lay->addLayout(ButtonRow({b.ok, b.cancel}));
    if (okAccepts)
        QObject::connect(b.ok, &QPushButton::clicked, dlg, &QDialog::accept);
    QObject::connect(b.cancel, &QPushButton::clicked, dlg, &QDialog::reject);
    return b;
}
