/*
 * Runs the vehicle search window, which has two tabs over one rectangle, area_. SearchByRect and
 * SearchByPoints set area_ and fill found_ with live VehicleStore rows inside it, shown by the
 * checkable model1_. btn1Click encrypts one text and sends it as a CS_GPRSMSG command to each
 * ticked vehicle. btn3Click builds an area-search URL from area_ and the chosen period and fetches
 * it without blocking. Only the reply of the newest query fills past_ through pastReplied, and
 * btn4Click exports that past list as GBK-encoded CSV.
 */
#include "maps/areas/frmsearch.h"

#include "common/des.h"
#include "common/gbk.h"
#include "common/globals.h"
#include "common/http.h"
#include "common/serviceurls.h"
#include "common/services.h"
#include "connection/rgps.h"
#include "connection/servertext.h"
#include "connection/vehiclestore.h"
#include "maps/areas/areahost.h"
#include "maps/areas/arealistmodel.h"
#include "widgets/csvexport.h"
#include "widgets/escapeclose.h"
#include "widgets/timecolumns.h"
#include "widgets/windowplace.h"

#include <QBoxLayout>
#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTreeView>

namespace {

const QString Hint = QStringLiteral("提示");

// Configures a tree view as a flat table with whole-row focus over the given model.
QTreeView *makeList(QWidget *parent, const char *name, QAbstractItemModel *model)
{
    auto *v = new QTreeView(parent);
    v->setObjectName(QLatin1String(name));
    v->setRootIsDecorated(false);
    v->setUniformRowHeights(true);
    v->setAllColumnsShowFocus(true);
    v->setModel(model);
    return v;
}

bool readCoordinate(const QString &text, double &v)
{
    // A false return keeps the row out of the search.
    return ParseNumber(text, v);
}

} // namespace

