/*
 * Turns a "Q005" reply into RUser rows, holds them in a table model and shows them in the user
 * management window. ReadUserList reads each child of the UserList element and names its company
 * through a supplied lookup. UserListModel owns the records through unique_ptr, so a record keeps
 * its address while the vector grows or is reordered; it shows seven columns with the password
 * masked. The window loads the list and opens the user editor on the model to add or change a
 * user, or the rights editor for the focused user; commands are offered only to operators of level
 * 1 or 2.
 */
#include "records/editors/frmuserlist.h"

#include "common/globals.h"
#include "common/queryreply.h"
#include "common/querytemplates.h"
#include "records/editors/frmuseredit.h"
#include "records/editors/frmuserright.h"
#include "records/editors/recordflow.h"
#include "widgets/windowplace.h"

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>


QPointer<Tfrmuserlist> frmuserlist;

std::vector<RUser> ReadUserList(const QueryReply &reply, const std::function<QString(const QString &)> &companyName)
{
    std::vector<RUser> out;
    // A failed reply, or one without UserList, gives no rows, and setRows then empties the list.
    const XmlElement *list = reply.isOk() ? reply.list(u"UserList") : nullptr;
    if (!list)
        return out;
    for (const XmlElement &e : list->children) {
        RUser u;
        u.LoginName = e.childText(u"nm");
        u.Password = e.childText(u"mm");
        u.Phone = e.childText(u"dh");
        u.Mail = e.childText(u"ml");
        u.FullName = e.childText(u"xm");
        u.UserId = e.childText(u"id");
        u.Level = e.childText(u"lv");
        u.Remark = e.childText(u"mo");
        u.SystemName = e.childText(u"sm");
        // A missing or non-numeric "fedit" becomes 0.
        u.CanEdit = e.childText(u"fedit").trimmed().toInt();
        u.CompanyIdText = e.childText(u"dw");
        // Without a lookup CompanyName stays empty; the id is passed trimmed.
        u.CompanyName = companyName ? companyName(u.CompanyIdText.trimmed()) : QString();
        out.push_back(std::move(u));
    }
    return out;
}

// ---- UserListModel ----

namespace {

// Display text of a column; the No column falls to the default, as data numbers it itself.
QString cell(const RUser &u, int column)
{
    switch (column) {
    case UserListModel::Login: return u.LoginName;
    case UserListModel::Name: return u.FullName;
    // A non-empty password shows as six stars, an empty one as nothing.
    case UserListModel::Password: return u.Password.isEmpty() ? QString() : QStringLiteral("******");
    case UserListModel::Phone: return u.Phone;
    case UserListModel::Mail: return u.Mail;
    case UserListModel::Company: return u.CompanyName;
    default: return {};
    }
}

} // namespace

int UserListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

int UserListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant UserListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(rows_.size()))
        return {};
    if (role == Qt::DisplayRole)
        return index.column() == No ? QString::number(index.row() + 1) : cell(*rows_[index.row()], index.column());
    if (role == Qt::TextAlignmentRole && index.column() == Name)
        return int(Qt::AlignCenter);
    return {};
}

QVariant UserListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Titles in Column order, read only for sections within ColumnCount.
    static const char *const titles[] = {"序号", "登录名", "姓名", "密码", "联系电话", "邮箱地址", "所属单位"};
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < ColumnCount)
        return QString::fromUtf8(titles[section]);
    return {};
}

void UserListModel::setRows(std::vector<RUser> rows)
{
    beginResetModel();
    rows_.clear();
    rows_.reserve(rows.size());
    for (RUser &u : rows)
        rows_.push_back(std::make_unique<RUser>(std::move(u)));
    endResetModel();
    // Re-sorting after the reset keeps the chosen sort across a reload.
    resort();
}

RUser *UserListModel::row(int index)
{
    // Out of range, including the -1 of no focused row, gives nullptr.
    return index >= 0 && index < int(rows_.size()) ? rows_[size_t(index)].get() : nullptr;
}

int UserListModel::rowOfUser(const QString &userId) const
{
    // An empty id never matches, so a new user is never mistaken for a listed one.
    const QString id = userId.trimmed();
    if (id.isEmpty())
        return -1;
    for (size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i]->UserId.trimmed() == id)
            return int(i);
    return -1;
}

int UserListModel::append(const RUser &user)
{
    const int n = int(rows_.size());
    beginInsertRows({}, n, n);
    rows_.push_back(std::make_unique<RUser>(user));
    endInsertRows();
    // The new row goes to the end; it is not sorted in.
    return n;
}

void UserListModel::rowChanged(int index)
{
    emit dataChanged(this->index(index, 0), this->index(index, ColumnCount - 1));
}

void UserListModel::headerClicked(int column)
{
    sort_.click(column);
    resort();
}

void UserListModel::resort()
{
    const int c = sort_.column;
    // No sort by the No or Password columns, by a column outside the table, or with fewer than two
    // rows.
    if (c <= No || c == Password || c >= ColumnCount || rows_.size() < 2)
        return;
    TextSortKeys keys(qsizetype(rows_.size()));
    for (const auto &u : rows_)
        keys.add(cell(*u, c));
    applyOrder(rows_, keys.order(sort_.order));
}

