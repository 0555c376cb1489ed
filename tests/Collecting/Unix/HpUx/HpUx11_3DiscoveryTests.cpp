// The HP-UX 11.31 back-end's discovery and inventory over a recorded host: which disks are
// reported with which serial and capacity, the commands sent byte for byte, the temporary names,
// and the hosts that yield no disk.
#include <gtest/gtest.h>

#include <set>

#include "HpUxTesting.h"
#include "TargetFramework/DataObjects/DiskSerialNumber.h"
#include "TargetFramework/DataObjects/Machine.h"
#include "TargetFramework/Targets/Unix/UnixDisk.h"

namespace Qorva::Test {
namespace {

using HpUxDiscoveryTest = HpUxTest;

// One reported disk as plain values, so that a whole list can be compared at once and printed when
// it differs.
struct DiskSeen
{
    std::string name;
    std::string serial;
    uint64_t blocks, used, free;
};

// Copies the disks in the order the host holds them, since that order is part of what is tested. A
// disk without a serial number gets an empty text.
std::vector<DiskSeen> Disks(RecordedHost& host)
{
    std::vector<DiskSeen> disks;
    for (int i = 0; i < host._disks.Count(); ++i) {
        Device& device = host._disks[i]->device;
        DiskSerialNumber const* serial = device.GetSerialNumber();
        disks.push_back({Text(device._Name), serial != nullptr ? Text(serial->GetKey()) : "",
                         device._blocks, device._blocksUsed, device._blocksFree});
        // With 512-byte blocks a size in KB is doubled to get the block count, which the expected
        // values below build on.
        EXPECT_EQ(device._blockSize, 512u);
    }
    return disks;
}

// The comparison of two vectors in EXPECT_EQ needs this operator for their elements.
bool operator==(DiskSeen const& a, DiskSeen const& b)
{
    return a.name == b.name && a.serial == b.serial && a.blocks == b.blocks && a.used == b.used && a.free == b.free;
}

// GoogleTest prints the elements of differing lists through this; without it a failure would show
// them as raw bytes.
std::ostream& operator<<(std::ostream& out, DiskSeen const& d)
{
    return out << d.name << " serial=" << d.serial << " blocks=" << d.blocks << " used=" << d.used
               << " free=" << d.free;
}

TEST_F(HpUxDiscoveryTest, DisksAreReportedOnceInListingOrderWithSerialAndLvmUsage)
{
    StandardHost();
    // disk4 prints no size line: its neighbours keep their own sizes.
    folder.Command("re:ioscan -fnkC disk -m lun \\| .*",
                   {"/dev/rdisk/disk3", " 71687369 Kbytes", "/dev/rdisk/disk4", "/dev/rdisk/disk5",
                    " 143374744 Kbytes", "", "/dev/rdisk/disk6", " 2047 Kbytes", "/dev/rdisk/disk7", " 2048 Kbytes",
                    "/dev/rdisk/disk8", " 4096 Kbytes"});
    // The two ways a serial number can fail: here the command cannot be run, while for disk8 it
    // runs and prints an error text. Both disks are still reported, with no serial, but just the
    // first case logs a failed command.
    folder.CannotRun("scsimgr -p get_attr -D '/dev/rdisk/disk7' -a wwid");
    folder.Command("scsimgr -p get_attr -D '/dev/rdisk/disk8' -a wwid",
                   {"scsimgr: ERROR: Failed to get attribute wwid"});
    // The first line names a volume before a group has been opened, so it belongs nowhere.
    // /dev/vg00 is available and takes three volumes. /dev/vgoff is unavailable and skipped, which
    // leaves the volume on disk8 without a group as well.
    folder.Command("vgdisplay -vF",
                   {"pv_name=/dev/disk/disk9:total_pe=1:free_pe=0",
                    "vg_name=/dev/vg00:vg_write_access=read,write:vg_status=available:max_lv=255:pe_size=8",
                    "lv_name=/dev/vg00/lvol1:lv_status=available/syncd:lv_size=2048",
                    "pv_name=/dev/disk/disk3_p2:pv_status=available:total_pe=4340:free_pe=982",
                    "pv_name=/dev/disk/disk5:pv_status=available:total_pe=10:free_pe=20",
                    "pv_name=/dev/disk/disk7:pv_status=available:total_pe=100:free_pe=0",
                    "vg_name=/dev/vgoff:vg_status=unavailable:pe_size=4",
                    "pv_name=/dev/disk/disk8:pv_status=available:total_pe=10:free_pe=0"});
    RecordedHost& host = Host();
    ASSERT_TRUE(Discover(host));
    // The message is built only when the assertion fails, so front() is not called on an empty
    // list.
    ASSERT_EQ(collector->Count("OnCommunicationError"), 0) << collector->Callbacks("OnCommunicationError").front().text;
    EXPECT_EQ(collector->Count("OnAutheticationComplete"), 1);

    // Sizes are the listed KB times two: 71687369 KB are 143374738 blocks. On disk3, 4340 - 982 =
    // 3358 extents of 8 MB make 26864 MB or 55017472 blocks used, which leaves 88357266 free. On
    // disk7, 100 extents would be 800 MB on a disk of 2 MB, so the use stops at its 4096 blocks.
    // disk8 is in no available group and counts as fully used too.
    std::vector<DiskSeen> const expected = {
        // (4340 - 982) extents of 8 MB on a partition of disk3.
        {"disk3", "0x600508b1001c4d5e8f1e2a3b4c5d6e7f", 143374738, 2 * 26864 * 1024ULL,
         143374738 - 2 * 26864 * 1024ULL},
        // More free than total extents: no used KB, so all of it counts as used.
        {"disk5", "0x600508b1001c4d5e8f1e2a3b4c5d6e80", 286749488, 286749488, 0},
        // Its volume claims more than the disk holds.
        {"disk7", "", 4096, 4096, 0},
        {"disk8", "", 8192, 8192, 0},
    };
    EXPECT_EQ(Disks(host), expected);
    // Of the six disks listed, disk4 has no size and disk6 is too small; neither may be announced.
    EXPECT_EQ(collector->Count("OnNewDevice"), 4);

    EXPECT_EQ(LogCount("[INFO ] Unexpected diskinfo line returned regarding size: /dev/rdisk/disk4"), 1);
    // The limit is 2048 KB: disk6 with 2047 is dropped, while disk7 with exactly 2048 is kept.
    EXPECT_EQ(LogCount("[INFO ] Ingoring disk /dev/rdisk/disk6 as it is too small.  Size KB = 2047"), 1);
    EXPECT_EQ(LogCount("[ERROR] Failed to get disk serial number: scsimgr -p get_attr -D '/dev/rdisk/disk7' -a wwid"), 1);
    // The command for disk8 did run, so it must not be logged as one that failed, although its
    // answer holds no serial number.
    EXPECT_EQ(LogCount("[ERROR] Failed to get disk serial number: scsimgr -p get_attr -D '/dev/rdisk/disk8'"), 0);
    EXPECT_EQ(LogCount("[INFO ] Found: /dev/rdisk/disk3.  SizeKB=71687369. SerialNumber=0x600508b1001c4d5e8f1e2a3b4c5d6e7f"),
              1);
    EXPECT_EQ(LogCount("[INFO ] Unexpected line from vgdisplay.  Expected vg_name=...:  pv_name=/dev/disk/disk9"), 1);
    EXPECT_EQ(LogCount("[INFO ] Ignoring volume group '/dev/vgoff' as status is not available."), 1);
    // Skipping /dev/vgoff closes the group before it too. Otherwise disk8 would be added to
    // /dev/vg00 and counted with that group's extent size.
    EXPECT_EQ(LogCount("[INFO ] Unexpected line from vgdisplay.  Expected vg_name=...:  pv_name=/dev/disk/disk8"), 1);
    EXPECT_EQ(LogCount("[INFO ] Adding physical volume '/dev/disk/disk3_p2' with 26864 MBs used to '/dev/vg00'."), 1);
    // Just /dev/vg00 is kept, with the volumes on disk3, disk5 and disk7. The odd extent counts of
    // disk5 do not keep its volume out of the group.
    ASSERT_EQ(Back(host).VolumeGroups().Count(), 1);
    EXPECT_EQ(Back(host).VolumeGroups()[0]->physicalVolumes.Count(), 3);

    // Temporary names differ from run to run, so they are replaced by T1, T2 and so on; the
    // commands can then be compared as fixed texts.
    std::vector<std::string> const commands = WithNamedTemps(host.CommandLog());
    SaveTranscript("discovery", host);
    // The order is login, disk listing, serial numbers, sampler, volume groups, then the inventory
    // steps. disk4 and disk6 are dropped before the serial numbers are asked for, so no scsimgr
    // command names them. In the sampler's script the keeper wakes every 58 seconds and compares
    // its lease file with the login's error file. When the lease is the newer one three times in a
    // row, after about 174 seconds, it ends the login's remaining child processes and removes the
    // files.
    std::vector<std::string> const sent = {
        "script: echo $USER",
        // The listing is read as it comes: no file in /tmp.
        "script: ioscan -fnkC disk -m lun | awk 'match($0,/\\/dev\\/rdisk\\/disk[0-9]*/) { print substr($0, RSTART, "
        "RLENGTH)}' | sort -u | while read RDISK; do echo $RDISK; diskinfo $RDISK < /dev/null | grep -i 'size:' | awk "
        "-F':' '{ print $2 }'; done",
        "script: scsimgr -p get_attr -D '/dev/rdisk/disk3' -a wwid",
        "script: scsimgr -p get_attr -D '/dev/rdisk/disk5' -a wwid",
        "script: scsimgr -p get_attr -D '/dev/rdisk/disk7' -a wwid",
        "script: scsimgr -p get_attr -D '/dev/rdisk/disk8' -a wwid",
        "script: if [ -e 'T1' ] || [ -h 'T1' ]; then echo exists; else echo nope; fi",
        // A name in use is told from a /tmp without room.
        "script: rm -f 'T1.results'; if [ -e 'T1.results' ] || [ -h 'T1.results' ]; then echo taken; elif "
        "ostivClaimWhy=`( set -C; : > 'T1.results' ) 2>&1`; then echo made; elif [ -e 'T1.results' ] || [ -h "
        "'T1.results' ]; then echo taken; else echo refused; printf '%s\\n' \"$ostivClaimWhy\" | LC_ALL=C awk 'NR "
        "== 1 { print length($0); print substr($0, 1, 200); exit }'; fi",
        "script: jobs",
        // The keeper of the sampler's lease, defined in the login shell.
        "script: ostivLease() { ostivLeaseWhy=; case \"${ostivErr-}\" in /tmp/*) ;; *) case \"${ostivAsked-}\" in"
        " /tmp/*) ostivLeaseWhy=`(umask 077; set -C; : >\"$ostivAsked\") 2>&1` && ostivErr=$ostivAsked && ostiv"
        "Asked=;; esac;; esac; case \"${ostivErr-}\" in /tmp/*) rm -f \"$1\"; ostivLeaseWhy=`( set -C; : > \"$1\" )"
        " 2>&1` && [ -f \"$1\" ] && [ ! -h \"$1\" ] && return 0;; esac; echo ostivLease refused; printf '%s\\n' \"$"
        "ostivLeaseWhy\" | LC_ALL=C awk 'NR == 1 { print length($0); print substr($0, 1, 200); exit }'; return"
        " 1; }; ostivKeep() { ostivKeeper=; case \"${ostivErr-}\" in /tmp/*) ( trap '' HUP INT; [ -f \"$1\" ] && "
        "[ ! -h \"$1\" ] || exit; case \"$3\" in ''|*[!0-9]*) ostivW=$$;; *) ostivW=$3;; esac; ostivQuiet=; trap "
        "'kill $ostivS 2>/dev/null; exit' TERM; while sleep 58 & ostivS=$!; wait $ostivS; do kill -0 $$ 2>/de"
        "v/null && kill -0 $ostivW 2>/dev/null && [ -f \"$1\" ] || exit; [ \"$1\" -nt \"$ostivErr\" ] 2>/dev/null; "
        "case $? in 0) ostivQuiet=x$ostivQuiet;; *) ostivQuiet=;; esac; : > \"$1\"; case $ostivQuiet in xxx) tr"
        "ap '' TERM; case \"${ostivPrior-}\" in x*) UNIX95=1 ps -e -o pid= -o ppid= -o pgid= 2>/dev/null | whil"
        "e read ostivP ostivQ ostivG; do [ \"$ostivQ\" = $$ ] || continue; case \"$ostivPrior \" in *\" $ostivP \"*"
        ") continue;; esac; [ \"$ostivP\" = \"$ostivG\" ] && kill -15 -$ostivP; kill -15 $ostivP; done 2>/dev/nul"
        "l; sleep 1; UNIX95=1 ps -e -o pid= -o ppid= -o pgid= 2>/dev/null | while read ostivP ostivQ ostivG; "
        "do [ \"$ostivQ\" = $$ ] || continue; case \"$ostivPrior \" in *\" $ostivP \"*) continue;; esac; kill -9 $o"
        "stivP; done 2>/dev/null;; esac; eval \"$2\"; rm -f \"$1\"; case \"$ostivErr\" in /tmp/*) command -p rm -f "
        "\"$ostivErr\" 2>/dev/null || /bin/rm -f \"$ostivErr\" ;; esac; exit;; esac; done ) </dev/null >/dev/null"
        " 2>&1 & ostivKeeper=$!;; esac; }",
        // Once a pass the loop checks that its login shell is still there; the shell's trap ends it
        // and removes its files should the login end without the close, and its keeper should the
        // program go quiet. Each pass's number closes its results; a loop started again first ends
        // the one it replaces, once sure its id still names it. Nothing of the loop writes to the
        // login's terminal.
        "script: if ostivLease 'T1.k'; then ostivOurs() { eval \"ostivP=\\$ostivLoop$1 ostivR=\\$ostivRead$1 ost"
        "ivW=\\$ostivArgs$1\"; case \"$ostivP\" in ''|*[!0-9]*) return 1;; esac; case \"$ostivR\" in ''|*[!0-9]*) r"
        "eturn 1;; esac; [ -n \"$ostivW\" ] || return 1; ostivV=`UNIX95=1 ps -o ppid= -o pgid= -o args= -p \"$os"
        "tivR\" 2>/dev/null | ( read ostivQ ostivG ostivA; [ \"$ostivQ\" = $$ ] && [ \"$ostivG\" = \"$ostivP\" ] && "
        "[ \"$ostivA\" = \"$ostivW\" ] && echo ours )`; [ \"$ostivV\" = ours ]; }; if ostivOurs 0; then ourJobPids="
        "\"$ostivP\"; for ourJobPid in $ourJobPids; do kill -15 -$ourJobPid $ourJobPid 2>/dev/null; done; for o"
        "urJobPid in $ourJobPids; do ourTries=0; while { kill -0 -$ourJobPid || kill -0 $ourJobPid; } 2>/dev/"
        "null && [ $ourTries -lt 20 ]; do if [ $ourTries = 10 ]; then kill -9 -$ourJobPid $ourJobPid 2>/dev/n"
        "ull; fi; jobs >/dev/null 2>&1; sleep 0.1 2>/dev/null || sleep 1; ourTries=`expr $ourTries + 1`; done"
        "; done; fi; ostivPass=0; { ostivKeep 'T1.k' 'rm -f '\\''T1'\\'' '\\''T1.results'\\'' '\\''T1.results.new'"
        "\\'' '\\''T1.k'\\''; rm -f /tmp/ostiv.*.TOKEN.*' \"`exec sh -c 'echo $PPID' 2>/dev/null`\"; while [ 1 ]; "
        "do if ostivWhy=`sar -o T1 120 1 2>&1 >/dev/null`; then ostivSar=1; else ostivSar=; sleep 120; fi; if"
        " kill -0 $$ 2>/dev/null; then :; else rm -f 'T1' 'T1.results' 'T1.results.new' 'T1.k'; rm -f /tmp/os"
        "tiv.*.TOKEN.*; case \"$ostivErr\" in /tmp/*) command -p rm -f \"$ostivErr\" 2>/dev/null || /bin/rm -f \"$"
        "ostivErr\" ;; esac; exit; fi; outfile=T1.results; ostivPass=`expr $ostivPass + 1`; if [ -n \"$ostivSar"
        "\" ]; then rm -f \"$outfile.new\"; if ( set -C; : > \"$outfile.new\" ) 2>/dev/null; then if { sar -dRf T1"
        " | awk '/disk[0-9]*/ { if (NF == 9) print $2, $3, $4, $5, $6, $7, $8, $9; else print $1, $2, $3, $4,"
        " $5, $6, $7, $8; }' >> \"$outfile.new\" && echo cpu >> \"$outfile.new\" && sar -uf T1 | tail -n 1 | awk "
        "'{ print $5 }' >> \"$outfile.new\" && echo done >> \"$outfile.new\" && echo $ostivPass >> \"$outfile.new\""
        "; } 2>/dev/null; then mv -f \"$outfile.new\" \"$outfile\"; else rm -f \"$outfile.new\"; fi; fi; else rm -f"
        " \"$outfile.new\"; if ( set -C; : > \"$outfile.new\" ) 2>/dev/null; then if { echo failed >> \"$outfile.n"
        "ew\" && printf '%s\\n' \"$ostivWhy\" | head -n 1 >> \"$outfile.new\" && echo done >> \"$outfile.new\" && ech"
        "o $ostivPass >> \"$outfile.new\"; } 2>/dev/null; then mv -f \"$outfile.new\" \"$outfile\"; else rm -f \"$ou"
        "tfile.new\"; fi; fi; fi; done; } 2>/dev/null & ostivRead0=$!; ostivLoop0=; for ostivP in `UNIX95=1 ps"
        " -o pgid= -p $! 2>/dev/null`; do ostivLoop0=$ostivP; done; ostivArgs0=`UNIX95=1 ps -o pgid= -o args="
        " -p $$ 2>/dev/null | ( read ostivG ostivA; [ \"$ostivG\" != \"$ostivLoop0\" ] && printf '%s\\n' \"$ostivA\""
        " )`; trap 'trap '\\'''\\'' HUP TERM; trap - EXIT; { case \"$ostivErr\" in /tmp/*) command -p rm -f \"$ost"
        "ivErr\" 2>/dev/null || /bin/rm -f \"$ostivErr\" ;; esac; ourJobPids=; ourSlot=0; while [ $ourSlot -lt 1"
        " ]; do if ostivOurs $ourSlot; then ourJobPids=\"$ourJobPids $ostivP\"; fi; ourSlot=`expr $ourSlot + 1`"
        "; done; ourJobPids=\"$ourJobPids\"; for ourJobPid in $ourJobPids; do kill -15 -$ourJobPid $ourJobPid 2"
        ">/dev/null; done; for ourJobPid in $ourJobPids; do ourTries=0; while { kill -0 -$ourJobPid || kill -"
        "0 $ourJobPid; } 2>/dev/null && [ $ourTries -lt 20 ]; do if [ $ourTries = 10 ]; then kill -9 -$ourJob"
        "Pid $ourJobPid 2>/dev/null; fi; jobs >/dev/null 2>&1; sleep 0.1 2>/dev/null || sleep 1; ourTries=`ex"
        "pr $ourTries + 1`; done; done; rm -f '\\''T1'\\'' '\\''T1.results'\\'' '\\''T1.results.new'\\'' '\\''T1.k'\\"
        "''; rm -f /tmp/ostiv.*.TOKEN.*; } >/dev/null 2>&1 & wait $! 2>/dev/null; exit' EXIT HUP TERM; fi",
        "script: vgdisplay -vF",
        "script: domainname",
        "script: if [ -e 'T2' ] || [ -h 'T2' ]; then echo exists; else echo nope; fi",
        "script: cprop -summary -c Processors > T2 && cat T2 | grep 'Processor Type' | sort -u | awk -F':' '{ print $2 }'",
        "script: cat T2 | grep 'Location' | sort -u | wc -l",
        "script: cat T2 | grep 'Location' |  wc -l",
        "script: cat T2 | grep 'Processor Speed' | awk -F':' '{ print $2 }' | sort -ur; rm -f T2",
        "script: swapinfo -a",
        "script: swlist -l product",
    };
    // A command added, lost, moved or quoted differently fails here. In the script of the sampler
    // each pass writes to T1.results.new and then renames it to T1.results, so a reader sees the
    // previous pass or a complete new one, ending in "done" and the pass number. A sar that fails
    // leaves "failed" and the first line of its message in the same form.
    EXPECT_EQ(commands, sent);
}

TEST_F(HpUxDiscoveryTest, AHostWithoutAUsableDiskFailsAndStartsNoSampler)
{
    // The two flags say whether the disk listing and vgdisplay can be run at all, which is not the
    // same as running and printing nothing. A null log text means that the case has no line of its
    // own to look for.
    struct Case
    {
        char const* name;
        std::vector<std::string> listing;
        bool listingRuns;
        bool volumesRun;
        char const* logged;
    };
    // The cases fail at different points. The first three run the listing but get no usable disk
    // out of it, the fourth cannot list at all, and the last has a good disk of 4096 KB and fails
    // later, when the volume groups are asked for.
    std::vector<Case> const cases = {
        {"no-disk", {}, true, true, nullptr},
        {"only-small-disks", {"/dev/rdisk/disk1", " 2047 Kbytes", "/dev/rdisk/disk2", " 12 Kbytes"}, true, true,
         "[INFO ] Ingoring disk /dev/rdisk/disk2 as it is too small.  Size KB = 12"},
        {"only-sizeless", {"/dev/rdisk/disk1", "/dev/rdisk/disk2", "garbage"}, true, true,
         "[INFO ] Unexpected diskinfo line returned regarding size: garbage"},
        {"listing-fails", {}, false, true, "[ERROR] Failed to get the disks."},
        {"volumes-fail", {"/dev/rdisk/disk1", " 4096 Kbytes"}, true, false, "[ERROR] Failed to get the disks."},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder and a new recording for each case, so that the answers changed for one do
        // not reach the next.
        TemporaryDirectory where{"hpux-nodisk"};
        folder = RecordedHostFolder(where.Path());
        StandardHost();
        if (c.listingRuns)
            folder.Command("re:ioscan -fnkC disk -m lun \\| .*", c.listing);
        else
            folder.CannotRun("re:ioscan -fnkC disk -m lun \\| .*");
        if (!c.volumesRun)
            folder.CannotRun("vgdisplay -vF");
        state.Trace().Clear();
        // The trace is cleared for each case but the collector keeps its callbacks, so the check
        // below is for one more than before.
        int const errors = collector->Count("OnCommunicationError");
        RecordedHost& host = Host();
        // Discovery is still expected to return true on a host that yields no disk; the failure is
        // told through the OnCommunicationError callback.
        ASSERT_TRUE(Discover(host));
        ASSERT_EQ(collector->Count("OnCommunicationError"), errors + 1);
        // Whatever went wrong, the case ends in the same code and text; the cause can be told from
        // the log alone. back() takes the callback of this case, since those of earlier ones are
        // still in the list.
        Callback const error = collector->Callbacks("OnCommunicationError").back();
        EXPECT_EQ(static_cast<uint32_t>(error.code), 0x200007D2u);
        EXPECT_NE(error.text.find("Failed to detect any devices for hp1."), std::string::npos) << error.text;
        EXPECT_EQ(LogCount("[ERROR] Failed to detect any devices."), 1);
        if (c.logged != nullptr) {
            EXPECT_EQ(LogCount(c.logged), 1) << c.logged;
        }
        EXPECT_EQ(host._disks.Count(), 0);
        // Only a host with a disk gets a sampler (volumes-fail found one before its listing failed).
        bool const sampler = !c.volumesRun;
        // Counts the commands that start sar with an output file, which is how a sampler shows in
        // the command log.
        int started = 0;
        for (std::string const& command : host.CommandLog())
            started += command.find("sar -o") != std::string::npos ? 1 : 0;
        EXPECT_EQ(started, sampler ? 1 : 0);
        // A domain is part of the inventory; no line about it shows that a host without usable
        // disks does not get that far.
        EXPECT_EQ(LogCount("Domain:"), 0);
        SaveTranscript(std::string("nodisk-") + c.name, host);
        // Ends the connection while the folder of this case still exists; it is removed at the end
        // of the pass.
        host.CutConnection();
    }
}

// Ten attempts within one second of the clock each test a name of their own.
TEST_F(HpUxDiscoveryTest, EveryTemporaryNameTriedIsNew)
{
    // The name is captured and \1 asks for the same one in the second test, so a command that
    // checked two different names would get no answer from this recording.
    std::string const test =
        "re:if \\[ -e '(" + TempName + ")' \\] \\|\\| \\[ -h '\\1' \\]; then echo exists; else echo nope; fi";
    // Collects the names tested, in the order sent. The prefix is 17 characters long ("script: "
    // is 8 and "if [ -e '" is 9), so the name starts at 17 and runs to the next quote. The command
    // that claims the results file starts with rm and is not picked up.
    auto tested = [](RecordedHost& host) {
        std::vector<std::string> names;
        for (std::string const& command : host.CommandLog())
            if (command.rfind("script: if [ -e '", 0) == 0)
                names.push_back(command.substr(17, command.find('\'', 17) - 17));
        return names;
    };
    {
        SCOPED_TRACE("three taken");
        StandardHost();
        // The answers are used in the order of the calls: three names are in use and the fourth is
        // free, so the search has to stop there.
        folder.Calls(test, {std::vector<std::string>{"exists"}, std::vector<std::string>{"exists"},
                            std::vector<std::string>{"exists"}, std::vector<std::string>{"nope"}});
        RecordedHost& host = Host();
        ASSERT_TRUE(Discover(host));
        EXPECT_EQ(collector->Count("OnCommunicationError"), 0);
        std::vector<std::string> names = tested(host);
        // The processor listing tests a name of its own later, so there can be more than four. The
        // first four belong to the search for the sampler's file.
        ASSERT_GE(names.size(), 4u);
        names.resize(4);
        // A set drops duplicates, so a size of 4 means that no name was tried twice, even when the
        // clock has not moved between two attempts.
        EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 4u);
        for (std::string const& name : names)
            EXPECT_TRUE(std::regex_match(name, std::regex(TempName))) << name;
        SaveTranscript("temp-three-taken", host);
        host.CutConnection();
    }
    // An answer of nullopt stands for a test command that cannot be run, and an empty list for one
    // that runs and prints nothing. The number of tries is for one use of a temporary file.
    struct Case
    {
        char const* name;
        std::optional<std::vector<std::string>> answer;
        size_t tries;
        char const* logged;
    };
    // A name in use leads to another try, up to ten in all. A test that gives no answer ends the
    // search at once, as it does not say whether a new name would help.
    std::vector<Case> const failing = {
        {"always taken", std::vector<std::string>{"exists"}, 10,
         "[ERROR] Failed to find a unique file name for temp file."},
        {"test cannot run", std::nullopt, 1, "[ERROR] Failed to test for temp file."},
        {"test prints nothing", std::vector<std::string>{}, 1, "[ERROR] Failed to test for temp file."},
    };
    // Two uses fail each so: the sampler's file and the processor listing's. The disk listing
    // needs no file: the disks are found all the same.
    for (Case const& c : failing) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory where{"hpux-temp"};
        folder = RecordedHostFolder(where.Path());
        StandardHost();
        folder.Calls(test, {c.answer});
        state.Trace().Clear();
        RecordedHost& host = Host();
        ASSERT_TRUE(Discover(host));
        std::vector<std::string> const names = tested(host);
        // Both uses go through the same search, which makes 2 * 10 = 20 names when they are all
        // taken and 2 * 1 = 2 when the test itself fails.
        EXPECT_EQ(names.size(), 2 * c.tries);
        // The names must differ across the two uses as well, not just within one search.
        EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 2 * c.tries);
        EXPECT_EQ(LogCount(c.logged), 2);
        EXPECT_EQ(host._disks.Count(), 2);
        // Without a file name no sampler may start, so no sample file is kept and no sar command
        // is found in the log below.
        EXPECT_TRUE(Back(host).SampleFile().IsNull());
        for (std::string const& command : host.CommandLog())
            EXPECT_EQ(command.find("sar -o"), std::string::npos) << command;
        SaveTranscript(std::string("temp-") + c.name, host);
        host.CutConnection();
    }
}

