// The installed-software inventory of a Linux host (packages, Oracle count, graphics cards,
// top processes) over recorded hosts, and over this machine's own package database.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <cstdio>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>
#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Collecting/Unix/Linux/LinuxAppFilter.h"
#include "Collecting/Unix/Linux/LinuxSysStats.h"
#include "Collecting/Unix/Linux/Parse/ProcessSections.h"
#include "Core/Strings/StaticString.h"
#include "Core/Strings/String.h"
#include "Core/Xml/XmlAttributeValueString.h"
#include "Support/CollectorTest.h"
#include "Support/PausedChildren.h"
#include "Support/PrivateProcesses.h"
#include "Support/Subprocess.h"
#include "Support/ProcessTranscript.h"
#include "Support/RecordedHost.h"
#include "Support/RecordedHostFolder.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TestFiles.h"
#include "Support/TestStrings.h"
#include "TargetFramework/DataObjects/Machine.h"
#include "TargetFramework/Targets/Unix/UnixVariantFactory.h"
#include "ToolWrappers.h"

namespace Qorva::Test {
namespace {

// These texts double as keys of the recorded answers and as expected log entries, so they have to
// equal what the inventory sends, byte for byte. The "\n" in this one and the next is a real line
// feed inside the shell's single quotes.
std::string const Rpm = "rpm -qa --queryformat '%{NAME}:%{VERSION}\n'";
std::string const Dpkg = "dpkg-query -W -f='${Package}:${Version}\n'";
// Lists category/package folders and keeps the part after the slash. The shell goes back to the
// folder it was in, so the commands sent after this one are not affected by the cd.
std::string const Gentoo = "CURDIR=$PWD; cd /var/db/pkg/ && ls -d */* | awk -F'/' '{ print $2 }'; cd $CURDIR";
std::string const Oracle = "ps -ef";

// A listing of ps -ef with `count` Oracle instances.
std::vector<std::string> OracleListing(int count)
{
    // The header and the init line are there even for a count of 0, so a host without Oracle still
    // answers the command with a normal listing.
    std::vector<std::string> lines = {"UID          PID    PPID  C STIME TTY          TIME CMD",
                                      "root         1       0  0 09:10 ?        00:00:02 /sbin/init"};
    // Each instance gets its own process id and database name: a count of 2 gives 2201 with
    // ora_pmon_DB0 and 2211 with ora_pmon_DB1.
    for (int i = 0; i < count; ++i)
        lines.push_back("oracle    22" + std::to_string(i) + "1       1  0 09:14 ?        00:00:01 ora_pmon_DB" +
                        std::to_string(i));
    return lines;
}
// Run alone first, so that its own status is seen.
std::string const Lspci = "lspci";
// The first blank-separated field of an lspci line is the card's address, such as 3b:00.0, which
// the memory query needs.
std::string const Ids3D = "lspci | grep '3D controller' | cut -d \" \" -f1";
// Cut at the colons, "3b:00.0 3D controller: NVIDIA A100" gives "3b", "00.0 3D controller" and "
// NVIDIA A100". The name is the third piece and starts with a blank, which is why the recorded
// names below do too.
std::string const Names3D = "lspci | grep '3D controller' | cut -d \":\" -f3";
std::string const Vga = "lspci | grep VGA | cut -d \":\" -f3";
// The address is looked up and used in one command line. The pattern's leading blank leaves out
// "non-prefetchable" regions, and the cut at "=" turns "[size=16M]" into "16M]", so the recorded
// sizes keep their closing bracket.
std::string const VgaMemory =
    "cardid=$(lspci | grep VGA |cut -d \" \" -f1);lspci -v -s $cardid | grep \" prefetchable\" | cut -d \"=\" -f2";
std::string const PageSize = "getconf PAGESIZE";
// The pattern skips empty names and those with any character that is not a digit, which leaves the
// process ids among the entries of /proc.
std::string const Stage1 = "for f in $(ls /proc); do case $f in ''|*[!0-9]*) ;; *) echo $f; esac; done";
// The ids differ from batch to batch, so the recording matches the script by a pattern rather than
// by its full text.
std::string const Stage2 = "re:for p in .*";

std::string const NoLspciWarning =
    "[WARN ] The tool 'lspci' is not available on db1: the GPU vendor, model and memory are left empty.";

// The memory query for one 3D controller; `id` is an address as Ids3D prints it. Unlike VgaMemory
// it takes the address from the caller, so each card gets its own query.
std::string Prefetch(std::string const& id)
{
    return "lspci -v -s \"" + id + "\" | grep \" prefetchable\" | cut -d \"=\" -f2";
}

// A recorded host that already has its machine and its name, as the discovery leaves them.
class InventoryHost : public RecordedHost
{
public:
    InventoryHost(NeverNull<TargetManager> const& manager, std::string const& folder) : RecordedHost(manager, folder)
    {
        RecordedHost::Initialize();
        // The list takes over the allocated machine. Its name is the one the recordings use and
        // the expected lspci warning carries.
        _machines.Add(Machine::Allocate(StaticString("linux"), String("db1")).Release());
    }
    Machine& TheMachine() { return *_machines[0]; }
};

// Registers the Linux back-end for the length of each test, so that a host added to the collector
// gets a LinuxSysStats as its variant. Tests with several cases give every case its own folder and
// host within the one collector.
class LinuxInstalledSoftwareTest : public CollectorTest
{
protected:
    LinuxInstalledSoftwareTest() { RegisterLinuxSysStats(); }
    ~LinuxInstalledSoftwareTest() override
    {
        // The collector and the targets handed to it go first; only then is the registration for
        // Linux taken back, so no host is left that could still ask for its variant.
        collector.reset();
        RegisterUnixVariant(UnixVariantKind::Linux, nullptr);
    }

    // Adds a host that replays the recording in `path`, or works on this machine when `path` is
    // empty. The collector takes ownership, so the reference is good only until the collector is
    // reset.
    InventoryHost& Host(std::string const& path)
    {
        auto* host = new InventoryHost(NeverNull<TargetManager>(collector.get()), path);
        collector->AddTarget(NeverNullTransfer<Target>(host));
        return *host;
    }

