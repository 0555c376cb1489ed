#include "Core/OS/Linux/LoopLease.h"

#include <algorithm>
#include <atomic>

namespace Qorva {

namespace {

std::atomic<int> leaseOverride{0};

} // namespace

int LoopLeaseSeconds()
{
    int const seconds = leaseOverride.load();
    return seconds > 0 ? seconds : 2 * LoopPeriodSeconds;
}

int LoopLeaseTickSeconds()
{
    int const lease = LoopLeaseSeconds();
    return std::max(1, lease / (LeaseQuietTicks + 1) - lease / 120);
}

std::string RecordStartChildrenScript()
{
    // ps -o needs UNIX95 on HP-UX. The command substitution's own subshell is listed too: an id
    // kept for nothing only spares a later process that takes it.
    return std::string(StartChildrenVariable) +
           "=`UNIX95=1 ps -e -o pid= -o ppid= 2>/dev/null | { ostivS=; ostivL=x; while read ostivP ostivQ; do "
           "[ \"$ostivP\" = $$ ] && ostivS=1; [ \"$ostivQ\" = $$ ] && ostivL=\"$ostivL $ostivP\"; done; "
           "[ -n \"$ostivS\" ] && echo \"$ostivL\"; }`";
}

void SetLoopLeaseSeconds(int seconds)
{
    leaseOverride.store(seconds);
}

} // namespace Qorva
