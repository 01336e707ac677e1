/*
 * Builds the log and statistics windows and registers how each is opened. Each TQueryWindow-based
 * constructor fills a local QueryDescription (caption, reader, columns, cell text, export form and
 * a buildUrl callback that runs at search time), passes it to setupFrame, and only afterwards
 * hides, relabels or adds widgets on the frame. A buildUrl that cannot find its service setting
 * returns an empty address and sets the window's missing-URL message. TfrmUserlogQuery is a
 * standalone window with its own table and an asynchronous request that only the latest search may
 * fill. ProvideStatsWindows hands the opener table one factory per window kind, each of which
 * stores the new window in its global pointer.
 */
#include "records/stats/statswindows.h"

#include "common/globals.h"
#include "common/http.h"
#include "common/services.h"
#include "connection/vehiclestore.h"
#include "widgets/csvexport.h"
#include "widgets/qmzautodropcombobox.h"
#include "widgets/windowopeners.h"
#include "records/stats/statsqueries.h"

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QTableWidget>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

// Each pointer is set when the opener creates its window; being a QPointer, it reads null once
// that window is destroyed.
QPointer<Tfrmloginuserqv> frmloginuserqv;
QPointer<Tfrmloginfoqy> frmloginfoqy;
QPointer<TfrmUserlogQuery> frmUserlogQuery;
QPointer<Tfrmonlineinfoqy> frmonlineinfoqy;
QPointer<Tfrmuplineinfoqy> frmuplineinfoqy;
QPointer<TfrmcarStates> frmcarStates;
QPointer<TfrmcarStatesCar> frmcarStatesCar;
QPointer<Tfrmoilinfoqy> frmoilinfoqy;
QPointer<Tfrmalarmtimelen> frmalarmtimelen;
QPointer<Tfrmmileageday> frmmileageday;

using namespace stats;

namespace {

// The alignment given to every column that columnsOf builds; some constructors then override one
// column's align.
constexpr auto Left = Qt::AlignLeft | Qt::AlignVCenter;
// The colour legend that columnsOf attaches to the first column only.
const QString RowHint = QStringLiteral("绿行、红停、黄报警、灰离线");

// Turns caption/width pairs into columns in the given order. The hint goes only on the first
// column because `out` is empty only on the first pass; windows that pass rowHint = false (login,
// operation log, mileage) get no legend.
QList<QueryColumn> columnsOf(const QList<QPair<QString, int>> &captions, bool rowHint = true)
{
    QList<QueryColumn> out;
    for (const auto &c : captions)
        out.append({c.first, c.second, Left, -1, true, rowHint && out.isEmpty() ? RowHint : QString()});
    return out;
}

// A service URL by setting name, or "" with the window's message.
QString serviceOr(TQueryWindow &w, const char *name, QString *message)
{
    // The setting name is looked up lower-cased, so "QyOnlineURL" is read as "qyonlineurl"; the
    // mileage window passes its lower-case name directly.
    const QString url = QueryHost::current().serverUrl(QString::fromLatin1(name).toLower());
    // Only the empty case writes through `message`, so callers must pass a non-null pointer.
    if (url.isEmpty())
        *message = w.description().missingUrlMessage;
    return url;
}

// Replaces the text of every label in the panel whose text is exactly `from`; labels with any
// other text are left alone, so a call with from equal to to changes nothing.
void relabel(QWidget *panel, const QString &from, const QString &to)
{
    for (QLabel *l : panel->findChildren<QLabel *>())
        if (l->text() == from)
            l->setText(to);
}

// Dates only: the time boxes are not shown (their values, the moment of
// opening, stay in the period).
void datesOnly(TQueryWindow &w, const QString &startLabel, const QString &endLabel)
{
    w.dtp2->hide();
    w.dtp4->hide();
    relabel(w.sptbxpnl1, QStringLiteral("开始时间："), startLabel);
    relabel(w.sptbxpnl1, QStringLiteral("结束时间："), endLabel);
}

// Hides the frame's sptbxtm1 item; every window here except the login query calls this.
void hideReport(TQueryWindow &w)
{
    w.sptbxtm1->setVisible(false);
}

} // namespace

// ---- 用户登录日志信息查询 ----

