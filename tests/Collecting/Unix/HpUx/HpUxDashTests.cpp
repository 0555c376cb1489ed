// The HP-UX 11.31 back-end against a real POSIX shell (dash -i on a pseudo-terminal) whose PATH
// is led by HP-UX stubs: the listing pipeline, the sar loop in the shell's background with real
// awk writing the results file, the job check asked of the shell itself, the clean-up, and names
// that a link already holds.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <memory>
#include <set>
#include <thread>

#include "HpUxStubs.h"
#include "HpUxTesting.h"
#include "Collecting/Unix/SamplerResultsFile.h"
#include "Core/OS/Linux/ShellCommandBase.h"
#include "Support/Gate.h"
#include "Support/HostTmp.h"
#include "Support/LoginEnds.h"
#include "Support/LoopLeftovers.h"
#include "Support/ProcessTable.h"
#include "Support/PtyShellHost.h"
#include "Support/SshConsole.h"
#include "Support/SshServer.h"
#include "Support/StartFileJobs.h"
#include "TargetFramework/DataObjects/DiskSerialNumber.h"
#include "TargetFramework/DataObjects/Machine.h"
#include "TargetFramework/Targets/Unix/ShellRedirector.h"
#include "TargetFramework/Targets/Unix/UnixDisk.h"

namespace Qorva::Test {
namespace {

using namespace std::chrono_literals;

bool Exists(std::string const& path)
{
    struct stat info = {};
    return lstat(path.c_str(), &info) == 0;
}

class HpUxDashTest : public HpUxTest
{
protected:
    ~HpUxDashTest() override
    {
        collector.reset();
        stubs.KillLeftovers();
        for (std::string const& link : planted)
            unlink(link.c_str());
    }

    PtyShellHost& StubHost() { return StubHost(hostTmp); }

    // The stub host with `tmp` as its /tmp.
    PtyShellHost& StubHost(HostTmp& tmp)
    {
        char const* path = getenv("PATH");
        auto* host = new PtyShellHost(
            NeverNull<TargetManager>(collector.get()), tmp.Wrap({"dash", "-i"}),
            {"PATH=" + stubs.Folder() + ":" + (path != nullptr ? path : "/usr/bin:/bin"), "ENV=", "TERM=dumb"}, "hp1",
            "HP-UX");
        collector->AddTarget(NeverNullTransfer<Target>(host));
        return *host;
    }

    bool DiscoverStub(PtyShellHost& host)
    {
        host.BeginAuthenticate(CanBeNull<Credentials>());
        return collector->PumpUntil(
            [&] { return collector->Count("OnAutheticationComplete") + collector->Count("OnCommunicationError") > 0; },
            60s);
    }

    // What the console was told of the measuring, in order.
    std::vector<std::string> MeasuringNotices() const
    {
        std::vector<std::string> texts;
        for (Callback const& callback : collector->Callbacks("OnTargetNotice"))
            texts.push_back(callback.text);
        return texts;
    }

    // Polls until the loop's first pass has written the results file (a poll that meets the
    // file half rewritten has the disks but no CPU figure yet).
    PollSeen PollUntilResults(UnixTarget& host)
    {
        auto const deadline = std::chrono::steady_clock::now() + 30s;
        for (;;) {
            PollSeen seen = Poll(host);
            if ((!seen.order.empty() && seen.cpu > 0) || std::chrono::steady_clock::now() > deadline)
                return seen;
            std::this_thread::sleep_for(200ms);
        }
    }

    // Waits until no stub process or sampler loop runs any more: for less than one sampling, so
    // a sar left waiting out its interval counts.
    bool NothingLeft(std::chrono::milliseconds wait = 1000ms)
    {
        auto const deadline = std::chrono::steady_clock::now() + wait;
        for (;;) {
            bool running = false;
            for (std::vector<int> const& pids : {stubs.SarPids(), stubs.LoopPids()})
                for (int pid : pids)
                    running = running || ProcessRuns(pid);
            if (!running)
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(50ms);
        }
    }

    // The sampler loops found running, waiting (bounded) until one is. The stub records the
    // process that started each sar, which under bash is the pass's own command substitution,
    // there only while sar runs: the loop is seen once its next pass has started (and under load
    // the work between two passes takes a while).
    std::vector<int> SeenLoops() const
    {
        std::vector<int> loops;
        looks = 0;
        longestLook = std::chrono::steady_clock::duration::zero();
        Eventually(
            [&] {
                auto const start = std::chrono::steady_clock::now();
                loops = stubs.LoopPids();
                longestLook = std::max(longestLook, std::chrono::steady_clock::now() - start);
                ++looks;
                return !loops.empty();
            },
            30s);
        return loops;
    }
    // How the last wait for a loop looked: the number of looks and the longest.
    mutable int looks = 0;
    mutable std::chrono::steady_clock::duration longestLook{};
    bool SamplerSeen() const { return !SeenLoops().empty(); }

    // For a failure's message: what the stubs recorded, the host's processes and the collector's
    // last log lines.
    std::string Diagnosis() const
    {
        std::vector<std::string> const lines = Log();
        std::string text = "looks for a loop: " + std::to_string(looks) + ", the longest " +
                           std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(longestLook).count()) +
                           " ms\n" + stubs.Described() + "the collector's last lines:\n";
        for (size_t i = lines.size() > 40 ? lines.size() - 40 : 0; i < lines.size(); ++i)
            text += "  " + lines[i] + "\n";
        return text;
    }

