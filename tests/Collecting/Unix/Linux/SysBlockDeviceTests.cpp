// The block-device records of the Linux discovery: names dropped without any access, the "@"
// and "!" rules, dm texts, slaves, partitions, unreadable files; the serial group's copy; and
// the sizes of this machine's own /sys/block.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "Collecting/Unix/Linux/SysBlockDevice.h"
#include "LinuxDiskTesting.h"

namespace Qorva::Test {
namespace {

// Fixture for the block-device records: a test lays out the host's /sys/block with Entry, builds a
// record with Make, then reads the record's fields and the host's logs. Constructing the record is
// what reads the files, so the entries have to be laid out before Make is called.
class SysBlockDeviceTest : public LinuxDiskTest
{
protected:
    // A disk entry with its stat and size files.
    static void Entry(RecordedHostFolder& folder, std::string const& name, std::string const& size = "2048")
    {
        folder.File("/sys/block/" + name + "/stat", "0 0 0 0 0 0 0 0 0 0 0\n");
        // The size text goes in as given, so a case can pass trailing words or no number at all;
        // without one, the entry shows 2048.
        folder.File("/sys/block/" + name + "/size", size + "\n");
    }

    // Builds a fresh record on each call through the host's back-end; the caller owns it.
    std::unique_ptr<SysBlockDevice> Make(LinuxDiskHost& host, std::string const& entry)
    {
        return std::make_unique<SysBlockDevice>(NeverNull<LinuxSysStats>(&host.Back()), String(entry));
    }

