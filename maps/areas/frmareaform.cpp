/*
 * A geofence editor, a table of a route's turning points, and a dialog for one route segment,
 * linked through the shared pointers frmarea, frmareaForm and frmptspeed. TfrmareaForm checks its
 * fields with areas::CheckAreaValues, builds an areas::TAreaValues, and posts it with
 * areas::PostUpdate; saving_ keeps a second post from starting while one is pending. A successful
 * save shows frmarea again and reloads it. Tfrmptspeed shows one row per route point, changes a
 * row's item through a modal Tfrmpline, and writes all items back into frmareaForm->GdSpeed, which
 * the next save sends. TOptionalDateTimeEdit lets the validity period have a date or time that is
 * not set.
 */
#include "maps/areas/frmareaform.h"

#include "common/http.h"
#include "common/services.h"
#include "maps/areas/areahost.h"
#include "widgets/captionroom.h"
#include "widgets/dialogonce.h"
#include "maps/areas/areatext.h"
#include "maps/areas/frmarea.h"
#include "maps/frmmap.h"
#include "maps/maproute.h"
#include "widgets/windowplace.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QTableWidget>

namespace {

// Title of the success and no-address messages. Validation problems go out through plainMessage,
// which has no title.
const QString Hint = QStringLiteral("提示");

void plainMessage(QWidget *parent, const QString &text)
{
    svc::prompts().message(parent, QString(), text, svc::Buttons::Ok, svc::Icon::None);
}

// Centres within the available area of the widget's own screen. For example, with an available
// centre of (960,520) and a 480x360 widget whose rect centre is (239,179), the widget moves to
// (721,341). Nothing moves when the widget has no screen.
void centreOnScreen(QWidget *w)
{
    if (QScreen *s = w->screen())
        w->move(s->availableGeometry().center() - w->rect().center());
}

} // namespace

// ---- optional date and time boxes ----

TOptionalDateTimeEdit::TOptionalDateTimeEdit(Kind kind, QWidget *parent) : QWidget(parent), kind_(kind)
{
    // Zero margins keep the tick box and the editor lined up with the plain line edits in the same
    // form.
    auto *lay = new QHBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    check = new QCheckBox(this);
    check->setToolTip(QStringLiteral("不勾选则不设置"));
    if (kind == Date) {
        // A date box starts at today and a time box at 00:00. Neither value counts until the box
        // is ticked.
        auto *d = new QDateEdit(QDate::currentDate(), this);
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        d->setCalendarPopup(true);
        edit = d;
    } else {
        auto *t = new QTimeEdit(QTime(0, 0), this);
        t->setDisplayFormat(QStringLiteral("HH:mm:ss"));
        edit = t;
    }
    lay->addWidget(check);
    lay->addWidget(edit, 1);
    connect(check, &QCheckBox::toggled, edit, &QWidget::setEnabled);
    // The tick box starts unticked, so the editor has to start disabled to match; the toggled
    // connection only handles later changes.
    edit->setEnabled(false);
}

bool TOptionalDateTimeEdit::isEmpty() const { return !check->isChecked(); }
void TOptionalDateTimeEdit::clear() { check->setChecked(false); }
// Callers see "not set" as a null value: an unticked box returns null, and so does asking a time
// box for a date, or a date box for a time.
QDate TOptionalDateTimeEdit::date() const { return kind_ == Date && !isEmpty() ? edit->date() : QDate(); }
QTime TOptionalDateTimeEdit::time() const { return kind_ == Time && !isEmpty() ? edit->time() : QTime(); }

void TOptionalDateTimeEdit::setDate(const QDate &d)
{
    if (kind_ != Date)
        return;
    // An invalid date only unticks the box and leaves the editor's old value there. If it is
    // ticked again later, that old value shows once more.
    check->setChecked(d.isValid());
    if (d.isValid())
        edit->setDate(d);
}

void TOptionalDateTimeEdit::setTime(const QTime &t)
{
    if (kind_ != Time)
        return;
    check->setChecked(t.isValid());
    if (t.isValid())
        edit->setTime(t);
}

// ---- the editor ----

