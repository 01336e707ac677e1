#include "maps/frmwyditu.h"

#include "common/config.h"
#include "common/globals.h"
#include "common/services.h"
#include "connection/rgps.h"
#include "maps/citylist.h"
#include "maps/ntuwgs.h"
#include "maps/webmapbridge.h"

#include <QAction>
#include <QJsonArray>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>
#include <QtDebug>

#include <cmath>
#include <functional>
#include <memory>
#include <utility>

namespace {

// The page of a web map view: callback addresses are handed to the view and
// cancelled, so the page and its state stay as they are.
class TMapPage : public QWebEnginePage {
public:
    TMapPage(Tfrmwyditu *view)
        : QWebEnginePage(view), view_(view)
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        Q_UNUSED(type);
        Q_UNUSED(isMainFrame);
        if (view_ && view_->HandleNavigation(url.toString()))
            return false;
        return true;
    }

    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message,
                                  int line, const QString &source) override
    {
        if (level == ErrorMessageLevel)
            qWarning().noquote() << "map page:" << source << line << message;
    }

private:
    QPointer<Tfrmwyditu> view_;
};

// The callback schemes need a handler in the profile, or the browser blocks
// the navigation before the page is asked about it. The page cancels every
// callback navigation, so a request that gets here anyway is refused.
class TCallbackSchemeHandler : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob *job) override
    {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
    }
};

void installCallbackSchemes(QWebEngineProfile *profile)
{
    for (const char *name : {"maptoclient", "totrovamund"}) {
        const QByteArray scheme(name);
        if (QWebEngineUrlScheme::schemeByName(scheme).name().isEmpty())
            continue;   // not registered at start-up (some tests): nothing to handle
        if (!profile->urlSchemeHandler(scheme))
            profile->installUrlSchemeHandler(scheme, new TCallbackSchemeHandler(profile));
    }
}

// Calls that wait for a loading page beyond the latest per vehicle and the
// last view and tool call; older ones are dropped.
constexpr qsizetype kMaxLoadingCalls = 500;

// A page call wrapped so that one failing call does not stop the ones after
// it in the same script.
QString guardedCall(const QString &script)
{
    return QStringLiteral("try{") + script + QStringLiteral("}catch(e){console.error(String(e));}\n");
}

// The vehicle markers as one call with a list, which the page applies in order.
QString vehicleBatchCall(const QJsonArray &batch)
{
    return guardedCall(webmap::JsCall(QStringLiteral("addpoiBatch"), {batch}));
}

bool isViewCall(const QString &name)
{
    static const QStringList names{QStringLiteral("zoomIn"), QStringLiteral("zoomOut"), QStringLiteral("setZoom"),
                                   QStringLiteral("setCenter"), QStringLiteral("setCenterZoom"),
                                   QStringLiteral("keepInView")};
    return names.contains(name);
}

bool isToolCall(const QString &name)
{
    static const QStringList names{QStringLiteral("ceju"), QStringLiteral("drawrect"), QStringLiteral("createCircle"),
                                   QStringLiteral("createLine"), QStringLiteral("createPolygon"),
                                   QStringLiteral("createRect")};
    return names.contains(name);
}

double readConfigNumber(const char *key, const char *def)
{
    bool ok = false;
    const double v = ReadConfig(QLatin1String(key), QLatin1String(def)).trimmed().toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0.0;
}

// Place names for the background: name, x, y in map coordinates.
QJsonArray cityNames(const TNtuWGS &wgs)
{
    static QJsonArray cached;
    static bool loaded = false;
    if (loaded)
        return cached;
    loaded = true;
    TCityTree tree;
    LoadCityList(tree);
    for (const TCityNode *n = tree.First(); n; n = tree.Next(n)) {
        if (!n->HasPoint())
            continue;
        bool okx = false, oky = false;
        const double lon = n->X.toDouble(&okx) / 360000.0;
        const double lat = n->Y.toDouble(&oky) / 360000.0;
        if (!okx || !oky)
            continue;
        double x = 0, y = 0;
        wgs.WGSToMap(lon, lat, x, y);
        // Major places (municipalities, the first city of a province) are
        // named at every zoom; the others only when zoomed in.
        const bool major = !n->Parent || !n->Parent->Parent || n->Row == 0;
        cached.append(QJsonArray{n->Name, x, y, major ? 1 : 2});
    }
    return cached;
}

} // namespace

