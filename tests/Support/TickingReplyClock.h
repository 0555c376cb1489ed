// TickingReplyClock: a reply clock that moves on by a step each time it is read, so that a session
// waiting on a trickling server reaches its deadline after so many wake-ups, however fast or slow
// the machine; and the scope that makes it the clock of the sessions made meanwhile.
#pragma once

#include <atomic>
#include <cstdint>

#include "Core/Framework/StaticState.h"
#include "Core/Net/Http/ReplyClock.h"

namespace Qorva::Test {

class TickingReplyClock final : public ReplyClock
{
public:
    explicit TickingReplyClock(int64_t stepMs) : _now(0), _stepMs(stepMs) {}
    int64_t NowMs() const override { return _now.fetch_add(_stepMs); }

private:
    mutable std::atomic<int64_t> _now;
    int64_t _stepMs;
};

// The state's sessions made while it lives measure their deadlines by the clock.
class ReplyClockScope
{
public:
    explicit ReplyClockScope(ReplyClock const& clock) : _state(StaticState::Instance())
    {
        _state->_replyClock = &clock;
    }
    ~ReplyClockScope() { _state->_replyClock = nullptr; }
    ReplyClockScope(ReplyClockScope const&) = delete;
    ReplyClockScope& operator=(ReplyClockScope const&) = delete;

private:
    Shared<StaticState> _state;
};

} // namespace Qorva::Test
