// The discovery of a Linux host's disks: the host probes in a fixed order, the sysfs block
// directory, the names that lead to each device, the devices that are only paths of another,
// the used space, the folding of unused devices that share a serial, and the polled disks.
// Everything but the disks handed to the target lives for one discovery.
#include <memory>
#include <string>

#include "Collecting/Unix/Linux/LinuxSysStats.h"
#include "Collecting/Unix/Linux/LinuxSysStatsDisk.h"
#include "Collecting/Unix/Linux/Parse/DfListing.h"
#include "Collecting/Unix/Linux/SysBlockDevice.h"
#include "Core/Framework/StaticState.h"
#include "Core/Framework/XTrace.h"
#include "Core/OS/Linux/ShellCommandBase.h"
#include "Core/OS/Linux/ShellDirectoryBase.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/String.h"
#include "Core/Strings/string_span.h"
#include "TargetFramework/Targets/Unix/UnixTarget.h"

namespace Qorva {

namespace {

// A disk smaller than this (1 GiB less 512 bytes and below) is not worth reporting.
constexpr uint64_t SmallestDiskBlocks = 2097152;

// One device or partition gets several records, one for each name it can be found under. The tree
// owns the record, while the device and partition it points to stay with the discovery's device
// list. Callers pass a null device when they file a partition, so that only one target is set.
void FileReference(BTree<LinuxDeviceReference>& references, IString const& key, SysBlockDevice* device,
          LinuxPartition* partition = nullptr, bool dmNameKey = false)
{
    auto* reference = new LinuxDeviceReference();
    reference->device = device;
    reference->partition = partition;
    reference->dmNameKey = dmNameKey;
    references.Add(key, NeverNullTransfer<LinuxDeviceReference>(reference));
}

} // namespace

void LinuxSysStats::FillDisk(NeverNull<UnixDisk> const&) {}

// Probes run first, then the block directory is read, then usage is counted, and only then are
// disks made. The probes return nothing, so the connection check after them is what turns a lost
// connection into FindFailed.
int LinuxSysStats::Discover()
{
    if (!target->CheckConnectionStatus())
        return FindFailed;
    bool const noRaw = StaticState::GetNoRaw();
    // Must come before ReadBlockDirectory, which builds its folder from the root found here.
    FindSysfs();
    if (!target->CheckConnectionStatus())
        return FindFailed;
    // Needed before FoldSerialGroups, because GetSerialNumber uses the scsi_id path. The iSCSI
    // mappings read below are needed there for the same reason.
    FindScsiId();
    if (!target->CheckConnectionStatus())
        return FindFailed;
    GetNetworkInterfaces();
    GetDmiDecode();
    if (!target->CheckConnectionStatus())
        return FindFailed;
    CheckIfVirtual();
    if (!target->CheckConnectionStatus())
        return FindFailed;
    IscsiAdm();
    if (!target->CheckConnectionStatus())
        return FindFailed;
    BTree<String> deviceMapper;
    ParseDevMapper(deviceMapper);
    // Both trees hold plain pointers: references into the device list and the volume groups,
    // volumes into the volume groups alone. The groups must not be replaced while the trees are in
    // use.
    BTree<LinuxDeviceReference> references;
    SimpleBTree<LvmVolume*> volumes;
    ParseLvm(references, volumes);
    if (!target->CheckConnectionStatus())
        return FindFailed;
    CountSwapVolumes(volumes);
    if (!target->CheckConnectionStatus())
        return FindFailed;

    List<SysBlockDevice> devices;
    int const read = ReadBlockDirectory(devices, references, volumes);
    // A negative answer means go on; any other value is already the answer of FindDevices.
    if (read >= 0)
        return read;

    CheckXenSRs(devices);
    // Gives the pseudo devices their slaves, so it has to run before MarkSlaves walks the slave
    // lists.
    ParseSkarnel(devices);
    BTree<String> multipath;
    ParseMultipath(multipath, devices);
    MarkSlaves(devices, references);

    // Without df's figures a mounted device could not be told from a raw one, so the discovery
    // ends here with no disk added, yet counts as done.
    if (!CountMountedFileSystems(references, volumes, deviceMapper, multipath))
        return FindDone;
    // Runs after the swap and file system counts, because it passes the used blocks of the logical
    // volumes down to the devices beneath them.
    CountVolumeGroups(references);

    // Needs the final usage flags, since only unused devices are grouped, and must precede the
    // loop below, which skips the members it marks and picks up the combined devices it appends.
    FoldSerialGroups(devices);

    for (SysBlockDevice* device : devices) {
        // A path, or the top of a single device: its usage went to the device under it.
        if (device->isSlave || device->slaves.Count() == 1)
            continue;
        if (device->hasUsage) {
            XTrace::Info("Adding block device {0,s} as one or more of its partitions or lvms have a mounted filesystem.",
                         FormatArgs(device->GetDisplayName()));
        } else if (noRaw) {
            continue;
        } else {
            XTrace::Info("Adding block device {0,s} as raw device.", FormatArgs(device->GetDisplayName()));
        }
        AddDisk(device->GetDisplayName(), device->statPath, device->devicePath, device->sizeBlocks,
                device->usedBlocks, CanBeNull<SysBlockDevice>(device));
    }
    return FindDone;
}

void LinuxSysStats::FindSysfs()
{
    std::unique_ptr<ShellCommandBase> df(target->AllocShellCommandBase().Release());
    // The -a lists pseudo file systems, which df leaves out by default and sysfs is one; -T adds
    // the type column compared below, and -P keeps each entry on one line.
    char const* const arguments[] = {"df", "-lPaT", nullptr};
    if (df->Run("df", arguments) != 0) {
        XTrace::Error("df command failed on server '{0,s}'", FormatArgs(target->_hostName));
        XTrace::Info("Failed to find sysfs mount point via df tool.  Guessing /sys...");
        return;
    }
    String line;
    while (df->GetNextLine(line)) {
        std::string type;
        std::string mountPoint;
        if (!ParseDfMountPoint(string_span(line), type, mountPoint) || type != "sysfs")
            continue;
        _sysfsRoot = String(mountPoint);
        XTrace::Info("Found sysfs mount point: {0,s}", FormatArgs(_sysfsRoot));
        return;
    }
    XTrace::Info("Failed to find sysfs mount point via df tool.  Guessing /sys...");
}

int LinuxSysStats::ReadBlockDirectory(List<SysBlockDevice>& devices, BTree<LinuxDeviceReference>& references,
                                      SimpleBTree<LvmVolume*>& volumes)
{
    XTrace::Info("Trying to read the {0,s}/block directory...", FormatArgs(_sysfsRoot));
    FixedString const folder("{0,s}/block", FormatArgs(_sysfsRoot));
    std::unique_ptr<ShellDirectoryBase> directory(target->AllocShellDirectoryBase().Release());
    if (!directory->DoesExistWithReadAccess(folder) || directory->Open(folder) != 0) {
        XTrace::Error("Unable to read {0,s} directory.", FormatArgs(folder));
        return FindFailed;
    }
    XTrace::Info("Opened {0,s} directory.  Reading...", FormatArgs(folder));
    String entry;
    while (directory->GetNextEntry(entry)) {
        if (entry.empty() || entry.Compare(".") == 0 || entry.Compare("..") == 0)
            continue;
        // The constructor fills the device from its directory entry. One that is not valid is
        // freed at the end of this pass and leaves no name behind.
        auto device = std::make_unique<SysBlockDevice>(NeverNull<LinuxSysStats>(this), entry);
        if (!device->valid)
            continue;
        XTrace::Info("{0,s} directory entry {1,s}", FormatArgs(entry, folder));
        LvmVolume* volume = nullptr;
        // A logical volume is not filed as a device: its use is charged to the devices of its
        // group by CountVolumeGroups. With dm-3 as a volume on sda, sda can become a disk and dm-3
        // does not.
        if (volumes.TryGetItem(entry, volume)) {
            XTrace::Info("{0,s} is a logical volume", FormatArgs(entry));
            volumes.Add(FixedString("/dev/{0,s}", FormatArgs(entry)), volume);
            continue;
        }
        XTrace::Info("Adding {0,s} to list of valid sys block devices.", FormatArgs(entry));
        FileReference(references, device->name, device.get());
        FileReference(references, device->devicePath, device.get());
        // A device with the dm name mpatha is also filed as /dev/mapper/mpatha, and the flag makes
        // a match on that key show this name.
        if (!device->dmName.IsNull()) {
            FixedString const key("/dev/mapper/{0,s}", FormatArgs(device->dmName));
            FileReference(references, key, device.get(), nullptr, true);
            XTrace::Info("Adding dev mapper name from dm {0,s}", FormatArgs(key));
        }
        // The list takes over the device; its address stays the same, so the references filed
        // above remain good.
        devices.Add(device.release());
    }
    if (devices.Count() == 0)
        return FindFailed;
    XTrace::Info("Must be a 2.6+ kernel.");
    _oracleAsm = IsOracleAsmInstalled();
    // Partition sda1 is filed as sda1 and /dev/sda1, and under its own device path when it has
    // one. The null device is what tells these records from those of whole disks.
    for (SysBlockDevice* device : devices) {
        for (LinuxPartition* partition : device->partitions) {
            FileReference(references, partition->name, nullptr, partition);
            FileReference(references, FixedString("/dev/{0,s}", FormatArgs(partition->name)), nullptr, partition);
            if (!partition->devicePath.empty())
                FileReference(references, partition->devicePath, nullptr, partition);
        }
    }
    return -1;
}

// With dm-0 over sda and sdb, both become paths of dm-0 and only dm-0 can be polled. With dm-1
// over sdc alone it is the other way round: sdc stays a candidate and Discover skips dm-1.
void LinuxSysStats::MarkSlaves(List<SysBlockDevice>& devices, BTree<LinuxDeviceReference>& references)
{
    for (SysBlockDevice* device : devices) {
        bool const single = device->slaves.Count() == 1;
        for (String* slave : device->slaves) {
            LinuxDeviceReference* reference = references.GetItem(*slave);
            if (reference == nullptr) {
                XTrace::Error("Unable to locate slave device {0,s}", FormatArgs(*slave));
                continue;
            }
            if (SysBlockDevice* under = reference->device) {
                if (single) {
                    XTrace::Info("Marking {0,s} as the single slave of {1,s}", FormatArgs(under->name, device->name));
                    device->singleSlave = under;
                } else {
                    XTrace::Info("Marking {0,s} as a slave device to {1,s}", FormatArgs(under->name, device->name));
                    under->isSlave = true;
                    device->paths.Add(under);
                }
            } else if (LinuxPartition* partition = reference->partition) {
                XTrace::Info("Marking {0,s} as a slave device to {1,s}", FormatArgs(partition->name, device->name));
                // The partition's disk is not marked as a slave, since it may hold other
                // partitions too. It stays a candidate of its own, and only a device with this
                // single slave remembers it.
                partition->isDmSlave = true;
                if (single)
                    device->singleSlaveDisk = partition->device;
            }
        }
    }
}

// Works in two passes: the first collects unused devices by serial, the second folds the groups. A
// group can be judged only after all devices were seen, and appending to the list has to wait
// until the walk over it is over.
void LinuxSysStats::FoldSerialGroups(List<SysBlockDevice>& devices)
{
    BTree<RawDeviceMultiPathCandidate> groups;
    for (SysBlockDevice* device : devices) {
        if (device->inLvm || device->isSlave || device->slaves.Count() == 1)
            continue;
        // Asked before the usage test because used devices need their serial as well: AddDisk
        // hands it to the disk.
        GetSerialNumber(NeverNull<SysBlockDevice>(device));
        // Serials of 8 characters or fewer are not used for grouping, the same limit
        // SetSerialNumber applies.
        if (device->hasUsage || device->serialNumber.GetLength() < 9)
            continue;
        if (RawDeviceMultiPathCandidate* group = groups.GetItem(device->serialNumber)) {
            group->members.Add(device);
            // One odd size spoils the whole group: with 4194304, 4194304 and 8388608 blocks under
            // one serial, none of the three is folded.
            if (device->sizeBlocks != group->sizeBlocks)
                group->valid = false;
            continue;
        }
        auto* group = new RawDeviceMultiPathCandidate();
        group->members.Add(device);
        group->sizeBlocks = device->sizeBlocks;
        groups.Add(device->serialNumber, NeverNullTransfer<RawDeviceMultiPathCandidate>(group));
    }
    for (int i = 0; i < groups.Count(); ++i) {
        RawDeviceMultiPathCandidate& group = *groups[i];
        if (!group.valid) {
            // Devices of different sizes cannot be one LUN: none of them may claim the serial.
            for (SysBlockDevice* member : group.members)
                member->serialNumber = String("");
            continue;
        }
        if (group.members.Count() < 2)
            continue;
        // The copy is taken before the members are marked, otherwise it would be a slave itself
        // and Discover would skip it. For sdb and sdc with one serial and size, the result is one
        // device named as sdb, with both as paths.
        auto combined = std::make_unique<SysBlockDevice>(*group.members[0]);
        for (SysBlockDevice* member : group.members) {
            XTrace::Info("Marking {0,s} as a slave device to {1,s}", FormatArgs(member->name, combined->name));
            member->isSlave = true;
            combined->paths.Add(member);
        }
        devices.Add(combined.release());
    }
}

void LinuxSysStats::AddDisk(IString const& name, IString const& statPath, IString const& devicePath,
                            uint64_t sizeBlocks, uint64_t usedBlocks, CanBeNull<SysBlockDevice> const& device)
{
    if (sizeBlocks < SmallestDiskBlocks) {
        XTrace::Info("Device {0,s} is too small.  Ignoring...", FormatArgs(name));
        return;
    }
    auto* disk = new LinuxSysStatsDisk(NeverNull<UnixTarget>(target), name, statPath);
    if (device.IsNull()) {
        InitDisk(NeverNullTransfer<LinuxSysStatsDisk>(disk), devicePath, sizeBlocks, usedBlocks, String(""));
        return;
    }
    // The paths have to be in place before InitDisk, whose first sample and I/O test cover them
    // too.
    disk->AddPaths(NeverNull<SysBlockDevice>(device.ptr()), 0);
    InitDisk(NeverNullTransfer<LinuxSysStatsDisk>(disk), devicePath, sizeBlocks, usedBlocks, device->serialNumber);
    // The target owns the disk now; it is not let go before the discovery ends.
    for (int i = 0; i < disk->pathDisks.Count(); ++i)
        XTrace::Info("Device {0,s} will be an aggregate of path {1,s}", FormatArgs(disk->name, disk->pathDisks[i]->name));
}

void LinuxSysStats::InitDisk(NeverNullTransfer<LinuxSysStatsDisk> const& made, IString const& devicePath,
                             uint64_t sizeBlocks, uint64_t usedBlocks, IString const& serialNumber)
{
    // Holds the disk until RegisterDisk takes it, so that leaving early by an exception frees it.
    std::unique_ptr<LinuxSysStatsDisk> disk(made.ptr());
    Device& device = disk->device;
    // Matches the 512-byte blocks in which the discovery counts: 4194304 blocks with 1048576 used
    // leave 3145728 free.
    device._blockSize = 512;
    device._blocks = sizeBlocks;
    device._blocksUsed = usedBlocks;
    // A used count above the size wraps here; the device's own check corrects it when written.
    device._blocksFree = sizeBlocks - usedBlocks;
    SetSerialNumber(NeverNull<UnixDisk>(disk.get()), serialNumber);
    disk->Fetch();
    linux_poll_t const& own = disk->current;
    linux_poll_t const& paths = disk->aggregateCurrent;
    // The OR is nonzero as soon as one of the four counters is. I/O on a disk without counted
    // usage means something uses it that df, swap and LVM do not show, such as a database on the
    // raw device.
    if (usedBlocks == 0 && (own.read_ios | own.write_ios | paths.read_ios | paths.write_ios) != 0) {
        XTrace::Info("Disk has no used capacity but has IO.  Marking as fully used.  {0,s} {1,s}",
                     FormatArgs(target->GetDisplayName(), devicePath));
        device.MarkAsFullyUsed();
    }
    // Comes last, so the target receives the disk with its capacity, serial and first sample
    // already set.
    target->RegisterDisk(NeverNullTransfer<UnixDisk>(disk.release()));
}

} // namespace Qorva