Tfrmsearch::Tfrmsearch(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmsearch"));
    setWindowTitle(QStringLiteral("车辆搜索"));
    resize(720, 480);
    PlaceOnFirstShow(this, TPlace::OverOwner);

    model1_ = new TAreaListModel(
        {QStringLiteral("序号"), QStringLiteral("车牌"), QStringLiteral("时间"), QStringLiteral("单位"),
         QStringLiteral("速度"), QStringLiteral("方向"), QStringLiteral("位置")},
        [this](int row, int col) -> QString {
            // found_ is a std::vector, hence the size_t index; column 0 is a 1-based serial, not a
            // stored field.
            const TFoundRow &r = found_[size_t(row)];
            switch (col) {
            case 0: return QString::number(row + 1);
            case 1: return r.PlateNo;
            case 2: return r.GpsTime;
            case 3: return r.CompanyName;
            // Speed always shows two decimals, so 35.5 reads "35.50".
            case 4: return QString::asprintf("%.2f", r.Speed);
            case 5: return r.Direction;
            case 6: return r.Address;
            default: return {};
            }
        },
        true, this);
    model2_ = new TAreaListModel(
        {QStringLiteral("序号"), QStringLiteral("车牌"), QStringLiteral("单位"), QStringLiteral("信息点数"),
         QStringLiteral("开始时间"), QStringLiteral("结束时间")},
        [this](int row, int col) -> QString {
            const areas::TAreaSearchRow &r = past_.at(row);
            switch (col) {
            case 0: return QString::number(row + 1);
            case 1: return r.plate;
            case 2: return r.company;
            case 3: return r.points;
            case 4: return r.startTime;
            case 5: return r.endTime;
            default: return {};
            }
        },
        false, this);

    auto *lay = new QVBoxLayout(this);
    pgc1 = new QTabWidget(this);
    pgc1->setObjectName(QStringLiteral("pgc1"));
    lay->addWidget(pgc1);

    auto *ts1 = new QWidget;
    ts1->setObjectName(QStringLiteral("ts1"));
    auto *l1 = new QVBoxLayout(ts1);
    carlist1 = makeList(ts1, "carlist1", model1_);
    timecols::Fit(carlist1, 2);
    timecols::FitText(carlist1, 1, timecols::PlateSample());
    timecols::FitText(carlist1, 3, timecols::CompanySample());
    l1->addWidget(carlist1, 1);
    mmo1 = new QPlainTextEdit(ts1);
    mmo1->setObjectName(QStringLiteral("mmo1"));
    // Keeps the text box to about three or four lines under the list.
    mmo1->setMaximumHeight(70);
    auto *send = new QHBoxLayout;
    send->addWidget(mmo1, 1);
    btn1 = new QPushButton(QStringLiteral("短信调度"), ts1);
    btn1->setObjectName(QStringLiteral("btn1"));
    send->addWidget(btn1);
    l1->addLayout(send);
    pgc1->addTab(ts1, QStringLiteral("当前时间"));

    auto *ts2 = new QWidget;
    ts2->setObjectName(QStringLiteral("ts2"));
    auto *l2 = new QVBoxLayout(ts2);
    auto *times = new QHBoxLayout;
    auto dateBox = [ts2](const char *name) {
        auto *d = new QDateEdit(ts2);
        d->setObjectName(QLatin1String(name));
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        d->setCalendarPopup(true);
        return d;
    };
    auto timeBox = [ts2](const char *name) {
        auto *t = new QTimeEdit(ts2);
        t->setObjectName(QLatin1String(name));
        t->setDisplayFormat(QStringLiteral("HH:mm"));
        return t;
    };
    dtp1 = dateBox("dtp1");
    dtp2 = timeBox("dtp2");
    dtp3 = dateBox("dtp3");
    dtp4 = timeBox("dtp4");
    times->addWidget(new QLabel(QStringLiteral("开始时间："), ts2));
    times->addWidget(dtp1);
    times->addWidget(dtp2);
    times->addWidget(new QLabel(QStringLiteral("结束时间："), ts2));
    times->addWidget(dtp3);
    times->addWidget(dtp4);
    btn3 = new QPushButton(QStringLiteral("查询"), ts2);
    btn3->setObjectName(QStringLiteral("btn3"));
    btn4 = new QPushButton(QStringLiteral("导出数据"), ts2);
    btn4->setObjectName(QStringLiteral("btn4"));
    times->addWidget(btn3);
    times->addWidget(btn4);
    times->addStretch(1);
    l2->addLayout(times);
    carlist2 = makeList(ts2, "carlist2", model2_);
    // Columns 4 and 5 hold the start and end times and get the time-column width.
    for (int c : {4, 5})
        timecols::Fit(carlist2, c);
    timecols::FitText(carlist2, 1, timecols::PlateSample());
    timecols::FitText(carlist2, 2, timecols::CompanySample());
    l2->addWidget(carlist2, 1);
    pgc1->addTab(ts2, QStringLiteral("历史时间"));

    btn2 = new QPushButton(QStringLiteral("退出"), this);
    btn2->setObjectName(QStringLiteral("btn2"));
    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(btn2);
    lay->addLayout(bottom);

    connect(btn1, &QPushButton::clicked, this, &Tfrmsearch::btn1Click);
    connect(btn2, &QPushButton::clicked, this, &Tfrmsearch::btn2Click);
    // Esc as "退出".
    CloseOnEscapeKey(this);
    connect(btn3, &QPushButton::clicked, this, &Tfrmsearch::btn3Click);
    connect(btn4, &QPushButton::clicked, this, &Tfrmsearch::btn4Click);

    // All four boxes start at now; the start time at the beginning of the day.
    // The end keeps the seconds of now: the boxes show minutes only, but
    // the seconds go out with the query.
    const QDateTime now = svc::now();
    dtp1->setDate(now.date());
    dtp3->setDate(now.date());
    dtp2->setTime(QTime(0, 0));
    dtp4->setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
}

