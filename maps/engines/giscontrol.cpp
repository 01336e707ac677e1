/*
 * A map widget on QGraphicsView. The scene holds longitude times cos 35° as x and negated latitude
 * as y; the scale is in pixels per scene unit, and the zoom is the view's width in km at 111.32 km
 * per unit. Each TGisLayer owns its features (keyed symbols, lines, regions) plus a group of
 * static paths and labels read from geoset tables through GDAL/OGR, and one TSymbolsItem paints
 * that layer's symbols in screen pixels. When no table loads, a graticule and the city names are
 * shown instead. Mouse input drives the pan tool (1001), the zoom tools (1003 and 1004) and custom
 * type-3 rectangle tools, and is also passed on as signals in pixels.
 */
#include "maps/engines/giscontrol.h"

#include "maps/citylist.h"
#include "maps/engines/geosetfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QSet>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRubberBand>
#include <QScrollBar>
#include <QStyleOptionGraphicsItem>

#include <gdal.h>
#include <ogr_api.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kKmPerDegree = 111.32;
// Longitude is drawn shortened as at the middle latitude of China.
const double kLonScale = std::cos(35.0 * M_PI / 180.0);

// The y axis is negated because scene y grows downward while latitude grows northward. For
// example, (116.4, 39.9) becomes about (95.35, -39.9), with a factor of about 0.819.
QPointF toScene(QPointF lonLat) { return QPointF(lonLat.x() * kLonScale, -lonLat.y()); }
QPointF fromScene(QPointF s) { return QPointF(s.x() / kLonScale, -s.y()); }

// Grows r (lon, lat) to hold p; an empty r becomes the point.
void extend(QRectF &r, bool &has, QPointF p)
{
    // The flag marks emptiness because a zero-size rectangle can be a real one-point bound. r is
    // kept in lon/lat, so top is the smallest latitude.
    if (!has) {
        r = QRectF(p, QSizeF(0, 0));
        has = true;
        return;
    }
    r.setLeft(qMin(r.left(), p.x()));
    r.setRight(qMax(r.right(), p.x()));
    r.setTop(qMin(r.top(), p.y()));
    r.setBottom(qMax(r.bottom(), p.y()));
}

void extend(QRectF &r, bool &has, const QRectF &o)
{
    // Two opposite corners are enough because each point is merged by min and max per axis,
    // whether or not o is normalized.
    extend(r, has, o.topLeft());
    extend(r, has, o.bottomRight());
}

QString &symbolFolder()
{
    // One folder for the whole process: SetSymbolFolder and SymbolBitmap share it. While it is
    // empty, every symbol is the drawn fallback dot.
    static QString folder;
    return folder;
}

} // namespace

