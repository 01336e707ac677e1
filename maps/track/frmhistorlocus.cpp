/*
 * Runs the history track window: it builds the search panel, the list and a map view, and plays a
 * loaded track back point by point. A search downloads the track asynchronously, writes it into
 * the window's own temporary file and parses it on a pool thread. The route, then the rows, come
 * back through queued calls tagged with a generation number, so results of an earlier search are
 * dropped. The list model reads the window's row vector by reference, so each replacement of rows_
 * sits between a model reset's begin and end. Addresses come from asynchronous lookups, written
 * only into rows still listed and still without an address.
 */
#include "maps/track/frmhistorlocus.h"
#include "widgets/escapeclose.h"

#include "common/des.h"
#include "common/gbk.h"
#include "common/globals.h"
#include "common/http.h"
#include "common/serviceurls.h"
#include "common/services.h"
#include "maps/frmmap.h"
#include "maps/positiontext.h"
#include "maps/track/trackquery.h"
#include "widgets/csvexport.h"
#include "widgets/qmzautodropcombobox.h"
#include "widgets/timecolumns.h"
#include "widgets/windowplace.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateEdit>
#include <QFile>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QShortcut>
#include <QSplitter>
#include <QThreadPool>
#include <QTimeEdit>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <QtDebug>

// A QPointer, so it turns null by itself once the window it points at is destroyed.
QPointer<TfrmhistorLocus> frmhistorLocus;

namespace {
// Must match the ten captions and CellText's cases 0 to 9; the export loop and dataChanged use it
// too.
constexpr int ColumnCount = 10;
}

// ---- list model ----

int TrackListModel::rowCount(const QModelIndex &parent) const
{
    // A flat table: a valid parent index has no child rows.
    return parent.isValid() ? 0 : int(rows_.size());
}

int TrackListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QStringList TrackListModel::Captions()
{
    // The caption order is the column order CellText uses, and it is also the header row of the
    // CSV export.
    return {QStringLiteral("序号"), QStringLiteral("车牌"), QStringLiteral("时间"), QStringLiteral("状态"),
            QStringLiteral("速度"), QStringLiteral("方向"), QStringLiteral("位置"), QStringLiteral("警情"),
            QStringLiteral("经度"), QStringLiteral("纬度")};
}

QString TrackListModel::CellText(const RGps &r, int rowIndex, int column)
{
    switch (column) {
    // A one-based sequence number: row index 3 shows "4".
    case 0: return QString::number(rowIndex + 1);
    case 1: return r.PlateNo;
    case 2: return r.GpsTime;
    case 3: return r.VehicleState;
    // Two decimals whatever the value: 12.5 shows "12.50", 0 shows "0.00".
    case 4: return QString::asprintf("%.2f", r.Speed);
    case 5: return r.Direction;
    case 6: return r.Address;
    case 7: return r.AlarmText;
    case 8: return r.Lon;
    case 9: return r.Lat;
    default: return {};
    }
}

QVariant TrackListModel::data(const QModelIndex &index, int role) const
{
    // Only display text is given; an index past the vector's end yields an empty variant rather
    // than an out-of-range read.
    if (role != Qt::DisplayRole || !index.isValid() || size_t(index.row()) >= rows_.size())
        return {};
    const auto &row = rows_[size_t(index.row())];
    // A null row pointer shows an empty cell instead of being dereferenced.
    return row ? CellText(*row, index.row(), index.column()) : QString();
}

QVariant TrackListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole)
        return Captions().value(section);
    // Only the first column's header has a tooltip.
    if (role == Qt::ToolTipRole && section == 0)
        return QStringLiteral("绿行、红停、黄报警、灰离线");
    return {};
}

