// Used space of Linux disks: the swap, Xen repository, mount and volume-group steps over a
// recorded host whose volume groups come from its vgdisplay listing, each step called alone
// over name trees filed as the discovery files them; and the mount step over this machine's
// own df and /sys/block.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Collecting/Unix/Linux/SysBlockDevice.h"
#include "Core/Containers/BTree.h"
#include "Core/Containers/SimpleBTree.h"
#include "Core/OS/Linux/ShellDirectoryBase.h"
#include "LinuxUsageTesting.h"

namespace Qorva::Test {
namespace {

std::string const Swaps = "cat /proc/swaps | awk '{ print $1 }'";
std::string const XeSrList = "xe sr-list params=all";
std::string const ById = "find /dev/disk/by-id -type l -ls";
std::string const DfHeader = "Filesystem     Type     1024-blocks    Used Available Capacity Mounted on";

std::string Df(std::string const& fileSystem, std::string const& type, uint64_t usedKB)
{
    return fileSystem + " " + type + " 9999999 " + std::to_string(usedKB) + " 1000 10% /m";
}

// A vgdisplay volume section: its name, size in MiB and dm minor (-1: none).
std::vector<std::string> Volume(std::string const& name, int mebibytes, int minor = -1)
{
    std::vector<std::string> lines = {"  --- Logical volume ---", "  LV Name                " + name,
                                      "  LV Size                " + std::to_string(mebibytes) + ".00 MiB"};
    if (minor >= 0)
        lines.push_back("  Block device           253:" + std::to_string(minor));
    return lines;
}

// A group with 4 MiB extents (8,192 blocks) and its physical volumes (name, total, free).
std::vector<std::string> Group(std::string const& name, std::vector<std::vector<std::string>> const& volumes,
                               std::vector<std::tuple<std::string, int, int>> const& physical)
{
    std::vector<std::string> lines = {"  --- Volume group ---", "  VG Name               " + name,
                                      "  PE Size               4.00 MiB"};
    for (auto const& volume : volumes)
        lines.insert(lines.end(), volume.begin(), volume.end());
    lines.push_back("  --- Physical volumes ---");
    for (auto const& [pv, total, free] : physical) {
        lines.push_back("  PV Name               " + pv);
        lines.push_back("  Total PE / Free PE    " + std::to_string(total) + " / " + std::to_string(free));
    }
    return lines;
}

constexpr uint64_t MiB = 2048; // blocks

// The discovery's local name trees, filed as the discovery files them.
class UsageTrees
{
public:
    explicit UsageTrees(LinuxSysStats& back) : _back(back) {}

    // A device under its name, its /dev path, and "/dev/mapper/" + its dm name; its partitions
    // under their name, "/dev/" + name and their device path. The records need no sysfs here.
    SysBlockDevice& Device(std::string const& name, std::string const& dmName = "",
                           std::vector<std::string> const& partitions = {})
    {
        auto* device = new SysBlockDevice(NeverNull<LinuxSysStats>(&_back), String(name));
        device->valid = true;
        File(name, device);
        File(Text(device->devicePath), device);
        if (!dmName.empty()) {
            device->dmName.Copy(String(dmName));
            File("/dev/mapper/" + dmName, device)->dmNameKey = true;
        }
        for (std::string const& partitionName : partitions) {
            auto* partition = new LinuxPartition(NeverNull<LinuxSysStats>(&_back), String(partitionName),
                                                 NeverNull<SysBlockDevice>(device), String("/dev/" + partitionName));
            device->partitions.Add(partition);
            for (std::string const& key : {partitionName, "/dev/" + partitionName})
                references.Add(String(key), NeverNullTransfer<LinuxDeviceReference>(new LinuxDeviceReference{partition}));
        }
        devices.Add(device);
        return *device;
    }
    SysBlockDevice& operator[](std::string const& name) { return *FindSysBlockDevice(devices, String(name)); }
    LvmVolume& Volume(std::string const& dmNode)
    {
        LvmVolume* volume = nullptr;
        EXPECT_TRUE(volumes.TryGetItem(String(dmNode), volume)) << dmNode;
        return *volume;
    }

