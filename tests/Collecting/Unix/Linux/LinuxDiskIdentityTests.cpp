// Which names lead to which disk on a Linux host, and the serial number each disk gets: LVM,
// device-mapper links and dmsetup, multipath, the Skarnel driver, iSCSI and scsi_id. Hosts with
// device-mapper, LVM and multipath answer from recordings; this machine answers live, and what it
// finds is compared with what the machine itself says it holds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <signal.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Collecting/Unix/Linux/LinuxSysStats.h"
#include "Collecting/Unix/Linux/LinuxSysStatsDisk.h"
#include "Collecting/Unix/Linux/SysBlockDevice.h"
#include "Core/Framework/StaticState.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/String.h"
#include "Support/CollectorTest.h"
#include "Support/RecordedHost.h"
#include "Support/RecordedHostFolder.h"
#include "Support/Subprocess.h"
#include "Support/TestFiles.h"
#include "Support/TestStrings.h"
#include "TargetFramework/DataObjects/DiskSerialNumber.h"
#include "TargetFramework/DataObjects/Machine.h"
#include "TargetFramework/DataObjects/SharedClusterStorage.h"
#include "TargetFramework/Targets/Unix/UnixVariantFactory.h"

namespace Qorva::Test {
namespace {

// The back-end in the sudo state a discovery leaves: a root login, or a tested password.
class IdentityBackEnd : public LinuxSysStats
{
public:
    using LinuxSysStats::LinuxSysStats;

    // Sets only the inherited flag. Live() uses it, while Host() gives every back-end the tested
    // password instead.
    void AsRoot() { isRoot = true; }
    void WithSudoPassword(std::string const& password)
    {
        // The plain text has to be set before it can be encrypted, and the flag goes up last, once
        // a usable password is held. A second call replaces the first password, which the dmsetup
        // test relies on after Host() has already set "pw".
        sudoPassword.SetFromPlainText(String(password));
        sudoPassword.EncryptAndClearPlainText();
        hasSudoPassword = true;
    }
};

// A recorded target whose back-end comes from the factory that the fixture registers. One must be
// made only while that registration stands, since Back() takes the type of the back-end for
// granted.
class IdentityHost : public RecordedHost
{
public:
    IdentityHost(NeverNull<TargetManager> const& manager, std::string const& folder) : RecordedHost(manager, folder)
    {
        Initialize();
        // The host gets a machine entry of its own by hand here, since no discovery runs in these
        // tests to add one.
        _machines.Add(Machine::Allocate(String("linux"), _hostName).Release());
    }
    // The cast is unchecked. It holds because the fixture registers a Linux factory that makes
    // nothing but IdentityBackEnd objects.
    IdentityBackEnd& Back() { return static_cast<IdentityBackEnd&>(GetVariant()); }
};

// Recordings are found by the exact text of the command, so this prefix must match what the
// back-end builds from the password "pw" that Host() sets. A test with another password has to
// write out its own prefix. The doubled backslash in the source reaches the shell as a plain \n
// format.
std::string const Sudo = "printf '%s\\n' 'pw' | sudo -S ";
// sudo prints its prompt without a line end, so it sticks to the first line of the real output.
// Recordings put it there to show that the parsers drop it: the first volume group is still found
// and the first multipath map is still called mpatha.
std::string const Prompt = "[sudo] password for u: ";

// Shared ground for all the tests: the collector owns the hosts, each host has its back-end, and
// the devices list stands in for what a discovery would have gathered. A test records the
// commands, makes a host from the folder, runs single steps on Back() and then reads the results
// and the log.
class LinuxDiskIdentityTest : public CollectorTest
{
protected:
    LinuxDiskIdentityTest()
    {
        // The registration has to be in place before the first host is made, because the host's
        // constructor initializes it and Back() relies on the type that this factory returns.
        RegisterUnixVariant(UnixVariantKind::Linux, [](NeverNull<UnixTarget> const& target) -> UnixVariant* {
            return new IdentityBackEnd(target);
        });
    }
    ~LinuxDiskIdentityTest() override
    {
        // The order matters: each device was built on a reference to a back-end, so the devices go
        // before the collector that holds the hosts. The factory is withdrawn last, so that later
        // tests do not get this fixture's back-end.
        devices.Clear();
        collector.reset();
        RegisterUnixVariant(UnixVariantKind::Linux, nullptr);
    }

    // A fresh recording of a Linux host (its commands and files only).
    RecordedHostFolder Recording()
    {
        // The counter gives each recording its own folder (root/1, root/2 and so on), so that
        // hosts made in one test do not answer from each other's commands.
        RecordedHostFolder recording(root.Path() + "/" + std::to_string(++_recordings));
        recording.Host("db1");
        return recording;
    }

    // "" is this machine, live. The back-end has the tested sudo password "pw".
    IdentityHost& Host(std::string const& folder)
    {
        // Ownership passes to the collector with AddTarget. The reference returned stays good
        // until the fixture's destructor resets the collector, so a test can hold several hosts at
        // once.
        auto* host = new IdentityHost(NeverNull<TargetManager>(collector.get()), folder);
        collector->AddTarget(NeverNullTransfer<Target>(host));
        host->Back().WithSudoPassword("pw");
        return *host;
    }

    // Block devices as the discovery keeps them (their sysfs entries need not exist here).
    void Devices(IdentityHost& host, std::vector<std::string> const& names)
    {
        // Names are added to the list and earlier ones stay, so a test may call this once for each
        // case. A device left out on purpose is how the tests provoke the "Failed to map" lines.
        for (std::string const& name : names)
            devices.Add(new SysBlockDevice(NeverNull<LinuxSysStats>(&host.Back()), String(name)));
    }
    // The result of the search is dereferenced unchecked, so the name must have been passed to
    // Devices() before.
    SysBlockDevice& Device(std::string const& name) { return *FindSysBlockDevice(devices, String(name)); }

