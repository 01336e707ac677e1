// The main window's map: choosing, caching and docking the map views, the
// queue that redraws moved vehicles, and the map step of a position update.

#include "monitor/frmmain.h"

#include "common/config.h"
#include "common/des.h"
#include "common/globals.h"
#include "common/http.h"
#include "common/querytemplates.h"
#include "connection/dataconnection.h"
#include "connection/rgps.h"
#include "connection/vehiclestore.h"
#include "maps/areas/areadraw.h"
#include "maps/frmmap.h"
#include "maps/frmwyditu.h"
#include "maps/maproute.h"
#include "maps/webmapbridge.h"

#include <QAction>
#include <QBoxLayout>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QMenu>
#include <QToolBar>
#include <QTreeView>
#include <QLayout>
#include <QSet>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>

namespace {

// More waiting redraws than this are dropped (the window was hidden for long).
constexpr int kMaxQueuedRedraws = 1000;
// Longest stretch one redraw turn may take before it yields to the event loop.
constexpr qint64 kRedrawBudgetMs = 12;
// Pause between redraw turns while a backlog is caught up: long enough for
// the other timers and the page's replies to get their turn.
constexpr int kCatchUpPauseMs = 8;
// The view property holding the number of its latest geofence request.
constexpr char kAreasRequest[] = "velmoraAreasRequest";

} // namespace

