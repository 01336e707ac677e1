/*
 * Lists vehicle alarm rows and sends release and dispatch commands for them, either docked in a
 * host widget or as its own top-most window. TAlarmListModel owns each row as an Entry that holds
 * an RGps record and a tick state. Tfrmalarminfo appends rows through AddAlarmRow, AddStatusRow
 * and AddOilAlarmRow, and AlarmRowIndex maps terminal id plus alarm text to a row so repeated
 * reports can merge. Sending, sound choice, alarm types, map display and rights all go through
 * TAlarmHost callbacks; each may be empty and is checked before it is called. A release is
 * recorded by setting CameraCount to 1 on every row of the terminal.
 */
#include "monitor/frmalarminfo.h"

#include "common/commandrights.h"
#include "common/des.h"
#include "common/gbk.h"
#include "common/services.h"
#include "connection/servertext.h"
#include "widgets/csvexport.h"
#include "widgets/timecolumns.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLayout>
#include <QMenu>
#include <QSaveFile>
#include <QScreen>
#include <QSet>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

// closeEvent clears it before the window is freed, and QPointer also becomes null once the widget
// is destroyed.
QPointer<Tfrmalarminfo> frmalarminfo;

namespace {

const QString &releasedSuffix()
{
    static const QString s = QStringLiteral("_已解除");
    return s;
}

// Any alarm text containing this mark counts in AddAlarmRow, whatever alarm types the host lists.
const QString &areaMark()
{
    static const QString s = QStringLiteral("区域：");
    return s;
}

enum class SortKey { None, Text, Integer };

// Number, speed and address columns have no key, and SortBy leaves the rows as they are for them.
SortKey sortKeyOf(int column)
{
    switch (column) {
    case TAlarmListModel::ColPlate:
    case TAlarmListModel::ColTime:
    case TAlarmListModel::ColAlarm:
    case TAlarmListModel::ColPhone:
    case TAlarmListModel::ColCompany:
        return SortKey::Text;
    case TAlarmListModel::ColCount:
        return SortKey::Integer;
    default:
        return SortKey::None;
    }
}

} // namespace

// ---- TAlarmListModel ----

TAlarmListModel::TAlarmListModel(QObject *parent) : ReorderableModel(parent) {}
TAlarmListModel::~TAlarmListModel() = default;

QModelIndex TAlarmListModel::index(int row, int column, const QModelIndex &parent) const
{
    // The list is flat: any valid parent, or a row or column out of range, gives an invalid index.
    if (parent.isValid() || row < 0 || row >= rowCount() || column < 0 || column >= ColumnCount)
        return {};
    return createIndex(row, column);
}

QModelIndex TAlarmListModel::parent(const QModelIndex &) const { return {}; }

int TAlarmListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

int TAlarmListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString TAlarmListModel::caption(int column)
{
    // The order must follow the Col constants. Both address columns carry the same caption, and
    // the hidden one still appears in the CSV export.
    static const char16_t *const captions[ColumnCount] = {u"序号", u"车牌", u"更新时间", u"警情", u"次数",
                                                          u"随车电话", u"速度", u"位置", u"单位", u"位置"};
    return column >= 0 && column < ColumnCount ? QString::fromUtf16(captions[column]) : QString();
}

QString TAlarmListModel::cellText(int row, int column) const
{
    const RGps *r = Row(row);
    if (!r)
        return {};
    switch (column) {
    // The number is the row's current position, so it follows every sort and removal.
    case ColNo: return QString::number(row + 1);
    case ColPlate: return r->PlateNo;
    case ColTime: return r->GpsTime;
    // The released mark is added only for display and export. Sorting uses the bare alarm text.
    case ColAlarm: return IsReleased(*r) ? r->AlarmText + releasedSuffix() : r->AlarmText;
    case ColCount: return QString::number(r->AlarmCount);
    case ColPhone: return r->VehiclePhone;
    case ColSpeed: return QString::asprintf("%.2f", r->Speed);
    case ColAddressHidden:
    case ColAddress: return r->Address;
    case ColCompany: return r->CompanyName;
    default: return {};
    }
}

