// The Solaris polls over recorded hosts: a plain disk's first and later polls, the background
// loops checked only after a failure, Veritas aggregates, counter wrap, a disk that cannot be
// read, a lost connection, the vmstat figures and the interface counters of both dladm forms.
#include <gtest/gtest.h>

#include "SolarisHostTesting.h"

namespace Qorva::Test {
namespace {

// Runs the Solaris back-end against scripted answers: each test fills a recording with what a
// command returns at discovery or at a numbered poll, discovers the host, polls it, and compares
// the figures, the commands sent and the log. The command text is the key to an answer, so these
// constants must match what the back-end sends. Poll numbers follow the calls of Poll, which moves
// the clock 120 s unless told otherwise. A rate needs two counts, so a disk's first poll only sets
// a baseline. Failures arm flags that make the back-end check its loops again.
constexpr char const* C0Counts = "iostat -dxIrn 'c0t0d0'";
constexpr char const* C1Counts = "iostat -dxIrn 'c1t0d0'";
constexpr char const* C0Read = "cat '/tmp/ostiv.disk.c0t0d0.00000001.0.tmp'";
constexpr char const* C1Read = "cat '/tmp/ostiv.disk.c1t0d0.00000001.0.tmp'";
// A plain interface name goes into the command unquoted; the last test covers a name that needs
// quotes.
constexpr char const* Dladm = "dladm show-link -s e1000g0";

// The check whether the loop of a slot runs (the disks' in claim order, then vmstat's).
std::string Check(int slot)
{
    // Slots shift with the number of disks: with PlainHost's one disk vmstat has slot 1, with
    // TwoDisks it has slot 2. The same Check(1) therefore asks about vmstat in one test and about
    // c1t0d0 in another.
    return std::string(OwnLoopDefinition) + "; if ostivOurs " + std::to_string(slot) +
           " && kill -0 $ostivP 2>/dev/null; then echo running; else echo gone; fi";
}

// How many commands hold the text.
int CountHolding(std::vector<std::string> const& commands, std::string const& text)
{
    int count = 0;
    // A command that holds the text twice still counts once, so the result is a number of
    // commands, not of occurrences.
    for (std::string const& command : commands)
        count += command.find(text) != std::string::npos ? 1 : 0;
    return count;
}

// Recordings are built in full before the host is made from them, so a test sets its answers for
// every poll first and only then calls Discovered.
class SolarisPollingTest : public SolarisTest
{
protected:
    // PlainHost with a second disk c1t0d0.
    static SolarisRecording TwoDisks()
    {
        SolarisRecording r = PlainHost();
        // Both devices go into one answer because a single iostat -Enr lists every disk; its order
        // makes c0t0d0 slot 0 and c1t0d0 slot 1.
        Lines iostat = IostatEnrDevice("c0t0d0", "10.00GB");
        Lines const second = IostatEnrDevice("c1t0d0", "10.00GB");
        iostat.insert(iostat.end(), second.begin(), second.end());
        r.discovery["iostat -Enr"] = iostat;
        return r;
    }

