// LinuxSysStatsDisk: a polled Linux disk. It takes its counters either from its own sysfs stat
// file or from the sum of its path disks' (the members under a multipath or device-mapper disk):
// some kernels leave the top device's counters at zero while its paths move, so it reads both
// until one of them moves, then keeps to that one.
#pragma once

#include <string>
#include <vector>

#include "Core/Containers/BTree.h"
#include "Core/Strings/String.h"
#include "TargetFramework/Targets/Unix/UnixDisk.h"

namespace Qorva {

class SysBlockDevice;

class LinuxSysStatsDisk : public UnixDisk
{
public:
    enum Mode : uint32_t
    {
        ModeUndecided = 0,
        ModeAggregate = 1,
        ModeOwnCounters = 2,
    };

    enum FetchResult
    {
        FetchDone,
        // The stat file could not be opened or read (or was gone with a bad line) while the
        // connection is fine: the disk left the host. Said once (trace and console) until it is
        // back; whatever comes back under the name is measured from its own first reading.
        FetchVanished,
        // The connection is lost (nothing reported) or an unexpected stat line (reported). The
        // samples are as before the fetch.
        FetchFailed,
    };

    LinuxSysStatsDisk(NeverNull<UnixTarget> const& target, IString const& name, IString const& statPath);
    ~LinuxSysStatsDisk() override;

    // Only the leaves of the device's path tree become path disks, keyed by display name (a later
    // one replaces an earlier one of the same name); nesting deeper than 15 levels is left out.
    void AddPaths(NeverNull<SysBlockDevice> const& device, int depth);
    // One sample from the sources the mode asks for; decides the mode once both samples exist.
    // Each sample carries the time of its read and the device number the host gives the name.
    FetchResult Fetch();
    FetchResult FetchFromTopDev();
    FetchResult FetchFromSubPaths();

    uint32_t mode = ModeUndecided;
    BTree<LinuxSysStatsDisk> pathDisks;

private:
    struct Samples
    {
        bool hasPrevious;
        linux_poll_t current, previous, aggregateCurrent, aggregatePrevious;
    };
    void SaveSamples(std::vector<Samples>& saved) const;
    void RestoreSamples(std::vector<Samples> const& saved, size_t& at);
    FetchResult FetchSources();
    void DecideMode();
    // A stat file that did not open or read: FetchVanished while the connection holds, the
    // reason kept for the disk's word that it went away.
    FetchResult ReportUnreadable(int message);
    // "8:16" from the device's dev file beside its stat file; empty when it does not read as that.
    std::string ReadDeviceNumber();
    // Says once, on the console and in the trace, that the disk went away or came back.
    void SayAway();
    void SayBack();

    // A path disk keeps its own previous sample (for the weighting of the aggregate's in-flight
    // count) but never chooses a source: it has only its own.
    bool _isPathDisk = false;
    // Why the last fetch found the stat file unreadable (this disk's own file).
    String _unreadable;
    // Gone since a fetch found its file unreadable, until one reads it again.
    bool _away = false;
};

struct SysBlockStatRow;

// The counters of a stat line as a disk's sample keeps them (the /proc back-ends read the same row).
void StoreSysBlockCounters(SysBlockStatRow const& row, linux_poll_t& sample);

} // namespace Qorva
