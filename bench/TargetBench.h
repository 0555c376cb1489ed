// What the target-framework benchmarks share: a manager that stands in for the application,
// and readings of the process's memory, threads and CPU time.
#pragma once

#include <dirent.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "BenchSupport.h"
#include "Core/Threading/AutoResetEvent.h"
#include "Support/SilentManager.h"

namespace Qorva::Bench {

// Every callback does nothing; the main loop waits on the wake-up event and pumps.
class BenchManager : public Test::SilentManager
{
public:
    void OnCompressionComplete() override { ++completions; }
    void OnWakeUpMessagePump() override { _wake.Set(); }

    // One turn of the application's message loop; false when nothing woke it within the wait.
    bool WaitAndPump(unsigned ms)
    {
        bool woken = _wake.WaitMs(ms);
        MessagePumpAwake();
        return woken;
    }

    // Builds the performance-log writer reported done (pumping thread).
    int completions = 0;

private:
    // Set by the workers: the manager is built as StopsWorkersFirst<...>, which ends them before
    // this goes.
    AutoResetEvent _wake;
};

inline long ResidentKilobytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

inline int ThreadCount()
{
    int count = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(tasks))
            if (entry->d_name[0] != '.')
                ++count;
        closedir(tasks);
    }
    return count;
}

// User plus system time of the whole process.
inline double CpuMicroseconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6 + usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
}

// User plus system time of the children waited for so far.
inline double ChildCpuMicroseconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6 + usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
}

// CPU microseconds of one "sadc 1 COUNT FILE" run; -1 when it cannot run.
inline double SadcCpu(char const* count, std::string const& file)
{
    char const* const argv[] = {"/usr/lib/sysstat/sadc", "1", count, file.c_str(), nullptr};
    double const before = ChildCpuMicroseconds();
    pid_t child;
    int const spawned = posix_spawn(&child, argv[0], nullptr, nullptr, const_cast<char* const*>(argv), environ);
    if (spawned != 0) {
        std::fprintf(stderr, "%s cannot start: %s\n", argv[0], std::strerror(spawned));
        return -1;
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) {
        std::fprintf(stderr, "waitpid for %s: %s\n", argv[0], std::strerror(errno));
        return -1;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s 1 %s %s ended with %s %d\n", argv[0], count, file.c_str(),
                     WIFEXITED(status) ? "status" : "signal", WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
        return -1;
    }
    return ChildCpuMicroseconds() - before;
}

// What one more sadc sample costs: "sadc 1 11 FILE" less "sadc 1 1 FILE", / 10 (the start-up
// cost falls out); nullopt when sadc cannot run (said on standard error). FILE is a temporary
// name from `tag`. A difference of two CPU times: on a busy machine the one-sample run's start-up
// can cost more than the other's ten samples, and the figure comes out at or below zero.
inline std::optional<double> SadcCpuPerSample(std::string const& tag)
{
    std::string const file =
        (std::filesystem::temp_directory_path() / (tag + ".sa." + std::to_string(getpid()))).string();
    double const eleven = SadcCpu("11", file);
    std::filesystem::remove(file);
    double const one = SadcCpu("1", file);
    std::filesystem::remove(file);
    if (eleven < 0 || one < 0)
        return std::nullopt;
    return (eleven - one) / 10.0;
}

// Prints "sadc_cpu_us_per_sample X" and "speed ..." against `ourCost` (CPU microseconds per
// poll); false when sadc cannot run. A sample cost the machine's noise hid (at or below zero) is
// said as such, with no speed: a measurement missed, not a failure of the bench.
inline bool PrintSadcAgainst(std::string const& tag, double ourCost)
{
    std::optional<double> const sadc = SadcCpuPerSample(tag);
    if (!sadc) {
        std::printf("sadc_cpu_us_per_sample none\n");
        return false;
    }
    if (*sadc > 0)
        std::printf("sadc_cpu_us_per_sample %.3f\n", *sadc);
    else
        std::printf("sadc_cpu_us_per_sample n/a (%.3f: the one-sample run cost as much as the eleven-sample one)\n",
                    *sadc);
    PrintSpeedAgainst("speed", ourCost, *sadc, "sadc");
    return true;
}

} // namespace Qorva::Bench
