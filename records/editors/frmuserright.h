#pragma once
// The rights editor ("用户权限管理"): the right codes of one user as a tree
// of four groups, loaded with "Q020" and stored with "U019". Both travel with
// the edited user's own credentials, as the service expects them; "U019"
// adds the operator's own as "OperUserName" and "OperPassWord", so that the
// service changes the rights only for an operator who manages that user. A
// refusal shows the service's "msg".
//
// Made by the user list for one use, application-modal, freed when it closes
// (`frmuserright`). Loading sets every node by itself; ticking a node by hand
// ticks its entries and shows a partly ticked group as mixed. A group that is
// ticked or mixed is saved with its own code. When "Q020" failed, "确定" is
// refused: posting then would wipe the user's rights. While "确定" waits for
// its answer the tree takes no ticks; the answer is told also when the
// window was closed meanwhile (over the main window, naming the user).

#include <QPointer>
#include <QWidget>

class QPushButton;
class QStandardItem;
class QStandardItemModel;
class QTreeView;

namespace rights {

struct Entry {
    int code;
    const char *caption;
    int group; // 0 for a group
};
// The nodes in tree order: each group followed by its entries.
const QList<Entry> &Entries();

} // namespace rights

class Tfrmuserright : public QWidget {
    Q_OBJECT
public:
    explicit Tfrmuserright(QWidget *parent = nullptr);

    // Ticks exactly the nodes whose codes the text lists (each node by itself).
    void ApplyCodes(const QString &codesText);
    // The codes of the ticked nodes in tree order, each followed by ",";
    // a mixed group counts as ticked.
    QString TickedCodes() const;
    void Save();

    QString EditedLogin;
    QString EditedPassword;
    bool RightsLoaded = false;

    QTreeView *rightlist = nullptr;
    QStandardItemModel *model = nullptr;
    QPushButton *bsSkinButton1 = nullptr; // "确定"
    QPushButton *bsSkinButton2 = nullptr; // "取消"

    // The node of a code (the first one when a code appears twice).
    QStandardItem *node(int code) const;

Q_SIGNALS:
    void loaded();
    void saveFinished(bool saved);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void userChanged(QStandardItem *item);
    void setPosting(bool posting);
    bool updating_ = false;
};

extern QPointer<Tfrmuserright> frmuserright;
