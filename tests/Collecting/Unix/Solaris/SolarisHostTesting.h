// What the Solaris back-end suites share: a recorded Solaris host (its command answers written
// from the tools' documented formats), its discovery through the target's authentication, polls
// that keep each disk's and interface's results, and the transcript of every scenario under
// $QORVA_TEST_ARTIFACTS/solaris.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Collecting/Unix/Solaris/Solaris.h"
#include "Support/CollectorTest.h"
#include "Support/FixedRandom.h"
#include "Support/RecordedHost.h"
#include "Support/RecordedHostFolder.h"
#include "Support/TestFiles.h"
#include "Support/TestStrings.h"
#include "TargetFramework/DataObjects/Machine.h"
#include "TargetFramework/DataObjects/NetworkInterface.h"
#include "TargetFramework/Messaging/PollResults.h"
#include "TargetFramework/Targets/Unix/UnixVariantFactory.h"

namespace Qorva::Test {

using Lines = std::vector<std::string>;
// nullopt: the command cannot run.
using Answer = std::optional<Lines>;

// The answers of one recorded Solaris host: discovery (layer 0) and per-poll overrides.
struct SolarisRecording
{
    std::map<std::string, Answer> discovery;
    // From the n-th poll on (a later layer overrides an earlier one's keys).
    std::map<int, std::map<std::string, Answer>> polls;
    // Answers that change with each call, whatever the poll.
    std::map<std::string, std::vector<Answer>> sequences;

