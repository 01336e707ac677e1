/*
 * Keeps the options window's settings in the configuration store. Each showing reads the sound
 * switch, map kind and map file at once, then asks the query server for the alarm names and fills
 * the tick list when the newest request answers. "应用" and "确定" both run SaveAlarmOptions, which
 * writes the ticked alarm types, map kind, map file and sound switch back, and also hands the
 * alarm types and sound switch to the host's hooks when they are set. The free functions in
 * options convert between the comma text stored under "alarmtype" and the list's lines; they hold
 * no state.
 */
#include "records/editors/frmoptions.h"

#include "common/config.h"
#include "common/queryreply.h"
#include "common/querytemplates.h"
#include "common/services.h"
#include "records/editors/recordflow.h"
#include "widgets/windowplace.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

// A QPointer, so it reads null once the window is freed on closing.
QPointer<Tfrmoptions> frmoptions;

namespace options {

bool IsTicked(const QString &stored, const QString &line)
{
    // Both the line and each stored item are trimmed, so surrounding spaces do not matter. A blank
    // line is never ticked, so the empty item after the trailing comma of "盗警,断电报警," matches
    // nothing.
    const QString item = line.trimmed();
    if (item.isEmpty())
        return false;
    for (const QString &s : stored.split(QLatin1Char(',')))
        if (s.trimmed() == item)
            return true;
    return false;
}

QStringList AlarmLines(const QString &serverText, const QString &alarmStatus)
{
    // Blank server lines are dropped, but kept lines keep their own spacing; IsTicked and
    // UnlistedTypes trim them when comparing.
    QStringList lines;
    for (const QString &l : TextLines(serverText))
        if (!l.trimmed().isEmpty())
            lines << l;
    // The stored "alarmstatus" is used only when the server gave no non-blank line, as when the
    // request failed and fillAlarmList passed an empty text.
    if (lines.isEmpty())
        for (const QString &l : SplitDelimited(alarmStatus))
            if (!l.trimmed().isEmpty())
                lines << l;
    // The presence check is exact text, so a server line "在线 " with a trailing space still gets a
    // plain "在线" added after it.
    for (const QString &extra : {QStringLiteral("在线"), QStringLiteral("离线")})
        if (!lines.contains(extra))
            lines << extra;
    return lines;
}

QString AlarmTypeText(const QStringList &ticked)
{
    // Ticked {"盗警","断电报警"} gives "盗警,断电报警,"; no ticked lines give an empty text.
    QString out;
    for (const QString &t : ticked)
        out += t + QLatin1Char(',');
    return out;
}

QStringList UnlistedTypes(const QString &stored, const QStringList &lines)
{
    QStringList out;
    // Stored items are trimmed, and blanks and repeats are skipped: "盗警,自定义,自定义," against lines
    // {"盗警"} gives {"自定义"}.
    for (const QString &s : stored.split(QLatin1Char(','))) {
        const QString item = s.trimmed();
        if (item.isEmpty() || out.contains(item))
            continue;
        bool listed = false;
        for (const QString &l : lines)
            listed = listed || l.trimmed() == item;
        if (!listed)
            out << item;
    }
    return out;
}

} // namespace options

