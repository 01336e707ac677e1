#pragma once
// "用户在线日志查询": the duty answers of a date period ("QUSERONLINE"), of
// every company or of the one chosen, in a plain string grid with its own
// search and export. Not a query frame window: an ordinary window of the
// application, made with the main window as its parent; the opener table
// fills carksq1 with the companies' names and cbb1 with their ids.

#include <QPointer>
#include <QWidget>

class QComboBox;
class QTableWidget;

class TfrmUserlogQuery : public QWidget {
    Q_OBJECT
public:
    explicit TfrmUserlogQuery(QWidget *parent = nullptr);

    void btnquery1Click();
    void btn1Click();

    class QDateEdit *dtp1 = nullptr;
    class QDateEdit *dtp3 = nullptr;
    class TQMZAutoDropComboBox *carksq1 = nullptr;
    QComboBox *cbb1 = nullptr;   // company ids, hidden, by the order of the names
    class QPushButton *btnquery1 = nullptr;
    class QPushButton *btn1 = nullptr;
    QTableWidget *StringGrid1 = nullptr;

Q_SIGNALS:
    void searchFinished(bool ok);

private:
    void resetGrid();
    int search_ = 0;
};

extern QPointer<TfrmUserlogQuery> frmUserlogQuery;
