/*
 * Holds the label editor dialog and the label list window. Tfrmmappoint takes a name and a
 * read-only coordinate text and posts a save envelope through areas::PostUpdate. When the server
 * takes the save, the editor draws the label on the current map and calls Saved. Tfrmlablelist
 * loads labels with query Q027 and keeps rows_ with a parallel keys_ list, one fresh key per row,
 * so that late answers find their row by key and not by position. Editing opens the editor with a
 * Saved callback bound to that key, and deleting removes the row by key once the server agrees.
 * The flags saving_ and deleting_ drop repeated clicks while a request is out, and loadGeneration_
 * drops list replies that a newer load has overtaken.
 */
#include "maps/areas/frmmappoint.h"

#include "common/http.h"
#include "common/querytemplates.h"
#include "common/services.h"
#include "maps/areas/areahost.h"
#include "widgets/dialogonce.h"
#include "widgets/escapeclose.h"
#include "maps/areas/arealistmodel.h"
#include "maps/frmmap.h"
#include "widgets/windowplace.h"

#include <QBoxLayout>
#include <QFormLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTreeView>

namespace {

const QString Hint = QStringLiteral("提示");

// Every message from this file goes through here, with the Hint title, one Ok button and the
// question icon.
void tell(QWidget *parent, const QString &text)
{
    svc::prompts().message(parent, Hint, text, svc::Buttons::Ok, svc::Icon::Question);
}

// Does nothing when no map is current; the list passes an empty oldName, the editor passes the
// name the label had when it was opened.
void drawLabel(const QString &name, const QString &oldName, double lon, double lat)
{
    if (Tfrmmap *map = areas::CurrentMap())
        map->AddLabel(name, oldName, lon, lat);
}

} // namespace

