#include "widgets/dialogonce.h"

namespace {

TModalRunner &runner()
{
    static TModalRunner r;
    return r;
}

} // namespace

int RunModal(QDialog *dialog)
{
    if (!dialog)
        return QDialog::Rejected;
    // A copy: the runner may set another while it runs.
    if (const TModalRunner run = runner())
        return run(dialog);
    return dialog->exec();
}

TModalRunner SetModalRunner(TModalRunner r)
{
    return std::exchange(runner(), std::move(r));
}
