// Small measurements the benchmark programs share.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>

namespace Qorva::Bench {

using Clock = std::chrono::steady_clock;

// The process's peak resident set so far, in KiB: the high-water mark of its own memory
// (VmHWM). getrusage's maximum is kept across exec, so a bench started by a large parent would
// report the parent's size; the rusage figure is used only where /proc cannot be read.
inline long PeakRssKiB()
{
    if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        long peak = -1;
        while (peak < 0 && std::fgets(line, sizeof line, status) != nullptr)
            if (std::strncmp(line, "VmHWM:", 6) == 0)
                peak = std::strtol(line + 6, nullptr, 10);
        std::fclose(status);
        if (peak >= 0)
            return peak;
    }
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Seconds of the steady clock since `start`.
inline double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A figure against the standard tool doing the same work, read as speed: the tool's cost over
// ours, so higher is faster and 1.00x is the tool's own speed. Costs are times or CPU times of
// the same work. Prints "LABEL 1.27x `TOOL` (time ratio 0.787, ours / the tool's)", or
// "LABEL n/a `TOOL`" when either cost is missing.
inline void PrintSpeedAgainst(char const* label, double ourCost, double toolCost, char const* tool)
{
    if (ourCost > 0 && toolCost > 0)
        std::printf("%s %.2fx `%s` (time ratio %.3f, ours / the tool's)\n", label, toolCost / ourCost, tool,
                    ourCost / toolCost);
    else
        std::printf("%s n/a `%s`\n", label, tool);
}

} // namespace Qorva::Bench