QVariant TAlarmListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    if (role == Qt::DisplayRole)
        return cellText(index.row(), index.column());
    // Tick state lives in the Entry, beside the record, and only the number column shows it.
    if (role == Qt::CheckStateRole && index.column() == ColNo)
        return int(rows_[size_t(index.row())]->tick);
    if (role == Qt::TextAlignmentRole && index.column() == ColTime)
        return int(Qt::AlignCenter);
    return {};
}

bool TAlarmListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.row() >= rowCount() || role != Qt::CheckStateRole || index.column() != ColNo)
        return false;
    // Only the check state of the number column can be set. The view's NoEditTriggers keeps every
    // other cell read-only.
    rows_[size_t(index.row())]->tick = static_cast<Qt::CheckState>(value.toInt());
    Q_EMIT dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

QVariant TAlarmListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole)
        return caption(section);
    if (role == Qt::ToolTipRole && section == ColNo)
        return QStringLiteral("绿行、红停、黄报警、灰离线");
    if (role == Qt::TextAlignmentRole && section == ColTime)
        return int(Qt::AlignCenter);
    return {};
}

Qt::ItemFlags TAlarmListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (index.column() == ColNo)
        f |= Qt::ItemIsUserCheckable; // one click ticks, the next unticks
    return f;
}

RGps *TAlarmListModel::AppendRow()
{
    const int n = rowCount();
    beginInsertRows({}, n, n);
    rows_.push_back(std::make_unique<Entry>());
    endInsertRows();
    // Rows are held through unique_ptr, so the returned record keeps its address while other rows
    // are added, sorted or removed. The pointer dies only with its own row or with Clear.
    return &rows_.back()->rec;
}

RGps *TAlarmListModel::Row(int row) const
{
    return row >= 0 && row < rowCount() ? &rows_[size_t(row)]->rec : nullptr;
}

int TAlarmListModel::RowOf(const RGps *rec) const
{
    // Rows are compared by address. The result is -1 once the row has been removed, which is how
    // AddAlarmRow recognises a stale AlarmRowIndex entry.
    for (size_t i = 0; i < rows_.size(); ++i)
        if (&rows_[i]->rec == rec)
            return int(i);
    return -1;
}

void TAlarmListModel::RowChanged(const RGps *rec)
{
    const int r = RowOf(rec);
    if (r >= 0)
        Q_EMIT dataChanged(index(r, 0), index(r, ColumnCount - 1));
}

void TAlarmListModel::AllRowsChanged()
{
    // A single signal covers every cell, and an empty model emits nothing.
    if (!rows_.empty())
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
}

void TAlarmListModel::Clear()
{
    beginResetModel();
    rows_.clear();
    endResetModel();
}

QList<const RGps *> TAlarmListModel::RemoveTerminalRows(const QString &terminalId)
{
    QList<const RGps *> removed;
    // Walking backwards keeps the indices still to be visited valid after each erase. The returned
    // pointers refer to freed entries: they may only be compared, never dereferenced.
    for (int r = rowCount() - 1; r >= 0; --r) {
        if (rows_[size_t(r)]->rec.TerminalId != terminalId)
            continue;
        beginRemoveRows({}, r, r);
        removed.append(&rows_[size_t(r)]->rec);
        rows_.erase(rows_.begin() + r);
        endRemoveRows();
    }
    return removed;
}

Qt::CheckState TAlarmListModel::Tick(int row) const
{
    return row >= 0 && row < rowCount() ? rows_[size_t(row)]->tick : Qt::Unchecked;
}

void TAlarmListModel::SetAllTicks(Qt::CheckState state)
{
    for (auto &e : rows_)
        e->tick = state;
    // A single dataChanged covers the whole number column, not one signal per row.
    if (!rows_.empty())
        Q_EMIT dataChanged(index(0, ColNo), index(rowCount() - 1, ColNo), {Qt::CheckStateRole});
}

