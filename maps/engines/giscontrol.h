#pragma once
// The GIS control of the MapX view: a map of the operator's own files on a
// QGraphicsView. A geoset (".gst") names tables (MapInfo TAB or MIF, also
// shapefiles) that GDAL/OGR reads; each table becomes a layer of lines,
// regions and named points. Without a geoset the control draws a graticule
// and the place names of the city list.
//
// Scene coordinates are degrees: x the longitude, y the latitude negated (a
// plain longitude/latitude projection, the longitude scaled to the middle
// latitude of China). Zoom is the width of the map window in km.
//
// Layers are named. Symbols (keyed bitmaps with a caption) of a layer are
// drawn by one item in one pass, so tens of thousands of vehicles cost one
// drawing pass, not one item each; lines and rectangles are items of their
// own. Tools follow the control's numbers: 1001 pan, 1003 zoom in, 1004 zoom
// out, and custom tools of type 3 (drag a rectangle) and 4 (polyline, whose
// clicks the owner handles through mouseDown, mouseMove and dblClick).
//
// Owned by its view; event loop's thread only.

#include <QGraphicsItem>
#include <QGraphicsView>
#include <QHash>
#include <QPen>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QVector>

#include <memory>
#include <vector>

class QRubberBand;
class TGisControl;

// One drawn thing of a layer.
struct TGisFeature {
    enum Kind { Symbol, Line, Region };
    Kind kind = Symbol;
    QString Key;             // KeyValue; empty for unkeyed features
    QPointF Point;           // Symbol: lon, lat
    QString Bitmap;          // Symbol: bitmap name
    QString Caption;         // Symbol: text shown beside it
    QVector<QPointF> Points; // Line: lon, lat points
    QRectF Rect;             // Region: lon, lat corners
    QGraphicsItem *item = nullptr;   // Line, Region
};

class TGisLayer {
public:
    TGisLayer(TGisControl *control, const QString &name, qreal z);
    ~TGisLayer();
    TGisLayer(const TGisLayer &) = delete;
    TGisLayer &operator=(const TGisLayer &) = delete;

    QString Name() const { return name_; }
    int Count() const;

    // Adds a symbol at lon, lat; a key already present is not looked at (the
    // newest one wins the look-up).
    TGisFeature *AddSymbol(const QString &key, QPointF lonLat, const QString &bitmap,
                           const QString &caption = QString());
    TGisFeature *AddLine(const QVector<QPointF> &lonLat, const QPen &pen);
    TGisFeature *AddRegion(const QRectF &lonLat, const QPen &pen, const QBrush &brush);
    // Named background shapes of a table (no feature kept).
    void AddPath(const QPainterPath &path, const QPen &pen, const QBrush &brush);
    void AddLabel(QPointF lonLat, const QString &text);

    // The feature with this key, or null.
    TGisFeature *Find(const QString &key) const;
    void MoveSymbol(TGisFeature *f, QPointF lonLat, const QString &bitmap);
    void SetLinePoints(TGisFeature *f, const QVector<QPointF> &lonLat);
    void Delete(TGisFeature *f);

    // The rectangle (lon, lat) holding the layer; *has false when empty.
    QRectF Bounds(bool *has = nullptr) const;
    const std::vector<std::unique_ptr<TGisFeature>> &Features() const { return features_; }

private:
    friend class TSymbolsItem;
    friend class TGisControl;
    TGisControl *control_;
    QString name_;
    qreal z_;
    std::vector<std::unique_ptr<TGisFeature>> features_;
    QHash<QString, TGisFeature *> byKey_;
    class TSymbolsItem *symbols_;
    QGraphicsItemGroup *group_;
    std::vector<class QGraphicsSimpleTextItem *> labels_;   // place names, owned by their dots in group_
    QRectF bounds_;
    bool hasBounds_ = false;
};

class TGisControl : public QGraphicsView {
    Q_OBJECT

public:
    explicit TGisControl(QWidget *parent = nullptr);
    ~TGisControl() override;

    // The view: Zoom is the window's width in km; the centre is lon, lat.
    double Zoom() const;
    void SetZoom(double km);
    double CenterX() const;
    double CenterY() const;
    void SetCenter(double lon, double lat);
    // Fits the rectangle into the window. Before the control has been shown
    // or given a size, only its centre is taken at once; the scale follows
    // when the control gets its real size (unless SetZoom came first).
    void SetBounds(const QRectF &lonLat);
    // The rectangle (lon, lat) holding every layer.
    QRectF LayersBounds() const;

    // Loads a geoset; false (and the map as it was) when it cannot be read.
    bool SetGeoset(const QString &file);
    QString Geoset() const { return geoset_; }

    // Layers in drawing order.
    QStringList LayerNames() const;
    TGisLayer *Layer(const QString &name) const;
    TGisLayer *CreateLayer(const QString &name);
    bool RemoveLayer(const QString &name);

    int CurrentTool() const { return tool_; }
    void SetCurrentTool(int tool);
    // A custom tool: type 3 drags a rectangle, 4 clicks a polyline.
    void CreateCustomTool(int number, int type, Qt::CursorShape cursor);

    QPointF ScreenToMap(QPointF screen) const;
    QPointF MapToScreen(QPointF lonLat) const;
    // Great-circle distance in km.
    static double Distance(double x1, double y1, double x2, double y2);

    // A symbol bitmap by name ("car36.bmp", "TARG1-32.BMP"): from the symbol
    // folder when set, white taken as transparent; a drawn dot when missing.
    static QPixmap SymbolBitmap(const QString &name);
    static void SetSymbolFolder(const QString &folder);

    // Vehicle captions are drawn for every symbol in sight while there are
    // at most this many of them; the symbols of one layer's pass never pile
    // their captions.
    int CaptionLimit = 300;

Q_SIGNALS:
    void mouseDown(Qt::MouseButton button, double x, double y);
    void mouseMove(double x, double y);
    void dblClick();
    // A custom rectangle tool was used: the rectangle in lon, lat.
    void toolUsed(int tool, double x1, double y1, double x2, double y2, bool shift, bool ctrl);

protected:
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void wheelEvent(QWheelEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void showEvent(QShowEvent *e) override;

private:
    void applyScale(double pixelsPerDegree);
    void fitScale(const QRectF &lonLat);
    void declutterLabels();
    void drawBackground(QPainter *painter, const QRectF &rect) override;
    void loadCityNames();
    bool loadTable(const QString &file);

    std::vector<std::unique_ptr<TGisLayer>> layers_;
    QHash<int, int> customTools_;    // number -> type
    int tool_ = 1001;
    QString geoset_;
    QPointF center_{105.0, 35.0};
    double scale_ = 20.0;            // pixels per degree of latitude
    double zoomKm_ = 0;              // the window's width in km
    bool graticule_ = true;
    QRectF fitBounds_;               // SetBounds waiting for the control's size
    bool fitPending_ = false;
    QPoint pressAt_;
    bool dragging_ = false;
    QRubberBand *band_ = nullptr;
};