// Follows the standard host's answers into the machine's fields, with the inventory commands
// succeeding.
TEST_F(HpUxDiscoveryTest, InventoryFillsTheMachine)
{
    StandardHost();
    RecordedHost& host = Host();
    ASSERT_TRUE(Discover(host));
    Machine& machine = *host.GetMachine(0).ptr();
    EXPECT_EQ(Text(machine._Protocol).rfind("hpux", 0), 0u);
    EXPECT_EQ(Text(machine.GetDomain()), "corp.example");
    EXPECT_TRUE(machine._NoSaturatedCores);
    ASSERT_EQ(machine._Cpus.Count(), 2);
    // The sockets are the distinct Location lines and the cores all of them: 16 lines over 2
    // sockets give two Cpus with 8 cores each.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(machine._Cpus[i]->_Cores, 8u);
        // The text after the colon is taken with its leading blank, which is why the description
        // starts with one and the log line below has two in a row.
        EXPECT_EQ(Text(machine._Cpus[i]->_Description), " Intel(R) Itanium(R) Processor 9340 1600 MHz");
        // The clock speed is part of the description only; the numeric field stays at 0.
        EXPECT_EQ(machine._Cpus[i]->_ClockGHz, 0.0);
    }
    EXPECT_EQ(LogCount("[INFO ] 2  Intel(R) Itanium(R) Processor 9340 each 1600 MHz with 8 cores."), 1);
    // 33554432 KB are 32 GB (32 * 1024 * 1024).
    EXPECT_DOUBLE_EQ(machine._PhysicalMemoryKB, 33554432.0);
    ASSERT_EQ(machine._InstalledApps.Count(), 1);
    EXPECT_EQ(Text(machine._InstalledApps[0]->_Name), "OnlineDiag  HPUX 11.31 Support Tools Bundle");
    EXPECT_EQ(Text(machine._InstalledApps[0]->_Version), "B.11.31");
    // The flag is checked apart from the text, as it is what says that the version was given.
    EXPECT_TRUE(machine._InstalledApps[0]->_VersionPresent);
}