void TAlarmListModel::SortBy(int column, Qt::SortOrder order)
{
    const SortKey key = sortKeyOf(column);
    if (key == SortKey::None)
        return;
    auto textOf = [column](const RGps &r) {
        switch (column) {
        case ColPlate: return r.PlateNo;
        case ColTime: return r.GpsTime;
        case ColAlarm: return r.AlarmText; // without the released mark
        case ColPhone: return r.VehiclePhone;
        case ColCompany: return r.CompanyName;
        default: return QString();
        }
    };
    if (key == SortKey::Integer) {
        // reorderRows takes a three-way result: negative, zero or positive.
        reorderRows(rows_, [](const Entry &a, const Entry &b) {
            return a.rec.AlarmCount < b.rec.AlarmCount ? -1 : (a.rec.AlarmCount > b.rec.AlarmCount ? 1 : 0);
        }, order);
        return;
    }
    // GBK bytes, ASCII letters folded; each row's key made once.
    TextSortKeys keys(qsizetype(rows_.size()));
    for (const auto &e : rows_)
        keys.add(textOf(e->rec));
    // The keys are added in the current row order, so the order they produce lines up with rows_.
    applyOrder(rows_, keys.order(order));
}

// ---- Tfrmalarminfo ----

Tfrmalarminfo::Tfrmalarminfo(const TAlarmHost &host, QWidget *dockParent)
    : QWidget(dockParent), host_(host), docked_(dockParent != nullptr)
{
    setObjectName(QStringLiteral("frmalarminfo"));
    setWindowTitle(QStringLiteral("报警信息"));
    // Closing frees the window. A later alarm needs a new one, so callers must go through
    // frmalarminfo and not keep the raw pointer.
    setAttribute(Qt::WA_DeleteOnClose);
    AlarmSoundFile = svc::appDir() + QStringLiteral("sound/alarm.wav");
    OnlineSoundFile = svc::appDir() + QStringLiteral("sound/online.wav");
    buildUi();
    // This must come after buildUi, because the rights are applied by finding the actions through
    // their object names.
    UpdateCommandRights();
    if (docked_) {
        setWindowFlags(Qt::Widget);
        // Docked, the window becomes a plain child widget, and it is added to the parent's layout
        // only when the parent has one.
        if (QLayout *l = dockParent->layout())
            l->addWidget(this);
    } else {
        // Its own task-bar button, no owner, above all windows.
        setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint);
        resize(761, 328);
        if (const QScreen *s = QGuiApplication::primaryScreen()) {
            // The default size is centred on the primary screen's available area, which excludes
            // the task bar.
            QRect r(QPoint(), size());
            r.moveCenter(s->availableGeometry().center());
            move(r.topLeft());
        }
    }
}

Tfrmalarminfo::~Tfrmalarminfo() = default;

