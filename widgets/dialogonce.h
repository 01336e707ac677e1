#pragma once
// Opening a dialog for one call: it is made into its global pointer, set up,
// run modally and, on OK, its values are read; it is freed on every path and
// the global cleared. A dialog that went away while it was open (its owner
// closing) counts as cancelled.

#include <QDialog>
#include <QPointer>

#include <optional>
#include <type_traits>

template <class Dialog, class Run, class Read, class Setup>
auto OpenDialogOnce(QPointer<Dialog> &global, QWidget *owner, Run run, Read read, Setup setup)
    -> std::optional<std::invoke_result_t<Read &, Dialog &>>
{
    QPointer<Dialog> dlg = new Dialog(owner);
    global = dlg;
    setup(*dlg);
    const int result = run(static_cast<QDialog *>(dlg.data()));
    std::optional<std::invoke_result_t<Read &, Dialog &>> value;
    if (dlg && result == QDialog::Accepted)
        value = read(*dlg);
    delete dlg.data();
    global.clear();
    return value;
}

template <class Dialog, class Run, class Read>
auto OpenDialogOnce(QPointer<Dialog> &global, QWidget *owner, Run run, Read read)
{
    return OpenDialogOnce(global, owner, run, read, [](Dialog &) {});
}