Tfrmwyditu::Tfrmwyditu(QWidget *parent)
    : Tfrmmap(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    bsSkinToolBar2 = new QToolBar(this);
    bsSkinToolBar2->setObjectName(QStringLiteral("bsSkinToolBar2"));
    auto tool = [this](const char *name, const QString &hint, auto fn) {
        QAction *a = bsSkinToolBar2->addAction(hint);
        a->setObjectName(QLatin1String(name));
        a->setToolTip(hint);
        connect(a, &QAction::triggered, this, fn);
        return a;
    };
    tool("bsSkinSpeedButton5", QStringLiteral("放大"), [this] { ZoomIn(); });
    tool("bsSkinSpeedButton6", QStringLiteral("缩小"), [this] { ZoomOut(); });
    tool("bsSkinSpeedButton7", QStringLiteral("移动"), [] {})->setVisible(false);
    tool("bsSkinSpeedButton8", QStringLiteral("全图"), [this] { HomeView(); });
    tool("bsSkinSpeedButton9", QStringLiteral("清除"), [this] { ClearOverlays(); });
    tool("bsSkinSpeedButton10", QStringLiteral("测距"), [this] { MeasureTool(); });
    tool("bsSkinSpeedButton1", QStringLiteral("保存"), [this] { SaveViewSettings(); });
    tool("bsSkinSpeedButton2", QStringLiteral("刷新"), [this] { ReloadMap(); });
    bsSkinToolBar2->setVisible(false);
    layout->addWidget(bsSkinToolBar2);

    mapview = new QWebEngineView(this);
    mapview->setObjectName(QStringLiteral("mapview"));
    auto *page = new TMapPage(this);
    installCallbackSchemes(page->profile());
    mapview->setPage(page);
    layout->addWidget(mapview, 1);
    setFocusProxy(mapview);

    tbpmnMapToolPopupMenu = new QMenu(this);
    tbpmnMapToolPopupMenu->setObjectName(QStringLiteral("tbpmnMapToolPopupMenu"));
    QAction *zin = tbpmnMapToolPopupMenu->addAction(QStringLiteral("放大"));
    zin->setObjectName(QStringLiteral("mapsptbxtm2"));
    connect(zin, &QAction::triggered, this, [this] { ZoomIn(); });
    QAction *zout = tbpmnMapToolPopupMenu->addAction(QStringLiteral("缩小"));
    zout->setObjectName(QStringLiteral("mapsptbxtm3"));
    connect(zout, &QAction::triggered, this, [this] { ZoomOut(); });
    tbpmnMapToolPopupMenu->addAction(QStringLiteral("移动"));
    tbpmnMapToolPopupMenu->addSeparator();
    tbpmnMapToolPopupMenu->addAction(QStringLiteral("全图"));
    tbpmnMapToolPopupMenu->addAction(QStringLiteral("测距"))->setVisible(false);
    tbpmnMapToolPopupMenu->addAction(QStringLiteral("清除"));
    mapview->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(mapview, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        tbpmnMapToolPopupMenu->popup(mapview->mapToGlobal(pos));
    });

    connect(mapview, &QWebEngineView::loadFinished, this, &Tfrmwyditu::pageLoadFinished);
    connect(mapview, &QWebEngineView::titleChanged, this, &Tfrmwyditu::pageTitleChanged);

    LoadPage();
}

Tfrmwyditu::~Tfrmwyditu() = default;

const TNtuWGS &Tfrmwyditu::wgs() const
{
    static const TNtuWGS none{QByteArray()};
    return NtuWGS ? *NtuWGS : none;
}

void Tfrmwyditu::LoadPage()
{
    ViewZoom = readConfigNumber("wymapzoom", "10");
    ViewCenterX = readConfigNumber("mapCenterX", "0");
    ViewCenterY = readConfigNumber("mapCenterY", "0");
    if (ViewCenterX != 0 && ViewCenterY != 0)
        wgs().WGSToMap(ViewCenterX, ViewCenterY, ViewCenterX, ViewCenterY);
    loading_ = true;
    mapview->load(QUrl::fromLocalFile(svc::appDir() + QStringLiteral("res/map/51map.htm")));
}

void Tfrmwyditu::pageLoadFinished(bool ok)
{
    // A cancelled callback navigation also ends in a failed load of the same
    // page; only a real, successful load counts.
    if (!ok)
        return;
    const QUrl loaded = mapview->url();
    const QString url = loaded.toString();
    if (!loaded.isLocalFile() || url.contains(CallbackPrefix) || url.contains(QLatin1String("maptoclient")))
        return;
    PageLoaded = 1;
    loading_ = false;
    // Background first, then whatever waited for the page.
    QString init = webmap::JsCall(QStringLiteral("setCities"), {cityNames(wgs())});
    const QString tiles = ReadConfig(QStringLiteral("maptileurl")).trimmed();
    if (!tiles.isEmpty())
        init += QLatin1Char(';') + webmap::JsCall(QStringLiteral("setTileUrl"), {tiles});
    closeVehicleBatch();
    pending_.prepend(init + QStringLiteral(";\n"));
    pending_ += takeLoadingCalls();
    flushPage();
    QTimer::singleShot(10, this, &Tfrmwyditu::restoreView);
    Q_EMIT mapLoaded();
}

