/*
 * A window that lists geofences in a tree view with check boxes and edits, draws, deletes and
 * binds them. A Q022 reply fills rows_, and the model shows rows_ through a column lambda. keys_
 * runs parallel to rows_ and gives each row an id that lasts across reloads, which lets an
 * asynchronous delete find its row again. A load generation counter drops replies that arrive
 * after a newer load has started. Editing and drawing go through the shared frmareaForm. Binding,
 * unbinding and refreshing the stored areas are handed to the area host's callbacks, each of which
 * may be unset.
 */
#include "maps/areas/frmarea.h"

#include "common/http.h"
#include "common/querytemplates.h"
#include "common/services.h"
#include "maps/areas/areahost.h"
#include "maps/areas/arealistmodel.h"
#include "maps/areas/frmareaform.h"
#include "maps/frmmap.h"
#include "maps/maproute.h"
#include "widgets/timecolumns.h"
#include "widgets/windowplace.h"

#include <QAction>
#include <QBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QToolBar>
#include <QTreeView>

namespace {

const QString Hint = QStringLiteral("提示");

void tell(QWidget *parent, const QString &text)
{
    // Shows an information prompt with only an Ok button.
    svc::prompts().message(parent, Hint, text, svc::Buttons::Ok, svc::Icon::Question);
}

bool ask(QWidget *parent, const QString &text)
{
    // Only an explicit Yes counts as consent, so closing the prompt any other way returns false.
    return svc::prompts().message(parent, Hint, text, svc::Buttons::YesNo, svc::Icon::Question) == svc::Answer::Yes;
}

} // namespace

