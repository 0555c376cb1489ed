// The Solaris disk discovery over recorded hosts: the listings in order, the disks they imply
// (names, used space, size limits, Veritas aggregates, cluster serial numbers), bad or missing
// host output, and the vmstat loop started only for a host with disks.
#include <gtest/gtest.h>

#include "Core/Framework/StaticState.h"
#include "SolarisHostTesting.h"
#include "Support/GermanProcessLocale.h"
#include "TargetFramework/DataObjects/DiskSerialNumber.h"

namespace Qorva::Test {
namespace {

// Runs the Solaris back end's discovery against a recorded host and checks what it sent, logged,
// announced and kept. Each test edits the answers of PlainHost, writes them out through Host, and
// lets Discover pump the collector until authentication completes or a communication error
// arrives. Only then are the disks, the log, the callbacks and the command transcript read.
// Command keys in a recording must match the text the back end sends, so a change in quoting or
// spelling shows up as a different answer. Tests that go through several hosts call Fresh between
// them, because collector, log and recording folder are shared.
class SolarisDiscoveryTest : public SolarisTest
{
protected:
    static std::string Serial(UnixDisk const* disk)
    {
        DiskSerialNumber const* serial = disk->device.GetSerialNumber();
        return serial == nullptr ? std::string("<none>") : Text(serial->GetKey());
    }
};

TEST_F(SolarisDiscoveryTest, TheSixListingsGoOutInOrderAndAPlainDiskIsDeferred)
{
    RecordedHost& host = Host(PlainHost());
    ASSERT_TRUE(Discover(host));
    // The order is part of the check: the listings come first, then one claim for the disk's temp
    // file and one for the vmstat file, and the loop starts only after both names are held. The
    // cluster ID command is absent because cldevice is not installed on this host.
    std::vector<std::string> const expected = {
        "echo $USER",
        "df -h",
        "iostat -Enr",
        "zpool list -H",
        "vxdisk list",
        "cat /etc/path_to_inst | grep \\\"ssd\\\"",
        "cldevice list -v | grep -i $HOSTNAME",
        "dladm show-dev",
        // Each claim arms the login's trap before it makes the name, which the trap removes until the
        // login keeps it, and tells a name in use (or any link) from a folder that takes no new file.
        "ostivPending='/tmp/ostiv.disk.c0t0d0.00000001.0.tmp'; [ -n \"$ostivArmed\" ] || trap 'trap '\\'''\\'"
        "' HUP TERM; trap - EXIT; { case \"$ostivErr\" in /tmp/*) command -p rm -f \"$ostivErr\" 2>/dev/null "
        "|| /bin/rm -f \"$ostivErr\" ;; esac; eval \"rm -f $ostivClaimed\"; [ -f \"$ostivPending\" ] && [ ! -"
        "h \"$ostivPending\" ] && [ -O \"$ostivPending\" ] && rm -f \"$ostivPending\"; } >/dev/null 2>&1 & wa"
        "it $! 2>/dev/null; exit' EXIT HUP TERM; if [ -e '/tmp/ostiv.disk.c0t0d0.00000001.0.tmp' ] || [ -h '/"
        "tmp/ostiv.disk.c0t0d0.00000001.0.tmp' ]; then echo exists; elif ostivClaimWhy=`( set -C; : > '/tmp/o"
        "stiv.disk.c0t0d0.00000001.0.tmp' ) 2>&1`; then ostivClaimed=$ostivClaimed' '\\''/tmp/ostiv.disk.c0t0"
        "d0.00000001.0.tmp'\\'' '\\''/tmp/ostiv.disk.c0t0d0.00000001.0.tmp.new'\\'' '\\''/tmp/ostiv.disk.c0t0"
        "d0.00000001.0.tmp.err'\\'' '\\''/tmp/ostiv.disk.c0t0d0.00000001.0.tmp.w'\\'' '\\''/tmp/ostiv.disk.c0"
        "t0d0.00000001.0.tmp.k'\\'''; ostivPending=; echo nope; elif [ -e '/tmp/ostiv.disk.c0t0d0.00000001.0."
        "tmp' ] || [ -h '/tmp/ostiv.disk.c0t0d0.00000001.0.tmp' ]; then echo exists; else echo refused; print"
        "f '%s\\n' \"$ostivClaimWhy\" | LC_ALL=C awk 'NR == 1 { print length($0); print substr($0, 1, 200); e"
        "xit }'; fi",
        "ostivPending='/tmp/ostiv.vmstat.00000001.0.tmp'; [ -n \"$ostivArmed\" ] || trap 'trap '\\'''\\'' HUP"
        " TERM; trap - EXIT; { case \"$ostivErr\" in /tmp/*) command -p rm -f \"$ostivErr\" 2>/dev/null || /b"
        "in/rm -f \"$ostivErr\" ;; esac; eval \"rm -f $ostivClaimed\"; [ -f \"$ostivPending\" ] && [ ! -h \"$"
        "ostivPending\" ] && [ -O \"$ostivPending\" ] && rm -f \"$ostivPending\"; } >/dev/null 2>&1 & wait $!"
        " 2>/dev/null; exit' EXIT HUP TERM; if [ -e '/tmp/ostiv.vmstat.00000001.0.tmp' ] || [ -h '/tmp/ostiv."
        "vmstat.00000001.0.tmp' ]; then echo exists; elif ostivClaimWhy=`( set -C; : > '/tmp/ostiv.vmstat.000"
        "00001.0.tmp' ) 2>&1`; then ostivClaimed=$ostivClaimed' '\\''/tmp/ostiv.vmstat.00000001.0.tmp'\\'' '"
        "\\''/tmp/ostiv.vmstat.00000001.0.tmp.new'\\'' '\\''/tmp/ostiv.vmstat.00000001.0.tmp.err'\\'' '\\''/t"
        "mp/ostiv.vmstat.00000001.0.tmp.w'\\'' '\\''/tmp/ostiv.vmstat.00000001.0.tmp.k'\\'''; ostivPending=; "
        "echo nope; elif [ -e '/tmp/ostiv.vmstat.00000001.0.tmp' ] || [ -h '/tmp/ostiv.vmstat.00000001.0.tmp'"
        " ]; then echo exists; else echo refused; printf '%s\\n' \"$ostivClaimWhy\" | LC_ALL=C awk 'NR == 1 {"
        " print length($0); print substr($0, 1, 200); exit }'; fi",
        ClaimedFiles,
        KeeperDefinition,
        VmstatLoop,
        "domainname",
    };
    std::vector<std::string> const sent = Commands(host);
    // Guards the iterator arithmetic below, which would run past the end of a shorter list. Only
    // the leading commands are compared, so the inventory commands that follow may change freely.
    ASSERT_GE(sent.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + static_cast<long>(expected.size())), expected);