// Builds a category list on the left, a stack of four pages and three buttons; only pages 0 and 1
// hold settings.
Tfrmoptions::Tfrmoptions(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmoptions"));
    setWindowTitle(QStringLiteral("系统设置"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(626, 442);
    PlaceOnFirstShow(this, TPlace::ScreenCentre);

    auto *outer = new QVBoxLayout(this);
    auto *body = new QHBoxLayout;
    outer->addLayout(body, 1);

    auto *left = new QVBoxLayout;
    left->addWidget(new QLabel(QStringLiteral("选项"), this));
    bsSkinCategoryButtons1 = new QListWidget(this);
    bsSkinCategoryButtons1->setObjectName(QStringLiteral("bsSkinCategoryButtons1"));
    bsSkinCategoryButtons1->addItems({QStringLiteral("地  图"), QStringLiteral("警  情")});
    bsSkinCategoryButtons1->setFixedWidth(120);
    left->addWidget(bsSkinCategoryButtons1);
    body->addLayout(left);

    bsSkinNotebook1 = new QStackedWidget(this);
    bsSkinNotebook1->setObjectName(QStringLiteral("bsSkinNotebook1"));
    body->addWidget(bsSkinNotebook1, 1);

    // Page 0: the map.
    auto *map = new QWidget(bsSkinNotebook1);
    map->setObjectName(QStringLiteral("map"));
    auto *mapLayout = new QVBoxLayout(map);
    // The button ids 0, 1 and 2 are the stored "maptype" values, so checkedId gives exactly what
    // SaveAlarmOptions writes.
    mapGroup_ = new QButtonGroup(this);
    auto radio = [&](QRadioButton *&r, const char *name, const QString &text, int id) {
        r = new QRadioButton(text, map);
        r->setObjectName(QLatin1String(name));
        mapGroup_->addButton(r, id);
        mapLayout->addWidget(r);
    };
    radio(mapckbox1, "mapckbox1", QStringLiteral("51地图"), 0);
    radio(mapckbox2, "mapckbox2", QStringLiteral("谷歌地图"), 1);
    radio(mapckbox3, "mapckbox3", QStringLiteral("MapInfo地图"), 2);
    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(new QLabel(QStringLiteral("地图文件："), map));
    mapfile = new QLineEdit(map);
    mapfile->setObjectName(QStringLiteral("mapfile"));
    fileRow->addWidget(mapfile, 1);
    mapfileButton = new QPushButton(QStringLiteral("..."), map);
    fileRow->addWidget(mapfileButton);
    mapLayout->addLayout(fileRow);
    mapLayout->addStretch();
    connect(mapfileButton, &QPushButton::clicked, this, [this] {
        const QString f = svc::prompts().openFileName(this, QStringLiteral("打开"), mapfile->text(),
                                                      QStringLiteral("地图文件(*.gst)"));
        // An empty answer from the file prompt leaves the file box as it was.
        if (!f.isEmpty())
            mapfile->setText(f);
    });
    bsSkinNotebook1->addWidget(map);

    // Page 1: alarms.
    auto *alarm = new QWidget(bsSkinNotebook1);
    alarm->setObjectName(QStringLiteral("alarm"));
    auto *alarmLayout = new QVBoxLayout(alarm);
    bsSkinCheckRadioBox1 = new QCheckBox(QStringLiteral("默认开启声音提醒"), alarm);
    bsSkinCheckRadioBox1->setObjectName(QStringLiteral("bsSkinCheckRadioBox1"));
    alarmLayout->addWidget(bsSkinCheckRadioBox1);
    alarmLayout->addWidget(new QLabel(QStringLiteral("默认提醒警情："), alarm));
    chklst1 = new QListWidget(alarm);
    chklst1->setObjectName(QStringLiteral("chklst1"));
    // Two columns, filled top to bottom.
    chklst1->setFlow(QListView::TopToBottom);
    chklst1->setWrapping(true);
    chklst1->setResizeMode(QListView::Adjust);
    chklst1->setGridSize(QSize(200, 22));
    alarmLayout->addWidget(chklst1, 1);
    bsSkinNotebook1->addWidget(alarm);

    // Pages 2 and 3.
    auto *pic = new QWidget(bsSkinNotebook1);
    pic->setObjectName(QStringLiteral("pic"));
    bsSkinNotebook1->addWidget(pic);
    auto *oht = new QWidget(bsSkinNotebook1);
    oht->setObjectName(QStringLiteral("oht"));
    (new QVBoxLayout(oht))->addWidget(new QLabel(QStringLiteral("定制天气："), oht), 0, Qt::AlignTop);
    bsSkinNotebook1->addWidget(oht);
    // The window opens on page 3, the weather page, until "地  图" or "警  情" is clicked.
    bsSkinNotebook1->setCurrentIndex(3);
    // Only a click on an item turns the page (the list's first focus would
    // otherwise pick its first item).
    connect(bsSkinCategoryButtons1, &QListWidget::itemClicked, bsSkinNotebook1, [this](QListWidgetItem *item) {
        const int row = bsSkinCategoryButtons1->row(item);
        if (row == 0 || row == 1)
            bsSkinNotebook1->setCurrentIndex(row);
    });

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto button = [&](QPushButton *&b, const char *name, const QString &text) {
        b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        buttons->addWidget(b);
    };
    button(bsSkinButton2, "bsSkinButton2", QStringLiteral("应用"));
    button(bsSkinButton3, "bsSkinButton3", QStringLiteral("确定"));
    button(bsSkinXFormButton1, "bsSkinXFormButton1", QStringLiteral("取消"));
    outer->addLayout(buttons);
    connect(bsSkinButton2, &QPushButton::clicked, this, &Tfrmoptions::SaveAlarmOptions);
    // "确定" is "应用" followed by closing, after which WA_DeleteOnClose frees the window.
    connect(bsSkinButton3, &QPushButton::clicked, this, [this] {
        SaveAlarmOptions();
        close();
    });
    connect(bsSkinXFormButton1, &QPushButton::clicked, this, &QWidget::close);
    // Esc closes the window like "取消", without saving.
    records::CloseOnEscape(this);
}

void Tfrmoptions::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, as when a minimised window is restored.
    // Only a show made by the program reloads, so typed changes survive a restore.
    if (!event->spontaneous())
        LoadAlarmOptions();
}

void Tfrmoptions::LoadAlarmOptions()
{
    chklst1->clear();
    // Both save buttons stay off until fillAlarmList runs, even on a reload after an earlier fill,
    // so no save writes a half-built list.
    bsSkinButton2->setEnabled(false);
    bsSkinButton3->setEnabled(false);

    bsSkinCheckRadioBox1->setChecked(ReadConfig(QStringLiteral("alarmreplay"), QStringLiteral("1")) == QLatin1String("1"));
    storedMapKind_ = ReadConfig(QStringLiteral("maptype"), QStringLiteral("0"));
    const QString kind = storedMapKind_.trimmed();
    // An exclusive group does not let its checked button be unchecked, so exclusivity is off while
    // every box is cleared.
    mapGroup_->setExclusive(false);
    for (QAbstractButton *b : mapGroup_->buttons())
        b->setChecked(false);
    mapGroup_->setExclusive(true);
    // Stored "1" ticks 谷歌地图 and "2" ticks MapInfo地图. "3" and "4" tick none, and anything else,
    // including an empty or unknown value, ticks 51地图.
    if (kind == QLatin1String("1"))
        mapckbox2->setChecked(true);
    else if (kind == QLatin1String("2"))
        mapckbox3->setChecked(true);
    else if (kind != QLatin1String("3") && kind != QLatin1String("4"))
        mapckbox1->setChecked(true);
    // Kinds 3 and 4 (chosen in the map menu) are not offered here: no box is
    // ticked, and a save keeps the stored kind unless one is chosen.
    mapfile->setText(ReadConfig(QStringLiteral("MapFilename")));

    // Each load numbers its request, so a reply for an older load, arriving after the window was
    // shown again, is dropped instead of overwriting the newer list.
    const int generation = ++loadGeneration_;
    records::LoadText(this, records::QueryUrl(query::Q013, {}), [this, generation](const HttpResult &r) {
        // Without the server's names the list falls back to the stored ones.
        if (generation == loadGeneration_)
            fillAlarmList(r.ok ? r.body : QString());
    });
}

void Tfrmoptions::fillAlarmList(const QString &serverText)
{
    chklst1->clear();
    const QString stored = ReadConfig(QStringLiteral("alarmtype"), QStringLiteral("超速报警,手动报警,断电报警,驶入报警,驶出报警,盗警,GPS天线短路报警,GPS天线开路报警"));
    // The stored text is kept so that a save made without the server's names can keep the types
    // this list cannot show.
    storedAlarmTypes_ = stored;
    alarmNamesLoaded_ = false;
    // The names count as loaded only when the server gave a non-blank line; a failed request or an
    // empty reply leaves this false.
    for (const QString &l : TextLines(serverText))
        alarmNamesLoaded_ = alarmNamesLoaded_ || !l.trimmed().isEmpty();
    for (const QString &line : options::AlarmLines(serverText, ReadConfig(QStringLiteral("alarmstatus")))) {
        auto *item = new QListWidgetItem(line, chklst1);
        // Without the user-checkable flag the items would show no tick box and the operator could
        // not change them.
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(options::IsTicked(stored, line) ? Qt::Checked : Qt::Unchecked);
    }
    bsSkinButton2->setEnabled(true);
    bsSkinButton3->setEnabled(true);
    emit loaded();
}

void Tfrmoptions::SaveAlarmOptions()
{
    QStringList ticked;
    for (int i = 0; i < chklst1->count(); ++i)
        if (chklst1->item(i)->checkState() == Qt::Checked)
            ticked << chklst1->item(i)->text();
    // Without the server's names, a stored type missing from the fallback list would be dropped by
    // the save; UnlistedTypes appends such types after the ticked lines.
    if (!alarmNamesLoaded_) {
        QStringList lines;
        for (int i = 0; i < chklst1->count(); ++i)
            lines << chklst1->item(i)->text();
        ticked += options::UnlistedTypes(storedAlarmTypes_, lines);
    }
    const QString types = options::AlarmTypeText(ticked);
    WriteConfig(QStringLiteral("alarmtype"), types);
    // The host hooks are optional; the config is written whether or not they are set.
    if (records::host().setAlarmTypes)
        records::host().setAlarmTypes(types);

    // checkedId is -1 when no box is ticked, as after loading kind 3 or 4, so the stored text is
    // written back unchanged.
    const int kind = mapGroup_->checkedId();
    WriteConfig(QStringLiteral("maptype"), kind >= 0 ? QString::number(kind) : storedMapKind_);
    WriteConfig(QStringLiteral("MapFilename"), mapfile->text());
    const bool sound = bsSkinCheckRadioBox1->isChecked();
    WriteConfig(QStringLiteral("alarmreplay"), sound ? QStringLiteral("1") : QStringLiteral("0"));
    if (records::host().setPlayAlarmSound)
        records::host().setPlayAlarmSound(sound);
}