// All symbols of a layer in one drawing pass: each bitmap at its point, the
// same size at every zoom, and the captions where they do not pile up.
class TSymbolsItem : public QGraphicsItem {
public:
    // One item per layer, placed at z + 0.5, draws every symbol feature of that layer.
    explicit TSymbolsItem(TGisLayer *layer, TGisControl *control)
        : layer_(layer), control_(control)
    {
        // The extended option fills exposedRect, so only the exposed part is walked.
        setFlag(ItemUsesExtendedStyleOption);
    }
    // The bounds equal the scene rect, so the item is offered for painting wherever the view
    // looks.
    QRectF boundingRect() const override { return QRectF(-200, -100, 400, 200); }
    void paint(QPainter *p, const QStyleOptionGraphicsItem *option, QWidget *) override
    {
        const QTransform t = p->worldTransform();
        // Grown by 16 px so that a bitmap whose centre lies just outside but which reaches into
        // the exposed part is still drawn.
        const QRect view = t.mapRect(option->exposedRect).toAlignedRect().adjusted(-16, -16, 16, 16);
        p->save();
        // With the transform reset, pixmaps and captions keep their pixel size at any zoom.
        p->resetTransform();
        struct Shown { QPoint at; const TGisFeature *f; };
        std::vector<Shown> captions;
        int inView = 0;
        // Beyond the caption limit only the captions of unkeyed symbols (the
        // measuring tool's) are drawn: the others are not gathered then.
        const int limit = control_->CaptionLimit;
        // A symbol whose spot (a few pixels square) already holds the centre
        // of a later one would be painted over at once: it is left out, so a
        // crowded map costs a pass over the spots, not over the symbols.
        constexpr int kSpot = 3;
        // A grid of 3 px cells over the exposed area; a 300×150 px area gives 101×51 cells.
        const int cols = view.width() / kSpot + 1, rows = view.height() / kSpot + 1;
        std::vector<quint8> spots(size_t(cols) * size_t(rows), 0);
        const auto &list = layer_->features_;
        // Walking from the newest feature, the newest symbol in each cell is the one painted, and
        // older ones under it are skipped.
        for (auto it = list.rbegin(); it != list.rend(); ++it) {
            const TGisFeature *f = it->get();
            if (f->kind != TGisFeature::Symbol)
                continue;
            const QPoint d = t.map(toScene(f->Point)).toPoint();
            if (!view.contains(d))
                continue;
            // This counts every symbol in sight, including those skipped for their cell, and it
            // decides whether keyed captions appear.
            ++inView;
            if (!f->Caption.isEmpty() && (inView <= limit || f->Key.isEmpty()))
                captions.push_back({d, f});
            // d lies inside the view, so both offsets are non-negative and the index stays in the
            // grid.
            quint8 &spot = spots[size_t((d.y() - view.top()) / kSpot) * size_t(cols) + size_t((d.x() - view.left()) / kSpot)];
            if (spot)
                continue;
            spot = 1;
            // Bitmaps are loaded once per name and kept for the item's life, so a later change of
            // symbol folder does not reach names already loaded.
            const QPixmap &pm = pixmap(f->Bitmap);
            p->drawPixmap(d.x() - pm.width() / 2, d.y() - pm.height() / 2, pm);
        }
        // The captions are put back in adding order, so older captions claim their screen cells
        // first.
        std::reverse(captions.begin(), captions.end());
        // Captions: all of them while few are in sight (the measuring
        // symbols always), never on top of one another.
        QFont font = p->font();
        font.setPixelSize(12);
        p->setFont(font);
        const QFontMetrics fm(font);
        QHash<quint64, bool> taken;
        // Gathering may already have picked up keyed captions before the count passed the limit;
        // when the final count is over the limit, they are skipped here.
        const bool all = inView <= limit;
        p->setPen(QColor(0xff, 0, 0));   // text colour 0xFF (red)
        for (const Shown &s : captions) {
            if (!all && s.f->Key.isEmpty() == false)
                continue;
            // The box sits 12 px right of the symbol's centre and 8 px above it, 16 px tall and 4
            // px wider than the text.
            const QRect r(s.at.x() + 12, s.at.y() - 8, fm.horizontalAdvance(s.f->Caption) + 4, 16);
            bool free = true;
            // Cells are 40×16 px, and a caption takes every cell its box touches; a box from x 100
            // to 180 on one row takes cells 2 to 4.
            for (int y = r.top() / 16; y <= r.bottom() / 16 && free; ++y)
                for (int x = r.left() / 40; x <= r.right() / 40 && free; ++x)
                    free = !taken.contains((quint64(quint32(y)) << 32) | quint32(x));
            if (!free)
                continue;
            for (int y = r.top() / 16; y <= r.bottom() / 16; ++y)
                for (int x = r.left() / 40; x <= r.right() / 40; ++x)
                    taken.insert((quint64(quint32(y)) << 32) | quint32(x), true);
            p->drawText(r, Qt::AlignVCenter | Qt::AlignLeft, s.f->Caption);
        }
        p->restore();
    }

private:
    const QPixmap &pixmap(const QString &name)
    {
        auto it = cache_.find(name);
        if (it == cache_.end())
            it = cache_.insert(name, TGisControl::SymbolBitmap(name));
        return it.value();
    }

    TGisLayer *layer_;
    TGisControl *control_;
    QHash<QString, QPixmap> cache_;
};

// ---- layer ----

TGisLayer::TGisLayer(TGisControl *control, const QString &name, qreal z)
    : control_(control), name_(name), z_(z)
{
    // The group holds the lines, regions, paths and labels at z; the symbols sit at z + 0.5, above
    // this layer's shapes and below the next layer, which gets z + 1.
    group_ = new QGraphicsItemGroup;
    group_->setZValue(z);
    control->scene()->addItem(group_);
    symbols_ = new TSymbolsItem(this, control);
    symbols_->setZValue(z + 0.5);
    control->scene()->addItem(symbols_);
}

TGisLayer::~TGisLayer()
{
    // Deleting the group also deletes every item added to it, so the features' item pointers are
    // not deleted again.
    delete symbols_;
    delete group_;   // and every line, region and label in it
}

int TGisLayer::Count() const { return int(features_.size()); }

