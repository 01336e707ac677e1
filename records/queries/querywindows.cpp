#include "records/queries/querywindows.h"

#include "monitor/frmmain.h"
#include "monitor/windowopeners.h"
#include "records/queries/frmalarminfoqy.h"
#include "records/queries/frmmileageqy.h"
#include "records/queries/frmserverdy.h"
#include "records/queries/frmstopcarinfoqy.h"

#include <QPointer>

namespace {

// Owned by the main window: deletes the query windows still alive when the
// main window goes (they are top-level windows without a parent).
class QueryWindowRegistry : public QObject {
public:
    using QObject::QObject;
    ~QueryWindowRegistry() override
    {
        for (const QPointer<QWidget> &w : std::as_const(windows_))
            delete w.data();
    }
    void add(QWidget *w)
    {
        windows_.removeAll(QPointer<QWidget>());
        windows_ << w;
    }

private:
    QList<QPointer<QWidget>> windows_;
};

QueryWindowRegistry *registryOf(Tfrmmain &main)
{
    auto *r = main.findChild<QueryWindowRegistry *>(QStringLiteral("queryWindows"), Qt::FindDirectChildrenOnly);
    if (!r) {
        r = new QueryWindowRegistry(&main);
        r->setObjectName(QStringLiteral("queryWindows"));
        QObject::connect(&main, &Tfrmmain::finishing, r, [r] { delete r; });
    }
    return r;
}

} // namespace

// Makes a window of the kind with the main window's registry; the opener
// table fills its boxes and shows it.
template <class W>
static QWidget *makeQueryWindow(Tfrmmain &main, QPointer<W> &global)
{
    auto *w = new W;
    global = w;
    registryOf(main)->add(w);
    if (w->description().maximised)
        w->setWindowState(Qt::WindowMaximized);
    return w;
}

QWidget *OpenQueryWindow(Tfrmmain &main, QueryWindowKind kind)
{
    const char *handler = "";
    switch (kind) {
    case QueryWindowKind::AlarmInfo: handler = "sptbxtm27Click"; break;
    case QueryWindowKind::AlarmStats: handler = "N55Click"; break;
    case QueryWindowKind::SpeedAlarm: handler = "N63Click"; break;
    case QueryWindowKind::StopCar: handler = "sptbxtm28Click"; break;
    case QueryWindowKind::Mileage: handler = "N33Click"; break;
    case QueryWindowKind::VehicleStatus: handler = "N99Click"; break;
    }
    return main.Windows->Open(QLatin1String(handler));
}

void InstallQueryWindows(Tfrmmain &main)
{
    QueryHost host;
    QPointer<Tfrmmain> m(&main);
    host.positionText = [m](const QString &lon, const QString &lat, QObject *context,
                            std::function<void(QString)> done) {
        if (m)
            m->GetPositionText(lon, lat, context, std::move(done));
    };
    QueryHost::setCurrent(host);

    Tfrmmain *w = &main;
    main.Windows->Provide(TWindowKind::AlarmQuery, [w](const TOpenContext &) { return makeQueryWindow(*w, frmalarminfoqy); });
    main.Windows->Provide(TWindowKind::SpeedAlarmQuery,
                          [w](const TOpenContext &) { return makeQueryWindow(*w, frmspeedalarminfoqy); });
    main.Windows->Provide(TWindowKind::StopQuery, [w](const TOpenContext &) { return makeQueryWindow(*w, frmstopcarinfoqy); });
    main.Windows->Provide(TWindowKind::MileageQuery, [w](const TOpenContext &) { return makeQueryWindow(*w, frmmileageqy); });
    main.Windows->Provide(TWindowKind::ServiceExpiry, [w](const TOpenContext &) { return makeQueryWindow(*w, frmserverdy); });
}
