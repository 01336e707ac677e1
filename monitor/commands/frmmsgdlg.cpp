/*
 * Builds the dispatch-message dialog and fills its preset list from res/info.txt when it is
 * created. FormCreate loads the GBK file through LoadPresets into cbb1 and leaves nothing
 * selected. Choosing an entry runs cbb1Click, which copies that entry into the editor. Text
 * returns whatever the editor then holds, so the preset box only feeds the editor and the caller
 * reads the message from Text alone.
 */
#include "monitor/commands/frmmsgdlg.h"

#include "widgets/dialogbuttons.h"

#include "common/gbk.h"
#include "common/services.h"

#include <QComboBox>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

QPointer<Tfrmmsgdlg> frmmsgdlg;

Tfrmmsgdlg::Tfrmmsgdlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmmsgdlg"));
    setWindowTitle(QStringLiteral("调度信息"));

    auto *lay = new QVBoxLayout(this);
    lay->addWidget(new QLabel(QStringLiteral("短信内容（最长125个汉字）："), this));
    redt1 = new QPlainTextEdit(this);
    redt1->setObjectName(QStringLiteral("redt1"));
    // The message goes to the terminal as one text: Tab moves on to the
    // next control instead of typing into it.
    redt1->setTabChangesFocus(true);
    lay->addWidget(redt1);

    auto *presetRow = new QHBoxLayout;
    presetRow->addWidget(new QLabel(QStringLiteral("默认信息："), this));
    cbb1 = new QComboBox(this);
    cbb1->setObjectName(QStringLiteral("cbb1"));
    cbb1->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cbb1->setMinimumContentsLength(24);
    presetRow->addWidget(cbb1, 1);
    lay->addLayout(presetRow);

    auto *note = new QLabel(QStringLiteral("注：自定义短信内容，保存到 info.txt 文件，放置在程序res目录下即可。"), this);
    note->setWordWrap(true);
    lay->addWidget(note);

    const OkCancelButtons row = AddOkCancelRow(this, lay, "bsSkinButton2", "bsSkinButton3");
    bsSkinButton2 = row.ok;
    bsSkinButton3 = row.cancel;

    // activated fires only on a user's choice, so clearing and filling cbb1 in FormCreate never
    // overwrites the message.
    connect(cbb1, &QComboBox::activated, this, &Tfrmmsgdlg::cbb1Click);

    // A fixed size, as the other command dialogs: the window manager then
    // draws no resize bar along its bottom edge.
    setFixedSize(460, 300);
    FormCreate();
}

QString Tfrmmsgdlg::Text() const
{
    return redt1->toPlainText();
}

QString Tfrmmsgdlg::PresetFile()
{
    return svc::appDir() + QStringLiteral("res/info.txt");
}

QStringList Tfrmmsgdlg::LoadPresets(const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QString text = gbk::decode(f.readAll());
    // Windows line ends are replaced first. Replacing lone '\r' before them would turn each "\r\n"
    // into two breaks and add an extra empty preset.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // Returning here keeps an empty file from giving one empty item, since splitting an empty text
    // yields one empty string.
    if (text.isEmpty())
        return {};
    // Drops one final break: "a\nb\n" becomes "a\nb" and splits into two presets, while "a\n\nb"
    // keeps its empty middle line.
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.split(QLatin1Char('\n'));
}

void Tfrmmsgdlg::FormCreate()
{
    cbb1->clear();
    cbb1->addItems(LoadPresets(PresetFile()));
    // Leaves the box blank rather than showing the first line as if it had been picked.
    cbb1->setCurrentIndex(-1);
}

void Tfrmmsgdlg::cbb1Click(int index)
{
    // Ignores an index that does not match an entry of the current list.
    if (index < 0 || index >= cbb1->count())
        return;
    const QString preset = cbb1->itemText(index);
    if (!preset.isEmpty())
        redt1->setPlainText(preset);
}
