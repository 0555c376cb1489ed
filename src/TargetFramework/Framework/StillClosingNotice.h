// The notice of a wait for hosts' closes that lasts: once it has taken StillClosingNoticeMs, the
// console names the hosts the wait is still for, so the user knows what the run is waiting for.
// The target manager's waits and the wait for the ssh children each show it once.
#pragma once

#include <string>
#include <vector>

namespace Qorva {

inline constexpr unsigned StillClosingNoticeMs = 2000;

// Message 178 with the names joined by ", " on the console, and the same in the trace; nothing
// when there is no name.
void NameHostsStillClosing(std::vector<std::string> const& names);

} // namespace Qorva
