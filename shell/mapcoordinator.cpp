// The main window's map coordination (see mapcoordinator.h).

#include "shell/mapcoordinator.h"

#include "shell/frmmain.h"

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
#include "maps/webmapview.h"
#include "maps/maproute.h"
#include "maps/webmapbridge.h"

#include <QAction>
#include <QBoxLayout>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QMenu>
#include <QToolBar>
#include <QTreeView>
#include <QLayout>
#include <QSet>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>

namespace {

// More waiting redraws than this are dropped (the window was hidden for long).
constexpr int kMaxQueuedRedraws = 1000;
// Longest stretch one redraw turn may take before it yields to the event
// loop: enough for every vehicle a tick of a busy fleet moves, so that only a
// backlog (the first drawing of a large fleet) takes more than one turn.
constexpr qint64 kRedrawBudgetMs = 15;
// Pause between redraw turns while a backlog is caught up: long enough for
// the other timers, the map's page calls and the page's replies to get their
// turn, short enough that the first drawing of a large fleet is one go.
constexpr int kCatchUpPauseMs = 2;
// A queue this long is a backlog (the first positions of a large fleet, more
// than the busiest fleet moves between two ticks): its first turn comes at
// once rather than at the next tick.
constexpr qsizetype kBacklogAtOnce = 5000;
// Height of the lower pages under a docked map.
constexpr int LowerPagesHeight = 200;
// The view property holding the number of its latest geofence request.
constexpr char kAreasRequest[] = "velmoraAreasRequest";
// The view property naming the user whose geofences the view shows.
constexpr char kAreasUser[] = "velmoraAreasUser";

} // namespace

TMapCoordinator::TMapCoordinator(Tfrmmain &window) : w_(window) {}

TMapCoordinator::~TMapCoordinator() = default;

void TMapCoordinator::setup()
{
    connect(w_.tmr1, &QTimer::timeout, this, &TMapCoordinator::tmr1Timer);
    mapCatchUp_ = new QTimer(this);
    mapCatchUp_->setSingleShot(true);
    mapCatchUp_->setInterval(kCatchUpPauseMs);
    connect(mapCatchUp_, &QTimer::timeout, this, &TMapCoordinator::tmr1Timer);
    w_.Connection->Hooks().showPosition = [this](RGps &row, bool positionChanged) {
        ShowPositionOnMap(row, positionChanged);
    };
    connect(this, &TMapCoordinator::mapRectSelected, this, &TMapCoordinator::MapSelectionHandler);

    // The map tool bar above the docked map.
    bsSkinToolBar3 = new QToolBar(w_.mappanel);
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
    if (auto *box = qobject_cast<QBoxLayout *>(w_.mappanel->layout()))
        box->insertWidget(0, bsSkinToolBar3);

    // Map menu, tool buttons, options.
    if (w_.mapmenu) {
        for (QAction *a : w_.mapmenu->actions()) {
            if (!a->data().isValid())
                continue;
            connect(a, &QAction::triggered, this, [this, a] { N511Click(a); });
        }
    }
    if (QAction *a = w_.action(QStringLiteral("bsSkinSpeedButton26")))
        connect(a, &QAction::triggered, this, &TMapCoordinator::bsSkinSpeedButton26Click);
    if (QAction *a = w_.action(QStringLiteral("bsSkinSpeedButton6")))
        connect(a, &QAction::triggered, this, &TMapCoordinator::AdvToolBarButton9Click);
    if (QAction *a = w_.action(QStringLiteral("N64")))
        connect(a, &QAction::triggered, this, &TMapCoordinator::N64Click);
    if (QAction *a = w_.action(QStringLiteral("N57")))
        connect(a, &QAction::triggered, this, &TMapCoordinator::N57Click);
    connect(w_.capdrawtomap1, &QCheckBox::clicked, this, &TMapCoordinator::capdrawtomap1Click);
    connect(&w_, &Tfrmmain::switchingUser, this, &TMapCoordinator::ClearUserDrawings);
    connect(&w_, &Tfrmmain::vehicleRemoved, this, &TMapCoordinator::RemoveVehicle);
    // A map window of its own goes with the main window.
    connect(&w_, &Tfrmmain::closingDown, this, [this] {
        if (MapSeparateWindow)
            freeMapViews();
    });
}

