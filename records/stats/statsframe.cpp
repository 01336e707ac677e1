/*
 * Helpers the statistics windows call while they set themselves up on the query frame: building
 * columns, finding a service address by setting name, and relabelling or hiding boxes and items.
 */
#include "records/stats/statsframe.h"

#include <QAction>
#include <QDateTimeEdit>
#include <QLabel>

namespace stats {

namespace {

constexpr auto Left = Qt::AlignLeft | Qt::AlignVCenter;
const QString RowHint = QStringLiteral("绿行、红停、黄报警、灰离线");

} // namespace

QList<QueryColumn> columnsOf(const QList<QPair<QString, int>> &captions, bool rowHint)
{
    QList<QueryColumn> out;
    for (const auto &c : captions)
        out.append({c.first, c.second, Left, -1, true, rowHint && out.isEmpty() ? RowHint : QString()});
    return out;
}

QString serviceOr(TQueryWindow &w, const char *name, QString *message)
{
    // Setting names are looked up in lower case, so "QyOnlineURL" asks for "qyonlineurl".
    const QString url = QueryHost::current().serverUrl(QString::fromLatin1(name).toLower());
    // message is written only when the address is missing, so callers must pass a non-null
    // pointer.
    if (url.isEmpty())
        *message = w.description().missingUrlMessage;
    return url;
}

void relabel(QWidget *panel, const QString &from, const QString &to)
{
    for (QLabel *l : panel->findChildren<QLabel *>())
        if (l->text() == from)
            l->setText(to);
}

void datesOnly(TQueryWindow &w, const QString &startLabel, const QString &endLabel)
{
    w.dtp2->hide();
    w.dtp4->hide();
    relabel(w.sptbxpnl1, QStringLiteral("开始时间："), startLabel);
    relabel(w.sptbxpnl1, QStringLiteral("结束时间："), endLabel);
}

void hideReport(TQueryWindow &w)
{
    w.sptbxtm1->setVisible(false);
}

} // namespace stats
