#pragma once
// The prompts of the running program: Qt message boxes, input dialogs and
// file dialogs. Installed by the program entry; tests install scripted ones.

#include "common/services.h"

class WidgetPrompts final : public svc::Prompts {
public:
    WidgetPrompts();
    svc::Answer message(QWidget *parent, const QString &caption, const QString &text,
                        svc::Buttons buttons, svc::Icon icon) override;
    bool input(QWidget *parent, const QString &caption, const QString &label,
               QString &value, bool password) override;
    QString openFileName(QWidget *parent, const QString &caption, const QString &dir,
                         const QString &filter) override;
    QString saveFileName(QWidget *parent, const QString &caption, const QString &dir,
                         const QString &filter, svc::Overwrite overwrite) override;
};
