/*
 * Edits one user from the list's model, or a new one, and posts it as a "U003" envelope. The
 * constructor builds the form and a checkable copy of the host's company and vehicle tree,
 * indexing vehicle nodes by id. LoadUserInfo fills the boxes from a row and, when the level is
 * "0", asks "Q006" for the user's ticks, tracking the answer in vehicles_. BuildEnvelope
 * serialises the form both as the save body and for the unsaved-change check against what
 * MarkSaved recorded, so each load step marks the state saved again. SaveUserInfo validates, holds
 * a save in heldSave_ while "Q006" runs, and on success writes the posted record into the list's
 * row or appends one.
 */
#include "records/editors/frmuseredit.h"

#include "common/globals.h"
#include "common/querytemplates.h"
#include "common/updateenvelope.h"
#include "records/editors/frmuserlist.h"
#include "records/editors/recordflow.h"
#include "widgets/closequestion.h"
#include "widgets/windowplace.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

// Set by the user list to the editor it last opened; being a QPointer it turns null once that
// window is deleted on close.
QPointer<Tfrmuseredit> frmuseredit;

namespace {

// Pictures 0 (company) and 1 (vehicle) of the tree.
QIcon nodeIcon(bool company)
{
    // A 16×16 transparent pixmap: a filled rectangle for a company, a rounded body over two small
    // circles for a vehicle.
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(0x40, 0x40, 0x40));
    if (company) {
        p.setBrush(QColor(0xF0, 0xC0, 0x40));
        p.drawRect(2, 5, 12, 9);
    } else {
        p.setBrush(QColor(0x40, 0x90, 0xE0));
        p.drawRoundedRect(1, 5, 14, 7, 2, 2);
        p.drawEllipse(3, 11, 3, 3);
        p.drawEllipse(10, 11, 3, 3);
    }
    return QIcon(pm);
}

// Pre-order walk: f sees the item itself first, then every descendant, so tickBelow also sets the
// clicked node and TickedVehicles also meets the invisible root, which it must skip.
void walkItems(QStandardItem *item, const std::function<void(QStandardItem *)> &f)
{
    f(item);
    for (int i = 0; i < item->rowCount(); ++i)
        walkItems(item->child(i), f);
}

} // namespace

