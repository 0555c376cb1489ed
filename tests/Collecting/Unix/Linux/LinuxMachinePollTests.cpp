// The machine sample of each poll of a Linux host: recorded /proc series (sample pairs, counters
// that wrapped, froze or went back, CPUs that came and went), a Xen host's xentop, and this
// machine's own counters under load.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "Collecting/Unix/Linux/LinuxHostTesting.h"
#include "Collecting/Unix/Linux/LinuxMachinePoll.h"
#include "TargetFramework/Messaging/PollResults.h"

namespace Qorva::Test {
namespace {

struct Sample
{
    double cpu = -1;
    double maxCpu = -1;
    uint32_t saturatedCores = 0;
    uint64_t freeMemoryKB = 0;
    uint32_t pageFaults = 0;
    // Whether the poll read the figure (else its value is no measurement).
    bool cpuRead = false;
    bool freeMemoryRead = false;
    bool pageFaultsRead = false;
};

// (total, idle) of the all-CPU line and of each CPU by number; a CPU given as (0, 0) is left out.
std::string Stat(std::pair<uint64_t, uint64_t> all, std::vector<std::pair<uint64_t, uint64_t>> const& cpus)
{
    std::ostringstream text;
    text << "cpu  " << all.first - all.second << " 0 0 " << all.second << " 0 0 0 0 0 0\n";
    for (size_t i = 0; i < cpus.size(); ++i)
        if (cpus[i].first != 0 || cpus[i].second != 0)
            text << "cpu" << i << " " << cpus[i].first - cpus[i].second << " 0 0 " << cpus[i].second
                 << " 0 0 0 0 0 0\n";
    text << "intr 1 2 3\nctxt 5\n";
    return text.str();
}

class LinuxMachinePollTest : public LinuxHostTest
{
protected:
    // The host's files at this poll.
    void Files(std::string const& stat, uint64_t majorFaults = 0)
    {
        RecordedHostFolder(root.Path())
            .File("/proc/stat", stat)
            .File("/proc/meminfo", "MemTotal: 999 kB\nMemFree:        123456 kB\n")
            .File("/proc/vmstat", "pgpgin 5\npgmajfault " + std::to_string(majorFaults) + "\n");
    }

    // One poll two minutes after the last.
    Sample Poll()
    {
        readTime.AddSeconds(120);
        PollResults results{NeverNull<Target>(host.get())};
        results._machineResults.Add(new MachinePollResult(NeverNull<Machine>(machine)));
        LinuxHostContext context = Context();
        FetchLinuxMachinePoll(context, results, DateTime());
        MachinePollResult const& result = *results._machineResults[0];
        EXPECT_EQ(result._machine, machine);
        return Sample{result._cpu,
                      result._maxCpu,
                      result._saturatedCores,
                      result._freeMemoryKB,
                      result._pageFaults,
                      result.WasRead(MachineFigure::Cpu),
                      result.WasRead(MachineFigure::FreeMemory),
                      result.WasRead(MachineFigure::PageFaults)};
    }

