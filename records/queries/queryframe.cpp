/*
 * Implements the frame behind the query windows: setupFrame builds tool bar, input panel, list and
 * model from a window's QueryDescription. A search runs the period check and the window's
 * buildUrl, then startFetch downloads the reply and parses it on a worker thread; batches come
 * back through deliver, feedRows appends them in short slices, and finish or endSearch closes the
 * search. Every asynchronous callback carries a search number and is dropped once search_ has
 * moved on. 获取位置 walks the rows on tmr2, one lookup at a time, through QueryHost.
 */
#include "records/queries/queryframe.h"
#include "widgets/escapeclose.h"
#include "records/queries/replyscan.h"

#include "common/des.h"
#include "common/gbk.h"
#include "common/globals.h"
#include "common/http.h"
#include "common/querytemplates.h"
#include "common/services.h"
#include "common/serviceurls.h"
#include "connection/servertext.h"
#include "widgets/csvexport.h"
#include "widgets/flowlayout.h"
#include "widgets/windowplace.h"
#include "widgets/qmzautodropcombobox.h"
#include "widgets/timecolumns.h"
#include "records/report/reportrenderer.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QSaveFile>
#include <QShortcut>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>
#include <QXmlStreamReader>


// ---- model ----

QueryRowsModel::QueryRowsModel(const TQueryWindow &window, QObject *parent)
    : ReorderableTableModel(parent), window_(window)
{
}

// A flat list: only the root has rows, and the columns come straight from the window's
// description.
int QueryRowsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

int QueryRowsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(window_.description().columns.size());
}

// Cells are never stored; each is asked of the window's cellText with a running number that starts
// at 1, so row 0 shows as 1.
QString QueryRowsModel::cellText(int row, int column) const
{
    const QueryRow *r = this->row(row);
    if (!r || !window_.description().cellText)
        return {};
    return window_.description().cellText(window_, *r, row + 1, column);
}

QVariant QueryRowsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    if (role == Qt::DisplayRole)
        return cellText(index.row(), index.column());
    if (role == Qt::TextAlignmentRole)
        return int(window_.description().columns.value(index.column()).align);
    return {};
}

QVariant QueryRowsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    const QueryColumn c = window_.description().columns.value(section);
    if (role == Qt::DisplayRole)
        return c.caption;
    if (role == Qt::ToolTipRole && !c.hint.isEmpty())
        return c.hint;
    return {};
}

// index_ maps a row id to its current position; an unknown or stale id gives -1 and so null.
QueryRow *QueryRowsModel::rowById(quint64 id)
{
    const int i = index_.value(id, -1);
    return i < 0 ? nullptr : rows_[size_t(i)].get();
}

int QueryRowsModel::indexOf(quint64 id) const
{
    return index_.value(id, -1);
}

// Each new row gets the next id; clear does not reset nextId_, so ids stay unique for the model's
// life and a late answer for an old row finds nothing. The position is recorded before push_back,
// while rows_.size() still equals the new row's index.
void QueryRowsModel::append(std::vector<QueryRow> &&rows)
{
    if (rows.empty())
        return;
    const int first = int(rows_.size());
    beginInsertRows({}, first, first + int(rows.size()) - 1);
    rows_.reserve(rows_.size() + rows.size());
    for (QueryRow &r : rows) {
        r.id = nextId_++;
        index_.insert(r.id, int(rows_.size()));
        rows_.push_back(std::make_unique<QueryRow>(std::move(r)));
    }
    endInsertRows();
}

void QueryRowsModel::clear()
{
    beginResetModel();
    rows_.clear();
    index_.clear();
    endResetModel();
}

void QueryRowsModel::reindex()
{
    index_.clear();
    for (size_t i = 0; i < rows_.size(); ++i)
        index_.insert(rows_[i]->id, int(i));
}

