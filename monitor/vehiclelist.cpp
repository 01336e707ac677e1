/*
 * TVehicleList connects one VehicleStore to a GPS list view (through GpsListModel), a group tree
 * (through GroupTreeModel), the company and state filter combos and the quick-search box. A change
 * of current row in either view is mirrored into the other, with syncing_ set so the mirror does
 * not answer back, and the vehicle is then shown through the showVehicle, hasMap, zoomIn and
 * requestPositionText hooks. A focus that lands on a row hidden by the filters is kept by terminal
 * id in hiddenFocus_. A 100 ms timer applies the online rule to all rows and vehicle nodes in
 * budgeted steps, and eventFilter handles focus-in, tree resizes, Enter in the search box and
 * typing on the list.
 */
#include "monitor/vehiclelist.h"

#include "common/globals.h"
#include "common/services.h"
#include "connection/vehiclestore.h"
#include "monitor/gpscolumns.h"
#include "monitor/gpslistmodel.h"
#include "monitor/grouptreemodel.h"
#include "widgets/qmzautodropcombobox.h"
#include "widgets/timecolumns.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFont>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPalette>
#include <QListView>
#include <QSignalBlocker>
#include <QTimer>
#include <QTreeView>

#include <limits>
#include <utility>

TVehicleList::TVehicleList(VehicleStore *store, QTreeView *gpslistview, QTreeView *groupcarlist, QComboBox *cbb1,
                           QComboBox *ComboBox1, TQMZAutoDropComboBox *carksq, QObject *parent)
    : QObject(parent), store_(store), list_(gpslistview), tree_(groupcarlist), cbb1_(cbb1), company_(ComboBox1),
      carksq_(carksq)
{
    // The default reads g::OnlineMinutes on each call, so a change of that value applies from the
    // next check on.
    onlineMinutes = [] { return g::OnlineMinutes; };
    listModel_ = new GpsListModel(store_, this);
    treeModel_ = new GroupTreeModel(store_, this);

    if (list_) {
        // Keep the column layout the view already has (initial or restored).
        QHeaderView *h = list_->header();
        // The state is taken before setModel and put back after it, so the section sizes and order
        // survive the model being set.
        const QByteArray state = h->saveState();
        list_->setModel(listModel_);
        h->restoreState(state);
        // (setSortingEnabled would switch the header's clicks off again.)
        list_->setSortingEnabled(false);
        h->setSectionsMovable(true);
        h->setSectionsClickable(true);
        h->setSortIndicatorShown(true);
        // Section -1 shows no indicator: the list starts with no sort column.
        h->setSortIndicator(-1, Qt::AscendingOrder);
        list_->setUniformRowHeights(true);
        list_->setItemDelegate(new GpsListDelegate(list_));
        FitColumns();
        // Header: 20 pixels high (the columns' size hints), "宋体" 9 pt on sky blue.
        QFont headerFont(QStringLiteral("宋体"));
        headerFont.setPointSize(9);
        h->setFont(headerFont);
        QPalette headerPalette = h->palette();
        for (QPalette::ColorRole role : {QPalette::Button, QPalette::Window})
            headerPalette.setColor(role, HeaderColour());
        h->setPalette(headerPalette);
        list_->setSelectionMode(QAbstractItemView::SingleSelection);
        list_->setSelectionBehavior(QAbstractItemView::SelectRows);
        list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        // Column 11 stays where it is.
        connect(h, &QHeaderView::sectionMoved, this, [h](int logical, int oldVisual, int) {
            // The move is undone when the row-number column itself was dragged, or when another
            // drag pushed it off visual place 0; the blocker stops the undo from re-entering this
            // handler.
            if (logical == gpslist::RowNumberColumn || h->logicalIndex(0) != gpslist::RowNumberColumn) {
                const QSignalBlocker b(h);
                h->moveSection(h->visualIndex(logical), oldVisual);
            }
        });
        // A sort indicator set from outside (the login end sorts the rows by
        // time) becomes the sort state; the header's own flip on a click is
        // undone, the order being decided by gpslistviewHeaderClick.
        connect(h, &QHeaderView::sortIndicatorChanged, this, [this](int section, Qt::SortOrder order) {
            // This also catches the header's own flip on a click, which is why the state from the
            // press is put back in the click handler.
            sort_.column = section;
            sort_.order = order;
        });
        connect(h, &QHeaderView::sectionPressed, this, [this](int) {
            // The press comes before the flip, so this copy is the state as it was before the
            // click.
            pressedSort_ = sort_;
        });
        connect(h, &QHeaderView::sectionClicked, this, [this, h](int column) {
            // Example: sort_ is {3, descending}; a click on 3 flips the header to ascending and
            // sort_ with it; restoring {3, descending} lets click(3) turn it into ascending;
            // without the restore it would flip back to descending.
            sort_ = pressedSort_;
            {
                const QSignalBlocker b(h);
                h->setSortIndicator(sort_.column, sort_.order);
            }
            gpslistviewHeaderClick(column);
        });
        connect(list_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                [this](const QModelIndex &current) {
                    // keepingCurrent_ is set while a focus-in is delivered by
                    // focusInKeepingCurrent; the current row the view sets then is removed at
                    // once, so nothing reacts to it.
                    if (keepingCurrent_)
                        return;
                    // An invalid current row (a cleared selection) leaves hiddenFocus_ as it is,
                    // so focusHidden's clear does not drop the focus it has just stored.
                    if (current.isValid())
                        hiddenFocus_.clear();
                    if (!syncing_)
                        gpslistviewChange();
                });
        connect(list_, &QAbstractItemView::doubleClicked, this, [this] { gpslistviewDblClick(); });
        list_->installEventFilter(this);
        // Changes are reported for the rows on screen only (the others are
        // read when they are scrolled into view).
        listModel_->setNoticeWindow([this]() -> std::pair<int, int> {
            // The window is an inclusive range of model rows; {-1, -1} means none are on screen.
            if (!list_ || !list_->isVisible() || listModel_->rowCount() == 0)
                return {-1, -1};
            const QRect vp = list_->viewport()->rect();
            const QModelIndex first = list_->indexAt(vp.topLeft());
            if (!first.isValid())
                return {-1, -1};
            const QModelIndex last = list_->indexAt(QPoint(0, vp.bottom()));
            // When the viewport's bottom lies below the last row, indexAt finds nothing and the
            // range runs to the model's last row.
            return {first.row(), last.isValid() ? last.row() : listModel_->rowCount() - 1};
        });
    }
    if (tree_) {
        tree_->setModel(treeModel_);
        tree_->setHeaderHidden(true);
        tree_->setUniformRowHeights(true);
        tree_->setItemDelegate(new GroupTreeDelegate(tree_));
        tree_->header()->setStretchLastSection(false);
        groupcarlistResize();
        tree_->setRootIsDecorated(true);
        tree_->setSelectionMode(QAbstractItemView::SingleSelection);
        tree_->installEventFilter(this);
        connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
            if (keepingCurrent_)
                return;
            treeModel_->setFocusedNode(treeModel_->nodeAt(tree_->currentIndex()));
            if (!syncing_)
                groupcarlistChange();
        });
        treeModel_->setNoticeWindow([this] {
            QSet<const TGroupNode *> shown;
            if (!tree_ || !tree_->isVisible())
                return shown;
            const QRect vp = tree_->viewport()->rect();
            // Visible rows are walked top to bottom until one reaches the viewport's bottom edge.
            for (QModelIndex i = tree_->indexAt(vp.topLeft()); i.isValid(); i = tree_->indexBelow(i)) {
                shown.insert(treeModel_->nodeAt(i));
                if (tree_->visualRect(i).bottom() >= vp.bottom())
                    break;
            }
            return shown;
        });
    }
    connect(treeModel_, &GroupTreeModel::nodeChecked, this, [this](TGroupNode *node, bool checked) {
        // Only checking a vehicle node acts, showing it without centring; unchecking and group
        // nodes do nothing.
        if (!checked || node->Data.IsGroup)
            return;
        RGps *row = store_->TerminalNode(node->Data.TerminalId);
        showOnMap(row, false);
    });
    if (cbb1_)
        connect(cbb1_, &QComboBox::activated, this, [this] { cbb1Click(); });
    if (company_)
        connect(company_, &QComboBox::activated, this, [this] { ComboBox1Click(); });
    if (carksq_) {
        carksq_->setAutoComplete(false);
        connect(carksq_, &TQMZAutoDropComboBox::KeyPress, this, [this](QChar k) {
            // While eventFilter forwards an Enter itself, the box's own report of it is ignored,
            // so the search runs once.
            if (!inCarksqEnter_)
                carksqKeyPress(k);
        });
        // Picking an entry from the drop-down list only sets the text; the
        // search runs on "查询" and on Enter (handled once in eventFilter).
        carksq_->installEventFilter(this);
    }

    // The focus kept on a hidden row belongs to the rows that were there: an
    // emptied list (a switch of user, a reload) has no focused row.
    connect(store_, &VehicleStore::rowsReset, this, [this] {
        // A store that still has rows keeps the focus: focusedRow looks the terminal id up again,
        // so the focus follows the terminal after a reload.
        if (store_->RowCount() == 0)
            hiddenFocus_.clear();
    });

    // Rows that change are checked at once; all rows on the timer.
    connect(store_, &VehicleStore::rowsChanged, this, [this](const QList<int> &rows) {
        // The time and the limit are read once for the whole batch of changed rows.
        const QDateTime now = svc::now();
        const int limit = onlineMinutes();
        for (int r : rows)
            store_->ApplyOnlineRule(r, now, limit);
    });
    // The sweep over all rows and nodes is spread over short steps (a
    // large fleet is covered every few seconds without freezing the window).
    const auto restartSweep = [this] {
        // sweepNodes_ holds node pointers collected at the start of a pass; after a reset or
        // removal they would point at nodes that went, so the next step collects them anew.
        sweepStarted_ = false;
        sweepNodes_.clear();
    };
    connect(store_, &VehicleStore::treeAboutToBeReset, this, restartSweep);
    connect(store_, &VehicleStore::nodeAboutToBeRemoved, this, restartSweep);
    onlineTimer_ = new QTimer(this);
    onlineTimer_->setObjectName(QStringLiteral("onlineRuleTimer"));
    onlineTimer_->setInterval(100);
    // Each tick runs one step limited by SweepBudget items and SweepStepNs nanoseconds.
    connect(onlineTimer_, &QTimer::timeout, this, [this] { sweepStep(SweepBudget, SweepStepNs); });
    onlineTimer_->start();
}

