// Opening and closing a call-context frame, and copying a Shared next to std::shared_ptr.
#include <memory>

#include <benchmark/benchmark.h>

#include "Core/Framework/Reference/Shared.h"
#include "Core/Framework/StackEntry.h"

namespace {

// Both pointer kinds hold this same type, so their copy and lock times differ by the pointer and
// not by the object.
struct Payload
{
    virtual ~Payload() = default;
    int value = 1;
};

// Kept out of line so that each iteration makes a real call that opens and closes its own frame.
__attribute__((noinline)) int Leaf(int x)
{
    QORVA_FRAME();
    return x + 1;
}

// Two frames are open while Leaf runs: Nested(3) gets 4 from Leaf and returns 8.
__attribute__((noinline)) int Nested(int x)
{
    QORVA_FRAME();
    return Leaf(x) * 2;
}

void BM_FrameOpenClose(benchmark::State& state)
{
    int x = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(x = Leaf(x));
}
BENCHMARK(BM_FrameOpenClose)->ThreadRange(1, 4);

void BM_FrameNested(benchmark::State& state)
{
    int x = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(x = Nested(x) & 0xffff);
}
BENCHMARK(BM_FrameNested);

void BM_SharedCopy(benchmark::State& state)
{
    // Static, so the runs with 2 and 4 threads all copy one object instead of one each.
    static Qorva::Shared<Payload> shared(new Payload());
    for (auto _ : state) {
        Qorva::Shared<Payload> copy = shared;
        benchmark::DoNotOptimize(copy.ptr());
    }
}
BENCHMARK(BM_SharedCopy)->ThreadRange(1, 4);

void BM_StdSharedPtrCopy(benchmark::State& state)
{
    static std::shared_ptr<Payload> shared = std::make_shared<Payload>();
    for (auto _ : state) {
        std::shared_ptr<Payload> copy = shared;
        benchmark::DoNotOptimize(copy.get());
    }
}
BENCHMARK(BM_StdSharedPtrCopy)->ThreadRange(1, 4);

void BM_WeakSharedLock(benchmark::State& state)
{
    // Stays alive through the loop, so the lock is timed on a living object, not an expired one.
    static Qorva::Shared<Payload> shared(new Payload());
    Qorva::WeakShared<Payload> weak(shared);
    for (auto _ : state) {
        Qorva::Shared<Payload> locked = weak.lock();
        benchmark::DoNotOptimize(locked.ptr());
    }
}
BENCHMARK(BM_WeakSharedLock);

void BM_StdWeakPtrLock(benchmark::State& state)
{
    static std::shared_ptr<Payload> shared = std::make_shared<Payload>();
    std::weak_ptr<Payload> weak(shared);
    for (auto _ : state) {
        std::shared_ptr<Payload> locked = weak.lock();
        benchmark::DoNotOptimize(locked.get());
    }
}
BENCHMARK(BM_StdWeakPtrLock);

} // namespace

BENCHMARK_MAIN();
