/*
 * Builds the duty answer window by hand: a panel of two date boxes, a company box, search and
 * export buttons, and a hidden box of company ids, over a read-only grid whose first row holds the
 * captions. A search clears the grid, checks the date order, maps the chosen name to its id and
 * sends one asynchronous request. A counter lets only the reply of the latest search fill the
 * grid. The export writes every grid row, captions included, to a CSV file.
 */
#include "records/stats/frmuserlogquery.h"
#include "widgets/escapeclose.h"

#include "common/http.h"
#include "common/services.h"
#include "widgets/csvexport.h"
#include "widgets/qmzautodropcombobox.h"
#include "records/queries/queryframe.h"
#include "records/stats/statsqueries.h"
#include "widgets/windowplace.h"

#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QShortcut>
#include <QTableWidget>
#include <QVBoxLayout>

QPointer<TfrmUserlogQuery> frmUserlogQuery;

using namespace stats;

TfrmUserlogQuery::TfrmUserlogQuery(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmUserlogQuery"));
    setWindowTitle(QStringLiteral("用户在线日志查询"));
    // The window is freed when closed, and any QPointer to it then reads null.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(800, 500);
    PlaceOnFirstShow(this, TPlace::ScreenCentre);
    // Esc closes the window as its close button does.
    CloseOnEscapeKey(this);
    auto *outer = new QVBoxLayout(this);
    auto *pnl1 = new QWidget(this);
    pnl1->setObjectName(QStringLiteral("pnl1"));
    auto *row = new QHBoxLayout(pnl1);
    const QDateTime now = svc::now();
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
    // Two rows, the captions and one blank row, which is the size resetGrid returns to.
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

void TfrmUserlogQuery::resetGrid()
{
    // clearContents keeps the row count, so the count is reset after it and the captions are put
    // back in row 0.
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
    if (end < start) {
        svc::prompts().message(this, QStringLiteral("提示"), QString::fromUtf8(qry::TooEarlyEnd),
                               svc::Buttons::OkCancel, svc::Icon::Information);
        return;
    }
    // The chosen company's id, found by its name (the box may have narrowed
    // its list, so its index is not the company's place).
    const QString chosen = carksq1->currentText().trimmed();
    // Example: names A, B and C have their ids in the same order in cbb1. If the box now lists
    // only B, its index is 0, but FullItems gives 1, which picks B's id. An empty or unknown name
    // gives an empty id, so the URL asks for every company.
    const qsizetype at = chosen.isEmpty() ? -1 : carksq1->FullItems().indexOf(chosen);
    const QString companyId = at >= 0 ? cbb1->itemText(int(at)) : QString();
    btnquery1->setEnabled(false);
    btnquery1->setText(QStringLiteral("请等待"));
    // Each search takes a new number; the callback compares it with search_ and drops the replies
    // of earlier searches.
    const int search = ++search_;
    HttpGetAsync(DutyAnswerUrl(QueryHost::current().queryUrl(), qry::EncodedUser(), qry::EncodedPassword(), start, end,
                               companyId),
                 this, [this, search](QString reply) {
                     if (search != search_)
                         return;
                     const QList<QStringList> rows = ReadDutyAnswers(reply);
                     // One row per answer below the captions, and never fewer than two rows, so an
                     // empty reply keeps a blank line.
                     StringGrid1->setRowCount(qMax(2, int(rows.size()) + 1));
                     for (int r = 0; r < rows.size(); ++r)
                         for (int c = 0; c < rows.at(r).size(); ++c)
                             StringGrid1->setItem(r + 1, c, new QTableWidgetItem(rows.at(r).at(c)));
                     btnquery1->setEnabled(true);
                     btnquery1->setText(QStringLiteral("检索"));
                     // ok is whether the reply text was non-empty, not whether it parsed.
                     Q_EMIT searchFinished(!reply.isEmpty());
                 });
}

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
            // Every cell, empty ones too, is quoted and followed by a comma, so each line ends
            // with a comma.
            line += qry::QuotedCell(item ? item->text() : QString()) + QLatin1Char(',');
        }
        lines << line;
    }
    QSaveFile out(name);
    if (!out.open(QIODevice::WriteOnly))
        return;
    out.write(qry::CsvBytes(lines));
    // The message appears only when the file replaced the target; a failure is silent.
    if (out.commit())
        svc::prompts().message(this, QStringLiteral("提示"), QStringLiteral("导出完成"), svc::Buttons::Ok,
                               svc::Icon::Question);
}
