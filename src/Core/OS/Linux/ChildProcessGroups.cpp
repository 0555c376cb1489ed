#include "Core/OS/Linux/ChildProcessGroups.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <mutex>

namespace Qorva {

namespace {

// Plain slots of atomics, not a container behind a lock: KillAll runs in a crash handler and in
// exits that another thread may have interrupted anywhere, a lock holder included. 0 is a free
// slot.
std::atomic<pid_t> g_groups[ChildProcessGroups::Capacity];
// Set by KillAllForGood.
std::atomic<bool> g_ending{false};

void KillListedAtExit()
{
    ChildProcessGroups::KillAll();
}

} // namespace

bool ChildProcessGroups::Add(pid_t group)
{
    if (group <= 0)
        return false;
    static std::once_flag atExit;
    std::call_once(atExit, [] { std::atexit(KillListedAtExit); });
    for (std::atomic<pid_t>& slot : g_groups) {
        pid_t free = 0;
        if (!slot.compare_exchange_strong(free, group))
            continue;
        // Either this sees the end, or the end's KillAll sees the slot (both sequentially
        // consistent): the group is killed either way.
        if (g_ending.load())
            ::kill(-group, SIGKILL);
        return true;
    }
    if (g_ending.load())
        ::kill(-group, SIGKILL);
    return false;
}

void ChildProcessGroups::Remove(pid_t group)
{
    if (group <= 0)
        return;
    for (std::atomic<pid_t>& slot : g_groups) {
        pid_t listed = group;
        if (slot.compare_exchange_strong(listed, 0))
            return;
    }
}

void ChildProcessGroups::KillAll()
{
    for (std::atomic<pid_t>& slot : g_groups) {
        pid_t const group = slot.load();
        if (group > 0)
            ::kill(-group, SIGKILL);
    }
}

void ChildProcessGroups::KillAllForGood()
{
    g_ending.store(true);
    KillAll();
}

int ChildProcessGroups::Count()
{
    int count = 0;
    for (std::atomic<pid_t> const& slot : g_groups)
        count += slot.load() > 0 ? 1 : 0;
    return count;
}

} // namespace Qorva
