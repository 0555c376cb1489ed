// ShellJobs: what a Unix host's own shell says of its background jobs, asked with "jobs" and
// "jobs -p" sent alone. A POSIX login shell (HP-UX keeps one) runs "jobs" inside a pipeline or
// backquotes in a subshell that lists nothing, so the answers are read here instead:
//     [1] + Running                 while [ 1 ]; do sar -o /tmp/ostiv.1a2b.tmp 120 1 ...
//     4242
#pragma once

#include <string>
#include <vector>

namespace Qorva {

// Whether a line of "jobs" holds "running" in any case; no line: not running.
bool JobsListRunning(std::vector<std::string> const& lines);

// The process ids "jobs -p" printed: lines of digits only (blanks around them dropped), for
// one kill; anything else (a complaint, a job text) is left out.
std::vector<std::string> ParseJobPids(std::vector<std::string> const& lines);

} // namespace Qorva
