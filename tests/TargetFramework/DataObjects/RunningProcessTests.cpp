// The top-process ranking, and the clamps the process and guest elements and records apply.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Core/Strings/StaticString.h"
#include "Core/Strings/String.h"
#include "TargetFramework/DataObjects/DataObjectTesting.h"
#include "TargetFramework/DataObjects/GuestVm.h"
#include "TargetFramework/DataObjects/RunningProcess.h"
#include "VmSoap/Ostiv_GuestVmType_ostivdata.h"
#include "VmSoap/Ostiv_RunningProcessType_ostivdata.h"

namespace Qorva {
namespace {

using Qorva::Test::Text;

// One process reduced to its name and its four ranking keys. The cases fill it by position, so the
// field order read, write, memory, CPU matters.
struct Sample
{
    std::string name;
    uint64_t read;
    uint64_t write;
    uint64_t memory;
    uint64_t cpu;
};

// Builds one RunningProcess per sample, in sample order, ranks them and returns the picked names.
// The ranked output holds plain pointers to the list's elements, so the names are copied out while
// the list is still alive.
std::vector<std::string> Ranked(std::vector<Sample> const& samples)
{
    List<RunningProcess> processes;
    for (Sample const& s : samples)
    {
        auto* p = new RunningProcess();
        p->_Name.Copy(String(s.name));
        p->_ReadBytes = s.read;
        p->_WriteBytes = s.write;
        p->_Memory = s.memory;
        p->_CpuTime = s.cpu;
        processes.Add(p);
    }
    // Four tables of five give at most 20 picks, so this size holds the largest possible result.
    SimpleList<RunningProcess*> output(20);
    RunningProcess::CalculateAndSort(processes, output);
    std::vector<std::string> names;
    for (int i = 0; i < output.Count(); ++i)
        names.push_back(Text(output[i]->_Name));
    return names;
}

// Calls make with 0 to count - 1 in turn, so a sample's index is also its place in the list, which
// is what settles ties.
std::vector<Sample> Numbered(int count, std::function<Sample(int)> make)
{
    std::vector<Sample> samples;
    for (int i = 0; i < count; ++i)
        samples.push_back(make(i));
    return samples;
}

// The expected order is the read table's leaders, then those of write, memory and CPU, each
// process staying where it first appeared.
TEST(RunningProcessRankingTest, PicksTheTopFiveOfEachTableOnceInTableOrder)
{
    struct Case
    {
        char const* what;
        std::vector<Sample> samples;
        std::vector<std::string> expected;
    };
    auto const p = [](int i) { return "p" + std::to_string(i); };
    // In "seven distinct keys" the read table gives p0 to p4 and the write table p6, p5, p4, p3,
    // p2, of which p6 and p5 are new. In "a later larger key" f enters the read table at the top
    // and e drops out; e returns at the end because in the all-zero write table the first five met
    // lead. The idle process is matched by its exact spelling, so the lower-case name ranks like
    // any other.
    std::vector<Case> const cases = {
        {"only the idle process", {{"System Idle Process", 9, 9, 9, 9}}, {}},
        {"the idle process never ranks",
         {{"a", 1, 1, 1, 1}, {"System Idle Process", 99, 99, 99, 99}, {"system idle process", 5, 0, 0, 0}},
         {"system idle process", "a"}},
        {"equal read bytes: the first met ranks first",
         {{"a", 10, 1, 0, 0}, {"b", 10, 50, 0, 0}},
         {"a", "b"}},
        {"a leader of both read and write comes once, at its read place",
         {{"y", 1, 1, 0, 0}, {"x", 100, 100, 0, 0}},
         {"x", "y"}},
        {"seven distinct keys: five per table",
         Numbered(7, [&](int i) { return Sample{p(i), uint64_t(7 - i), uint64_t(i + 1), 0, 0}; }),
         {"p0", "p1", "p2", "p3", "p4", "p6", "p5"}},
        {"identical keys: the same five lead every table",
         Numbered(7, [&](int i) { return Sample{p(i), 3, 3, 3, 3}; }),
         {"p0", "p1", "p2", "p3", "p4"}},
        {"a later larger key pushes the sixth entry off",
         {{"a", 5, 0, 0, 0}, {"b", 4, 0, 0, 0}, {"c", 3, 0, 0, 0}, {"d", 2, 0, 0, 0}, {"e", 1, 0, 0, 0},
          {"f", 9, 0, 0, 0}},
         {"f", "a", "b", "c", "d", "e"}},
        {"twenty distinct leaders at most",
         Numbered(21,
                  [&](int i) {
                      // Each block of five indexes leads one table and is zero in the others. For
                      // i = 7 the key is 993 in the write table, third there and eighth overall.
                      // The last sample, p20, is zero everywhere and finds no place.
                      uint64_t const big = 1000 - i;
                      return Sample{p(i), i < 5 ? big : 0, i >= 5 && i < 10 ? big : 0, i >= 10 && i < 15 ? big : 0,
                                    i >= 15 && i < 20 ? big : 0};
                  }),
         {"p0",  "p1",  "p2",  "p3",  "p4",  "p5",  "p6",  "p7",  "p8",  "p9",
          "p10", "p11", "p12", "p13", "p14", "p15", "p16", "p17", "p18", "p19"}},
        // Keys compare as unsigned: a counter gone negative ranks above everything.
        {"keys are unsigned", {{"a", 10, 0, 0, 0}, {"b", uint64_t(-5), 0, 0, 0}}, {"b", "a"}},
    };
    for (Case const& c : cases)
        EXPECT_EQ(Ranked(c.samples), c.expected) << c.what;
}

// Six equal processes compete for five places, so one of them shows what happens to a process that
// is not picked.
TEST(RunningProcessRankingTest, CpuSharesComeFromTheTotalOfAllButTheIdleProcess)
{
    List<RunningProcess> processes;
    for (int i = 0; i < 6; ++i)
    {
        auto* process = new RunningProcess();
        process->_Name.Copy(StaticString(i == 5 ? "late" : "early"));
        process->_CpuTime = 10;
        // A marker that differs from the computed 16, so a share that was never written can be
        // told from one that was.
        process->_CpuPercentage = 77;
        processes.Add(process);
    }
    auto* idle = new RunningProcess();
    idle->_Name.Copy(StaticString("System Idle Process"));
    // If this time were counted, the total would be 1000060 and the shares of the others would
    // truncate to 0.
    idle->_CpuTime = 1000000;
    processes.Add(idle);

    SimpleList<RunningProcess*> output(20);
    RunningProcess::CalculateAndSort(processes, output);
    ASSERT_EQ(output.Count(), 5);
    // 10 of 60, truncated.
    for (int i = 0; i < output.Count(); ++i)
        EXPECT_EQ(output[i]->_CpuPercentage, 16);
    // "late" ties on every key but is met sixth, so it is not picked and keeps its marker.
    EXPECT_EQ(processes[5]->_CpuPercentage, 77);
    EXPECT_EQ(idle->_CpuPercentage, 0);

    // No CPU time at all: nothing is divided and the shares stay.
    List<RunningProcess> quiet;
    // All its keys are zero, yet it is picked: a zero key does not bar a process from a table with
    // free places.
    auto* only = new RunningProcess();
    only->_CpuPercentage = 42;
    quiet.Add(only);
    SimpleList<RunningProcess*> picked(20);
    RunningProcess::CalculateAndSort(quiet, picked);
    EXPECT_EQ(picked.Count(), 1);
    EXPECT_EQ(only->_CpuPercentage, 42);
}

class ClampTest : public Qorva::Test::DataObjectTest
{
};

// Takes each process through the element, the record, the JSON and finally SanityCheck. A share is
// held to 0..100; a counter whose value is negative when read as signed becomes 0, not the largest
// value.
TEST_F(ClampTest, ProcessNumbersAreHeldToTheirRangesInElementAndRecordButNotInJson)
{
    struct Case
    {
        int32_t share;
        uint64_t read;
        uint32_t pageFaults;
        uint64_t memory;
        std::string element;
        int recordShare;
        long long recordRead;
        int recordPageFaults;
    };
    // The second row gives every counter its top bit, so all of them come out as 0. The third uses
    // the largest signed values, which must pass unchanged.
    std::vector<Case> const cases = {
        {250, 5, 7, 9, "cpu=\"100\" r=\"5\" w=\"0\" pf=\"7\" m=\"9\"", 100, 5, 7},
        {-3, uint64_t(-1), uint32_t(-1), uint64_t(-9), "cpu=\"0\" r=\"0\" w=\"0\" pf=\"0\" m=\"0\"", 0, 0, 0},
        {100, uint64_t(INT64_MAX), uint32_t(INT32_MAX), 1, "cpu=\"100\" r=\"9223372036854775807\" w=\"0\" pf=\"2147483647\" m=\"1\"",
         100, INT64_MAX, INT32_MAX},
    };
    for (Case const& c : cases)
    {
        RunningProcess process;
        process._Name.Copy(StaticString("p"));
        process._CpuPercentage = c.share;
        process._ReadBytes = c.read;
        process._PageFaults = c.pageFaults;
        process._Memory = c.memory;
        // The CPU time is not clamped: the JSON shows it as -1 and SanityCheck leaves it as it
        // was.
        process._CpuTime = uint64_t(-1);

        StringCat text;
        process.WriteToXml(text);
        EXPECT_EQ(Text(text), "<process name=\"p\" " + c.element + "/>\n");

        Ostiv_RunningProcessType_ostivdata record;
        process.FillRecord(NeverNull<Ostiv_RunningProcessType_ostivdata>(&record));
        EXPECT_EQ(record.cpu, c.recordShare);
        EXPECT_EQ(record.r, c.recordRead);
        EXPECT_EQ(record.pf, c.recordPageFaults);

        // The forms only read; the JSON shows what the host reported.
        std::unique_ptr<Json> json(process.GetJson().Release());
        EXPECT_EQ(Qorva::Test::Member(*json, "cpuPercentage")->_intValue, c.share);
        // The JSON holds signed 64-bit integers, so a counter of uint64_t(-1) is expected as -1.
        EXPECT_EQ(Qorva::Test::Member(*json, "readBytes")->_intValue, static_cast<int64_t>(c.read));
        EXPECT_EQ(Qorva::Test::Member(*json, "cpuTime")->_intValue, -1);

        // This call writes the clamped values into the process itself, so it has to come after the
        // checks that the three forms left the object alone.
        process.SanityCheck();
        EXPECT_EQ(process._CpuPercentage, c.recordShare);
        EXPECT_EQ(process._ReadBytes, static_cast<uint64_t>(c.recordRead));
        EXPECT_EQ(process._CpuTime, uint64_t(-1));
    }
}

TEST_F(ClampTest, GuestNumbersAreHeldToTheirRangesExceptMemoryUsed)
{
    GuestVm guest;
    guest._Name.Copy(StaticString("vm"));
    guest._VCpus = -4;
    guest._Memory = uint64_t(-1);
    // The one out-of-range number that passes through: the element prints it unsigned, the signed
    // record field shows it as -1, and SanityCheck keeps it.
    guest._MemoryUsed = uint64_t(-1);
    guest._DiskSizeMB = uint64_t(-2);
    // An in-range value among the bad ones, to show that clamping is done field by field.
    guest._DiskUsedMB = 7;
    guest._ConsumedMemory = uint64_t(-3);
    guest._GuestDiskSizeMB = uint64_t(-4);
    guest._GuestDiskUsedMB = uint64_t(-5);

    StringCat text;
    guest.WriteToXml(text, false);
    EXPECT_EQ(Text(text), "<guest name=\"vm\" os=\"\" vcpu=\"0\" mem=\"0\" sz=\"0\" us=\"7\" running=\"false\" uid=\"\" "
                          "memUsed=\"18446744073709551615\" con=\"0\" gsz=\"0\" gus=\"0\" tools=\"\" hn=\"\"/>\n");

    Ostiv_GuestVmType_ostivdata record;
    guest.FillRecord(NeverNull<Ostiv_GuestVmType_ostivdata>(&record), false);
    EXPECT_EQ(record.vcpu, 0);
    EXPECT_EQ(record.memory, 0);
    EXPECT_EQ(record.memUsed, -1);
    EXPECT_EQ(record.diskSize, 0);
    EXPECT_EQ(record.diskUsed, 7);
    EXPECT_EQ(record.consumedMem, 0);
    EXPECT_EQ(record.guestDiskCap, 0);
    EXPECT_EQ(record.guestDiskUsed, 0);

    // As with processes, the JSON carries the raw numbers, so it is read before SanityCheck
    // changes the guest.
    std::unique_ptr<Json> json(guest.GetJson(false).Release());
    EXPECT_EQ(Qorva::Test::Member(*json, "vcpus")->_intValue, -4);
    EXPECT_EQ(Qorva::Test::Member(*json, "memory")->_intValue, -1);

    guest.SanityCheck();
    EXPECT_EQ(guest._VCpus, 0);
    EXPECT_EQ(guest._Memory, 0u);
    EXPECT_EQ(guest._MemoryUsed, uint64_t(-1));
}

} // namespace
} // namespace Qorva
