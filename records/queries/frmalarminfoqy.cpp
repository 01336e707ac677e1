/*
 * Two query windows over the alarm service share one base description (alarmBase) and one cell
 * formatter (cellOf). The alarm window builds its address from the plate, the period, the company,
 * a kind picked from a list loaded in the background, and two check boxes; with "统计数量" it asks for
 * counts and swaps the time, speed, direction and position columns for the count column. The speed
 * window always sends the fixed speeding kind and counts each row as one. Its "合计" button folds
 * the rows of each plate into the first one, with their summed count. The alarmqy helpers split
 * kind lines, build both addresses and fold rows without touching any widget.
 */
#include "records/queries/frmalarminfoqy.h"

#include "common/http.h"
#include "common/queryreply.h"
#include "common/querytemplates.h"
#include "common/des.h"
#include "common/globals.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>

// The newest window of each kind; null once that window is destroyed.
QPointer<Tfrmalarminfoqy> frmalarminfoqy;
QPointer<Tfrmspeedalarminfoqy> frmspeedalarminfoqy;

using namespace alarmqy;

namespace alarmqy {

QStringList replyFields(bool withCountAndAddress)
{
    // The reply fields the reader takes, in this order. The alarm window also reads fcount and 位置,
    // so its reader lists eleven fields and the speed reader nine.
    QStringList f = {QStringLiteral("车牌号"), QStringLiteral("报警时间"), QStringLiteral("速度"),
                     QStringLiteral("方向"), QStringLiteral("里程"), QStringLiteral("警情"),
                     QStringLiteral("单位"), QStringLiteral("东经"), QStringLiteral("北纬")};
    if (withCountAndAddress)
        f << QStringLiteral("fcount") << QStringLiteral("位置");
    return f;
}

QString KindCode(const QString &line)
{
    // A kind line is "code=name", split at its first '='. "7=x" gives code "7" and name "x", and
    // "a=b=c" gives "a" and "b=c". A line without '=' gives an empty code and an empty name.
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    return eq < 0 ? QString() : line.left(eq);
}

QString KindName(const QString &line)
{
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    return eq < 0 ? QString() : line.mid(eq + 1);
}

QString AlarmUrl(const QString &tmpl, const QString &plate, const QDateTime &start, const QDateTime &end,
                 const QString &user, const QString &company, bool speedingOnly, const QString &kindCode,
                 bool counts)
{
    // The template takes the plate, start, end and user in that order; the company follows,
    // encrypted and written as hex.
    QString url = query::FillTemplate(tmpl, {plate, qry::DateTimeParam(start), qry::DateTimeParam(end), user});
    url += QStringLiteral("&cname=") + EncryptHex(company);
    // The speeding box wins over a chosen kind: while it is checked, the kind code is not sent at
    // all. With neither set, no alarmtype is sent.
    if (speedingOnly)
        url += QStringLiteral("&alarmtype=100");
    else if (!kindCode.isEmpty())
        url += QStringLiteral("&alarmtype=") + query::PercentEncodeGbk(kindCode);
    // iscount is added only when counts are asked for, and is never sent as 0.
    if (counts)
        url += QStringLiteral("&iscount=1");
    return url;
}

QString SpeedUrl(const QString &tmpl, const QString &plate, const QDateTime &start, const QDateTime &end,
                 const QString &user, const QString &company)
{
    QString st = qry::DateTimeParam(start);
    QString et = qry::DateTimeParam(end);
    // An equal start and end, e.g. both at 08:30 of one day, become 00:00:00 to 23:59:59 of that
    // day. "%20" is the encoded blank between the date and the time.
    if (start == end) {
        // The whole calendar day, its last minute included.
        st = qry::DateParam(start.date()) + QStringLiteral("%2000:00:00");
        et = qry::DateParam(end.date()) + QStringLiteral("%2023:59:59");
    }
    // Unlike AlarmUrl, no kind code and no count flag are ever sent: the kind is always the fixed
    // speeding value.
    return query::FillTemplate(tmpl, {plate, st, et, user}) + QStringLiteral("&cname=") + EncryptHex(company)
        + QStringLiteral("&alarmtype=100");
}

QList<quint64> FoldByPlate(const QList<const QueryRow *> &rows, QHash<quint64, int> *counts)
{
    // Rows are grouped by plate, ignoring case. The first row met for each plate keeps its id and
    // takes the sum; every later row's id is returned for removal.
    QHash<QString, quint64> first;
    QList<quint64> gone;
    for (const QueryRow *r : rows) {
        const QString key = r->field(Plate).toLower();
        const auto it = first.constFind(key);
        if (it == first.constEnd()) {
            first.insert(key, r->id);
            // The first row starts from a count already in counts for its id, else from its own
            // count, even when that is 0; each later row adds at least 1. Rows A (1), a (1), B
            // (1), A (1) give the first A a count of 3 and B a count of 1, and return two ids.
            counts->insert(r->id, counts->value(r->id, r->count));
        } else {
            (*counts)[*it] += r->count > 0 ? r->count : 1;
            gone << r->id;
        }
    }
    return gone;
}

} // namespace alarmqy

