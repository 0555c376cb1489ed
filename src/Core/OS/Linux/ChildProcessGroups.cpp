#include "Core/OS/Linux/ChildProcessGroups.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/syscall.h>
#include <unistd.h>

#include "Core/OS/Linux/DescriptorIo.h"
#include "Core/OS/Linux/ExitKeeper.h"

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

void ChildProcessGroups::KillGroup(pid_t group)
{
    ::kill(-group, SIGKILL);
    ::kill(group, SIGKILL);
}

bool ChildProcessGroups::Add(pid_t group)
{
    if (group <= 0)
        return false;
    // Also when this list is full: the keeper's has no bound.
    ExitKeeper::ListGroup(group);
    static std::once_flag atExit;
    std::call_once(atExit, [] { std::atexit(KillListedAtExit); });
    for (std::atomic<pid_t>& slot : g_groups) {
        pid_t free = 0;
        if (!slot.compare_exchange_strong(free, group))
            continue;
        // Either this sees the end, or the end's KillAll sees the slot (both sequentially
        // consistent): the group is killed either way.
        if (g_ending.load())
            KillGroup(group);
        return true;
    }
    if (g_ending.load())
        KillGroup(group);
    return false;
}

void ChildProcessGroups::Remove(pid_t group)
{
    if (group <= 0)
        return;
    ExitKeeper::UnlistGroup(group);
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
            KillGroup(group);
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

ListingGate::~ListingGate()
{
    CloseEnd(0);
    CloseEnd(1);
}

void ListingGate::CloseEnd(int end)
{
    if (_ends[end] >= 0)
        ::close(_ends[end]);
    _ends[end] = -1;
}

bool ListingGate::Open()
{
    return ::pipe2(_ends, O_CLOEXEC) == 0;
}

bool ListingGate::WaitInChild()
{
    int const waitOn = _ends[0];
    if (waitOn < 0)
        return false;
    unsigned const first = 3;
    unsigned const kept = static_cast<unsigned>(waitOn);
    if (kept > first)
        ::syscall(SYS_close_range, first, kept - 1, 0U);
    ::syscall(SYS_close_range, kept + 1 > first ? kept + 1 : first, ~0U, 0U);
    // A kernel without close_range: at least this gate's own other end, which alone would keep
    // the wait from ever seeing the parent's end.
    if (_ends[1] >= 0)
        ::close(_ends[1]);
    char released = 0;
    ssize_t got;
    while ((got = ::read(waitOn, &released, 1)) < 0 && errno == EINTR) {}
    ::close(waitOn);
    return got == 1;
}

bool ListingGate::ListAndRelease(pid_t child)
{
    CloseEnd(0);
    bool const listed = ChildProcessGroups::Add(child);
    // A child killed as it was listed (the process is ending) gives EPIPE here, not SIGPIPE.
    char const release = 1;
    DescriptorIo::WriteFully(_ends[1], &release, 1, DescriptorIo::Clock::time_point::max());
    CloseEnd(1);
    return listed;
}

} // namespace Qorva
