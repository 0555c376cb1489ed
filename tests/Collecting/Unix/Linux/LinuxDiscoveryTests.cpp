// The disk discovery of Linux hosts end to end: which block devices become disks, with which
// size, used count, serial number and paths, over recorded hosts (device-mapper, LVM, multipath,
// Skarnel, iSCSI, Xen and cciss cannot exist here) and over this machine.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "Core/Framework/Credentials.h"
#include "Core/Framework/StaticState.h"
#include "LinuxDiscoveryTesting.h"
#include "Support/ScopedEnvironment.h"
#include "Support/Subprocess.h"
#include "LinuxUsageTesting.h"
#include "TargetFramework/Messaging/TargetCallback.h"

namespace Qorva::Test {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// Checks which disks the Linux discovery reports and what it logs on the way. A recorded host is a
// folder of sysfs files, device nodes and command answers; a host object reads it, FindDevices
// fills its disk list, and DiskLines turns that list into text to compare. A second fixture goes
// through the whole login with the collector and its callbacks, and further tests start the probe
// program and read its output. Log messages are counted exactly, so loops clear the trace before
// each case. Tests on this machine take their expected values from /sys/block and df while they
// run.
std::string const Multipath = "/sbin/multipath -ll | grep 'dm-'";
std::string const Iscsi = "iscsiadm -m session --print=3";

class LinuxDiscoveryTest : public LinuxUsageTest
{
protected:
    // Each call takes a new numbered folder under root, so the cases looped over inside one test
    // never share files or command answers. The host name db1 turns up again in expected log
    // messages.
    RecordedHostFolder Recording()
    {
        RecordedHostFolder folder(root.Path() + "/" + std::to_string(++_recordings));
        folder.Host("db1");
        return folder;
    }

