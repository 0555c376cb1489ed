/*
 * Runs the parsers of Solaris poll and inventory output over literal lines, with no host involved.
 * Most tests walk a table: each row gives a line, whether it is to be read, and the figures
 * expected from it. Where a parser fills a caller's struct or number, the test presets it with odd
 * values first, so a refused line also has to leave those values standing. Other parsers return a
 * whole listing, which is compared at once. The last test repeats two parses under a locale with a
 * decimal comma, since the figures come with points.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Collecting/Unix/HostQuote.h"
#include "Collecting/Unix/Parse/SocketCpus.h"
#include "Collecting/Unix/Solaris/Parse/SolarisInventoryListings.h"
#include "Collecting/Unix/Solaris/Parse/DladmInterfaces.h"
#include "Collecting/Unix/Solaris/Parse/DladmLinkCounters.h"
#include "Collecting/Unix/Solaris/Parse/IostatExtendedLine.h"
#include "Collecting/Unix/Solaris/Parse/PrtconfMemory.h"
#include "Collecting/Unix/Solaris/Parse/SolarisDfListing.h"
#include "Collecting/Unix/Solaris/Parse/VmstatSample.h"
#include "Support/GermanProcessLocale.h"

namespace Qorva {
namespace {

// As a count, 5000 digits fit no integer type, so the line has to be refused or read as 0; as a
// name or a skipped word the same text is harmless and is kept or passed over.
const std::string Long(5000, '7');

// A line needs at least ten comma-separated figures; the device name after them may be missing.
// Words, a blank inside a figure, negatives, nan and inf refuse the whole line. So does a figure
// whose result would not fit: 1e19 kilobytes would be 2e19 sectors, past 64 bits.
TEST(IostatExtendedLine, SinceBootAndIntervalLines)
{
    struct Case
    {
        std::string line;
        bool read;
        uint32_t readIos;
        uint32_t writeIos;
        uint64_t readSectors;
        uint64_t writeSectors;
        // Service time and in-flight count are sums of two columns each. 4294967295 alone still
        // fits 32 bits, but with the 8.6 or 2.7 of its partner column the sum does not, and the
        // line is refused.
        uint32_t serviceMs;
        uint32_t inFlight;
    } const cases[] = {
        // iostat -dxIrn: counts since boot.
        {"183213.0,922811.0,2930416.5,8842201.0,0.0,0.0,0.0,4.5,0,1,c0t0d0", true, 183213, 922811, 5860833,
         17684402, 4, 0},
        // The background loop's interval line.
        {"3.2,12.8,25.6,102.4,1.5,2.7,3.9,8.6,1,9,c0t0d0", true, 3, 12, 51, 204, 12, 4},
        // Counts past 2^32 keep their value modulo 2^32.
        {"4294967300,4294967290,0,0,0,0,0,0,0,0,c0t0d0", true, 4, 4294967290u, 0, 0, 0, 0},
        {"0,0,0,0,0,0,0,0,0,0", true, 0, 0, 0, 0, 0, 0},
        // The title and the column header of the report.
        {"                    extended device statistics", false, 0, 0, 0, 0, 0, 0},
        {"r/s,w/s,kr/s,kw/s,wait,actv,wsvc_t,asvc_t,%w,%b,device", false, 0, 0, 0, 0, 0, 0},
        {"3.2,12.8,25.6,102.4,1.5,2.7,3.9,8.6,1", false, 0, 0, 0, 0, 0, 0},
        {"3.2 ,12.8,25.6,102.4,1.5,2.7,3.9,8.6,1,9", false, 0, 0, 0, 0, 0, 0},
        {"-3.2,12.8,25.6,102.4,1.5,2.7,3.9,8.6,1,9", false, 0, 0, 0, 0, 0, 0},
        {"nan,12.8,25.6,102.4,1.5,2.7,3.9,8.6,1,9", false, 0, 0, 0, 0, 0, 0},
        {"3.2,inf,25.6,102.4,1.5,2.7,3.9,8.6,1,9", false, 0, 0, 0, 0, 0, 0},
        {"1e30,12.8,25.6,102.4,1.5,2.7,3.9,8.6,1,9", false, 0, 0, 0, 0, 0, 0},
        {"3.2,12.8,1e19,102.4,1.5,2.7,3.9,8.6,1,9", false, 0, 0, 0, 0, 0, 0},
        {"3.2,12.8,25.6,102.4,1.5,2.7,4294967295,8.6,1,9", false, 0, 0, 0, 0, 0, 0},
        {"3.2,12.8,25.6,102.4,4294967295,2.7,3.9,8.6,1,9", false, 0, 0, 0, 0, 0, 0},
        {Long + ",1,1,1,1,1,1,1,1,1", false, 0, 0, 0, 0, 0, 0},
        {"cat: cannot open /tmp/ostiv.disk.c0t0d0.0.tmp", false, 0, 0, 0, 0, 0, 0},
        {"", false, 0, 0, 0, 0, 0, 0},
    };
    for (auto const& c : cases) {
        IostatExtendedRow row;
        // 77 stands in none of the lines as a read count, so finding it again after a refusal
        // shows that the parser had not begun to fill the row.
        row.reads = 77;
        EXPECT_EQ(ParseIostatExtendedLine(c.line, row), c.read) << c.line.substr(0, 60);
        if (!c.read) {
            EXPECT_EQ(row.reads, 77) << c.line.substr(0, 60);
            // The figures of a refused row are only placeholders in the table, so they are not
            // compared.
            continue;
        }
        EXPECT_EQ(row.ReadIos(), c.readIos) << c.line;
        EXPECT_EQ(row.WriteIos(), c.writeIos) << c.line;
        // A sector is half a kilobyte, so the kilobyte column is doubled before the fraction is
        // dropped: 2930416.5 gives 5860833 and 25.6 gives 51. Dropping the fraction first would
        // give 5860832 and 50.
        EXPECT_EQ(row.ReadSectors(), c.readSectors) << c.line;
        EXPECT_EQ(row.WriteSectors(), c.writeSectors) << c.line;
        // The seventh and eighth columns are added, then cut to a whole number: 3.9 + 8.6 = 12.5
        // gives 12. Cutting each one first would give 11.
        EXPECT_EQ(row.ServiceMs(), c.serviceMs) << c.line;
        // The fifth and sixth columns are added the same way: 1.5 + 2.7 = 4.2 gives 4.
        EXPECT_EQ(row.InFlight(), c.inFlight) << c.line;
    }
    // Two since-boot counts around the 32-bit wrap differ by the I/Os in between.
    IostatExtendedRow before;
    IostatExtendedRow after;
    ASSERT_TRUE(ParseIostatExtendedLine("4294967290,0,0,0,0,0,0,0,0,0", before));
    ASSERT_TRUE(ParseIostatExtendedLine("4294967300,0,0,0,0,0,0,0,0,0", after));
    // The counts read as 4294967290 and 4, and 4 - 4294967290 modulo 2^32 is 10. The cast keeps
    // the difference in 32 bits; this is why large counts have to wrap and not be refused or held
    // at the maximum.
    EXPECT_EQ(static_cast<uint32_t>(after.ReadIos() - before.ReadIos()), 10u);
}

// The caller names the separator it expects, and a line with the other one is refused even though
// both numbers are good. The largest 64-bit value is read; one more is refused, not wrapped.
TEST(DladmLinkCounters, BothForms)
{
    using F = DladmCounterForm;
    struct Case
    {
        std::string line;
        F form;
        bool read;
        uint64_t received;
        uint64_t sent;
    } const cases[] = {
        {"1503244 880031", F::Blank, true, 1503244, 880031},
        {"18446744073709551615 0", F::Blank, true, UINT64_MAX, 0},
        {"1503244:880031", F::Colon, true, 1503244, 880031},
        {"1503244:880031", F::Blank, false, 0, 0},
        {"1503244 880031", F::Colon, false, 0, 0},
        {"18446744073709551616 0", F::Blank, false, 0, 0},
        {"-1 5", F::Blank, false, 0, 0},
        {"1503244", F::Blank, false, 0, 0},
        {"dladm: invalid link name 'e1000g9'", F::Blank, false, 0, 0},
        {Long + " 1", F::Blank, false, 0, 0},
        {"", F::Colon, false, 0, 0},
    };
    for (auto const& c : cases) {
        // 5 and 6 are in place before the call and have to survive a refused line, so a parser
        // that stores the first number before it has checked the second fails here.
        DladmLinkCounters counters{5, 6};
        EXPECT_EQ(ParseDladmLinkCounters(c.line, c.form, counters), c.read) << c.line.substr(0, 40);
        EXPECT_EQ(counters.receivedBytes, c.read ? c.received : 5) << c.line.substr(0, 40);
        EXPECT_EQ(counters.sentBytes, c.read ? c.sent : 6) << c.line.substr(0, 40);
    }
}

// dladm show-link -s runs alone at each poll; its link line's third and sixth fields are taken here.
TEST(DladmLinkCounters, ShowLinkStatsListing)
{
    // The data line is taken from below this header. In the first case its third field, 1503244,
    // is the received bytes and its sixth, 880031, the sent bytes; the packet counts beside them
    // must not be picked up.
    std::string const header = "LINK         IPACKETS  RBYTES      IERRORS   OPACKETS  OBYTES      OERRORS";
    struct Case
    {
        char const* name;
        std::vector<std::string> lines;
        bool read;
        uint64_t received;
        uint64_t sent;
    } const cases[] = {
        {"solaris 10", {header, "e1000g0      1514  1503244     0         1210      880031      0"}, true, 1503244, 880031},
        {"tabs and a second link", {header, "bge0\t1\t18446744073709551615\t0\t2\t0\t0", "bge1 1 5 0 1 6 0"}, true,
         UINT64_MAX, 0},
        {"header alone", {header}, false, 0, 0},
        {"nothing", {}, false, 0, 0},
        {"a field short", {header, "e1000g0 1514 1503244 0 1210"}, false, 0, 0},
        {"a count with a unit", {header, "e1000g0 1514 1503244K 0 1210 880031 0"}, false, 0, 0},
        {"a count past 64 bits", {header, "e1000g0 1514 18446744073709551616 0 1210 880031 0"}, false, 0, 0},
        {"a complaint on its output", {"dladm: insufficient privileges", "to read the link statistics of e1000g0 you "
                                       "need the net_rawaccess privilege"},
         false, 0, 0},
        {"a 5 KB line", {header, "e1000g0 1 " + Long + " 0 1 5 0"}, false, 0, 0},
    };
    for (Case const& c : cases) {
        // With two links listed, the first one counts. The second link of that case carries 5 and
        // 6, the same as these presets, so either mistake shows up as a difference from UINT64_MAX
        // and 0.
        DladmLinkCounters counters{5, 6};
        EXPECT_EQ(ParseDladmShowLinkStats(c.lines, counters), c.read) << c.name;
        EXPECT_EQ(counters.receivedBytes, c.read ? c.received : 5) << c.name;
        EXPECT_EQ(counters.sentBytes, c.read ? c.sent : 6) << c.name;
    }
}

// The second number is the idle share, so the busy share is 100 minus it: 97 gives 3 and 100 gives
// 0. An idle share of 101 would make it negative, and the line is refused.
TEST(VmstatSample, FreeMemoryAndBusyShare)
{
    struct Case
    {
        std::string line;
        bool read;
        uint64_t freeKb;
        double cpu;
    } const cases[] = {
        {"2876544 97", true, 2876544, 3},
        {"2876544 0", true, 2876544, 100},
        {"2876544 100", true, 2876544, 0},
        {"2876544 101", false, 0, 0},
        // A header line left in the file: "free id".
        {"free id", false, 0, 0},
        {"memory cpu", false, 0, 0},
        {"2876544", false, 0, 0},
        {"-5 97", false, 0, 0},
        {Long + " 97", false, 0, 0},
        {"", false, 0, 0},
    };
    for (auto const& c : cases) {
        // Neither preset equals a figure that a readable line yields, so both fields show whether
        // a refused line was left alone.
        VmstatSample sample{1, 2};
        EXPECT_EQ(ParseVmstatSample(c.line, sample), c.read) << c.line.substr(0, 40);
        EXPECT_EQ(sample.freeKb, c.read ? c.freeKb : 1) << c.line.substr(0, 40);
        EXPECT_DOUBLE_EQ(sample.cpuPercent, c.read ? c.cpu : 2) << c.line.substr(0, 40);
    }
}

// Holds the two fields that the listings are compared by. With the defaulted comparison a whole
// vector can be checked in one expectation, covering order, missing entries and extra ones.
struct NamedSpeed
{
    std::string name;
    uint32_t megabits;
    bool operator==(NamedSpeed const&) const = default;
};

// Keeps the order of the listing, so the expected lists below have to name the interfaces in the
// order of their lines.
std::vector<NamedSpeed> Named(std::vector<DladmInterface> const& interfaces)
{
    std::vector<NamedSpeed> named;
    for (DladmInterface const& i : interfaces)
        named.push_back({i.name, i.megabits});
    return named;
}

TEST(DladmInterfaces, ShowDevAndShowPhys)
{
    // The speed is found by its word and not by its column: in the bge4 line it comes right after
    // one long word and is still read. A speed of 0 is a good value and stays listed, while bge2,
    // whose line ends at the number, is left out.
    DladmShowDevListing const solaris10 = ParseDladmShowDev({
        "e1000g0         link: up        speed: 1000  Mbps       duplex: full",
        "e1000g1         link: unknown   speed: 0     Mbps       duplex: half",
        "nxge0           link: up        speed: 10000 Mbps       duplex: full",
        // No speed word, or a speed that does not read: not listed.
        "bge0            link: down      duplex: unknown",
        "bge1            link: up        speed: fast  Mbps       duplex: full",
        "bge2 speed: 100",
        "bge3 link: up speed:",
        "bge4 " + Long + " speed: 100 Mbps",
        "",
    });
    EXPECT_FALSE(solaris10.showDevMissing);
    EXPECT_EQ(Named(solaris10.interfaces),
              (std::vector<NamedSpeed>{{"e1000g0", 1000}, {"e1000g1", 0}, {"nxge0", 10000}, {"bge4", 100}}));
    // 10000 megabits are 10,000,000,000 bits, more than 32 bits hold, so the product has to be
    // formed in 64 bits.
    EXPECT_EQ(solaris10.interfaces[2].BitsPerSecond(), 10000000000u);

    // Once the tool refuses the subcommand, the flag is set and no interface is returned, not even
    // from the good line that follows. The flag is what tells this apart from a host without
    // interfaces.
    DladmShowDevListing const solaris11 = ParseDladmShowDev({
        "dladm: invalid subcommand 'show-dev'",
        "e1000g0         link: up        speed: 1000  Mbps       duplex: full",
    });
    EXPECT_TRUE(solaris11.showDevMissing);
    EXPECT_TRUE(solaris11.interfaces.empty());

    // Each line is a name and a speed around a colon. An empty field between two colons is passed
    // over, so net3::10000 gives 10000, but a line without a name or a readable speed is dropped.
    // A name has no length limit here.
    EXPECT_EQ(Named(ParseDladmShowPhys({"net0:1000", "net1:0", "net2:", ":100", "net3::10000", "net4:unknown",
                                        "garbage", "", Long + ":1"})),
              (std::vector<NamedSpeed>{{"net0", 1000}, {"net1", 0}, {"net3", 10000}, {Long, 1}}));
}

TEST(SocketCpus, CountsAndLayout)
{
    struct Count
    {
        std::string line;
        int32_t value;
    } const counts[] = {
        {"2", 2}, {"      16", 16}, {"1500 MHz", 1500}, {"", 0}, {"x", 0}, {Long, 0}, {"-3", -3},
    };
    // The leading number counts and the text after it is ignored, so "1500 MHz" gives 1500. An
    // unreadable or too large number gives 0, the same as a real 0, and a negative one is passed
    // on, so whoever uses the count has to cope with both.
    for (auto const& c : counts)
        EXPECT_EQ(ParseCountLine(c.line), c.value) << c.line.substr(0, 20);
    EXPECT_EQ(ParseFirstWord("Intel(r) Xeon(r)"), "Intel(r)");
    EXPECT_EQ(ParseFirstWord("   SPARC64-VII"), "SPARC64-VII");
    EXPECT_EQ(ParseFirstWord(""), "");
    // A word of 5000 characters comes back empty, not cut short.
    EXPECT_EQ(ParseFirstWord(Long), "");

    struct Layout
    {
        int32_t sockets;
        int32_t cores;
        int32_t records;
        int32_t coresPerSocket;
    } const layouts[] = {
        {2, 16, 2, 8}, {2, 15, 2, 7}, {1, 4, 1, 4}, {0, 8, 0, 8}, {-1, 8, 0, 8}, {4, 0, 4, 0},
    };
    // Cores are divided by sockets and rounded down: 15 on 2 gives 7. With no sockets, or a
    // negative count, there are no records and the cores are passed on undivided, which also keeps
    // the division away from zero.
    for (auto const& l : layouts) {
        SocketCpus const cpus = DeriveSocketCpus(l.sockets, l.cores);
        EXPECT_EQ(cpus.records, l.records) << l.sockets << "/" << l.cores;
        EXPECT_EQ(cpus.coresPerSocket, l.coresPerSocket) << l.sockets << "/" << l.cores;
    }
}

TEST(SolarisInventoryListings, KstatFiguresFromTheWholeListing)
{
    // Two chips of two cores each, a clock per chip, a brand with blanks in it.
    std::vector<std::string> const kstat = {
        "module: cpu_info                        instance: 0",
        "name:   cpu_info0                       class:    misc",
        "        brand                           SPARC64-VII",
        "        chip_id                         0",
        "        clock_MHz                       2520",
        "        core_id                         0",
        "        chip_id                         0",
        "        core_id                         1",
        "        chip_id                         1",
        "        clock_MHz                       2400",
        "        core_id                         2",
        "        chip_id                         1",
        "        core_id                         3",
        "        brand                           SPARC64-VII",
        "        chip_id",
    };
    // Each value comes once and in text order, not in the order of the listing: 2400 is read after
    // 2520 but returned before it. A key without a value counts as an empty string, which sorts
    // first.
    EXPECT_EQ(KstatValues(kstat, "chip_id"), (std::vector<std::string>{"", "0", "1"}));
    EXPECT_EQ(KstatValues(kstat, "core_id"), (std::vector<std::string>{"0", "1", "2", "3"}));
    EXPECT_EQ(KstatValues(kstat, "clock_MHz"), (std::vector<std::string>{"2400", "2520"}));
    EXPECT_EQ(KstatValues(kstat, "brand"), (std::vector<std::string>{"SPARC64-VII"}));
    EXPECT_TRUE(KstatValues({}, "brand").empty());
}

TEST(SolarisInventoryListings, ApplicationPackagesOfPkginfo)
{
    std::vector<std::string> const pkginfo = {
        "system      SUNWcsr        Core Solaris, (Root)",
        "application SUNWzip        The Info-Zip (zip) compression utility",
        "application\tSMCgcc\tgcc",
        "application SUNWzip        The Info-Zip (zip) compression utility",
        "GNOME2      SUNWgnome-a11y-base-libs   GNOME accessibility",
        "application",
        "application SUNWnone",
    };
    // Only lines of the application category with a description are taken, and the description,
    // not the package name, is returned behind two blanks. The package listed twice comes out
    // once; SUNWnone has no description and is left out.
    EXPECT_EQ(PkginfoApplications(pkginfo),
              (std::vector<std::string>{"  The Info-Zip (zip) compression utility", "  gcc"}));
}

TEST(HostQuote, ACutQuoteSaysSoWithItsWholeLength)
{
    // Exactly as long as a quote may be, so it shows both sides of the limit: whole when the
    // stated length equals the limit, marked as cut when the stated length is 330.
    std::string const limit(QuoteLimit, 'x');
    struct Case
    {
        const char* what;
        std::vector<std::string> lines;
        std::string quote;
    } const cases[] = {
        {"a short line", {"21", "iostat: no such disk"}, "iostat: no such disk"},
        {"a line of the limit", {std::to_string(QuoteLimit), limit}, limit},
        {"a longer line, cut by the host", {"330", limit}, limit + "... (cut, 330 bytes in all)"},
        {"nothing said", {}, ""},
        {"no length", {"", "text"}, ""},
        {"garbage for a length", {"12x", "text"}, ""},
    };
    // The first line gives the length of the whole text in bytes and the second the text the host
    // sent. The mark depends on that stated length, as the text itself has already been shortened.
    // Without a readable length the quote is empty even if text follows.
    for (auto const& c : cases)
        EXPECT_EQ(QuoteOf(c.lines), c.quote) << c.what;
    // Here the whole text is at hand, so it is shortened on this side, with the same ending as a
    // text cut by the host.
    EXPECT_EQ(CutQuote(std::string(330, 'y')), std::string(QuoteLimit, 'y') + "... (cut, 330 bytes in all)");
    EXPECT_EQ(CutQuote("sar: can't open"), "sar: can't open");
}

// The key counts with its blank after the colon and in its exact case. Once it is found the line
// is read, and an amount that cannot be read becomes 0 instead of a refusal, so a caller has to
// look at the value too.
TEST(PrtconfMemory, MegabytesAfterTheKey)
{
    struct Case
    {
        std::string line;
        bool read;
        uint64_t megabytes;
    } const cases[] = {
        {"Memory size: 16384 Megabytes", true, 16384},
        {"Memory size: lots", true, 0},
        {"Memory size: ", true, 0},
        {"Memory size:16384 Megabytes", false, 0},
        {"memory size: 16384 Megabytes", false, 0},
        {"Memory size: " + Long, true, 0},
        {"", false, 0},
    };
    for (auto const& c : cases) {
        // 9 tells an untouched number from the 0 that is written when the key is there without a
        // readable amount.
        uint64_t megabytes = 9;
        EXPECT_EQ(ParsePrtconfMemory(c.line, megabytes), c.read) << c.line.substr(0, 40);
        EXPECT_EQ(megabytes, c.read ? c.megabytes : 9) << c.line.substr(0, 40);
    }
}

using Test::GermanProcessLocale;

TEST(SolarisCLocale, DecimalPointsUnderACommaLocale)
{
    // Has to stay in scope until both parses are done, as the test is about parsing while this
    // locale is in force.
    GermanProcessLocale german;
    // Without the locale the parses would run under decimal points and pass without proving
    // anything, so its absence fails the test.
    ASSERT_TRUE(german.Active()) << "locale de_DE.UTF-8 is missing: run scripts/install-deps";
    SolarisDfListing const df = ParseSolarisDf({"Filesystem size used avail capacity Mounted on",
                                                "/dev/dsk/c0t0d0s0 1.5G 0.5G 1.0G 33% /"});
    ASSERT_EQ(df.ctdDevices.size(), 1u);
    // 1.5G is 1.5 * 1048576 = 1572864 kilobytes. A parse that stopped at the point would come to
    // 1048576.
    EXPECT_EQ(df.ctdDevices[0].sizeKb, 1572864u);
    IostatExtendedRow row;
    ASSERT_TRUE(ParseIostatExtendedLine("3.2,12.8,25.6,102.4,1.5,2.7,3.9,8.6,1,9,c0t0d0", row));
    // 3.9 + 8.6 gives 12 after the cut; numbers ending at the point would give 3 + 8 = 11 here and
    // 1 + 2 = 3 in flight.
    EXPECT_EQ(row.ServiceMs(), 12u);
    EXPECT_EQ(row.InFlight(), 4u);
}

} // namespace
} // namespace Qorva