    void Write(std::string const& folder, std::string const& uname = "SunOS 5.10") const
    {
        RecordedHostFolder host(folder);
        host.Host("sol1", uname).Login("root");
        auto write = [](RecordedHostFolder& layer, std::map<std::string, Answer> const& answers) {
            // Exact keys first: a pattern only answers what no exact key names.
            for (bool patterns : {false, true})
                for (auto const& [key, answer] : answers) {
                    if ((key.rfind("re:", 0) == 0) != patterns)
                        continue;
                    if (answer)
                        layer.Command(key, *answer);
                    else
                        layer.CannotRun(key);
                }
        };
        write(host, discovery);
        // A discovery answer of the same key replaces the sequence.
        for (auto const& [key, answers] : sequences)
            if (discovery.count(key) == 0)
                host.Calls(key, answers);
        for (auto const& [poll, answers] : polls) {
            RecordedHostFolder layer = host.Poll(poll);
            write(layer, answers);
        }
    }
};

// iostat -Enr's three lines of one device with the given Size value.
inline Lines IostatEnrDevice(std::string const& name, std::string const& size)
{
    return {name + ",Soft Errors: 0,Hard Errors: 0,Transport Errors: 0",
            "Vendor: SEAGATE,Product: ST373307LSUN72G,Revision: 0507,Serial No: 3HZ0AB1C",
            "Size: " + size + " <73400057856 bytes>"};
}

// The since-boot report of "iostat -dxIrn 'DISK'": title, header and the counts (by default
// 1 KB an I/O).
inline Lines IostatCounts(std::string const& disk, std::string const& reads, std::string const& writes,
                          std::string const& kbRead = "", std::string const& kbWritten = "")
{
    return {"                    extended device statistics",
            "r/i,w/i,kr/i,kw/i,wait,actv,wsvc_t,asvc_t,%w,%b,device",
            reads + "," + writes + "," + (kbRead.empty() ? reads : kbRead) + "," +
                (kbWritten.empty() ? writes : kbWritten) + ",0.0,0.0,0.0,0.0,0,0," + disk};
}

// "dladm show-link -s LINK" on a Solaris 10 host: its header and the link's counters.
inline Lines DladmLinkStats(std::string const& link, std::string const& receivedBytes, std::string const& sentBytes)
{
    return {"LINK         IPACKETS  RBYTES      IERRORS   OPACKETS  OBYTES      OERRORS",
            link + "      12  " + receivedBytes + "  0  34  " + sentBytes + "  0"};
}

// Any claim of a loop's temp file name (after the keys of one name's claims, "re:ostivPending='...").
inline std::string const ClaimKey = "re:ostivPending=.*; if \\[ -e .*; then echo exists; elif .*";

// The interval line a disk's background loop leaves in its temp file.
inline std::string IostatInterval(std::string const& disk, double wait, double active, double waitMs, double activeMs)
{
    auto n = [](double v) {
        std::string text = std::to_string(v);
        return text.substr(0, text.find('.') + 2);
    };
    return "10.0,5.0,80.0,40.0," + n(wait) + "," + n(active) + "," + n(waitMs) + "," + n(activeMs) + ",1,5," + disk;
}

// The token of a login's file names where the random source draws FixedLoginDraw.
constexpr uint32_t FixedLoginDraw = 1;
constexpr char const* LoginToken = "00000001";

// A loop's file as the back-end names it in the first login.
inline std::string DiskFile(std::string const& disk, int attempt = 0)
{
    return "/tmp/ostiv.disk." + disk + "." + LoginToken + "." + std::to_string(attempt) + ".tmp";
}

constexpr char const* VmstatRead =
    "cat '/tmp/ostiv.vmstat.00000001.0.tmp' | awk 'NR == 1 { print $1 } NR == 2 { print $5, $22 }'";

// A loop's file as a poll reads it: the loop's pass number, then the tool's line (for the vmstat
// file as the read command prints them: free memory and idle share).
inline Lines LoopFile(int pass, std::string const& line)
{
    return {std::to_string(pass), line};
}

// A loop that writes a new line before each poll: pass n at the n-th read.
inline std::vector<Answer> LoopPasses(std::string const& line, int count = 12)
{
    std::vector<Answer> answers;
    for (int pass = 1; pass <= count; ++pass)
        answers.push_back(LoopFile(pass, line));
    return answers;
}

// The shell function that tells whether the ids a slot's variables keep still name its loop: the
// job's last process a child of the login shell with the login shell's command line, in the
// group the slot keeps.
constexpr char const* OwnLoopDefinition =
    "ostivOurs() { eval \"ostivP=\\$ostivLoop$1 ostivR=\\$ostivRead$1 ostivW=\\$ostivArgs$1\"; case \"$os"
    "tivP\" in ''|*[!0-9]*) return 1;; esac; case \"$ostivR\" in ''|*[!0-9]*) return 1;; esac; [ -n \"$os"
    "tivW\" ] || return 1; ostivV=`UNIX95=1 ps -o ppid= -o pgid= -o args= -p \"$ostivR\" 2>/dev/null | ( "
    "read ostivQ ostivG ostivA; [ \"$ostivQ\" = $$ ] && [ \"$ostivG\" = \"$ostivP\" ] && [ \"$ostivA\" = "
    "\"$ostivW\" ] && echo ours )`; [ \"$ostivV\" = ours ]; }";

// The check whether a loop runs, for any slot.
constexpr char const* LoopCheck =
    "re:ostivOurs\\(\\) .*; if ostivOurs [0-9]+ && kill -0 \\$ostivP 2>/dev/null; then echo running; else echo gone; fi";

// The loops as sent (the vmstat loop once its lease's files are made): each a job of its own
// led by its tool, whose group id and command line the shell keeps, in place of the one its slot held before (when its id still names it); the tool's
// first report (since boot) is read and dropped, its standard error goes to a file of the loop's
// own; each later line goes with the loop's pass number to a new file renamed over the one the
// polls read, once the reader found its login shell still there (else it removes its files and
// ends its job). The vmstat loop removes every file claimed before it, which the login shell
// keeps, its job first starts the keeper of every loop's lease, which ends them and removes the
// login's files once the program went quiet, and its command arms the login shell's clean-up for
// every loop and file.
constexpr char const* ClaimedFiles =
    "ostivClaimed=' '\\''/tmp/ostiv.disk.c0t0d0.00000001.0.tmp'\\'' '\\''/tmp/ostiv.disk.c0t0d0.00000001."
    "0.tmp.new'\\'' '\\''/tmp/ostiv.disk.c0t0d0.00000001.0.tmp.err'\\'' '\\''/tmp/ostiv.disk.c0t0d0.00000"
    "001.0.tmp.w'\\'' '\\''/tmp/ostiv.disk.c0t0d0.00000001.0.tmp.k'\\'' '\\''/tmp/ostiv.vmstat.00000001.0"
    ".tmp'\\'' '\\''/tmp/ostiv.vmstat.00000001.0.tmp.new'\\'' '\\''/tmp/ostiv.vmstat.00000001.0.tmp.err'"
    "\\'' '\\''/tmp/ostiv.vmstat.00000001.0.tmp.w'\\'' '\\''/tmp/ostiv.vmstat.00000001.0.tmp.k'\\'''";
// The keeper of the loops' lease and the check of its files, defined in the login shell before
// the vmstat loop starts it.
constexpr char const* KeeperDefinition =
    "ostivLease() { ostivLeaseWhy=; case \"${ostivErr-}\" in /tmp/*) ;; *) case \"${ostivAsked-}\" in /tmp/*)"
    " ostivLeaseWhy=`(umask 077; set -C; : >\"$ostivAsked\") 2>&1` && ostivErr=$ostivAsked && ostivAsked=;;"
    " esac;; esac; case \"${ostivErr-}\" in /tmp/*) rm -f \"$1\"; ostivLeaseWhy=`( set -C; : > \"$1\" ) 2>&1` &"
    "& [ -f \"$1\" ] && [ ! -h \"$1\" ] && return 0;; esac; echo ostivLease refused; printf '%s\\n' \"$ostivLea"
    "seWhy\" | LC_ALL=C awk 'NR == 1 { print length($0); print substr($0, 1, 200); exit }'; return 1; }; o"
    "stivKeep() { ostivKeeper=; case \"${ostivErr-}\" in /tmp/*) ( trap '' HUP INT; [ -f \"$1\" ] && [ ! -h \""
    "$1\" ] || exit; case \"$3\" in ''|*[!0-9]*) ostivW=$$;; *) ostivW=$3;; esac; ostivQuiet=; trap 'kill $o"
    "stivS 2>/dev/null; exit' TERM; while sleep 58 & ostivS=$!; wait $ostivS; do kill -0 $$ 2>/dev/null &"
    "& kill -0 $ostivW 2>/dev/null && [ -f \"$1\" ] || exit; [ \"$1\" -nt \"$ostivErr\" ] 2>/dev/null; case $? "
    "in 0) ostivQuiet=x$ostivQuiet;; *) ostivQuiet=;; esac; : > \"$1\"; case $ostivQuiet in xxx) trap '' TE"
    "RM; case \"${ostivPrior-}\" in x*) UNIX95=1 ps -e -o pid= -o ppid= -o pgid= 2>/dev/null | while read o"
    "stivP ostivQ ostivG; do [ \"$ostivQ\" = $$ ] || continue; case \"$ostivPrior \" in *\" $ostivP \"*) contin"
    "ue;; esac; [ \"$ostivP\" = \"$ostivG\" ] && kill -15 -$ostivP; kill -15 $ostivP; done 2>/dev/null; sleep"
    " 1; UNIX95=1 ps -e -o pid= -o ppid= -o pgid= 2>/dev/null | while read ostivP ostivQ ostivG; do [ \"$o"
    "stivQ\" = $$ ] || continue; case \"$ostivPrior \" in *\" $ostivP \"*) continue;; esac; kill -9 $ostivP; d"
    "one 2>/dev/null;; esac; eval \"$2\"; rm -f \"$1\"; case \"$ostivErr\" in /tmp/*) command -p rm -f \"$ostivE"
    "rr\" 2>/dev/null || /bin/rm -f \"$ostivErr\" ;; esac; exit;; esac; done ) </dev/null >/dev/null 2>&1 & "
    "ostivKeeper=$!;; esac; }";
inline std::string const VmstatLoop =
    "if ostivLease '/tmp/ostiv.vmstat.00000001.0.tmp.k'; then " + std::string(OwnLoopDefinition) +
    "; if ostivOurs 1; then ourJobPids=\"$ostivP\"; for ourJobPid in $ourJobPids; do kill -15 -$ourJobPid"
    " $ourJobPid 2>/dev/null; done; for ourJobPid in $ourJobPids; do ourTries=0; while { kill -0 -$ourJob"
    "Pid || kill -0 $ourJobPid; } 2>/dev/null && [ $ourTries -lt 20 ]; do if [ $ourTries = 10 ]; then kil"
    "l -9 -$ourJobPid $ourJobPid 2>/dev/null; fi; jobs >/dev/null 2>&1; sleep 0.1 2>/dev/null || sleep 1;"
    " ourTries=`expr $ourTries + 1`; done; done; fi; { rm -f '/tmp/ostiv.vmstat.00000001.0.tmp.err'; if ["
    " ! -h '/tmp/ostiv.vmstat.00000001.0.tmp.err' ] && [ ! -e '/tmp/ostiv.vmstat.00000001.0.tmp.err' ] &&"
    " ( set -C; : > '/tmp/ostiv.vmstat.00000001.0.tmp.err' ) && [ -f '/tmp/ostiv.vmstat.00000001.0.tmp.er"
    "r' ] && [ ! -h '/tmp/ostiv.vmstat.00000001.0.tmp.err' ]; then exec vmstat 120 2>>'/tmp/ostiv.vmstat."
    "00000001.0.tmp.err'; fi; exec vmstat 120; } 2>/dev/null | { ostivPass=0; ostivKeep '/tmp/ostiv.vmsta"
    "t.00000001.0.tmp.k' 'eval \"rm -f $ostivClaimed\"; rm -f /tmp/ostiv.*.00000001.*' \"`exec sh -c 'ech"
    "o $PPID' 2>/dev/null`\"; ostivSince=1; while read line; do case $line in [0-9]*) ;; *) continue;; es"
    "ac; if [ -n \"$ostivSince\" ]; then ostivSince=; continue; fi; if kill -0 $$ 2>/dev/null; then :; el"
    "se trap '' TERM; kill 0; eval \"rm -f $ostivClaimed\"; case \"$ostivErr\" in /tmp/*) command -p rm -"
    "f \"$ostivErr\" 2>/dev/null || /bin/rm -f \"$ostivErr\" ;; esac; exit; fi; outfile='/tmp/ostiv.vmsta"
    "t.00000001.0.tmp'; ostivPass=`expr $ostivPass + 1`; rm -f \"$outfile.new\"; if ( set -C; : > \"$outf"
    "ile.new\" ) 2>/dev/null; then if { echo $ostivPass >> \"$outfile.new\" && echo $line >> \"$outfile.n"
    "ew\"; } 2>/dev/null; then mv -f \"$outfile.new\" \"$outfile\"; else rm -f \"$outfile.new\"; fi; fi; "
    "done; [ -z \"$ostivKeeper\" ] || kill $ostivKeeper 2>/dev/null; if kill -0 $$ 2>/dev/null; then :; e"
    "lse eval \"rm -f $ostivClaimed\"; case \"$ostivErr\" in /tmp/*) command -p rm -f \"$ostivErr\" 2>/de"
    "v/null || /bin/rm -f \"$ostivErr\" ;; esac; :; fi; } 2>/dev/null & disown $! 2>/dev/null; ostivRead1"
    "=$!; ostivLoop1=; for ostivP in `UNIX95=1 ps -o pgid= -p $! 2>/dev/null`; do ostivLoop1=$ostivP; don"
    "e; ostivArgs1=`UNIX95=1 ps -o pgid= -o args= -p $$ 2>/dev/null | ( read ostivG ostivA; [ \"$ostivG\""
    " != \"$ostivLoop1\" ] && printf '%s\\n' \"$ostivA\" )`; trap 'trap '\\'''\\'' HUP TERM; trap - EXIT;"
    " { case \"$ostivErr\" in /tmp/*) command -p rm -f \"$ostivErr\" 2>/dev/null || /bin/rm -f \"$ostivEr"
    "r\" ;; esac; ourJobPids=; ourSlot=0; while [ $ourSlot -lt 2 ]; do if ostivOurs $ourSlot; then ourJob"
    "Pids=\"$ourJobPids $ostivP\"; fi; ourSlot=`expr $ourSlot + 1`; done; ourJobPids=\"$ourJobPids\"; for"
    " ourJobPid in $ourJobPids; do kill -15 -$ourJobPid $ourJobPid 2>/dev/null; done; for ourJobPid in $o"
    "urJobPids; do ourTries=0; while { kill -0 -$ourJobPid || kill -0 $ourJobPid; } 2>/dev/null && [ $our"
    "Tries -lt 20 ]; do if [ $ourTries = 10 ]; then kill -9 -$ourJobPid $ourJobPid 2>/dev/null; fi; jobs "
    ">/dev/null 2>&1; sleep 0.1 2>/dev/null || sleep 1; ourTries=`expr $ourTries + 1`; done; done; eval "
    "\"rm -f $ostivClaimed\"; [ -f \"$ostivPending\" ] && [ ! -h \"$ostivPending\" ] && [ -O \"$ostivPend"
    "ing\" ] && rm -f \"$ostivPending\"; } >/dev/null 2>&1 & wait $! 2>/dev/null; exit' EXIT HUP TERM; os"
    "tivArmed=1; echo complete; fi";
inline std::string const C0Loop =
    std::string(OwnLoopDefinition) +
    "; if ostivOurs 0; then ourJobPids=\"$ostivP\"; for ourJobPid in $ourJobPids; do kill -15 -$ourJobPid"
    " $ourJobPid 2>/dev/null; done; for ourJobPid in $ourJobPids; do ourTries=0; while { kill -0 -$ourJob"
    "Pid || kill -0 $ourJobPid; } 2>/dev/null && [ $ourTries -lt 20 ]; do if [ $ourTries = 10 ]; then kil"
    "l -9 -$ourJobPid $ourJobPid 2>/dev/null; fi; jobs >/dev/null 2>&1; sleep 0.1 2>/dev/null || sleep 1;"
    " ourTries=`expr $ourTries + 1`; done; done; fi; { rm -f '/tmp/ostiv.disk.c0t0d0.00000001.0.tmp.err';"
    " if [ ! -h '/tmp/ostiv.disk.c0t0d0.00000001.0.tmp.err' ] && [ ! -e '/tmp/ostiv.disk.c0t0d0.00000001."
    "0.tmp.err' ] && ( set -C; : > '/tmp/ostiv.disk.c0t0d0.00000001.0.tmp.err' ) && [ -f '/tmp/ostiv.disk"
    ".c0t0d0.00000001.0.tmp.err' ] && [ ! -h '/tmp/ostiv.disk.c0t0d0.00000001.0.tmp.err' ]; then exec ios"
    "tat -dxnr c0t0d0 120 2>>'/tmp/ostiv.disk.c0t0d0.00000001.0.tmp.err'; fi; exec iostat -dxnr c0t0d0 12"
    "0; } 2>/dev/null | { ostivPass=0; read line; read line; read line; while read line; do read line; re"
    "ad line; if kill -0 $$ 2>/dev/null; then :; else trap '' TERM; kill 0; rm -f '/tmp/ostiv.disk.c0t0d0"
    ".00000001.0.tmp' '/tmp/ostiv.disk.c0t0d0.00000001.0.tmp.new' '/tmp/ostiv.disk.c0t0d0.00000001.0.tmp."
    "err' '/tmp/ostiv.disk.c0t0d0.00000001.0.tmp.w' '/tmp/ostiv.disk.c0t0d0.00000001.0.tmp.k'; case \"$os"
    "tivErr\" in /tmp/*) command -p rm -f \"$ostivErr\" 2>/dev/null || /bin/rm -f \"$ostivErr\" ;; esac; "
    "exit; fi; outfile='/tmp/ostiv.disk.c0t0d0.00000001.0.tmp'; ostivPass=`expr $ostivPass + 1`; rm -f \""
    "$outfile.new\"; if ( set -C; : > \"$outfile.new\" ) 2>/dev/null; then if { echo $ostivPass >> \"$out"
    "file.new\" && echo $line >> \"$outfile.new\"; } 2>/dev/null; then mv -f \"$outfile.new\" \"$outfile"
    "\"; else rm -f \"$outfile.new\"; fi; fi; done; if kill -0 $$ 2>/dev/null; then :; else rm -f '/tmp/o"
    "stiv.disk.c0t0d0.00000001.0.tmp' '/tmp/ostiv.disk.c0t0d0.00000001.0.tmp.new' '/tmp/ostiv.disk.c0t0d0"
    ".00000001.0.tmp.err' '/tmp/ostiv.disk.c0t0d0.00000001.0.tmp.w' '/tmp/ostiv.disk.c0t0d0.00000001.0.tm"
    "p.k'; case \"$ostivErr\" in /tmp/*) command -p rm -f \"$ostivErr\" 2>/dev/null || /bin/rm -f \"$osti"
    "vErr\" ;; esac; :; fi; } 2>/dev/null & disown $! 2>/dev/null; ostivRead0=$!; ostivLoop0=; for ostivP"
    " in `UNIX95=1 ps -o pgid= -p $! 2>/dev/null`; do ostivLoop0=$ostivP; done; ostivArgs0=`UNIX95=1 ps -"
    "o pgid= -o args= -p $$ 2>/dev/null | ( read ostivG ostivA; [ \"$ostivG\" != \"$ostivLoop0\" ] && pri"
    "ntf '%s\\n' \"$ostivA\" )`; echo complete";

// One poll's results by name.
struct SolarisPoll
{
    struct Disk
    {
        double readIOPS, writeIOPS, readLatency, writeLatency, queueDepth, readBlocksPS;
        DateTime time;
    };
    std::map<std::string, Disk> disks;
    std::map<std::string, std::pair<double, double>> interfaces; // received, sent KB/s
    bool machine = false;
    double cpu = 0.0, maxCpu = 0.0;
    uint64_t freeKb = 0;
    // Whether the poll read the figures (else their values are no measurement).
    bool cpuRead = false, freeMemoryRead = false;
};

// What one poll's results hold, by name.
inline SolarisPoll CollectPoll(PollResults& results)
{
    SolarisPoll seen;
    for (DevicePollResult* result : results._deviceResults) {
        auto* rates = static_cast<LinuxDevicePollResult*>(result);
        seen.disks[Text(result->GetDevice()._Name)] = {rates->_readIOPS,    rates->_writeIOPS,     rates->_readLatency,
                                                        rates->_writeLatency, rates->_avgQueueDepth, rates->_readBlocksPS,
                                                        rates->_time};
    }
    for (NetworkInterfaceResult* result : results._interfaceResults)
        seen.interfaces[Text(result->_interface->_InternalName)] = {result->_receivedKBsec, result->_sentKBsec};
    if (results._machineResults.Count() > 0) {
        seen.machine = true;
        seen.cpu = results._machineResults[0]->_cpu;
        seen.maxCpu = results._machineResults[0]->_maxCpu;
        seen.freeKb = results._machineResults[0]->_freeMemoryKB;
        seen.cpuRead = results._machineResults[0]->WasRead(MachineFigure::Cpu);
        seen.freeMemoryRead = results._machineResults[0]->WasRead(MachineFigure::FreeMemory);
    }
    return seen;
}

class SolarisTest : public CollectorTest
{
protected:
    // The logins' file names, known in advance.
    ScopedFixedRandom fixedRandom{state.State(), FixedLoginDraw};