    // Looks for the name as a substring of the access log's lines, so a longer name that contains
    // it counts as touched too. Pick names that no other expected path contains.
    static bool Touched(LinuxDiskHost& host, std::string const& name)
    {
        for (std::string const& line : host.AccessLog())
            if (line.find(name) != std::string::npos)
                return true;
        return false;
    }
};

// Runs one recorded host through a table of entries, then checks what the table leaves out: dm
// texts, slaves and log lines.
TEST_F(SysBlockDeviceTest, EntriesBecomeRecordsByTheirFiles)
{
    RecordedHostFolder folder(root.Path());
    folder.Host("db1");
    Entry(folder, "sda");
    folder.File("/sys/block/sda/sda1/size", "1024\n").File("/dev/sda", "").File("/dev/sda1", "");
    folder.Directory("/sys/block/sda/sda2"); // no /dev node: ignored
    Entry(folder, "sdb", "4096 extra");
    Entry(folder, "dm-0");
    folder.File("/sys/block/dm-0/dm/name", "mpatha\n").File("/sys/block/dm-0/dm/uuid", "mpath-3600a0b8\n");
    folder.Directory("/sys/block/dm-0/slaves/sda").Directory("/sys/block/dm-0/slaves/sdb");
    Entry(folder, "cciss!c0d0");
    folder.File("/sys/block/cciss!c0d0/cciss!c0d0p1/size", "512\n").File("/dev/cciss/c0d0p1", "");
    folder.Directory("/sys/block/cciss!c0d0/cciss!c0d0p2"); // neither node: ignored, no size read
    // A near miss: this node's path only begins with that of c0d0p2, so the partition must still
    // be left out.
    folder.File("/dev/cciss/c0d0p2x", "");
    Entry(folder, "sdc");
    folder.Unreadable("/sys/block/sdc/size");
    folder.File("/sys/block/sde/size", "10\n"); // no stat file
    Entry(folder, "sdf", "none");
    // These names contain fd, sr or td after a disk prefix and must stay valid, whereas fd0, sr0
    // and md0td in the next test are dropped.
    for (char const* name : {"sdfd", "sdsr", "sdtd", "vdfd", "xvdfd"})
        Entry(folder, name);
    LinuxDiskHost& host = Host(root.Path());

    struct Case
    {
        char const* entry;
        bool valid;
        char const* name;
        char const* devicePath;
        uint64_t size;
        std::vector<std::string> partitions;
    };
    // The name expected is the one left after a trailing "@" is taken off, even when no such disk
    // exists (sdg@ gives sdg, invalid). Of "4096 extra" the leading 4096 counts; "none" gives size
    // 0 but leaves sdf valid, while an unreadable size file makes sdc invalid.
    std::vector<Case> const cases = {
        {"sda", true, "sda", "/dev/sda", 2048, {"sda1 /dev/sda1 1024"}},
        {"sdb@", true, "sdb", "/dev/sdb", 4096, {}},
        {"dm-0", true, "dm-0", "/dev/dm-0", 2048, {}},
        {"cciss!c0d0", true, "cciss!c0d0", "/dev/cciss!c0d0", 2048, {"cciss!c0d0p1 /dev/cciss/c0d0p1 512"}},
        {"sdc", false, "sdc", "/dev/sdc", 0, {}},
        {"sde", false, "sde", "/dev/sde", 0, {}},
        {"sdf", true, "sdf", "/dev/sdf", 0, {}},
        {"sdg@", false, "sdg", "/dev/sdg", 0, {}},
        {"sdfd", true, "sdfd", "/dev/sdfd", 2048, {}},
        {"sdsr", true, "sdsr", "/dev/sdsr", 2048, {}},
        {"sdtd", true, "sdtd", "/dev/sdtd", 2048, {}},
        {"vdfd", true, "vdfd", "/dev/vdfd", 2048, {}},
        {"xvdfd", true, "xvdfd", "/dev/xvdfd", 2048, {}},
    };
    for (Case const& c : cases) {
        std::unique_ptr<SysBlockDevice> device = Make(host, c.entry);
        EXPECT_EQ(device->valid, c.valid) << c.entry;
        EXPECT_EQ(Text(device->name), c.name) << c.entry;
        EXPECT_EQ(Text(device->devicePath), c.devicePath) << c.entry;
        // The path is built from the expected name, so for sdb@ it must be /sys/block/sdb/stat,
        // without the "@".
        EXPECT_EQ(Text(device->statPath), "/sys/block/" + std::string(c.name) + "/stat") << c.entry;
        EXPECT_EQ(device->sizeBlocks, c.size) << c.entry;
        std::vector<std::string> partitions;
        for (int i = 0; i < device->partitions.Count(); ++i) {
            LinuxPartition const& p = *device->partitions[i];
            // Flattened to one text per partition, so a single comparison covers count, order and
            // fields. For cciss!c0d0p1 the name keeps its "!" and only the device path gets the
            // "/".
            partitions.push_back(Text(p.name) + " " + Text(p.devicePath) + " " + std::to_string(p.sizeBlocks));
            EXPECT_EQ(Text(p.statPath), Text(device->sysfsPath) + "/" + Text(p.name) + "/stat");
        }
        EXPECT_EQ(partitions, c.partitions) << c.entry;
    }

    std::unique_ptr<SysBlockDevice> dm = Make(host, "dm-0");
    EXPECT_EQ(Text(dm->dmName), "mpatha");
    EXPECT_EQ(Text(dm->dmUuid), "mpath-3600a0b8");
    std::vector<std::string> slaves;
    for (int i = 0; i < dm->slaves.Count(); ++i)
        slaves.push_back(Text(*dm->slaves[i]));
    EXPECT_EQ(slaves, (std::vector<std::string>{"sda", "sdb"}));
    EXPECT_EQ(Make(host, "sda")->slaves.Count(), 0);
    // Without a dm folder the name is null, not an empty text.
    EXPECT_TRUE(Make(host, "sda")->dmName.IsNull());

    // Only the presence of each line is checked, not its order. The sdb@ lines show the fallback:
    // the stat path is tried with the "@", found missing, then tried without it.
    std::vector<std::string> const log = Log();
    for (char const* line :
         {"[INFO ] Checking access for path /sys/block/sdb@/stat ...", "[INFO ] No stat file.",
          "[INFO ] Checking access for path /sys/block/sdb/stat ...", "[INFO ] /sys/block/sdc/size was not found.",
          "[INFO ] Device maps to name mpatha.", "[INFO ] Device UUID mpath-3600a0b8.", "[INFO ] Slave device: sdb",
          "[INFO ] Adding partition sda1", "[INFO ] Adding partition cciss!c0d0p1 using '!' => '/' replacement"})
        EXPECT_NE(std::find(log.begin(), log.end(), line), log.end()) << line;
}

TEST_F(SysBlockDeviceTest, DroppedNamesCostNoAccess)
{
    RecordedHostFolder folder(root.Path());
    folder.Host("db1");
    // Each of these gets readable stat and size files, so an invalid record can only come from its
    // name.
    for (char const* name : {"ram0", "loop1", "sr0", "fd0", "zram0", "mtdblock0", "nram1", "md0td"})
        Entry(folder, name);
    LinuxDiskHost& host = Host(root.Path());
    for (char const* name : {"ram0", "loop1", "sr0", "fd0", "zram0", "mtdblock0", "nram1", "md0td"}) {
        std::unique_ptr<SysBlockDevice> device = Make(host, name);
        EXPECT_FALSE(device->valid) << name;
        EXPECT_FALSE(Touched(host, name)) << name;
    }
}

TEST_F(SysBlockDeviceTest, TheSerialGroupCopyIsNamedByTheSerialAndCarriesNoDmTextsOrLists)
{
    RecordedHostFolder folder(root.Path());
    folder.Host("db1");
    Entry(folder, "dm-0", "8192");
    folder.File("/sys/block/dm-0/dm/name", "mpatha\n").File("/sys/block/dm-0/dm/uuid", "mpath-1\n");
    folder.Directory("/sys/block/dm-0/slaves/sda");
    Entry(folder, "sda");
    LinuxDiskHost& host = Host(root.Path());
    std::unique_ptr<SysBlockDevice> first = Make(host, "dm-0");
    std::unique_ptr<SysBlockDevice> other = Make(host, "sda");
    // Set by hand to values that differ from a new record's, so the checks can tell what the copy
    // carries over from what it resets.
    first->serialNumber = String("SER123");
    first->usedBlocks = 100;
    first->useDmName = true;
    first->inLvm = true;
    first->paths.Add(other.get());
    first->singleSlave = other.get();
    EXPECT_EQ(Text(first->GetDisplayName()), "mpatha");

    // The copy constructor is no plain copy: the serial becomes the name, while the paths still
    // point at dm-0.
    SysBlockDevice copy(*first);
    EXPECT_EQ(Text(copy.name), "SER123");
    EXPECT_EQ(Text(copy.statPath), "/sys/block/dm-0/stat");
    EXPECT_EQ(Text(copy.devicePath), "/dev/dm-0");
    EXPECT_EQ(copy.sizeBlocks, 8192u);
    EXPECT_EQ(copy.usedBlocks, 100u);
    // useDmName is carried over although the dm name is not, which is why the display name has to
    // fall back to the name.
    EXPECT_TRUE(copy.useDmName && copy.inLvm && copy.valid);
    EXPECT_TRUE(copy.dmName.IsNull());
    EXPECT_TRUE(copy.dmUuid.IsNull());
    // Counts cannot be negative, so a sum of 0 means that all three lists are empty.
    EXPECT_EQ(copy.slaves.Count() + copy.partitions.Count() + copy.paths.Count(), 0);
    EXPECT_EQ(copy.singleSlave, nullptr);
    // Shown by its name, since it has no dm name.
    EXPECT_EQ(Text(copy.GetDisplayName()), "SER123");

    List<SysBlockDevice> devices;
    EXPECT_EQ(FindSysBlockDevice(devices, String("sda")), nullptr);
    // After release() both unique_ptrs are null; from here on the records are reached through the
    // list.
    devices.Add(first.release());
    devices.Add(other.release());
    EXPECT_EQ(FindSysBlockDevice(devices, String("sda")), devices[1]);
    // The whole name has to match: "sd" is only the beginning of "sda".
    EXPECT_EQ(FindSysBlockDevice(devices, String("sd")), nullptr);
}

// Compares the records with the real /sys/block, so the entries checked depend on the machine that
// runs the test.
TEST_F(SysBlockDeviceTest, ThisMachinesEntriesGetTheSizeSysShowsAndLoopAndZramAreNeverTouched)
{
    LinuxDiskHost& host = Host("");
    int checked = 0;
    for (auto const& entry : std::filesystem::directory_iterator("/sys/block")) {
        std::string const name = entry.path().filename().string();
        std::unique_ptr<SysBlockDevice> device = Make(host, name);
        // rfind from position 0 is a prefix test, so loop0 and loop12 both match, while zram0 has
        // to match exactly.
        if (name.rfind("loop", 0) == 0 || name == "zram0") {
            EXPECT_FALSE(device->valid) << name;
            EXPECT_FALSE(Touched(host, name)) << name;
            continue;
        }
        uint64_t size = 0;
        // Read directly from sysfs, past the back-end, to have an independent figure to compare
        // with.
        std::ifstream(entry.path() / "size") >> size;
        EXPECT_TRUE(device->valid) << name;
        EXPECT_EQ(device->sizeBlocks, size) << name;
        ++checked;
    }
    // Without this the test would pass having compared nothing, for example where only loop
    // devices exist.
    EXPECT_GT(checked, 0) << "this machine shows no disk in /sys/block";
}

} // namespace
} // namespace Qorva::Test
