// The Solaris inventory over recorded hosts: network interfaces of both dladm forms, domain,
// kstat CPUs, prtconf memory and pkginfo applications.
#include <gtest/gtest.h>

#include "SolarisHostTesting.h"
#include "TargetFramework/DataObjects/App.h"
#include "TargetFramework/DataObjects/Cpu.h"

namespace Qorva::Test {
namespace {

// Feeds recorded command output to a discovery run and checks what lands in the machine record and
// in the log. A test starts from PlainHost(), replaces the answers of the commands it cares about,
// keyed by the exact command line, and passes the recording to Discovered(), which runs the
// discovery and hands back the resulting machine. An answer is either a list of lines or
// std::nullopt for a command that cannot run, and the tests keep those two failures apart.
// Discovered() must come before anything that reads _host.
constexpr char const* Kstat = "kstat -m cpu_info";
constexpr char const* Memory = "prtconf";
constexpr char const* Packages = "pkginfo";

class SolarisInventoryTest : public SolarisTest
{
protected:
    // A failed discovery is reported with EXPECT, so the caller's own checks still run. The
    // reference points into the host's first machine, and _host is replaced on each call.
    Machine& Discovered(SolarisRecording const& r)
    {
        RecordedHost& host = Host(r);
        EXPECT_TRUE(Discover(host));
        _host = &host;
        return *host.GetMachine(0).ptr();
    }
    // Null until Discovered() has run; Back() and Commands() are given the dereferenced pointer,
    // so they must follow it.
    RecordedHost* _host = nullptr;
};

TEST_F(SolarisInventoryTest, TheMachineRecordTakesDomainCpusMemoryAndPackages)
{
    SolarisRecording r = PlainHost();
    // The second link reports no speed and is expected to be dropped, which puts nxge0 at index 1.
    r.discovery["dladm show-dev"] = Lines{"e1000g0         link: up        speed: 1000  Mbps       duplex: full",
                                          "e1000g1         link: unknown   duplex: unknown",
                                          "nxge0           link: up        speed: 10000  Mbps       duplex: full"};
    // Two chips sharing 16 cores give 8 per CPU. Of the two clocks and two brands, the second of
    // each is expected to win: 2520 MHz and SPARC64-VII.
    r.discovery[Kstat] = KstatListing(2, 16, {"2880", "2520"}, {"SPARC64-VII+", "SPARC64-VII"});
    r.discovery[Packages] = Lines{"system      SUNWcsr        Core Solaris, (Root)",
                                  "application SUNWmcon       Sun Java Web Console",
                                  "application SUNWgtar       GNU tar 1.26"};
    Machine& machine = Discovered(r);

    ASSERT_EQ(machine._NetworkInterfaces.Count(), 2);
    EXPECT_EQ(Text(machine._NetworkInterfaces[0]->_InternalName), "e1000g0");
    EXPECT_EQ(machine._NetworkInterfaces[0]->_Speed, 1000000000u);
    EXPECT_EQ(Text(machine._NetworkInterfaces[1]->_InternalName), "nxge0");
    // Speeds are stored in bits per second: 10000 Mbps times 1,000,000, a value too large for 32
    // bits.
    EXPECT_EQ(machine._NetworkInterfaces[1]->_Speed, 10000000000u);
    EXPECT_EQ(LogCount("Adding network interface 'nxge0' speed:10000 mbits/sec"), 1);
    EXPECT_TRUE(Back(*_host).DladmShowDev());

    EXPECT_EQ(Text(machine.GetDomain()), "example.com");
    ASSERT_EQ(machine._Cpus.Count(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Text(machine._Cpus[i]->_Description), "SPARC64-VII 2520 MHz");
        EXPECT_EQ(machine._Cpus[i]->_Cores, 8u);
        // The clock is expected only in the description text; the numeric field stays zero.
        EXPECT_EQ(machine._Cpus[i]->_ClockGHz, 0.0);
    }
    EXPECT_EQ(LogCount("2 SPARC64-VII each 2520 MHz with 8 cores."), 1);
    EXPECT_TRUE(machine._NoSplitLatency);
    EXPECT_TRUE(machine._NoSaturatedCores);
    // Kept in KB: 16384 MB times 1024.
    EXPECT_DOUBLE_EQ(machine._PhysicalMemoryKB, 16777216.0);
    EXPECT_EQ(LogCount("Total physical memory: 16384 MB"), 1);
    // The package in the system category is left out. GNU tar comes first although pkginfo lists
    // it last, and both names keep two leading spaces.
    ASSERT_EQ(machine._InstalledApps.Count(), 2);
    EXPECT_EQ(Text(machine._InstalledApps[0]->_Name), "  GNU tar 1.26");
    EXPECT_EQ(Text(machine._InstalledApps[1]->_Name), "  Sun Java Web Console");
}

// A listing of that many chips, one core each.
Lines ManyChips(int chips)
{
    // Brand and clock are present so that only the chip count can make the listing fail.
    Lines lines = {"        brand                           SPARC64-VII", "        clock_MHz                       2520"};
    for (int chip = 0; chip < chips; ++chip)
        lines.push_back("        chip_id " + std::to_string(chip));
    return lines;
}

TEST_F(SolarisInventoryTest, AKstatListingWithoutAFigureLeavesTheMachineWithoutCpus)
{
    struct Case
    {
        char const* name;
        Answer kstat;
        char const* logLine;
    } const cases[] = {
        {"kstat cannot run", std::nullopt, "[ERROR] Failed to get the CPU socket count."},
        {"no clock", KstatListing(2, 16, {}, {"SPARC64-VII"}), "[ERROR] Failed to get the clock speed."},
        {"no brand", KstatListing(2, 16, {"2520"}, {}), "[ERROR] Failed to the CPU brand."},
        // A count no machine has is no CPU list either.
        {"more chips than any machine", ManyChips(65537), "[ERROR] Failed to get the CPU socket count."},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // The first and last cases expect the same log line exactly once, so messages from an
        // earlier case must not carry over.
        Fresh();
        SolarisRecording r = PlainHost();
        r.discovery[Kstat] = c.kstat;
        Machine& machine = Discovered(r);
        EXPECT_EQ(machine._Cpus.Count(), 0);
        EXPECT_EQ(LogCount(c.logLine), 1);
        EXPECT_TRUE(machine._NoSplitLatency);
        // Memory still follows.
        EXPECT_DOUBLE_EQ(machine._PhysicalMemoryKB, 16777216.0);
    }
}

TEST_F(SolarisInventoryTest, MemoryAndPackageFailuresAreLoggedAndTheDiscoveryCompletes)
{
    struct Case
    {
        char const* name;
        Answer memory;
        Answer packages;
        // Expected size in KB; the 1024 Megabytes of the last case become 1048576. A size line
        // without a number yields zero and the ordinary total message, not an error.
        double memoryKb;
        std::string logLine;
    } const cases[] = {
        {"memory_cannot_run", std::nullopt, Lines{}, 0.0, "[ERROR] Failed to get the physical memory size."},
        {"memory_no_line", Lines{"System Configuration:  Oracle Corporation  sun4u"}, Lines{}, 0.0,
         "[ERROR] Failed to get the physical memory size."},
        {"memory_unexpected", Lines{"Memory: lots"}, Lines{}, 0.0,
         "[ERROR] prtconf returned unexpected response: Memory: lots"},
        {"memory_no_number", Lines{"Memory size: many Megabytes"}, Lines{}, 0.0, "Total physical memory: 0 MB"},
        {"packages_cannot_run", Lines{"Memory size: 1024 Megabytes"}, std::nullopt, 1048576.0,
         "[ERROR] Failed to run script to get installed apps."},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        SolarisRecording r = PlainHost();
        r.discovery[Memory] = c.memory;
        r.discovery[Packages] = c.packages;
        Machine& machine = Discovered(r);
        EXPECT_DOUBLE_EQ(machine._PhysicalMemoryKB, c.memoryKb);
        EXPECT_EQ(LogCount(c.logLine), 1);
        EXPECT_EQ(machine._InstalledApps.Count(), 0);
    }
}

TEST_F(SolarisInventoryTest, ASolaris11HostListsItsLinksWithShowPhys)
{
    SolarisRecording r = PlainHost();
    // The command runs but answers with an error text, and that is what triggers the show-phys
    // form.
    r.discovery["dladm show-dev"] = Lines{"dladm: invalid subcommand 'show-dev'"};
    // net1 has an empty speed and is skipped, so net2 becomes the second interface.
    r.discovery["dladm show-phys -p -o LINK,SPEED"] = Lines{"net0:1000", "net1:", "net2:10000"};
    Machine& machine = Discovered(r);
    EXPECT_FALSE(Back(*_host).DladmShowDev());
    EXPECT_EQ(LogCount("dladmn show-dev not available, using solaris 11 flavor."), 1);
    ASSERT_EQ(machine._NetworkInterfaces.Count(), 2);
    EXPECT_EQ(Text(machine._NetworkInterfaces[0]->_Name), "net0");
    EXPECT_EQ(machine._NetworkInterfaces[1]->_Speed, 10000000000u);

    // show-dev that cannot run tries no other form.
    Fresh();
    r = PlainHost();
    r.discovery["dladm show-dev"] = std::nullopt;
    Machine& none = Discovered(r);
    EXPECT_EQ(none._NetworkInterfaces.Count(), 0);
    EXPECT_EQ(LogCount("[ERROR] Failed to run script to get network interfaces."), 1);
    // _host now refers to the second host, so this counts only the commands of the run where
    // show-dev could not start.
    EXPECT_EQ(CountPrefix(Commands(*_host), "dladm show-phys"), 0);
}

} // namespace
} // namespace Qorva::Test