// Removes the rows whose ids are known: positions are sorted highest first and duplicates dropped,
// so each erase leaves lower positions valid; ids found at 2, 5 and 2 again remove 5, then 2. Then
// the id index is rebuilt and rows from the lowest removed position on, whose numbers changed, are
// repainted, or all rows when only trailing ones went.
void QueryRowsModel::removeRowsById(const QList<quint64> &ids)
{
    QList<int> at;
    for (quint64 id : ids) {
        const int i = indexOf(id);
        if (i >= 0)
            at << i;
    }
    std::sort(at.begin(), at.end(), std::greater<int>());
    at.erase(std::unique(at.begin(), at.end()), at.end());
    for (int i : at) {
        beginRemoveRows({}, i, i);
        rows_.erase(rows_.begin() + i);
        endRemoveRows();
    }
    reindex();
    // Row numbers below the removed rows changed.
    if (!at.isEmpty() && !rows_.empty())
        Q_EMIT dataChanged(index(at.last() < int(rows_.size()) ? at.last() : 0, 0),
                           index(int(rows_.size()) - 1, columnCount() - 1));
}

void QueryRowsModel::rowChanged(quint64 id)
{
    const int i = indexOf(id);
    if (i >= 0)
        Q_EMIT dataChanged(index(i, 0), index(i, columnCount() - 1));
}

void QueryRowsModel::allRowsChanged()
{
    if (!rows_.empty())
        Q_EMIT dataChanged(index(0, 0), index(int(rows_.size()) - 1, columnCount() - 1));
}

// TextSortKeys gives the new order and applyOrder moves the rows; positions changed, so the id
// index is rebuilt and every row repainted. Without a cellText nothing moves.
void QueryRowsModel::sortByText(int column, Qt::SortOrder order)
{
    const auto &cellText = window_.description().cellText;
    if (!cellText)
        return;
    // Row numbers are not part of the key: the cell texts are taken once.
    TextSortKeys keys(qsizetype(rows_.size()));
    for (size_t i = 0; i < rows_.size(); ++i)
        keys.add(cellText(window_, *rows_[i], int(i) + 1, column));
    applyOrder(rows_, keys.order(order));
    reindex();
    allRowsChanged();
}

// ---- host ----

namespace {

// One host for the whole process, made on first use.
QueryHost &hostStore()
{
    static QueryHost host;
    return host;
}

} // namespace

// Missing server and query address functions are filled with defaults on each call, so a host set
// without them still works; positionText gets no default, so callers check it.
QueryHost &QueryHost::current()
{
    QueryHost &h = hostStore();
    if (!h.serverUrl)
        h.serverUrl = [](const QString &name) { return GetServerUrl(name); };
    if (!h.queryUrl)
        h.queryUrl = [] { return g::QueryUrl; };
    return h;
}

// Replaces the whole host; the defaults come back at the next current().
void QueryHost::setCurrent(const QueryHost &host)
{
    hostStore() = host;
}

// ---- window ----

namespace {

// The list's cells with light grid lines on their right and bottom edges
// (drawn here rather than by a style sheet, which paints the whole list
// several times slower while a large result fills it).
class GridLineDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The default cell first, then a light line along its right and bottom edges.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        const QRect r = option.rect;
        painter->save();
        painter->setPen(QColor(0xd8, 0xd8, 0xd8));
        painter->drawLine(r.topRight(), r.bottomRight());
        painter->drawLine(r.bottomLeft(), r.bottomRight());
        painter->restore();
    }
};

} // namespace

TQueryWindow::TQueryWindow(QWidget *parent)
    : QWidget(parent, Qt::Window)
{
}

// A worker still reading this window's reply sees the flag and posts no further batches or end.
TQueryWindow::~TQueryWindow()
{
    if (cancel_)
        cancel_->store(true);
}