    ASSERT_EQ(DiskNames(host), std::vector<std::string>{"c0t0d0"});
    UnixDisk const& disk = *Disk(host, "c0t0d0");
    EXPECT_EQ(Text(disk.statPath), DiskFile("c0t0d0"));
    EXPECT_EQ(disk.device._blockSize, 512u);
    // 10.00GB is 10 * 1024^3 bytes, and divided by 512 that gives 20971520 blocks.
    EXPECT_EQ(disk.device._blocks, 20971520u);
    // df reports 2.0G used, which is 2097152 KB at two 512-byte blocks each.
    EXPECT_EQ(disk.device._blocksUsed, 2u * 2097152u);
    // Free space is size minus used, 16777216 blocks here, and not the 7.7G that df lists as
    // available.
    EXPECT_EQ(disk.device._blocksFree, 20971520u - 4194304u);
    EXPECT_EQ(Serial(&disk), "<none>");
    // The token 00000001 comes from the fixed random draw, and the 0 after it is the first
    // attempt, as PlainHost answers each claim with "nope".
    EXPECT_EQ(Back(host).VmstatFile(), "/tmp/ostiv.vmstat.00000001.0.tmp");
    // PlainHost answers the loop check with "gone", so the loop does not count as running although
    // its start command answered "complete".
    EXPECT_FALSE(Back(host).CheckVmstatScript());
    // The plain disk's NewDevice waits for the end of the discovery.
    std::vector<Callback> const callbacks = collector->Callbacks();
    ASSERT_GE(callbacks.size(), 2u);
    EXPECT_EQ(callbacks[0].kind, "OnNewDevice");
    EXPECT_EQ(callbacks[1].kind, "OnAutheticationComplete");
}

// One host mixes the accepted device name forms with entries that must be dropped, so a rule that
// is too wide or too narrow changes the disk list, a block count or a log line.
TEST_F(SolarisDiscoveryTest, IostatNamesSizesAndUsedSpaceGiveExactlyTheImpliedDisks)
{
    SolarisRecording r = PlainHost();
    // The two slices of c0t0d0 must add up: 1.5G + 512M = 2097152 KB. The d10 entry is wrapped as
    // df does with long names, so its figures stand on the next line and have to be joined to it.
    // A plain prefix match would also give the d10 slice to d1, making 4.0G instead of 1.0G.
    r.discovery["df -h"] = Lines{
        "Filesystem             size   used  avail capacity  Mounted on",
        "/dev/dsk/c0t0d0s0      9.8G   1.5G   7.7G    21%    /",
        "/dev/dsk/c0t0d0s7      9.8G   512M   7.7G    21%    /export",
        // LUN 10 and LUN 1 of one WWN: each counts only its own slice.
        "/dev/dsk/c6t21000020374DA2C0d10s0",
        "                        20G   3.0G    17G    15%    /lun10",
        "/dev/dsk/c6t21000020374DA2C0d1s0  20G   1.0G    19G     5%    /lun1",
        "swap                   4.0G     0K   4.0G     0%    /tmp",
        "/proc                    0K     0K     0K     0%    /proc",
    };
    Lines iostat;
    auto add = [&](Lines const& device) { iostat.insert(iostat.end(), device.begin(), device.end()); };
    // IostatEnrDevice puts the same byte count in each entry, so the expected sizes can only come
    // from the figure in front of it.
    add(IostatEnrDevice("c0t0d0", "10.00GB"));
    add(IostatEnrDevice("ssd12", "40.00GB"));  // WWN ...C0, LUN 10 (hex a)
    add(IostatEnrDevice("ssd13", "40.00GB"));  // WWN ...C0, LUN 1
    add(IostatEnrDevice("ssd14", "8.00GB"));   // GUID form: a pool member
    // Together with the 0.99GB entry below, this pins the lower limit as inclusive at 1.00GB.
    add(IostatEnrDevice("c3t0d0", "1.00GB"));  // exactly 1 GiB: kept, raw
    add(IostatEnrDevice("c3t1d0", "0.99GB"));  // too small
    add(IostatEnrDevice("c3t2d0", "512.00MB")); // not in GB
    add(IostatEnrDevice("sd99", "10.00GB"));   // neither ctd nor mapped
    add({"c3t3d0,Soft Errors: 0,Hard Errors: 0"}); // no Size
    r.discovery["iostat -Enr"] = iostat;
    // 25.0G of 100G is in use, so a member of this pool is expected to be a quarter full whatever
    // its own size.
    r.discovery["zpool list -H"] = Lines{"tank\t100G\t25.0G\t75.0G\t25%\tONLINE\t-"};
    // The member appears under its long controller name with an upper-case GUID, while iostat
    // calls it ssd14. The two meet only through the path_to_inst entry below.
    r.discovery["zpool status 'tank'"] = Lines{
        "  pool: tank", " state: ONLINE", "config:", "",
        "        NAME                                       STATE     READ WRITE CKSUM",
        "        tank                                       ONLINE       0     0     0",
        "          mirror                                   ONLINE       0     0     0",
        "            c4t600A0B800011223300001234567890ABd0  ONLINE       0     0     0",
        "", "errors: No known data errors"};
    // The instance number after the path forms the iostat name, so 12 stands for ssd12. After the
    // comma comes the LUN in hex: "a" has to become d10 to match df's name. The GUID form has no
    // LUN, and its lower-case digits must still match the pool member's upper-case ones.
    r.discovery["cat /etc/path_to_inst | grep \\\"ssd\\\""] = Lines{
        "\"/pci@1f,4000/fibre-channel@2/ssd@w21000020374da2c0,a\" 12 \"ssd\"",
        "\"/pci@1f,4000/fibre-channel@2/ssd@w21000020374da2c0,1\" 13 \"ssd\"",
        "\"/scsi_vhci/ssd@g600a0b800011223300001234567890ab\" 14 \"ssd\"",
    };
    // Numbers are read in the C locale whatever the collector's locale says.
    GermanProcessLocale german;
    // A German locale uses a decimal comma, so a locale-aware read of "1.5G" would stop at the
    // point and give 1. Without the locale installed the test would pass without proving this, so
    // it fails instead.
    ASSERT_TRUE(german.Active()) << "locale de_DE.UTF-8 is missing: run scripts/install-deps";
    RecordedHost& host = Host(r);
    ASSERT_TRUE(Discover(host));

    // Disks keep iostat's order and iostat's names, also where a subsystem name was mapped to a
    // WWN or GUID for the lookups.
    EXPECT_EQ(DiskNames(host), (std::vector<std::string>{"c0t0d0", "ssd12", "ssd13", "ssd14", "c3t0d0"}));
    // Sizes are in 512-byte blocks, and the used figures are KB from df times two. For example,
    // 40.00GB is 83886080 blocks and 3.0G used is 3145728 * 2 = 6291456.
    struct Expected
    {
        char const* name;
        uint64_t blocks;
        uint64_t usedBlocks;
    } const expected[] = {
        {"c0t0d0", 20971520, (1572864 + 524288) * 2},
        {"ssd12", 83886080, 3145728 * 2},
        {"ssd13", 83886080, 1048576 * 2},
        {"ssd14", 16777216, 16777216 / 4}, // the pool's quarter
        {"c3t0d0", 2097152, 2097152},       // raw: all used
    };
    for (Expected const& e : expected) {
        UnixDisk const* disk = Disk(host, e.name);
        // Stops before a missing disk is dereferenced, and the name tells which row failed.
        ASSERT_NE(disk, nullptr) << e.name;
        EXPECT_EQ(disk->device._blocks, e.blocks) << e.name;
        EXPECT_EQ(disk->device._blocksUsed, e.usedBlocks) << e.name;
        // For the raw disk c3t0d0 this comes to 0: with no file system or pool on it, the whole
        // disk counts as used.
        EXPECT_EQ(disk->device._blocksFree, e.blocks - e.usedBlocks) << e.name;
    }
    // The mapped name is built from path_to_inst, with the WWN in upper case and the hex LUN a
    // written as decimal 10.
    EXPECT_EQ(LogCount("Mapping subsystem device ssd12 to 21000020374DA2C0d10"), 1);
    EXPECT_EQ(LogCount("Mapping subsystem device ssd14 to 600A0B800011223300001234567890AB"), 1);
    EXPECT_EQ(LogCount("Device c3t0d0 must be a raw device."), 1);
    EXPECT_EQ(LogCount("Device c3t1d0 is too small.  Ignoring..."), 1);
    // The quoted value keeps the blank after "Size:", so the expected text has to start with one
    // too.
    EXPECT_EQ(LogCount("Iostat device 'c3t2d0' Size property has unexpected format ' 512.00MB <73400057856 bytes>'"),
              1);
    EXPECT_EQ(LogCount("Unexpected iostat device name: 'sd99'"), 1);
    EXPECT_EQ(LogCount("Iostat device 'c3t3d0' had no reported size property."), 1);
    // Matches the five disks kept above; the four rejected entries are not announced.
    EXPECT_EQ(collector->Count("OnNewDevice"), 5);
}

// Two iostat devices are paths to the same storage. Listing them as disks of their own would count
// that storage twice, so only the aggregate may appear, with the paths hanging below it.
TEST_F(SolarisDiscoveryTest, AVeritasDiskIsOneAggregateOverItsPathsAnnouncedAtOnce)
{
    SolarisRecording r = PlainHost();
    // Both volumes belong to the group datadg, so their sizes and used space must be summed for
    // the one disk in that group.
    r.discovery["df -h"] = Lines{"Filesystem             size   used  avail capacity  Mounted on",
                                 "/dev/dsk/c0t0d0s0      9.8G   2.0G   7.7G    21%    /",
                                 "/dev/vx/dsk/datadg/vol01  8.0G   2.0G   6.0G    25%    /data",
                                 "/dev/vx/dsk/datadg/vol02  2.0G   1.0G   1.0G    50%    /data2"};
    // The two paths get 20.00GB each, a size that differs from the volumes' total of 10G, so the
    // test shows which of the two the aggregate takes.
    Lines iostat = IostatEnrDevice("c0t0d0", "10.00GB");
    for (char const* path : {"c4t0d0", "c5t0d0"}) {
        Lines const device = IostatEnrDevice(path, "20.00GB");
        iostat.insert(iostat.end(), device.begin(), device.end());
    }
    r.discovery["iostat -Enr"] = iostat;
    // The DISK column supplies the aggregate's name and GROUP links it to the df lines. The second
    // device has "-" in both, so no file system can be matched to it.
    r.discovery["vxdisk list"] = Lines{"DEVICE       TYPE            DISK         GROUP        STATUS",
                                       "emc0_01      auto:cdsdisk    datadg01     datadg       online",
                                       "emc0_02      auto:cdsdisk    -            -            online invalid"};
    // As a real host lists it: the "total" line, ".", ".." and one directory a disk group.
    r.discovery["ls -la /dev/vx/dsk | awk '{ print $9, $10, $11 }'"] = Lines{"  ", ".  ", "..  ", "datadg  "};
    // Paths are listed with a slice suffix, so c4t0d0s2 has to be cut to c4t0d0 before it matches
    // an iostat device. The guid, braces included, becomes the serial number.
    r.discovery["vxdisk list 'emc0_01'"] = Lines{"Device:    emc0_01", "guid:      {600A0B80-0011-2233}",
                                                 "Multipathing information:", "numpaths:   2",
                                                 "c4t0d0s2        state=enabled", "c5t0d0s2        state=enabled"};
    r.discovery["vxdisk list 'emc0_02'"] = Lines{"Device:    emc0_02", "guid:      -"};
    RecordedHost& host = Host(r);
    ASSERT_TRUE(Discover(host));

    // The paths are polled only through the aggregate; emc0_02 has no path and no disk.
    EXPECT_EQ(DiskNames(host), (std::vector<std::string>{"c0t0d0", "datadg01"}));
    UnixDisk const& aggregate = *Disk(host, "datadg01");
    // The aggregate keeps its Veritas device name here, where a plain disk holds the path of its
    // temp file.
    EXPECT_EQ(Text(aggregate.statPath), "emc0_01");
    // 8.0G + 2.0G = 10485760 KB, or 20971520 blocks: the file systems' total, not the 20.00GB of a
    // path.
    EXPECT_EQ(aggregate.device._blocks, (8388608u + 2097152u) * 2);
    EXPECT_EQ(aggregate.device._blocksUsed, (2097152u + 1048576u) * 2);
    EXPECT_EQ(Serial(&aggregate), "{600A0B80-0011-2233}");
    VeritasDevice* veritas = Back(host).FindVeritasDevice("datadg01");
    ASSERT_NE(veritas, nullptr);
    ASSERT_EQ(veritas->pathDisks.size(), 2u);
    // A path is missing from the host's disk list but still owns a temp file of its own, as its
    // readings feed the aggregate.
    EXPECT_EQ(Text(veritas->pathDisks[1]->statPath), DiskFile("c5t0d0"));
    // With "-" as its disk name this device is found under its device name. It stays known to the
    // back end although it yields no disk.
    EXPECT_NE(Back(host).FindVeritasDevice("emc0_02"), nullptr);
    EXPECT_EQ(LogCount("Iostat Device c4t0d0 is a path to Veritas Volume datadg01"), 1);
    EXPECT_EQ(LogCount("Unable to map veritas device 'emc0_02' to any iostat disks."), 1);
    // One line for each of the group's two mounted volumes.
    EXPECT_EQ(LogCount("Mapping Veritas device emc0_01 to file system /dev/vx/dsk/datadg/"), 2);
    // Announced at once, before the plain disk's deferred message.
    std::vector<Callback> const callbacks = collector->Callbacks("OnNewDevice");
    ASSERT_EQ(callbacks.size(), 2u);
    EXPECT_EQ(Text(callbacks[0].devices.at(0)->_Name), "datadg01");
    EXPECT_EQ(Text(callbacks[1].devices.at(0)->_Name), "c0t0d0");
}

// The serial number joins the cluster ID with the cluster's own device name, so it depends on both
// cldevice and scconf having answered.
TEST_F(SolarisDiscoveryTest, AClusterNodesDiskCarriesTheClusterSerialNumber)
{
    SolarisRecording r = PlainHost();
    Lines iostat = IostatEnrDevice("c0t0d0", "10.00GB");
    Lines const second = IostatEnrDevice("c1t0d0", "10.00GB");
    iostat.insert(iostat.end(), second.begin(), second.end());
    r.discovery["iostat -Enr"] = iostat;
    // The d4 line ends without a disk name. An empty name must match nothing; otherwise c1t0d0
    // could end up with d4 as its serial number.
    r.discovery["cldevice list -v | grep -i $HOSTNAME"] =
        Lines{"d3                  sol1:/dev/rdsk/c0t0d0", "d4                  sol1:/dev/rdsk/"};
    r.discovery["scconf -p | grep -i 'Cluster ID' | awk '{ print $3 }'"] = Lines{"1234"};
    RecordedHost& host = Host(r);
    ASSERT_TRUE(Discover(host));
    EXPECT_EQ(Back(host).ClusterId(), "1234");
    EXPECT_EQ(Serial(Disk(host, "c0t0d0")), "Solaris Cluster: 1234/d3");
    EXPECT_EQ(Serial(Disk(host, "c1t0d0")), "<none>");
    EXPECT_EQ(LogCount("Setting Solaris Cluster ID: 1234"), 1);
}

// Each row breaks one answer of an otherwise healthy host. The discovery must then end with the
// step's own line, one general line and a single communication error.
TEST_F(SolarisDiscoveryTest, AListingThatFailsEndsTheDiscoveryWithItsOwnLogLine)
{
    struct Case
    {
        char const* name;
        // Has to equal the key PlainHost uses, letter for letter, patterns included. A key that
        // differs would add a second entry and leave the healthy answer in place.
        std::string key;
        // nullopt means the command could not be run, while an empty list means it ran and printed
        // nothing. The df rows expect the same failure from both.
        Answer answer;
        std::string logLine;
    };
    Case const cases[] = {
        {"df", "df -h", std::nullopt, "[ERROR] df failed."},
        {"df_empty", "df -h", Lines{}, "[ERROR] df failed."},
        {"iostat", "iostat -Enr", std::nullopt, "[ERROR] Failed to run iostat -Enr"},
        // A missing iostat's complaint holds a colon before any device name.
        {"iostat_missing", "iostat -Enr", Lines{"bash: iostat: command not found"},
         "[ERROR] Unexpected response from iostat -Enr: 'bash: iostat: command not found'"},
        {"zpool", "zpool list -H", std::nullopt, "[ERROR] Failed to run zpool list -H"},
        {"vxdisk", "vxdisk list", std::nullopt, "[ERROR] Failed to run vxdisk list command."},
        {"path_to_inst", "cat /etc/path_to_inst | grep \\\"ssd\\\"", std::nullopt,
         "[ERROR] Failed to map subsystem device names."},
        {"cldevice", "cldevice list -v | grep -i $HOSTNAME", std::nullopt, "[ERROR] cldevice list failed."},
        {"claim", ClaimKey, std::nullopt,
         "[ERROR] Failed to test for temp file."},
        {"vmstat", "re:if ostivLease '[^']*'; then ostivOurs\\(\\) .*; exec vmstat 120; \\} 2>/dev/null \\| .*; echo complete; fi", std::nullopt,
         "[ERROR] Failed to start vmstat."},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // The counts below expect exactly one line and one error, so the log and callbacks of the
        // previous row have to be gone.
        Fresh();
        SolarisRecording r = PlainHost();
        r.discovery[c.key] = c.answer;
        RecordedHost& host = Host(r);
        EXPECT_FALSE(Discover(host));
        EXPECT_EQ(LogCount(c.logLine), 1);
        EXPECT_EQ(LogCount("[ERROR] Failed to detect any devices."), 1);
        std::vector<Callback> const errors = collector->Callbacks("OnCommunicationError");
        // Makes sure there is an entry before errors[0] is read.
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].code, UnixTarget::ErrorNoDevices);
    }
}

