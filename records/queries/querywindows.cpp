#include "records/queries/querywindows.h"

#include "monitor/frmmain.h"
#include "records/queries/frmalarminfoqy.h"
#include "records/queries/frmmileageqy.h"
#include "records/queries/frmserverdy.h"
#include "records/queries/frmstopcarinfoqy.h"

#include <QAction>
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
    }
    return r;
}

} // namespace

QWidget *OpenQueryWindow(Tfrmmain &main, QueryWindowKind kind)
{
    TQueryWindow *w = nullptr;
    bool vehicles = true;
    bool companies = true;
    switch (kind) {
    case QueryWindowKind::AlarmInfo:
        w = frmalarminfoqy = new Tfrmalarminfoqy;
        companies = false;
        break;
    case QueryWindowKind::AlarmStats:
        w = frmalarminfoqy = new Tfrmalarminfoqy;
        break;
    case QueryWindowKind::SpeedAlarm:
        w = frmspeedalarminfoqy = new Tfrmspeedalarminfoqy;
        break;
    case QueryWindowKind::StopCar:
        w = frmstopcarinfoqy = new Tfrmstopcarinfoqy;
        companies = false;
        break;
    case QueryWindowKind::Mileage:
        w = frmmileageqy = new Tfrmmileageqy;
        break;
    case QueryWindowKind::VehicleStatus:
        w = frmserverdy = new Tfrmserverdy;
        vehicles = false;
        break;
    }
    registryOf(main)->add(w);
    w->FillBoxes(vehicles, companies);
    if (w->spec().maximised)
        w->showMaximized();
    else
        w->show();
    return w;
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
    host.fillVehicles = [m](TQMZAutoDropComboBox *box) {
        if (m)
            m->FillVehicleCombo(box);
    };
    host.fillCompanies = [m](TQMZAutoDropComboBox *box) {
        if (m)
            m->FillCompanyCombo(box);
    };
    QueryHost::setCurrent(host);

    const struct {
        const char *action;
        QueryWindowKind kind;
    } items[] = {
        {"N30", QueryWindowKind::AlarmInfo},   {"N55", QueryWindowKind::AlarmStats},
        {"item33", QueryWindowKind::AlarmStats}, {"N63", QueryWindowKind::SpeedAlarm},
        {"N32", QueryWindowKind::StopCar},     {"N33", QueryWindowKind::Mileage},
        {"N52", QueryWindowKind::Mileage},     {"N99", QueryWindowKind::VehicleStatus},
    };
    for (const auto &item : items) {
        QAction *a = main.findChild<QAction *>(QLatin1String(item.action));
        if (!a)
            continue;
        const QueryWindowKind kind = item.kind;
        QObject::connect(a, &QAction::triggered, &main, [m, kind] {
            if (m)
                OpenQueryWindow(*m, kind);
        });
    }
}