namespace {

QString cellOf(const QueryRow &r, int rowNumber, int column, bool speedWindow)
{
    switch (column) {
    case 0: return QString::number(rowNumber);
    case 1: return r.field(Plate);
    case 2: return r.field(GpsTime);
    case 3: return r.field(Alarm);
    // Two decimals always: a speed of 62.5 shows as 62.50.
    case 4: return QString::number(r.number(Speed), 'f', 2);
    case 5: return r.field(Direction);
    case 6: return r.field(Address);
    case 7: return r.field(Company);
    // The speed window shows the count kept on the row: 1 per alarm, or the sum after folding. The
    // alarm window parses its Count field, and text that is not a whole number shows 0.
    case 8: return QString::number(speedWindow ? r.count : r.field(Count).trimmed().toInt());
    default: return {};
    }
}

QueryDescription alarmBase()
{
    // Shared by both windows: a period of at most 31 days, rows read from the reply's "carlist"
    // list, and Lon, Lat and Address as the fields the FillEmpty address handling works on.
    QueryDescription s;
    s.missingUrlMessage = QStringLiteral("无法获取到查询警情地址！");
    s.periodMaxDays = 31;
    s.periodTooLong = QString::fromUtf8(qry::OneMonthAlarms);
    s.reader.listName = QStringLiteral("carlist");
    s.address = QueryDescription::Address::FillEmpty;
    s.lonField = Lon;
    s.latField = Lat;
    s.addressField = Address;
    return s;
}

} // namespace

// ---- 报警信息查询 ----

Tfrmalarminfoqy::Tfrmalarminfoqy(QWidget *parent)
    : TQueryWindow(parent)
{
    QueryDescription s = alarmBase();
    s.caption = QStringLiteral("报警信息查询");
    s.objectName = QStringLiteral("frmalarminfoqy");
    s.reader.fields = replyFields(true);
    const QString hint = QStringLiteral("绿行、红停、黄报警、灰离线");
    s.columns = {
        {QStringLiteral("序号"), 40, Qt::AlignLeft | Qt::AlignVCenter, 0, true, hint},
        {QStringLiteral("车牌"), 80, Qt::AlignLeft | Qt::AlignVCenter, 1, true, {}},
        {QStringLiteral("时间"), 120, Qt::AlignCenter, 2, false, {}},
        {QStringLiteral("报警"), 100, Qt::AlignLeft | Qt::AlignVCenter, 3, true, {}},
        {QStringLiteral("速度"), 50, Qt::AlignLeft | Qt::AlignVCenter, 4, false, {}},
        {QStringLiteral("方向"), 50, Qt::AlignLeft | Qt::AlignVCenter, 5, false, {}},
        {QStringLiteral("位置"), 200, Qt::AlignLeft | Qt::AlignVCenter, 7, false, {}},
        {QStringLiteral("公司"), 100, Qt::AlignLeft | Qt::AlignVCenter, 6, true, {}},
        {QStringLiteral("次数"), 80, Qt::AlignLeft | Qt::AlignVCenter, 8, true, {}},
    };
    s.cellText = [](const TQueryWindow &, const QueryRow &r, int n, int c) { return cellOf(r, n, c, false); };
    s.exportForm = QueryDescription::Export::Shown;
    s.closeBehaviour = QueryDescription::Close::Hide;
    s.buildUrl = [](TQueryWindow &w, QString *message) {
        auto &self = static_cast<Tfrmalarminfoqy &>(w);
        const QString tmpl = QueryHost::current().serverUrl(QStringLiteral("statalarmurl"));
        // Without the service address, the query stops with the shared message and an empty URL.
        if (tmpl.isEmpty()) {
            *message = self.description().missingUrlMessage;
            return QString();
        }
        // Item 0 is "全部类型" and item k is the k-th loaded line, so index 3 picks AlarmTypeList[2].
        // Index 0, index -1 (nothing picked), or an index past the list (before the kinds arrive)
        // sends no code.
        const int kind = self.cbb1->currentIndex();
        const QString code = kind >= 1 && kind - 1 < self.AlarmTypeList.size()
            ? KindCode(self.AlarmTypeList.at(kind - 1)) : QString();
        return qry::WithCredentials(AlarmUrl(tmpl, self.plateText(), self.startTime(), self.endTime(), g::LoginUser,
                                             self.companyText(), self.CheckBox1->isChecked(), code,
                                             self.chk1->isChecked()));
    };
    setupFrame(s);

    CheckBox1 = new QCheckBox(QStringLiteral("只统计超速"));
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    // Checked at start, so a first query asks for speeding alarms whatever kind is chosen.
    CheckBox1->setChecked(true);
    addToPanel(CheckBox1);
    addToPanel(new QLabel(QStringLiteral("类型")));
    cbb1 = new QComboBox;
    cbb1->setObjectName(QStringLiteral("cbb1"));
    cbb1->setEditable(true);
    cbb1->setMinimumWidth(110);
    addToPanel(cbb1);
    chk1 = new QCheckBox(QStringLiteral("统计数量"));
    chk1->setObjectName(QStringLiteral("chk1"));
    chk1->setChecked(true);
    addToPanel(chk1);
    connect(chk1, &QCheckBox::clicked, this, &Tfrmalarminfoqy::chk1Click);
    FormCreate();
    // setChecked does not emit clicked, so the columns for the initial checked state are set here
    // once.
    chk1Click();
}

