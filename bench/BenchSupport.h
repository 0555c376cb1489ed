// Small measurements the benchmark programs share.
#pragma once

#include <chrono>
#include <sys/resource.h>

namespace Qorva::Bench {

using Clock = std::chrono::steady_clock;

// The process's peak resident set so far, in KiB.
inline long PeakRssKiB()
{
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Seconds of the steady clock since `start`.
inline double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace Qorva::Bench