// Builds the window once from the description, which it copies and keeps; windows add their own
// inputs with addToPanel and addButton only after this, since those need the panel and button row
// made here.
void TQueryWindow::setupFrame(const QueryDescription &description)
{
    description_ = description;
    setObjectName(description_.objectName);
    setWindowTitle(description_.caption);
    if (!description_.maximised) {
        resize(description_.normalSize);
        // Over the screen's middle, made to fit a smaller screen.
        PlaceOnFirstShow(this, TPlace::ScreenCentre);
    }

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    sptbxtlbr1 = new QToolBar(this);
    sptbxtlbr1->setObjectName(QStringLiteral("sptbxtlbr1"));
    sptbxtlbr1->setMovable(false);
    sptbxtm1 = sptbxtlbr1->addAction(QStringLiteral("报表预览"));
    sptbxtm1->setObjectName(QStringLiteral("sptbxtm1"));
    // The report action is shown only when the window names a report template.
    sptbxtm1->setVisible(!description_.reportTemplate.isEmpty());
    sptbxtm2 = sptbxtlbr1->addAction(QStringLiteral("数据导出"));
    sptbxtm2->setObjectName(QStringLiteral("sptbxtm2"));
    sptbxtlbr1->addSeparator();
    sptbxtm3 = sptbxtlbr1->addAction(QStringLiteral("清空数据"));
    sptbxtm3->setObjectName(QStringLiteral("sptbxtm3"));
    connect(sptbxtm1, &QAction::triggered, this, &TQueryWindow::sptbxtm1Click);
    connect(sptbxtm2, &QAction::triggered, this, &TQueryWindow::sptbxtm2Click);
    connect(sptbxtm3, &QAction::triggered, this, &TQueryWindow::sptbxtm3Click);
    outer->addWidget(sptbxtlbr1);

    sptbxpnl1 = new QWidget(this);
    sptbxpnl1->setObjectName(QStringLiteral("sptbxpnl1"));
    // One row of inputs while the window is wide enough; on a narrow screen
    // the row wraps, so "检索" stays in reach.
    panel_ = new TFlowLayout(sptbxpnl1);
    panel_->setContentsMargins(6, 4, 6, 4);
    if (description_.vehicleBox) {
        panel_->addWidget(new QLabel(description_.vehicleLabel, sptbxpnl1));
        carksqcbb1 = new TQMZAutoDropComboBox(sptbxpnl1);
        carksqcbb1->setObjectName(QStringLiteral("carksqcbb1"));
        carksqcbb1->setMinimumWidth(120);
        panel_->addWidget(carksqcbb1);
    }
    if (description_.companyBox) {
        panel_->addWidget(new QLabel(description_.companyLabel, sptbxpnl1));
        carksq1 = new TQMZAutoDropComboBox(sptbxpnl1);
        carksq1->setObjectName(QStringLiteral("carksq1"));
        carksq1->setMinimumWidth(160);
        panel_->addWidget(carksq1);
    }
    if (description_.dates) {
        // The boxes hold the moment the window was made; the time boxes
        // show hours and minutes, the seconds stay in their value.
        const QDateTime now = svc::now();
        auto dateBox = [this, &now](const char *name) {
            auto *d = new QDateEdit(now.date(), sptbxpnl1);
            d->setObjectName(QLatin1String(name));
            d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
            return d;
        };
        auto timeBox = [this, &now](const char *name) {
            auto *t = new QDateTimeEdit(now, sptbxpnl1);
            t->setObjectName(QLatin1String(name));
            t->setDisplayFormat(QStringLiteral("HH:mm"));
            return t;
        };
        panel_->addWidget(new QLabel(QStringLiteral("开始时间："), sptbxpnl1));
        dtp1 = dateBox("dtp1");
        dtp2 = timeBox("dtp2");
        panel_->addWidget(dtp1);
        panel_->addWidget(dtp2);
        panel_->addWidget(new QLabel(QStringLiteral("结束时间："), sptbxpnl1));
        dtp3 = dateBox("dtp3");
        dtp4 = timeBox("dtp4");
        panel_->addWidget(dtp3);
        panel_->addWidget(dtp4);
    }
    // The button row is the panel's last item; addToPanel inserts before it, so added inputs come
    // after the standard boxes and before 检索.
    buttons_ = new QHBoxLayout;
    panel_->insertLayout(-1, buttons_);
    btn1 = new QPushButton(QStringLiteral("检索"), sptbxpnl1);
    btn1->setObjectName(QStringLiteral("btn1"));
    connect(btn1, &QPushButton::clicked, this, &TQueryWindow::btn1Click);
    buttons_->addWidget(btn1);
    // 获取位置 exists only for windows with an address mode; btn2 stays null otherwise.
    if (description_.address != QueryDescription::Address::None) {
        btn2 = new QPushButton(QStringLiteral("获取位置"), sptbxpnl1);
        btn2->setObjectName(QStringLiteral("btn2"));
        connect(btn2, &QPushButton::clicked, this, &TQueryWindow::btn2Click);
        buttons_->addWidget(btn2);
    }
    outer->addWidget(sptbxpnl1);

    // The model reads columns and cell texts from this window's description on every call.
    model_ = new QueryRowsModel(*this, this);
    gpsalarmlistview = new QTreeView(this);
    gpsalarmlistview->setObjectName(QStringLiteral("gpsalarmlistview"));
    gpsalarmlistview->setRootIsDecorated(false);
    gpsalarmlistview->setUniformRowHeights(true);
    gpsalarmlistview->setAllColumnsShowFocus(true);
    gpsalarmlistview->setSelectionBehavior(QAbstractItemView::SelectRows);
    gpsalarmlistview->setSelectionMode(QAbstractItemView::SingleSelection);
    gpsalarmlistview->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    gpsalarmlistview->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    gpsalarmlistview->setItemDelegate(new GridLineDelegate(gpsalarmlistview));
    // The lists' own type, 宋体 9 pt, for which the columns' widths are
    // made (a time fits its column).
    QFont listFont(QStringLiteral("宋体"));
    listFont.setPointSize(9);
    gpsalarmlistview->setFont(listFont);
    gpsalarmlistview->setModel(model_);
    QHeaderView *h = gpsalarmlistview->header();
    h->setSectionsMovable(true);
    h->setStretchLastSection(false);
    h->setFixedHeight(20);
    // The widths are made for that type, in which a date and time fills
    // its 120-pixel column; where the type found is wider, every column
    // grows in proportion so that a time is not cut.
    const int timeWidth = QFontMetrics(listFont).horizontalAdvance(QStringLiteral("0000-00-00 00:00:00")) + 8;
    // A wider type only widens: with a 150-pixel time width the scale is 1.25 and an 80-pixel
    // column becomes 100; a narrower type keeps the widths as given.
    const double scale = qMax(1.0, timeWidth / 120.0);
    for (int i = 0; i < description_.columns.size(); ++i) {
        const QueryColumn &c = description_.columns.at(i);
        gpsalarmlistview->setColumnWidth(i, qRound(c.width * scale));
        // A column named for a time ("开始时间", "停车结束时间", ...) shows a
        // date and time: whatever its width for the type, it shows it whole.
        if (c.caption.endsWith(QStringLiteral("时间")))
            timecols::Fit(gpsalarmlistview, i);
        // A company's name and a plate show whole too.
        if (c.caption.startsWith(QStringLiteral("单位")) || c.caption.startsWith(QStringLiteral("公司")))
            timecols::FitText(gpsalarmlistview, i, timecols::CompanySample());
        if (c.caption.startsWith(QStringLiteral("车牌")))
            timecols::FitText(gpsalarmlistview, i, timecols::PlateSample());
        gpsalarmlistview->setColumnHidden(i, !c.shown);
    }
    // Display positions, lowest first, so earlier moves are not undone.
    QList<int> byPosition;
    for (int i = 0; i < description_.columns.size(); ++i)
        byPosition << i;
    // A column with position -1 takes its own index as its place; the stable sort keeps
    // description order among equal places.
    std::stable_sort(byPosition.begin(), byPosition.end(), [this](int a, int b) {
        const int pa = description_.columns.at(a).position < 0 ? a : description_.columns.at(a).position;
        const int pb = description_.columns.at(b).position < 0 ? b : description_.columns.at(b).position;
        return pa < pb;
    });
    for (int target = 0; target < byPosition.size(); ++target)
        h->moveSection(h->visualIndex(byPosition.at(target)), target);
    if (description_.sortByHeader) {
        h->setSectionsClickable(true);
        h->setSortIndicatorShown(true);
        // Each header click goes through sort_, whose column and order then set both the indicator
        // and the model's sort.
        connect(h, &QHeaderView::sectionClicked, this, [this, h](int column) {
            sort_.click(column);
            h->setSortIndicator(sort_.column, sort_.order);
            model_->sortByText(sort_.column, sort_.order);
        });
    }
    outer->addWidget(gpsalarmlistview, 1);

    // feed_ paces the appending of queued batches and fires once per start.
    feed_ = new QTimer(this);
    feed_->setSingleShot(true);
    connect(feed_, &QTimer::timeout, this, &TQueryWindow::feedRows);

    // tmr2 drives the address walk, starting at most one row's lookup every 100 ms.
    tmr2 = new QTimer(this);
    tmr2->setObjectName(QStringLiteral("tmr2"));
    tmr2->setInterval(100);
    connect(tmr2, &QTimer::timeout, this, &TQueryWindow::tmr2Timer);

    // Esc closes the window as its close button does.
    CloseOnEscapeKey(this);
}