void Tfrmalarminfoqy::FormCreate()
{
    // The alarm kinds come in the background; until they do, the list
    // offers "全部类型" alone.
    cbb1->clear();
    cbb1->addItem(QStringLiteral("全部类型"));
    // Index -1 leaves the box empty instead of showing its single item.
    cbb1->setCurrentIndex(-1);
    const QString url = query::QueryUrlFor(QueryHost::current().queryUrl(), QString::fromLatin1(query::QA013),
                                           {qry::EncodedUser(), qry::EncodedPassword()});
    // Rebuilding the list clears the box, so the picked index and the typed text are read before
    // and put back after. An operator who picked "全部类型" keeps it, and one who only typed keeps the
    // text.
    HttpGetAsync(url, this, [this](QString text) {
        AlarmTypeList = TextLines(text);
        const QString typed = cbb1->currentText();
        const int chosen = cbb1->currentIndex();
        cbb1->clear();
        cbb1->addItem(QStringLiteral("全部类型"));
        for (const QString &line : std::as_const(AlarmTypeList))
            cbb1->addItem(KindName(line));
        cbb1->setCurrentIndex(chosen);
        if (chosen < 0)
            cbb1->setEditText(typed);
        // Emitted only after the list is rebuilt, so a listener sees the loaded kinds.
        Q_EMIT alarmKindsLoaded();
    });
}

void Tfrmalarminfoqy::chk1Click()
{
    const bool counts = chk1->isChecked();
    // With counts asked for, the time, speed, direction and position columns are hidden and the
    // count column is shown; unchecked, the reverse.
    for (int c : {2, 4, 5, 6})
        list()->setColumnHidden(c, counts);
    list()->setColumnHidden(8, !counts);
}

bool Tfrmalarminfoqy::addressAllowed() const
{
    // Addresses may be filled in only while counts are not asked for.
    return !chk1->isChecked();
}

// ---- 速度报警信息查询 ----

