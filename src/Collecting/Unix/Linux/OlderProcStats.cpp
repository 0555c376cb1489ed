/*
 * Finds a Linux host's disks and samples their I/O counters from /proc/stats, /proc/partitions or
 * /proc/diskstats, with one class for each file. Discovery adds disks to the target by name; a
 * later fetch reads the same file again and looks the disks up by those names, so discovery has to
 * come first. A fetch starts a new sample for a disk, stores the counters and the time of the
 * read, and then has the target compare the results. A file that cannot be opened makes discovery
 * return FindFailed and sends a fetch to ReportOpenFailure.
 */
#include "Collecting/Unix/Linux/OlderProcStats.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "Collecting/Unix/Linux/LinuxHostContext.h"
#include "Collecting/Unix/Linux/LinuxSysStatsDisk.h"
#include "Collecting/Unix/Linux/Parse/ProcDiskCounters.h"
#include "Collecting/Unix/Linux/Parse/ProcDiskstats.h"
#include "Collecting/Unix/Linux/Parse/ProcPartitions.h"
#include "Collecting/Unix/Linux/Parse/ProcStatsDisks.h"
#include "Core/Framework/StackEntry.h"
#include "Core/Framework/XTrace.h"
#include "Core/OS/Linux/LinuxStrings.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/StaticString.h"
#include "Core/Strings/String.h"
#include "Core/Strings/string_span.h"
#include "TargetFramework/Targets/Unix/ReadTimes.h"
#include "TargetFramework/Targets/Unix/UnixDisk.h"
#include "TargetFramework/Targets/Unix/UnixTarget.h"

