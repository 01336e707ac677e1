/*
 * Sets up the vehicle state window: one request to the "searchday" service, narrowed only by
 * company, lists every vehicle it returns. buildUrl also installs a reader filter that, for each
 * row as it is read, stores in ParkedFor how long ago the row's last report was, measured from the
 * moment of the search; ParkedForText does that arithmetic. The list shows a running number, nine
 * stored fields and that duration, and two extra export actions are placed on the tool bar but
 * kept hidden.
 */
#include "records/queries/frmserverdy.h"

#include "common/des.h"
#include "common/services.h"

#include <QAction>
#include <QToolBar>

QPointer<Tfrmserverdy> frmserverdy;

using namespace serverdy;

// Splits the gap into whole days, hours, minutes and seconds, skipping any unit that is zero:
// 90061 seconds gives "1天1时1分1秒", 3600 gives "1时" and 59 gives "59秒".
QString serverdy::ParkedForText(const QString &gpsTime, const QDateTime &now)
{
    if (gpsTime.trimmed().isEmpty())
        return {};
    const QDateTime t = QDateTime::fromString(gpsTime.trimmed(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // A time in another format, such as one without seconds, gives no text.
    if (!t.isValid())
        return {};
    const qint64 seconds = t.secsTo(now);
    // A report at or after the search moment counts as not parked.
    if (seconds <= 0)
        return {};
    QString out;
    const qint64 d = seconds / 86400;
    const qint64 h = (seconds / 3600) % 24;
    const qint64 m = (seconds / 60) % 60;
    const qint64 s = seconds % 60;
    if (d > 0)
        out += QString::number(d) + QStringLiteral("天");
    if (h > 0)
        out += QString::number(h) + QStringLiteral("时");
    if (m > 0)
        out += QString::number(m) + QStringLiteral("分");
    if (s > 0)
        out += QString::number(s) + QStringLiteral("秒");
    return out;
}

Tfrmserverdy::Tfrmserverdy(QWidget *parent)
    : TQueryWindow(parent)
{
    QueryDescription s;
    s.caption = QStringLiteral("车辆状态统计表");
    s.objectName = QStringLiteral("frmserverdy");
    s.vehicleBox = false;
    s.dates = false;
    s.missingUrlMessage = QStringLiteral("无法获取到查询在线车辆地址！");
    s.reader.listName = QStringLiteral("car");
    s.reader.fields = {QStringLiteral("车牌"), QStringLiteral("单位"), QStringLiteral("sim"), QStringLiteral("时间"),
                       QStringLiteral("车主"), QStringLiteral("电话"), QStringLiteral("缴费日期"),
                       QStringLiteral("安装日期"), QStringLiteral("备注"), QStringLiteral("状态")};
    const QString hint = QStringLiteral("绿行、红停、黄报警、灰离线");
    const auto left = Qt::AlignLeft | Qt::AlignVCenter;
    s.columns = {
        {QStringLiteral("序号"), 40, left, -1, true, hint},   {QStringLiteral("车牌"), 80, left, -1, true, {}},
        {QStringLiteral("公司"), 150, left, -1, true, {}},    {QStringLiteral("状态"), 70, left, -1, true, {}},
        {QStringLiteral("更新时间"), 140, left, -1, true, {}}, {QStringLiteral("安装时间"), 120, left, -1, true, {}},
        {QStringLiteral("缴费时间"), 120, left, -1, true, {}}, {QStringLiteral("车主"), 100, left, -1, true, {}},
        {QStringLiteral("车主电话"), 100, left, -1, true, {}}, {QStringLiteral("备注"), 200, left, -1, true, {}},
        {QStringLiteral("时长"), 200, left, -1, true, {}},
    };
    s.cellText = [](const TQueryWindow &, const QueryRow &r, int n, int c) -> QString {
        // Maps columns 1 to 9 to stored fields; slot 0 is not read, since column 0 is the running
        // number.
        static const int fields[] = {-1, Plate, Company, State, GpsTime, InstallDate, FeeDate, Owner, OwnerPhone, Remark};
        if (c == 0)
            return QString::number(n);
        // The prefix is always shown, so a row without a parked time reads "停车: " alone.
        if (c == 10)
            return QStringLiteral("停车: ") + r.field(ParkedFor);
        return c > 0 && c < 10 ? r.field(fields[c]) : QString();
    };
    s.exportForm = QueryDescription::Export::Shown;
    s.closeBehaviour = QueryDescription::Close::HideAndClear;
    s.buildUrl = [](TQueryWindow &w, QString *message) {
        // An empty service address ends the press with missingUrlMessage instead of a request.
        const QString base = QueryHost::current().serverUrl(QStringLiteral("searchday"));
        if (base.isEmpty()) {
            *message = w.description().missingUrlMessage;
            return QString();
        }
        // The parked-for texts are computed once, against the moment of the
        // search.
        const QDateTime now = svc::now();
        // The filter is set on the window's own description before the frame copies the reader for
        // the request, so each search gets its own moment.
        QueryDescription &description = static_cast<Tfrmserverdy &>(w).description_;
        description.reader.accept = [now](QueryRow &r) {
            r.setField(ParkedFor, ParkedForText(r.field(GpsTime), now));
            // Every row is kept; the filter only fills in a field.
            return true;
        };
        // The company name goes after "?cname=" in EncryptHex form; WithCredentials then adds the
        // login.
        return qry::WithCredentials(base + QStringLiteral("?cname=") + EncryptHex(w.companyText()));
    };
    setupFrame(s);
    // The frame's export action is relabelled as exporting all vehicles.
    sptbxtm2->setText(QStringLiteral("导出全部车辆"));
    exportOnline = new QAction(QStringLiteral("导出在线车辆"), this);
    exportOnline->setVisible(false);
    exportOffline = new QAction(QStringLiteral("导出离线车辆"), this);
    exportOffline->setVisible(false);
    // Both extra actions go in before 清空数据 on the frame's tool bar.
    sptbxtlbr1->insertAction(sptbxtm3, exportOnline);
    sptbxtlbr1->insertAction(sptbxtm3, exportOffline);
}
