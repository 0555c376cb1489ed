// What a caller pays for one log line: the time stamp, the label, the continuation indent and
// one queue insertion; the writing happens on the logger's worker.
#include <benchmark/benchmark.h>

#include "Core/Framework/TraceBase.h"
#include "Core/Strings/format_argument.h"

using namespace Qorva;

namespace {

class DiscardingTrace : public trace_base
{
public:
    DiscardingTrace() : trace_base(LogLevelInfo, true) {}
    ~DiscardingTrace() override { Stop(); }
    std::vector<string> GetLogFiles() const override { return {}; }

protected:
    void WriteLogEntry(string_span const& line) override { benchmark::DoNotOptimize(line.data()); }
};

void BM_PlainLine(benchmark::State& state)
{
    DiscardingTrace trace;
    for (auto _ : state)
        trace.Info("Polling target finished; 24 devices answered.");
    trace.Flush(60000);
}
BENCHMARK(BM_PlainLine);

void BM_FormattedLine(benchmark::State& state)
{
    DiscardingTrace trace;
    int i = 0;
    for (auto _ : state)
        trace.Info("Disk {0} of {1}: {2} reads", format_arguments("sda", "host-17", ++i));
    trace.Flush(60000);
}
BENCHMARK(BM_FormattedLine);

void BM_MultiLineText(benchmark::State& state)
{
    DiscardingTrace trace;
    for (auto _ : state)
        trace.Warn("first line\nsecond line\nthird line\nfourth line");
    trace.Flush(60000);
}
BENCHMARK(BM_MultiLineText);

void BM_FilteredLine(benchmark::State& state)
{
    DiscardingTrace trace;
    for (auto _ : state)
        trace.Debug("below the minimum level");
}
BENCHMARK(BM_FilteredLine);

void BM_FourThreads(benchmark::State& state)
{
    static DiscardingTrace* trace = nullptr;
    if (state.thread_index() == 0)
        trace = new DiscardingTrace();
    for (auto _ : state)
        trace->Info("Line from one of four threads.");
    if (state.thread_index() == 0) {
        trace->Flush(60000);
        delete trace;
        trace = nullptr;
    }
}
BENCHMARK(BM_FourThreads)->Threads(4);

} // namespace

BENCHMARK_MAIN();
