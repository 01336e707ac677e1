#pragma once
// The vehicle record editor ("车辆信息编辑"): loads one vehicle with "Q004",
// saves it with "U002", deletes it with "U005", and keeps the main window's
// company tree and vehicle list in step through the host's upkeep calls.
//
// Owned by its parent (the main window) and freed when it closes; the newest
// one is `frmcarinfo`. Event loop's thread only; loads and saves run without
// waiting and report through loaded() and saveFinished().

#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QWidget>

namespace records {
enum class AfterSave;
}

class QAction;
class QCheckBox;
class QComboBox;
class QCloseEvent;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QToolBar;
class QueryReply;

class Tfrmcarinfo : public QWidget {
    Q_OBJECT
public:
    explicit Tfrmcarinfo(QWidget *parent = nullptr);

    // Clears the form and loads the vehicle with this id.
    void LoadCarInfo(const QString &id);
    // Validates and posts; `done` (optional) gets true when the server saved it.
    void SaveCarInfo(std::function<void(bool saved)> done = {});
    // What the opener allows: false makes a view only. The tool bar (and
    // with it saving and deleting) is there when the opener allows editing
    // and the operator's level may change vehicles. Every opening sets it.
    void setEditable(bool editable);

    // The element order of the upload, and the envelope of the form as it is.
    static const QStringList &ElementOrder();
    QString BuildEnvelope() const;
    // What the form gives the vehicle's list row after a save, besides the
    // tree upkeep's values.
    struct RVehicleRecordFields RecordFields() const;
    // Empties every box, as before a load.
    void ClearForm();
    // The form is an editable one for a new vehicle: none was loaded or
    // saved from it, and no load is on its way.
    bool IsNewRecord() const { return CarId <= 0 && !unbound_ && editable_; }

    int CarId = -1;
    QString OldTerminalId;
    QStringList CompanyIds;
    static const QStringList ColorCodes;
    static const QStringList TradeCodes;

    QToolBar *toolbar = nullptr;
    // Says what became of a record asked for while a save or delete ran.
    QLabel *pendingNote = nullptr;
    QAction *tbxtm1 = nullptr, *tbxtm2 = nullptr, *tbxtm3 = nullptr, *tbxtm6 = nullptr, *tbxtm7 = nullptr;

    // The box of a record element ("carno" -> edt1).
    QWidget *boxOf(const QString &element) const { return boxes_.value(element); }
    QLineEdit *edit(const char *objectName) const;

public Q_SLOTS:
    void tbxtm1Click();
    void tbxtm2Click();
    void tbxtm3Click();
    void tbxtm6Click();

Q_SIGNALS:
    void loaded();
    void saveFinished(bool saved);
    void deleteFinished(bool deleted);

protected:
    // Closing with unsaved changes asks first.
    void closeEvent(QCloseEvent *event) override;

private:
    void showPending(const QString &text);
    void saveThen(records::AfterSave after);
    void resetForNew();
    // False when the reply holds no record.
    bool fillFromReply(const QueryReply &reply);
    // The tool bar's commands run: the window is not a view only and the
    // operator may change vehicles.
    bool mayChange() const;
    // The company the box names: the selected item, or the item whose name
    // was typed; -1 for none.
    int companyIndexOf(const QComboBox *company) const;
    QString textOf(const QString &element) const;
    QHash<QString, QWidget *> boxes_;
    int loadGeneration_ = 0;
    bool busy_ = false;
    bool editable_ = true;
    // A load has not (or not successfully) answered: the form holds no
    // vehicle, and a save would change one it does not show.
    bool unbound_ = false;
    // Closed by a delete: nothing is left to ask about.
    bool closingFreely_ = false;
};

extern QPointer<Tfrmcarinfo> frmcarinfo;