// A step that cannot be done logs its error and leaves its own item empty, while the host stays
// connected and the discovery succeeds.
TEST_F(HpUxDiscoveryTest, InventoryStepsThatFailLeaveTheirItemUnset)
{
    // The key picks the recorded command whose answer is replaced; nullopt makes it fail to run.
    // The number of Cpus tells whether the failure reached the processor data.
    struct Case
    {
        char const* name;
        char const* key;
        std::optional<std::vector<std::string>> answer;
        int cpus;
        char const* logged;
    };
    // The table below keeps pointers into this text and the next one, so both have to outlive it.
    // The "sort -u" in the pattern separates the count of sockets from the count of cores, which
    // is otherwise nearly the same command.
    std::string const sockets = "re:cat " + TempName + " \\| grep 'Location' \\| sort -u \\| wc -l";
    std::string const speed = "re:cat " + TempName + " \\| grep 'Processor Speed' .*";
    // The processor data is all or nothing: when the sockets, the listing or the speed fail, no
    // Cpu is added. With 0 sockets there is nothing to divide by, and the log line gives the total
    // of 16 cores instead of 8 for each. Memory and applications do not touch the processor data,
    // so those two cases keep both Cpus.
    std::vector<Case> const cases = {
        // No socket line: no Cpu, the totals are still logged.
        {"no sockets", sockets.c_str(), std::vector<std::string>{"0"}, 0,
         "[INFO ] 0  Intel(R) Itanium(R) Processor 9340 each 1600 MHz with 16 cores."},
        {"socket count fails", sockets.c_str(), std::nullopt, 0, "[ERROR] Failed to get the CPU socket count."},
        {"cprop prints nothing", "re:cprop -summary -c Processors > .*", std::vector<std::string>{}, 0,
         "[ERROR] Failed to get the CPU info."},
        {"speed fails", speed.c_str(), std::nullopt, 0,
         "[ERROR] Failed to get the clock speed."},
        {"memory fails", "swapinfo -a", std::nullopt, 2,
         "[ERROR] Failed to get the physical memory size."},
        {"apps fail", "swlist -l product",
         std::nullopt, 2, "[ERROR] Failed to run script to get installed apps."},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory where{"hpux-inventory"};
        folder = RecordedHostFolder(where.Path());
        StandardHost();
        // Replaces one answer of the standard host; the other commands still succeed, so the line
        // looked for below comes from this step.
        folder.Calls(c.key, {c.answer});
        state.Trace().Clear();
        RecordedHost& host = Host();
        ASSERT_TRUE(Discover(host));
        // The host reports that it is ready even though a step failed. back() is the latest
        // callback, and its target must be the host of this case and not one of an earlier pass.
        EXPECT_EQ(collector->Callbacks("OnAutheticationComplete").back().target, &host);
        Machine& machine = *host.GetMachine(0).ptr();
        EXPECT_EQ(machine._Cpus.Count(), c.cpus);
        // Exactly one line: the failure is neither passed over in silence nor reported again by a
        // later step.
        EXPECT_EQ(LogCount(c.logged), 1) << c.logged;
        SaveTranscript(std::string("inventory-") + c.name, host);
        host.CutConnection();
    }
}

} // namespace
} // namespace Qorva::Test
