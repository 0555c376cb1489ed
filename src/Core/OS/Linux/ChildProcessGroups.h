// ChildProcessGroups: the process groups of this process's children that lead a session of their
// own (ssh on its pseudo-terminal). Such a child ignores the hang-up and outlives the collector
// unless someone kills its group, and an exit that skips the close (the close's cap, an escaping
// exception, a crash, a worker's failure) never runs the code that would: every exit kills what
// is still listed here first.
#pragma once

#include <sys/types.h>

namespace Qorva {

class ChildProcessGroups
{
public:
    // At most this many groups are listed at once; the next one is refused.
    static constexpr int Capacity = 4096;

    // Lists the group the child leads (its id), right after the fork. False when the list is
    // full: the child is then the caller's alone to end. The first call also has every normal
    // exit of the process (std::exit, the return from main) kill what is still listed.
    static bool Add(pid_t group);
    // Before the child is reaped: its id cannot name another group while it is listed.
    static void Remove(pid_t group);
    // SIGKILL to every listed group; the list stays as it is (their owners still reap them).
    // Async-signal-safe, any thread, any number of times.
    static void KillAll();
    // The process is ending: KillAll, and from now on a group is killed as soon as it is listed,
    // so that a worker still at work (a reconnection) starts no login that outlives the process.
    // Async-signal-safe.
    static void KillAllForGood();
    static int Count();
};

} // namespace Qorva
