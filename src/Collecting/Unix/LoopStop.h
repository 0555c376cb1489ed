// LoopStop: a collector stopped (SIGSTOP, Ctrl-Z) past its hosts' lease finds their sampling
// loops ended by their keepers once it runs again, and starts them anew: the polls in between
// carry none of their figures. The console says so once, with how long the collector was away
// and when the figures come again, rather than leaving polls without a word of why.
#pragma once

#include <cstdint>
#include <string>

namespace Qorva {

// The ticks (100 ns) between two polls of a host past which the keeper of its loops may have
// ended them (LeaseQuietTicks looks that saw no command): such a gap is a collector that did not
// run, whose loops are looked for again rather than trusted.
uint64_t LeaseEndingGapTicks();

// "The sampling on HOST was ended while the collector was stopped for N s; figures again from T."
// `gapTicks`: the ticks between the poll before the stop and the one after it; `dueTicks`: when
// the loops started anew give their first figures (UTC ticks, shown in local time).
std::string LoopsEndedByStopText(std::string const& host, uint64_t gapTicks, uint64_t dueTicks);

} // namespace Qorva
