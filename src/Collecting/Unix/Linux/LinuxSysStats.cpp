#include "Collecting/Unix/Linux/LinuxSysStats.h"

#include "Collecting/Unix/Linux/LinuxSysStatsDisk.h"
#include "Core/Framework/StackEntry.h"
#include "TargetFramework/Messaging/PollResults.h"
#include "TargetFramework/Targets/Unix/UnixTarget.h"

namespace Qorva {

LinuxSysStats::LinuxSysStats(NeverNull<UnixTarget> const& target) : _target(target.ptr()), _sysfsRoot("/sys") {}

LinuxSysStats::~LinuxSysStats() = default;

void LinuxSysStats::Fetch(NeverNull<PollResults> const& results, int sequence, DateTime time)
{
    QORVA_FRAME();
    for (int i = 0; i < _target->_disks.Count(); ++i) {
        // Every disk of a Linux host's list is made by this back-end.
        auto* disk = static_cast<LinuxSysStatsDisk*>(_target->_disks[i]);
        LinuxSysStatsDisk::FetchResult const fetched = disk->Fetch();
        if (fetched == LinuxSysStatsDisk::FetchFailed)
            return;
        if (fetched == LinuxSysStatsDisk::FetchVanished)
            continue;
        _target->ComparePollResults(NeverNull<UnixDisk>(disk), results, sequence, time);
    }
    FetchInterfaces(results, sequence, time);
}

void LinuxSysStats::FetchInterfaces(NeverNull<PollResults> const&, int, DateTime) {}

} // namespace Qorva