    void Sockets(int sockets, uint32_t cores)
    {
        for (int i = 0; i < sockets; ++i) {
            Cpu* cpu = new Cpu();
            cpu->_Cores = cores;
            machine->_Cpus.Add(cpu);
        }
    }
};

TEST_F(LinuxMachinePollTest, SharesAndSaturatedCoresFromSamplePairs)
{
    using Cpus = std::vector<std::pair<uint64_t, uint64_t>>;
    // Counters that did not grow measure nothing: no share, the new reading the baseline.
    constexpr double NoShare = -1.0;
    struct Case
    {
        char const* name;
        std::vector<std::string> stats;
        double cpu;
        uint32_t saturated;
    } const cases[] = {
        {"half busy", {Stat({1000, 800}, {{500, 400}}), Stat({2000, 1300}, {{1000, 650}})}, 50.0, 0},
        {"busy 90 saturates", {Stat({1000, 0}, {{1000, 0}}), Stat({1100, 10}, {{1100, 10}})}, 90.0, 1},
        {"busy 89 does not", {Stat({1000, 0}, {{1000, 0}}), Stat({1100, 11}, {{1100, 11}})}, 89.0, 0},
        {"idle counter wrapped", {Stat({4294967290, 4294967290}, {}), Stat({4294967322, 10}, {})}, 50.0, 0},
        {"identical files", {Stat({1000, 0}, {{1000, 0}}), Stat({1000, 0}, {{1000, 0}})}, NoShare, 0},
        {"lower total", {Stat({2000, 0}, {{2000, 0}}), Stat({1000, 0}, {{1000, 0}})}, NoShare, 0},
        {"CPU gone for two polls",
         {Stat({1000, 500}, Cpus{{500, 250}, {500, 250}}), Stat({2000, 1000}, Cpus{{1000, 500}, {0, 0}}),
          Stat({3000, 1500}, Cpus{{1500, 750}, {0, 0}})},
         50.0, 0},
        {"CPU 10240 counts",
         {"cpu  1000 0 0 0\ncpu10240 1000 0 0 0 0 0 0 0\n", "cpu  2000 0 0 0\ncpu10240 2000 0 0 0 0 0 0 0\n"},
         100.0, 1},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Files(c.stats.front());
        Host(root.Path());
        // Nothing to measure from yet: no figure, never a 0.
        Sample const first = Poll();
        EXPECT_FALSE(first.cpuRead);
        EXPECT_EQ(first.maxCpu, 100.0);
        EXPECT_EQ(first.freeMemoryKB, 123456u);
        Sample last;
        for (size_t i = 1; i < c.stats.size(); ++i) {
            Files(c.stats[i]);
            last = Poll();
        }
        EXPECT_EQ(last.cpuRead, c.cpu != NoShare);
        if (last.cpuRead) {
            EXPECT_DOUBLE_EQ(last.cpu, c.cpu);
        }
        EXPECT_EQ(last.saturatedCores, c.saturated);
        EXPECT_EQ(last.maxCpu, 100.0);
    }
}

TEST_F(LinuxMachinePollTest, SaturatedCoresStopAtTheSocketsCores)
{
    std::vector<std::pair<uint64_t, uint64_t>> idle(16, {1000, 1000});
    std::vector<std::pair<uint64_t, uint64_t>> busy(16, {2000, 1000});
    for (int sockets : {2, 0}) {
        SCOPED_TRACE(sockets);
        Files(Stat({16000, 16000}, idle));
        Host(root.Path());
        Sockets(sockets, 4);
        Poll();
        Files(Stat({32000, 16000}, busy));
        EXPECT_EQ(Poll().saturatedCores, sockets == 2 ? 8u : 1u);
    }
}

TEST_F(LinuxMachinePollTest, PageFaultsPerPollPeriodAndRefusedCpuNumbers)
{
    Files("cpu  1 0 0 1\ncpu10241 1 0 0 1 0 0 0 0\ncpuX 1 0 0 1 0 0 0 0\n", 12000);
    Host(root.Path());
    EXPECT_EQ(Poll().pageFaults, 0u);
    EXPECT_EQ(LogCount("CPU index exceeds max core limit of 10240: cpu10241 1 0 0 1 0 0 0 0"), 1);
    EXPECT_EQ(LogCount("CPU name not found: cpuX 1 0 0 1 0 0 0 0"), 1);
    Files("cpu  2 0 0 1\n", 24000);
    EXPECT_EQ(Poll().pageFaults, 100u);
    Files("cpu  3 0 0 1\n", 100);
    EXPECT_EQ(Poll().pageFaults, 0u);
}

TEST_F(LinuxMachinePollTest, MissingFilesAreLoggedExceptWhileClosing)
{
    RecordedHostFolder(root.Path()).File("/proc/other", "");
    Host(root.Path());
    Sample const sample = Poll();
    EXPECT_FALSE(sample.cpuRead);
    EXPECT_EQ(sample.maxCpu, 0.0);
    EXPECT_FALSE(sample.freeMemoryRead);
    EXPECT_FALSE(sample.pageFaultsRead);
    EXPECT_EQ(LogCount("Failed to open /proc/stat."), 1);
    EXPECT_EQ(LogCount("Failed to open /proc/meminfo"), 1);
    EXPECT_EQ(LogCount("Failed to open /proc/vmstat"), 1);

    host->SetClosing();
    Poll();
    EXPECT_EQ(LogCount("Failed to open"), 3);
}

// A failed read leaves its figure unread for that poll only: the next poll measures the CPU
// share and the page faults from the last counters that read, over the periods since them.
TEST_F(LinuxMachinePollTest, AFailedReadLeavesItsFigureUnreadAndTheNextPollMeasuresFromTheLastGoodOne)
{
    std::string const stat = root.Path() + "/root/proc/stat";
    std::string const meminfo = root.Path() + "/root/proc/meminfo";
    std::string const vmstat = root.Path() + "/root/proc/vmstat";
    struct Case
    {
        char const* name;
        // The three files at the failing poll; nullptr: the file is gone.
        char const* stat;
        char const* meminfo;
        char const* vmstat;
        std::vector<char const*> logged;
    } const cases[] = {
        {"files gone", nullptr, nullptr, nullptr,
         {"Failed to open /proc/stat.", "Failed to open /proc/meminfo", "Failed to open /proc/vmstat"}},
        {"empty files", "", "", "",
         {"No readable cpu line in /proc/stat", "No readable MemFree: line in /proc/meminfo",
          "No readable pgmajfault line in /proc/vmstat"}},
        {"keys without numbers", "intr 1 2 3\n", "MemTotal: 999 kB\nMemFree: kB\n", "pgmajfault many\n",
         {"No readable cpu line in /proc/stat", "No readable MemFree: line in /proc/meminfo",
          "No readable pgmajfault line in /proc/vmstat"}},
    };
    auto put = [](std::string const& path, char const* text) {
        if (text == nullptr)
            std::filesystem::remove(path);
        else
            WriteWholeFile(path, text);
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        state.Trace().Clear();
        Files(Stat({1000, 800}, {{1000, 800}}), 12000);
        Host(root.Path());
        Poll();
        put(stat, c.stat);
        put(meminfo, c.meminfo);
        put(vmstat, c.vmstat);
        Sample const failed = Poll();
        EXPECT_FALSE(failed.cpuRead);
        EXPECT_FALSE(failed.freeMemoryRead);
        EXPECT_FALSE(failed.pageFaultsRead);
        EXPECT_EQ(failed.saturatedCores, 0u);
        for (char const* line : c.logged)
            EXPECT_EQ(LogCount(line), 1) << line;

        // Two poll periods after the last good counters: 24000 faults in 240 s.
        Files(Stat({3000, 1800}, {{3000, 1000}}), 36000);
        Sample const next = Poll();
        EXPECT_TRUE(next.cpuRead);
        EXPECT_TRUE(next.freeMemoryRead);
        EXPECT_TRUE(next.pageFaultsRead);
        EXPECT_DOUBLE_EQ(next.cpu, 50.0);
        EXPECT_EQ(next.saturatedCores, 1u);
        EXPECT_EQ(next.freeMemoryKB, 123456u);
        EXPECT_EQ(next.pageFaults, 100u);
    }
}

// A new login (a reconnection) within the same boot measures from the last reading, as a disk
// does; after a reboot, or with a boot time not shown, the new reading is the baseline, even
// when the new boot's counters are already higher. Within one login a boot time moved by a
// clock step changes nothing.
TEST_F(LinuxMachinePollTest, ANewLoginMeasuresFromTheLastReadingOnlyWithinTheSameBoot)
{
    struct Case
    {
        char const* name;
        char const* bootBefore;
        char const* bootAfter;
        bool newLogin;
        bool measured;
    } const cases[] = {
        {"same boot, new login", "btime 1700000000\n", "btime 1700000000\n", true, true},
        {"rebooted, new login", "btime 1700000000\n", "btime 1700050000\n", true, false},
        {"no boot time, new login", "", "", true, false},
        {"boot time gone, new login", "btime 1700000000\n", "", true, false},
        {"boot time stepped, same login", "btime 1700000000\n", "btime 1700000003\n", false, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Files(Stat({1000, 800}, {{1000, 800}}) + c.bootBefore, 12000);
        Host(root.Path());
        Poll();
        if (c.newLogin)
            ++host->_loginNumber;
        Files(Stat({3000, 1800}, {{3000, 1000}}) + c.bootAfter, 24000);
        Sample const next = Poll();
        EXPECT_EQ(next.cpuRead, c.measured);
        EXPECT_EQ(next.pageFaultsRead, c.measured);
        EXPECT_TRUE(next.freeMemoryRead);
        if (c.measured) {
            EXPECT_DOUBLE_EQ(next.cpu, 50.0);
            EXPECT_EQ(next.pageFaults, 100u);
        }
        // The reading that was not measured is the next poll's baseline.
        Files(Stat({5000, 2800}, {{5000, 2000}}) + c.bootAfter, 36000);
        Sample const after = Poll();
        EXPECT_TRUE(after.cpuRead);
        EXPECT_TRUE(after.pageFaultsRead);
        EXPECT_DOUBLE_EQ(after.cpu, 50.0);
    }
}

// What a host really shows as 0 is a figure, read; the first poll has no interval behind it yet,
// so its CPU share and page faults are left out, not 0.
TEST_F(LinuxMachinePollTest, ZerosTheHostShowsAreRead)
{
    Files(Stat({1000, 1000}, {}), 0);
    RecordedHostFolder(root.Path()).File("/proc/meminfo", "MemFree:        0 kB\n");
    Host(root.Path());
    Sample const first = Poll();
    EXPECT_FALSE(first.cpuRead);
    EXPECT_TRUE(first.freeMemoryRead);
    EXPECT_FALSE(first.pageFaultsRead);
    EXPECT_EQ(first.freeMemoryKB, 0u);
    Files(Stat({2000, 2000}, {}), 0);
    RecordedHostFolder(root.Path()).File("/proc/meminfo", "MemFree:        0 kB\n");
    Sample const idle = Poll();
    EXPECT_TRUE(idle.cpuRead);
    EXPECT_EQ(idle.cpu, 0.0);
    EXPECT_TRUE(idle.pageFaultsRead);
    EXPECT_EQ(idle.pageFaults, 0u);
}

TEST_F(LinuxMachinePollTest, XenHostFromTheSecondXentopIteration)
{
    RecordedHostFolder(root.Path())
        .File("/proc/vmstat", "pgmajfault 0\n")
        .Command("xentop -b -i 2 | cut -c11- | awk '{ print $3, $4, $8 }'",
                 {"CPU(%) MEM(k) VCPUS", "0.0 1000 1", "CPU(%) MEM(k) VCPUS", "400.0 1048576 4", "500.0 2097152 5",
                  "garbage"});
    Host(root.Path());
    Sockets(1, 1);
    isXenHost = true;
    xenCpuCount = 8;
    xenTotalMemoryMB = 65536;
    Sample const sample = Poll();
    EXPECT_EQ(sample.cpu, 100.0);
    EXPECT_EQ(sample.maxCpu, 100.0);
    EXPECT_EQ(sample.saturatedCores, 9u);
    EXPECT_EQ(sample.freeMemoryKB, 65536u * 1024 - 3145728);
    EXPECT_EQ(LogCount("Unexpected xentop line format: garbage"), 1);
}

TEST_F(LinuxMachinePollTest, XentopThatDoesNotReadLeavesCpuAndMemoryUnread)
{
    std::string const xentop = "xentop -b -i 2 | cut -c11- | awk '{ print $3, $4, $8 }'";
    struct Case
    {
        char const* name;
        std::optional<std::vector<std::string>> reply;
        int32_t cpus;
        uint64_t memoryMB;
        bool cpuRead;
        bool freeMemoryRead;
    } const cases[] = {
        {"cannot run", std::nullopt, 8, 65536, false, false},
        {"not found", std::vector<std::string>{"sh: xentop: not found"}, 8, 65536, false, false},
        {"cut short", std::vector<std::string>{"CPU(%) MEM(k) VCPUS", "0.0 1000 1"}, 8, 65536, false, false},
        {"inventory without CPUs", std::vector<std::string>{"CPU(%) MEM(k) VCPUS", "CPU(%) MEM(k) VCPUS", "8.0 1024 1"},
         0, 65536, false, true},
        {"inventory without memory",
         std::vector<std::string>{"CPU(%) MEM(k) VCPUS", "CPU(%) MEM(k) VCPUS", "8.0 1024 1"}, 8, 0, true, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory folder{"xentop"};
        RecordedHostFolder(folder.Path()).File("/proc/vmstat", "pgmajfault 0\n").Calls(xentop, {c.reply});
        Host(folder.Path());
        isXenHost = true;
        xenCpuCount = c.cpus;
        xenTotalMemoryMB = c.memoryMB;
        Sample const sample = Poll();
        EXPECT_EQ(sample.cpuRead, c.cpuRead);
        EXPECT_EQ(sample.freeMemoryRead, c.freeMemoryRead);
        // The host's first poll: no page-fault count to measure from yet.
        EXPECT_FALSE(sample.pageFaultsRead);
    }
}

// This machine: busy threads pinned to the CPUs it may use saturate those cores between two
// polls; free memory agrees with free -k.
TEST_F(LinuxMachinePollTest, ThisMachineUnderLoad)
{
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    std::vector<int> usable;
    for (int i = 0; i < CPU_SETSIZE; ++i)
        if (CPU_ISSET(i, &allowed))
            usable.push_back(i);
    Host("");
    Sockets(1, 1024);
    Poll();
    std::atomic<bool> stop{false};
    std::vector<std::thread> spinners;
    for (int cpu : usable) {
        spinners.emplace_back([cpu, &stop] {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpu, &one);
            pthread_setaffinity_np(pthread_self(), sizeof one, &one);
            while (!stop.load(std::memory_order_relaxed)) {
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    Sample const sample = Poll();
    stop = true;
    for (std::thread& spinner : spinners)
        spinner.join();
    int const listed = static_cast<int>(std::thread::hardware_concurrency());
    EXPECT_GE(sample.saturatedCores, usable.size()) << "CPUs busy " << usable.size();
    EXPECT_GE(sample.cpu, 90.0 * static_cast<double>(usable.size()) / listed);

    FILE* pipe = popen("free -k | awk '/^Mem:/ { print $4 }'", "r");
    ASSERT_NE(pipe, nullptr);
    unsigned long long freeKB = 0;
    ASSERT_EQ(fscanf(pipe, "%llu", &freeKB), 1);
    pclose(pipe);
    EXPECT_NEAR(static_cast<double>(sample.freeMemoryKB), static_cast<double>(freeKB), freeKB * 0.05);
}

} // namespace
} // namespace Qorva::Test
