#pragma once
// The query window frame: every history query and statistics window is one
// TQueryWindow driven by a QueryDescription. A window's own class (a
// subclass) sets the description up in its constructor and adds only what its
// kind does differently (extra inputs, buttons, a start-up fetch).
//
// How a window plugs in (see frmalarminfoqy.cpp for a full example):
//   - query:     description.caption / objectName, window size (maximised or
//                normalSize), which search inputs the panel has
//                (vehicleBox, companyBox, dates), the labels;
//   - checks:    description.periodMaxDays with description.periodTooLong
//                (0: no length test), description.checkOrder (end before
//                start refused), and description.missingUrlMessage for a
//                service address that is not in the login settings;
//                description.clearBeforeChecks (a refused search empties the
//                list first, or keeps the earlier rows);
//   - URL:       description.buildUrl(window, &message) on the event loop's thread;
//                returns the URL, or "" with `message` set to refuse the
//                search (no request is made). Fill templates with
//                query::FillTemplate (every value GBK percent-encoded) and
//                put credentials in as EncryptHex text (qry::Credentials);
//   - reader:    description.reader: list element name (or rows directly under the
//                root), item name, fields read as elements or attributes, in
//                the order of the row's field indexes; optional status
//                ("resultCode"/"msg") check and a per-row `accept` (filters
//                and computed fields). It runs on a worker thread over the
//                reply bytes and must not touch the window;
//   - columns:   description.columns (caption, width, alignment, display position,
//                shown) and description.cellText(window, row, rowNumber, column);
//                the column index order is the export order;
//   - address:   description.address: none, FillEmpty (rows that have an address
//                are passed over), Replace, or ReplaceTwo (start and end
//                places), with the fields holding longitude, latitude and
//                address; "获取位置" walks the rows one lookup at a time;
//   - export:    description.exportForm: Shown (form 1), All (form 2, then
//                "导出完成"), or Custom with description.exportLine for the row
//                lines (form 3 and its kin); the caption line of forms 2 and
//                3 lists every column;
//   - report:    description.reportTemplate (":/reports/…json") and
//                description.reportValue(row, name) answer "报表预览";
//   - sorting:   description.sortByHeader: header clicks sort by cell text without
//                case, with the shared header rule (rowsort.h);
//   - closing:   description.closeBehaviour: Hide (kept until the program ends),
//                HideAndClear, or Free (deleted at once).
//
// Threads: the search's inputs are read and checked on the event loop's
// thread; the reply is fetched asynchronously and read on a worker thread,
// which hands rows back in batches through queued calls. Each search has a
// number; a batch, a closing message or an address that arrives for an
// earlier search (or after a clear, a delete or the window's end) is
// dropped. Rows have an identity (QueryRow::id), which the address walk and
// the lookups hold instead of positions.
//
// A search waits as long as the server works on it (only the connection
// itself has a time-out); "清空数据" and closing the window stop it: the
// request is aborted and "检索" is ready again.

#include "records/queries/queryreader.h"
#include "widgets/rowsort.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QIODevice;
class QDateEdit;
class QDateTimeEdit;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QTimer;
class QToolBar;
class QAction;
class QTreeView;
class TQMZAutoDropComboBox;
class TFlowLayout;


struct QueryColumn {
    QString caption;
    int width = 100;
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
    int position = -1; // display position; -1: the index
    bool shown = true;
    QString hint;      // header tooltip
};

class TQueryWindow;

struct QueryDescription {
    QString caption;
    QString objectName;
    bool maximised = true;
    QSize normalSize{1017, 563};

    bool vehicleBox = true;
    QString vehicleLabel = QStringLiteral("车牌：");
    bool companyBox = true;
    QString companyLabel = QStringLiteral("单    位：");
    bool dates = true; // dtp1..dtp4: start date and time, end date and time

    QString missingUrlMessage;
    int periodMaxDays = 31;
    QString periodTooLong = QString::fromUtf8(qry::OneMonthAlarms);
    bool checkOrder = true;
    // The period is tested on the date boxes alone (the time boxes count
    // neither for its length nor for its order).
    bool periodOnDates = false;
    bool clearBeforeChecks = true;

    std::function<QString(TQueryWindow &, QString *message)> buildUrl;
    qry::ReaderDescription reader;
    bool closingCount = false; // "检索完成记录数：" and the row count

    QList<QueryColumn> columns;
    std::function<QString(const TQueryWindow &, const QueryRow &, int rowNumber, int column)> cellText;

    enum class Address { None, FillEmpty, Replace, ReplaceTwo };
    Address address = Address::None;
    int lonField = -1, latField = -1, addressField = -1;
    int lon2Field = -1, lat2Field = -1, address2Field = -1;

    enum class Export { Shown, All, Custom };
    Export exportForm = Export::Shown;
    // Custom form: the line of a row (rowNumber counted from 1).
    std::function<QString(const TQueryWindow &, const QueryRow &, int rowNumber)> exportLine;

    QString reportTemplate;
    std::function<QVariant(const QueryRow &, const QString &name)> reportValue;

    bool sortByHeader = false;

    enum class Close { Hide, HideAndClear, Free };
    Close closeBehaviour = Close::Hide;
};