// Puts a window's own input into the input panel just ahead of the button row.
void TQueryWindow::addToPanel(QWidget *w)
{
    w->setParent(sptbxpnl1);
    panel_->insertWidget(panel_->indexOf(buttons_), w);
}

void TQueryWindow::addButton(QPushButton *b)
{
    b->setParent(sptbxpnl1);
    buttons_->addWidget(b);
}

// The date of the date box with the time of the time box; an invalid QDateTime when the window has
// no date boxes.
QDateTime TQueryWindow::startTime() const
{
    return dtp1 && dtp2 ? QDateTime(dtp1->date(), dtp2->time()) : QDateTime();
}

QDateTime TQueryWindow::endTime() const
{
    return dtp3 && dtp4 ? QDateTime(dtp3->date(), dtp4->time()) : QDateTime();
}

// The trimmed plate text, or empty when the window has no vehicle box.
QString TQueryWindow::plateText() const
{
    return carksqcbb1 ? carksqcbb1->currentText().trimmed() : QString();
}

QString TQueryWindow::companyText() const
{
    return carksq1 ? carksq1->currentText().trimmed() : QString();
}

void TQueryWindow::tell(const QString &text)
{
    svc::prompts().message(this, QStringLiteral("提示"), text, svc::Buttons::OkCancel, svc::Icon::Information);
}

