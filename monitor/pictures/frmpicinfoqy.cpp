/*
 * Searches stored pictures. The picquery helpers build the Q007 request, check the period and turn
 * the reply into (car, address, time) lines. The window allows one fetch at a time, guarded by
 * fetching_ and a generation counter, and queues the parsed lines in PictureLines. A one-second
 * timer moves one line per tick into the picture page and re-enables the search button only once
 * the queue is empty and no fetch is running.
 */
#include "monitor/pictures/frmpicinfoqy.h"
#include "widgets/escapeclose.h"

#include "common/des.h"
#include "common/filehelpers.h"
#include "common/globals.h"
#include "common/http.h"
#include "common/queryreply.h"
#include "common/serviceurls.h"
#include "common/services.h"
#include "monitor/pictures/picturepage.h"
#include "widgets/qmzautodropcombobox.h"
#include "widgets/windowplace.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QShowEvent>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>

QPointer<Tfrmpicinfoqy> frmpicinfoqy;

namespace picquery {

QString RequestUrl(const QString &base, const QString &car, const QString &group, const QString &user,
                   const QString &password, const QDateTime &start, const QDateTime &end)
{
    // Date and time are joined by "%20", an encoded space, and are sent unencrypted.
    const auto time = [](const QDateTime &t) {
        return t.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("%20") + t.toString(QStringLiteral("hh:mm:ss"));
    };
    // Car and group are trimmed before encoding; the user name and password are encoded as given.
    return base
           + QStringLiteral("?QueryNum=Q007&car=%1&group=%2&UserName=%3&PassWord=%4&st=%5&et=%6")
                 .arg(EncryptHex(car.trimmed()), EncryptHex(group.trimmed()), EncryptHex(user),
                      EncryptHex(password), time(start), time(end));
}

QString PeriodError(const QDateTime &start, const QDateTime &end)
{
    // 31 days is 2,678,400,000 ms, which is beyond the int range, hence qint64. Exactly 31 days
    // passes; one millisecond more is refused. A reversed period has a negative span, so it falls
    // through to the next check.
    if (start.msecsTo(end) > qint64(31) * 24 * 3600 * 1000)
        return QStringLiteral("抱歉！最多可查询一个月数据！");
    if (end < start)
        return QStringLiteral("抱歉！结束时间不能小于开始时间！");
    return {};
}

QList<QStringList> ReadReply(const QString &reply, const QString &picaddr, const QString &serverHost,
                             QString *message)
{
    QList<QStringList> out;
    const QueryReply r = QueryReply::Parse(reply);
    if (!r.isOk())
        return out;
    // A root named "root" in any case is treated as an error reply. Its message is used, or a
    // generic failure text when only a result code is present, and no pictures are returned.
    if (r.root().name.toLower() == QLatin1String("root")) {
        QString msg = r.msg();
        if (msg.isEmpty() && !r.resultCode().isEmpty())
            msg = QStringLiteral("查询失败");
        if (!msg.isEmpty()) {
            if (message)
                *message = msg;
            return out;
        }
    }
    // Without a list element named "piclist" in any case, the result is empty and no message is
    // set.
    const XmlElement *list = r.list(QString());
    if (!list || list->name.compare(QLatin1String("piclist"), Qt::CaseInsensitive) != 0)
        return out;
    for (const XmlElement *item : list->itemsNamed(u"item")) {
        const QString car = item->field(u"car");
        const QString st = item->field(u"st");
        const QString url = ReplaceAllText(item->field(u"url"), QStringLiteral("%addr"), serverHost, true);
        // Items lacking a car, a time or an address are skipped silently.
        if (car.isEmpty() || st.isEmpty() || url.isEmpty())
            continue;
        // An address containing "http" anywhere is kept whole; otherwise it is treated as relative
        // and prefixed with picaddr.
        out.append({car, url.contains(QLatin1String("http")) ? url : picaddr + url, st});
    }
    return out;
}

} // namespace picquery

