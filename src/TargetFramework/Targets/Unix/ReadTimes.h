// ReadTimes: when a host's counters were read. A rate is the change of its counters over the
// time between the two reads it comes from, never over the poll's tick: a poll delayed by a slow
// login reads later than its tick, and one queued behind it reads right after. Each read is
// stamped halfway between the command's send and its complete reply, the closest the program
// sees to the moment the host read its counters.
#pragma once

#include <functional>
#include <optional>

#include "Core/Time/DateTime.h"

namespace Qorva {

// UTC now in whole ticks, moving with the monotonic clock from the first call on: a wall clock
// stepped between two reads (NTP, an operator) would otherwise stretch or shrink a window.
DateTime SteadyUtcNow();

// What stamps the reads of a target; tests give one of their own.
using ReadClock = std::function<DateTime()>;

// Waits until the target's read clock reaches the time given; tests that give the clock give the
// wait too, moving their clock instead of sleeping.
using ReadWait = std::function<void(DateTime const& until)>;

// Halfway between a command's send and its reply.
DateTime ReadMidpoint(DateTime const& sent, DateTime const& replied);

// Two reads closer than this measure nothing: the host's counters move in steps (CPU time in
// jiffies of 10 ms, so 1 % of a CPU needs a second of them) and the stamps of the two reads are
// each uncertain by half a round trip, tens of milliseconds over ssh. From one second on both
// stay within a few per cent; a poll queued behind a late one reads milliseconds after it, far
// below.
constexpr double ShortestRateWindowSeconds = 1.0;

// The seconds from `earlier` to `later` when they span a measurable window; none when `earlier`
// is no read (zero ticks), when `later` is not later, or when they are closer than
// ShortestRateWindowSeconds.
std::optional<double> RateWindowSeconds(DateTime const& earlier, DateTime const& later);

// Whether `later` follows `earlier` by more than nothing but less than a measurable window: the
// caller keeps `earlier` as the baseline, so the next read measures over the longer window.
bool IsTooShortWindow(DateTime const& earlier, DateTime const& later);

} // namespace Qorva
