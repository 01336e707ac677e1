/*
 * Registers the record windows with the window opener table and also opens them directly.
 * ProvideRecordsWindows stores the host first, so that owner() finds the main window. It then
 * gives each window kind a factory; for the vehicle and company editors it also gives a test of
 * whether an open window may be brought forward instead. Every factory and opener stores the
 * window it makes in that window's global pointer, which is how later openers find the newest one.
 * The direct openers parent their windows to the main window, and several centre them over it when
 * they are not yet on screen.
 */
#include "records/editors/recordshooks.h"

#include "connection/rgps.h"
#include "connection/vehiclestore.h"
#include "widgets/windowopeners.h"
#include "widgets/windowplace.h"
#include "records/editors/frmcarinfo.h"
#include "records/editors/frmcarallinfo.h"
#include "records/editors/frmcarstatus.h"
#include "records/editors/frmcompanyinfo.h"
#include "records/editors/frmoptions.h"
#include "records/editors/frmuserlist.h"
#include "records/editors/recordflow.h"

#include <QCheckBox>
#include <QSignalBlocker>

namespace {

// Parent of the windows opened directly. It is null once the main window is gone, since the host
// holds it in a QPointer.
QWidget *owner()
{
    return records::host().mainWindow;
}

void centreOnOwner(QWidget *w)
{
    CentreWindow(w, TPlace::OverOwner);
}

} // namespace

