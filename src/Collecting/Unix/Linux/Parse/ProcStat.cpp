// ProcStat: CPU time counters of /proc/stat.
#include "Collecting/Unix/Linux/Parse/ProcStat.h"

#include "Collecting/Unix/Linux/Parse/ScanCursor.h"

namespace Qorva {

namespace {

// User, nice, system, idle, iowait, irq, softirq and steal. The guest columns after them are not
// read: the kernel already counts guest time in user time.
constexpr int TimeColumns = 8;
constexpr int IdleColumn = 3;
// "%32s": a longer name leaves the rest of it where the first number should be.
constexpr size_t CpuNameLimit = 32;

} // namespace

ProcStatLine ParseProcStatLine(string_span line)
{
    ProcStatLine parsed;
    if (!line.starts_with("cpu"))
        return parsed;
    uint64_t columns[TimeColumns] = {};
    // The all-CPU line has blanks after "cpu", where a per-CPU line has its number. In "cpu  100
    // ..." the first number starts at index 5.
    if (line.size() > 4 && line[3] == ' ') {
        parsed.kind = ProcStatLine::Kind::AllCpu;
        ScanCursor scanner(line.substring(5));
        for (uint64_t& column : columns)
            if (!scanner.Unsigned64(column))
                break;
    } else {
        ScanCursor scanner(line);
        string_span name;
        if (!scanner.Word(name, CpuNameLimit)) {
            parsed.kind = ProcStatLine::Kind::Short;
            return parsed;
        }
        for (uint64_t& column : columns) {
            if (!scanner.Unsigned64(column)) {
                parsed.kind = ProcStatLine::Kind::Short;
                return parsed;
            }
        }
        uint64_t number = 0;
        // "cpu12" gives 12. This comes after the eight numbers, so a line that lacks some of them
        // is Short whatever its name.
        if (!ScanCursor(name.substring(3)).Unsigned64(number)) {
            parsed.kind = ProcStatLine::Kind::NameNotFound;
            return parsed;
        }
        // Compared in 64 bits before the narrowing cast, so a huge number cannot wrap round to a
        // valid one. The limit also bounds the resize in StoreProcStatLine.
        if (number > MaxCpuNumber) {
            parsed.kind = ProcStatLine::Kind::IndexTooLarge;
            return parsed;
        }
        parsed.kind = ProcStatLine::Kind::Cpu;
        parsed.cpuNumber = static_cast<uint32_t>(number);
    }
    // Idle time is part of the total: columns 10 0 5 85 0 0 0 0 give a total of 100 and an idle
    // value of 85.
    for (uint64_t column : columns)
        parsed.jiffies.totalJiffies += column;
    parsed.jiffies.idleJiffies = columns[IdleColumn];
    return parsed;
}

bool ParseBootTimeLine(string_span line, uint64_t& seconds)
{
    if (!line.starts_with("btime "))
        return false;
    ScanCursor scanner(line.substring(6));
    // A boot time of 0 is refused just like a missing number.
    return scanner.Unsigned64(seconds) && seconds != 0;
}

void ClearCpuValues(MachineCounterSample& sample)
{
    sample.all = CpuJiffies();
    // Zeroed in place and not removed, so each index keeps standing for the same CPU number.
    for (CpuJiffies& core : sample.cores)
        core = CpuJiffies();
}

void StoreProcStatLine(ProcStatLine const& parsed, MachineCounterSample& sample)
{
    if (parsed.kind == ProcStatLine::Kind::AllCpu) {
        sample.all = parsed.jiffies;
    } else if (parsed.kind == ProcStatLine::Kind::Cpu) {
        // Entries are indexed by CPU number, not by line order: with only cpu0 and cpu2 in the
        // file the vector grows to 3, and entry 1 stays at its defaults.
        if (sample.cores.size() <= parsed.cpuNumber)
            sample.cores.resize(static_cast<size_t>(parsed.cpuNumber) + 1);
        sample.cores[parsed.cpuNumber] = parsed.jiffies;
    }
}

std::vector<ProcStatProblem> ReadProcStat(std::vector<std::string> const& lines, MachineCounterSample& sample)
{
    std::vector<ProcStatProblem> problems;
    ClearCpuValues(sample);
    for (std::string const& line : lines) {
        ProcStatLine const parsed = ParseProcStatLine(line);
        if (parsed.kind == ProcStatLine::Kind::End)
            break;
        if (parsed.kind == ProcStatLine::Kind::NameNotFound || parsed.kind == ProcStatLine::Kind::IndexTooLarge)
            problems.push_back({parsed.kind, line});
        // Safe to call for a line just reported as a problem, since kinds other than AllCpu and
        // Cpu store nothing.
        StoreProcStatLine(parsed, sample);
    }
    return problems;
}

} // namespace Qorva
