/*
 * Shows and edits one user's right codes as a two-level checkable tree built from the static
 * rights table. On show it fetches the user's codes, and ApplyCodes sets each node by itself.
 * userChanged keeps a group and its entries in step when the operator ticks by hand. Save refuses
 * until that load has succeeded, then posts TickedCodes and locks the tree until the answer comes.
 * The shared updating_ flag keeps ticks that the program sets from re-entering userChanged.
 */
#include "records/editors/frmuserright.h"

#include "common/des.h"
#include "common/globals.h"
#include "common/http.h"
#include "common/queryreply.h"
#include "common/querytemplates.h"
#include "common/services.h"
#include "common/serviceurls.h"
#include "common/updateenvelope.h"
#include "records/editors/recordflow.h"
#include "widgets/windowplace.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QShowEvent>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

// Becomes null by itself once the window is deleted, which WA_DeleteOnClose does when it closes.
QPointer<Tfrmuserright> frmuserright;

namespace rights {

const QList<Entry> &Entries()
{
    // Built once, on the first call. Tree shape comes from order alone: an entry with group 0
    // opens a group, and each later entry joins the last group opened, whatever its own group
    // field says. Codes 2101 and 2102 each appear on two nodes under 2000.
    static const QList<Entry> entries = {
        {1000, "工具栏", 0},
        {1001, "车辆点名", 1000}, {1002, "车辆跟踪", 1000}, {1003, "抓拍图像", 1000}, {1004, "语音调度", 1000},
        {1005, "接触警情", 1000}, {1006, "车辆监听", 1000}, {1016, "添加标注", 1000}, {1007, "区域报警", 1000},
        {1031, "报岗", 1000}, {1032, "巡岗", 1000}, {1008, "区域查车", 1000}, {1009, "切换地图", 1000},
        {1010, "统计查询", 1000}, {1021, "围栏管理", 1000}, {1011, "系统设置", 1000}, {1012, "更换皮肤", 1000},
        {1015, "一机双屏", 1000}, {1013, "切换用户", 1000}, {1014, "关闭", 1000},
        {3000, "监控工具栏", 0},
        {3001, "快速查询", 3000}, {3002, "车辆点名", 3000}, {3003, "抓拍图像", 3000}, {3006, "电子路单", 3000},
        {3004, "车辆属性", 3000}, {3007, "视频播放", 3000}, {3005, "导出", 3000},
        {4000, "选项卡", 0},
        {4001, "功能选项", 4000}, {4002, "地图定位", 4000}, {4003, "报警监控", 4000}, {4004, "图片监控", 4000},
        {4005, "日志监控", 4000},
        {2000, "右键菜单", 0},
        {2101, "复制", 2000}, {2001, "显示车辆", 2000}, {2002, "添加单位", 2000}, {2003, "添加车辆", 2000},
        {2004, "用户管理", 2000}, {2102, "围栏管理", 2000}, {2103, "标注管理", 2000}, {2005, "属性", 2000},
        {2105, "轨迹回放", 2000}, {5001, "视频播放", 2000}, {2007, "汇报策略", 2000}, {2008, "限速设置", 2000},
        {2009, "区域报警", 2000}, {2010, "车辆监听", 2000}, {2011, "抓拍图像", 2000}, {2012, "语音调度", 2000},
        {2025, "解除报警", 2000}, {2101, "查询参数", 2000}, {2031, "疲劳驾驶设置", 2000},
        {2032, "夜间超速设置", 2000}, {2033, "夜间禁行设置", 2000}, {2104, "自动拍照设置", 2000},
        {2102, "设置设备车牌", 2000}, {2013, "跟踪", 2000}, {2014, "取消跟踪", 2000}, {2019, "设置监控车辆", 2000},
        {2020, "设置显示列", 2000}, {2021, "刷新", 2000},
    };
    return entries;
}

} // namespace rights

namespace {

// Walks only two levels, each group followed by its entries, in the same order as Entries().
void forEachNode(QStandardItemModel *model, const std::function<void(QStandardItem *)> &f)
{
    QStandardItem *root = model->invisibleRootItem();
    for (int g = 0; g < root->rowCount(); ++g) {
        QStandardItem *group = root->child(g);
        f(group);
        for (int e = 0; e < group->rowCount(); ++e)
            f(group->child(e));
    }
}

} // namespace

