#pragma once
// The waybill editor ("车辆电子路单"): one vehicle's electronic waybill,
// loaded with "Q010" from the query server's "_wrmo" form and saved with
// "U010" to the update service's "_wrmo" form.
//
// Made for one showing by its opener, application-modal, freed when it
// closes (`frmcarstatus`).

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>

class QAction;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QPlainTextEdit;
class QTimeEdit;
class QToolBar;

namespace waybill {

// The 20 classes of dangerous goods.
const QStringList &GoodsClasses();
// The text boxes, memo and list box in the window's component order, which
// is the order of the upload.
const QStringList &TextControls();

} // namespace waybill

class Tfrmcarstatus : public QWidget {
    Q_OBJECT
public:
    explicit Tfrmcarstatus(QWidget *parent = nullptr);

    void LoadCarStatus();
    void SaveCarStatus(std::function<void(bool saved)> done = {});
    QString BuildEnvelope() const;

    // The text of a text control by its component name (any case); "" when
    // there is none.
    QString text(const QString &name) const;
    void setText(const QString &name, const QString &value);

    int WaybillId = 0;
    QString EditType;
    int CarId = 0;

    QToolBar *toolbar = nullptr;
    QAction *tbxtm1 = nullptr, *TBXItem1 = nullptr, *tbxtm7 = nullptr;
    QDateEdit *FStartTime = nullptr, *FEndTime = nullptr, *fdate = nullptr;
    QTimeEdit *dtp2 = nullptr, *dtp4 = nullptr;

public Q_SLOTS:
    void tbxtm1Click();
    void TBXItem1Click();

Q_SIGNALS:
    void loaded();
    void saveFinished(bool saved);

private:
    QHash<QString, QWidget *> texts_; // lower-case name -> box
    int loadGeneration_ = 0;
    bool busy_ = false;
};

extern QPointer<Tfrmcarstatus> frmcarstatus;