// Builds the tool bar, both tabs and the vehicle tree, then marks the empty form as saved, so a
// fresh editor closes without asking until something changes.
Tfrmuseredit::Tfrmuseredit(UserListModel *users, QWidget *parent)
    : QWidget(parent, Qt::Window), users_(users)
{
    setObjectName(QStringLiteral("frmuseredit"));
    setWindowTitle(QStringLiteral("用户编辑"));
    // Deleted on close: the global frmuseredit and the guarded pointers taken in SaveUserInfo see
    // the window gone.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::ApplicationModal);

    auto *outer = new QVBoxLayout(this);
    toolbar = new QToolBar(this);
    auto add = [this](const char *name, const QString &text) {
        QAction *a = toolbar->addAction(text);
        a->setObjectName(QLatin1String(name));
        return a;
    };
    tbxtm1 = add("tbxtm1", QStringLiteral("保存"));
    tbxtm2 = add("tbxtm2", QStringLiteral("保存并关闭"));
    tbxtm3 = add("tbxtm3", QStringLiteral("保存并新增"));
    tbxtm7 = add("tbxtm7", QStringLiteral("退出"));
    outer->addWidget(toolbar);
    // Only operators of level 1 or 2 get the tool bar; saveThen checks the same rule, so Ctrl+S
    // does nothing for the others either.
    toolbar->setVisible(mayChange());
    connect(tbxtm1, &QAction::triggered, this, &Tfrmuseredit::tbxtm1Click);
    connect(tbxtm2, &QAction::triggered, this, &Tfrmuseredit::tbxtm2Click);
    connect(tbxtm3, &QAction::triggered, this, &Tfrmuseredit::tbxtm3Click);
    connect(tbxtm7, &QAction::triggered, this, &QWidget::close);
    // Ctrl+S runs save-and-close (tbxtm2Click), not plain save.
    connect(new QShortcut(QKeySequence(QStringLiteral("Ctrl+S")), this), &QShortcut::activated, this,
            &Tfrmuseredit::tbxtm2Click);
    records::CloseOnEscape(this);
    // Asked also when windows are closed together (a switch of user, quitting).
    SetCloseQuestion(this, [this] { return records::MayCloseEditor(this, !mayChange(), BuildEnvelope()); });

    tabs = new QTabWidget(this);
    outer->addWidget(tabs);
    auto *basic = new QWidget(tabs);
    auto *form = new QFormLayout(basic);
    // Creates the edit into the referenced member, applies records::FilterText when asked and adds
    // the labelled row; edt6 is the one made without the filter.
    auto line = [&](QLineEdit *&e, const char *name, const QString &label, bool filtered) {
        e = new QLineEdit(basic);
        e->setObjectName(QLatin1String(name));
        if (filtered)
            records::FilterText(e);
        form->addRow(label, e);
    };
    line(edt1, "edt1", QStringLiteral("用户名："), true);
    line(edt2, "edt2", QStringLiteral("密码："), true);
    edt2->setEchoMode(QLineEdit::Password);
    line(edt3, "edt3", QStringLiteral("联系人："), true);
    line(edt4, "edt4", QStringLiteral("联系电话："), true);
    line(edt5, "edt5", QStringLiteral("Email："), true);
    carksq1 = new QComboBox(basic);
    carksq1->setObjectName(QStringLiteral("carksq1"));
    form->addRow(QStringLiteral("所属单位："), carksq1);
    carksq2 = new QComboBox(basic);
    carksq2->setObjectName(QStringLiteral("carksq2"));
    // An item's index is the "lv" value levelText saves: 0 monitoring, 1 administrator, 2 company
    // monitoring; kKeptLevelItem (3) is the first index after these, so their order must not
    // change.
    carksq2->addItems({QStringLiteral("监控员"), QStringLiteral("管理员"), QStringLiteral("单位监控员")});
    form->addRow(QStringLiteral("用户级别："), carksq2);
    line(edt6, "edt6", QStringLiteral("系统名称："), false);
    mmo1 = new QPlainTextEdit(basic);
    mmo1->setObjectName(QStringLiteral("mmo1"));
    mmo1->setFixedHeight(60);
    records::FilterMemo(mmo1, 0);
    form->addRow(QStringLiteral("备注："), mmo1);
    chk1 = new QCheckBox(QStringLiteral("基础数据可编辑选项"), basic);
    chk1->setObjectName(QStringLiteral("chk1"));
    form->addRow(QString(), chk1);
    tabs->addTab(basic, QStringLiteral("用户基本信息"));

    auto *vehiclesPage = new QWidget(tabs);
    auto *vehiclesLayout = new QVBoxLayout(vehiclesPage);
    vehiclesLayout->setContentsMargins(0, 0, 0, 0);
    groupcarlist = new QTreeView(vehiclesPage);
    groupcarlist->setObjectName(QStringLiteral("groupcarlist"));
    groupcarlist->setHeaderHidden(true);
    groupcarlist->setUniformRowHeights(true);
    tree = new QStandardItemModel(this);
    groupcarlist->setModel(tree);
    vehiclesLayout->addWidget(groupcarlist);
    // The user's vehicles that the operator's tree does not hold.
    unseenNote = new QLabel(vehiclesPage);
    unseenNote->setObjectName(QStringLiteral("unseenNote"));
    unseenNote->setWordWrap(true);
    unseenNote->hide();
    vehiclesLayout->addWidget(unseenNote);
    tabs->addTab(vehiclesPage, QStringLiteral("监控车辆"));
    auto *menu = new QMenu(this);
    QAction *menu1 = menu->addAction(QStringLiteral("选择"));
    menu1->setObjectName(QStringLiteral("menu1"));
    QAction *menu2 = menu->addAction(QStringLiteral("取消选择"));
    menu2->setObjectName(QStringLiteral("menu2"));
    groupcarlist->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(groupcarlist, &QWidget::customContextMenuRequested, this, [this, menu](const QPoint &p) {
        menu->popup(groupcarlist->viewport()->mapToGlobal(p));
    });
    // Acts on the current index, which need not be the node under the right-click; an invalid
    // index gives a null item, which tickBelow ignores.
    connect(menu1, &QAction::triggered, this, [this] { tickBelow(tree->itemFromIndex(groupcarlist->currentIndex()), true); });
    connect(menu2, &QAction::triggered, this, [this] { tickBelow(tree->itemFromIndex(groupcarlist->currentIndex()), false); });

    // Item i of carksq1 must be company CompanyIds[i]: LoadUserInfo, BuildEnvelope and the save's
    // window step map between them by index.
    if (records::host().companies)
        records::FillCompanyBox(carksq1, CompanyIds, records::host().companies());
    if (records::host().treeCopy) {
        const QIcon company = nodeIcon(true), vehicle = nodeIcon(false);
        // parents[k] is the last node met at depth k.
        QList<QStandardItem *> parents; // by level
        for (const records::TreeCopyNode &n : records::host().treeCopy()) {
            auto *item = new QStandardItem(n.isCompany ? company : vehicle, n.name);
            item->setCheckable(true);
            item->setEditable(false);
            item->setData(n.id, Qt::UserRole);
            item->setData(n.isCompany, Qt::UserRole + 1);
            item->setData(n.terminalId, Qt::UserRole + 2);
            // The flat list is in tree order with depths. A node of level L goes under
            // parents[L-1]; level 0, or a level deeper than any open parent, goes to the root.
            // Example: levels 0,1,2,1 give A at the root, B under A, C under B, then parents is
            // cut to [A] and D goes under A.
            QStandardItem *parentItem = n.level > 0 && n.level <= parents.size() ? parents.at(n.level - 1)
                                                                                 : tree->invisibleRootItem();
            parentItem->appendRow(item);
            parents = parents.mid(0, n.level);
            parents.append(item);
            // Only vehicle nodes are indexed; for a repeated id the later node replaces the
            // earlier one in the hash.
            if (!n.isCompany)
                VehicleIndex.insert(n.id, item);
        }
    }
    // The signal is connected after this, so levelChanged is called by hand to set the vehicle tab
    // for the starting level.
    carksq2->setCurrentIndex(0);
    connect(carksq2, &QComboBox::currentIndexChanged, this, &Tfrmuseredit::levelChanged);
    levelChanged();
    tabs->setCurrentIndex(0);
    // Below the tabs, so that it is seen from either tab.
    vehicleState = new QLabel(this);
    vehicleState->setObjectName(QStringLiteral("vehicleState"));
    vehicleState->setWordWrap(true);
    vehicleState->hide();
    outer->addWidget(vehicleState);
    // The empty form becomes the saved state that the close question compares against.
    records::MarkSaved(this, BuildEnvelope());
    resize(480, 520);
    // Over the user list, within the screen.
    PlaceOnFirstShow(this, TPlace::OverOwner);
}

