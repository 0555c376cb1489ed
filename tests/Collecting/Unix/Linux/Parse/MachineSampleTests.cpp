/*
 * Follows CPU counters from the text of /proc/stat to the figures a poll reports. The first tests
 * take the steps singly: one line, a whole file read into a sample, then the arithmetic on two
 * readings. The last test joins them through MachinePoller, which keeps two samples and compares
 * each reading with the one before, so the order of the polls within a case matters. The overall
 * share comes from the all-CPU line, the saturated count from the numbered lines.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "Collecting/Unix/Linux/Parse/MachineCpuShare.h"
#include "Collecting/Unix/Linux/Parse/ProcStat.h"

namespace Qorva {
namespace {

using Lines = std::vector<std::string>;

// A /proc/stat CPU line of the current kernel layout (ten columns) with the given total and idle.
std::string CpuLine(std::string const& name, uint64_t total, uint64_t idle)
{
    // Everything that is not idle goes into the first column and idle into the fourth, so the
    // columns add up to total. With idle above total the unsigned subtraction wraps, and a 64-bit
    // sum wraps back: 1000 with idle 4294967290 still totals 1000. The case of the wrapped idle
    // counter relies on this.
    return name + " " + std::to_string(total - idle) + " 0 0 " + std::to_string(idle) + " 0 0 0 0 0 0";
}

std::string AllLine(uint64_t total, uint64_t idle)
{
    // The blank in the name and the one CpuLine adds give the two blanks that /proc/stat has after
    // "cpu".
    return CpuLine("cpu ", total, idle);
}

// The total is the sum of the first eight columns and idle is the fourth alone: "cpu10240 1 2 3 4
// 5 6 7 8" gives 36 and 4. A numbered CPU needs all eight as numbers, otherwise the line is Short;
// 10240 is the highest number accepted. The all-CPU line with a single blank is read one column
// late, so 2 to 8 add up to 35 and idle is 5.
TEST(ProcStat, CpuLinesOfTheFile)
{
    using K = ProcStatLine::Kind;
    struct Case
    {
        std::string line;
        K kind;
        uint32_t cpu;
        uint64_t total;
        uint64_t idle;
    } const cases[] = {
        // Captured on this machine.
        {"cpu  1369102 0 483304 554436 1287 0 2599 0 0 0", K::AllCpu, 0, 2410728, 554436},
        {"cpu0 171542 0 60053 69221 127 0 817 0 0 0", K::Cpu, 0, 301760, 69221},
        // Guest columns past the eighth are not added.
        {"cpu3 1 1 1 1 1 1 1 1 500 500", K::Cpu, 3, 8, 1},
        // An older kernel's four columns: the all-CPU line reads what is there.
        {"cpu  100 0 50 850", K::AllCpu, 0, 1000, 850},
        {"cpu0 100 0 50 850", K::Short, 0, 0, 0},
        {"cpu10240 1 2 3 4 5 6 7 8", K::Cpu, 10240, 36, 4},
        {"cpu10241 1 2 3 4 5 6 7 8", K::IndexTooLarge, 0, 0, 0},
        {"cpu4294967296 1 2 3 4 5 6 7 8", K::IndexTooLarge, 0, 0, 0},
        {"cpuX 1 2 3 4 5 6 7 8", K::NameNotFound, 0, 0, 0},
        {"cpu 1 2 3 4 5 6 7 8", K::AllCpu, 0, 35, 5},
        {"cpu" + std::string(5000, '7') + " 1 2 3 4 5 6 7 8", K::Short, 0, 0, 0},
        {"cpu1 1 2 3 4 x 6 7 8", K::Short, 0, 0, 0},
        {"cpu", K::Short, 0, 0, 0},
        {"intr 4242 0 9 0", K::End, 0, 0, 0},
        {" cpu  1 2 3 4 5 6 7 8", K::End, 0, 0, 0},
        {"", K::End, 0, 0, 0},
    };
    for (auto const& c : cases) {
        ProcStatLine const parsed = ParseProcStatLine(c.line);
        std::string const shown = c.line.substr(0, 60);
        EXPECT_EQ(parsed.kind, c.kind) << shown;
        EXPECT_EQ(parsed.cpuNumber, c.cpu) << shown;
        // Only these two kinds carry counters; for the others just the kind and a CPU number of 0
        // are checked.
        if (c.kind == K::AllCpu || c.kind == K::Cpu) {
            EXPECT_EQ(parsed.jiffies.totalJiffies, c.total) << shown;
            EXPECT_EQ(parsed.jiffies.idleJiffies, c.idle) << shown;
        }
    }
}

TEST(ProcStat, ReadingStopsAtTheFirstOtherLineAndReportsRefusedCpus)
{
    MachineCounterSample sample;
    // The refused cpu10241 does not end the reading, since cpuZ after it is still reported; the
    // intr line does, so cpu1 behind it must leave no trace.
    Lines const file = {AllLine(5000, 1000), CpuLine("cpu0", 100, 10), CpuLine("cpu10240", 200, 20),
                        CpuLine("cpu10241", 300, 30), CpuLine("cpuZ", 1, 1), "intr 1 2 3", CpuLine("cpu1", 9, 9)};
    std::vector<ProcStatProblem> const problems = ReadProcStat(file, sample);
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_EQ(problems[0].kind, ProcStatLine::Kind::IndexTooLarge);
    EXPECT_EQ(problems[0].line, file[3]);
    EXPECT_EQ(problems[1].kind, ProcStatLine::Kind::NameNotFound);
    EXPECT_EQ(sample.all.totalJiffies, 5000u);
    // The list is indexed by CPU number, so 10240 as the highest accepted one makes 10241 entries
    // although only two CPUs were read.
    ASSERT_EQ(sample.cores.size(), 10241u);
    EXPECT_EQ(sample.cores[0].totalJiffies, 100u);
    // Numbers that were not read stay at zero, which BusyPercent takes as an absent CPU.
    EXPECT_EQ(sample.cores[1].totalJiffies, 0u);
    EXPECT_EQ(sample.cores[10240].idleJiffies, 20u);
}

// Busy is what idle leaves of the total's growth: from 1000/800 to 2000/1300 the total grows by
// 1000 and idle by 500, which is 50 percent.
TEST(MachineCpuShare, IdleDifferenceAndBusyShare)
{
    struct Case
    {
        CpuJiffies previous;
        CpuJiffies current;
        bool share;
        double busy;
    } const cases[] = {
        {{1000, 800}, {2000, 1300}, true, 50.0},
        {{1000, 0}, {1100, 10}, true, 90.0},
        {{1000, 0}, {1100, 11}, true, 89.0},
        // A 32-bit idle counter that wrapped: 4294967290 to 10 is 16 more.
        {{1000, 4294967290ULL}, {1100, 10}, true, 84.0},
        // Frozen or falling totals give no share (not NaN, not a busy core).
        {{1000, 800}, {1000, 800}, false, 0.0},
        {{2000, 800}, {1000, 800}, false, 0.0},
        // A CPU without values in either sample is absent.
        {{0, 0}, {1000, 800}, false, 0.0},
        {{1000, 800}, {0, 0}, false, 0.0},
    };
    for (auto const& c : cases) {
        std::optional<double> const busy = BusyPercent(c.previous, c.current);
        EXPECT_EQ(busy.has_value(), c.share) << c.previous.totalJiffies << "->" << c.current.totalJiffies;
        // Without this guard a missing share would be dereferenced after the check above has
        // already failed.
        if (busy && c.share) {
            EXPECT_DOUBLE_EQ(*busy, c.busy) << c.previous.idleJiffies << "->" << c.current.idleJiffies;
        }
    }

    // A falling idle counter is taken as a 32-bit wrap while the previous value is at most
    // 4294967294: from there to 1 is 4294967296 - 4294967294 + 1 = 3.
    struct Idle
    {
        uint64_t previous;
        uint64_t current;
        uint64_t delta;
    } const idles[] = {
        {100, 150, 50},
        {4294967290ULL, 10, 16},
        {4294967294ULL, 1, 3},
        // Past the 32-bit range the plain (wrapping) 64-bit difference stands.
        {4294967295ULL, 1, 0xFFFFFFFF00000002ULL},
        {1ULL << 40, 5, (0ULL - (1ULL << 40)) + 5},
    };
    for (auto const& i : idles)
        EXPECT_EQ(IdleJiffiesDelta(i.previous, i.current), i.delta) << i.previous << "->" << i.current;
}

TEST(MachineCpuShare, SaturationLimitAndPageFaults)
{
    struct Limit
    {
        size_t records;
        int32_t cores;
        int32_t limit;
    } const limits[] = {{2, 4, 8}, {1, 1, 1}, {0, 4, 1}, {1, 0, 1}, {3, -2, 1}, {4096, 1 << 20, 2147483647}};
    // The limit is records times cores, held between 1 and 2147483647: zero or negative input
    // gives 1, and 4096 x 1048576, which is 4294967296, gives the upper bound.
    for (auto const& l : limits)
        EXPECT_EQ(SaturationLimit(l.records, l.cores), l.limit) << l.records << "x" << l.cores;

    // Over the seconds between the two readings, whatever the poll period.
    struct Faults
    {
        uint64_t previous;
        uint64_t current;
        double seconds;
        uint32_t perSecond;
    } const faults[] = {{12000, 24000, 120, 100}, {500, 500, 120, 0},   {24000, 12000, 120, 0}, {0, 119, 120, 0},
                        {0, 240, 120, 2},         {12000, 24000, 240, 50}, {100, 600, 5, 100},  {100, 600, 0, 0}};
    // The rate is cut to a whole number, so 119 faults in 120 s give 0. A falling counter or a
    // time of zero also gives 0.
    for (auto const& f : faults)
        EXPECT_EQ(MajorFaultsPerSecond(f.previous, f.current, f.seconds), f.perSecond)
            << f.previous << "->" << f.current << " in " << f.seconds << " s";
}

// The two reused samples of a target as the poll alternates them, around the pure units.
class MachinePoller
{
public:
    explicit MachinePoller(int32_t limit) : _limit(limit) {}

    // The first call has nothing to compare with and returns the default share, which the cases
    // expect as 0.0 and 0.
    MachineCpuShare Poll(Lines const& file)
    {
        // The last reading becomes the previous one and the older buffer is filled anew. Swapping
        // on the first call would only exchange two empty samples.
        if (_hasPrevious)
            std::swap(_current, _previous);
        // The reused buffer still holds the reading of two polls ago, which must not show through.
        // Otherwise cpu1, absent for two polls, would be compared with its own leftovers, 500/450
        // and 1000/460, and count as 98 percent busy.
        ReadProcStat(file, *_current);
        MachineCpuShare share;
        if (_hasPrevious)
            share = ComputeMachineCpuShare(*_previous, *_current, _limit);
        _hasPrevious = true;
        return share;
    }

private:
    MachineCounterSample _samples[2];
    // Both pointers aim into this object's own array, so a copied poller would go on using the
    // buffers of its source.
    MachineCounterSample* _current = &_samples[0];
    MachineCounterSample* _previous = &_samples[1];
    bool _hasPrevious = false;
    int32_t _limit;
};

TEST(MachineCpuShare, SamplePairsOverSeveralPolls)
{
    struct Poll
    {
        Lines file;
        double cpu;
        // A core counts from 90 percent busy: in the first case cpu0 gains 100 with 10 idle and
        // counts, cpu1 with 89 idle does not.
        int32_t saturated;
    };
    struct Case
    {
        const char* what;
        int32_t limit;
        std::vector<Poll> polls;
    } const cases[] = {
        {"busy and idle cores",
         8,
         {{{AllLine(1000, 800), CpuLine("cpu0", 500, 400), CpuLine("cpu1", 500, 400)}, 0.0, 0},
          {{AllLine(2000, 1300), CpuLine("cpu0", 600, 410), CpuLine("cpu1", 600, 489)}, 50.0, 1}}},
        {"identical files: nothing moved, nothing reported",
         8,
         {{{AllLine(1000, 800), CpuLine("cpu0", 500, 400)}, 0.0, 0},
          {{AllLine(1000, 800), CpuLine("cpu0", 500, 400)}, 0.0, 0}}},
        {"lower totals: no share and no saturated core",
         8,
         {{{AllLine(5000, 800), CpuLine("cpu0", 5000, 400)}, 0.0, 0},
          {{AllLine(1000, 100), CpuLine("cpu0", 1000, 100)}, 0.0, 0},
          {{AllLine(2000, 600), CpuLine("cpu0", 2000, 600)}, 50.0, 0}}},
        {"a CPU missing for two polls is left out, not a saturated core",
         8,
         {{{AllLine(1000, 900), CpuLine("cpu0", 500, 450), CpuLine("cpu1", 500, 450)}, 0.0, 0},
          {{AllLine(2000, 1360), CpuLine("cpu0", 1000, 900), CpuLine("cpu1", 1000, 460)}, 54.0, 1},
          {{AllLine(2500, 1810), CpuLine("cpu0", 1500, 1350)}, 10.0, 0},
          {{AllLine(3000, 2260), CpuLine("cpu0", 2000, 1800)}, 10.0, 0},
          {{AllLine(4000, 3160), CpuLine("cpu0", 2500, 2250), CpuLine("cpu1", 1500, 1350)}, 10.0, 0},
          {{AllLine(5000, 3660), CpuLine("cpu0", 3000, 2700), CpuLine("cpu1", 2500, 1360)}, 50.0, 1}}},
        {"an idle counter that wrapped",
         8,
         {{{AllLine(1000, 4294967290ULL), CpuLine("cpu0", 1000, 4294967290ULL)}, 0.0, 0},
          {{AllLine(1100, 10), CpuLine("cpu0", 1100, 10)}, 84.0, 0}}},
        {"sixteen busy CPUs on 2 sockets of 4 cores",
         8,
         {{[] {
               Lines file{AllLine(16000, 8000)};
               for (int i = 0; i < 16; ++i)
                   file.push_back(CpuLine("cpu" + std::to_string(i), 1000, 1000));
               return file;
           }(),
           0.0, 0},
          {[] {
               Lines file{AllLine(32000, 16000)};
               // The first twelve CPUs gain no idle time and are fully busy, the last four are
               // fully idle. Twelve saturated cores are thus cut to the limit of 8, while the
               // share stays at the 50 percent of the all-CPU line, not the 75 the cores would
               // give.
               for (int i = 0; i < 16; ++i)
                   file.push_back(CpuLine("cpu" + std::to_string(i), 2000, 1000 + (i < 12 ? 0 : 1000)));
               return file;
           }(),
           50.0, 8}}},
        {"a machine without Cpu records",
         1,
         {{{AllLine(1000, 500), CpuLine("cpu0", 500, 500), CpuLine("cpu1", 500, 500)}, 0.0, 0},
          {{AllLine(2000, 1000), CpuLine("cpu0", 1000, 500), CpuLine("cpu1", 1000, 500)}, 50.0, 1}}},
        {"a file without CPU lines in between",
         8,
         {{{AllLine(1000, 800), CpuLine("cpu0", 1000, 800)}, 0.0, 0},
          {{}, 0.0, 0},
          {{AllLine(2000, 1300), CpuLine("cpu0", 2000, 1300)}, 0.0, 0},
          {{AllLine(3000, 1800), CpuLine("cpu0", 3000, 1800)}, 50.0, 0}}},
    };
    for (auto const& c : cases) {
        // A new poller for each case, so that no reading carries over from the case before.
        MachinePoller poller(c.limit);
        for (size_t i = 0; i < c.polls.size(); ++i) {
            MachineCpuShare const share = poller.Poll(c.polls[i].file);
            EXPECT_FALSE(std::isnan(share.cpu)) << c.what << ", poll " << i;
            EXPECT_DOUBLE_EQ(share.cpu, c.polls[i].cpu) << c.what << ", poll " << i;
            EXPECT_EQ(share.saturatedCores, c.polls[i].saturated) << c.what << ", poll " << i;
        }
    }
}

} // namespace
} // namespace Qorva
