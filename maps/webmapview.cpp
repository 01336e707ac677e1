#include "maps/webmapview.h"

#include "common/config.h"
#include "common/services.h"
#include "maps/citylist.h"
#include "maps/maproute.h"
#include "maps/ntuwgs.h"

#include <QAction>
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

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// The page of a web map view: callback addresses are handed to the view and
// cancelled, so the page and its state stay as they are. Any other
// navigation of the main frame replaces the page.
class TMapPage : public QWebEnginePage {
public:
    TMapPage(TWebMapView *view)
        : QWebEnginePage(view), view_(view)
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        Q_UNUSED(type);
        if (!view_)
            return true;
        if (view_->HandleNavigation(url.toString()))
            return false;
        if (isMainFrame)
            view_->PageLeaving();
        return true;
    }

    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message,
                                  int line, const QString &source) override
    {
        if (level == ErrorMessageLevel)
            qWarning().noquote() << "map page:" << source << line << message;
    }

private:
    QPointer<TWebMapView> view_;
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

// Calls that wait for a loading page beyond the latest per vehicle, the
// view calls and the last tool call (and view calls beyond the latest of
// each kind); older ones are dropped.
constexpr qsizetype kMaxLoadingCalls = 500;

// A page call wrapped so that one failing call does not stop the ones after
// it in the same script.
QString guardedCall(const QString &script)
{
    return QStringLiteral("try{") + script + QStringLiteral("}catch(e){console.error(String(e));}\n");
}

// Markers per page call: a large burst goes as a few lists of this many.
constexpr qsizetype kMarkersPerCall = 2000;
// Script text handed to the page at a time; the rest waits for the next
// script. A page that went through its last script quickly takes more, as
// much as it goes through in about kScriptAnswerMs, up to kScriptMost; one
// that works long on it gets kScriptLeast. Only the page's own time in the
// script counts, as the script itself measures it: the time a script waits
// for the page to paint a frame, or its answer for the client, says nothing
// of what the page can take.
constexpr qsizetype kScriptLeast = 400000;
constexpr qsizetype kScriptMost = 2000000;
constexpr double kScriptAnswerMs = 250;
// A script the page went through in less than this tells only that the page
// is quick; a longer one tells how quick.
constexpr double kMeasurableMs = 10;
// A script that holds the page longer than its drawing interval makes it fall
// behind, however short the script: below that a short script's time is
// mostly the cost of any script, and does not grow with the next one's size.
constexpr double kScriptHoldsPageMs = 100;
// A page that keeps up (went through its last script faster than the least
// size needs, or in less than kScriptHoldsPageMs) gets the next script while
// it runs one, so it never waits for
// the answer's round trip; a page that falls behind gets one at a time.
constexpr int kScriptsAhead = 2;
// Beyond that a page that keeps up takes more scripts of a large burst (at
// least kScriptLeast waiting, or the rest of a burst whose scripts it holds)
// while it works, up to this much script text in all (8,000,000 characters):
// it goes through them one after the other and draws once for all of them,
// while the answers, which come only once the page has also painted, are
// still on their way. Neither holds while a vehicle waits whose earlier
// marker is in a script the page has not answered: the page is not keeping
// up with the reports, and a script handed ahead would only carry markers
// that the next report makes needless.
constexpr qsizetype kBurstAhead = 4 * kScriptMost;
static_assert(kBurstAhead == 8000000);
// What a script starts and ends with: its value is the page's own time in it.
const QLatin1String kScriptClockStart("window.mapScriptStart=performance.now();\n");
const QLatin1String kScriptClockEnd("performance.now()-window.mapScriptStart;");
// A page whose renderer goes again within this time of being loaded again
// after a crash is not loaded again by itself.
constexpr qint64 kCrashesApartMs = 60000;
// Entries dropped in place (folded away) before the waiting list is packed.
constexpr qsizetype kGoneBeforePacking = 256;