Tfrmuserright::Tfrmuserright(QWidget *parent)
    : QWidget(parent, Qt::Dialog)
{
    setObjectName(QStringLiteral("frmuserright"));
    setWindowTitle(QStringLiteral("用户权限管理"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::ApplicationModal);

    auto *layout = new QVBoxLayout(this);
    model = new QStandardItemModel(this);
    QStandardItem *group = nullptr;
    // An entry that comes before any group has nowhere to go and is dropped by the else-if below.
    for (const rights::Entry &e : rights::Entries()) {
        auto *item = new QStandardItem(QString::fromUtf8(e.caption));
        item->setCheckable(true);
        item->setEditable(false);
        item->setData(e.code, Qt::UserRole);
        if (e.group == 0) {
            // A click only toggles between ticked and unticked; the mixed state is set only by
            // userChanged.
            item->setUserTristate(false);
            model->appendRow(item);
            group = item;
        } else if (group) {
            group->appendRow(item);
        }
    }
    rightlist = new QTreeView(this);
    rightlist->setObjectName(QStringLiteral("rightlist"));
    rightlist->setHeaderHidden(true);
    rightlist->setModel(model);
    rightlist->expandAll();
    layout->addWidget(rightlist);
    // itemChanged fires synchronously for every check-state change, including those made from
    // inside userChanged and ApplyCodes.
    connect(model, &QStandardItemModel::itemChanged, this, &Tfrmuserright::userChanged);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    bsSkinButton1 = new QPushButton(QStringLiteral("确定"), this);
    bsSkinButton1->setObjectName(QStringLiteral("bsSkinButton1"));
    bsSkinButton2 = new QPushButton(QStringLiteral("取消"), this);
    bsSkinButton2->setObjectName(QStringLiteral("bsSkinButton2"));
    buttons->addWidget(bsSkinButton1);
    buttons->addWidget(bsSkinButton2);
    layout->addLayout(buttons);
    connect(bsSkinButton1, &QPushButton::clicked, this, &Tfrmuserright::Save);
    connect(bsSkinButton2, &QPushButton::clicked, this, &QWidget::close);
    // Esc as "取消".
    records::CloseOnEscape(this);
    setFixedSize(360, 520);
    PlaceOnFirstShow(this, TPlace::ScreenCentre);
}

QStandardItem *Tfrmuserright::node(int code) const
{
    QStandardItem *found = nullptr;
    // The walk still visits every node, but !found keeps the first match, so for 2101 the "复制"
    // node is returned.
    forEachNode(model, [&](QStandardItem *i) {
        if (!found && i->data(Qt::UserRole).toInt() == code)
            found = i;
    });
    return found;
}

void Tfrmuserright::userChanged(QStandardItem *item)
{
    // setCheckState below emits itemChanged again at once; without this guard each child change
    // would recurse and recount the group.
    if (updating_)
        return;
    updating_ = true;
    const Qt::CheckState state = item->checkState();
    // Ticking or unticking a group copies that state to all of its entries.
    if (item->hasChildren() && state != Qt::PartiallyChecked) {
        for (int i = 0; i < item->rowCount(); ++i)
            item->child(i)->setCheckState(state);
    }
    if (QStandardItem *group = item->parent()) {
        int ticked = 0;
        for (int i = 0; i < group->rowCount(); ++i)
            ticked += group->child(i)->checkState() == Qt::Checked ? 1 : 0;
        // Group 4000 has 5 entries: 0 ticked gives Unchecked, 5 gives Checked, and 2 gives
        // PartiallyChecked.
        group->setCheckState(ticked == 0 ? Qt::Unchecked
                                         : ticked == group->rowCount() ? Qt::Checked : Qt::PartiallyChecked);
    }
    updating_ = false;
}

void Tfrmuserright::ApplyCodes(const QString &codesText)
{
    // Empty pieces are skipped. Text that is not a number gives toInt 0, and no node has code 0,
    // so it ticks nothing.
    QSet<int> codes;
    for (const QString &c : SplitDelimited(codesText))
        if (!c.isEmpty())
            codes.insert(c.toInt());
    // Each node is set from the set alone, with no cascade, so a group can be ticked while its
    // entries are not. Both nodes that share a code are ticked.
    updating_ = true;
    forEachNode(model, [&codes](QStandardItem *i) {
        i->setCheckState(codes.contains(i->data(Qt::UserRole).toInt()) ? Qt::Checked : Qt::Unchecked);
    });
    updating_ = false;
}

QString Tfrmuserright::TickedCodes() const
{
    // A partly ticked group is granted too: its code is what shows its
    // entries at all (1000 the main tool bar, 3000 the list's tool strip).
    QString out;
    // For example, 4000 mixed with only 4001 ticked gives "4000,4001,". If nothing is ticked, the
    // result is an empty string.
    forEachNode(model, [&out](QStandardItem *i) {
        if (i->checkState() != Qt::Unchecked)
            out += QString::number(i->data(Qt::UserRole).toInt()) + QLatin1Char(',');
    });
    return out;
}

void Tfrmuserright::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A show that comes from the window system, such as a restore, does not reload and so keeps
    // any unsaved ticks.
    if (event->spontaneous())
        return;
    // Cleared before the request, so Save is refused until this load's answer arrives.
    RightsLoaded = false;
    const QString url = query::QueryUrlFor(g::DefaultQueryUrl, QLatin1String(query::Q020),
                                           {EncryptHex(EditedLogin), EncryptHex(EditedPassword)});
    HttpGetResultAsync(url, this, [this](const HttpResult &r) {
        // On failure every node is cleared and RightsLoaded stays false. loaded is emitted either
        // way.
        ApplyCodes(r.ok ? r.body : QString());
        RightsLoaded = r.ok;
        emit loaded();
    });
}