TfrmareaForm::TfrmareaForm(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmareaForm"));
    setWindowTitle(QStringLiteral("区域编辑"));
    PlaceOnFirstShow(this, TPlace::OverOwner);

    auto *lay = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    auto line = [this](const char *name, const QString &text = {}) {
        auto *e = new QLineEdit(text, this);
        e->setObjectName(QLatin1String(name));
        return e;
    };
    Edit1 = line("Edit1");
    // The speed and the duration start as "0" and not as empty text.
    Edit2 = line("Edit2", QStringLiteral("0"));
    Edit3 = line("Edit3", QStringLiteral("0"));
    Edit4 = line("Edit4");
    form->addRow(QStringLiteral("区域名称："), Edit1);
    form->addRow(QStringLiteral("限速(千米)："), Edit2);
    form->addRow(QStringLiteral("超速持续时间(秒)："), Edit3);
    lay->addLayout(form);

    auto *period = new QGroupBox(QStringLiteral("有效时间段(不设置日期则为每天时间段)"), this);
    auto *pl = new QFormLayout(period);
    auto optional = [period](const char *name, TOptionalDateTimeEdit::Kind kind) {
        auto *e = new TOptionalDateTimeEdit(kind, period);
        e->setObjectName(QLatin1String(name));
        return e;
    };
    cxDateEdit1 = optional("cxDateEdit1", TOptionalDateTimeEdit::Date);
    cxTimeEdit1 = optional("cxTimeEdit1", TOptionalDateTimeEdit::Time);
    cxDateEdit2 = optional("cxDateEdit2", TOptionalDateTimeEdit::Date);
    cxTimeEdit2 = optional("cxTimeEdit2", TOptionalDateTimeEdit::Time);
    auto *start = new QHBoxLayout;
    start->addWidget(cxDateEdit1);
    start->addWidget(cxTimeEdit1);
    auto *end = new QHBoxLayout;
    end->addWidget(cxDateEdit2);
    end->addWidget(cxTimeEdit2);
    pl->addRow(QStringLiteral("开始时间："), start);
    pl->addRow(QStringLiteral("结束时间："), end);
    lay->addWidget(period);

    auto *alarms = new QGroupBox(QStringLiteral("报警开关"), this);
    auto *al = new QGridLayout(alarms);
    const char *captions[6] = {"根据时间", "限速", "进区域报给驾驶员", "进区域报给平台", "出区域报给驾驶员", "出区域报给平台"};
    for (int i = 0; i < 6; ++i) {
        RadioButton[i] = new QCheckBox(QString::fromUtf8(captions[i]), alarms);
        RadioButton[i]->setObjectName(QStringLiteral("RadioButton%1").arg(i + 1));
        // Lays the six switches out two per row, in the same order as their bits; for example, i =
        // 3 goes to row 1, column 1.
        al->addWidget(RadioButton[i], i / 2, i % 2);
    }
    lay->addWidget(alarms);

    auto *remark = new QFormLayout;
    remark->addRow(QStringLiteral("备注："), Edit4);
    lay->addLayout(remark);

    auto button = [this](const char *name, const QString &caption, void (TfrmareaForm::*slot)()) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        connect(b, &QPushButton::clicked, this, slot);
        return b;
    };
    Button3 = button("Button3", QStringLiteral("显示区域到地图"), &TfrmareaForm::Button3Click);
    Button4 = button("Button4", QStringLiteral("线路围栏请设置拐点速度"), &TfrmareaForm::Button4Click);
    Button1 = button("Button1", QStringLiteral("保存"), &TfrmareaForm::Button1Click);
    Button2 = button("Button2", QStringLiteral("取消"), &TfrmareaForm::Button2Click);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(Button3);
    buttons->addWidget(Button4);
    buttons->addStretch(1);
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    lay->addLayout(buttons);
}

// Switch i sets bit 1<<i, so ticking "根据时间" (i = 0) and "进区域报给平台" (i = 3) gives 1 + 8 = 9.
int TfrmareaForm::AlarmSwitches() const
{
    int bits = 0;
    for (int i = 0; i < 6; ++i)
        if (RadioButton[i]->isChecked())
            bits |= 1 << i;
    return bits;
}

// The inverse of AlarmSwitches: bit i ticks switch i, and bits above 32 are ignored.
void TfrmareaForm::SetAlarmSwitches(int bits)
{
    for (int i = 0; i < 6; ++i)
        RadioButton[i]->setChecked(bits & (1 << i));
}