// A disk whose temp name cannot be claimed - every name taken, or a name no file system takes -
// is left out with one Error line; the others are discovered and the vmstat loop starts.
TEST_F(SolarisDiscoveryTest, ADiskWithoutAClaimableTempNameIsSkippedAlone)
{
    // Still a valid controller name in form, 305 characters long. A temp file name built from it
    // exceeds the 255 bytes common file systems allow, so the disk has to be dropped without
    // asking the host.
    std::string const longName = "c1t" + std::string(300, 'A') + "d0";
    struct Case
    {
        char const* name;
        std::string disk;
        // Answers for the disk's claims; none: the disk is never tried on the host.
        Answer claims;
    } const cases[] = {
        {"all names taken", "c2t0d0", Lines{"exists"}},
        {"300-character name", longName, std::nullopt},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        SolarisRecording r = PlainHost();
        Lines iostat = IostatEnrDevice("c0t0d0", "10.00GB");
        Lines const other = IostatEnrDevice(c.disk, "10.00GB");
        iostat.insert(iostat.end(), other.begin(), other.end());
        r.discovery["iostat -Enr"] = iostat;
        // This pattern competes with the general ClaimKey, which answers "nope". Recordings are
        // written in key order and the quote after "ostivPending=" sorts before the dot in
        // ClaimKey, so the narrower pattern comes first.
        if (c.claims)
            r.discovery["re:ostivPending='/tmp/ostiv\\.disk\\." + c.disk + "\\..*"] = c.claims;
        RecordedHost& host = Host(r);
        ASSERT_TRUE(Discover(host));
        EXPECT_EQ(DiskNames(host), std::vector<std::string>{"c0t0d0"});
        EXPECT_EQ(LogLines("ERROR"), std::vector<std::string>{"[ERROR] Failed to find a unique file name for disk " +
                                                              c.disk});
        // Counts commands that mention the disk's temp file. A disk whose names are all taken uses
        // up every attempt and sends nothing further, so the total equals TempNameAttempts; the
        // overlong name must give 0.
        int claims = 0;
        for (std::string const& command : Commands(host))
            claims += command.find("ostiv.disk." + c.disk) != std::string::npos ? 1 : 0;
        EXPECT_EQ(claims, c.claims ? Solaris::TempNameAttempts : 0);
        // The vmstat file still gets attempt 0, so the failed attempts for the disk do not carry
        // over to its numbering.
        EXPECT_EQ(Back(host).VmstatFile(), "/tmp/ostiv.vmstat.00000001.0.tmp");
    }
}

