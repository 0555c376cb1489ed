// The Solaris polls: interface counters from dladm, each disk's since-boot counts combined
// with the latest line of its background iostat loop, the machine figures from the vmstat loop.
#include "Collecting/Unix/Solaris/Solaris.h"

#include "Collecting/Unix/Linux/Parse/InterfaceRate.h"
#include "Collecting/Unix/Solaris/Parse/DladmLinkCounters.h"
#include "Collecting/Unix/Solaris/Parse/IostatExtendedLine.h"
#include "Collecting/Unix/Solaris/Parse/VmstatSample.h"
#include "Collecting/Unix/HostQuote.h"
#include "Collecting/Unix/LoopStop.h"
#include "Collecting/Unix/SamplerResultsFile.h"
#include "Collecting/Unix/Solaris/SolarisShell.h"
#include "Core/Framework/StackEntry.h"
#include "Core/Framework/XTrace.h"
#include "Core/OS/Linux/LinuxStrings.h"
#include "Core/OS/Linux/ShellQuoting.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/String.h"
#include "TargetFramework/DataObjects/Machine.h"
#include "TargetFramework/DataObjects/NetworkInterface.h"
#include "TargetFramework/Messaging/PollResults.h"
#include "TargetFramework/Targets/Unix/ReadTimes.h"
#include "TargetFramework/Targets/Unix/UnixTarget.h"

