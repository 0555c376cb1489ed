// Gate: a latch a test opens to let blocked worker code go on, counting who arrived at it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace Qorva::Test {

// How long a test waits for something another thread is expected to do. Only a fault makes a
// wait last this long.
inline constexpr std::chrono::milliseconds DefaultDeadline{std::chrono::seconds(30)};

// A gate that goes out of scope opens and lets its waiters leave first, so a test that stops
// early (a failed ASSERT) never leaves a worker blocked on a destroyed gate.
class Gate
{
public:
    Gate() = default;
    Gate(Gate const&) = delete;
    Gate& operator=(Gate const&) = delete;
    ~Gate()
    {
        std::unique_lock<std::mutex> lock(_mutex);
        _open = true;
        _changed.notify_all();
        _changed.wait(lock, [&] { return _inside == 0; });
    }

    // Counts an arrival, then blocks until the gate is open (at once when it is).
    void Pass()
    {
        std::unique_lock<std::mutex> lock(_mutex);
        ++_arrivals;
        ++_inside;
        _changed.notify_all();
        _changed.wait(lock, [&] { return _open; });
        --_inside;
        _changed.notify_all();
    }

    // As Pass, for no longer than `deadline`: false when the gate was still shut then.
    bool PassWithin(std::chrono::milliseconds deadline)
    {
        std::unique_lock<std::mutex> lock(_mutex);
        ++_arrivals;
        ++_inside;
        _changed.notify_all();
        bool const opened = _changed.wait_for(lock, deadline, [&] { return _open; });
        --_inside;
        _changed.notify_all();
        return opened;
    }

    // Opens for good: every waiter goes on, every later Pass returns at once.
    void Open()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _open = true;
        _changed.notify_all();
    }

    // True once `count` callers have arrived (blocked or passed); false at the deadline.
    bool WaitForArrivals(int count, std::chrono::milliseconds deadline = DefaultDeadline)
    {
        std::unique_lock<std::mutex> lock(_mutex);
        return _changed.wait_for(lock, deadline, [&] { return _arrivals >= count; });
    }

    int Arrivals() const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _arrivals;
    }

private:
    mutable std::mutex _mutex;
    std::condition_variable _changed;
    int _arrivals = 0;
    int _inside = 0;
    bool _open = false;
};

// Checks the condition until it holds or the deadline passes (for state no event announces),
// every `period` (a costly check, such as a scan of every process, looks less often).
template <class Condition>
bool Eventually(Condition condition, std::chrono::milliseconds deadline = DefaultDeadline,
                std::chrono::milliseconds period = std::chrono::milliseconds(2))
{
    auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(period);
    }
    return true;
}

} // namespace Qorva::Test
