// LinuxSysStats, used space: how many blocks of every block device hold something, counted from
// the swap areas on logical volumes, the Xen storage repositories, the mounted file systems and
// the volume groups. Each step is called alone by the discovery with its local name trees.
#include "Collecting/Unix/Linux/LinuxSysStats.h"

#include <memory>
#include <string>
#include <vector>

#include "Collecting/Unix/Linux/Parse/DfListing.h"
#include "Collecting/Unix/Linux/Parse/ProcSwaps.h"
#include "Collecting/Unix/Linux/Parse/VolumeGroupUsage.h"
#include "Collecting/Unix/Linux/Parse/XeSrList.h"
#include "Collecting/Unix/Linux/SysBlockDevice.h"
#include "Core/Framework/XTrace.h"
#include "Core/OS/Linux/ShellCommandBase.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/StaticString.h"
#include "Core/Strings/String.h"
#include "Core/Strings/string_span.h"
#include "TargetFramework/Targets/Unix/UnixTarget.h"

namespace Qorva {

namespace {

// The first column of /proc/swaps starts with its heading, which therefore reaches ParseSwapNames
// along with the names.
constexpr char const* SwapsCommand = "cat /proc/swaps | awk '{ print $1 }'";
constexpr char const* XeSrListCommand = "xe sr-list params=all";
// Passed as Script's second argument, where the other scripts here pass 0.
constexpr int XeSrListSeconds = 120;
constexpr char const* MapperPrefix = "/dev/mapper/";
// Must begin with MapperPrefix: a target of this form is first looked up whole and then again as a
// /dev/dm- node.
constexpr char const* MapperDmPrefix = "/dev/mapper/dm-";

// Adds to the count and marks the device as counted. The flag is separate because a count of 0
// blocks is still a result: it tells an empty file system from a device that nothing was found on.
void AddUsed(SysBlockDevice& device, uint64_t blocks)
{
    device.usedBlocks += blocks;
    device.hasUsage = true;
}

// Found through a device-mapper name: the device is shown by that name from now on.
void UseDmName(SysBlockDevice& device, IString const& name, IString const& target)
{
    XTrace::Info("{0,s} maps to block device {1,s}", FormatArgs(name, device.name));
    string_span const full(target);
    // The target /dev/mapper/mpatha gives the dmName mpatha; a target without the prefix is taken
    // whole.
    string_span const bare = full.starts_with(MapperPrefix) ? full.substring(string_span(MapperPrefix).size()) : full;
    device.dmName.Copy(String(bare.std_str()));
    XTrace::Info("Block device {0,s} marked to use DM name {1,s}", FormatArgs(device.name, device.dmName));
    device.useDmName = true;
}

// True if the name leads to a logical volume; a name that is unknown, or that leads to a device or
// partition, gives false.
bool IsVolumeName(BTree<LinuxDeviceReference> const& references, IString const& name)
{
    LinuxDeviceReference const* reference = references.GetItem(name);
    return reference != nullptr && reference->volume != nullptr;
}

} // namespace

// Appends the names of the active swap areas to the list. If the command does not run the list is
// left as it was, and CountSwapVolumes then has nothing to match.
void LinuxSysStats::ParseSwaps(List<String>& swaps)
{
    XTrace::Info("Parsing swaps.");
    std::unique_ptr<ShellCommandBase> command(target->AllocShellCommandBase().Release());
    if (command->Script(StaticString(SwapsCommand), 0, readresponse_default) != 0)
        return;
    std::vector<std::string> lines;
    String line;
    while (command->GetNextLine(line))
        lines.emplace_back(line.GetPtr(), static_cast<size_t>(line.GetLength()));
    for (std::string const& name : ParseSwapNames(lines)) {
        String* swap = new String(name);
        XTrace::Info("Swap file: {0,s}", FormatArgs(*swap));
        swaps.Add(swap);
    }
}

// Counts a logical volume that serves as swap as fully used. Swap areas that are not in the
// volumes tree, such as plain partitions or files, are passed over. CountVolumeGroups later
// carries the figure to the disks, so this has to come before it.
void LinuxSysStats::CountSwapVolumes(SimpleBTree<LvmVolume*> const& volumes)
{
    List<String> swaps;
    ParseSwaps(swaps);
    for (int i = 0; i < swaps.Count(); ++i) {
        LvmVolume* volume = nullptr;
        if (!volumes.TryGetItem(*swaps[i], volume))
            continue;
        XTrace::Info("Logical volume {0,s} is swap.", FormatArgs(volume->name));
        volume->usedBlocks = volume->sizeBlocks;
    }
}

// Walks the xe listing as a small state machine: a line opens a record, a later one gives its
// utilisation, and the SmConfig line names the disk that the figure is then put on. The figure
// must therefore have been read before the SmConfig line of the same record.
void LinuxSysStats::CheckXenSRs(List<SysBlockDevice>& devices)
{
    std::unique_ptr<ShellCommandBase> command(target->AllocShellCommandBase().Release());
    if (command->Script(StaticString(XeSrListCommand), XeSrListSeconds, readresponse_default) != 0)
        return;
    // Passed to the parser with each line, so that the meaning of a line can depend on whether a
    // record is open.
    bool recordOpen = false;
    uint64_t bytes = 0;
    BTree<String> byId;
    String line;
    while (command->GetNextLine(line)) {
        XeSrLine const parsed = ParseXeSrLine(string_span(line), recordOpen);
        switch (parsed.kind) {
        case XeSrLine::Kind::Ignored:
            break;
        case XeSrLine::Kind::OpensRecord:
            recordOpen = true;
            // Cleared for the new record, so that the previous repository's figure cannot end up
            // on this one's disk.
            bytes = 0;
            // The links are listed at the first record, which spares a host without repositories
            // the find. If the listing came back empty, the next record tries again.
            if (byId.Count() == 0)
                ParseDiskById(byId);
            break;
        case XeSrLine::Kind::Utilisation:
            bytes = parsed.bytes;
            break;
        case XeSrLine::Kind::BadUtilisation:
            XTrace::Error("Unexpected format of xe sr-list: {0,s}", FormatArgs(line));
            break;
        case XeSrLine::Kind::SmConfig:
            // A record whose links are all unknown stays open: its repository's lines may follow.
            for (std::string const& part : parsed.parts) {
                String const* path = byId.GetItem(String(part));
                if (path == nullptr)
                    continue;
                // The first part with a known link decides. The record is closed after it and the
                // remaining parts are not looked at.
                MarkXenRepository(devices, *path, bytes);
                recordOpen = false;
                break;
            }
            break;
        }
    }
}

// Puts the repository's size on the first device whose path matches, and on its single slave if it
// has one. isXenSr makes AddPhysicalVolumeShare leave the figure alone later, so the volume group
// on the same disk is not counted on top.
void LinuxSysStats::MarkXenRepository(List<SysBlockDevice>& devices, IString const& path, uint64_t bytes)
{
    for (int i = 0; i < devices.Count(); ++i) {
        SysBlockDevice& device = *devices[i];
        if (device.devicePath.Compare(path) != 0)
            continue;
        // The repository's own figure replaces whatever was counted for the device.
        for (SysBlockDevice* marked : {&device, device.singleSlave}) {
            // singleSlave is null for a device without exactly such a slave, and the list above
            // holds it unchecked.
            if (marked == nullptr)
                continue;
            marked->hasUsage = true;
            marked->isXenSr = true;
            // Bytes become 512-byte blocks, rounded down: 1048576 bytes are 2048 blocks.
            marked->usedBlocks = bytes / 512;
        }
        XTrace::Info("Block device {0,s} is a Xen SR with {1,u64} bytes", FormatArgs(path, bytes));
        return;
    }
    XTrace::Error("Failed to match Xen diskbyId {0,s} with block device.", FormatArgs(path));
}

// Counts the used blocks of each local file system that df reports. False means that df did not
// run or failed, so the figures cannot be relied on; true also covers an empty listing and file
// systems that match no device. It must run before CountVolumeGroups, which reads the volumes'
// figures and the partitions' mounted flags.
bool LinuxSysStats::CountMountedFileSystems(BTree<LinuxDeviceReference> const& references,
                                            SimpleBTree<LvmVolume*> const& volumes, BTree<String> const& devMapper,
                                            BTree<String> const& multipath)
{
    std::unique_ptr<ShellCommandBase> command(target->AllocShellCommandBase().Release());
    // -l keeps to local file systems, -P keeps each one on a single line however long its name is,
    // and -T adds the type column.
    char const* const argv[] = {"df", "-lPT", nullptr};
    if (command->Run("df", argv) != 0)
        return false;
    std::vector<std::string> lines;
    String line;
    while (command->GetNextLine(line))
        lines.push_back(string_span(line).std_str());
    // A failed df counts nothing: its disks would read as holding no file system.
    if (NoteToolFailure(*target, "df", command->LastOutcome()))
        return false;
    if (lines.empty())
        return true;
    XTrace::Info("{0,s}", FormatArgs(String(lines.front())));
    DfRow row;
    for (size_t at = 1; at < lines.size(); ++at) {
        XTrace::Info("{0,s}", FormatArgs(String(lines[at])));
        if (ParseDfLine(string_span(lines[at]), row) != DfLineKind::FileSystem)
            continue;
        String const fileSystem(row.fileSystem);
        XTrace::Info("Adding file system {0,s}", FormatArgs(fileSystem));
        CountFileSystem(fileSystem, row.usedBlocks, references, volumes, devMapper, multipath);
    }
    return true;
}

// Finds what the file system lies on and adds its blocks there. The volumes tree is asked first,
// since it knows logical volumes by their dm names; other names go through
// FindFileSystemReference. A name that nothing knows is logged and left uncounted.
void LinuxSysStats::CountFileSystem(IString const& fileSystem, uint64_t usedBlocks,
                                    BTree<LinuxDeviceReference> const& references,
                                    SimpleBTree<LvmVolume*> const& volumes, BTree<String> const& devMapper,
                                    BTree<String> const& multipath)
{
    LvmVolume* volume = nullptr;
    if (volumes.TryGetItem(fileSystem, volume)) {
        XTrace::Info("Filesystem {0,s} is on logical volume {1,s}", FormatArgs(fileSystem, volume->name));
        volume->usedBlocks += usedBlocks;
        return;
    }
    // A multipath partition (mpathap1) counts for its device (mpatha). A logical volume may end
    // the same way (vg00-tmp1) and keeps its whole name; a shortened name that leads nowhere
    // (a dm-crypt datap2) is tried again whole.
    string_span shortened;
    // The volume test uses the full name, so a logical volume whose name merely looks like a
    // multipath partition is not shortened.
    bool const shorten = ShortenMultipathPartitionName(string_span(fileSystem), shortened) &&
                         !IsVolumeName(references, fileSystem);
    String const name = shorten ? String(shortened.std_str()) : String(fileSystem);
    LinuxDeviceReference const* reference = FindFileSystemReference(name, references, devMapper, multipath);
    // The second attempt makes sense after shortening alone; otherwise it would repeat the same
    // lookup.
    if (reference == nullptr && shorten) {
        reference = FindFileSystemReference(fileSystem, references, devMapper, multipath);
        if (reference != nullptr) {
            AccountFileSystem(*reference, fileSystem, usedBlocks);
            return;
        }
    }
    if (reference == nullptr) {
        XTrace::Error("Cannot match filesystem to any device references discovered.");
        return;
    }
    AccountFileSystem(*reference, name, usedBlocks);
}

// Resolves a name in three steps: directly, through the device-mapper links, then through the
// multipath map. A dm target without a reference does not end the search, and null is returned
// when the multipath step fails too. On the way it may switch a device to its dm name, so the
// lookup is not free of side effects.
LinuxDeviceReference const* LinuxSysStats::FindFileSystemReference(IString const& name,
                                                                   BTree<LinuxDeviceReference> const& references,
                                                                   BTree<String> const& devMapper,
                                                                   BTree<String> const& multipath)
{
    if (LinuxDeviceReference const* direct = references.GetItem(name))
        return direct;
    if (String const* target = devMapper.GetItem(name)) {
        XTrace::Info("Maps to devMapper {0,s}->{1,s}", FormatArgs(name, *target));
        LinuxDeviceReference const* reference = references.GetItem(*target);
        if (reference == nullptr && string_span(*target).starts_with(MapperDmPrefix)) {
            // The target /dev/mapper/dm-3 is tried again as /dev/dm-3, the name of the kernel's
            // node.
            FixedString const node("/dev/dm-{0,s}",
                                   FormatArgs(String(string_span(*target)
                                                         .substring(string_span(MapperDmPrefix).size())
                                                         .std_str())));
            reference = references.GetItem(node);
            if (reference != nullptr && reference->device != nullptr)
                UseDmName(*reference->device, name, *target);
            if (reference != nullptr)
                return reference;
        } else if (reference != nullptr) {
            // A reference found here leads to a device, a volume or a partition. The last branch
            // reads partition without a test, so a reference with none of the three must not be
            // put into the tree.
            if (reference->device != nullptr)
                UseDmName(*reference->device, name, *target);
            else if (reference->volume != nullptr)
                XTrace::Info("{0,s} maps to lvm {1,s}", FormatArgs(name, reference->volume->name));
            else
                XTrace::Info("{0,s} maps to partition {1,s}", FormatArgs(name, reference->partition->devicePath));
            return reference;
        }
    }
    String const* alias = multipath.GetItem(name);
    if (alias == nullptr)
        return nullptr;
    LinuxDeviceReference const* reference = references.GetItem(*alias);
    // An alias such as /dev/mapper/dm-4 that is not known whole is looked up once more as dm-4.
    if (reference == nullptr && string_span(*alias).starts_with(MapperPrefix))
        reference = references.GetItem(String(string_span(*alias).substring(string_span(MapperPrefix).size()).std_str()));
    if (reference == nullptr)
        return nullptr;
    if (reference->device != nullptr)
        XTrace::Info("{0,s} maps to block device via multipath ref {1,s}", FormatArgs(name, reference->device->name));
    else if (reference->volume != nullptr)
        XTrace::Info("{0,s} maps to lvm via multipath ref {1,s}", FormatArgs(name, reference->volume->name));
    return reference;
}

// Books the blocks on the first of partition, device or volume that the reference has. Partition
// and device figures go to block devices at once; a volume's figure stays on the volume until
// CountVolumeGroups passes it on. name is used for the log.
void LinuxSysStats::AccountFileSystem(LinuxDeviceReference const& reference, IString const& name, uint64_t usedBlocks)
{
    if (LinuxPartition* partition = reference.partition) {
        XTrace::Info("Partition {0,s} has a file system mount.  Will add underlying block device.",
                     FormatArgs(partition->name));
        AddUsed(*partition->device, usedBlocks);
        // Tells AddPartitionShare that this partition's use is already in the device's count.
        partition->mounted = true;
        return;
    }
    if (SysBlockDevice* device = reference.device) {
        // Set before the message below, so that GetDisplayName already follows the new choice of
        // name.
        if (reference.dmNameKey)
            device->useDmName = true;
        XTrace::Info("A file system is mounted on block device {0,s}.", FormatArgs(device->GetDisplayName()));
        AddUsed(*device, usedBlocks);
        // The same blocks also lie on the device underneath, so that one is counted as well: the
        // slave device if there is one, else the slave disk.
        if (device->singleSlave != nullptr)
            AddUsed(*device->singleSlave, usedBlocks);
        else if (device->singleSlaveDisk != nullptr)
            AddUsed(*device->singleSlaveDisk, usedBlocks);
        return;
    }
    if (LvmVolume* volume = reference.volume) {
        XTrace::Info("{0,s} is mounted on lvm {1,s}", FormatArgs(name, volume->name));
        volume->usedBlocks = usedBlocks;
    }
}

// Passes the logical volumes' use on to the disks below them. It comes after the swap, Xen and
// mounted file system steps, because it reads the volumes' usedBlocks, the partitions' mounted
// flags and the devices' isXenSr. With one physical volume there is nothing to divide; other
// groups, including one without physical volumes, go to CountSpreadGroup.
void LinuxSysStats::CountVolumeGroups(BTree<LinuxDeviceReference> const& references)
{
    for (int g = 0; g < _volumeGroups.Count(); ++g) {
        LvmVolumeGroup& group = *_volumeGroups[g];
        if (group.physicalVolumes.Count() == 1)
            CountSinglePhysicalVolumeGroup(group, references);
        else
            CountSpreadGroup(group, references);
    }
}

// Adds one share per logical volume to the one device or partition below the group, so shares of
// 100 and 50 blocks leave 150 there. A volume whose share is 0 is added too, which still marks the
// device as counted.
void LinuxSysStats::CountSinglePhysicalVolumeGroup(LvmVolumeGroup& group,
                                                   BTree<LinuxDeviceReference> const& references)
{
    LvmPhysicalVolume const& physical = *group.physicalVolumes[0];
    // Looked up once for the group, but tested inside the loop: a group without logical volumes
    // ends without the error message.
    LinuxDeviceReference const* reference = references.GetItem(physical.name);
    for (int v = 0; v < group.volumes.Count(); ++v) {
        LvmVolume const& volume = *group.volumes[v];
        uint64_t const blocks =
            SinglePhysicalVolumeShare({volume.usedBlocks, volume.sizeBlocks}, physical.totalBlocks);
        if (reference == nullptr) {
            XTrace::Error("Failed to look up physical device {0,s} associated with logical volume group {1,s}",
                          FormatArgs(physical.name, group.name));
            return;
        }
        if (LinuxPartition* partition = reference->partition) {
            AddPartitionShare(*partition, blocks, [&] {
                XTrace::Info("Logical volume {0,s} is on partition {1,s}.", FormatArgs(volume.name, partition->name));
            });
        } else if (SysBlockDevice* device = reference->device) {
            AddPhysicalVolumeShare(*reference, *device, blocks, [&] {
                XTrace::Info("Logical volume {0,s} is on block device {1,s}",
                             FormatArgs(volume.name, device->GetDisplayName()));
            });
        }
    }
}

// For several physical volumes vgdisplay's totals do not say which one holds a given logical
// volume, so SpreadGroupUsage works out a share for each from the used and size figures of the
// volumes and the total and free figures of the physical volumes.
void LinuxSysStats::CountSpreadGroup(LvmVolumeGroup& group, BTree<LinuxDeviceReference> const& references)
{
    std::vector<LogicalVolumeBlocks> volumes;
    for (int v = 0; v < group.volumes.Count(); ++v)
        volumes.push_back({group.volumes[v]->usedBlocks, group.volumes[v]->sizeBlocks});
    std::vector<PhysicalVolumeBlocks> physicalVolumes;
    for (int p = 0; p < group.physicalVolumes.Count(); ++p)
        physicalVolumes.push_back({group.physicalVolumes[p]->totalBlocks, group.physicalVolumes[p]->freeBlocks});
    std::vector<uint64_t> const shares = SpreadGroupUsage(volumes, physicalVolumes);
    for (int p = 0; p < group.physicalVolumes.Count(); ++p) {
        LvmPhysicalVolume const& physical = *group.physicalVolumes[p];
        // The shares are matched by position, so physicalVolumes has to be filled in the order of
        // the group's own list, with no entry left out.
        uint64_t const blocks = shares[static_cast<size_t>(p)];
        LinuxDeviceReference const* reference = references.GetItem(physical.name);
        if (reference == nullptr) {
            XTrace::Error("Failed to look up physical device {0,s} associated with logical volume group {1,s}",
                          FormatArgs(physical.name, group.name));
            // The other physical volumes may still be known, so one failed lookup skips its own
            // share alone.
            continue;
        }
        if (LinuxPartition* partition = reference->partition) {
            AddPartitionShare(*partition, blocks, [&] {
                XTrace::Info("Partition {0,s} is part of used logical volume group.", FormatArgs(partition->name));
            });
        } else if (SysBlockDevice* device = reference->device) {
            AddPhysicalVolumeShare(*reference, *device, blocks, [&] {
                XTrace::Info("Block device {0,s} is part of an unmounted LVM.", FormatArgs(device->GetDisplayName()));
            });
        }
    }
}

// Adds a share to the disk that holds the partition. Both counting methods pass their own message
// as a callback, so it is written when the share is really counted. The callback captures its
// locals by reference and must be called before this returns, not stored.
void LinuxSysStats::AddPartitionShare(LinuxPartition& partition, uint64_t blocks, std::function<void()> const& log)
{
    // A file system mounted on the partition itself was counted already.
    if (partition.mounted)
        return;
    log();
    AddUsed(*partition.device, blocks);
    partition.device->inLvm = true;
}

// Counterpart of AddPartitionShare for a physical volume that lies on a whole device. The name
// choice and the inLvm mark are set for Xen devices too; the blocks are not.
void LinuxSysStats::AddPhysicalVolumeShare(LinuxDeviceReference const& reference, SysBlockDevice& device,
                                           uint64_t blocks, std::function<void()> const& log)
{
    // This comes before log(), whose message shows the display name.
    if (reference.dmNameKey)
        device.useDmName = true;
    device.inLvm = true;
    // A Xen repository's figure already says how much of it is used.
    if (device.isXenSr)
        return;
    log();
    AddUsed(device, blocks);
    // The slave holds the same blocks and gets the same share: 100 blocks on the device are 100 on
    // the slave.
    if (device.singleSlave != nullptr)
        AddUsed(*device.singleSlave, blocks);
}

} // namespace Qorva