Tfrmspeedalarminfoqy::Tfrmspeedalarminfoqy(QWidget *parent)
    : TQueryWindow(parent)
{
    QueryDescription s = alarmBase();
    s.caption = QStringLiteral("速度报警信息查询");
    s.objectName = QStringLiteral("frmspeedalarminfoqy");
    s.reader.fields = replyFields(false);
    s.reader.accept = [](QueryRow &r) {
        // Every row is accepted with a count of 1. This is the base that "合计" sums, and what the
        // export and the "合计" column show.
        r.count = 1;
        return true;
    };
    const QString hint = QStringLiteral("绿行、红停、黄报警、灰离线");
    s.columns = {
        {QStringLiteral("序号"), 40, Qt::AlignLeft | Qt::AlignVCenter, 0, true, hint},
        {QStringLiteral("车牌"), 80, Qt::AlignLeft | Qt::AlignVCenter, 2, true, {}},
        {QStringLiteral("时间"), 120, Qt::AlignCenter, 3, true, {}},
        {QStringLiteral("报警"), 100, Qt::AlignLeft | Qt::AlignVCenter, 4, true, {}},
        {QStringLiteral("速度"), 50, Qt::AlignLeft | Qt::AlignVCenter, 5, true, {}},
        {QStringLiteral("方向"), 50, Qt::AlignLeft | Qt::AlignVCenter, 6, true, {}},
        {QStringLiteral("位置"), 200, Qt::AlignLeft | Qt::AlignVCenter, 7, true, {}},
        {QStringLiteral("单位"), 120, Qt::AlignLeft | Qt::AlignVCenter, 1, true, {}},
        {QStringLiteral("合计"), 50, Qt::AlignLeft | Qt::AlignVCenter, 8, true, {}},
    };
    s.cellText = [](const TQueryWindow &, const QueryRow &r, int n, int c) { return cellOf(r, n, c, true); };
    s.exportForm = QueryDescription::Export::Custom;
    s.exportLine = [](const TQueryWindow &, const QueryRow &r, int n) {
        QString plate = r.field(Plate);
        // The plate is quoted with its inner quotes doubled and a blank inside each end: ab"c is
        // written as " ab""c ". The other text fields go through BareField, the speed has two
        // decimals, and the count comes last.
        plate.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        return QString::number(n) + QStringLiteral(",\" ") + plate + QStringLiteral(" \",")
            + qry::BareField(r.field(GpsTime)) + QLatin1Char(',') + qry::BareField(r.field(Alarm)) + QLatin1Char(',')
            + QString::number(r.number(Speed), 'f', 2) + QLatin1Char(',') + qry::BareField(r.field(Direction))
            + QLatin1Char(',') + qry::BareField(r.field(Address)) + QLatin1Char(',')
            + qry::BareField(r.field(Company)) + QLatin1Char(',') + QString::number(r.count);
    };
    s.reportTemplate = QStringLiteral(":/reports/speedalarm.json");
    s.reportValue = [](const QueryRow &r, const QString &name) -> QVariant {
        // Report field names match without regard to case. An unknown name, the count or the
        // company gives an empty text.
        const QString n = name.toLower();
        if (n == QLatin1String("carno"))
            return r.field(Plate);
        if (n == QLatin1String("gpstime"))
            return r.field(GpsTime);
        if (n == QLatin1String("alarmstatus"))
            return r.field(Alarm);
        if (n == QLatin1String("speed"))
            return r.number(Speed);
        if (n == QLatin1String("direct"))
            return r.field(Direction);
        if (n == QLatin1String("pos"))
            return r.field(Address);
        return QString();
    };
    s.closeBehaviour = QueryDescription::Close::Hide;
    s.buildUrl = [](TQueryWindow &w, QString *message) {
        const QString tmpl = QueryHost::current().serverUrl(QStringLiteral("statalarmurl"));
        if (tmpl.isEmpty()) {
            *message = w.description().missingUrlMessage;
            return QString();
        }
        return qry::WithCredentials(
            SpeedUrl(tmpl, w.plateText(), w.startTime(), w.endTime(), g::LoginUser, w.companyText()));
    };
    setupFrame(s);

    SpTBXButton1 = new QPushButton(QStringLiteral("删除"));
    SpTBXButton1->setObjectName(QStringLiteral("SpTBXButton1"));
    addButton(SpTBXButton1);
    SpTBXButton2 = new QPushButton(QStringLiteral("合计"));
    SpTBXButton2->setObjectName(QStringLiteral("SpTBXButton2"));
    addButton(SpTBXButton2);
    connect(SpTBXButton1, &QPushButton::clicked, this, &Tfrmspeedalarminfoqy::SpTBXButton1Click);
    connect(SpTBXButton2, &QPushButton::clicked, this, &Tfrmspeedalarminfoqy::SpTBXButton2Click);
}

void Tfrmspeedalarminfoqy::SpTBXButton1Click()
{
    QList<quint64> ids;
    // Selected rows the model has no row for are skipped; with nothing selected, nothing is
    // deleted.
    for (const QModelIndex &i : list()->selectionModel()->selectedRows())
        if (const QueryRow *r = model()->row(i.row()))
            ids << r->id;
    if (!ids.isEmpty())
        deleteRows(ids);
}

void Tfrmspeedalarminfoqy::SpTBXButton2Click()
{
    QList<const QueryRow *> rows;
    // The row pointers are collected before any row is deleted, since the fold reads every one of
    // them.
    for (int i = 0; i < model()->rowCount(); ++i)
        rows << model()->row(i);
    QHash<quint64, int> counts;
    // Each row starts at 1, so after one fold each plate's count is its number of rows. A second
    // fold finds one row per plate and changes no count.
    const QList<quint64> gone = FoldByPlate(rows, &counts);
    // Counts are written into the kept rows, found by id, before the folded rows are deleted.
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (QueryRow *r = model()->rowById(it.key()))
            r->count = it.value();
    deleteRows(gone);
    // One refresh for every row, after counts changed in place and folded rows were removed.
    model()->allRowsChanged();
}
