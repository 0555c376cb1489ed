// LinuxSysStats: the Linux back-end of a Unix host target. This unit holds what its disks share
// (the target and the sysfs root the block devices are read under) and the per-poll sampling of
// the target's disks; the discovery, machine and interface steps build on it.
#pragma once

#include "Core/Framework/Reference/Reference.h"
#include "Core/Strings/String.h"
#include "TargetFramework/Targets/Unix/UnixVariant.h"

namespace Qorva {

class UnixTarget;

class LinuxSysStats : public UnixVariant
{
public:
    explicit LinuxSysStats(NeverNull<UnixTarget> const& target);
    ~LinuxSysStats() override;

    int FindDevices() override { return FindFailed; }
    // Samples every disk of the target in order and adds their results; a lost connection or an
    // unexpected stat line ends the poll (the error is reported), a disk whose stat file vanished
    // is left out of this poll only. Then the interface step.
    void Fetch(NeverNull<PollResults> const& results, int sequence, DateTime time) override;
    void FillDisk(NeverNull<UnixDisk> const&) override {}
    void GetCpuInfo() override {}
    void GetMemoryInfo() override {}
    void FetchMachinePollInfo(NeverNull<PollResults> const&, int, DateTime) override {}
    bool GetInstalledApps() override { return false; }

    UnixTarget& GetTarget() const { return *_target; }
    // "/sys" unless the discovery found sysfs mounted elsewhere.
    String const& GetSysfsRoot() const { return _sysfsRoot; }
    void SetSysfsRoot(IString const& root) { _sysfsRoot.Copy(root); }

private:
    // The network interfaces of one poll (not built yet: adds nothing).
    void FetchInterfaces(NeverNull<PollResults> const& results, int sequence, DateTime time);

    UnixTarget* _target;
    String _sysfsRoot;
};

} // namespace Qorva
