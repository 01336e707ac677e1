// What the benchmarks of the main window's map share: the window opened on a
// map page of the given kind, and a fleet in its store.
#pragma once

#include "bench/support/pagebench.h"
#include "connection/rgps.h"
#include "connection/vehiclestore.h"
#include "maps/webmapview.h"
#include "shell/frmmain.h"
#include "shell/mapcoordinator.h"

#include <QDateTime>
#include <QJsonArray>
#include <QRandomGenerator>

namespace pagebench {

// Shows the window with the map of the given kind; its web view once the
// page has loaded, null when it did not. The window unpacks the map page
// into the program folder itself.
inline TWebMapView *openMainMap(Tfrmmain &w, int kind)
{
    w.resize(1400, 900);
    w.Map->SwitchMapView(kind);
    w.show();
    return loadedMap<TWebMapView>(w.Map->CurrentMap);
}

// `vehicles` vehicles in the window's store, moving, reporting now: around
// five cities, or (spread) evenly over a province 4° wide and 8° high, where
// at the zoom that shows it all most of them are in sight and no two on one
// spot. Their first positions go to `firstPositions` as [lat, lng] when given.
inline void addFleet(Tfrmmain &w, int vehicles, bool spread, QRandomGenerator &rng,
                     QJsonArray *firstPositions = nullptr)
{
    const double centres[][2] = {{116.40, 39.90}, {121.47, 31.23}, {113.26, 23.13}, {104.07, 30.57}, {114.30, 30.59}};
    const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    for (int i = 0; i < vehicles; ++i) {
        const QString id = QStringLiteral("T%1").arg(100000 + i);
        RGps *r = w.Store->Row(w.Store->AppendRow(id));
        const auto &c = centres[i % 5];
        r->PlateNo = QStringLiteral("京A%1").arg(10000 + i);
        const double lon = spread ? 110.5 + rng.generateDouble() * 4.0 : c[0] + (rng.generateDouble() - 0.5) * 0.4;
        const double lat = spread ? 30.0 + rng.generateDouble() * 8.0 : c[1] + (rng.generateDouble() - 0.5) * 0.3;
        r->Lon = QString::number(lon, 'f', 6);
        r->Lat = QString::number(lat, 'f', 6);
        if (firstPositions)
            firstPositions->append(QJsonArray{lat, lon});
        r->Speed = 30 + rng.bounded(60);
        r->Direction = QStringLiteral("东(%1)").arg(rng.bounded(360));
        r->AlarmText = QStringLiteral("正常");
        r->GpsTime = now;
        r->Address = QStringLiteral("某某区某某路%1号").arg(i);
        r->CompanyName = QStringLiteral("运输公司");
    }
}

} // namespace pagebench
