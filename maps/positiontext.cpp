/*
 * Fills a reverse-geocoding URL template with a position and stores the returned address text on a
 * GPS record. The free functions do the template filling and a blocking fetch, and decide whether
 * an address may be stored: the row must have no address yet and still lie within RadiusMetres of
 * the position asked about. TGetPosThread queues requests and serves them one at a time. A
 * single-shot timer paces each fetch, busy_ blocks a second one, and finish pops the head, emits
 * served and re-arms the timer. When an answer arrives, the row is looked up again through
 * resolveRow; Stop drops the queue and any pending lookup.
 */
#include "maps/positiontext.h"

#include "common/http.h"
#include "connection/servertext.h"

#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace postext {

// Up to three "%s" are replaced in order by lon, lat and Radius; any further "%s" stays as text.
// For "q?x=%s&y=%s" with lon "116.3" and lat "39.9", the result is "q?x=116.3&y=39.9". Lon and lat
// are percent-encoded, and Radius is inserted as is.
QString FillTemplate(const QString &tmpl, const QString &lon, const QString &lat)
{
    const QString values[3] = {
        QString::fromLatin1(QUrl::toPercentEncoding(lon)),
        QString::fromLatin1(QUrl::toPercentEncoding(lat)),
        QString::fromLatin1(Radius),
    };
    QString out;
    out.reserve(tmpl.size() + 32);
    int used = 0;
    qsizetype from = 0;
    while (used < 3) {
        const qsizetype at = tmpl.indexOf(QLatin1String("%s"), from);
        if (at < 0)
            break;
        out += QStringView(tmpl).mid(from, at - from);
        out += values[used++];
        // The search resumes past the two placeholder characters.
        from = at + 2;
    }
    out += QStringView(tmpl).mid(from);
    return out;
}

QString GetPositionText(const QString &tmpl, const QString &lon, const QString &lat, int timeoutMs)
{
    // An empty template makes no request and gives empty text.
    if (tmpl.isEmpty())
        return QString();
    return HttpGetText(FillTemplate(tmpl, lon, lat), timeoutMs);
}

QString FillPositionText(const QString &tmpl, RGps &rec, int timeoutMs)
{
    if (!rec.Address.isEmpty())
        return QString();
    const QString address = GetPositionText(tmpl, rec.Lon, rec.Lat, timeoutMs);
    // PositionTime and Address are set even when the fetch gives empty text.
    rec.PositionTime = rec.GpsTime;
    rec.Address = address;
    return address;
}

double DistanceMetres(double lon1, double lat1, double lon2, double lat2)
{
    constexpr double earthRadius = 6371000.0;
    constexpr double rad = 3.14159265358979323846 / 180.0;
    const double dLat = (lat2 - lat1) * rad;
    const double dLon = (lon2 - lon1) * rad;
    // The haversine formula; min(1, a) keeps the asin argument in range when rounding pushes a
    // slightly above 1.
    const double a = std::sin(dLat / 2) * std::sin(dLat / 2)
                     + std::cos(lat1 * rad) * std::cos(lat2 * rad) * std::sin(dLon / 2) * std::sin(dLon / 2);
    return 2 * earthRadius * std::asin(std::sqrt(std::min(1.0, a)));
}

bool WithinRadius(const QString &lon, const QString &lat, const QString &nowLon, const QString &nowLat)
{
    // Identical text counts as the same place before any parsing.
    if (lon == nowLon && lat == nowLat)
        return true;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    // Any unreadable coordinate means not within the radius.
    if (!ParseNumber(lon, x1) || !ParseNumber(lat, y1) || !ParseNumber(nowLon, x2) || !ParseNumber(nowLat, y2))
        return false;
    return DistanceMetres(x1, y1, x2, y2) <= RadiusMetres;
}

bool StoreAddress(RGps *row, const QString &gpsTime, const QString &lon, const QString &lat,
                  const QString &address)
{
    // Storing is refused for a null row, a row that already has an address, or a row whose current
    // position is farther than RadiusMetres from the position asked about.
    if (!row || !row->Address.isEmpty() || !WithinRadius(lon, lat, row->Lon, row->Lat))
        return false;
    // The address belongs to the position of this time.
    row->PositionTime = gpsTime;
    row->Address = address;
    return true;
}

} // namespace postext

