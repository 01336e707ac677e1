#pragma once
// The MapABC view (map kind 4) on "res/map/mapabc.htm": positions go to the
// page in shifted map coordinates, as on the 51 map; the page reports every
// drawing with the callback prefix, decoded by the view's drawing mode. It
// draws vehicles and tracks, no geofences or labels.

#include "maps/webmapview.h"

class Tfrmwebmap : public TWebMapView {
    Q_OBJECT

public:
    explicit Tfrmwebmap(QWidget *parent = nullptr);
    ~Tfrmwebmap() override;

    void SetCenter(double X, double Y) override;
    void ShowVehicle(PGps Rec, bool Center, bool Replace) override;
    void AddTrackLine(double X1, double Y1, double X2, double Y2) override;
    void RectSelectTool() override;
    void ReloadMap() override;
    void SetDrawMode(quint8 Kind) override;

    void SaveViewSettings() override;

protected:
    void ReadViewSettings() override;
    void PageReady() override;
    webmap::TCallback DecodeNavigation(const QString &Address) override;
};
