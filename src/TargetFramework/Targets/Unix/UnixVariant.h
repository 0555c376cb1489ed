// UnixVariant: the operating-system back-end of a Unix host target - the whole contract between
// the target and the code that knows one operating system's commands and files.
#pragma once

#include "Core/Framework/Reference/Reference.h"
#include "Core/Time/DateTime.h"

namespace Qorva {

class PollResults;
class UnixDisk;

// Owned by its target, which outlives it. Called on pool threads only: FindDevices, Fetch and
// FetchMachinePollInfo with the target's _targetLock held, ContinueFindDevices and the
// inventory operations without it. Nothing may escape as an exception (it would end the job and
// the process): back-ends log bad host output and report through the target.
class UnixVariant
{
public:
    // FindDevices and ContinueFindDevices answer one of these.
    enum FindResult : int
    {
        FindDone = 0,
        FindNeedsSudo = 1,
        FindFailed = 2,
        FindSudoRejected = 3,
    };

    UnixVariant() = default;
    virtual ~UnixVariant() = default;
    UnixVariant(UnixVariant const&) = delete;
    UnixVariant& operator=(UnixVariant const&) = delete;

    // Discovery of the host's disks, once per discovery.
    virtual int FindDevices() = 0;
    // After FindDevices answered 1 and the user answered the sudo request; again after each
    // answer while it gives 3.
    virtual int ContinueFindDevices() { return FindFailed; }
    // The disk counters of one poll; adds the disk results.
    virtual void Fetch(NeverNull<PollResults> const& results, int sequence, DateTime time) = 0;
    // The capacity of a disk registered through UnixTarget::AddDisk.
    virtual void FillDisk(NeverNull<UnixDisk> const& disk) = 0;
    virtual void GetCpuInfo() = 0;
    virtual void GetMemoryInfo() = 0;
    // Fills the machine result the target put first into the results.
    virtual void FetchMachinePollInfo(NeverNull<PollResults> const& results, int sequence, DateTime time) = 0;
    // At the end of the discovery, with _targetLock held: reads every counter whose change a poll
    // measures (disks, CPU, page faults, interfaces), so that the first poll measures over the
    // time since then. The results it adds are dropped. False for a back-end whose polls pair no
    // counters, which reads nothing.
    virtual bool TakeBaselines(NeverNull<PollResults> const& /*dropped*/, DateTime /*time*/) { return false; }
    // The poll time from which a poll reads the first figures of a loop started and not yet
    // through its first period; no time (0 ticks) when no loop owes any.
    virtual DateTime FirstFiguresDue() const { return DateTime(); }
    // Before a remote host's connection closes: stops what the back-end left running there.
    virtual void Cleanup() {}
    virtual void GetDomain() {}
    // The target does not look at the answer.
    virtual bool GetInstalledApps() = 0;
};

} // namespace Qorva