Tfrmloginuserqv::Tfrmloginuserqv(QWidget *parent) : TQueryWindow(parent)
{
    // The description is complete before setupFrame, which builds the frame from it; the date-only
    // layout is applied after.
    QueryDescription s;
    s.caption = QStringLiteral("用户登录日志信息查询");
    s.objectName = QStringLiteral("frmloginuserqv");
    s.vehicleBox = false;
    s.companyBox = false;
    s.periodMaxDays = 0;
    s.reader = LoginUserReader();
    s.columns = columnsOf({{QStringLiteral("序号"), 80}, {QStringLiteral("用户名"), 120}, {QStringLiteral("真实姓名"), 100},
                           {QStringLiteral("联系电话"), 80}, {QStringLiteral("单位"), 150}, {QStringLiteral("登录时间"), 150}},
                          false);
    // Index 1 is the user-name column, since index 0 is the row number.
    s.columns[1].align = Qt::AlignCenter;
    s.cellText = [](const TQueryWindow &, const QueryRow &r, int n, int c) { return LoginUserCell(r, n, c); };
    s.exportForm = QueryDescription::Export::All;
    // The login query uses the host's general query address, so no missing-setting message is
    // possible and `message` is ignored.
    s.buildUrl = [](TQueryWindow &w, QString *) {
        return LoginUserUrl(QueryHost::current().queryUrl(), qry::EncodedUser(), qry::EncodedPassword(),
                            w.dtp1->date(), w.dtp3->date());
    };
    setupFrame(s);
    datesOnly(*this, QStringLiteral("开始日期："), QStringLiteral("结束日期："));
}

// ---- 操作日志查询 ----

Tfrmloginfoqy::Tfrmloginfoqy(QWidget *parent) : TQueryWindow(parent)
{
    QueryDescription s;
    s.caption = QStringLiteral("操作日志查询");
    s.objectName = QStringLiteral("frmloginfoqy");
    s.vehicleBox = false;
    s.companyBox = false;
    // Periods longer than 31 days are refused, counted on dates rather than full date-times, with
    // the one-month alarm message.
    s.periodMaxDays = 31;
    s.periodOnDates = true;
    s.periodTooLong = QString::fromUtf8(qry::OneMonthAlarms);
    s.reader = OperationLogReader();
    s.closingCount = true;
    s.columns = columnsOf({{QStringLiteral("序号"), 40}, {QStringLiteral("用户"), 100}, {QStringLiteral("单位"), 140},
                           {QStringLiteral("操作信息"), 140}, {QStringLiteral("类型"), 100}, {QStringLiteral("时间"), 120},
                           {QStringLiteral("客户地址"), 150}},
                          false);
    // Index 2 is the company column.
    s.columns[2].align = Qt::AlignCenter;
    s.cellText = [](const TQueryWindow &, const QueryRow &r, int n, int c) { return OperationLogCell(r, n, c); };
    s.exportForm = QueryDescription::Export::Custom;
    // The export uses the quoted, comma-joined line from OperationLogExportLine instead of the
    // default form.
    s.exportLine = [](const TQueryWindow &, const QueryRow &r, int n) { return OperationLogExportLine(r, n); };
    s.closeBehaviour = QueryDescription::Close::Free;
    s.buildUrl = [](TQueryWindow &w, QString *) {
        // cbb1 is read at search time, so its creation after setupFrame is enough; the cast holds
        // because buildUrl is only called with this window. The typed name goes in unchanged and
        // is added to the address only when not empty.
        return OperationLogUrl(QueryHost::current().queryUrl(), qry::EncodedUser(), qry::EncodedPassword(), w.startTime(),
                               w.endTime(), static_cast<Tfrmloginfoqy &>(w).cbb1->currentText());
    };
    setupFrame(s);
    // Editable so a user name not in the fetched list can still be typed.
    cbb1 = new QComboBox;
    cbb1->setObjectName(QStringLiteral("cbb1"));
    cbb1->setEditable(true);
    cbb1->setMinimumWidth(120);
    addToPanel(new QLabel(QStringLiteral("用户：")));
    addToPanel(cbb1);
    // Only administrators (levels 1 and 2) export or clear.
    sptbxtlbr1->setVisible(g::UserLevel == 1 || g::UserLevel == 2);
    hideReport(*this);
    // The user names come in the background; a failure leaves the list empty.
    HttpGetAsync(UserNamesUrl(QueryHost::current().queryUrl(), qry::EncodedUser(), qry::EncodedPassword()), this,
                 [this](QString reply) {
                     // addItems can change the current text of an editable box, so what the user
                     // typed before the list arrived is kept and put back.
                     const QString typed = cbb1->currentText();
                     cbb1->addItems(ReadUserNames(reply));
                     cbb1->setCurrentText(typed);
                     // Emitted once the list is in place, also when the reply gave no names.
                     Q_EMIT userNamesLoaded();
                 });
}

