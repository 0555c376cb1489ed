/*
 * Wraps steady_clock as the default ReplyClock and hands the same instance to every caller.
 */
#include "Core/Net/Http/ReplyClock.h"

#include <chrono>

namespace Qorva {

namespace {

class MonotonicClock final : public ReplyClock
{
public:
    int64_t NowMs() const override
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

} // namespace

ReplyClock const& MonotonicReplyClock()
{
    // Initialised once, even when several threads make the first call together.
    static MonotonicClock const clock;
    return clock;
}

} // namespace Qorva
