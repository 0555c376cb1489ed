// The older /proc Linux back-ends (LinuxProcStats, LinuxProcPartitions, LinuxDiskStats): their
// discovery and polls over 2.4-era recorded files, and LinuxDiskStats on this machine.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "Collecting/Unix/Linux/OlderProcStats.h"
#include "Support/CollectorTest.h"
#include "Support/MachineHost.h"
#include "Support/RecordedHostFolder.h"
#include "Support/TestFiles.h"
#include "Support/TestStrings.h"
#include "Support/XmlArtifacts.h"
#include "TargetFramework/Messaging/PollResults.h"
#include "TargetFramework/Targets/Unix/UnixDisk.h"
#include "TargetFramework/Targets/Unix/UnixVariantFactory.h"

namespace Qorva::Test {
namespace {

// Per-second values of one disk, copied out of a LinuxDevicePollResult. Poll fills them by
// position, so the order of these four members must match its brace list.
struct Rates
{
    double readIOPS, writeIOPS, readBlocksPS, writeBlocksPS;
};

// A test records files for discovery in the base layer and for later polls in Poll(1), Poll(2) and
// so on, then makes a host with Host, runs FindDevices and calls Poll once per layer. The clock
// and the poll number belong to the fixture and not to a host, so hosts polled in the same test
// share them.
class OlderProcStatsTest : public CollectorTest
{
protected:
    // A host past its discovery whose back-end is a B; "" is this machine. Disks it adds get
    // their capacity from B as on a real host.
    template <class B> MachineHost& Host(std::string const& folder)
    {
        // The registration is process-wide and is undone right after the constructor, so B can
        // only reach the host while it is being constructed. Leaving it in place would give later
        // Linux hosts of other tests this back-end too.
        RegisterUnixVariant(UnixVariantKind::Linux,
                            [](NeverNull<UnixTarget> const& target) -> UnixVariant* { return new B(target); });
        auto* host = new MachineHost(NeverNull<TargetManager>(collector.get()), folder);
        RegisterUnixVariant(UnixVariantKind::Linux, nullptr);
        // The collector takes the host over here; from then on the fixture keeps only a plain
        // pointer, which is good as long as the collector lives.
        collector->AddTarget(NeverNullTransfer<Target>(host));
        host->Initialize();
        host->AddMachine();
        host->SetStatus(UnixTarget::StatusReady);
        _hosts.push_back(host);
        return *host;
    }
    ~OlderProcStatsTest() override
    {
        // This body runs before the base class is torn down, while the collector and its hosts
        // still exist. A host that a test has already cut is cut a second time here.
        for (MachineHost* host : _hosts)
            host->CutConnection();
    }

    static std::vector<std::string> DiskNames(UnixTarget& host)
    {
        // The names keep the order of the host's disk list, so comparing with a vector also checks
        // the order in which discovery added the disks.
        std::vector<std::string> names;
        for (int i = 0; i < host._disks.Count(); ++i)
            names.push_back(Text(host._disks[i]->name));
        return names;
    }

    // One poll `seconds` after the last, through the host's back-end: the disk results by name.
    std::map<std::string, Rates> Poll(MachineHost& host, int seconds = 10)
    {
        // The clock is simulated: no real time passes, and a rate is the difference of two counts
        // over these seconds. With the default of 10, 100 more reads give 10.0 per second.
        _time.AddSeconds(seconds);
        // Only to bring the host's next poll-N layer in force: the status keeps the target's own
        // poll from running.
        int32_t const status = host.GetStatus();
        host.SetStatus(UnixTarget::StatusCreated);
        host.Fetch(0, _time);
        host.SetStatus(status);
        // The back-end is called directly with a fresh result set, so what it holds afterwards
        // comes from this one poll.
        PollResults results{NeverNull<Target>(&host)};
        host.GetVariant().Fetch(NeverNull<PollResults>(&results), ++_sequence, _time);
        std::map<std::string, Rates> seen;
        for (DevicePollResult* result : results._deviceResults) {
            // The cast is unchecked: it relies on each device result of these back-ends being a
            // LinuxDevicePollResult.
            auto* r = static_cast<LinuxDevicePollResult*>(result);
            std::string const name = Text(result->GetDevice()._Name);
            // Without this check a disk reported twice would go unnoticed, since the assignment
            // below overwrites the first entry.
            EXPECT_EQ(seen.count(name), 0u) << name;
            seen[name] = {r->_readIOPS, r->_writeIOPS, r->_readBlocksPS, r->_writeBlocksPS};
        }
        return seen;
    }

