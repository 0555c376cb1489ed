// RateFloor: the least pace a request's body or a reply must keep once its bytes move, and the
// watch that judges it from the counts seen and the times they were seen at.
#pragma once

#include <cstdint>
#include <deque>

namespace Qorva {

// A reply is judged by the bytes of a whole window, not by its total time: an archive of
// hundreds of MB over a slow link keeps any pace above the floor for as long as it takes, and a
// server trickling a byte a second holds the collector no longer than one window.
struct RateFloor
{
    int64_t bytesPerSecond;
    int windowSeconds;
};

// The floor every kind of peer is held to unless it names its own: 1 KB a second, averaged over
// a minute; an honest link is slower than that only while it stalls.
inline constexpr RateFloor UsableRate{1024, 60};

class RateFloorWatch
{
public:
    // How often a wait for bytes looks at the pace, in milliseconds of the real clock: the pace
    // is judged at most this late after the window went below the floor.
    static constexpr int64_t LookMs = 1000;

    explicit RateFloorWatch(RateFloor floor) : _floor(floor) {}

    // Measuring starts now, at the count given; what was seen before is forgotten.
    void Begin(int64_t nowMs, int64_t count);
    bool Begun() const { return !_samples.empty(); }
    // Notes the count now; false once a whole window lies behind with fewer bytes moved in it
    // than the floor asks of one (the window judged is then WindowBytes in WindowMs).
    bool Keeps(int64_t nowMs, int64_t count);

    int64_t WindowBytes() const { return _windowBytes; }
    int64_t WindowMs() const { return _windowMs; }
    RateFloor Floor() const { return _floor; }

private:
    struct Sample
    {
        int64_t ms;
        int64_t count;
    };

    RateFloor _floor;
    // At most one sample a second, the oldest at or before the window's start: the window judged
    // is never shorter than the floor's, so a pace at the floor is never cut by rounding.
    std::deque<Sample> _samples;
    int64_t _windowBytes = 0;
    int64_t _windowMs = 0;
};

} // namespace Qorva