void TVehicleList::applyOnlineRules()
{
    // A full pass at once: the positions are reset and steps with an unlimited item budget run
    // until one reports the pass finished.
    sweepRow_ = 0;
    sweepNodes_.clear();
    sweepNode_ = 0;
    sweepStarted_ = false;
    while (!sweepStep(std::numeric_limits<int>::max())) {
    }
}

// Rows come first, then the nodes collected for the pass; sweepRow_ and sweepNode_ carry the
// position between calls, and true means the pass ended, so the next call starts a new one.
// Example: budget 1000, 300 rows, 900 nodes: the first step does all rows and 700 nodes, the
// second the last 200 nodes and returns true.
bool TVehicleList::sweepStep(int budget, qint64 maxNs)
{
    QElapsedTimer clock;
    clock.start();
    // The clock is read only on every 256th item (done = 255, 511, ...), and maxNs of 0 or less
    // sets no time limit.
    auto overTime = [&](int done) { return maxNs > 0 && (done & 255) == 255 && clock.nsecsElapsed() > maxNs; };
    const QDateTime now = svc::now();
    const int limit = onlineMinutes();
    if (!sweepStarted_) {
        // The vehicle nodes of this pass, collected once; a change of the
        // tree (reset, or a node removed) starts the pass anew.
        sweepStarted_ = true;
        sweepRow_ = 0;
        sweepNode_ = 0;
        sweepNodes_.clear();
        sweepNodes_.reserve(size_t(store_->VehicleNodes().size()));
        store_->VehicleNodes().forEach([this](const QString &, TGroupNode *n) { sweepNodes_.push_back(n); });
    }
    int done = 0;
    for (; sweepRow_ < store_->RowCount() && done < budget && !overTime(done); ++sweepRow_, ++done)
        store_->ApplyOnlineRule(sweepRow_, now, limit);
    for (; sweepNode_ < sweepNodes_.size() && done < budget && !overTime(done); ++sweepNode_, ++done)
        store_->ApplyNodeOnlineRule(sweepNodes_[sweepNode_], now, limit);
    // FlushChanges runs once per step, after all rows and nodes of that step.
    store_->FlushChanges();
    // RowCount is read again here, so rows added during a pass are covered by the same pass.
    const bool finished = sweepRow_ >= store_->RowCount() && sweepNode_ >= sweepNodes_.size();
    if (finished)
        sweepStarted_ = false;
    return finished;
}