void Tfrmalarminfo::buildUi()
{
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);

    toolBar = new QToolBar(this);
    toolBar->setObjectName(QStringLiteral("toolBar"));
    chkSelectAll = new QCheckBox(QStringLiteral("全选"), toolBar);
    chkSelectAll->setObjectName(QStringLiteral("chkSelectAll"));
    toolBar->addWidget(chkSelectAll);
    // Every action is parented to the window, which lets UpdateCommandRights find it with
    // findChild. `shown` only sets the starting visibility.
    auto addAction = [this](const char *name, const QString &text, auto slot, bool shown = true) {
        auto *a = new QAction(text, this);
        a->setObjectName(QLatin1String(name));
        a->setVisible(shown);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    // The preview action stays hidden and has no slot.
    QAction *preview = new QAction(QStringLiteral("打印预览"), this);
    preview->setObjectName(QStringLiteral("sptbxtmPreview"));
    preview->setVisible(false);
    toolBar->addAction(preview);
    toolBar->addAction(addAction("openmap6", QStringLiteral("导出"), &Tfrmalarminfo::openmap6Click));
    toolBar->addAction(addAction("sptbxtmStopSound", QStringLiteral("停止声音"), &Tfrmalarminfo::StopSoundClick));
    toolBar->addAction(addAction("sptbxtm32", QStringLiteral("全部解除"), &Tfrmalarminfo::sptbxtm32Click));
    toolBar->addAction(addAction("sptbxtm33", QStringLiteral("单车解除"), &Tfrmalarminfo::sptbxtm33Click));
    toolBar->addAction(addAction("sptbxtmClearAll", QStringLiteral("全部清除"), &Tfrmalarminfo::ClearAllClick));
    toolBar->addAction(addAction("SpTBXItem1", QStringLiteral("语音调度"), &Tfrmalarminfo::SpTBXItem1Click));
    lay->addWidget(toolBar);
    connect(chkSelectAll, &QCheckBox::clicked, this, &Tfrmalarminfo::SelectAllClick);

    tbpmn1 = new QMenu(this);
    tbpmn1->setObjectName(QStringLiteral("tbpmn1"));
    // N1 and N4 start hidden, and UpdateCommandRights never shows them.
    tbpmn1->addAction(addAction("N1", QStringLiteral("解除选择车辆"), &Tfrmalarminfo::sptbxtm33Click, false));
    tbpmn1->addAction(addAction("N2", QStringLiteral("解除全部车辆"), &Tfrmalarminfo::sptbxtm32Click));
    tbpmn1->addAction(addAction("N3", QStringLiteral("单车解除"), &Tfrmalarminfo::sptbxtm33Click));
    tbpmn1->addAction(addAction("N4", QStringLiteral("清楚全部"), &Tfrmalarminfo::ClearAllClick, false));
    tbpmn1->addAction(addAction("N5", QStringLiteral("车辆属性"), &Tfrmalarminfo::CarInfoClick));

    model_ = new TAlarmListModel(this);
    gpsalarmlistview = new QTreeView(this);
    gpsalarmlistview->setObjectName(QStringLiteral("gpsalarmlistview"));
    gpsalarmlistview->setRootIsDecorated(false);
    gpsalarmlistview->setUniformRowHeights(true);
    gpsalarmlistview->setAllColumnsShowFocus(true);
    gpsalarmlistview->setSelectionBehavior(QAbstractItemView::SelectRows);
    gpsalarmlistview->setSelectionMode(QAbstractItemView::SingleSelection);
    gpsalarmlistview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gpsalarmlistview->setStyleSheet(QStringLiteral("QTreeView::item { height: 20px; border-right: 1px solid palette(mid);"
                                                   " border-bottom: 1px solid palette(mid); }"
                                                   // A styled item draws no highlight of its own: the
                                                   // focused row would show white on white.
                                                   "QTreeView::item:selected { background: palette(highlight);"
                                                   " color: palette(highlighted-text); }"));
    gpsalarmlistview->setContextMenuPolicy(Qt::CustomContextMenu);
    gpsalarmlistview->setModel(model_);
    QHeaderView *h = gpsalarmlistview->header();
    h->setSectionsClickable(true);
    h->setSectionsMovable(true);
    h->setStretchLastSection(false);
    // The widths follow the Col order, and the timecols calls below replace four of them with
    // widths fitted to sample text.
    const int widths[TAlarmListModel::ColumnCount] = {60, 80, 120, 120, 50, 60, 60, 300, 100, 300};
    for (int c = 0; c < TAlarmListModel::ColumnCount; ++c)
        h->resizeSection(c, widths[c]);
    timecols::Fit(gpsalarmlistview, TAlarmListModel::ColTime);
    timecols::FitText(gpsalarmlistview, TAlarmListModel::ColPlate, timecols::PlateSample());
    timecols::FitText(gpsalarmlistview, TAlarmListModel::ColPhone, timecols::PhoneSample());
    timecols::FitText(gpsalarmlistview, TAlarmListModel::ColCompany, timecols::CompanySample());
    h->setSectionResizeMode(TAlarmListModel::ColNo, QHeaderView::Fixed);
    // The company column moves to visual place 2, right after number and plate. This happens
    // before sectionMoved is connected, so keepFixedColumns does not run for it.
    h->moveSection(h->visualIndex(TAlarmListModel::ColCompany), 2);
    h->setSectionHidden(TAlarmListModel::ColAddressHidden, true);
    connect(h, &QHeaderView::sectionClicked, this, &Tfrmalarminfo::headerClicked);
    connect(h, &QHeaderView::sectionMoved, this, &Tfrmalarminfo::keepFixedColumns);
    lay->addWidget(gpsalarmlistview);

    // A right-click first makes the row under the cursor current, so the menu acts on that row. A
    // click on empty space leaves the current row unchanged.
    connect(gpsalarmlistview, &QWidget::customContextMenuRequested, this, [this](const QPoint &p) {
        const QModelIndex i = gpsalarmlistview->indexAt(p);
        if (i.isValid())
            gpsalarmlistview->setCurrentIndex(i);
        tbpmn1->popup(gpsalarmlistview->viewport()->mapToGlobal(p));
    });
    connect(gpsalarmlistview->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &cur) { requestAddress(model_->Row(cur.row())); });
    // A click on the row that is already current raises no currentRowChanged, so the address is
    // requested here instead. requestAddress still skips rows that already have an address.
    connect(gpsalarmlistview, &QAbstractItemView::clicked, this, [this](const QModelIndex &i) {
        if (i.row() == gpsalarmlistview->currentIndex().row())
            requestAddress(model_->Row(i.row()));
    });
    connect(gpsalarmlistview, &QAbstractItemView::doubleClicked, this, [this] {
        RGps *r = FocusedRow();
        if (r && host_.showOnMap)
            host_.showOnMap(*r);
    });
}