void Tfrmwyditu::restoreView()
{
    if (ViewCenterX > 1.0 && ViewCenterY > 1.0)
        RunPage(webmap::JsCall(QStringLiteral("setCenterZoom"), {ViewZoom, ViewCenterX, ViewCenterY}));
}

void Tfrmwyditu::pageTitleChanged(const QString &title)
{
    if (!title.startsWith(QLatin1String("view:")))
        return;
    const QStringList v = title.mid(5).split(QLatin1Char(','));
    if (v.size() != 3)
        return;
    bool a = false, b = false, c = false;
    const double z = v.at(0).toDouble(&a), x = v.at(1).toDouble(&b), y = v.at(2).toDouble(&c);
    if (a && b && c) {
        pageZoom_ = z;
        pageCenterX_ = x;
        pageCenterY_ = y;
        viewReported_ = true;
    }
}

void Tfrmwyditu::RunPage(const QString &script)
{
    if (script.isEmpty())
        return;
    // Each call on its own, so one failing call does not stop the rest.
    const QString call = guardedCall(script);
    if (loading_) {
        const qsizetype paren = script.indexOf(QLatin1Char('('));
        queueWhileLoading(script.left(paren < 0 ? script.size() : paren).trimmed(), call);
        return;
    }
    closeVehicleBatch();
    pending_ += call;
    queueFlush();
}

// While the page loads nothing reaches it, and it may take long or never
// finish: what waits is kept to what the new page needs.
void Tfrmwyditu::queueWhileLoading(const QString &name, const QString &call)
{
    if (isViewCall(name)) {
        loadingView_ = call;
    } else if (isToolCall(name)) {
        loadingTool_ = call;
    } else if (name == QLatin1String("clearOverlays")) {
        // The new page starts empty; what was queued for it is cleared anyway.
        loadingVehicles_ = QJsonArray();
        loadingVehicleAt_.clear();
        loadingCalls_.clear();
        loadingTool_.clear();
    } else {
        if (loadingCalls_.size() >= kMaxLoadingCalls)
            loadingCalls_.removeFirst();
        loadingCalls_.append(call);
    }
}

// The calls kept while the page loaded, in the order the page needs them:
// shapes and points, the vehicles, then the view and the tool.
QString Tfrmwyditu::takeLoadingCalls()
{
    QString out = std::exchange(loadingCalls_, QStringList()).join(QString());
    if (!loadingVehicles_.isEmpty()) {
        out += vehicleBatchCall(loadingVehicles_);
        loadingVehicles_ = QJsonArray();
        loadingVehicleAt_.clear();
    }
    out += std::exchange(loadingView_, QString());
    out += std::exchange(loadingTool_, QString());
    return out;
}

void Tfrmwyditu::queueFlush()
{
    if (!flushQueued_) {
        flushQueued_ = true;
        QTimer::singleShot(0, this, &Tfrmwyditu::flushPage);
    }
}

// Marker updates that follow one another go to the page as one call with a
// list, which the page applies in order.
void Tfrmwyditu::closeVehicleBatch()
{
    if (vehicleBatch_.isEmpty())
        return;
    const QJsonArray batch = std::exchange(vehicleBatch_, QJsonArray());
    pending_ += vehicleBatchCall(batch);
}

void Tfrmwyditu::KeepVehicleInView(const QString &TerminalId)
{
    RunPage(webmap::JsCall(QStringLiteral("keepInView"), {TerminalId}));
}

void Tfrmwyditu::flushPage()
{
    flushQueued_ = false;
    closeVehicleBatch();
    if (loading_ || pending_.isEmpty())
        return;
    const QString script = std::exchange(pending_, QString());
    mapview->page()->runJavaScript(script);
}

bool Tfrmwyditu::HandleNavigation(const QString &Address)
{
    const webmap::TCallback c = webmap::DecodeCallback(Address, CallbackPrefix, wgs());
    if (c.form == webmap::TCallback::NotCallback)
        return false;
    QPointer<Tfrmwyditu> self(this);
    if (c.hasEvent) {
        const quint8 kind = c.kind;
        const QString data = c.data;
        QMetaObject::invokeMethod(this, [self, kind, data] {
            if (self)
                self->DoMapEvent(kind, data);
        }, Qt::QueuedConnection);
    } else if (c.hasRect) {
        QMetaObject::invokeMethod(this, [self, c] {
            if (self)
                Q_EMIT self->rectSelected(c.x1, c.y1, c.x2, c.y2);
        }, Qt::QueuedConnection);
    }
    return true;
}

