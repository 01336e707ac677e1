#pragma once
// The company editor ("单位信息编辑"): loads one company with "Q003", saves it
// with "U001", deletes it with "U006", and keeps the main window's company
// tree in step through the host's upkeep calls.
//
// Stays on top, freed when it closes; the newest one is `frmcompanyinfo`.
// The parent list is filled when the window is made and again when it is
// shown, so a company loaded before its window is shown keeps its parent.

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>

namespace records {
enum class AfterSave;
}

class QAction;
class QCloseEvent;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QToolBar;

class Tfrmcompanyinfo : public QWidget {
    Q_OBJECT
public:
    explicit Tfrmcompanyinfo(QWidget *parent = nullptr);

    void LoadCompanyInfo(const QString &id);
    void SaveCompanyInfo(std::function<void(bool saved)> done = {});
    QString BuildEnvelope() const;
    // Fills the parent list from the main tree (FormShow); the selected
    // parent is kept when it is still offered.
    void FillParents();
    void ClearForm();
    // The form is for a new company: none was loaded or saved from it, and
    // no load is on its way.
    bool IsNewRecord() const { return CompanyId <= 0 && !unbound_; }

    int CompanyId = -1;
    QStringList CompanyIds;

    QToolBar *toolbar = nullptr;
    // Says what became of a company asked for while a save or delete ran.
    QLabel *pendingNote = nullptr;
    QAction *tbxtm1 = nullptr, *tbxtm2 = nullptr, *tbxtm3 = nullptr, *tbxtm6 = nullptr, *tbxtm7 = nullptr;
    QComboBox *carksq1 = nullptr;
    QLineEdit *edt1 = nullptr, *edt2 = nullptr, *edt3 = nullptr, *edt4 = nullptr, *edt5 = nullptr;
    QPlainTextEdit *mmo1 = nullptr;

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
    void showEvent(QShowEvent *event) override;
    // Closing with unsaved changes asks first.
    void closeEvent(QCloseEvent *event) override;

private:
    void showPending(const QString &text);
    void saveThen(records::AfterSave after);
    void resetForNew();
    QString selectedParent() const;
    void selectParent(const QString &id);

    // The operator may change companies (the tool bar and Ctrl+S).
    static bool mayChange();
    int loadGeneration_ = 0;
    bool busy_ = false;
    // A load has not (or not successfully) answered: no company is shown.
    bool unbound_ = false;
    // Closed by a delete: nothing is left to ask about.
    bool closingFreely_ = false;
};

extern QPointer<Tfrmcompanyinfo> frmcompanyinfo;
