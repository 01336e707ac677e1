// The main window's vehicle list and company tree: the quick-search box,
// the list and tree models (TVehicleList), the upkeep operations of the
// record editors, the export, the column chooser and the row copy.

#include "shell/frmmain.h"

#include "common/loginsession.h"

#include "common/commandrights.h"
#include "shell/mapcoordinator.h"

#include "common/globals.h"
#include "common/services.h"
#include "connection/dataconnection.h"
#include "connection/vehiclestore.h"
#include "maps/frmmap.h"
#include "widgets/csvexport.h"
#include "monitor/frmdcdlg.h"
#include "widgets/dialogonce.h"
#include "monitor/frmsetcol.h"
#include "monitor/gpscolumns.h"
#include "monitor/gpslistmodel.h"
#include "monitor/grouptreemodel.h"
#include "widgets/qmzautodropcombobox.h"
#include "monitor/vehiclelist.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <QTreeView>

#include <memory>
#include <vector>

void Tfrmmain::setupVehicleList()
{
    carksq = new TQMZAutoDropComboBox;
    carksq->setObjectName(QStringLiteral("carksq"));
    carksq->setMinimumWidth(160);
    // Right after the label "快速查询：".
    int at = 1;
    for (int i = 0; i < searchLayout->count(); ++i) {
        auto *label = qobject_cast<QLabel *>(searchLayout->itemAt(i)->widget());
        if (label && label->text() == QStringLiteral("快速查询：")) {
            at = i + 1;
            break;
        }
    }
    searchLayout->insertWidget(at, carksq);

    VehicleList = new TVehicleList(Store, gpslistview, groupcarlist, cbb1, ComboBox1, carksq, this);
    VehicleList->hasMap = [this] { return Map->CurrentMap != nullptr; };
    VehicleList->showVehicle = [this](RGps &row, bool center, bool replace) {
        if (Map->CurrentMap)
            Map->CurrentMap->ShowVehicle(&row, center, replace);
    };
    VehicleList->zoomIn = [this] {
        if (Map->CurrentMap)
            Map->CurrentMap->ZoomIn();
    };
    VehicleList->requestPositionText = [this](const QString &tid, RGps &row) {
        if (Connection->Hooks().requestPositionText)
            Connection->Hooks().requestPositionText(tid, row);
    };

    // Targets of the terminal commands.
    focusedRow = [this]() -> RGps * { return Store->Row(VehicleList->focusedRow()); };
    // One target per ticked vehicle node, in tree order. A node whose
    // vehicle has no row in the list is a target too: it gets a record of
    // its own (terminal id, text, cameras), valid until the next call.
    tickedVehicles = [this, own = std::make_shared<std::vector<std::unique_ptr<RGps>>>()] {
        own->clear();
        QList<RGps *> targets;
        for (const TGroupNode *n : VehicleList->treeModel()->checkedVehicleNodes()) {
            if (RGps *r = Store->TerminalNode(n->Data.TerminalId)) {
                targets << r;
                continue;
            }
            auto rec = std::make_unique<RGps>();
            rec->TerminalId = n->Data.TerminalId;
            rec->PlateNo = n->Data.NodeText;
            rec->VehicleId = n->Data.NodeId;
            rec->CameraCount = n->Data.CameraCount;
            targets << rec.get();
            own->push_back(std::move(rec));
        }
        return targets;
    };
    isRowTicked = [this](const RGps &row) {
        return VehicleList->treeModel()->isTickedVehicle(Store->VehicleNodeOfRow(row));
    };
    focusedTreeNode = [this]() -> TGroupNode * {
        return VehicleList->treeModel()->nodeAt(groupcarlist->currentIndex());
    };

    // The dispatcher's hooks of the list.
    DispatchHooks &h = Connection->Hooks();
    h.addQuickSearchItem = [this](const QString &item) { VehicleList->AddQuickSearchItem(item); };
    h.isRowHidden = [this](const RGps &row) { return VehicleList->listModel()->isHidden(&row); };
    h.loginEnded = [this, previous = h.loginEnded] {
        if (previous)
            previous();
        const QSignalBlocker b(ComboBox1);
        ComboBox1->clear();
        ComboBox1->addItem(QStringLiteral("全部"));
        AddCompanyItems(ComboBox1);
        ComboBox1->setCurrentIndex(0);
    };
    connect(this, &Tfrmmain::listsCleared, this, [this] {
        // The text searched for goes with the vehicles it was searched among.
        carksq->ClearItems();
        carksq->clearEditText();
        const QSignalBlocker b(ComboBox1);
        ComboBox1->clear();
        ComboBox1->addItem(QStringLiteral("全部"));
    });
    connect(this, &Tfrmmain::vehicleRemoved, this,
            [this](const QString &terminalId) { VehicleList->RemoveQuickSearchItems(terminalId); });
    // The reload's answer refills the box from the new vehicle list.
    connect(this, &Tfrmmain::reloadingAll, this, [this] { carksq->ClearItems(); });
    connect(this, &Tfrmmain::closingDown, VehicleList->onlineTimer(), &QTimer::stop);

    connectByName("bsSkinSpeedButton2", &Tfrmmain::sptbxtm20Click);
    connectByName("bsSkinSpeedButton1", &Tfrmmain::updateitem138Click);
    connectByName("N81", &Tfrmmain::N81Click);
    connectByName("setrefcar", &Tfrmmain::updateitem10Click);
    connectByName("setgridcol", &Tfrmmain::updateitem142Click);
    if (groupcarlist)
        connect(groupcarlist, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &) {
            // The company and vehicle editors plug in through these hooks.
            const TGroupNode *n = VehicleList->treeModel()->nodeAt(groupcarlist->currentIndex());
            if (!n)
                return;
            if (n->Data.IsGroup) {
                if (OpenCompanyInfo)
                    OpenCompanyInfo(n->Data.NodeId);
            } else if (OpenVehicleInfo) {
                OpenVehicleInfo(n->Data.NodeId);
            }
        });
}

