#pragma once
// The base of the web map views (51 map, Baidu, AMap, MapABC): the engine's
// local page in a browser control, its tool bar and context menu, and the
// bridge both ways. Owned by whoever made the view (the main window's view
// cache, a history window); event loop's thread only.
//
// Page calls are collected and run as one script at the next turn of the
// event loop, so a burst of vehicle updates costs one page call; marker
// updates that follow one another go as one list. One script at a time runs
// in the page: the next is handed over when the page has finished the last,
// and what waits meanwhile is folded so that it does not grow with time when
// the page falls behind (a vehicle's latest marker replaces its earlier one,
// a moved view replaces the view asked for just before; every other call
// keeps its place). A very large burst (the first drawing of a big fleet)
// goes as a few large lists, each script as large as the page went through
// quickly the last time, by the page's own time in it (the time a script
// waits for a frame to be painted does not count): a page that keeps up takes
// the burst in a few scripts, several waiting in it while it works so that
// one frame is painted for many of them; one that falls behind gets small
// ones, one at a time. So does a page that has not answered the script with
// a vehicle's marker by the time the vehicle reports again: what it would be
// handed ahead is made needless by the next report, so whatever its pace the
// page is handed the latest marker of each vehicle, not one per report. What the page shows beyond the vehicles and the
// geofences (labels, tracks, trails, point markers) is kept, and a page loaded
// again (刷新, after a crash) shows it again where the operator left the view.
// Calls made while the page
// is (re)loading, or while the browser shows anything but the view's own page
// (a followed link, a dropped file), wait for the view's page, boiled down to
// what a new page needs: the latest marker of each vehicle, the view asked
// for (the latest zoom, centre...), the last tool call, and a bounded number
// of the others in order. A view asked for so takes the place of the saved
// one, as does one asked for as soon as the page has loaded.
//
// The page reports drawings by navigating to a made-up address; the view
// cancels that navigation (the page keeps its state) and hands the decoded
// report to its owner by a queued call. Each engine says how its reports
// decode, which page it shows and how it restores its saved view.

#include "maps/frmmap.h"
#include "maps/webmapbridge.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMap>
#include <QJsonArray>
#include <QString>
#include <QStringList>
#include <QWebEnginePage>

#include <memory>
#include <utility>

class QMenu;
class QToolBar;
class QWebEngineView;
class TNtuWGS;

class TWebMapView : public Tfrmmap {
    Q_OBJECT

public:
    ~TWebMapView() override;

    void ZoomOut() override;
    void ZoomIn() override;
    void MeasureTool() override;
    double GetZoom() override;
    void SetZoom(double Zoom) override;
    double GetCenterX() override;
    double GetCenterY() override;
    void ClearOverlays() override;
    void RemoveVehicle(const QString &TerminalId) override;
    void ClearAreas() override;
    void ReloadMap() override;
    void ShowToolbar(bool Visible) override;

    // Handles a navigation of the page: true when it was a callback (to be
    // cancelled). Events go to the owner by a queued call.
    bool HandleNavigation(const QString &Address);
    // A navigation the page did not ask to be cancelled is about to replace
    // the view's page: page calls wait until the view's page is back.
    void PageLeaving();

    // The home view ("全图") and the save button ("保存").
    virtual void HomeView();
    void SaveViewSettings() override;

    // Queues one page call (from webmap::JsCall).
    void RunPage(const QString &script);
    // Queues a page call whose result stays on the map (a label, a track, a
    // point marker) and keeps it, so that a page loaded again (刷新, after a
    // crash) shows it again. A call with a key takes the place of the one
    // kept under that key; calls without one are kept side by side. "清除"
    // drops all of them.
    void RunLasting(const QString &key, const QString &script);
    // What was kept under the key has gone from the map.
    void ForgetLasting(const QString &key);
    // The word for the status bar the view stands by (empty: none).
    QString StatusWord() const { return crashReported_ ? CrashWord() : QString(); }
    static QString CrashWord();
    // Pans the map just enough to bring the vehicle's marker into sight.
    void KeepVehicleInView(const QString &TerminalId);

    // The page file under the program folder ("res/map/...").
    QString PagePath() const { return pagePath_; }