    // The cast is unchecked and relies on the registration made in the fixture's constructor.
    // Tests call this repeatedly for one host and read back what an earlier run stored, such as
    // pageSize, so they count on getting the same object again.
    static LinuxSysStats& Variant(UnixTarget& host) { return static_cast<LinuxSysStats&>(host.GetVariant()); }

    // Name and version in the order stored. The tests compare whole lists, so an app that is
    // extra, missing or out of order fails them.
    static std::vector<std::pair<std::string, std::string>> Apps(Machine& machine)
    {
        std::vector<std::pair<std::string, std::string>> apps;
        for (App* app : machine._InstalledApps)
            apps.emplace_back(Text(app->_Name), Text(app->_Version));
        return apps;
    }

    // The Oracle count and the graphics card values share this one list, so comparing it whole
    // also shows that nothing else was stored.
    static std::vector<std::pair<std::string, std::string>> Custom(Machine& machine)
    {
        std::vector<std::pair<std::string, std::string>> values;
        for (CustomKeyValue* value : machine._CustomValues)
            values.emplace_back(Text(value->GetName()), Text(value->GetValue()));
        return values;
    }

    // The recording of a quiet host: no Oracle, no cards, page size 4096, no processes.
    static RecordedHostFolder& Quiet(RecordedHostFolder& folder)
    {
        // No package command is recorded here, so each one gets the shell's complaint until a test
        // adds an answer. A later answer for the same command replaces the one given here, and the
        // tests use that to change a single step.
        return folder.Host("db1")
            .Command(Oracle, OracleListing(0))
            .Command(Lspci, {})
            .Command(Ids3D, {})
            .Command(Vga, {})
            .Command(PageSize, {"4096"})
            .Command(Stage1, {});
    }

