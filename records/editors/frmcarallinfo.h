#pragma once
// The vehicle card ("车辆信息"): one vehicle's record ("Q004") and waybill
// ("Q010" on the plain query-server base) on two read-only tabs, and its
// printed report.
//
// Made by its opener for one showing, application-modal, freed when it closes
// (`frmcarallinfo`). The two requests run one after the other without
// waiting; their values reach the card only while it exists. A failed "Q010"
// ends the reading and leaves what the opener filled.

#include <QHash>
#include <QPointer>
#include <QWidget>

class QAction;
class QToolBar;
class QTabWidget;
class QueryReply;

class Tfrmcarallinfo : public QWidget {
    Q_OBJECT
public:
    explicit Tfrmcarallinfo(QWidget *parent = nullptr);

    // Stores the vehicle id and starts reading its waybill and record.
    void LoadCarAllInfo(int vehicleId);

    // The text of a card box by its component name ("" when none).
    QString text(const QString &name) const;
    void setText(const QString &name, const QString &value);

    // The report's memo texts: "curdate" as "yyyy年MM月dd日" of `today`, then
    // every box of the vehicle tab and of the waybill tab by its name.
    QHash<QString, QString> ReportMemos(const QDate &today) const;

    // Prints the card's report (A4, one page) on the printer: the memos of
    // ReportMemos for today. False when it could not be printed.
    bool PrintReport(class QPrinter *printer) const;
    // "打印预览": fills the report and shows the preview, from which the
    // operator prints or saves a PDF.
    void SpTBXItem1Click();

    int CarId = -1;
    int VehicleId = 0;
    static const QStringList ColorCodes;

    QToolBar *toolbar = nullptr;
    QAction *SpTBXItem1 = nullptr, *tbxtm7 = nullptr;
    QTabWidget *tabs = nullptr;

Q_SIGNALS:
    // The reader ended (after both requests, or early on a failure).
    void readerFinished();

private:
    void fillWaybill(const QueryReply &reply);
    void fillVehicle(const QueryReply &reply);
    QHash<QString, QWidget *> vehicleBoxes_; // lower-case name -> box, in tab order
    QHash<QString, QWidget *> waybillBoxes_;
    QStringList vehicleOrder_, waybillOrder_;
};

extern QPointer<Tfrmcarallinfo> frmcarallinfo;