    // Members are destroyed after the destructor's body has run, so the folder is still there
    // while the collector lets go of the hosts that answer from it.
    TemporaryDirectory root{"linuxident"};
    List<SysBlockDevice> devices;

private:
    int _recordings = 0;
};

// The values of a text map by key, for the keys asked.
std::map<std::string, std::string> Lookup(BTree<String>& map, std::vector<std::string> const& keys)
{
    // A key that is missing from the map is left out of the result, so a comparison fails with a
    // readable difference and no null is dereferenced. Entries under other keys go unnoticed here,
    // which is why the tests check Count() as well.
    std::map<std::string, std::string> found;
    for (std::string const& key : keys)
        if (String* value = map.GetItem(String(key)))
            found[key] = Text(*value);
    return found;
}

TEST_F(LinuxDiskIdentityTest, TheVolumeGroupListingFilesEveryVolumeUnderItsMapperPathAndDmNode)
{
    // The rows vary one thing at a time: a volume named by full path or by bare name, hyphens in
    // the group and the volume name, a size with a leading "<", a volume without a block device, a
    // second group without an extent size, and two volumes that both claim 253:0.
    std::vector<std::string> const listing = {
        Prompt + "  --- Volume group ---",
        "  VG Name               vg00",
        "  PE Size               4.00 MiB",
        "  ",
        "  --- Logical volume ---",
        "  LV Name                /dev/vg00/root",
        "  VG Name                vg00",
        "  LV Size                7.50 GiB",
        "  Block device           253:0",
        "  ",
        "  --- Logical volume ---",
        "  LV Name                swap-1",
        "  LV Size                <1.00 GiB",
        "  Block device           253:5",
        "  ",
        "  --- Logical volume ---",
        "  LV Name                nodm",
        "  LV Size                1.00 TiB",
        "  ",
        "  --- Physical volumes ---",
        "  PV Name               /dev/sda2",
        "  Total PE / Free PE    10 / 4",
        "  ",
        "  --- Volume group ---",
        "  VG Name               my-vg",
        "  --- Logical volume ---",
        "  LV Name                /dev/my-vg/lv-1",
        "  LV Size                512.00 MB",
        "  Block device           253:0",
        "  --- Physical volumes ---",
        "  PV Name               /dev/sdb",
        "  Total PE / Free PE    10 / 4",
    };
    IdentityHost& host = Host(Recording().Command(Sudo + "vgdisplay -v", listing).Path());

    // A second run on the same back-end reads the groups afresh.
    for (int run = 0; run < 2; ++run) {
        // The maps are new for each run because they point at volumes that belong to the
        // back-end's groups. The groups themselves live on in the back-end, so a count of 2 in the
        // second run shows that ParseLvm replaces them and does not append.
        BTree<LinuxDeviceReference> references;
        SimpleBTree<LvmVolume*> volumes;
        host.Back().ParseLvm(references, volumes);

        List<LvmVolumeGroup> const& groups = host.Back().VolumeGroups();
        ASSERT_EQ(groups.Count(), 2);
        LvmVolumeGroup& vg00 = *groups[0];
        EXPECT_EQ(Text(vg00.name), "vg00");
        // Sizes are counted in blocks of 512 bytes: 4 MiB is 4 * 2048 = 8192 blocks.
        EXPECT_EQ(vg00.extentSizeBlocks, 8192u);
        ASSERT_EQ(vg00.volumes.Count(), 3);
        struct Expected
        {
            char const* name;
            char const* dmName;
            uint64_t sizeBlocks;
            char const* mapperPath;
        };
        // A minor number of 5 in "253:5" gives dm-5, and a volume without that row gets an empty
        // node name. 7.50 GiB is 7.5 * 2097152 = 15728640 blocks and 1 TiB is 2147483648, while
        // the size with "<" yields 0. In the mapper path a single hyphen joins group and volume,
        // so a hyphen inside either name is doubled: swap-1 in vg00 becomes vg00-swap--1.
        Expected const expected[] = {
            {"/dev/vg00/root", "dm-0", 15728640, "/dev/mapper/vg00-root"},
            {"swap-1", "dm-5", 0, "/dev/mapper/vg00-swap--1"},
            {"nodm", "", 2147483648ULL, "/dev/mapper/vg00-nodm"},
        };
        for (int i = 0; i < 3; ++i) {
            LvmVolume& volume = *vg00.volumes[i];
            SCOPED_TRACE(expected[i].name);
            EXPECT_EQ(Text(volume.name), expected[i].name);
            EXPECT_EQ(Text(volume.dmName), expected[i].dmName);
            EXPECT_EQ(volume.sizeBlocks, expected[i].sizeBlocks);
            // The addresses are compared, not the names: the volume must point back at the very
            // group object that lists it.
            EXPECT_EQ(volume.group, &vg00);
            // A reference made from LVM names only the volume. Device and partition stay null and
            // the key is not marked as a dm name.
            LinuxDeviceReference* reference = references.GetItem(String(expected[i].mapperPath));
            ASSERT_NE(reference, nullptr);
            EXPECT_EQ(reference->volume, &volume);
            EXPECT_EQ(reference->device, nullptr);
            EXPECT_EQ(reference->partition, nullptr);
            EXPECT_FALSE(reference->dmNameKey);
        }
        ASSERT_EQ(vg00.physicalVolumes.Count(), 1);
        EXPECT_EQ(Text(vg00.physicalVolumes[0]->name), "/dev/sda2");
        // Extents become blocks through the group's extent size: 10 * 8192 = 81920 in total and 4
        // * 8192 = 32768 free.
        EXPECT_EQ(vg00.physicalVolumes[0]->totalBlocks, 81920u);
        EXPECT_EQ(vg00.physicalVolumes[0]->freeBlocks, 32768u);

        // No extent size in this group: the extent counts give nothing.
        LvmVolumeGroup& myVg = *groups[1];
        EXPECT_EQ(Text(myVg.name), "my-vg");
        ASSERT_EQ(myVg.volumes.Count(), 1);
        // "MB" counts in the same binary steps as "MiB": 512 * 2048 = 1048576 blocks.
        EXPECT_EQ(myVg.volumes[0]->sizeBlocks, 1048576u);
        EXPECT_NE(references.GetItem(String("/dev/mapper/my--vg-lv--1")), nullptr);
        ASSERT_EQ(myVg.physicalVolumes.Count(), 1);
        EXPECT_EQ(myVg.physicalVolumes[0]->totalBlocks, 0u);
        EXPECT_EQ(myVg.physicalVolumes[0]->freeBlocks, 0u);

        // Two volumes on dm-0: the first keeps the node.
        EXPECT_EQ(references.Count(), 4);
        // Each node is filed under two keys, the bare name and the /dev path, so dm-0 and dm-5
        // make the four entries counted below. The volume nodm adds none, and lv-1 neither adds
        // nor replaces one, although it still has its own mapper reference among the four above.
        LvmVolume* found = nullptr;
        for (char const* key : {"dm-0", "/dev/dm-0"}) {
            ASSERT_TRUE(volumes.TryGetItem(String(key), found)) << key;
            EXPECT_EQ(found, vg00.volumes[0]);
        }
        ASSERT_TRUE(volumes.TryGetItem(String("/dev/dm-5"), found));
        EXPECT_EQ(found, vg00.volumes[1]);
        EXPECT_EQ(volumes.Count(), 4);
    }
    // Each line is expected twice because the loop above parsed the listing twice into one log.
    EXPECT_EQ(LogCount("Logical volume nodm does not map to a dm-* device."), 2);
    EXPECT_EQ(LogCount("LVM Group vg00 PE Size 8192 blocks"), 2);
    EXPECT_EQ(LogCount("LVM swap-1 maps to dm-5"), 2);
    EXPECT_EQ(LogCount("Adding dev mapper name /dev/mapper/my--vg-lv--1"), 2);
}

TEST_F(LinuxDiskIdentityTest, ListingsThatCannotRunLeaveTheirResultsEmpty)
{
    // Every command that these steps send is recorded as one that cannot be run, which is a
    // different answer from one that runs and prints nothing.
    IdentityHost& host = Host(Recording()
                                  .CannotRun(Sudo + "vgdisplay -v")
                                  .CannotRun("find /dev/mapper -type l -ls")
                                  .CannotRun(Sudo + "/sbin/dmsetup ls")
                                  .CannotRun("find /dev/disk/by-id -type l -ls")
                                  .CannotRun(Sudo + "/sbin/multipath -ll | grep 'dm-'")
                                  .CannotRun("iscsiadm -m session --print=3")
                                  .Path());
    BTree<LinuxDeviceReference> references;
    SimpleBTree<LvmVolume*> volumes;
    host.Back().ParseLvm(references, volumes);
    BTree<String> mapper, byId, multipath;
    host.Back().ParseDevMapper(mapper);
    host.Back().ParseDiskById(byId);
    // With a device on offer, the empty multipath result comes from the failed command and not
    // from a lack of devices to match.
    Devices(host, {"dm-2"});
    host.Back().ParseMultipath(multipath, devices);
    host.Back().IscsiAdm();

    EXPECT_EQ(host.Back().VolumeGroups().Count(), 0);
    // Counts cannot be negative, so the sum is zero only when each map is empty.
    EXPECT_EQ(references.Count() + volumes.Count() + mapper.Count() + byId.Count() + multipath.Count(), 0);
    EXPECT_EQ(host.Back().IscsiMappings().Count(), 0);
    // The second and third lines show the fallback at work: the failed search for links leads on
    // to dmsetup, and only when that fails too is the mapper step over.
    for (char const* line : {"vgdisplay failed.", "No soft links.  Trying dmsetup...", "dmsetup failed.",
                             "iscsiadm failed."})
        EXPECT_EQ(LogCount(line), 1) << line;
}

TEST_F(LinuxDiskIdentityTest, MapperLinksNameTheirDmNodes)
{
    // The columns that "find -ls" prints before the name. The parser has to get past them to reach
    // the link, and the date and size hold digits and blanks that must not end up in the key.
    std::string const prefix = "   131075      0 lrwxrwxrwx   1 root     root            7 Dec 12 10:00 ";
    IdentityHost& host = Host(Recording()
                                  .Command("find /dev/mapper -type l -ls",
                                           {prefix + "/dev/mapper/vg00-root -> ../dm-0",
                                            prefix + "/dev/mapper/my\\ disk -> /dev/dm-3", "garbage without arrow"})
                                  .Command("find /dev/disk/by-id -type l -ls",
                                           {prefix + "/dev/disk/by-id/scsi-3600a0b8 -> ../../sdb",
                                            prefix + "wwn-0x5000 -> /dev/sdc"})
                                  .Path());
    BTree<String> mapper, byId;
    host.Back().ParseDevMapper(mapper);
    host.Back().ParseDiskById(byId);

    // Two of the three rows have an arrow, and the third is passed over. The relative target
    // "../dm-0" is filed as /dev/mapper/dm-0, the same form that dmsetup and multipath results
    // take, while an absolute target is kept as it stands. The backslash that find writes before a
    // blank stays in the key.
    EXPECT_EQ(mapper.Count(), 2);
    EXPECT_EQ(Lookup(mapper, {"/dev/mapper/vg00-root", "/dev/mapper/my\\ disk"}),
              (std::map<std::string, std::string>{{"/dev/mapper/vg00-root", "/dev/mapper/dm-0"},
                                                  {"/dev/mapper/my\\ disk", "/dev/dm-3"}}));
    EXPECT_EQ(LogCount("Trying dmsetup"), 0);
    // Here the key is only the last part of the link's path, where the mapper step keeps the whole
    // path, and "../../sdb" becomes /dev/sdb. The second row shows that a name without a folder
    // works as well.
    EXPECT_EQ(byId.Count(), 2);
    EXPECT_EQ(Lookup(byId, {"scsi-3600a0b8", "wwn-0x5000"}),
              (std::map<std::string, std::string>{{"scsi-3600a0b8", "/dev/sdb"}, {"wwn-0x5000", "/dev/sdc"}}));
    EXPECT_EQ(LogCount("scsi-3600a0b8 maps to ../../sdb"), 1);
}

TEST_F(LinuxDiskIdentityTest, WithoutMapperLinksDmsetupNamesTheNodes)
{
    // The password holds the "|" that a careless cut would take for the start of the command.
    std::string const password = "Zq|9x";
    // Written out in full because the Sudo constant carries the other password. The same text
    // comes back as the last row of the output below, as a terminal that echoes the command would
    // send it.
    std::string const wrapped = "printf '%s\\n' '" + password + "' | sudo -S /sbin/dmsetup ls";
    IdentityHost& host = Host(Recording()
                                  .Command("find /dev/mapper -type l -ls", {})
                                  .Command(wrapped,
                                           {Prompt + "vg00-root\t(253, 0)", "mpatha\t(253:2)", "No devices found",
                                            "garbage", "bad\t(253 7)", "bad\t(253, 7", "bad\t(253, x)", wrapped})
                                  .Path());
    // This replaces the "pw" from Host() and must come before ParseDevMapper, because the password
    // is part of the command that the recording is looked up by.
    host.Back().WithSudoPassword(password);
    BTree<String> mapper;
    host.Back().ParseDevMapper(mapper);

    // Only two of the eight rows are mappings. Both "(253, 0)" and "(253:2)" are read, and the
    // minor number gives the node: dm-0 and dm-2.
    EXPECT_EQ(mapper.Count(), 2);
    EXPECT_EQ(Lookup(mapper, {"/dev/mapper/vg00-root", "/dev/mapper/mpatha"}),
              (std::map<std::string, std::string>{{"/dev/mapper/vg00-root", "/dev/mapper/dm-0"},
                                                  {"/dev/mapper/mpatha", "/dev/mapper/dm-2"}}));
    struct Expected
    {
        char const* line;
        int count;
    };
    // Each malformed row stops at a different point of the reading: no separator, no closing
    // paren, no number. The missing open paren is counted twice, once for "garbage" and once for
    // the echoed command. That command is logged only from the pipe before sudo; a cut at the
    // first "|" would have logged "9x" with it.
    for (Expected const& e : std::initializer_list<Expected>{
             {"No soft links.  Trying dmsetup...", 1},
             {"/dev/mapper/vg00-root maps to /dev/mapper/dm-0", 1},
             {"No expected open paren in dmsetup.", 2},
             {"'dmsetup ls' returned no devices found.", 1},
             {"Unexpected line: garbage", 1},
             {"No expected comma or colon in dmsetup.", 1},
             {"No expected close paren in dmsetup.", 1},
             {"scanf failed to return expected integer in dmsetup.", 1},
             {"Trimmed unexpected line: | sudo -S /sbin/dmsetup ls", 1},
         })
        EXPECT_EQ(LogCount(e.line), e.count) << e.line;
    // Not one byte of the password reached the log.
    EXPECT_EQ(LogCount("9x"), 0);
    EXPECT_EQ(LogCount("Zq"), 0);
}

TEST_F(LinuxDiskIdentityTest, MultipathMapsGiveTheirDmNodesTheWwid)
{
    IdentityHost& host = Host(Recording()
                                  .Command(Sudo + "/sbin/multipath -ll | grep 'dm-'",
                                           {Prompt + "mpatha (3600508b4000156d700012000000b0000) dm-2 HP,HSV200",
                                            "mpathb (36005) dm-9 HP,HSV200", "(3600abc) dm-3 HP,X", "two words",
                                            "mpathc (3600ccc)  dm-3  HP,X",
                                            "bash: /sbin/multipath: No such file or directory",
                                            "mpathd (3600ddd) dm-4 HP,X"})
                                  .Path());
    // dm-9 is left out, so mpathb finds no device. dm-4 is offered, so its empty serial further
    // down can only mean that the row for mpathd was never used.
    Devices(host, {"dm-2", "dm-3", "dm-4"});
    BTree<String> map;
    host.Back().ParseMultipath(map, devices);

    // Words are taken by position, and repeated blanks between them do no harm, as mpathc shows. A
    // map without an alias has "(3600abc)" in the place of the name, so its dm node is not where
    // it is looked for and nothing is filed; dm-3 later gets its serial from mpathc.
    EXPECT_EQ(map.Count(), 2);
    EXPECT_EQ(Lookup(map, {"/dev/mapper/mpatha", "/dev/mapper/mpathc"}),
              (std::map<std::string, std::string>{{"/dev/mapper/mpatha", "/dev/mapper/dm-2"},
                                                  {"/dev/mapper/mpathc", "/dev/mapper/dm-3"}}));
    // The parentheses around the WWID are kept as part of the serial number.
    EXPECT_EQ(Text(Device("dm-2").serialNumber), "(3600508b4000156d700012000000b0000)");
    EXPECT_EQ(Text(Device("dm-3").serialNumber), "(3600ccc)");
    // Reading stopped at the shell's complaint.
    EXPECT_EQ(Text(Device("dm-4").serialNumber), "");
    EXPECT_EQ(LogCount("Failed to map multipath device mpathb to any block devices."), 1);
    EXPECT_EQ(LogCount("mpathb (36005) dm-9 HP,HSV200"), 1);
    EXPECT_EQ(LogCount("Failed to map multipath device (3600abc) to any block devices."), 1);
    EXPECT_EQ(LogCount("Unexpected output from multipath: two words"), 1);
    EXPECT_EQ(LogCount("multipath not found."), 1);
    EXPECT_EQ(LogCount("Mapping /dev/mapper/mpatha to /dev/mapper/dm-2"), 1);
}

TEST_F(LinuxDiskIdentityTest, SkarnelPseudoDevicesTakeTheirFoundPathsWithTheWwn)
{
    // Three sections, each closed by an empty line. The first mixes good path rows with a path
    // that is not offered and a row with too few columns; the second belongs to a pseudo device
    // that is not offered; the third has no WWN line at all.
    std::vector<std::string> const listing = {
        "Pseudo name=emcpowera",
        "Arvel ID=APM00",
        "Logical device ID=600601",
        "Device WWN=60:06:01:60:AA",
        "state=alive; policy=CLAROpt; queued-IOs=0",
        "Owner: default=SP A, current=SP A\tArray failover mode: 4",
        "==============================================================================",
        "--------------- Host ---------------   - Stor -  -- I/O Path --   -- Stats ---",
        "###  HW Path               I/O Paths    Interf.  Mode     State   Q-IOs Errors",
        "==============================================================================",
        "   2 qla2xxx                sdc         SP A0    active   alive       0      0",
        "   3 qla2xxx                sdx         SP B0    active   alive       0      0",
        "   3 qla2xxx                short row",
        "   3 qla2xxx                sdd         SP B1    active   alive       0      0",
        "",
        "Pseudo name=emcpowerz",
        "Device WWN=60:06:01:60:ZZ",
        "==========",
        "   2 qla2xxx                sde         SP A0    active   alive       0      0",
        "",
        "Pseudo name=emcpowerb",
        "==========",
        "   2 qla2xxx                sdf         SP A0    active   alive       0      0",
    };
    IdentityHost& host = Host(
        Recording().Command("kolbex version", {"Skarnel 7.1.0"}).Command("kolbex display dev=all", listing).Path());
    // sdx and emcpowerz are missing on purpose. sde is offered, although its pseudo device is not,
    // to show what happens to a path whose section has no owner.
    Devices(host, {"emcpowera", "emcpowerb", "sdc", "sdd", "sde", "sdf"});
    host.Back().ParseSkarnel(devices);

    EXPECT_EQ(Text(Device("emcpowera").serialNumber), "60:06:01:60:AA");
    // The paths keep the order of the listing. The unknown sdx and the short row are skipped
    // without ending the section, since sdd, which follows both, is still found.
    ASSERT_EQ(Device("emcpowera").slaves.Count(), 2);
    EXPECT_EQ(Text(*Device("emcpowera").slaves[0]), "sdc");
    EXPECT_EQ(Text(*Device("emcpowera").slaves[1]), "sdd");
    for (char const* path : {"sdc", "sdd"})
        EXPECT_EQ(Text(Device(path).serialNumber), "60:06:01:60:AA") << path;
    // A pseudo device without a WWN still hands the (empty) WWN on.
    EXPECT_EQ(Device("emcpowerb").slaves.Count(), 1);
    // The path of the unknown emcpowerz gets neither that section's WWN nor the one left from
    // emcpowera.
    EXPECT_EQ(Text(Device("sde").serialNumber), "");
    for (char const* line : {"Skarnel version=Skarnel 7.1.0", "Failed to map skarnel path sdx to any block devices.",
                             "Failed to map skarnel device emcpowerz to any block devices.",
                             "Mapping emcpowera to sdd with serial number 60:06:01:60:AA"})
        EXPECT_EQ(LogCount(line), 1) << line;
}

TEST_F(LinuxDiskIdentityTest, WithoutTheSkarnelDriverNothingIsMapped)
{
    struct Case
    {
        char const* name;
        // No value means that the command cannot be run; an empty vector means that it ran and
        // printed nothing. For the version both lead to the same log line, while for the listing
        // only the first is a case here.
        std::optional<std::vector<std::string>> version;
        std::optional<std::vector<std::string>> display;
        char const* line;
    };
    Case const cases[] = {
        {"version cannot run", std::nullopt, std::vector<std::string>{}, "KAPRIN Skarnel not found."},
        {"version prints nothing", std::vector<std::string>{}, std::vector<std::string>{}, "KAPRIN Skarnel not found."},
        {"display cannot run", std::vector<std::string>{"7.1"}, std::nullopt,
         "Failed to run script to get skarnel multipathing configuration."},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // The log is shared by all hosts of a test. Without clearing it, the second case would
        // count the "not found" line of the first as well.
        state.Trace().Clear();
        IdentityHost& host = Host(Recording()
                                      .Calls("kolbex version", {c.version})
                                      .Calls("kolbex display dev=all", {c.display})
                                      .Path());
        EXPECT_TRUE(host.Back().GetSkarnelDetails().empty());
        EXPECT_EQ(LogCount(c.line), 1);
    }
}

// The commands of the serial step, written out as the host must receive them.
std::string TestScript(std::string const& command)
{
    // The command runs in the background with its output dropped, and $! is its process id. If it
    // is gone after one second the script prints ALLGOOD at once; otherwise it waits five more and
    // prints "failed" if the process is still there. The exit status of the command plays no part.
    // The text must match to the byte, or the recording does not answer.
    return command + " >& /dev/null & sleep 1; if ps -p $! >& /dev/null; then sleep 5; if ps -p $! >& /dev/null; "
                     "then echo failed; else echo ALLGOOD; fi; else echo ALLGOOD; fi";
}
std::string ByPath(std::string const& device)
{
    // The first form asks by device path. The single quotes keep the path one word for the shell.
    return "/usr/bin/scsi_id -g -p 0x80 '/dev/" + device + "'";
}
std::string ByBlock(std::string const& device)
{
    // The second form asks by sysfs path: for sdc the shell's basename turns it into /block/sdc.
    return "/usr/bin/scsi_id -g -p 0x80 -s /block/$(basename '/dev/" + device + "')";
}
std::string RunScript(std::string const& form)
{
    // The form runs twice: once with its output dropped, just for the exit status, and again for
    // the text. A scsi_id that ends with an error therefore answers with the one word "failed".
    return "if " + form + " >& /dev/null; then " + form + "; else echo failed; fi";
}

TEST_F(LinuxDiskIdentityTest, EachDiskTakesTheFirstSerialSourceThatAnswers)
{
    using Lines = std::vector<std::string>;
    struct Case
    {
        char const* device;
        // The answers of the test script and the run script of each form; empty: not asked.
        Lines firstTest, firstRun, secondTest, secondRun;
        char const* serial;
    };
    std::string const uuid = "mpath-uuid-0001";
    Lines const good = {"ALLGOOD"};
    Lines const hanging = {"failed"};
    // Runs of blanks and tabs shrink to one blank, even at the end (sdc). Eight characters are
    // enough (sdd), seven are not (sde), and a long answer can still be refused for its vendor
    // text (sdf, sdg, sdi against sdh). The second form is tried only when the first ran and gave
    // "failed" or nothing (sdd, sdk, sdl); a first form that hangs (sdj) or whose answer is
    // refused goes straight to the dm uuid.
    Case const cases[] = {
        {"sdc", good, {"SVENDOR  PROD\t\tSER1234 \t"}, {}, {}, "SVENDOR PROD SER1234 "},
        {"sdd", good, {"failed"}, good, {"ABCDEFGH"}, "ABCDEFGH"},
        {"sde", good, {"ABCDEFG"}, {}, {}, "mpath-uuid-0001"},
        {"sdf", good, {"SQUENDRARUDA 12345678"}, {}, {}, "mpath-uuid-0001"},
        {"sdg", good, {"SStrelvo Vintarro 12345678"}, {}, {}, "mpath-uuid-0001"},
        {"sdh", good, {"SKVZ 12345678"}, {}, {}, "SKVZ 12345678"},
        {"sdi", good, {"SKVZ TORVA 1234"}, {}, {}, "mpath-uuid-0001"},
        {"sdj", hanging, {}, {}, {}, "mpath-uuid-0001"},
        {"sdk", good, {}, hanging, {}, "mpath-uuid-0001"},
        {"sdl", good, {"failed"}, good, {"failed"}, "mpath-uuid-0001"},
        // An iSCSI disk takes its target name without asking scsi_id.
        {"sdb", {}, {}, {}, {}, "iqn.2001-05.com.example:disk1"},
    };
    RecordedHostFolder recording = Recording();
    // The path is taken from the line that "which" prints before the "found" of the echo.
    recording.Command("if which scsi_id; then echo \"found\"; else echo \"not found\"; fi",
                      {"/usr/bin/scsi_id", "found"});
    // sdz comes before any "Target:" line, so there is nothing to tie it to and only sdb becomes a
    // mapping. The blank after the target's name is dropped.
    recording.Command("iscsiadm -m session --print=3",
                      {"\t\t\tAttached scsi disk sdz\t\tState: running",
                       "Target: iqn.2001-05.com.example:disk1 ", "\tCurrent Portal: 10.0.0.5:3260,1",
                       "\t\t\tAttached scsi disk sdb\t\tState: running"});
    for (Case const& c : cases) {
        // A test script that must not be sent is left unrecorded, so sending it would leave an
        // "(unrecorded)" mark for the check at the end. The run scripts are recorded in any case,
        // because an answer without lines is a case of its own (sdk).
        if (!c.firstTest.empty())
            recording.Command(TestScript(ByPath(c.device)), c.firstTest);
        recording.Command(RunScript(ByPath(c.device)), c.firstRun);
        if (!c.secondTest.empty())
            recording.Command(TestScript(ByBlock(c.device)), c.secondTest);
        recording.Command(RunScript(ByBlock(c.device)), c.secondRun);
    }
    IdentityHost& host = Host(recording.Path());
    // Both steps must come before GetSerialNumber, which works from the scsi_id path and the iSCSI
    // mappings that they leave in the back-end.
    host.Back().FindScsiId();
    host.Back().IscsiAdm();
    EXPECT_EQ(Text(host.Back().ScsiIdPath()), "/usr/bin/scsi_id");
    ASSERT_EQ(host.Back().IscsiMappings().Count(), 1);
    EXPECT_EQ(Text(host.Back().IscsiMappings()[0]->disk), "sdb");

    for (Case const& c : cases) {
        SCOPED_TRACE(c.device);
        Devices(host, {c.device});
        // The uuid is set for every disk, even those that should not use it, so a serial from
        // another source shows that this one really comes last.
        Device(c.device).dmUuid = String(uuid);
        host.Back().GetSerialNumber(NeverNull<SysBlockDevice>(&Device(c.device)));
        EXPECT_EQ(Text(Device(c.device).serialNumber), c.serial);
    }
    // Once for sdj, whose first form hangs, and once for sdk, whose second does.
    EXPECT_EQ(LogCount("Command is not responsive."), 2);
    // One of the two blanks before "for" belongs to the serial itself.
    EXPECT_EQ(LogCount("Using scsi_id output SVENDOR PROD SER1234  for device sdc"), 1);
    EXPECT_EQ(LogCount("Using dmUuid mpath-uuid-0001 for device sde"), 1);
    EXPECT_EQ(LogCount("iSCSI Target: iqn.2001-05.com.example:disk1"), 1);
    EXPECT_EQ(LogCount("Found scsi_id command at '/usr/bin/scsi_id'."), 1);
    for (std::string const& line : host.CommandLog())
        EXPECT_EQ(line.find("(unrecorded)"), std::string::npos) << line;

    // A serial found earlier stays; nothing is asked for it.
    Devices(host, {"dm-2"});
    Device("dm-2").serialNumber = String("(3600508b4000156d7)");
    // Cleared so that the command log holds only what the next call sends. The scsi_id path is
    // known by now, so an empty log means that the existing serial ended the search.
    host.ClearAccessLog();
    host.Back().GetSerialNumber(NeverNull<SysBlockDevice>(&Device("dm-2")));
    EXPECT_EQ(Text(Device("dm-2").serialNumber), "(3600508b4000156d7)");
    EXPECT_TRUE(host.CommandLog().empty());
}

TEST_F(LinuxDiskIdentityTest, WithoutScsiIdEveryDiskTakesItsDmUuid)
{
    struct Case
    {
        char const* name;
        // The answer to the second question, whether udev's own copy can be run. It is asked after
        // "which" has said no.
        std::vector<std::string> xTest;
        char const* path;
    };
    Case const cases[] = {
        {"neither", {"not found"}, ""},
        {"udev's", {"found"}, "/lib/udev/scsi_id"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        state.Trace().Clear();
        IdentityHost& host =
            Host(Recording()
                     .Command("if which scsi_id; then echo \"found\"; else echo \"not found\"; fi", {"not found"})
                     .Command("if [ -x /lib/udev/scsi_id ]; then echo \"found\"; else echo \"not found\"; fi", c.xTest)
                     .Path());
        host.Back().FindScsiId();
        EXPECT_EQ(Text(host.Back().ScsiIdPath()), c.path);
        // The first character of the expected path decides: an empty path must be explained by one
        // log line, a found one by none.
        EXPECT_EQ(LogCount("Failed to find scsi_id command."), *c.path ? 0 : 1);
    }
    // The third way to have no scsi_id: "which" prints nothing at all and the second question
    // cannot be run.
    IdentityHost& host = Host(Recording()
                                  .Command("if which scsi_id; then echo \"found\"; else echo \"not found\"; fi", {})
                                  .CannotRun("if [ -x /lib/udev/scsi_id ]; then echo \"found\"; else echo \"not found\"; fi")
                                  .Path());
    host.Back().FindScsiId();
    Devices(host, {"dm-1"});
    Device("dm-1").dmUuid = String("LVM-abcdef123456");
    host.ClearAccessLog();
    host.Back().GetSerialNumber(NeverNull<SysBlockDevice>(&Device("dm-1")));
    EXPECT_EQ(Text(Device("dm-1").serialNumber), "LVM-abcdef123456");
    // Without a scsi_id path no test script is sent either; the uuid is taken at once.
    EXPECT_TRUE(host.CommandLog().empty());
}

// Finds a process of this user whose command line is exactly the words given.
std::vector<int> ProcessesRunning(std::vector<std::string> const& words)
{
    // The kernel ends each argument in cmdline with a zero byte, so the text to compare is built
    // the same way. Adding the character '\0' appends a real byte, where the string "\0" would add
    // nothing. Since the whole text must match, a shell that merely has these words inside its
    // script is not counted.
    std::string wanted;
    for (std::string const& word : words)
        wanted += word + '\0';
    std::vector<int> found;
    for (auto const& entry : std::filesystem::directory_iterator("/proc")) {
        std::string const name = entry.path().filename().string();
        // Only the folders of /proc whose names are all digits are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // A process may end between the listing of the folder and this read, so a missing file has
        // to be a normal answer.
        if (ReadIfPresent(entry.path() / "cmdline") == wanted)
            found.push_back(std::stoi(name));
    }
    return found;
}

// This machine through its real bash, whatever device-mapper, LVM and tools it has.
class LiveIdentityTest : public LinuxDiskIdentityTest
{
protected:
    IdentityHost& Live()
    {
        // An empty folder name selects this machine in place of a recording.
        IdentityHost& host = Host("");
        host.Back().AsRoot();
        return host;
    }
};

// The lines of a shell command's output that are not empty (its errors dropped).
std::vector<std::string> OutputLines(std::string const& command)
{
    std::vector<std::string> lines;
    // With the errors dropped, a tool that is not installed gives no lines, which then counts as
    // "this machine has none". The redirection is added at the end, so it covers only the last
    // command of a list.
    CommandResult const run = RunCommand({"sh", "-c", command + " 2>/dev/null"});
    std::istringstream text(run.output);
    for (std::string line; std::getline(text, line);)
        if (line.find_first_not_of(" \t") != std::string::npos)
            lines.push_back(line);
    return lines;
}

// The entries of a folder whose names start with the prefix and that are (or are not) links;
// none when the folder is missing.
size_t EntriesIn(std::string const& folder, std::string const& prefix, bool links)
{
    size_t count = 0;
    std::error_code error;
    // The overload with an error code gives an empty range for a missing folder where the other
    // would throw. An empty prefix matches every name. is_symlink looks at the entry itself, so in
    // /dev/mapper the driver's control node is not taken for a link.
    for (auto const& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.path().filename().string().rfind(prefix, 0) == 0 && entry.is_symlink() == links)
            ++count;
    return count;
}

bool Executable(std::string const& path)
{
    // False for a missing file as well as for one that may not be run, so one call answers both
    // questions.
    return access(path.c_str(), X_OK) == 0;
}

// What each step finds is what this machine holds by its own account (/dev/mapper, /sys, /proc,
// vgs and lvs), and a step that finds nothing says why.
TEST_F(LiveIdentityTest, TheMappingsAreThisMachinesOwnAndAStepThatFindsNoneSaysWhy)
{
    IdentityHost& host = Live();
    BTree<LinuxDeviceReference> references;
    SimpleBTree<LvmVolume*> volumes;
    BTree<String> mapper, multipath;
    host.Back().ParseDevMapper(mapper);
    host.Back().ParseLvm(references, volumes);
    // One ordinary disk name is all that the multipath and Skarnel steps can match against,
    // whatever the machine holds.
    Devices(host, {"sda"});
    host.Back().ParseSkarnel(devices);
    host.Back().ParseMultipath(multipath, devices);
    host.Back().FindScsiId();
    host.Back().IscsiAdm();

    // The links of /dev/mapper; without any, the kernel's device-mapper devices through dmsetup.
    size_t const links = EntriesIn("/dev/mapper", "", true);
    if (links > 0) {
        EXPECT_EQ(static_cast<size_t>(mapper.Count()), links);
        EXPECT_EQ(LogCount("No soft links.  Trying dmsetup..."), 0);
    } else {
        EXPECT_EQ(LogCount("No soft links.  Trying dmsetup..."), 1);
        EXPECT_EQ(static_cast<size_t>(mapper.Count()), EntriesIn("/sys/block", "dm-", false));
        // The kernel lists its misc drivers here, one to a line, with "device-mapper" among them
        // when that driver is present.
        std::string misc = ReadWholeFile("/proc/misc");
        if (misc.find(" device-mapper\n") == std::string::npos) {
            // dmsetup (or the shell, without one) complains that it cannot reach the driver: the
            // complaint is said, never read as a mapping.
            EXPECT_EQ(LogCount("dmsetup not found.") + LogCount("] dmsetup failed on "), 1);
            EXPECT_EQ(LogCount("Unexpected line: "), 0);
        } else if (mapper.Count() == 0) {
            EXPECT_EQ(LogCount("'dmsetup ls' returned no devices found."), 1);
        }
    }
    EXPECT_EQ(LogCount("dmsetup failed."), 0);

    // One reference a logical volume, one group a volume group.
    EXPECT_EQ(static_cast<size_t>(references.Count()), OutputLines("lvs --noheadings -o lv_name").size());
    EXPECT_EQ(static_cast<size_t>(host.Back().VolumeGroups().Count()),
              OutputLines("vgs --noheadings -o vg_name").size());

    // The shell's complaint is no driver version: no listing is asked for.
    EXPECT_EQ(LogCount("Skarnel version="), 0);
    EXPECT_EQ(LogCount("KAPRIN Skarnel not found."), 1);
    EXPECT_EQ(LogCount("Failed to map skarnel"), 0);
    // Only this test's sda is offered: no multipath map can find its device here.
    EXPECT_EQ(multipath.Count(), 0);
    EXPECT_EQ(LogCount("multipath not found."), Executable("/sbin/multipath") ? 0 : 1);

    // The same two places that FindScsiId asks: the search path and udev's folder.
    bool const scsiId = Executable("/lib/udev/scsi_id") || !OutputLines("command -v scsi_id").empty();
    EXPECT_EQ(LogCount("Failed to find scsi_id command."), scsiId ? 0 : 1);
    EXPECT_EQ(host.Back().ScsiIdPath().IsNull(), !scsiId);
    // The local runner starts iscsiadm even though there is none; it just prints nothing.
    EXPECT_EQ(LogCount("iscsiadm failed."), 0);
    // Only this direction can be claimed. Without a session there can be no mapping, but a session
    // may exist without an attached disk. Links and other entries are added up so that either kind
    // counts as a session.
    if (EntriesIn("/sys/class/iscsi_session", "session", true) + EntriesIn("/sys/class/iscsi_session", "session", false) == 0) {
        EXPECT_EQ(host.Back().IscsiMappings().Count(), 0);
    }
}

TEST_F(LiveIdentityTest, TestCommandTellsEndedFromHangingAndLeavesTheHangingOneRunning)
{
    IdentityHost& host = Live();
    EXPECT_TRUE(host.Back().TestCommand(String("true"), 5));
    // The exit status does not count, only whether it ended.
    EXPECT_TRUE(host.Back().TestCommand(String("false"), 5));

    // Long enough to be found still running however slowly this machine answers; the duration
    // tells this test's sleep from those of other runs on the machine.
    std::string const seconds = "60." + std::to_string(getpid());
    EXPECT_FALSE(host.Back().TestCommand(String(("sleep " + seconds).c_str()), 5));
    // Exactly one process must be left, which shows that the check gives up on the command without
    // ending it.
    std::vector<int> const running = ProcessesRunning({"sleep", seconds});
    EXPECT_EQ(running.size(), 1u);
    // The sleep would otherwise outlive the test by most of a minute.
    for (int pid : running)
        kill(pid, SIGTERM);
}

TEST_F(LiveIdentityTest, ADevicePathCannotBreakOutOfTheScsiIdCommand)
{
    // A scsi_id that prints its arguments, found through PATH.
    TemporaryDirectory bin{"scsiid"};
    // The temporary stream is closed at the end of this statement, so the script is complete on
    // disk before it is made executable and run.
    std::ofstream(bin.File("scsi_id")) << "#!/bin/sh\necho \"$@\"\n";
    std::filesystem::permissions(bin.File("scsi_id"), std::filesystem::perms::owner_all);
    // Copied into a string because setenv may invalidate the pointer that getenv returns, and the
    // old value is needed again below.
    std::string const path = std::getenv("PATH");
    setenv("PATH", (bin.Path() + ":" + path).c_str(), 1);

    IdentityHost& host = Live();
    host.Back().FindScsiId();
    // The full path is held by now, so the search path can go back. This happens before the
    // assertion, which would leave the test early on failure and the changed PATH in place for
    // later ones.
    setenv("PATH", path.c_str(), 1);
    ASSERT_EQ(Text(host.Back().ScsiIdPath()), bin.File("scsi_id"));

    std::string const witness = bin.File("F");
    // The single quote in the name would end a plainly quoted word, and the shell would then run
    // the touch. The witness file exists only if that happened.
    std::string const name = "a';touch " + witness + ";'";
    Devices(host, {name});
    host.Back().GetSerialNumber(NeverNull<SysBlockDevice>(&Device(name)));
    EXPECT_FALSE(std::filesystem::exists(witness));
    // scsi_id got the path as one word, as it stands.
    EXPECT_EQ(Text(Device(name).serialNumber), "-g -p 0x80 /dev/" + name);
}

TEST_F(LinuxDiskIdentityTest, OnlyLongSerialsReachTheSharedDiskTable)
{
    IdentityHost& first = Host(Recording().Path());
    IdentityHost& second = Host(Recording().Path());
    // The host takes ownership through RegisterDisk, and the reference returned is good for as
    // long as the host keeps the disk. All disks get the same size, 4194304 * 512 bytes = 2 GiB,
    // so the two that share a serial agree in that too.
    auto disk = [](IdentityHost& host, char const* name) -> UnixDisk& {
        auto* made = new LinuxSysStatsDisk(NeverNull<UnixTarget>(&host), String(name), String("/sys/block/x/stat"));
        made->device._blockSize = 512;
        made->device._blocks = 4194304;
        host.RegisterDisk(NeverNullTransfer<UnixDisk>(made));
        return *made;
    };
    UnixDisk& shortSerial = disk(first, "sdb");
    // Eight characters are one too few for the shared table, while nine are enough below. The
    // limit differs from that for scsi_id output, where eight already count.
    first.Back().SetSerialNumber(NeverNull<UnixDisk>(&shortSerial), String("12345678"));
    EXPECT_EQ(shortSerial.device.GetSerialNumber(), nullptr);

    // Two targets register one LUN from two threads at once.
    UnixDisk& a = disk(first, "sdc");
    UnixDisk& b = disk(second, "sdd");
    // Each thread works on its own host, back-end and disk; what they share is the collector's
    // state with its table of serial numbers. Both are joined before anything is read.
    std::thread one([&] { first.Back().SetSerialNumber(NeverNull<UnixDisk>(&a), String("123456789")); });
    std::thread two([&] { second.Back().SetSerialNumber(NeverNull<UnixDisk>(&b), String("123456789")); });
    one.join();
    two.join();
    for (UnixDisk* d : {&a, &b}) {
        ASSERT_NE(d->device.GetSerialNumber(), nullptr);
        EXPECT_EQ(Text(d->device.GetSerialNumber()->GetKey()), "123456789");
    }
    // The key is built anew from the text, so the lookup goes by value. A device count of 2 shows
    // that both threads ended up at one entry and that neither registration was lost, and it goes
    // with both disks being reported as cluster devices.
    CanBeNull<SharedClusterStorage> storage =
        state.State()->_diskSerialNumbers.Lookup(LinuxDiskSerialNumber(String("123456789")));
    ASSERT_FALSE(storage.IsNull());
    EXPECT_EQ(storage->DeviceCount(), 2);
    EXPECT_TRUE(a.device.IsClusterDevice());
    EXPECT_TRUE(b.device.IsClusterDevice());
}

} // namespace
} // namespace Qorva::Test