void Tfrmmain::FillVehicleCombo(TQMZAutoDropComboBox *box)
{
    VehicleList->FillVehicleCombo(box);
}

void Tfrmmain::FillCompanyCombo(TQMZAutoDropComboBox *box)
{
    VehicleList->FillCompanyCombo(box);
}

void Tfrmmain::AddCompanyItems(QComboBox *box)
{
    VehicleList->AddCompanyItems(box);
}

// The record windows' answers reach the tree and the list through these.
// During a reload of the list they wait for the new list and go over it
// (VehicleStore::WhenLoaded), for the session that made them only.

void Tfrmmain::UpdateCompanyNode(const QString &id, const QString &parentId, const QString &name)
{
    Store->WhenLoaded(
        session::Bound([this, id, parentId, name] { grouptree::UpdateCompanyNode(*Store, id, parentId, name); }));
}

void Tfrmmain::UpdateCarNode(const QString &vehicleId, const QString &companyId, const QString &plate,
                             const QString &oldTerminalId, const QString &terminalId, const QString &companyName,
                             const QString &vehiclePhone, const QString &cameraCountText, int voiceFlag)
{
    Store->WhenLoaded(session::Bound([=, this] {
        grouptree::UpdateCarNode(*Store, vehicleId, companyId, plate, oldTerminalId, terminalId, companyName,
                                 vehiclePhone, cameraCountText, voiceFlag, [this](const QString &line) {
                                     // The first position of a new vehicle is asked only
                                     // of a user who may ask it; its reports come anyway.
                                     if (MayRunCommand(cmdrights::CommandWord(line)))
                                         SendCmd(line);
                                 });
        // An entry under the old terminal id names a terminal the vehicle no
        // longer has; UpdateCarRecord renews the entry.
        if (oldTerminalId != terminalId)
            VehicleList->RemoveQuickSearchItems(oldTerminalId);
    }));
}

