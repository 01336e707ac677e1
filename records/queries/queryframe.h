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

// One row of a result list: its fields as text, by the window's field
// indexes, and a count some windows keep.
class QueryRow {
public:
    quint64 id = 0;
    int count = 0;

    QueryRow() = default;
    // A row with `fieldCount` empty fields, holding no more room than that.
    explicit QueryRow(int fieldCount)
    {
        fields_.reserve(fieldCount);
        fields_.resize(fieldCount);
    }

    QString field(int i) const { return i >= 0 && i < fields_.size() ? fields_.at(i) : QString(); }
    void setField(int i, const QString &v)
    {
        if (i < 0)
            return;
        if (i >= fields_.size()) {
            fields_.reserve(i + 1); // exactly: rows are many
            fields_.resize(i + 1);
        }
        fields_[i] = v;
    }
    double number(int i) const; // "C" locale; 0 when not a number
    int fieldCount() const { return int(fields_.size()); }

private:
    QStringList fields_;
};

namespace qry {

inline constexpr auto TooEarlyEnd = "抱歉！结束时间不能小于开始时间！";
inline constexpr auto OneMonthAlarms = "抱歉！最多可查询一个月报警数据！";
inline constexpr auto OneMonth = "抱歉！最多可查询一个月数据！";

// The period test: "" when the period is accepted, else the message. The
// length test (when maxDays > 0) comes first: longer than maxDays days,
// compared in whole milliseconds, is refused with `tooLong`; an end before
// the start is refused with TooEarlyEnd when `checkOrder`. Equal ends and a
// period of exactly maxDays days are accepted.
QString CheckPeriod(const QDateTime &start, const QDateTime &end, int maxDays, const QString &tooLong,
                    bool checkOrder = true);

// "yyyy-MM-dd%20HH:mm:ss", the date-time form of the query addresses.
QString DateTimeParam(const QDateTime &t);
// "yyyy-MM-dd".
QString DateParam(const QDate &d);

// The EncryptHex forms of the login user and password.
QString EncodedUser();
QString EncodedPassword();
// The URL followed by "&UserName=" and "&PassWord=" with those forms, so that
// a service that gets only a plain user name in its template can check who
// asks.
QString WithCredentials(const QString &url);

// How a reply was read.
struct ReadOutcome {
    enum Status {
        Ok,        // a reply with a "Root" element (possibly without rows)
        NoReply,   // nothing came (the caller's fetch failed)
        NotXml,    // not well-formed (or cut short): the rows read before stay
        OtherRoot, // XML, but not a reply
    };
    Status status = Ok;
    int rows = 0;
    QString resultCode;
    QString msg;
};

// What a window's reader reads from a reply.
struct ReaderDescription {
    QString listName;             // compared without case
    QString itemName = QStringLiteral("item"); // compared exactly
    bool rowsUnderRoot = false;   // items directly under the root
    bool attributes = false;      // fields as attributes instead of child elements
    QStringList fields;           // names, by field index
    bool readStatus = false;      // read "resultCode" and "msg" of the root
    // Per row, on the worker: false drops the row; may fill computed fields.
    std::function<bool(QueryRow &)> accept;
};

// Reads a reply (GBK bytes, or text already decoded) into rows, handing them
// to `batch` every `batchSize` rows and once at the end (possibly empty).
// Each field is read on its own: a missing one stays empty.
ReadOutcome ReadReply(const QByteArray &gbk, const ReaderDescription &reader,
                      const std::function<void(std::vector<QueryRow> &&)> &batch, int batchSize = 2000);
ReadOutcome ReadReplyText(const QString &text, const ReaderDescription &reader,
                          const std::function<void(std::vector<QueryRow> &&)> &batch, int batchSize = 2000);
// The same, collecting every row (tests, small replies).
std::vector<QueryRow> ReadRows(const QString &text, const ReaderDescription &reader, ReadOutcome *outcome = nullptr);

// CSV pieces. Cells of the quoted forms are written as a double quote, the
// text with its quotes doubled, a double quote; fields that the unquoted
// forms write bare are quoted only when they hold a comma, a quote or a line
// break, so that no text can shift the columns.
QString QuotedCell(const QString &text);
QString BareField(const QString &text);
// Lines joined by CR LF (each line ended by one), encoded as GBK.
QByteArray CsvBytes(const QStringList &lines);
// The same bytes written to `out` a part at a time, for many lines:
// `line(i, text)` appends line i (without its CR LF) to `text`. False when
// writing fails.
bool WriteCsv(QIODevice &out, int lineCount, const std::function<void(int, QString &)> &line);
// Appends the QuotedCell form of `text`.
void AppendQuotedCell(QString &line, const QString &text);

} // namespace qry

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
    void clearRows();
    void lookUpNext();

    QueryRowsModel *model_ = nullptr;
    QHBoxLayout *panel_ = nullptr;
    QHBoxLayout *buttons_ = nullptr;
    HeaderSortState sort_;
    int search_ = 0;
    bool searching_ = false;
    std::shared_ptr<std::atomic<bool>> cancel_;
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