namespace records {

void ProvideRecordsWindows(TWindowOpeners &openers, const RecordsHost &h)
{
    // Set before any factory can run, since the record windows reach the main window's services
    // through host().
    setHost(h);
    // The menus' table shows what these make (new, reused or modal as its
    // rows say).
    using K = TWindowKind;
    openers.Provide(K::VehicleInfo, [](const TOpenContext &c) -> QWidget * {
        auto *w = new Tfrmcarinfo(c.owner);
        frmcarinfo = w;
        // The row of the menus' table that asked for the window names its handler. Without a row,
        // only the context's id counts.
        const QString handler = c.row ? QLatin1String(c.row->handler) : QString();
        QString id = c.id;
        // Without an explicit id, the vehicle comes from the focused row of the vehicle list, or
        // from the focused tree node for the tree's handler. A focused group node leaves the id
        // empty, so the editor opens empty and nothing is loaded.
        if (id.isEmpty() && handler == QLatin1String("DO_ShowCarinfo") && c.focusedRow)
            id = c.focusedRow->VehicleId;
        if (id.isEmpty() && handler == QLatin1String("opencommpaninfoClick") && c.focusedNode
            && !c.focusedNode->Data.IsGroup)
            id = c.focusedNode->Data.NodeId;
        if (handler == QLatin1String("DO_ShowCarinfo"))
            w->setEditable(false); // from the vehicle list: a view only
        if (!id.isEmpty())
            w->LoadCarInfo(id);
        return w;
    }, [](const TOpenContext &, QWidget *open) {
        // "添加车辆" brings its own open editor forward, never one that shows
        // a vehicle (a save would change that vehicle) or a view only.
        auto *w = qobject_cast<Tfrmcarinfo *>(open);
        return w && w->IsNewRecord();
    });
    openers.Provide(K::CompanyInfo, [](const TOpenContext &c) -> QWidget * {
        auto *w = new Tfrmcompanyinfo(c.owner);
        frmcompanyinfo = w;
        if (!c.id.isEmpty())
            w->LoadCompanyInfo(c.id);
        return w;
    }, [](const TOpenContext &, QWidget *open) {
        // "添加单位" brings forward an editor for a new company only: one
        // that shows a company would rename it when saved.
        auto *w = qobject_cast<Tfrmcompanyinfo *>(open);
        return w && w->IsNewRecord();
    });
    openers.Provide(K::UserList, [](const TOpenContext &c) -> QWidget * {
        auto *w = new Tfrmuserlist(c.owner);
        frmuserlist = w;
        w->LoadUsers();
        return w;
    });
    openers.Provide(K::Waybill, [](const TOpenContext &c) -> QWidget * {
        // With no focused vehicle row the factory gives no window. A vehicle id that is not a
        // number reaches the window as 0.
        if (!c.focusedRow)
            return nullptr;
        const RGps &r = *c.focusedRow;
        return records::MakeCarStatus(c.owner, r.VehicleId.toInt(), r.PlateNo, r.CompanyName, r.Address, true);
    });
    openers.Provide(K::VehicleCard, [](const TOpenContext &c) -> QWidget * {
        if (!c.focusedRow)
            return nullptr;
        const RGps &r = *c.focusedRow;
        return records::MakeCarAllInfo(c.owner, r.VehicleId.toInt(), r.PlateNo, r.CompanyName, r.Address, r.GpsTime);
    });
    openers.Provide(K::Options, [](const TOpenContext &c) -> QWidget * {
        frmoptions = new Tfrmoptions(c.owner);
        return frmoptions;
    });
}

Tfrmcarinfo *OpenCarInfo(const QString &vehicleId, bool viewOnly)
{
    // The newest editor is reused only for an editable opening. A view-only opening always makes a
    // new window, so an open editor never turns into a view.
    Tfrmcarinfo *w = (!viewOnly && frmcarinfo) ? frmcarinfo.data() : new Tfrmcarinfo(owner());
    frmcarinfo = w;
    // A reused editor may have been opened as a view only: this opening
    // says what it allows.
    w->setEditable(!viewOnly);
    w->LoadCarInfo(vehicleId);
    // Only a window not yet on screen is centred, so a reused editor stays where it was.
    if (!w->isVisible())
        centreOnOwner(w);
    w->show();
    w->raise();
    w->activateWindow();
    return w;
}

Tfrmcarinfo *OpenNewCar()
{
    // Every call makes a fresh modal editor, and the newest-editor pointer now names it, so a
    // later editable OpenCarInfo reuses this window.
    auto *w = new Tfrmcarinfo(owner());
    frmcarinfo = w;
    w->setWindowModality(Qt::ApplicationModal);
    centreOnOwner(w);
    w->show();
    return w;
}

Tfrmcompanyinfo *OpenCompanyInfo(const QString &companyId, bool reuse)
{
    Tfrmcompanyinfo *w = (reuse && frmcompanyinfo) ? frmcompanyinfo.data() : new Tfrmcompanyinfo(owner());
    frmcompanyinfo = w;
    if (!w->isVisible())
        centreOnOwner(w);
    w->show();
    w->raise();
    // Unlike OpenCarInfo, the window is shown and raised before its load starts.
    w->LoadCompanyInfo(companyId);
    return w;
}

Tfrmcompanyinfo *OpenNewCompany()
{
    // The open editor is kept only while it holds a new company. One that shows a company is left
    // alone, and a new empty editor becomes the newest.
    if (!frmcompanyinfo || !frmcompanyinfo->IsNewRecord()) {
        frmcompanyinfo = new Tfrmcompanyinfo(owner());
        centreOnOwner(frmcompanyinfo);
    }
    frmcompanyinfo->show();
    frmcompanyinfo->raise();
    return frmcompanyinfo;
}

Tfrmuserlist *OpenUserList()
{
    // A list already made is only shown and raised, not loaded again: LoadUsers runs once, when
    // the window is made.
    if (!frmuserlist) {
        frmuserlist = new Tfrmuserlist(owner());
        frmuserlist->LoadUsers();
    }
    frmuserlist->show();
    frmuserlist->raise();
    return frmuserlist;
}

Tfrmcarstatus *MakeCarStatus(QWidget *parent, int vehicleId, const QString &plate, const QString &company,
                             const QString &position, bool load)
{
    auto *w = new Tfrmcarstatus(parent);
    frmcarstatus = w;
    w->CarId = vehicleId;
    // The texts go to the window's boxes by object name. The stored waybill is read only when load
    // is set.
    w->setText(QStringLiteral("FCarSign"), plate);
    w->setText(QStringLiteral("company"), company);
    w->setText(QStringLiteral("Edit1"), position);
    if (load)
        w->LoadCarStatus();
    return w;
}

Tfrmcarstatus *OpenCarStatus(int vehicleId, const QString &plate, const QString &company,
                             const QString &position, bool load)
{
    Tfrmcarstatus *w = MakeCarStatus(owner(), vehicleId, plate, company, position, load);
    w->show();
    return w;
}

Tfrmcarallinfo *MakeCarAllInfo(QWidget *parent, int vehicleId, const QString &plate, const QString &company,
                               const QString &position, const QString &updateTime)
{
    auto *w = new Tfrmcarallinfo(parent);
    frmcarallinfo = w;
    w->setText(QStringLiteral("FCarSign"), plate);
    w->setText(QStringLiteral("company"), company);
    w->setText(QStringLiteral("carposition"), position);
    w->setText(QStringLiteral("updatetime"), updateTime);
    w->LoadCarAllInfo(vehicleId);
    return w;
}

Tfrmcarallinfo *OpenCarAllInfo(int vehicleId, const QString &plate, const QString &company,
                               const QString &position, const QString &updateTime)
{
    // Of the two direct openers, only this one centres its window over the main window.
    Tfrmcarallinfo *w = MakeCarAllInfo(owner(), vehicleId, plate, company, position, updateTime);
    centreOnOwner(w);
    w->show();
    return w;
}

Tfrmoptions *OpenOptions()
{
    // Each call makes a new options window, modal for the whole application and not centred.
    auto *w = new Tfrmoptions(owner());
    frmoptions = w;
    w->setWindowModality(Qt::ApplicationModal);
    w->show();
    return w;
}

} // namespace records
