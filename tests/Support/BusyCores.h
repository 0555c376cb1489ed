// BusyCores: CPU-bound processes on two of the cores this process may use, for a test of what
// must hold on a busy machine; the test runs a host's programs on the same two cores (Taskset).
// The processes end with the object, and with the test's process however it ends (kill -9
// included): nothing of them outlives the test.
#pragma once

#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace Qorva::Test {

class BusyCores
{
public:
    explicit BusyCores(int processes) : _wanted(processes)
    {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
            return;
        cpu_set_t cores;
        CPU_ZERO(&cores);
        for (int cpu = 0; cpu < CPU_SETSIZE && _cores.size() < 2; ++cpu)
            if (CPU_ISSET(cpu, &allowed)) {
                _cores.push_back(cpu);
                CPU_SET(cpu, &cores);
            }
        pid_t const parent = getpid();
        for (int i = 0; i < processes; ++i) {
            pid_t const pid = fork();
            if (pid == 0) {
                // Only system calls after the fork of a process with threads.
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                if (getppid() != parent)
                    _exit(0);
                sched_setaffinity(0, sizeof cores, &cores);
                volatile unsigned long spins = 0;
                for (;;)
                    spins = spins + 1;
            }
            if (pid > 0)
                _processes.push_back(pid);
        }
    }
    ~BusyCores()
    {
        for (pid_t pid : _processes) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    BusyCores(BusyCores const&) = delete;
    BusyCores& operator=(BusyCores const&) = delete;

    // Two cores, each process started.
    bool Running() const { return _cores.size() == 2 && static_cast<int>(_processes.size()) == _wanted; }
    // The words that run a program (the words after them) on the busy cores.
    std::vector<std::string> Taskset() const
    {
        std::string list;
        for (int cpu : _cores)
            list += (list.empty() ? "" : ",") + std::to_string(cpu);
        return {"/usr/bin/taskset", "-c", list};
    }

private:
    int _wanted;
    std::vector<int> _cores;
    std::vector<pid_t> _processes;
};

} // namespace Qorva::Test