// Ends the running search, if any, and readies the button for a new one; rows already listed stay.
void TQueryWindow::stopSearch()
{
    ++search_; // late batches and addresses of the rows that go are dropped
    if (cancel_)
        cancel_->store(true);
    // The request still on its way is aborted with its context.
    delete fetch_;
    searching_ = false;
    btn1->setEnabled(true);
    btn1->setText(QStringLiteral("检索"));
}

// Empties the window completely: the search stops, queued batches and a deferred end are dropped,
// the address walk stops and the model is emptied, so nothing late can refill it.
void TQueryWindow::clearRows()
{
    stopSearch();
    pending_.clear();
    pendingEnd_.reset();
    feed_->stop();
    lastFeed_.invalidate();
    addressCursor_ = 0;
    tmr2->stop();
    addressRunning_ = false;
    model_->clear();
}

// A press while searching is ignored. With clearBeforeChecks the list empties before the period
// check and buildUrl, so a refused search leaves it empty; without it rows are cleared only once a
// URL has been built.
void TQueryWindow::btn1Click()
{
    if (searching_)
        return;
    if (description_.clearBeforeChecks)
        clearRows();
    QString message;
    QString url;
    if (description_.dates) {
        QDateTime start = startTime(), end = endTime();
        // periodOnDates compares whole dates at midnight, so the time boxes do not count towards
        // the limit.
        if (description_.periodOnDates) {
            start = QDateTime(dtp1->date(), QTime(0, 0), Qt::UTC);
            end = QDateTime(dtp3->date(), QTime(0, 0), Qt::UTC);
        }
        message = qry::CheckPeriod(start, end, description_.periodMaxDays, description_.periodTooLong, description_.checkOrder);
    }
    if (message.isEmpty() && description_.buildUrl)
        url = description_.buildUrl(*this, &message);
    // An empty URL ends the press here: with a message it is shown, without one nothing happens.
    if (url.isEmpty()) {
        if (!message.isEmpty())
            tell(message);
        return;
    }
    if (!description_.clearBeforeChecks)
        clearRows();
    startFetch(url);
}