void Tfrmalarminfo::keepFixedColumns()
{
    // "序号" and "车牌" keep the first two places; a column dragged onto them
    // ends up right after them.
    if (pinning_)
        return;
    pinning_ = true;
    QHeaderView *h = gpsalarmlistview->header();
    // Place 0 is fixed before place 1. For example, dragging speed to place 0 gives speed, number,
    // plate. Number then moves to 0 and plate to 1, leaving speed at place 2.
    for (int place : {0, 1}) {
        const int logical = place == 0 ? TAlarmListModel::ColNo : TAlarmListModel::ColPlate;
        if (h->visualIndex(logical) != place)
            h->moveSection(h->visualIndex(logical), place);
    }
    pinning_ = false;
}

void Tfrmalarminfo::headerClicked(int section)
{
    // Clicks on the checkbox column never sort.
    if (section == TAlarmListModel::ColNo)
        return;
    sort_.click(section);
    gpsalarmlistview->header()->setSortIndicatorShown(true);
    gpsalarmlistview->header()->setSortIndicator(sort_.column, sort_.order);
    model_->SortBy(sort_.column, sort_.order);
}

void Tfrmalarminfo::closeEvent(QCloseEvent *event)
{
    // The window is freed once the close is complete; the next alarm makes
    // a new one.
    if (frmalarminfo == this)
        frmalarminfo = nullptr;
    QWidget::closeEvent(event);
}

RGps *Tfrmalarminfo::FocusedRow() const
{
    const QModelIndex i = gpsalarmlistview->currentIndex();
    // This uses the current index, not the selection, so it matches what the context menu and
    // double-click act on.
    return i.isValid() ? model_->Row(i.row()) : nullptr;
}

void Tfrmalarminfo::SetFocusedRow(const RGps *rec)
{
    const int r = model_->RowOf(rec);
    // A record no longer in the model clears the current index.
    gpsalarmlistview->setCurrentIndex(r >= 0 ? model_->index(r, 0) : QModelIndex());
}

void Tfrmalarminfo::requestAddress(RGps *row)
{
    if (row && row->Address.isEmpty() && host_.requestPositionText)
        host_.requestPositionText(row->TerminalId, *row);
}