// ---- operations ----

void Tfrmwyditu::ZoomOut()
{
    if (PageLoaded)
        RunPage(webmap::JsCall(QStringLiteral("zoomOut"), {}));
}

void Tfrmwyditu::ZoomIn()
{
    if (PageLoaded)
        RunPage(webmap::JsCall(QStringLiteral("zoomIn"), {}));
}

void Tfrmwyditu::MeasureTool()
{
    RunPage(webmap::JsCall(QStringLiteral("ceju"), {}));
}

// The page mirrors its view into its title; the last one seen is returned.
double Tfrmwyditu::GetZoom() { return pageZoom_; }
double Tfrmwyditu::GetCenterX() { return pageCenterX_; }
double Tfrmwyditu::GetCenterY() { return pageCenterY_; }

void Tfrmwyditu::SetZoom(double Zoom)
{
    const double t = std::trunc(Zoom);
    if (!std::isfinite(t))
        return;
    RunPage(webmap::JsCall(QStringLiteral("setZoom"), {qint64(qBound(-1e15, t, 1e15))}));
}

void Tfrmwyditu::SetCenter(double X, double Y)
{
    RunPage(webmap::JsCall(QStringLiteral("setCenter"),
                           {X + ShiftX / 100000.0, Y + ShiftY / 100000.0}));
}

void Tfrmwyditu::AddPoi(const QString &Lon, const QString &Lat, const QString &Title)
{
    bool okx = false, oky = false;
    const double lon = Lon.trimmed().toDouble(&okx), lat = Lat.trimmed().toDouble(&oky);
    if (!okx || !oky)
        return;
    double x = 0, y = 0;
    wgs().WGSToMap(lon, lat, x, y);
    RunPage(webmap::JsCall(QStringLiteral("addpoi"), {x, y, Title}));
}

void Tfrmwyditu::ShowVehicle(PGps Rec, bool Center, bool Replace)
{
    if (!PageLoaded || !Rec)
        return;
    double x = 0, y = 0;
    if (!webmap::MapPositionOf(*Rec, wgs(), x, y))
        return;
    const int sector = webmap::SectorOf(Rec->Speed, webmap::HeadingOf(Rec->Direction));
    const QDateTime gpsTime = webmap::ReadGpsTime(Rec->GpsTime);
    if (!gpsTime.isValid()) {
        qWarning().noquote() << "map: position time does not read:" << Rec->TerminalId << Rec->GpsTime;
        return;
    }
    const int state = webmap::StateOf(Rec->AlarmText, gpsTime, svc::now(), g::OnlineMinutes);
    // Same arguments as addpoiLableisdel.
    const QJsonArray marker{Rec->TerminalId, x, y, webmap::VehicleLabel(*Rec),
                            webmap::IconOf(state, sector), Rec->PlateNo, Replace};
    if (loading_) {
        // Only the latest state of each vehicle waits for the page.
        const auto at = loadingVehicleAt_.constFind(Rec->TerminalId);
        if (at != loadingVehicleAt_.constEnd()) {
            loadingVehicles_[at.value()] = marker;
        } else {
            loadingVehicleAt_.insert(Rec->TerminalId, loadingVehicles_.size());
            loadingVehicles_.append(marker);
        }
    } else {
        vehicleBatch_.append(marker);
        queueFlush();
    }
    if (Center)
        RunPage(webmap::JsCall(QStringLiteral("setCenter"), {x, y}));
}

void Tfrmwyditu::ShowPointMarker(PGps Rec, bool Center, bool Replace)
{
    if (!Rec)
        return;
    double x = 0, y = 0;
    if (!webmap::MapPositionOf(*Rec, wgs(), x, y))
        return;
    RunPage(webmap::JsCall(QStringLiteral("addpoiLableisdel"),
                           {Rec->TerminalId, x, y, webmap::PointLabel(*Rec),
                            QStringLiteral("poi.ico"), QString(), Replace}));
    if (Center)
        RunPage(webmap::JsCall(QStringLiteral("setCenter"), {x, y}));
}

void Tfrmwyditu::AddTrackLine(double X1, double Y1, double X2, double Y2)
{
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    wgs().WGSToMap(X1, Y1, x1, y1);
    wgs().WGSToMap(X2, Y2, x2, y2);
    RunPage(webmap::JsCall(QStringLiteral("addLine"), {x1, y1, x2, y2}));
}