// The store row of the view's current row; without one, the row of the kept terminal id, which is
// -1 when that terminal is no longer in the store.
int TVehicleList::focusedRow() const
{
    if (!list_)
        return -1;
    const QModelIndex current = list_->currentIndex();
    if (current.isValid())
        return listModel_->storeRow(current.row());
    return hiddenFocus_.isEmpty() ? -1 : store_->RowOfTerminal(hiddenFocus_);
}

void TVehicleList::focusHidden(int storeRow)
{
    // The view cannot show a current row it does not hold: the focus is
    // kept by terminal id, and the view has none.
    hiddenFocus_ = store_->Row(storeRow)->TerminalId;
    // syncing_ is saved and restored rather than cleared, so a call inside an outer sync leaves it
    // set; while set, the clearing below does not run gpslistviewChange.
    const bool outer = syncing_;
    syncing_ = true;
    list_->selectionModel()->clear();
    syncing_ = outer;
}

bool TVehicleList::focusRow(int storeRow)
{
    if (!list_ || !store_->Row(storeRow))
        return false;
    // Clearing the selection for a hidden row reports nothing, so gpslistviewChange is called
    // here; for a shown row setCurrentIndex reports the change through currentRowChanged.
    if (listModel_->modelRow(storeRow) < 0) {
        // A row hidden by the filters takes the focus and stays hidden.
        focusHidden(storeRow);
        if (!syncing_)
            gpslistviewChange();
        return true;
    }
    const QModelIndex idx = listModel_->indexOfStoreRow(storeRow);
    list_->selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    list_->scrollTo(idx, QAbstractItemView::PositionAtCenter);
    return true;
}

