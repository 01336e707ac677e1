#pragma once
// The main window's "地图定位" page: the tree of places (cityviewlist1) with
// the keyword search (citykey, "确定"), and the collected points of interest
// drawn from the files under "res/采点信息". Selecting a place centres the map
// on it through the centring function the owner gives.
//
// Owned by its parent page; the tree it shows is the main window's and lives
// as long as the window. Event loop's thread only.

#include "maps/collectedpoints.h"

#include <QAbstractItemModel>
#include <QWidget>

#include <functional>

class QLineEdit;
class QPushButton;
class QTreeView;
class TCityNode;
class TCityTree;
class TWindowOpeners;

// The places as a tree model: one column, the place's name; places with
// children show the folder image.
class TCityModel : public QAbstractItemModel {
    Q_OBJECT

public:
    explicit TCityModel(TCityTree *tree, QObject *parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    TCityNode *nodeAt(const QModelIndex &index) const;
    QModelIndex indexOf(const TCityNode *node) const;

private:
    TCityTree *tree_;
};

// The next place from `from` on (the first place when null) in tree order
// whose name contains key, or whose lower-cased pinyin initials contain the
// lower-cased key; filling the initials of the places it passes. An empty
// key matches nothing. Null when no place from there on matches.
TCityNode *FindCity(const TCityTree &tree, TCityNode *from, const QString &key);


class TCityPanel : public QWidget {
    Q_OBJECT

public:
    using TCentre = std::function<void(double lon, double lat)>;
    TCityPanel(TCityTree *tree, TCentre centre, QWidget *parent = nullptr);

    void cityviewlist1Change();
    void cityviewlist1DblClick();
    void bsSkinXFormButton2Click();

    QTreeView *cityviewlist1 = nullptr;
    QLineEdit *citykey = nullptr;
    QPushButton *bsSkinXFormButton2 = nullptr;
    TCityNode *CitySearchNode = nullptr;   // where the next search starts

private:
    void centreOn(const TCityNode *node);

    TCityTree *tree_;
    TCityModel *model_;
    TCentre centre_;
    bool selecting_ = false;   // the search is setting the selection
};

// The map shown, nullptr none.
using TCurrentMap = std::function<class Tfrmmap *()>;
// Puts the page over `tree` into the main window's "地图定位" tab; a chosen
// place centres the map shown.
void ProvideCityPanel(QWidget *tabSheet, TCityTree *tree, TCurrentMap currentMap);
// Provides "显示信息点" to the opener table: the collected points drawn on
// the map shown; it opens no window of its own.
void ProvideCollectedPoints(TWindowOpeners &openers, TCurrentMap currentMap);
