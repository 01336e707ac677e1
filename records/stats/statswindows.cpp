#include "records/stats/statswindows.h"

#include "records/stats/frmalarmtimelen.h"
#include "records/stats/frmcarstates.h"
#include "records/stats/frmloginfoqy.h"
#include "records/stats/frmloginuserqv.h"
#include "records/stats/frmmileageday.h"
#include "records/stats/frmoilinfoqy.h"
#include "records/stats/frmonlineinfoqy.h"
#include "records/stats/frmuplineinfoqy.h"
#include "records/stats/frmuserlogquery.h"
#include "widgets/windowopeners.h"

#include <QPointer>

namespace {

// A new window of the kind; it goes with the main window. The opener table
// fills its boxes and shows it.
template <typename W>
QWidget *makeWindow(TWindowOpeners &openers, QPointer<W> &global)
{
    auto *w = new W;
    global = w;
    QObject::connect(&openers, &TWindowOpeners::finishing, w, [w] { delete w; });
    if (w->description().maximised)
        w->setWindowState(Qt::WindowMaximized);
    return w;
}

} // namespace

void ProvideStatsWindows(TWindowOpeners &openers)
{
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
        auto *w = new TfrmUserlogQuery(m->host().owner);
        frmUserlogQuery = w;
        return w;
    });
}
