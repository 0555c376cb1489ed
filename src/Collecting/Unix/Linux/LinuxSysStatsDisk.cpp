#include "Collecting/Unix/Linux/LinuxSysStatsDisk.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Collecting/Unix/Linux/Parse/SysBlockStat.h"
#include "Collecting/Unix/Linux/SysBlockDevice.h"
#include "Core/Framework/XTrace.h"
#include "Core/IO/OpenFileLimit.h"
#include "Core/OS/Linux/LinuxStrings.h"
#include "Core/OS/Linux/ShellFileBase.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/string_span.h"
#include "TargetFramework/DataObjects/Machine.h"
#include "TargetFramework/Targets/Unix/ReadTimes.h"
#include "TargetFramework/Targets/Unix/UnixTarget.h"

namespace Qorva {
namespace {

constexpr int MessageCannotOpen = 66;
constexpr int MessageCannotRead = 121;
constexpr int MessageUnexpectedFormat = 149;
// Nesting of multipath over device-mapper over paths never comes near this; a cycle would.
constexpr int PathDepthLimit = 15;

bool IosMoved(linux_poll_t const& a, linux_poll_t const& b)
{
    return a.read_ios != b.read_ios || a.write_ios != b.write_ios;
}

} // namespace

LinuxSysStatsDisk::LinuxSysStatsDisk(NeverNull<UnixTarget> const& target, IString const& name, IString const& statPath)
    : UnixDisk(target, name, statPath)
{
    // The stat file's I/O counts are unsigned longs, kept whole.
    counterWidth = CounterWidth::Native;
}

LinuxSysStatsDisk::~LinuxSysStatsDisk() = default;

void LinuxSysStatsDisk::AddPaths(NeverNull<SysBlockDevice> const& device, int depth)
{
    if (depth > PathDepthLimit) {
        XTrace::Error("Recursion level limit exceeded.");
        return;
    }
    for (int i = 0; i < device->paths.Count(); ++i) {
        SysBlockDevice* path = device->paths[i];
        if (path->paths.Count() > 0) {
            AddPaths(NeverNull<SysBlockDevice>(path), depth + 1);
            continue;
        }
        auto* disk = new LinuxSysStatsDisk(NeverNull<UnixTarget>(target), path->GetDisplayName(), path->statPath);
        disk->_isPathDisk = true;
        pathDisks.Add(disk->name, NeverNullTransfer<LinuxSysStatsDisk>(disk));
    }
}

LinuxSysStatsDisk::FetchResult LinuxSysStatsDisk::Fetch()
{
    std::vector<Samples> saved;
    SaveSamples(saved);
    int const shortages = DescriptorShortages();
    FetchResult const result = FetchSources();
    // Whatever stopped the reading, the next poll measures from the last samples that read.
    if (result != FetchDone) {
        size_t at = 0;
        RestoreSamples(saved, at);
    }
    if (result == FetchVanished && DescriptorShortages() > shortages) {
        // This program ran short of open files: the disk is still there and keeps its baseline.
        XTrace::Error("{0,s}: the program ran short of open files; the open-file limit (ulimit -n) is {1,s}.",
                      FormatArgs(_unreadable, String(OpenFileLimitText())));
    } else if (result == FetchVanished) {
        // What comes back under the name may be another device, and nothing was read meanwhile:
        // its first reading is a baseline, never the end of a window across the absence.
        hasPrevious = false;
        if (!_away)
            SayAway();
        _away = true;
    } else if (result == FetchDone && _away) {
        _away = false;
        SayBack();
    }
    return result;
}

void LinuxSysStatsDisk::SayAway()
{
    String reason(_unreadable);
    for (int i = 0; i < pathDisks.Count() && reason.empty(); ++i)
        reason = pathDisks[i]->_unreadable;
    FixedString const text("Disk {0,s} of {1,s} is gone ({2,s}); its figures are left out until it is back.",
                           FormatArgs(name, target->_hostName, reason));
    XTrace::Error(text);
    target->SendNotice(text);
}

void LinuxSysStatsDisk::SayBack()
{
    FixedString const text("Disk {0,s} of {1,s} is back; its figures start again from its next poll.",
                           FormatArgs(name, target->_hostName));
    XTrace::Info(text);
    target->SendNotice(text);
}

LinuxSysStatsDisk::FetchResult LinuxSysStatsDisk::FetchSources()
{
    if (hasPrevious)
        previous = current;
    current = linux_poll_t();
    if (mode == ModeUndecided || mode == ModeAggregate) {
        aggregatePrevious = aggregateCurrent;
        aggregateCurrent = linux_poll_t();
        FetchResult const paths = FetchFromSubPaths();
        if (paths != FetchDone)
            return paths;
        if (mode == ModeAggregate) {
            current = aggregateCurrent;
            return FetchDone;
        }
    }
    FetchResult const own = FetchFromTopDev();
    if (own != FetchDone)
        return own;
    if (mode == ModeUndecided && hasPrevious && !_isPathDisk)
        DecideMode();
    return FetchDone;
}

void LinuxSysStatsDisk::DecideMode()
{
    if (IosMoved(current, previous)) {
        XTrace::Info("Device {0,s} {1,s} counters are non-zero", FormatArgs(MachineName(), name));
        mode = ModeOwnCounters;
    } else if (IosMoved(aggregateCurrent, aggregatePrevious)) {
        XTrace::Info("Switch device {0,s} {1,s} over to aggregate of child devices due to OS counter bug.",
                     FormatArgs(MachineName(), name));
        mode = ModeAggregate;
        current = aggregateCurrent;
        previous = aggregatePrevious;
    }
}

std::string LinuxSysStatsDisk::ReadDeviceNumber()
{
    constexpr std::string_view statName = "/stat";
    std::string const stat = statPath.IsNull() ? std::string() : std::string(statPath.GetPtr(), statPath.GetLength());
    if (stat.size() <= statName.size() || stat.compare(stat.size() - statName.size(), statName.size(), statName) != 0)
        return std::string();
    String const devPath(stat.substr(0, stat.size() - statName.size()) + "/dev");
    // Opened without a test first: a dev file that is missing gives no line, or on a remote
    // host the shell's complaint, which does not read as a number either.
    std::unique_ptr<ShellFileBase> file(target->AllocShellFileBase().Release());
    String line;
    std::string device;
    if (file->Open(devPath) != 0 || !file->ReadLine(line) || !ParseSysBlockDevLine(string_span(line), device))
        return std::string();
    return device;
}

LinuxSysStatsDisk::FetchResult LinuxSysStatsDisk::FetchFromTopDev()
{
    _unreadable.clear();
    // A device number that reads shows the device is there: its stat file needs no test of its
    // own, which on a remote host would cost a round trip more.
    std::string const device = ReadDeviceNumber();
    String line;
    DateTime sent;
    DateTime replied;
    {
        std::unique_ptr<ShellFileBase> file(target->AllocShellFileBase().Release());
        if (device.empty() && !file->DoesExistWithReadAccess(statPath))
            return ReportUnreadable(MessageCannotOpen);
        sent = target->readClock();
        if (file->Open(statPath) != 0)
            return ReportUnreadable(MessageCannotOpen);
        if (!file->ReadLine(line))
            return ReportUnreadable(MessageCannotRead);
        replied = target->readClock();
    }
    SysBlockStatRow row;
    if (ParseSysBlockStatLine(line, row)) {
        StoreSysBlockCounters(row, current);
        current.time = ReadMidpoint(sent, replied);
        current.device = device;
        return FetchDone;
    }
    if (!target->CheckConnectionStatus())
        return FetchFailed;
    // A file removed between the open and the read leaves no stat line: that is a vanished
    // disk, not a kernel speaking another format.
    std::unique_ptr<ShellFileBase> check(target->AllocShellFileBase().Release());
    if (!check->DoesExist(statPath))
        return ReportUnreadable(MessageCannotRead);
    XTrace::Error("Unexpected format in {0,s}.", FormatArgs(statPath));
    XTrace::Error("line: {0,s}", FormatArgs(line));
    target->SendError(UnixTarget::ErrorNoDevices, Strings::Table[MessageUnexpectedFormat],
                      FormatArgs(target->_hostName, statPath));
    return FetchFailed;
}

LinuxSysStatsDisk::FetchResult LinuxSysStatsDisk::ReportUnreadable(int message)
{
    if (!target->CheckConnectionStatus())
        return FetchFailed;
    // Sampling goes on for the other disks; this one is skipped until its file reads again.
    _unreadable = String(FixedString(Strings::Table[message], FormatArgs(target->_hostName, statPath)));
    _unreadable.TrimRight();
    return FetchVanished;
}

LinuxSysStatsDisk::FetchResult LinuxSysStatsDisk::FetchFromSubPaths()
{
    if (pathDisks.Count() == 0)
        return FetchDone;
    // The aggregate's queue depth: the paths' in-flight counts weighted by the I/O each did
    // since its previous sample, so an idle path does not pull the mean down.
    uint64_t weightedInFlight = 0;
    uint64_t weights = 0;
    // The sum is known as one device while every path says its number.
    bool allNumbered = true;
    for (int i = 0; i < pathDisks.Count(); ++i) {
        LinuxSysStatsDisk& path = *pathDisks[i];
        FetchResult const fetched = path.FetchSources();
        if (fetched != FetchDone)
            return fetched;
        linux_poll_t const& sample = path.current;
        allNumbered = allNumbered && !sample.device.empty();
        aggregateCurrent.device += (i == 0 ? "" : "+") + sample.device;
        aggregateCurrent.read_ios += sample.read_ios;
        aggregateCurrent.read_sectors += sample.read_sectors;
        aggregateCurrent.read_ticks += sample.read_ticks;
        aggregateCurrent.write_ios += sample.write_ios;
        aggregateCurrent.write_sectors += sample.write_sectors;
        aggregateCurrent.write_ticks += sample.write_ticks;
        if (path.hasPrevious) {
            // A path whose counts went down (replaced) did nothing that can be weighed.
            uint64_t const now = sample.read_ios + sample.write_ios;
            uint64_t const before = path.previous.read_ios + path.previous.write_ios;
            uint64_t const weight = now >= before ? now - before : 0;
            weightedInFlight += static_cast<uint64_t>(sample.in_flight) * weight;
            weights += weight;
        }
        path.hasPrevious = true;
    }
    aggregateCurrent.in_flight = weights == 0 ? 0 : static_cast<uint32_t>(weightedInFlight / weights);
    if (!allNumbered)
        aggregateCurrent.device.clear();
    // The paths are read one after the other: the sum stands for the middle of their reads.
    aggregateCurrent.time = ReadMidpoint(pathDisks[0]->current.time, pathDisks[pathDisks.Count() - 1]->current.time);
    return FetchDone;
}

void LinuxSysStatsDisk::SaveSamples(std::vector<Samples>& saved) const
{
    saved.push_back({hasPrevious, current, previous, aggregateCurrent, aggregatePrevious});
    for (int i = 0; i < pathDisks.Count(); ++i)
        pathDisks[i]->SaveSamples(saved);
}

void LinuxSysStatsDisk::RestoreSamples(std::vector<Samples> const& saved, size_t& at)
{
    Samples const& mine = saved[at++];
    hasPrevious = mine.hasPrevious;
    current = mine.current;
    previous = mine.previous;
    aggregateCurrent = mine.aggregateCurrent;
    aggregatePrevious = mine.aggregatePrevious;
    for (int i = 0; i < pathDisks.Count(); ++i)
        pathDisks[i]->RestoreSamples(saved, at);
}

void StoreSysBlockCounters(SysBlockStatRow const& row, linux_poll_t& sample)
{
    sample.read_ios = row.readIos;
    sample.read_sectors = row.readSectors;
    sample.read_ticks = row.readTicks;
    sample.write_ios = row.writeIos;
    sample.write_sectors = row.writeSectors;
    sample.write_ticks = row.writeTicks;
    sample.in_flight = row.inFlight;
}

} // namespace Qorva