void TrackListModel::rowChanged(int row)
{
    // An out-of-range row, such as -1 from indexOfRow, is ignored; otherwise all ten cells of the
    // row are repainted.
    if (row >= 0 && row < rowCount())
        Q_EMIT dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

// ---- address walk ----

// One walk over a copy of the rows' positions and addresses. Its lookups
// run on the event loop with the asynchronous HTTP form, one at a time, so
// the window never waits; results go to the rows that are still there.
struct TfrmhistorLocus::Walk {
    // Holds weak pointers, so the walk never keeps alive a row that a new search or a clear has
    // removed; position and address are copies taken when the walk starts.
    struct Entry {
        std::weak_ptr<RGps> row;
        QString lon, lat, address;
    };
    QString tmpl;
    std::vector<Entry> entries;
    // Index of the next entry to look at; walkNext advances it before any lookup starts.
    size_t next = 0;
    // Declared last, so it is destroyed first when the walk is deleted, before the entries its
    // callbacks would read.
    QObject context;   // lookups under way die with it
};

// ---- window ----

TfrmhistorLocus::TfrmhistorLocus(int mapKind, QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmhistorLocus"));
    setWindowTitle(QStringLiteral("历史轨迹查询"));
    buildUi();
    // The map view of the main window's kind, owned by this window.
    TrackMap = CreateMapView(mapKind, this);
    TrackMap->setObjectName(QStringLiteral("TrackMap"));
    // Decided from the view's class name and handed to the player with the view.
    baidu_ = TrackMap->inherits("Tfrmwebbaidumap");
    player_.SetMap(TrackMap, baidu_);
    // If no splitter of that name is found, the map view is created but not placed in the layout.
    if (auto *split = findChild<QSplitter *>(QStringLiteral("mapSplitter"))) {
        split->insertWidget(0, TrackMap);
        // The map takes most of the window, the list and the search panel the rest.
        split->setSizes({520, 240});
    }
    TrackMap->ShowToolbar(true);
    TrackMap->setVisible(true);
    // Runs last because it fills the boxes and starts the draw timer.
    FormCreate();
}

TfrmhistorLocus::~TfrmhistorLocus() = default;

void TfrmhistorLocus::buildUi()
{
    resize(1100, 760);
    // On the screen's middle, made to fit a smaller screen.
    PlaceOnFirstShow(this, TPlace::ScreenCentre);
    // Esc closes the window as its close button does.
    CloseOnEscapeKey(this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *mapSplit = new QSplitter(Qt::Vertical, this);
    mapSplit->setObjectName(QStringLiteral("mapSplitter"));
    outer->addWidget(mapSplit);

    auto *bottom = new QSplitter(Qt::Horizontal, mapSplit);
    bottom->setObjectName(QStringLiteral("bottomSplitter"));
    auto *search = new QWidget(bottom);
    search->setObjectName(QStringLiteral("searchPanel"));
    auto *grid = new QGridLayout(search);
    cbb1 = new TQMZAutoDropComboBox(search);
    cbb1->setObjectName(QStringLiteral("cbb1"));
    dtp1 = new QDateEdit(search);
    dtp1->setObjectName(QStringLiteral("dtp1"));
    dtp1->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    dtp1->setCalendarPopup(true);
    dtp2 = new QTimeEdit(search);
    dtp2->setObjectName(QStringLiteral("dtp2"));
    dtp3 = new QDateEdit(search);
    dtp3->setObjectName(QStringLiteral("dtp3"));
    dtp3->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    dtp3->setCalendarPopup(true);
    dtp4 = new QTimeEdit(search);
    dtp4->setObjectName(QStringLiteral("dtp4"));
    // The playback interval in milliseconds; it is read each time playback starts, not here.
    edt1 = new QLineEdit(QStringLiteral("200"), search);
    edt1->setObjectName(QStringLiteral("edt1"));
    edt1->setToolTip(QStringLiteral("1秒=1000毫秒"));
    // Creates a button on the search panel and fills the member passed by reference, so each
    // member is set exactly once.
    auto button = [&](QPushButton *&b, const char *name, const QString &caption) {
        b = new QPushButton(caption, search);
        b->setObjectName(QLatin1String(name));
    };
    button(query1, "query1", QStringLiteral("检索"));
    button(btn1, "btn1", QStringLiteral("播放"));
    button(btn2, "btn2", QStringLiteral("暂停"));
    button(btn3, "btn3", QStringLiteral("继续"));
    button(btn4, "btn4", QStringLiteral("重播"));
    button(btn5, "btn5", QStringLiteral("清除"));
    button(btn6, "btn6", QStringLiteral("获取位置"));
    button(Button1, "Button1", QStringLiteral("导出"));

    // r is the grid row; each r++ moves on after the last widget of that row.
    int r = 0;
    grid->addWidget(new QLabel(QStringLiteral("车牌："), search), r, 0);
    grid->addWidget(cbb1, r++, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("开始时间："), search), r, 0);
    grid->addWidget(dtp1, r, 1);
    grid->addWidget(dtp2, r++, 2);
    grid->addWidget(new QLabel(QStringLiteral("结束时间："), search), r, 0);
    grid->addWidget(dtp3, r, 1);
    grid->addWidget(dtp4, r++, 2);
    grid->addWidget(new QLabel(QStringLiteral("播放速度："), search), r, 0);
    grid->addWidget(edt1, r, 1);
    grid->addWidget(new QLabel(QStringLiteral("毫秒"), search), r++, 2);
    grid->addWidget(query1, r, 0);
    grid->addWidget(btn1, r, 1);
    grid->addWidget(btn2, r++, 2);
    grid->addWidget(btn3, r, 0);
    grid->addWidget(btn4, r, 1);
    grid->addWidget(btn5, r++, 2);
    grid->addWidget(btn6, r, 0);
    grid->addWidget(Button1, r++, 1);
    // A stretching empty row under the last one keeps the controls at the top of the panel.
    grid->setRowStretch(r, 1);

    gpsalarmlistview = new QTreeView(bottom);
    gpsalarmlistview->setObjectName(QStringLiteral("gpsalarmlistview"));
    // The model reads rows_ by reference and never copies it.
    model_ = new TrackListModel(rows_, this);
    gpsalarmlistview->setModel(model_);
    gpsalarmlistview->setRootIsDecorated(false);
    gpsalarmlistview->setUniformRowHeights(true);
    gpsalarmlistview->setAllColumnsShowFocus(true);
    gpsalarmlistview->setSelectionBehavior(QAbstractItemView::SelectRows);
    gpsalarmlistview->header()->setSectionsMovable(true);
    gpsalarmlistview->setColumnWidth(0, 40);
    timecols::FitText(gpsalarmlistview, 1, timecols::PlateSample());
    timecols::Fit(gpsalarmlistview, 2);
    bottom->addWidget(search);
    bottom->addWidget(gpsalarmlistview);
    bottom->setStretchFactor(1, 1);
    bottom->setSizes({290, 810});
    mapSplit->addWidget(bottom);
    mapSplit->setStretchFactor(0, 3);
    mapSplit->setStretchFactor(1, 1);

    // Playback timer; its interval is replaced from edt1 whenever play or replay starts.
    tmr1 = new QTimer(this);
    tmr1->setObjectName(QStringLiteral("tmr1"));
    tmr1->setInterval(500);
    // Draw timer: each tick draws the route only when TrackLoaded is set.
    tmr3 = new QTimer(this);
    tmr3->setObjectName(QStringLiteral("tmr3"));
    tmr3->setInterval(500);

    connect(query1, &QPushButton::clicked, this, &TfrmhistorLocus::query1Click);
    connect(btn1, &QPushButton::clicked, this, &TfrmhistorLocus::btn1Click);
    connect(btn2, &QPushButton::clicked, this, &TfrmhistorLocus::btn2Click);
    connect(btn3, &QPushButton::clicked, this, &TfrmhistorLocus::btn3Click);
    connect(btn4, &QPushButton::clicked, this, &TfrmhistorLocus::btn4Click);
    connect(btn5, &QPushButton::clicked, this, &TfrmhistorLocus::btn5Click);
    connect(btn6, &QPushButton::clicked, this, &TfrmhistorLocus::btn6Click);
    connect(Button1, &QPushButton::clicked, this, &TfrmhistorLocus::Button1Click);
    connect(tmr1, &QTimer::timeout, this, &TfrmhistorLocus::tmr1Timer);
    connect(tmr3, &QTimer::timeout, this, &TfrmhistorLocus::tmr3Timer);
    connect(gpsalarmlistview, &QTreeView::doubleClicked, this, &TfrmhistorLocus::gpsalarmlistviewDblClick);
}

void TfrmhistorLocus::FormCreate()
{
    // Both dates start as today; the period runs from 00:00:00 to the current minute and second.
    const QDateTime now = svc::now();
    dtp1->setDate(now.date());
    dtp3->setDate(now.date());
    // The time boxes show hours and minutes; the seconds of their values
    // are kept beside them, so the end keeps those of the moment of opening.
    for (QTimeEdit *t : {dtp2, dtp4})
        t->setDisplayFormat(QStringLiteral("HH:mm"));
    dtp2->setTime(QTime(0, 0));
    startSeconds_ = 0;
    dtp4->setTime(QTime(now.time().hour(), now.time().minute()));
    endSeconds_ = now.time().second();
    TrackLoaded = false;
    // Play buttons stay disabled until a search yields rows.
    setPlayButtons(false);
    // Runs for the whole life of the window.
    tmr3->start();
}

QDateTime TfrmhistorLocus::StartTime() const
{
    const QTime t = dtp2->time();
    // Example: dtp2 showing 08:15 with startSeconds_ 30 gives 08:15:30 on dtp1's date.
    return QDateTime(dtp1->date(), QTime(t.hour(), t.minute(), startSeconds_));
}

QDateTime TfrmhistorLocus::EndTime() const
{
    const QTime t = dtp4->time();
    return QDateTime(dtp3->date(), QTime(t.hour(), t.minute(), endSeconds_));
}

// Example: a start of 09:40:27 sets the box to 09:40 and startSeconds_ to 27, so StartTime returns
// 09:40:27 again.
void TfrmhistorLocus::SetPeriod(const QDateTime &start, const QDateTime &end)
{
    dtp1->setDate(start.date());
    dtp2->setTime(QTime(start.time().hour(), start.time().minute()));
    startSeconds_ = start.time().second();
    dtp3->setDate(end.date());
    dtp4->setTime(QTime(end.time().hour(), end.time().minute()));
    endSeconds_ = end.time().second();
}

QString TfrmhistorLocus::TrackFileName() const
{
    // An empty name when the temporary folder could not be made; query1Click then refuses to
    // search.
    return folder_.isValid() ? folder_.filePath(QStringLiteral("tem.csv")) : QString();
}

void TfrmhistorLocus::message(const QString &text)
{
    // Shown with OK and Cancel; which one is pressed is not used.
    svc::prompts().message(this, QStringLiteral("提示"), text, svc::Buttons::OkCancel, svc::Icon::Information);
}

void TfrmhistorLocus::setPlayButtons(bool enabled)
{
    // Only play, pause, resume and replay are touched; search, clear, address and export stay as
    // they are.
    for (QPushButton *b : {btn1, btn2, btn3, btn4})
        b->setEnabled(enabled);
}

// The reset brackets the clear so the model, reading rows_ by reference, never sees a half-cleared
// vector; the player is reset too because it holds the same rows and positions.
void TfrmhistorLocus::clearRows()
{
    model_->beginReset();
    rows_.clear();
    model_->endReset();
    player_.Reset();
}

// The old file, route texts and rows are cleared before any check, so a search refused by a check
// still leaves an empty list.
void TfrmhistorLocus::query1Click()
{
    // 1-2
    tmr1->stop();
    player_.Reset();
    const QString file = TrackFileName();
    if (!file.isEmpty())
        QFile::remove(file);
    lons_.clear();
    lats_.clear();
    clearRows();
    // 3
    const QString tmpl = GetServerUrl(QStringLiteral("historyurltext"));
    if (tmpl.isEmpty()) {
        message(QStringLiteral("无法获取到查询轨迹地址！"));
        return;
    }
    // 4-5
    const QDateTime start = StartTime();
    const QDateTime end = EndTime();
    // The period is judged by track::CheckTrackPeriod, and the message text comes from the same
    // module.
    const track::PeriodCheck check = track::CheckTrackPeriod(start, end);
    if (check != track::PeriodCheck::Ok) {
        message(track::PeriodMessage(check));
        return;
    }
    if (file.isEmpty()) {
        message(QStringLiteral("抱歉！无法建立轨迹临时文件！"));
        return;
    }
    // 6
    query1->setEnabled(false);
    query1->setText(QStringLiteral("请等待"));
    // 7-9
    const QString url = track::BuildTrackUrl(tmpl, cbb1->currentText(), start, end, EncryptHex(g::LoginUser),
                                             EncryptHex(g::LoginPassword));
    // Each download carries its own number; a result whose number differs from generation_ is
    // dropped on arrival.
    const quint64 generation = ++generation_;
    HttpGetPiecesAsync(url, this, [this, generation](HttpRawResult r) {
        trackDownloaded(generation, r.ok, std::move(r.pieces));
    });
}

void TfrmhistorLocus::trackDownloaded(quint64 generation, bool ok, QList<QByteArray> pieces)
{
    // A result of an earlier search is ignored.
    if (generation != generation_)
        return;
    Q_EMIT downloadFinished(ok);
    if (!ok) {
        // A failed download goes through trackLoaded with no data, so the search button comes back
        // and the failure message is shown.
        trackLoaded(generation, false, nullptr);
        return;
    }
    // The download is kept in the window's own file and read on a worker:
    // first its positions, so the route is drawn while the rows are made,
    // then the rows; both come back to this window only.
    const QString file = TrackFileName();
    QPointer<TfrmhistorLocus> self(this);
    // The task captures a QPointer and copies, not this, so it can outlive the window; a failed
    // write only logs a warning, and parsing goes on from the bytes in memory.
    QThreadPool::globalInstance()->start([self, file, generation, pieces = std::move(pieces)] {
        QByteArray bytes;
        // The sizes are summed first so the buffer is allocated once for all pieces.
        qsizetype size = 0;
        for (const QByteArray &piece : pieces)
            size += piece.size();
        bytes.reserve(size);
        for (const QByteArray &piece : pieces)
            bytes += piece;
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            qWarning().noquote() << "track: could not keep the download in" << file;
        f.close();
        const QStringList lines = track::TrackFileLines(bytes);
        QString lons, lats;
        track::ReadTrackPositions(lines, lons, lats);
        // Posted to qApp with a queued call, so the lambda runs on the event loop's thread, where
        // checking the QPointer is meaningful.
        QMetaObject::invokeMethod(
            qApp, [self, generation, lons, lats] {
                if (self)
                    self->routeRead(generation, lons, lats);
            },
            Qt::QueuedConnection);
        auto data = std::make_shared<track::TrackData>();
        data->rows = track::ReadTrackRows(lines);
        // Posted after the route, so the route is drawn before the rows arrive.
        QMetaObject::invokeMethod(
            qApp, [self, generation, data] {
                if (self)
                    self->trackLoaded(generation, true, data);
            },
            Qt::QueuedConnection);
    });
}

void TfrmhistorLocus::routeRead(quint64 generation, const QString &lons, const QString &lats)
{
    // Positions of an earlier search are ignored.
    if (generation != generation_)
        return;
    lons_ = lons;
    lats_ = lats;
    // The route is drawn now rather than at the draw timer's next tick.
    TrackLoaded = true;
    tmr3Timer();
}

void TfrmhistorLocus::trackLoaded(quint64 generation, bool ok, std::shared_ptr<track::TrackData> data)
{
    if (generation != generation_)
        return;
    // 10
    if (data) {
        model_->beginReset();
        rows_ = std::move(data->rows);
        model_->endReset();
    }
    // Only play is enabled; pause and resume are enabled once playback starts.
    btn1->setEnabled(!rows_.empty());
    query1->setEnabled(true);
    query1->setText(QStringLiteral("检索"));
    if (!ok)
        TrackLoaded = true;   // an empty route: nothing is drawn
    if (!ok)
        message(QStringLiteral("抱歉！轨迹数据下载失败！"));
    Q_EMIT searchFinished(ok);
}

void TfrmhistorLocus::tmr3Timer()
{
    // The flag is cleared before drawing, so each loaded route is drawn once.
    if (!TrackLoaded)
        return;
    TrackLoaded = false;
    TrackMap->DrawTrackPolyline(lons_, lats_);
}

void TfrmhistorLocus::btn1Click()
{
    // btn4Click does the same but passes true to Start; when Start refuses, the timer and buttons
    // stay unchanged.
    tmr1->setInterval(track::PlayIntervalFor(edt1->text()));
    if (!player_.Start(false))
        return;
    tmr1->start();
    btn1->setEnabled(false);
    btn2->setEnabled(true);
    btn3->setEnabled(true);
}

void TfrmhistorLocus::btn4Click()
{
    tmr1->setInterval(track::PlayIntervalFor(edt1->text()));
    if (!player_.Start(true))
        return;
    tmr1->start();
    btn1->setEnabled(false);
    btn2->setEnabled(true);
    btn3->setEnabled(true);
}

void TfrmhistorLocus::btn2Click()
{
    // Only the timer stops; the player keeps its position, so resume continues from the same
    // point.
    tmr1->stop();
    btn4->setEnabled(true);
}

void TfrmhistorLocus::btn3Click()
{
    tmr1->start();
    btn2->setEnabled(true);
}

void TfrmhistorLocus::tmr1Timer()
{
    // Any step other than Moved ends playback; the completion message is shown only for
    // EndedWithMessage, and the signal tells whether it was.
    const track::TrackPlayer::Step step = player_.Tick();
    if (step == track::TrackPlayer::Step::Moved)
        return;
    btn4->setEnabled(true);
    tmr1->stop();
    const bool withMessage = step == track::TrackPlayer::Step::EndedWithMessage;
    if (withMessage)
        message(QStringLiteral("轨迹播放完成！"));
    Q_EMIT playbackEnded(withMessage);
}

void TfrmhistorLocus::btn5Click()
{
    tmr1->stop();
    clearRows();
    TrackMap->ClearOverlays();
    setPlayButtons(false);
}

void TfrmhistorLocus::closeEvent(QCloseEvent *event)
{
    tmr1->stop();
    clearRows();
    TrackMap->ClearOverlays();
    setPlayButtons(false);
    // The window's contents are cleared, so it can be shown again in an empty state.
    event->accept();   // freed when its opener asked for it
}

int TfrmhistorLocus::indexOfRow(const RGps *row) const
{
    // Matched by pointer identity; -1 when the row is no longer in the current list, for example
    // after a new search replaced rows_.
    for (size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].get() == row)
            return int(i);
    return -1;
}