// ---- 车辆在线统计 ----

Tfrmonlineinfoqy::Tfrmonlineinfoqy(QWidget *parent) : TQueryWindow(parent)
{
    QueryDescription s;
    s.caption = QStringLiteral("车辆在线统计");
    s.objectName = QStringLiteral("frmonlineinfoqy");
    s.vehicleBox = false;
    // Shown by serviceOr when "QyOnlineURL" is not configured.
    s.missingUrlMessage = QStringLiteral("无法获取到查询在线车辆地址！");
    s.periodMaxDays = 0;
    // Only one date box is shown, so there is no start/end order to check.
    s.checkOrder = false;
    s.reader = OnlineReader();
    s.columns = columnsOf({{QStringLiteral("序号"), 40}, {QStringLiteral("车牌"), 80}, {QStringLiteral("公司"), 100},
                           {QStringLiteral("是否在线"), 80}, {QStringLiteral("行驶里程"), 80}, {QStringLiteral("点数"), 50}});
    s.cellText = [](const TQueryWindow &, const QueryRow &r, int n, int c) { return OnlineCell(r, n, c); };
    s.closeBehaviour = QueryDescription::Close::HideAndClear;
    s.buildUrl = [](TQueryWindow &w, QString *message) {
        const QString url = serviceOr(w, "QyOnlineURL", message);
        // Only the single day from dtp1 and the company text go into the address; credentials are
        // appended last.
        return url.isEmpty() ? url : qry::WithCredentials(OnlineUrl(url, w.dtp1->date(), w.companyText()));
    };
    setupFrame(s);
    // One day, yesterday at opening.
    dtp1->setDate(svc::now().addDays(-1).date());
    // dtp3 is hidden too, leaving one date box; its end label is hidden below instead of
    // relabelled.
    dtp2->hide();
    dtp3->hide();
    dtp4->hide();
    relabel(sptbxpnl1, QStringLiteral("开始时间："), QStringLiteral("日期："));
    for (QLabel *l : sptbxpnl1->findChildren<QLabel *>())
        if (l->text() == QStringLiteral("结束时间："))
            l->hide();
    hideReport(*this);
    // The frame's export item is renamed; sptbxtm4 and sptbxtm5 export the online or offline part
    // only.
    sptbxtm2->setText(QStringLiteral("导出全部车辆"));
    sptbxtm4 = new QAction(QStringLiteral("导出在线车辆"), this);
    sptbxtm4->setObjectName(QStringLiteral("sptbxtm4"));
    sptbxtm5 = new QAction(QStringLiteral("导出离线车辆"), this);
    sptbxtm5->setObjectName(QStringLiteral("sptbxtm5"));
    // Both actions and then a separator are inserted before sptbxtm3, giving the order sptbxtm4,
    // sptbxtm5, separator, sptbxtm3.
    sptbxtlbr1->insertAction(sptbxtm3, sptbxtm4);
    sptbxtlbr1->insertAction(sptbxtm3, sptbxtm5);
    sptbxtlbr1->insertSeparator(sptbxtm3);
    connect(sptbxtm4, &QAction::triggered, this, &Tfrmonlineinfoqy::sptbxtm4Click);
    connect(sptbxtm5, &QAction::triggered, this, &Tfrmonlineinfoqy::sptbxtm5Click);
}

// Exports the rows whose point count is above 0.
void Tfrmonlineinfoqy::sptbxtm4Click()
{
    exportByReports(true);
}

// Exports the rows whose point count is 0 or not a whole number.
void Tfrmonlineinfoqy::sptbxtm5Click()
{
    exportByReports(false);
}