    TemporaryDirectory folder{"linuxsoftware"};
};

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST_F(LinuxInstalledSoftwareTest, PackagesComeFromTheFirstFormatWithAUsableLine)
{
    // A line is usable when cutting it at the colons leaves exactly two pieces that are not empty.
    // So "a::b" is app a with version b, while "libfoo:1:2.3-4" has three pieces and "junk" has
    // one. A stock name is usable but not stored, so a listing of stock packages still ends the
    // search. In the Gentoo listing "app-misc-tool-1.2.3-r1" splits before the "1.2.3-r1", and
    // "foo2-3", whose name ends in a digit, gives no app.
    struct Case
    {
        std::string name;
        // Three states are told apart: a command missing from the map gets the shell's complaint,
        // an empty list means it ran and printed nothing, and no list at all means it could not be
        // run.
        std::map<std::string, std::optional<std::vector<std::string>>> answers;
        Pairs apps;
        // The commands expected in the order sent, without the page size and process id commands.
        // Names3D and VgaMemory are absent because the quiet host lists no cards to ask about.
        std::vector<std::string> commands;
    } const cases[] = {
        {"rpm, stock and epoch lines left out",
         {{Rpm, std::vector<std::string>{"bash:4.2.46", "myapp:1.0", "libfoo:1:2.3-4", "a::b", "junk"}}},
         {{"myapp", "1.0"}, {"a", "b"}},
         {Oracle, Rpm, Lspci, Ids3D, Vga}},
        {"rpm listing only stock packages: dpkg-query is never sent",
         {{Rpm, std::vector<std::string>{"bash:4.2.46", "zypper:1.0"}}},
         {},
         {Oracle, Rpm, Lspci, Ids3D, Vga}},
        {"no rpm: dpkg-query",
         {{Dpkg, std::vector<std::string>{"zsh:5.8-3", "acme-agent:2.1"}}},
         {{"acme-agent", "2.1"}},
         {Oracle, Rpm, Dpkg, Lspci, Ids3D, Vga}},
        {"neither: the Gentoo listing",
         {{Rpm, std::vector<std::string>{}},
          {Dpkg, std::vector<std::string>{}},
          {Gentoo, std::vector<std::string>{"app-misc-tool-1.2.3-r1", "foo2-3", "bash-4.2_p53", "x-1"}}},
         {{"app-misc-tool", "1.2.3-r1"}, {"x", "1"}},
         {Oracle, Rpm, Dpkg, Gentoo, Lspci, Ids3D, Vga}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder for each case keeps the answers of one from being replayed in the next.
        TemporaryDirectory dir("linuxsoftware");
        RecordedHostFolder recording(dir.Path());
        Quiet(recording);
        for (auto const& [key, lines] : c.answers)
            if (lines)
                recording.Command(key, *lines);
            else
                recording.CannotRun(key);
        InventoryHost& host = Host(dir.Path());
        EXPECT_TRUE(Variant(host).GetInstalledApps());
        EXPECT_EQ(c.apps, Apps(host.TheMachine()));
        std::vector<std::string> sent;
        for (std::string const& line : host.CommandLog()) {
            // A log entry is the command after a prefix that ends in ": ", so the text starts two
            // characters past the first such pair.
            std::string text = line.substr(line.find(": ") + 2);
            // The log writes a line feed as a backslash and an n. Turning it back makes the text
            // comparable with the constants above; the search can start from the front each time
            // because a replaced pair no longer matches.
            for (size_t at; (at = text.find("\\n")) != std::string::npos;)
                text.replace(at, 2, "\n");
            if (text != PageSize && text != Stage1)
                sent.push_back(text);
        }
        EXPECT_EQ(c.commands, sent);
        // A count of 0 is stored like any other, and a host without cards adds no GPU values
        // beside it.
        EXPECT_EQ((Pairs{{"Oracle-Processes-Count", "0"}}), Custom(host.TheMachine()));
    }
}

// A command that cannot be started is not the same as one that finds nothing: the inventory
// returns false at once instead of trying the next package format.
TEST_F(LinuxInstalledSoftwareTest, APackageCommandThatCannotStartEndsTheInventory)
{
    for (std::string const& failing : {Rpm, Dpkg, Gentoo}) {
        SCOPED_TRACE(failing);
        TemporaryDirectory dir("linuxsoftware");
        RecordedHostFolder recording(dir.Path());
        // CannotRun comes last so that it overrides the empty answer just recorded for that
        // command. The formats before it stay empty, which is what makes the inventory get as far
        // as the failing one.
        Quiet(recording).Command(Oracle, OracleListing(2)).Command(Rpm, {}).Command(Dpkg, {}).Command(Gentoo, {}).CannotRun(failing);
        InventoryHost& host = Host(dir.Path());
        // The cases share one trace, so it is emptied before each run; otherwise a line logged by
        // an earlier case would spoil the counts of exactly one.
        state.Trace().Clear();
        EXPECT_FALSE(Variant(host).GetInstalledApps());
        std::vector<std::string> const commands = host.CommandLog();
        // The cards are read after the packages, so an inventory that ended there has sent no
        // lspci command.
        EXPECT_TRUE(std::none_of(commands.begin(), commands.end(),
                                 [](std::string const& c) { return c.find("lspci") != std::string::npos; }));
        // The Oracle count is taken before the packages and stays on the machine although the
        // inventory as a whole fails.
        EXPECT_EQ((Pairs{{"Oracle-Processes-Count", "2"}}), Custom(host.TheMachine()));
        EXPECT_EQ(1, LogCount(failing == Gentoo ? "[ERROR] Failed to run gentoo script to get installed apps."
                                                : "[ERROR] Failed to run script to get installed apps."));
        EXPECT_EQ(1, LogCount("Found oracle processes 2"));
    }
}

TEST_F(LinuxInstalledSoftwareTest, GraphicsCardsPrefer3DControllersAndFallBackToVga)
{
    using Lines = std::vector<std::string>;
    // The first word of a name is the vendor and the rest, trimmed, is the model; a name of one
    // word gives no card. Sizes end up in megabytes: "16G]" is 16 * 1024 = 16384 and "256M]" is
    // 256. "512K]" is stored as 0 with an error logged, and "256" without a unit as 0 with none. A
    // 3D controller without a memory line is kept with 0, whereas a VGA card whose memory answer
    // is an empty line is not stored at all.
    struct Case
    {
        std::string name;
        // What is not listed here stays unrecorded and gets the shell's complaint. The case
        // without lspci lists nothing and so consists of such complaints alone.
        std::vector<std::pair<std::string, Lines>> answers;
        Pairs values;
        // Lines that have to appear in this order; others may stand between them. If the list is
        // empty or does not start with an error, the run must log no error at all.
        std::vector<std::string> logged;
    } const cases[] = {
        {"one 3D controller of 16G",
         {{Ids3D, {"3b:00.0"}}, {Names3D, {" NVIDIA Corporation GV100GL [Tesla V100 PCIe 16GB] (rev a1)"}},
          {Prefetch("3b:00.0"), {"16G]"}}},
         {{"GPU-Vendor-0", "NVIDIA"},
          {"GPU-Card-Model-0", "Corporation GV100GL [Tesla V100 PCIe 16GB] (rev a1)"},
          {"GPU-Card-MemoryMB-0", "16384"}},
         {"[INFO ] GPU NVIDIA Corporation GV100GL [Tesla V100 PCIe 16GB] (rev a1) 16384"}},
        {"two 3D controllers up to the first empty line, the second in kilobytes",
         {{Ids3D, {"3b:00.0", "af:00.0", "", "ff:00.0"}},
          {Names3D, {" NVIDIA A100", " AMD  MI50  ", "", " ignored card"}},
          {Prefetch("3b:00.0"), {"256M]"}},
          {Prefetch("af:00.0"), {"512K]"}}},
         {{"GPU-Vendor-0", "NVIDIA"},
          {"GPU-Card-Model-0", "A100"},
          {"GPU-Card-MemoryMB-0", "256"},
          {"GPU-Vendor-1", "AMD"},
          {"GPU-Card-Model-1", "MI50"},
          {"GPU-Card-MemoryMB-1", "0"}},
         {"[ERROR] Unexpected memory size for GPU: 512K]"}},
        {"a 3D controller without a memory line, and one whose name is one word",
         {{Ids3D, {"01:00.0", "02:00.0"}},
          {Names3D, {" Matrox G200", " Single"}},
          {Prefetch("01:00.0"), {}},
          {Prefetch("02:00.0"), {"64M]"}}},
         {{"GPU-Vendor-0", "Matrox"}, {"GPU-Card-Model-0", "G200"}, {"GPU-Card-MemoryMB-0", "0"}},
         {}},
        {"ids and names that do not match: the VGA card",
         {{Ids3D, {"3b:00.0", "af:00.0"}}, {Names3D, {" NVIDIA A100"}}, {Vga, {" Matrox Electronics G200eR2"}},
          {VgaMemory, {"16M]"}}},
         {{"GPU-Vendor-0", "Matrox"}, {"GPU-Card-Model-0", "Electronics G200eR2"}, {"GPU-Card-MemoryMB-0", "16"}},
         {"[ERROR] CardIDs did not match CardNames", "[INFO ] 3b:00.0", "[INFO ] af:00.0", "[INFO ]  NVIDIA A100"}},
        {"no lspci: the shell's complaint is no card, and one Warning says so",
         {},
         {},
         {NoLspciWarning}},
        {"a VGA card of one word", {{Vga, {" Cirrus"}}, {VgaMemory, {"32M]"}}}, {}, {}},
        {"a VGA card without a memory line", {{Vga, {" Cirrus Logic"}}, {VgaMemory, {""}}}, {}, {}},
        {"a memory size that ends among its digits", {{Vga, {" Cirrus Logic"}}, {VgaMemory, {"256"}}},
         {{"GPU-Vendor-0", "Cirrus"}, {"GPU-Card-Model-0", "Logic"}, {"GPU-Card-MemoryMB-0", "0"}}, {}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory dir("linuxsoftware");
        RecordedHostFolder recording(dir.Path());
        // Quiet is left out on purpose of the cases: its empty lspci answers would stand for a
        // host that has the tool but no cards, and the missing tool could not be tested.
        recording.Host("db1").Command(Rpm, {"myapp:1"});
        for (auto const& [key, lines] : c.answers)
            recording.Command(key, lines);
        InventoryHost& host = Host(dir.Path());
        state.Trace().Clear();
        // Only the card step runs, so the values compared below hold no Oracle count.
        Variant(host).GetGpuInfo();
        EXPECT_EQ(c.values, Custom(host.TheMachine()));
        std::vector<std::string> const log = Log();
        auto at = log.begin();
        for (std::string const& line : c.logged) {
            // The search goes on from the previous match, which is what checks the order. Once a
            // line is not found the position stays at the end, and the lines after it fail as
            // well.
            at = std::find(at, log.end(), line);
            EXPECT_NE(log.end(), at) << line;
        }
        if (c.logged.empty() || c.logged.front().find("ERROR") == std::string::npos) {
            EXPECT_EQ(0, LogCount("[ERROR]"));
        }
        // Both listings complained; a second inventory of the host asks again.
        if (std::find(c.logged.begin(), c.logged.end(), NoLspciWarning) != c.logged.end()) {
            // The trace is not cleared between the two runs, so a count of one covers both: the
            // second run meets the same complaint and adds no further warning.
            Variant(host).GetGpuInfo();
            EXPECT_EQ(1, LogCount(NoLspciWarning));
            EXPECT_EQ(1, LogCount("[WARN ]"));
        }
    }
}

// This machine's shell with a PATH that holds no lspci (only what the listings pipe it into):
// bash's own complaint is recognised.
TEST_F(LinuxInstalledSoftwareTest, ThisMachineWithoutLspciOnItsPathWarnsOnceAndRecordsNoCard)
{
    TemporaryDirectory bin("linuxsoftware-bin");
    char const* const listingTools[] = {"grep", "cut"};
    LinkTools(bin, listingTools);
    // PATH is changed before the host is made, so that the shell working for the host sees the
    // reduced one. `bin` is declared earlier and therefore outlives the setting that points to it.
    ScopedEnvironment const path("PATH", bin.Path().c_str());
    InventoryHost& host = Host("");
    state.Trace().Clear();
    Variant(host).GetGpuInfo();
    Variant(host).GetGpuInfo();
    EXPECT_EQ(Pairs{}, Custom(host.TheMachine()));
    // The warning is checked in two parts, before and after the host's name, so the test does not
    // depend on that name.
    EXPECT_EQ(1, LogCount("[WARN ] The tool 'lspci' is not available on "));
    EXPECT_EQ(1, LogCount(": the GPU vendor, model and memory are left empty."));
}

// One line of /proc/[pid]/stat. Counted from 1, majflt is field 12, utime 14 and stime 15. The
// fixed numbers around them differ from the values the tests expect, so a reader that picks a
// neighbouring field is noticed.
std::string StatLine(int pid, std::string const& name, int majflt, int utime, int stime)
{
    char line[512];
    std::snprintf(line, sizeof line, "%d (%s) S 1 %d %d 0 -1 4194560 500 200 %d 3 %d %d 0 0 20 0 1 0 100 1000 50",
                  pid, name.c_str(), pid, pid, majflt, utime, stime);
    return line;
}

TEST_F(LinuxInstalledSoftwareTest, ProcessesAreReadInBatchesAndTheTopOnesKept)
{
    std::vector<std::string> ids;
    // 1200 ids make batches of 500, 500 and 200, so both full batches and a partly filled last one
    // are sent.
    for (int i = 1; i <= 1200; ++i)
        ids.push_back(std::to_string(i));
    using Lines = std::vector<std::string>;
    // Process 7 used 300 + 100 = 400 ticks and process 9 used 50 + 50 = 100, so of the 500 in all
    // they get 80 and 20 percent. Memory is the second number of PROCSTATM times the page size,
    // 350 * 4096 = 1433600. The cancelled write bytes are not taken off the written ones, which
    // stay at 4096.
    Lines first = {"PROCSTAT", StatLine(7, "x) R 1 1 1 1 1 1", 9, 300, 100), "PROCIO", "rchar: 1", "read_bytes: 8192",
                   "write_bytes: 4096", "cancelled_write_bytes: 999999", "PROCSTATM", "2000 350 10 1 0 100 0", "DONE",
                   // A process that ended: its values never reach the next one.
                   "PROCSTAT", "cat: /proc/8/stat: No such file or directory", "DONE",
                   "PROCSTAT", StatLine(9, "my (odd) name", 1, 50, 50), "DONE"};
    // A line that cannot be read costs one logged error, and a batch may answer with nothing at
    // all; neither makes the run fail.
    Lines second = {"PROCSTAT", "garbage", "PROCSTATM", "1 2", "DONE"};
    Lines third = {};
    TemporaryDirectory dir("linuxsoftware");
    RecordedHostFolder recording(dir.Path());
    Quiet(recording).Command(Rpm, {"myapp:1"}).Command(Stage1, ids).Command(PageSize, {"4096"});
    // The three answers are given out in the order of the calls, one to each batch script.
    recording.Calls(Stage2, {first, second, third});
    InventoryHost& host = Host(dir.Path());
    state.Trace().Clear();
    ASSERT_TRUE(Variant(host).GetRunningProcesses());
    EXPECT_EQ(1, LogCount("[INFO ] Stage 2: Reading performance stats for 3 batch(es)..."));
    EXPECT_EQ(1, LogCount("[ERROR] Unexpected format of /proc/[pid]/stat: garbage"));
    std::vector<std::string> batches;
    for (std::string const& line : host.CommandLog())
        if (line.find("for p in ") != std::string::npos)
            batches.push_back(line);
    ASSERT_EQ(3u, batches.size());
    EXPECT_NE(std::string::npos, batches[0].find("for p in 1 2 "));
    EXPECT_NE(std::string::npos, batches[0].find(" 500; do"));
    EXPECT_NE(std::string::npos, batches[1].find("for p in 501 "));
    // The last batch, being short, keeps the blank after its final id, while a full one such as
    // the first ends " 500; do".
    EXPECT_NE(std::string::npos, batches[2].find(" 1200 ; do"));

    struct Kept
    {
        std::string name;
        int cpu;
        uint64_t memory, readBytes, writeBytes;
        uint32_t pageFaults;
    };
    std::vector<Kept> kept;
    for (RunningProcess* p : host.TheMachine()._RunningProcesses) {
        kept.push_back({Text(p->_Name), p->_CpuPercentage, p->_Memory, p->_ReadBytes, p->_WriteBytes, p->_PageFaults});
        // The stored record leaves the CPU time and the process id at 0, although both were read;
        // the share in percent is what the record carries.
        EXPECT_EQ(0u, p->_CpuTime);
        EXPECT_EQ(0u, p->_Id);
    }
    // The returned pointer leads into `kept`, which no longer changes from here on. Null means
    // that no process of that name was kept.
    auto find = [&](std::string const& name) -> Kept const* {
        for (Kept const& k : kept)
            if (k.name == name)
                return &k;
        return nullptr;
    };
    // The name is the kernel's, from the first "(" to the last ")"; the counters come after it.
    Kept const* odd = find("x) R 1 1 1 1 1 1");
    ASSERT_NE(nullptr, odd);
    EXPECT_EQ(80, odd->cpu);
    EXPECT_EQ(1433600u, odd->memory);
    EXPECT_EQ(8192u, odd->readBytes);
    EXPECT_EQ(4096u, odd->writeBytes);
    EXPECT_EQ(9u, odd->pageFaults);
    Kept const* nested = find("my (odd) name");
    ASSERT_NE(nullptr, nested);
    EXPECT_EQ(20, nested->cpu);
    // This process sent no PROCSTATM section, so its memory is 0 although its stat line has a
    // resident size of its own: memory is taken from statm alone. It also shows that the values of
    // process 7 do not carry over.
    EXPECT_EQ(0u, nested->memory);
    EXPECT_EQ(0u, nested->readBytes);
    EXPECT_EQ(1u, nested->pageFaults);
}

// 5,000 processes: ten batches, each ranking's five stand-outs lying in five of them.
TEST_F(LinuxInstalledSoftwareTest, FiveThousandProcessesGiveTenBatchesAndEachRankingsTopFive)
{
    ProcessTranscript const transcript(5000);
    RecordedHostFolder recording(folder.Path());
    Quiet(recording).Command(Rpm, {"myapp:1"});
    // Recorded after the quiet answers, so that the transcript's process listing replaces the
    // empty one.
    transcript.Record(recording);
    InventoryHost& host = Host(folder.Path());
    state.Trace().Clear();
    ASSERT_TRUE(Variant(host).GetInstalledApps());
    EXPECT_EQ(1, LogCount("[INFO ] Stage 2: Reading performance stats for 10 batch(es)..."));
    EXPECT_EQ(0, LogCount("[ERROR]"));

    // After the listing, one script per 500 ids in order; a full batch ends without a blank.
    std::vector<std::string> const commands = host.CommandLog();
    auto const listing = std::find_if(commands.begin(), commands.end(),
                                      [](std::string const& c) { return c.find("ls /proc") != std::string::npos; });
    ASSERT_NE(commands.end(), listing);
    // Everything sent after the id listing is taken for a batch, so any other command there would
    // raise the count above ten.
    std::vector<std::string> const batches(listing + 1, commands.end());
    ASSERT_EQ(10u, batches.size());
    for (size_t k = 0; k < batches.size(); ++k) {
        SCOPED_TRACE(k);
        // For k = 0 the script has to start at 1 and end at 500, for k = 9 at 4501 and 5000. Since
        // 5000 divides evenly, the last batch is a full one too.
        EXPECT_NE(std::string::npos, batches[k].find("for p in " + std::to_string(500 * k + 1) + " "));
        EXPECT_NE(std::string::npos, batches[k].find(" " + std::to_string(500 * (k + 1)) + "; do"));
    }

    // The share of a process is measured against the time of all 5000, not only of those kept, and
    // the division drops the fraction.
    uint64_t totalCpu = 0;
    for (ProcessTranscript::Process const& p : transcript.Processes())
        totalCpu += p.utime + p.stime;
    struct Kept
    {
        std::string name;
        int cpu;
        uint64_t memory, readBytes, writeBytes, pageFaults;
    };
    // Read bytes, write bytes, memory, CPU time: each ranking's five, highest first.
    std::vector<Kept> expected;
    for (int ranking = 0; ranking < ProcessTranscript::Rankings; ++ranking)
        for (int rank = 0; rank < 5; ++rank) {
            int const id = transcript.Standout(static_cast<ProcessTranscript::Ranking>(ranking), rank);
            // Ids start at 1 and the list at 0, hence the shift by one.
            ProcessTranscript::Process const& p = transcript.Processes()[static_cast<size_t>(id - 1)];
            expected.push_back({ProcessTranscript::Name(id), static_cast<int>((p.utime + p.stime) * 100 / totalCpu),
                                p.residentPages * ProcessTranscript::PageSize, p.readBytes, p.writeBytes, p.majflt});
        }
    std::vector<Kept> kept;
    for (RunningProcess* p : host.TheMachine()._RunningProcesses)
        kept.push_back({Text(p->_Name), p->_CpuPercentage, p->_Memory, p->_ReadBytes, p->_WriteBytes, p->_PageFaults});
    // Checked before the loop because it indexes both lists by the same position. The comparison
    // goes by position, so the order within and between the rankings counts as well.
    ASSERT_EQ(expected.size(), kept.size());
    for (size_t i = 0; i < kept.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(expected[i].name, kept[i].name);
        EXPECT_EQ(expected[i].cpu, kept[i].cpu);
        EXPECT_EQ(expected[i].memory, kept[i].memory);
        EXPECT_EQ(expected[i].readBytes, kept[i].readBytes);
        EXPECT_EQ(expected[i].writeBytes, kept[i].writeBytes);
        EXPECT_EQ(expected[i].pageFaults, kept[i].pageFaults);
    }
}

TEST_F(LinuxInstalledSoftwareTest, AProcessScriptThatCannotRunStoresNothing)
{
    using Lines = std::vector<std::string>;
    std::vector<std::string> ids;
    // 600 ids need two batches, so the second script call is the one that fails.
    for (int i = 1; i <= 600; ++i)
        ids.push_back(std::to_string(i));
    struct Case
    {
        std::string name;
        bool stage1Runs;
        std::string logged;
    } const cases[] = {
        {"stage 1", false, "[ERROR] Failed to run script (Reading process ID files) to get running processes."},
        {"the second batch", true, "[ERROR] Failed to run script (Reading performance stats) to get running processes."},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory dir("linuxsoftware");
        RecordedHostFolder recording(dir.Path());
        Quiet(recording).Command(Rpm, {"myapp:1"});
        if (c.stage1Runs)
            recording.Command(Stage1, ids);
        else
            recording.CannotRun(Stage1);
        // The first batch delivers a good process and the second cannot run. That nothing is
        // stored shows that the machine's list is filled only after every batch was read.
        recording.Calls(Stage2, {Lines{"PROCSTAT", StatLine(1, "init", 0, 5, 5), "DONE"}, std::nullopt});
        InventoryHost& host = Host(dir.Path());
        state.Trace().Clear();
        EXPECT_FALSE(Variant(host).GetInstalledApps());
        EXPECT_EQ(0, host.TheMachine()._RunningProcesses.Count());
        EXPECT_EQ(1, LogCount(c.logged));
    }
}

// The page size turns resident pages into bytes. Without a usable answer it becomes 4096 and the
// process step still succeeds.
TEST_F(LinuxInstalledSoftwareTest, ThePageSizeFallsBackTo4096)
{
    struct Case
    {
        std::string name;
        std::optional<std::vector<std::string>> answer;
        uint64_t pageSize;
        // Empty where no message is expected; the log is then not looked at.
        std::string logged;
    } const cases[] = {
        {"a number", std::vector<std::string>{"65536"}, 65536, ""},
        {"no getconf (the shell's complaint)", std::nullopt, 4096, "[INFO ] Defaulting to page size of 4096 bytes."},
        {"no output", std::vector<std::string>{}, 4096, "[INFO ] Defaulting to page size of 4096 bytes."},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory dir("linuxsoftware");
        RecordedHostFolder recording(dir.Path());
        // Without an answer getconf stays unrecorded: the shell's "command not found" line.
        recording.Host("db1").Command(Stage1, {});
        if (c.answer)
            recording.Command(PageSize, *c.answer);
        InventoryHost& host = Host(dir.Path());
        state.Trace().Clear();
        EXPECT_TRUE(Variant(host).GetRunningProcesses());
        EXPECT_EQ(c.pageSize, Variant(host).pageSize);
        if (!c.logged.empty()) {
            EXPECT_EQ(1, LogCount(c.logged));
        }
    }
}

// Unlike a getconf that answers nonsense or nothing, one that cannot be run is logged as an error
// rather than as information. The fallback and the successful result are the same.
TEST_F(LinuxInstalledSoftwareTest, ThePageSizeScriptThatCannotRunIsAnError)
{
    RecordedHostFolder recording(folder.Path());
    Quiet(recording).CannotRun(PageSize);
    InventoryHost& host = Host(folder.Path());
    EXPECT_TRUE(Variant(host).GetRunningProcesses());
    EXPECT_EQ(4096u, Variant(host).pageSize);
    EXPECT_EQ(1, LogCount("[ERROR] Failed to run script to get PAGESIZE. Defaulting to 4096 bytes."));
}

// The text as a record's attribute keeps it (characters such as "~" are dropped).
std::string Filtered(std::string const& text)
{
    // Runs the text through the attribute type itself rather than repeating its rules, so the
    // expected names change the same way the stored ones do.
    XmlAttributeValueString value;
    value.Copy(String(text.c_str()));
    return Text(value);
}

// This machine's own dpkg database: the apps are the usable lines whose names are not stock.
TEST_F(LinuxInstalledSoftwareTest, TheLocalPackagesAreDpkgQuerysNonStockOnes)
{
    InventoryHost& host = Host("");
    ASSERT_TRUE(Variant(host).GetInstalledApps());
    // Here dpkg-query receives a backslash and an n and makes the line feed itself, whereas the
    // inventory's command holds a real one. Both print one package a line.
    FILE* pipe = popen("dpkg-query -W -f='${Package}:${Version}\\n'", "r");
    ASSERT_NE(nullptr, pipe);
    Pairs expected;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe)) {
        std::string line(buffer);
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        std::vector<std::string> pieces;
        size_t start = 0;
        // Splits at the colons and drops empty pieces. Without a further colon `at` becomes the
        // line's length, so the last piece is taken and the next start lies past the end, which
        // stops the loop.
        for (size_t at; start <= line.size(); start = at + 1) {
            at = line.find(':', start);
            if (at == std::string::npos)
                at = line.size();
            if (at > start)
                pieces.push_back(line.substr(start, at - start));
        }
        // Exactly two pieces: a version with an epoch brings a second colon and a third piece, and
        // such a package is left out as the inventory does.
        if (pieces.size() == 2 && !LinuxAppFilter::Contains(String(pieces[0].c_str())))
            expected.emplace_back(Filtered(pieces[0]), Filtered(pieces[1]));
    }
    pclose(pipe);
    // Two empty lists would compare equal and prove nothing, so the machine must have at least one
    // package that is not stock.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(expected, Apps(host.TheMachine()));
}

} // namespace
} // namespace Qorva::Test