void TfrmhistorLocus::gpsalarmlistviewDblClick()
{
    const QModelIndex at = gpsalarmlistview->currentIndex();
    if (!at.isValid() || size_t(at.row()) >= rows_.size())
        return;
    // The shared pointer copy keeps the row alive for the rest of this call.
    const track::TrackRow row = rows_[size_t(at.row())];
    TrackMap->ShowVehicle(row.get(), true, false);
    // A row that already has an address is not looked up again.
    if (!row->Address.isEmpty())
        return;
    const QString tmpl = addressTemplate ? addressTemplate() : QString();
    if (tmpl.isEmpty())
        return;
    // The callback holds only a weak pointer, so it never keeps a row alive; it is tied to this
    // window as its context.
    std::weak_ptr<RGps> weak = row;
    HttpGetAsync(postext::FillTemplate(tmpl, row->Lon, row->Lat), this,
                 [this, weak](QString address) { storeAddress(weak, address); });
}

void TfrmhistorLocus::storeAddress(const std::weak_ptr<RGps> &weak, const QString &address)
{
    // Writes only when the row is still alive, still has no address and is still in rows_; an
    // empty answer is written too, and PositionTime is set to the row's GpsTime either way.
    const track::TrackRow row = weak.lock();
    if (!row || !row->Address.isEmpty())
        return;
    const int at = indexOfRow(row.get());
    if (at < 0)
        return;
    row->PositionTime = row->GpsTime;
    row->Address = address;
    model_->rowChanged(at);
}

