// ReplyClock: the time a session measures a reply's deadline by; the monotonic clock unless a
// test hands in its own.
#pragma once

#include <cstdint>

namespace Qorva {

class ReplyClock
{
public:
    virtual ~ReplyClock() = default;
    // Milliseconds from any fixed start; never goes back.
    virtual int64_t NowMs() const = 0;
};

// CLOCK_MONOTONIC: a change of the wall clock stretches no deadline.
ReplyClock const& MonotonicReplyClock();

} // namespace Qorva
