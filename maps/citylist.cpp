/*
 * Builds a tree of cities from GBK comma-separated lines. A line with at least five fields gives
 * the parent id, the id, the name, x and y. Nodes are owned by tree.Nodes, while Roots, Children
 * and CityList hold plain pointers into them. Each node's Row is its index among its siblings,
 * which Next needs for its depth-first walk. Coordinates are whole units of 1/360000 degree, and
 * CityCenterPlace goes down through first children to find a node that has a point.
 */
#include "maps/citylist.h"

#include "common/filehelpers.h"
#include "common/gbk.h"
#include "common/queryreply.h"

#include <QStringList>

namespace {

// For example 41760000 units divide to 116.0 degrees.
constexpr double kUnitsPerDegree = 360000.0;

// Splits text into lines at CR LF, LF or a lone CR.
QStringList splitLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c == u'\r' || c == u'\n') {
            // For example "a\r\nb\rc\n" gives a, b and c; a blank line in the middle gives an
            // empty string, and a final line ending adds none.
            lines.append(text.mid(start, i - start));
            if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n')
                ++i;
            start = i + 1;
        }
    }
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

} // namespace

bool TCityNode::HasPoint() const
{
    // Only the exact text "0" counts as no point, so " 0" or "0.0" still count as a point.
    return X != QLatin1String("0") && Y != QLatin1String("0");
}

bool TCityNode::Degrees(double &lon, double &lat) const
{
    bool okX = false, okY = false;
    const double x = X.trimmed().toDouble(&okX);
    const double y = Y.trimmed().toDouble(&okY);
    if (!okX || !okY)
        return false;
    // Both values are divided by kUnitsPerDegree; text that does not parse fails before lon and
    // lat are touched.
    lon = x / kUnitsPerDegree;
    lat = y / kUnitsPerDegree;
    return true;
}

void TCityTree::Clear()
{
    CityList.clear();
    Roots.clear();
    Nodes.clear();
}

TCityNode *TCityTree::Add(TCityNode *parent, const QString &name, const QString &id,
                          const QString &parentId, const QString &x, const QString &y)
{
    auto node = std::make_unique<TCityNode>();
    node->Name = name;
    node->Id = id;
    node->ParentId = parentId;
    node->X = x;
    node->Y = y;
    node->Parent = parent;
    QVector<TCityNode *> &siblings = parent ? parent->Children : Roots;
    // Row is taken before the append, so it equals the node's index in siblings.
    node->Row = int(siblings.size());
    siblings.append(node.get());
    // The first node with a given id stays in CityList; a later duplicate still joins the tree but
    // is not found by id.
    if (!CityList.contains(id))
        CityList.insert(id, node.get());
    Nodes.push_back(std::move(node));
    return Nodes.back().get();
}

TCityNode *TCityTree::Next(const TCityNode *node) const
{
    if (!node)
        return nullptr;
    // The walk is depth-first: a node's first child comes next, so the whole tree is visited
    // parent before children.
    if (!node->Children.isEmpty())
        return node->Children.first();
    // No children: the next sibling of the node or of its nearest ancestor
    // that has one.
    const TCityNode *n = node;
    while (n->Parent) {
        const TCityNode *p = n->Parent;
        if (n->Row + 1 < p->Children.size())
            return p->Children.at(n->Row + 1);
        n = p;
    }
    // Past the last root the walk ends with nullptr.
    return n->Row + 1 < Roots.size() ? Roots.at(n->Row + 1) : nullptr;
}

int LoadCityList(TCityTree &tree, const QByteArray &gbkText)
{
    tree.Clear();
    const QStringList lines = splitLines(gbk::decode(gbkText));
    for (const QString &line : lines) {
        const QStringList items = SplitDelimited(line, u',');
        // Lines with fewer than five fields are skipped.
        if (items.size() <= 4)
            continue;
        // The parent is looked up by the line's first field among nodes already added, so a parent
        // must come before its children; when no parent is found the node becomes a root.
        TCityNode *parent = tree.Find(items.at(0));
        tree.Add(parent, items.at(2), items.at(1), items.at(0), items.at(3), items.at(4));
    }
    return tree.Count();
}

int LoadCityList(TCityTree &tree)
{
    // A missing resource yields no bytes and so an empty tree.
    return LoadCityList(tree, LoadResource(QStringLiteral("CITY"), QStringLiteral("MYDB")));
}

const TCityNode *CityCenterPlace(const TCityNode *node)
{
    if (!node)
        return nullptr;
    if (node->HasPoint())
        return node;
    const TCityNode *child = node->Children.value(0, nullptr);
    if (!child)
        return nullptr;
    if (child->HasPoint())
        return child;
    const TCityNode *grandchild = child->Children.value(0, nullptr);
    if (!grandchild)
        return nullptr;
    if (grandchild->HasPoint())
        return grandchild;
    // At the fourth level the first child is returned without checking its point, and may be null.
    return grandchild->Children.value(0, nullptr);
}

bool CityCenterPoint(const TCityNode *node, double &lon, double &lat)
{
    const TCityNode *place = CityCenterPlace(node);
    // False when no place is found or its coordinates do not parse.
    return place && place->Degrees(lon, lat);
}
