#pragma once
// The tree of administrative places (country, provinces, cities, ...) that the
// main window's "地图定位" tab shows, loaded from the embedded CITY file.
//
// CITY is GBK text, one place per line, items separated by ",":
//   parent id, id, name, longitude, latitude, parent id again[, romanised name]
// with the coordinates in units of 1/360000 degree ("0" when the place has no
// point of its own). Parents come before their children.
//
// No widget code here: the main window builds its tree view over TCityTree.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVector>

#include <memory>
#include <vector>

struct TCityNode {
    // The place's texts as they stand in the file.
    QString Name;
    QString Id;
    QString ParentId;
    QString X;         // longitude, 1/360000 degree
    QString Y;         // latitude, 1/360000 degree
    QString Initials;  // lower-cased pinyin initials of Name, filled by the search

    TCityNode *Parent = nullptr;      // nullptr for a top-level place
    QVector<TCityNode *> Children;    // in file order
    int Row = 0;                      // index among the parent's children (or the top level)

    // True when neither coordinate is the text "0".
    bool HasPoint() const;
    // The country and the province- and prefecture-level places, which the
    // maps name in their background; districts and counties are found
    // through the list only. A province-level place with a point of its own
    // is a city (a municipality, a special administrative region): the
    // places under it are its districts, not prefectures.
    bool IsNamedOnMaps() const
    {
        if (!Parent || !Parent->Parent)
            return true;
        return !Parent->Parent->Parent && !Parent->HasPoint();
    }
    // Of those, the ones named at every zoom: the country, the province-level
    // places and the first place under each; the others only when zoomed in.
    bool IsNamedAtEveryZoom() const { return IsNamedOnMaps() && (!Parent || !Parent->Parent || Row == 0); }
    // The place's coordinates in degrees; false when they are not numbers
    // (a place without a point gives 0, 0: check HasPoint first).
    bool Degrees(double &lon, double &lat) const;
};

class TCityTree {
public:
    TCityTree() = default;
    TCityTree(const TCityTree &) = delete;
    TCityTree &operator=(const TCityTree &) = delete;

    void Clear();
    bool IsEmpty() const { return Nodes.empty(); }
    int Count() const { return int(Nodes.size()); }

    const QVector<TCityNode *> &TopLevel() const { return Roots; }

    // CityList: the place with this id (the first one loaded when ids repeat).
    TCityNode *Find(const QString &id) const { return CityList.value(id, nullptr); }

    // Adds a place under parent (nullptr: top level) and files it under its id.
    TCityNode *Add(TCityNode *parent, const QString &name, const QString &id,
                   const QString &parentId, const QString &x, const QString &y);

    // Tree order (parents before children, siblings in file order).
    TCityNode *First() const { return Roots.isEmpty() ? nullptr : Roots.first(); }
    TCityNode *Next(const TCityNode *node) const;

private:
    std::vector<std::unique_ptr<TCityNode>> Nodes;  // owns every node, in load order
    QVector<TCityNode *> Roots;
    QHash<QString, TCityNode *> CityList;
};

// Builds the tree from the text of a CITY file (GBK). Lines of four items or
// fewer are skipped; a place whose parent id is not (yet) known goes to the
// top level. Replaces what the tree held. Returns the number of places.
int LoadCityList(TCityTree &tree, const QByteArray &gbkText);
// The same from the embedded CITY file; a missing file leaves the tree empty.
int LoadCityList(TCityTree &tree);

// The place a selection centres on: the node itself when it has a point, else
// its first child when that has one, else that child's first child when that
// has one, else that grandchild's first child. nullptr when the path ends.
const TCityNode *CityCenterPlace(const TCityNode *node);
// Longitude and latitude in degrees of the place a selection of node centres
// on. False when there is no such place or its coordinates are not numbers.
bool CityCenterPoint(const TCityNode *node, double &lon, double &lat);
