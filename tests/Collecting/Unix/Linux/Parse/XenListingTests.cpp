/*
 * Checks the parsers for what the Xen tools xl, xe and xentop print, and the figures derived from
 * them. Two of them work in two steps: ParseXlInfo reads a listing that DeriveXenCpuLayout turns
 * into sockets, speed and memory, and ParseXentop gives a reading that ComputeXenMachineShare
 * turns into the host's CPU percentage and free memory. XenVmList instead gathers its lines
 * through AddLine, and CommitAndParse then has to run before its problems or records are looked
 * at.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Collecting/Unix/Linux/Parse/XeHostList.h"
#include "Collecting/Unix/Linux/Parse/XeVdiskSizes.h"
#include "Collecting/Unix/Linux/Parse/XenVmList.h"
#include "Collecting/Unix/Linux/Parse/XlInfo.h"
#include "Collecting/Unix/Linux/Parse/Xentop.h"

namespace Qorva {
namespace {

using Lines = std::vector<std::string>;

TEST(XlInfo, HypervisorFactsGiveTheCpuRecordsAndMemory)
{
    struct Case
    {
        const char* what;
        Lines lines;
        bool xen;
        uint32_t sockets;
        uint32_t cores;
        double ghz;
        uint32_t threads;
        uint64_t memoryMB;
    } const cases[] = {
        {"full listing",
         {"host                   : xen1", "release                : 4.19.0", "nr_cpus                : 16",
          "max_cpu_id             : 15", "nr_nodes               : 1", "cores_per_socket       : 4",
          "threads_per_core       : 2", "cpu_mhz                : 2394.454", "total_memory           : 65536",
          "free_memory            : 1024"},
         true, 2, 4, 2.394, 16, 65536},
        {"no cores per socket",
         {"nr_cpus : 16", "threads_per_core : 2", "cpu_mhz : 2000"}, true, 8, 0, 2.0, 16, 0},
        {"zero cores per socket",
         {"nr_cpus : 16", "cores_per_socket : 0", "threads_per_core : 2"}, true, 8, 0, 0.0, 16, 0},
        {"neither divisor", {"nr_cpus : 16"}, true, 16, 0, 0.0, 16, 0},
        // A key line with a colon marks the host even when its number does not read.
        {"unreadable number", {"nr_cpus : many"}, true, 0, 0, 0.0, 0, 0},
        {"key without colon", {"nr_cpus 16", "total_memory 5"}, false, 0, 0, 0.0, 0, 0},
        {"not a Xen host",
         {"sudo: xl: command not found", "ERROR:  Can't find hypervisor information in sysfs!"}, false, 0, 0, 0.0, 0, 0},
        {"garbage", {std::string(5000, ':'), "\xff\xfe", ""}, false, 0, 0, 0.0, 0, 0},
    };
    for (auto const& c : cases) {
        XlInfoListing const listing = ParseXlInfo(c.lines);
        EXPECT_EQ(listing.isXenHost, c.xen) << c.what;
        // The layout is derived for hosts without Xen too, and must then be all zeros instead of
        // failing on a division.
        XenCpuLayout const layout = DeriveXenCpuLayout(listing);
        EXPECT_EQ(layout.sockets, c.sockets) << c.what;
        EXPECT_EQ(layout.coresPerSocket, c.cores) << c.what;
        EXPECT_DOUBLE_EQ(layout.speedGhz, c.ghz) << c.what;
        EXPECT_EQ(layout.cpuThreads, c.threads) << c.what;
        EXPECT_EQ(layout.totalMemoryMB, c.memoryMB) << c.what;
        // The same memory in KB: 65536 MB is 67108864 KB.
        EXPECT_DOUBLE_EQ(layout.physicalMemoryKB, c.memoryMB * 1024.0) << c.what;
    }
}

TEST(XeHostList, UuidsAndTheLocalHostsPosition)
{
    // Empty pieces are dropped, so doubled or trailing commas do not shift the positions of the
    // hosts that follow.
    EXPECT_EQ(SplitXenHostUuids("a1,,b2,c3,"), (Lines{"a1", "b2", "c3"}));
    EXPECT_EQ(SplitXenHostUuids(""), Lines{});

    // The line holds a position counted from 1 and the result an index counted from 0, so "3" of 3
    // hosts is index 2. A position of 0, a negative one, one past the number of hosts or text
    // gives no index, which keeps a found index within the list.
    struct Case
    {
        const char* line;
        size_t hosts;
        bool found;
        size_t index;
    } const cases[] = {
        {"1", 3, true, 0}, {"3", 3, true, 2}, {"4", 3, false, 0}, {"0", 3, false, 0},
        {"-1", 3, false, 0}, {"", 3, false, 0}, {"sudo: xe: command not found", 3, false, 0},
    };
    for (auto const& c : cases) {
        std::optional<size_t> const index = ParseXenHostPosition(c.line, c.hosts);
        EXPECT_EQ(index.has_value(), c.found) << c.line;
        if (index && c.found) {
            EXPECT_EQ(*index, c.index) << c.line;
        }
    }
}

// Two records as "xe vm-list" prints them, each followed by a blank line.
Lines TwoGuests()
{
    return {
        "uuid ( RO)           : 7f3c1a52-0d7e-4a0e-9f5d-1c2b3a4d5e6f",
        "     name-label ( RW): web 01",
        "    power-state ( RO): running",
        "    resident-on ( RO): 11111111-2222-3333-4444-555555555555",
        "      VCPUs-max ( RW): 4",
        "  memory-actual ( RO): 4294967296",
        "",
        "",
        "uuid ( RO)           : 0a1b2c3d-0000-4000-8000-000000000002",
        "     name-label ( RW): db: primary",
        "    power-state ( RO): halted",
        "    resident-on ( RO): 99999999-2222-3333-4444-555555555555",
        "      VCPUs-max ( RW): x",
        "  memory-actual ( RO): 0",
    };
}

TEST(XenVmList, RecordsOfTheListing)
{
    XenVmList list;
    for (std::string const& line : TwoGuests())
        list.AddLine(line);
    // True means failure here, so false is the good result. No blank line or further uuid follows
    // the second guest, so the end of the input has to complete its record as well.
    ASSERT_FALSE(list.CommitAndParse());
    EXPECT_TRUE(list.Problems().empty());
    std::vector<XenVmModel> const records = list.TakeRecords();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].name, "web 01");
    EXPECT_EQ(records[0].powerState, "running");
    EXPECT_EQ(records[0].uuid, "7f3c1a52-0d7e-4a0e-9f5d-1c2b3a4d5e6f");
    EXPECT_EQ(records[0].hostUuid, "11111111-2222-3333-4444-555555555555");
    EXPECT_EQ(records[0].virtualCpus, 4);
    // The memory is kept in bytes, as the listing prints it.
    EXPECT_EQ(records[0].memory, 4294967296u);
    // A name holding a colon keeps the text before it; a count that does not read is 0.
    EXPECT_EQ(records[1].name, "db");
    EXPECT_EQ(records[1].virtualCpus, 0);
}

TEST(XenVmList, OneBadRecordFailsTheWholeList)
{
    using P = XenVmListProblem;
    // The problems are compared in the order they are reported. unexpectedLine is the text of the
    // first one, or empty where a field is missing and there is no line to show.
    struct Case
    {
        const char* what;
        Lines lines;
        std::vector<P> problems;
        std::string unexpectedLine;
    } const cases[] = {
        {"a record without resident-on",
         {"uuid ( RO): u1", "name-label ( RW): a", "power-state ( RO): running", "resident-on ( RO): h", "",
          "uuid ( RO): u2", "name-label ( RW): b", "power-state ( RO): running"},
         {P::MissingHostUuid}, ""},
        {"a record with nothing but its uuid",
         {"uuid ( RO): u1"}, {P::MissingHostUuid, P::MissingName, P::MissingPowerState}, ""},
        {"a uuid line without a value",
         {"uuid ( RO):", "name-label ( RW): a"}, {P::UnexpectedLine, P::UnexpectedLine}, "uuid ( RO):"},
        {"an unknown key",
         {"uuid ( RO): u1", "  other-config (MRW): x", "name-label ( RW): a", "power-state ( RO): r",
          "resident-on ( RO): h"},
         {P::UnexpectedLine}, "  other-config (MRW): x"},
        {"a field line before the first uuid",
         {"name-label ( RW): a", "uuid ( RO): u1", "name-label ( RW): b", "power-state ( RO): r",
          "resident-on ( RO): h"},
         {P::UnexpectedLine}, "name-label ( RW): a"},
        {"the tool's complaint",
         {"sudo: xe: command not found"}, {P::UnexpectedLine}, "sudo: xe: command not found"},
        {"a 5 KB line", {std::string(5000, 'u')}, {P::UnexpectedLine}, std::string(5000, 'u')},
    };
    for (auto const& c : cases) {
        XenVmList list;
        for (std::string const& line : c.lines)
            list.AddLine(line);
        // The list fails as a whole even if other records in it are complete.
        EXPECT_TRUE(list.CommitAndParse()) << c.what;
        std::vector<P> problems;
        for (XenVmListNote const& note : list.Problems())
            problems.push_back(note.problem);
        EXPECT_EQ(problems, c.problems) << c.what;
        // front() is reached only for cases that expect an unexpected line to be reported first.
        if (!c.unexpectedLine.empty()) {
            EXPECT_EQ(list.Problems().front().line, c.unexpectedLine) << c.what;
        }
    }
}

TEST(XenVmList, EmptyListingIsNoGuestsAndNoFailure)
{
    // No record is opened, so no required field can be missing.
    XenVmList list;
    EXPECT_FALSE(list.CommitAndParse());
    EXPECT_TRUE(list.TakeRecords().empty());
}

TEST(XeVdiskSizes, PairsOfSizeAndUtilisation)
{
    // Lines alternate between size and utilisation in bytes, and the totals are in MB: 10240 +
    // 1024 is 11264 and 2048 + 1024 is 3072. Part of a MB is dropped, so 2097151 bytes count as 1.
    // An unreadable utilisation counts as 0, but the disk and its size stay in the totals.
    struct Case
    {
        Lines lines;
        uint32_t disks;
        uint64_t sizeMB;
        uint64_t usedMB;
    } const cases[] = {
        {{" 10737418240", " 2147483648", " 1073741824", " 1073741824"}, 2, 11264, 3072},
        // Utilisation above the size counts the size; a last unpaired line is ignored.
        {{"1048576", "5242880", "7340032"}, 1, 1, 1},
        {{"2097151", "garbage"}, 1, 1, 0},
        {{}, 0, 0, 0},
    };
    for (auto const& c : cases) {
        GuestDiskTotals const totals = SumXenVdiskPairs(c.lines);
        EXPECT_EQ(totals.disks, c.disks);
        EXPECT_EQ(totals.sizeMB, c.sizeMB);
        EXPECT_EQ(totals.usedMB, c.usedMB);
    }
}

TEST(Xentop, SecondIterationGivesTheShareAndFreeMemory)
{
    // The repeated heading starts the second iteration. The row with 999.0 stands before it and
    // must not reach any sum. Of the rows after it, two can be read; the others lack a number or a
    // column.
    Lines const lines = {
        "CPU(%) MEM(k) VCPUS",
        "999.0 1048576 8",
        "CPU(%) MEM(k) VCPUS",
        "400.0 4194304 4",
        "500.0 2097152 8",
        "n/a 1 1",
        "12.5 1024",
        std::string(5000, '9'),
    };
    XentopReading const reading = ParseXentop(lines);
    ASSERT_EQ(reading.status, XentopReading::Status::Read);
    EXPECT_DOUBLE_EQ(reading.cpuPercentSum, 900.0);
    // Each domain gives one core for every full 90 percent, and the results are added: 400 gives 4
    // and 500 gives 5. Dividing the sum of 900 instead would give 10.
    EXPECT_EQ(reading.saturatedCores, 9);
    // 4194304 + 2097152, from the two readable rows.
    EXPECT_EQ(reading.memoryKBSum, 6291456u);
    // Rows that do not read are kept whole and in order, and do not spoil the reading.
    EXPECT_EQ(reading.badLines, (Lines{"n/a 1 1", "12.5 1024", std::string(5000, '9')}));

    // The share is the sum divided by the host's CPUs: 900 / 16 is 56.25. With 0 CPUs it is 0
    // instead of a division by zero. Free memory is the total in KB less what the domains hold:
    // 8192 MB is 8388608 KB, which leaves 2097152.
    struct Case
    {
        int32_t cpus;
        uint64_t totalMB;
        double cpu;
        uint64_t freeKB;
    } const cases[] = {
        {8, 8192, 100.0, 8388608 - 6291456}, // 112.5 held to 100
        {16, 8192, 56.25, 8388608 - 6291456},
        {0, 8192, 0.0, 8388608 - 6291456},
        // Domains holding more than the host: the whole memory is reported free.
        {16, 4096, 56.25, 4194304},
    };
    for (auto const& c : cases) {
        XenMachineShare const share = ComputeXenMachineShare(reading, c.cpus, c.totalMB);
        EXPECT_DOUBLE_EQ(share.cpu, c.cpu) << c.cpus << " " << c.totalMB;
        EXPECT_EQ(share.freeMemoryKB, c.freeKB) << c.cpus << " " << c.totalMB;
    }
}

TEST(Xentop, SaturatedCoresPerDomainAndBadFirstLines)
{
    // Only full steps of 90 count: 179.99 is still 1 and 185.0 is 2. A negative percentage gives 0
    // and takes nothing away.
    struct Case
    {
        const char* percent;
        int32_t cores;
    } const cases[] = {{"185.0", 2}, {"89.9", 0}, {"90.0", 1}, {"179.99", 1}, {"0.0", 0}, {"-200.0", 0}};
    for (auto const& c : cases) {
        // Both headings are needed, because a row after the first one alone would not be counted.
        XentopReading const reading =
            ParseXentop({"CPU(%) MEM(k) VCPUS", "CPU(%) MEM(k) VCPUS", std::string(c.percent) + " 1 1"});
        EXPECT_EQ(reading.saturatedCores, c.cores) << c.percent;
    }

    // No output and wrong output have separate statuses, and the wrong first line is kept so that
    // the tool's complaint can be reported.
    EXPECT_EQ(ParseXentop({}).status, XentopReading::Status::NoFirstLine);
    XentopReading const complaint = ParseXentop({"sh: xentop: not found"});
    EXPECT_EQ(complaint.status, XentopReading::Status::UnexpectedFirstLine);
    EXPECT_EQ(complaint.firstLine, "sh: xentop: not found");
    // Cut short after the first iteration, or a second one without a readable domain: no
    // reading, never a zero share.
    XentopReading const single = ParseXentop({"CPU(%) MEM(k) VCPUS", "50.0 1024 1"});
    EXPECT_EQ(single.status, XentopReading::Status::NoSecondIteration);
    // The 50.0 of the first iteration is not used as a substitute.
    EXPECT_DOUBLE_EQ(single.cpuPercentSum, 0.0);
    EXPECT_TRUE(single.badLines.empty());
    XentopReading const garbled = ParseXentop({"CPU(%) MEM(k) VCPUS", "CPU(%) MEM(k) VCPUS", "garbage"});
    EXPECT_EQ(garbled.status, XentopReading::Status::NoSecondIteration);
    // Bad rows are still returned when the status says that there is no reading.
    EXPECT_EQ(garbled.badLines, std::vector<std::string>{"garbage"});
}

} // namespace
} // namespace Qorva
