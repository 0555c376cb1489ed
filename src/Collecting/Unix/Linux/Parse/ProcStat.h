// ProcStat: the CPU lines of "/proc/stat", read at every machine poll of a Linux host
// (FetchMachinePollInfo) into the sample of this poll. The reading stops at the first line that
// does not begin with "cpu". The sample's per-CPU entries are made once and reused: a reading
// first clears their values, so a CPU that is gone from the file (hot-unplugged) has none and
// is left out of the arithmetic instead of comparing stale counters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Core/Strings/string_span.h"
#include "TargetFramework/Targets/Unix/MachineCounterSample.h"

namespace Qorva {

// The highest CPU number a per-CPU line may carry.
constexpr uint32_t MaxCpuNumber = 10240;

struct ProcStatLine
{
    enum class Kind
    {
        // Not a "cpu" line: the reading ends.
        End,
        // "cpu  ...": up to eight numbers from the sixth character on, missing ones 0.
        AllCpu,
        // "cpuN ..." with all eight numbers.
        Cpu,
        // A per-CPU line without its eight numbers: skipped without a log line.
        Short,
        // "CPU name not found: {0,s}" with the line.
        NameNotFound,
        // "CPU index exceeds max core limit of {0,n}: {1,s}" with MaxCpuNumber and the line.
        IndexTooLarge,
    };
    Kind kind = Kind::End;
    uint32_t cpuNumber = 0;
    CpuJiffies jiffies;
};

ProcStatLine ParseProcStatLine(string_span line);

// The boot time of a "btime N" line; false for any other line.
bool ParseBootTimeLine(string_span line, uint64_t& seconds);

// Sets every value of the sample's CPU entries and its all-CPU values to 0.
void ClearCpuValues(MachineCounterSample& sample);
// Files an AllCpu or Cpu line into the sample, adding entries up to its CPU number.
void StoreProcStatLine(ProcStatLine const& parsed, MachineCounterSample& sample);

struct ProcStatProblem
{
    ProcStatLine::Kind kind;
    std::string line;
};

// ClearCpuValues, then every line up to the first non-"cpu" one; the lines to log come back.
std::vector<ProcStatProblem> ReadProcStat(std::vector<std::string> const& lines, MachineCounterSample& sample);

} // namespace Qorva