// A duplicate key points the index at the newest symbol; the older one stays drawn but can no
// longer be found by key.
TGisFeature *TGisLayer::AddSymbol(const QString &key, QPointF lonLat, const QString &bitmap, const QString &caption)
{
    auto f = std::make_unique<TGisFeature>();
    f->kind = TGisFeature::Symbol;
    f->Key = key;
    f->Point = lonLat;
    f->Bitmap = bitmap;
    f->Caption = caption;
    TGisFeature *raw = f.get();
    features_.push_back(std::move(f));
    if (!key.isEmpty())
        byKey_.insert(key, raw);
    symbols_->update();
    return raw;
}

static QPainterPath linePath(const QVector<QPointF> &lonLat)
{
    QPainterPath path;
    for (int i = 0; i < lonLat.size(); ++i) {
        if (i == 0)
            path.moveTo(toScene(lonLat.at(i)));
        else
            path.lineTo(toScene(lonLat.at(i)));
    }
    return path;
}

TGisFeature *TGisLayer::AddLine(const QVector<QPointF> &lonLat, const QPen &pen)
{
    auto f = std::make_unique<TGisFeature>();
    f->kind = TGisFeature::Line;
    f->Points = lonLat;
    auto *item = new QGraphicsPathItem(linePath(lonLat));
    QPen cosmetic = pen;
    // Cosmetic pens keep their pixel width at any zoom.
    cosmetic.setCosmetic(true);
    item->setPen(cosmetic);
    group_->addToGroup(item);
    f->item = item;
    TGisFeature *raw = f.get();
    features_.push_back(std::move(f));
    return raw;
}

TGisFeature *TGisLayer::AddRegion(const QRectF &lonLat, const QPen &pen, const QBrush &brush)
{
    auto f = std::make_unique<TGisFeature>();
    f->kind = TGisFeature::Region;
    f->Rect = lonLat.normalized();
    // Negating y swaps top and bottom, so the scene rectangle is normalized again.
    auto *item = new QGraphicsRectItem(QRectF(toScene(f->Rect.topLeft()), toScene(f->Rect.bottomRight())).normalized());
    QPen cosmetic = pen;
    cosmetic.setCosmetic(true);
    item->setPen(cosmetic);
    item->setBrush(brush);
    group_->addToGroup(item);
    f->item = item;
    TGisFeature *raw = f.get();
    features_.push_back(std::move(f));
    return raw;
}

// The path is already in scene coordinates. It becomes no feature, so it cannot be found or
// deleted; only bounds_ grows, from its box turned back into lon/lat.
void TGisLayer::AddPath(const QPainterPath &path, const QPen &pen, const QBrush &brush)
{
    auto *item = new QGraphicsPathItem(path);
    QPen cosmetic = pen;
    cosmetic.setCosmetic(true);
    item->setPen(cosmetic);
    item->setBrush(brush);
    group_->addToGroup(item);
    const QRectF b = path.boundingRect();
    extend(bounds_, hasBounds_, QRectF(fromScene(b.topLeft()), fromScene(b.bottomRight())).normalized());
}

void TGisLayer::AddLabel(QPointF lonLat, const QString &text)
{
    auto *dot = new QGraphicsEllipseItem(-2.5, -2.5, 5, 5);
    dot->setBrush(QColor(0x55, 0x55, 0x66));
    dot->setPen(Qt::NoPen);
    // The dot stays 5 px at any zoom. Its caption, a child of the dot, sits 4 px right and 8 px up
    // from it.
    dot->setFlag(QGraphicsItem::ItemIgnoresTransformations);
    dot->setPos(toScene(lonLat));
    group_->addToGroup(dot);
    // Only labels with text enter labels_, so only they take part in decluttering.
    if (!text.isEmpty()) {
        auto *label = new QGraphicsSimpleTextItem(text, dot);
        label->setBrush(QColor(0x44, 0x44, 0x55));
        label->setPos(4, -8);
        labels_.push_back(label);
    }
    extend(bounds_, hasBounds_, lonLat);
}

// Returns nullptr for an unknown or empty key.
TGisFeature *TGisLayer::Find(const QString &key) const { return byKey_.value(key, nullptr); }

void TGisLayer::MoveSymbol(TGisFeature *f, QPointF lonLat, const QString &bitmap)
{
    // The point and bitmap change in place, and only the symbols item is repainted.
    f->Point = lonLat;
    f->Bitmap = bitmap;
    symbols_->update();
}

