// The df capacity filler: which mounted file systems are partitions of a disk, and the capacity
// they add up to, read from a stand-in df first in PATH.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Collecting/Unix/Linux/DfCapacity.h"
#include "Support/Subprocess.h"
#include "TargetFramework/Targets/Unix/UnixHostTesting.h"

namespace Qorva::Test {
namespace {

// Covers two parts of sizing a disk from df: the rule that says whether a file system name is a
// partition of a device, and the filler that runs df and adds up the rows the rule accepts. The
// rule is tried on plain strings. The filler tests first discover a recorded host, then hand a
// UnixDisk to FillDiskFromDf and read its block figures and the trace. Both set PATH for the whole
// process so that their own df is the one run, so they cannot share a process with tests running
// at the same time.
TEST(DfPartitionTest, OnlyTheDiskItselfOrItsPartitionSuffixCounts)
{
    struct Case
    {
        char const* fileSystem;
        char const* device;
        // A device name ending in a digit counts as its own partition, so /dev/dm-1 matches itself
        // while /dev/sda does not. Such a name also needs a p before the partition number:
        // /dev/nvme0n1p2 matches, /dev/nvme0n12 does not. A name ending in a letter takes digits
        // alone, so /dev/sdap1 is refused.
        bool partition;
    } const cases[] = {
        {"/dev/sda1", "/dev/sda", true},          {"/dev/sda12", "/dev/sda", true},
        {"/dev/sda", "/dev/sda", false},          {"/dev/sdaa1", "/dev/sda", false},
        {"/dev/sdap1", "/dev/sda", false},        {"/dev/dm-1", "/dev/dm-1", true},
        {"/dev/dm-10", "/dev/dm-1", false},       {"/dev/dm-1p2", "/dev/dm-1", true},
        {"/dev/nvme0n1p2", "/dev/nvme0n1", true}, {"/dev/nvme0n12", "/dev/nvme0n1", false},
        {"/dev/nvme0n1", "/dev/nvme0n1", true},   {"tmpfs", "/dev/sda", false},
        {"/dev/sdb1", "/dev/sda", false},         {"", "/dev/sda", false},
    };
    for (Case const& c : cases)
        EXPECT_EQ(IsPartitionOfDevice(c.fileSystem, c.device), c.partition) << c.fileSystem << " of " << c.device;
}

// A df that prints a fixed listing, first in PATH for the test.
class StandInDf
{
public:
    // The listing goes to a file that the script prints with cat, so its text needs no escaping
    // for the shell. PATH must be set beforehand, as the old value is copied into a string.
    StandInDf(TemporaryDirectory& folder, std::string const& listing)
    {
        std::string const script = folder.Path() + "/bin/df";
        std::filesystem::create_directories(folder.Path() + "/bin");
        WriteWholeFile(folder.File("bin/listing"), listing);
        // Exits with 3 unless the first argument is -lPaT, so a changed call of df fails the test
        // instead of quietly getting the listing.
        WriteWholeFile(script,
                       "#!/bin/sh\n[ \"$1\" = \"-lPaT\" ] || exit 3\ncat " + ShellWord(folder.File("bin/listing")) + "\n", 0755);
        _oldPath = std::getenv("PATH");
        // The old folders stay behind the new one, because the script still has to find cat.
        setenv("PATH", (folder.Path() + "/bin:" + _oldPath).c_str(), 1);
    }
    // Runs on an early return from a failed ASSERT too, so later tests get the old PATH back.
    ~StandInDf() { setenv("PATH", _oldPath.c_str(), 1); }

private:
    std::string _oldPath;
};

class DfCapacityTest : public UnixHostTest
{
};

TEST_F(DfCapacityTest, ADiskTakesTheCapacityOfItsMountedPartitions)
{
    // Two rows count, sda1 and sda2. The whole disk, the partition of sdaa, the tmpfs and the
    // garbage line carry figures that would show in the sums if they were taken.
    StandInDf df(root, "Filesystem     Type     1024-blocks    Used Available Capacity Mounted on\n"
                       "/dev/sda1      ext4         1000000  400000    600000      40% /\n"
                       "/dev/sda2      xfs           500000  100000    400000      20% /data\n"
                       "/dev/sda       ext4         9999999 9999999         0     100% /whole\n"
                       "/dev/sdaa1     ext4         7777777 7777777         0     100% /other\n"
                       "tmpfs          tmpfs         100000       0    100000       0% /run\n"
                       "garbage line\n");
    HostFile("/etc/debian_version", "12\n");
    script.disks.clear();
    RecordedHost& target = AddFixtureTarget();
    ASSERT_TRUE(Discover(target));
    UnixDisk disk(NeverNull<UnixTarget>(&target), String("sda"), String("/sys/block/sda/stat"));
    FillDiskFromDf(target, disk);
    EXPECT_EQ(disk.device._blockSize, 512u);
    // df counts blocks of 1024 bytes and the disk counts 512, so each sum doubles: (1000000 +
    // 500000) * 2 = 3000000. Used and free follow the same way from 500000 and 1000000.
    EXPECT_EQ(disk.device._blocks, 3000000u);
    EXPECT_EQ(disk.device._blocksUsed, 1000000u);
    EXPECT_EQ(disk.device._blocksFree, 2000000u);
    // Every line is traced, the heading and the garbage line included, before rows are picked.
    EXPECT_EQ(LogCount("df scanline: "), 7);
    EXPECT_EQ(LogCount("sda has a filesystem mounted on its partition /dev/sda1."), 1);
    EXPECT_EQ(LogCount("has a filesystem mounted on its partition"), 2);
}

// A df that is missing or fails says nothing of the disk: its figures stay as they were (a fresh
// disk's none), never those of a disk without file systems, and the trace says why once.
TEST_F(DfCapacityTest, ADfThatFailsLeavesTheFiguresAndIsSaidOnce)
{
    struct Case
    {
        char const* name;
        // Null leaves the folder without a df, and 127 is the shell's status for a command it
        // cannot find. The refusing script prints a usable row before it exits with 1, to show
        // that the output of a failed run is not counted.
        char const* df;
        char const* said;
    } const cases[] = {
        {"missing", nullptr, "] df failed on host1 with status 127"},
        {"refusing", "echo '/dev/sda1 ext4 1000 400 600 40% /'; echo 'df: cannot read table of mounted file systems' >&2; exit 1",
         "] df failed on host1 with status 1, saying 'df: cannot read table of mounted file systems'"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory bin("dfcapacity-bin");
        if (c.df != nullptr)
            WriteWholeFile(bin.File("df"), std::string("#!/bin/sh\n") + c.df + "\n", 0755);
        std::string const oldPath = std::getenv("PATH");
        // PATH is this folder alone, otherwise the missing case would find the system's df. The
        // refusing script gets by with echo and exit, which the shell has built in.
        setenv("PATH", bin.Path().c_str(), 1);
        HostFile("/etc/debian_version", "12\n");
        script.disks.clear();
        RecordedHost& target = AddFixtureTarget();
        ASSERT_TRUE(Discover(target));
        // Drops what discovery logged, so the counts below cover the two fills.
        state.Trace().Clear();
        UnixDisk disk(NeverNull<UnixTarget>(&target), String("sda"), String(""));
        // Figures that df could not have given here, so any write by the filler shows.
        disk.device._blocks = 55;
        disk.device._blocksUsed = 5;
        FillDiskFromDf(target, disk);
        // The second call fails in the same way and must not add a second message.
        FillDiskFromDf(target, disk);
        setenv("PATH", oldPath.c_str(), 1);
        EXPECT_EQ(disk.device._blocks, 55u);
        EXPECT_EQ(disk.device._blocksUsed, 5u);
        EXPECT_EQ(LogCount(c.said), 1);
        EXPECT_EQ(LogCount("df scanline: "), 0);
    }
}

} // namespace
} // namespace Qorva::Test
