// LinuxMachinePoll: CPU, memory and page-fault sample of one poll of a Linux host.
#include "Collecting/Unix/Linux/LinuxMachinePoll.h"

#include <optional>
#include <utility>

#include "Collecting/Unix/Linux/Parse/MachineCpuShare.h"
#include "Collecting/Unix/Linux/Parse/ProcKeyedCounter.h"
#include "Collecting/Unix/Linux/Parse/ProcStat.h"
#include "Collecting/Unix/Linux/Parse/Xentop.h"
#include "Core/Framework/XTrace.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/StaticString.h"
#include "Core/Strings/String.h"
#include "Core/Strings/string_span.h"
#include "TargetFramework/DataObjects/Machine.h"
#include "TargetFramework/Messaging/PollResults.h"
#include "TargetFramework/Targets/Unix/ReadTimes.h"
#include "TargetFramework/Targets/Unix/UnixTarget.h"

namespace Qorva {

namespace {

char const* const XentopCommand = "xentop -b -i 2 | cut -c11- | awk '{ print $3, $4, $8 }'";

int32_t MachineSaturationLimit(Machine const* machine)
{
    if (machine == nullptr || machine->_Cpus.Count() == 0)
        return 1;
    return SaturationLimit(static_cast<size_t>(machine->_Cpus.Count()),
                           static_cast<int32_t>(machine->_Cpus[0]->_Cores));
}

// False when /proc/stat could not be read; the reading is stamped with its time, and the
// host's boot time after the CPU lines is kept in `sample.boot`.
bool ReadCpuCounters(UnixTarget& target, MachineCounterSample& sample)
{
    ClearCpuValues(sample);
    sample.boot = 0;
    bool cpuLines = true;
    DateTime const sent = target.readClock();
    bool const readable = ReadHostFile(target, "/proc/stat", [&sample, &cpuLines](String const& line) {
        if (!cpuLines)
            return !ParseBootTimeLine(string_span(line), sample.boot);
        ProcStatLine const parsed = ParseProcStatLine(string_span(line));
        switch (parsed.kind) {
        case ProcStatLine::Kind::End:
            cpuLines = false;
            return !ParseBootTimeLine(string_span(line), sample.boot);
        case ProcStatLine::Kind::NameNotFound:
            XTrace::Error("CPU name not found: {0,s}", FormatArgs(line));
            break;
        case ProcStatLine::Kind::IndexTooLarge:
            XTrace::Error("CPU index exceeds max core limit of {0,n}: {1,s}",
                          FormatArgs(static_cast<int>(MaxCpuNumber), line));
            break;
        default:
            StoreProcStatLine(parsed, sample);
            break;
        }
        return true;
    });
    sample.cpuTime = ReadMidpoint(sent, target.readClock());
    return readable;
}

enum class HostFigure
{
    Read,
    Unreadable,
    // The file read, but no line of the key with a number: a reply cut short or garbled.
    Missing,
};

// The number after `key` on the first line of the file that begins with it.
HostFigure ReadKeyedFigure(UnixTarget& target, char const* path, char const* key, uint64_t& value)
{
    bool converted = false;
    bool const readable = ReadHostFile(target, path, [&](String const& line) {
        KeyedCounter const counter = ParseKeyedCounterLine(string_span(line), key);
        if (!counter.matched)
            return true;
        converted = counter.converted;
        if (converted)
            value = counter.value;
        return false;
    });
    if (!readable)
        return HostFigure::Unreadable;
    return converted ? HostFigure::Read : HostFigure::Missing;
}

// Logs why a figure was not read: "Failed to open" for a file that did not read (its own text
// for each file), else the key missing.
void LogUnreadFigure(HostFigure outcome, char const* openFailure, char const* path, char const* key)
{
    if (outcome == HostFigure::Unreadable)
        XTrace::Error(openFailure);
    else
        XTrace::Error("No readable {0,s} line in {1,s}", FormatArgs(StaticString(key), StaticString(path)));
}

// A failed CPU read keeps the last good counters, so the next poll measures from them rather
// than from nothing.
void CarryCpuCounters(MachineCounterSample const& previous, MachineCounterSample& current)
{
    current.all = previous.all;
    current.cores = previous.cores;
    current.cpuRead = previous.cpuRead;
    current.cpuTime = previous.cpuTime;
    current.cpuLogin = previous.cpuLogin;
    current.cpuBoot = previous.cpuBoot;
}

void CarryFaultCounter(MachineCounterSample const& previous, MachineCounterSample& current)
{
    current.majorFaults = previous.majorFaults;
    current.faultsRead = previous.faultsRead;
    current.faultsTime = previous.faultsTime;
    current.faultsLogin = previous.faultsLogin;
    current.faultsBoot = previous.faultsBoot;
}

// Whether a reading can measure from an earlier one: within one login the host cannot have
// started again; across a login (a reconnection) only when both readings name the same boot.
bool SameBoot(uint32_t previousLogin, uint64_t previousBoot, uint32_t login, uint64_t boot)
{
    return previousLogin == login || (previousBoot != 0 && previousBoot == boot);
}

// The share of the CPU between the last reading and this one, or the figure left out: with no
// reading of this boot before (the first poll, a host that started again or whose boot is not
// known since a new login) or counters that did not grow, this reading is the baseline; read
// too soon after the last, the last one stays it.
void MeasureCpuShare(UnixTarget& target, MachineCounterSample const& previous, MachineCounterSample& current,
                     MachinePollResult& result)
{
    current.cpuLogin = target._loginNumber.load();
    current.cpuBoot = current.boot;
    if (!target._hasPreviousMachineSample || !previous.cpuRead ||
        !SameBoot(previous.cpuLogin, previous.cpuBoot, current.cpuLogin, current.cpuBoot)) {
        result.MarkNotRead(MachineFigure::Cpu);
        return;
    }
    if (!RateWindowSeconds(previous.cpuTime, current.cpuTime)) {
        XTrace::Info("/proc/stat was read {0,f} s after its previous reading; no CPU figure for this poll.",
                     FormatArgs((current.cpuTime - previous.cpuTime).TotalSeconds()));
        result.MarkNotRead(MachineFigure::Cpu);
        CarryCpuCounters(previous, current);
        return;
    }
    MachineCpuShare const share = ComputeMachineCpuShare(previous, current, current.saturationLimit);
    if (!share.measured) {
        XTrace::Info("The CPU counters of /proc/stat did not grow since the previous reading; no CPU figure for "
                     "this poll.");
        result.MarkNotRead(MachineFigure::Cpu);
        return;
    }
    result._cpu = share.cpu;
    result._saturatedCores = static_cast<uint32_t>(share.saturatedCores);
}

bool HoldsCpuLine(MachineCounterSample const& sample)
{
    return sample.all.totalJiffies != 0 || sample.all.idleJiffies != 0;
}

// xentop's reading, its bad lines logged; false (logged) when it did not run or its first line
// is not the header.
bool ReadXentop(LinuxHostContext& host, XentopReading& reading)
{
    std::vector<std::string> lines;
    if (!RunHostCommand(host, String(XentopCommand), CommandPrivilege::AsLoginUser, lines))
        return false;
    reading = ParseXentop(lines);
    if (reading.status == XentopReading::Status::NoFirstLine) {
        XTrace::Error("Failed to get first line of xentop.");
        return false;
    }
    if (reading.status == XentopReading::Status::UnexpectedFirstLine) {
        XTrace::Error("Unexpected xentop output for first line: {0,s}", FormatArgs(String(reading.firstLine)));
        return false;
    }
    for (std::string const& bad : reading.badLines)
        XTrace::Error("Unexpected xentop line format: {0,s}", FormatArgs(String(bad)));
    if (reading.status == XentopReading::Status::NoSecondIteration) {
        XTrace::Error("No domain line in the second iteration of xentop.");
        return false;
    }
    return true;
}

void FetchXenMachinePoll(LinuxHostContext& host, MachinePollResult& result)
{
    GetPageFaults(host, result);
    result._maxCpu = 100.0;
    result._cpu = 0.0;
    result._freeMemoryKB = 0;
    XentopReading reading;
    if (!ReadXentop(host, reading)) {
        // Both figures come from the one reading.
        result.MarkNotRead(MachineFigure::Cpu);
        result.MarkNotRead(MachineFigure::FreeMemory);
        return;
    }
    // A domain's cores count whole, without the limit of the machine's Cpu records.
    result._saturatedCores += static_cast<uint32_t>(reading.saturatedCores);
    XenMachineShare const share = ComputeXenMachineShare(reading, host.xenCpuCount, host.xenTotalMemoryMB);
    result._cpu = share.cpu;
    result._freeMemoryKB = share.freeMemoryKB;
    // The inventory could not read the host's CPUs or memory: the share of nothing is no figure.
    if (host.xenCpuCount <= 0)
        result.MarkNotRead(MachineFigure::Cpu);
    if (host.xenTotalMemoryMB == 0)
        result.MarkNotRead(MachineFigure::FreeMemory);
    host.target._hasPreviousMachineSample = true;
}

} // namespace

void GetPageFaults(LinuxHostContext& host, MachinePollResult& result)
{
    UnixTarget& target = host.target;
    MachineCounterSample& current = *target._currentMachineSample;
    MachineCounterSample const& previous = *target._previousMachineSample;
    bool const hasPrevious = target._hasPreviousMachineSample && previous.faultsRead;
    DateTime const sent = target.readClock();
    HostFigure const outcome = ReadKeyedFigure(target, "/proc/vmstat", "pgmajfault", current.majorFaults);
    DateTime const replied = target.readClock();
    if (outcome != HostFigure::Read) {
        if (target.IsClosing())
            return;
        LogUnreadFigure(outcome, "Failed to open /proc/vmstat", "/proc/vmstat", "pgmajfault");
        result._pageFaults = 0;
        result.MarkNotRead(MachineFigure::PageFaults);
        // The next poll measures from the last good count, over the time since it was read.
        current.faultsRead = false;
        if (hasPrevious)
            CarryFaultCounter(previous, current);
        return;
    }
    current.faultsRead = true;
    current.faultsTime = ReadMidpoint(sent, replied);
    current.faultsLogin = target._loginNumber.load();
    current.faultsBoot = current.boot;
    // Only a count of this boot that read before measures anything; a lower count is a host
    // that started again, and this count is the baseline.
    if (!hasPrevious || !SameBoot(previous.faultsLogin, previous.faultsBoot, current.faultsLogin, current.faultsBoot) ||
        current.majorFaults < previous.majorFaults) {
        result.MarkNotRead(MachineFigure::PageFaults);
        return;
    }
    std::optional<double> const window = RateWindowSeconds(previous.faultsTime, current.faultsTime);
    if (!window) {
        result.MarkNotRead(MachineFigure::PageFaults);
        CarryFaultCounter(previous, current);
        return;
    }
    result._pageFaults = MajorFaultsPerSecond(previous.majorFaults, current.majorFaults, *window);
}

void FetchLinuxMachinePoll(LinuxHostContext& host, PollResults& results, DateTime time)
{
    if (results._machineResults.Count() == 0)
        return;
    MachinePollResult& result = *results._machineResults[0];
    UnixTarget& target = host.target;
    Machine* machine = target.GetMachine(0).ptr();
    result._machine = machine;
    result._time = time;
    if (target._hasPreviousMachineSample)
        std::swap(target._currentMachineSample, target._previousMachineSample);
    MachineCounterSample& current = *target._currentMachineSample;
    MachineCounterSample const& previous = *target._previousMachineSample;
    // Read again with /proc/stat; a Xen host's poll does not, and its boot is not known.
    current.boot = 0;
    if (current.saturationLimit == 0)
        current.saturationLimit = MachineSaturationLimit(machine);
    if (host.isXenHost) {
        FetchXenMachinePoll(host, result);
        return;
    }
    bool const readable = ReadCpuCounters(target, current);
    if (!readable && target.IsClosing())
        return;
    result._maxCpu = readable ? 100.0 : 0.0;
    if (!readable)
        XTrace::Error("Failed to open /proc/stat.");
    else if (!HoldsCpuLine(current))
        XTrace::Error("No readable cpu line in /proc/stat");
    current.cpuRead = readable && HoldsCpuLine(current);
    if (!current.cpuRead) {
        result._cpu = 0.0;
        result.MarkNotRead(MachineFigure::Cpu);
        if (target._hasPreviousMachineSample)
            CarryCpuCounters(previous, current);
    } else {
        MeasureCpuShare(target, previous, current, result);
    }
    if (target.IsClosing())
        return;
    HostFigure const memory = ReadKeyedFigure(target, "/proc/meminfo", "MemFree:", result._freeMemoryKB);
    if (memory != HostFigure::Read) {
        if (target.IsClosing())
            return;
        LogUnreadFigure(memory, "Failed to open /proc/meminfo", "/proc/meminfo", "MemFree:");
        result._freeMemoryKB = 0;
        result.MarkNotRead(MachineFigure::FreeMemory);
    }
    GetPageFaults(host, result);
    target._hasPreviousMachineSample = true;
}

} // namespace Qorva