void Tfrmuseredit::closeEvent(QCloseEvent *event)
{
    // The base handler runs only when records::AcceptEditorClose accepts, given whether the
    // operator is read-only and the current envelope.
    if (records::AcceptEditorClose(this, event, !mayChange(), BuildEnvelope()))
        QWidget::closeEvent(event);
}

bool Tfrmuseredit::mayChange()
{
    // Depends on the logged-in operator's g::UserLevel only, not on the edited user.
    return g::UserLevel == 1 || g::UserLevel == 2;
}

void Tfrmuseredit::keepLevel(const QString &level)
{
    // A level the list does not offer (one the service gave another way)
    // is shown as it is and saved back unless another item is picked.
    KeptLevel = level;
    // Drops the extra item of an earlier call; a non-empty level then adds one back. Example: "5"
    // leaves four items, the last "其他级别（5）"; an empty level leaves the three standard ones.
    while (carksq2->count() > kKeptLevelItem)
        carksq2->removeItem(kKeptLevelItem);
    if (!level.isEmpty())
        carksq2->addItem(QStringLiteral("其他级别（%1）").arg(level));
}

QString Tfrmuseredit::levelText() const
{
    const int item = carksq2->currentIndex();
    // Examples: item 1 gives "1"; item 3 with KeptLevel "5" gives "5"; no current item (-1) gives
    // "0" through qMax.
    return item == kKeptLevelItem && !KeptLevel.isEmpty() ? KeptLevel : QString::number(qMax(0, item));
}

void Tfrmuseredit::levelChanged()
{
    // Tab 1 (vehicles) shows only while item 0 is chosen; BuildEnvelope sends "cids" under the
    // same condition.
    tabs->setTabVisible(1, carksq2->currentIndex() == 0);
}

void Tfrmuseredit::tickBelow(QStandardItem *item, bool tick)
{
    if (!item)
        return;
    // Company nodes are ticked too, but TickedVehicles skips them.
    walkItems(item, [tick](QStandardItem *i) { i->setCheckState(tick ? Qt::Checked : Qt::Unchecked); });
}