void TGisLayer::SetLinePoints(TGisFeature *f, const QVector<QPointF> &lonLat)
{
    f->Points = lonLat;
    // The path item is rebuilt from the new points, converted to scene coordinates.
    if (auto *item = static_cast<QGraphicsPathItem *>(f->item))
        item->setPath(linePath(lonLat));
}

void TGisLayer::Delete(TGisFeature *f)
{
    // A linear search. An f that is not in this layer is ignored; a found f is destroyed and must
    // not be used afterwards.
    for (auto it = features_.begin(); it != features_.end(); ++it) {
        if (it->get() != f)
            continue;
        // The index entry goes only if it still points at f, so deleting an older duplicate keeps
        // the newer one findable.
        if (!f->Key.isEmpty() && byKey_.value(f->Key) == f)
            byKey_.remove(f->Key);
        // Symbols have no item, and deleting a null pointer does nothing.
        delete f->item;
        features_.erase(it);
        symbols_->update();
        return;
    }
}

QRectF TGisLayer::Bounds(bool *has) const
{
    // Starts from the static paths' and labels' bounds, then adds every feature; regions add their
    // Rect. has is false for an empty layer.
    QRectF b = bounds_;
    bool any = hasBounds_;
    for (const auto &f : features_) {
        if (f->kind == TGisFeature::Symbol)
            extend(b, any, f->Point);
        else if (f->kind == TGisFeature::Line)
            for (const QPointF &p : f->Points)
                extend(b, any, p);
        else
            extend(b, any, f->Rect);
    }
    if (has)
        *has = any;
    return b;
}

// ---- control ----

TGisControl::TGisControl(QWidget *parent)
    : QGraphicsView(parent)
{
    // The scene rect spans ±200 by ±100 units, which holds every longitude (±147 after scaling)
    // and latitude.
    auto *scene = new QGraphicsScene(this);
    scene->setItemIndexMethod(QGraphicsScene::NoIndex);
    scene->setSceneRect(-200, -100, 400, 200);
    setScene(scene);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
    setRenderHint(QPainter::Antialiasing, false);
    // With no anchors, Qt keeps no point fixed on scale or resize; applyScale centres on center_
    // itself.
    setTransformationAnchor(QGraphicsView::NoAnchor);
    setResizeAnchor(QGraphicsView::NoAnchor);
    setMouseTracking(true);
    // The city names come first, so the first applyScale already declutters them.
    loadCityNames();
    applyScale(scale_);
}

TGisControl::~TGisControl()
{
    // The layers go while the scene that holds their items still exists.
    layers_.clear();
}

void TGisControl::applyScale(double pixelsPerDegree)
{
    // The scale is clamped to 0.05 to 5e6, and every caller's result goes through here. For
    // example, 800 px at 8 px per unit shows 100 units, which is 11132 km.
    scale_ = qBound(0.05, pixelsPerDegree, 5e6);
    zoomKm_ = qMax(1, viewport()->width()) / scale_ * kKmPerDegree;
    setTransform(QTransform::fromScale(scale_, scale_));
    // The stored centre is reapplied after each scale change, so zooming keeps it in the middle.
    centerOn(toScene(center_));
    declutterLabels();
}

// Place names never pile up: at each scale a name whose place on the screen
// is already taken by an earlier one (layers in drawing order, names in the
// order they came) is hidden; its dot stays.
void TGisControl::declutterLabels()
{
    // Labels are placed on 24×12 px cells; floor gives negative positions cells of their own.
    QSet<quint64> taken;
    constexpr int kCellW = 24, kCellH = 12;
    // Only the view's scale is used, without scrolling; the relative screen places, which decide
    // overlap, are the same.
    const QTransform t = transform();
    for (const auto &layer : layers_) {
        for (QGraphicsSimpleTextItem *label : layer->labels_) {
            const QPointF at = t.map(label->parentItem()->scenePos()) + label->pos();
            const QRectF r(at, label->boundingRect().size());
            const int x0 = int(std::floor(r.left() / kCellW)), x1 = int(std::floor(r.right() / kCellW));
            const int y0 = int(std::floor(r.top() / kCellH)), y1 = int(std::floor(r.bottom() / kCellH));
            auto cell = [](int x, int y) { return (quint64(quint32(y)) << 32) | quint32(x); };
            bool free = true;
            for (int y = y0; y <= y1 && free; ++y)
                for (int x = x0; x <= x1 && free; ++x)
                    free = !taken.contains(cell(x, y));
            label->setVisible(free);
            if (!free)
                continue;
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x)
                    taken.insert(cell(x, y));
        }
    }
}

