#include "Core/Net/Http/RateFloor.h"

namespace Qorva {

void RateFloorWatch::Begin(int64_t nowMs, int64_t count)
{
    _samples.clear();
    _samples.push_back({nowMs, count});
    _windowBytes = 0;
    _windowMs = 0;
}

bool RateFloorWatch::Keeps(int64_t nowMs, int64_t count)
{
    if (_samples.empty()) {
        Begin(nowMs, count);
        return true;
    }
    if (nowMs - _samples.back().ms >= 1000)
        _samples.push_back({nowMs, count});
    int64_t const windowMs = static_cast<int64_t>(_floor.windowSeconds) * 1000;
    // The base is the newest sample at least a window old; older ones are no longer needed.
    while (_samples.size() > 1 && nowMs - _samples[1].ms >= windowMs)
        _samples.pop_front();
    Sample const& base = _samples.front();
    if (nowMs - base.ms < windowMs)
        return true;
    _windowBytes = count - base.count;
    _windowMs = nowMs - base.ms;
    // Bytes per second over the window, in integers, with a byte to spare: a pace at the floor
    // counted in whole bytes is not cut by the rounding.
    return (_windowBytes + 1) * 1000 >= _floor.bytesPerSecond * _windowMs;
}

} // namespace Qorva