    // What waits for the page: page calls and vehicle markers not yet handed
    // over, the size of their script text, whether a script handed over is
    // still running in the page, and the vehicle markers in the scripts
    // handed over that the page has not answered yet.
    struct TWaitingWork {
        qsizetype calls = 0;
        qsizetype vehicles = 0;
        qsizetype chars = 0;
        bool running = false;
        qsizetype markersHanded = 0;
    };
    TWaitingWork WaitingWork() const;

    QWebEngineView *mapview = nullptr;
    QToolBar *bsSkinToolBar2 = nullptr;
    QMenu *tbpmnMapToolPopupMenu = nullptr;
    quint8 PageLoaded = 0;   // 1 once a page has finished loading; never reset

Q_SIGNALS:
    // The page has loaded, on engines that show the stored geofences: the
    // owner draws them.
    void mapLoaded();
    // The page has loaded, on every engine: vehicles sent before it were
    // not drawn, so the owner sends them again.
    void vehiclesWanted();
    // A word for the status bar about the page: it keeps failing and waits
    // for 刷新 (empty: a page has loaded since, nothing to say any more).
    void statusText(const QString &text);

protected:
    TWebMapView(const QString &pagePath, QWidget *parent);

    // Reads the saved view into ViewZoom, ViewCenterX, ViewCenterY (each
    // engine its own keys and conversion). Called before every page load
    // that reads the configuration.
    virtual void ReadViewSettings() = 0;
    // The view's page has loaded: restore the saved view. Not called when a
    // view was asked for while the page loaded.
    virtual void PageReady() = 0;
    // Decodes a navigation address of the page.
    virtual webmap::TCallback DecodeNavigation(const QString &Address) = 0;

    // Navigates to the view's page; with readSettings the saved view is read
    // again first.
    void LoadPage(bool readSettings = true);
    // One vehicle marker: the argument list of the page's marker function
    // (webmap::TJsonArgs text), which addpoiBatch applies in order. While the
    // page loads only the latest marker per key waits (every one when the
    // key is empty). A marker without a key is a point of the trail of
    // `trailOf`: it stays on the map, and a page loaded again draws it again.
    void QueueVehicle(const QString &key, const QString &args, const QString &trailOf = QString());
    // The time now as webmap::ClockSeconds, read once per turn of the event
    // loop for all the markers of that turn.
    qint64 ClockNow();
    // Stored geofences as one page call (addOverlays, each entry the
    // arguments of addOverlay), their points in map coordinates when the
    // page takes those.
    void ShowAreasOnPage(const QList<maproute::TAreaRow> &Rows);
    // The vehicle the operator looks at keeps its caption.
    void FocusVehicle(const QString &TerminalId);
    // Whether the page has told its view since it was loaded.
    bool ViewReported() const { return viewReported_; }

    const TNtuWGS &wgs() const;
    void SetPagePath(const QString &pagePath) { pagePath_ = pagePath; }
    // The saved view of the engines that take shifted map coordinates:
    // "wymapzoom" and the centre, stored in WGS-84 and converted here.
    void ReadShiftedViewSettings();
    void SaveShiftedViewSettings();
    // Restores the saved view with setCenterZoom, 10 ms after the page
    // loaded, unless the view was moved by a call meanwhile.
    void RestoreShiftedViewSoon();
    void showEvent(QShowEvent *event) override;
    bool loadsAreas_ = true;       // mapLoaded is raised after a page load
    bool mapCoordinates_ = true;   // the page takes shifted map coordinates, not WGS-84

private:
    void pageLoadFinished(bool ok);
    void pageTitleChanged(const QString &title);
    void renderProcessGone(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode);
    // One page call or vehicle marker waiting for the page.
    struct TWaiting {
        enum Kind : quint8 { Call, Vehicle, Gone };
        Kind kind = Call;
        bool lasting = false;   // kept in lasting_ as well: a new page gets it from there
        bool fresh = false;     // a vehicle's marker, none of which the page has been handed since it loaded
        QString key;    // the call's function name, or the marker's terminal id (empty: a trail point)
        QString text;   // the guarded call, or the marker's argument list
    };
    // A call or trail point kept for a page loaded again.
    struct TLasting {
        bool vehicle = false;   // a trail point (text: its marker's argument list)
        QString name;           // the call's function name, or the trail's terminal id
        QString key;            // what it is kept under (empty: none)
        QString text;
    };

