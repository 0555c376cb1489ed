/*
 * Checks the parsers for what a poll and the inventory read: the sampler's results file, the
 * shell's job list, swapinfo's memory line and swlist's products. A results file holds disk lines,
 * "cpu", the idle percentage, "done" and a pass number, or after a failure "failed", sar's error
 * line, "done" and the number. ParseSarResults turns it into raw figures, from which
 * ComputeSarDiskFigures and SarCpuBusy derive the values of a disk and the processor. The tables
 * dwell on files cut short and on unreadable lines, because a missing figure must stay distinct
 * from a measured zero.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Collecting/Unix/HpUx/Parse/SarResults.h"
#include "Collecting/Unix/Parse/ShellJobs.h"
#include "Collecting/Unix/HpUx/Parse/SwapinfoMemory.h"
#include "Collecting/Unix/HpUx/Parse/SwlistProducts.h"
#include "Support/GermanProcessLocale.h"

namespace Qorva {
namespace {

using Lines = std::vector<std::string>;
// Serves as an overlong device name and as a number too large for 64 bits.
const std::string Long(5000, '5');

// Keeps the parser's order and any repeats, so a disk listed twice would show in the comparison.
Lines Devices(SarResults const& results)
{
    Lines devices;
    for (SarDiskLine const& disk : results.disks)
        devices.push_back(disk.device);
    return devices;
}

// Only a disk line with a name and seven readable, non-negative figures counts. The "cpu" line
// ends the disks, and the line after it is the idle percentage.
TEST(SarResults, DiskLinesIdleAndTheirEnd)
{
    // unread: the disks whose line did not read; complete: the file reached its cpu line, so a
    // disk it does not list was idle.
    struct Case
    {
        const char* what;
        Lines lines;
        Lines devices;
        // Tells a measured 0 from no reading. An idle of 0 taken at face value would mean a
        // processor 100% busy.
        bool idleKnown;
        double idle;
        // The complaints from cat leave no note, while the word "idle" or a negative number in
        // place of the percentage does.
        std::vector<SarNoteKind> notes;
        // Keeps a disk with an unreadable line from passing for one that was not listed, and so
        // idle. The 5000-digit name gets a note but is not listed here.
        Lines unread;
        // Rests on "cpu" alone: it holds even when the idle percentage is missing or unreadable.
        bool complete;
    } const cases[] = {
        {"a whole pass",
         {"disk2 12.00 0.50 10 30 400 0.00 5.10", "disk3 0.00 0.50 0 0 0 0.00 0.00", "cpu", "3.5", "done"},
         {"disk2", "disk3"}, true, 3.5, {}, {}, true},
        {"before the first pass", {"cat: Cannot open /tmp/ostiv.1a2b.tmp.results: No such file or directory"}, {},
         false, 0, {}, {}, false},
        {"cut short before cpu", {"disk2 12.00 0.50 10 30 400 0.00 5.10"}, {"disk2"}, false, 0, {}, {}, false},
        {"cpu is the last line", {"disk2 12.00 0.50 10 30 400 0.00 5.10", "cpu"}, {"disk2"}, false, 0, {}, {}, true},
        // sar's Average block repeats every disk with nine fields cut to eight.
        {"the Average block",
         {"disk2 12.00 0.50 10 30 400 0.00 5.10", "disk2 11.00 0.40 9 29 390 0.00 5.00", "cpu", "97"}, {"disk2"},
         true, 97, {}, {}, true},
        {"short, garbage, 5 KB and negative lines",
         {"disk2 12.00 0.50 10 30 400", "garbage", Long + " 1 1 1 1 1 1 1", "disk4 -1 0 0 0 0 0 0",
          "disk5 nan 0 0 0 0 0 0", "disk6 1 1 1 1 1 1 1", "cpu", "idle"},
         {"disk6"}, false, 0,
         {SarNoteKind::UnexpectedDiskLine, SarNoteKind::UnexpectedDiskLine, SarNoteKind::UnexpectedDiskLine,
          SarNoteKind::UnexpectedDiskLine, SarNoteKind::UnexpectedDiskLine, SarNoteKind::UnexpectedCpuLine},
         {"disk2", "garbage", "disk4", "disk5"}, true},
        {"an idle line that is cat's complaint", {"cpu", "cat: read error"}, {}, false, 0, {}, {}, true},
        {"a negative idle", {"cpu", "-3"}, {}, false, 0, {SarNoteKind::UnexpectedCpuLine}, {}, true},
        {"nothing", {}, {}, false, 0, {}, {}, false},
    };
    for (auto const& c : cases) {
        SarResults const results = ParseSarResults(c.lines);
        EXPECT_EQ(Devices(results), c.devices) << c.what;
        EXPECT_EQ(results.idleKnown, c.idleKnown) << c.what;
        EXPECT_DOUBLE_EQ(results.idle, c.idle) << c.what;
        std::vector<SarNoteKind> notes;
        for (SarNote const& note : results.notes)
            notes.push_back(note.kind);
        EXPECT_EQ(notes, c.notes) << c.what;
        EXPECT_EQ(results.unreadDevices, c.unread) << c.what;
        EXPECT_EQ(results.disksComplete, c.complete) << c.what;
    }
    // The first line of a disk wins: 12 stays and the later 1 is dropped, so sar's Average block
    // cannot replace the figures of the pass.
    SarResults const first = ParseSarResults({"disk2 12.00 0.50 10 30 400 0.00 5.10", "disk2 1 1 1 1 1 1 1"});
    EXPECT_DOUBLE_EQ(first.disks[0].figures[0], 12.0);
}

// The loop's pass number closes the file, after "done"; 0 where there is none to read.
TEST(SarResults, ThePassNumberAfterDone)
{
    struct Case
    {
        const char* what;
        Lines lines;
        // Read only from the line after "done", and only if the whole line is a number that fits:
        // "4x" and the 24-digit value both give 0. Where sar printed no idle, "done" may follow
        // "cpu" directly.
        uint64_t pass;
    } const cases[] = {
        {"a whole pass", {"disk2 12.00 0.50 10 30 400 0.00 5.10", "cpu", "3.5", "done", "17"}, 17},
        {"sar printed no idle", {"cpu", "done", "4"}, 4},
        {"without a number", {"cpu", "3.5", "done"}, 0},
        {"garbage for a number", {"cpu", "3.5", "done", "4x"}, 0},
        {"too long a number", {"cpu", "3.5", "done", "123456789012345678901234"}, 0},
        {"cut short before cpu", {"disk2 12.00 0.50 10 30 400 0.00 5.10"}, 0},
        {"a number in place of done", {"cpu", "3.5", "17"}, 0},
    };
    for (auto const& c : cases)
        EXPECT_EQ(ParseSarResults(c.lines).pass, c.pass) << c.what;
}

// The line after "failed" is taken as the error whatever it says. So "cpu" there opens no idle
// reading, and a "done" there is not the closing one, which comes a line later. An empty error
// line still holds its place.
TEST(SarResults, APassWhoseSarFailedHoldsItsErrorLineAndNoFigure)
{
    struct Case
    {
        const char* what;
        Lines lines;
        std::string error;
        uint64_t pass;
    } const cases[] = {
        {"sar's complaint", {"failed", "sar: can't open /var/adm/sa/sa15", "done", "9"}, "sar: can't open /var/adm/sa/sa15", 9},
        {"sar said nothing", {"failed", "", "done", "3"}, "", 3},
        {"a complaint that reads like the file's own words", {"failed", "cpu", "done", "4"}, "cpu", 4},
        {"a complaint that is done", {"failed", "done", "done", "5"}, "done", 5},
        {"cut short", {"failed", "sar: no"}, "sar: no", 0},
    };
    for (auto const& c : cases) {
        SarResults const parsed = ParseSarResults(c.lines);
        EXPECT_TRUE(parsed.sarFailed) << c.what;
        EXPECT_EQ(parsed.sarError, c.error) << c.what;
        EXPECT_EQ(parsed.pass, c.pass) << c.what;
        // With disksComplete false, the absence of disks in a failed pass cannot be read as all of
        // them being idle.
        EXPECT_TRUE(parsed.disks.empty() && !parsed.idleKnown && !parsed.disksComplete) << c.what;
    }
    // A normal pass must not be marked as failed.
    EXPECT_FALSE(ParseSarResults({"cpu", "3.5", "done", "17"}).sarFailed);
}

// One block rate covers both directions, so it is shared out by the number of reads and writes: of
// 400 blocks, 10 reads out of 40 operations get 100 and the 30 writes get 300.
TEST(SarResults, DiskFiguresAndCpuBusy)
{
    // The figures go by position: the second is the queue depth, the third and fourth the reads
    // and writes, the fifth the blocks, the seventh the latency.
    auto figures = [](std::array<double, 7> n) { return ComputeSarDiskFigures(SarDiskLine{"disk2", n}); };
    SarDiskFigures const mixed = figures({12, 0.5, 10, 30, 400, 0, 5.1});
    EXPECT_DOUBLE_EQ(mixed.readIops, 10);
    EXPECT_DOUBLE_EQ(mixed.writeIops, 30);
    EXPECT_DOUBLE_EQ(mixed.readBlocksPerSecond, 100);
    EXPECT_DOUBLE_EQ(mixed.writeBlocksPerSecond, 300);
    // 100 blocks over 10 reads. Both sizes come out equal whenever both directions have traffic,
    // as the blocks were shared out by operations.
    EXPECT_DOUBLE_EQ(mixed.readSize, 10);
    EXPECT_DOUBLE_EQ(mixed.writeSize, 10);
    // There is a single latency too, and each direction that had traffic gets it whole.
    EXPECT_DOUBLE_EQ(mixed.readLatency, 5.1);
    EXPECT_DOUBLE_EQ(mixed.writeLatency, 5.1);
    EXPECT_DOUBLE_EQ(mixed.queueDepth, 0.5);

    // Without writes their size would be 0 divided by 0; it has to be 0, and the latency goes to
    // the reads alone.
    SarDiskFigures const readsOnly = figures({5, 1.5, 20, 0, 160, 0, 2});
    EXPECT_DOUBLE_EQ(readsOnly.readBlocksPerSecond, 160);
    EXPECT_DOUBLE_EQ(readsOnly.writeBlocksPerSecond, 0);
    EXPECT_DOUBLE_EQ(readsOnly.readLatency, 2);
    EXPECT_DOUBLE_EQ(readsOnly.writeLatency, 0);
    EXPECT_DOUBLE_EQ(readsOnly.writeSize, 0);

    // Blocks without operations, or operations without blocks, cannot be shared out. Everything
    // summed below is then 0, even the queue depth of 0.5 and the latency of 5.1 that were given.
    for (std::array<double, 7> zero : {std::array<double, 7>{12, 0.5, 10, 30, 0, 0, 5.1},
                                       std::array<double, 7>{12, 0.5, 0, 0, 400, 0, 5.1}}) {
        SarDiskFigures const none = figures(zero);
        EXPECT_DOUBLE_EQ(none.readIops + none.writeIops + none.readBlocksPerSecond + none.writeBlocksPerSecond +
                             none.readLatency + none.writeLatency + none.queueDepth,
                         0);
    }

    EXPECT_DOUBLE_EQ(SarCpuBusy(3.5), 96.5);
    EXPECT_DOUBLE_EQ(SarCpuBusy(100), 0);
    // An idle above 100 is held at 0 busy, where plain subtraction would give -150.
    EXPECT_DOUBLE_EQ(SarCpuBusy(250), 0);
    EXPECT_DOUBLE_EQ(SarCpuBusy(0), 100);
}

// German writes a decimal comma, so a conversion that follows the process locale would stop at the
// point and read 12.50 as 12.
TEST(SarResults, CLocaleFigures)
{
    Qorva::Test::GermanProcessLocale german;
    // Without the locale the checks below would pass and prove nothing, so its absence is a
    // failure.
    ASSERT_TRUE(german.Active()) << "locale de_DE.UTF-8 is missing: run scripts/install-deps";
    SarResults const results = ParseSarResults({"disk2 12.50 0.50 10 30 400 0.00 5.10", "cpu", "3.5"});
    ASSERT_EQ(results.disks.size(), 1u);
    EXPECT_DOUBLE_EQ(results.disks[0].figures[0], 12.5);
    EXPECT_DOUBLE_EQ(results.idle, 3.5);
}

TEST(SwapinfoMemory, KilobytesOfTheMemoryLine)
{
    struct Case
    {
        std::string line;
        bool read;
        uint64_t kb;
    } const cases[] = {
        {"8351424", true, 8351424}, {"  8351424  ", true, 8351424}, {"-", false, 0}, {"-5", false, 0},
        {"", false, 0},           {Long, false, 0},
    };
    for (auto const& c : cases) {
        // A marker no case contains: a failed read must leave the caller's value as it was, which
        // shows as 3 below.
        uint64_t kb = 3;
        EXPECT_EQ(ParseSwapinfoKb(c.line, kb), c.read) << c.line.substr(0, 20);
        EXPECT_EQ(kb, c.read ? c.kb : 3) << c.line.substr(0, 20);
    }
}

// The field picks the column: total is AVAIL and free is FREE. The dev line is passed over, and
// the second memory line must not replace the first.
TEST(SwapinfoMemory, TheFieldsOfTheFirstMemoryLine)
{
    Lines const listing = {
        "             Kb      Kb      Kb   PCT  START/      Kb",
        "TYPE      AVAIL    USED    FREE  USED   LIMIT RESERVE  PRI  NAME",
        "dev     4194304       0 4194304    0%       0       -    1  /dev/vg00/lvol2",
        "memory  33554432 9876543 23677889   29%",
        "memory  1 2 3",
    };
    EXPECT_EQ(SwapinfoMemoryField(listing, SwapinfoTotalField), std::optional<std::string>("33554432"));
    EXPECT_EQ(SwapinfoMemoryField(listing, SwapinfoFreeField), std::optional<std::string>("23677889"));
    // A listing without a memory line, or with one too short for the field, gives nullopt rather
    // than 0.
    struct Case
    {
        const char* what;
        Lines lines;
    } const none[] = {
        {"no output", {}},
        {"a refusal", {"swapinfo: Permission denied; must be superuser"}},
        {"a memory line cut short", {"memory  33554432"}},
    };
    for (auto const& c : none)
        EXPECT_EQ(SwapinfoMemoryField(c.lines, SwapinfoFreeField), std::nullopt) << c.what;
}

// Each product kept becomes two lines, the revision and then the name with its description, the
// order ParseSwlistProducts reads. Tabs separate like spaces, and runs of blanks inside the
// description shrink to one. The PHSS_ line, the three-word line and the line with "#" in its
// middle are left out.
TEST(SwlistProducts, ProductLinesFromTheWholeListing)
{
    Lines const listing = {
        "# Initializing...",
        "# Contacting target \"hp1\"...",
        "#",
        "",
        "  OnlineDiag    B.11.31.01.03  HPUX 11.31 Support Tools Bundle",
        "  PHSS_12345    1.0            patch",
        "\tPerl5\tD.5.8.8\tPerl  Programming Language",
        "  Short line here",
        "  Commented  B.1  a # in it",
    };
    EXPECT_EQ(SwlistProductLines(listing),
              (Lines{"B.11.31.01.03", "OnlineDiag  HPUX 11.31 Support Tools Bundle", "D.5.8.8",
                     "Perl5  Perl Programming Language"}));
}

TEST(SwlistProducts, RevisionThenName)
{
    std::vector<SwlistProduct> const products = ParseSwlistProducts({
        "B.11.31.1503",
        "  OnlineDiag  HPUX 11.31 Support Tools Bundle",
        "",
        "  Perl5  Perl Programming Language",
        "C.01.00",
    });
    // Three revisions or names would not do: the closing C.01.00 has no name after it and makes no
    // product.
    ASSERT_EQ(products.size(), 2u);
    // The leading blanks of the name line are kept.
    EXPECT_EQ(products[0].name, "  OnlineDiag  HPUX 11.31 Support Tools Bundle");
    EXPECT_EQ(products[0].revision, "B.11.31.1503");
    EXPECT_TRUE(products[0].hasRevision);
    EXPECT_EQ(products[1].name, "  Perl5  Perl Programming Language");
    // The first product's revision is not carried over to the next name.
    EXPECT_FALSE(products[1].hasRevision);
    EXPECT_TRUE(ParseSwlistProducts({"B.11.31"}).empty());
}

// One running job among the lines is enough, in any letter case. An id counts only if its line is
// all digits once trimmed, so "4244; rm -rf /" gives nothing rather than 4244, and -1, which kill
// takes as every process it may signal, is dropped.
TEST(ShellJobs, RunningAndPids)
{
    EXPECT_TRUE(JobsListRunning({"[1] + Running                 while [ 1 ]; do sar -o /tmp/ostiv.1a2b.tmp 120 1"}));
    EXPECT_TRUE(JobsListRunning({"[2] - Done", "[1] + RUNNING x"}));
    EXPECT_FALSE(JobsListRunning({"[1] + Done                    while [ 1 ]; do"}));
    EXPECT_FALSE(JobsListRunning({}));

    EXPECT_EQ(ParseJobPids({"4242", "  4243  ", "", "[1] + Running", "12a", "-1", "4244; rm -rf /"}),
              (Lines{"4242", "4243"}));
    EXPECT_TRUE(ParseJobPids({}).empty());
}

} // namespace
} // namespace Qorva