void TfrmareaForm::Button1Click()
{
    // A pending save makes further clicks do nothing, so a second request cannot overlap the
    // first.
    if (saving_)
        return;
    // RadioButton[1] is the "限速" switch, passed here on its own beside the full bit sum. Any
    // non-empty text returned is a problem to show, and nothing is posted.
    const QString problem = areas::CheckAreaValues(Edit1->text(), RadioButton[1]->isChecked(), Edit2->text(),
                                                   Edit3->text(), AlarmSwitches(), cxDateEdit1->date(),
                                                   cxDateEdit2->date());
    if (!problem.isEmpty()) {
        plainMessage(this, problem);
        return;
    }
    // AreaId, AreaType and Points come from whoever filled the editor. GdSpeed comes from the
    // route table's BitBtn1Click.
    areas::TAreaValues v;
    v.AreaId = AreaId;
    v.Name = Edit1->text().trimmed();
    v.AreaType = AreaType;
    v.Points = Points;
    v.Speed = Edit2->text().trimmed();
    v.SpeedTime = Edit3->text().trimmed();
    // An unticked box gives a null date or time, and ValidityText gets it in that form.
    v.StartTime = areas::ValidityText(cxDateEdit1->date(), cxTimeEdit1->time());
    v.EndTime = areas::ValidityText(cxDateEdit2->date(), cxTimeEdit2->time());
    v.Remark = Edit4->text().trimmed();
    v.AlarmType = AlarmSwitches();
    v.GdSpeed = GdSpeed.trimmed();

    saving_ = true;
    Button1->setEnabled(false);
    // Handed to PostUpdate together with the reply handler. It resets saving_ and the button just
    // as the handler does.
    const auto stopWaiting = [this] {
        saving_ = false;
        Button1->setEnabled(true);
    };
    const QString record = QStringLiteral("围栏“%1”").arg(v.Name);
    const bool sent = areas::PostUpdate(areas::AreaSaveEnvelope(v), this, record, [this](const HttpResult &r) {
        saving_ = false;
        Button1->setEnabled(true);
        // A refused save leaves everything as typed; the server says why.
        QString fid;
        // TellUpdateResult fills fid. The id is taken even when the save is refused, so the next
        // save of this editor sends the id the server gave.
        const bool saved = areas::TellUpdateResult(this, r, QStringLiteral("保存失败！"), &fid);
        bool okId = false;
        const int id = fid.trimmed().toInt(&okId);
        if (okId)
            AreaId = id;
        if (!saved) {
            Q_EMIT saveDone(false);
            return;
        }
        // storedAreasChanged is an optional callable and is only called when it is set.
        if (areas::Host().storedAreasChanged)
            areas::Host().storedAreasChanged();
        svc::prompts().message(this, Hint, QStringLiteral("信息保存成功！"), svc::Buttons::Ok, svc::Icon::Question);
        // frmarea may not exist yet. When it does, it is shown and reloaded through its "下载围栏"
        // handler, so the saved geofence appears in the list.
        if (frmarea) {
            frmarea->show();
            frmarea->TBXItem2Click();
        }
        Q_EMIT saveDone(true);
    }, stopWaiting);
    // When PostUpdate reports it did not send, the waiting state is cleared here so that Save
    // works again.
    if (!sent) {
        saving_ = false;
        Button1->setEnabled(true);
        svc::prompts().message(this, Hint, QString::fromUtf8(areas::NoUpdateAddress), svc::Buttons::Ok,
                               svc::Icon::Question);
    }
}

void TfrmareaForm::Button2Click()
{
    close();
}

void TfrmareaForm::Button3Click()
{
    // Draws the editor's current type, points and id. Nothing happens when there is no map.
    if (Tfrmmap *map = areas::CurrentMap())
        map->ShowArea(AreaType, Points, AreaId);
}

void TfrmareaForm::Button4Click()
{
    // Only type 3 opens the route table; any other type returns at once.
    if (AreaType != 3)
        return;
    if (!frmptspeed)
        frmptspeed = new Tfrmptspeed;
    // Reloaded on every click, so the table follows the editor's current Points and GdSpeed even
    // when the window is reused.
    frmptspeed->LoadRoutePoints(Points, GdSpeed);
    frmptspeed->show();
    frmptspeed->raise();
}

