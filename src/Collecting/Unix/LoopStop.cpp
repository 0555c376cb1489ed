/*
 * Gives the poll gap past which a host's loops may have been ended by their keeper, and the
 * console text that reports such a gap.
 */
#include "Collecting/Unix/LoopStop.h"

#include "Core/OS/Linux/LoopLease.h"
#include "Core/Strings/String.h"
#include "Core/Time/DateTime.h"

namespace Qorva {

namespace {

constexpr uint64_t TicksPerSecond = 10000000;

} // namespace

uint64_t LeaseEndingGapTicks()
{
    // Widened before multiplying, so the product is formed in 64 bits.
    return static_cast<uint64_t>(LeaseQuietTicks) * static_cast<uint64_t>(LoopLeaseTickSeconds()) * TicksPerSecond;
}

std::string LoopsEndedByStopText(std::string const& host, uint64_t gapTicks, uint64_t dueTicks)
{
    // The ticks are taken as UTC and converted before display; the gap is cut to whole seconds, so
    // 95.9 s shows as 95.
    DateTime due(dueTicks, false);
    due.ToLocal();
    String at;
    due.Display(at);
    return "The sampling on " + host + " was ended while the collector was stopped for " +
           std::to_string(gapTicks / TicksPerSecond) + " s; figures again from " +
           std::string(at.GetPtr(), static_cast<size_t>(at.GetLength())) + ".";
}

} // namespace Qorva
