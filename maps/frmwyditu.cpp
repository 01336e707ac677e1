#include "maps/frmwyditu.h"

#include "common/config.h"
#include "common/globals.h"
#include "common/services.h"
#include "connection/rgps.h"
#include "maps/ntuwgs.h"
#include "maps/webmapbridge.h"

#include <QJsonArray>
#include <QTimer>
#include <QtDebug>

#include <functional>
#include <memory>

Tfrmwyditu::Tfrmwyditu(QWidget *parent)
    : TWebMapView(QStringLiteral("res/map/51map.htm"), parent)
{
    LoadPage();
}

Tfrmwyditu::~Tfrmwyditu() = default;

void Tfrmwyditu::ReadViewSettings()
{
    ReadShiftedViewSettings();
}

void Tfrmwyditu::PageReady()
{
    RestoreShiftedViewSoon();
}

webmap::TCallback Tfrmwyditu::DecodeNavigation(const QString &Address)
{
    return webmap::DecodeCallback(Address, CallbackPrefix, wgs());
}

void Tfrmwyditu::SetCenter(double X, double Y)
{
    RunPage(webmap::JsCall(QStringLiteral("setCenter"),
                           {X + ShiftX / 100000.0, Y + ShiftY / 100000.0}));
}

void Tfrmwyditu::AddPoi(const QString &Lon, const QString &Lat, const QString &Title)
{
    bool okx = false, oky = false;
    const double lon = Lon.trimmed().toDouble(&okx), lat = Lat.trimmed().toDouble(&oky);
    if (!okx || !oky)
        return;
    double x = 0, y = 0;
    wgs().WGSToMap(lon, lat, x, y);
    RunPage(webmap::JsCall(QStringLiteral("addpoi"), {x, y, Title}));
}

void Tfrmwyditu::ShowVehicle(PGps Rec, bool Center, bool Replace)
{
    if (!PageLoaded || !Rec)
        return;
    double x = 0, y = 0;
    if (!webmap::MapPositionOf(*Rec, wgs(), x, y))
        return;
    const int sector = webmap::SectorOf(Rec->Speed, webmap::HeadingOf(Rec->Direction));
    const QDateTime gpsTime = webmap::ReadGpsTime(Rec->GpsTime);
    if (!gpsTime.isValid()) {
        qWarning().noquote() << "map: position time does not read:" << Rec->TerminalId << Rec->GpsTime;
        return;
    }
    const int state = webmap::StateOf(Rec->AlarmText, gpsTime, svc::now(), g::OnlineMinutes);
    // Same arguments as addpoiLableisdel.
    const QJsonArray marker{Rec->TerminalId, x, y, webmap::VehicleLabel(*Rec),
                            webmap::IconOf(state, sector), Rec->PlateNo, Replace};
    QueueVehicle(Rec->TerminalId, marker);
    if (Center) {
        FocusVehicle(Rec->TerminalId);
        RunPage(webmap::JsCall(QStringLiteral("setCenter"), {x, y}));
    }
}

void Tfrmwyditu::ShowPointMarker(PGps Rec, bool Center, bool Replace)
{
    if (!Rec)
        return;
    double x = 0, y = 0;
    if (!webmap::MapPositionOf(*Rec, wgs(), x, y))
        return;
    RunPage(webmap::JsCall(QStringLiteral("addpoiLableisdel"),
                           {Rec->TerminalId, x, y, webmap::PointLabel(*Rec),
                            QStringLiteral("poi.ico"), QString(), Replace}));
    if (Center)
        RunPage(webmap::JsCall(QStringLiteral("setCenter"), {x, y}));
}

void Tfrmwyditu::AddTrackLine(double X1, double Y1, double X2, double Y2)
{
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    wgs().WGSToMap(X1, Y1, x1, y1);
    wgs().WGSToMap(X2, Y2, x2, y2);
    RunPage(webmap::JsCall(QStringLiteral("addLine"), {x1, y1, x2, y2}));
}

void Tfrmwyditu::DrawTrackPolyline(const QString &Lons, const QString &Lats)
{
    // A long track (a week of positions) is converted a slice per turn of
    // the event loop, so the windows never wait for it; the page still gets
    // one line. Clearing the map meanwhile drops the line.
    struct Job {
        QStringList lons, lats;
        qsizetype next = 0;
        QString xs, ys;
        int generation = 0;
    };
    auto job = std::make_shared<Job>();
    job->lons = Lons.split(QLatin1Char(','));
    job->lats = Lats.split(QLatin1Char(','));
    job->generation = trackLineGeneration_;
    const auto step = std::make_shared<std::function<void()>>();
    // Each pending turn holds the job; the job does not hold itself.
    *step = [this, job, weak = std::weak_ptr<std::function<void()>>(step)] {
        if (job->generation != trackLineGeneration_)
            return;
        constexpr qsizetype Slice = 5000;
        const qsizetype n = std::min(job->lons.size(), job->lats.size());
        const qsizetype end = std::min(n, job->next + Slice);
        for (qsizetype i = job->next; i < end; ++i) {
            bool okx = false, oky = false;
            const double lon = job->lons.at(i).trimmed().toDouble(&okx);
            const double lat = job->lats.at(i).trimmed().toDouble(&oky);
            if (!okx || !oky) {
                job->next = n;   // the line ends at the first empty (or unreadable) value
                break;
            }
            double x = 0, y = 0;
            wgs().WGSToMap(lon, lat, x, y);
            // Six decimals (about 0.1 m) keep the page call short.
            job->xs += QString::number(x, 'f', 6) + QLatin1Char(',');
            job->ys += QString::number(y, 'f', 6) + QLatin1Char(',');
            job->next = i + 1;
        }
        if (job->next < n) {
            QTimer::singleShot(0, this, [next = weak.lock()] { (*next)(); });
            return;
        }
        // The texts hold only digits, '.', '-' and ',', so each is its own
        // JSON string once quoted; a megabyte need not go through the JSON
        // writer.
        RunPage(QStringLiteral("addPLine(\"") + job->xs + QStringLiteral("\",\"") + job->ys + QStringLiteral("\")"));
    };
    (*step)();
}

void Tfrmwyditu::ClearOverlays()
{
    ++trackLineGeneration_;
    TWebMapView::ClearOverlays();
}

void Tfrmwyditu::RectSelectTool()
{
    RunPage(webmap::JsCall(QStringLiteral("drawrect"), {}));
}

void Tfrmwyditu::DrawCircle() { RunPage(webmap::JsCall(QStringLiteral("createCircle"), {})); }
void Tfrmwyditu::DrawLine() { RunPage(webmap::JsCall(QStringLiteral("createLine"), {})); }
void Tfrmwyditu::DrawPolygon() { RunPage(webmap::JsCall(QStringLiteral("createPolygon"), {})); }
void Tfrmwyditu::DrawRect() { RunPage(webmap::JsCall(QStringLiteral("createRect"), {})); }

void Tfrmwyditu::ShowArea(int AreaType, const QString &Points, int AreaId)
{
    RunPage(webmap::JsCall(QStringLiteral("addOverlay"),
                           {AreaId, webmap::AreaPointsToMap(Points, wgs()), AreaType}));
}

void Tfrmwyditu::SaveViewSettings()
{
    SaveShiftedViewSettings();
}