namespace Qorva {

namespace {

constexpr int MessageCannotOpen = 66;

String S(std::string const& text)
{
    return String(text);
}

std::string Std(IString const& text)
{
    return text.IsNull() ? std::string() : std::string(text.GetPtr(), static_cast<size_t>(text.GetLength()));
}

// The first line of a loop's file: its pass number.
bool IsPassNumber(std::string const& line)
{
    return !line.empty() && line.size() <= 19 && line.find_first_not_of("0123456789") == std::string::npos;
}

// What a failed fetch puts back: a disk's samples as they were before the poll.
struct SavedSamples
{
    explicit SavedSamples(UnixDisk const& disk)
        : hasPrevious(disk.hasPrevious), current(disk.current), previous(disk.previous)
    {
    }
    void Restore(UnixDisk& disk) const
    {
        disk.hasPrevious = hasPrevious;
        disk.current = current;
        disk.previous = previous;
    }
    bool hasPrevious;
    linux_poll_t current;
    linux_poll_t previous;
};

} // namespace

void Solaris::Fetch(NeverNull<PollResults> const& results, int sequence, DateTime time)
{
    QORVA_FRAME();
    uint64_t const previous = _pollTicks;
    _pollTicks = time.GetTicks();
    _stopGapTicks = previous != 0 && _pollTicks > previous && _pollTicks - previous > LeaseEndingGapTicks()
                        ? _pollTicks - previous
                        : 0;
    // The loops may have been ended by their keeper meanwhile: none is trusted to run.
    if (_stopGapTicks != 0) {
        _checkDiskScripts = true;
        _checkVmstatScript = true;
    }
    FetchInterfaces(*results, time);
    if (!TakeNewLogin())
        return;
    bool skipped = false;
    for (int i = 0; i < _target->_disks.Count(); ++i) {
        UnixDisk& disk = *_target->_disks[i];
        VeritasDevice* veritas = FindVeritasDevice(Std(disk.name));
        // A plain disk's first sample starts its counts: no interval lies behind it yet.
        bool const first = veritas == nullptr && !disk.hasPrevious;
        DiskFetch const fetched = veritas != nullptr ? FetchVeritasDevice(*veritas, disk) : FetchPlainDisk(disk);
        if (fetched == DiskFetch::LeftOut)
            continue;
        if (fetched != DiskFetch::Done) {
            _checkDiskScripts = true;
            _checkVmstatScript = true;
            if (fetched == DiskFetch::Failed)
                return;
            skipped = true;
            continue;
        }
        if (first)
            continue;
        _target->ComparePollResults(NeverNull<UnixDisk>(&disk), results, sequence, time);
    }
    if (!skipped)
        _checkDiskScripts = false;
}

bool Solaris::TakeBaselines(NeverNull<PollResults> const& dropped, DateTime time)
{
    CanBeNull<Machine> machine = _target->GetMachine(0);
    if (machine.IsNull() || machine->_NetworkInterfaces.Count() == 0)
        return false;
    FetchInterfaces(*dropped, time);
    return true;
}

void Solaris::FetchInterfaces(PollResults& results, DateTime)
{
    CanBeNull<Machine> machine = _target->GetMachine(0);
    if (machine.IsNull())
        return;
    for (NetworkInterface* networkInterface : machine->_NetworkInterfaces) {
        std::string const name = QuotedIfNeeded(Std(networkInterface->_InternalName));
        // dladm alone: its status is its own, and a refusal is said (once per interface, until it
        // reads again) with its own words rather than hidden behind a filter.
        std::string const command =
            _dladmShowDev ? "dladm show-link -s " + name : "dladm show-link -p -s -o RBYTES,OBYTES " + name;
        std::vector<std::string> lines;
        DateTime const sent = _target->readClock();
        ToolRun const ran = RunTool(command.c_str(), command, lines);
        if (ran == ToolRun::ScriptFailed)
            XTrace::Error("Failed to run dladm script.");
        if (ran != ToolRun::Ran)
            continue;
        DateTime const readTime = ReadMidpoint(sent, _target->readClock());
        DladmLinkCounters counters;
        bool const read = _dladmShowDev ? ParseDladmShowLinkStats(lines, counters)
                                        : !lines.empty() && ParseDladmLinkCounters(lines.front(), DladmCounterForm::Colon,
                                                                                   counters);
        std::string const unread = command + " (counters)";
        if (!read) {
            size_t const at = _dladmShowDev ? 1 : 0;
            std::string const shown = Std(ShellQuoting::Visible(String(lines.size() > at ? CutQuote(lines[at]) : "")));
            _target->toolFailures.Say(_target->_hostName, unread.c_str(),
                                      ("no byte counters in its output '" + shown + "'").c_str());
            continue;
        }
        _target->toolFailures.Clear(unread.c_str());
        InterfaceCounters const last{networkInterface->_LastSampleTime, networkInterface->_LastBytesReceived,
                                     networkInterface->_LastBytesSent};
        InterfaceRate const rate = ComputeInterfaceRate(last, readTime, counters.receivedBytes, counters.sentBytes);
        if (rate.step == InterfaceRate::Step::ZeroInterval || rate.step == InterfaceRate::Step::TooShort)
            continue;
        if (rate.step == InterfaceRate::Step::Report) {
            auto* result = new NetworkInterfaceResult();
            result->_interface = networkInterface;
            result->_time = rate.start;
            result->_sentKBsec = rate.sentKBsec;
            result->_receivedKBsec = rate.receivedKBsec;
            results._interfaceResults.Add(result);
        }
        networkInterface->_LastSampleTime = readTime;
        networkInterface->_LastBytesReceived = counters.receivedBytes;
        networkInterface->_LastBytesSent = counters.sentBytes;
    }
}

Solaris::DiskFetch Solaris::FetchPlainDisk(UnixDisk& disk)
{
    SavedSamples const saved(disk);
    DiskFetch const fetched = FetchDiskIostat(disk);
    if (fetched == DiskFetch::Done)
        return fetched;
    saved.Restore(disk);
    return fetched == DiskFetch::LeftOut ? fetched : ProcessDiskFetchError(disk);
}

Solaris::DiskFetch Solaris::FetchVeritasDevice(VeritasDevice& device, UnixDisk& aggregate)
{
    SavedSamples const saved(aggregate);
    std::vector<SavedSamples> savedPaths;
    for (auto const& path : device.pathDisks)
        savedPaths.emplace_back(*path);
    UnixDisk* failedPath = nullptr;
    DiskFetch const fetched = FetchVeritasDeviceIostat(device, aggregate, failedPath);
    if (fetched == DiskFetch::Done)
        return fetched;
    saved.Restore(aggregate);
    for (size_t i = 0; i < savedPaths.size(); ++i)
        savedPaths[i].Restore(*device.pathDisks[i]);
    return fetched == DiskFetch::LeftOut ? fetched : ProcessDiskFetchError(*failedPath);
}

bool Solaris::StartDiskLoop(UnixDisk& disk, size_t slot)
{
    XTrace::Info("Starting up background script for disk {0,s}", FormatArgs(disk.name));
    std::string const script = DiskScriptCommand(Std(disk.name), Std(disk.statPath), slot, Loop(slot).pass);
    std::vector<std::string> lines;
    if (!Run(script, lines)) {
        XTrace::Error("Background script failed: {0,s}", FormatArgs(S(script)));
        return false;
    }
    MarkStarted(slot);
    return true;
}

Solaris::DiskCommands const& Solaris::CommandsOf(UnixDisk const& disk)
{
    std::string_view const file(disk.statPath.IsNull() ? "" : disk.statPath.GetPtr(),
                                disk.statPath.IsNull() ? 0 : static_cast<size_t>(disk.statPath.GetLength()));
    DiskCommands& commands = _diskCommands[&disk];
    // A new login claims new files, and a disk removed may leave its address to another.
    if (commands.counts.empty() || commands.file != file || commands.slot >= _ownFiles.size() ||
        _ownFiles[commands.slot] != commands.file) {
        commands.file = std::string(file);
        commands.slot = LoopSlot(commands.file);
        commands.counts = "iostat -dxIrn " + Quoted(Std(disk.name));
        commands.read = "cat " + Quoted(commands.file);
    }
    return commands;
}

Solaris::DiskFetch Solaris::FetchDiskIostat(UnixDisk& disk)
{
    std::string_view const name(disk.name.IsNull() ? "" : disk.name.GetPtr(),
                                disk.name.IsNull() ? 0 : static_cast<size_t>(disk.name.GetLength()));
    size_t const slot = CommandsOf(disk).slot;
    // A loop given up costs the host nothing until it is tried again.
    if (Resting(slot))
        return DiskFetch::LeftOut;
    // A file that could not be made for want of room is made once there is some (maybe under
    // another name); its loop starts then.
    bool const claimedNow = Loop(slot).unclaimed;
    if (claimedNow) {
        bool failed = false;
        if (!ClaimAgain(slot, name, failed))
            return failed ? DiskFetch::Failed : DiskFetch::LeftOut;
        disk.statPath = String(_ownFiles[slot]);
    }
    DiskCommands const& commands = CommandsOf(disk);
    std::vector<std::string> lines;
    DateTime const sent = _target->readClock();
    if (RunTool("iostat", commands.counts, lines) != ToolRun::Ran || lines.size() < 3)
        return DiskFetch::Failed;
    DateTime const replied = _target->readClock();
    IostatExtendedRow row;
    if (!ParseIostatExtendedLine(lines[2], row)) {
        XTrace::Error("Unexpected iostat response: '{0,s}'", FormatArgs(S(lines[2])));
        return DiskFetch::Failed;
    }
    if (disk.hasPrevious)
        disk.previous = disk.current;
    disk.current.read_ios = row.ReadIos();
    disk.current.write_ios = row.WriteIos();
    disk.current.read_sectors = row.ReadSectors();
    disk.current.write_sectors = row.WriteSectors();
    disk.current.time = ReadMidpoint(sent, replied);

    auto const start = [&] { return StartDiskLoop(disk, slot); };
    if (claimedNow || RetryDue(slot)) {
        if (!StartDiskLoop(disk, slot))
            return DiskFetch::Failed;
    } else if (_checkDiskScripts) {
        if (!RenewLoop(slot, false, Measured{name}, start))
            return DiskFetch::Failed;
        if (Resting(slot))
            return DiskFetch::LeftOut;
    }

    if (disk.hasPrevious) {
        // A loop started in this poll has no line of the interval yet; the next poll's rates
        // span both intervals.
        if (StartedThisPoll(slot))
            return DiskFetch::LeftOut;
        std::string const& read = commands.read;
        if (!Run(read, lines)) {
            XTrace::Error("Script failed: {0,s}", FormatArgs(S(read)));
            return DiskFetch::Failed;
        }
        // An empty file, or one of its pass number alone, holds no pass (the loop has written
        // none yet, or a pass was cut short): nothing of it is a figure.
        bool const whole = lines.size() >= 2;
        IostatExtendedRow interval;
        if (!lines.empty() &&
            (!IsPassNumber(lines.front()) || (whole && !ParseIostatExtendedLine(lines[1], interval)))) {
            XTrace::Error("Unexpected iostat response: '{0,s}'", FormatArgs(S(lines[whole ? 1 : 0])));
            return DiskFetch::Failed;
        }
        Pass const pass = whole ? TakePass(slot, lines.front()) : NoPass(slot);
        if (pass != Pass::New) {
            // The line is the one an earlier poll used, or none: no measurement of this interval.
            // The folder is asked at once: a loop kept from writing its file waits for room; one
            // that ended (its tool killed) or no longer writes is started again.
            SayLeftOut(slot, "No new line from the background script for disk " + std::string(name) +
                                 "; its figures are left out until it writes one.");
            bool failed = false;
            if (FolderRefuses(slot, Measured{name}, failed))
                return DiskFetch::LeftOut;
            if (failed || !RenewLoop(slot, pass == Pass::Stale, Measured{name}, start))
                return DiskFetch::Failed;
            return DiskFetch::LeftOut;
        }
        Renewed(slot, Measured{name});
        // The interval's service time for every I/O since the last poll: the comparison's
        // ticks over I/Os give it back as the latency.
        uint32_t const service = interval.ServiceMs();
        linux_poll_t& now = disk.current;
        linux_poll_t const& before = disk.previous;
        now.read_ticks = (now.read_ios - before.read_ios) * service + before.read_ticks;
        now.write_ticks = (now.write_ios - before.write_ios) * service + before.write_ticks;
        now.in_flight = interval.InFlight();
    }
    disk.hasPrevious = true;
    return DiskFetch::Done;
}

Solaris::DiskFetch Solaris::FetchVeritasDeviceIostat(VeritasDevice& device, UnixDisk& aggregate,
                                                     UnixDisk*& failedPath)
{
    if (aggregate.hasPrevious)
        aggregate.previous = aggregate.current;
    aggregate.current = linux_poll_t();
    // The aggregate's queue depth: each path's in-flight count weighted by the I/Os it did.
    uint64_t ios = 0;
    uint64_t weighted = 0;
    for (auto const& pathDisk : device.pathDisks) {
        UnixDisk& path = *pathDisk;
        DiskFetch const fetched = FetchDiskIostat(path);
        if (fetched != DiskFetch::Done) {
            failedPath = &path;
            return fetched;
        }
        linux_poll_t& sum = aggregate.current;
        sum.read_ios += path.current.read_ios;
        sum.write_ios += path.current.write_ios;
        sum.read_ticks += path.current.read_ticks;
        sum.write_ticks += path.current.write_ticks;
        sum.read_sectors += path.current.read_sectors;
        sum.write_sectors += path.current.write_sectors;
        if (aggregate.hasPrevious) {
            uint32_t const done = (path.current.read_ios + path.current.write_ios) -
                                  (path.previous.read_ios + path.previous.write_ios);
            ios += done;
            weighted += static_cast<uint64_t>(path.current.in_flight) * done;
        }
    }
    if (ios > 0)
        aggregate.current.in_flight = static_cast<uint32_t>(weighted / ios);
    // The paths are read one after the other: the sum stands for the middle of their reads.
    if (!device.pathDisks.empty())
        aggregate.current.time =
            ReadMidpoint(device.pathDisks.front()->current.time, device.pathDisks.back()->current.time);
    return DiskFetch::Done;
}

Solaris::DiskFetch Solaris::ProcessDiskFetchError(UnixDisk& disk)
{
    if (!_target->CheckConnectionStatus())
        return DiskFetch::Failed;
    // The disk's loop has not written its file yet, or has stopped: the disk sits this poll out
    // (the next one checks the loops), the session goes on.
    String text(FixedString(Strings::Table[MessageCannotOpen], FormatArgs(_target->_hostName, disk.statPath)));
    text.TrimRight();
    XTrace::Error(text);
    return DiskFetch::Skipped;
}

void Solaris::FetchMachinePollInfo(NeverNull<PollResults> const& results, int, DateTime time)
{
    QORVA_FRAME();
    _pollTicks = time.GetTicks();
    if (results->_machineResults.Count() == 0)
        return;
    MachinePollResult& machine = *results->_machineResults[0];
    CanBeNull<Machine> record = _target->GetMachine(0);
    machine._machine = record.IsNull() ? machine._machine : record.ptr();
    machine._time = time;
    machine._cpu = 0.0;
    machine._maxCpu = 100.0;
    machine._freeMemoryKB = 0;
    VmstatSample sample;
    if (!ReadVmstatFile(sample)) {
        // Both figures come from the one vmstat line.
        machine.MarkNotRead(MachineFigure::Cpu);
        machine.MarkNotRead(MachineFigure::FreeMemory);
        return;
    }
    machine._cpu = sample.cpuPercent;
    machine._freeMemoryKB = sample.freeKb;
}

bool Solaris::ReadVmstatFile(VmstatSample& sample)
{
    // A host without disks runs no vmstat loop: there is nothing to read or to start. A new login
    // whose files could not be claimed yet has no loop of its own to read.
    if (_vmstatFile.empty() || _login != _target->_loginNumber.load())
        return false;

    size_t const slot = LoopSlot(_vmstatFile);
    if (Resting(slot))
        return false;
    auto const start = [&] {
        XTrace::Info("Starting the vmstat script...");
        return StartVmstatScript();
    };
    // A file that could not be made for want of room is made once there is some; the loop starts
    // then, and has no line of this interval yet.
    if (Loop(slot).unclaimed) {
        bool failed = false;
        if (!ClaimAgain(slot, {}, failed))
            return false;
        _vmstatFile = _ownFiles[slot];
        start();
        return false;
    }
    if (RetryDue(slot)) {
        if (!start())
            return false;
    } else if (_checkVmstatScript) {
        bool failed = false;
        bool const running = IsLoopRunning(slot, failed);
        if (failed) {
            if (_target->CheckConnectionStatus())
                _target->SendError(UnixTarget::ErrorNoDevices, Strings::Table[MessageCannotOpen],
                                   FormatArgs(_target->_hostName, S(LoopRunningCommand(slot))));
            return false;
        }
        if (running) {
            // Found running once: the next polls trust it, as after its start.
            XTrace::Info("Vmstat script already running.");
            _checkVmstatScript = false;
        } else if (!RenewLoop(slot, true, Measured{}, start) || Resting(slot)) {
            return false;
        }
    }
    // Started in this poll, it has no line of the interval yet.
    if (StartedThisPoll(slot))
        return false;

    std::string const read =
        "cat " + Quoted(_vmstatFile) + " | awk 'NR == 1 { print $1 } NR == 2 { print $5, $22 }'";
    std::vector<std::string> lines;
    if (!Run(read, lines)) {
        _checkVmstatScript = true;
        _checkDiskScripts = true;
        XTrace::Error("Script failed: {0,s}", FormatArgs(S(read)));
        return false;
    }
    // An empty file, or one of its pass number alone, holds no pass (none written yet, or a
    // pass cut short).
    bool const whole = lines.size() >= 2;
    if (!lines.empty() && (!IsPassNumber(lines.front()) || (whole && !ParseVmstatSample(lines[1], sample)))) {
        XTrace::Error("Unexpected format returned from '{0,s}': {1,s}", FormatArgs(S(read), S(lines.back())));
        return false;
    }
    Pass const pass = whole ? TakePass(slot, lines.front()) : NoPass(slot);
    if (pass == Pass::New) {
        Renewed(slot, Measured{});
        return true;
    }
    // The line an earlier poll used, or none: CPU and free memory are not measured this time. The
    // folder is asked at once: a loop kept from writing its file waits for room; one that ended
    // (vmstat killed) or no longer writes is started again.
    SayLeftOut(slot, "No new line from the vmstat script; the host's CPU and free memory are left out until "
                     "it writes one.");
    bool failed = false;
    if (!FolderRefuses(slot, Measured{}, failed) && !failed)
        RenewLoop(slot, pass == Pass::Stale, Measured{}, start);
    return false;
}

} // namespace Qorva
