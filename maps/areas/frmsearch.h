#pragma once
// "车辆搜索": the vehicles inside a rectangle drawn on the map. Its first page
// lists the vehicles of the live list inside the rectangle now, and sends
// one dispatch text to the ticked ones; its second page asks the area
// service which vehicles were inside during a past period.
//
// Made once by the first map drawing that needs it (frmsearch), hidden when
// closed (the map's drawing purpose stays), never freed; a window of its
// own with no owner. Event loop's thread; the past-period request runs
// without blocking it and delivers only to this window.

#include "maps/areas/areatext.h"

#include <QWidget>

#include <vector>

class QDateEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTimeEdit;
class QTreeView;
class TAreaListModel;

class Tfrmsearch : public QWidget {
    Q_OBJECT
public:
    explicit Tfrmsearch(QWidget *parent = nullptr);
    ~Tfrmsearch() override;

    void SearchByRect(double X1, double Y1, double X2, double Y2);
    void SearchByPoints(const QString &Text);

    // A vehicle of the current search.
    struct TFoundRow {
        QString PlateNo, Direction, SimNo, TerminalId, GpsTime, CompanyName, Address;
        double Speed = 0;
    };
    const std::vector<TFoundRow> &FoundRows() const { return found_; }
    const QList<areas::TAreaSearchRow> &PastRows() const { return past_; }
    const areas::TRect &Area() const { return area_; }
    TAreaListModel *CurrentModel() const { return model1_; }

    QTabWidget *pgc1 = nullptr;
    QTreeView *carlist1 = nullptr;
    QPlainTextEdit *mmo1 = nullptr;
    QPushButton *btn1 = nullptr;   // "短信调度"
    QDateEdit *dtp1 = nullptr;     // start date
    QTimeEdit *dtp2 = nullptr;     // start time
    QDateEdit *dtp3 = nullptr;     // end date
    QTimeEdit *dtp4 = nullptr;     // end time
    QPushButton *btn3 = nullptr;   // "查询"
    QPushButton *btn4 = nullptr;   // "导出数据"
    QTreeView *carlist2 = nullptr;
    QPushButton *btn2 = nullptr;   // "退出"

public Q_SLOTS:
    void btn1Click();
    void btn2Click();
    void btn3Click();
    void btn4Click();

Q_SIGNALS:
    // A past-period query has ended (its rows are in the list).
    void pastSearchDone();

private:
    void searchRect();
    void pastReplied(const QString &reply);

    areas::TRect area_;
    std::vector<TFoundRow> found_;
    QList<areas::TAreaSearchRow> past_;
    TAreaListModel *model1_ = nullptr;
    TAreaListModel *model2_ = nullptr;
    int pastGeneration_ = 0;
};