void TVehicleList::gpslistviewHeaderClick(int column)
{
    // The row-number column and columns outside the list are not sortable.
    if (column == gpslist::RowNumberColumn || column < 0 || column >= GpsColumnCount)
        return;
    sort_.click(column);
    SortRows(sort_.column, sort_.order);
}

void TVehicleList::SortRows(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= GpsColumnCount)
        return;
    sort_.column = column;
    sort_.order = order;
    if (list_) {
        // sort_ is already set; the blocker keeps the indicator change from reaching the
        // sortIndicatorChanged handler.
        const QSignalBlocker b(list_->header());
        list_->header()->setSortIndicator(sort_.column, sort_.order);
    }
    listModel_->sortBy(sort_.column, sort_.order);
}

// Sorts the rows once without touching sort_ or the header's indicator.
void TVehicleList::OrderRowsOnce(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= GpsColumnCount)
        return;
    listModel_->sortBy(column, order);
}

// The row's address text no longer belongs to its latest position.
static bool addressStale(const RGps &row)
{
    return row.Address.isEmpty() || row.PositionTime != row.GpsTime;
}

void TVehicleList::showOnMap(RGps *row, bool center)
{
    // An unset hasMap counts as a map being there; without showVehicle nothing is shown.
    if (row && showVehicle && (!hasMap || hasMap()))
        showVehicle(*row, center, true);
}

void TVehicleList::sptbxtm20Click()
{
    if (!carksq_)
        return;
    // -1 from FindRow means nothing matched, and the focus and map stay as they were.
    const int found = gpslist::FindRow(*store_, focusedRow(), carksq_->currentText());
    if (found < 0)
        return;
    focusRow(found);
    RGps *row = store_->Row(found);
    showOnMap(row, true);
}

void TVehicleList::carksqKeyPress(QChar key)
{
    // Only a carriage return starts the search; other keys are left to the box.
    if (key == QLatin1Char('\r'))
        sptbxtm20Click();
}

void TVehicleList::AddQuickSearchItem(const QString &item)
{
    if (!carksq_)
        return;
    carksq_->AddFullItem(item);
}

void TVehicleList::RemoveQuickSearchItems(const QString &terminalId)
{
    // An empty id is refused, so entries whose terminal reads empty are not all removed by it.
    if (!carksq_ || terminalId.isEmpty())
        return;
    carksq_->RemoveFullItems(
        [&terminalId](const QString &item) { return QuickSearchEntryTerminal(item) == terminalId; });
}

void TVehicleList::setHiddenKeepingFocus(const std::function<bool(const RGps &)> &hidden)
{
    // The focused row is read before the filter changes, since after it the model rows differ.
    const int focused = focusedRow();
    listModel_->setHiddenBy(hidden);
    if (!list_ || focused < 0)
        return;
    if (listModel_->modelRow(focused) < 0) {
        focusHidden(focused);
        return;
    }
    hiddenFocus_.clear();
    // With the selection model's signals blocked, restoring the current row neither syncs the tree
    // nor moves the map.
    const QSignalBlocker b(list_->selectionModel());
    list_->setCurrentIndex(listModel_->indexOfStoreRow(focused));
}