void Tfrmmain::setupMapView()
{
    connect(tmr1, &QTimer::timeout, this, &Tfrmmain::tmr1Timer);
    mapCatchUp_ = new QTimer(this);
    mapCatchUp_->setSingleShot(true);
    mapCatchUp_->setInterval(kCatchUpPauseMs);
    connect(mapCatchUp_, &QTimer::timeout, this, &Tfrmmain::tmr1Timer);
    Connection->Hooks().showPosition = [this](RGps &row, bool positionChanged) {
        ShowPositionOnMap(row, positionChanged);
    };
    connect(this, &Tfrmmain::mapRectSelected, this, &Tfrmmain::MapSelectionHandler);

    // The map tool bar above the docked map.
    bsSkinToolBar3 = new QToolBar(mappanel);
    bsSkinToolBar3->setObjectName(QStringLiteral("bsSkinToolBar3"));
    bsSkinToolBar3->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bsSkinToolBar3->setIconSize(QSize(16, 16));
    auto tool = [this](const char *name, const QString &caption, auto fn) {
        QAction *a = bsSkinToolBar3->addAction(caption);
        a->setObjectName(QLatin1String(name));
        a->setToolTip(caption);
        connect(a, &QAction::triggered, this, fn);
        return a;
    };
    auto onMap = [this](void (Tfrmmap::*op)()) {
        return [this, op] {
            if (CurrentMap)
                (CurrentMap->*op)();
        };
    };
    tool("bsSkinSpeedButton15", QStringLiteral("放大"), onMap(&Tfrmmap::ZoomIn));
    tool("bsSkinSpeedButton16", QStringLiteral("缩小"), onMap(&Tfrmmap::ZoomOut));
    tool("bsSkinSpeedButton17", QStringLiteral("移动"), onMap(&Tfrmmap::PanTool))->setVisible(false);
    tool("bsSkinSpeedButton18", QStringLiteral("全图"), onMap(&Tfrmmap::ShowAllVehicles));
    tool("bsSkinSpeedButton22", QStringLiteral("清除"), onMap(&Tfrmmap::ClearOverlays));
    tool("bsSkinSpeedButton23", QStringLiteral("测距"), onMap(&Tfrmmap::MeasureTool));
    tool("bsSkinSpeedButton24", QStringLiteral("保存"), [this] { bsSkinSpeedButton24Click(); });
    tool("bsSkinSpeedButton25", QStringLiteral("刷新"), onMap(&Tfrmmap::ReloadMap));
    tool("openmapinf", QStringLiteral("打开"), [this] { openmapinfClick(); })->setVisible(false);
    if (auto *box = qobject_cast<QBoxLayout *>(mappanel->layout()))
        box->insertWidget(0, bsSkinToolBar3);

    // Map menu, tool buttons, options.
    if (mapmenu) {
        for (QAction *a : mapmenu->actions()) {
            if (!a->data().isValid())
                continue;
            connect(a, &QAction::triggered, this, [this, a] { N511Click(a); });
        }
    }
    if (QAction *a = action(QStringLiteral("bsSkinSpeedButton26")))
        connect(a, &QAction::triggered, this, &Tfrmmain::bsSkinSpeedButton26Click);
    if (QAction *a = action(QStringLiteral("bsSkinSpeedButton6")))
        connect(a, &QAction::triggered, this, &Tfrmmain::AdvToolBarButton9Click);
    if (QAction *a = action(QStringLiteral("N64")))
        connect(a, &QAction::triggered, this, &Tfrmmain::N64Click);
    if (QAction *a = action(QStringLiteral("N57")))
        connect(a, &QAction::triggered, this, &Tfrmmain::N57Click);
    connect(capdrawtomap1, &QCheckBox::clicked, this, &Tfrmmain::capdrawtomap1Click);
    // A map window of its own goes with the main window.
    connect(this, &Tfrmmain::closingDown, this, [this] {
        if (MapSeparateWindow)
            freeMapViews();
    });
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
        // A map window of its own has no owner (a taskbar button of its own);
        // the main window frees it on the toggle, on closing and at its end.
        view = CreateMapView(kind, MapSeparateWindow ? nullptr : mappanel);
        if (MapSeparateWindow)
            connect(this, &QObject::destroyed, view, [v = QPointer<Tfrmmap>(view)] { delete v.data(); });
        const TMapKind k = MapKindOf(kind);
        if (k == mkWyditu || k == mkMapAbc) {
            view->ShiftX = MapShiftX;
            view->ShiftY = MapShiftY;
        }
        if (auto *web = qobject_cast<Tfrmwyditu *>(view)) {
            // The geofences go to the view whose page has loaded, shown or not.
            connect(web, &Tfrmwyditu::mapLoaded, this, [this, web] { loadAreasTo(web); });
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
        if (view->parentWidget() != mappanel)
            view->setParent(mappanel, Qt::Widget);
        if (mappanel->layout() && mappanel->layout()->indexOf(view) < 0)
            mappanel->layout()->addWidget(view);
        mappanel->show();
        bsSkinSplitter1->show();
    } else {
        // The lower pages take the whole right side; the map is a window of
        // its own with a taskbar button.
        if (mappanel->layout())
            mappanel->layout()->removeWidget(view);
        if (view->parentWidget())
            view->setParent(nullptr, Qt::Window);
        mappanel->hide();
        view->setWindowState(view->windowState() | Qt::WindowMaximized);
    }

    // A map window of its own carries the view's own tool bar; docked, the
    // main window's map tool bar serves.
    view->ShowToolbar(MapSeparateWindow);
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
        // sends what it is given in one turn of the event loop as one page
        // call. A vehicle whose row is gone is skipped. Drawing stops when
        // the time budget is spent; the rest goes first at the next turn.
        const QStringList ids = std::exchange(MapRedrawQueue, QStringList());
        QSet<QString> seen;
        seen.reserve(ids.size());
        QStringList order;
        order.reserve(ids.size());
        for (const QString &id : ids)
            if (!seen.contains(id)) {
                seen.insert(id);
                order.append(id);
            }
        QElapsedTimer budget;
        budget.start();
        int i = 0;
        for (; i < order.size(); ++i) {
            if ((i & 63) == 63 && budget.elapsed() >= kRedrawBudgetMs)
                break;
            if (PGps row = Store->TerminalNode(order.at(i)))
                CurrentMap->ShowVehicle(row, false, true);
        }
        // The rest goes at the next turn, after a pause: turns that follow
        // one another at once would starve every timer of the window.
        if (i < order.size()) {
            MapRedrawQueue = order.mid(i) + MapRedrawQueue;
            mapCatchUp_->start();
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
    const bool tracked = maproute::IsTracked(TrackedIds, row.TerminalId);
    if (tracked || (isRowTicked && isRowTicked(row))) {
        CurrentMap->ShowVehicle(&row, false, true);
        // The one vehicle followed stays in sight.
        if (tracked && !TrackedIds.startsWith(QLatin1Char(',')))
            if (auto *web = qobject_cast<Tfrmwyditu *>(CurrentMap))
                web->KeepVehicleInView(row.TerminalId);
        return;
    }
    if (ShowOnMap && positionChanged)
        QueueMapUpdate(row.TerminalId);
}

void Tfrmmain::MapEventHandler(quint8 Kind, const QString &Data)
{
    if (Kind > 9)
        return;
    Q_EMIT mapEventRaised(Kind, Data);
    routeMapDrawing(maproute::RouteMapEvent(Kind, Data, DrawPurpose));
}

void Tfrmmain::MapSelectionHandler(double x1, double y1, double x2, double y2)
{
    routeMapDrawing(maproute::RouteSelection(x1, y1, x2, y2, DrawPurpose));
}

void Tfrmmain::routeMapDrawing(const maproute::TRoute &r)
{
    using maproute::TTarget;
    // A window that is not part of this program yet: say so instead of
    // silently dropping what the operator drew.
    auto missing = [this](const QString &what) {
        SetStatusText(QStringLiteral("状态：") + what + QStringLiteral("不可用"));
    };
    switch (r.target) {
    case TTarget::None:
        return;
    case TTarget::PointEditor:
        if (openFrmmappoint)
            openFrmmappoint(r.pointText);
        else
            missing(QStringLiteral("标注编辑"));
        return;
    case TTarget::AreaEditor:
        if (openFrmareaForm)
            openFrmareaForm(r.points, r.areaType, r.newArea);
        else
            missing(QStringLiteral("围栏编辑"));
        return;
    case TTarget::AreaSearch:
        if (openFrmsearch)
            openFrmsearch(r.x1, r.y1, r.x2, r.y2);
        else
            missing(QStringLiteral("区域查车"));
        return;
    case TTarget::AreaAlarm:
        if (openFrmareaalarm)
            openFrmareaalarm(r.x1, r.y1, r.x2, r.y2, r.rectText, r.createIfMissing);
        else
            missing(QStringLiteral("区域报警"));
        return;
    case TTarget::RunLimit:
        if (toFrmsetruncar)
            toFrmsetruncar(r.rectText);
        return;
    }
}

void Tfrmmain::LoadAreasToMap()
{
    loadAreasTo(CurrentMap);
}

void Tfrmmain::loadAreasTo(Tfrmmap *target)
{
    if (!target || g::LoginUser.isEmpty() || g::QueryUrl.isEmpty())
        return;
    const QString url = query::QueryUrlFor(g::QueryUrl, QLatin1String(query::Q022),
                                           {EncryptHex(g::LoginUser), EncryptHex(g::LoginPassword)});
    // The geofences go to the view whose page asked for them, if it still
    // exists. Each view remembers its latest request: a reply overtaken by a
    // newer one for the same view is dropped, whatever other views ask.
    QPointer<Tfrmmap> view(target);
    const int generation = ++areasGeneration_;
    view->setProperty(kAreasRequest, generation);
    HttpGetAsync(url, this, [this, view, generation](QString reply) {
        if (!view || view->property(kAreasRequest).toInt() != generation || reply.isEmpty())
            return;
        areas::DrawAreasReply(
            view, reply, [view, generation] { return view && view->property(kAreasRequest).toInt() == generation; },
            [self = QPointer<Tfrmmain>(this)] {
                if (self)
                    Q_EMIT self->mapAreasLoaded();
            });
    });
}

bool Tfrmmain::DO_GZSig()
{
    if (!CurrentMap || !focusedRow)
        return false;
    RGps *row = focusedRow();
    if (!row)
        return false;
    // The vehicle's next position brings the map along.
    TrackedIds = row->TerminalId;
    return true;
}

void Tfrmmain::DO_GZSels()
{
    QStringList ids;
    if (tickedVehicles)
        for (const RGps *row : tickedVehicles())
            if (row && !row->TerminalId.isEmpty())
                ids.append(row->TerminalId);
    TrackedIds = maproute::TrackedIdsOf(ids);
}

// "跟踪" of the context menu: the row under the menu over the list, the
// ticked vehicles over the tree.
void Tfrmmain::N64Click()
{
    if (popupOverList())
        DO_GZSig();
    else
        DO_GZSels();
}

void Tfrmmain::AdvToolBarButton9Click()
{
    // Success is said only when a vehicle is followed now.
    if (DO_GZSig())
        AddInfoMessage(QStringLiteral("提示"), QStringLiteral("已成功设置监控列表中选中的车辆为跟踪车辆。"));
    else
        AddInfoMessage(QStringLiteral("提示"), QStringLiteral("请在监控列表中选择你要操作的车辆！"));
}

void Tfrmmain::N511Click(QAction *item)
{
    if (!item)
        return;
    item->setChecked(true);
    const int kind = item->data().toInt();
    SwitchMapView(kind);
    WriteConfig(QStringLiteral("maptype"), QString::number(kind));
}

void Tfrmmain::bsSkinSpeedButton24Click()
{
    if (!CurrentMap)
        return;
    // The web view saves in the form it reads back at creation (its own zoom
    // key, the centre in WGS-84), so a restart shows the same place.
    if (auto *web = qobject_cast<Tfrmwyditu *>(CurrentMap)) {
        web->SaveViewSettings();
        return;
    }
    WriteConfig(QStringLiteral("mapZoom"), webmap::NumberText(CurrentMap->GetZoom()));
    WriteConfig(QStringLiteral("mapCenterX"), webmap::NumberText(CurrentMap->GetCenterX()));
    WriteConfig(QStringLiteral("mapCenterY"), webmap::NumberText(CurrentMap->GetCenterY()));
}

void Tfrmmain::freeMapViews()
{
    for (const QPointer<Tfrmmap> &v : std::as_const(MapFormViews)) {
        if (!v)
            continue;
        v->hide();
        if (mappanel->layout())
            mappanel->layout()->removeWidget(v);
        v->deleteLater();
    }
    MapFormViews.clear();
    MapFormCache.clear();
    CurrentMap = nullptr;
}

void Tfrmmain::bsSkinSpeedButton26Click()
{
    MapForHistory = false;
    freeMapViews();
    MapSeparateWindow = !MapSeparateWindow;
    SwitchMapView(MapKind);
}

void Tfrmmain::capdrawtomap1Click()
{
    ShowOnMap = capdrawtomap1->isChecked();
    WriteConfig(QStringLiteral("showtomap"), ShowOnMap ? QStringLiteral("1") : QStringLiteral("0"));
}

void Tfrmmain::N57Click()
{
    if (popupOpenedOn_ != static_cast<QWidget *>(groupcarlist) || !focusedTreeNode)
        return;
    const TGroupNode *node = focusedTreeNode();
    if (!node)
        return;
    auto queue = [this](const TGroupNode *n) {
        if (n->Data.IsGroup || n->Data.TerminalId.isEmpty())
            return;
        if (Store->TerminalNode(n->Data.TerminalId))
            QueueMapUpdate(n->Data.TerminalId);
    };
    if (node->Data.IsGroup) {
        for (const TGroupNode *child : node->Children)
            queue(child);
    } else {
        queue(node);
    }
}

void Tfrmmain::openmapinfClick()
{
    // Only the GIS view opens a map file; the web views have nothing to open.
    if (CurrentMap && MapKindOf(MapKind) == mkMapX)
        QMetaObject::invokeMethod(CurrentMap, "OpenGeosetFile");
}
