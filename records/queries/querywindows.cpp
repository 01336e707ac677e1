#include "records/queries/querywindows.h"

#include "records/queries/frmalarminfoqy.h"
#include "records/queries/frmmileageqy.h"
#include "records/queries/frmserverdy.h"
#include "records/queries/frmstopcarinfoqy.h"
#include "widgets/windowopeners.h"

#include <QPointer>

namespace {

// Owned by the opener table: deletes the query windows still alive when
// its owner goes (they are top-level windows without a parent).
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

QueryWindowRegistry *registryOf(TWindowOpeners &openers)
{
    auto *r = openers.findChild<QueryWindowRegistry *>(QStringLiteral("queryWindows"), Qt::FindDirectChildrenOnly);
    if (!r) {
        r = new QueryWindowRegistry(&openers);
        r->setObjectName(QStringLiteral("queryWindows"));
        QObject::connect(&openers, &TWindowOpeners::finishing, r, [r] { delete r; });
    }
    return r;
}

// Makes a window of the kind, kept by the registry; the opener table fills
// its boxes and shows it.
template <class W>
QWidget *makeQueryWindow(TWindowOpeners &openers, QPointer<W> &global)
{
    auto *w = new W;
    global = w;
    registryOf(openers)->add(w);
    if (w->description().maximised)
        w->setWindowState(Qt::WindowMaximized);
    return w;
}

} // namespace

void ProvideQueryWindows(TWindowOpeners &openers, const QueryHost &host)
{
    QueryHost::setCurrent(host);
    TWindowOpeners *o = &openers;
    o->Provide(TWindowKind::AlarmQuery, [o](const TOpenContext &) { return makeQueryWindow(*o, frmalarminfoqy); });
    o->Provide(TWindowKind::SpeedAlarmQuery,
               [o](const TOpenContext &) { return makeQueryWindow(*o, frmspeedalarminfoqy); });
    o->Provide(TWindowKind::StopQuery, [o](const TOpenContext &) { return makeQueryWindow(*o, frmstopcarinfoqy); });
    o->Provide(TWindowKind::MileageQuery, [o](const TOpenContext &) { return makeQueryWindow(*o, frmmileageqy); });
    o->Provide(TWindowKind::ServiceExpiry, [o](const TOpenContext &) { return makeQueryWindow(*o, frmserverdy); });
}