// Here the listing itself succeeds and a follow-up command for one of its entries cannot run. That
// still ends the whole discovery, with the log line of the follow-up command.
TEST_F(SolarisDiscoveryTest, ListingsOfAFurtherToolFailOnlyTheirOwnStep)
{
    SolarisRecording r = PlainHost();
    // "oops" is a malformed second line, placed there to show whether reading goes on after the
    // first pool's status has failed.
    r.discovery["zpool list -H"] = Lines{"tank\t100G\t25.0G\t75.0G\t25%\tONLINE\t-", "oops"};
    r.discovery["zpool status 'tank'"] = std::nullopt;
    RecordedHost& host = Host(r);
    EXPECT_FALSE(Discover(host));
    EXPECT_EQ(LogCount("[ERROR] Failed to run zpool status command."), 1);
    // The listing stops at the failure: the next pool line is never read.
    EXPECT_EQ(LogCount("Unexpected zpool list -H response line"), 0);

    // Destroys the collector and with it the first host, so the reference above must not be used
    // from here on.
    Fresh();
    // Starts again from healthy answers; otherwise the broken zpool answers would end the
    // discovery before the cluster step.
    r = PlainHost();
    // A real device line is needed to reach the cluster ID command, which is not sent when
    // cldevice is missing.
    r.discovery["cldevice list -v | grep -i $HOSTNAME"] = Lines{"d3 sol1:/dev/rdsk/c0t0d0"};
    r.discovery["scconf -p | grep -i 'Cluster ID' | awk '{ print $3 }'"] = std::nullopt;
    EXPECT_FALSE(Discover(Host(r)));
    EXPECT_EQ(LogCount("[ERROR] scconf list failed."), 1);
}