void Tfrmmain::UpdateCarRecord(const QString &terminalId, const RVehicleRecordFields &fields)
{
    Store->WhenLoaded(session::Bound([this, terminalId, fields] {
        grouptree::UpdateCarRecord(*Store, terminalId, fields);
        // The quick search finds the vehicle by its saved plate, SIM and terminal.
        if (const RGps *r = Store->Row(Store->RowOfTerminal(terminalId)); r && !terminalId.isEmpty()) {
            VehicleList->RemoveQuickSearchItems(terminalId);
            VehicleList->AddQuickSearchItem(QuickSearchEntry(*r));
        }
    }));
}

void Tfrmmain::RemoveCarNodes(int vehicleId, const QString &terminalId)
{
    Store->WhenLoaded(session::Bound([this, vehicleId, terminalId] {
        grouptree::RemoveCarNodes(*Store, vehicleId, terminalId);
        if (!terminalId.isEmpty())
            Q_EMIT vehicleRemoved(terminalId);
    }));
}

void Tfrmmain::RemoveCompanyNode(int companyId)
{
    Store->WhenLoaded(session::Bound([this, companyId] { grouptree::RemoveCompanyNode(*Store, companyId); }));
}

int Tfrmmain::CountCompanyVehicles(TGroupNode *node)
{
    return Store->CountCompanyVehicles(node);
}

void Tfrmmain::sptbxtm20Click()
{
    VehicleList->sptbxtm20Click();
}

void Tfrmmain::updateitem10Click()
{
    VehicleList->updateitem10Click();
}

void Tfrmmain::N81Click()
{
    QGuiApplication::clipboard()->setText(VehicleList->FocusedRowText());
}

bool Tfrmmain::ExportVehicleList(const QString &fileName, int which)
{
    QList<int> shown;
    for (int c = 0; c < GpsColumnCount; ++c)
        if (!gpslistview->header()->isSectionHidden(c))
            shown << c;
    return WriteVehicleCsv(fileName, *VehicleList->listModel(), shown, which);
}

void Tfrmmain::updateitem138Click()
{
    // The dialog opens with the rows chosen last time.
    const std::optional<int> which = OpenDialogOnce<Tfrmdcdlg>(
        this, [](Tfrmdcdlg &d) { return d.choice(); },
        [this](Tfrmdcdlg &d) {
            if (LastExportChoice)
                d.setChoice(*LastExportChoice);
        },
        [this](Tfrmdcdlg &d) { LastExportChoice = d.choice(); });
    if (!which)
        return;
    const QString fileName = AskCsvFileName(this, svc::Icon::Warning);
    if (fileName.isEmpty())
        return;
    if (!ExportVehicleList(fileName, *which)) {
        svc::error(this, QStringLiteral("导出失败：无法写入文件 ") + fileName);
        return;
    }
    svc::prompts().message(this, QStringLiteral("提示"), QStringLiteral("导出完成"), svc::Buttons::Ok,
                           svc::Icon::Question);
}

void Tfrmmain::updateitem142Click()
{
    QHeaderView *h = gpslistview->header();
    const std::optional<QList<bool>> ticked = OpenDialogOnce<Tfrmsetcol>(
        this,
        [](Tfrmsetcol &d) {
            QList<bool> shown;
            for (int c = 0; c < d.chklst1->count(); ++c)
                shown << (d.chklst1->item(c)->checkState() == Qt::Checked);
            return shown;
        },
        [h](Tfrmsetcol &d) {
            for (int c = 0; c < GpsColumnCount; ++c) {
                auto *item = new QListWidgetItem(QString::fromUtf16(gpsColumns()[size_t(c)].caption), d.chklst1);
                item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
                item->setCheckState(h->isSectionHidden(c) ? Qt::Unchecked : Qt::Checked);
            }
        });
    if (!ticked)
        return;
    QString flags;
    for (int c = 0; c < GpsColumnCount && c < ticked->size(); ++c)
        h->setSectionHidden(c, !ticked->at(c));
    h->setSectionHidden(0, false);
    // A column shown again opens wide enough for its texts, like the others.
    VehicleList->FitColumns();
    for (int c = 0; c < GpsColumnCount; ++c)
        flags += (h->isSectionHidden(c) ? QStringLiteral("0") : QStringLiteral("1")) + QLatin1Char(',');
    WriteConfig(QStringLiteral("HeaderColumns"), flags);
}