// The vehicle markers (JSON argument lists) as calls with a list each, which
// the page applies in order.
void appendVehicleBatchCalls(QStringList &out, const QStringList &batch)
{
    for (qsizetype from = 0; from < batch.size(); from += kMarkersPerCall) {
        const qsizetype to = std::min(from + kMarkersPerCall, batch.size());
        qsizetype size = 64;
        for (qsizetype i = from; i < to; ++i)
            size += batch.at(i).size() + 1;
        QString call;
        call.reserve(size);
        call += QLatin1String("try{addpoiBatch([");
        for (qsizetype i = from; i < to; ++i) {
            if (i > from)
                call += QLatin1Char(',');
            call += batch.at(i);
        }
        call += QLatin1String("])}catch(e){console.error(String(e));}\n");
        out.append(call);
    }
}

bool isViewCall(const QString &name)
{
    static const QStringList names{QStringLiteral("zoomIn"), QStringLiteral("zoomOut"), QStringLiteral("setZoom"),
                                   QStringLiteral("setCenter"), QStringLiteral("setCenterZoom"),
                                   QStringLiteral("keepInView"), QStringLiteral("followTo")};
    return names.contains(name);
}

// Calls that set the view, or the vehicle looked at, outright: a later one
// with the same key makes an earlier one still waiting needless, as long as
// only calls of the view and vehicle markers lie between them. A vehicle
// kept in sight is kept per vehicle; a zoom by one step is never folded.
QString viewFoldKey(const QString &name, const QString &call)
{
    static const QStringList outright{QStringLiteral("setZoom"), QStringLiteral("setCenter"),
                                      QStringLiteral("setCenterZoom"), QStringLiteral("followTo"),
                                      QStringLiteral("focusVehicle")};
    if (outright.contains(name))
        return name;
    if (name == QLatin1String("keepInView"))
        return call;
    return {};
}

// The name of the page function a call starts with.
QString callName(const QString &script)
{
    const qsizetype paren = script.indexOf(QLatin1Char('('));
    return script.left(paren < 0 ? script.size() : paren).trimmed();
}

bool isToolCall(const QString &name)
{
    static const QStringList names{
        QStringLiteral("ceju"), QStringLiteral("drawrect"), QStringLiteral("createCircle"),
        QStringLiteral("createLine"), QStringLiteral("createPolygon"), QStringLiteral("createRect"),
        QStringLiteral("addPointEvent"), QStringLiteral("drawLineTool"), QStringLiteral("drawRectangleTool"),
        QStringLiteral("drawCircleTool"), QStringLiteral("drawPolygonTool"), QStringLiteral("Ruler")};
    return names.contains(name);
}

// Place names for the background: name, x, y in map coordinates, whether
// named at every zoom (1) or only closer (2), and the place's depth in the list.
QJsonArray cityNames(const TNtuWGS &wgs, bool convert)
{
    static QJsonArray cached[2];
    static bool loaded[2] = {false, false};
    const int at = convert ? 1 : 0;
    if (loaded[at])
        return cached[at];
    loaded[at] = true;
    TCityTree tree;
    LoadCityList(tree);
    for (const TCityNode *n = tree.First(); n; n = tree.Next(n)) {
        double lon = 0, lat = 0;
        if (!n->HasPoint() || !n->IsNamedOnMaps() || !n->Degrees(lon, lat))
            continue;
        double x = lon, y = lat;
        if (convert)
            wgs.WGSToMap(lon, lat, x, y);
        int level = 0;
        for (const TCityNode *p = n->Parent; p; p = p->Parent)
            ++level;
        cached[at].append(QJsonArray{n->Name, x, y, n->IsNamedAtEveryZoom() ? 1 : 2, level});
    }
    return cached[at];
}

} // namespace

double ReadConfigNumber(const char *key, const char *def)
{
    bool ok = false;
    const double v = ReadConfig(QLatin1String(key), QLatin1String(def)).trimmed().toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0.0;
}

TWebMapView::TWebMapView(const QString &pagePath, QWidget *parent)
    : Tfrmmap(parent), pagePath_(pagePath)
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

    connect(mapview, &QWebEngineView::loadFinished, this, &TWebMapView::pageLoadFinished);
    connect(mapview, &QWebEngineView::titleChanged, this, &TWebMapView::pageTitleChanged);
    connect(page, &QWebEnginePage::renderProcessTerminated, this, &TWebMapView::renderProcessGone);
}

TWebMapView::~TWebMapView() = default;

const TNtuWGS &TWebMapView::wgs() const
{
    static const TNtuWGS none{QByteArray()};
    return NtuWGS ? *NtuWGS : none;
}