// A tool that is not installed differs from one that could not be run: the shell still answers,
// and the discovery goes on without that source.
TEST_F(SolarisDiscoveryTest, MissingOptionalToolsAndEmptyClusterIdLeaveTheDiscoveryGoingOn)
{
    SolarisRecording r = PlainHost();
    // Unrecorded commands answer as a shell without them does.
    r.discovery.erase("zpool list -H");
    // Erasing the key is not the same as recording nullopt, which makes the command fail to run
    // and ends the discovery.
    r.discovery.erase("vxdisk list");
    r.discovery.erase("cat /etc/path_to_inst | grep \\\"ssd\\\"");
    r.discovery["cldevice list -v | grep -i $HOSTNAME"] = Lines{"d3 sol1:/dev/rdsk/c0t0d0"};
    // The command runs but prints nothing. This logs an error without ending the discovery, unlike
    // the nullopt answer in the test before.
    r.discovery["scconf -p | grep -i 'Cluster ID' | awk '{ print $3 }'"] = Lines{};
    RecordedHost& host = Host(r);
    ASSERT_TRUE(Discover(host));
    EXPECT_EQ(DiskNames(host), std::vector<std::string>{"c0t0d0"});
    EXPECT_EQ(LogCount("Veritas vxdisk is not installed."), 1);
    EXPECT_EQ(LogCount("[ERROR] Failed to get cluster ID from ssconf."), 1);
    // cldevice does name this disk as d3, but without a cluster ID no serial number is formed from
    // half the data.
    EXPECT_EQ(Serial(Disk(host, "c0t0d0")), "<none>");
}