// Writes the caption line, then one line per loaded row whose ReportedThatDay equals `reported`. A
// row with point count "12" goes only to the online file; "0" or "" goes only to the offline file.
void Tfrmonlineinfoqy::exportByReports(bool reported)
{
    const QString name = AskCsvFileName(this, svc::Icon::Question);
    if (name.isEmpty())
        return;
    QStringList lines{QString::fromUtf8(OnlineExportCaption)};
    for (int i = 0; i < model()->rowCount(); ++i) {
        const QueryRow *r = model()->row(i);
        // A missing row is skipped, not written as an empty line.
        if (r && ReportedThatDay(*r) == reported)
            lines << OnlineExportLine(*r);
    }
    // QSaveFile replaces the target only on commit; if opening fails nothing is written and no
    // message is shown.
    QSaveFile out(name);
    if (out.open(QIODevice::WriteOnly)) {
        out.write(qry::CsvBytes(lines));
        out.commit();
    }
}

// ---- 车辆离线统计 ----

Tfrmuplineinfoqy::Tfrmuplineinfoqy(QWidget *parent) : TQueryWindow(parent)
{
    QueryDescription s;
    s.caption = QStringLiteral("车辆离线统计");
    s.objectName = QStringLiteral("frmuplineinfoqy");
    s.vehicleBox = false;
    // Shares the online window's missing-address message.
    s.missingUrlMessage = QStringLiteral("无法获取到查询在线车辆地址！");
    s.periodMaxDays = 0;
    s.checkOrder = false;
    s.reader = UplineReader();
    s.columns = columnsOf({{QStringLiteral("序号"), 40}, {QStringLiteral("车牌"), 80}, {QStringLiteral("公司"), 100},
                           {QStringLiteral("离线时间"), 140}});
    s.cellText = [](const TQueryWindow &, const QueryRow &r, int n, int c) { return UplineCell(r, n, c); };
    s.closeBehaviour = QueryDescription::Close::HideAndClear;
    s.buildUrl = [](TQueryWindow &w, QString *message) {
        const QString url = serviceOr(w, "QyUplineURL", message);
        // Unlike the online query, this one sends full start and end date-times.
        return url.isEmpty() ? url : qry::WithCredentials(UplineUrl(url, w.startTime(), w.endTime(), w.companyText()));
    };
    setupFrame(s);
    // From midnight to the moment of opening.
    dtp2->setTime(QTime(0, 0));
    hideReport(*this);
    sptbxtm2->setText(QStringLiteral("导出全部车辆"));
}

// ---- 车辆信号状态统计 / 查询 ----

TfrmcarStates::TfrmcarStates(bool perVehicle, QWidget *parent) : TQueryWindow(parent)
{
    QueryDescription s;
    s.caption = perVehicle ? QStringLiteral("车辆信号状态查询") : QStringLiteral("车辆信号状态统计");
    s.objectName = perVehicle ? QStringLiteral("frmcarStatesCar") : QStringLiteral("frmcarStates");
    s.vehicleBox = false;
    s.companyLabel = perVehicle ? QStringLiteral("车牌号：") : QStringLiteral("单  位：");
    s.missingUrlMessage = QStringLiteral("无法获取到查询在线车辆地址！");
    s.periodMaxDays = 0;
    s.checkOrder = false;
    s.reader = SignalReader(perVehicle);
    QList<QPair<QString, int>> captions;
    const QStringList names = SignalCaptions(perVehicle);
    // Widths are taken by caption position, so SignalCaptions must return at most nine names (row
    // number plus the eight signal fields).
    const int widths[] = {40, 80, 120, 80, 80, 50, 50, 50, 50};
    for (int i = 0; i < names.size(); ++i)
        captions.append({names.at(i), widths[i]});
    s.columns = columnsOf(captions);
    s.cellText = [](const TQueryWindow &, const QueryRow &r, int n, int c) { return SignalCell(r, n, c); };
    s.closeBehaviour = QueryDescription::Close::HideAndClear;
    s.buildUrl = [perVehicle](TQueryWindow &w, QString *message) {
        // In per-vehicle mode the company box holds a plate, and its text is still read through
        // companyText; SignalUrl trims it and sends its DES-hex form.
        const QString url = serviceOr(w, perVehicle ? "QyCarStatesCar" : "QyCarStates", message);
        return url.isEmpty() ? url
                             : qry::WithCredentials(SignalUrl(url, w.companyText(), w.dtp1->date(), w.dtp3->date()));
    };
    setupFrame(s);
    datesOnly(*this, QStringLiteral("开始日期："), QStringLiteral("结束日期："));
    hideReport(*this);
}

