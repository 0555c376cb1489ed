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

void SetLoopLeaseSeconds(int seconds)
{
    leaseOverride.store(seconds);
}

} // namespace Qorva