Tfrmmappoint::Tfrmmappoint(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmmappoint"));
    setWindowTitle(QStringLiteral("添加标注"));
    auto *lay = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    edt1 = new QLineEdit(this);
    edt1->setObjectName(QStringLiteral("edt1"));
    edt2 = new QLineEdit(this);
    edt2->setObjectName(QStringLiteral("edt2"));
    // The coordinate text is filled in by the opener, as btn2Click does, and cannot be typed.
    edt2->setReadOnly(true);
    form->addRow(QStringLiteral("标注名称："), edt1);
    form->addRow(QStringLiteral("标注坐标："), edt2);
    lay->addLayout(form);
    btn1 = new QPushButton(QStringLiteral("保存"), this);
    btn1->setObjectName(QStringLiteral("btn1"));
    // Enter in the name box triggers 保存.
    btn1->setDefault(true);
    btn2 = new QPushButton(QStringLiteral("取消"), this);
    btn2->setObjectName(QStringLiteral("btn2"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btn1);
    buttons->addWidget(btn2);
    lay->addLayout(buttons);
    connect(btn1, &QPushButton::clicked, this, &Tfrmmappoint::btn1Click);
    // 取消 only rejects; a save already posted still runs its answer through the lambda in
    // btn1Click.
    connect(btn2, &QPushButton::clicked, this, &QDialog::reject);
    // Width is fixed at 360 and height comes from the layout; the next line then freezes that
    // size.
    resize(360, sizeHint().height());
    setFixedSize(size());
    // Centres the dialog on the usable area of its screen, skipped when the widget has no screen
    // yet.
    if (QScreen *s = screen())
        move(s->availableGeometry().center() - rect().center());
}

void Tfrmmappoint::btn1Click()
{
    // Drops clicks while a save is out; the disabled button alone would not stop a direct call of
    // this slot.
    if (saving_)
        return;
    // Emptiness is judged on the trimmed text, but the untrimmed text is what gets posted.
    if (edt1->text().trimmed().isEmpty()) {
        tell(this, QStringLiteral("标注名称不能为空"));
        edt1->setFocus();
        return;
    }
    if (edt2->text().trimmed().isEmpty()) {
        tell(this, QStringLiteral("标注坐标为空"));
        edt2->setFocus();
        return;
    }
    // Checked before any busy state is set, so this early return leaves nothing to undo.
    if (!areas::HasUpdateAddress()) {
        tell(this, QString::fromUtf8(areas::NoUpdateAddress));
        return;
    }
    const QString name = edt1->text();
    const QString point = edt2->text();
    // The posted values are copied so the answer works on what was sent, not on whatever the
    // editor holds later or after it is gone.
    const QString oldName = OldName;
    saving_ = true;
    btn1->setEnabled(false);
    // The answer is followed even when the editor has gone meanwhile (取消
    // while the server was still at work): it then comes to the editor's
    // owner, which outlives it.
    QPointer<Tfrmmappoint> self(this);
    QPointer<QWidget> owner(parentWidget());
    // Saved is copied into the lambda so the opener still hears of the save after the editor is
    // destroyed.
    const std::function<void(const QString &)> saved = Saved;
    // A false return means nothing was posted; the busy state is then undone at the end.
    const bool sent = areas::PostUpdate(
        areas::LabelSaveEnvelope(LabelId, name, point), owner ? static_cast<QObject *>(owner.data()) : nullptr,
        QStringLiteral("标注“%1”").arg(name),
        [self, owner, name, point, oldName, saved](const HttpResult &r) {
            // Messages go to the editor while it lives, else to its owner, and to no parent when
            // both are gone.
            QWidget *parent = self ? static_cast<QWidget *>(self.data()) : owner.data();
            if (self) {
                self->saving_ = false;
                self->btn1->setEnabled(true);
            }
            // Refused: an open editor stays open with what was typed.
            QString fid;
            // TellUpdateResult reports a refusal itself and returns false; on success it fills fid
            // with the id the server sent.
            if (!areas::TellUpdateResult(parent, r, QStringLiteral("保存失败"), &fid))
                return;
            bool okId = false;
            // An id such as " 42 " reads as 42; text that is not an integer leaves LabelId as it
            // was, so later saves from this editor post the id the server gave.
            const int id = fid.trimmed().toInt(&okId);
            if (okId && self)
                self->LabelId = id;
            tell(parent, QStringLiteral("信息保存成功"));
            double lon = 0, lat = 0;
            // The map only gets the label when the coordinate text reads as a longitude and
            // latitude.
            if (areas::ReadPointText(point, lon, lat))
                drawLabel(name, oldName, lon, lat);
            if (saved)
                saved(name);
            // A hidden editor is not accepted.
            if (self && self->isVisible())
                self->accept();
        },
        [self] {
            if (self) {
                self->saving_ = false;
                self->btn1->setEnabled(true);
            }
        });
    if (!sent) {
        saving_ = false;
        btn1->setEnabled(true);
        tell(this, QString::fromUtf8(areas::NoUpdateAddress));
    }
}

// The model's cell function reads rows_ directly, so rows_ and the model's row count must change
// together.
Tfrmlablelist::Tfrmlablelist(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmlablelist"));
    setWindowTitle(QStringLiteral("地图标注列表"));
    resize(480, 360);
    PlaceOnFirstShow(this, TPlace::OverOwner);
    model_ = new TAreaListModel({QStringLiteral("编号"), QStringLiteral("名称"), QStringLiteral("坐标")},
                                [this](int row, int col) -> QString {
                                    const areas::RMapLabel &l = rows_.at(row);
                                    switch (col) {
                                    case 0: return QString::number(l.Fid);
                                    case 1: return l.FName;
                                    case 2: return l.FPoint;
                                    default: return {};
                                    }
                                },
                                false, this);
    // Centres column 1, the name column.
    model_->SetAlignment(1, Qt::AlignCenter);
    auto *lay = new QVBoxLayout(this);
    virmaplable = new QTreeView(this);
    virmaplable->setObjectName(QStringLiteral("virmaplable"));
    virmaplable->setRootIsDecorated(false);
    virmaplable->setUniformRowHeights(true);
    virmaplable->setAllColumnsShowFocus(true);
    virmaplable->setModel(model_);
    virmaplable->setColumnWidth(0, 80);
    virmaplable->setColumnWidth(1, 200);
    virmaplable->setColumnWidth(2, 150);
    lay->addWidget(virmaplable, 1);
    btn3 = new QPushButton(QStringLiteral("下载标注信息"), this);
    btn3->setObjectName(QStringLiteral("btn3"));
    btn2 = new QPushButton(QStringLiteral("修改"), this);
    btn2->setObjectName(QStringLiteral("btn2"));
    btn1 = new QPushButton(QStringLiteral("删除"), this);
    btn1->setObjectName(QStringLiteral("btn1"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btn3);
    buttons->addStretch(1);
    buttons->addWidget(btn2);
    buttons->addWidget(btn1);
    lay->addLayout(buttons);
    connect(btn1, &QPushButton::clicked, this, &Tfrmlablelist::btn1Click);
    connect(btn2, &QPushButton::clicked, this, &Tfrmlablelist::btn2Click);
    connect(btn3, &QPushButton::clicked, this, &Tfrmlablelist::btn3Click);
    // A double-click does the same as 修改.
    connect(virmaplable, &QTreeView::doubleClicked, this, &Tfrmlablelist::btn2Click);
    CloseOnEscapeKey(this);
}

int Tfrmlablelist::FocusedRow() const
{
    const QModelIndex i = virmaplable->currentIndex();
    // Returns -1 when nothing is current or the current row lies past rows_, for example row 5
    // while rows_ holds 3.
    return i.isValid() && i.row() < rows_.size() ? i.row() : -1;
}

int Tfrmlablelist::rowOfKey(quint64 key) const
{
    // Returns -1 once the row of that key has been removed or replaced by a reload.
    return int(keys_.indexOf(key));
}

// Replaces the whole list.
void Tfrmlablelist::ShowLabels(const QString &reply)
{
    rows_ = areas::ParseLabelList(reply);
    keys_.clear();
    for (qsizetype i = 0; i < rows_.size(); ++i)
        keys_.append(++nextKey_);
    model_->Reset(int(rows_.size()), false);
    // A label whose coordinates do not read is listed but not drawn.
    for (const areas::RMapLabel &l : std::as_const(rows_)) {
        double lon = 0, lat = 0;
        if (areas::ReadPointText(l.FPoint, lon, lat))
            drawLabel(l.FName, QString(), lon, lat);
    }
}

void Tfrmlablelist::btn3Click()
{
    // The labels drawn from the list before: those the new list no longer
    // holds leave the map, an empty list taking them all; a failed load
    // leaves the map as it was.
    for (const areas::RMapLabel &l : std::as_const(rows_))
        listedNames_.insert(l.FName);
    rows_.clear();
    keys_.clear();
    model_->Reset(0, false);
    // Only the reply of the newest load is applied; earlier ones return at the next check and emit
    // nothing.
    const int generation = ++loadGeneration_;
    areas::GetQuery(query::Q027, this, QStringLiteral("读取标注列表失败"), [this, generation](const QString &reply) {
        if (generation != loadGeneration_)
            return;
        // The set is taken and emptied here; for example drawn {A, B} and a new list {B, C} leave
        // {A}, and only A is deleted from the map.
        QSet<QString> gone = std::exchange(listedNames_, {});
        // ShowLabels draws the new list before the gone names are deleted.
        ShowLabels(reply);
        for (const areas::RMapLabel &l : std::as_const(rows_))
            gone.remove(l.FName);
        if (Tfrmmap *map = areas::CurrentMap())
            for (const QString &name : std::as_const(gone))
                map->DeleteLabel(name);
        // Emitted only for an applied reply, never for a stale one.
        Q_EMIT loaded();
    });
}

void Tfrmlablelist::btn2Click()
{
    const int row = FocusedRow();
    if (row < 0)
        return;
    // A copy, since rows_ may change before the editor's Saved runs.
    const areas::RMapLabel l = rows_.at(row);
    const quint64 key = keys_.at(row);
    QPointer<Tfrmlablelist> self(this);
    // The setup lambda holds l by reference, and l lives only until btn2Click returns.
    OpenDialogOnce(frmmappoint, this, dialogonce::Nothing, [&l, key, self](Tfrmmappoint &d) {
        d.LabelId = l.Fid;
        d.edt1->setText(l.FName);
        d.edt2->setText(l.FPoint);
        d.OldName = l.FName;
        // The row follows what the server stored, whatever became of the
        // editor; it may have moved meanwhile, or gone with a reload.
        d.Saved = [self, key](const QString &name) {
            if (!self)
                return;
            if (const int i = self->rowOfKey(key); i >= 0) {
                // Only the name is updated; the coordinate column keeps its old text.
                self->rows_[i].FName = name;
                self->model_->RowChanged(i);
            }
        };
    });
}

void Tfrmlablelist::btn1Click()
{
    // Drops clicks while a delete is out; no confirmation is asked before posting.
    if (deleting_)
        return;
    const int row = FocusedRow();
    if (row < 0)
        return;
    if (!areas::HasUpdateAddress()) {
        tell(this, QString::fromUtf8(areas::NoUpdateAddress));
        return;
    }
    // The label and key are copied so the answer still works after the list is reloaded or
    // reordered.
    const areas::RMapLabel l = rows_.at(row);
    const quint64 key = keys_.at(row);
    deleting_ = true;
    const auto done = [this, l, key](const HttpResult &r) {
        // Cleared first so any outcome allows a new delete.
        deleting_ = false;
        if (!areas::TellUpdateResult(this, r, QStringLiteral("删除失败"))) {
            Q_EMIT deleteDone(false);
            return;
        }
        tell(this, QStringLiteral("信息删除成功"));
        // The map label is removed by name even when the row itself has already left the list.
        if (Tfrmmap *map = areas::CurrentMap())
            map->DeleteLabel(l.FName);
        // The row is looked up again by key, since it may have moved or gone with a reload.
        if (const int i = rowOfKey(key); i >= 0) {
            rows_.removeAt(i);
            keys_.removeAt(i);
            model_->RemoveRow(i);
        }
        Q_EMIT deleteDone(true);
    };
    areas::PostUpdate(areas::LabelDeleteEnvelope(l.Fid), this, QStringLiteral("标注“%1”").arg(l.FName), done,
                      [this] { deleting_ = false; });
}