// ---- Tfrmuserlist ----

Tfrmuserlist::Tfrmuserlist(QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmuserlist"));
    setWindowTitle(QStringLiteral("用户管理"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(this);
    toolbar = new QToolBar(this);
    auto add = [this](const char *name, const QString &text) {
        QAction *a = toolbar->addAction(text);
        a->setObjectName(QLatin1String(name));
        return a;
    };
    updateitem1 = add("updateitem1", QStringLiteral("添加"));
    updateitem2 = add("updateitem2", QStringLiteral("修改"));
    // Deleting a user has no upload of the service: the command stays hidden.
    updateitem3 = add("updateitem3", QStringLiteral("删除"));
    // Hidden, so neither clicks nor the menu reach it.
    updateitem3->setVisible(false);
    tbtm1 = add("tbtm1", QStringLiteral("权限管理"));
    sptbxtm1 = add("sptbxtm1", QStringLiteral("MAC地址管理"));
    sptbxtm1->setVisible(false);
    updateitem4 = add("updateitem4", QStringLiteral("退出"));
    layout->addWidget(toolbar);
    // The same level rule as the editor; the context menu and double-click check this tool bar's
    // visibility, so other operators open no editors.
    toolbar->setVisible(g::UserLevel == 1 || g::UserLevel == 2);

    model_ = new UserListModel(this);
    userlist = new QTreeView(this);
    userlist->setObjectName(QStringLiteral("userlist"));
    userlist->setRootIsDecorated(false);
    userlist->setUniformRowHeights(true);
    userlist->setModel(model_);
    userlist->header()->setSectionsClickable(true);
    userlist->header()->setSortIndicatorShown(true);
    // One width per column in Column order.
    const int widths[] = {40, 80, 120, 100, 80, 100, 200};
    for (int i = 0; i < UserListModel::ColumnCount; ++i)
        userlist->setColumnWidth(i, widths[i]);
    layout->addWidget(userlist);
    connect(userlist->header(), &QHeaderView::sectionClicked, this, [this](int column) {
        model_->headerClicked(column);
        // The indicator is taken from the model's state after the click.
        userlist->header()->setSortIndicator(model_->sortColumn(), model_->sortOrder());
    });

    popup = new QMenu(this);
    QAction *updateitem5 = popup->addAction(QStringLiteral("添加"));
    updateitem5->setObjectName(QStringLiteral("updateitem5"));
    QAction *updateitem6 = popup->addAction(QStringLiteral("修改"));
    updateitem6->setObjectName(QStringLiteral("updateitem6"));
    userlist->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(userlist, &QWidget::customContextMenuRequested, this, [this](const QPoint &p) {
        if (toolbar->isVisible())
            popup->popup(userlist->viewport()->mapToGlobal(p));
    });

    connect(updateitem1, &QAction::triggered, this, &Tfrmuserlist::updateitem1Click);
    connect(updateitem5, &QAction::triggered, this, &Tfrmuserlist::updateitem1Click);
    connect(updateitem2, &QAction::triggered, this, &Tfrmuserlist::updateitem2Click);
    connect(updateitem6, &QAction::triggered, this, &Tfrmuserlist::updateitem2Click);
    connect(userlist, &QAbstractItemView::doubleClicked, this, [this] {
        if (toolbar->isVisible())
            updateitem2Click();
    });
    connect(tbtm1, &QAction::triggered, this, &Tfrmuserlist::tbtm1Click);
    connect(updateitem4, &QAction::triggered, this, &QWidget::close);
    // Esc as "退出", also for a user without the tool bar.
    records::CloseOnEscape(this);
    resize(760, 460);
    PlaceOnFirstShow(this, TPlace::ScreenCentre);
}

void Tfrmuserlist::LoadUsers()
{
    records::LoadXml(this, records::QueryUrl(query::Q005, {}), [this](const QueryReply &reply) {
        // Each reply replaces all rows; loaded follows the reset.
        model_->setRows(ReadUserList(reply, records::host().companyName));
        emit loaded();
    });
}

int Tfrmuserlist::focusedRow() const
{
    const QModelIndex i = userlist->currentIndex();
    return i.isValid() ? i.row() : -1;
}

void Tfrmuserlist::updateitem1Click()
{
    // Opened without LoadUserInfo: the empty id makes its save append a row.
    auto *editor = new Tfrmuseredit(model_, this);
    frmuseredit = editor;
    editor->show();
}

void Tfrmuserlist::updateitem2Click()
{
    const int row = focusedRow();
    if (row < 0)
        return;
    auto *editor = new Tfrmuseredit(model_, this);
    frmuseredit = editor;
    // Filled from the row before showing; the editor then follows the user by id.
    editor->LoadUserInfo(row);
    editor->show();
}

void Tfrmuserlist::tbtm1Click()
{
    // No focused row gives nullptr, and nothing opens.
    const RUser *u = model_->row(focusedRow());
    if (!u)
        return;
    auto *rights = new Tfrmuserright(this);
    frmuserright = rights;
    // The rights editor is given the user's login and password.
    rights->EditedLogin = u->LoginName;
    rights->EditedPassword = u->Password;
    rights->show();
}