    // The ssh command of a login to the stub host: its login shell run with `shell`'s words.
    std::string StubLogin(SshServer const& server, std::vector<std::string> const& shell)
    {
        SshClientOptions options;
        std::vector<std::string> command = {"env", "ENV=", "PATH=" + stubs.Folder() + ":/usr/bin:/bin"};
        command.insert(command.end(), shell.begin(), shell.end());
        options.remoteCommand = hostTmp.Wrap(command);
        return server.SshCommandText(options);
    }

    static void SaveSent(std::string const& name, PtyShellHost& host)
    {
        std::ofstream out(ArtifactFolder("hpux") + "/" + name + ".transcript", std::ios::trunc);
        for (std::string const& command : host.Sent())
            out << command << "\n";
    }

    // 120 seconds of sampling last 3 seconds.
    HpUxStubs stubs{40};
    std::vector<std::string> planted;
    // The host's /tmp: the sampler's files stay in the test's own folder.
    HostTmp hostTmp{{stubs.Folder()}};
};

TEST_F(HpUxDashTest, DiscoveryPollsAndCleanupOnARealPosixShell)
{
    PtyShellHost& host = StubHost();
    ASSERT_TRUE(DiscoverStub(host));
    ASSERT_EQ(collector->Count("OnCommunicationError"), 0) << collector->Callbacks("OnCommunicationError")[0].text;

    // disk4 printed no size and is left out; its neighbours keep their own sizes.
    std::vector<std::string> names;
    for (int i = 0; i < host._disks.Count(); ++i)
        names.push_back(Text(host._disks[i]->name));
    ASSERT_EQ(names, (std::vector<std::string>{"disk3", "disk5", "disk6"}));
    Device& disk3 = host._disks[0]->device;
    EXPECT_EQ(disk3._blocks, 143374738u);
    EXPECT_EQ(disk3._blocksUsed, 2 * 26864 * 1024ULL);
    ASSERT_NE(disk3.GetSerialNumber(), nullptr);
    EXPECT_EQ(Text(disk3.GetSerialNumber()->GetKey()), "0x600508b1001c4d5e8f1e2a3b4c5d6e7f");
    EXPECT_EQ(host._disks[1]->device._blocks, 286749488u);
    EXPECT_EQ(host._disks[2]->device.GetSerialNumber(), nullptr);
    EXPECT_EQ(LogCount("Failed to get disk serial number"), 0);

    Machine& machine = *host.GetMachine(0).ptr();
    EXPECT_EQ(Text(machine.GetDomain()), "corp.example");
    ASSERT_EQ(machine._Cpus.Count(), 2);
    EXPECT_EQ(machine._Cpus[0]->_Cores, 8u);
    EXPECT_EQ(Text(machine._Cpus[0]->_Description), " Intel(R) Itanium(R) Processor 9340 1600 MHz");
    EXPECT_DOUBLE_EQ(machine._PhysicalMemoryKB, 33554432.0);
    ASSERT_EQ(machine._InstalledApps.Count(), 1);
    EXPECT_EQ(Text(machine._InstalledApps[0]->_Name), "OnlineDiag  HPUX 11.31 Support Tools Bundle");
    EXPECT_EQ(Text(machine._InstalledApps[0]->_Version), "B.11.31.01.03");

    PollSeen seen = PollUntilResults(host);
    ASSERT_EQ(seen.order, (std::vector<std::string>{"disk3", "disk5", "disk6"}));
    DiskFigures const& d3 = seen.disks["disk3"];
    EXPECT_DOUBLE_EQ(d3.readIOPS, 10);
    EXPECT_DOUBLE_EQ(d3.writeBlocksPS, 300);
    EXPECT_DOUBLE_EQ(d3.readLatency, 4.5);
    EXPECT_DOUBLE_EQ(d3.queueDepth, 0.5);
    EXPECT_DOUBLE_EQ(seen.disks["disk5"].readSize, 16);
    EXPECT_DOUBLE_EQ(seen.disks["disk6"].readIOPS, 0);
    EXPECT_DOUBLE_EQ(seen.cpu, 6.0);
    EXPECT_EQ(seen.freeMemoryKB, 23677889u);

    // Polls after two more passes of the loop: each reads the new pass whole. The shell is asked
    // itself whether its loop runs: still one loop.
    std::string const results = hostTmp.Local(Text(Back(host).SampleFile()) + ".results");
    for (int pass = 0; pass < 2; ++pass) {
        std::string const before = ReadIfPresent(results);
        ASSERT_TRUE(Eventually([&] { return ReadIfPresent(results) != before; }, 30s));
        PollSeen const again = Poll(host);
        EXPECT_EQ(again.order.size(), 3u);
        EXPECT_DOUBLE_EQ(again.cpu, 6.0);
    }
    // A poll that meets the pass it read before has nothing, said once.
    PollSeen const repeated = Poll(host);
    EXPECT_TRUE(repeated.order.empty());
    EXPECT_FALSE(repeated.cpuRead);
    EXPECT_EQ(LogCount("No new results from the sar script"), 1);
    EXPECT_EQ(collector->Count("OnCommunicationError"), 0);
    EXPECT_EQ(LogCount("[INFO ] Spinning up sar script..."), 1);
    std::vector<int> const loops = stubs.LoopPids();
    EXPECT_EQ(std::set<int>(loops.begin(), loops.end()).size(), 1u);

    std::string const sample = hostTmp.Local(Text(Back(host).SampleFile()));
    ASSERT_TRUE(Exists(sample + ".results"));
    Back(host).Cleanup();
    EXPECT_TRUE(NothingLeft()) << "a stub or the sampler loop outlived the clean-up";
    EXPECT_FALSE(Exists(sample));
    EXPECT_FALSE(Exists(sample + ".results"));

    SaveSent("dash", host);
}

// A name where a link stands counts as taken, and the results file is the shell's own before
// the loop writes it: nothing is ever written through a planted link.
TEST_F(HpUxDashTest, PlantedLinksAreNeverWrittenThrough)
{
    // Where the links point, as the host names it and as this test finds it.
    ASSERT_EQ(mkdir(hostTmp.Local("/tmp/link-targets").c_str(), 0700), 0);
    std::string const first = hostTmp.Local("/tmp/link-targets/first");
    std::string const results = hostTmp.Local("/tmp/link-targets/results");
    std::vector<std::string> tested;
    PtyShellHost& host = StubHost();
    host.beforeCommand = [&](std::string const& command) {
        std::string const prefix = "if [ -e '";
        if (command.rfind(prefix, 0) != 0)
            return;
        std::string const name = command.substr(prefix.size(), command.find('\'', prefix.size()) - prefix.size());
        tested.push_back(name);
        std::string const local = hostTmp.Local(name);
        if (tested.size() == 1 && symlink("/tmp/link-targets/first", local.c_str()) == 0)
            planted.push_back(local);
        // The sampler's name (the second tried: the disk listing needs none): someone plants its
        // results file before the loop first writes it.
        if (tested.size() == 2 && symlink("/tmp/link-targets/results", (local + ".results").c_str()) == 0)
            planted.push_back(local + ".results");
    };
    ASSERT_TRUE(DiscoverStub(host));
    ASSERT_EQ(collector->Count("OnCommunicationError"), 0);
    ASSERT_GE(tested.size(), 2u);
    EXPECT_NE(tested[1], tested[0]);
    std::string const sample = Text(Back(host).SampleFile());
    EXPECT_EQ(sample, tested[1]);
    EXPECT_FALSE(PollUntilResults(host).order.empty());
    Back(host).Cleanup();
    EXPECT_TRUE(NothingLeft());
    EXPECT_FALSE(Exists(first)) << "a file was written through the link at the first name";
    EXPECT_FALSE(Exists(results)) << "the sampler wrote its results through a planted link";
    SaveSent("dash-planted-links", host);
}

// A one-disk host whose tools fail each in its own way: gone, refusing a user who is not root,
// answering with a usage text, or printing the complaint where the serial would be. No value
// holds a complaint, and the trace names each failed tool once. (The outcome of a command comes
// back only once the remote shell frames it.)
TEST_F(HpUxDashTest, AToolThatFailsGivesNoValueAndIsNamedOnceInTheTrace)
{
    struct Stand
    {
        char const* tool;
        std::string body;
        // How its first error line begins as the trace quotes it.
        std::string said;
    } const stands[] = {
        {"domainname", "echo 'sh: domainname: not found' >&2; exit 127", "sh: domainname: not found"},
        {"swapinfo", "echo 'swapinfo: Permission denied; must be superuser' >&2; exit 1",
         "swapinfo: Permission denied; must be superuser"},
        {"swlist", "echo 'Usage: swlist [-d|-r] [-l level] [-a attribute] [-R] [software_selections]'; "
                   "echo 'ERROR:   Command line parsing failed.' >&2; exit 1",
         "ERROR:   Command line parsing failed."},
        {"scsimgr", "echo \"scsimgr: ERROR: Failed to get attribute wwid of $4\"; echo 'scsimgr: not permitted' >&2; exit 1",
         "scsimgr: not permitted"},
    };
    for (Stand const& stand : stands)
        WriteWholeFile(stubs.Folder() + "/" + stand.tool, "#!/bin/sh\n" + stand.body + "\n", 0755);
    // One disk.
    stubs.Text("ioscan", "Class     I  Lun H/W Path  Driver  S/W State   H/W Type     Health  Description\n"
                         "disk      2  64000/0xfa00/0x0   esdisk  CLAIMED     DEVICE       online  HP      DG146BB976\n"
                         "                    /dev/disk/disk3      /dev/rdisk/disk3\n");
    PtyShellHost& host = StubHost();
    ASSERT_TRUE(DiscoverStub(host));
    ASSERT_EQ(host._disks.Count(), 1);
    EXPECT_EQ(host._disks[0]->device.GetSerialNumber(), nullptr);
    Machine& machine = *host.GetMachine(0).ptr();
    EXPECT_EQ(Text(machine.GetDomain()), "");
    EXPECT_EQ(machine._PhysicalMemoryKB, 0.0);
    EXPECT_EQ(machine._InstalledApps.Count(), 0);
    PollSeen const seen = PollUntilResults(host);
    EXPECT_FALSE(seen.freeMemoryRead);
    EXPECT_EQ(seen.freeMemoryKB, 0u);
    EXPECT_EQ(collector->Count("OnCommunicationError"), 0);
    for (Stand const& stand : stands) {
        EXPECT_EQ(LogCount(std::string(stand.tool) + " failed on hp1"), 1) << stand.tool;
        EXPECT_EQ(LogCount("saying '" + stand.said), 1) << stand.tool;
    }
    Back(host).Cleanup();
    EXPECT_TRUE(NothingLeft());
}

// The host's /tmp fills up mid-session and empties again: the sampler's passes are not written,
// no poll takes the last one again or logs a zero, the cause is said once, and the figures come
// back, said again, once there is room.
TEST_F(HpUxDashTest, AFullTmpIsSaidOnceAndTheFiguresComeBackWithRoom)
{
    HostTmp small({stubs.Folder()}, 512);
    PtyShellHost& host = StubHost(small);
    ASSERT_TRUE(DiscoverStub(host));
    ASSERT_EQ(collector->Count("OnCommunicationError"), 0);
    PollSeen const measured = PollUntilResults(host);
    ASSERT_FALSE(measured.order.empty());

    // Filled to the last byte by a file of nobody's loop, the loop's job held meanwhile: caught
    // between its write and its rename it would free its last file's room, so its new file goes
    // first.
    std::string const filler = HostTmp::Inside(host.ShellPid(), "/tmp/filler");
    std::set<pid_t> groups;
    for (int pid : stubs.LoopPids())
        if (ProcessRuns(pid) && getpgid(pid) > 1)
            groups.insert(getpgid(pid));
    ASSERT_FALSE(groups.empty());
    for (pid_t group : groups)
        kill(-group, SIGSTOP);
    for (auto const& entry : std::filesystem::directory_iterator(HostTmp::Inside(host.ShellPid(), "/tmp")))
        if (entry.path().extension() == ".new")
            std::filesystem::remove(entry.path());
    {
        std::ofstream fill(filler, std::ios::binary);
        std::string const block(4096, 'x');
        while (fill.write(block.data(), static_cast<std::streamsize>(block.size())) && fill.flush()) {
        }
    }
    for (pid_t group : groups)
        kill(-group, SIGCONT);
    std::string const refused = "The disks and the CPU of hp1 are not being measured: hp1 cannot write its results "
                                "file under /tmp, saying \"cat: write error: No space left on device\". Its figures "
                                "come back once the host has room for them.";
    // The results go stale within two polls; a third says nothing more.
    for (int poll = 0; poll < 4; ++poll) {
        PollSeen const seen = Poll(host);
        for (auto const& [name, disk] : seen.disks)
            EXPECT_GT(disk.readIOPS + disk.writeIOPS, 0.0) << name << " at poll " << poll;
    }
    EXPECT_EQ(MeasuringNotices(), std::vector<std::string>{refused});
    EXPECT_EQ(LogCount(refused), 1);
    EXPECT_EQ(LogCount("Spinning up sar script..."), 1);

    // Room again: the loop's next pass is written, and the next poll reads it.
    std::string const results = HostTmp::Inside(host.ShellPid(), Text(Back(host).SampleFile()) + ".results");
    auto written = [&] { return ReadIfPresent(results); };
    std::string const before = written();
    ASSERT_EQ(unlink(filler.c_str()), 0);
    // A pass of a sar that failed for want of room may come first: the pass that measures is the one.
    ASSERT_TRUE(Eventually([&] { return written() != before && written().find("cpu\n") != std::string::npos; }, 30s));
    PollSeen const back = Poll(host);
    EXPECT_FALSE(back.order.empty());
    EXPECT_TRUE(back.cpuRead);
    EXPECT_EQ(MeasuringNotices(), (std::vector<std::string>{refused, "The disks and the CPU of hp1 are measured again."}));
    Back(host).Cleanup();
    EXPECT_TRUE(NothingLeft());
}

// A host whose /tmp has no room from the start: no free block (the results file is made, no pass
// can be written), or no free inode (no file can be made). Either way the session has its host
// and disks (the disk listing needs no file in /tmp), the cause is said once, naming /tmp and
// quoting the host, no poll has a figure, and once there is room the figures are back within
// two polls, said to be.
TEST_F(HpUxDashTest, AHostWhoseTmpIsFullAtTheStartIsMeasuredOnceThereIsRoom)
{
    struct Case
    {
        char const* name;
        HostTmp::NoRoom how;
        // The cause as said, up to the host's own words.
        std::string said;
    } const cases[] = {
        {"no free block", HostTmp::NoRoom::NoBlock, "hp1 cannot write its results file under /tmp, saying \"cat: "
                                                    "write error: No space left on device\"."},
        {"no free inode", HostTmp::NoRoom::NoInode, "hp1 cannot make its results file under /tmp, saying \""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        size_t const noticesBefore = MeasuringNotices().size();
        HostTmp small({stubs.Folder()}, 512, 64);
        PtyShellHost& host = StubHost(small);
        HostTmp::Fill(host.ShellPid(), c.how);
        int const errors = collector->Count("OnCommunicationError");
        int const discovered = collector->Count("OnAutheticationComplete");
        host.BeginAuthenticate(CanBeNull<Credentials>());
        ASSERT_TRUE(collector->PumpUntil([&] { return collector->Count("OnAutheticationComplete") > discovered; }, 60s));
        ASSERT_EQ(host._disks.Count(), 3);
        // A full /tmp is said as a notice; the host has not failed.
        EXPECT_EQ(collector->Count("OnCommunicationError"), errors);
        auto said = [&] {
            std::vector<std::string> const all = MeasuringNotices();
            return std::vector<std::string>(all.begin() + static_cast<long>(noticesBefore), all.end());
        };
        for (int poll = 1; poll <= 3; ++poll) {
            PollSeen const seen = Poll(host);
            EXPECT_TRUE(seen.order.empty()) << "poll " << poll;
            EXPECT_FALSE(seen.cpuRead) << "poll " << poll;
        }
        std::vector<std::string> const full = said();
        ASSERT_EQ(full.size(), 1u) << ::testing::PrintToString(full);
        std::string const begins = "The disks and the CPU of hp1 are not being measured: " + c.said;
        EXPECT_EQ(full[0].rfind(begins, 0), 0u) << full[0];
        EXPECT_NE(full[0].find("No space left on device\". Its figures come back once the host has room for them."),
                  std::string::npos)
            << full[0];
        EXPECT_EQ(LogCount("Failed to detect any devices"), 0);

        // Room: a poll (which makes the file where none was), the loop's next measuring pass,
        // then figures.
        HostTmp::Unfill(host.ShellPid());
        Poll(host);
        ASSERT_FALSE(Back(host).SampleFile().IsNull());
        std::string const results = HostTmp::Inside(host.ShellPid(), Text(Back(host).SampleFile()) + ".results");
        ASSERT_TRUE(Eventually([&] { return ReadIfPresent(results).find("\ncpu\n") != std::string::npos; }, 30s));
        PollSeen const back = Poll(host);
        EXPECT_EQ(back.order.size(), 3u);
        EXPECT_TRUE(back.cpuRead);
        std::vector<std::string> const after = said();
        EXPECT_EQ(after, (std::vector<std::string>{full[0], "The disks and the CPU of hp1 are measured again."}));
        Back(host).Cleanup();
        EXPECT_TRUE(NothingLeft());
        host.outOfStep = true;
        kill(host.ShellPid(), SIGKILL);
        if (HasFailure())
            return;
    }
}

// A login whose /tmp had no free inode for its outcome file (the file every command renews, the
// lease's clock): once there is room the sampler starts with its lease, the outcome file made
// then, and a program gone quiet leaves nothing of the sampler or its files after the lease.
TEST_F(HpUxDashTest, ALoginWithoutRoomForItsOutcomeFileHasItsLeaseOnceThereIsRoom)
{
    SetLoopLeaseSeconds(12);
    std::shared_ptr<void> const restore(nullptr, [](void*) { SetLoopLeaseSeconds(0); });
    HostTmp small({stubs.Folder()}, 512, 64);
    PtyShellHost& host = StubHost(small);
    HostTmp::Fill(host.ShellPid(), HostTmp::NoRoom::NoInode);
    host.BeginAuthenticate(CanBeNull<Credentials>());
    ASSERT_TRUE(collector->PumpUntil([&] { return collector->Count("OnAutheticationComplete") > 0; }, 60s));
    std::string const tmp = HostTmp::Inside(host.ShellPid(), "/tmp");
    auto const outcomeFiles = [&] {
        std::vector<std::string> names;
        for (auto const& entry : std::filesystem::directory_iterator(tmp))
            if (entry.path().filename().string().rfind("ostiv.err.", 0) == 0)
                names.push_back(entry.path().filename().string());
        return names;
    };
    ASSERT_EQ(outcomeFiles(), std::vector<std::string>{});
    EXPECT_TRUE(Poll(host).order.empty());

    HostTmp::Unfill(host.ShellPid());
    ASSERT_FALSE(PollUntilResults(host).order.empty());
    EXPECT_EQ(outcomeFiles().size(), 1u);
    ASSERT_TRUE(SamplerSeen()) << Diagnosis();
    // Nothing more is typed: the sampler ends within its lease and a period or two, its files and
    // the outcome file with it.
    EXPECT_TRUE(NothingLeft(30s)) << "the sampler outlived its lease\n" << Diagnosis();
    EXPECT_TRUE(Eventually(
        [&] {
            for (auto const& entry : std::filesystem::directory_iterator(tmp))
                if (entry.path().filename().string().rfind("ostiv.", 0) == 0)
                    return false;
            return true;
        },
        30s));
    host.outOfStep = true;
    kill(host.ShellPid(), SIGKILL);
}

// A host whose sar fails at every start: three passes of it and the loop is given up, said once
// on the console and in the trace with sar's own words. It is tried again at the polls 1, 2, 4
// and 8 minutes after the give-up by the injected clock, as the notice says, while sar still
// fails (each try one failed pass, seen a poll later and given up again, unsaid), and a try
// after the cause passed measures, said too. No poll meanwhile takes sar's words for figures.
TEST_F(HpUxDashTest, ASarThatFailsAtEveryStartIsGivenUpSaidOnceAndTriedAgainAtGrowingIntervals)
{
    std::string const said = "sar: can't open /var/adm/sa/sa15: No such file or directory";
    std::string const failing = stubs.Folder() + "/data.sar-fails";
    std::ofstream(failing) << said << "\n";
    PtyShellHost& host = StubHost();
    ASSERT_TRUE(DiscoverStub(host));
    ASSERT_EQ(collector->Count("OnCommunicationError"), 0);
    std::string const results = hostTmp.Local(Text(Back(host).SampleFile())) + ".results";
    // The pass number closing the results file; 0 before the first.
    auto pass = [&] {
        std::ifstream in(results);
        std::string line;
        std::string last;
        while (std::getline(in, line))
            last = line;
        return last.empty() || last.find_first_not_of("0123456789") != std::string::npos ? 0ull : std::stoull(last);
    };
    auto starts = [&] { return LogCount("Spinning up sar script..."); };
    // For a failure: the results file and the collector's log.
    auto where = [&] { return "results file:\n" + ReadIfPresent(results) + "log:\n" + LogText(); };
    std::string const givenUp = "The disks and the CPU of hp1 are not being measured: its sar failed at each of its "
                                "last 3 starts, saying \"" + said + "\". It is tried again after 1, 2, 4, 8 and 16 "
                                "minutes, then every 30 minutes.";
    // Each poll after a new pass of the loop's.
    for (int poll = 1; poll <= 3; ++poll) {
        SCOPED_TRACE("poll " + std::to_string(poll));
        uint64_t const before = pass();
        ASSERT_TRUE(Eventually([&] { return pass() > before; }, 30s)) << where();
        PollSeen const seen = Poll(host);
        EXPECT_TRUE(seen.order.empty());
        EXPECT_FALSE(seen.cpuRead);
        EXPECT_EQ(MeasuringNotices(), poll < 3 ? std::vector<std::string>{} : std::vector<std::string>{givenUp});
    }
    EXPECT_TRUE(NothingLeft(5000ms));
    // The loop given up wrote one more failed pass between the poll's read and its end (as it
    // does when the host is slow to run the end): that is no try of a loop started again, and
    // the loop is still tried again 1 minute on.
    uint64_t const lastRead = pass();
    std::ofstream(results, std::ios::trunc) << "failed\n" << said << "\ndone\n" << lastRead + 1 << "\n";

    // The polls after the give-up, two minutes of the injected clock apart: whether sar still
    // fails, whether the poll waits for the pass of the loop tried again, and the starts so far.
    // The times count from the give-up, not from the poll that saw a try fail.
    struct Step
    {
        char const* what;
        bool fails;
        bool afterPass;
        int starts;
    } const steps[] = {
        {"+2: tried again, 1 and 2 minutes being due", true, false, 2},
        {"+4: its failed pass, given up again; tried again at once, 4 minutes being due", true, true, 3},
        {"+6: its failed pass, given up again; 8 minutes not yet due", true, true, 3},
        {"+8: the cause passed; tried again, 8 minutes being due", false, false, 4},
    };
    int startsBefore = starts();
    for (Step const& step : steps) {
        SCOPED_TRACE(step.what);
        if (!step.fails)
            std::remove(failing.c_str());
        if (step.afterPass) {
            uint64_t const before = pass();
            ASSERT_TRUE(Eventually([&] { return pass() > before; }, 30s)) << where();
        }
        PollSeen const seen = Poll(host);
        EXPECT_TRUE(seen.order.empty());
        EXPECT_FALSE(seen.cpuRead);
        EXPECT_EQ(starts(), step.starts);
        // A failed try given up, and none started again at that poll: the loop went.
        if (step.afterPass && step.starts == startsBefore) {
            EXPECT_TRUE(NothingLeft(5000ms));
        }
        startsBefore = starts();
    }
    EXPECT_EQ(MeasuringNotices(), std::vector<std::string>{givenUp});
    EXPECT_EQ(LogCount(givenUp), 1);
    EXPECT_EQ(LogCount("Unexpected CPU script format"), 0);

    // The loop tried after the cause passed measures at its first pass.
    uint64_t const last = pass();
    ASSERT_TRUE(Eventually([&] { return pass() > last; }, 30s)) << where();
    PollSeen const back = Poll(host);
    EXPECT_FALSE(back.order.empty());
    EXPECT_TRUE(back.cpuRead);
    EXPECT_EQ(MeasuringNotices(), (std::vector<std::string>{givenUp, "The disks and the CPU of hp1 are measured again."}));
    Back(host).Cleanup();
    EXPECT_TRUE(NothingLeft());
}

// The collector's own ssh target on the loopback sshd, the login running the stubbed dash: its
// close cleans the shell up before the session ends, so nothing of the sampler stays behind.
TEST_F(HpUxDashTest, AnSshHostClosedByTheCollectorLeavesNothingRunning)
{
    SshServer& server = SshServer::Shared();
    stubs.RunInPidNamespaceOf(server.Pid());
    SshConsole console;
    ShellRedirector* target = &console.AddTarget(*collector, StubLogin(server, {"dash", "-i"}));
    target->BeginAuthenticate(CanBeNull<Credentials>());
    ASSERT_TRUE(collector->PumpUntil(
        [&] { return collector->Count("OnAutheticationComplete") + collector->Count("OnCommunicationError") > 0; },
        60s))
        << server.Log();
    ASSERT_EQ(collector->Count("OnCommunicationError"), 0) << collector->Callbacks("OnCommunicationError")[0].text;
    EXPECT_EQ(Text(target->GetMachine(0)->_OperatingSystem), "HP-UX");
    EXPECT_EQ(target->DeviceCount(), 3);
    EXPECT_FALSE(PollUntilResults(*target).order.empty());
    std::string const sample = hostTmp.Local(Text(Back(*target).SampleFile()));
    ASSERT_TRUE(Exists(sample + ".results"));
    ASSERT_TRUE(SamplerSeen()) << "the running loop is not found through the server's PID namespace\n"
                               << Diagnosis();
    // A processor listing of the login's that a command cut short left goes with the close.
    std::string const token = sample.substr(sample.size() - 12, 8);
    WriteWholeFile(hostTmp.Folder() + "/ostiv.0a0b0c." + token + ".tmp", "Processor Type : x\n");

    target->ShutdownTarget();
    EXPECT_TRUE(collector->PumpUntil([] { return ShellRedirector::OutstandingProcs() == 0; }, 30s));
    EXPECT_EQ(LogCount("[INFO ] Cleaning up HP-UX shell."), 1);
    EXPECT_EQ(LogCount("Unable to clean up HP-UX shell"), 0);
    EXPECT_TRUE(NothingLeft()) << "the sampler outlived the ssh session";
    EXPECT_EQ(hostTmp.CollectorFiles(), std::vector<std::string>{});
}

// A new login over ssh, under bash and under dash, removes what samplers of ended sessions left in
// the host's /tmp (files no loop rewrote for longer than the lease) and keeps everything else:
// the files of another session's sampler that still runs, a fresh file, another user's, a link,
// a file that is no loop's.
TEST_F(HpUxDashTest, ANewLoginRemovesWhatEndedSamplersLeftAndKeepsLiveOnes)
{
    SshServer& server = SshServer::Shared();
    stubs.RunInPidNamespaceOf(server.Pid());
    SshConsole console;
    ShellRedirector& live = console.AddTarget(*collector, StubLogin(server, {"dash", "-i"}));
    ASSERT_TRUE(LogsIn(*collector, live)) << server.Log();
    ASSERT_FALSE(PollUntilResults(live).order.empty());
    std::string const sample = hostTmp.Local(Text(Back(live).SampleFile()));
    ASSERT_TRUE(Exists(sample + ".results"));

    for (LoginShell const& shell : EveryLoginShell()) {
        SCOPED_TRACE(shell.name);
        ASSERT_TRUE(PlantLoopLeftovers(hostTmp.Folder()));
        ShellRedirector& login = console.AddTarget(*collector, StubLogin(server, shell.words));
        ASSERT_TRUE(LogsIn(*collector, login)) << server.Log();
        EXPECT_EQ(LoopLeftoverFaults(hostTmp.Folder()), std::vector<std::string>{});
        EXPECT_TRUE(Exists(sample + ".results"));
        for (std::string const& name : hostTmp.CollectorFiles())
            EXPECT_NE(name.rfind("ostiv.ref.", 0), 0u) << name;
        EXPECT_EQ(LogCount("Failed to remove what ended logins"), 0);
        RemoveLoopLeftovers(hostTmp.Folder());
        int const children = ShellRedirector::OutstandingProcs();
        login.ShutdownTarget();
        ASSERT_TRUE(collector->PumpUntil([&] { return ShellRedirector::OutstandingProcs() == children - 1; }, 30s));
    }
    // The live session's sampler measures on.
    EXPECT_FALSE(PollUntilResults(live).order.empty());
    EXPECT_TRUE(Exists(sample + ".results"));
    live.ShutdownTarget();
    EXPECT_TRUE(collector->PumpUntil([] { return ShellRedirector::OutstandingProcs() == 0; }, 30s));
    EXPECT_TRUE(NothingLeft());
}

// The sampler's lease (shortened here to 12 s, four of the stub's 3-second periods): a program
// that types nothing more while a command of its own hangs in the login's foreground - plainly,
// or deaf to the hang-up - holding the login shell and its trap, leaves a sampler that ends by
// itself with that command and removes its files, and nothing of the login stays after the
// close. The jobs the user's start file left in the login shell's process live on after the
// sampler's end, and those that outlive a logout after the close too.
TEST_F(HpUxDashTest, ASamplerOfAProgramGoneQuietEndsByItselfWithTheCommandThatHeldItsLogin)
{
    SetLoopLeaseSeconds(12);
    std::shared_ptr<void> const restore(nullptr, [](void*) { SetLoopLeaseSeconds(0); });
    std::string const number = "36" + std::to_string(getpid());
    std::string const sleep = "sleep " + number;
    // Its command line as /proc gives it: words ended by NUL bytes.
    std::string const hung = std::string("sleep") + '\0' + number + '\0';
    struct Row
    {
        char const* name;
        std::string hung;
    } const rows[] = {
        {"a command hangs", sleep},
        {"a command deaf to the hang-up hangs", "sh -c 'trap \"\" HUP; exec " + sleep + "'"},
    };
    SshServer& server = SshServer::Shared();
    stubs.RunInPidNamespaceOf(server.Pid());
    for (LoginShell const& shell : EveryLoginShell())
        for (Row const& row : rows) {
            SCOPED_TRACE(std::string(shell.name) + ", " + row.name);
            state.Trace().Clear();
            StartFileJobs users(stubs.Folder());
            SshConsole console;
            ShellRedirector& target = console.AddTarget(*collector, StubLogin(server, users.Login(shell.words)));
            ASSERT_TRUE(LogsIn(*collector, target)) << server.Log();
            ASSERT_EQ(users.Gone(), std::vector<std::string>{});
            ASSERT_FALSE(PollUntilResults(target).order.empty());
            ASSERT_TRUE(SamplerSeen()) << Diagnosis();
            // A processor listing of the login's that a command cut short left (its name holds the
            // login's token, as the sample file's does), and one of another login's.
            std::string const sample = Text(Back(target).SampleFile());
            ASSERT_GT(sample.size(), 12u);
            std::string const token = sample.substr(sample.size() - 12, 8);
            std::string const otherToken = (token[0] == 'f' ? "e" : "f") + token.substr(1);
            std::string const other = "ostiv.0a0b0c." + otherToken + ".tmp";
            WriteWholeFile(hostTmp.Folder() + "/ostiv.0a0b0c." + token + ".tmp", "Processor Type : x\n");
            WriteWholeFile(hostTmp.Folder() + "/" + other, "Processor Type : x\n");
            {
                std::unique_ptr<ShellCommandBase> command(target.AllocShellCommandBase().Release());
                ASSERT_NE(command->Script(String(row.hung), 2, readresponse_dont_report), 0);
            }
            ASSERT_FALSE(ProcessesWhoseCommandHolds(hung).empty());
            // Nothing more is typed: the sampler ends within its lease and a period or two.
            EXPECT_TRUE(NothingLeft(30s)) << "the sampler outlived its lease\n" << Diagnosis();
            EXPECT_TRUE(Eventually([&] { return hostTmp.LoopFiles() == std::vector<std::string>{other}; }, 30s))
                << ::testing::PrintToString(hostTmp.LoopFiles());
            EXPECT_TRUE(Eventually([&] { return ProcessesWhoseCommandHolds(hung).empty(); }, 30s));
            EXPECT_EQ(users.Gone(), std::vector<std::string>{});

            target.ShutdownTarget();
            EXPECT_TRUE(collector->PumpUntil([] { return ShellRedirector::OutstandingProcs() == 0; }, 30s));
            EXPECT_TRUE(Eventually([&] { return ProcessesWhoseCommandHolds(hung).empty(); }, 30s));
            EXPECT_TRUE(Eventually([&] { return hostTmp.CollectorFiles() == std::vector<std::string>{other}; }, 30s))
                << ::testing::PrintToString(hostTmp.CollectorFiles());
            std::filesystem::remove(hostTmp.Folder() + "/" + other);
            EXPECT_EQ(users.Gone(true), std::vector<std::string>{});
            for (pid_t pid : ProcessesWhoseCommandHolds(hung))
                kill(pid, SIGKILL);
            if (HasFailure())
                return;
        }
}

// A login that ends without the close - the ssh client killed (as the collector's keeper does
// when the collector itself is killed), the server's session killed, the login shell killed
// outright - under dash, which passes no hang-up on to its jobs, and under bash: within one
// sampling period (3 seconds here) and two seconds, no sampler loop or sar is left and no file
// of theirs. The jobs the user's start file left that outlive a logout live on.
TEST_F(HpUxDashTest, ALoginEndedWithoutTheCloseLeavesNoSamplerOrFileOnTheHost)
{
    SshServer& server = SshServer::Shared();
    stubs.RunInPidNamespaceOf(server.Pid());
    for (LoginShell const& shell : EveryLoginShell())
        for (LoginEndCase const& end : EveryLoginEnd) {
            SCOPED_TRACE(std::string(shell.name) + ", " + end.name);
            StartFileJobs users(stubs.Folder());
            SshConsole console;
            ShellRedirector& target = console.AddTarget(*collector, StubLogin(server, users.Login(shell.words)));
            ASSERT_TRUE(LogsIn(*collector, target)) << server.Log();
            ASSERT_FALSE(PollUntilResults(target).order.empty());
            ASSERT_TRUE(SamplerSeen()) << Diagnosis();
            pid_t const loginShell = LoginShellPid(target, server);
            ASSERT_GT(loginShell, 0);

            EndLogin(end.end, server, loginShell);
            EXPECT_TRUE(NothingLeft(3s + 2s)) << "the sampler outlived its login";
            EXPECT_TRUE(Eventually([&] { return hostTmp.CollectorFiles().empty(); }, 30s))
                << ::testing::PrintToString(hostTmp.CollectorFiles());
            EXPECT_EQ(users.Gone(true), std::vector<std::string>{});
            if (HasFailure())
                return;
        }
}

// A login shell killed outright right after a pass: its loop ends only after its next sar and
// then removes its files. The new login samples into files of its own (sar makes its file as it
// starts), so that the old loop's removal costs it nothing: its first pass is read whole.
TEST_F(HpUxDashTest, ALoopOfALostLoginNeverRemovesTheNewLoginsFiles)
{
    SshServer& server = SshServer::Shared();
    stubs.RunInPidNamespaceOf(server.Pid());
    for (LoginShell const& shell : EveryLoginShell()) {
        SCOPED_TRACE(shell.name);
        state.Trace().Clear();
        SshConsole console;
        ShellRedirector& target = console.AddTarget(*collector, StubLogin(server, shell.words));
        ASSERT_TRUE(LogsIn(*collector, target)) << server.Log();
        ASSERT_FALSE(PollUntilResults(target).order.empty());
        std::string const oldSample = Text(Back(target).SampleFile());
        std::vector<int> const oldLoops = SeenLoops();
        ASSERT_FALSE(oldLoops.empty()) << Diagnosis();

        // Right after a pass: the loop's next sar has just started (each sar records its id).
        auto const sars = [&] {
            std::string const ids = ReadIfPresent(stubs.Folder() + "/data.sar.pids");
            return std::count(ids.begin(), ids.end(), '\n');
        };
        long const started = sars();
        ASSERT_TRUE(Eventually([&] { return sars() > started; }, 30s));
        pid_t const loginShell = LoginShellPid(target, server);
        ASSERT_GT(loginShell, 0);
        EndLogin(LoginEnd::LoginShellKilled, server, loginShell);

        // Logged in again: nothing of the last login's results is read.
        PollSeen const again = Poll(target);
        EXPECT_TRUE(again.order.empty());
        EXPECT_FALSE(again.cpuRead);
        std::string const sample = Text(Back(target).SampleFile());
        EXPECT_NE(sample, oldSample);
        // The old loop ended and its files went; the new loop's first pass is there whole.
        std::string const results = hostTmp.Local(sample + ".results");
        EXPECT_TRUE(Eventually(
            [&] {
                for (int pid : oldLoops)
                    if (ProcessRuns(pid))
                        return false;
                std::string const text = ReadIfPresent(results);
                return !Exists(hostTmp.Local(oldSample)) && text.find("\ndone\n") != std::string::npos;
            },
            3s + 3s + 2s))
            << ReadIfPresent(results);
        PollSeen const first = Poll(target);
        EXPECT_EQ(first.order, (std::vector<std::string>{"disk3", "disk5", "disk6"}));
        EXPECT_DOUBLE_EQ(first.cpu, 6.0);
        EXPECT_EQ(LogCount("Unexpected CPU script format"), 0);
        EXPECT_EQ(LogCount("Spinning up sar script..."), 2);

        target.ShutdownTarget();
        EXPECT_TRUE(collector->PumpUntil([] { return ShellRedirector::OutstandingProcs() == 0; }, 30s));
        EXPECT_TRUE(NothingLeft()) << "a sampler outlived the close";
        EXPECT_TRUE(Eventually([&] { return hostTmp.CollectorFiles().empty(); }, 30s))
            << ::testing::PrintToString(hostTmp.CollectorFiles());
        if (HasFailure())
            return;
    }
}

} // namespace
} // namespace Qorva::Test