    List<SysBlockDevice> devices;
    BTree<LinuxDeviceReference> references;
    SimpleBTree<LvmVolume*> volumes;
    BTree<String> devMapper;
    BTree<String> multipath;

private:
    LinuxDeviceReference* File(std::string const& key, SysBlockDevice* device)
    {
        auto* reference = new LinuxDeviceReference{nullptr, device};
        references.Add(String(key), NeverNullTransfer<LinuxDeviceReference>(reference));
        return reference;
    }

    LinuxSysStats& _back;
};

class LinuxUsageStepsTest : public LinuxUsageTest
{
protected:
    LinuxDiskHost& UsageHost(std::vector<std::string> const& vgdisplay, std::vector<std::string> const& df,
                             std::vector<std::string> const& swaps = {})
    {
        RecordedHostFolder folder(root.Path());
        folder.Host("db1").Command("vgdisplay -v", vgdisplay).Command(Swaps, swaps);
        folder.Command("df -lPT", df);
        return SettledHost(root.Path());
    }
};

TEST_F(LinuxUsageStepsTest, MountAndVolumeGroupStepsFollowEveryNameToItsDevice)
{
    std::vector<std::string> vgdisplay = Group("vg00",
                                               {Volume("root", 1024, 0), Volume("tm", 512, 1), Volume("tmp1", 512, 2),
                                                Volume("swap", 256, 3), Volume("/dev/vg00/idle", 128, 4)},
                                               {{"/dev/sda2", 1000, 100}});
    LinuxDiskHost& host = UsageHost(
        vgdisplay,
        {DfHeader, Df("devtmpfs", "devtmpfs", 7), Df("/dev/sda1", "ext4", 100), Df("/dev/mapper/vg00-root", "ext4", 1000),
         Df("/dev/mapper/vg00-tm", "xfs", 50), Df("/dev/mapper/vg00-tmp1", "xfs", 70),
         Df("/dev/mapper/mpathap1", "ext4", 300), Df("/dev/mapper/mpathap5", "ext4", 1),
         Df("/dev/mapper/datap2", "ext4", 400), Df("/dev/mapper/backup", "ext4", 500),
         Df("/dev/mapper/mpathb", "ext4", 600), Df("/dev/sdz1", "ext4", 1), "/dev/sde1 ext4 100",
         "tmpfs tmpfs 100 5 95 5% /run"},
        {"Filename", "/dev/dm-3", "/dev/sda5"});
    LinuxSysStats& back = host.Back();
    UsageTrees trees(back);
    back.ParseLvm(trees.references, trees.volumes);
    trees.Device("sda", "", {"sda1", "sda2", "sda5"});
    SysBlockDevice& mpatha = trees.Device("dm-5", "mpatha");
    SysBlockDevice& sdb = trees.Device("sdb");
    sdb.isSlave = true;
    mpatha.paths.Add(&sdb);
    SysBlockDevice& crypt = trees.Device("dm-6", "datap2");
    SysBlockDevice& sdd = trees.Device("sdd");
    crypt.singleSlave = &sdd;
    trees.Device("dm-7");
    trees.devMapper.Add(String("/dev/mapper/backup"), NeverNullTransfer<String>(new String("/dev/mapper/dm-7")));
    trees.Device("dm-8");
    trees.multipath.Add(String("/dev/mapper/mpathb"), NeverNullTransfer<String>(new String("/dev/mapper/dm-8")));

    back.CountSwapVolumes(trees.volumes);
    ASSERT_TRUE(back.CountMountedFileSystems(trees.references, trees.volumes, trees.devMapper, trees.multipath));
    back.CountVolumeGroups(trees.references);

    // Volumes ending like a multipath partition keep their own usage (tmp1 is not tm).
    EXPECT_EQ(trees.Volume("dm-1").usedBlocks, 100u);
    EXPECT_EQ(trees.Volume("dm-2").usedBlocks, 140u);
    EXPECT_EQ(trees.Volume("dm-0").usedBlocks, 2000u);
    EXPECT_EQ(trees.Volume("dm-3").usedBlocks, 256 * MiB);
    EXPECT_EQ(LogCount("Logical volume swap is swap."), 1);
    // /boot, then each volume's count on the group's one physical volume; the idle volume
    // (neither mounted nor swap) counts as full.
    EXPECT_EQ(trees["sda"].usedBlocks, 200 + 2000 + 100 + 140 + 256 * MiB + 128 * MiB);
    EXPECT_TRUE(trees["sda"].hasUsage);
    EXPECT_TRUE(trees["sda"].inLvm);
    EXPECT_EQ(LogCount("Logical volume /dev/vg00/idle is on partition sda2."), 1);

    // mpathap1 is mpatha's partition; mpathap5 is no such name.
    EXPECT_EQ(mpatha.usedBlocks, 600u);
    EXPECT_TRUE(mpatha.useDmName);
    EXPECT_EQ(sdb.usedBlocks, 0u);
    // The dm-crypt datap2 is no partition: tried whole, it reaches its device and the disk under it.
    EXPECT_EQ(crypt.usedBlocks, 800u);
    EXPECT_EQ(sdd.usedBlocks, 800u);
    EXPECT_TRUE(sdd.hasUsage);
    // Through the device-mapper map: the device is shown by the map's name for it.
    EXPECT_EQ(trees["dm-7"].usedBlocks, 1000u);
    EXPECT_EQ(Text(trees["dm-7"].dmName), "dm-7");
    EXPECT_TRUE(trees["dm-7"].useDmName);
    EXPECT_EQ(LogCount("Maps to devMapper /dev/mapper/backup->/dev/mapper/dm-7"), 1);
    // Through the multipath map, the alias target found without its /dev/mapper/ prefix.
    EXPECT_EQ(trees["dm-8"].usedBlocks, 1200u);
    EXPECT_EQ(LogCount("/dev/mapper/mpathb maps to block device via multipath ref dm-8"), 1);

    // mpathap5, /dev/sdz1: nothing; devtmpfs, tmpfs and the short line are skipped unlogged.
    EXPECT_EQ(LogCount("[ERROR] Cannot match filesystem to any device references discovered."), 2);
    EXPECT_EQ(LogCount("Adding file system"), 10);
    EXPECT_EQ(LogCount("Adding file system devtmpfs"), 0);
    EXPECT_EQ(LogCount(DfHeader), 1);
}

TEST_F(LinuxUsageStepsTest, VolumeGroupsSpreadTheirVolumesOverThePhysicalVolumes)
{
    // 1 and 3 extents allocated (8,192 and 24,576 blocks) in both groups: volumes of 2.5
    // extents fill the first and put the rest on the second; half an extent fills part of the
    // first, and the second, given nothing, counts its whole allocation.
    std::vector<std::string> vgdisplay =
        Group("vg01", {Volume("a", 8), Volume("b", 2)}, {{"/dev/sdf", 3, 2}, {"/dev/sdg", 5, 2}});
    for (auto const& group :
         {Group("vg02", {Volume("c", 2)}, {{"/dev/sdh", 3, 2}, {"/dev/sdi", 5, 2}}),
          Group("vg03", {Volume("d", 2), Volume("e", 2)}, {{"/dev/sdx", 10, 0}}),
          Group("vg04", {Volume("f", 2)}, {{"/dev/sdj", 10, 0}}),
          Group("vg05", {Volume("g", 8)}, {{"/dev/sdq", 1, 0}, {"/dev/sdk1", 3, 2}, {"/dev/sdm", 5, 2}}),
          Group("vg06", {Volume("h", 16)}, {{"/dev/sdn", 2, 0}})})
        vgdisplay.insert(vgdisplay.end(), group.begin(), group.end());
    LinuxDiskHost& host = UsageHost(vgdisplay, {DfHeader});
    LinuxSysStats& back = host.Back();
    UsageTrees trees(back);
    back.ParseLvm(trees.references, trees.volumes);
    for (char const* name : {"sdf", "sdg", "sdh", "sdi", "sdj", "sdm", "sdn"})
        trees.Device(name);
    trees.Device("sdk", "", {"sdk1"});
    SysBlockDevice& xen = trees["sdj"];
    xen.isXenSr = true;
    xen.hasUsage = true;
    xen.usedBlocks = 777;

    ASSERT_TRUE(back.CountMountedFileSystems(trees.references, trees.volumes, trees.devMapper, trees.multipath));
    back.CountVolumeGroups(trees.references);

    std::map<std::string, uint64_t> used;
    for (int i = 0; i < trees.devices.Count(); ++i)
        used[Text(trees.devices[i]->name)] = trees.devices[i]->usedBlocks;
    std::map<std::string, uint64_t> const expected = {
        {"sdf", 4 * MiB}, {"sdg", 6 * MiB},  {"sdh", 2 * MiB}, {"sdi", 12 * MiB},
        // The repository keeps its figure; the lost physical volume's share is lost with it,
        // the next one goes on. A volume larger than its one physical volume counts that total.
        {"sdj", 777},     {"sdk", 4 * MiB},  {"sdm", 12 * MiB}, {"sdn", 8 * MiB},
    };
    EXPECT_EQ(used, expected);
    EXPECT_TRUE(xen.inLvm);
    EXPECT_TRUE(trees["sdk"].inLvm);
    // In a group of one physical volume a lost one ends the group at its first volume.
    EXPECT_EQ(LogCount("Failed to look up physical device /dev/sdx associated with logical volume group vg03"), 1);
    EXPECT_EQ(LogCount("Failed to look up physical device /dev/sdq associated with logical volume group vg05"), 1);
    EXPECT_EQ(LogCount("Partition sdk1 is part of used logical volume group."), 1);
    EXPECT_EQ(LogCount("Block device sdg is part of an unmounted LVM."), 1);
}

TEST_F(LinuxUsageStepsTest, XenRepositoriesReplaceTheirDevicesCount)
{
    RecordedHostFolder folder(root.Path());
    folder.Host("db1")
        .Command(ById, {"  1 0 lrwxrwxrwx 1 root root 9 Jan 1 00:00 /dev/disk/by-id/scsi-3600a -> ../../sdb",
                        "  2 0 lrwxrwxrwx 1 root root 9 Jan 1 00:00 /dev/disk/by-id/scsi-3600c -> ../../sdc",
                        "  3 0 lrwxrwxrwx 1 root root 9 Jan 1 00:00 /dev/disk/by-id/scsi-3600z -> ../../sdz"})
        .Command(XeSrList,
                 {"name-label ( RW): outside any record", "uuid ( RO)                : 1111",
                  "    physical-utilisation ( RO): 1048576",
                  // The first record names no known link: it stays open, and the second
                  // record's lines are read as its own.
                  "    sm-config (MRO): devserial: scsi-unknown", "uuid ( RO)                : 2222",
                  "    physical-utilisation ( RO): 5120000", "    sm-config (MRO): devserial: scsi-3600a",
                  "uuid ( RO)                : 3333", "    physical-utilisation ( RO): x",
                  "    sm-config (MRO): a: scsi-3600c", "uuid ( RO)                : 4444",
                  "    sm-config (MRO): scsi-3600z"});
    LinuxDiskHost& host = SettledHost(root.Path());
    UsageTrees trees(host.Back());
    SysBlockDevice& sdb = trees.Device("sdb");
    sdb.usedBlocks = 5;
    SysBlockDevice& sdc = trees.Device("sdc");
    host.ClearAccessLog();
    host.Back().CheckXenSRs(trees.devices);

    EXPECT_EQ(sdb.usedBlocks, 10000u);
    EXPECT_TRUE(sdb.isXenSr);
    EXPECT_TRUE(sdb.hasUsage);
    EXPECT_EQ(sdc.usedBlocks, 0u);
    EXPECT_TRUE(sdc.isXenSr);
    EXPECT_EQ(LogCount("Block device /dev/sdb is a Xen SR with 5120000 bytes"), 1);
    EXPECT_EQ(LogCount("[ERROR] Unexpected format of xe sr-list:     physical-utilisation ( RO): x"), 1);
    EXPECT_EQ(LogCount("[ERROR] Failed to match Xen diskbyId /dev/sdz with block device."), 1);
    // The by-id links are listed once.
    EXPECT_EQ(host.CommandLog(), (std::vector<std::string>{"script: " + XeSrList, "script: " + ById}));
}

TEST_F(LinuxUsageStepsTest, CommandsThatCannotRunEndTheirStep)
{
    RecordedHostFolder folder(root.Path());
    folder.Host("db1").CannotRun(Swaps).CannotRun(XeSrList).CannotRun("df -lPT");
    LinuxDiskHost& host = SettledHost(root.Path());
    UsageTrees trees(host.Back());
    host.Back().CountSwapVolumes(trees.volumes);
    host.Back().CheckXenSRs(trees.devices);
    EXPECT_FALSE(
        host.Back().CountMountedFileSystems(trees.references, trees.volumes, trees.devMapper, trees.multipath));
    EXPECT_EQ(LogCount("Swap file"), 0);
    EXPECT_EQ(LogCount("Parsing swaps."), 1);
    EXPECT_EQ(host.CommandLog(), (std::vector<std::string>{"script: " + Swaps, "script: " + XeSrList, "run: df -lPT"}));

    // A df that starts and prints nothing ends the step as done.
    RecordedHostFolder empty(root.Path() + "/e");
    empty.Host("db2").Command("df -lPT", {});
    LinuxDiskHost& quiet = SettledHost(empty.Path());
    EXPECT_TRUE(quiet.Back().CountMountedFileSystems(trees.references, trees.volumes, trees.devMapper, trees.multipath));
}

// This machine: every usable /sys/block entry filed as the discovery files it, then its df.
TEST_F(LinuxUsageStepsTest, ThisMachinesFileSystemsCountOnTheirDevices)
{
    LinuxDiskHost& host = SettledHost("");
    UsageTrees trees(host.Back());
    std::unique_ptr<ShellDirectoryBase> directory(host.AllocShellDirectoryBase().Release());
    ASSERT_EQ(directory->Open(String("/sys/block")), 0);
    String entry;
    while (directory->GetNextEntry(entry)) {
        std::string const name = Text(entry);
        if (name.empty() || name == "." || name == "..")
            continue;
        SysBlockDevice probe(NeverNull<LinuxSysStats>(&host.Back()), entry);
        if (!probe.valid)
            continue;
        std::vector<std::string> partitions;
        for (int i = 0; i < probe.partitions.Count(); ++i)
            partitions.push_back(Text(probe.partitions[i]->name));
        trees.Device(name, Text(probe.dmName), partitions);
    }
    ASSERT_GT(trees.devices.Count(), 0);
    ASSERT_TRUE(host.Back().CountMountedFileSystems(trees.references, trees.volumes, trees.devMapper, trees.multipath));

    // The test's own df: what each device should hold.
    std::map<std::string, uint64_t> expected;
    FILE* df = popen("df -lPT", "r");
    ASSERT_NE(df, nullptr);
    char buffer[4096];
    bool header = true;
    while (fgets(buffer, sizeof buffer, df) != nullptr) {
        if (header) {
            header = false;
            continue;
        }
        std::istringstream columns(buffer);
        std::string fileSystem, type;
        uint64_t size = 0, usedKB = 0;
        if (!(columns >> fileSystem >> type >> size >> usedKB) || type.find("tmpfs") != std::string::npos)
            continue;
        LinuxDeviceReference* reference = trees.references.GetItem(String(fileSystem));
        if (reference == nullptr)
            continue;
        SysBlockDevice* device = reference->partition != nullptr ? reference->partition->device : reference->device;
        expected[Text(device->name)] += usedKB * 2;
    }
    pclose(df);
    ASSERT_FALSE(expected.empty()) << "no local file system on a block device of this machine";
    for (int i = 0; i < trees.devices.Count(); ++i) {
        SysBlockDevice const& device = *trees.devices[i];
        std::string const name = Text(device.name);
        auto found = expected.find(name);
        if (found == expected.end()) {
            EXPECT_EQ(device.usedBlocks, 0u) << name;
            EXPECT_FALSE(device.hasUsage) << name;
            continue;
        }
        EXPECT_TRUE(device.hasUsage) << name;
        EXPECT_NEAR(static_cast<double>(device.usedBlocks), static_cast<double>(found->second),
                    static_cast<double>(found->second) * 0.005)
            << name;
    }
}

} // namespace
} // namespace Qorva::Test
