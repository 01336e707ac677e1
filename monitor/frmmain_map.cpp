// The main window's map: choosing, caching and docking the map views, the
// queue that redraws moved vehicles, and the map step of a position update.

#include "monitor/frmmain.h"

#include "connection/dataconnection.h"
#include "connection/rgps.h"
#include "connection/vehiclestore.h"
#include "maps/frmmap.h"
#include "maps/frmwyditu.h"

#include <QAction>
#include <QLayout>
#include <QSet>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>

namespace {

// More waiting redraws than this are dropped (the window was hidden for long).
constexpr int kMaxQueuedRedraws = 1000;

} // namespace

void Tfrmmain::setupMapView()
{
    connect(tmr1, &QTimer::timeout, this, &Tfrmmain::tmr1Timer);
    Connection->Hooks().showPosition = [this](RGps &row, bool positionChanged) {
        ShowPositionOnMap(row, positionChanged);
    };
}

void Tfrmmain::SwitchMapView(int kind)
{
    MapKind = kind;
    MapRedrawQueue.clear();
    tmr1->stop();

    // The keys may have been emptied elsewhere (a new showing of the window):
    // the views they named go with them.
    if (MapFormCache.size() != MapFormViews.size()) {
        for (const QPointer<Tfrmmap> &v : std::as_const(MapFormViews))
            if (v)
                v->deleteLater();
        MapFormViews.clear();
        MapFormCache.clear();
        CurrentMap = nullptr;
    }
    for (int i = MapFormViews.size() - 1; i >= 0; --i) {
        Tfrmmap *v = MapFormViews.at(i);
        if (!v) {
            MapFormViews.removeAt(i);
            MapFormCache.removeAt(i);
            continue;
        }
        v->hide();
    }

    const QString key = QStringLiteral("map") + QString::number(kind);
    const int at = MapFormCache.indexOf(key);
    Tfrmmap *view = at >= 0 ? MapFormViews.at(at).data() : nullptr;
    const bool created = !view;
    if (created) {
        view = CreateMapView(kind, MapSeparateWindow ? static_cast<QWidget *>(this) : mappanel);
        const TMapKind k = MapKindOf(kind);
        if (k == mkWyditu || k == mkMapAbc) {
            view->ShiftX = MapShiftX;
            view->ShiftY = MapShiftY;
        }
        if (auto *web = qobject_cast<Tfrmwyditu *>(view)) {
            connect(web, &Tfrmwyditu::mapLoaded, this, &Tfrmmain::mapPageLoaded);
            connect(web, &Tfrmwyditu::rectSelected, this, &Tfrmmain::mapRectSelected);
        }
        MapFormCache.append(key);
        MapFormViews.append(view);
    }
    CurrentMap = view;

    const TMapKind k = MapKindOf(kind);
    QAction *openmapinf = action(QStringLiteral("openmapinf"));
    if (k == mkGaode || k == mkMapAbc) {
        view->ReloadMap();
    } else {
        if (openmapinf)
            openmapinf->setVisible(k == mkMapX);
        tmr1->start();
    }

    if (!MapSeparateWindow) {
        view->setWindowFlags(Qt::Widget);
        if (view->parentWidget() != mappanel)
            view->setParent(mappanel);
        if (mappanel->layout() && mappanel->layout()->indexOf(view) < 0)
            mappanel->layout()->addWidget(view);
        mappanel->show();
        bsSkinSplitter1->show();
    } else {
        // The lower pages take the whole right side; the map is a window of
        // its own with a taskbar button.
        if (mappanel->layout())
            mappanel->layout()->removeWidget(view);
        view->setParent(this, Qt::Window);
        mappanel->hide();
        view->setWindowState(view->windowState() | Qt::WindowMaximized);
    }

    view->SetMapEvent([this](quint8 Kind, const QString &Data) { MapEventHandler(Kind, Data); });
    view->show();
}

void Tfrmmain::QueueMapUpdate(const QString &Id)
{
    if (Id.isEmpty())
        return;
    MapRedrawQueue.append(Id);
    if (!tmr1->isActive())
        tmr1->start();
}

void Tfrmmain::tmr1Timer()
{
    if (MapRedrawQueue.isEmpty())
        return;
    if (isVisible() && CurrentMap) {
        // Every waiting vehicle is drawn once, at its current row; the view
        // sends the whole batch to its page in one call. A vehicle whose row
        // is gone is skipped.
        const QStringList ids = std::exchange(MapRedrawQueue, QStringList());
        QSet<QString> drawn;
        for (int i = ids.size() - 1; i >= 0; --i) {
            const QString &id = ids.at(i);
            if (drawn.contains(id))
                continue;
            drawn.insert(id);
            if (PGps row = Store->TerminalNode(id))
                CurrentMap->ShowVehicle(row, false, true);
        }
        return;
    }
    if (MapRedrawQueue.size() > kMaxQueuedRedraws)
        MapRedrawQueue.clear();
}

void Tfrmmain::ShowPositionOnMap(RGps &row, bool positionChanged)
{
    if (!CurrentMap)
        return;
    const DispatchHooks &hooks = Connection->Hooks();
    if (hooks.isRowHidden && hooks.isRowHidden(row))
        return;
    if (focusedRow && focusedRow() == &row) {
        CurrentMap->ShowVehicle(&row, true, true);
        return;
    }
    bool follow = !row.TerminalId.isEmpty() && TrackedIds.contains(row.TerminalId);
    if (!follow && isRowTicked)
        follow = isRowTicked(row);
    if (follow) {
        CurrentMap->ShowVehicle(&row, false, true);
        return;
    }
    if (ShowOnMap && positionChanged)
        QueueMapUpdate(row.TerminalId);
}

void Tfrmmain::MapEventHandler(quint8 Kind, const QString &Data)
{
    if (Kind <= 9)
        Q_EMIT mapEventRaised(Kind, Data);
}
