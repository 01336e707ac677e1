/*
 * Steps a TrackPlayer through its borrowed rows one timer tick at a time, drawing on the view
 * given by SetMap. Start puts the player at row 0 and shows that vehicle. Each Tick reads the
 * current and next rows and passes over rows while both speeds are slow. It then draws a segment
 * on a non-Baidu view and shows the vehicle at the row reached. When a tick finds the end at step
 * 1 or 2, drawWholeTrack gives a Baidu view the whole track.
 */
#include "maps/track/trackplayer.h"

#include "maps/frmmap.h"

namespace track {

namespace {

// Reads position values in order: once one does not parse, it and every
// later one stay 0.
struct OrderedReader {
    bool failed = false;
    double text(const QString &t)
    {
        if (failed)
            return 0;
        bool ok = false;
        const double v = t.toDouble(&ok);
        if (!ok) {
            failed = true;
            return 0;
        }
        return v;
    }
    double number(double v) { return failed ? 0 : v; }
};

} // namespace

int PlayIntervalFor(const QString &text)
{
    bool ok = false;
    const int ms = text.trimmed().toInt(&ok);
    if (!ok)
        return DefaultIntervalMs;
    // For example, " 5" gives 10, "abc" gives 100 and "250" gives 250.
    return ms < MinIntervalMs ? MinIntervalMs : ms;
}

void TrackPlayer::drawWholeTrack()
{
    if (map_ && baidu_)
        map_->DrawTrackPolyline(lons_, lats_);
}

bool TrackPlayer::Start(bool replay)
{
    playNode_ = rows_.empty() ? -1 : 0;
    if (!valid(playNode_))
        return false;
    if (map_) {
        if (replay)
            map_->ClearOverlays();
        map_->ShowVehicle(rows_[0].get(), false, false);
    }
    return true;
}

TrackPlayer::Step TrackPlayer::Tick()
{
    // 1
    if (!valid(playNode_)) {
        playNode_ = -1;
        drawWholeTrack();
        return Step::Ended;
    }
    // 2
    int nextNode = playNode_ + 1;
    if (!valid(nextNode)) {
        drawWholeTrack();
        return Step::Ended;
    }
    // 3
    const RGps &a = *rows_[size_t(playNode_)];
    const RGps &b0 = *rows_[size_t(nextNode)];
    // One reader serves all six values in order. If a.Lon does not parse, then lon1, lat1, lon2,
    // lat2 and both speeds all read 0, and the slow-point loop below is entered.
    OrderedReader r;
    const double lon1 = r.text(a.Lon), lat1 = r.text(a.Lat);
    double lon2 = r.text(b0.Lon), lat2 = r.text(b0.Lat);
    const double speed1 = r.number(a.Speed);
    double speed2 = r.number(b0.Speed);
    // 4: pass over stopped points
    while (speed1 < 2.0 && speed2 < 2.0) {
        ++nextNode;
        if (!valid(nextNode))
            return Step::EndedWithMessage;
        const RGps &b = *rows_[size_t(nextNode)];
        bool ok = false;
        const double x = b.Lon.toDouble(&ok);
        // A row whose Lon or Lat fails is passed over without touching speed2. When only Lat
        // fails, lon2 has already taken the new value while lat2 keeps the earlier one. speed1
        // never changes, so the loop ends only on a speed2 of 2 or more or at the last row.
        if (!ok)
            continue;
        lon2 = x;
        const double y = b.Lat.toDouble(&ok);
        if (!ok)
            continue;
        lat2 = y;
        speed2 = b.Speed;
    }
    // 5
    if (map_ && (speed1 > 2.0 || speed2 > 0.0)) {
        if (lon1 > 0 && lat1 > 0 && lon2 > 0 && lat2 > 0 && !baidu_)
            map_->AddTrackLine(lon1, lat1, lon2, lat2);
        map_->ShowVehicle(rows_[size_t(nextNode)].get(), true, false);
    }
    // 6
    playNode_ = nextNode;
    return Step::Moved;
}

} // namespace track
