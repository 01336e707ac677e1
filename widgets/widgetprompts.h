#pragma once
// The prompts of the running program: Qt message boxes, input dialogs and
// file dialogs. Installed by the program entry; tests install scripted ones.
// The file dialogs are Qt's own, with their list in Chinese whatever the
// system's locale (Qt formats sizes and dates of that list with the system
// locale, and its Chinese catalogue lacks the file types).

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

// A file size in the operator's words: "33 字节", "12.5 KB", "1.2 MB".
QString FileSizeText(qint64 bytes);
