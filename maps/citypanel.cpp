/*
 * Shows the place tree in a QTreeView through a one-column model whose indexes carry the node
 * pointer itself, and centres the map on the place chosen. A change of the current index or a
 * double click centres on that place. The button and Enter in the keyword field run a search that
 * goes on after the last hit, kept in CitySearchNode. Centring always goes through the TCentre
 * function. ProvideCityPanel binds that function to the map shown and does nothing when no map is
 * visible; ProvideCollectedPoints registers an opener that loads the point folder onto that map.
 */
#include "maps/citypanel.h"

#include "common/pinyin.h"
#include "common/services.h"
#include "maps/citylist.h"
#include "maps/collectedpoints.h"
#include "maps/frmmap.h"
#include "widgets/windowopeners.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QStyle>
#include <QTreeView>
#include <QVBoxLayout>

// ---- model ----

TCityModel::TCityModel(TCityTree *tree, QObject *parent)
    : QAbstractItemModel(parent), tree_(tree)
{
}

TCityNode *TCityModel::nodeAt(const QModelIndex &index) const
{
    // index() and indexOf() store the node itself as the internal pointer; an invalid index stands
    // for the invisible root and gives nullptr.
    return index.isValid() ? static_cast<TCityNode *>(index.internalPointer()) : nullptr;
}

QModelIndex TCityModel::indexOf(const TCityNode *node) const
{
    // Relies on node->Row matching the node's position in its parent's Children (or in TopLevel).
    // A null node, which is the parent of a top-level place, gives the invalid root index.
    return node ? createIndex(node->Row, 0, const_cast<TCityNode *>(node)) : QModelIndex();
}

QModelIndex TCityModel::index(int row, int column, const QModelIndex &parent) const
{
    // Only column 0 exists, so any other column or a negative row gives an invalid index.
    if (column != 0 || row < 0)
        return {};
    const TCityNode *p = nodeAt(parent);
    // A null parent node is the root, whose rows are the top-level places.
    const QVector<TCityNode *> &list = p ? p->Children : tree_->TopLevel();
    // Rows past the end are refused; for a parent with 3 children, row 3 gives an invalid index.
    return row < list.size() ? createIndex(row, 0, list.at(row)) : QModelIndex();
}

QModelIndex TCityModel::parent(const QModelIndex &child) const
{
    const TCityNode *n = nodeAt(child);
    // A top-level place has a null Parent, so its parent is the invalid root index.
    return n ? indexOf(n->Parent) : QModelIndex();
}

int TCityModel::rowCount(const QModelIndex &parent) const
{
    // Only items in column 0 have children.
    if (parent.column() > 0)
        return 0;
    const TCityNode *p = nodeAt(parent);
    return p ? int(p->Children.size()) : int(tree_->TopLevel().size());
}

int TCityModel::columnCount(const QModelIndex &) const { return 1; }

QVariant TCityModel::data(const QModelIndex &index, int role) const
{
    const TCityNode *n = nodeAt(index);
    if (!n)
        return {};
    if (role == Qt::DisplayRole)
        return n->Name;
    if (role == Qt::DecorationRole && !n->Children.isEmpty()) {
        // Function-local static, fetched from the application style once on first use; it needs a
        // QApplication to exist.
        static const QIcon folder = QApplication::style()->standardIcon(QStyle::SP_DirIcon);
        return folder;
    }
    return {};
}

// ---- search ----

TCityNode *FindCity(const TCityTree &tree, TCityNode *from, const QString &key)
{
    // Every name contains an empty string, so an empty key is made to match nothing instead of
    // everything.
    if (key.isEmpty())
        return nullptr;
    // The name test uses the key as typed and is case-sensitive; only the initials test is
    // case-free. For example, "BJ" is compared as "bj" against the initials and as "BJ" against
    // the name.
    const QString lower = key.toLower();
    // The search starts at `from` itself, not after it, and stops at the end of the tree without
    // wrapping round.
    for (TCityNode *n = from ? from : tree.First(); n; n = tree.Next(n)) {
        // Initials are computed on first visit and cached in the node, so a later search over the
        // same places does not compute them again.
        if (n->Initials.isEmpty())
            n->Initials = GetPinyinInitials(n->Name).toLower();
        if (n->Name.contains(key) || n->Initials.contains(lower))
            return n;
    }
    return nullptr;
}

// ---- panel ----