double TGisControl::Zoom() const
{
    return zoomKm_;
}

void TGisControl::SetZoom(double km)
{
    // Zero, negative, NaN and infinite values are ignored, and a pending fit is cancelled.
    if (!(km > 0) || !std::isfinite(km))
        return;
    fitPending_ = false;
    applyScale(qMax(1, viewport()->width()) / (km / kKmPerDegree));
    // For example, 500 km on 800 px gives a scale of about 178.1. The requested km is stored over
    // the value applyScale computed, even if the scale was clamped.
    zoomKm_ = km;
}

double TGisControl::CenterX() const { return center_.x(); }
double TGisControl::CenterY() const { return center_.y(); }

void TGisControl::SetCenter(double lon, double lat)
{
    if (!std::isfinite(lon) || !std::isfinite(lat))
        return;
    center_ = QPointF(lon, lat);
    centerOn(toScene(center_));
}

void TGisControl::SetBounds(const QRectF &lonLat)
{
    const QRectF b = lonLat.normalized();
    // The fit is refused only when both sides are empty, so a purely horizontal or vertical bound
    // still fits.
    if (b.width() <= 0 && b.height() <= 0)
        return;
    center_ = b.center();
    // A control not yet laid out has the default size of a widget: a fit
    // made now would be scaled to that. It waits for the real size.
    fitPending_ = !isVisible() && !testAttribute(Qt::WA_Resized);
    if (fitPending_) {
        fitBounds_ = b;
        centerOn(toScene(center_));
        return;
    }
    fitScale(b);
}

void TGisControl::fitScale(const QRectF &lonLat)
{
    fitPending_ = false;
    // Width in scene units. The 1e-4 floor keeps a one-point bound from dividing by zero.
    const double w = qMax(lonLat.width() * kLonScale, 1e-4), h = qMax(lonLat.height(), 1e-4);
    // For example, 10°×5° on 800×600 px gives 800/8.19 ≈ 97.7 and 600/5 = 120; the smaller times
    // 0.95 gives about 92.8.
    applyScale(qMin(viewport()->width() / w, viewport()->height() / h) * 0.95);
}

QRectF TGisControl::LayersBounds() const
{
    // An empty QRectF results when no layer has anything.
    QRectF b;
    bool any = false;
    for (const auto &l : layers_) {
        bool has = false;
        const QRectF r = l->Bounds(&has);
        if (has)
            extend(b, any, r);
    }
    return b;
}

// The map keeps its width in km and its centre when the window changes size;
// a fit waiting for the size is made at the first one.
void TGisControl::resizeEvent(QResizeEvent *e)
{
    QGraphicsView::resizeEvent(e);
    if (fitPending_) {
        fitScale(fitBounds_);
        return;
    }
    // The width in km is rebuilt for the new width, so a wider window shows more of the map at the
    // same distance per pixel.
    const double km = zoomKm_;
    applyScale(qMax(1, viewport()->width()) / (km / kKmPerDegree));
    zoomKm_ = km;
}

void TGisControl::showEvent(QShowEvent *e)
{
    QGraphicsView::showEvent(e);
    // Whichever of show and the first resize comes first makes the waiting fit.
    if (fitPending_)
        fitScale(fitBounds_);
}

QStringList TGisControl::LayerNames() const
{
    QStringList names;
    for (const auto &l : layers_)
        names << l->Name();
    return names;
}

TGisLayer *TGisControl::Layer(const QString &name) const
{
    // Names match without regard to case, and the first match wins.
    for (const auto &l : layers_)
        if (l->Name().compare(name, Qt::CaseInsensitive) == 0)
            return l.get();
    return nullptr;
}

TGisLayer *TGisControl::CreateLayer(const QString &name)
{
    // Layers made later are drawn on top.
    layers_.push_back(std::make_unique<TGisLayer>(this, name, qreal(layers_.size() + 1)));
    // Names are not checked, so two layers can share one; Layer and RemoveLayer then reach only
    // the first.
    return layers_.back().get();
}

bool TGisControl::RemoveLayer(const QString &name)
{
    // Removing a layer deletes its items and features, so any pointers kept to them become
    // invalid.
    for (auto it = layers_.begin(); it != layers_.end(); ++it) {
        if ((*it)->Name().compare(name, Qt::CaseInsensitive) == 0) {
            layers_.erase(it);
            viewport()->update();
            return true;
        }
    }
    return false;
}