TEST_F(SolarisDiscoveryTest, AHostWithoutDisksSucceedsWithoutAVmstatLoop)
{
    SolarisRecording r = PlainHost();
    // A well-formed listing whose only disk is below the 1 GB limit. The host therefore has no
    // disks without any step having failed, and authentication must still complete.
    r.discovery["iostat -Enr"] = IostatEnrDevice("c0t0d0", "0.50GB");
    RecordedHost& host = Host(r);
    ASSERT_TRUE(Discover(host));
    EXPECT_TRUE(DiskNames(host).empty());
    EXPECT_EQ(CountPrefix(Commands(host), "vmstat"), 0);
    EXPECT_EQ(CountPrefix(Commands(host), "if [ ! -e"), 0);
    // Taken before the poll, so that the comparison below sees only what the poll itself sends.
    size_t const mark = Commands(host).size();
    SolarisPoll const poll = Poll(host);
    // No loop to check, start or read: the machine sample has no figure.
    EXPECT_TRUE(poll.machine);
    EXPECT_FALSE(poll.cpuRead);
    EXPECT_FALSE(poll.freeMemoryRead);
    // SolarisPoll starts maxCpu at 0.0, so 100 shows that a machine result was delivered even
    // though its CPU figure is marked as not read.
    EXPECT_EQ(poll.maxCpu, 100.0);
    // The interface counters are the poll's only command: no temp file is read and no loop is
    // checked or restarted.
    EXPECT_EQ(CommandsSince(host, mark),
              std::vector<std::string>{"dladm show-link -s e1000g0"});
}