QString TWebMapView::CrashWord()
{
    return QStringLiteral("地图页面反复意外终止，请点“刷新”重新加载地图");
}

void TWebMapView::LoadPage(bool readSettings)
{
    // A load asked for (刷新, a switch of engine) gives the page its
    // automatic reload after a crash again, and answers the word that asked
    // for it.
    if (!reloadingAfterCrash_)
        crashReloadedAt_.invalidate();
    pageGone_ = false;
    if (std::exchange(crashReported_, false))
        Q_EMIT statusText(QString());
    // A page loaded again comes back where the operator left the last one,
    // not at the saved view; until it has told its view there is nothing
    // to save.
    if (viewReported_) {
        keptView_ = true;
        keptZoom_ = pageZoom_;
        keptCenterX_ = pageCenterX_;
        keptCenterY_ = pageCenterY_;
    }
    pageZoom_ = pageCenterX_ = pageCenterY_ = 0;
    viewReported_ = false;
    if (readSettings)
        ReadViewSettings();
    loading_ = true;
    forgetRunningScript();
    mapview->load(QUrl::fromLocalFile(svc::appDir() + pagePath_));
}

bool TWebMapView::isOwnPage(const QUrl &url) const
{
    return url.isLocalFile()
        && QUrl::fromLocalFile(svc::appDir() + pagePath_).toLocalFile() == url.toLocalFile();
}

// The page's renderer has gone (a crash, killed): the map is blank and
// nothing sent reaches it. The page is loaded again as 刷新 does: it shows
// what the view keeps of the last one, where the operator left it, and the
// owner draws the vehicles and geofences again; what is sent meanwhile
// waits for it. A page that goes again soon after such a reload is left for
// the operator, with a word for the status bar, until 刷新 or until the
// view is shown again.
void TWebMapView::renderProcessGone(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode)
{
    qWarning().noquote() << "map page: the page's renderer ended, status" << int(status) << "code" << exitCode;
    loading_ = true;
    pageGone_ = true;
    forgetRunningScript();
    if (crashReloadedAt_.isValid() && crashReloadedAt_.elapsed() < kCrashesApartMs) {
        crashReported_ = true;
        Q_EMIT statusText(CrashWord());
        return;
    }
    QPointer<TWebMapView> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self || !self->pageGone_)
            return;   // loaded again meanwhile (shown, 刷新)
        self->reloadingAfterCrash_ = true;
        self->ReloadMap();
        self->reloadingAfterCrash_ = false;
        self->crashReloadedAt_.start();
    });
}

void TWebMapView::showEvent(QShowEvent *event)
{
    Tfrmmap::showEvent(event);
    // A page that ended while the view was hidden comes back as it is shown.
    if (pageGone_)
        ReloadMap();
}

void TWebMapView::PageLeaving()
{
    loading_ = true;
    forgetRunningScript();
}

void TWebMapView::pageLoadFinished(bool ok)
{
    // A cancelled callback navigation also ends in a failed load of the same
    // page; only a real, successful load of the view's own page counts.
    if (!ok || !isOwnPage(mapview->url()))
        return;
    PageLoaded = 1;
    loading_ = false;
    if (std::exchange(crashReported_, false))
        Q_EMIT statusText(QString());
    // A script handed to the document before this one ends with it.
    forgetRunningScript();
    // Background first, then whatever waited for the page.
    QString init = webmap::JsCall(QStringLiteral("setCities"), {cityNames(wgs(), mapCoordinates_)});
    const QString tiles = ReadConfig(QStringLiteral("maptileurl")).trimmed();
    if (!tiles.isEmpty())
        init += QLatin1Char(';') + webmap::JsCall(QStringLiteral("setTileUrl"), {tiles});
    const QList<TWaiting> before = std::exchange(waiting_, {});
    firstSeq_ += before.size();
    gone_ = 0;
    freshWaiting_ = 0;
    waitingChars_ = 0;
    waitingVehicleAt_.clear();
    waitingViewAt_.clear();
    waitCall(QString(), init + QStringLiteral(";\n"));
    // What the last page showed, then what has not reached a page yet.
    for (const TLasting &l : std::as_const(lasting_)) {
        if (l.vehicle)
            waitVehicle(QString(), l.text, true);
        else
            waitCall(l.name, l.text, true);
    }
    for (const TWaiting &w : before) {
        if (w.lasting)
            continue;
        if (w.kind == TWaiting::Vehicle)
            waitVehicle(w.key, w.text);
        else if (w.kind == TWaiting::Call)
            waitCall(w.key, w.text);
    }
    // The operator's view comes back, unless another was asked for meanwhile.
    const bool viewAsked = !loadingView_.isEmpty();
    if (keptView_ && !viewAsked) {
        ViewZoom = keptZoom_;
        ViewCenterX = keptCenterX_;
        ViewCenterY = keptCenterY_;
    }
    for (const QString &call : takeLoadingCalls())
        waitCall(QString(), call);
    flushPage();
    // So does the saved one: a view asked for while the page loaded is the
    // one it shows.
    if (!viewAsked)
        PageReady();
    Q_EMIT vehiclesWanted();
    if (loadsAreas_)
        Q_EMIT mapLoaded();
}