void TMapCoordinator::SwitchMapView(int kind)
{
    MapKind = kind;
    MapRedrawQueue.clear();
    w_.tmr1->stop();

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
        view = CreateMapView(kind, MapSeparateWindow ? nullptr : w_.mappanel);
        if (MapSeparateWindow)
            connect(&w_, &Tfrmmain::finishing, view, [v = QPointer<Tfrmmap>(view)] { delete v.data(); });
        const TMapKind k = MapKindOf(kind);
        if (k == mkWyditu || k == mkMapAbc) {
            view->ShiftX = MapShiftX;
            view->ShiftY = MapShiftY;
        }
        if (auto *web = qobject_cast<TWebMapView *>(view)) {
            // The geofences go to the view whose page has loaded, shown or not.
            connect(web, &TWebMapView::mapLoaded, this, [this, web] { loadAreasTo(web); });
            connect(web, &TWebMapView::vehiclesWanted, this, [this, web] {
                if (CurrentMap == web)
                    QueueEveryVehicle();
            });
            // Only the view shown speaks in the status bar.
            connect(web, &TWebMapView::statusText, this, [this, web](const QString &text) {
                if (CurrentMap == web)
                    showMapWord(text);
            });
        }
        connect(view, &Tfrmmap::rectSelected, this, &TMapCoordinator::mapRectSelected);
        MapFormCache.append(key);
        MapFormViews.append(view);
    }
    CurrentMap = view;
    // A view shown again, or one without a page to wait for, gets the fleet
    // as it stands now; a page still loading asks for it when it is there.
    {
        auto *web = qobject_cast<TWebMapView *>(view);
        if (!web || web->PageLoaded)
            QueueEveryVehicle();
    }

    const TMapKind k = MapKindOf(kind);
    QAction *openmapinf = w_.action(QStringLiteral("openmapinf"));
    if (k == mkGaode || k == mkMapAbc) {
        view->ReloadMap();
    } else {
        if (openmapinf)
            openmapinf->setVisible(k == mkMapX);
        w_.tmr1->start();
        // A page kept from before a switch of user shows this user's
        // geofences, not the last one's.
        auto *web = qobject_cast<TWebMapView *>(view);
        if (web && web->PageLoaded && view->property(kAreasUser).toString() != g::LoginUser)
            loadAreasTo(web);
    }

    if (!MapSeparateWindow) {
        if (view->parentWidget() != w_.mappanel)
            view->setParent(w_.mappanel, Qt::Widget);
        if (w_.mappanel->layout() && w_.mappanel->layout()->indexOf(view) < 0)
            w_.mappanel->layout()->addWidget(view);
        w_.mappanel->show();
        w_.bsSkinSplitter1->show();
        // The lower pages return to 200 pixels on each switch and keep them
        // when the window is resized; the map takes the rest.
        QSplitter *split = w_.bsSkinSplitter1;
        split->setStretchFactor(0, 1);
        split->setStretchFactor(1, 0);
        split->setSizes({qMax(split->height() - LowerPagesHeight, 1), LowerPagesHeight});
    } else {
        // The lower pages take the whole right side; the map is a window of
        // its own with a taskbar button.
        if (w_.mappanel->layout())
            w_.mappanel->layout()->removeWidget(view);
        if (view->parentWidget())
            view->setParent(nullptr, Qt::Window);
        w_.mappanel->hide();
        view->setWindowState(view->windowState() | Qt::WindowMaximized);
        // Closed from its title bar it comes back to the main window
        // (eventFilter).
        view->installEventFilter(this);
    }

    // The main window's map tool bar serves the view, docked or in a window
    // of its own; the view's own tool bar stays hidden.
    view->ShowToolbar(false);
    view->SetMapEvent([this](quint8 Kind, const QString &Data) { MapEventHandler(Kind, Data); });
    // A view whose page ended while it was hidden loads it again as it is
    // shown; the status bar says what the view shown has to say, and no
    // longer what the last one had.
    view->show();
    auto *web = qobject_cast<TWebMapView *>(view);
    showMapWord(web ? web->StatusWord() : QString());
}

void TMapCoordinator::showMapWord(const QString &text)
{
    QStatusBar *bar = w_.statusBar();
    if (!text.isEmpty())
        bar->showMessage(text);
    else if (!mapWord_.isEmpty() && bar->currentMessage() == mapWord_)
        bar->clearMessage();
    mapWord_ = text;
}

void TMapCoordinator::QueueMapUpdate(const QString &Id)
{
    if (Id.isEmpty())
        return;
    MapRedrawQueue.append(Id);
    if (!w_.tmr1->isActive())
        w_.tmr1->start();
    if (MapRedrawQueue.size() == kBacklogAtOnce && mapCatchUp_ && !mapCatchUp_->isActive())
        mapCatchUp_->start();
}

