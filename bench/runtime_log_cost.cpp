// What a caller pays for one log line: the time stamp, the label, the continuation indent and
// one queue insertion; the writing happens on the logger's worker, whose escaping of each
// finished line is measured on its own.
#include <benchmark/benchmark.h>

#include <string>

#include "Core/Framework/TraceBase.h"
#include "Core/Framework/TraceLine.h"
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

// What the worker pays to put a finished line out escaped: a plain line, one with the builder's
// continuations, and one quoting a host's UTF-8 and escape sequences.
void WrittenLine(benchmark::State& state, std::string const& line)
{
    std::string out;
    for (auto _ : state) {
        out.clear();
        AppendEscapedTraceLine(out, string_span(line.data(), line.size()));
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_WrittenPlainLine(benchmark::State& state)
{
    WrittenLine(state, "2026-12-14T07:16:39Z [INFO ] Polling target finished; 24 devices answered.");
}
BENCHMARK(BM_WrittenPlainLine);

void BM_WrittenMultiLine(benchmark::State& state)
{
    std::string const indent = "\n" + std::string(29, ' ');
    WrittenLine(state, "2026-12-14T07:16:39Z [WARN ] first line" + indent + "second line" + indent + "third line" +
                           indent + "fourth line");
}
BENCHMARK(BM_WrittenMultiLine);

void BM_WrittenHostLine(benchmark::State& state)
{
    WrittenLine(state, "2026-12-14T07:16:39Z [INFO ] ShellRedirector: Welcome to caf\xc3\xa9\r\n" +
                           std::string(29, ' ') + "root@h\x1b]0;title\x07:~# ");
}
BENCHMARK(BM_WrittenHostLine);

} // namespace

BENCHMARK_MAIN();