// Pool and device names are text from the host that ends up in shell commands. Quoting has to keep
// them a single literal argument, and a name that cannot be part of a file name must not reach a
// command at all.
TEST_F(SolarisDiscoveryTest, NamesFromHostOutputEnterCommandsQuotedAndASlashedDiskNameIsSkipped)
{
    SolarisRecording r = PlainHost();
    Lines iostat = IostatEnrDevice("c0t0d0", "10.00GB");
    // The disk name becomes part of a temp file name under /tmp, where a slash would turn it into
    // a different path.
    Lines const slashed = IostatEnrDevice("a/b", "10.00GB");
    iostat.insert(iostat.end(), slashed.begin(), slashed.end());
    r.discovery["iostat -Enr"] = iostat;
    r.discovery["zpool list -H"] = Lines{"x'y\t100G\t25.0G\t75.0G\t25%\tONLINE\t-"};
    // A quote inside single quotes is written by closing them, adding an escaped quote and opening
    // them again, so x'y becomes 'x'\''y'. The recording answers only that exact form.
    r.discovery["zpool status 'x'\\''y'"] = Lines{"config:", "c9t0d0 ONLINE 0 0 0"};
    r.discovery["vxdisk list"] = Lines{"DEVICE TYPE DISK GROUP STATUS", "$(reboot) auto d1 g1 online"};
    r.discovery["ls -la /dev/vx/dsk | awk '{ print $9, $10, $11 }'"] = Lines{};
    // Inside single quotes the shell leaves $(reboot) as plain text; unquoted or in double quotes
    // it would be run as a command.
    r.discovery["vxdisk list '$(reboot)'"] = Lines{"guid: -"};
    RecordedHost& host = Host(r);
    ASSERT_TRUE(Discover(host));
    std::vector<std::string> const sent = Commands(host);
    EXPECT_EQ(CountPrefix(sent, "zpool status 'x'\\''y'"), 1);
    EXPECT_EQ(CountPrefix(sent, "vxdisk list '$(reboot)'"), 1);
    // The pool member c9t0d0 adds no disk, as iostat does not list it.
    EXPECT_EQ(DiskNames(host), std::vector<std::string>{"c0t0d0"});
    EXPECT_EQ(LogCount("[ERROR] Unexpected iostat device name: 'a/b'"), 1);
    // Searches the whole transcript, so the name may not appear in a claim, a loop or any other
    // command.
    for (std::string const& command : sent)
        EXPECT_EQ(command.find("a/b"), std::string::npos) << command;
}

} // namespace
} // namespace Qorva::Test
