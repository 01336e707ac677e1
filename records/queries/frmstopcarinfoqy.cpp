/*
 * Sets up the vehicle stop window on the shared query frame: the frame's date boxes give the
 * period, limited to 31 days, and a stop-length box is added after setupFrame. buildUrl fills the
 * "stopcarinfo" template with plate, login user, period and that length, and the frame reads
 * "StopCarInfo" rows, showing the count when the search ends. Places come from the frame's address
 * walk over all rows or, for one row, from a double click; export and the printed report both read
 * the same five fields.
 */
#include "records/queries/frmstopcarinfoqy.h"

#include "common/globals.h"
#include "common/querytemplates.h"

#include <QLabel>
#include <QLineEdit>
#include <QTreeView>

QPointer<Tfrmstopcarinfoqy> frmstopcarinfoqy;

using namespace stopqy;

QString stopqy::StopUrl(const QString &tmpl, const QString &plate, const QString &user, const QDateTime &start,
                        const QDateTime &end, const QString &shortest)
{
    // Values go into the template in the argument order shown; the shortest stop is passed as
    // whatever text the box holds.
    return query::FillTemplate(tmpl, {plate, user, qry::DateTimeParam(start), qry::DateTimeParam(end), shortest});
}

Tfrmstopcarinfoqy::Tfrmstopcarinfoqy(QWidget *parent)
    : TQueryWindow(parent)
{
    QueryDescription s;
    s.caption = QStringLiteral("车辆停驶信息查询");
    s.objectName = QStringLiteral("frmstopcarinfoqy");
    // No company box: the search is narrowed only by plate, user and period.
    s.companyBox = false;
    s.missingUrlMessage = QStringLiteral("无法获取到查询轨迹地址！");
    // The frame refuses a period longer than 31 days before buildUrl runs, showing periodTooLong.
    s.periodMaxDays = 31;
    s.periodTooLong = QString::fromUtf8(qry::OneMonthAlarms);
    s.reader.listName = QStringLiteral("StopCarInfo");
    s.reader.fields = {QStringLiteral("车牌号"), QStringLiteral("停车开始时间"), QStringLiteral("停车结束时间"),
                       QStringLiteral("停车时间"), QStringLiteral("东经"), QStringLiteral("北纬")};
    // After a successful search the frame tells how many rows were read.
    s.closingCount = true;
    const QString hint = QStringLiteral("绿行、红停、黄报警、灰离线");
    s.columns = {
        {QStringLiteral("序号"), 40, Qt::AlignLeft | Qt::AlignVCenter, -1, true, hint},
        {QStringLiteral("车牌"), 100, Qt::AlignLeft | Qt::AlignVCenter, -1, true, {}},
        {QStringLiteral("停车开始时间"), 140, Qt::AlignCenter, -1, true, {}},
        {QStringLiteral("停车结束时间"), 140, Qt::AlignLeft | Qt::AlignVCenter, -1, true, {}},
        {QStringLiteral("停车时长"), 100, Qt::AlignLeft | Qt::AlignVCenter, -1, true, {}},
        {QStringLiteral("位置"), 200, Qt::AlignLeft | Qt::AlignVCenter, -1, true, {}},
    };
    s.cellText = [](const TQueryWindow &, const QueryRow &r, int n, int c) -> QString {
        switch (c) {
        case 0: return QString::number(n);
        case 1: return r.field(Plate);
        case 2: return r.field(StartTime);
        case 3: return r.field(EndTime);
        case 4: return r.field(StopLength);
        case 5: return r.field(Address);
        default: return {};
        }
    };
    // Replace: the address walk overwrites the 位置 text of every row, not only empty ones.
    s.address = QueryDescription::Address::Replace;
    s.lonField = Lon;
    s.latField = Lat;
    s.addressField = Address;
    s.exportForm = QueryDescription::Export::Custom;
    // A custom export line: the running number, then plate, start, end, length and place, each
    // quoted and joined by commas, with no comma after the last cell.
    s.exportLine = [](const TQueryWindow &, const QueryRow &r, int n) {
        QStringList cells = {qry::QuotedCell(QString::number(n))};
        for (int f : {Plate, StartTime, EndTime, StopLength, Address})
            cells << qry::QuotedCell(r.field(f));
        return cells.join(QLatin1Char(','));
    };
    s.reportTemplate = QStringLiteral(":/reports/stopcar.json");
    // Report field names are matched without case, so "CarNo" and "carno" both give the plate; any
    // other name gives an empty text.
    s.reportValue = [](const QueryRow &r, const QString &name) -> QVariant {
        const QString n = name.toLower();
        if (n == QLatin1String("carno"))
            return r.field(Plate);
        if (n == QLatin1String("sttime"))
            return r.field(StartTime);
        if (n == QLatin1String("endtime"))
            return r.field(EndTime);
        if (n == QLatin1String("slength"))
            return r.field(StopLength);
        if (n == QLatin1String("pos"))
            return r.field(Address);
        return QString();
    };
    s.closeBehaviour = QueryDescription::Close::Hide;
    // A missing service address ends the press with missingUrlMessage; otherwise the request
    // carries the login credentials.
    s.buildUrl = [](TQueryWindow &w, QString *message) {
        auto &self = static_cast<Tfrmstopcarinfoqy &>(w);
        const QString tmpl = QueryHost::current().serverUrl(QStringLiteral("stopcarinfo"));
        if (tmpl.isEmpty()) {
            *message = w.description().missingUrlMessage;
            return QString();
        }
        return qry::WithCredentials(
            StopUrl(tmpl, w.plateText(), g::LoginUser, w.startTime(), w.endTime(), self.edt1->text().trimmed()));
    };
    setupFrame(s);

    // Added after setupFrame, which makes the panel; addToPanel places it just before 检索.
    addToPanel(new QLabel(QStringLiteral("停驶时长：")));
    edt1 = new QLineEdit;
    edt1->setObjectName(QStringLiteral("edt1"));
    edt1->setMaximumWidth(60);
    addToPanel(edt1);
    connect(list(), &QTreeView::doubleClicked, this, &Tfrmstopcarinfoqy::gpsalarmlistviewDblClick);
}

// Looks up the place of the current row alone. The answer finds the row again by id through a
// guarded model pointer, so a row deleted or cleared meanwhile is skipped, and since ids are not
// reused after a clear, rows of a new search cannot take it. With no row found or no lookup
// service nothing happens; an empty answer keeps the old text.
void Tfrmstopcarinfoqy::gpsalarmlistviewDblClick()
{
    const QueryRow *r = model()->row(list()->currentIndex().row());
    auto lookup = QueryHost::current().positionText;
    if (!r || !lookup)
        return;
    const quint64 id = r->id;
    QPointer<QueryRowsModel> m(model());
    lookup(r->field(Lon), r->field(Lat), this, [m, id](QString text) {
        QueryRow *row = m ? m->rowById(id) : nullptr;
        if (!row || text.isEmpty())
            return;
        row->setField(Address, text);
        m->rowChanged(id);
    });
}
