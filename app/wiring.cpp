/*
 * Connects the main window to each group of windows it opens: pictures and the duty check, maps
 * with track and area tools, video, history queries, statistics and record editors. Most of what
 * the groups ask of the main window goes through host structs of callbacks that hold a QPointer to
 * it, so once the window is gone they do nothing or return a default (null, 0, empty text or
 * list). The area tools hand back their editor openers, which are stored on the map coordinator.
 * Tree data reaches the records host through a depth-first walk of the store's top-level nodes.
 */
#include "app/wiring.h"

#include "connection/dataconnection.h"
#include "connection/rgps.h"
#include "connection/vehiclestore.h"
#include "maps/areas/areatools.h"
#include "maps/citylist.h"
#include "maps/citypanel.h"
#include "maps/frmmap.h"
#include "maps/track/trackhooks.h"
#include "monitor/pictures/frmcheckstation.h"
#include "monitor/pictures/picturehooks.h"
#include "monitor/pictures/picturelist.h"
#include "records/editors/recordflow.h"
#include "records/editors/recordshooks.h"
#include "records/queries/queryframe.h"
#include "records/queries/querywindows.h"
#include "records/stats/statswindows.h"
#include "shell/frmmain.h"
#include "shell/mapcoordinator.h"
#include "video/videohooks.h"
#include "widgets/windowopeners.h"

#include <QCheckBox>
#include <QPointer>
#include <QSignalBlocker>

namespace {

// Pre-order: f sees a node before any of its children, and the level grows by one per step down,
// so a node two below a top node gets 2.
void walk(const TGroupNode *node, int level, const std::function<void(const TGroupNode *, int)> &f)
{
    f(node, level);
    for (const TGroupNode *c : node->Children)
        walk(c, level + 1, f);
}

// Every node of the company tree, parents before children, with its level.
void walkTree(const QPointer<Tfrmmain> &m, const std::function<void(const TGroupNode *, int)> &f)
{
    // With no window or no store, f is never called and the callers' lists stay empty.
    if (!m || !m->Store)
        return;
    for (const TGroupNode *top : m->Store->TopLevelNodes())
        walk(top, 0, f);
}

// The area tools' host: the opener table's services, and what only the
// area tools ask of the main window.
TAreaHost areaHost(Tfrmmain &w)
{
    // The lambdas outlive this call, so each one checks the guarded pointer before touching the
    // window.
    QPointer<Tfrmmain> main(&w);
    // The vehicle list, the line sender, the info messages and the status text come from the
    // opener table's host, not from the main window itself.
    const TWindowOpeners::Host &services = w.Windows->host();
    TAreaHost h;
    h.mainWindow = &w;
    // Null when the main window is gone; drawPurpose likewise falls back to 0.
    h.currentMap = [main]() -> Tfrmmap * { return main ? main->Map->CurrentMap : nullptr; };
    h.drawPurpose = [main] { return main ? main->Map->DrawPurpose : 0; };
    h.setDrawPurpose = [main](int p) {
        if (main)
            main->Map->DrawPurpose = p;
    };
    h.vehicles = services.vehicles;
    h.sendCmd = services.sendLine;
    // False once the window is gone, so no command is allowed to run.
    h.mayRun = [main](const QString &word) { return main && main->MayRunCommand(word); };
    h.addInfoMessage = services.addInfoMessage;
    h.setStatusText = services.setStatusText;
    h.sendAreaAlarm = [main](int no, const QString &mode, double x1, double y1, double x2, double y2, int secs,
                             const QString &speed) {
        if (main)
            main->SendAreaAlarmCommand(no, mode, x1, y1, x2, y2, secs, speed);
    };
    h.sendRunLimit = [main](const QString &a, const QString &r1, const QString &s, const QString &e,
                            const QString &r2) {
        if (main)
            main->SendRunLimitCommand(a, r1, s, e, r2);
    };
    h.bindAreas = [main](const QString &ids, bool remove) {
        if (main)
            main->BindAreasToVehicles(ids, remove);
    };
    h.clearAreas = [main] {
        if (main)
            main->ClearVehicleAreas();
    };
    h.storedAreasChanged = [main] {
        if (main)
            main->Map->RedrawStoredAreas();
    };
    return h;
}

records::RecordsHost recordsHost(Tfrmmain &main)
{
    QPointer<Tfrmmain> m(&main);
    records::RecordsHost h;
    h.mainWindow = &main;
    h.companies = [m] {
        QList<records::CompanyEntry> out;
        // Only group nodes are listed, each with its depth (a top company gives 0, its branch 1);
        // terminal nodes are skipped.
        walkTree(m, [&out](const TGroupNode *n, int level) {
            if (n->Data.IsGroup)
                out.append({n->Data.NodeId, n->Data.NodeText, level});
        });
        return out;
    };
    h.focusedTreeLevel = [m] {
        // -1 when there is no window, no focusedTreeNode callback or no focused node. Otherwise
        // the level is the number of parents, so a child of a top node gives 1.
        const TGroupNode *n = m && m->focusedTreeNode ? m->focusedTreeNode() : nullptr;
        if (!n)
            return -1;
        int level = 0;
        for (const TGroupNode *p = n->Parent; p; p = p->Parent)
            ++level;
        return level;
    };
    h.treeCopy = [m] {
        QList<records::TreeCopyNode> out;
        // Unlike companies, this copy keeps every node, groups and terminals alike, with IsGroup
        // turned into a bool.
        walkTree(m, [&out](const TGroupNode *n, int level) {
            out.append({n->Data.NodeId, n->Data.NodeText, n->Data.TerminalId, n->Data.IsGroup != 0, level});
        });
        return out;
    };
    h.companyName = [m](const QString &id) {
        const TGroupNode *n = m && m->Store ? m->Store->CompanyNode(id) : nullptr;
        // An unknown id or a missing store gives an empty name.
        return n ? n->Data.NodeText : QString();
    };
    h.updateCompanyNode = [m](const QString &id, const QString &pid, const QString &name) {
        if (m)
            m->UpdateCompanyNode(id, pid, name);
    };
    h.removeCompanyNode = [m](int id) {
        if (m)
            m->RemoveCompanyNode(id);
    };
    h.updateCarNode = [m](const QString &vehicleId, const QString &companyId, const QString &plate,
                          const QString &oldTerminalId, const QString &terminalId, const QString &companyName,
                          const QString &phone, const QString &cameras, int voice) {
        if (m)
            m->UpdateCarNode(vehicleId, companyId, plate, oldTerminalId, terminalId, companyName, phone, cameras,
                             voice);
    };
    h.updateCarRecord = [m](const QString &terminalId, const RVehicleRecordFields &fields) {
        if (m)
            m->UpdateCarRecord(terminalId, fields);
    };
    h.removeCarNodes = [m](int id, const QString &terminalId) {
        if (m)
            m->RemoveCarNodes(id, terminalId);
    };
    h.setAlarmTypes = [m](const QString &types) {
        if (m)
            m->AlarmTypes = types;
    };
    h.setPlayAlarmSound = [m](bool play) {
        if (!m)
            return;
        m->PlayAlarmSound = play;
        // Without a box only the flag changes; with one, the box's signals are blocked, so its
        // handlers do not run for this change and it only shows the new state.
        if (m->RepeatPlaybox) {
            const QSignalBlocker block(m->RepeatPlaybox);
            m->RepeatPlaybox->setChecked(play);
        }
    };
    return h;
}

} // namespace