Tfrmsearch::~Tfrmsearch() = default;

void Tfrmsearch::SearchByRect(double X1, double Y1, double X2, double Y2)
{
    // area_ is kept, so later past-period queries and OtherCount reruns use this rectangle.
    area_ = areas::RectOf(X1, Y1, X2, Y2);
    searchRect();
}

void Tfrmsearch::SearchByPoints(const QString &Text)
{
    double v[4] = {0, 0, 0, 0};
    // Four numbers search a new rectangle; text that is not a number empties the list but keeps
    // area_; any other count reruns the search on the previous area_.
    switch (areas::ParseCornerText(Text, v)) {
    case areas::TCornerText::Four:
        SearchByRect(v[0], v[1], v[2], v[3]);
        return;
    case areas::TCornerText::NotNumber:
        found_.clear();
        model1_->Reset(0, true);
        return;
    case areas::TCornerText::OtherCount:
        searchRect();
        return;
    }
}

void Tfrmsearch::searchRect()
{
    found_.clear();
    // A host without a vehicles callback, or with no store, leaves the list empty.
    const VehicleStore *store = areas::Host().vehicles ? areas::Host().vehicles() : nullptr;
    if (store) {
        const areas::TRect r = area_;
        // One pass over the rows in the list's order; only a row inside the
        // rectangle is looked up by its terminal, so a row that no terminal
        // names stays out as before.
        const int count = store->RowCount();
        for (int i = 0; i < count; ++i) {
            const RGps *row = store->Row(i);
            if (!row)
                continue;
            // The latitude is read only for rows within the longitudes.
            double lon = 0, lat = 0;
            // The strict longitude test comes first as a cheap filter, so a vehicle exactly on the
            // east or west edge is left out before Inside is asked.
            if (!readCoordinate(row->Lon, lon) || !(r.minLon < lon && lon < r.maxLon)
                || !readCoordinate(row->Lat, lat) || !areas::Inside(r, lon, lat))
                continue;
            // A row is kept only when the terminal index points back to this very row: a terminal
            // at rows 3 and 7 whose node is 7 keeps only row 7, and a terminal missing from the
            // index gives -1, which never matches.
            if (store->TerminalNodes().value(row->TerminalId, -1) != i)
                continue;
            // The braces fill TFoundRow in declaration order, from PlateNo through Address and
            // then Speed, so the order of these fields must follow the struct.
            found_.push_back({row->PlateNo, row->Direction, row->SimNo, row->TerminalId, row->GpsTime,
                              row->CompanyName, row->Address, row->Speed});
        }
    }
    // The true flag matches model1_'s construction, so the rebuilt rows stay checkable.
    model1_->Reset(int(found_.size()), true);
}

void Tfrmsearch::btn1Click()
{
    // MayRun decides whether this user may use CS_GPRSMSG; on a false return nothing is sent.
    if (!areas::MayRun(this, QStringLiteral("CS_GPRSMSG")))
        return;
    const QString text = areas::MemoText(mmo1->toPlainText()).trimmed();
    if (text.isEmpty()) {
        svc::prompts().message(this, Hint, QStringLiteral("请输入短信内容！"), svc::Buttons::OkCancel,
                               svc::Icon::Information);
        return;
    }
    QString error;
    // An error from EncryptHex stops the whole send before any vehicle gets a command.
    const QString hex = EncryptHex(text, DesKey(), &error);
    if (!error.isEmpty()) {
        svc::prompts().message(this, Hint, error, svc::Buttons::Ok, svc::Icon::Warning);
        return;
    }
    const TAreaHost &host = areas::Host();
    for (int i = 0; i < int(found_.size()); ++i) {
        if (!model1_->IsChecked(i))
            continue;
        const TFoundRow &r = found_[size_t(i)];
        // Each command reads "CS_GPRSMSG <terminal id>,<hex>"; the info message appears only when
        // sendCmd exists and returns true and addInfoMessage exists.
        if (host.sendCmd && host.sendCmd(QStringLiteral("CS_GPRSMSG ") + r.TerminalId + QLatin1Char(',') + hex)
            && host.addInfoMessage)
            host.addInfoMessage(Hint, QStringLiteral("车辆:") + r.PlateNo + QStringLiteral(",调度短信发送成功"));
    }
    // The window closes after the loop whatever the results, even when no row was ticked.
    close();
}