void TWebMapView::pageTitleChanged(const QString &title)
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

void TWebMapView::RunPage(const QString &script)
{
    if (script.isEmpty())
        return;
    // Each call on its own, so one failing call does not stop the rest.
    const QString call = guardedCall(script);
    const QString name = callName(script);
    if (name == QLatin1String("clearOverlays")) {
        lasting_.clear();
        lastingAt_.clear();
    }
    if (isViewCall(name))
        ++viewCalls_;
    if (loading_) {
        queueWhileLoading(name, call);
        return;
    }
    waitCall(name, call);
    queueFlush();
}

void TWebMapView::RunLasting(const QString &key, const QString &script)
{
    if (script.isEmpty())
        return;
    const QString call = guardedCall(script);
    const QString name = callName(script);
    keepLasting(TLasting{false, name, key, call});
    if (loading_)
        return;   // the new page gets it with the rest that is kept
    waitCall(name, call, true);
    queueFlush();
}

void TWebMapView::ForgetLasting(const QString &key)
{
    if (const auto at = lastingAt_.constFind(key); at != lastingAt_.constEnd())
        forgetLastingAt(at.value());
}

void TWebMapView::keepLasting(TLasting entry)
{
    if (!entry.key.isEmpty())
        ForgetLasting(entry.key);
    const qint64 seq = ++lastingSeq_;
    if (!entry.key.isEmpty())
        lastingAt_.insert(entry.key, seq);
    lasting_.insert(seq, std::move(entry));
}

void TWebMapView::forgetLastingAt(qint64 seq)
{
    const auto it = lasting_.find(seq);
    if (it == lasting_.end())
        return;
    if (!it->key.isEmpty())
        lastingAt_.remove(it->key);
    lasting_.erase(it);
}

qint64 TWebMapView::ClockNow()
{
    if (!clockRead_.isValid() || clockRead_.elapsed() > 50) {
        clockNow_ = webmap::ClockSeconds(svc::now());
        clockRead_.start();
    }
    return clockNow_;
}

void TWebMapView::QueueVehicle(const QString &key, const QString &args, const QString &trailOf)
{
    if (key.isEmpty() && !trailOf.isEmpty()) {
        keepLasting(TLasting{true, trailOf, QString(), args});
        if (loading_)
            return;   // the new page gets it with the rest that is kept
        waitVehicle(QString(), args, true);
        queueFlush();
        return;
    }
    if (loading_ && key.isEmpty()) {
        loadingVehicles_.append(args);   // a trail: every point waits
        return;
    }
    if (loading_) {
        // Only the latest state of each vehicle waits for the page.
        const auto at = loadingVehicleAt_.constFind(key);
        if (at != loadingVehicleAt_.constEnd()) {
            loadingVehicles_[at.value()] = args;
        } else {
            loadingVehicleAt_.insert(key, loadingVehicles_.size());
            loadingVehicles_.append(args);
        }
        return;
    }
    waitVehicle(key, args);
    queueFlush();
}

void TWebMapView::ShowAreasOnPage(const QList<maproute::TAreaRow> &Rows)
{
    if (Rows.isEmpty())
        return;
    QJsonArray list;
    for (const maproute::TAreaRow &a : Rows)
        list.append(QJsonArray{a.areaId, mapCoordinates_ ? webmap::AreaPointsToMap(a.points, wgs()) : a.points,
                               a.areaType});
    RunPage(webmap::JsCall(QStringLiteral("addOverlays"), {list}));
}

