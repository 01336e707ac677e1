#pragma once
// Address lookup: turning a vehicle's position into an address text through
// the address service (reverse geocoding over HTTP).
//
// An address template is a URL with up to three "%s" placeholders, filled in
// this order with the longitude text, the latitude text and the search
// radius "500". The service's reply text is the address, stored unchanged.
//
// TGetPosThread serves the lookups that the live vehicle list and the alarm
// window ask for, one at a time, oldest first, without ever making the event
// loop wait: it lives on the event loop's thread and fetches with the
// asynchronous HTTP form. Rows are never kept past the moment of serving:
// each request is checked again (through resolveRow) before its row is read
// and again before the answer is written into it. An answer is written only
// into a row that still has no address and still stands within the lookup's
// radius of the longitude and latitude it was asked for; otherwise it is
// dropped.

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

#include "connection/rgps.h"

class QTimer;

namespace postext {

// The search radius put into the third placeholder, in metres.
inline constexpr auto Radius = "500";
inline constexpr double RadiusMetres = 500.0;
// More waiting requests than this are all dropped at once.
inline constexpr int MaxRequests = 1000;
// Pause between two requests served.
inline constexpr int PauseMs = 10;

// The template with its first three "%s" replaced by lon, lat and Radius
// (a template with fewer takes only as many). Longitude and latitude are
// percent-encoded, so a text from the wire cannot add query fields; every
// other character of the template, other "%" included, is kept.
QString FillTemplate(const QString &tmpl, const QString &lon, const QString &lat);

// Blocking lookup, for worker threads only (on the event loop's thread it
// would freeze the windows): "" for an empty template (no request is made)
// and for any failure, else the reply text unchanged. The template is read
// by the caller on the event loop's thread beforehand.
QString GetPositionText(const QString &tmpl, const QString &lon, const QString &lat,
                        int timeoutMs = 15000);

// Blocking fill of a row that has no address, for worker threads that own
// the row: when Address is empty, looks it up, sets PositionTime := GpsTime
// and Address := the text (empty when the lookup failed, so a later call
// tries again). Returns the address looked up ("" when nothing was fetched).
QString FillPositionText(const QString &tmpl, RGps &rec, int timeoutMs = 15000);

// Great-circle distance of two points given in decimal degrees, in metres.
double DistanceMetres(double lon1, double lat1, double lon2, double lat2);

// Whether the position nowLon, nowLat lies within the lookup's radius of
// lon, lat (equal texts always do; a text that is not a number never
// lies within it unless the texts are equal).
bool WithinRadius(const QString &lon, const QString &lat, const QString &nowLon, const QString &nowLat);

// Writes an address looked up for the position a row had when it was asked
// (its GpsTime, Lon and Lat then): only into a row that still exists, still
// has no address and stands within the lookup's radius of lon, lat (a
// vehicle that reports faster than the service answers still gets the
// address of where it is; one that moved farther would get the old place's
// text). Sets PositionTime := gpsTime and Address := address.
// True when the row was written.
bool StoreAddress(RGps *row, const QString &gpsTime, const QString &lon, const QString &lat,
                  const QString &address);

} // namespace postext

// The worker that fills the rows' addresses in the background.
class TGetPosThread : public QObject {
    Q_OBJECT
public:
    explicit TGetPosThread(QObject *parent = nullptr);
    ~TGetPosThread() override;

    // ---- what the owner plugs in (event loop's thread) ----
    // The template in use ("" = none: nothing is fetched).
    std::function<QString()> addressTemplate;
    // The row of a request when it still exists, nullptr when it is gone.
    // It must decide from the terminal id and the pointer's value alone and
    // never read through a pointer that may be stale. Empty: every row is
    // taken to exist.
    std::function<RGps *(const QString &terminalId, RGps *row)> resolveRow;
    // A row's Address and PositionTime were written: repaint it.
    std::function<void(RGps *row)> rowChanged;
    // The asynchronous GET (default: HttpGetAsync with the default time-out).
    // `done` gets "" on any failure; it is never called once `context` is
    // gone.
    std::function<void(const QString &url, QObject *context, std::function<void(QString)> done)> fetch;

    // Appends a request; starts the worker when it is not running. A row
    // that is already waiting (not yet being served) under the same
    // terminal id is not added twice. Returns at once.
    void Request(const QString &terminalId, RGps *row);
    // Makes the worker run (it runs after construction).
    void Start();
    // Tells the worker to stop: the waiting requests are dropped and a
    // lookup under way is abandoned (its answer is never written).
    void Stop();
    bool IsRunning() const { return running_; }
    bool IsBusy() const { return busy_; }
    // Requests not yet finished (the one being served included).
    int PendingCount() const { return int(requests_.size()); }

Q_SIGNALS:
    // One request was finished; `fetched` tells whether a lookup was made.
    void served(const QString &terminalId, bool fetched);

private:
    struct Entry {
        QString Id;
        RGps *Row = nullptr;
    };
    void schedule();
    void tick();
    void finish(bool fetched);
    RGps *resolve(const Entry &e) const;

    QList<Entry> requests_;
    // Requests waiting to be served, by row: their terminal ids.
    QHash<const RGps *, QString> waiting_;
    QTimer *timer_ = nullptr;
    QPointer<QObject> lookup_; // context of the lookup under way
    bool running_ = true;
    bool busy_ = false;
};