void TfrmhistorLocus::btn6Click()
{
    // Disabled until the walk ends; the template is read once here, and every row's position and
    // address are copied.
    btn6->setEnabled(false);
    walk_ = std::make_unique<Walk>();
    walk_->tmpl = addressTemplate ? addressTemplate() : QString();
    walk_->entries.reserve(rows_.size());
    for (const auto &row : rows_)
        walk_->entries.push_back({row, row->Lon, row->Lat, row->Address});
    walkNext();
}

void TfrmhistorLocus::walkNext()
{
    Walk &w = *walk_;
    // At most one lookup is under way: the loop returns as soon as one starts, and its callback
    // calls walkNext again to go on.
    while (w.next < w.entries.size()) {
        const Walk::Entry &e = w.entries[w.next++];
        if (!e.address.isEmpty())
            continue;
        // LastAddr* outlive a walk, so the first entry of a new walk can reuse the previous walk's
        // last answer when the position texts are equal.
        if (e.lon == LastAddrLon && e.lat == LastAddrLat) {
            storeAddress(e.row, LastAddress);
            continue;
        }
        LastAddrLon = e.lon;
        LastAddrLat = e.lat;
        // Cleared before the lookup, so with no template every later entry at the same position
        // gets an empty address stored.
        LastAddress.clear();
        if (w.tmpl.isEmpty())
            continue;   // no address service: nothing to fetch
        std::weak_ptr<RGps> row = e.row;
        HttpGetAsync(postext::FillTemplate(w.tmpl, e.lon, e.lat), &w.context, [this, row](QString address) {
            LastAddress = address;
            storeAddress(row, address);
            // A short pause between two lookups.
            QTimer::singleShot(2, &walk_->context, [this] { walkNext(); });
        });
        return;
    }
    // Deleting the walk from inside its own callback is deferred.
    QTimer::singleShot(0, this, [this] {
        walk_.reset();
        btn6->setEnabled(true);
        Q_EMIT addressWalkFinished();
    });
}

void TfrmhistorLocus::Button1Click()
{
    const QString name = AskCsvFileName(this, svc::Icon::Question);
    if (name.isEmpty())
        return;
    // QSaveFile writes to a temporary file and replaces the chosen file only on commit; a failed
    // open or commit returns without a message.
    QSaveFile out(name);
    if (!out.open(QIODevice::WriteOnly))
        return;
    QString text;
    // The header row is the captions, each passed through CsvCell like every other cell.
    for (const QString &c : TrackListModel::Captions())
        text += CsvCell(c);
    text += QStringLiteral("\r\n");
    for (size_t i = 0; i < rows_.size(); ++i) {
        for (int c = 0; c < ColumnCount; ++c)
            text += CsvCell(TrackListModel::CellText(*rows_[i], int(i), c));
        text += QStringLiteral("\r\n");
    }
    // The whole text is encoded with gbk::encode before it is written.
    out.write(gbk::encode(text));
    if (!out.commit())
        return;
    svc::prompts().message(this, QStringLiteral("提示"), QStringLiteral("导出完成"), svc::Buttons::Ok,
                           svc::Icon::Question);
}
