/*
 * Checks how the text of /proc/cpuinfo becomes socket, core and clock figures, and how single
 * keyed lines of /proc/meminfo and /proc/vmstat are read. The work has two stages: ParseCpuinfo()
 * gathers what the lines say into a listing, and DeriveCpuTopology() turns that listing into the
 * final numbers and flags. Most topology cases run both stages on text generated by Cpuinfo(), so
 * a case states only the fields that matter to it. The smaller helpers for key positions and for
 * the speed inside a model text are tested directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Collecting/Unix/Linux/Parse/ProcCpuinfo.h"
#include "Collecting/Unix/Linux/Parse/ProcKeyedCounter.h"

namespace Qorva {
namespace {

using Lines = std::vector<std::string>;

// A cpuinfo file as the kernel writes it: one block per processor entry, tab before the colon.
struct CpuinfoShape
{
    int processors;
    const char* model;     // nullptr: no "model name" lines
    const char* mhz;       // nullptr: no "cpu MHz" lines
    int cores;             // 0: no "cpu cores" lines
    int physicalIds;       // 0: no "physical id" lines; else ids 0..n-1 spread over the entries
};

// Writes the blocks in processor order and closes each with a blank line. A field switched off by
// nullptr or 0 loses its whole line, which differs from a line with an empty value.
Lines Cpuinfo(CpuinfoShape const& shape)
{
    Lines lines;
    for (int p = 0; p < shape.processors; ++p) {
        lines.push_back("processor\t: " + std::to_string(p));
        lines.push_back("vendor_id\t: GenuineIntel");
        // Tests for null, not for blank text: a model of three blanks still gets its line, and the
        // format-error test depends on that.
        if (shape.model)
            lines.push_back(std::string("model name\t: ") + shape.model);
        if (shape.mhz)
            lines.push_back(std::string("cpu MHz\t\t: ") + shape.mhz);
        // Integer division gives equal, consecutive runs of ids: with 16 processors and 2 ids,
        // entries 0 to 7 get id 0 and entries 8 to 15 get id 1.
        if (shape.physicalIds > 0)
            lines.push_back("physical id\t: " + std::to_string(p * shape.physicalIds / shape.processors));
        if (shape.cores > 0)
            lines.push_back("cpu cores\t: " + std::to_string(shape.cores));
        // A key whose colon ends the line, so the parser meets a property without a value in every
        // block.
        lines.push_back("power management:");
        lines.push_back("");
    }
    return lines;
}

TEST(ProcCpuinfo, PropertyPositionIsAfterTheColonThatFollowsTheKey)
{
    struct Case
    {
        const char* line;
        const char* key;
        // Zero-based index of the character after the colon, which is the blank before the value.
        // In "processor\t: 0" the key fills 0 to 8, the tab is 9 and the colon 10, which gives 11.
        // The key must start the line in the same case; otherwise, or when no text follows a
        // colon, the result is -1.
        int position;
    } const cases[] = {
        {"processor\t: 0", "processor", 11},
        {"model name\t: Intel(R) Xeon(R) CPU @ 2.40GHz", "model name", 12},
        // Only a colon at or after the key's end counts; the first one wins.
        {"cpu MHz\t\t: 1:2", "cpu MHz", 10},
        // A colon that ends the line leaves nothing to read.
        {"power management:", "power management", -1},
        {"processor", "processor", -1},
        {"Processor\t: 0", "processor", -1},
        {" processor\t: 0", "processor", -1},
        {"", "processor", -1},
    };
    for (auto const& c : cases)
        EXPECT_EQ(ParseProperty(c.line, c.key), c.position) << c.line;
}

TEST(ProcCpuinfo, SocketsCoresAndClockSpeed)
{
    struct Case
    {
        const char* what;
        CpuinfoShape shape;
        // Physical ids decide when present: 16 entries with two distinct ids make 2 sockets.
        // Without them the entries are shared out by cores per socket, so 8 entries of 4 cores
        // make 2. With no "cpu cores" line a socket counts as one core, and 4 entries make 4
        // sockets.
        uint32_t sockets;
        uint32_t cores;
        // The larger of the speed in the model text and cpu MHz divided by 1000: 2.8 beats 1.2,
        // but 3.4 beats 2.4.
        double ghz;
        // Set when the model text holds no speed, even though cpu MHz still supplies one. A
        // missing cpu MHz line doesn't set it.
        bool clockSpeedUnparsed;
        // Set when there are too few entries to fill one socket: 2 entries that claim 4 cores fall
        // back to one socket with one core.
        bool coresExceedProcessors;
    } const cases[] = {
        {"model GHz above cpu MHz", {2, "Intel(R) Core(TM) i7 CPU @ 2.80GHz", "1200.000", 2, 1}, 1, 2, 2.8, false, false},
        {"model without GHz", {2, "QEMU Virtual CPU version 2.5+", "1200.000", 2, 1}, 1, 2, 1.2, true, false},
        {"model GHz below cpu MHz", {2, "Intel(R) Xeon(R) CPU @ 2.40GHz", "3400.000", 2, 1}, 1, 2, 3.4, false, false},
        {"8 entries of 4 cores", {8, "AMD EPYC 7302 @ 3.0GHz", "2994.000", 4, 0}, 2, 4, 3.0, false, false},
        {"4 entries of 4 cores", {4, "AMD EPYC 7302 @ 3.0GHz", "2994.000", 4, 0}, 1, 4, 3.0, false, false},
        {"2 entries of 4 cores", {2, "AMD EPYC 7302 @ 3.0GHz", "2994.000", 4, 0}, 1, 1, 3.0, false, true},
        {"no cpu cores line", {4, "AMD EPYC 7302 @ 3.0GHz", "2994.000", 0, 0}, 4, 1, 3.0, false, false},
        {"two physical ids", {16, "Intel(R) Xeon(R) CPU @ 2.40GHz", "2400.000", 12, 2}, 2, 12, 2.4, false, false},
        {"no cpu MHz line", {1, "ARMv8 @ 1.5GHz", nullptr, 1, 0}, 1, 1, 1.5, false, false},
    };
    for (auto const& c : cases) {
        CpuTopology const topology = DeriveCpuTopology(ParseCpuinfo(Cpuinfo(c.shape)));
        EXPECT_FALSE(topology.formatError) << c.what;
        EXPECT_EQ(topology.sockets, c.sockets) << c.what;
        EXPECT_EQ(topology.coresPerSocket, c.cores) << c.what;
        EXPECT_DOUBLE_EQ(topology.speedGhz, c.ghz) << c.what;
        EXPECT_EQ(topology.clockSpeedUnparsed, c.clockSpeedUnparsed) << c.what;
        EXPECT_EQ(topology.coresExceedProcessors, c.coresExceedProcessors) << c.what;
    }
}

TEST(ProcCpuinfo, WhatTheLinesSay)
{
    // Repeated keys with different values show which occurrence is kept. The "model" line must not
    // pass for "model name", and the oversized key and the non-text bytes at the end must change
    // nothing.
    Lines lines = {
        // This machine's first lines, as captured.
        "processor\t: 0",
        "vendor_id\t: AuthenticAMD",
        "model\t\t: 2",
        "model name\t:   AMD EPYC  ",
        "cpu MHz\t\t: 2096.013",
        "physical id\t: 0",
        "cpu cores\t: garbage",
        "cpu cores\t: 8",
        "processor\t: 1",
        // Only the first model text counts.
        "model name\t: Something Else",
        "physical id\t: 0",
        "cpu cores\t: 4",
        // The last cpu MHz wins.
        "cpu MHz\t\t: 3000.5",
        std::string(5000, 'q') + "\t: 1",
        "\x01\x02\xff garbage",
    };
    CpuinfoListing const listing = ParseCpuinfo(lines);
    EXPECT_EQ(listing.processors, 2u);
    EXPECT_EQ(listing.description, "AMD EPYC");
    // The id text is kept from right after the colon, blank included, with one element per line;
    // equal ids are merged only in the distinct count.
    EXPECT_EQ(listing.physicalIdLines, (Lines{" 0", " 0"}));
    EXPECT_EQ(listing.distinctPhysicalIds, 1u);
    // The first readable number is kept: "garbage" is passed over, 8 is taken, and the later 4 is
    // ignored.
    EXPECT_EQ(listing.coresPerSocket, 8u);
    // The last line's 3000.5 MHz divided by 1000.
    EXPECT_DOUBLE_EQ(listing.speedGhz, 3.0005);
}

TEST(ProcCpuinfo, NoModelNameIsAFormatError)
{
    // Four ways to have no model text: the line is missing, its value is only blanks, there are no
    // lines, or there is one long line without a colon.
    for (Lines const& lines : {Cpuinfo({4, nullptr, "1200.000", 2, 1}), Cpuinfo({4, "   ", "1200.000", 2, 1}), Lines{},
                               Lines{std::string(5000, 'x')}}) {
        CpuTopology const topology = DeriveCpuTopology(ParseCpuinfo(lines));
        EXPECT_TRUE(topology.formatError);
        // Sockets stay 0 although the first two listings have four processor entries and valid
        // core counts.
        EXPECT_EQ(topology.sockets, 0u);
    }
    // A model text but not a single processor entry gives no sockets either.
    EXPECT_TRUE(DeriveCpuTopology(ParseCpuinfo({"model name\t: AMD EPYC"})).formatError);
}

TEST(ProcCpuinfo, ClockSpeedOfTheModelText)
{
    struct Case
    {
        const char* description;
        // The number must touch "GHz", and the first such place wins. "1.2.3GHz" gives 1.2 because
        // reading stops at the second point. 0.0 means no speed was found, so "0.00GHz" can't be
        // told from a text without one.
        double ghz;
    } const cases[] = {
        {"Intel(R) Xeon(R) CPU E5-2680 v4 @ 2.40GHz", 2.4},
        {"Intel(R) Core(TM) i7 CPU 3GHz", 3.0},
        {"@ 3.10GHz, boost 4.2GHz", 3.1},
        {"1.2.3GHz", 1.2},
        {"AMD EPYC", 0.0},
        {"GHz", 0.0},
        {"x .GHz", 0.0},
        {"0.00GHz", 0.0},
        {"@ 2.40 GHz", 0.0},
    };
    for (auto const& c : cases)
        EXPECT_DOUBLE_EQ(ParseGhzFromDescription(c.description), c.ghz) << c.description;
}

TEST(ProcKeyedCounter, KeyedLinesOfMeminfoAndVmstat)
{
    struct Case
    {
        const char* line;
        const char* key;
        bool matched;
        // Tells a real 0 from a number that couldn't be read, since value is 0 after a failure
        // too. "-5" fails instead of wrapping to a huge unsigned value.
        bool converted;
        uint64_t value;
    } const cases[] = {
        {"MemTotal:       16330756 kB", "MemTotal:", true, true, 16330756},
        {"MemFree:        16374508 kB", "MemFree:", true, true, 16374508},
        {"pgmajfault 3254", "pgmajfault", true, true, 3254},
        // A matching line without a number still ends the search, with 0.
        {"MemFree:        kB", "MemFree:", true, false, 0},
        {"MemFree:", "MemFree:", true, false, 0},
        {"MemFree: -5 kB", "MemFree:", true, false, 0},
        {"MemTotalX: 5", "MemTotal:", false, false, 0},
        {" MemTotal: 5", "MemTotal:", false, false, 0},
        {"memtotal: 5", "MemTotal:", false, false, 0},
        {"MemAvailable:   23866424 kB", "MemFree:", false, false, 0},
    };
    for (auto const& c : cases) {
        KeyedCounter const counter = ParseKeyedCounterLine(c.line, c.key);
        EXPECT_EQ(counter.matched, c.matched) << c.line;
        EXPECT_EQ(counter.converted, c.converted) << c.line;
        EXPECT_EQ(counter.value, c.value) << c.line;
    }
    // 5000 nines exceed 64 bits, so the conversion must fail rather than return a clipped number.
    std::string const longLine = "MemFree: " + std::string(5000, '9');
    EXPECT_FALSE(ParseKeyedCounterLine(longLine, "MemFree:").converted);
}

} // namespace
} // namespace Qorva