void TVehicleList::cbb1Click()
{
    // Without the combos, "全部" and state 2 are passed to HiddenByFilters.
    const QString company = company_ ? company_->currentText() : QStringLiteral("全部");
    const int state = cbb1_ ? cbb1_->currentIndex() : 2;
    setHiddenKeepingFocus([&](const RGps &r) { return gpslist::HiddenByFilters(r, company, state); });
}

void TVehicleList::updateitem10Click()
{
    const QStringList ids = treeModel_->checkedTerminalIds();
    const QSet<QString> set(ids.begin(), ids.end());
    // An empty set of checked terminals hides nothing; otherwise only checked terminals stay
    // shown.
    setHiddenKeepingFocus([&](const RGps &r) { return !set.isEmpty() && !set.contains(r.TerminalId); });
}

void TVehicleList::gpslistviewChange()
{
    RGps *row = store_->Row(focusedRow());
    if (!row)
        return;
    // A stale address is cleared before a new position text is asked for.
    if (addressStale(*row)) {
        row->Address.clear();
        if (requestPositionText)
            requestPositionText(row->TerminalId, *row);
    }
    TGroupNode *node = store_->VehicleNodeOfRow(*row);
    // Without a tree node or tree the map is not moved either.
    if (!node || !tree_)
        return;
    // syncing_ keeps the tree's currentChanged handler from calling groupcarlistChange back.
    syncing_ = true;
    const QModelIndex idx = treeModel_->indexOf(node);
    tree_->selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect);
    tree_->scrollTo(idx, QAbstractItemView::PositionAtCenter);
    syncing_ = false;
    showOnMap(row, true);
}

void TVehicleList::groupcarlistChange()
{
    if (!tree_)
        return;
    const TGroupNode *node = treeModel_->nodeAt(tree_->currentIndex());
    if (!node || node->Data.IsGroup)
        return;
    const int r = store_->RowOfTerminal(node->Data.TerminalId);
    if (r < 0)
        return;
    // With syncing_ set, focusRow does not call gpslistviewChange, so the map is shown here
    // instead.
    syncing_ = true;
    focusRow(r);
    syncing_ = false;
    showOnMap(store_->Row(r), true);
}

void TVehicleList::gpslistviewDblClick()
{
    // Nothing happens without a map; the zoom comes before the vehicle is shown, and the address
    // is asked for again without clearing it first.
    if (!hasMap || !hasMap())
        return;
    if (zoomIn)
        zoomIn();
    RGps *row = store_->Row(focusedRow());
    if (!row)
        return;
    if (addressStale(*row) && requestPositionText)
        requestPositionText(row->TerminalId, *row);
    if (showVehicle)
        showVehicle(*row, true, true);
}

void TVehicleList::FillVehicleCombo(TQMZAutoDropComboBox *box) const
{
    if (!box)
        return;
    box->ClearItems();
    const auto &terms = store_->TerminalNodes();
    // Plates are added in the order of the terminal keys; keys whose row is gone add nothing.
    for (const QString &k : terms.keys())
        if (const RGps *r = store_->Row(terms.value(k, -1)))
            box->AddFullItem(r->PlateNo);
}

void TVehicleList::companyNodesInOrder(const std::function<void(const QString &)> &f) const
{
    const auto &companies = store_->CompanyNodes();
    // Company names are added in key order; null nodes are skipped.
    for (const QString &k : companies.keys())
        if (const TGroupNode *n = companies.value(k))
            f(n->Data.NodeText);
}

void TVehicleList::FillCompanyCombo(TQMZAutoDropComboBox *box) const
{
    if (!box)
        return;
    box->ClearItems();
    companyNodesInOrder([box](const QString &t) { box->AddFullItem(t); });
}

void TVehicleList::AddCompanyItems(QComboBox *box) const
{
    if (box)
        companyNodesInOrder([box](const QString &t) { box->addItem(t); });
}