void Tfrmalarminfo::fillFromRecord(RGps &row, const RGps &rec, const QString &alarmText)
{
    row.VehicleId = rec.VehicleId;
    row.PlateNo = rec.PlateNo;
    row.TerminalId = rec.TerminalId;
    row.GpsTime = rec.GpsTime;
    row.AlarmText = alarmText;
    row.VehiclePhone = rec.VehiclePhone;
    row.CompanyName = rec.CompanyName;
    row.Address = rec.Address;
    row.Speed = rec.Speed;
    row.Lon = rec.Lon;
    row.Lat = rec.Lat;
    row.LastUpdate = svc::now();
}

void Tfrmalarminfo::playSound(const QString &file)
{
    // With no callback, or when the callback says no, nothing plays. A missing file or any
    // extension other than avi, wav or mid is skipped silently as well.
    if (!host_.playSound || !host_.playSound())
        return;
    const QFileInfo fi(file);
    if (!fi.isFile())
        return;
    const QString ext = fi.suffix().toLower();
    if (ext != QLatin1String("avi") && ext != QLatin1String("wav") && ext != QLatin1String("mid"))
        return;
    svc::sound().play(file);
}

RGps *Tfrmalarminfo::AddAlarmRow(const RGps *rec)
{
    if (!rec)
        return nullptr;
    const QString types = host_.alarmTypes ? host_.alarmTypes() : QString();
    // The list is split again only when the host's comma text has changed. An empty text splits
    // into one empty entry, which the check below ignores, so only area alarms then count.
    if (AlarmTypeList.join(QLatin1Char(',')) != types)
        AlarmTypeList = types.split(QLatin1Char(','));
    const QString &text = rec->AlarmText;
    // Types match as substrings of the alarm text. With types "超速,疲劳", for instance, the text
    // "超速报警" counts.
    const bool counts = text.contains(areaMark())
                        || std::any_of(AlarmTypeList.cbegin(), AlarmTypeList.cend(),
                                       [&](const QString &t) { return !t.isEmpty() && text.contains(t); });
    if (!counts)
        return nullptr;

    RGps *row = nullptr;
    // Merging depends on the host setting and keys on terminal id plus alarm text. A live row is
    // reused. A key whose row is null or no longer in the model is dropped and a fresh row
    // appended. A new key is recorded with its fresh row.
    if (host_.mergeRows && host_.mergeRows()) {
        const QString key = rec->TerminalId + text;
        auto it = AlarmRowIndex.find(key);
        if (it != AlarmRowIndex.end() && it.value() && model_->RowOf(it.value()) >= 0) {
            row = it.value();
            // A new report of a released alarm is a live alarm again.
            row->CameraCount = 0;
        } else if (it != AlarmRowIndex.end()) {
            row = model_->AppendRow();
            AlarmRowIndex.erase(it);
        } else {
            row = model_->AppendRow();
            AlarmRowIndex.insert(key, row);
        }
    } else {
        row = model_->AppendRow();
    }
    fillFromRecord(*row, *rec, text);
    // Adding one, rather than setting the count, lets a merged row count every report that merged
    // into it.
    row->AlarmCount += 1;
    model_->RowChanged(row);
    playSound(AlarmSoundFile);
    return row;
}

RGps *Tfrmalarminfo::appendSingleRow(const RGps &rec, const QString &text)
{
    RGps *row = model_->AppendRow();
    fillFromRecord(*row, rec, text);
    // Status and oil rows never merge. Each starts with a count of 1 and plays the online sound,
    // not the alarm sound.
    row->AlarmCount = 1;
    model_->RowChanged(row);
    playSound(OnlineSoundFile);
    return row;
}

RGps *Tfrmalarminfo::AddStatusRow(const RGps *rec)
{
    if (!rec || rec->OnlineState.isEmpty())
        return nullptr;
    const QString types = host_.alarmTypes ? host_.alarmTypes() : QString();
    // The state is searched in the host's whole comma-joined type text, not entry by entry.
    if (!types.contains(rec->OnlineState))
        return nullptr;
    return appendSingleRow(*rec, rec->OnlineState);
}

