#pragma once
// The Baidu map view (map kind 1) on "res/map/baidu.htm", and the AMap view
// (map kind 3) on "res/map/gdmap.html", which differs from it in a few rules.
// Both hand WGS-84 positions to the page unconverted; the page reports
// drawn shapes and picked points in WGS-84 as "maptoclient:...". The Baidu
// view also places map labels and picks points.

#include "maps/webmapview.h"

class Tfrmwebbaidumap : public TWebMapView {
    Q_OBJECT

public:
    explicit Tfrmwebbaidumap(QWidget *parent = nullptr);
    ~Tfrmwebbaidumap() override;

    void SetCenter(double X, double Y) override;
    void ShowVehicle(PGps Rec, bool Center, bool Replace) override;
    void ShowPointMarker(PGps Rec, bool Center, bool Replace) override;
    void AddTrackLine(double X1, double Y1, double X2, double Y2) override;
    void DrawTrackPolyline(const QString &Lons, const QString &Lats) override;
    void RectSelectTool() override;
    void ReloadMap() override;
    void SetDrawMode(quint8 Kind) override;
    void DrawCircle() override;
    void DrawLine() override;
    void DrawPolygon() override;
    void DrawRect() override;
    void ShowArea(int AreaType, const QString &Points, int AreaId) override;
    void ShowAreas(const QList<maproute::TAreaRow> &Rows) override;
    void PickPointTool() override;
    void AddLabel(const QString &Name, const QString &OldName, double X, double Y) override;
    void DeleteLabel(const QString &Name) override;
    void SaveView() override;

    void SaveViewSettings() override;

protected:
    Tfrmwebbaidumap(const QString &pagePath, QWidget *parent);
    void ReadViewSettings() override;
    void PageReady() override;
    webmap::TCallback DecodeNavigation(const QString &Address) override;
    // The vehicle's position, WGS-84; false when it is not drawn (a value
    // that does not read, or one below 3.0).
    static bool PositionOf(const RGps &Rec, double &Lon, double &Lat);
};

class Tfrmwebgdmap : public Tfrmwebbaidumap {
    Q_OBJECT

public:
    explicit Tfrmwebgdmap(QWidget *parent = nullptr);
    ~Tfrmwebgdmap() override;

    void ShowVehicle(PGps Rec, bool Center, bool Replace) override;
    void ShowPointMarker(PGps Rec, bool Center, bool Replace) override;
    void ReloadMap() override;
    void SaveView() override;

protected:
    void PageReady() override;
    webmap::TCallback DecodeNavigation(const QString &Address) override;
};