QString TVehicleList::FocusedRowText() const
{
    // Every column, the last one included, is followed by a comma.
    const RGps *row = store_->Row(focusedRow());
    if (!row || !list_)
        return {};
    // From the row itself: the focus may rest on a row a filter hides.
    QString text;
    const int focused = focusedRow();
    for (int c = 0; c < GpsColumnCount; ++c) {
        if (c == gpslist::RowNumberColumn) {
            // The row's place among the rows shown (a hidden row has no
            // height: it takes the place of the next shown row).
            int place = listModel_->modelRow(focused);
            // Example: focused store row 5 is hidden and rows 0, 2 and 3 are shown: place is 3 and
            // the column reads "4,".
            if (place < 0) {
                place = 0;
                for (int s = 0; s < focused; ++s)
                    place += listModel_->modelRow(s) >= 0 ? 1 : 0;
            }
            text += QString::number(place + 1) + QLatin1Char(',');
        } else {
            text += gpslist::CellText(*row, c) + QLatin1Char(',');
        }
    }
    return text;
}

void TVehicleList::FitColumns()
{
    if (!list_)
        return;
    // Dates and times by their form, the other columns by the longest text
    // they usually hold; measured in the list's own type.
    timecols::Fit(list_, 1);                                // 更新时间
    // Columns are given by number: 1 and 23 are fitted to their time and date forms, the others to
    // sample texts.
    timecols::Fit(list_, 23, QStringLiteral("yyyy-MM-dd")); // 安装日期
    const std::pair<int, QString> samples[] = {
        {0, timecols::PlateSample()},    // 车牌
        {6, timecols::CompanySample()},  // 公司
        {7, timecols::PhoneSample()},    // 随车电话
        {12, timecols::MileageSample()}, // 里程
        {13, timecols::PhoneSample()},   // 卡号
        {16, timecols::PhoneSample()},   // 车主电话
    };
    for (const auto &[column, sample] : samples)
        timecols::FitText(list_, column, sample);
}

void TVehicleList::groupcarlistResize()
{
    if (tree_)
        tree_->header()->resizeSection(0, std::max(0, tree_->width() - 20));
}

// A view with no current row would pick one on focus-in; the event is delivered here with
// keepingCurrent_ set and any current row it picks is then cleared. Returning true consumes the
// original event; false, when a current row exists or a delivery is already under way, lets it
// pass as usual.
bool TVehicleList::focusInKeepingCurrent(QAbstractItemView *view, QEvent *event)
{
    if (keepingCurrent_ || view->currentIndex().isValid())
        return false;
    keepingCurrent_ = true;
    static_cast<QObject *>(view)->event(event);
    if (view->currentIndex().isValid())
        view->selectionModel()->clearCurrentIndex();
    keepingCurrent_ = false;
    return true;
}

bool TVehicleList::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == list_ || watched == tree_) && event->type() == QEvent::FocusIn)
        return focusInKeepingCurrent(static_cast<QAbstractItemView *>(watched), event);
    // A resize is not consumed: it goes on to the view.
    if (watched == tree_ && event->type() == QEvent::Resize)
        groupcarlistResize();
    if (watched == carksq_ && event->type() == QEvent::KeyPress && !inCarksqEnter_) {
        const auto *ke = static_cast<QKeyEvent *>(event);
        if (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) {
            // Enter on an entry highlighted in the open drop-down list picks
            // that entry (its text); then the text is searched, once: what
            // the box reports while it handles the key is not acted on.
            QString picked;
            // The highlighted entry is read before the box handles the key, since handling may
            // close the list and change the text.
            if (carksq_->DroppedDown() && carksq_->dropList()) {
                const QModelIndex cur = carksq_->dropList()->currentIndex();
                if (cur.isValid())
                    picked = carksq_->itemText(cur.row());
            }
            inCarksqEnter_ = true;
            static_cast<QObject *>(carksq_.data())->event(event);
            inCarksqEnter_ = false;
            // carksq_ is checked again because handling the key may have deleted the box.
            if (!picked.isEmpty() && carksq_ && carksq_->currentText() != picked)
                carksq_->setEditText(picked);
            carksqKeyPress(QLatin1Char('\r'));
            return true;
        }
    }
    // A single ASCII letter or digit typed on the list, without Ctrl or Alt, starts a quick
    // search: the box is shown and focused, its text becomes that character with the cursor after
    // it, and the key is consumed.
    if (watched == list_ && event->type() == QEvent::KeyPress && carksq_) {
        const auto *ke = static_cast<QKeyEvent *>(event);
        const QString t = ke->text();
        if (t.size() == 1 && t[0].unicode() < 128 && t[0].isLetterOrNumber() &&
            !(ke->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            carksq_->setVisible(true);
            carksq_->setFocus(Qt::OtherFocusReason);
            if (carksq_->lineEdit()) {
                carksq_->setEditText(t);
                carksq_->lineEdit()->setCursorPosition(int(t.size()));
            }
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