namespace Qorva {

namespace {

constexpr char const* ProcStatsPath = "/proc/stats";
constexpr char const* ProcPartitionsPath = "/proc/partitions";
constexpr char const* ProcDiskstatsPath = "/proc/diskstats";
// Index into Strings::Table; the text there is formatted with the host name first and the path
// second.
constexpr int MessageOpenFailed = 66;

string_span Span(String const& text)
{
    // The span points into the string's own buffer, so it must not outlive the string; a null
    // string gives an empty span.
    return text.IsNull() ? string_span("") : string_span(text.GetPtr(), static_cast<size_t>(text.GetLength()));
}

// The target's first disk of that name, or none.
UnixDisk* FindDisk(UnixTarget& target, string_span name)
{
    for (int i = 0; i < target._disks.Count(); ++i) {
        UnixDisk* disk = target._disks[i];
        if (Span(disk->name) == name)
            return disk;
    }
    return nullptr;
}

// /proc/stats gives disks by position, not by name, so discovery and fetch both build the name
// here and must keep agreeing on it: position 2 is "disk2".
FixedString PositionName(size_t position)
{
    return FixedString("disk{0,n}", FormatArgs(static_cast<int>(position)));
}

// The previous sample becomes the current one's, which starts again untimed.
void StartSample(UnixDisk& disk)
{
    // Without hasPrevious only the time is reset. The counters stay in current until new ones
    // overwrite them.
    if (disk.hasPrevious)
        disk.previous = disk.current;
    disk.current.time = DateTime();
}

void StoreCounters(UnixDisk& disk, SysBlockStatRow const& row, DateTime const& readTime)
{
    // Must come before the store, as it copies the old counters to previous, and before the time
    // is set, as it clears that time.
    StartSample(disk);
    StoreSysBlockCounters(row, disk.current);
    disk.current.time = readTime;
}

// The time of a file's read: halfway between the send and the first line (a remote host's
// whole reply is in by then).
class FileReadTime
{
public:
    // The send time is taken on construction, so the object has to be created right before the
    // read it measures.
    explicit FileReadTime(UnixTarget& target) : _target(target), _sent(target.readClock()) {}
    DateTime const& AtLine()
    {
        // Zero ticks mean that no line has been seen yet. The first call fixes the time and later
        // calls return the same one: sent at 10.0 s with the first line at 10.4 s gives 10.2 s for
        // the whole file.
        if (_read.GetTicks() == 0)
            _read = ReadMidpoint(_sent, _target.readClock());
        return _read;
    }

private:
    UnixTarget& _target;
    DateTime _sent;
    DateTime _read;
};

// A poll whose file cannot be opened: the host is reconnected when its connection still stands.
void ReportOpenFailure(UnixTarget& target, char const* path)
{
    if (target.CheckConnectionStatus())
        target.SendError(UnixTarget::ErrorCommandAfterDiscovery, Strings::Table[MessageOpenFailed],
                         FormatArgs(target._hostName, StaticString(path)));
}

// The counter lines of a diskstats-shaped file, each compared for the disk it names.
bool FetchCounterLines(UnixTarget& target, char const* path, ProcDiskLayout layout,
                       NeverNull<PollResults> const& results, int sequence, DateTime time)
{
    FileReadTime readTime(target);
    return ReadHostFile(target, path, [&](String const& line) {
        // Taken before the line is parsed, so a heading or a skipped line can fix the time too.
        DateTime const& read = readTime.AtLine();
        ProcDiskCountersRow row;
        if (!ParseProcDiskCountersLine(Span(line), layout, row))
            return true;
        UnixDisk* disk = FindDisk(target, row.name);
        if (disk == nullptr)
            return true;
        // A line holds all the counters of its disk, so the disk can be compared at once. A disk
        // the file doesn't list gets no new sample and no comparison in this poll.
        StoreCounters(*disk, row.counters, read);
        target.ComparePollResults(NeverNull<UnixDisk>(disk), results, sequence, time);
        return true;
    });
}

} // namespace

int LinuxProcStats::FindDevices()
{
    QORVA_FRAME();
    XTrace::Info("Checking /proc/stats...");
    bool added = false;
    bool const opened = ReadHostFile(*target, ProcStatsPath, [&](String const& text) {
        ProcStatsLine const line = ParseProcStatsLine(Span(text));
        if (line.kind == ProcStatsLineKind::DiskCounts) {
            for (size_t j = 0; j < line.counts.size(); ++j) {
                // A zero count means no disk at that position, and the numbering keeps the gap:
                // counts of 1, 0, 1 add "disk0" and "disk2".
                if (line.counts[j] == 0)
                    continue;
                FixedString const name = PositionName(j);
                target->AddDisk(name, name);
                added = true;
            }
        } else if (line.kind == ProcStatsLineKind::DiskIo) {
            for (size_t k = 0; k < line.entries.size(); ++k) {
                if (!line.entries[k] || (*line.entries[k])[0] == 0)
                    continue;
                FixedString const name = PositionName(k);
                target->AddDisk(name, name);
                added = true;
            }
        }
        // Once a line has added disks no further line is wanted, since another one would name the
        // same positions again.
        return !added;
    });
    if (!opened) {
        XTrace::Info("Failed to open /proc/stats.");
        return FindFailed;
    }
    // An opened file counts as done even when it named no disk.
    return FindDone;
}

void LinuxProcStats::Fetch(NeverNull<PollResults> const& results, int sequence, DateTime time)
{
    QORVA_FRAME();
    bool started = false;
    FileReadTime readTime(*target);
    bool const opened = ReadHostFile(*target, ProcStatsPath, [&](String const& text) {
        // Called only to fix the read time at the first line; the value is used after the read.
        readTime.AtLine();
        // The samples are shifted at the first line rather than before the read, so a file that
        // cannot be opened leaves them as they were.
        if (!started) {
            for (int i = 0; i < target->_disks.Count(); ++i)
                StartSample(*target->_disks[i]);
            started = true;
        }
        ProcStatsLine const line = ParseProcStatsLine(Span(text));
        if (line.kind == ProcStatsLineKind::DiskIo) {
            for (size_t k = 0; k < line.entries.size(); ++k) {
                // The name is a temporary that lives to the end of this statement, which is long
                // enough for the lookup.
                UnixDisk* disk = line.entries[k] ? FindDisk(*target, Span(PositionName(k))) : nullptr;
                if (disk == nullptr)
                    continue;
                // The first value only served discovery. An entry of 30, 10, 80, 20, 160 stores 10
                // reads of 80 sectors and 20 writes of 160.
                std::array<uint32_t, 5> const& values = *line.entries[k];
                disk->current.read_ios = values[1];
                disk->current.read_sectors = values[2];
                disk->current.write_ios = values[3];
                disk->current.write_sectors = values[4];
            }
            return true;
        }
        if (line.kind == ProcStatsLineKind::Other || line.kind == ProcStatsLineKind::DiskCounts)
            return true;
        // These lines carry one counter for all disks, so a sample is complete only after several
        // lines: read counts of 5 and 9 go to "disk0" and "disk1".
        for (size_t j = 0; j < line.counts.size(); ++j) {
            UnixDisk* disk = FindDisk(*target, Span(PositionName(j)));
            if (disk == nullptr)
                continue;
            switch (line.kind) {
            case ProcStatsLineKind::ReadIos: disk->current.read_ios = line.counts[j]; break;
            case ProcStatsLineKind::ReadSectors: disk->current.read_sectors = line.counts[j]; break;
            case ProcStatsLineKind::WriteIos: disk->current.write_ios = line.counts[j]; break;
            case ProcStatsLineKind::WriteSectors: disk->current.write_sectors = line.counts[j]; break;
            default: break;
            }
        }
        return true;
    });
    if (!opened) {
        ReportOpenFailure(*target, ProcStatsPath);
        return;
    }
    // The file opened but gave no line: the samples still shift, and the counters carry over
    // unchanged.
    if (!started)
        for (int i = 0; i < target->_disks.Count(); ++i)
            StartSample(*target->_disks[i]);
    for (int i = 0; i < target->_disks.Count(); ++i)
        target->_disks[i]->current.time = readTime.AtLine();
    // Comparison waits for the end of the file because a disk's counters may be spread over
    // several lines.
    for (int i = 0; i < target->_disks.Count(); ++i)
        target->ComparePollResults(NeverNull<UnixDisk>(target->_disks[i]), results, sequence, time);
}

int LinuxProcPartitions::FindDevices()
{
    QORVA_FRAME();
    XTrace::Info("Trying to read /proc/partitions...");
    bool announced = false;
    bool const opened = ReadHostFile(*target, ProcPartitionsPath, [&](String const& line) {
        if (!announced) {
            XTrace::Info("/proc/partitions open.  Reading...");
            announced = true;
        }
        XTrace::Info("line: {0,s}", FormatArgs(line));
        ProcPartitionsEntry entry;
        if (!ParseProcPartitionsEntry(Span(line), entry))
            return true;
        CcissNameKind const cciss = ClassifyCcissName(entry.name);
        if (cciss == CcissNameKind::Partition) {
            XTrace::Info("Partition line.  Ingorning...");
            return true;
        }
        // Names that are not cciss are checked by device number; a cciss name that is no partition
        // is added without that check.
        if (cciss == CcissNameKind::NotCciss &&
            !IsWholeDisk(NeverNull<UnixTarget>(target), entry.major, entry.minor)) {
            XTrace::Info("Partition line.  Ignoring...");
            return true;
        }
        XTrace::Info("Exists.  Adding as a device.");
        String const name(entry.name);
        target->AddDisk(name, name);
        return true;
    });
    if (!opened) {
        XTrace::Info("No /proc/partitions.");
        return FindFailed;
    }
    // The callback announces the file at its first line, so a file without lines is announced
    // here.
    if (!announced)
        XTrace::Info("/proc/partitions open.  Reading...");
    return FindDone;
}

void LinuxProcPartitions::Fetch(NeverNull<PollResults> const& results, int sequence, DateTime time)
{
    QORVA_FRAME();
    if (FetchCounterLines(*target, ProcPartitionsPath, ProcDiskLayout::Partitions, results, sequence, time))
        return;
    XTrace::Error("Failed to open /proc/partitions.");
    ReportOpenFailure(*target, ProcPartitionsPath);
}

int LinuxDiskStats::FindDevices()
{
    QORVA_FRAME();
    XTrace::Info("Checking /proc/diskstats...");
    bool announced = false;
    bool added = false;
    bool const opened = ReadHostFile(*target, ProcDiskstatsPath, [&](String const& line) {
        if (!announced) {
            XTrace::Info("/proc/diskstats open.  Reading...");
            announced = true;
        }
        XTrace::Info("line: {0,s}", FormatArgs(line));
        std::string name;
        uint64_t readIos = 0;
        uint64_t writeIos = 0;
        switch (ParseDiskstatsDiscoveryLine(Span(line), name, readIos, writeIos)) {
        case DiskstatsDiscoveryKind::Skipped:
            return true;
        case DiskstatsDiscoveryKind::Partition:
            XTrace::Info("Is a partition.  Ignoring...");
            return true;
        case DiskstatsDiscoveryKind::Disk:
            break;
        }
        // Both counters must be zero for the disk to be left out; one with no reads and 3 writes
        // is added.
        if (readIos == 0 && writeIos == 0) {
            XTrace::Info("IO counters are zero.  This is unused.  Ignoring...");
            return true;
        }
        String const disk(name);
        XTrace::Info("Found whole disk {0,s}.", FormatArgs(disk));
        target->AddDisk(disk, disk);
        added = true;
        return true;
    });
    if (!opened) {
        XTrace::Info("Failed to open /proc/diskstats.");
        return FindFailed;
    }
    if (!announced)
        XTrace::Info("/proc/diskstats open.  Reading...");
    // Affects the log only; the result is FindDone with or without a disk.
    if (added)
        XTrace::Info("Must be a 2.4+ kernel.");
    return FindDone;
}

void LinuxDiskStats::Fetch(NeverNull<PollResults> const& results, int sequence, DateTime time)
{
    QORVA_FRAME();
    // True means the file was opened, even if no line matched a known disk.
    if (FetchCounterLines(*target, ProcDiskstatsPath, ProcDiskLayout::Diskstats, results, sequence, time))
        return;
    XTrace::Error("Failed to open /proc/diskstats.");
    ReportOpenFailure(*target, ProcDiskstatsPath);
}

} // namespace Qorva