void Tfrmuseredit::LoadUserInfo(int row)
{
    const RUser *u = users_ ? users_->row(row) : nullptr;
    // An out-of-range row, or a list model already gone, leaves the editor as it is.
    if (!u)
        return;
    // Unseen vehicles of an earlier load must not be saved for this user.
    UnseenVehicles.clear();
    showUnseen();
    // The id is kept rather than the row, as the list may re-sort; trimmed to match rowOfUser.
    EditedUser = u->UserId.trimmed();
    edt1->setText(u->LoginName);
    edt2->setText(u->Password);
    edt3->setText(u->FullName);
    edt4->setText(u->Phone);
    edt5->setText(u->Mail);
    edt6->setText(u->SystemName);
    records::FillMemo(mmo1, u->Remark);
    chk1->setChecked(u->CanEdit == 1);
    // A company id not in CompanyIds gives index -1: no item is shown and BuildEnvelope sends an
    // empty "dw".
    carksq1->setCurrentIndex(CompanyIds.indexOf(u->CompanyIdText.trimmed()));
    bool ok = false;
    const int level = u->Level.trimmed().toInt(&ok);
    // Levels 0 to 2 choose their own item and clear the kept one; anything else, e.g. " 5 " or
    // "x", is kept trimmed and shown as item 3. keepLevel runs first so that item 3 exists before
    // it is chosen.
    keepLevel(ok && level >= 0 && level < 3 ? QString() : u->Level.trimmed());
    carksq2->setCurrentIndex(ok && level >= 0 && level < 3 ? level : kKeptLevelItem);
    // Called directly because setCurrentIndex emits nothing when the index stays the same.
    levelChanged();
    // Marked saved now, so "Q006" starts from an unchanged form.
    records::MarkSaved(this, BuildEnvelope());
    if (u->Level.trimmed() != QLatin1String("0")) {
        emit loaded();
        return;
    }
    // Until "Q006" has answered, the ticks are not the user's: the tree
    // takes no ticks and a save waits.
    vehicles_ = Vehicles::Loading;
    groupcarlist->setEnabled(false);
    showVehicleState(QStringLiteral("正在读取监控车辆……"));
    records::LoadText(this, records::QueryUrl(query::Q006, {u->UserId}), [this](const HttpResult &r) {
        if (r.ok) {
            // The user's own ticks are what is on the server.
            const bool unchanged = !records::ChangedSince(this, BuildEnvelope());
            TickVehicles(r.body);
            if (unchanged)
                records::MarkSaved(this, BuildEnvelope());
            vehicles_ = Vehicles::Loaded;
            groupcarlist->setEnabled(true);
            showVehicleState({});
        } else {
            // Not "no vehicles": the tree stays without ticks and disabled,
            // and nothing is saved that would replace the user's vehicles.
            vehicles_ = Vehicles::Failed;
            const QString text = QStringLiteral("未能读取该用户的监控车辆：") + r.error;
            showVehicleState(text);
            records::Tell(this, text);
        }
        // loaded is emitted on success and failure alike, after vehicles_ is set.
        emit loaded();
        if (heldSave_) {
            // heldSave_ is cleared before the call, since SaveUserInfo returns at once while a
            // held save exists; after a failure the level-0 check refuses it and calls its done.
            auto done = std::move(*heldSave_);
            heldSave_.reset();
            SaveUserInfo(std::move(done));
        }
    });
}

void Tfrmuseredit::showVehicleState(const QString &text)
{
    vehicleState->setText(text);
    // Empty text hides the label.
    vehicleState->setVisible(!text.isEmpty());
}

void Tfrmuseredit::TickVehicles(const QString &reply)
{
    // Ids are trimmed; known ones are ticked, unknown non-empty ones kept once each. Example: "a,
    // b,,b" with only "a" in the tree ticks a and leaves UnseenVehicles as ["b"].
    for (const QString &text : reply.split(QLatin1Char(','))) {
        const QString id = text.trimmed();
        if (QStandardItem *item = VehicleIndex.value(id))
            item->setCheckState(Qt::Checked);
        else if (!id.isEmpty() && !UnseenVehicles.contains(id))
            UnseenVehicles << id;
    }
    showUnseen();
}