    SolarisTest() { RegisterSolaris(); }
    ~SolarisTest() override
    {
        collector.reset();
        RegisterUnixVariant(UnixVariantKind::Solaris, nullptr);
    }

    // kstat -m cpu_info of a host with `chips` chips holding `cores` cores in all, each core
    // giving a clock and a brand of the lists in turn (none of an empty list).
    static Lines KstatListing(int chips, int cores, Lines const& clocks, Lines const& brands)
    {
        Lines lines;
        for (int core = 0; core < cores; ++core) {
            lines.push_back("module: cpu_info                        instance: " + std::to_string(core));
            if (!brands.empty())
                lines.push_back("        brand                           " + brands[static_cast<size_t>(core) % brands.size()]);
            lines.push_back("        chip_id                         " + std::to_string(core * chips / cores));
            if (!clocks.empty())
                lines.push_back("        clock_MHz                       " + clocks[static_cast<size_t>(core) % clocks.size()]);
            lines.push_back("        core_id                         " + std::to_string(core));
        }
        return lines;
    }

    // A plain host: one 10 GB disk c0t0d0 with a mounted slice, no pools, Veritas or cluster,
    // one interface, the inventory commands answered; every temp name free and every loop
    // starting; c0t0d0's counts and interval line the same at every poll.
    static SolarisRecording PlainHost()
    {
        SolarisRecording r;
        r.discovery["df -h"] = Lines{"Filesystem             size   used  avail capacity  Mounted on",
                                     "/dev/dsk/c0t0d0s0      9.8G   2.0G   7.7G    21%    /"};
        r.discovery["iostat -Enr"] = IostatEnrDevice("c0t0d0", "10.00GB");
        r.discovery["zpool list -H"] = Lines{"no pools available"};
        r.discovery["vxdisk list"] = Lines{"bash: vxdisk: command not found"};
        r.discovery["cat /etc/path_to_inst | grep \\\"ssd\\\""] = Lines{};
        r.discovery["cldevice list -v | grep -i $HOSTNAME"] = Lines{"bash: cldevice: command not found"};
        r.discovery["dladm show-dev"] =
            Lines{"e1000g0         link: up        speed: 1000  Mbps       duplex: full"};
        r.discovery["domainname"] = Lines{"example.com"};
        r.discovery["kstat -m cpu_info"] = KstatListing(2, 16, {"2520"}, {"SPARC64-VII"});
        r.discovery["prtconf"] = Lines{"System Configuration:  Oracle Corporation  sun4u", "Memory size: 16384 Megabytes",
                                       "System Peripherals (Software Nodes):"};
        r.discovery["pkginfo"] = Lines{"system      SUNWcsr        Core Solaris, (Root)"};
        r.discovery[ClaimKey] = Lines{"nope"};
        r.discovery["re:ostivClaimed=.*"] = Lines{};
        r.discovery["re:if ostivLease '[^']*'; then ostivOurs\\(\\) .*; exec vmstat 120; \\} 2>/dev/null \\| .*; echo complete; fi"] =
            Lines{"complete"};
        r.discovery["re:ostivOurs\\(\\) .*; exec iostat -dxnr .* 120; \\} 2>/dev/null \\| .*; echo complete"] =
            Lines{"complete"};
        r.discovery[LoopCheck] = Lines{"gone"};
        r.discovery["re:ostivOurs\\(\\) .*; ourJobPids=; ourSlot=0; .*"] = Lines{};
        r.discovery["re:rm -f '/tmp/ostiv\\..*"] = Lines{};
        r.sequences[VmstatRead] = LoopPasses("524288 75");
        r.discovery["dladm show-link -s e1000g0"] = DladmLinkStats("e1000g0", "0", "0");
        r.discovery["iostat -dxIrn 'c0t0d0'"] = IostatCounts("c0t0d0", "1000", "0");
        r.sequences["cat '/tmp/ostiv.disk.c0t0d0.00000001.0.tmp'"] = LoopPasses(IostatInterval("c0t0d0", 0, 1, 0, 2));
        return r;
    }

