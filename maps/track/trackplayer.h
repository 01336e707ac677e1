#pragma once
// Playback of a loaded track on a map view, one step per timer tick.
//
// The player stands at a row index of the track (PlayNode, -1 for none); it
// is checked against the rows at every step, so emptying the list can never
// leave it pointing at a row that is gone. Each step moves to the next
// moving point: points where both ends are slower than 2 km/h are passed
// over within the same step, a segment is drawn from the current point to
// the next one when either end moves, and one more vehicle symbol is left
// there with the map centred on it. The Baidu view gets no segments; it is
// given the whole track as one line when the playback ends.

#include "maps/track/trackcsv.h"

#include <QString>

#include <vector>

class Tfrmmap;

namespace track {

class TrackPlayer {
public:
    enum class Step {
        Moved,             // the player moved on (drawn or not)
        Ended,             // the end of the track: stop quietly
        EndedWithMessage,  // ended while passing over stopped points: "轨迹播放完成！"
    };

    // The rows and the whole track's positions; the caller keeps them alive
    // for as long as it uses the player.
    TrackPlayer(const std::vector<TrackRow> &rows, const QString &lons, const QString &lats)
        : rows_(rows), lons_(lons), lats_(lats)
    {
    }

    // The view drawn on; `baidu` when it is the Baidu view.
    void SetMap(Tfrmmap *map, bool baidu)
    {
        map_ = map;
        baidu_ = baidu;
    }

    // Play (replay: the view is cleared first) from the first row: shows the
    // first row's vehicle. False when there is no row (nothing happens).
    bool Start(bool replay);
    // One timer tick.
    Step Tick();
    // Forgets where the playback stands.
    void Reset() { playNode_ = -1; }

    int PlayNode() const { return playNode_; }

private:
    void drawWholeTrack();
    bool valid(int row) const { return row >= 0 && size_t(row) < rows_.size() && rows_[size_t(row)]; }

    const std::vector<TrackRow> &rows_;
    const QString &lons_;
    const QString &lats_;
    Tfrmmap *map_ = nullptr;
    bool baidu_ = false;
    int playNode_ = -1;
};

// The playback interval for the speed box's text: the whole number of
// milliseconds it holds (trimmed), 100 when it is not a whole number, and
// never below MinIntervalMs (a typed 0 or less would spin the timer).
inline constexpr int DefaultIntervalMs = 100;
inline constexpr int MinIntervalMs = 10;
int PlayIntervalFor(const QString &text);

} // namespace track