void TfrmareaForm::closeEvent(QCloseEvent *event)
{
    // Hidden and kept; a shape drawn later for it opens it again.
    areas::ClearDrawPurpose(maproute::dpAreaEditor2);
    event->accept();
}

// ---- turning points of a route ----

Tfrmptspeed::Tfrmptspeed(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmptspeed"));
    setWindowTitle(QStringLiteral("线路拐点速度"));
    setAttribute(Qt::WA_DeleteOnClose);
    // The size is set before centreOnScreen runs at the end, so centring uses 480x360.
    resize(480, 360);
    PlaceOnFirstShow(this, TPlace::OverOwner);
    auto *lay = new QVBoxLayout(this);
    AdvStringGrid1 = new QTableWidget(this);
    AdvStringGrid1->setObjectName(QStringLiteral("AdvStringGrid1"));
    AdvStringGrid1->setColumnCount(3);
    AdvStringGrid1->setHorizontalHeaderLabels({QStringLiteral("序号"), QStringLiteral("属性"), QStringLiteral("值")});
    AdvStringGrid1->setColumnWidth(0, 64);
    AdvStringGrid1->setColumnWidth(1, 323);
    AdvStringGrid1->setColumnWidth(2, 64);
    AdvStringGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    AdvStringGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    // Cells cannot be typed into; a row changes only through the segment dialog in Button1Click.
    AdvStringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    AdvStringGrid1->verticalHeader()->setVisible(false);
    lay->addWidget(AdvStringGrid1, 1);
    Button1 = new QPushButton(QStringLiteral("设置路段属性"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    BitBtn1 = new QPushButton(QStringLiteral("确定"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(Button1);
    buttons->addStretch(1);
    buttons->addWidget(BitBtn1);
    lay->addLayout(buttons);
    connect(Button1, &QPushButton::clicked, this, &Tfrmptspeed::Button1Click);
    connect(BitBtn1, &QPushButton::clicked, this, &Tfrmptspeed::BitBtn1Click);
    centreOnScreen(this);
}

// Item i of gdSpeed goes with point i. When gdSpeed gives fewer items than there are points, the
// later rows get an empty item, shown through FormatSegmentText.
void Tfrmptspeed::LoadRoutePoints(const QString &points, const QString &gdSpeed)
{
    PointList = areas::SplitItems(points, QLatin1Char(';'));
    const QStringList items = areas::SplitItems(gdSpeed, QLatin1Char(';'));
    // clearContents keeps the header labels. The row count is then set again, so rows from an
    // earlier route do not stay.
    AdvStringGrid1->clearContents();
    AdvStringGrid1->setRowCount(int(PointList.size()));
    for (int i = 0; i < PointList.size(); ++i) {
        // An empty point leaves its row with no cells. BitBtn1Click then writes just ";" for that
        // row.
        if (PointList.at(i).isEmpty())
            continue;
        const QString item = i < items.size() ? items.at(i) : QString();
        AdvStringGrid1->setItem(i, 0, new QTableWidgetItem(QString::number(i + 1)));
        AdvStringGrid1->setItem(i, 1, new QTableWidgetItem(areas::FormatSegmentText(item)));
        AdvStringGrid1->setItem(i, 2, new QTableWidgetItem(item));
    }
}

// Nothing is selected, so there is no row to change.
void Tfrmptspeed::Button1Click()
{
    const int row = AdvStringGrid1->currentRow();
    if (row < 0)
        return;
    QTableWidgetItem *value = AdvStringGrid1->item(row, 2);
    const QString text = value ? value->text() : QString();
    // The segment dialog is loaded with the row's raw item from column 2. When no value comes
    // back, the row is left as it was.
    const std::optional<QString> segment = OpenDialogOnce<Tfrmpline>(
        this, [](Tfrmpline &d) { return d.SegmentItem(); }, [&text](Tfrmpline &d) { d.LoadSegmentText(text); });
    if (!segment)
        return;
    const QString &item = *segment;
    // Both columns are replaced, so the readable text in column 1 always matches the raw item in
    // column 2.
    AdvStringGrid1->setItem(row, 1, new QTableWidgetItem(areas::FormatSegmentText(item)));
    AdvStringGrid1->setItem(row, 2, new QTableWidgetItem(item));
}

// Every row adds its item and then ";", so a trailing ";" is always there. For example, rows "p"
// and "q" give "p;q;", and a row with no cell adds just ";".
void Tfrmptspeed::BitBtn1Click()
{
    QString text;
    for (int r = 0; r < AdvStringGrid1->rowCount(); ++r) {
        const QTableWidgetItem *value = AdvStringGrid1->item(r, 2);
        text += (value ? value->text() : QString()) + QLatin1Char(';');
    }
    // The text is written only when an editor exists. It reaches the server only with the editor's
    // next save.
    if (frmareaForm)
        frmareaForm->GdSpeed = text;
    close();
}

void Tfrmptspeed::closeEvent(QCloseEvent *event)
{
    // WA_DeleteOnClose also frees the window, so clearing the list here only matters while it is
    // still alive.
    PointList.clear();
    event->accept();
}

// ---- one segment ----

Tfrmpline::Tfrmpline(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmpline"));
    setWindowTitle(QStringLiteral("路段属性设置（路段为拐点到下一拐点）"));
    auto *lay = new QVBoxLayout(this);
    CheckBox1 = new QCheckBox(QStringLiteral("行驶时间"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox2 = new QCheckBox(QStringLiteral("限速"), this);
    CheckBox2->setObjectName(QStringLiteral("CheckBox2"));
    auto *checks = new QHBoxLayout;
    checks->addWidget(CheckBox1);
    checks->addWidget(CheckBox2);
    lay->addLayout(checks);
    auto *form = new QFormLayout;
    auto line = [this](const char *name) {
        auto *e = new QLineEdit(QStringLiteral("0"), this);
        e->setObjectName(QLatin1String(name));
        // Whole numbers only: a value is one field of the segment list.
        e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,9}")), e));
        return e;
    };
    Edit1 = line("Edit1");
    Edit2 = line("Edit2");
    // Edit1 and Edit2 are kept but hidden, and SegmentItem never reads them.
    Edit1->setVisible(false);   // point number and line width stay hidden
    Edit2->setVisible(false);
    Edit3 = line("Edit3");
    Edit4 = line("Edit4");
    Edit5 = line("Edit5");
    Edit6 = line("Edit6");
    form->addRow(QStringLiteral("行驶过长阀值(秒)："), Edit3);
    form->addRow(QStringLiteral("路段行驶不足阀值(秒)："), Edit4);
    form->addRow(QStringLiteral("路段最高速度(秒)："), Edit5);
    form->addRow(QStringLiteral("路段超速持续时间(秒)："), Edit6);
    lay->addLayout(form);
    BitBtn1 = new QPushButton(QStringLiteral("确定"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setDefault(true);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BitBtn1);
    lay->addLayout(buttons);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    KeepCaptionWhole(this, lay);
    // The size is fixed only after KeepCaptionWhole has adjusted the layout, so sizeHint takes the
    // caption into account.
    setFixedSize(sizeHint());
    centreOnScreen(this);
}

void Tfrmpline::LoadSegmentText(const QString &item)
{
    const QStringList v = areas::SplitItems(item, QLatin1Char(','));
    // With fewer than five fields, nothing is loaded; the boxes stay unticked and the edits keep
    // "0".
    if (v.size() < 5)
        return;
    const QString &flag = v.at(0);
    // The first field picks the ticks: "1" ticks only 行驶时间, "2" ticks only 限速, "3" ticks both, and
    // anything else ticks neither. For example, "3,600,60,80,10" ticks both boxes and puts 600,
    // 60, 80 and 10 into Edit3 to Edit6.
    CheckBox1->setChecked(flag == QLatin1String("1") || flag == QLatin1String("3"));
    CheckBox2->setChecked(flag == QLatin1String("2") || flag == QLatin1String("3"));
    Edit3->setText(v.at(1));
    Edit4->setText(v.at(2));
    Edit5->setText(v.at(3));
    Edit6->setText(v.at(4));
}

QString Tfrmpline::SegmentItem() const
{
    // Builds the item from both ticks and the four visible values, in the same field order that
    // LoadSegmentText reads.
    return areas::SegmentItem(CheckBox1->isChecked(), CheckBox2->isChecked(),
                              {Edit3->text(), Edit4->text(), Edit5->text(), Edit6->text()});
}