// Returns false while a search runs. Each search gets a new number and a new cancel flag, and the
// reader description is copied so the worker thread never touches the window's own.
bool TQueryWindow::startFetch(const QString &url)
{
    if (searching_)
        return false;
    searching_ = true;
    const int search = ++search_;
    btn1->setEnabled(false);
    btn1->setText(QStringLiteral("请等待"));
    cancel_ = std::make_shared<std::atomic<bool>>(false);
    auto cancel = cancel_;
    const qry::ReaderDescription reader = description_.reader;
    // A query waits as long as the server works on it (a month of a large
    // fleet takes a while); the operator stops it with "清空数据", a new
    // search after that, or by closing the window.
    delete fetch_;
    // A fresh context object per request, owned by the window.
    fetch_ = new QObject(this);
    HttpGetRawAsync(url, fetch_, [this, search, cancel, reader](HttpRawResult r) {
        // An answer for an older search is dropped.
        if (search != search_)
            return;
        // A transport failure ends the search as NoReply with the HTTP error text.
        if (!r.ok) {
            finish(search, qry::ReadOutcome{qry::ReadOutcome::NoReply, 0, {}, {}}, r.error);
            return;
        }
        Q_EMIT replyReceived(r.body.size());
        // The reply is decoded and read on a worker thread; rows come back
        // in batches through queued calls on the application object, each
        // checked against this window and this search.
        QPointer<TQueryWindow> self(this);
        // The body is moved into the thread, and each batch into a shared_ptr, because a queued
        // lambda must be copyable.
        QThread *worker = QThread::create([self, search, cancel, reader, body = std::move(r.body)] {
            const qry::ReadOutcome o = qry::ReadReply(body, reader, [&](std::vector<QueryRow> &&rows) {
                if (cancel->load() || rows.empty())
                    return;
                auto shared = std::make_shared<std::vector<QueryRow>>(std::move(rows));
                QMetaObject::invokeMethod(qApp, [self, search, shared] {
                    if (self)
                        self->deliver(search, std::move(*shared));
                }, Qt::QueuedConnection);
            });
            // Once cancelled, no end is posted, so a cleared window is not told that the old
            // search finished.
            if (cancel->load())
                return;
            QMetaObject::invokeMethod(qApp, [self, search, o] {
                if (self)
                    self->finish(search, o, QString());
            }, Qt::QueuedConnection);
        });
        // The thread object deletes itself after its function returns.
        connect(worker, &QThread::finished, worker, &QObject::deleteLater);
        worker->start();
    }, HttpNoTransferTimeout);
    return true;
}

void TQueryWindow::deliver(int search, std::vector<QueryRow> rows)
{
    if (search != search_ || rows.empty())
        return;
    // The delay is 50 ms minus the time since the last feed, kept within 0 to 50: a feed 20 ms ago
    // gives 30 ms, one over 50 ms ago gives 0, and the first batch after clearRows, with no feed
    // recorded, goes at once.
    pending_.push_back(std::move(rows));
    // The first rows go in at once; later ones gather for a moment, so the
    // list is laid out and painted a few times a second rather than after
    // every batch.
    if (!feed_->isActive())
        feed_->start(lastFeed_.isValid() ? int(qBound(qint64(0), 50 - lastFeed_.elapsed(), qint64(50))) : 0);
}

void TQueryWindow::feedRows()
{
    // A few milliseconds of appending per turn; the view lays out and
    // paints in between.
    QElapsedTimer spent;
    spent.start();
    // Whole batches are appended, so one large batch can run past the 8 ms budget; at least one
    // batch goes in per turn.
    while (!pending_.empty() && spent.nsecsElapsed() < 8'000'000) {
        model_->append(std::move(pending_.front()));
        pending_.pop_front();
    }
    lastFeed_.start();
    if (!pending_.empty()) {
        feed_->start(0); // behind the reader: on at the next turn
        return;
    }
    feed_->stop();
    // An end that arrived while batches were queued runs only after the last of them is in.
    if (pendingEnd_) {
        const auto end = std::move(*pendingEnd_);
        pendingEnd_.reset();
        endSearch(end.first, end.second);
    }
}

// Runs on the GUI thread when reading ends or the request fails; a stale search is ignored.
void TQueryWindow::finish(int search, const qry::ReadOutcome &o, const QString &failure)
{
    if (search != search_)
        return;
    if (!pending_.empty()) {
        // The reading is over: the last rows go in without waiting.
        pendingEnd_.emplace(o, failure);
        feed_->start(0);
        return;
    }
    endSearch(o, failure);
}

// Restores the button and sorts the outcome: no reply, an unreadable or foreign reply, or, for
// windows that read a status, a reply carrying a result code or message each count as failure and
// are told to the operator; otherwise searchDone runs and, if asked, the row count is shown.
// searchFinished reports either way.
void TQueryWindow::endSearch(const qry::ReadOutcome &o, const QString &failure)
{
    searching_ = false;
    delete fetch_;
    btn1->setEnabled(true);
    btn1->setText(QStringLiteral("检索"));
    bool ok = true;
    if (o.status == qry::ReadOutcome::NoReply) {
        ok = false;
        tell(QStringLiteral("查询失败：") + (failure.isEmpty() ? QStringLiteral("服务器没有应答") : failure));
    } else if (o.status == qry::ReadOutcome::NotXml || o.status == qry::ReadOutcome::OtherRoot) {
        ok = false;
        tell(QStringLiteral("查询失败：服务器的应答无法识别"));
    } else if (description_.reader.readStatus && (!o.resultCode.isEmpty() || !o.msg.isEmpty())) {
        // A reply with a message carries no rows.
        model_->clear();
        tell(o.msg.isEmpty() ? QStringLiteral("查询失败") : o.msg);
        ok = false;
    }
    if (ok) {
        searchDone();
        if (description_.closingCount)
            tell(QStringLiteral("检索完成记录数：") + QString::number(model_->rowCount()));
    }
    Q_EMIT searchFinished(ok);
}