RGps *Tfrmalarminfo::AddOilAlarmRow(const RGps *rec)
{
    if (!rec)
        return nullptr;
    // Oil alarms skip the type filter that AddAlarmRow applies.
    return appendSingleRow(*rec, rec->AlarmText);
}

bool Tfrmalarminfo::sendRelease(const RGps &row)
{
    if (!host_.sendCmd)
        return false;
    // Thanks to &&, the confirm line is sent only when the cancel line was written. Only the
    // cancel line trims the terminal id. The success message needs both lines.
    const bool ok = host_.sendCmd(QStringLiteral("CS_CANCELALARM ") + row.TerminalId.trimmed())
                    && host_.sendCmd(QStringLiteral("CS_CONFIRMALARM ") + row.TerminalId);
    if (ok && host_.addInfoMessage)
        host_.addInfoMessage(QStringLiteral("提示"),
                             QStringLiteral("车辆 ") + row.PlateNo + QStringLiteral(" 发送解除报警成功"));
    return ok;
}

void Tfrmalarminfo::markReleased(const QString &terminalId)
{
    // Every row of the terminal is marked released, including rows with other alarm texts.
    for (int j = 0; j < model_->rowCount(); ++j) {
        RGps *o = model_->Row(j);
        if (o->TerminalId == terminalId)
            o->CameraCount = 1;
    }
}

bool Tfrmalarminfo::mayRun(const QString &word)
{
    // A host without a rights callback permits every command.
    return cmdrights::Permitted(!host_.mayRun || host_.mayRun(word), this);
}

void Tfrmalarminfo::UpdateCommandRights()
{
    const auto allows = [this](const char *word) { return !host_.mayRun || host_.mayRun(QLatin1String(word)); };
    // All four release actions follow the CS_CANCELALARM right, and voice dispatch follows
    // CS_GPRSMSG.
    const bool release = allows("CS_CANCELALARM");
    for (const char *name : {"sptbxtm32", "sptbxtm33", "N2", "N3"})
        if (QAction *a = findChild<QAction *>(QLatin1String(name)))
            a->setVisible(release);
    if (QAction *a = findChild<QAction *>(QStringLiteral("SpTBXItem1")))
        a->setVisible(allows("CS_GPRSMSG"));
}

void Tfrmalarminfo::sptbxtm32Click()
{
    if (!mayRun(QStringLiteral("CS_CANCELALARM")))
        return;
    // Every terminal with an unreleased row gets its release lines once;
    // its rows become released only when the lines were written.
    QSet<QString> handled;
    for (int i = 0; i < model_->rowCount(); ++i) {
        const RGps *r = model_->Row(i);
        if (TAlarmListModel::IsReleased(*r) || handled.contains(r->TerminalId))
            continue;
        // The terminal is marked handled before sending, so a failed send is not retried for its
        // other rows in this pass.
        handled.insert(r->TerminalId);
        if (!sendRelease(*r))
            continue;
        markReleased(r->TerminalId);
    }
    // A single refresh at the end covers the released marks of every terminal.
    model_->AllRowsChanged();
}

void Tfrmalarminfo::sptbxtm33Click()
{
    RGps *r = FocusedRow();
    // The rights check runs last, so it is not reached when there is no row or the row is already
    // released.
    if (!r || TAlarmListModel::IsReleased(*r) || !mayRun(QStringLiteral("CS_CANCELALARM")))
        return;
    if (!sendRelease(*r))
        return;
    markReleased(r->TerminalId);
    model_->AllRowsChanged();
}

