#pragma once
// The vehicle list and the company tree of the main window working
// together: the models on their views, header-click sorting, the filters,
// the quick search, the selection that follows from one to the other, the
// online rule applied on a timer, and the fill routines of the combo boxes.

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <vector>

#include "connection/rgps.h"
#include "widgets/rowsort.h"

class QAbstractItemView;
class QComboBox;
class QModelIndex;
class QTimer;
class QTreeView;
class GpsListModel;
class GroupTreeModel;
class TQMZAutoDropComboBox;
class VehicleStore;

class TVehicleList : public QObject {
    Q_OBJECT
public:
    TVehicleList(VehicleStore *store, QTreeView *gpslistview, QTreeView *groupcarlist, QComboBox *cbb1,
                 QComboBox *ComboBox1, TQMZAutoDropComboBox *carksq, QObject *parent = nullptr);

    GpsListModel *listModel() const { return listModel_; }
    GroupTreeModel *treeModel() const { return treeModel_; }
    QTimer *onlineTimer() const { return onlineTimer_; }

    // The map view, when there is one: shows a row (centred or not,
    // replacing the shown vehicle or not) and zooms in one step.
    std::function<bool()> hasMap;
    std::function<void(RGps &row, bool center, bool replace)> showVehicle;
    std::function<void()> zoomIn;
    // Queues an address lookup for the row.
    std::function<void(const QString &terminalId, RGps &row)> requestPositionText;
    // The online limit in minutes (default: g::OnlineMinutes).
    std::function<int()> onlineMinutes;

    // Store row of the focused row, -1 when none.
    int focusedRow() const;
    // Focuses and selects a store row, scrolled to the middle; a row hidden
    // by the filters takes the focus without being shown (the view then has
    // no current row). False when there is no such row.
    bool focusRow(int storeRow);

    // Header click: column 11 does nothing; another column becomes the sort
    // column keeping the direction; the sort column flips its direction.
    void gpslistviewHeaderClick(int column);
    // Sorts the rows once by a column in a direction, which become the sort
    // state and show as the header's sort glyph.
    void SortRows(int column, Qt::SortOrder order);
    // Puts the rows in order once (the login's end: by time, newest first)
    // without making a sort state: rows that come later are appended, so the
    // header shows no sort glyph and the sort column stays none.
    void OrderRowsOnce(int column, Qt::SortOrder order);
    int sortColumn() const { return sort_.column; }
    Qt::SortOrder sortOrder() const { return sort_.order; }

    // The quick search ("查询" and Enter in carksq).
    void sptbxtm20Click();
    void carksqKeyPress(QChar key);
    // Adds a vehicle's entry ("plate,SIM,terminal id") to carksq.
    void AddQuickSearchItem(const QString &item);
    // Takes the entries of a terminal (the last field) out of carksq.
    void RemoveQuickSearchItems(const QString &terminalId);
    // Both filters (either box chosen).
    void cbb1Click();
    void ComboBox1Click() { cbb1Click(); }
    // "设置监控车辆": only the ticked vehicles' rows are shown (all when none).
    void updateitem10Click();

    // Widens the shown columns of the list that hold dates, plates,
    // company names, phone and SIM numbers and mileages to show their
    // usual longest texts whole in the list's type; wider columns keep
    // their widths (the initial, a restored or the user's own). Done when
    // the list is made and when columns are shown again.
    void FitColumns();

    // The tree's only column: as wide as the tree minus 20 pixels.
    void groupcarlistResize();
    // Background of the list's header (sky blue).
    static QColor HeaderColour() { return QColor(0x87, 0xCE, 0xEB); }

    void gpslistviewChange();
    void groupcarlistChange();
    void gpslistviewDblClick();

    void FillVehicleCombo(TQMZAutoDropComboBox *box) const;
    void FillCompanyCombo(TQMZAutoDropComboBox *box) const;
    void AddCompanyItems(QComboBox *box) const;

    // The cell texts of the focused row, all 27 columns in index order,
    // each followed by a comma ("" without a focused row).
    QString FocusedRowText() const;

    // Applies the online rules of the list and the tree to every row and
    // node at once and reports the changes. The timer does the same in
    // steps of SweepBudget rows and nodes every 100 ms.
    void applyOnlineRules();
    static constexpr int SweepBudget = 2000;
    // A timer step also stops after this time (ns), so that it never holds
    // the event loop for long.
    static constexpr qint64 SweepStepNs = 5'000'000;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Hides rows by the predicate; the focused row keeps the focus, shown
    // or hidden.
    void setHiddenKeepingFocus(const std::function<bool(const RGps &)> &hidden);
    // Gives the focus to a row the filters hide.
    void focusHidden(int storeRow);
    // A view that gets the focus without a current row would make its first
    // row current (on closing a menu opened over it, on Tab): it takes the
    // focus and its current row stays as it was. True when handled.
    bool focusInKeepingCurrent(QAbstractItemView *view, QEvent *event);
    void companyNodesInOrder(const std::function<void(const QString &)> &f) const;
    // Shows the row's vehicle on the map, when there is a row and a map.
    void showOnMap(RGps *row, bool center);

    VehicleStore *store_;
    QPointer<QTreeView> list_;
    QPointer<QTreeView> tree_;
    QPointer<QComboBox> cbb1_;
    QPointer<QComboBox> company_;
    QPointer<TQMZAutoDropComboBox> carksq_;
    GpsListModel *listModel_ = nullptr;
    GroupTreeModel *treeModel_ = nullptr;
    QTimer *onlineTimer_ = nullptr;
    HeaderSortState sort_;
    bool sweepStep(int budget, qint64 maxNs = 0);
    int sweepRow_ = 0;
    size_t sweepNode_ = 0;
    std::vector<TGroupNode *> sweepNodes_;
    bool sweepStarted_ = false;
    HeaderSortState pressedSort_; // the state before the header's own flip
    bool syncing_ = false;
    bool inCarksqEnter_ = false;
    bool keepingCurrent_ = false;
    // Terminal id of the focused row while the filters hide it.
    QString hiddenFocus_;
};
