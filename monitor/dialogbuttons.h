#pragma once
// The right-aligned "确定"/"取消" row the small command dialogs end with.

#include <QBoxLayout>
#include <QDialog>
#include <QPushButton>

struct OkCancelButtons {
    QPushButton *ok = nullptr;
    QPushButton *cancel = nullptr;
};

// Adds the row to `lay`. "取消" rejects; "确定" is the default button and
// accepts unless the dialog checks its values first (okAccepts false).
inline OkCancelButtons AddOkCancelRow(QDialog *dlg, QBoxLayout *lay, const char *okName, const char *cancelName,
                                      bool okAccepts = true)
{
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    OkCancelButtons b;
    b.ok = new QPushButton(QStringLiteral("确定"), dlg);
    b.ok->setObjectName(QLatin1String(okName));
    b.ok->setDefault(true);
    b.cancel = new QPushButton(QStringLiteral("取消"), dlg);
    b.cancel->setObjectName(QLatin1String(cancelName));
    row->addWidget(b.ok);
    row->addWidget(b.cancel);
    lay->addLayout(row);
    if (okAccepts)
        QObject::connect(b.ok, &QPushButton::clicked, dlg, &QDialog::accept);
    QObject::connect(b.cancel, &QPushButton::clicked, dlg, &QDialog::reject);
    return b;
}