void Tfrmuseredit::showUnseen()
{
    // Hidden when there is nothing unseen.
    unseenNote->setText(QStringLiteral("另有%1辆车不在您的车辆树中，保存时保留不变").arg(UnseenVehicles.size()));
    unseenNote->setVisible(!UnseenVehicles.isEmpty());
}

QStringList Tfrmuseredit::TickedVehicles() const
{
    QStringList ids;
    walkItems(tree->invisibleRootItem(), [&ids, this](QStandardItem *i) {
        // Skips the root, which holds no data, and company nodes (UserRole + 1 true); order is the
        // walk's pre-order.
        if (i != tree->invisibleRootItem() && !i->data(Qt::UserRole + 1).toBool() && i->checkState() == Qt::Checked)
            ids << i->data(Qt::UserRole).toString();
    });
    return ids;
}

QString Tfrmuseredit::BuildEnvelope() const
{
    UpdateEnvelope env(QStringLiteral("U003"));
    // A new user sends no "id".
    if (!EditedUser.isEmpty())
        env.field(QStringLiteral("id"), EditedUser);
    const int company = carksq1->currentIndex();
    // No chosen company gives an empty "dw".
    env.field(QStringLiteral("dw"), company >= 0 ? CompanyIds.value(company) : QString())
        .field(QStringLiteral("nm"), edt1->text())
        .field(QStringLiteral("mm"), edt2->text())
        .field(QStringLiteral("xm"), edt3->text())
        .field(QStringLiteral("dh"), edt4->text())
        .field(QStringLiteral("ml"), edt5->text())
        .field(QStringLiteral("lv"), levelText())
        .field(QStringLiteral("mo"), mmo1->toPlainText())
        .field(QStringLiteral("sm"), edt6->text().trimmed());
    if (carksq2->currentIndex() == 0) {
        // The vehicles the tree cannot show stay the user's: only what the
        // operator could see and tick is changed.
        QString cids;
        // Each id gets a leading comma, so the value starts with ','. Example: ticked a, b and
        // unseen c give ",a,b,c"; nothing gives an empty "cids".
        for (const QString &id : TickedVehicles() + UnseenVehicles)
            cids += QLatin1Char(',') + id;
        env.field(QStringLiteral("cids"), cids);
    }
    env.field(QStringLiteral("fedit"), chk1->isChecked() ? 1 : 0);
    return env.text();
}

