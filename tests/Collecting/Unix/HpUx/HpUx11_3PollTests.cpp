// The HP-UX 11.31 back-end's polls over a recorded host: the results file turned into disk and
// CPU figures, the sampler kept alive, the failures that put the host into error, and the
// clean-up of the host's shell.
#include <gtest/gtest.h>

#include "HpUxTesting.h"

namespace Qorva::Test {
namespace {

class HpUxPollTest : public HpUxTest
{
protected:
    // The results file as poll n's cat prints it.
    void Results(int n, std::vector<std::string> const& lines)
    {
        _layers.push_back(folder.Poll(n));
        _layers.back().Command(ResultsKey, lines);
    }

    RecordedHost& Discovered()
    {
        RecordedHost& host = Host();
        int const errors = collector->Count("OnCommunicationError");
        EXPECT_TRUE(Discover(host));
        EXPECT_EQ(collector->Count("OnCommunicationError"), errors);
        host.ClearAccessLog();
        return host;
    }

    static int Sent(RecordedHost& host, std::string const& part)
    {
        int count = 0;
        for (std::string const& command : host.CommandLog())
            count += command.find(part) != std::string::npos ? 1 : 0;
        return count;
    }

    static inline std::string const ResultsKey = "re:outfile=(" + TempName + ")\\.results; cat \\$outfile";
    std::vector<RecordedHostFolder> _layers;
};

void ExpectFigures(DiskFigures const& seen, DiskFigures const& expected)
{
    EXPECT_DOUBLE_EQ(seen.readIOPS, expected.readIOPS);
    EXPECT_DOUBLE_EQ(seen.writeIOPS, expected.writeIOPS);
    EXPECT_DOUBLE_EQ(seen.readBlocksPS, expected.readBlocksPS);
    EXPECT_DOUBLE_EQ(seen.writeBlocksPS, expected.writeBlocksPS);
    EXPECT_DOUBLE_EQ(seen.readLatency, expected.readLatency);
    EXPECT_DOUBLE_EQ(seen.writeLatency, expected.writeLatency);
    EXPECT_DOUBLE_EQ(seen.readSize, expected.readSize);
    EXPECT_DOUBLE_EQ(seen.writeSize, expected.writeSize);
    EXPECT_DOUBLE_EQ(seen.queueDepth, expected.queueDepth);
}

DiskFigures const Zero = {0, 0, 0, 0, 0, 0, 0, 0, 0};

TEST_F(HpUxPollTest, EachPollTurnsTheResultsFileIntoOneResultPerDisk)
{
    StandardHost();
    folder.Command(ResultsKey, {"cat: cannot open /tmp/ostiv.1.tmp.results: No such file or directory"});
    Results(2, {"disk3 12.00 0.50 10 30 400 1.20 4.50", "disk99 1 1 1 1 1 1 1", "disk5 1 2 3", "cpu", "3.5", "done", "1"});
    // sar's Average block repeats every disk; N3 + N4 = 0 and N5 = 0 give zeros.
    Results(3, {"disk3 50 1 0 0 100 2 3", "disk5 50 1 5 5 0 2 3", "disk3 12 0.5 10 30 400 1.2 4.5", "disk5 1 1 1 1 1 1 1",
                "cpu", "100", "done", "2"});
    // Cut short (a pass is renamed into place whole, so only a file written otherwise is).
    Results(4, {"disk5 10 2 4 0 64 1 7.25"});
    Results(5, {"cpu", "idle?", "done", "3"});
    Results(6, {"cat: cannot open"});
    RecordedHost& host = Discovered();

    // Before the loop's first pass there is no CPU figure; the free memory reads.
    PollSeen const first = Poll(host);
    EXPECT_TRUE(first.order.empty());
    EXPECT_FALSE(first.cpuRead);
    EXPECT_EQ(first.maxCpu, 100.0);
    EXPECT_TRUE(first.freeMemoryRead);
    EXPECT_EQ(first.freeMemoryKB, 1048576u);

    // A disk whose line did not read has no result: not a zero one as for an idle disk.
    PollSeen second = Poll(host);
    EXPECT_EQ(second.order, (std::vector<std::string>{"disk3"}));
    ExpectFigures(second.disks["disk3"], {10, 30, 100, 300, 4.5, 4.5, 10, 10, 0.5});
    EXPECT_TRUE(second.cpuRead);
    EXPECT_DOUBLE_EQ(second.cpu, 96.5);
    EXPECT_EQ(LogCount("[ERROR] Unexpected sar output: disk5 1 2 3"), 1);
    EXPECT_EQ(LogCount("disk99"), 0);

    // A host all idle: zeros that were measured.
    PollSeen third = Poll(host);
    EXPECT_EQ(third.order, (std::vector<std::string>{"disk3", "disk5"}));
    ExpectFigures(third.disks["disk3"], Zero);
    ExpectFigures(third.disks["disk5"], Zero);
    EXPECT_TRUE(third.cpuRead);
    EXPECT_EQ(third.cpu, 0.0);

    // A file cut short is no pass: not even the disks it lists have a figure.
    PollSeen fourth = Poll(host);
    EXPECT_TRUE(fourth.order.empty());
    EXPECT_FALSE(fourth.cpuRead);

    PollSeen const fifth = Poll(host);
    EXPECT_TRUE(fifth.order.empty());
    EXPECT_FALSE(fifth.cpuRead);
    EXPECT_EQ(LogCount("[ERROR] Unexpected CPU script format: idle?"), 1);

    EXPECT_TRUE(Poll(host).order.empty());
    EXPECT_EQ(collector->Count("OnCommunicationError"), 0);

    // Three commands a steady poll: the results, the free memory, the job check; a poll that
    // found no new pass (the first, the cut file, the unreadable one) asks the results' folder
    // whether it takes a write right after the results.
    std::vector<std::string> const commands = WithNamedTemps(host.CommandLog());
    SaveTranscript("polls", host);
    std::vector<bool> const missed = {true, false, false, true, false, true};
    ASSERT_EQ(commands.size(), 18u + 3u);
    size_t at = 0;
    for (bool const probed : missed) {
        EXPECT_EQ(commands[at++], "script: outfile=T1.results; cat $outfile");
        if (probed) {
            EXPECT_EQ(commands[at++].rfind("script: rm -f 'T1.results.w'; { ( set -C; : > 'T1.results.w' ) && ", 0), 0u)
                << commands[at - 1];
        }
        EXPECT_EQ(commands[at++], "script: swapinfo -a");
        EXPECT_EQ(commands[at++], "script: jobs");
    }
}

TEST_F(HpUxPollTest, ADeadLoopIsStartedAgainWithTheSameNames)
{
    StandardHost();
    folder.Calls("jobs", {std::vector<std::string>{}, std::vector<std::string>{Running},
                          std::vector<std::string>{"[1] + Done                   while [ 1 ]; do sar ..."},
                          std::vector<std::string>{"[1] + RUNNING"}});
    RecordedHost& host = Discovered();
    Poll(host);
    Poll(host);
    Poll(host);
    std::vector<std::string> const commands = WithNamedTemps(host.CommandLog());
    SaveTranscript("restart", host);
    // The second poll found the loop gone: a fifth command, the same script (each poll asked the
    // folder too, as no pass was written yet).
    ASSERT_EQ(commands.size(), 14u);
    EXPECT_EQ(commands[8].rfind("script: ostivLease() { ", 0), 0u) << commands[8];
    EXPECT_EQ(commands[9].rfind("script: if ostivLease 'T1.k'; then ostivOurs() { ", 0), 0u) << commands[9];
    EXPECT_NE(commands[9].find("; ostivPass=0; { ostivKeep 'T1.k' "), std::string::npos) << commands[9];
    EXPECT_NE(
        commands[9].find(
            "; while [ 1 ]; do if ostivWhy=`sar -o T1 120 1 2>&1 >/dev/null`; then ostivSar=1; else ostivSar=; sleep 120; fi; if kill -0 $$"),
        std::string::npos)
        << commands[9];
    EXPECT_EQ(commands[13], "script: jobs");
    EXPECT_EQ(Sent(host, "if [ -e"), 0);
    EXPECT_EQ(LogCount("[INFO ] Spinning up sar script..."), 2);
}

// A collector stopped past the sampler's lease finds the loop ended by its keeper: the loop
// starts again and the console says once why its figures were missing and when they come. A
// poll merely late is no stop, even when it finds the loop ended.
TEST_F(HpUxPollTest, ALoopEndedWhileTheCollectorWasStoppedIsSaidOnceAsItStartsAgain)
{
    struct Row
    {
        char const* name;
        int extraSeconds;
        char const* said;
    } const rows[] = {
        {"stopped for 300 s", 180,
         "The sampling on hp1 was ended while the collector was stopped for 300 s; figures again from "},
        {"a poll 50 s late", 50, nullptr},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        TemporaryDirectory where{"hpux-stop"};
        folder = RecordedHostFolder(where.Path());
        StandardHost();
        folder.Calls("jobs", {std::vector<std::string>{}, std::vector<std::string>{Running},
                              std::vector<std::string>{"[1] + Terminated             while [ 1 ]; do sar ..."},
                              std::vector<std::string>{Running}});
        state.Trace().Clear();
        size_t const before = collector->Callbacks("OnTargetNotice").size();
        RecordedHost& host = Discovered();
        Poll(host);
        Wait(row.extraSeconds);
        Poll(host);
        Poll(host);
        std::vector<std::string> stops;
        std::vector<Callback> const notices = collector->Callbacks("OnTargetNotice");
        for (size_t i = before; i < notices.size(); ++i)
            if (notices[i].text.find("was ended while the collector was stopped") != std::string::npos)
                stops.push_back(notices[i].text);
        EXPECT_EQ(LogCount("[INFO ] Spinning up sar script..."), 2);
        if (row.said == nullptr) {
            EXPECT_EQ(stops, std::vector<std::string>{});
            continue;
        }
        ASSERT_EQ(stops.size(), 1u) << ::testing::PrintToString(stops);
        EXPECT_EQ(stops[0].rfind(row.said, 0), 0u) << stops[0];
    }
}

// Results of a pass a poll read before are no measurement: left out, said once; a loop that wrote
// none for a period and a half is started again, counting on from the last pass.
TEST_F(HpUxPollTest, ResultsOfAPassReadBeforeAreLeftOutAndAStuckLoopIsStartedAgain)
{
    StandardHost();
    folder.Calls("jobs", {std::vector<std::string>{}, std::vector<std::string>{Running}});
    Results(1, {"disk3 12.00 0.50 10 30 400 1.20 4.50", "cpu", "94", "done", "7"});
    RecordedHost& host = Discovered();
    PollSeen const first = Poll(host);
    EXPECT_EQ(first.order, (std::vector<std::string>{"disk3", "disk5"}));
    EXPECT_TRUE(first.cpuRead);
    for (int poll = 2; poll <= 3; ++poll) {
        SCOPED_TRACE(poll);
        PollSeen const again = Poll(host);
        EXPECT_TRUE(again.order.empty());
        EXPECT_FALSE(again.cpuRead);
        EXPECT_TRUE(again.freeMemoryRead);
    }
    EXPECT_EQ(LogCount("[INFO ] No new results from the sar script"), 1);
    // 240 seconds without a new pass: started again, the old loop ended first.
    EXPECT_EQ(LogCount("[INFO ] Spinning up sar script..."), 2);
    EXPECT_EQ(Sent(host, "; if ostivOurs 0; then ourJobPids=\"$ostivP\"; for ourJobPid in $ourJobPids; do kill -15"), 1);
    EXPECT_EQ(Sent(host, "; ostivPass=7; { ostivKeep "), 1);
    EXPECT_EQ(collector->Count("OnCommunicationError"), 0);
}

TEST_F(HpUxPollTest, AFailedSamplerStepIsFatalOnlyWhileConnected)
{
    struct Case
    {
        char const* name;
        std::string key;
        std::optional<std::vector<std::string>> answer;
        char const* logged;
        bool connected;
    };
    std::vector<Case> const cases = {
        {"results", ResultsKey, std::nullopt, "[ERROR] Failed to execute sar disk io script.", true},
        {"memory", "swapinfo -a", std::nullopt, "[ERROR] Failed to execute free memory script.", true},
        {"memory prints nothing", "swapinfo -a", std::vector<std::string>{},
         "[ERROR] Failed to execute free memory script.", true},
        {"job check", "jobs", std::nullopt, "[ERROR] Failed to check if the sar command was running.", true},
        {"restart",
         "re:if ostivLease '[^']*'; then ostivOurs\\(\\) .*; ostivPass=[0-9]+; \\{ ostivKeep .*; while \\[ 1 \\]; do if ostivWhy=`sar -o .*",
         std::nullopt, "[ERROR] Failed to run the sar script.", true},
        {"connection lost", ResultsKey, std::nullopt, "[ERROR] Failed to execute sar disk io script.", false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory where{"hpux-fail"};
        folder = RecordedHostFolder(where.Path());
        StandardHost();
        if (c.key ==
            "re:if ostivLease '[^']*'; then ostivOurs\\(\\) .*; ostivPass=[0-9]+; \\{ ostivKeep .*; while \\[ 1 \\]; do if ostivWhy=`sar -o .*")
            folder.Calls("jobs", {std::vector<std::string>{}, std::vector<std::string>{}});
        _layers.clear();
        _layers.push_back(folder.Poll(1));
        _layers.back().Calls(c.key, {c.answer});
        RecordedHost& host = Discovered();
        state.Trace().Clear();
        int const errors = collector->Count("OnCommunicationError");
        if (!c.connected)
            host.CutConnection();
        Poll(host);
        EXPECT_EQ(LogCount(c.logged), 1) << c.logged;
        ASSERT_EQ(collector->Count("OnCommunicationError"), errors + (c.connected ? 1 : 0));
        if (c.connected) {
            Callback const error = collector->Callbacks("OnCommunicationError").back();
            EXPECT_EQ(static_cast<uint32_t>(error.code), 0x200007D2u);
            EXPECT_EQ(error.text, "Brenvale failed to execute the sar command on server 'hp1'.\n");
            EXPECT_EQ(host.GetStatus(), UnixTarget::StatusError);
        }
        SaveTranscript(std::string("failed-") + c.name, host);
        host.CutConnection();
    }
}

// A results file someone already holds (the shell could not make it its own) is never used:
// no sampler, and every poll tries a new name until the target gives up on the host. A /tmp
// with no room for the file is told apart: said once with the host's words, no error, and the
// polls try again until the file is made and the loop starts.
TEST_F(HpUxPollTest, AResultsFileThatCannotBeClaimedStartsNoSampler)
{
    std::string const claim = "script: rm -f 'T1.results'; if [ -e 'T1.results' ] || [ -h 'T1.results' ]; then echo "
                              "taken; elif ostivClaimWhy=`( set -C; : > 'T1.results' ) 2>&1`; then echo made; elif [ "
                              "-e 'T1.results' ] || [ -h 'T1.results' ]; then echo taken; else echo refused; printf "
                              "'%s\\n' \"$ostivClaimWhy\" | LC_ALL=C awk 'NR == 1 { print length($0); print "
                              "substr($0, 1, 200); exit }'; fi";
    {
        SCOPED_TRACE("taken");
        StandardHost();
        folder.Command(ResultsClaimKey, {"taken"});
        RecordedHost& host = Discovered();
        EXPECT_EQ(LogCount("[ERROR] Failed to create the sar results file."), 1);
        EXPECT_TRUE(Back(host).SampleFile().IsNull());
        PollSeen const seen = Poll(host);
        EXPECT_TRUE(seen.order.empty());
        std::vector<std::string> const commands = WithNamedTemps(host.CommandLog());
        SaveTranscript("results-taken", host);
        EXPECT_EQ(commands, (std::vector<std::string>{
                                "script: swapinfo -a",
                                "script: if [ -e 'T1' ] || [ -h 'T1' ]; then echo exists; else echo nope; fi",
                                claim,
                            }));
        ASSERT_EQ(collector->Count("OnCommunicationError"), 1);
        EXPECT_EQ(collector->Callbacks("OnCommunicationError")[0].text,
                  "Brenvale failed to execute the sar command on server 'hp1'.\n");
        EXPECT_EQ(Sent(host, "sar -o"), 0);
        host.CutConnection();
    }
    {
        SCOPED_TRACE("refused");
        TemporaryDirectory where{"hpux-refused"};
        folder = RecordedHostFolder(where.Path());
        StandardHost();
        std::vector<std::string> const refused = {"refused", "50", "sh: /tmp/ostiv.1.tmp.results: No space left on device"};
        folder.Calls(ResultsClaimKey, {refused, refused, std::vector<std::string>{"made"}});
        state.Trace().Clear();
        int const before = collector->Count("OnTargetNotice");
        int const errors = collector->Count("OnCommunicationError");
        RecordedHost& host = Host();
        ASSERT_TRUE(Discover(host));
        ASSERT_EQ(host._disks.Count(), 2);
        EXPECT_TRUE(Back(host).SampleFile().IsNull());
        EXPECT_TRUE(Poll(host).order.empty());
        EXPECT_EQ(Sent(host, "sar -o"), 0);
        // Room again: the file is made and the loop starts.
        Poll(host);
        EXPECT_FALSE(Back(host).SampleFile().IsNull());
        EXPECT_EQ(Sent(host, "sar -o"), 1);
        std::vector<Callback> const said = collector->Callbacks("OnTargetNotice");
        ASSERT_EQ(said.size(), static_cast<size_t>(before + 1));
        EXPECT_EQ(collector->Count("OnCommunicationError"), errors);
        EXPECT_EQ(said.back().text, "The disks and the CPU of hp1 are not being measured: hp1 cannot make its results "
                                    "file under /tmp, saying \"sh: /tmp/ostiv.1.tmp.results: No space left on "
                                    "device\". Its figures come back once the host has room for them.");
        EXPECT_EQ(LogCount("[ERROR] Failed to create the sar results file."), 0);
        EXPECT_EQ(host.GetStatus(), UnixTarget::StatusReady);
    }
    {
        // The lease's files (the login's outcome file, the keeper's mark) find no room: the loop
        // is not started without its lease, and is once there is room.
        SCOPED_TRACE("the lease's files refused");
        TemporaryDirectory where{"hpux-lease-refused"};
        folder = RecordedHostFolder(where.Path());
        StandardHost();
        folder.Calls(SamplerStartKey, {std::vector<std::string>{"ostivLease refused", "51",
                                                                "sh: /tmp/ostiv.err.7: No space left on device"},
                                       std::vector<std::string>{}});
        folder.Calls("jobs", {std::vector<std::string>{}, std::vector<std::string>{}, std::vector<std::string>{Running}});
        state.Trace().Clear();
        int const before = collector->Count("OnTargetNotice");
        int const errors = collector->Count("OnCommunicationError");
        RecordedHost& host = Host();
        ASSERT_TRUE(Discover(host));
        std::vector<Callback> const said = collector->Callbacks("OnTargetNotice");
        ASSERT_EQ(said.size(), static_cast<size_t>(before + 1));
        EXPECT_EQ(said.back().text, "The disks and the CPU of hp1 are not being measured: hp1 cannot make the file "
                                    "that keeps its sampling's lease under /tmp, saying \"sh: /tmp/ostiv.err.7: No "
                                    "space left on device\". Its figures come back once the host has room for them.");
        EXPECT_EQ(Sent(host, "if ostivLease "), 1);
        Poll(host);
        EXPECT_EQ(Sent(host, "if ostivLease "), 2);
        Poll(host);
        EXPECT_EQ(Sent(host, "if ostivLease "), 2);
        EXPECT_EQ(collector->Count("OnCommunicationError"), errors);
        EXPECT_EQ(host.GetStatus(), UnixTarget::StatusReady);
    }
}

TEST_F(HpUxPollTest, FreeMemoryThatDoesNotReadIsLoggedAndNotRead)
{
    struct Case
    {
        char const* name;
        std::optional<std::vector<std::string>> answer;
        char const* logged;
    } const cases[] = {
        {"garbage", SwapinfoListing("33554432", "n/a"), "[ERROR] Unexpected Free Memory script format: n/a"},
        {"negative", SwapinfoListing("33554432", "-5"), "[ERROR] Unexpected Free Memory script format: -5"},
        {"no memory line", std::vector<std::string>{"TYPE      AVAIL    USED    FREE"},
         "[ERROR] Unexpected Free Memory script format: TYPE      AVAIL    USED    FREE"},
        {"nothing printed", std::vector<std::string>{}, "[ERROR] Failed to execute free memory script."},
        {"did not run", std::nullopt, "[ERROR] Failed to execute free memory script."},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory where{"hpux-memory"};
        folder = RecordedHostFolder(where.Path());
        StandardHost();
        folder.Calls("swapinfo -a", {c.answer});
        RecordedHost& host = Discovered();
        state.Trace().Clear();
        PollSeen const seen = Poll(host);
        EXPECT_FALSE(seen.freeMemoryRead);
        EXPECT_EQ(seen.freeMemoryKB, 0u);
        EXPECT_EQ(LogCount(c.logged), 1);
        host.CutConnection();
    }
    // A host that has really no free memory left says so.
    TemporaryDirectory where{"hpux-memory"};
    folder = RecordedHostFolder(where.Path());
    StandardHost();
    folder.Command("swapinfo -a", SwapinfoListing("33554432", "0"));
    RecordedHost& host = Discovered();
    PollSeen const seen = Poll(host);
    EXPECT_TRUE(seen.freeMemoryRead);
    EXPECT_EQ(seen.freeMemoryKB, 0u);
}

TEST_F(HpUxPollTest, CleanupStopsTheJobsAndRemovesOnlyItsOwnFiles)
{
    StandardHost();
    folder.Command("jobs -p", {"4242", "sh: 4243: not found", "  4244 ", "12a"});
    folder.Command("re:ourJobPids=.*", {});
    folder.Command("re:rm -f .*", {});
    RecordedHost& host = Discovered();
    Back(host).Cleanup();
    std::vector<std::string> const commands = WithNamedTemps(host.CommandLog());
    SaveTranscript("cleanup", host);
    EXPECT_EQ(commands,
              (std::vector<std::string>{
                  "script: jobs -p",
                  "script: ourJobPids=\"4242 4244\"; for ourJobPid in $ourJobPids; do kill -15 -$ourJobPid $ourJobPid "
                  "2>/dev/null; done; for ourJobPid in $ourJobPids; do ourTries=0; while { kill -0 -$ourJobPid || kill"
                  " -0 $ourJobPid; } 2>/dev/null && [ $ourTries -lt 20 ]; do if [ $ourTries = 10 ]; then kill -9 -$our"
                  "JobPid $ourJobPid 2>/dev/null; fi; jobs >/dev/null 2>&1; sleep 0.1 2>/dev/null || sleep 1; ourTries"
                  "=`expr $ourTries + 1`; done; done",
                  // Every other file of the login's token too.
                  "script: rm -f 'T1' 'T1.results' 'T1.results.new' 'T1.k' 'T2'; rm -f /tmp/ostiv.*.TOKEN.*; trap - "
                  "EXIT HUP TERM"}));
    EXPECT_EQ(LogCount("[INFO ] Cleaning up HP-UX shell."), 1);

    host.ClearAccessLog();
    host.CutConnection();
    Back(host).Cleanup();
    EXPECT_TRUE(host.CommandLog().empty());
    EXPECT_EQ(LogCount("[INFO ] Unable to clean up HP-UX shell because connection is closed."), 1);
}

} // namespace
} // namespace Qorva::Test