TCityPanel::TCityPanel(TCityTree *tree, TCentre centre, QWidget *parent)
    : QWidget(parent), tree_(tree), model_(new TCityModel(tree, this)), centre_(std::move(centre))
{
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(2, 2, 2, 2);
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("关键字：")));
    citykey = new QLineEdit;
    citykey->setObjectName(QStringLiteral("citykey"));
    row->addWidget(citykey, 1);
    bsSkinXFormButton2 = new QPushButton(QStringLiteral("确定"));
    bsSkinXFormButton2->setObjectName(QStringLiteral("bsSkinXFormButton2"));
    row->addWidget(bsSkinXFormButton2);
    lay->addLayout(row);
    cityviewlist1 = new QTreeView;
    cityviewlist1->setObjectName(QStringLiteral("cityviewlist1"));
    cityviewlist1->setHeaderHidden(true);
    cityviewlist1->setUniformRowHeights(true);
    cityviewlist1->setModel(model_);
    lay->addWidget(cityviewlist1, 1);
    // Expands the first top-level place so its children show at once; an empty tree skips this.
    if (tree_->First())
        cityviewlist1->expand(model_->indexOf(tree_->First()));

    // Fires for clicks and keyboard moves alike; a search silences it through selecting_.
    connect(cityviewlist1->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { cityviewlist1Change(); });
    // Handles a double click on the place that is already current, which gives no new
    // currentChanged.
    connect(cityviewlist1, &QTreeView::doubleClicked, this, [this] { cityviewlist1DblClick(); });
    connect(bsSkinXFormButton2, &QPushButton::clicked, this, &TCityPanel::bsSkinXFormButton2Click);
    connect(citykey, &QLineEdit::returnPressed, this, &TCityPanel::bsSkinXFormButton2Click);
}

void TCityPanel::centreOn(const TCityNode *node)
{
    double lon = 0, lat = 0;
    // Does nothing for a null node, for a place with no centre point under it, or when no centring
    // function was given.
    if (node && CityCenterPoint(node, lon, lat) && centre_)
        centre_(lon, lat);
}

void TCityPanel::cityviewlist1Change()
{
    // selecting_ is true only while bsSkinXFormButton2Click moves the selection, so the search
    // centres the map only once.
    if (selecting_)
        return;
    centreOn(model_->nodeAt(cityviewlist1->currentIndex()));
}

void TCityPanel::cityviewlist1DblClick()
{
    centreOn(model_->nodeAt(cityviewlist1->currentIndex()));
}

void TCityPanel::bsSkinXFormButton2Click()
{
    // A null CitySearchNode starts the search from the first place.
    TCityNode *found = FindCity(*tree_, CitySearchNode, citykey->text().trimmed());
    if (!found) {
        // After a miss the next search starts from the top again.
        CitySearchNode = nullptr;
        return;
    }
    // The next press searches from the place after this hit. After the last place Next gives
    // nullptr, so the search wraps to the top.
    CitySearchNode = tree_->Next(found);
    const QModelIndex at = model_->indexOf(found);
    // Expands every ancestor so the hit is visible in the view.
    for (QModelIndex p = at.parent(); p.isValid(); p = p.parent())
        cityviewlist1->expand(p);
    // The found place becomes the current and only selected one. The view
    // must hear of it to draw the highlight, so the selection model's signals
    // stay on; the change handler keeps still meanwhile, as the map is centred
    // once below, also when the place was current already.
    {
        // The rollback restores selecting_ when the block ends.
        const QScopedValueRollback<bool> quiet(selecting_, true);
        cityviewlist1->selectionModel()->setCurrentIndex(
            at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    cityviewlist1->scrollTo(at);
    centreOn(found);
}

void ProvideCityPanel(QWidget *tabSheet, TCityTree *tree, TCurrentMap currentMap)
{
    if (!tabSheet || !tree)
        return;
    // currentMap is asked on every call, so a choice centres whichever map is shown at that
    // moment.
    auto *panel = new TCityPanel(tree, [currentMap](double lon, double lat) {
        Tfrmmap *map = currentMap ? currentMap() : nullptr;
        if (map && map->isVisible())
            map->SetCenter(lon, lat);
    }, tabSheet);
    panel->setObjectName(QStringLiteral("cityPanel"));
    // tabSheet must already have a layout for the panel to be added to.
    tabSheet->layout()->addWidget(panel);
}

void ProvideCollectedPoints(TWindowOpeners &openers, TCurrentMap currentMap)
{
    // Each run reads the whole folder again and hands every point to the map shown; with no
    // visible map the points are read but dropped.
    openers.Provide(TWindowKind::CityList, [currentMap](const TOpenContext &) -> QWidget * {
        LoadPoiFolder(svc::appDir() + QStringLiteral("res/采点信息"),
                      [currentMap](const QString &lon, const QString &lat, const QString &title) {
                          Tfrmmap *map = currentMap ? currentMap() : nullptr;
                          if (map && map->isVisible())
                              map->AddPoi(lon, lat, title);
                      });
        return nullptr;
    });
}