// ---- address column ----

void TQueryWindow::btn2Click()
{
    // No walk for windows without an address mode or when addressAllowed refuses.
    if (description_.address == QueryDescription::Address::None || !addressAllowed())
        return;
    // The walk starts at the list's first row; on an empty list the cursor is 0 and the first tick
    // stops the timer.
    const QueryRow *first = model_->row(0);
    addressCursor_ = first ? first->id : 0;
    addressRunning_ = true;
    tmr2->start();
}

void TQueryWindow::tmr2Timer()
{
    if (addressBusy_)
        return; // the previous row's lookup is still on its way
    // The walk ends when the cursor is 0, after the last row, or names a row no longer in the
    // model, e.g. after a clear.
    if (addressCursor_ == 0 || model_->indexOf(addressCursor_) < 0) {
        tmr2->stop();
        addressRunning_ = false;
        return;
    }
    lookUpNext();
}

void TQueryWindow::lookUpNext()
{
    QueryRow *row = model_->rowById(addressCursor_);
    if (!row)
        return;
    const quint64 id = row->id;
    const int search = search_;
    // advance moves the cursor to the row now after this one, so a sort during the walk carries on
    // from the row's new neighbour; after the last row it becomes 0.
    auto advance = [this, id] {
        const int at = model_->indexOf(id);
        const QueryRow *next = at >= 0 ? model_->row(at + 1) : nullptr;
        // A cursor row deleted meanwhile was already moved on by deleteRows.
        if (addressCursor_ == id)
            addressCursor_ = next ? next->id : 0;
    };
    // With no lookup service each row is passed over, one per tick, until the walk ends.
    auto lookup = QueryHost::current().positionText;
    if (!lookup) {
        advance();
        return;
    }
    // FillEmpty skips rows whose address field already has text.
    if (description_.address == QueryDescription::Address::FillEmpty && !row->field(description_.addressField).isEmpty()) {
        advance();
        return;
    }
    // A lookup that fails keeps whatever text the row had.
    auto store = [this, id, search](int field, const QString &text) {
        if (search != search_ || text.isEmpty())
            return;
        if (QueryRow *r = model_->rowById(id)) {
            r->setField(field, text);
            model_->rowChanged(id);
        }
    };
    // addressBusy_ holds further ticks until this row's lookups have answered.
    addressBusy_ = true;
    // ReplaceTwo asks for the end place only after the start place has answered, for the same row.
    const bool two = description_.address == QueryDescription::Address::ReplaceTwo;
    lookup(row->field(description_.lonField), row->field(description_.latField), this,
           [this, id, search, two, store, advance, lookup](QString text) {
        store(description_.addressField, text);
        // With one place, or with a search that has changed, the row is done; the cursor moves on
        // only for the same search.
        if (!two || search != search_) {
            addressBusy_ = false;
            if (search == search_)
                advance();
            return;
        }
        QueryRow *r = model_->rowById(id);
        // The row went while the first lookup ran; deleteRows has already moved the cursor.
        if (!r) {
            addressBusy_ = false;
            return;
        }
        lookup(r->field(description_.lon2Field), r->field(description_.lat2Field), this,
               [this, search, store, advance](QString end) {
            store(description_.address2Field, end);
            addressBusy_ = false;
            if (search == search_)
                advance();
        });
    });
}

// Removes rows by id and keeps the address walk going: a cursor among the deleted rows moves to
// the first later row not deleted, or to 0 when none is left.
void TQueryWindow::deleteRows(const QList<quint64> &ids)
{
    if (ids.contains(addressCursor_)) {
        // The walk goes on with the first row after the deleted ones.
        int at = model_->indexOf(addressCursor_);
        quint64 next = 0;
        for (const QueryRow *r = model_->row(at); r; r = model_->row(++at)) {
            if (!ids.contains(r->id)) {
                next = r->id;
                break;
            }
        }
        addressCursor_ = next;
    }
    model_->removeRowsById(ids);
}

