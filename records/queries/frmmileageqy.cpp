/*
 * Builds the mileage window on the shared query frame: a description of reply fields, columns,
 * address lookups and URL building goes to setupFrame, then three input panels are added for day,
 * month and time-span counting. The mode box decides which panel cbb1Click shows and which URL
 * buildUrl makes; day mode is checked here against a 31-day limit because the frame's own date
 * boxes are off. Each search installs a minimum-distance filter on the window's reader, and the
 * fee column is repainted whenever the price box changes.
 */
#include "records/queries/frmmileageqy.h"

#include "common/des.h"
#include "common/globals.h"
#include "common/querytemplates.h"
#include "common/services.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QFontMetrics>
#include <QTimer>
#include <QTreeView>

#include <climits>

QPointer<Tfrmmileageqy> frmmileageqy;

using namespace mileageqy;

// Maps the mode box index to the query's kind word: 1 gives "MONTH", 2 gives "TIME", and 0 or any
// other value, such as -1 for an empty box, gives "DAY".
QString mileageqy::Kind(int mode)
{
    return mode == 1 ? QStringLiteral("MONTH") : mode == 2 ? QStringLiteral("TIME") : QStringLiteral("DAY");
}

// Reads the minimum-distance box: " 12 " gives 12, while "abc", "1.5" or an empty box give 0,
// which keeps every row whose distance is not negative.
int mileageqy::MinMileage(const QString &text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : 0;
}

// Fills the Q008 template through QueryUrlFor with the encrypted plate and company, the encoded
// user name and password, the two period texts and the kind word, in that order; the caller
// formats start and end, as dates for "DAY" or as date and time for "TIME".
QString mileageqy::PeriodUrl(const QString &base, const QString &plate, const QString &company, const QString &start,
                             const QString &end, const QString &kind)
{
    return query::QueryUrlFor(base, QString::fromLatin1(query::Q008),
                              {EncryptHex(plate), EncryptHex(company), qry::EncodedUser(), qry::EncodedPassword(),
                               start, end, kind});
}

QString mileageqy::MonthUrl(const QString &base, const QString &plate, const QString &company, const QString &year1,
                            const QString &year2, int month1, int month2)
{
    // Months go out as two digits, so box index 2 (March) plus one gives "03"; the years go as
    // typed, already trimmed by the caller.
    auto two = [](int m) { return QStringLiteral("%1").arg(m, 2, 10, QLatin1Char('0')); };
    return query::QueryUrlFor(base, QString::fromLatin1(query::Q008Months),
                              {EncryptHex(plate), EncryptHex(company), qry::EncodedUser(), qry::EncodedPassword(),
                               year1, year2, two(month1), two(month2), Kind(1)});
}

// Kilometres driven in a row: the reading at the last report minus the one at the first, e.g.
// 1250.3 - 1234.8 = 15.5; the minimum filter, the distance column and the fee all use it.
double mileageqy::Distance(const QueryRow &r)
{
    return r.number(EndMileage) - r.number(StartMileage);
}