void Tfrmuserright::Save()
{
    // A second click while a post is still running does nothing.
    if (records::Posting(this))
        return;
    if (!RightsLoaded) {
        records::Tell(this, QStringLiteral("未能读取该用户的权限，不能保存，请关闭后重试"));
        emit saveFinished(false);
        return;
    }
    // Stored with the edited user's credentials, and the operator's own for
    // the service to check that he manages that user.
    UpdateEnvelope env(QStringLiteral("U019"));
    env.field(QStringLiteral("fcodes"), TickedCodes());
    records::SaveRequest req;
    req.body = env.text();
    req.encodedUser = EncryptHex(EditedLogin);
    req.encodedPassword = EncryptHex(EditedPassword);
    // Credentials() returns the encoded login and password, in that order.
    const QStringList op = records::Credentials();
    req.extraQuery = {{QStringLiteral("OperUserName"), op.at(0)}, {QStringLiteral("OperPassWord"), op.at(1)}};
    req.failText = QStringLiteral("用户权限设置失败");
    req.askToRetry = false; // a refusal is shown in the service's own words
    req.record = QStringLiteral("用户“%1”").arg(EditedLogin);
    // What is posted is what the window holds until the answer: the ticks
    // cannot change meanwhile.
    setPosting(true);
    QPointer<Tfrmuserright> self(this);
    // record is captured by value because the window may be gone when the answer comes.
    records::PostRecord(this, req, [self, record = req.record](records::SaveOutcome outcome, const UpdateReply &) {
        const bool saved = outcome == records::SaveOutcome::Saved;
        // Told before the null check: if the window has gone, PromptParent falls back to the main
        // window and Named prefixes the user.
        if (saved)
            records::Tell(records::PromptParent(self),
                          records::Named(self, record, QStringLiteral("用户权限设置成功")));
        if (!self)
            return;
        // After a refusal or failure the tree and "确定" come back on, so the operator can change
        // the ticks and try again.
        self->setPosting(false);
        emit self->saveFinished(saved);
        if (saved)
            self->close();
    });
}

void Tfrmuserright::setPosting(bool posting)
{
    // "取消" stays enabled, so the window can still be closed while it waits.
    rightlist->setEnabled(!posting);
    bsSkinButton1->setEnabled(!posting);
}