// The names go in largest place first (the country, the province-level
// places, then the others, each in list order): where two would overlap,
// the larger place keeps its name.
void TGisControl::loadCityNames()
{
    TCityTree tree;
    LoadCityList(tree);
    struct Name {
        int level;
        QPointF at;
        QString text;
    };
    QList<Name> names;
    // Only nodes that have a point, are named at every zoom and give degrees are used.
    for (const TCityNode *n = tree.First(); n; n = tree.Next(n)) {
        double lon = 0, lat = 0;
        if (!n->HasPoint() || !n->IsNamedAtEveryZoom() || !n->Degrees(lon, lat))
            continue;
        // The level is the node's number of ancestors, so the root is 0.
        int level = 0;
        for (const TCityNode *p = n->Parent; p; p = p->Parent)
            ++level;
        names.append({level, QPointF(lon, lat), n->Name});
    }
    // A stable sort keeps list order within a level.
    std::stable_sort(names.begin(), names.end(), [](const Name &a, const Name &b) { return a.level < b.level; });
    TGisLayer *layer = nullptr;
    for (const Name &n : std::as_const(names)) {
        // The layer is made only if at least one name exists.
        if (!layer)
            layer = CreateLayer(QStringLiteral("城市"));
        layer->AddLabel(n.at, n.text);
    }
}

bool TGisControl::SetGeoset(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QList<geoset::TGeosetTable> tables = geoset::ReadGeosetTables(f.readAll());
    // An unreadable file or one naming no tables leaves the layers as they were.
    if (tables.isEmpty())
        return false;
    // Every layer goes from here on, including the city names and layers made by CreateLayer.
    layers_.clear();
    graticule_ = false;
    const QDir dir = QFileInfo(file).absoluteDir();
    int loaded = 0;
    for (const geoset::TGeosetTable &t : tables)
        if (loadTable(dir.absoluteFilePath(t.File)))
            ++loaded;
    geoset_ = file;
    // The file is remembered even when no table loads; the graticule and city names then come
    // back, and false is returned.
    if (loaded == 0) {
        graticule_ = true;
        loadCityNames();
    }
    declutterLabels();
    viewport()->update();
    return loaded > 0;
}

bool TGisControl::loadTable(const QString &file)
{
    // GDAL's drivers are registered once per process, on the first table.
    static const bool registered = [] {
        GDALAllRegister();
        return true;
    }();
    Q_UNUSED(registered);
    GDALDatasetH ds = GDALOpenEx(QFile::encodeName(file).constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY,
                                 nullptr, nullptr, nullptr);
    if (!ds)
        return false;
    // The layer is named after the file's base name and is made once the dataset opens, even with
    // no features.
    TGisLayer *layer = CreateLayer(QFileInfo(file).completeBaseName());
    const QPen line(QColor(0x8a, 0x6d, 0x3b), 1.5);
    const QPen border(QColor(0x80, 0x90, 0xa0), 1);
    const QBrush fill(QColor(0xea, 0xe6, 0xd8));
    for (int li = 0; li < GDALDatasetGetLayerCount(ds); ++li) {
        OGRLayerH ol = GDALDatasetGetLayer(ds, li);
        OGR_L_ResetReading(ol);
        OGRFeatureDefnH defn = OGR_L_GetLayerDefn(ol);
        // The first string field, if any, names each feature, read as UTF-8.
        int nameField = -1;
        for (int i = 0; i < OGR_FD_GetFieldCount(defn) && nameField < 0; ++i)
            if (OGR_Fld_GetType(OGR_FD_GetFieldDefn(defn, i)) == OFTString)
                nameField = i;
        while (OGRFeatureH feat = OGR_L_GetNextFeature(ol)) {
            OGRGeometryH g = OGR_F_GetGeometryRef(feat);
            const QString name = nameField >= 0 ? QString::fromUtf8(OGR_F_GetFieldAsString(feat, nameField)) : QString();
            std::function<void(OGRGeometryH)> add = [&](OGRGeometryH geom) {
                if (!geom)
                    return;
                // wkbFlatten folds 3D types into their 2D ones. Coordinates are taken as lon/lat
                // as stored, with no reprojection.
                const OGRwkbGeometryType type = wkbFlatten(OGR_G_GetGeometryType(geom));
                const int parts = OGR_G_GetGeometryCount(geom);
                if (type == wkbPoint) {
                    layer->AddLabel(QPointF(OGR_G_GetX(geom, 0), OGR_G_GetY(geom, 0)), name);
                } else if (type == wkbLineString) {
                    QPainterPath path;
                    for (int i = 0; i < OGR_G_GetPointCount(geom); ++i) {
                        const QPointF s = toScene(QPointF(OGR_G_GetX(geom, i), OGR_G_GetY(geom, i)));
                        if (i == 0)
                            path.moveTo(s);
                        else
                            path.lineTo(s);
                    }
                    layer->AddPath(path, line, Qt::NoBrush);
                } else if (type == wkbPolygon) {
                    QPainterPath path;
                    for (int r = 0; r < parts; ++r) {
                        OGRGeometryH ring = OGR_G_GetGeometryRef(geom, r);
                        QPolygonF poly;
                        for (int i = 0; i < OGR_G_GetPointCount(ring); ++i)
                            poly << toScene(QPointF(OGR_G_GetX(ring, i), OGR_G_GetY(ring, i)));
                        path.addPolygon(poly);
                    }
                    layer->AddPath(path, border, fill);
                } else {
                    // Multi-part types and collections recurse into their parts; a type with no
                    // parts adds nothing.
                    for (int i = 0; i < parts; ++i)
                        add(OGR_G_GetGeometryRef(geom, i));
                }
            };
            add(g);
            OGR_F_Destroy(feat);
        }
    }
    GDALClose(ds);
    return true;
}