    RecordedHost& Discovered(SolarisRecording const& r)
    {
        RecordedHost& host = Host(r);
        // EXPECT rather than ASSERT, since a fatal assertion can only return from a void function
        // and this one returns the host.
        EXPECT_TRUE(Discover(host));
        return host;
    }
};

TEST_F(SolarisPollingTest, APlainDiskStartsItsLoopAtPollOneAndReportsTheIntervalFromPollTwo)
{
    SolarisRecording r = PlainHost();
    // The arguments are reads, writes, kilobytes read and kilobytes written, all running totals.
    // Without a loop file for this poll there is nothing else to read yet.
    r.polls[1][C0Counts] = IostatCounts("c0t0d0", "1000", "500", "8000", "4000");
    // Against poll 1 this gives 2200 - 1000 = 1200 reads and 1100 - 500 = 600 writes in 120 s, so
    // 10 and 5 a second.
    r.polls[2][C0Counts] = IostatCounts("c0t0d0", "2200", "1100", "17600", "8800");
    // LoopFile puts the pass number above the interval line. The four figures are wait, actv,
    // wsvc_t and asvc_t, so the queue is 0.5 + 1.5 = 2 and the service time 2 + 3 = 5.
    r.polls[2][C0Read] = LoopFile(1, IostatInterval("c0t0d0", 0.5, 1.5, 2.0, 3.0));
    r.polls[3][C0Counts] = IostatCounts("c0t0d0", "2800", "1100", "22400", "8800");
    // The pass number rises to 2 because a line whose pass was already read would not count as a
    // new sample.
    r.polls[3][C0Read] = LoopFile(2, IostatInterval("c0t0d0", 0.0, 1.0, 1.0, 7.0));
    RecordedHost& host = Discovered(r);
    // Taken after discovery, so that the comparisons below see the commands of one poll only.
    size_t mark = Commands(host).size();

    SolarisPoll const first = Poll(host);
    EXPECT_TRUE(first.disks.empty());
    // The whole list is compared, so order counts: the interface, the disk's count, the check of
    // its slot, the start of its loop, and the machine's line last.
    EXPECT_EQ(
        CommandsSince(host, mark),
        (std::vector<std::string>{Dladm, C0Counts, Check(0), C0Loop, VmstatRead}));
    EXPECT_EQ(LogCount("Starting up background script for disk c0t0d0"), 1);
    EXPECT_TRUE(first.machine);
    EXPECT_DOUBLE_EQ(first.cpu, 25.0);
    EXPECT_EQ(first.freeKb, 524288u);
    EXPECT_FALSE(Back(host).CheckDiskScripts());

    mark = Commands(host).size();
    SolarisPoll const second = Poll(host);
    // Fatal on purpose: the at() on the next line would throw if the disk were missing.
    ASSERT_EQ(second.disks.count("c0t0d0"), 1u);
    SolarisPoll::Disk const& d = second.disks.at("c0t0d0");
    EXPECT_DOUBLE_EQ(d.readIOPS, 10.0);
    EXPECT_DOUBLE_EQ(d.writeIOPS, 5.0);
    // The totals are in kilobytes and the figure in 512-byte blocks: 17600 - 8000 = 9600 KB, times
    // 2, over 120 s gives 160.
    EXPECT_DOUBLE_EQ(d.readBlocksPS, 9600.0 * 2 / 120);
    // The background interval's service time (wsvc_t + asvc_t) and queue (wait + actv).
    EXPECT_DOUBLE_EQ(d.readLatency, 5.0);
    EXPECT_DOUBLE_EQ(d.writeLatency, 5.0);
    EXPECT_DOUBLE_EQ(d.queueDepth, 2.0);
    // A steady poll trusts its loops: 2 commands a disk, 1 an interface, 1 for the machine.
    EXPECT_EQ(CommandsSince(host, mark), (std::vector<std::string>{Dladm, C0Counts, C0Read, VmstatRead}));

    SolarisPoll const third = Poll(host);
    // Measured from poll 2, not from poll 1: 2800 - 2200 = 600 reads in 120 s. The latency below
    // is 1 + 7 and the queue 0 + 1, from pass 2 alone.
    EXPECT_DOUBLE_EQ(third.disks.at("c0t0d0").readIOPS, 5.0);
    EXPECT_DOUBLE_EQ(third.disks.at("c0t0d0").readLatency, 8.0);
    EXPECT_DOUBLE_EQ(third.disks.at("c0t0d0").queueDepth, 1.0);
}

// Varies only the second poll's answers over a first count just under 2^32. A disk is reported
// only when both its count and its interval line read, so either one being bad drops it.
TEST_F(SolarisPollingTest, CountsWrapModulo32BitsAndBadNumbersAreAnUnexpectedResponse)
{
    struct Case
    {
        char const* name;
        Lines secondCounts;
        std::string secondInterval;
        double readIOPS; // < 0: the disk is skipped with the format error
        // Matched as part of a log line; empty means that no particular format error is looked
        // for, though the file error below still is.
        std::string errorLine;
    };
    // In the wrap case 4294967300 is 4 modulo 2^32. From 4294967290 that is 6 steps to the wrap
    // and 4 beyond it, so 10 reads in 120 s. The interval cases keep this good count, so their
    // refusal can come only from the loop's line.
    Case const cases[] = {
        {"wrap", IostatCounts("c0t0d0", "4294967300", "0"), IostatInterval("c0t0d0", 0, 1, 0, 2), 10.0 / 120, ""},
        {"negative", IostatCounts("c0t0d0", "-5", "0"), IostatInterval("c0t0d0", 0, 1, 0, 2), -1,
         "Unexpected iostat response: '-5,0,-5,0,0.0,0.0,0.0,0.0,0,0,c0t0d0'"},
        {"nan", IostatCounts("c0t0d0", "nan", "0"), IostatInterval("c0t0d0", 0, 1, 0, 2), -1,
         "Unexpected iostat response: 'nan,0,nan,0,0.0,0.0,0.0,0.0,0,0,c0t0d0'"},
        {"oversized", IostatCounts("c0t0d0", "1e30", "0"), IostatInterval("c0t0d0", 0, 1, 0, 2), -1,
         "Unexpected iostat response: '1e30,0,1e30,0,0.0,0.0,0.0,0.0,0,0,c0t0d0'"},
        {"short", Lines{"title", "header"}, IostatInterval("c0t0d0", 0, 1, 0, 2), -1, ""},
        {"interval_garbage", IostatCounts("c0t0d0", "4294967300", "0"), "r/s,w/s", -1,
         "Unexpected iostat response: 'r/s,w/s'"},
        {"interval_huge_queue", IostatCounts("c0t0d0", "4294967300", "0"), IostatInterval("c0t0d0", 5e9, 0, 0, 2), -1,
         "Unexpected iostat response"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a new collector and log: the counts of exactly 1 below would otherwise
        // add up over the cases.
        Fresh();
        SolarisRecording r = PlainHost();
        r.polls[1][C0Counts] = IostatCounts("c0t0d0", "4294967290", "0");
        r.polls[2][C0Counts] = c.secondCounts;
        r.polls[2][C0Read] = LoopFile(1, c.secondInterval);
        RecordedHost& host = Discovered(r);
        Poll(host);
        SolarisPoll const second = Poll(host);
        if (c.readIOPS >= 0) {
            ASSERT_EQ(second.disks.count("c0t0d0"), 1u);
            EXPECT_DOUBLE_EQ(second.disks.at("c0t0d0").readIOPS, c.readIOPS);
            // wsvc_t 0 plus asvc_t 2, from the interval line.
            EXPECT_DOUBLE_EQ(second.disks.at("c0t0d0").readLatency, 2.0);
            continue;
        }
        EXPECT_TRUE(second.disks.empty());
        if (!c.errorLine.empty()) {
            EXPECT_EQ(LogCount("[ERROR] " + c.errorLine), 1);
        }
        // Every refused case ends in this same line, also where the file itself was readable and
        // the count was at fault.
        EXPECT_EQ(LogCount("[ERROR] Failed to open file sol1: /tmp/ostiv.disk.c0t0d0.00000001.0.tmp for reading."), 1);
        // A bad number costs the disk its sample but not the host its session; it only arms the
        // check of the loops for the next poll.
        EXPECT_EQ(collector->Count("OnCommunicationError"), 0);
        EXPECT_TRUE(Back(host).CheckDiskScripts());
    }
}

// The two paths get different queues and service times and unequal I/O, so a weighted mean cannot
// be confused with a plain one: the plain means would be a queue of 4 and a latency of 7.5, the
// expected ones are 3 and 6.25.
TEST_F(SolarisPollingTest, AVeritasAggregateSumsItsPathsAndWeightsTheirQueuesByIo)
{
    SolarisRecording r = PlainHost();
    r.discovery["df -h"] = Lines{"Filesystem size used avail capacity Mounted on",
                                 "/dev/vx/dsk/datadg/vol01  8.0G   2.0G   6.0G    25%    /data"};
    Lines iostat = IostatEnrDevice("c4t0d0", "20.00GB");
    Lines const second = IostatEnrDevice("c5t0d0", "20.00GB");
    iostat.insert(iostat.end(), second.begin(), second.end());
    r.discovery["iostat -Enr"] = iostat;
    r.discovery["vxdisk list"] = Lines{"DEVICE TYPE DISK GROUP STATUS", "emc0_01 auto:cdsdisk datadg01 datadg online"};
    r.discovery["ls -la /dev/vx/dsk | awk '{ print $9, $10, $11 }'"] = Lines{".  ", "..  ", "datadg  "};
    // This answer ties the aggregate to its paths: the slice suffix s2 has to go, since the counts
    // and loops below are asked for by c4t0d0 and c5t0d0.
    r.discovery["vxdisk list 'emc0_01'"] = Lines{"guid: -", "c4t0d0s2 state=enabled", "c5t0d0s2 state=enabled"};
    r.polls[1]["iostat -dxIrn 'c4t0d0'"] = IostatCounts("c4t0d0", "1000", "0", "8000");
    r.polls[1]["iostat -dxIrn 'c5t0d0'"] = IostatCounts("c5t0d0", "500", "0", "4000");
    // 300 reads since poll 1 on this path and 100 on the other, which are the weights used below.
    r.polls[2]["iostat -dxIrn 'c4t0d0'"] = IostatCounts("c4t0d0", "1300", "0", "10400");
    r.polls[2]["iostat -dxIrn 'c5t0d0'"] = IostatCounts("c5t0d0", "600", "0", "4800");
    r.polls[2]["cat '/tmp/ostiv.disk.c4t0d0.00000001.0.tmp'"] = LoopFile(1, IostatInterval("c4t0d0", 0.5, 1.5, 2.0, 3.0));
    r.polls[2]["cat '/tmp/ostiv.disk.c5t0d0.00000001.0.tmp'"] = LoopFile(1, IostatInterval("c5t0d0", 2.0, 4.0, 4.0, 6.0));
    RecordedHost& host = Discovered(r);
    // The paths must not be listed beside the aggregate, or their I/O would be counted twice.
    ASSERT_EQ(DiskNames(host), std::vector<std::string>{"datadg01"});

    size_t const mark = Commands(host).size();
    EXPECT_TRUE(Poll(host).disks.empty());
    // One loop per path, none for the aggregate.
    EXPECT_EQ(CountHolding(CommandsSince(host, mark), "then exec iostat -dxnr"), 2);
    SolarisPoll const poll = Poll(host);
    // Only the aggregate is reported, although each path was read on its own.
    ASSERT_EQ(poll.disks.size(), 1u);
    SolarisPoll::Disk const& d = poll.disks.at("datadg01");
    EXPECT_DOUBLE_EQ(d.readIOPS, 400.0 / 120);
    EXPECT_DOUBLE_EQ(d.queueDepth, 3.0);              // (2 x 300 + 6 x 100) / 400
    EXPECT_DOUBLE_EQ(d.readLatency, (300.0 * 5 + 100.0 * 10) / 400);
    EXPECT_DOUBLE_EQ(d.readBlocksPS, (2400.0 + 800.0) * 2 / 120);
}

// Poll 2 fails for the first disk only, poll 3 shows what that failure leads to. The first disk's
// slot had been passed when its read failed, so the flag has to last into the next poll for slot 0
// to be checked.
TEST_F(SolarisPollingTest, ADiskThatCannotBeReadSitsThePollOutAndTheNextPollChecksEveryJob)
{
    SolarisRecording r = TwoDisks();
    r.polls[1][C0Counts] = IostatCounts("c0t0d0", "1000", "0");
    r.polls[1][C1Counts] = IostatCounts("c1t0d0", "1000", "0");
    r.polls[2][C0Counts] = IostatCounts("c0t0d0", "2200", "0");
    r.polls[2][C1Counts] = IostatCounts("c1t0d0", "2200", "0");
    // The file does not read.
    r.polls[2][C0Read] = Lines{"cat: cannot open /tmp/ostiv.disk.c0t0d0.00000001.0.tmp"};
    // The healthy disk comes after the failing one, so its sample shows that the poll goes on past
    // the failure.
    r.polls[2][C1Read] = LoopFile(1, IostatInterval("c1t0d0", 0, 1, 0, 4));
    r.polls[3][C0Counts] = IostatCounts("c0t0d0", "3400", "0");
    r.polls[3][C1Counts] = IostatCounts("c1t0d0", "3400", "0");
    r.polls[3][C0Read] = LoopFile(1, IostatInterval("c0t0d0", 0, 1, 0, 4));
    // A readable line is offered on purpose: when c1t0d0 is still missing from poll 3, the reason
    // is its restarted loop and not an absent file.
    r.polls[3][C1Read] = LoopFile(2, IostatInterval("c1t0d0", 0, 1, 0, 4));
    // After the failure: c0t0d0's loop still runs, c1t0d0's is gone, vmstat's runs (checked in
    // the failed poll already, and trusted once found).
    r.polls[2][Check(1)] = Lines{"running"};
    r.polls[2][Check(2)] = Lines{"running"};
    r.polls[3][Check(0)] = Lines{"running"};
    r.polls[3][Check(1)] = Lines{"gone"};
    RecordedHost& host = Discovered(r);
    Poll(host);

    SolarisPoll const second = Poll(host);
    EXPECT_EQ(second.disks.count("c0t0d0"), 0u);
    ASSERT_EQ(second.disks.count("c1t0d0"), 1u);
    EXPECT_DOUBLE_EQ(second.disks.at("c1t0d0").readIOPS, 10.0);
    EXPECT_EQ(LogCount("[ERROR] Unexpected iostat response: 'cat: cannot open"), 1);
    EXPECT_EQ(LogCount("[ERROR] Failed to open file sol1: /tmp/ostiv.disk.c0t0d0.00000001.0.tmp for reading."), 1);
    EXPECT_EQ(collector->Count("OnCommunicationError"), 0);
    // A file that does not read while the connection holds leaves the host ready.
    EXPECT_EQ(host.GetStatus(), UnixTarget::StatusReady);
    // The two flags part here: vmstat was checked within the failed poll and is settled, while the
    // disks stay armed until a poll has checked them all.
    EXPECT_TRUE(Back(host).CheckDiskScripts());
    EXPECT_FALSE(Back(host).CheckVmstatScript());

    size_t const mark = Commands(host).size();
    SolarisPoll const third = Poll(host);
    std::vector<std::string> const sent = CommandsSince(host, mark);
    // One check for each disk, the one that had read well included; only the loop answered as gone
    // is started again.
    EXPECT_EQ(CountPrefix(sent, Check(0)) + CountPrefix(sent, Check(1)), 2);
    EXPECT_EQ(CountPrefix(sent, Check(2)), 0);
    EXPECT_EQ(CountHolding(sent, "then exec iostat -dxnr c1t0d0 120"), 1);
    EXPECT_EQ(CountHolding(sent, "then exec iostat -dxnr c0t0d0 120"), 0);
    EXPECT_EQ(CountHolding(sent, "then exec vmstat 120"), 0);
    EXPECT_EQ(LogCount("Vmstat script already running."), 1);
    // Its samples stayed as after poll 1: the rate spans both intervals.
    ASSERT_EQ(third.disks.count("c0t0d0"), 1u);
    // 3400 - 1000 = 2400 reads over 240 s. Had the failed poll stored only its time the rate would
    // be 20, and had it stored only its count it would be 5.
    EXPECT_DOUBLE_EQ(third.disks.at("c0t0d0").readIOPS, 2400.0 / 240);
    EXPECT_DOUBLE_EQ(third.disks.at("c0t0d0").readLatency, 4.0);
    // Its loop, started again in this poll, has no line of the interval yet.
    EXPECT_EQ(third.disks.count("c1t0d0"), 0u);
    EXPECT_FALSE(Back(host).CheckDiskScripts());
    // A vmstat check that found its job is not repeated at every poll.
    EXPECT_FALSE(Back(host).CheckVmstatScript());
}

TEST_F(SolarisPollingTest, ALostConnectionEndsThePollsDisksButTheMachineSampleIsDelivered)
{
    SolarisRecording r = TwoDisks();
    r.polls[1][C0Counts] = IostatCounts("c0t0d0", "1000", "0");
    r.polls[1][C1Counts] = IostatCounts("c1t0d0", "1000", "0");
    RecordedHost& host = Discovered(r);
    size_t const mark = Commands(host).size();
    // Accesses are counted from the host's creation, so the current length is added; the third
    // access from here is the first to fail, which is after c0t0d0's count.
    host.FailFromAccess(static_cast<int>(host.AccessLog().size()) + 3); // dladm, c0's count, then lost
    SolarisPoll const poll = Poll(host);
    EXPECT_TRUE(poll.disks.empty());
    EXPECT_TRUE(poll.machine);
    // The sample still arrives but is marked unread, so that its zeros are not taken for an idle
    // machine with no free memory.
    EXPECT_FALSE(poll.cpuRead);
    EXPECT_FALSE(poll.freeMemoryRead);
    // Once the connection is lost the remaining disks are not asked at all, and no file error is
    // logged for them.
    EXPECT_EQ(CountPrefix(CommandsSince(host, mark), C1Counts), 0);
    EXPECT_EQ(LogCount("Failed to open file"), 0);
    EXPECT_TRUE(Back(host).CheckDiskScripts());
}

// A line that did not come or did not read leaves both figures unread, never 0; a host with
// no free memory and an idle CPU reads as such.
TEST_F(SolarisPollingTest, TheMachineSampleComesFromTheVmstatLine)
{
    struct Case
    {
        char const* name;
        // An answer of no lines is a command that ran and printed nothing; nullopt is one that
        // could not run. Only the latter arms the checks.
        Answer vmstat;
        bool read;
        double cpu;
        uint64_t freeKb;
        std::string logLine;
        bool checksArmed;
    };
    // The line holds free kilobytes and idle percent: "524288 92" gives 100 - 92 = 8 percent CPU.
    // Idle 100 is valid and gives 0, idle 101 is refused, and a refusal drops the free memory with
    // it even where that number was good.
    Case const cases[] = {
        {"sample", LoopFile(1, "524288 92"), true, 8.0, 524288, "", false},
        {"nothing free, all idle", LoopFile(1, "0 100"), true, 0.0, 0, "", false},
        {"header", LoopFile(1, "free id"), false, 0.0, 0,
         "[ERROR] Unexpected format returned from '" + std::string(VmstatRead) + "': free id", false},
        {"idle_over_100", LoopFile(1, "524288 101"), false, 0.0, 0, "[ERROR] Unexpected format returned from", false},
        {"cut short", LoopFile(1, "524288"), false, 0.0, 0, "[ERROR] Unexpected format returned from", false},
        {"without its pass number", Lines{"524288 92"}, false, 0.0, 0, "[ERROR] Unexpected format returned from",
         false},
        // The loop has written no interval report yet.
        {"empty", Lines{}, false, 0.0, 0, "No new line from the vmstat script", false},
        {"cannot_run", std::nullopt, false, 0.0, 0, "[ERROR] Script failed: cat '/tmp/ostiv.vmstat.00000001.0.tmp'", true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        SolarisRecording r = PlainHost();
        // Set among the discovery's answers, which also serve a poll that has none of its own for
        // the command.
        r.discovery[VmstatRead] = c.vmstat;
        r.discovery[Check(1)] = Lines{"running"};
        r.polls[1][C0Counts] = IostatCounts("c0t0d0", "1000", "0");
        RecordedHost& host = Discovered(r);
        SolarisPoll const poll = Poll(host);
        ASSERT_TRUE(poll.machine);
        EXPECT_EQ(poll.cpuRead, c.read);
        EXPECT_EQ(poll.freeMemoryRead, c.read);
        EXPECT_DOUBLE_EQ(poll.cpu, c.cpu);
        EXPECT_DOUBLE_EQ(poll.maxCpu, 100.0);
        EXPECT_EQ(poll.freeKb, c.freeKb);
        if (!c.logLine.empty()) {
            EXPECT_EQ(LogCount(c.logLine), 1);
        }
        // A vmstat line that cannot be read arms the disks' checks together with its own, so both
        // flags share one expectation.
        EXPECT_EQ(Back(host).CheckVmstatScript(), c.checksArmed);
        EXPECT_EQ(Back(host).CheckDiskScripts(), c.checksArmed);
        // The loop started at discovery, and running, is not stale at the first poll, however
        // late that comes.
        EXPECT_EQ(LogCount("Starting the vmstat script..."), 0);
    }
}

// Four polls in a row: the read fails, the check finds the loop gone and starts it, the loop
// measures again, and at last the check itself cannot run. "gone" is an ordinary answer with a
// remedy; a check without an answer on a live connection leaves the loop's state unknown and ends
// the session.
TEST_F(SolarisPollingTest, AFailedVmstatCheckWhileConnectedIsFatalAndAMissingLoopIsRestarted)
{
    SolarisRecording r = PlainHost();
    r.polls[1][VmstatRead] = std::nullopt;
    r.polls[2][Check(1)] = Lines{"gone"};
    r.polls[3][VmstatRead] = LoopFile(1, "1000 50");
    // Armed again by a failed disk read, whose vmstat check then cannot run.
    r.polls[4][C0Counts] = std::nullopt;
    r.polls[4][Check(1)] = std::nullopt;
    RecordedHost& host = Discovered(r);
    EXPECT_FALSE(Poll(host).cpuRead); // the read fails: the next poll checks the loop
    EXPECT_TRUE(Back(host).CheckVmstatScript());
    size_t const mark = Commands(host).size();
    // Started again, the loop has no line of this interval yet: the figures are not read.
    SolarisPoll const second = Poll(host);
    EXPECT_EQ(LogCount("Starting the vmstat script..."), 1);
    EXPECT_EQ(CountPrefix(CommandsSince(host, mark), VmstatLoop), 1);
    // The file is not even read in the poll that starts the loop, since whatever it held would not
    // belong to this interval.
    EXPECT_EQ(CountPrefix(CommandsSince(host, mark), VmstatRead), 0);
    EXPECT_FALSE(second.cpuRead);
    EXPECT_FALSE(Back(host).CheckVmstatScript());
    SolarisPoll const third = Poll(host);
    EXPECT_DOUBLE_EQ(third.cpu, 50.0);
    EXPECT_TRUE(third.cpuRead);

    EXPECT_FALSE(Poll(host).freeMemoryRead);
    std::vector<Callback> const errors = collector->Callbacks("OnCommunicationError");
    // Exactly one error over all four polls, so the first failed read and the restart raised none.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code, UnixTarget::ErrorNoDevices);
    EXPECT_NE(errors[0].text.find(Check(1)), std::string::npos) << errors[0].text;
    EXPECT_EQ(host.GetStatus(), UnixTarget::StatusError);
}

TEST_F(SolarisPollingTest, InterfaceRatesComeFromEitherDladmForm)
{
    SolarisRecording r = PlainHost();
    r.polls[1][C0Counts] = IostatCounts("c0t0d0", "1000", "0");
    r.polls[1][Dladm] = DladmLinkStats("e1000g0", "1000", "2000");
    // 2 x 1024 x 120 bytes received in 120 s make 2 KB a second, and 1024 x 120 sent make 1; the
    // starting 1000 and 2000 drop out of the difference.
    r.polls[2][Dladm] =
        DladmLinkStats("e1000g0", std::to_string(1000 + 2 * 1024 * 120), std::to_string(2000 + 1024 * 120));
    // The poll with no time added still counts as poll 3, so the refusal falls on poll 4.
    r.polls[4][Dladm] = std::nullopt;
    RecordedHost& host = Discovered(r);
    EXPECT_TRUE(Poll(host).interfaces.empty());
    SolarisPoll const second = Poll(host);
    ASSERT_EQ(second.interfaces.count("e1000g0"), 1u);
    EXPECT_DOUBLE_EQ(second.interfaces.at("e1000g0").first, 2.0);
    EXPECT_DOUBLE_EQ(second.interfaces.at("e1000g0").second, 1.0);
    // The same tick again: nothing, and the stored sample stays.
    EXPECT_TRUE(Poll(host, 0).interfaces.empty());
    CanBeNull<Machine> machine = host.GetMachine(0);
    NetworkInterface const& nic = *machine->_NetworkInterfaces[0];
    // With no time elapsed there is nothing to divide by, so that poll must leave the baseline of
    // poll 2 in place.
    EXPECT_EQ(nic._LastBytesReceived, 1000u + 2 * 1024 * 120);
    EXPECT_TRUE(Poll(host).interfaces.empty());
    EXPECT_EQ(LogCount("[ERROR] Failed to run dladm script."), 1);

    // A Solaris 11 host: show-phys at discovery, the parseable counters at each poll.
    Fresh();
    r = PlainHost();
    r.discovery["dladm show-dev"] = Lines{"dladm: invalid subcommand 'show-dev'",
                                          "usage: dladm <subcommand> <args> ..."};
    r.discovery["dladm show-phys -p -o LINK,SPEED"] = Lines{"net0:10000", "net1:1000"};
    r.polls[1]["dladm show-link -p -s -o RBYTES,OBYTES net0"] = Lines{"0:0"};
    r.polls[2]["dladm show-link -p -s -o RBYTES,OBYTES net0"] = Lines{std::to_string(4 * 1024 * 120) + ":0"};
    // Garbage at every poll for the second link, to show that it loses its own rate and leaves
    // net0's alone.
    r.discovery["dladm show-link -p -s -o RBYTES,OBYTES net1"] = Lines{"garbage"};
    r.polls[1][C0Counts] = IostatCounts("c0t0d0", "1000", "0");
    RecordedHost& eleven = Discovered(r);
    // The refused show-dev is remembered from discovery, and it is what selects the parseable form
    // for the counters at each poll.
    EXPECT_FALSE(Back(eleven).DladmShowDev());
    Poll(eleven);
    SolarisPoll const poll = Poll(eleven);
    ASSERT_EQ(poll.interfaces.count("net0"), 1u);
    EXPECT_DOUBLE_EQ(poll.interfaces.at("net0").first, 4.0);
    EXPECT_EQ(poll.interfaces.count("net1"), 0u);
}

} // namespace
} // namespace Qorva::Test

namespace Qorva::Test {
namespace {

// The jobs are stopped before their files are removed, since a live loop would write its file
// again. The stop sends signal 15, waits up to 20 tries and sends signal 9 at the eleventh. Three
// slots are walked, two disks and vmstat, and each claimed file goes with its .new, .err, .w and
// .k companions, 15 names in all. The wildcard removal is held to this login's token, and the exit
// trap is dropped last.
TEST_F(SolarisPollingTest, TheCleanUpStopsTheJobsAndRemovesOnlyTheFilesThisBackEndClaimed)
{
    SolarisRecording r = TwoDisks();
    RecordedHost& host = Discovered(r);
    Poll(host);
    size_t const mark = Commands(host).size();
    Back(host).Cleanup();
    EXPECT_EQ(
        CommandsSince(host, mark),
        (std::vector<std::string>{
            std::string(OwnLoopDefinition) +
                "; ourJobPids=; ourSlot=0; while [ $ourSlot -lt 3 ]; do if ostivOurs $ourSlot; then ourJobPids=\"$our"
                "JobPids $ostivP\"; fi; ourSlot=`expr $ourSlot + 1`; done; ourJobPids=\"$ourJobPids\"; for ourJobPid "
                "in $ourJobPids; do kill -15 -$ourJobPid $ourJobPid 2>/dev/null; done; for ourJobPid in $ourJobPids; "
                "do ourTries=0; while { kill -0 -$ourJobPid || kill -0 $ourJobPid; } 2>/dev/null && [ $ourTries -lt 2"
                "0 ]; do if [ $ourTries = 10 ]; then kill -9 -$ourJobPid $ourJobPid 2>/dev/null; fi; jobs >/dev/null "
                "2>&1; sleep 0.1 2>/dev/null || sleep 1; ourTries=`expr $ourTries + 1`; done; done",
            "rm -f '/tmp/ostiv.disk.c0t0d0.00000001.0.tmp' '/tmp/ostiv.disk.c0t0d0.00000001.0.tmp.new' '/tmp/osti"
            "v.disk.c0t0d0.00000001.0.tmp.err' '/tmp/ostiv.disk.c0t0d0.00000001.0.tmp.w' '/tmp/ostiv.disk.c0t0d0."
            "00000001.0.tmp.k' '/tmp/ostiv.disk.c1t0d0.00000001.0.tmp' '/tmp/ostiv.disk.c1t0d0.00000001.0.tmp.new"
            "' '/tmp/ostiv.disk.c1t0d0.00000001.0.tmp.err' '/tmp/ostiv.disk.c1t0d0.00000001.0.tmp.w' '/tmp/ostiv."
            "disk.c1t0d0.00000001.0.tmp.k' '/tmp/ostiv.vmstat.00000001.0.tmp' '/tmp/ostiv.vmstat.00000001.0.tmp.n"
            "ew' '/tmp/ostiv.vmstat.00000001.0.tmp.err' '/tmp/ostiv.vmstat.00000001.0.tmp.w' '/tmp/ostiv.vmstat.0"
            "0000001.0.tmp.k'; rm -f /tmp/ostiv.*.00000001.*; trap - EXIT HUP TERM"}));
    EXPECT_EQ(LogCount("Cleaning up Solaris shell."), 1);

    host.CutConnection();
    Back(host).Cleanup();
    EXPECT_EQ(LogCount("Unable to clean up Solaris shell because connection is closed."), 1);
    // Still the one stop command of the first clean-up: over a cut connection the second sends
    // nothing and only logs.
    EXPECT_EQ(CountPrefix(CommandsSince(host, mark), "ostivOurs() "), 1);
}

// Left bare, the semicolon would end the dladm command and the shell would run reboot as the next
// one.
TEST_F(SolarisPollingTest, AnInterfaceNameFromTheHostEntersItsCounterCommandQuoted)
{
    SolarisRecording r = PlainHost();
    r.discovery["dladm show-dev"] = Lines{"e1000g0;reboot  link: up        speed: 1000  Mbps       duplex: full"};
    RecordedHost& host = Discovered(r);
    size_t const mark = Commands(host).size();
    Poll(host);
    // The interface's counters are the first thing a poll asks for, hence front().
    EXPECT_EQ(CommandsSince(host, mark).front(),
              "dladm show-link -s 'e1000g0;reboot'");
}

} // namespace
} // namespace Qorva::Test
