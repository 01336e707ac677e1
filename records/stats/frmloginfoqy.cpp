/*
 * Sets up the operation log window: a period of at most 31 days checked on dates, rows read from
 * the "loginfo" list, its own export line, and a user box added to the panel after the frame is
 * built. The box is read only when a search builds its URL, so it can be created after setupFrame.
 * Its names arrive later from an asynchronous request.
 */
#include "records/stats/frmloginfoqy.h"

#include "common/globals.h"
#include "common/http.h"
#include "records/stats/statsframe.h"
#include "records/stats/statsqueries.h"

#include <QComboBox>
#include <QLabel>
#include <QToolBar>

QPointer<Tfrmloginfoqy> frmloginfoqy;

using namespace stats;

Tfrmloginfoqy::Tfrmloginfoqy(QWidget *parent) : TQueryWindow(parent)
{
    QueryDescription s;
    s.caption = QStringLiteral("操作日志查询");
    s.objectName = QStringLiteral("frmloginfoqy");
    s.vehicleBox = false;
    s.companyBox = false;
    s.periodMaxDays = 31;
    s.periodOnDates = true;
    s.periodTooLong = QString::fromUtf8(qry::OneMonthAlarms);
    s.reader = OperationLogReader();
    s.closingCount = true;
    s.columns = columnsOf({{QStringLiteral("序号"), 40}, {QStringLiteral("用户"), 100}, {QStringLiteral("单位"), 140},
                           {QStringLiteral("操作信息"), 140}, {QStringLiteral("类型"), 100}, {QStringLiteral("时间"), 120},
                           {QStringLiteral("客户地址"), 150}},
                          false);
    s.columns[2].align = Qt::AlignCenter;
    s.cellText = [](const TQueryWindow &, const QueryRow &r, int n, int c) { return OperationLogCell(r, n, c); };
    s.exportForm = QueryDescription::Export::Custom;
    s.exportLine = [](const TQueryWindow &, const QueryRow &r, int n) { return OperationLogExportLine(r, n); };
    s.closeBehaviour = QueryDescription::Close::Free;
    // An empty user box leaves the user parameter out of the URL, so every user's operations are
    // asked for.
    s.buildUrl = [](TQueryWindow &w, QString *) {
        return OperationLogUrl(QueryHost::current().queryUrl(), qry::EncodedUser(), qry::EncodedPassword(), w.startTime(),
                               w.endTime(), static_cast<Tfrmloginfoqy &>(w).cbb1->currentText());
    };
    setupFrame(s);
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
                     // Adding items to an empty combo box makes the first one current, so the
                     // typed text is kept and put back. That includes the empty text, which means
                     // every user.
                     const QString typed = cbb1->currentText();
                     cbb1->addItems(ReadUserNames(reply));
                     cbb1->setCurrentText(typed);
                     // Tells listeners the name list has been filled from the reply.
                     Q_EMIT userNamesLoaded();
                 });
}
