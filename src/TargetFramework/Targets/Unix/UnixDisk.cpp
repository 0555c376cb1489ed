/*
 * Ties a polled disk to the target's machine 0 and keeps its block counts, with free derived from
 * total and used.
 */
#include "TargetFramework/Targets/Unix/UnixDisk.h"

#include "Core/Framework/Exception.h"
#include "TargetFramework/DataObjects/Machine.h"
#include "TargetFramework/Targets/Unix/UnixTarget.h"

namespace Qorva {

namespace {

NeverNull<Machine> FirstMachine(UnixTarget& target)
{
    CanBeNull<Machine> machine = target.GetMachine(0);
    if (machine.IsNull())
        throw IndexOutOfRangeException("Out Of Range");
    return NeverNull<Machine>(machine.ptr());
}

} // namespace

UnixDisk::UnixDisk(NeverNull<UnixTarget> const& owner, IString const& diskName, IString const& path)
    : target(owner.ptr()), device(NeverNull<Target>(owner.ptr()), FirstMachine(*owner), diskName), name(diskName),
      statPath(path)
{
}

UnixDisk::~UnixDisk() = default;

void UnixDisk::IncrementUsed1KBlocks(uint64_t kilobytes)
{
    // Multiplying first keeps small amounts: 10 KiB in 4096-byte blocks is 10240 / 4096 = 2, the
    // rest dropped, where 1024 / 4096 would give 0. Calls add up; a block size of zero adds
    // nothing.
    if (device._blockSize != 0)
        device._blocksUsed += kilobytes * 1024 / device._blockSize;
    // Needs _blocks set beforehand, as free is worked out anew from it on each call.
    device._blocksFree = device._blocks - device._blocksUsed;
}

String UnixDisk::MachineName() const
{
    CanBeNull<Machine> machine = target->GetMachine(0);
    return machine.IsNull() ? String(target->_hostName) : String(machine->_MachineName);
}

} // namespace Qorva