void WireMainWindow(Tfrmmain &main)
{
    // Windows, Connection and Map are dereferenced without checks, so they must exist before this
    // is called.
    TWindowOpeners &openers = *main.Windows;
    QPointer<Tfrmmain> m(&main);
    // One current-map lookup is shared by the collected points and the city page.
    const TCurrentMap currentMap = [m]() -> Tfrmmap * { return m ? m->Map->CurrentMap : nullptr; };

    // Pictures and the duty check: the tab "图片监控", the capture window,
    // the picture and check lines of the dispatcher.
    TPictureTab *tab = ProvidePictureWindows(openers, main.bsSkinTabSheet8, main.Connection->Hooks());
    // The tab is the context object, so the connection drops when the tab is destroyed.
    QObject::connect(&main, &Tfrmmain::listsCleared, tab, [tab] { tab->Model()->clear(); });
    main.openFlowViewer = [](const QString &plate, const QString &tid, int channel) {
        OpenFlowViewer(plate, tid, channel);
    };
    // The permission is checked at each call, not once at wiring time.
    ProvideDutyWindows(openers, main.Connection->Hooks(),
                       [m] { return m && m->MayRunCommand(QStringLiteral("CS_CHECKSTATION")); });

    // Maps: the track window, the collected points, the city page, the area tools.
    TTrackHost track;
    track.mapKind = [m] { return m ? m->Map->MapKind : 0; };
    track.markMapForHistory = [m] {
        if (m)
            m->Map->MapForHistory = true;
    };
    track.addressTemplate = [m] { return m ? m->AddressTemplate() : QString(); };
    ProvideTrackWindows(openers, track);
    ProvideCollectedPoints(openers, currentMap);
    ProvideCityPanel(main.bsSkinTabSheet3, main.CityList.get(), currentMap);
    // The map coordinator keeps the returned openers, so its label, area, search, area-alarm and
    // run-limit actions open the area tools' windows.
    const TAreaDrawings drawn = ProvideAreaWindows(openers, areaHost(main));
    main.Map->openFrmmappoint = drawn.labelEditor;
    main.Map->openFrmareaForm = drawn.areaEditor;
    main.Map->openFrmsearch = drawn.search;
    main.Map->openFrmareaalarm = drawn.areaAlarm;
    main.Map->toFrmsetruncar = drawn.runLimit;

    // Video.
    ProvideVideoWindows(openers);

    // Records: history queries, statistics, editors.
    QueryHost queries;
    queries.positionText = [m](const QString &lon, const QString &lat, QObject *context,
                               std::function<void(QString)> done) {
        // Once the window is gone, done is dropped and never called, so a caller waiting on it
        // gets no text.
        if (m)
            m->GetPositionText(lon, lat, context, std::move(done));
    };
    ProvideQueryWindows(openers, queries);
    ProvideStatsWindows(openers);
    records::ProvideRecordsWindows(openers, recordsHost(main));
    // These openers do not capture the main window and work without it.
    main.OpenVehicleInfo = [](const QString &vehicleId) { records::OpenCarInfo(vehicleId); };
    main.OpenCompanyInfo = [](const QString &companyId) { records::OpenCompanyInfo(companyId); };
}
