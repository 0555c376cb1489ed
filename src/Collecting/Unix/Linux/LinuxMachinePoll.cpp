// LinuxMachinePoll: CPU, memory and page-fault sample of one poll of a Linux host.
#include "Collecting/Unix/Linux/LinuxMachinePoll.h"

#include <utility>

#include "Collecting/Unix/Linux/Parse/MachineCpuShare.h"
#include "Collecting/Unix/Linux/Parse/ProcKeyedCounter.h"
#include "Collecting/Unix/Linux/Parse/ProcStat.h"
#include "Collecting/Unix/Linux/Parse/Xentop.h"
#include "Core/Framework/XTrace.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/String.h"
#include "Core/Strings/string_span.h"
#include "TargetFramework/DataObjects/Machine.h"
#include "TargetFramework/Messaging/PollResults.h"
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

// False when /proc/stat could not be read.
bool ReadCpuCounters(UnixTarget& target, MachineCounterSample& sample)
{
    ClearCpuValues(sample);
    return ReadHostFile(target, "/proc/stat", [&sample](String const& line) {
        ProcStatLine const parsed = ParseProcStatLine(string_span(line));
        switch (parsed.kind) {
        case ProcStatLine::Kind::End:
            return false;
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
}

// False when /proc/meminfo could not be read.
bool ReadFreeMemory(UnixTarget& target, uint64_t& freeKB)
{
    return ReadHostFile(target, "/proc/meminfo", [&freeKB](String const& line) {
        KeyedCounter const free = ParseKeyedCounterLine(string_span(line), "MemFree:");
        if (!free.matched)
            return true;
        freeKB = free.value;
        return false;
    });
}

void FetchXenMachinePoll(LinuxHostContext& host, MachinePollResult& result)
{
    GetPageFaults(host, result);
    result._maxCpu = 100.0;
    result._cpu = 0.0;
    result._freeMemoryKB = 0;
    std::vector<std::string> lines;
    if (!RunHostCommand(host, String(XentopCommand), CommandPrivilege::AsLoginUser, lines))
        return;
    XentopReading const reading = ParseXentop(lines);
    if (reading.status == XentopReading::Status::NoFirstLine) {
        XTrace::Error("Failed to get first line of xentop.");
        return;
    }
    if (reading.status == XentopReading::Status::UnexpectedFirstLine) {
        XTrace::Error("Unexpected xentop output for first line: {0,s}", FormatArgs(String(reading.firstLine)));
        return;
    }
    for (std::string const& bad : reading.badLines)
        XTrace::Error("Unexpected xentop line format: {0,s}", FormatArgs(String(bad)));
    // A domain's cores count whole, without the limit of the machine's Cpu records.
    result._saturatedCores += static_cast<uint32_t>(reading.saturatedCores);
    XenMachineShare const share = ComputeXenMachineShare(reading, host.xenCpuCount, host.xenTotalMemoryMB);
    result._cpu = share.cpu;
    result._freeMemoryKB = share.freeMemoryKB;
    host.target._hasPreviousMachineSample = true;
}

} // namespace

void GetPageFaults(LinuxHostContext& host, MachinePollResult& result)
{
    UnixTarget& target = host.target;
    MachineCounterSample& current = *target._currentMachineSample;
    bool found = false;
    bool const readable = ReadHostFile(target, "/proc/vmstat", [&](String const& line) {
        KeyedCounter const faults = ParseKeyedCounterLine(string_span(line), "pgmajfault");
        if (!faults.matched)
            return true;
        current.majorFaults = faults.value;
        found = true;
        return false;
    });
    if (!readable) {
        if (target.IsClosing())
            return;
        XTrace::Error("Failed to open /proc/vmstat");
        result._pageFaults = 0;
        return;
    }
    if (found && target._hasPreviousMachineSample)
        result._pageFaults = MajorFaultsPerSecond(target._previousMachineSample->majorFaults, current.majorFaults);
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
    if (current.saturationLimit == 0)
        current.saturationLimit = MachineSaturationLimit(machine);
    if (host.isXenHost) {
        FetchXenMachinePoll(host, result);
        return;
    }
    if (ReadCpuCounters(target, current)) {
        result._maxCpu = 100.0;
        if (target._hasPreviousMachineSample) {
            MachineCpuShare const share =
                ComputeMachineCpuShare(*target._previousMachineSample, current, current.saturationLimit);
            result._cpu = share.cpu;
            result._saturatedCores = static_cast<uint32_t>(share.saturatedCores);
        }
    } else {
        if (target.IsClosing())
            return;
        XTrace::Error("Failed to open /proc/stat.");
        result._cpu = 0.0;
        result._maxCpu = 0.0;
    }
    if (target.IsClosing())
        return;
    if (!ReadFreeMemory(target, result._freeMemoryKB)) {
        if (target.IsClosing())
            return;
        XTrace::Error("Failed to open /proc/meminfo");
        result._freeMemoryKB = 0;
    }
    GetPageFaults(host, result);
    target._hasPreviousMachineSample = true;
}

} // namespace Qorva