void Tfrmuseredit::SaveUserInfo(std::function<void(bool)> done)
{
    // `goOn`: saved, or refused and the operator chose not to correct it.
    auto finish = [this, done](bool saved, bool goOn) {
        busy_ = false;
        if (done)
            done(goOn);
        emit saveFinished(saved);
    };
    // A save asked for while another posts or waits is dropped, and its done is never called.
    if (busy_ || heldSave_)
        return;
    if (vehicles_ == Vehicles::Loading) {
        // The save resumes from the "Q006" callback in LoadUserInfo.
        heldSave_ = std::move(done);
        showVehicleState(QStringLiteral("正在读取监控车辆，读取完成后保存……"));
        return;
    }
    if (edt1->text().trimmed().isEmpty()) {
        records::Tell(this, QStringLiteral("用户名不能为空"));
        edt1->setFocus();
        finish(false, false);
        return;
    }
    if (edt2->text().trimmed().isEmpty()) {
        records::Tell(this, QStringLiteral("密码不能为空"));
        edt2->setFocus();
        finish(false, false);
        return;
    }
    // A monitoring operator's save sends the whole list of vehicles: one
    // that could not be read must not replace what the user has.
    if (carksq2->currentIndex() == 0 && vehicles_ == Vehicles::Failed) {
        records::Tell(this, QStringLiteral("未能读取该用户的监控车辆，不能保存，请关闭后重试"));
        finish(false, false);
        return;
    }
    // Stays set until steps.finished runs.
    busy_ = true;
    records::SaveRequest req;
    req.body = BuildEnvelope();
    // The row takes the user as it was posted, whatever is typed while the
    // save runs, also when this editor was closed meanwhile.
    RUser posted;
    posted.UserId = EditedUser;
    const int company = carksq1->currentIndex();
    posted.CompanyIdText = company >= 0 ? CompanyIds.value(company) : QString();
    posted.LoginName = edt1->text().trimmed();
    posted.Password = edt2->text().trimmed();
    posted.FullName = edt3->text().trimmed();
    posted.Phone = edt4->text().trimmed();
    posted.Mail = edt5->text().trimmed();
    posted.SystemName = edt6->text().trimmed();
    posted.Remark = mmo1->toPlainText().trimmed();
    posted.Level = levelText();
    posted.CanEdit = chk1->isChecked() ? 1 : 0;
    req.record = QStringLiteral("用户“%1”").arg(posted.LoginName);
    QPointer<Tfrmuseredit> self(this);
    // steps.session checks users, so a list closed during the save has nothing updated.
    QPointer<UserListModel> users = users_;
    // The user as saved: the reply's ids over what was posted.
    auto savedUser = [posted](const UpdateReply &reply) {
        RUser saved = posted;
        if (!reply.fid.trimmed().isEmpty())
            saved.UserId = reply.fid.trimmed();
        if (!reply.pid.trimmed().isEmpty())
            saved.CompanyIdText = reply.pid.trimmed();
        return saved;
    };
    records::EditorSave steps;
    // The current envelope, for deciding after the save whether the form still differs from what
    // was posted.
    steps.state = [self] { return self->BuildEnvelope(); };
    // Taking the reply's id means a later save from this editor updates that user instead of
    // adding another.
    steps.window = [self, savedUser](const UpdateReply &reply) {
        const int pid = self->CompanyIds.indexOf(reply.pid.trimmed());
        if (pid >= 0)
            self->carksq1->setCurrentIndex(pid);
        self->EditedUser = savedUser(reply).UserId.trimmed();
    };
    steps.session = [users, posted, savedUser](const UpdateReply &reply) {
        if (!users)
            return;
        // The row of the user as the list holds it now; a user the list
        // does not (or no longer) show gets a row of its own.
        const RUser saved = savedUser(reply);
        // Found by id, not by row, since the list may have been re-sorted or reloaded; a new user
        // (empty id) is always appended.
        int row = users->rowOfUser(posted.UserId);
        if (row < 0 || posted.UserId.isEmpty()) {
            RUser added;
            added.UserId = saved.UserId;
            row = users->append(added);
        }
        RUser *u = users->row(row);
        const QString companyName = u->CompanyName; // kept as it was
        *u = saved;
        u->CompanyName = companyName;
        // Repaints the whole row.
        users->rowChanged(row);
    };
    steps.finished = [self, done](bool saved, bool goOn) {
        self->busy_ = false;
        if (done)
            done(goOn);
        emit self->saveFinished(saved);
    };
    // Puts the cursor in the login field when the operator chooses to correct a refused save.
    steps.retry = [self] { self->edt1->setFocus(); };
    records::PostEditorSave(this, req, std::move(steps));
}

void Tfrmuseredit::tbxtm1Click()
{
    saveThen(records::AfterSave::Stay);
}

void Tfrmuseredit::tbxtm2Click()
{
    saveThen(records::AfterSave::Close);
}

void Tfrmuseredit::tbxtm3Click()
{
    saveThen(records::AfterSave::New);
}

void Tfrmuseredit::saveThen(records::AfterSave after)
{
    // The tool bar and its shortcut: for the others the window only shows.
    if (!mayChange())
        return;
    // SaveFromToolBar gets what follows the save, the save itself, and the reset used for "保存并新增".
    records::SaveFromToolBar(
        this, after, [this](auto done) { SaveUserInfo(std::move(done)); }, [this] { resetForNew(); });
}

// After "保存并新增": the form empty for the next record.
void Tfrmuseredit::resetForNew()
{
    // Only these five edits are emptied: system name, company and the base-data switch carry over
    // to the next user.
    for (QLineEdit *e : {edt1, edt2, edt3, edt4, edt5})
        e->clear();
    mmo1->clear();
    // Item 0 is chosen before keepLevel removes item 3, so the current item is never the one
    // removed.
    carksq2->setCurrentIndex(0);
    keepLevel({});
    EditedUser.clear();
    // A new user has no vehicles to keep: whatever is ticked is its list.
    UnseenVehicles.clear();
    showUnseen();
    // Ticks left in the tree stay and become the new user's list; NotAsked with the tree enabled
    // means a previous Failed no longer blocks saving.
    vehicles_ = Vehicles::NotAsked;
    groupcarlist->setEnabled(true);
    showVehicleState({});
    // The reset form becomes the saved state.
    records::MarkSaved(this, BuildEnvelope());
}
