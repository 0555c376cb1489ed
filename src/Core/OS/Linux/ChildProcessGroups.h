// ChildProcessGroups: the process groups of this process's children that lead a session of their
// own (ssh on its pseudo-terminal). Such a child ignores the hang-up and outlives the collector
// unless someone kills its group, and an exit that skips the close (the close's cap, an escaping
// exception, a crash, a worker's failure) never runs the code that would: every exit kills what
// is still listed here first. A child is listed only after the fork, so it is started behind a
// ListingGate: it runs nothing that could outlive the process before it is on the list. Each
// group listed and unlisted is told to the ExitKeeper too, which kills what is still listed when
// the process dies without running any exit (SIGKILL).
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
    // SIGKILL to every listed group and to its leader itself, which may not have made its group
    // yet; the list stays as it is (their owners still reap them). Async-signal-safe, any thread,
    // any number of times.
    static void KillAll();
    // The process is ending: KillAll, and from now on a group is killed as soon as it is listed,
    // so that a worker still at work (a reconnection) starts no login that outlives the process.
    // Async-signal-safe.
    static void KillAllForGood();
    static int Count();
    // SIGKILL to the group and to its leader itself: a child killed between its fork and its
    // setsid() has no group yet, and would go on to make one. Async-signal-safe.
    static void KillGroup(pid_t group);
};

// The hand-over between a forked child and its parent: the child waits, before it runs anything
// that could outlive this process, until the parent has listed it, and ends at once when the
// parent is gone (an end between the fork and the listing, which no list can know of). Made
// before the fork; one child each.
class ListingGate
{
public:
    ListingGate() = default;
    ~ListingGate();
    ListingGate(ListingGate const&) = delete;
    ListingGate& operator=(ListingGate const&) = delete;

    // Makes the pipe the child waits on, close-on-exec, so that no other child this process
    // starts holds it past its exec. False with errno set (the descriptors are short).
    bool Open();
    // In the child after the fork: closes every descriptor above 2 but the one it waits on (a
    // copy of another child's gate held here would keep that child waiting after the process is
    // gone), then waits. True once the parent listed it; false when the parent ended first.
    // Async-signal-safe.
    bool WaitInChild();
    // In the parent after the fork: lists the child (ChildProcessGroups::Add) and lets it go on.
    // Add's result: a child the full list refused still goes on, its owner's alone to end.
    bool ListAndRelease(pid_t child);

private:
    void CloseEnd(int end);

    int _ends[2] = {-1, -1};
};

} // namespace Qorva