    // The discovery of a root login to the folder's host; the disks as lines. Another user has
    // the sudo password "pw".
    Lines Discover(std::string const& folder, int expected = UnixVariant::FindDone, std::string const& user = "root")
    {
        LinuxDiskHost& host = Host(folder);
        host._shellUser.Copy(String(user));
        // Root runs its commands directly. For another user the recording has to hold the commands
        // as sudo wraps them, with this password inside.
        if (user != "root") {
            host._sudoPassword.SetFromPlainText(String("pw"));
            host._sudoPassword.EncryptAndClearPlainText();
        }
        // GoogleTest's fatal ASSERT cannot be used in a function that returns a value. A wrong
        // result is therefore only noted, and the disks are still returned for the caller to
        // compare.
        EXPECT_EQ(host.Back().FindDevices(), expected);
        return DiskLines(host);
    }

private:
    int _recordings = 0;
};

// The session listing of one iSCSI target with its disks.
Lines IscsiSession(std::string const& target, Lines const& disks)
{
    // The target name is what the expected disk lines show as the serial number, so two disks
    // listed under one target share a serial.
    Lines lines = {"Target: " + target, "\tCurrent Portal: 10.0.0.5:3260,1"};
    for (std::string const& disk : disks)
        lines.push_back("\t\t\tAttached scsi disk " + disk + "\t\tState: running");
    return lines;
}

// Builds one group of a vgdisplay -v answer, with the volumes between the group's head and its
// physical volume. The figures of the callers fit together: "300 / 44" leaves 256 extents in use,
// and 256 times 4 MiB is the 1.00 GiB of the group's only volume.
Lines VolumeGroup(std::string const& name, std::string const& extents, Lines const& volumes,
                  std::string const& physical, std::string const& totalFree)
{
    Lines lines = {"  --- Volume group ---", "  VG Name               " + name, "  PE Size               " + extents};
    lines.insert(lines.end(), volumes.begin(), volumes.end());
    lines.insert(lines.end(), {"  --- Physical volumes ---", "  PV Name               " + physical,
                               "  Total PE / Free PE    " + totalFree});
    return lines;
}

// The block device is a major and minor number, and the minor ties the volume to its sysfs entry:
// 253:0 goes with dm-0 and 253:1 with dm-1.
Lines LogicalVolume(std::string const& name, std::string const& size, std::string const& blockDevice)
{
    return {"  --- Logical volume ---", "  LV Name                " + name, "  LV Size                " + size,
            "  Block device           " + blockDevice};
}

// Keeps the order of the parts, which matters where sudo's prompt is put in front of the first
// line of the joined listing.
Lines Joined(std::initializer_list<Lines> parts)
{
    Lines all;
    for (Lines const& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Each case is a whole host, and its full disk list is compared, order included, so an extra disk
// fails as surely as a lost one. The smallest-disk case fixes the lower limit: 2097152 blocks,
// which is 1 GiB, is kept, and one block less is ignored.
TEST_F(LinuxDiscoveryTest, RecordedHostsGiveExactlyTheirDisks)
{
    struct Case
    {
        std::string name;
        std::vector<BlockEntry> entries;
        // Commands with their answers (df -lPT gets the header first).
        std::vector<std::pair<std::string, Lines>> commands;
        // Only the data lines. An empty list still gives a df that answers with its header, which
        // means a host without mounts and not a host without df.
        Lines df;
        // Disks with one serial are joined into one, with the device names as its paths, only if
        // their sizes agree. At 4194304 and 4194305 blocks sdb and sdc stay apart, and both are
        // listed without the serial.
        Lines disks;
        // Messages that must each appear exactly once. Others may appear as well; an empty list
        // checks none.
        Lines logged;
    };
    // An overlong word that the hostile case puts in place of a file system type, a device name, a
    // volume group name and whole lines. The disks of that case must come out as if those lines
    // were not there.
    std::string const big(5000, 'x');
    // df counts 1024-byte blocks and the disks 512-byte ones, so 250000 used on sda1 becomes
    // 500000 on sda. Use of a device-mapper entry is charged to the disk under it: 262144 on
    // vg00-root becomes 524288 on sda, by way of the slave sda2. The volume on sdb is not in df
    // and counts in full: 2.00 GiB is 4194304 blocks. A raw disk without any such use is taken as
    // full once its stat line shows I/O.
    Case const cases[] = {
        {"a disk with two partitions, one mounted",
         {{"sda", 8388608, {"sda1", "sda2"}}},
         {},
         {DfLine("/dev/sda1", "ext4", 1000000, 250000, "/")},
         {"sda blocks=8388608 used=500000 serial=- paths=-"},
         {"Partition sda1 has a file system mount."}},
        {"a volume group on a partition and one on a whole disk",
         {{"sda", 8388608, {"sda1", "sda2"}}, {"sdb", 8388608}, {"dm-0", 2097152, {}, {"sda2"}, "vg00-root"},
          {"dm-1", 4194304, {}, {"sdb"}, "vg01-data"}},
         {{"vgdisplay -v", Joined({VolumeGroup("vg00", "4.00 MiB", LogicalVolume("root", "1.00 GiB", "253:0"),
                                               "/dev/sda2", "300 / 44"),
                                   VolumeGroup("vg01", "4.00 MiB", LogicalVolume("data", "2.00 GiB", "253:1"), "/dev/sdb",
                                               "600 / 88")})}},
         {DfLine("/dev/mapper/vg00-root", "ext4", 1048576, 262144, "/")},
         {"sda blocks=8388608 used=524288 serial=- paths=-", "sdb blocks=8388608 used=4194304 serial=- paths=-"},
         {"dm-0 is a logical volume", "dm-1 is a logical volume"}},
        {"an encrypted device over one partition",
         {{"sda", 8388608, {"sda1"}}, {"dm-0", 8000000, {}, {"sda1"}, "luks-abc", "CRYPT-LUKS2-0123456789abcdef"}},
         {},
         {DfLine("/dev/mapper/luks-abc", "ext4", 4000000, 100000, "/home")},
         {"sda blocks=8388608 used=200000 serial=- paths=-"},
         {"Marking sda1 as a slave device to dm-0"}},
        {"a multipath device over two disks",
         {{"sdb"}, {"sdc"}, {"dm-2", 4194304, {}, {"sdb", "sdc"}, "mpatha", "mpath-3600508b4000156d7"}},
         {{Multipath, {"mpatha (3600508b4000156d7) dm-2 HP,HSV200"}}},
         {},
         {"dm-2 blocks=4194304 used=0 serial=(3600508b4000156d7) paths=sdb,sdc"},
         {}},
        {"a Skarnel pseudo device over two disks",
         {{"emcpowera"}, {"sdc"}, {"sdd"}},
         {{"kolbex version", {"Skarnel 7.1"}},
          {"kolbex display dev=all",
           {"Pseudo name=emcpowera", "Device WWN=60:06:01:60:AA", "==========",
            "   2 qla2xxx                sdc         SP A0    active   alive       0      0",
            "   3 qla2xxx                sdd         SP B0    active   alive       0      0"}}},
         {},
         {"emcpowera blocks=4194304 used=0 serial=60:06:01:60:AA paths=sdc,sdd"},
         {}},
        {"two unused disks with one serial and one size",
         {{"sdb"}, {"sdc"}},
         {{Iscsi, IscsiSession("iqn.2001-05.com.example:lun1", {"sdb", "sdc"})}},
         {},
         {"iqn.2001-05.com.example:lun1 blocks=4194304 used=0 serial=iqn.2001-05.com.example:lun1 paths=sdb,sdc"},
         {}},
        {"two unused disks with one serial and two sizes",
         {{"sdb"}, {"sdc", 4194305}},
         {{Iscsi, IscsiSession("iqn.2001-05.com.example:lun1", {"sdb", "sdc"})}},
         {},
         {"sdb blocks=4194304 used=0 serial=- paths=-", "sdc blocks=4194305 used=0 serial=- paths=-"},
         {}},
        {"the smallest disk",
         {{"sdb", 2097151}, {"sdc", 2097152}},
         {},
         {},
         {"sdc blocks=2097152 used=0 serial=- paths=-"},
         {"Device sdb is too small.  Ignoring..."}},
        {"a raw disk with I/O",
         {{"sdb", 4194304, {}, {}, "", "", "100 0 800 10 3 0 24 2 0 12 12"}},
         {},
         {},
         {"sdb blocks=4194304 used=4194304 serial=- paths=-"},
         {"Disk has no used capacity but has IO.  Marking as fully used.  db1 /dev/sdb"}},
        {"an iSCSI disk and a cciss disk",
         {{"cciss!c0d0", 4194304, {"cciss!c0d0p1"}}, {"sdb"}},
         {{Iscsi, IscsiSession("iqn.2001-05.com.example:lun7", {"sdb"})}},
         {DfLine("/dev/cciss/c0d0p1", "ext3", 1000000, 1000, "/boot")},
         {"cciss!c0d0 blocks=4194304 used=2000 serial=- paths=-",
          "sdb blocks=4194304 used=0 serial=iqn.2001-05.com.example:lun7 paths=-"},
         {}},
        {"hostile output is skipped",
         {{"sda", 8388608, {"sda1"}}, {"dm-2", 4194304, {}, {}, "mpatha"}},
         {{"df -lPaT", {DfLine("sysfs", "sysfs" + big, 0, 0, "/elsewhere"), big}},
          {Multipath, {"mpatha (36", big}},
          {"vgdisplay -v", {"  --- Volume group ---", "  VG Name  " + big, "  --- Logical volume ---", "  LV Size  <"}}},
         {DfLine("/dev/" + big, "ext4", 100, 10, "/x"), DfLine("/dev/sda1", "ext4", 1000000, 2500, "/"),
          "/dev/sda1 ext4 100"},
         {"dm-2 blocks=4194304 used=0 serial=- paths=-", "sda blocks=8388608 used=5000 serial=- paths=-"},
         {"Unexpected output from multipath: mpatha (36"}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a message logged by an earlier case would raise the counts checked at the
        // end of this one.
        state.Trace().Clear();
        RecordedHostFolder recording = Recording();
        AddBlockEntries(recording, c.entries);
        for (auto const& [command, answer] : c.commands)
            recording.Command(command, answer);
        Lines df = {DfHeaderLine};
        df.insert(df.end(), c.df.begin(), c.df.end());
        recording.Command("df -lPT", df);
        EXPECT_EQ(Discover(recording.Path()), c.disks);
        for (std::string const& line : c.logged)
            EXPECT_EQ(LogCount(line), 1) << line;
    }
}

// Runs one host three times, as root and as a user whose sudo warns in two different places, and
// expects the same disks each time. The expected use depends on the volume group listing, so a
// head line lost behind sudo's prompt would show up in the disks.
TEST_F(LinuxDiscoveryTest, SudosWarningBeforeTheOutputLeavesTheVolumeGroupsAndTheirUseAsTheyAre)
{
    // A cloned host with a stale /etc/hosts: sudo warns at every command, on a line of its own
    // before its prompt or right after the prompt on the prompt's line.
    std::string const warning = "sudo: unable to resolve host db01: Name or service not known";
    std::string const prompt = "[sudo] password for alice: ";
    // The group on the whole disk first: its head line is the one that carries sudo's prompt.
    Lines const listing =
        Joined({VolumeGroup("vg01", "4.00 MiB", LogicalVolume("data", "2.00 GiB", "253:1"), "/dev/sdb", "600 / 88"),
                VolumeGroup("vg00", "4.00 MiB", LogicalVolume("root", "1.00 GiB", "253:0"), "/dev/sda2", "300 / 44")});
    struct Case
    {
        char const* name;
        std::string user;
        // What sudo prints ahead of a command's first line, and of a command without output.
        Lines head;
        // Differs from head only where the warning follows the prompt: there head has an extra
        // empty last line, which gives the command's own output a line to start on.
        Lines silent;
    } const cases[] = {
        {"root", "root", {}, {}},
        {"before the prompt", "alice", {warning, prompt}, {warning, prompt}},
        {"after the prompt", "alice", {prompt + warning, ""}, {prompt + warning}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        state.Trace().Clear();
        RecordedHostFolder recording = Recording();
        AddBlockEntries(recording, {{"sda", 8388608, {"sda1", "sda2"}},
                                    {"sdb", 8388608},
                                    {"dm-0", 2097152, {}, {"sda2"}, "vg00-root"},
                                    {"dm-1", 4194304, {}, {"sdb"}, "vg01-data"}});
        recording.Command("df -lPT", {DfHeaderLine, DfLine("/dev/mapper/vg00-root", "ext4", 1048576, 262144, "/")});
        if (c.user == "root") {
            recording.Command("vgdisplay -v", listing);
        } else {
            // The head's last line and the command's first line are one line.
            auto answer = [&](Lines const& output) {
                Lines lines = c.head;
                // With the warning ahead of the prompt this gives "[sudo] password for alice:
                // passed"; with the warning after it, "passed" stands on its own line. Both lists
                // must have at least one line here, which is why the root case, whose head is
                // empty, takes the other branch.
                lines.back() += output.front();
                lines.insert(lines.end(), output.begin() + 1, output.end());
                return lines;
            };
            recording.Command(Sudo("echo passed"), answer({"passed"}));
            recording.Command(Sudo("vgdisplay -v"), answer(listing));
            // Gives the remaining sudo commands nothing but sudo's own text. The four backslashes
            // in the source are two in the pattern, which match the single one in the command's
            // \n.
            recording.Command("re:printf '%s\\\\n' 'pw' \\| sudo -S .*", c.silent);
        }
        EXPECT_EQ(Discover(recording.Path(), UnixVariant::FindDone, c.user),
                  (Lines{"sda blocks=8388608 used=524288 serial=- paths=-",
                         "sdb blocks=8388608 used=4194304 serial=- paths=-"}));
        for (char const* group : {"LVM Group: vg00", "LVM Group: vg01"})
            EXPECT_EQ(LogCount(group), 1) << group;
        // Every sudo command of the recording repeats the warning, yet it is to be logged once
        // only. The next check finds the same message with its level in front, so that single line
        // has to be a warning.
        EXPECT_EQ(LogCount(warning), c.user == "root" ? 0 : 1);
        EXPECT_EQ(LogCount("[WARN ] " + warning), c.user == "root" ? 0 : 1);
        // Nothing of sudo's is taken for a command's output (the recording has no scsi_id and no
        // device-mapper tools, which is logged as it is).
        for (std::string const& line : LogLines("[ERROR]"))
            EXPECT_EQ(line.find("sudo"), std::string::npos) << line;
    }
}

// Runs the discovery on this machine, with SHELL naming a shell that cannot run the serial step's
// scripts. The serials can only be found if those scripts are run by bash all the same.
TEST_F(LinuxDiscoveryTest, UnderAnShAsSHELLThisMachinesDisksStillGetTheirSerials)
{
    // A scsi_id that answers for every disk, found along PATH; the serial step's scripts are
    // bash's (">&"), which dash rejects.
    TemporaryDirectory bin{"scsiid"};
    // The empty loop leaves the last argument in the variable, and the expansion cuts it after its
    // last slash. For /dev/sda the script prints "SQORVA DISK sda", so each disk gets a serial
    // that names it.
    WriteWholeFile(bin.File("scsi_id"), "#!/bin/sh\nfor last; do :; done\necho \"SQORVA DISK ${last##*/}\"\n", 0755);
    // The folder goes in front so that this scsi_id is found before an installed one. The rest of
    // PATH stays, since the discovery needs the machine's other tools.
    std::string const path = bin.Path() + ":" + std::getenv("PATH");
    ScopedEnvironment const searched("PATH", path.c_str());
    ScopedEnvironment const shell("SHELL", "/bin/sh");
    Lines const disks = Discover("");
    ASSERT_FALSE(disks.empty());
    for (std::string const& disk : disks) {
        std::string const name = disk.substr(0, disk.find(' '));
        // The space after the name makes it match as a whole, so the serial of sdab would not pass
        // for that of sda.
        EXPECT_NE(disk.find(" serial=SQORVA DISK " + name + " "), std::string::npos) << disk;
    }
    EXPECT_EQ(LogCount("Command is not responsive."), 0);
}

// Separates two ways of ending without disks: FindFailed when no block device is left to look at,
// and FindDone when devices were read but df gave no answer.
TEST_F(LinuxDiscoveryTest, HostsWithoutUsableDevicesGiveTwoAndNoDisk)
{
    struct Case
    {
        std::string name;
        // Without a value no block directory is written at all, while an empty list writes an
        // empty one. The first cannot be read; the second is opened and found to hold nothing.
        std::optional<std::vector<BlockEntry>> entries;
        int result;
        std::string logged;
    };
    Case const cases[] = {
        {"no block directory", std::nullopt, UnixVariant::FindFailed, "Unable to read /sys/block directory."},
        {"an empty block directory", std::vector<BlockEntry>{}, UnixVariant::FindFailed, "Opened /sys/block directory."},
        {"only loop and ram entries", std::vector<BlockEntry>{{"loop0"}, {"ram1"}, {"zram0"}}, UnixVariant::FindFailed,
         "Opened /sys/block directory."},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        state.Trace().Clear();
        RecordedHostFolder recording = Recording();
        if (c.entries)
            AddBlockEntries(recording, *c.entries);
        EXPECT_TRUE(Discover(recording.Path(), c.result).empty());
        EXPECT_EQ(LogCount(c.logged), 1);
        // The kernel's age must not be given as the reason, not even when the block directory
        // cannot be read.
        EXPECT_EQ(LogCount("Must be a 2.6+ kernel."), 0);
    }
    // Without df at all: /sys is guessed, the devices are read, and the discovery ends with none.
    state.Trace().Clear();
    RecordedHostFolder recording = Recording();
    AddBlockEntries(recording, {{"sda"}});
    // Both forms are taken away because they answer different questions: -lPaT tells where sysfs
    // is mounted, and -lPT how much of each file system is used.
    recording.CannotRun("df -lPaT").CannotRun("df -lPT");
    EXPECT_TRUE(Discover(recording.Path(), UnixVariant::FindDone).empty());
    EXPECT_EQ(LogCount("df command failed on server 'db1'"), 1);
    EXPECT_EQ(LogCount("Failed to find sysfs mount point via df tool.  Guessing /sys..."), 1);
    EXPECT_EQ(LogCount("Adding sda to list of valid sys block devices."), 1);
}

TEST_F(LinuxDiscoveryTest, SysfsIsReadWhereDfSaysItIsMounted)
{
    RecordedHostFolder recording = Recording();
    AddBlockEntries(recording, {{"sda"}}, "/host/sys");
    // Two sysfs mounts are listed and the first one has to win. The recording has block entries
    // under /host/sys only, so going by the second would find no disk.
    recording.Command("df -lPaT", {DfHeaderLine, DfLine("proc", "proc", 0, 0, "/proc"),
                                   DfLine("sysfs", "sysfs", 0, 0, "/host/sys"), DfLine("sysfs", "sysfs", 0, 0, "/sys")});
    EXPECT_EQ(Discover(recording.Path()), (Lines{"sda blocks=4194304 used=0 serial=- paths=-"}));
    EXPECT_EQ(LogCount("Found sysfs mount point: /host/sys"), 1);
    EXPECT_EQ(LogCount("Opened /host/sys/block directory.  Reading..."), 1);
}

TEST_F(LinuxDiscoveryTest, WithoutRawDevicesOnlyUsedDisksAreReported)
{
    RecordedHostFolder recording = Recording();
    AddBlockEntries(recording, {{"sda", 8388608, {"sda1"}}, {"sdb"}});
    recording.Command("df -lPT", {DfHeaderLine, DfLine("/dev/sda1", "ext4", 1000000, 250000, "/")});
    // Set before the discovery runs. Without it sdb, which has no partition, mount or I/O, would
    // be listed with used=0, as such disks are in the other tests.
    StaticState::SetNoRawOn();
    EXPECT_EQ(Discover(recording.Path()), (Lines{"sda blocks=8388608 used=500000 serial=- paths=-"}));
    EXPECT_EQ(LogCount("as raw device."), 0);
}

TEST_F(LinuxDiscoveryTest, ALostConnectionEndsTheDiscoveryAtTheNextCheck)
{
    RecordedHostFolder recording = Recording();
    AddBlockEntries(recording, {{"sda"}});
    // Whichever check finds the connection lost, the discovery ends there without a word.
    for (int checks = 0; checks < 7; ++checks) {
        SCOPED_TRACE(checks);
        state.Trace().Clear();
        LinuxDiskHost& host = Host(recording.Path());
        host._shellUser.Copy(String("root"));
        // From 0 to 6, so the connection is lost one check later in every round. Wherever that
        // falls, the result has to be a failure.
        host.FailAfterChecks(checks);
        EXPECT_EQ(host.Back().FindDevices(), UnixVariant::FindFailed);
        // The recorded sda would make a disk if the connection held, so an empty list shows that
        // nothing was kept from the part that did run.
        EXPECT_EQ(host._disks.Count(), 0);
        EXPECT_EQ(LogCount("Trying to read the"), 0);
    }
}

// A host discovered as the application does it: authentication, the sudo exchange, the deferred
// messages.
class LinuxDiscoveryFlowTest : public LinuxDiscoveryTest
{
protected:
    LinuxDiscoveryFlowTest() { RegisterLinuxSysStats(); }

    // Only starts the login; the callers pump the collector until the completion callback arrives.
    // The new host is handed over to the collector, and the returned reference points to that same
    // object, so it must not be used once the collector has let go of it.
    RecordedHost& Authenticate(std::string const& folder, std::string const& sudoPassword)
    {
        auto* host = new RecordedHost(NeverNull<TargetManager>(collector.get()), folder);
        collector->AddTarget(NeverNullTransfer<Target>(host));
        Credentials credentials;
        credentials._sudoPassword.SetFromPlainText(String(sudoPassword));
        credentials._sudoPassword.EncryptAndClearPlainText();
        host->BeginAuthenticate(CanBeNull<Credentials>(&credentials));
        return *host;
    }
};

// The entries are recorded as sdc, sdb, sdd, but both the callbacks and the disk list must give
// them sorted by name.
TEST_F(LinuxDiscoveryFlowTest, NewDevicesReachTheManagerAfterTheDiscoveryCompletesInListOrder)
{
    RecordedHostFolder recording = Recording();
    recording.Login("root");
    AddBlockEntries(recording, {{"sdc"}, {"sdb"}, {"sdd", 8388608, {"sdd1"}}});
    recording.Command("df -lPT", {DfHeaderLine, DfLine("/dev/sdd1", "xfs", 100000, 100, "/data")});
    std::vector<std::string> seen;
    // Notes for each device whether the completion message was already in the log when the
    // callback ran. A device announced too early would be recorded with "before" and fail the
    // comparison.
    collector->onCallback = [&](Callback const& callback) {
        if (callback.kind != "OnNewDevice")
            return;
        for (Device* device : callback.devices)
            seen.push_back(Text(device->_Name) + (LogCount("Discovery Complete.") == 1 ? " after" : " before"));
    };
    RecordedHost& host = Authenticate(recording.Path(), "");
    ASSERT_TRUE(collector->PumpUntilCount("OnAutheticationComplete", 1, 60s));
    // The callback holds references to this test's locals, so it is taken off before they go out
    // of scope.
    collector->onCallback = nullptr;
    EXPECT_EQ(seen, (Lines{"sdb after", "sdc after", "sdd after"}));
    EXPECT_EQ(DiskLines(host), (Lines{"sdb blocks=4194304 used=0 serial=- paths=-",
                                      "sdc blocks=4194304 used=0 serial=- paths=-",
                                      "sdd blocks=8388608 used=200 serial=- paths=-"}));
}

// The discovery that goes on after the user answered the sudo request grows the target's disk
// list while the main thread reads it (run under ThreadSanitizer: scripts/test --tsan).
TEST_F(LinuxDiscoveryFlowTest, TheContinuedDiscoveryGrowsTheDiskListUnderTheTargetsLock)
{
    RecordedHostFolder recording = Recording();
    recording.Login("alice");
    // The first password is refused, which makes the host ask for another one. The discovery then
    // goes on from the answer to that request.
    recording.Command("printf '%s\\n' 'first' | sudo -S echo passed", {"[sudo] password for alice: Sorry, try again."});
    std::vector<BlockEntry> entries;
    // Two letters give enough names for 40 disks: 0 is sdaa, 25 is sdaz, 26 is sdba and 39 is
    // sdbn. The long list leaves the reader thread more time to meet the discovery while it is
    // adding disks.
    for (int i = 0; i < 40; ++i)
        entries.push_back({"sd" + std::string(1, static_cast<char>('a' + i / 26)) + std::string(1, static_cast<char>('a' + i % 26))});
    AddBlockEntries(recording, entries);
    recording.Command("df -lPT", {DfHeaderLine});

    std::atomic<bool> done{false};
    // Set when Authenticate returns. The callback below dereferences it, so the sudo request must
    // not be delivered before that.
    RecordedHost* host = nullptr;
    collector->onCallback = [&](Callback const& callback) {
        if (callback.kind != "OnRequestSudo")
            return;
        // The answer carries an empty password, after which the discovery goes on without sudo.
        // One request and one "Skipping sudo." message are expected, so the host must not ask
        // again.
        Secret none;
        collector->PostCustomTargetMessage(NeverNullTransfer<Target::CustomTargetMessage>(
            new ContinueSudoMsg(NeverNull<UnixTarget>(host),
                                NeverNullTransfer<RequestSudoResponse>(new RequestSudoResponse(none, true)))));
    };
    host = &Authenticate(recording.Path(), "first");
    std::atomic<int> reads{0};
    // Reads the list through the host's own methods and takes no lock here, so the locking under
    // test has to be inside them. The count may be out of date at once, but while the list only
    // grows, an index below it stays in range.
    std::thread reader([&] {
        while (!done.load()) {
            int const count = host->DeviceCount();
            for (int i = 0; i < count; ++i)
                if (!host->GetDevice(i).IsNull())
                    reads.fetch_add(1);
        }
    });
    // Kept in a variable and asserted only after the join. A fatal check at this point would leave
    // the test with the thread still running, and destroying a std::thread that was not joined
    // ends the whole process.
    bool const completed = collector->PumpUntilCount("OnAutheticationComplete", 1, 120s);
    done.store(true);
    reader.join();
    collector->onCallback = nullptr;
    ASSERT_TRUE(completed);
    EXPECT_EQ(collector->Count("OnRequestSudo"), 1);
    EXPECT_EQ(LogCount("Skipping sudo.  Some data will not be available."), 1);
    EXPECT_EQ(host->DeviceCount(), 40);
}

TEST_F(LinuxDiscoveryTest, ThisMachineGivesItsLargeBlockDevicesWithTheirUsedSpace)
{
    // What /sys/block holds now: the entries the name rule keeps and that are large enough.
    std::map<std::string, uint64_t> expected;
    for (auto const& entry : std::filesystem::directory_iterator("/sys/block")) {
        std::string const name = entry.path().filename().string();
        bool dropped = false;
        // The parts are looked for anywhere in the name, so "ram" drops zram0 as well as ram1.
        for (char const* part : {"ram", "loop", "sr", "fd", "td"})
            dropped = dropped || name.find(part) != std::string::npos;
        // Stays 0 if the size file cannot be opened, and the size limit below then leaves the
        // entry out.
        uint64_t size = 0;
        std::ifstream(entry.path() / "size") >> size;
        if (!dropped && size >= 2097152)
            expected[name] = size;
    }
    LinuxDiskHost& host = Host("");
    host._shellUser.Copy(String("root"));
    ASSERT_EQ(host.Back().FindDevices(), UnixVariant::FindDone);

    // This test's own df: each device's mounted partitions (or the device itself).
    std::map<std::string, uint64_t> used;
    FILE* df = popen("df -lPT", "r");
    ASSERT_NE(df, nullptr);
    char buffer[4096];
    while (fgets(buffer, sizeof buffer, df)) {
        std::istringstream line(buffer);
        std::string fileSystem, type;
        uint64_t size = 0, usedK = 0;
        // The header line is skipped here too, because its columns do not convert to numbers. The
        // tmpfs lines are left out as they have no block device behind them.
        if (!(line >> fileSystem >> type >> size >> usedK) || type.find("tmpfs") != std::string::npos)
            continue;
        // Searching backwards from position 0 tests for a prefix, so /dev/sda1 and /dev/sda2 both
        // add to sda. The factor 2 turns df's 1024-byte blocks into 512-byte ones.
        for (auto const& [name, blocks] : expected)
            if (fileSystem.rfind("/dev/" + name, 0) == 0)
                used[name] += usedK * 2;
    }
    pclose(df);

    std::map<std::string, std::pair<uint64_t, uint64_t>> found;
    for (int i = 0; i < host._disks.Count(); ++i)
        found[Text(host._disks[i]->name)] = {host._disks[i]->device._blocks, host._disks[i]->device._blocksUsed};
    // Equal sizes here, together with every expected name being found below, mean that the two
    // sets of disks are the same.
    ASSERT_EQ(found.size(), expected.size());
    for (auto const& [name, blocks] : expected) {
        SCOPED_TRACE(name);
        ASSERT_EQ(found.count(name), 1u);
        // Sizes must match exactly, while the used count may be off by half a percent and one
        // block: 5001 blocks for a disk with 1000000 in use. A disk without a mount has no entry
        // in used and reads as 0 there.
        EXPECT_EQ(found[name].first, blocks);
        // Other tests write meanwhile.
        EXPECT_NEAR(static_cast<double>(found[name].second), static_cast<double>(used[name]),
                    static_cast<double>(used[name]) * 0.005 + 1);
    }
    // Entries dropped by their names cost the host nothing below them.
    for (std::string const& line : host.AccessLog())
        for (char const* part : {"/block/loop", "/block/ram", "/block/zram"})
            EXPECT_EQ(line.find(part), std::string::npos) << line;
}

// The probe program; its standard output alone (the log goes to standard error, kept aside).
struct ProbeRun
{
    CommandResult result;
    Lines lines;
    std::string errors;
};

// The arguments go into the shell line unquoted so that they split into words, which means a path
// among them must hold no spaces or shell characters. With exec the probe takes the shell's place,
// and the exit code is its own. Standard error goes to the file and is read back afterwards, which
// keeps log lines out of the disk lines.
ProbeRun RunProbe(std::string const& arguments, std::string const& errorFile)
{
    ProbeRun run;
    run.result = RunCommand({"/bin/sh", "-c", "exec " + ShellWord(QORVA_HOST_PROBE) + " " + arguments + " 2>" + ShellWord(errorFile)}, {},
                            std::chrono::seconds(300));
    std::istringstream output(run.result.output);
    for (std::string line; std::getline(output, line);)
        run.lines.push_back(line);
    std::ifstream errors(errorFile);
    run.errors.assign(std::istreambuf_iterator<char>(errors), std::istreambuf_iterator<char>());
    return run;
}

// Runs the probe as its own process, with the password handed over in an environment variable and
// not on the command line. It must be able to use the password, yet neither its access log nor its
// error output may show it.
TEST_F(LinuxDiscoveryTest, TheProbeDiscoversARecordedHostWithTheSudoPasswordFromItsVariable)
{
    std::string const password = "s3cr'et|x";
    // The password as the shell needs it: a single quote cannot stand inside single quotes, so the
    // string is closed, an escaped quote added and the string opened again. The recording answers
    // only if the probe quotes in the same way.
    std::string const wrapped = "printf '%s\\n' 's3cr'\\''et|x' | sudo -S ";
    RecordedHostFolder recording = Recording();
    recording.Login("alice");
    recording.Command(wrapped + "echo passed", {"[sudo] password for alice: passed"});
    recording.Command(wrapped + Multipath, {"[sudo] password for alice: mpatha (3600508b4000156d7) dm-2 HP,HSV200"});
    AddBlockEntries(recording, {{"sdb"}, {"sdc"}, {"dm-2", 4194304, {}, {"sdb", "sdc"}, "mpatha"}, {"sdd", 8388608, {"sdd1"}}});
    recording.Command("df -lPT", {DfHeaderLine, DfLine("/dev/sdd1", "ext4", 1000000, 1234, "/srv")});
    // Set just for the run, since the child process inherits it, and removed afterwards so that
    // later tests do not see it.
    setenv("QORVA_PROBE_PASSWORD", password.c_str(), 1);
    std::string const accessLog = root.File("access.log");
    ProbeRun const run =
        RunProbe("--interval 0 --fixture " + recording.Path() + " --sudo-password-env QORVA_PROBE_PASSWORD --access-log " +
                     accessLog,
                 root.File("errors"));
    unsetenv("QORVA_PROBE_PASSWORD");

    EXPECT_EQ(run.result.exitCode, 0) << run.errors;
    // The whole output is compared, so at interval 0 no poll lines may follow the disks. sdb and
    // sdc appear only as paths of dm-2, and the 1234 blocks from df become 2468.
    EXPECT_EQ(run.lines, (Lines{"disk\tdm-2\tblocks=4194304\tused=0\tserial=(3600508b4000156d7)\tpaths=sdb,sdc",
                                "disk\tsdd\tblocks=8388608\tused=2468\tserial=-\tpaths=-"}));
    EXPECT_NE(run.errors.find("Have sudo."), std::string::npos);
    std::ifstream log(accessLog);
    std::string const text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    // The command is logged with stars where the password stood, so it can still be followed. The
    // search for "s3cr" after it covers the part ahead of the quote, which quoting leaves as it
    // is.
    EXPECT_NE(text.find("script: printf '%s\\n' '***' | sudo -S " + Multipath), std::string::npos) << text;
    EXPECT_EQ(text.find("s3cr"), std::string::npos);
    EXPECT_EQ(run.errors.find("s3cr"), std::string::npos);

    // A host without a usable disk: 1 and the reason.
    RecordedHostFolder empty = Recording();
    empty.Login("root");
    AddBlockEntries(empty, {{"loop0"}});
    ProbeRun const none = RunProbe("--fixture " + empty.Path(), root.File("errors"));
    EXPECT_EQ(none.result.exitCode, 1);
    EXPECT_TRUE(none.lines.empty());
    EXPECT_NE(none.errors.find("error: "), std::string::npos) << none.errors;
}

TEST_F(LinuxDiscoveryTest, AMarkerPasswordThatEveryRootStepEchoesReachesNeitherTheTraceNorTheOutput)
{
    // A shell that still echoes shows each wrapped command line, password and all, in its
    // output, framed or not; sudo warns before every prompt.
    std::string const marker = "MkQz7";
    // The marker is the part of the password that quoting does not change, so one search finds a
    // leak in plain and in quoted form. The pipe and the quote behind it test that a password is
    // removed to its end and not just up to the first such character.
    std::string const password = marker + "|w'x";
    std::string const wrapped = "printf '%s\\n' '" + marker + "|w'\\''x' | sudo -S ";
    // The command line as it looks with the data marks around it, for the answers in which the
    // shell echoes it back.
    auto framed = [](std::string const& command) {
        return "echo \"<qorvadata>\"; " + command + "; echo \"</qorvadata>\";";
    };
    std::string const warning = "sudo: unable to resolve host db01: Name or service not known";
    std::string const prompt = "[sudo] password for alice: ";
    RecordedHostFolder recording = Recording();
    recording.Login("alice");
    recording.Command(wrapped + "echo passed", {warning, wrapped + "echo passed", prompt + "passed"});
    recording.Command(wrapped + Multipath, {warning, prompt + "mpatha (3600508b4000156d7) dm-2 HP,HSV200",
                                           framed(wrapped + Multipath), wrapped + Multipath});
    // Answers the other sudo commands, those of the polls included, with echoed lines that carry
    // the password, one of them in the middle of a volume group listing.
    recording.Command("re:printf .* \\| sudo -S .*", {warning, prompt + framed(wrapped + "vgdisplay -v"),
                                                      "  --- Volume group ---", wrapped + "cat /proc/net/dev"});
    AddBlockEntries(recording,
                    {{"sdb"}, {"sdc"}, {"dm-2", 4194304, {}, {"sdb", "sdc"}, "mpatha"}, {"sdd", 8388608, {"sdd1"}}});
    recording.Command("df -lPT", {DfHeaderLine, DfLine("/dev/sdd1", "ext4", 1000000, 1234, "/srv")});
    setenv("QORVA_PROBE_PASSWORD", password.c_str(), 1);
    ProbeRun const run = RunProbe(
        "--interval 1 --fixture " + recording.Path() + " --sudo-password-env QORVA_PROBE_PASSWORD", root.File("errors"));
    unsetenv("QORVA_PROBE_PASSWORD");

    EXPECT_EQ(run.result.exitCode, 0) << run.errors;
    EXPECT_EQ(run.lines.front(), "disk\tdm-2\tblocks=4194304\tused=0\tserial=(3600508b4000156d7)\tpaths=sdb,sdc");
    // The run has to get as far as its second poll, so that the searches below also cover what
    // polling prints and logs.
    EXPECT_NE(std::find(run.lines.begin(), run.lines.end(), "poll 2"), run.lines.end());
    EXPECT_NE(run.errors.find("Have sudo."), std::string::npos);
    // The echoed line is logged from the pipe onwards, with all that stood before it cut away,
    // password included.
    EXPECT_NE(run.errors.find("Trimmed unexpected line: | sudo -S " + Multipath + "; echo \"</qorvadata>\";"),
              std::string::npos);
    EXPECT_EQ(run.result.output.find(marker), std::string::npos);
    EXPECT_EQ(run.errors.find(marker), std::string::npos);
}

TEST_F(LinuxDiscoveryTest, TheProbeDiscoversAndPollsThisMachine)
{
    ProbeRun const run = RunProbe("--interval 1 --noraw --access-log " + root.File("access.log"), root.File("errors"));
    ASSERT_EQ(run.result.exitCode, 0) << run.errors;
    Lines disks;
    Lines rates;
    size_t pollsAt[2] = {0, 0};
    for (size_t i = 0; i < run.lines.size(); ++i) {
        std::string const& line = run.lines[i];
        // The prefix with its tab is five characters long, so the name runs from there to the next
        // tab: "disk", tab, "sda", tab gives sda.
        if (line.rfind("disk\t", 0) == 0)
            disks.push_back(line.substr(5, line.find('\t', 5) - 5));
        else if (line.rfind("rate\t", 0) == 0)
            rates.push_back(line.substr(5, line.find('\t', 5) - 5));
        else if (line == "poll 1" || line == "poll 2")
            pollsAt[line.back() - '1'] = i;
    }
    EXPECT_FALSE(disks.empty());
    // Compared as whole lists: every disk has exactly one rate line over both polls, in the order
    // of the disk lines.
    EXPECT_EQ(rates, disks);
    EXPECT_LT(pollsAt[0], pollsAt[1]);
    for (std::string const& line : run.lines) {
        if (line.rfind("rate\t", 0) == 0) {
            // At least the second asked for; a loaded machine adds to it.
            size_t const at = line.find("\tinterval=");
            ASSERT_NE(at, std::string::npos) << line;
            // The searched text is ten characters long, tab included, so the number starts right
            // behind it, and std::stod stops at the first character that is not part of it.
            EXPECT_GE(std::stod(line.substr(at + 10)), 1.0) << line;
        }
    }
    std::ifstream log(root.File("access.log"));
    std::string const text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("list: /sys/block"), std::string::npos);
    EXPECT_EQ(text.find("/sys/block/loop"), std::string::npos);
}

} // namespace
} // namespace Qorva::Test
