#include "widgets/widgetprompts.h"

#include "widgets/captionroom.h"
#include "widgets/modalstacking.h"
#include "widgets/windowplace.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QInputDialog>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QStyle>
#include <QTreeView>

QString FileSizeText(qint64 bytes)
{
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    if (bytes < 1024)
        return QStringLiteral("%1 字节").arg(bytes);
    if (bytes < 1024 * 1024)
        return QStringLiteral("%1 KB").arg(chinese.toString(double(bytes) / 1024, 'f', 1));
    if (bytes < qint64(1024) * 1024 * 1024)
        return QStringLiteral("%1 MB").arg(chinese.toString(double(bytes) / (1024 * 1024), 'f', 1));
    return QStringLiteral("%1 GB").arg(chinese.toString(double(bytes) / (1024 * 1024 * 1024), 'f', 2));
}

namespace {

// The file dialog's list (name, size, type, date) with size, type and date
// in Chinese.
class ChineseFileList final : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex &index, int role) const override
    {
        const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
        if (!files || role != Qt::DisplayRole || index.column() < 1 || index.column() > 3)
            return QIdentityProxyModel::data(index, role);
        const QFileInfo info = files->fileInfo(mapToSource(index));
        switch (index.column()) {
        case 1:
            return info.isDir() ? QString() : FileSizeText(info.size());
        case 2:
            if (info.isDir())
                return QStringLiteral("文件夹");
            return info.suffix().isEmpty() ? QStringLiteral("文件") : info.suffix().toUpper() + QStringLiteral(" 文件");
        default:
            return info.lastModified().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
        }
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        static const char *const names[] = {"名称", "大小", "类型", "修改日期"};
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 4)
            return QString::fromUtf8(names[section]);
        return QIdentityProxyModel::headerData(section, orientation, role);
    }
};

// The list's size, type and date columns as wide as what they hold ("2026-
// 12-28 20:58" whole), the name taking the rest, and the dialog as wide as
// that needs within the screen: at Qt's own widths the date was cut on a
// small screen.
void fitFileList(QFileDialog &dlg)
{
    auto *list = dlg.findChild<QTreeView *>(QStringLiteral("treeView"));
    if (!list || !list->model() || list->model()->columnCount() < 4)
        return;
    QHeaderView *header = list->header();
    const QFontMetrics cellType(list->font());
    const QFontMetrics headType(header->font());
    QStyle *style = list->style();
    const int cellPad = 2 * (style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1) + 8;
    const int headPad = 2 * style->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header)
        + style->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header) + 8;
    const QStringList samples[] = {
        {},
        {FileSizeText(qint64(1023.9 * 1024 * 1024))},
        {QStringLiteral("文件夹"), QStringLiteral("XLSX 文件")},
        {QDateTime(QDate(2026, 12, 28), QTime(20, 58)).toString(QStringLiteral("yyyy-MM-dd HH:mm"))},
    };
    int columns = 0;
    for (int c = 1; c < 4; ++c) {
        int w = headType.horizontalAdvance(list->model()->headerData(c, Qt::Horizontal).toString()) + headPad;
        for (const QString &sample : samples[c])
            w = qMax(w, cellType.horizontalAdvance(sample) + cellPad);
        header->setSectionResizeMode(c, QHeaderView::Interactive);
        header->resizeSection(c, w);
        columns += w;
    }
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);

    // Room for a name of some twenty characters beside them.
    const int wanted = cellType.horizontalAdvance(QString(20, QChar(0x6587))) + columns
        + style->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list) + 2 * list->frameWidth();
    if (dlg.layout())
        dlg.layout()->activate();
    const int grow = wanted - list->width();
    const QScreen *screen = dlg.screen();
    const int room = screen ? screen->availableGeometry().width() - 20 : dlg.width() + grow;
    if (grow > 0)
        dlg.resize(qMin(dlg.width() + grow, qMax(dlg.width(), room)), dlg.height());
}

QString runFileDialog(QWidget *parent, const QString &caption, const QString &dir, const QString &filter,
                      QFileDialog::AcceptMode mode, QFileDialog::Options options)
{
    QFileDialog dlg(parent, caption, dir, filter);
    dlg.setOptions(options | QFileDialog::DontUseNativeDialog);
    dlg.setAcceptMode(mode);
    dlg.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dlg.setProxyModel(new ChineseFileList(&dlg));
    dlg.setLabelText(QFileDialog::LookIn, QStringLiteral("查找范围："));
    dlg.setLabelText(QFileDialog::FileName, QStringLiteral("文件名："));
    dlg.setLabelText(QFileDialog::FileType, QStringLiteral("文件类型："));
    dlg.setLabelText(QFileDialog::Accept, mode == QFileDialog::AcceptOpen ? QStringLiteral("打开") : QStringLiteral("保存"));
    dlg.setLabelText(QFileDialog::Reject, QStringLiteral("取消"));
    fitFileList(dlg);
    if (dlg.exec() != QDialog::Accepted)
        return QString();
    return dlg.selectedFiles().value(0);
}

} // namespace

WidgetPrompts::WidgetPrompts()
{
    // Boxes and dialogs open above the windows kept on top that they block,
    // centred over their owners.
    InstallModalStacking();
    PlaceDialogsOverOwners();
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
    // A short text makes a box narrower than its caption in the title bar
    // ("导出完成" under "提示"). The box takes its width from its layout
    // as it shows, so the room goes there, once the layout is complete.
    KeepCaptionWhole(&box, box.layout());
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
    const int labelWidth = CaptionRoom(&dlg) - dlg.style()->pixelMetric(QStyle::PM_LayoutLeftMargin)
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
    return runFileDialog(parent, caption, dir, filter, QFileDialog::AcceptOpen, {});
}

QString WidgetPrompts::saveFileName(QWidget *parent, const QString &caption, const QString &dir,
                                    const QString &filter, svc::Overwrite overwrite)
{
    return runFileDialog(parent, caption, dir, filter, QFileDialog::AcceptSave,
                         overwrite == svc::Overwrite::CallerAsks ? QFileDialog::DontConfirmOverwrite
                                                                  : QFileDialog::Options());
}