void Tfrmalarminfo::SpTBXItem1Click()
{
    if (!mayRun(QStringLiteral("CS_GPRSMSG")))
        return;
    QString text;
    if (!host_.askDispatchText || !host_.askDispatchText(text) || text.isEmpty())
        return;
    // The terminal takes at most 255 GBK bytes, cut between characters.
    text = gbk::truncateToBytes(text, 255);
    QString error;
    // The text is encrypted once and the same payload goes to every ticked vehicle.
    const QString payload = EncryptHex(text, DesKey(), &error);
    if (payload.isEmpty()) {
        // A text ending in NUL cannot be encoded; nothing is sent.
        svc::prompts().message(this, QStringLiteral("提示"), error, svc::Buttons::Ok, svc::Icon::Warning);
        return;
    }
    // Rows are looked up again on every step: sending may run the event loop.
    for (int i = 0; i < model_->rowCount(); ++i) {
        // Anything other than Unchecked, including a partial tick, counts as ticked.
        if (model_->Tick(i) == Qt::Unchecked)
            continue;
        const RGps *r = model_->Row(i);
        // The plate is copied before sending, so the log line does not read a row that the event
        // loop may have changed.
        const QString plate = r->PlateNo;
        const bool ok = host_.sendCmd
                        && host_.sendCmd(QStringLiteral("CS_GPRSMSG ") + r->TerminalId + QLatin1Char(',') + payload);
        if (ok && host_.addInfoMessage)
            host_.addInfoMessage(QStringLiteral("提示"), QStringLiteral("车辆:") + plate + QStringLiteral(",调度短信发送成功"));
    }
}

void Tfrmalarminfo::ClearAllClick()
{
    model_->Clear();
    // The index is cleared along with the rows, because its pointers would otherwise refer to
    // freed entries.
    AlarmRowIndex.clear();
}

void Tfrmalarminfo::RemoveTerminal(const QString &terminalId)
{
    // An empty id would match every row that has no terminal id, so it is ignored.
    if (terminalId.isEmpty())
        return;
    const QList<const RGps *> removed = model_->RemoveTerminalRows(terminalId);
    for (auto it = AlarmRowIndex.begin(); it != AlarmRowIndex.end();) {
        // Entries are matched by row address only; the freed records are never read.
        if (it.value() && removed.contains(it.value()))
            it = AlarmRowIndex.erase(it);
        else
            ++it;
    }
}

void Tfrmalarminfo::StopSoundClick()
{
    svc::sound().stop();
}

void Tfrmalarminfo::CarInfoClick()
{
    const RGps *r = FocusedRow();
    if (!r || !host_.openVehicleInfo)
        return;
    // A vehicle with a blank vehicle id has no record to open, so the operator is told instead.
    if (r->VehicleId.trimmed().isEmpty()) {
        // Known only from its position lines: there is no record to open.
        svc::prompts().message(this, QStringLiteral("提示"),
                               QStringLiteral("该车辆没有车辆档案，无法查看车辆属性"),
                               svc::Buttons::Ok, svc::Icon::Information);
        return;
    }
    host_.openVehicleInfo(r->VehicleId);
}

void Tfrmalarminfo::SelectAllClick(bool checked)
{
    model_->SetAllTicks(checked ? Qt::Checked : Qt::Unchecked);
}

void Tfrmalarminfo::openmap6Click()
{
    const QString name = AskCsvFileName(this, svc::Icon::Question);
    // An empty name means the operator cancelled.
    if (name.isEmpty())
        return;
    QString out;
    // All columns are written, including the hidden address column, in model order rather than the
    // on-screen column order. Rows follow the current sort, and ticks are not exported.
    for (int c = 0; c < TAlarmListModel::ColumnCount; ++c)
        out += CsvCell(TAlarmListModel::caption(c));
    out += QStringLiteral("\r\n");
    for (int r = 0; r < model_->rowCount(); ++r) {
        for (int c = 0; c < TAlarmListModel::ColumnCount; ++c)
            out += CsvCell(model_->cellText(r, c));
        out += QStringLiteral("\r\n");
    }
    // QSaveFile writes to a temporary file and replaces the target only on commit. A failed open
    // returns with no message.
    QSaveFile f(name);
    if (!f.open(QIODevice::WriteOnly))
        return;
    // The whole CSV text, CRLF line ends included, is encoded to GBK bytes in one step.
    f.write(gbk::encode(out));
    f.commit(); // a failed write leaves the old file and says nothing
}
