#pragma once
// The duty check ("查岗"): the asking dialog TfrmCheckStation, which lists
// the online users ("Q009") and sends one "CS_CHECKSTATION" line per ticked
// user, and the answer window TfrmCheckStationRes, shown when a check
// arrives ("SC_CHECKSTATION"), which answers with "CS_CHECKSTATIONRES".
//
// Lines go out through the `send` function the windows are given (SendCmd).
// Accounts and the user name travel in the line as they are, so one that
// holds a comma or a line break is refused, not sent. Event loop's thread.

#include <QDialog>
#include <QPointer>
#include <functional>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class TRichEditUrl;

namespace dutycheck {
struct OnlineUser {
    QString account, name, unit;
};
// The "Q009" request and its reply's users.
QString RequestUrl(const QString &base, const QString &user, const QString &password);
QList<OnlineUser> ReadUsers(const QString &reply);
// "CS_CHECKSTATION <user>,<account>,<hex question>,<hex unit>"; "" when the
// user name or the account holds a comma, a blank or a line break.
QString CheckLine(const QString &user, const QString &account, const QString &question, const QString &unit);
// "CS_CHECKSTATIONRES <id>,<hex trimmed answer>".
QString AnswerLine(int checkId, const QString &answer);
} // namespace dutycheck

class TfrmCheckStation : public QDialog {
    Q_OBJECT
public:
    explicit TfrmCheckStation(std::function<bool(const QString &)> send, QWidget *parent = nullptr);

    QPlainTextEdit *mmo1 = nullptr; // question
    QTreeWidget *lv1 = nullptr;     // online users, with tick boxes
    QPushButton *btn1 = nullptr;    // "确定"
    bool isFetching() const { return fetching_; }
    void AddUsers(const QList<dutycheck::OnlineUser> &users);

public Q_SLOTS:
    void btn1Click();

protected:
    void showEvent(QShowEvent *event) override;

private:
    std::function<bool(const QString &)> send_;
    bool fetching_ = false;
    int generation_ = 0;
};

class TfrmCheckStationRes : public QDialog {
    Q_OBJECT
public:
    explicit TfrmCheckStationRes(std::function<bool(const QString &)> send, QWidget *parent = nullptr);

    QLineEdit *SpinEdit1 = nullptr; // who asks
    TRichEditUrl *edt1 = nullptr;   // the question (read-only)
    TRichEditUrl *edt2 = nullptr;   // the answer
    QPushButton *btn1 = nullptr;    // "我在岗"
    QPushButton *btn2 = nullptr;    // "取消"
    int CheckId = 0;

    // A check arrived: fills the window and shows it.
    void ShowCheck(int checkId, const QString &sender, const QString &content);

public Q_SLOTS:
    void btn1Click();

private:
    std::function<bool(const QString &)> send_;
};

extern QPointer<TfrmCheckStation> frmCheckStation;
extern QPointer<TfrmCheckStationRes> frmCheckStationRes;

class TWindowOpeners;
struct DispatchHooks;
// "巡岗": the asking dialog, modal, freed afterwards.
void OpenCheckStation(TWindowOpeners &openers);
// The answer window on "SC_CHECKSTATION" (`hooks`); the menu items "巡岗".
// Lines go out through the opener table's host. Called once while the
// program is wired.
// `mayCheck` tells whether the user's codes allow the duty check; the
// window does not open without them.
void ProvideDutyWindows(TWindowOpeners &openers, DispatchHooks &hooks, std::function<bool()> mayCheck = {});