// ---- 加油漏油统计查询 ----

Tfrmoilinfoqy::Tfrmoilinfoqy(QWidget *parent) : TQueryWindow(parent)
{
    // No reader is set here; buildUrl installs one at each search.
    QueryDescription s;
    s.caption = QStringLiteral("加油漏油统计查询");
    s.objectName = QStringLiteral("frmoilinfoqy");
    s.missingUrlMessage = QStringLiteral("无法获取到查询警情地址！");
    s.periodMaxDays = 0;
    s.columns = columnsOf({{QStringLiteral("序号"), 40}, {QStringLiteral("车牌"), 80}, {QStringLiteral("时间"), 120},
                           {QStringLiteral("加油量"), 60}, {QStringLiteral("漏油量"), 60}, {QStringLiteral("公司"), 200}});
    // Index 2 is the time column.
    s.columns[2].align = Qt::AlignCenter;
    s.cellText = [](const TQueryWindow &, const QueryRow &r, int n, int c) { return OilCell(r, n, c); };
    s.closeBehaviour = QueryDescription::Close::HideAndClear;
    s.buildUrl = [](TQueryWindow &w, QString *message) {
        const QString url = serviceOr(w, "QueryOilURL", message);
        if (url.isEmpty())
            return url;
        // Every row shows the company text the search was made with.
        auto &self = static_cast<Tfrmoilinfoqy &>(w);
        // The reader is rebuilt on every search from carksq1's text at that moment, so rows keep
        // the company of the search even if the box is changed afterwards.
        self.description_.reader = OilReader(self.carksq1->currentText());
        return qry::WithCredentials(
            OilUrl(url, w.plateText(), w.dtp1->date(), w.dtp3->date(), g::LoginUser, w.companyText()));
    };
    setupFrame(s);
    datesOnly(*this, QStringLiteral("开始日期："), QStringLiteral("结束日期："));
    hideReport(*this);
}

// ---- 报警信息统计 ----

Tfrmalarmtimelen::Tfrmalarmtimelen(QWidget *parent) : TQueryWindow(parent)
{
    QueryDescription s;
    s.caption = QStringLiteral("报警信息统计");
    s.objectName = QStringLiteral("frmalarmtimelen");
    s.missingUrlMessage = QStringLiteral("无法获取到查询警情地址！");
    // Alarm periods are limited to 31 days, with the one-month alarm message.
    s.periodMaxDays = 31;
    s.periodTooLong = QString::fromUtf8(qry::OneMonthAlarms);
    s.reader = AlarmTimeReader();
    s.columns = columnsOf({{QStringLiteral("序号"), 40}, {QStringLiteral("单位"), 100}, {QStringLiteral("车牌"), 80},
                           {QStringLiteral("报警类型"), 100}, {QStringLiteral("开始时间"), 120},
                           {QStringLiteral("结束时间"), 120}, {QStringLiteral("时长"), 80}, {QStringLiteral("速度"), 50},
                           {QStringLiteral("位置"), 200}, {QStringLiteral("车主"), 140}});
    s.columns[4].align = Qt::AlignCenter;
    s.cellText = [](const TQueryWindow &, const QueryRow &r, int n, int c) { return AlarmTimeCell(r, n, c); };
    // Rows whose address field is empty get one filled from their longitude and latitude fields.
    s.address = QueryDescription::Address::FillEmpty;
    s.lonField = AlarmLon;
    s.latField = AlarmLat;
    s.addressField = AlarmAddress;
    s.exportForm = QueryDescription::Export::Custom;
    s.exportLine = [](const TQueryWindow &, const QueryRow &r, int n) { return AlarmTimeExportLine(r, n); };
    s.buildUrl = [](TQueryWindow &w, QString *message) {
        const QString url = serviceOr(w, "AlarmURLTime", message);
        return url.isEmpty() ? url
                             : qry::WithCredentials(AlarmTimeUrl(url, w.plateText(), w.dtp1->date(), w.dtp3->date(),
                                                                 g::LoginUser, w.companyText(),
                                                                 static_cast<Tfrmalarmtimelen &>(w).cbb1->currentText()));
    };
    setupFrame(s);
    // The labels already read "开始时间：" and "结束时间：", so this call only hides the time boxes.
    datesOnly(*this, QStringLiteral("开始时间："), QStringLiteral("结束时间："));
    cbb1 = new QComboBox;
    cbb1->setObjectName(QStringLiteral("cbb1"));
    // "全部" comes first, so by default the query asks for type code 0.
    cbb1->addItems({QStringLiteral("全部"), QStringLiteral("超速报警"), QStringLiteral("疲劳驾驶")});
    addToPanel(new QLabel(QStringLiteral("类型")));
    addToPanel(cbb1);
    hideReport(*this);
}

