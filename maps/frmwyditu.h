#pragma once
// The 51 map view (map kind 0): the local page "res/map/51map.htm". Positions
// go to the page in shifted map coordinates (the offset table); the page
// reports finished shapes as "maptoclient:..." and the selection rectangle
// with the callback prefix, both converted back to WGS-84 here.

#include "maps/webmapview.h"

class Tfrmwyditu : public TWebMapView {
    Q_OBJECT

public:
    explicit Tfrmwyditu(QWidget *parent = nullptr);
    ~Tfrmwyditu() override;

    void SetCenter(double X, double Y) override;
    void AddPoi(const QString &Lon, const QString &Lat, const QString &Title) override;
    void ShowVehicle(PGps Rec, bool Center, bool Replace) override;
    void ShowPointMarker(PGps Rec, bool Center, bool Replace) override;
    void AddTrackLine(double X1, double Y1, double X2, double Y2) override;
    void DrawTrackPolyline(const QString &Lons, const QString &Lats) override;
    void ClearOverlays() override;
    void RectSelectTool() override;
    void DrawCircle() override;
    void DrawLine() override;
    void DrawPolygon() override;
    void DrawRect() override;
    void ShowArea(int AreaType, const QString &Points, int AreaId) override;
    void ShowAreas(const QList<maproute::TAreaRow> &Rows) override;

    void SaveViewSettings() override;

protected:
    void ReadViewSettings() override;
    void PageReady() override;
    webmap::TCallback DecodeNavigation(const QString &Address) override;

private:
    int trackLineGeneration_ = 0; // a track line under way is dropped when this changes
};