// ---- tool bar ----

void TQueryWindow::sptbxtm3Click()
{
    // 清空数据 empties everything, the running search included.
    clearRows();
}

// Writes the list to a CSV file the operator chooses; a cancelled choice does nothing.
void TQueryWindow::sptbxtm2Click()
{
    const bool confirm = description_.exportForm != QueryDescription::Export::Shown;
    const QString name = AskCsvFileName(this, svc::Icon::Question);
    if (name.isEmpty())
        return;
    const int columns = int(description_.columns.size());
    QList<int> shown;
    // Only the Shown form leaves out hidden columns; All and Custom take every column into the
    // caption line.
    for (int c = 0; c < columns; ++c)
        if (description_.exportForm != QueryDescription::Export::Shown || !gpsalarmlistview->isColumnHidden(c))
            shown << c;
    // Custom lines need exportLine; without it the rows fall back to the cell texts.
    const bool custom = description_.exportForm == QueryDescription::Export::Custom && description_.exportLine;
    // Line 0 is the caption line, line r + 1 the row r.
    auto line = [&](int i, QString &text) {
        if (i == 0) {
            for (int c : shown) {
                qry::AppendQuotedCell(text, description_.columns.at(c).caption);
                text += QLatin1Char(',');
            }
            return;
        }
        const int r = i - 1;
        if (custom) {
            text += description_.exportLine(*this, *model_->row(r), r + 1);
            return;
        }
        // Each cell is quoted and followed by a comma, so default lines end with a comma.
        for (int c : shown) {
            qry::AppendQuotedCell(text, model_->cellText(r, c));
            text += QLatin1Char(',');
        }
    };
    // QSaveFile writes aside and replaces the target only on commit, so a failed export leaves an
    // existing file as it was.
    QSaveFile f(name);
    // rowCount() + 1 lines: the caption line and one per row.
    if (!f.open(QIODevice::WriteOnly) || !qry::WriteCsv(f, model_->rowCount() + 1, line) || !f.commit()) {
        svc::prompts().message(this, QStringLiteral("提示"), QStringLiteral("导出失败：") + f.errorString(),
                               svc::Buttons::Ok, svc::Icon::Warning);
        return;
    }
    // Only the All form confirms completion.
    if (confirm && description_.exportForm == QueryDescription::Export::All)
        svc::prompts().message(this, QStringLiteral("提示"), QStringLiteral("导出完成"), svc::Buttons::Ok,
                               svc::Icon::Question);
}

void TQueryWindow::sptbxtm1Click()
{
    // Nothing happens without a template or a value function.
    if (description_.reportTemplate.isEmpty() || !description_.reportValue)
        return;
    QString error;
    const auto tpl = report::loadTemplate(description_.reportTemplate, &error);
    if (!tpl) {
        tell(QStringLiteral("报表模板无法读取：") + error);
        return;
    }
    // The rows as they stand now, in list order.
    std::vector<QueryRow> rows;
    rows.reserve(size_t(model_->rowCount()));
    for (int r = 0; r < model_->rowCount(); ++r)
        rows.push_back(*model_->row(r));
    const auto value = description_.reportValue;
    // The report asks by row and field name; the window's reportValue answers from the copied
    // rows.
    report::FunctionSource source(int(rows.size()), [&rows, value](int r, const QString &name) {
        return value(rows[size_t(r)], name);
    });
    report::Renderer renderer(*tpl, source);
    report::showPreview(this, renderer);
}

// Free clears and lets Qt delete the window on close; HideAndClear clears but keeps the window;
// Hide keeps the rows for the next show.
void TQueryWindow::closeEvent(QCloseEvent *event)
{
    switch (description_.closeBehaviour) {
    case QueryDescription::Close::Free:
        clearRows();
        setAttribute(Qt::WA_DeleteOnClose, true);
        break;
    case QueryDescription::Close::HideAndClear:
        clearRows();
        break;
    case QueryDescription::Close::Hide:
        // A search still running stops; its part of the rows goes with it.
        if (searching_)
            clearRows();
        break;
    }
    QWidget::closeEvent(event);
}