    RecordedHost& Host(SolarisRecording const& recording, std::string const& uname = "SunOS 5.10")
    {
        recording.Write(root.Path(), uname);
        auto* host = new RecordedHost(NeverNull<TargetManager>(collector.get()), root.Path());
        collector->AddTarget(NeverNullTransfer<Target>(host));
        _hosts.push_back(host);
        return *host;
    }

    // Every scenario's commands are kept: the hosts' transcripts are written before the
    // collector that owns them goes.
    void TearDown() override { SaveTranscripts(); }

    // A new collector, log and recording folder for the next case of a table.
    void Fresh()
    {
        SaveTranscripts();
        collector = std::make_unique<StopsWorkersFirst<TestCollector>>();
        state.Trace().Clear();
        std::filesystem::remove_all(root.Path());
        std::filesystem::create_directories(root.Path());
    }

    // The target's authentication on the test's thread: true when it completed.
    bool Discover(RecordedHost& host)
    {
        host.Authenticate(CanBeNull<Credentials>());
        collector->PumpUntil([&] {
            return collector->Count("OnAutheticationComplete") + collector->Count("OnCommunicationError") > 0;
        });
        return collector->Count("OnAutheticationComplete") > 0;
    }

    Solaris& Back(RecordedHost& host) { return static_cast<Solaris&>(host.GetVariant()); }