void Tfrmsearch::btn2Click()
{
    close();
}

void Tfrmsearch::btn3Click()
{
    // The past list is emptied first, so an error below still leaves it empty.
    past_.clear();
    model2_->Reset(0, false);
    const QString tmpl = GetServerUrl(QStringLiteral("areasearch"));
    if (tmpl.isEmpty()) {
        svc::prompts().message(this, Hint, QStringLiteral("无法获取到查询轨迹地址！"), svc::Buttons::OkCancel,
                               svc::Icon::Information);
        return;
    }
    const QDateTime start(dtp1->date(), dtp2->time());
    const QDateTime end(dtp3->date(), dtp4->time());
    // CheckPeriod returns one of three cases; the two refusals show their text and send nothing.
    switch (areas::CheckPeriod(start, end)) {
    case areas::TPeriodCheck::TooLong:
        svc::prompts().message(this, Hint, QString::fromUtf8(areas::PeriodTooLong), svc::Buttons::OkCancel,
                               svc::Icon::Information);
        return;
    case areas::TPeriodCheck::EndBeforeStart:
        svc::prompts().message(this, Hint, QString::fromUtf8(areas::PeriodReversed), svc::Buttons::OkCancel,
                               svc::Icon::Information);
        return;
    case areas::TPeriodCheck::Ok:
        break;
    }
    // The button stays disabled as 请等待 until pastReplied restores it.
    btn3->setEnabled(false);
    btn3->setText(QStringLiteral("请等待"));
    QString st, et;
    areas::PeriodTexts(start, end, st, et);
    const QString url = areas::AreaSearchUrl(tmpl, EncryptHex(g::LoginUser), EncryptHex(g::LoginPassword), st, et,
                                             area_);
    // A newer query bumps the generation, so only the reply that matches it reaches pastReplied.
    const int generation = ++pastGeneration_;
    HttpGetAsync(url, this, [this, generation](const QString &reply) {
        if (generation == pastGeneration_)
            pastReplied(reply);
    });
}

void Tfrmsearch::pastReplied(const QString &reply)
{
    // Replaces the whole past list, which is what btn4Click exports.
    past_ = areas::ParseAreaSearchReply(reply);
    model2_->Reset(int(past_.size()), false);
    btn3->setEnabled(true);
    btn3->setText(QStringLiteral("查询"));
    Q_EMIT pastSearchDone();
}

void Tfrmsearch::btn4Click()
{
    // An empty name comes back when no file was chosen, and then nothing is written.
    const QString fileName = AskCsvFileName(this, svc::Icon::Question);
    if (fileName.isEmpty())
        return;
    QString text;
    // A header row comes first, then one line per row of model2_, each line ending in CR LF.
    for (int c = 0; c < model2_->columnCount(); ++c)
        text += CsvCell(model2_->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
    text += QStringLiteral("\r\n");
    for (int r = 0; r < model2_->rowCount(); ++r) {
        for (int c = 0; c < model2_->columnCount(); ++c)
            text += CsvCell(model2_->index(r, c).data().toString());
        text += QStringLiteral("\r\n");
    }
    // QSaveFile writes to a temporary file and replaces the target only on commit; if open fails,
    // nothing is written and no message is shown.
    QSaveFile f(fileName);
    if (f.open(QIODevice::WriteOnly)) {
        f.write(gbk::encode(text));
        f.commit();
    }
}
