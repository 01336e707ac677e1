#pragma once
// The user editor ("用户编辑"): one user's login, password, contact data,
// company, level, remark, system name, base-data switch and, for monitoring
// operators, the vehicles the user watches ("Q006"); saved with "U003".
//
// Made by the user list for one use, application-modal, freed when it
// closes (`frmuseredit`). It edits a row of the list's model in place.

#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

namespace records {
enum class AfterSave;
}

class QAction;
class QCheckBox;
class QCloseEvent;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QStandardItem;
class QStandardItemModel;
class QTabWidget;
class QToolBar;
class QTreeView;
class UserListModel;

class Tfrmuseredit : public QWidget {
    Q_OBJECT
public:
    explicit Tfrmuseredit(UserListModel *users, QWidget *parent = nullptr);

    // Fills the boxes from the list's row and, for a monitoring operator,
    // ticks the user's vehicles from "Q006". A "Q006" that fails is told to
    // the operator and leaves the vehicle tree disabled, without ticks.
    void LoadUserInfo(int row);
    // Validates and posts; `done` (optional) gets true when the operator may
    // go on (saved, or a refusal he chose not to correct). A save asked for
    // while "Q006" has not answered waits for it, and says so: the vehicle
    // ticks are part of what is saved. A monitoring operator whose vehicles
    // could not be read is not saved.
    void SaveUserInfo(std::function<void(bool saved)> done = {});
    QString BuildEnvelope() const;
    // Ticks the vehicles of a "Q006" reply (ids separated by ",").
    void TickVehicles(const QString &reply);
    // Ids of the ticked vehicle nodes in tree order.
    QStringList TickedVehicles() const;

    // The user edited, by its id ("id"), empty for a new user: the list may
    // be sorted or loaded anew while the editor is open, so its rows move.
    QString EditedUser;
    QStringList CompanyIds;
    QHash<QString, QStandardItem *> VehicleIndex;
    // The vehicles of "Q006" that the tree does not hold (added since the
    // operator logged in, or of companies the operator does not see): a
    // save keeps them, as it cannot show them.
    QStringList UnseenVehicles;
    // The edited user's level when the list does not offer it ("3", "5",
    // or not a number), shown as an item of its own after the list's:
    // saved back unless the operator picks another item. Empty otherwise.
    QString KeptLevel;

    QToolBar *toolbar = nullptr;
    QAction *tbxtm1 = nullptr, *tbxtm2 = nullptr, *tbxtm3 = nullptr, *tbxtm7 = nullptr;
    QLineEdit *edt1 = nullptr, *edt2 = nullptr, *edt3 = nullptr, *edt4 = nullptr, *edt5 = nullptr, *edt6 = nullptr;
    QComboBox *carksq1 = nullptr, *carksq2 = nullptr;
    QPlainTextEdit *mmo1 = nullptr;
    QCheckBox *chk1 = nullptr;
    QTabWidget *tabs = nullptr;
    QTreeView *groupcarlist = nullptr;
    QStandardItemModel *tree = nullptr;
    // What became of "Q006" while it is not simply loaded.
    QLabel *vehicleState = nullptr;
    // On the vehicle tab: how many of the user's vehicles the tree cannot show.
    QLabel *unseenNote = nullptr;

public Q_SLOTS:
    void tbxtm1Click();
    void tbxtm2Click();
    void tbxtm3Click();

Q_SIGNALS:
    void loaded();
    void saveFinished(bool saved);

protected:
    // Closing with unsaved changes asks first.
    void closeEvent(QCloseEvent *event) override;

private:
    void showUnseen();
    void saveThen(records::AfterSave after);
    void resetForNew();
    void levelChanged();
    void keepLevel(const QString &level);
    // "lv" as it is saved: the item's index, or the kept level.
    QString levelText() const;
    static constexpr int kKeptLevelItem = 3;
    void tickBelow(QStandardItem *item, bool tick);
    static bool mayChange();
    void showVehicleState(const QString &text);
    QPointer<UserListModel> users_;
    bool busy_ = false;
    // The ticks of the tree: the user's own ("Q006" answered), or not yet
    // or not at all. A user of another level loads none (NotAsked).
    enum class Vehicles { NotAsked, Loading, Loaded, Failed };
    Vehicles vehicles_ = Vehicles::NotAsked;
    // A save held until "Q006" answers.
    std::optional<std::function<void(bool)>> heldSave_;
};

extern QPointer<Tfrmuseredit> frmuseredit;