Tfrmpicinfoqy::Tfrmpicinfoqy(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmpicinfoqy"));
    setWindowTitle(QStringLiteral("图像查询"));
    resize(900, 620);
    PlaceOnFirstShow(this, TPlace::ScreenCentre);
    // Esc closes the window as its close button does.
    CloseOnEscapeKey(this);

    carksqcbb1 = new TQMZAutoDropComboBox;
    carksqcbb1->setObjectName(QStringLiteral("carksqcbb1"));
    carksq1 = new TQMZAutoDropComboBox;
    carksq1->setObjectName(QStringLiteral("carksq1"));
    // Both dates start today, the start time at 00:00 and the end time at the current time, so the
    // default period runs from midnight until now.
    const QDate today = svc::now().date();
    auto date = [today](const char *name) {
        auto *d = new QDateEdit(today);
        d->setObjectName(QLatin1String(name));
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        d->setCalendarPopup(true);
        return d;
    };
    auto time = [](const char *name, QTime t) {
        auto *e = new QTimeEdit(t);
        e->setObjectName(QLatin1String(name));
        e->setDisplayFormat(QStringLiteral("HH:mm"));
        return e;
    };
    dtp1 = date("dtp1");
    dtp2 = time("dtp2", QTime(0, 0));
    dtp3 = date("dtp3");
    dtp4 = time("dtp4", svc::now().time());
    btn1 = new QPushButton(QStringLiteral("检索"));
    btn1->setObjectName(QStringLiteral("btn1"));
    connect(btn1, &QPushButton::clicked, this, &Tfrmpicinfoqy::btn1Click);

    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("车牌：")));
    top->addWidget(carksqcbb1);
    top->addWidget(new QLabel(QStringLiteral("单位：")));
    top->addWidget(carksq1);
    top->addWidget(new QLabel(QStringLiteral("开始时间：")));
    top->addWidget(dtp1);
    top->addWidget(dtp2);
    top->addWidget(new QLabel(QStringLiteral("结束时间：")));
    top->addWidget(dtp3);
    top->addWidget(dtp4);
    top->addWidget(btn1);
    top->addStretch();

    imgShow = new TPicturePage;
    imgShow->setObjectName(QStringLiteral("imgShow"));
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(4, 4, 4, 4);
    lay->addLayout(top);
    lay->addWidget(imgShow, 1);

    tmr1 = new QTimer(this);
    tmr1->setInterval(1000);
    connect(tmr1, &QTimer::timeout, this, &Tfrmpicinfoqy::tmr1Timer);
    // The timer ticks for the window's whole life, including when idle.
    tmr1->start();
}

void Tfrmpicinfoqy::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only non-spontaneous show events, such as an explicit show(), clear the page and the queue;
    // a show event coming from the window system keeps what is displayed.
    if (event->spontaneous())
        return;
    imgShow->Reload();
    PictureLines.clear();
}

void Tfrmpicinfoqy::btn1Click()
{
    // A second click during a fetch is ignored.
    if (fetching_)
        return;
    imgShow->Reload();
    PictureLines.clear();
    const QDateTime start(dtp1->date(), dtp2->time());
    const QDateTime end(dtp3->date(), dtp4->time());
    const QString refused = picquery::PeriodError(start, end);
    // A refused period only shows the message: the button stays enabled and nothing is fetched.
    if (!refused.isEmpty()) {
        svc::prompts().message(this, QStringLiteral("提示"), refused, svc::Buttons::OkCancel, svc::Icon::Information);
        return;
    }
    btn1->setEnabled(false);
    btn1->setText(QStringLiteral("请等待"));
    fetching_ = true;
    // Each search bumps the counter, and the callback compares against its captured value, so a
    // reply from an earlier search is dropped and does not clear fetching_.
    const int generation = ++generation_;
    const QString url = picquery::RequestUrl(g::QueryUrl, carksqcbb1->currentText(), carksq1->currentText(),
                                             g::LoginUser, g::LoginPassword, start, end);
    HttpGetAsync(url, this, [this, generation](const QString &reply) {
        if (generation == generation_)
            replyArrived(reply);
    });
}

void Tfrmpicinfoqy::replyArrived(const QString &reply)
{
    // Cleared before the empty check, so an empty reply still lets the next timer tick re-enable
    // the button.
    fetching_ = false;
    if (reply.isEmpty())
        return;
    QString picaddr = GetServerUrl(QStringLiteral("picaddr"));
    // A trailing slash is added so a relative address appends cleanly, e.g. "a/b.jpg" becomes
    // picaddr + "/a/b.jpg".
    if (!picaddr.isEmpty() && !picaddr.endsWith(QLatin1Char('/')))
        picaddr += QLatin1Char('/');
    QString message;
    PictureLines += picquery::ReadReply(reply, picaddr, g::ServerHost, &message);
    if (!message.isEmpty())
        svc::prompts().message(this, QStringLiteral("提示"), message, svc::Buttons::OkCancel, svc::Icon::Information);
}

void Tfrmpicinfoqy::tmr1Timer()
{
    // One picture per tick: at 1000 ms, a reply of 60 pictures takes about a minute, and the
    // button stays disabled throughout.
    if (!PictureLines.isEmpty()) {
        const QStringList p = PictureLines.takeFirst();
        imgShow->addimg(p.at(0), p.at(1), p.at(2), 0);
        return;
    }
    // The button returns only when both the queue is empty and no fetch is pending.
    if (!fetching_) {
        btn1->setEnabled(true);
        btn1->setText(QStringLiteral("检索"));
    }
}