// ---- 里程统计 ----

Tfrmmileageday::Tfrmmileageday(QWidget *parent) : TQueryWindow(parent)
{
    QueryDescription s;
    s.caption = QStringLiteral("里程统计");
    s.objectName = QStringLiteral("frmmileageday");
    // The only window here that opens at a fixed normal size rather than maximised.
    s.maximised = false;
    s.normalSize = QSize(1017, 563);
    s.vehicleLabel = QStringLiteral("车    牌：");
    s.periodMaxDays = 31;
    // Uses the plain one-month message rather than the alarm variant.
    s.periodTooLong = QString::fromUtf8(qry::OneMonth);
    s.clearBeforeChecks = false;
    s.reader = MileageDayReader();
    s.columns = columnsOf({{QStringLiteral("车牌"), 80}, {QStringLiteral("单位"), 50}, {QStringLiteral("开始时间"), 120},
                           {QStringLiteral("结束时间"), 100}, {QStringLiteral("里程"), 80}},
                          false);
    s.columns[2].align = Qt::AlignCenter;
    // There is no row-number column, so the row number is ignored.
    s.cellText = [](const TQueryWindow &, const QueryRow &r, int, int c) { return MileageDayCell(r, c); };
    s.exportForm = QueryDescription::Export::All;
    s.sortByHeader = true;
    s.buildUrl = [](TQueryWindow &w, QString *) {
        // A missing setting is not told: the request fails and the list stays empty.
        const QString url = QueryHost::current().serverUrl(QStringLiteral("mileageqyurl"));
        return qry::WithCredentials(MileageDayUrl(url, w.plateText(), w.dtp1->date(), w.dtp3->date(), g::LoginUser,
                                                  w.companyText(), static_cast<Tfrmmileageday &>(w).edt1->text()));
    };
    setupFrame(s);
    datesOnly(*this, QStringLiteral("开始时间："), QStringLiteral("结束时间："));
    sptbxtlbr1->setObjectName(QStringLiteral("opencommpaninfosptbxtlbr1"));
    sptbxtm2->setObjectName(QStringLiteral("opencommpaninfosptbxtm2"));
    sptbxtm3->setObjectName(QStringLiteral("opencommpaninfosptbxtm3"));
    gpsalarmlistview->setObjectName(QStringLiteral("listview1"));
    // Starts at "0", which with the "行驶里程>" label asks for every distance above zero.
    edt1 = new QLineEdit(QStringLiteral("0"));
    edt1->setObjectName(QStringLiteral("edt1"));
    edt1->setMaximumWidth(60);
    addToPanel(new QLabel(QStringLiteral("行驶里程>")));
    addToPanel(edt1);
    addToPanel(new QLabel(QStringLiteral("公里")));
    hideReport(*this);
}

// ---- 用户在线日志查询 ----