void TWebMapView::FocusVehicle(const QString &TerminalId)
{
    RunPage(webmap::JsCall(QStringLiteral("focusVehicle"), {TerminalId}));
}

// While the page loads nothing reaches it, and it may take long or never
// finish: what waits is kept to what the new page needs.
void TWebMapView::queueWhileLoading(const QString &name, const QString &call)
{
    if (isViewCall(name)) {
        // A zoom and a centre asked for one after the other both count;
        // each kind keeps its latest, a zoom by one step every one.
        const QString fold = viewFoldKey(name, call);
        if (!fold.isEmpty())
            loadingView_.removeIf([&fold](const auto &v) { return v.first == fold; });
        if (loadingView_.size() >= kMaxLoadingCalls)
            loadingView_.removeFirst();
        loadingView_.append({fold, call});
    } else if (isToolCall(name)) {
        loadingTool_ = call;
    } else if (name == QLatin1String("clearOverlays")) {
        // The new page starts empty; what was queued for it is cleared anyway.
        loadingVehicles_.clear();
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
QStringList TWebMapView::takeLoadingCalls()
{
    QStringList out = std::exchange(loadingCalls_, QStringList());
    appendVehicleBatchCalls(out, std::exchange(loadingVehicles_, QStringList()));
    loadingVehicleAt_.clear();
    for (const auto &v : std::as_const(loadingView_))
        out.append(v.second);
    loadingView_.clear();
    if (!loadingTool_.isEmpty())
        out.append(std::exchange(loadingTool_, QString()));
    return out;
}

void TWebMapView::queueFlush()
{
    if (!flushQueued_) {
        flushQueued_ = true;
        QTimer::singleShot(0, this, &TWebMapView::flushPage);
    }
}

void TWebMapView::KeepVehicleInView(const QString &TerminalId)
{
    RunPage(webmap::JsCall(QStringLiteral("keepInView"), {TerminalId}));
}

void TWebMapView::waitCall(const QString &name, const QString &call, bool lasting)
{
    // Markers after a clearing call are drawn anew: they do not fold into
    // the ones it clears.
    if (name.startsWith(QLatin1String("clear"), Qt::CaseInsensitive))
        waitingVehicleAt_.clear();
    const QString fold = viewFoldKey(name, call);
    if (!isViewCall(name) && fold.isEmpty()) {
        waitingViewAt_.clear();
    } else if (!fold.isEmpty()) {
        const auto at = waitingViewAt_.find(fold);
        if (at != waitingViewAt_.end()) {
            const qint64 earlier = at.value();
            waitingViewAt_.erase(at);
            dropWaiting(earlier);
        }
    }
    appendWaiting(TWaiting::Call, name, call, lasting);
    if (!fold.isEmpty())
        waitingViewAt_.insert(fold, firstSeq_ + waiting_.size() - 1);
}

void TWebMapView::waitVehicle(const QString &key, const QString &args, bool lasting)
{
    if (!key.isEmpty()) {
        // The latest state of a vehicle takes the place of the one waiting.
        const auto at = waitingVehicleAt_.constFind(key);
        if (at != waitingVehicleAt_.constEnd()) {
            QString &text = waiting_[at.value() - firstSeq_].text;
            waitingChars_ += args.size() - text.size();
            text = args;
            return;
        }
    }
    appendWaiting(TWaiting::Vehicle, key, args, lasting);
    if (!key.isEmpty()) {
        waitingVehicleAt_.insert(key, firstSeq_ + waiting_.size() - 1);
        const auto handed = handedIn_.constFind(key);
        if (handed == handedIn_.constEnd()) {
            waiting_.last().fresh = true;
            ++freshWaiting_;
        } else if (handed.value() > scriptsHanded_ - quint64(scriptsRunning_)) {
            // Its earlier marker is still in a script the page has not
            // answered: the page has fallen behind the reports.
            lapped_ = true;
        }
    }
}

void TWebMapView::appendWaiting(TWaiting::Kind kind, const QString &key, const QString &text, bool lasting)
{
    TWaiting w;
    w.kind = kind;
    w.lasting = lasting;
    w.key = key;
    w.text = text;
    waiting_.append(std::move(w));
    waitingChars_ += text.size();
}

void TWebMapView::dropWaiting(qint64 seq)
{
    TWaiting &w = waiting_[seq - firstSeq_];
    waitingChars_ -= w.text.size();
    if (w.fresh)
        --freshWaiting_;
    w = TWaiting{};
    w.kind = TWaiting::Gone;
    if (++gone_ >= kGoneBeforePacking && gone_ * 2 > waiting_.size())
        compactWaiting();
}

// Packs the waiting list, leaving out what was folded away.
void TWebMapView::compactWaiting()
{
    QList<TWaiting> kept;
    kept.reserve(waiting_.size() - gone_);
    QList<qint64> newSeq(waiting_.size(), -1);
    for (qsizetype i = 0; i < waiting_.size(); ++i) {
        if (waiting_.at(i).kind == TWaiting::Gone)
            continue;
        newSeq[i] = firstSeq_ + kept.size();
        kept.append(std::move(waiting_[i]));
    }
    for (QHash<QString, qint64> *index : {&waitingVehicleAt_, &waitingViewAt_})
        for (auto it = index->begin(); it != index->end(); ++it)
            it.value() = newSeq.at(it.value() - firstSeq_);
    waiting_ = std::move(kept);
    gone_ = 0;
}

TWebMapView::TWaitingWork TWebMapView::WaitingWork() const
{
    TWaitingWork work;
    for (const TWaiting &w : waiting_) {
        if (w.kind == TWaiting::Call)
            ++work.calls;
        else if (w.kind == TWaiting::Vehicle)
            ++work.vehicles;
    }
    work.chars = waitingChars_;
    work.calls += loadingCalls_.size() + loadingView_.size() + (loadingTool_.isEmpty() ? 0 : 1);
    work.vehicles += loadingVehicles_.size();
    for (const QStringList *list : {&loadingCalls_, &loadingVehicles_})
        for (const QString &t : *list)
            work.chars += t.size();
    for (const auto &v : loadingView_)
        work.chars += v.second.size();
    work.chars += loadingTool_.size();
    work.running = scriptsRunning_ > 0;
    for (const TRunningScript &r : running_)
        work.markersHanded += r.markers;
    return work;
}

void TWebMapView::forgetRunningScript()
{
    ++scriptGeneration_;
    scriptsRunning_ = 0;
    running_.clear();
    handedIn_.clear();
    lapped_ = false;
    scriptBudget_ = kScriptLeast;
    // A page is taken to keep up until it shows otherwise; its first script
    // (code run for the first time, icons decoded) shows nothing of its pace.
    pageKeepsUp_ = true;
    pageWarm_ = false;
    paceKnown_ = false;
}

void TWebMapView::scriptDone(quint64 generation, double pageMs)
{
    if (generation != scriptGeneration_)
        return;   // a script of a page that has gone since
    scriptsRunning_ = std::max(0, scriptsRunning_ - 1);
    if (scriptsRunning_ == 0)
        lapped_ = false;
    if (!running_.isEmpty()) {
        const double chars = double(running_.takeFirst().chars);
        if (!std::isfinite(pageMs) || pageMs < 0) {
            // No time came back (the page is not the view's own): nothing learnt.
        } else if (!std::exchange(pageWarm_, true)) {
            // The page's first script: nothing learnt.
        } else if (pageMs < kMeasurableMs) {
            scriptBudget_ = std::clamp<qsizetype>(
                std::max(scriptBudget_, qsizetype(chars * kScriptAnswerMs / kMeasurableMs)), kScriptLeast, kScriptMost);
            pageKeepsUp_ = paceKnown_ = true;
        } else {
            const double takes = chars * kScriptAnswerMs / pageMs;
            scriptBudget_ = qsizetype(std::clamp(takes, double(kScriptLeast), double(kScriptMost)));
            pageKeepsUp_ = takes > double(kScriptLeast) || pageMs < kScriptHoldsPageMs;
            paceKnown_ = true;
        }
    }
    if (!waiting_.isEmpty())
        queueFlush();
}

// One script at a time for a page that falls behind, or that the reports
// have lapped: the next goes when the page has finished the ones it holds.
// A page known to keep up has the next ready, and any page not known to
// fall behind takes more of a large burst.
bool TWebMapView::mayHandScript() const
{
    if (scriptsRunning_ == 0)
        return true;
    if (!pageKeepsUp_ || (lapped_ && freshWaiting_ == 0))
        return false;
    if (paceKnown_ && scriptsRunning_ < kScriptsAhead)
        return true;
    qsizetype ahead = 0;
    for (const TRunningScript &r : std::as_const(running_))
        ahead += r.chars;
    const bool burst = waitingChars_ >= kScriptLeast || ahead >= kScriptLeast;
    return burst && ahead + std::min(waitingChars_, scriptBudget_) <= kBurstAhead;
}

void TWebMapView::flushPage()
{
    flushQueued_ = false;
    if (loading_ || !mayHandScript())
        return;
    clockRead_.invalidate();
    if (waiting_.isEmpty())
        return;
    // The calls in order, markers that follow one another as lists of at
    // most kMarkersPerCall, up to a size; the rest goes with the next script.
    QString script = kScriptClockStart;
    qsizetype n = 0, size = 0, inList = 0, markers = 0;
    const quint64 serial = scriptsHanded_ + 1;
    auto endList = [&] {
        if (inList > 0)
            script += QLatin1String("])}catch(e){console.error(String(e));}\n");
        inList = 0;
    };
    script.reserve(std::min(waitingChars_ + waitingChars_ / 8 + 128, scriptBudget_ + scriptBudget_ / 8));
    for (; n < waiting_.size(); ++n) {
        const TWaiting &w = waiting_.at(n);
        if (size > 0 && size + w.text.size() > scriptBudget_)
            break;
        size += w.text.size();
        if (w.kind == TWaiting::Vehicle) {
            if (inList == kMarkersPerCall)
                endList();
            script += inList == 0 ? QLatin1String("try{addpoiBatch([") : QLatin1String(",");
            script += w.text;
            ++inList;
            ++markers;
            if (!w.key.isEmpty())
                handedIn_.insert(w.key, serial);
            if (w.fresh)
                --freshWaiting_;
        } else if (w.kind == TWaiting::Call) {
            endList();
            script += w.text;
        }
    }
    endList();
    // What was taken leaves the list and its indexes.
    if (n == waiting_.size()) {
        waitingVehicleAt_.clear();
        gone_ = 0;
        waitingChars_ = 0;
    } else {
        for (qsizetype i = 0; i < n; ++i) {
            const TWaiting &w = waiting_.at(i);
            if (w.kind == TWaiting::Gone) {
                --gone_;
            } else if (w.kind == TWaiting::Vehicle && !w.key.isEmpty()) {
                const auto at = waitingVehicleAt_.constFind(w.key);
                if (at != waitingVehicleAt_.constEnd() && at.value() == firstSeq_ + i)
                    waitingVehicleAt_.erase(at);
            }
            waitingChars_ -= w.text.size();
        }
    }
    waiting_.remove(0, n);
    firstSeq_ += n;
    for (auto it = waitingViewAt_.begin(); it != waitingViewAt_.end();)
        it = it.value() < firstSeq_ ? waitingViewAt_.erase(it) : std::next(it);
    if (script.size() == kScriptClockStart.size()) {
        if (!waiting_.isEmpty())
            queueFlush();
        return;
    }
    script += kScriptClockEnd;
    scriptsHanded_ = serial;
    ++scriptsRunning_;
    running_.append(TRunningScript{size, markers});
    // What did not fit goes at the next turn if the page may have it now.
    if (!waiting_.isEmpty() && mayHandScript())
        queueFlush();
    QPointer<TWebMapView> self(this);
    const quint64 generation = scriptGeneration_;
    // A page freed with the view answers its scripts while the view's own
    // members are already gone: `alive` has expired by then.
    std::weak_ptr<const bool> alive = alive_;
    mapview->page()->runJavaScript(script, [self, alive, generation](const QVariant &value) {
        bool ok = false;
        const double pageMs = value.toDouble(&ok);
        if (self && !alive.expired())
            self->scriptDone(generation, ok ? pageMs : -1.0);
    });
}

bool TWebMapView::HandleNavigation(const QString &Address)
{
    const webmap::TCallback c = DecodeNavigation(Address);
    if (c.form == webmap::TCallback::NotCallback)
        return false;
    QPointer<TWebMapView> self(this);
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

// ---- operations every web engine has alike ----

void TWebMapView::ZoomOut()
{
    if (PageLoaded)
        RunPage(webmap::JsCall(QStringLiteral("zoomOut"), {}));
}

void TWebMapView::ZoomIn()
{
    if (PageLoaded)
        RunPage(webmap::JsCall(QStringLiteral("zoomIn"), {}));
}

void TWebMapView::MeasureTool()
{
    RunPage(webmap::JsCall(QStringLiteral("ceju"), {}));
}

// The page mirrors its view into its title; the last one seen is returned.
double TWebMapView::GetZoom() { return pageZoom_; }
double TWebMapView::GetCenterX() { return pageCenterX_; }
double TWebMapView::GetCenterY() { return pageCenterY_; }

void TWebMapView::SetZoom(double Zoom)
{
    const double t = std::trunc(Zoom);
    if (!std::isfinite(t))
        return;
    RunPage(webmap::JsCall(QStringLiteral("setZoom"), {qint64(qBound(-1e15, t, 1e15))}));
}

void TWebMapView::ClearOverlays()
{
    RunPage(webmap::JsCall(QStringLiteral("clearOverlays"), {}));
}

void TWebMapView::ClearAreas()
{
    RunPage(webmap::JsCall(QStringLiteral("clearAreas"), {}));
}

void TWebMapView::RemoveVehicle(const QString &TerminalId)
{
    if (TerminalId.isEmpty())
        return;
    // Its trail and the point marker under its id go from what a new page shows.
    ForgetLasting(QStringLiteral("marker:") + TerminalId);
    for (auto it = lasting_.begin(); it != lasting_.end();)
        it = it->vehicle && it->name == TerminalId ? lasting_.erase(it) : std::next(it);
    // A marker still waiting for the page would bring the vehicle back.
    if (const auto at = loadingVehicleAt_.constFind(TerminalId); at != loadingVehicleAt_.constEnd()) {
        const qsizetype i = at.value();
        loadingVehicleAt_.erase(at);
        loadingVehicles_.removeAt(i);
        for (qsizetype &j : loadingVehicleAt_)
            if (j > i)
                --j;
    }
    // Nor may a marker sent after the removal take the place of one sent
    // before it: the one before goes, and the next starts anew.
    if (const auto at = waitingVehicleAt_.constFind(TerminalId); at != waitingVehicleAt_.constEnd()) {
        const qint64 seq = at.value();
        waitingVehicleAt_.erase(at);
        dropWaiting(seq);
    }
    RunPage(webmap::JsCall(QStringLiteral("removeVehicle"), {TerminalId}));
}

void TWebMapView::ReloadMap()
{
    LoadPage();
}

void TWebMapView::ShowToolbar(bool Visible)
{
    bsSkinToolBar2->setVisible(Visible);
}

void TWebMapView::HomeView()
{
    RunPage(webmap::JsCall(QStringLiteral("setCenterZoom"), {12, 112.8516, 37.3702}));
}

void TWebMapView::SaveViewSettings()
{
}

void TWebMapView::ReadShiftedViewSettings()
{
    ViewZoom = ReadConfigNumber("wymapzoom", "10");
    ViewCenterX = ReadConfigNumber("mapCenterX", "0");
    ViewCenterY = ReadConfigNumber("mapCenterY", "0");
    if (ViewCenterX != 0 && ViewCenterY != 0)
        wgs().WGSToMap(ViewCenterX, ViewCenterY, ViewCenterX, ViewCenterY);
}

void TWebMapView::RestoreShiftedViewSoon()
{
    // A view asked for in the meantime (the event loop may be held up well
    // beyond the 10 ms), or a page loading again, takes its place.
    const quint64 asked = viewCalls_;
    QTimer::singleShot(10, this, [this, asked] {
        if (loading_ || viewCalls_ != asked)
            return;
        if (ViewCenterX > 1.0 && ViewCenterY > 1.0)
            RunPage(webmap::JsCall(QStringLiteral("setCenterZoom"), {ViewZoom, ViewCenterX, ViewCenterY}));
    });
}

void TWebMapView::SaveShiftedViewSettings()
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