    UnixDisk* Disk(RecordedHost& host, std::string const& name)
    {
        for (int i = 0; i < host._disks.Count(); ++i)
            if (Text(host._disks[i]->name) == name)
                return host._disks[i];
        return nullptr;
    }

    std::vector<std::string> DiskNames(RecordedHost& host)
    {
        std::vector<std::string> names;
        for (int i = 0; i < host._disks.Count(); ++i)
            names.push_back(Text(host._disks[i]->name));
        return names;
    }

    // One poll `seconds` after the last.
    SolarisPoll Poll(RecordedHost& host, int seconds = 120)
    {
        SolarisPoll seen;
        collector->onPollResults = [&](PollResults& results) { seen = CollectPoll(results); };
        _time.AddSeconds(seconds);
        int const before = collector->Count("OnDevicePollResultReceived");
        host.Fetch(++_sequence, _time);
        collector->PumpUntilCount("OnDevicePollResultReceived", before + 1, std::chrono::seconds(60));
        collector->onPollResults = nullptr;
        return seen;
    }

    // The commands sent, in order, one per line.
    static std::vector<std::string> Commands(RecordedHost& host)
    {
        std::vector<std::string> commands;
        for (std::string const& line : host.CommandLog())
            commands.push_back(line.substr(line.find(": ") + 2));
        return commands;
    }