void TGisControl::drawBackground(QPainter *painter, const QRectF &rect)
{
    painter->fillRect(rect, QColor(0xf2, 0xef, 0xe9));
    if (!graticule_)
        return;
    const QPen minor(QColor(0xc4, 0xca, 0xd0), 0), major(QColor(0xa8, 0xb0, 0xb8), 0);
    const QRectF g = QRectF(fromScene(rect.topLeft()), fromScene(rect.bottomRight())).normalized();
    // Below 8 px per unit, lines come every 5°, all of them major; from 8 up, every 1°, with each
    // multiple of 5 major.
    const int step = scale_ < 8 ? 5 : 1;
    for (int lon = int(std::floor(g.left() / step)) * step; lon <= g.right(); lon += step) {
        painter->setPen(lon % 5 == 0 ? major : minor);
        painter->drawLine(toScene(QPointF(lon, g.top())), toScene(QPointF(lon, g.bottom())));
    }
    for (int lat = int(std::floor(g.top() / step)) * step; lat <= g.bottom(); lat += step) {
        painter->setPen(lat % 5 == 0 ? major : minor);
        painter->drawLine(toScene(QPointF(g.left(), lat)), toScene(QPointF(g.right(), lat)));
    }
}

void TGisControl::SetCurrentTool(int tool)
{
    tool_ = tool;
    // Only the pan tool uses Qt's hand drag. The zoom tools and registered custom tools get the
    // cross cursor.
    setDragMode(tool == 1001 ? QGraphicsView::ScrollHandDrag : QGraphicsView::NoDrag);
    if (tool == 1003 || tool == 1004 || customTools_.contains(tool))
        viewport()->setCursor(Qt::CrossCursor);
    else
        viewport()->unsetCursor();
}

void TGisControl::CreateCustomTool(int number, int type, Qt::CursorShape cursor)
{
    // Only the type is kept, and type 3 means a rubber-band rectangle.
    Q_UNUSED(cursor);
    customTools_.insert(number, type);
}

QPointF TGisControl::ScreenToMap(QPointF screen) const
{
    // The screen point is rounded to whole pixels first.
    return fromScene(mapToScene(screen.toPoint()));
}

QPointF TGisControl::MapToScreen(QPointF lonLat) const
{
    return mapFromScene(toScene(lonLat));
}

double TGisControl::Distance(double x1, double y1, double x2, double y2)
{
    const double r = M_PI / 180.0;
    const double dlat = (y2 - y1) * r, dlon = (x2 - x1) * r;
    const double a = std::sin(dlat / 2) * std::sin(dlat / 2)
        + std::cos(y1 * r) * std::cos(y2 * r) * std::sin(dlon / 2) * std::sin(dlon / 2);
    // Haversine distance in km with a 6371.0088 km radius; the min keeps rounding from feeding
    // asin more than 1. One degree along the equator gives about 111.19 km.
    return 2 * 6371.0088 * std::asin(std::min(1.0, std::sqrt(a)));
}

void TGisControl::SetSymbolFolder(const QString &folder) { symbolFolder() = folder; }