Tfrmmileageqy::Tfrmmileageqy(QWidget *parent)
    : TQueryWindow(parent)
{
    QueryDescription s;
    s.caption = QStringLiteral("里程查询");
    s.objectName = QStringLiteral("frmmileageqy");
    s.maximised = false;
    s.normalSize = QSize(1017, 563);
    s.vehicleLabel = QStringLiteral("车    牌：");
    s.dates = false;
    s.clearBeforeChecks = false; // a refused search keeps the earlier rows
    s.reader.listName = QStringLiteral("list");
    s.reader.readStatus = true;
    s.reader.fields = {QStringLiteral("cid"),  QStringLiteral("cno"),  QStringLiteral("time1"),
                       QStringLiteral("time2"), QStringLiteral("lon1"), QStringLiteral("lon2"),
                       QStringLiteral("lat1"), QStringLiteral("lat2"), QStringLiteral("mileage1"),
                       QStringLiteral("mileage2"), QStringLiteral("company")};
    const auto left = Qt::AlignLeft | Qt::AlignVCenter;
    s.columns = {
        {QStringLiteral("车牌"), 80, left, -1, true, {}},         {QStringLiteral("单位"), 50, left, -1, true, {}},
        {QStringLiteral("开始时间"), 120, Qt::AlignCenter, -1, true, {}},
        {QStringLiteral("开始位置"), 200, left, -1, true, {}},    {QStringLiteral("结束时间"), 100, left, -1, true, {}},
        {QStringLiteral("结束位置"), 200, left, -1, true, {}},    {QStringLiteral("里程"), 80, left, -1, true, {}},
        {QStringLiteral("预期费用（元）"), 100, left, -1, true, {}},
    };
    // Each cell is worked out from the row on every paint, so the distance and fee columns have no
    // stored field of their own.
    s.cellText = [](const TQueryWindow &w, const QueryRow &r, int, int c) -> QString {
        switch (c) {
        case 0: return r.field(Plate);
        case 1: return r.field(CompanyName);
        case 2: return r.field(StartTime);
        case 3: return r.field(StartAddress);
        case 4: return r.field(EndTime);
        case 5: return r.field(EndAddress);
        // A distance of 15.5 shows as "15.50公里".
        case 6: return QString::number(Distance(r), 'f', 2) + QStringLiteral("公里");
        case 7: {
            // The fee reads the price box at paint time, so a price of 2 and 15.5 km give
            // "31.00元", and a new price changes every row without a new search.
            const auto &self = static_cast<const Tfrmmileageqy &>(w);
            return QString::number(self.se1->value() * Distance(r), 'f', 2) + QStringLiteral("元");
        }
        default: return {};
        }
    };
    // ReplaceTwo makes the 获取位置 walk look up the start place and then the end place of each row,
    // overwriting both address fields.
    s.address = QueryDescription::Address::ReplaceTwo;
    s.lonField = StartLon;
    s.latField = StartLat;
    s.addressField = StartAddress;
    s.lon2Field = EndLon;
    s.lat2Field = EndLat;
    s.address2Field = EndAddress;
    s.exportForm = QueryDescription::Export::All;
    s.sortByHeader = true;
    s.closeBehaviour = QueryDescription::Close::Hide;
    // Runs on each 检索 press; an empty return with a message makes the frame show it, and an empty
    // return alone ends the press silently.
    s.buildUrl = [](TQueryWindow &w, QString *message) {
        auto &self = static_cast<Tfrmmileageqy &>(w);
        const int min = MinMileage(self.edt1->text());
        // The filter is replaced on each search and captures the minimum by value, so rows are
        // judged against the box as it was at the press; with "10" typed, a row of exactly 10 km
        // is still listed.
        self.description_.reader.accept = [min](QueryRow &r) { return min <= Distance(r); };
        const QString base = QueryHost::current().queryUrl();
        const int mode = self.cbb1->currentIndex();
        // Month mode: box index 0 is January, so one is added to each month index; no period
        // length is checked in this mode.
        if (mode == 1)
            return MonthUrl(base, w.plateText(), w.companyText(), self.Edit1->text().trimmed(),
                            self.Edit2->text().trimmed(), self.cbb2->currentIndex() + 1,
                            self.ComboBox1->currentIndex() + 1);
        // Time-span mode joins each date box with the time of its time box; no period length is
        // checked here either.
        if (mode == 2) {
            const QDateTime st(self.DateTimePicker1->date(), self.DateTimePicker3->time());
            const QDateTime et(self.DateTimePicker2->date(), self.DateTimePicker4->time());
            return PeriodUrl(base, w.plateText(), w.companyText(), qry::DateTimeParam(st), qry::DateTimeParam(et),
                             Kind(2));
        }
        *message = qry::CheckPeriod(self.dtp1d->dateTime(), self.dtp2d->dateTime(), 31,
                                    QString::fromUtf8(qry::OneMonth));
        // Day mode allows at most 31 days; a refused period returns no URL, so the frame shows the
        // message and, with clearBeforeChecks off, keeps the earlier rows.
        if (!message->isEmpty())
            return QString();
        // Day mode sends plain dates, so the time part of the date boxes is not used.
        return PeriodUrl(base, w.plateText(), w.companyText(), qry::DateParam(self.dtp1d->date()),
                         qry::DateParam(self.dtp2d->date()), Kind(0));
    };
    // setupFrame creates the tool bar actions, btn2, the list and tmr2, so they can only be
    // renamed after it; btn2 exists because the address mode is not None.
    setupFrame(s);
    sptbxtm2->setObjectName(QStringLiteral("opencommpaninfosptbxtm2"));
    sptbxtm3->setObjectName(QStringLiteral("opencommpaninfosptbxtm3"));
    btn2->setObjectName(QStringLiteral("SpTBXButton1"));
    list()->setObjectName(QStringLiteral("listview1"));
    tmr2->setObjectName(QStringLiteral("tmr1"));

    // One moment, read once, so every date, year and time box starts from the same instant.
    const QDateTime now = svc::now();
    addToPanel(new QLabel(QStringLiteral("统计方式：")));
    cbb1 = new QComboBox;
    cbb1->setObjectName(QStringLiteral("cbb1"));
    cbb1->addItems({QStringLiteral("天统计"), QStringLiteral("月统计"), QStringLiteral("时间段")});
    // Month counting is the starting mode.
    cbb1->setCurrentIndex(1);
    addToPanel(cbb1);

    auto panel = [](const char *name) {
        auto *p = new QWidget;
        p->setObjectName(QLatin1String(name));
        auto *l = new QHBoxLayout(p);
        l->setContentsMargins(0, 0, 0, 0);
        return p;
    };
    // A date box shows only the date but is also given the current time, so its value carries a
    // time of day as well.
    auto dateBox = [&now](const char *name) {
        auto *d = new QDateEdit(now.date());
        d->setObjectName(QLatin1String(name));
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        d->setTime(now.time());
        return d;
    };
    // A time box holds the full current date and time; only its time() is read, by the time-span
    // mode.
    auto timeBox = [&now](const char *name) {
        auto *t = new QDateTimeEdit(now);
        t->setObjectName(QLatin1String(name));
        t->setDisplayFormat(QStringLiteral("HH:mm:ss"));
        return t;
    };
    auto months = [](const char *name) {
        auto *c = new QComboBox;
        c->setObjectName(QLatin1String(name));
        c->addItems({QStringLiteral("一月"), QStringLiteral("二月"), QStringLiteral("三月"), QStringLiteral("四月"),
                     QStringLiteral("五月"), QStringLiteral("六月"), QStringLiteral("七月"), QStringLiteral("八月"),
                     QStringLiteral("九月"), QStringLiteral("十月"), QStringLiteral("十一月"), QStringLiteral("十二月")});
        return c;
    };
    pnl2 = panel("pnl2");
    dtp1d = dateBox("dtp1");
    dtp2d = dateBox("dtp2");
    pnl2->layout()->addWidget(new QLabel(QStringLiteral("开始日期：")));
    pnl2->layout()->addWidget(dtp1d);
    pnl2->layout()->addWidget(new QLabel(QStringLiteral("结束日期：")));
    pnl2->layout()->addWidget(dtp2d);
    addToPanel(pnl2);

    pnl1 = panel("pnl1");
    // A year box holds four digits in its own type and style, with room for
    // the cursor after them.
    auto yearBox = [&now](const char *name) {
        auto *e = new QLineEdit(QString::number(now.date().year()));
        e->setObjectName(QLatin1String(name));
        const QFontMetrics fm(e->font());
        const QMargins text = e->textMargins();
        // The content is measured on "00000", one digit wider than a four-digit year, plus 2
        // pixels on each side and the box's own text margins.
        const QSize content(fm.horizontalAdvance(QStringLiteral("00000")) + 2 * 2 + text.left() + text.right(),
                            fm.height());
        QStyleOptionFrame opt;
        opt.initFrom(e);
        opt.lineWidth = e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, e);
        opt.midLineWidth = 0;
        opt.state |= QStyle::State_Sunken;
        // The style turns that content size into the outer width, frame included, which is fixed
        // so the flow panel neither stretches nor squeezes the box.
        e->setFixedWidth(e->style()->sizeFromContents(QStyle::CT_LineEdit, &opt, content, e).width());
        return e;
    };
    Edit1 = yearBox("Edit1");
    cbb2 = months("cbb2");
    Edit2 = yearBox("Edit2");
    ComboBox1 = months("ComboBox1");
    pnl1->layout()->addWidget(new QLabel(QStringLiteral("开始日期：")));
    pnl1->layout()->addWidget(Edit1);
    pnl1->layout()->addWidget(new QLabel(QStringLiteral("年")));
    pnl1->layout()->addWidget(cbb2);
    pnl1->layout()->addWidget(new QLabel(QStringLiteral("结束日期：")));
    pnl1->layout()->addWidget(Edit2);
    pnl1->layout()->addWidget(new QLabel(QStringLiteral("年")));
    pnl1->layout()->addWidget(ComboBox1);
    addToPanel(pnl1);

    Panel1 = panel("Panel1");
    DateTimePicker1 = dateBox("DateTimePicker1");
    DateTimePicker3 = timeBox("DateTimePicker3");
    DateTimePicker2 = dateBox("DateTimePicker2");
    DateTimePicker4 = timeBox("DateTimePicker4");
    Panel1->layout()->addWidget(new QLabel(QStringLiteral("开始时间：")));
    Panel1->layout()->addWidget(DateTimePicker1);
    Panel1->layout()->addWidget(DateTimePicker3);
    Panel1->layout()->addWidget(new QLabel(QStringLiteral("结束时间：")));
    Panel1->layout()->addWidget(DateTimePicker2);
    Panel1->layout()->addWidget(DateTimePicker4);
    addToPanel(Panel1);

    addToPanel(new QLabel(QStringLiteral("行驶里程>")));
    // Starts at "0", so by default only rows with a negative distance are dropped.
    edt1 = new QLineEdit(QStringLiteral("0"));
    edt1->setObjectName(QStringLiteral("edt1"));
    edt1->setMaximumWidth(50);
    addToPanel(edt1);
    addToPanel(new QLabel(QStringLiteral("公里")));
    addToPanel(new QLabel(QStringLiteral("每公里费用：")));
    se1 = new QSpinBox;
    se1->setObjectName(QStringLiteral("se1"));
    // Any int is accepted, negatives included; the starting price 0 shows every fee as 0.00元.
    se1->setRange(INT_MIN, INT_MAX);
    se1->setValue(0);
    addToPanel(se1);
    // The fees follow the price at once.
    connect(se1, &QSpinBox::valueChanged, this, [this] { model()->allRowsChanged(); });
    connect(cbb1, &QComboBox::currentIndexChanged, this, &Tfrmmileageqy::cbb1Click);
    // The index was set before the signal was connected, so the panels are put in step once by
    // hand.
    cbb1Click();
}

// Shows only the panel of the chosen mode: index 0, or -1 for an empty box, shows the day panel, 1
// the month panel and 2 the time-span panel.
void Tfrmmileageqy::cbb1Click()
{
    const int mode = cbb1->currentIndex();
    Panel1->setVisible(mode == 2);
    pnl2->setVisible(mode < 1);
    pnl1->setVisible(mode == 1);
}