TfrmUserlogQuery::TfrmUserlogQuery(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmUserlogQuery"));
    setWindowTitle(QStringLiteral("用户在线日志查询"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(800, 500);
    auto *outer = new QVBoxLayout(this);
    auto *pnl1 = new QWidget(this);
    pnl1->setObjectName(QStringLiteral("pnl1"));
    auto *row = new QHBoxLayout(pnl1);
    const QDateTime now = svc::now();
    // Both dates start at today's date from svc::now.
    dtp1 = new QDateEdit(now.date(), pnl1);
    dtp1->setObjectName(QStringLiteral("dtp1"));
    dtp1->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    dtp3 = new QDateEdit(now.date(), pnl1);
    dtp3->setObjectName(QStringLiteral("dtp3"));
    dtp3->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    carksq1 = new TQMZAutoDropComboBox(pnl1);
    carksq1->setObjectName(QStringLiteral("carksq1"));
    carksq1->setMinimumWidth(160);
    btnquery1 = new QPushButton(QStringLiteral("检索"), pnl1);
    btnquery1->setObjectName(QStringLiteral("btnquery1"));
    btn1 = new QPushButton(QStringLiteral("导出"), pnl1);
    btn1->setObjectName(QStringLiteral("btn1"));
    // The company ids, by the order of the names in carksq1.
    cbb1 = new QComboBox(pnl1);
    cbb1->setObjectName(QStringLiteral("cbb1"));
    cbb1->hide();
    row->addWidget(new QLabel(QStringLiteral("开始日期："), pnl1));
    row->addWidget(dtp1);
    row->addWidget(new QLabel(QStringLiteral("结束日期："), pnl1));
    row->addWidget(dtp3);
    row->addWidget(new QLabel(QStringLiteral("单位"), pnl1));
    row->addWidget(carksq1);
    row->addWidget(btnquery1);
    row->addWidget(btn1);
    row->addStretch(1);
    outer->addWidget(pnl1);
    // Row 0 holds the captions and row 1 stays as the empty row when a search finds nothing; five
    // columns match the five cells of each duty answer.
    StringGrid1 = new QTableWidget(2, 5, this);
    StringGrid1->setObjectName(QStringLiteral("StringGrid1"));
    StringGrid1->horizontalHeader()->hide();
    StringGrid1->verticalHeader()->hide();
    StringGrid1->horizontalHeader()->setStretchLastSection(true);
    StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    outer->addWidget(StringGrid1);
    connect(btnquery1, &QPushButton::clicked, this, &TfrmUserlogQuery::btnquery1Click);
    connect(btn1, &QPushButton::clicked, this, &TfrmUserlogQuery::btn1Click);
    resetGrid();
}


// clearContents keeps the row count, so it is set back to two before the captions are written
// again.
void TfrmUserlogQuery::resetGrid()
{
    StringGrid1->clearContents();
    StringGrid1->setRowCount(2);
    const QStringList captions = DutyAnswerCaptions();
    for (int c = 0; c < captions.size(); ++c)
        StringGrid1->setItem(0, c, new QTableWidgetItem(captions.at(c)));
}

void TfrmUserlogQuery::btnquery1Click()
{
    resetGrid();
    const QDate start = dtp1->date(), end = dtp3->date();
    // An end date before the start date stops the search before any request is sent.
    if (end < start) {
        svc::prompts().message(this, QStringLiteral("提示"), QString::fromUtf8(qry::TooEarlyEnd),
                               svc::Buttons::OkCancel, svc::Icon::Information);
        return;
    }
    // The chosen company's id, found by its name (the box may have narrowed
    // its list, so its index is not the company's place).
    const QString chosen = carksq1->currentText().trimmed();
    // Looked up in the full list, since the box may show a narrowed list. An empty or unknown name
    // gives -1, so the company id is empty.
    const qsizetype at = chosen.isEmpty() ? -1 : carksq1->FullItems().indexOf(chosen);
    const QString companyId = at >= 0 ? cbb1->itemText(int(at)) : QString();
    // The button stays disabled and shows "请等待" until this search's reply has filled the table.
    btnquery1->setEnabled(false);
    btnquery1->setText(QStringLiteral("请等待"));
    // Each search gets a new number; a reply whose number is no longer current is dropped, so only
    // the newest search fills the table.
    const int search = ++search_;
    HttpGetAsync(DutyAnswerUrl(QueryHost::current().queryUrl(), qry::EncodedUser(), qry::EncodedPassword(), start, end,
                               companyId),
                 this, [this, search](QString reply) {
                     if (search != search_)
                         return;
                     const QList<QStringList> rows = ReadDutyAnswers(reply);
                     // One row per answer below the captions, at least two: 0 answers give 2 rows,
                     // 3 answers give 4.
                     StringGrid1->setRowCount(qMax(2, int(rows.size()) + 1));
                     for (int r = 0; r < rows.size(); ++r)
                         for (int c = 0; c < rows.at(r).size(); ++c)
                             StringGrid1->setItem(r + 1, c, new QTableWidgetItem(rows.at(r).at(c)));
                     btnquery1->setEnabled(true);
                     btnquery1->setText(QStringLiteral("检索"));
                     // Reports success only when the reply text is not empty.
                     Q_EMIT searchFinished(!reply.isEmpty());
                 });
}

// Exports every table row, the caption row included; each cell is quoted and followed by a comma,
// so every line ends in a comma and empty cells become quoted empty text.
void TfrmUserlogQuery::btn1Click()
{
    const QString name = AskCsvFileName(this, svc::Icon::Question);
    if (name.isEmpty())
        return;
    QStringList lines;
    for (int r = 0; r < StringGrid1->rowCount(); ++r) {
        QString line;
        for (int c = 0; c < StringGrid1->columnCount(); ++c) {
            const QTableWidgetItem *item = StringGrid1->item(r, c);
            line += qry::QuotedCell(item ? item->text() : QString()) + QLatin1Char(',');
        }
        lines << line;
    }
    // A failed open returns without a message; the completion message is shown only when the
    // commit succeeds.
    QSaveFile out(name);
    if (!out.open(QIODevice::WriteOnly))
        return;
    out.write(qry::CsvBytes(lines));
    if (out.commit())
        svc::prompts().message(this, QStringLiteral("提示"), QStringLiteral("导出完成"), svc::Buttons::Ok,
                               svc::Icon::Question);
}

// ---- opening ----

namespace {

// A new window of the kind; it goes with the main window. The opener table
// fills its boxes and shows it.
template <typename W>
QWidget *makeWindow(TWindowOpeners &openers, QPointer<W> &global)
{
    // Created without a parent. The finishing connection uses the window as its context, so it is
    // removed if the window is destroyed first.
    auto *w = new W;
    global = w;
    QObject::connect(&openers, &TWindowOpeners::finishing, w, [w] { delete w; });
    // Only a description with maximised set opens maximised; the mileage window keeps its normal
    // size.
    if (w->description().maximised)
        w->setWindowState(Qt::WindowMaximized);
    return w;
}

} // namespace

void ProvideStatsWindows(TWindowOpeners &openers)
{
    // The factories capture this pointer, so the opener table must outlive every factory call and
    // window it creates.
    TWindowOpeners *m = &openers;
    TWindowOpeners &o = openers;
    o.Provide(TWindowKind::LoginQuery, [m](const TOpenContext &) { return makeWindow(*m, frmloginuserqv); });
    o.Provide(TWindowKind::OperationLog, [m](const TOpenContext &) { return makeWindow(*m, frmloginfoqy); });
    o.Provide(TWindowKind::OnlineStats, [m](const TOpenContext &) { return makeWindow(*m, frmonlineinfoqy); });
    o.Provide(TWindowKind::OfflineStats, [m](const TOpenContext &) { return makeWindow(*m, frmuplineinfoqy); });
    o.Provide(TWindowKind::CompanySignals, [m](const TOpenContext &) { return makeWindow(*m, frmcarStates); });
    o.Provide(TWindowKind::VehicleSignals, [m](const TOpenContext &) { return makeWindow(*m, frmcarStatesCar); });
    o.Provide(TWindowKind::FuelQuery, [m](const TOpenContext &) { return makeWindow(*m, frmoilinfoqy); });
    o.Provide(TWindowKind::AlarmDuration, [m](const TOpenContext &) { return makeWindow(*m, frmalarmtimelen); });
    o.Provide(TWindowKind::DailyMileage, [m](const TOpenContext &) { return makeWindow(*m, frmmileageday); });
    // An ordinary window of the application; the table offers the companies.
    o.Provide(TWindowKind::DutyQuery, [m](const TOpenContext &) -> QWidget * {
        // Made with the host's owner as parent and not through makeWindow, so it is not tied to
        // finishing; it is deleted when closed.
        auto *w = new TfrmUserlogQuery(m->host().owner);
        frmUserlogQuery = w;
        return w;
    });
}