    TemporaryDirectory root{"oldproc"};
    // Declared after root because it is initialised from root's path; members are constructed in
    // the order of their declaration.
    RecordedHostFolder folder{root.Path()};

private:
    std::vector<MachineHost*> _hosts;
    // A fixed start makes the time between two polls depend only on the seconds given to Poll.
    DateTime _time{637134336000000000ULL, false};
    int _sequence = 0;
};

// A disk's number is its position in the line, not its major or minor number: (8,0) as the third
// entry gives disk2. Positions without counts are skipped but still counted.
TEST_F(OlderProcStatsTest, ProcStatsDiscoveryEndsAtTheFirstLineThatNamesADisk)
{
    struct Case
    {
        char const* name;
        std::string file;
        std::vector<std::string> disks;
    };
    // In the first case "disk 3 0 7 0" has counts at positions 0 and 2. The io line after it would
    // also add disk1 and disk3, so their absence shows that discovery stopped at the first line.
    // In the unparsable case the broken entry still takes position 0, which makes the next one
    // disk1.
    std::vector<Case> const cases = {
        {"counts", "cpu  1 2 3 4\ndisk 3 0 7 0\ndisk io: (3,0):(1,1,1,1,1) (3,1):(1,1,1,1,1) (8,0):(9,9,9,9,9) (8,1):(1,1,1,1,1)\n",
         {"disk0", "disk2"}},
        // "disk io: " is never read as "disk ", and all-zero counts name nothing.
        {"io entries", "disk 0 0 0 0\ndisk io: (3,0):(15,12,96,3,24) (3,1):(0,0,0,0,0) (8,0):(5,4,32,1,8)\n",
         {"disk0", "disk2"}},
        {"unparsable entry", "disk io: (3,0):(x,1,1,1,1) (3,1):(2,1,1,1,1)\n", {"disk1"}},
        {"none", "cpu  1 2 3 4\nintr 0\n", {}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory where{"oldproc-stats"};
        RecordedHostFolder(where.Path()).Host("old1").File("/proc/stats", c.file);
        MachineHost& host = Host<LinuxProcStats>(where.Path());
        EXPECT_EQ(host.GetVariant().FindDevices(), 0);
        EXPECT_EQ(DiskNames(host), c.disks);
        // The host stays with the collector until the test ends, but its folder goes at the end of
        // this round, so the connection is cut first.
        host.CutConnection();
    }
    TemporaryDirectory empty{"oldproc-none"};
    RecordedHostFolder(empty.Path()).Host("old1");
    MachineHost& host = Host<LinuxProcStats>(empty.Path());
    // A missing file is a failure with code 2, unlike the last case above, where a readable file
    // without disk lines gives 0 and no disks.
    EXPECT_EQ(host.GetVariant().FindDevices(), 2);
    EXPECT_EQ(LogCount("[INFO ] Failed to open /proc/stats."), 1);
}

// An entry holds total, reads, blocks read, writes and blocks written, so (100,60,480,40,320) is
// 60 reads and 40 writes. Each poll overwrites only the values its lines supply; the others stay,
// and their rate becomes 0 while the disk is still reported.
TEST_F(OlderProcStatsTest, ProcStatsComparesEveryDiskEveryPoll)
{
    folder.Host("old1").File("/proc/stats", "disk 5 0 5 0\n");
    // The keyed lines set all four positions.
    folder.Poll(1).File("/proc/stats", "disk io: (3,0):(100,60,480,40,320) (8,0):(1,1,1,1,1)\n"
                                       "disk_rio 60 0 50 0\ndisk_rblk 480 0 400 0\n");
    // disk0's entry does not parse: it keeps its last values; disk2's come from the keyed lines.
    folder.Poll(2).File("/proc/stats", "disk io: (3,0):(oops) (8,0):(1,1,1,1,1)\n"
                                       "disk_rio 60 0 150 0\ndisk_rblk 480 0 1200 0\n"
                                       "disk_wio 40 0 20 0\ndisk_wblk 320 0 160 0\n");
    // For disk0 reads go from 60 to 160, writes from 40 to 140 and blocks written from 320 to
    // 1120; over 10 seconds that is 10, 10 and 80. No line here mentions disk2.
    folder.Poll(3).File("/proc/stats", "disk io: (3,0):(300,160,1280,140,1120)\n");
    MachineHost& host = Host<LinuxProcStats>(root.Path());
    ASSERT_EQ(host.GetVariant().FindDevices(), 0);
    ASSERT_EQ(DiskNames(host), (std::vector<std::string>{"disk0", "disk2"}));

    EXPECT_TRUE(Poll(host).empty()); // the first poll only records
    std::map<std::string, Rates> second = Poll(host);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_DOUBLE_EQ(second["disk0"].readIOPS, 0.0);
    // The third column of the keyed lines belongs to disk2: reads go from 50 to 150 and blocks
    // read from 400 to 1200, giving 10 and 80 per second.
    EXPECT_DOUBLE_EQ(second["disk2"].readIOPS, 10.0);
    EXPECT_DOUBLE_EQ(second["disk2"].readBlocksPS, 80.0);
    // The first poll had no disk_wio or disk_wblk line, so disk2's writes start from 0: 20 / 10 is
    // 2 and 160 / 10 is 16.
    EXPECT_DOUBLE_EQ(second["disk2"].writeIOPS, 2.0);
    EXPECT_DOUBLE_EQ(second["disk2"].writeBlocksPS, 16.0);
    std::map<std::string, Rates> third = Poll(host);
    ASSERT_EQ(third.size(), 2u);
    EXPECT_DOUBLE_EQ(third["disk0"].readIOPS, 10.0);
    EXPECT_DOUBLE_EQ(third["disk0"].writeIOPS, 10.0);
    EXPECT_DOUBLE_EQ(third["disk0"].writeBlocksPS, 80.0);
    // disk2 kept the counts of the second poll, so the difference is 0 and not a drop from 150 to
    // nothing.
    EXPECT_DOUBLE_EQ(third["disk2"].readIOPS, 0.0);
}

// Discovery takes three of the six lines: sda1 and c0d0p1 are partitions, and sdb has no
// statistics columns. In the polls a disk is found by the name in its line, and one without a line
// is left out instead of being reported with zeros.
TEST_F(OlderProcStatsTest, ProcPartitionsAddsWholeDisksWithStatisticsAndPollsTheirLines)
{
    std::string const longName(300, 'x');
    folder.Host("old1")
        .File("/etc/sysconfig/sysstat.ioconf", "8:sd:*:0:a:16:*:16:SCSI\n")
        .File("/proc/partitions",
              "major minor  #blocks  name     rio rmerge rsect ruse wio wmerge wsect wuse running use aveq\n"
              "\n"
              "   8     0   17921835 sda 2346 1247 28710 12960 1534 3427 39224 27590 0 25980 40550\n"
              "   8     1     104391 sda1 40 72 224 240 2 0 4 0 0 240 240\n"
              "   8    16   17921835 sdb\n"
              " 104     0   35561280 cciss/c0d0 10 0 80 10 0 0 0 0 0 10 10\n"
              " 104     1     104391 cciss/c0d0p1 10 0 80 10 0 0 0 0 0 10 10\n"
              "   8    32   17921835 sdc 10 0 80 10 0 0 0 0 0 10 10\n");
    // This poll sets the baseline for sda and cciss/c0d0. Only the running column of sda differs
    // from discovery.
    folder.Poll(1).File("/proc/partitions",
                        "   8     0   17921835 sda 2346 1247 28710 12960 1534 3427 39224 27590 3 25980 40550\n"
                        " 104     0   35561280 cciss/c0d0 10 0 80 10 0 0 0 0 0 10 10\n");
    // sdc has no line: no result for it; a name over 255 characters is refused.
    folder.Poll(2).File("/proc/partitions",
                        "   8     0   17921835 sda 2446 1247 29510 13060 1634 3427 40024 27690 1 26080 40650\n"
                        " 104     0   35561280 cciss/c0d0 10 0 80 10 0 0 0 0 0 10 10\n"
                        "   8    32   17921835 " + longName + " 10 0 80 10 0 0 0 0 0 10 10\n"
                        "   8    16   17921835 sdb\n");
    MachineHost& host = Host<LinuxProcPartitions>(root.Path());
    ASSERT_EQ(host.GetVariant().FindDevices(), 0);
    EXPECT_EQ(DiskNames(host), (std::vector<std::string>{"sda", "cciss/c0d0", "sdc"}));
    EXPECT_EQ(LogCount("[INFO ] Partition line.  Ignoring..."), 1);
    // The odd spelling is part of the logged text and must be matched as it stands; the two
    // spellings are separate messages, each expected once.
    EXPECT_EQ(LogCount("[INFO ] Partition line.  Ingorning..."), 1);
    EXPECT_EQ(LogCount("[INFO ] Exists.  Adding as a device."), 3);

    EXPECT_TRUE(Poll(host).empty());
    std::map<std::string, Rates> second = Poll(host);
    EXPECT_EQ(second.size(), 2u);
    // The overlong name sits on a line with sdc's numbers 8 and 32, so this also shows that the
    // device numbers alone do not bring sdc back.
    EXPECT_EQ(second.count("sdc"), 0u);
    // sda's reads go from 2346 to 2446 and its sectors read from 28710 to 29510, which is 100 and
    // 800 over 10 seconds. Its writes go from 1534 to 1634.
    EXPECT_DOUBLE_EQ(second["sda"].readIOPS, 10.0);
    EXPECT_DOUBLE_EQ(second["sda"].readBlocksPS, 80.0);
    EXPECT_DOUBLE_EQ(second["sda"].writeIOPS, 10.0);
    EXPECT_DOUBLE_EQ(second["cciss/c0d0"].readIOPS, 0.0);
}

// A disk is added when its name does not end in a digit and it has counts. hda and sdb pass, sda
// has only zeros, and the last two lines are too short to name a disk.
TEST_F(OlderProcStatsTest, DiskStatsAddsUsedWholeDisks)
{
    folder.Host("old1").File("/proc/diskstats",
                             "   3    0 hda 446216 784926 9550688 4382310 424847 312726 5922052 19310380 0 3376340 23705160\n"
                             "   3    1 hda1 35486 38030 38030 38030\n"
                             "   8    0 sda 0 0 0 0 0 0 0 0 0 0 0\n"
                             "   8   16 sdb 12 0 96 4 0 0 0 0 0 4 4\n"
                             " 254    0 nvme0n1 500 0 4000 100 10 0 80 5 0 100 105\n"
                             "   7\n"
                             "garbage\n");
    MachineHost& host = Host<LinuxDiskStats>(root.Path());
    ASSERT_EQ(host.GetVariant().FindDevices(), 0);
    EXPECT_EQ(DiskNames(host), (std::vector<std::string>{"hda", "sdb"}));
    // hda1 and nvme0n1: the digit at the end of the name decides, so nvme0n1 is ignored in spite
    // of its 500 reads.
    EXPECT_EQ(LogCount("[INFO ] Is a partition.  Ignoring..."), 2);
    EXPECT_EQ(LogCount("[INFO ] IO counters are zero.  This is unused.  Ignoring..."), 1);
    EXPECT_EQ(LogCount("[INFO ] Found whole disk hda."), 1);
    EXPECT_EQ(LogCount("[INFO ] Must be a 2.4+ kernel."), 1);
}

// The file is there for discovery and gone in the poll. The poll must give no results in either
// state, but only a host that is still connected reports a communication error and goes into
// reconnection.
TEST_F(OlderProcStatsTest, AFetchWithoutItsFileAsksForAReconnectionWhileConnected)
{
    struct Case
    {
        char const* path;
        // The expected log line, or null for a back-end that logs nothing when its file is
        // missing.
        char const* logged;
        MachineHost& (OlderProcStatsTest::*host)(std::string const&);
    };
    std::vector<Case> const cases = {
        {"/proc/stats", nullptr, &OlderProcStatsTest::Host<LinuxProcStats>},
        {"/proc/partitions", "[ERROR] Failed to open /proc/partitions.", &OlderProcStatsTest::Host<LinuxProcPartitions>},
        {"/proc/diskstats", "[ERROR] Failed to open /proc/diskstats.", &OlderProcStatsTest::Host<LinuxDiskStats>},
    };
    for (Case const& c : cases) {
        for (bool connected : {true, false}) {
            SCOPED_TRACE(std::string(c.path) + (connected ? " connected" : " lost"));
            TemporaryDirectory where{"oldproc-gone"};
            // The base layer has the file, though empty; the Gone mark in layer 1 removes it only
            // once Poll brings that layer in force.
            RecordedHostFolder(where.Path()).Host("old1").File(c.path, "");
            RecordedHostFolder(where.Path()).Poll(1).Gone(c.path);
            MachineHost& host = (this->*c.host)(where.Path());
            // All rounds share one trace and one collector. The trace is cleared and the callback
            // count remembered, so that the checks below see only this poll.
            state.Trace().Clear();
            int const errors = collector->Count("OnCommunicationError");
            if (!connected)
                host.CutConnection();
            EXPECT_TRUE(Poll(host).empty());
            // The condition is never true, so the pump runs its full 20 ms. That gives an error
            // callback time to arrive, and in the lost case shows that none does.
            collector->PumpUntil([] { return false; }, std::chrono::milliseconds(20));
            // The log line does not depend on the connection: it is expected in the lost case too.
            EXPECT_EQ(LogCount("[ERROR] Failed to open"), c.logged != nullptr ? 1 : 0);
            // An assertion and not an expectation, because back() below needs at least one
            // callback.
            ASSERT_EQ(collector->Count("OnCommunicationError"), errors + (connected ? 1 : 0));
            if (connected) {
                Callback const error = collector->Callbacks("OnCommunicationError").back();
                EXPECT_EQ(static_cast<uint32_t>(error.code), 0x400007D2u);
                EXPECT_EQ(error.text, "Failed to open file old1: " + std::string(c.path) + " for reading.\n");
                EXPECT_EQ(host.GetStatus(), UnixTarget::StatusReconnecting);
            }
            host.CutConnection();
        }
    }
}

// The whole disks of this machine's /proc/diskstats by the same rules, read independently.
std::set<std::string> DiskstatsWholeDisks()
{
    std::ifstream in("/proc/diskstats");
    std::set<std::string> disks;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string major, minor, name;
        unsigned long long values[5] = {};
        // Reading stops at the first field that does not fit, so a line with fewer than five
        // counts leaves the stream failed and is skipped below.
        fields >> major >> minor >> name >> values[0] >> values[1] >> values[2] >> values[3] >> values[4];
        if (!fields || name.empty() || std::isdigit(static_cast<unsigned char>(name.back())))
            continue;
        // The first count is the reads completed and the fifth the writes completed; a disk with
        // neither is unused.
        if (values[0] != 0 || values[4] != 0)
            disks.insert(name);
    }
    return disks;
}

// The whole disk that holds the path (a partition's parent); empty when it lies on no block
// device (a tmpfs /tmp, say).
std::string DiskHolding(std::string const& path)
{
    struct stat info = {};
    if (stat(path.c_str(), &info) != 0)
        return {};
    // The kernel keeps a link named major:minor for each block device. A tmpfs has a device number
    // without such a link, so resolving it fails and the result is empty.
    std::string const entry = "/sys/dev/block/" + std::to_string(major(info.st_dev)) + ":" +
                              std::to_string(minor(info.st_dev));
    std::error_code error;
    std::filesystem::path const device = std::filesystem::canonical(entry, error);
    if (error)
        return {};
    // In sysfs a partition's directory holds a file named "partition" and lies inside its disk's
    // directory, so .../sda/sda1 gives sda.
    if (std::filesystem::exists(device / "partition"))
        return device.parent_path().filename().string();
    return device.filename().string();
}

// Needs a machine with at least one used whole disk that holds either the test folder or the
// artifact folder; the assertions stop the test where that does not hold.
TEST_F(OlderProcStatsTest, OnThisMachine)
{
    MachineHost& host = Host<LinuxDiskStats>("");
    ASSERT_EQ(host.GetVariant().FindDevices(), 0);
    std::vector<std::string> const found = DiskNames(host);
    std::set<std::string> const expected = DiskstatsWholeDisks();
    {
        // Written before the comparison, so the list is there to look at when the comparison
        // fails.
        std::ofstream out(ArtifactFolder("hpux") + "/diskstats-disks.txt", std::ios::trunc);
        for (std::string const& name : expected)
            out << name << "\n";
    }
    EXPECT_EQ(std::set<std::string>(found.begin(), found.end()), expected);
    ASSERT_FALSE(found.empty());

    // The write goes to a folder on one of the disks: the test folder, or where /tmp is a
    // tmpfs, the build tree's.
    std::string folder = root.Path();
    // The local folder is a plain path and hides the fixture's recorded folder of the same name.
    std::string disk = DiskHolding(folder);
    if (expected.count(disk) == 0) {
        folder = ArtifactFolder("hpux");
        disk = DiskHolding(folder);
    }
    ASSERT_EQ(expected.count(disk), 1u) << "neither the test folder nor " << folder << " lies on a disk";
    // Records the counts before the write; a first poll has nothing to compare with and gives no
    // rates.
    Poll(host);
    {
        std::string const file = folder + "/written";
        int const fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        std::string const block(1 << 20, 'w');
        ASSERT_EQ(write(fd, block.data(), block.size()), static_cast<ssize_t>(block.size()));
        // Without the fsync the data could still be in the page cache at the next poll, and the
        // disk's write count would not have moved.
        ASSERT_EQ(fsync(fd), 0);
        close(fd);
        unlink(file.c_str());
    }
    std::map<std::string, Rates> after = Poll(host);
    ASSERT_EQ(after.count(disk), 1u);
    // Only the sign can be checked: the real number of writes is divided by 10 simulated seconds,
    // and other programs may write to the disk as well.
    EXPECT_GT(after[disk].writeIOPS, 0.0);

    MachineHost& partitions = Host<LinuxProcPartitions>("");
    EXPECT_EQ(partitions.GetVariant().FindDevices(), 0);
    EXPECT_EQ(partitions._disks.Count(), 0); // no statistics columns
    // Linux names its file /proc/stat, so opening /proc/stats fails here as it does for the empty
    // recorded host.
    EXPECT_EQ(Host<LinuxProcStats>("").GetVariant().FindDevices(), 2);
}

} // namespace
} // namespace Qorva::Test
