// What the target-framework benchmarks share: a manager that stands in for the application,
// and readings of the process's memory, threads and CPU time.
#pragma once

#include <dirent.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include "Core/Threading/AutoResetEvent.h"
#include "Support/SilentManager.h"

namespace Qorva::Bench {

// Every callback does nothing; the main loop waits on the wake-up event and pumps.
class BenchManager : public Test::SilentManager
{
public:
    void OnWakeUpMessagePump() override { _wake.Set(); }

    // One turn of the application's message loop; false when nothing woke it within the wait.
    bool WaitAndPump(unsigned ms)
    {
        bool woken = _wake.WaitMs(ms);
        MessagePumpAwake();
        return woken;
    }

private:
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

} // namespace Qorva::Bench