namespace Qorva::Test {
namespace {

// The probe's "key=value" numbers of a line.
uint64_t Number(std::string const& line, std::string const& key)
{
    // The blank before the key keeps a short one such as "w" from matching the end of a longer
    // one. The number starts after blank, key and "=", which is the key's length plus 2; a key
    // that is not there gives UINT64_MAX.
    size_t const at = line.find(" " + key + "=");
    return at == std::string::npos ? UINT64_MAX : std::stoull(line.substr(at + key.size() + 2));
}

// Real /proc: the probe runs alone in a fresh PID namespace with its holder of 64 MB, its writer
// of 8 MB, a child named "x) R 1 1 1 1 1 1" (the kernel keeps 15 bytes of it), one of 32 MB named
// "a\nDONE\nPROCSTAT", one of 32 MB named with the bytes ff fe 80 c3, an Oracle pmon and 1,200
// sleepers.
TEST(LinuxProcessNamespaceTest, TheMachinesProcessesMatchTheKernels)
{
    std::filesystem::path const dir = std::filesystem::path(QORVA_BINARY_DIR) / "test-work" / "processprobe";
    std::filesystem::create_directories(dir);
    // Error output is joined to the normal one, so that what the launcher or the probe complains
    // of shows up in the trace of a failed check.
    std::string const command =
        ShellCommandLine(PrivateProcessesLauncher()) + " " + ShellWord(QORVA_PROCESS_PROBE) + " " + ShellWord(dir.string()) + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(nullptr, pipe);
    std::vector<std::string> lines;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe)) {
        std::string line(buffer);
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        lines.push_back(line);
    }
    ASSERT_EQ(0, pclose(pipe));
    std::filesystem::remove_all(dir);
    std::string all;
    for (std::string const& line : lines)
        all += line + "\n";
    SCOPED_TRACE(all);

