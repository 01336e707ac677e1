#include "records/editors/recordshooks.h"

#include "connection/rgps.h"
#include "connection/vehiclestore.h"
#include "monitor/frmmain.h"
#include "monitor/windowopeners.h"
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

QWidget *owner()
{
    return records::host().mainWindow;
}

void walk(const TGroupNode *node, int level, const std::function<void(const TGroupNode *, int)> &f)
{
    f(node, level);
    for (const TGroupNode *c : node->Children)
        walk(c, level + 1, f);
}

void walkTree(const std::function<void(const TGroupNode *, int)> &f)
{
    if (!frmmain || !frmmain->Store)
        return;
    for (const TGroupNode *top : frmmain->Store->TopLevelNodes())
        walk(top, 0, f);
}

void centreOnOwner(QWidget *w)
{
    if (QWidget *o = owner(); o && o->isVisible())
        w->move(o->geometry().center() - w->rect().center());
}

} // namespace

void InstallRecordsHooks(Tfrmmain &main)
{
    records::RecordsHost h;
    h.mainWindow = &main;
    h.companies = [] {
        QList<records::CompanyEntry> out;
        walkTree([&out](const TGroupNode *n, int level) {
            if (n->Data.IsGroup)
                out.append({n->Data.NodeId, n->Data.NodeText, level});
        });
        return out;
    };
    h.focusedTreeLevel = [] {
        const TGroupNode *n = frmmain && frmmain->focusedTreeNode ? frmmain->focusedTreeNode() : nullptr;
        if (!n)
            return -1;
        int level = 0;
        for (const TGroupNode *p = n->Parent; p; p = p->Parent)
            ++level;
        return level;
    };
    h.treeCopy = [] {
        QList<records::TreeCopyNode> out;
        walkTree([&out](const TGroupNode *n, int level) {
            out.append({n->Data.NodeId, n->Data.NodeText, n->Data.TerminalId, n->Data.IsGroup != 0, level});
        });
        return out;
    };
    h.companyName = [](const QString &id) {
        const TGroupNode *n = frmmain && frmmain->Store ? frmmain->Store->CompanyNode(id) : nullptr;
        return n ? n->Data.NodeText : QString();
    };
    h.updateCompanyNode = [](const QString &id, const QString &pid, const QString &name) {
        if (frmmain)
            frmmain->UpdateCompanyNode(id, pid, name);
    };
    h.removeCompanyNode = [](int id) {
        if (frmmain)
            frmmain->RemoveCompanyNode(id);
    };
    h.updateCarNode = [](const QString &vehicleId, const QString &companyId, const QString &plate,
                         const QString &oldTerminalId, const QString &terminalId, const QString &companyName,
                         const QString &phone, const QString &cameras, int voice) {
        if (frmmain)
            frmmain->UpdateCarNode(vehicleId, companyId, plate, oldTerminalId, terminalId, companyName, phone,
                                   cameras, voice);
    };
    h.removeCarNodes = [](int id, const QString &terminalId) {
        if (frmmain)
            frmmain->RemoveCarNodes(id, terminalId);
    };
    h.setAlarmTypes = [](const QString &types) {
        if (frmmain)
            frmmain->AlarmTypes = types;
    };
    h.setPlayAlarmSound = [](bool play) {
        if (!frmmain)
            return;
        frmmain->PlayAlarmSound = play;
        if (frmmain->RepeatPlaybox) {
            const QSignalBlocker block(frmmain->RepeatPlaybox);
            frmmain->RepeatPlaybox->setChecked(play);
        }
    };
    records::setHost(h);

    main.OpenVehicleInfo = [](const QString &vehicleId) { records::OpenCarInfo(vehicleId); };
    main.OpenCompanyInfo = [](const QString &companyId) { records::OpenCompanyInfo(companyId); };

    if (!main.Windows)
        return;
    // The menus' table shows what these make (new, reused or modal as its
    // rows say).
    using K = TWindowKind;
    main.Windows->Provide(K::VehicleInfo, [](const TOpenContext &c) -> QWidget * {
        auto *w = new Tfrmcarinfo(c.owner);
        frmcarinfo = w;
        const QString handler = c.row ? QLatin1String(c.row->handler) : QString();
        QString id = c.id;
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
    });
    main.Windows->Provide(K::CompanyInfo, [](const TOpenContext &c) -> QWidget * {
        auto *w = new Tfrmcompanyinfo(c.owner);
        frmcompanyinfo = w;
        if (!c.id.isEmpty())
            w->LoadCompanyInfo(c.id);
        return w;
    });
    main.Windows->Provide(K::UserList, [](const TOpenContext &c) -> QWidget * {
        auto *w = new Tfrmuserlist(c.owner);
        frmuserlist = w;
        w->LoadUsers();
        return w;
    });
    main.Windows->Provide(K::Waybill, [](const TOpenContext &c) -> QWidget * {
        if (!c.focusedRow)
            return nullptr;
        const RGps &r = *c.focusedRow;
        return records::MakeCarStatus(c.owner, r.VehicleId.toInt(), r.PlateNo, r.CompanyName, r.Address, true);
    });
    main.Windows->Provide(K::VehicleCard, [](const TOpenContext &c) -> QWidget * {
        if (!c.focusedRow)
            return nullptr;
        const RGps &r = *c.focusedRow;
        return records::MakeCarAllInfo(c.owner, r.VehicleId.toInt(), r.PlateNo, r.CompanyName, r.Address, r.GpsTime);
    });
    main.Windows->Provide(K::Options, [](const TOpenContext &c) -> QWidget * {
        frmoptions = new Tfrmoptions(c.owner);
        return frmoptions;
    });
}

namespace records {

Tfrmcarinfo *OpenCarInfo(const QString &vehicleId, bool viewOnly)
{
    Tfrmcarinfo *w = (!viewOnly && frmcarinfo) ? frmcarinfo.data() : new Tfrmcarinfo(owner());
    frmcarinfo = w;
    if (viewOnly)
        w->setEditable(false);
    w->LoadCarInfo(vehicleId);
    if (!w->isVisible())
        centreOnOwner(w);
    w->show();
    w->raise();
    w->activateWindow();
    return w;
}

Tfrmcarinfo *OpenNewCar()
{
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
    w->LoadCompanyInfo(companyId);
    return w;
}

Tfrmcompanyinfo *OpenNewCompany()
{
    if (!frmcompanyinfo) {
        frmcompanyinfo = new Tfrmcompanyinfo(owner());
        centreOnOwner(frmcompanyinfo);
    }
    frmcompanyinfo->show();
    frmcompanyinfo->raise();
    return frmcompanyinfo;
}

Tfrmuserlist *OpenUserList()
{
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
    Tfrmcarallinfo *w = MakeCarAllInfo(owner(), vehicleId, plate, company, position, updateTime);
    centreOnOwner(w);
    w->show();
    return w;
}

Tfrmoptions *OpenOptions()
{
    auto *w = new Tfrmoptions(owner());
    frmoptions = w;
    w->setWindowModality(Qt::ApplicationModal);
    w->show();
    return w;
}

} // namespace records
