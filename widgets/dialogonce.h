#pragma once
// How the program holds and runs its modal dialogs.
//
// RunModal runs every modal dialog of the program: exec(), or the runner a
// test has set (SetModalRunner / TScopedModalRunner) to fill the dialog and
// press its buttons. Message boxes and file dialogs of the prompt service
// (svc::prompts()) are not run here; tests replace that service instead.
//
// OpenDialogOnce holds a dialog for one call: it is made (into its global
// pointer, when it has one), set up, run through RunModal and, on OK, its
// values are read; it is freed on every path and the global cleared. A
// dialog that went away while it was open (its owner closing) counts as
// cancelled. A dialog whose state outlives it (the last text, the last
// choice) is not kept itself: its `keep` step copies the state out after
// every run the dialog outlived, OK or not, and its `setup` step puts it
// back at the next opening.
//
// Event loop's thread only.

#include <QDialog>
#include <QPointer>

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

using TModalRunner = std::function<int(QDialog *)>;

// Runs the dialog modally and returns its result code; QDialog::Rejected
// for no dialog.
int RunModal(QDialog *dialog);

// Sets the runner RunModal uses (empty: exec()); returns the one before.
TModalRunner SetModalRunner(TModalRunner runner);

// Sets the runner for its lifetime, then puts the one before back.
class TScopedModalRunner {
public:
    explicit TScopedModalRunner(TModalRunner runner) : before_(SetModalRunner(std::move(runner))) {}
    ~TScopedModalRunner() { SetModalRunner(std::move(before_)); }
    TScopedModalRunner(const TScopedModalRunner &) = delete;
    TScopedModalRunner &operator=(const TScopedModalRunner &) = delete;

private:
    TModalRunner before_;
};

namespace dialogonce {

inline constexpr auto Nothing = [](auto &) {};

// Runs a dialog just made (and owned from here on). Read returning nothing:
// whether the dialog was accepted.
template <class Dialog, class Read, class Setup, class Keep>
auto Run(Dialog *made, QPointer<Dialog> *global, Read &read, Setup &setup, Keep &keep)
{
    using Value = std::invoke_result_t<Read &, Dialog &>;
    QPointer<Dialog> dlg = made;
    if (global)
        *global = dlg;
    setup(*dlg);
    const int result = RunModal(static_cast<QDialog *>(dlg.data()));
    if (dlg)
        keep(*dlg);
    const bool accepted = dlg && result == QDialog::Accepted;
    auto finish = [&] {
        delete dlg.data();
        if (global)
            global->clear();
    };
    if constexpr (std::is_void_v<Value>) {
        if (accepted)
            read(*dlg);
        finish();
        return accepted;
    } else {
        std::optional<Value> value;
        if (accepted)
            value = read(*dlg);
        finish();
        return value;
    }
}

} // namespace dialogonce

// A Dialog(owner) held in `global` while it is open.
template <class Dialog, class Read, class Setup = decltype(dialogonce::Nothing),
          class Keep = decltype(dialogonce::Nothing)>
auto OpenDialogOnce(QPointer<Dialog> &global, QWidget *owner, Read read, Setup setup = dialogonce::Nothing,
                    Keep keep = dialogonce::Nothing)
{
    return dialogonce::Run(new Dialog(owner), &global, read, setup, keep);
}

// A Dialog(owner) no one else reaches: OpenDialogOnce<Tfrmsetcol>(this, ...).
template <class Dialog, class Read, class Setup = decltype(dialogonce::Nothing),
          class Keep = decltype(dialogonce::Nothing)>
auto OpenDialogOnce(QWidget *owner, Read read, Setup setup = dialogonce::Nothing, Keep keep = dialogonce::Nothing)
{
    return dialogonce::Run<Dialog>(new Dialog(owner), nullptr, read, setup, keep);
}

// A dialog made by the caller with other arguments than its owner.
template <class Dialog, class Read, class Setup = decltype(dialogonce::Nothing)>
auto RunDialogOnce(Dialog *made, Read read, Setup setup = dialogonce::Nothing)
{
    auto keep = dialogonce::Nothing;
    return dialogonce::Run<Dialog>(made, nullptr, read, setup, keep);
}