    // The first line with the prefix, or an empty text, which then fails the comparison that uses
    // it.
    auto line = [&](std::string const& prefix) -> std::string {
        for (std::string const& l : lines)
            if (l.rfind(prefix, 0) == 0)
                return l;
        return "";
    };
    EXPECT_EQ("result 1", line("result "));
    EXPECT_EQ("custom Oracle-Processes-Count 1", line("custom Oracle-Processes-Count"));
    // 1,200 sleepers and a handful of others lie between 1001 and 1500 ids, which makes three
    // batches of up to 500.
    EXPECT_NE("", line("log [INFO ] Stage 2: Reading performance stats for 3 batch(es)..."));

    int cpuSum = 0;
    for (std::string const& l : lines)
        if (l.rfind("process ", 0) == 0)
            cpuSum += static_cast<int>(Number(l, "cpu"));
    EXPECT_LE(cpuSum, 100);

    // The record keeps the characters its attribute allows and writes every other byte as \xNN:
    // a line feed, and a byte that is not UTF-8.
    struct Role
    {
        std::string role;
        // The name as the probe prints the kernel's, with a line feed written as a backslash and
        // an n; `name` below is the form the record stores. The kernel keeps 15 bytes, so the
        // "odd" name loses its last 1 and ends in a blank, while "awkward" is exactly 15 long and
        // stays whole.
        std::string kernelName;
        std::string name;
    } const roles[] = {{"holder", "qorva_processpr", "qorva_processpr"},
                       {"writer", "qorva_processpr", "qorva_processpr"},
                       {"odd", "x) R 1 1 1 1 1 ", "x) R 1 1 1 1 1 "},
                       {"awkward", "a\\nDONE\\nPROCSTAT", "a\\x0ADONE\\x0APROCSTAT"},
                       {"unreadable", "\xff\xfe\x80\xc3", "\\xFF\\xFE\\x80\\xC3"}};
    for (Role const& role : roles) {
        SCOPED_TRACE(role.role);
        std::string const kernel = line("kernel " + role.role + " ");
        ASSERT_EQ(kernel.rfind("kernel " + role.role + " " + role.kernelName + " mem=", 0), 0u) << kernel;
        std::string found;
        // Holder and writer have the same name, so the name alone does not tell them apart.
        // Memory, written bytes and page faults must agree on one line as well.
        for (std::string const& l : lines)
            if (l.rfind("process " + role.name + " ", 0) == 0 && Number(l, "mem") == Number(kernel, "mem") &&
                Number(l, "w") == Number(kernel, "w") && Number(l, "pf") == Number(kernel, "pf"))
                found = l;
        EXPECT_NE("", found) << kernel;
    }
    // The sizes are in bytes: 64 << 20 is 67108864 and 8 << 20 is 8388608. They are lower bounds
    // because a process also has memory of its own besides the block it holds.
    EXPECT_GE(Number(line("kernel holder "), "mem"), 64u << 20);
    EXPECT_GE(Number(line("kernel writer "), "w"), 8u << 20);
}

} // namespace
} // namespace Qorva::Test

