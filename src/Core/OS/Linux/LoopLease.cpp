#include "Core/OS/Linux/LoopLease.h"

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

void SetLoopLeaseSeconds(int seconds)
{
    leaseOverride.store(seconds);
}

} // namespace Qorva
