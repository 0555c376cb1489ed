// The two formatters next to snprintf: a performance-log disk line of eight finv numbers, a
// console row with the locale-dependent f type, and a three-argument new-formatter log line.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/StaticString.h"
#include "Core/Strings/format_argument.h"
#include "Core/Strings/string_span.h"

using namespace Qorva;

namespace {

// Items 0 to 7 need eight arguments, so both callers pass v to v + 7. SnprintfDiskLine's format is
// this line's counterpart; change the two together or their times stop being comparable.
constexpr const char* DiskLine =
    "{0,finv,0,2},{1,finv,0,2},{2,finv,0,2},{3,finv,0,2},{4,finv,0,2},{5,finv,0,2},{6,finv,0,2},{7,finv,0,2}";
constexpr const char* ConsoleRow = "{0,s,11} {1,f,11,1} {2,f,11,1} {3,f,11,1} {4,f,11,1}\n";
// Built once before the benchmarks run, so LegacyConsoleRow does not time the making of the name.
const StaticString DiskName("sda");

void LegacyDiskLine(benchmark::State& state)
{
    double v = 12.3456;
    for (auto _ : state) {
        // The FixedString is built and destroyed in every iteration, so this time holds the
        // buffer's set-up as well as the formatting.
        FixedString line(DiskLine, FormatArgs(v, v + 1, v + 2, v + 3, v + 4, v + 5, v + 6, v + 7));
        benchmark::DoNotOptimize(line.GetPtr());
    }
}

void LegacyDiskLineReusedBuffer(benchmark::State& state)
{
    double v = 12.3456;
    // Declared outside the loop: what separates this time from LegacyDiskLine's is the cost of a
    // new FixedString per line.
    FixedString line;
    for (auto _ : state) {
        line.Format(DiskLine, FormatArgs(v, v + 1, v + 2, v + 3, v + 4, v + 5, v + 6, v + 7));
        benchmark::DoNotOptimize(line.GetPtr());
    }
}

void SnprintfDiskLine(benchmark::State& state)
{
    double v = 12.3456;
    char line[512];
    for (auto _ : state) {
        std::snprintf(line, sizeof(line), "%.2f,%.2f,%.2f,%.2f,%.2f,%.2f,%.2f,%.2f", v, v + 1, v + 2, v + 3, v + 4,
                      v + 5, v + 6, v + 7);
        // Marks the buffer as used; without it the compiler could drop formatting whose result
        // nobody reads.
        benchmark::DoNotOptimize(line);
    }
}

void LegacyConsoleRow(benchmark::State& state)
{
    for (auto _ : state) {
        FixedString row(ConsoleRow, FormatArgs(DiskName, 101.25, 202.5, 3.75, 4.125));
        benchmark::DoNotOptimize(row.GetPtr());
    }
}

void SnprintfConsoleRow(benchmark::State& state)
{
    char row[256];
    for (auto _ : state) {
        // Same values and widths as ConsoleRow, which has to be kept in step with this format.
        std::snprintf(row, sizeof(row), "%-11s %11.1f %11.1f %11.1f %11.1f\n", "sda", 101.25, 202.5, 3.75, 4.125);
        benchmark::DoNotOptimize(row);
    }
}

void NewFormatterLine(benchmark::State& state)
{
    // The span over the format is made once, outside the timed loop.
    string_span format("Polled {0} disks on {1} in {2,0,2} ms");
    for (auto _ : state) {
        // Each iteration makes and destroys the result string, a cost that
        // SnprintfNewFormatterLine's fixed buffer does not have.
        string line = format.format(12, "host-01", 3.25);
        benchmark::DoNotOptimize(line.c_str());
    }
}

void SnprintfNewFormatterLine(benchmark::State& state)
{
    char line[256];
    for (auto _ : state) {
        std::snprintf(line, sizeof(line), "Polled %d disks on %s in %.2f ms", 12, "host-01", 3.25);
        benchmark::DoNotOptimize(line);
    }
}

} // namespace

BENCHMARK(LegacyDiskLine);
BENCHMARK(LegacyDiskLineReusedBuffer);
BENCHMARK(SnprintfDiskLine);
BENCHMARK(LegacyConsoleRow);
BENCHMARK(SnprintfConsoleRow);
BENCHMARK(NewFormatterLine);
BENCHMARK(SnprintfNewFormatterLine);

BENCHMARK_MAIN();
