// Stand-ins for the used-space steps until they are built (they go to LinuxSysStatsUsage.cpp,
// and this file goes away): no swap, no repository and no volume group adds anything, and the
// mount step only tells whether "df" starts.
#include <memory>

#include "Collecting/Unix/Linux/LinuxSysStats.h"
#include "Core/OS/Linux/ShellCommandBase.h"
#include "TargetFramework/Targets/Unix/UnixTarget.h"

namespace Qorva {

void LinuxSysStats::ParseSwaps(List<String>&) {}

void LinuxSysStats::SwapStep(SimpleBTree<LvmVolume*>&) {}

void LinuxSysStats::CheckXenSRs(List<SysBlockDevice>&) {}

bool LinuxSysStats::MountStep(List<SysBlockDevice>&, BTree<LinuxDeviceReference>&, SimpleBTree<LvmVolume*>&,
                              BTree<String>&, BTree<String>&)
{
    std::unique_ptr<ShellCommandBase> df(target->AllocShellCommandBase().Release());
    char const* const arguments[] = {"df", "-lPT", nullptr};
    return df->Run("df", arguments) == 0;
}

void LinuxSysStats::VolumeGroupStep(BTree<LinuxDeviceReference>&) {}

} // namespace Qorva