QPixmap TGisControl::SymbolBitmap(const QString &name)
{
    QImage img;
    // An exact-case match comes first, then one in any case; the first entry found is loaded.
    if (!symbolFolder().isEmpty()) {
        const QDir dir(symbolFolder());
        // Bitmap names are looked up without regard to letter case.
        const QStringList match = dir.entryList({name}, QDir::Files | QDir::CaseSensitive)
            + dir.entryList({name}, QDir::Files);
        if (!match.isEmpty())
            img.load(dir.filePath(match.first()));
    }
    // A missing or unreadable bitmap becomes a 12 px blue dot with a white rim.
    if (img.isNull()) {
        img = QImage(12, 12, QImage::Format_ARGB32);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(0x1a, 0x5f, 0xd0));
        p.setPen(Qt::white);
        p.drawEllipse(1, 1, 10, 10);
        return QPixmap::fromImage(img);
    }
    // Transparent bitmaps: white is the ground.
    img = img.convertToFormat(QImage::Format_ARGB32);
    // Only pure white pixels, whatever their alpha, become fully transparent.
    for (int y = 0; y < img.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if ((line[x] & 0xffffff) == 0xffffff)
                line[x] = 0;
    }
    return QPixmap::fromImage(img);
}

// ---- mouse ----

void TGisControl::mousePressEvent(QMouseEvent *e)
{
    // The press point is kept in pixels for the rubber band and the rectangle's first corner.
    pressAt_ = e->position().toPoint();
    dragging_ = true;
    if (customTools_.value(tool_) == 3) {
        if (!band_)
            band_ = new QRubberBand(QRubberBand::Rectangle, viewport());
        band_->setGeometry(QRect(pressAt_, QSize()));
        band_->show();
    }
    // mouseDown carries pixel positions, not lon/lat.
    Q_EMIT mouseDown(e->button(), e->position().x(), e->position().y());
    // Only a left press reaches Qt's hand drag.
    if (tool_ == 1001 && e->button() == Qt::LeftButton)
        QGraphicsView::mousePressEvent(e);
}

void TGisControl::mouseMoveEvent(QMouseEvent *e)
{
    if (band_ && band_->isVisible())
        band_->setGeometry(QRect(pressAt_, e->position().toPoint()).normalized());
    if (tool_ == 1001 && dragging_) {
        QGraphicsView::mouseMoveEvent(e);
        // The centre follows the drag, so a later zoom keeps the dragged place in the middle.
        center_ = fromScene(mapToScene(viewport()->rect().center()));
    }
    Q_EMIT mouseMove(e->position().x(), e->position().y());
}

void TGisControl::mouseReleaseEvent(QMouseEvent *e)
{
    dragging_ = false;
    const QPoint at = e->position().toPoint();
    if (tool_ == 1001) {
        QGraphicsView::mouseReleaseEvent(e);
        center_ = fromScene(mapToScene(viewport()->rect().center()));
    } else if (tool_ == 1003 || tool_ == 1004) {
        if (e->button() == Qt::LeftButton) {
            // The click becomes the new centre; for example, a zoom-in at scale 8 makes it 16 and
            // halves the width in km.
            center_ = ScreenToMap(at);
            applyScale(tool_ == 1003 ? scale_ * 2 : scale_ / 2);
        }
    } else if (customTools_.value(tool_) == 3 && band_ && band_->isVisible()) {
        band_->hide();
        if (e->button() == Qt::LeftButton) {
            const QPointF a = ScreenToMap(pressAt_), b = ScreenToMap(at);
            Q_EMIT toolUsed(tool_, a.x(), a.y(), b.x(), b.y(), e->modifiers() & Qt::ShiftModifier,
                            e->modifiers() & Qt::ControlModifier);
        }
    }
}

// A double click is one click and the double click itself: the second press
// adds nothing.
void TGisControl::mouseDoubleClickEvent(QMouseEvent *e)
{
    Q_UNUSED(e);
    Q_EMIT dblClick();
}

void TGisControl::wheelEvent(QWheelEvent *e)
{
    // 120 units make one notch. A smaller delta, as some touchpads send, rounds to 0 and is left
    // unaccepted.
    const int steps = e->angleDelta().y() / 120;
    if (steps == 0)
        return;
    // Each notch scales by 1.25, so two notches give 1.5625. The zoom is about the stored centre,
    // not the cursor.
    applyScale(scale_ * std::pow(1.25, steps));
    e->accept();
}