// The rows of a result list.
class QueryRowsModel final : public ReorderableTableModel {
    Q_OBJECT
public:
    explicit QueryRowsModel(const TQueryWindow &window, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    const QueryRow *row(int i) const { return i >= 0 && i < int(rows_.size()) ? rows_[size_t(i)].get() : nullptr; }
    QueryRow *rowById(quint64 id);
    int indexOf(quint64 id) const;
    QString cellText(int row, int column) const;

    void append(std::vector<QueryRow> &&rows);
    void clear();
    void removeRowsById(const QList<quint64> &ids);
    void rowChanged(quint64 id);
    void allRowsChanged();
    // Stable sort by cell text without case.
    void sortByText(int column, Qt::SortOrder order);

private:
    void reindex();

    const TQueryWindow &window_;
    std::vector<std::unique_ptr<QueryRow>> rows_;
    QHash<quint64, int> index_;
    quint64 nextId_ = 1;
};

// The services a query window uses; tests fill their own.
struct QueryHost {
    std::function<QString(const QString &name)> serverUrl;   // service URL by setting name
    std::function<QString()> queryUrl;                        // the query-server base
    // Address of a position; `done` is called later on this thread with the
    // text ("" when the lookup failed), unless `context` is gone.
    std::function<void(const QString &lon, const QString &lat, QObject *context, std::function<void(QString)> done)>
        positionText;

    // The program's host: the login settings, the query base and the main
    // window's address lookup.
    static QueryHost &current();
    static void setCurrent(const QueryHost &host);
};

class TQueryWindow : public QWidget {
    Q_OBJECT
public:
    explicit TQueryWindow(QWidget *parent = nullptr);
    ~TQueryWindow() override;

    const QueryDescription &description() const { return description_; }
    QueryRowsModel *model() const { return model_; }
    QTreeView *list() const { return gpsalarmlistview; }

    // The period the boxes give.
    QDateTime startTime() const;
    QDateTime endTime() const;
    QString plateText() const;   // the vehicle box's text, trimmed
    QString companyText() const; // the company box's text, trimmed

    bool searching() const { return searching_; }

    // Controls (designer names as object names).
    QToolBar *sptbxtlbr1 = nullptr;
    QAction *sptbxtm1 = nullptr; // 报表预览
    QAction *sptbxtm2 = nullptr; // 数据导出
    QAction *sptbxtm3 = nullptr; // 清空数据
    QWidget *sptbxpnl1 = nullptr;
    TQMZAutoDropComboBox *carksqcbb1 = nullptr;
    TQMZAutoDropComboBox *carksq1 = nullptr;
    QDateEdit *dtp1 = nullptr;
    QDateTimeEdit *dtp2 = nullptr;
    QDateEdit *dtp3 = nullptr;
    QDateTimeEdit *dtp4 = nullptr;
    QPushButton *btn1 = nullptr; // 检索
    QPushButton *btn2 = nullptr; // 获取位置
    QTreeView *gpsalarmlistview = nullptr;
    QTimer *tmr2 = nullptr;

public slots:
    void btn1Click();
    void btn2Click();
    void tmr2Timer();
    void sptbxtm1Click();
    void sptbxtm2Click();
    void sptbxtm3Click();

signals:
    // The reply of a search came in (before it is read).
    void replyReceived(qint64 bytes);
    // A search ended: its rows are all in the list (or it failed).
    void searchFinished(bool ok);

protected:
    // Called by the subclass's constructor once its description is set:
    // builds the panel, the list and the tool bar.
    void setupFrame(const QueryDescription &description);
    // Adds a control to the search panel after the standard inputs (and
    // before the buttons).
    void addToPanel(QWidget *w);
    void addButton(QPushButton *b);
    // Shows a message box ("提示", OK and Cancel).
    void tell(const QString &text);
    // Starts a search with this URL (no checks); false while one runs.
    bool startFetch(const QString &url);
    // Deletes rows and moves the address walk past them.
    void deleteRows(const QList<quint64> &ids);
    // Called after a search's rows are all in (before the closing message).
    virtual void searchDone() {}
    // Whether "获取位置" may start the address walk now.
    virtual bool addressAllowed() const { return true; }
    void closeEvent(QCloseEvent *event) override;

    QueryDescription description_;

private:
    void deliver(int search, std::vector<QueryRow> rows);
    void finish(int search, const qry::ReadOutcome &outcome, const QString &failure);
    void feedRows();
    void endSearch(const qry::ReadOutcome &outcome, const QString &failure);
    // Stops a running search (its request is aborted) and makes "检索"
    // ready again.
    void stopSearch();
    void clearRows();
    void lookUpNext();

    QueryRowsModel *model_ = nullptr;
    TFlowLayout *panel_ = nullptr;
    QHBoxLayout *buttons_ = nullptr;
    HeaderSortState sort_;
    int search_ = 0;
    bool searching_ = false;
    std::shared_ptr<std::atomic<bool>> cancel_;
    QPointer<QObject> fetch_; // context of the running request
    // Rows read but not yet in the list: they go in a few batches per turn
    // of the event loop, so a fast reader never holds the window up; the
    // search's end waits for them.
    std::deque<std::vector<QueryRow>> pending_;
    QTimer *feed_ = nullptr;
    QElapsedTimer lastFeed_;
    std::optional<std::pair<qry::ReadOutcome, QString>> pendingEnd_;
    quint64 addressCursor_ = 0;
    bool addressBusy_ = false;
    bool addressRunning_ = false;
};