    void flushPage();
    bool mayHandScript() const;
    void scriptDone(quint64 generation, double pageMs);
    void forgetRunningScript();
    void waitCall(const QString &name, const QString &call, bool lasting = false);
    void waitVehicle(const QString &key, const QString &args, bool lasting = false);
    void appendWaiting(TWaiting::Kind kind, const QString &key, const QString &text, bool lasting = false);
    void keepLasting(TLasting entry);
    void forgetLastingAt(qint64 seq);
    void dropWaiting(qint64 seq);
    void compactWaiting();
    void queueFlush();
    void queueWhileLoading(const QString &name, const QString &call);
    QStringList takeLoadingCalls();
    bool isOwnPage(const QUrl &url) const;

    QString pagePath_;
    // Calls and markers not yet handed to the page, in order; waiting_[i]
    // has the sequence number firstSeq_ + i.
    QList<TWaiting> waiting_;
    qint64 firstSeq_ = 0;
    qsizetype gone_ = 0;            // entries of waiting_ dropped in place
    qsizetype waitingChars_ = 0;
    QHash<QString, qint64> waitingVehicleAt_;   // terminal id -> its waiting marker
    // Calls that move the view, since the last call of another kind: fold
    // key -> the waiting call.
    QHash<QString, qint64> waitingViewAt_;
    bool flushQueued_ = false;
    int scriptsRunning_ = 0;        // scripts handed over that have not finished yet
    quint64 scriptsHanded_ = 0;     // scripts ever handed over; the last one's serial
    quint64 scriptGeneration_ = 0;  // counts page loads; an older script's end is ignored
    qsizetype scriptBudget_ = 400000;   // script text for the next script, by how fast the page went through the last
    bool pageKeepsUp_ = true;           // the page went through its last script quickly: the next may wait in it
    bool pageWarm_ = false;             // the page has run a script since it loaded
    bool paceKnown_ = false;            // and one more, which told how fast it goes
    // The scripts running, oldest first: their script text and how many
    // vehicle markers they carry.
    struct TRunningScript {
        qsizetype chars = 0;
        qsizetype markers = 0;
    };
    QList<TRunningScript> running_;
    // Terminal id -> the serial of the last script that carried its marker,
    // since the page loaded.
    QHash<QString, quint64> handedIn_;
    // A vehicle waits whose earlier marker is in a script the page has not
    // answered: until the page has answered them all it gets no further
    // script, unless one for vehicles it has not been handed yet waits.
    bool lapped_ = false;
    qsizetype freshWaiting_ = 0;   // entries of waiting_ that are fresh
    // Lives as long as the members above; see flushPage.
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
    bool loading_ = true;
    QStringList loadingVehicles_;
    QHash<QString, qsizetype> loadingVehicleAt_;
    QStringList loadingCalls_;
    QList<std::pair<QString, QString>> loadingView_;   // the view calls: fold key (empty: none), call
    QString loadingTool_;
    quint64 viewCalls_ = 0;   // calls that move the view, ever asked for
    // What the page shows beyond the vehicles and the stored geofences, in
    // the order it was asked for: sequence number -> entry; and the entries
    // kept under a key.
    QMap<qint64, TLasting> lasting_;
    QHash<QString, qint64> lastingAt_;
    qint64 lastingSeq_ = 0;
    double pageZoom_ = 0, pageCenterX_ = 0, pageCenterY_ = 0;
    bool viewReported_ = false;
    // The operator's view when the page was last loaded again, restored on
    // the new page in place of the saved one.
    bool keptView_ = false;
    double keptZoom_ = 0, keptCenterX_ = 0, keptCenterY_ = 0;
    bool pageGone_ = false;             // the renderer ended and no page has been asked for since
    QElapsedTimer crashReloadedAt_;     // valid since the page was loaded again after a crash
    bool reloadingAfterCrash_ = false;
    bool crashReported_ = false;        // the status bar was told the page keeps failing
    qint64 clockNow_ = 0;
    QElapsedTimer clockRead_;   // when clockNow_ was read; invalid after each page call
};

// Reads a number setting; text that is not a number gives 0.
double ReadConfigNumber(const char *key, const char *def);
