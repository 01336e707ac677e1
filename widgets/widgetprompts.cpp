#include "widgets/widgetprompts.h"

#include "widgets/modalstacking.h"
#include "widgets/windowplace.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QStyle>

WidgetPrompts::WidgetPrompts()
{
    // Boxes and dialogs open above the windows kept on top that they block.
    InstallModalStacking();
}

svc::Answer WidgetPrompts::message(QWidget *parent, const QString &caption, const QString &text,
                                   svc::Buttons buttons, svc::Icon icon)
{
    QMessageBox box(parent);
    box.setWindowTitle(caption);
    // Texts come from servers and other operators too: never markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    switch (icon) {
    case svc::Icon::Information: box.setIcon(QMessageBox::Information); break;
    case svc::Icon::Warning: box.setIcon(QMessageBox::Warning); break;
    case svc::Icon::Error: box.setIcon(QMessageBox::Critical); break;
    case svc::Icon::Question: box.setIcon(QMessageBox::Question); break;
    case svc::Icon::None: break;
    }
    switch (buttons) {
    case svc::Buttons::Ok: box.setStandardButtons(QMessageBox::Ok); break;
    case svc::Buttons::OkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case svc::Buttons::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    case svc::Buttons::YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    }
    if (auto *b = box.button(QMessageBox::Ok)) b->setText(QStringLiteral("确定"));
    if (auto *b = box.button(QMessageBox::Cancel)) b->setText(QStringLiteral("取消"));
    if (auto *b = box.button(QMessageBox::Yes)) b->setText(QStringLiteral("是"));
    if (auto *b = box.button(QMessageBox::No)) b->setText(QStringLiteral("否"));
    PlaceOnFirstShow(&box);
    switch (box.exec()) {
    case QMessageBox::Ok: return svc::Answer::Ok;
    case QMessageBox::Yes: return svc::Answer::Yes;
    case QMessageBox::No: return svc::Answer::No;
    default: return svc::Answer::Cancel;
    }
}

bool WidgetPrompts::input(QWidget *parent, const QString &caption, const QString &label,
                          QString &value, bool password)
{
    QInputDialog dlg(parent);
    dlg.setWindowTitle(caption);
    dlg.setLabelText(label);
    // The label may carry a server's text: never markup. The box is as
    // wide as its title (the box's layout takes its width from its parts).
    const int labelWidth = TitleBarWidth(&dlg) - dlg.style()->pixelMetric(QStyle::PM_LayoutLeftMargin)
        - dlg.style()->pixelMetric(QStyle::PM_LayoutRightMargin);
    for (QLabel *l : dlg.findChildren<QLabel *>()) {
        l->setTextFormat(Qt::PlainText);
        l->setMinimumWidth(qMax(l->minimumWidth(), labelWidth));
    }
    dlg.setTextEchoMode(password ? QLineEdit::Password : QLineEdit::Normal);
    dlg.setTextValue(value);
    dlg.setOkButtonText(QStringLiteral("确定"));
    dlg.setCancelButtonText(QStringLiteral("取消"));
    PlaceOnFirstShow(&dlg);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    value = dlg.textValue();
    return true;
}

QString WidgetPrompts::openFileName(QWidget *parent, const QString &caption, const QString &dir,
                                    const QString &filter)
{
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

QString WidgetPrompts::saveFileName(QWidget *parent, const QString &caption, const QString &dir,
                                    const QString &filter, svc::Overwrite overwrite)
{
    return QFileDialog::getSaveFileName(parent, caption, dir, filter, nullptr,
                                        overwrite == svc::Overwrite::CallerAsks ? QFileDialog::DontConfirmOverwrite
                                                                                 : QFileDialog::Options());
}