void TMapCoordinator::QueueEveryVehicle()
{
    const DispatchHooks &hooks = w_.Connection->Hooks();
    const PGps focused = w_.focusedRow ? w_.focusedRow() : nullptr;
    for (int i = 0; i < w_.Store->RowCount(); ++i) {
        const PGps row = w_.Store->Row(i);
        if (!row || (hooks.isRowHidden && hooks.isRowHidden(*row)))
            continue;
        if (ShowOnMap || row == focused || maproute::IsTracked(TrackedIds, row->TerminalId)
            || (w_.isRowTicked && w_.isRowTicked(*row)))
            QueueMapUpdate(row->TerminalId);
    }
}

void TMapCoordinator::tmr1Timer()
{
    if (MapRedrawQueue.isEmpty())
        return;
    if (w_.isVisible() && CurrentMap) {
        // Every waiting vehicle is drawn once, at its current row; the view
        // sends what it is given in one turn of the event loop as one page
        // call. A vehicle whose row is gone is skipped. Drawing stops when
        // the time budget is spent; the rest goes first at the next turn.
        QStringList ids = std::exchange(MapRedrawQueue, QStringList());
        QElapsedTimer budget;
        budget.start();
        QSet<QString> seen;
        qsizetype i = 0;
        for (; i < ids.size(); ++i) {
            if ((i & 63) == 63 && budget.elapsed() >= kRedrawBudgetMs)
                break;
            const QString &id = ids.at(i);
            if (seen.contains(id))
                continue;
            seen.insert(id);
            if (PGps row = w_.Store->TerminalNode(id))
                CurrentMap->ShowVehicle(row, false, true);
        }
        // The rest goes at the next turn, after a pause: turns that follow
        // one another at once would starve every timer of the window.
        if (i < ids.size()) {
            ids.remove(0, i);
            ids += MapRedrawQueue;
            MapRedrawQueue = std::move(ids);
            mapCatchUp_->start();
        }
        return;
    }
    if (MapRedrawQueue.size() > kMaxQueuedRedraws)
        MapRedrawQueue.clear();
}

void TMapCoordinator::ShowPositionOnMap(RGps &row, bool positionChanged)
{
    if (!CurrentMap)
        return;
    const DispatchHooks &hooks = w_.Connection->Hooks();
    if (hooks.isRowHidden && hooks.isRowHidden(row))
        return;
    if (w_.focusedRow && w_.focusedRow() == &row) {
        CurrentMap->ShowVehicle(&row, true, true);
        return;
    }
    const bool tracked = maproute::IsTracked(TrackedIds, row.TerminalId);
    if (tracked || (w_.isRowTicked && w_.isRowTicked(row))) {
        CurrentMap->ShowVehicle(&row, false, true);
        // The one vehicle followed stays in sight.
        if (tracked && !TrackedIds.startsWith(QLatin1Char(',')))
            if (auto *web = qobject_cast<TWebMapView *>(CurrentMap))
                web->KeepVehicleInView(row.TerminalId);
        return;
    }
    if (ShowOnMap && positionChanged)
        QueueMapUpdate(row.TerminalId);
}

void TMapCoordinator::MapEventHandler(quint8 Kind, const QString &Data)
{
    if (Kind > 9)
        return;
    Q_EMIT mapEventRaised(Kind, Data);
    routeMapDrawing(maproute::RouteMapEvent(Kind, Data, DrawPurpose));
}

void TMapCoordinator::MapSelectionHandler(double x1, double y1, double x2, double y2)
{
    // The MapX view raises no events: its rectangle tool is never a
    // geofence, so it opens the area search unless the drawing is for the
    // area-alarm or run-limit dialog.
    if (CurrentMap && CurrentMap->inherits("Tfrmmapx")) {
        routeMapDrawing(maproute::RouteToolRectangle(x1, y1, x2, y2, DrawPurpose));
        return;
    }
    const maproute::TRoute r = maproute::RouteSelection(x1, y1, x2, y2, DrawPurpose);
    // A rectangle dragged while no search or dialog waits for one (after
    // login, or after a geofence command): nothing is done with it, and the
    // operator is told so instead of seeing nothing happen.
    if (r.target == maproute::TTarget::None)
        w_.SetStatusText(QStringLiteral("状态：所画矩形未用于查车，请先点击“区域查车”再拖出矩形"));
    routeMapDrawing(r);
}