namespace Qorva::Test {
namespace {

// The stage-2 script as it first read each file: three cats a process.
std::string CatScript(std::string const& batch)
{
    // Each marker is printed only when its file can be read, but DONE comes for every id, so an id
    // without a process yields a lone DONE.
    return "for p in " + batch +
           "; do if [ -r /proc/$p/stat ]; then echo PROCSTAT; cat /proc/$p/stat; fi; if [ -r /proc/$p/io ]; then echo "
           "PROCIO; cat /proc/$p/io; fi; if [ -r /proc/$p/statm ]; then echo PROCSTATM; cat /proc/$p/statm; fi; "
           "echo DONE; done";
}

// The script that starts no program prints what the cats print, byte for byte, in every shell it
// is sent to: over stopped children (whose files stand still) named with blanks, parentheses,
// backslashes and a format's percent signs, and an id that names no process.
TEST(ProcessStatsScriptTest, PrintsWhatTheCatsPrint)
{
    PausedChildren children;
    std::vector<pid_t> pids;
    for (char const* name : {"plain", "a (b) c", "back\\slash", "%s %n -x", " lead", "DONE", "\xff\xfe\xc3 x"})
        pids.push_back(children.Start([name] { ::prctl(PR_SET_NAME, name, 0, 0, 0); }));
    for (pid_t pid : pids) {
        // The signal takes effect on its own time. Waiting with WUNTRACED returns once the child
        // has really stopped, and from then on its counters no longer move between the two
        // scripts.
        ASSERT_EQ(::kill(pid, SIGSTOP), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, WUNTRACED), pid);
    }
    std::string batch;
    for (pid_t pid : pids)
        batch += std::to_string(pid) + " ";
    // Linux allows no pid_max above 4194304 and ids stay below it, so this one never belongs to a
    // process.
    batch += "4194304 ";
    for (std::string const shell : {"sh", "bash"}) {
        SCOPED_TRACE(shell);
        CommandResult const cats = RunCommand({shell, "-c", CatScript(batch)});
        CommandResult const builtIns = RunCommand({shell, "-c", ProcessStatsScript(batch)});
        ASSERT_TRUE(cats.Succeeded()) << cats.output;
        EXPECT_EQ(builtIns.output, cats.output);
        // These look at the reference output itself, so that two outputs that agree but lack the
        // sections or names in question do not pass.
        EXPECT_NE(cats.output.find("(a (b) c)"), std::string::npos) << cats.output;
        EXPECT_NE(cats.output.find("(back\\slash)"), std::string::npos) << cats.output;
        EXPECT_NE(cats.output.find("PROCIO\nrchar: "), std::string::npos) << cats.output;
    }
    for (pid_t pid : pids)
        ::kill(pid, SIGCONT);
}

// What the kernel says of a stopped process: major faults, utime + stime, resident bytes.
struct KernelCounters
{
    uint64_t pageFaults = 0;
    uint64_t cpuTime = 0;
    uint64_t memory = 0;
};

// Reads the counters straight from /proc as the reference for the parsed rows. The process must
// exist and be stopped; if it ran on, its values could differ from those the script printed a
// moment earlier.
KernelCounters CountersOf(pid_t pid)
{
    std::string const base = "/proc/" + std::to_string(pid);
    std::string const stat = ReadWholeFile(base + "/stat");
    // A name may itself hold a ")", so the fields begin after the last one, past that character
    // and the blank behind it.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::vector<std::string> values;
    for (std::string value; fields >> value;)
        values.push_back(value);
    // values[0] is field 3, the state.
    KernelCounters counters;
    // Field n stands at index n - 3: major faults are field 12 at index 9, and the two CPU times
    // are fields 14 and 15 at 11 and 12.
    counters.pageFaults = std::stoull(values.at(12 - 3));
    counters.cpuTime = std::stoull(values.at(14 - 3)) + std::stoull(values.at(15 - 3));
    std::istringstream statm(ReadWholeFile(base + "/statm"));
    uint64_t size = 0;
    // The first number of statm is the total size, read only to get past it. The second is the
    // resident pages, turned into bytes below.
    statm >> size >> counters.memory;
    counters.memory *= static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    return counters;
}

// Names that span lines and hold the script's markers, among plain ones: each process of the
// batch is read with the name it set and its own counters, in every shell the script goes to.
TEST(ProcessStatsScriptTest, NamesWithLineFeedsAndMarkersLeaveEveryRowOfTheBatchRight)
{
    std::vector<std::string> const names = {"before", "a\nDONE\nPROCSTAT", "\n",   "x\n\nPROCIO\n ",
                                            "DONE",   "\xff\xfe\n after",  "after"};
    PausedChildren children;
    std::vector<pid_t> pids;
    for (std::string const& name : names) {
        // The child's function keeps only this pointer; `names` is constant and outlives the start
        // of every child, so the text stays valid.
        char const* text = name.c_str();
        pids.push_back(children.Start([text] { ::prctl(PR_SET_NAME, text, 0, 0, 0); }));
    }
    std::string batch;
    for (pid_t pid : pids) {
        ASSERT_EQ(::kill(pid, SIGSTOP), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, WUNTRACED), pid);
        batch += std::to_string(pid) + " ";
    }
    batch += "4194304 ";
    for (std::string const shell : {"sh", "bash"}) {
        SCOPED_TRACE(shell);
        CommandResult const run = RunCommand({shell, "-c", ProcessStatsScript(batch)});
        ASSERT_TRUE(run.Succeeded()) << run.output;
        // A fresh reader for each shell, so the rows of the first run are not counted with those
        // of the second.
        ProcessSectionReader reader(static_cast<uint64_t>(sysconf(_SC_PAGESIZE)));
        std::istringstream lines(run.output);
        // A name with line feeds reaches the reader in several pieces, since the output is cut at
        // every line feed. The reader has to join them again and not take a piece such as "DONE"
        // for a marker.
        for (std::string line; std::getline(lines, line);)
            reader.AddLine(line);
        EXPECT_TRUE(reader.Problems().empty()) << run.output;
        std::vector<ProcessRow> const& rows = reader.Rows();
        // The id without a process adds neither a row nor a problem. Rows come in the order of the
        // batch, so row i belongs to pids[i] and names[i].
        ASSERT_EQ(rows.size(), names.size()) << run.output;
        for (size_t i = 0; i < rows.size(); ++i) {
            KernelCounters const kernel = CountersOf(pids[i]);
            EXPECT_EQ(rows[i].pid, static_cast<uint32_t>(pids[i])) << i;
            EXPECT_EQ(rows[i].name, names[i]) << i;
            EXPECT_EQ(rows[i].pageFaults, kernel.pageFaults) << i;
            EXPECT_EQ(rows[i].cpuTime, kernel.cpuTime) << i;
            EXPECT_EQ(rows[i].memory, kernel.memory) << i;
        }
    }
    // The children were stopped by this test and are set going again before their owner goes out
    // of scope.
    for (pid_t pid : pids)
        ::kill(pid, SIGCONT);
}

} // namespace
} // namespace Qorva::Test