Tfrmarea::Tfrmarea(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmarea"));
    setWindowTitle(QStringLiteral("围栏管理"));
    resize(900, 420);
    PlaceOnFirstShow(this, TPlace::OverOwner);

    // The lambda maps a column to a field of rows_. The id and the speed time are turned into
    // text, and the type into its kind name. Column 8 lists the bound vehicles.
    model_ = new TAreaListModel(
        {QStringLiteral("编号"), QStringLiteral("名称"), QStringLiteral("类型"), QStringLiteral("警情状态"),
         QStringLiteral("限速"), QStringLiteral("超速允许时间"), QStringLiteral("开始时间"),
         QStringLiteral("结束时间"), QStringLiteral("配置车辆")},
        [this](int row, int col) -> QString {
            // rows_ must always have the model's row count. ShowAreas, TBXItem2Click and the
            // delete callback keep the two in step.
            const areas::RArea &a = rows_.at(row);
            switch (col) {
            case 0: return QString::number(a.AreaId);
            case 1: return a.AreaName;
            case 2: return areas::AreaKindText(a.AreaType);
            case 3: return a.AlarmType;
            case 4: return a.Speed;
            case 5: return QString::number(a.SpeedTime);
            case 6: return a.StartTime;
            case 7: return a.EndTime;
            case 8: return a.Cars;
            default: return {};
            }
        },
        true, this);
    model_->SetAlignment(2, Qt::AlignCenter);

    auto *lay = new QVBoxLayout(this);
    toolbar = new QToolBar(this);
    toolbar->setObjectName(QStringLiteral("TBXToolbar1"));
    toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Each toolbar item gets an object name and is connected to a member slot of this window.
    auto item = [this](const char *name, const QString &caption, void (Tfrmarea::*slot)()) {
        QAction *a = toolbar->addAction(caption);
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    item("TBXItem2", QStringLiteral("下载围栏"), &Tfrmarea::TBXItem2Click);
    item("TBXItem1", QStringLiteral("修改"), &Tfrmarea::TBXItem1Click);
    item("tbxtm1", QStringLiteral("添加矩形区域"), &Tfrmarea::tbxtm1Click);
    item("tbxtm2", QStringLiteral("添加圆形区域"), &Tfrmarea::tbxtm2Click);
    item("tbxtm3", QStringLiteral("添加不规则区域"), &Tfrmarea::tbxtm3Click);
    item("TBXItem3", QStringLiteral("添加线路"), &Tfrmarea::TBXItem3Click);
    item("tbxtm6", QStringLiteral("删除"), &Tfrmarea::tbxtm6Click);
    item("TBXItem13", QStringLiteral("配置围栏到车辆"), &Tfrmarea::TBXItem13Click);
    item("TBXItem14", QStringLiteral("删除车辆围栏"), &Tfrmarea::TBXItem5Click);
    item("TBXItem4", QStringLiteral("删除车辆所有围栏"), &Tfrmarea::TBXItem4Click);
    // The connection that item makes is removed, so triggering this action only closes the window.
    // Esc acts while the window has focus.
    QAction *quit = item("tbxtm7", QStringLiteral("退出"), nullptr);
    disconnect(quit, nullptr, this, nullptr);
    quit->setShortcut(Qt::Key_Escape);
    quit->setShortcutContext(Qt::WindowShortcut);
    connect(quit, &QAction::triggered, this, &QWidget::close);
    lay->addWidget(toolbar);

    gpsalarmlistview = new QTreeView(this);
    gpsalarmlistview->setObjectName(QStringLiteral("gpsalarmlistview"));
    gpsalarmlistview->setRootIsDecorated(false);
    gpsalarmlistview->setUniformRowHeights(true);
    gpsalarmlistview->setAllColumnsShowFocus(true);
    gpsalarmlistview->setModel(model_);
    // The first column also holds the check box.
    const int widths[] = {64, 80, 120, 100, -1, 200, 80, -1, 150};
    // A width of -1 keeps the view's default width for that column.
    for (int c = 0; c < 9; ++c)
        if (widths[c] > 0)
            gpsalarmlistview->setColumnWidth(c, widths[c]);
    for (int c : {6, 7})
        timecols::Fit(gpsalarmlistview, c);
    // A double-click opens the editor in the same way as the modify item.
    connect(gpsalarmlistview, &QTreeView::doubleClicked, this, &Tfrmarea::TBXItem1Click);
    lay->addWidget(gpsalarmlistview, 1);
}

int Tfrmarea::FocusedRow() const
{
    const QModelIndex i = gpsalarmlistview->currentIndex();
    // Returns -1 when there is no current index or when the index lies beyond rows_.
    return i.isValid() && i.row() < rows_.size() ? i.row() : -1;
}

int Tfrmarea::rowOfKey(quint64 key) const
{
    // Returns -1 once the row with that key has been removed or replaced by a reload.
    return int(keys_.indexOf(key));
}

void Tfrmarea::ShowAreas(const QString &reply)
{
    rows_ = areas::ParseAreaList(reply);
    keys_.clear();
    // Keys come from nextKey_, which keeps counting across loads. A first load of three rows gets
    // keys 1, 2 and 3, and a reload of two rows gets 4 and 5, so a key from an old load never
    // matches a new row.
    for (qsizetype i = 0; i < rows_.size(); ++i)
        keys_.append(++nextKey_);
    model_->Reset(int(rows_.size()), false);
}

void Tfrmarea::TBXItem2Click()
{
    // The list is emptied before the request is sent, so the view never shows old rows while a
    // reload is pending.
    rows_.clear();
    keys_.clear();
    model_->Reset(0, false);
    // Clicking twice gives generations 1 and 2. If the reply for generation 1 arrives last, it is
    // ignored.
    const int generation = ++loadGeneration_;
    areas::GetQuery(query::Q022, this, QStringLiteral("读取围栏列表失败"), [this, generation](const QString &reply) {
        if (generation != loadGeneration_)
            return;   // a newer load is under way
        ShowAreas(reply);
        Q_EMIT loaded();
    });
}

void Tfrmarea::TBXItem1Click()
{
    const int row = FocusedRow();
    if (row < 0)
        return;
    const areas::RArea &a = rows_.at(row);
    // The editor is reused when one exists. Otherwise it is created as a child of the host's main
    // window.
    if (!frmareaForm)
        frmareaForm = new TfrmareaForm(areas::Host().mainWindow);
    TfrmareaForm *f = frmareaForm;
    f->AreaId = a.AreaId;
    f->Edit1->setText(a.AreaName);
    f->Edit2->setText(a.Speed);
    f->Edit3->setText(QString::number(a.SpeedTime));
    // The boxes are emptied first, because ReadValidity may give a null date or time for a part
    // that is missing.
    f->cxDateEdit1->clear();
    f->cxDateEdit2->clear();
    f->cxTimeEdit1->clear();
    f->cxTimeEdit2->clear();
    QDate d;
    QTime t;
    areas::ReadValidity(a.StartTime, d, t);
    f->cxDateEdit1->setDate(d);
    f->cxTimeEdit1->setTime(t);
    areas::ReadValidity(a.EndTime, d, t);
    f->cxDateEdit2->setDate(d);
    f->cxTimeEdit2->setTime(t);
    bool ok = false;
    // A non-numeric alarm text leaves the editor's switches as they were.
    const int bits = a.AlarmType.trimmed().toInt(&ok);
    if (ok)
        f->SetAlarmSwitches(bits);
    f->Edit4->setText(a.Remark);
    f->Points = a.Points;
    f->GdSpeed = a.GdSpeed;
    f->AreaType = a.AreaType;
    f->show();
    f->raise();
}

// The old editor is deleted, so the next drawn shape opens an editor with no values from an
// earlier area. The draw purpose is set before the tool starts, so the finished shape reaches the
// geofence editor.
void Tfrmarea::startDrawing(void (Tfrmmap::*draw)())
{
    // The next shape opens a fresh editor.
    delete frmareaForm.data();
    frmareaForm.clear();
    Tfrmmap *map = areas::CurrentMap();
    if (map) {
        // The shape is for the geofence editor, whatever an earlier tool set.
        areas::SetDrawPurpose(maproute::dpAreaEditor2);
        (map->*draw)();
    }
    // The window hides even when there is no map.
    hide();
    // The map takes the keys, so that Esc stops the tool at once.
    if (map) {
        map->activateWindow();
        map->setFocus(Qt::OtherFocusReason);
    }
}

void Tfrmarea::tbxtm1Click() { startDrawing(&Tfrmmap::DrawRect); }
void Tfrmarea::tbxtm2Click() { startDrawing(&Tfrmmap::DrawCircle); }
void Tfrmarea::tbxtm3Click() { startDrawing(&Tfrmmap::DrawPolygon); }
void Tfrmarea::TBXItem3Click() { startDrawing(&Tfrmmap::DrawLine); }

void Tfrmarea::tbxtm6Click()
{
    // The flag stops a second delete request while the first is still open, and every exit path
    // clears it again.
    if (deleting_)
        return;
    if (!areas::HasUpdateAddress()) {
        tell(this, QString::fromUtf8(areas::NoUpdateAddress));
        return;
    }
    const int row = FocusedRow();
    if (row < 0) {
        tell(this, QStringLiteral("请选择要删除的围栏！"));
        return;
    }
    // A copy, so the name and id stay usable whatever happens to rows_ afterwards.
    const areas::RArea a = rows_.at(row);
    if (!ask(this, QStringLiteral("确认删除围栏“") + a.AreaName + QStringLiteral("”吗？")))
        return;
    const int id = a.AreaId;
    const quint64 key = keys_.at(row);
    deleting_ = true;
    const QString record = QStringLiteral("围栏“%1”").arg(a.AreaName);
    // On failure, deleteDone(false) is emitted. On success, the row is removed if it still exists.
    // The host then unbinds this id from the vehicles and refreshes its stored areas, and the
    // window closes before deleteDone(true) is emitted.
    const bool sent = areas::PostUpdate(areas::AreaDeleteEnvelope(id), this, record,
                                        [this, id, key](const HttpResult &r) {
        deleting_ = false;
        if (!areas::TellUpdateResult(this, r, QStringLiteral("删除失败"))) {
            Q_EMIT deleteDone(false);
            return;
        }
        // The row may have moved (or gone with a reload) while the request
        // ran: find it by its key.
        if (const int i = rowOfKey(key); i >= 0) {
            rows_.removeAt(i);
            keys_.removeAt(i);
            model_->RemoveRow(i);
        }
        if (areas::Host().bindAreas)
            areas::Host().bindAreas(QString::number(id), true);
        if (areas::Host().storedAreasChanged)
            areas::Host().storedAreasChanged();
        tell(this, QStringLiteral("信息删除成功"));
        close();
        Q_EMIT deleteDone(true);
    }, [this] { deleting_ = false; });
    // When the post was not sent, no callback will run, so the guard is cleared here.
    if (!sent) {
        deleting_ = false;
        tell(this, QString::fromUtf8(areas::NoUpdateAddress));
    }
}

QList<int> Tfrmarea::tickedIds() const
{
    QList<int> ids;
    // The ids are collected in row order from the rows whose check box is ticked.
    for (int i = 0; i < rows_.size(); ++i)
        if (model_->IsChecked(i))
            ids.append(rows_.at(i).AreaId);
    return ids;
}

void Tfrmarea::bindTicked(bool remove)
{
    const QString ids = areas::BindIdsText(tickedIds());
    const QString question = remove ? QStringLiteral("你是否确认对车辆列表选中车辆并且删除你选择区域吗？")
                                    : QStringLiteral("你是否确认对车辆列表选中车辆并且设置为你选择区域吗？");
    // The question is asked before the empty check. With nothing ticked, the user is still asked,
    // and then nothing is sent.
    if (!ask(this, question) || ids.isEmpty())
        return;
    if (areas::Host().bindAreas)
        areas::Host().bindAreas(ids, remove);
}

void Tfrmarea::TBXItem13Click() { bindTicked(false); }
void Tfrmarea::TBXItem5Click() { bindTicked(true); }

void Tfrmarea::TBXItem4Click()
{
    if (!ask(this, QStringLiteral("你是否确认对车辆列表选中车辆删除所有围栏吗？")))
        return;
    if (areas::Host().clearAreas)
        areas::Host().clearAreas();
}