    // Keeps the commands sent so far as build/test-artifacts/solaris/NAME.transcript.
    static void SaveTranscript(RecordedHost& host, std::string const& name)
    {
        char const* artifacts = std::getenv("QORVA_TEST_ARTIFACTS");
        ASSERT_NE(artifacts, nullptr) << "QORVA_TEST_ARTIFACTS is not set";
        std::filesystem::path const folder = std::filesystem::path(artifacts) / "solaris";
        std::filesystem::create_directories(folder);
        std::ofstream out(folder / (name + ".transcript"), std::ios::trunc);
        for (std::string const& command : Commands(host))
            out << command << "\n";
    }

    // The commands sent since the mark (an index into Commands).
    static std::vector<std::string> CommandsSince(RecordedHost& host, size_t mark)
    {
        std::vector<std::string> all = Commands(host);
        return std::vector<std::string>(all.begin() + static_cast<long>(std::min(mark, all.size())), all.end());
    }

    static int CountPrefix(std::vector<std::string> const& commands, std::string const& prefix)
    {
        int count = 0;
        for (std::string const& command : commands)
            count += command.rfind(prefix, 0) == 0 ? 1 : 0;
        return count;
    }

    DateTime Now() const { return _time; }

    TemporaryDirectory root{"solaris"};

private:
    // "Suite.Test", then "Suite.Test_2" and on for the further hosts of a table.
    void SaveTranscripts()
    {
        ::testing::TestInfo const* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string const name = std::string(test->test_suite_name()) + "." + test->name();
        for (RecordedHost* host : _hosts) {
            ++_saved;
            SaveTranscript(*host, _saved == 1 ? name : name + "_" + std::to_string(_saved));
        }
        _hosts.clear();
    }

    std::vector<RecordedHost*> _hosts;
    int _saved = 0;
    DateTime _time{637134336000000000ULL, false};
    int _sequence = 0;
};

} // namespace Qorva::Test
