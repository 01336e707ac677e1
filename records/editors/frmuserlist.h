#pragma once
// The user list ("用户管理") of "Q005", with the commands that open the user
// editor and the rights editor for the focused user.
//
// Made by its opener (`frmuserlist`), freed when it closes. The rows are
// RUser records owned by the list's model; the user editor changes the row
// it edits in place. Passwords are held for the editors and never shown.

#include "widgets/rowsort.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

class QAction;
class QMenu;
class QToolBar;
class QTreeView;
class QueryReply;

struct RUser {
    QString UserId;        // "id"
    QString CompanyIdText; // "dw"
    QString LoginName;     // "nm"
    QString Password;      // "mm"; never shown or logged
    QString Mail;          // "ml"
    QString Phone;         // "dh"
    QString FullName;      // "xm"
    QString CompanyName;   // name of company "dw" in the main tree
    QString Level;         // "lv": "0" monitoring, "1" administrator, "2" company monitoring
    QString Remark;        // "mo"
    QString SystemName;    // "sm"
    int CanEdit = 0;       // "fedit"
};

// The rows of a "Q005" reply; `companyName` names a company id ("" unknown).
std::vector<RUser> ReadUserList(const QueryReply &reply, const std::function<QString(const QString &)> &companyName);

// The rows sort with the lists' shared text order and header rule; a sort
// keeps the current row and the selection on the users they were on.
class UserListModel final : public ReorderableTableModel {
    Q_OBJECT
public:
    enum Column { No, Login, Name, Password, Phone, Mail, Company, ColumnCount };
    using ReorderableTableModel::ReorderableTableModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void setRows(std::vector<RUser> rows);
    RUser *row(int index);
    // The row of the user with this id ("id"), or -1.
    int rowOfUser(const QString &userId) const;
    // Appends a row and returns its index.
    int append(const RUser &user);
    void rowChanged(int index);
    // A header click: that column becomes the sort column, or the direction
    // turns when it already is.
    void headerClicked(int column);
    int sortColumn() const { return sort_.column; }
    Qt::SortOrder sortOrder() const { return sort_.order; }

private:
    void resort();
    std::vector<std::unique_ptr<RUser>> rows_;
    HeaderSortState sort_;
};

class Tfrmuserlist : public QWidget {
    Q_OBJECT
public:
    explicit Tfrmuserlist(QWidget *parent = nullptr);

    // Sends "Q005" and fills the list.
    void LoadUsers();
    UserListModel *model() const { return model_; }
    // The focused row, or -1.
    int focusedRow() const;

    QToolBar *toolbar = nullptr;
    QTreeView *userlist = nullptr;
    QAction *updateitem1 = nullptr, *updateitem2 = nullptr, *updateitem3 = nullptr, *updateitem4 = nullptr,
            *tbtm1 = nullptr, *sptbxtm1 = nullptr;
    QMenu *popup = nullptr;

public Q_SLOTS:
    void updateitem1Click(); // "添加"
    void updateitem2Click(); // "修改"
    void tbtm1Click();       // "权限管理"

Q_SIGNALS:
    void loaded();

private:
    UserListModel *model_ = nullptr;
};

extern QPointer<Tfrmuserlist> frmuserlist;