TGetPosThread::TGetPosThread(QObject *parent) : QObject(parent), timer_(new QTimer(this))
{
    // Single-shot, so each fetch waits one PauseMs; schedule starts it again after each one.
    timer_->setSingleShot(true);
    timer_->setInterval(postext::PauseMs);
    connect(timer_, &QTimer::timeout, this, &TGetPosThread::tick);
    fetch = [](const QString &url, QObject *context, std::function<void(QString)> done) {
        HttpGetAsync(url, context, std::move(done));
    };
}

TGetPosThread::~TGetPosThread() = default;

void TGetPosThread::Request(const QString &terminalId, RGps *row)
{
    if (!row)
        return;
    Start();
    // The same row under the same id is queued only once. The same row under another id gets a
    // second entry, and its waiting_ mark is replaced.
    const auto w = waiting_.constFind(row);
    if (w != waiting_.cend() && *w == terminalId)
        return;
    requests_.append({terminalId, row});
    waiting_.insert(row, terminalId);
    schedule();
}

void TGetPosThread::Start()
{
    running_ = true;
}

void TGetPosThread::Stop()
{
    running_ = false;
    timer_->stop();
    delete lookup_.data(); // aborts the request; its answer never arrives
    busy_ = false;
    requests_.clear();
    waiting_.clear();
}

void TGetPosThread::schedule()
{
    // The timer starts only when running, idle, not already counting, and with work queued.
    if (running_ && !busy_ && !timer_->isActive() && !requests_.isEmpty())
        timer_->start();
}

RGps *TGetPosThread::resolve(const Entry &e) const
{
    // resolveRow, when set, maps the id and the stored pointer to the current row; otherwise the
    // stored pointer is used.
    return resolveRow ? resolveRow(e.Id, e.Row) : e.Row;
}

void TGetPosThread::tick()
{
    if (!running_ || busy_)
        return;
    // A backlog above MaxRequests is dropped whole, with no served signal for its entries.
    if (requests_.size() > postext::MaxRequests) {
        requests_.clear();
        waiting_.clear();
        return;
    }
    if (requests_.isEmpty())
        return;

    const Entry e = requests_.first();
    const auto w = waiting_.constFind(e.Row);
    // The mark is removed only if it still belongs to this id, so a newer request for the row
    // under another id keeps its own.
    if (w != waiting_.cend() && *w == e.Id)
        waiting_.erase(w);
    RGps *row = resolve(e);
    // A vanished row or one that already has an address is finished unfetched, as served(id,
    // false).
    if (!row || !row->Address.isEmpty()) {
        finish(false);
        return;
    }
    // Position and template are read now, on this thread; the row itself is
    // looked up again when the answer comes.
    const QString tmpl = addressTemplate ? addressTemplate() : QString();
    const QString gpsTime = row->GpsTime;
    const QString lon = row->Lon;
    const QString lat = row->Lat;
    const Entry entry = e;
    auto store = [this, entry, gpsTime, lon, lat](const QString &address) {
        busy_ = false;
        // A row that has moved meanwhile drops the answer: it is the address
        // of the old place, and the request made for the new one fetches the
        // right text (it would skip a row whose address is already set).
        RGps *r = resolve(entry);
        if (postext::StoreAddress(r, gpsTime, lon, lat, address) && rowChanged)
            rowChanged(r);
    };
    // Without a template, store runs with empty text, which can still set PositionTime and call
    // rowChanged.
    if (tmpl.isEmpty()) {
        store(QString());
        finish(false);
        return;
    }
    busy_ = true;
    // Each fetch gets its own context. Stop deletes it, and the check below ignores an answer
    // whose context is no longer current.
    auto *context = new QObject(this);
    lookup_ = context;
    fetch(postext::FillTemplate(tmpl, row->Lon, row->Lat), context, [this, context, store](QString text) {
        if (lookup_ != context)
            return;
        lookup_ = nullptr;
        context->deleteLater();
        store(text);
        // finish comes after store, so served follows rowChanged.
        finish(true);
    });
}

void TGetPosThread::finish(bool fetched)
{
    // If the queue was cleared meanwhile, nothing is emitted and the timer is not started again.
    if (requests_.isEmpty())
        return;
    const QString id = requests_.takeFirst().Id;
    Q_EMIT served(id, fetched);
    schedule();
}