void TMapCoordinator::routeMapDrawing(const maproute::TRoute &r)
{
    using maproute::TTarget;
    // A window that is not part of this program yet: say so instead of
    // silently dropping what the operator drew.
    auto missing = [this](const QString &what) {
        w_.SetStatusText(QStringLiteral("状态：") + what + QStringLiteral("不可用"));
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

void TMapCoordinator::LoadAreasToMap()
{
    loadAreasTo(CurrentMap);
}

void TMapCoordinator::loadAreasTo(Tfrmmap *target, bool replace)
{
    loadAreasTo(QList<Tfrmmap *>{target}, replace);
}

void TMapCoordinator::loadAreasTo(const QList<Tfrmmap *> &targets, bool replace)
{
    if (g::LoginUser.isEmpty() || g::QueryUrl.isEmpty())
        return;
    // The geofences go to the views that asked for them, while they exist.
    // Each view remembers its latest request: a reply overtaken by a newer
    // one for the same view is dropped, whatever other views ask.
    QList<QPair<QPointer<Tfrmmap>, int>> asked;
    for (Tfrmmap *view : targets) {
        if (!view)
            continue;
        const int generation = ++areasGeneration_;
        view->setProperty(kAreasRequest, generation);
        view->setProperty(kAreasUser, g::LoginUser);
        asked.append({view, generation});
    }
    if (asked.isEmpty())
        return;
    const QString url = query::QueryUrlFor(g::QueryUrl, QLatin1String(query::Q022),
                                           {EncryptHex(g::LoginUser), EncryptHex(g::LoginPassword)});
    // One request serves every view asked. An empty list clears what the
    // views showed; a failed request leaves them as they were: after a change
    // of the stored geofences the operator is told that the map is behind.
    HttpGetResultAsync(url, this, [this, asked, replace](const HttpResult &result) {
        if (!result.ok) {
            if (replace)
                w_.AddInfoMessage(QStringLiteral("提示"),
                                  QStringLiteral("读取围栏列表失败，地图上的围栏未更新：") + result.error);
            return;
        }
        const QString reply = result.body;
        for (const auto &a : asked) {
            const QPointer<Tfrmmap> view = a.first;
            const int generation = a.second;
            auto stillWanted = [view, generation] {
                return view && view->property(kAreasRequest).toInt() == generation;
            };
            if (!stillWanted())
                continue;
            if (replace)
                view->ClearAreas();
            areas::DrawAreasReply(view, reply, stillWanted, [self = QPointer<TMapCoordinator>(this)] {
                if (self)
                    Q_EMIT self->mapAreasLoaded();
            });
        }
    });
}

void TMapCoordinator::ClearUserDrawings()
{
    MapRedrawQueue.clear();
    if (mapCatchUp_)
        mapCatchUp_->stop();
    TrackedIds.clear();
    for (const QPointer<Tfrmmap> &v : std::as_const(MapFormViews)) {
        if (!v)
            continue;
        // A geofence reply still on its way is dropped with the rest.
        v->setProperty(kAreasRequest, ++areasGeneration_);
        v->setProperty(kAreasUser, QVariant());
        v->ClearOverlays();
    }
}

void TMapCoordinator::RedrawStoredAreas()
{
    QList<Tfrmmap *> views;
    for (const QPointer<Tfrmmap> &v : std::as_const(MapFormViews))
        views.append(v.data());
    if (!views.contains(CurrentMap))
        views.append(CurrentMap);
    QList<Tfrmmap *> showing;
    for (Tfrmmap *v : std::as_const(views))
        if (v && !g::LoginUser.isEmpty() && v->property(kAreasUser).toString() == g::LoginUser)
            showing.append(v);
    loadAreasTo(showing, true);
}

void TMapCoordinator::RemoveVehicle(const QString &terminalId)
{
    if (terminalId.isEmpty())
        return;
    MapRedrawQueue.removeAll(terminalId);
    if (maproute::IsTracked(TrackedIds, terminalId)) {
        if (TrackedIds.startsWith(QLatin1Char(',')))
            TrackedIds.replace(QLatin1Char(',') + terminalId + QLatin1Char(','), QStringLiteral(","));
        else
            TrackedIds.clear();
    }
    for (const QPointer<Tfrmmap> &v : std::as_const(MapFormViews))
        if (v)
            v->RemoveVehicle(terminalId);
}

bool TMapCoordinator::DO_GZSig()
{
    if (!CurrentMap || !w_.focusedRow)
        return false;
    RGps *row = w_.focusedRow();
    if (!row)
        return false;
    // The vehicle's next position brings the map along.
    TrackedIds = row->TerminalId;
    return true;
}

void TMapCoordinator::DO_GZSels()
{
    QStringList ids;
    if (w_.tickedVehicles)
        for (const RGps *row : w_.tickedVehicles())
            if (row && !row->TerminalId.isEmpty())
                ids.append(row->TerminalId);
    TrackedIds = maproute::TrackedIdsOf(ids);
}

// "跟踪" of the context menu: the row under the menu over the list, the
// ticked vehicles over the tree.
void TMapCoordinator::N64Click()
{
    if (w_.PopupSource() == Tfrmmain::TPopupSource::List)
        DO_GZSig();
    else
        DO_GZSels();
}

void TMapCoordinator::AdvToolBarButton9Click()
{
    // Success is said only when a vehicle is followed now.
    if (DO_GZSig())
        w_.AddInfoMessage(QStringLiteral("提示"), QStringLiteral("已成功设置监控列表中选中的车辆为跟踪车辆。"));
    else
        w_.AddInfoMessage(QStringLiteral("提示"), QStringLiteral("请在监控列表中选择你要操作的车辆！"));
}

void TMapCoordinator::N511Click(QAction *item)
{
    if (!item)
        return;
    item->setChecked(true);
    const int kind = item->data().toInt();
    SwitchMapView(kind);
    w_.WriteConfig(QStringLiteral("maptype"), QString::number(kind));
}

void TMapCoordinator::bsSkinSpeedButton24Click()
{
    if (!CurrentMap)
        return;
    // Each view saves in the form it reads back at creation (its own zoom
    // key, the centre in WGS-84), so a restart shows the same place.
    CurrentMap->SaveViewSettings();
}

void TMapCoordinator::freeMapViews()
{
    for (const QPointer<Tfrmmap> &v : std::as_const(MapFormViews)) {
        if (!v)
            continue;
        v->hide();
        if (w_.mappanel->layout())
            w_.mappanel->layout()->removeWidget(v);
        v->deleteLater();
    }
    MapFormViews.clear();
    MapFormCache.clear();
    CurrentMap = nullptr;
    showMapWord(QString());
}

bool TMapCoordinator::eventFilter(QObject *watched, QEvent *event)
{
    // The map window of its own closed by the operator: the map goes back
    // into the main window, as "一机双屏" takes it back, rather than
    // leaving no map anywhere. The switch frees the view, so it comes once
    // its close is over.
    if (event->type() == QEvent::Close && MapSeparateWindow && watched == CurrentMap) {
        event->ignore();
        QTimer::singleShot(0, this, [this, view = QPointer<Tfrmmap>(CurrentMap)] {
            if (MapSeparateWindow && view && view == CurrentMap)
                bsSkinSpeedButton26Click();
        });
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void TMapCoordinator::bsSkinSpeedButton26Click()
{
    MapForHistory = false;
    freeMapViews();
    MapSeparateWindow = !MapSeparateWindow;
    SwitchMapView(MapKind);
}

void TMapCoordinator::capdrawtomap1Click()
{
    ShowOnMap = w_.capdrawtomap1->isChecked();
    w_.WriteConfig(QStringLiteral("showtomap"), ShowOnMap ? QStringLiteral("1") : QStringLiteral("0"));
}

void TMapCoordinator::N57Click()
{
    if (w_.PopupSource() != Tfrmmain::TPopupSource::Tree || !w_.focusedTreeNode)
        return;
    const TGroupNode *node = w_.focusedTreeNode();
    if (!node)
        return;
    auto queue = [this](const TGroupNode *n) {
        if (n->Data.IsGroup || n->Data.TerminalId.isEmpty())
            return;
        if (w_.Store->TerminalNode(n->Data.TerminalId))
            QueueMapUpdate(n->Data.TerminalId);
    };
    if (node->Data.IsGroup) {
        for (const TGroupNode *child : node->Children)
            queue(child);
    } else {
        queue(node);
    }
}

void TMapCoordinator::openmapinfClick()
{
    // Only the GIS view opens a map file; the web views have nothing to open.
    if (CurrentMap && MapKindOf(MapKind) == mkMapX)
        QMetaObject::invokeMethod(CurrentMap, "OpenGeosetFile");
}