void Tfrmwyditu::DrawTrackPolyline(const QString &Lons, const QString &Lats)
{
    // A long track (a week of positions) is converted a slice per turn of
    // the event loop, so the windows never wait for it; the page still gets
    // one line. Clearing the map meanwhile drops the line.
    struct Job {
        QStringList lons, lats;
        qsizetype next = 0;
        QString xs, ys;
        int generation = 0;
    };
    auto job = std::make_shared<Job>();
    job->lons = Lons.split(QLatin1Char(','));
    job->lats = Lats.split(QLatin1Char(','));
    job->generation = trackLineGeneration_;
    const auto step = std::make_shared<std::function<void()>>();
    // Each pending turn holds the job; the job does not hold itself.
    *step = [this, job, weak = std::weak_ptr<std::function<void()>>(step)] {
        if (job->generation != trackLineGeneration_)
            return;
        constexpr qsizetype Slice = 5000;
        const qsizetype n = std::min(job->lons.size(), job->lats.size());
        const qsizetype end = std::min(n, job->next + Slice);
        for (qsizetype i = job->next; i < end; ++i) {
            bool okx = false, oky = false;
            const double lon = job->lons.at(i).trimmed().toDouble(&okx);
            const double lat = job->lats.at(i).trimmed().toDouble(&oky);
            if (!okx || !oky) {
                job->next = n;   // the line ends at the first empty (or unreadable) value
                break;
            }
            double x = 0, y = 0;
            wgs().WGSToMap(lon, lat, x, y);
            // Six decimals (about 0.1 m) keep the page call short.
            job->xs += QString::number(x, 'f', 6) + QLatin1Char(',');
            job->ys += QString::number(y, 'f', 6) + QLatin1Char(',');
            job->next = i + 1;
        }
        if (job->next < n) {
            QTimer::singleShot(0, this, [next = weak.lock()] { (*next)(); });
            return;
        }
        // The texts hold only digits, '.', '-' and ',', so each is its own
        // JSON string once quoted; a megabyte need not go through the JSON
        // writer.
        RunPage(QStringLiteral("addPLine(\"") + job->xs + QStringLiteral("\",\"") + job->ys + QStringLiteral("\")"));
    };
    (*step)();
}

void Tfrmwyditu::ClearOverlays()
{
    ++trackLineGeneration_;
    RunPage(webmap::JsCall(QStringLiteral("clearOverlays"), {}));
}

void Tfrmwyditu::RectSelectTool()
{
    RunPage(webmap::JsCall(QStringLiteral("drawrect"), {}));
}

void Tfrmwyditu::ReloadMap()
{
    pageZoom_ = pageCenterX_ = pageCenterY_ = 0;
    viewReported_ = false;
    LoadPage();
}

void Tfrmwyditu::ShowToolbar(bool Visible)
{
    bsSkinToolBar2->setVisible(Visible);
}

void Tfrmwyditu::DrawCircle() { RunPage(webmap::JsCall(QStringLiteral("createCircle"), {})); }
void Tfrmwyditu::DrawLine() { RunPage(webmap::JsCall(QStringLiteral("createLine"), {})); }
void Tfrmwyditu::DrawPolygon() { RunPage(webmap::JsCall(QStringLiteral("createPolygon"), {})); }
void Tfrmwyditu::DrawRect() { RunPage(webmap::JsCall(QStringLiteral("createRect"), {})); }

void Tfrmwyditu::ShowArea(int AreaType, const QString &Points, int AreaId)
{
    RunPage(webmap::JsCall(QStringLiteral("addOverlay"),
                           {AreaId, webmap::AreaPointsToMap(Points, wgs()), AreaType}));
}

void Tfrmwyditu::HomeView()
{
    RunPage(webmap::JsCall(QStringLiteral("setCenterZoom"), {12, 112.8516, 37.3702}));
}

void Tfrmwyditu::SaveViewSettings()
{
    // Until the page has told its view there is nothing to save: the stored
    // view stays as it is.
    if (!viewReported_)
        return;
    ViewZoom = GetZoom();
    ViewCenterX = GetCenterX();
    ViewCenterY = GetCenterY();
    double lon = 0, lat = 0;
    wgs().MapToWGS(ViewCenterX, ViewCenterY, lon, lat);
    WriteConfig(QStringLiteral("wymapzoom"), webmap::NumberText(ViewZoom));
    WriteConfig(QStringLiteral("mapCenterX"), webmap::NumberText(lon));
    WriteConfig(QStringLiteral("mapCenterY"), webmap::NumberText(lat));
}
