// The Solaris back-end against a real interactive bash: on a pseudo-terminal framed by the
// remote shell, and behind the loopback sshd as the ssh target runs it. PATH is led by stubs of
// the Solaris tools (iostat and vmstat print their reports every half second), so the
// texts as sent - braces, quotes, awk fields, job control, temp names - meet a real shell. The
// host's /tmp is a folder of the test's own, and the tear-down stops whatever loop is left.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "Collecting/Unix/Solaris/Solaris.h"
#include "Collecting/Unix/SamplerResultsFile.h"
#include "Collecting/Unix/Solaris/SolarisShell.h"
#include "Core/OS/Linux/ShellCommandBase.h"
#include "Core/Strings/StaticString.h"
#include "SolarisHostTesting.h"
#include "Support/Gate.h"
#include "Support/HostTmp.h"
#include "Support/LoginEnds.h"
#include "Support/LoopLeftovers.h"
#include "Support/PtyProcess.h"
#include "Support/ProcessTable.h"
#include "Support/PtyShellHost.h"
#include "Support/SolarisStubs.h"
#include "Support/SshConsole.h"
#include "Support/SshServer.h"
#include "Support/StartFileJobs.h"
#include "Support/Subprocess.h"
#include "Support/TestFiles.h"
#include "TargetFramework/Targets/Unix/ShellRedirector.h"

namespace Qorva::Test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Processes whose command line (arguments joined by blanks) holds the text. A loop's stub shows
// twice for a moment while it forks its sleep, so tests ask whether one runs, not how many.
std::vector<pid_t> ProcessesRunning(std::string const& marker, std::string const& text)
{
    std::vector<pid_t> found;
    for (pid_t pid : MarkedProcesses(marker)) {
        std::string line = ReadIfPresent("/proc/" + std::to_string(pid) + "/cmdline");
        for (char& c : line)
            c = c == '\0' ? ' ' : c;
        if (line.find(text) != std::string::npos)
            found.push_back(pid);
    }
    return found;
}

// The pipe a process writes its standard output to, as /proc names it ("pipe:[N]"); empty
// when the process is gone.
std::string OutputPipe(pid_t pid)
{
    std::error_code error;
    fs::path const target = fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/1", error);
    return error ? std::string() : target.string();
}

// Waits until no process of the marker's holds the pipe open (a loop's reader, or a stub's
// sleep that inherited its end): true, or false after ten seconds.
bool PipeReleased(std::string const& marker, std::string const& pipe)
{
    for (int i = 0; i < 200; ++i) {
        bool held = false;
        for (pid_t pid : MarkedProcesses(marker)) {
            // The process may end during the listing: an error ends it quietly.
            std::error_code error;
            for (fs::directory_iterator fd("/proc/" + std::to_string(pid) + "/fd", error);
                 !error && fd != fs::directory_iterator(); fd.increment(error)) {
                std::error_code linkError;
                held = held || fs::read_symlink(fd->path(), linkError).string() == pipe;
            }
        }
        if (!held)
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// The stubs' marks of a tool's first report, its average since boot.
constexpr double SinceBootServiceMs = 9999.0;
constexpr double SinceBootQueue = 99.0;
constexpr double SinceBootCpu = 99.0;
constexpr uint64_t SinceBootFreeKb = 1234567;

// Whether the text is a loop pass number.
bool IsPassNumber(std::string const& text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

constexpr std::chrono::seconds LoopLinePatience{60};

// Waits until every file holds a loop's pass number and a line of the given number of blank- or
// comma-separated fields (a data line, not a header): true, or false after a minute (a loaded
// machine's loops may take many periods).
bool DataLinesIn(std::vector<std::string> const& files, size_t fields, char separator,
                 std::chrono::milliseconds patience = LoopLinePatience)
{
    auto const end = std::chrono::steady_clock::now() + patience;
    for (;;) {
        bool all = true;
        for (std::string const& file : files) {
            std::ifstream in(file);
            std::string pass;
            std::string line;
            all = all && std::getline(in, pass) && IsPassNumber(pass) && std::getline(in, line);
            size_t count = 0;
            std::istringstream parts(line);
            std::string part;
            while (std::getline(parts, part, separator))
                count += part.empty() ? 0 : 1;
            all = all && count == fields && line.find_first_of("0123456789") == line.find_first_not_of(' ');
        }
        if (all)
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(50ms);
    }
}

// The pass number at the top of a loop's file; 0 while it holds none.
uint64_t PassIn(std::string const& file)
{
    std::ifstream in(file);
    std::string pass;
    return std::getline(in, pass) && IsPassNumber(pass) ? std::stoull(pass) : 0;
}

// Waits until each loop wrote a line after this call (a loop started again counts from 1), which
// the next poll then reads as new: true, or false after a minute.
bool NewLinesIn(std::vector<std::string> const& files)
{
    std::vector<uint64_t> before;
    for (std::string const& file : files)
        before.push_back(PassIn(file));
    return Eventually(
        [&] {
            for (size_t i = 0; i < files.size(); ++i)
                if (PassIn(files[i]) == before[i])
                    return false;
            return true;
        },
        LoopLinePatience);
}

// The sampling tools that run (the disks' iostat and the host's vmstat), each counted once: a stub
// shows twice for a moment while it forks its sleep, the copy a child of the stub.
int SamplingTools(std::string const& marker)
{
    std::set<pid_t> tools;
    for (char const* text : {"-dxnr ", "stubs/vmstat"})
        for (pid_t pid : ProcessesRunning(marker, text))
            tools.insert(pid);
    int count = 0;
    for (ProcessEntry const& process : LiveProcesses())
        count += tools.count(process.pid) != 0 && tools.count(process.parent) == 0 ? 1 : 0;
    return count;
}

bool NoneLeft(std::string const& marker, pid_t shell = -1)
{
    for (int i = 0; i < 100; ++i) {
        if (MarkedProcesses(marker, shell).empty())
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// The Solaris host: an interactive bash on a pseudo-terminal.
class BashHost : public PtyShellHost
{
public:
    BashHost(NeverNull<TargetManager> const& manager, HostTmp const& tmp, std::vector<std::string> const& environment)
        : PtyShellHost(manager, tmp.Wrap({"bash", "--norc", "--noprofile", "-i"}), environment, "solbash", "SunOS")
    {
    }
};

class SolarisShellTest : public CollectorTest
{
protected:
    SolarisShellTest()
    {
        RegisterSolaris();
        std::string const id = std::to_string(getpid());
        disks = {"c7t" + id + "d0", "c8t" + id + "d0"};
    }
    ~SolarisShellTest() override
    {
        collector.reset();
        RegisterUnixVariant(UnixVariantKind::Solaris, nullptr);
        // What a failed test's host left running: each loop stops with its whole job.
        for (pid_t pid : MarkedProcesses(stubState.Path())) {
            pid_t const group = getpgid(pid);
            if (group > 1 && group != getpgrp())
                kill(-group, SIGKILL);
            kill(pid, SIGKILL);
        }
    }

    std::vector<std::string> Environment() const
    {
        return SolarisStubEnvironment(QORVA_TESTS_ROOT, stubState.Path(), disks[0], disks[1]);
    }

    // The host with the programs of `folder` first on its PATH, before the stubs.
    BashHost& HostWithToolsFirst(std::string const& folder)
    {
        std::vector<std::string> environment = Environment();
        for (std::string& variable : environment)
            if (variable.rfind("PATH=", 0) == 0)
                variable = "PATH=" + folder + ":" + variable.substr(5);
        auto* made = new BashHost(NeverNull<TargetManager>(collector.get()), hostTmp, environment);
        collector->AddTarget(NeverNullTransfer<Target>(made));
        return *made;
    }

    // The host; `extra` adds to the stubs' environment.
    BashHost& Host(std::vector<std::string> const& extra = {})
    {
        std::vector<std::string> environment = Environment();
        environment.insert(environment.end(), extra.begin(), extra.end());
        auto* host = new BashHost(NeverNull<TargetManager>(collector.get()), hostTmp, environment);
        collector->AddTarget(NeverNullTransfer<Target>(host));
        return *host;
    }

    // The ssh login's remote command: `env` with the words given, the stubs' environment, then the
    // login shell's words, all run with the host's /tmp. Each environment entry is one word of
    // the shell's command line: a stub path in a clone may hold a blank.
    std::vector<std::string> LoginCommand(std::vector<std::string> command,
                                          std::vector<std::string> const& shellWords) const
    {
        for (std::string const& variable : Environment())
            command.push_back(ShellWord(variable));
        command.insert(command.end(), shellWords.begin(), shellWords.end());
        return hostTmp.Wrap(command);
    }

    // Where a file the host names under its /tmp is for this test.
    std::string Local(std::string const& hostPath) const { return hostTmp.Local(hostPath); }

    // The results files of the target's loops where this machine sees them: vmstat's, then each
    // disk's.
    std::vector<std::string> ResultsFiles(ShellRedirector& target)
    {
        std::vector<std::string> files = {Local(Back(target).VmstatFile())};
        for (int i = 0; i < target.DeviceCount(); ++i)
            files.push_back(Local(Text(static_cast<UnixTarget&>(target)._disks[i]->statPath)));
        return files;
    }

    // One poll, 120 seconds after the last. The stubs' first reports, marked as a real tool's
    // average since boot, are never a poll's figures.
    SolarisPoll Poll(UnixTarget& host)
    {
        SolarisPoll seen;
        collector->onPollResults = [&](PollResults& results) { seen = CollectPoll(results); };
        _time.AddSeconds(120);
        // The stub's counters move by the poll period: its reads are stamped at the tick.
        host.readClock = [time = _time] { return time; };
        int const before = collector->Count("OnDevicePollResultReceived");
        host.Fetch(++_sequence, _time);
        EXPECT_TRUE(collector->PumpUntilCount("OnDevicePollResultReceived", before + 1, 30s));
        collector->onPollResults = nullptr;
        for (auto const& [name, disk] : seen.disks) {
            EXPECT_NE(disk.readLatency, SinceBootServiceMs) << name << " at poll " << _sequence;
            EXPECT_NE(disk.queueDepth, SinceBootQueue) << name << " at poll " << _sequence;
        }
        if (seen.cpuRead) {
            EXPECT_NE(seen.cpu, SinceBootCpu) << "at poll " << _sequence;
        }
        if (seen.freeMemoryRead) {
            EXPECT_NE(seen.freeKb, SinceBootFreeKb) << "at poll " << _sequence;
        }
        return seen;
    }

    // The back-end's clean-up, then the close as the program runs it: no tool after the clean-up,
    // nothing of the loops and none of their files after the close.
    void CloseLeavesNothing(ShellRedirector& target)
    {
        Back(target).Cleanup();
        EXPECT_EQ(SamplingTools(stubState.Path()), 0);
        int const children = ShellRedirector::OutstandingProcs();
        target.ShutdownTarget();
        ASSERT_TRUE(collector->PumpUntil([&] { return ShellRedirector::OutstandingProcs() == children - 1; }, 30s));
        // Where a busy host has not ended the login within the close's wait, the client is killed
        // and the login's hang-up trap removes its file a moment after the client is gone.
        EXPECT_TRUE(Eventually(
            [&] { return MarkedProcesses(stubState.Path()).empty() && hostTmp.CollectorFiles().empty(); }, 30s))
            << ::testing::PrintToString(hostTmp.CollectorFiles()) << " with "
            << MarkedProcesses(stubState.Path()).size() << " loop process(es) left\n"
            << DescribeProcesses(MarkedProcesses(stubState.Path())) << LogText();
    }

    // Time passing without a poll.
    void Wait(int seconds) { _time.AddSeconds(seconds); }

    bool Discover(UnixTarget& host)
    {
        // The discovery's baselines (the interfaces' counters) are stamped by the polls' clock too.
        host.readClock = [time = _time] { return time; };
        host.Authenticate(CanBeNull<Credentials>());
        collector->PumpUntil(
            [&] {
                return collector->Count("OnAutheticationComplete") + collector->Count("OnCommunicationError") > 0;
            },
            60s);
        return collector->Count("OnAutheticationComplete") > 0;
    }

    static Solaris& Back(UnixTarget& host) { return static_cast<Solaris&>(host.GetVariant()); }

    // The texts the console was given that say what is measured or not.
    std::vector<std::string> Notices() const
    {
        std::vector<std::string> texts;
        for (Callback const& callback : collector->Callbacks("OnTargetNotice"))
            texts.push_back(callback.text);
        return texts;
    }

    TemporaryDirectory stubState{"solaris-stubs"};
    // The host's /tmp: the loops' files stay in the test's own folder; the stubs stay in sight
    // where the clone is under /tmp.
    HostTmp hostTmp{{stubState.Path(), SolarisStubDirectory(QORVA_TESTS_ROOT)}};
    std::vector<std::string> disks;

private:
    DateTime _time{637134336000000000ULL, false};
    int _sequence = 0;
};

TEST_F(SolarisShellTest, TempNamesAreClaimedAtOnceAndPlantedNamesAreNeverUsed)
{
    ScopedFixedRandom fixedRandom(state.State(), FixedLoginDraw);
    BashHost& host = Host();
    Solaris back{NeverNull<UnixTarget>(&host)};
    std::string const linkTarget = stubState.File("never-created");
    std::string const existing = stubState.File("existing");
    std::ofstream(existing) << "kept\n";
    struct Case
    {
        char const* name;
        std::function<void(std::string const&)> plant;
    } const cases[] = {
        {"dangling link", [&](std::string const& p) { ASSERT_EQ(symlink(linkTarget.c_str(), p.c_str()), 0); }},
        {"link to a file", [&](std::string const& p) { ASSERT_EQ(symlink(existing.c_str(), p.c_str()), 0); }},
        // Opening a FIFO for writing would block the shell until a reader came.
        {"fifo", [&](std::string const& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
        {"another collector's file", [&](std::string const& p) { std::ofstream(p) << "x"; }},
    };
    int index = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string const disk = "c9t" + std::to_string(getpid()) + "d" + std::to_string(index++);
        c.plant(Local(DiskFile(disk, 0)));
        std::string path;
        ASSERT_EQ(back.GetDiskTempFilePath(disk, path), Solaris::TempClaim::Claimed);
        EXPECT_EQ(path, DiskFile(disk, 1));
        struct stat info = {};
        ASSERT_EQ(lstat(Local(path).c_str(), &info), 0) << "the claim creates the file";
        EXPECT_TRUE(S_ISREG(info.st_mode));
    }
    EXPECT_FALSE(fs::exists(linkTarget));
    std::string kept;
    std::getline(std::ifstream(existing), kept);
    EXPECT_EQ(kept, "kept");
    // Another login's file: its name holds a token of its own.
    std::string const otherLogin = "/tmp/ostiv.disk.c9t0d0.ffffffff.0.tmp";
    std::ofstream(Local(otherLogin)) << "x";
    // Every name of this login's token is its own, whatever was planted at it: the clean-up
    // removes the names (never what a link points at) and nothing of another login.
    back.Cleanup();
    for (int i = 0; i < index; ++i) {
        std::string const disk = "c9t" + std::to_string(getpid()) + "d" + std::to_string(i);
        EXPECT_FALSE(fs::exists(fs::symlink_status(Local(DiskFile(disk, 1))))) << disk;
        EXPECT_FALSE(fs::exists(fs::symlink_status(Local(DiskFile(disk, 0))))) << disk;
    }
    EXPECT_TRUE(fs::exists(Local(otherLogin)));
    EXPECT_FALSE(fs::exists(linkTarget));
    std::getline(std::ifstream(existing), kept);
    EXPECT_EQ(kept, "kept");
    fs::remove(Local(otherLogin));
    EXPECT_TRUE(host.errors.empty());
}

// A login that ends after its files were claimed and before the vmstat loop's command armed its
// clean-up (the collector killed while a discovery or a new login goes on, a window of several
// round trips) leaves none of them: each claim keeps its file for the login's end.
TEST_F(SolarisShellTest, ALoginEndedBetweenItsClaimsAndItsLoopsLeavesNoClaimedFile)
{
    BashHost& host = Host();
    std::vector<std::string> claimed;
    host.beforeCommand = [&](std::string const& text) {
        if (text.rfind("ostivClaimed=", 0) != 0 || !claimed.empty())
            return;
        for (std::string const& name : hostTmp.CollectorFiles())
            if (name.rfind("ostiv.disk.", 0) == 0 || name.rfind("ostiv.vmstat.", 0) == 0)
                claimed.push_back(name);
        // As sshd does when the connection drops: the terminal hangs up.
        kill(host.ShellPid(), SIGHUP);
    };
    Discover(host);
    EXPECT_EQ(claimed.size(), 3u) << ::testing::PrintToString(claimed);
    EXPECT_TRUE(Eventually([&] { return hostTmp.CollectorFiles().empty(); }))
        << ::testing::PrintToString(hostTmp.CollectorFiles());
}

// A hang-up that lands while a claim makes its file: the login shell holds its trap until the
// command in hand has ended, so the trap, not the claim, has the last word. It removes the file
// the claim made and never kept, and leaves a file another user planted at the name just before
// the make (the claim then answers "exists"). Each shell a host may log in with; the hang-up is
// sent from within the make, the one place the window can be reached at will.
TEST(SolarisClaimTest, AHangUpWhileAClaimMakesItsFileLeavesOnlyWhatIsNotTheLogins)
{
    Qorva::Test::TemporaryDirectory folder("claim");
    std::string const path = folder.File("ostiv.disk.c0t0d0.00000001.0.tmp");
    struct Case
    {
        char const* what;
        std::string beforeMake; // run in the make's subshell
        char const* left;       // the file's text afterwards, or nullptr for no file
    } const cases[] = {
        {"the claim made the file", "kill -HUP $$", nullptr},
        {"another user's file planted first", "echo other > " + Quoted(path) + "; chown 65534 " + Quoted(path) + "; kill -HUP $$",
         "other\n"},
    };
    std::string const make = "( set -C; ";
    for (char const* shell : {"bash", "dash", "ksh93", "mksh", "zsh"})
        for (Case const& c : cases) {
            SCOPED_TRACE(std::string(shell) + ": " + c.what);
            std::remove(path.c_str());
            std::string script = ClaimTempFileCommand(path);
            size_t const at = script.find(make);
            ASSERT_NE(at, std::string::npos) << script;
            script.insert(at + make.size(), c.beforeMake + "; ");
            CommandResult const result = RunCommand({shell, "-c", script + "; echo after"}, {}, 60s);
            EXPECT_EQ(result.output.find("after"), std::string::npos) << result.output;
            EXPECT_EQ(result.output.find("nope"), std::string::npos) << result.output;
            if (c.left == nullptr)
                EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
            else
                EXPECT_EQ(ReadIfPresent(path), c.left);
        }
}

// The files a vmstat loop removes once its login shell is gone reach the shell in commands short
// enough for a terminal's line (at most 4095 bytes), however many disks the host has, and the
// shell then holds every one of them, odd names included; the close removes them in such
// commands too.
TEST_F(SolarisShellTest, EveryClaimedFileReachesTheShellInLinesATerminalTakes)
{
    BashHost& host = Host();
    std::vector<std::string> claimed;
    for (int i = 0; i < 300; ++i)
        claimed.push_back("/tmp/ostiv.disk.c0t5000C500A1B2C3D" + std::to_string(i) + "d0.0.tmp");
    claimed.push_back("/tmp/ostiv.disk.it's $HOME `x`.0.tmp");
    std::vector<std::string> const commands = ClaimedFilesCommands(claimed);
    EXPECT_GT(commands.size(), 1u);
    auto run = [&](std::string const& text) {
        std::vector<std::string> lines;
        std::unique_ptr<ShellCommandBase> command(host.AllocShellCommandBase().Release());
        EXPECT_EQ(command->Script(String(text), 0, readresponse_default), 0) << text.substr(0, 80);
        String line;
        while (command->GetNextLine(line))
            lines.push_back(Text(line));
        return lines;
    };
    for (std::string const& command : commands) {
        EXPECT_LT(command.size(), 4095u - 200) << "with the framing, longer than a terminal's line";
        run(command);
    }
    // The close's removal of the same files too.
    for (std::string const& command : CloseCleanupCommands(claimed, "0123abcd", claimed.size()))
        EXPECT_LT(command.size(), 4095u - 200) << "with the framing, longer than a terminal's line";
    std::vector<std::string> expected;
    for (std::string const& file : claimed)
        expected.insert(expected.end(), {file, file + ".new", file + ".err", file + ".w", file + ".k"});
    EXPECT_EQ(run("eval \"printf '%s\\n' $ostivClaimed\""), expected);
    EXPECT_TRUE(host.errors.empty());
}

TEST_F(SolarisShellTest, LoopsRunInTheShellTheirLinesFeedThePollsAndTheCleanUpStopsThem)
{
    BashHost& host = Host();
    std::string const foreign = Local("/tmp/ostiv.other." + std::to_string(getpid()) + ".tmp");
    std::ofstream(foreign) << "another collector's line\n";
    ASSERT_TRUE(Discover(host)) << LogText();
    ASSERT_EQ(host._disks.Count(), 2);
    Machine& machine = *host.GetMachine(0).ptr();
    ASSERT_EQ(machine._Cpus.Count(), 2);
    EXPECT_EQ(Text(machine._Cpus[0]->_Description), "SPARC64-VII 2520 MHz");
    EXPECT_EQ(machine._Cpus[0]->_Cores, 2u);
    EXPECT_DOUBLE_EQ(machine._PhysicalMemoryKB, 16777216.0);
    ASSERT_EQ(machine._InstalledApps.Count(), 1);
    EXPECT_EQ(Text(machine._InstalledApps[0]->_Name), "  GNU tar");
    ASSERT_EQ(machine._NetworkInterfaces.Count(), 1);
    std::string const vmstatFile = Local(Back(host).VmstatFile());
    EXPECT_FALSE(ProcessesRunning(stubState.Path(), "stubs/vmstat").empty());

    // Starts one iostat loop per disk; the interface measures from its baseline of the discovery.
    SolarisPoll const first = Poll(host);
    EXPECT_EQ(LogCount("Starting up background script for disk"), 2);
    ASSERT_EQ(first.interfaces.count("e1000g0"), 1u);
    EXPECT_DOUBLE_EQ(first.interfaces.at("e1000g0").first, 1048576.0 / 120 / 1024);
    for (std::string const& disk : disks)
        EXPECT_FALSE(ProcessesRunning(stubState.Path(), "-dxnr " + disk).empty()) << disk;
    // The loops' files as this machine reaches them.
    std::vector<std::string> diskFiles;
    for (int i = 0; i < host._disks.Count(); ++i)
        diskFiles.push_back(Local(Text(host._disks[i]->statPath)));
    ASSERT_TRUE(DataLinesIn(diskFiles, 11, ',') && DataLinesIn({vmstatFile}, 22, ' '));
    ASSERT_TRUE(NewLinesIn({diskFiles[0], diskFiles[1], vmstatFile}));
    SolarisPoll const second = Poll(host);
    for (std::string const& name : disks) {
        SCOPED_TRACE(name);
        ASSERT_EQ(second.disks.count(name), 1u) << LogText();
        SolarisPoll::Disk const& disk = second.disks.at(name);
        EXPECT_DOUBLE_EQ(disk.readIOPS, 1200.0 / 120);
        EXPECT_DOUBLE_EQ(disk.writeIOPS, 600.0 / 120);
        EXPECT_DOUBLE_EQ(disk.readLatency, 5.0);
        EXPECT_DOUBLE_EQ(disk.queueDepth, 2.0);
    }
    EXPECT_DOUBLE_EQ(second.cpu, 8.0);
    EXPECT_EQ(second.freeKb, 524288u);
    ASSERT_EQ(second.interfaces.count("e1000g0"), 1u);
    EXPECT_DOUBLE_EQ(second.interfaces.at("e1000g0").first, 1048576.0 / 120 / 1024);
    EXPECT_DOUBLE_EQ(second.interfaces.at("e1000g0").second, 524288.0 / 120 / 1024);

    // The second disk's loop dies; a failed read of the first arms the job checks, and the next
    // poll finds the first loop still in the shell's jobs and restarts only the second.
    std::vector<pid_t> const dying = ProcessesRunning(stubState.Path(), "-dxnr " + disks[1]);
    ASSERT_FALSE(dying.empty());
    std::string const loopPipe = OutputPipe(dying.front());
    ASSERT_FALSE(loopPipe.empty());
    for (pid_t pid : dying)
        kill(pid, SIGTERM);
    for (int i = 0; i < 100 && !ProcessesRunning(stubState.Path(), "-dxnr " + disks[1]).empty(); ++i)
        std::this_thread::sleep_for(50ms);
    // The loop's reader ends once the stub's last sleep lets go of the pipe.
    ASSERT_TRUE(PipeReleased(stubState.Path(), loopPipe));
    std::ofstream(stubState.File("fail." + disks[0])) << "";
    SolarisPoll const third = Poll(host);
    EXPECT_EQ(third.disks.count(disks[0]), 0u) << LogText();
    EXPECT_TRUE(Back(host).CheckDiskScripts());
    fs::remove(stubState.File("fail." + disks[0]));
    Poll(host);
    EXPECT_EQ(LogCount("Starting up background script for disk " + disks[0]), 1) << LogText();
    EXPECT_EQ(LogCount("Starting up background script for disk " + disks[1]), 2) << LogText();
    // Found by the failed poll's check, and trusted from then on.
    EXPECT_EQ(LogCount("Vmstat script already running."), 1);
    for (std::string const& disk : disks)
        EXPECT_FALSE(ProcessesRunning(stubState.Path(), "-dxnr " + disk).empty()) << disk;
    EXPECT_TRUE(host.errors.empty());

    Back(host).Cleanup();
    EXPECT_TRUE(NoneLeft(stubState.Path(), host.ShellPid()));
    EXPECT_FALSE(fs::exists(vmstatFile));
    for (int i = 0; i < host._disks.Count(); ++i)
        EXPECT_FALSE(fs::exists(Local(Text(host._disks[i]->statPath))));
    EXPECT_TRUE(fs::exists(foreign));
}

// The loops write a line every hundredth of a second here. A file rewritten in place would be
// met empty again and again by a reader as quick as this one; a poll's cat is such a reader.
TEST_F(SolarisShellTest, AReaderNeverMeetsALoopsFileEmptiedOrCut)
{
    BashHost& host = Host({"SOLARIS_STUB_PERIOD=0.01"});
    ASSERT_TRUE(Discover(host)) << LogText();
    Poll(host); // starts one iostat loop per disk
    std::vector<std::string> files;
    std::vector<std::string> lines;
    for (int i = 0; i < host._disks.Count(); ++i) {
        files.push_back(Local(Text(host._disks[i]->statPath)));
        lines.push_back("10.0,5.0,80.0,40.0,0.5,1.5,2.0,3.0,1,5," + Text(host._disks[i]->name) + "\n");
    }
    ASSERT_EQ(files.size(), 2u);
    ASSERT_TRUE(DataLinesIn(files, 11, ','));
    files.push_back(Local(Back(host).VmstatFile()));
    lines.push_back("0 0 0 1000000 524288 0 0 0 0 0 0 0 0 0 0 0 100 200 300 5 3 92\n");
    ASSERT_TRUE(DataLinesIn({files.back()}, 22, ' '));

    // What each read met that was not a pass number with the loop's whole line, with how often.
    std::map<std::string, int> met;
    int reads = 0;
    for (auto const until = std::chrono::steady_clock::now() + 1500ms; std::chrono::steady_clock::now() < until;)
        for (size_t i = 0; i < files.size(); ++i, ++reads) {
            std::string const text = ReadWholeFile(files[i]);
            size_t const end = text.find('\n');
            if (end == std::string::npos || !IsPassNumber(text.substr(0, end)) || text.substr(end + 1) != lines[i])
                ++met[text];
        }
    EXPECT_EQ(met, (std::map<std::string, int>{})) << reads << " reads";

    // The back-end's polls meanwhile: every one has both disks and the machine's figures.
    for (int round = 0; round < 4; ++round) {
        ASSERT_TRUE(NewLinesIn(files));
        SolarisPoll const seen = Poll(host);
        EXPECT_EQ(seen.disks.size(), 2u) << round;
        EXPECT_DOUBLE_EQ(seen.cpu, 8.0) << round;
    }
    EXPECT_EQ(LogCount("Failed to open file"), 0) << LogText();
    EXPECT_EQ(LogCount("Script failed"), 0) << LogText();

    // Nothing of the loops stays: no new file half made either. The login's own file for its
    // commands' standard error goes with the login.
    Back(host).Cleanup();
    EXPECT_TRUE(NoneLeft(stubState.Path(), host.ShellPid()));
    std::vector<std::string> const left = hostTmp.CollectorFiles();
    ASSERT_EQ(left.size(), 1u) << ::testing::PrintToString(left);
    EXPECT_EQ(left[0].rfind("ostiv.err." + std::to_string(host.ShellPid()) + ".", 0), 0u) << left[0];
    EXPECT_TRUE(host.errors.empty());
}

TEST_F(SolarisShellTest, TheSshTargetChoosesThisBackEndPollsAndLeavesNoStubRunning)
{
    SshServer& server = SshServer::Shared();
    SshClientOptions options;
    options.remoteCommand = LoginCommand({"env"}, {"bash", "--norc", "-i"});
    auto* target = new ShellRedirector(NeverNull<TargetManager>(collector.get()), StaticString("/usr/bin/ssh"),
                                       String(server.SshCommandText(options).c_str()));
    int console[2] = {-1, -1};
    ASSERT_EQ(pipe(console), 0);
    int output[2] = {-1, -1};
    ASSERT_EQ(pipe(output), 0);
    fcntl(output[0], F_SETFL, O_NONBLOCK);
    target->SetConsole(console[0], output[1]);
    collector->AddTarget(NeverNullTransfer<Target>(target));
    target->BeginAuthenticate(CanBeNull<Credentials>());
    ASSERT_TRUE(collector->PumpUntil(
        [&] { return collector->Count("OnAutheticationComplete") + collector->Count("OnCommunicationError") > 0; },
        60s))
        << server.Log();
    ASSERT_EQ(collector->Count("OnCommunicationError"), 0) << server.Log() << LogText();
    EXPECT_EQ(LogCount("uname=SunOS"), 1);
    ASSERT_NE(dynamic_cast<Solaris*>(&target->GetVariant()), nullptr);
    EXPECT_EQ(target->DeviceCount(), 2);

    Poll(*target);
    std::vector<std::string> diskFiles;
    for (int i = 0; i < target->DeviceCount(); ++i)
        diskFiles.push_back(Local(Text(static_cast<UnixTarget*>(target)->_disks[i]->statPath)));
    ASSERT_TRUE(DataLinesIn(diskFiles, 11, ',') && DataLinesIn({Local(Back(*target).VmstatFile())}, 22, ' '));
    ASSERT_TRUE(NewLinesIn({diskFiles[0], diskFiles[1], Local(Back(*target).VmstatFile())}));
    SolarisPoll const second = Poll(*target);
    for (std::string const& disk : disks)
        EXPECT_EQ(second.disks.count(disk), 1u) << disk << LogText();
    EXPECT_DOUBLE_EQ(second.cpu, 8.0) << LogText();
    EXPECT_FALSE(MarkedProcesses(stubState.Path()).empty());

    // Closed the way the program closes it: the target is marked closing before its close job
    // runs, and the clean-up still goes over the open shell.
    std::vector<std::string> hostFiles = diskFiles;
    hostFiles.push_back(Local(Back(*target).VmstatFile()));
    int const children = ShellRedirector::OutstandingProcs();
    target->ShutdownTarget();
    ASSERT_TRUE(collector->PumpUntil([&] { return ShellRedirector::OutstandingProcs() == children - 1; }, 30s));
    EXPECT_TRUE(NoneLeft(stubState.Path()));
    EXPECT_EQ(LogCount("Cleaning up Solaris shell."), 1);
    EXPECT_EQ(LogCount("Unable to clean up"), 0);
    for (std::string const& file : hostFiles)
        EXPECT_FALSE(fs::exists(fs::symlink_status(file))) << file;
    EXPECT_EQ(hostTmp.CollectorFiles(), std::vector<std::string>{});
    for (int fd : {console[0], console[1], output[0], output[1]})
        close(fd);
}

// A login that ends without the close - the ssh client killed (as the collector's keeper does
// when the collector itself is killed), the server's session killed, the login shell killed
// outright - under a shell that passes its hang-up on to its jobs and one that does not: nothing
// of the loops and no file of theirs is left on the host. That takes a sampling period (half a
// second here) or the login's trap, which proves each loop its own (a ps and an expr a loop)
// before it ends it: a second or two, 4 to 8 s with the test pinned to two cores beside four
// busy loops, and it ran past 30 s once on a machine loaded further. The login shell waits for
// the trap, and the loops only see their login gone once it ended. A loop that outlived its login
// would run for good: only that reaches the wait's bound.
TEST_F(SolarisShellTest, ALoginEndedWithoutTheCloseLeavesNoLoopOrFileOnTheHost)
{
    constexpr std::chrono::minutes LoginGoneDeadline{2};
    SshServer& server = SshServer::Shared();
    for (LoginShell const& shell : EveryLoginShell())
        for (LoginEndCase const& end : EveryLoginEnd) {
            SCOPED_TRACE(std::string(shell.name) + ", " + end.name);
            SshClientOptions options;
            options.remoteCommand = LoginCommand({"env", "ENV="}, shell.words);
            SshConsole console;
            ShellRedirector& target = console.AddTarget(*collector, server.SshCommandText(options));
            ASSERT_TRUE(LogsIn(*collector, target)) << server.Log() << LogText();
            Poll(target); // starts the disks' loops
            std::vector<std::string> files = ResultsFiles(target);
            ASSERT_TRUE(DataLinesIn({files.begin() + 1, files.end()}, 11, ',') && DataLinesIn({files[0]}, 22, ' '));
            pid_t const loginShell = LoginShellPid(target, server);
            ASSERT_GT(loginShell, 0);

            EndLogin(end.end, server, loginShell);
            // A loop that outlived its login would run on for the test's whole length.
            EXPECT_TRUE(Eventually(
                [&] { return MarkedProcesses(stubState.Path()).empty() && hostTmp.CollectorFiles().empty(); },
                LoginGoneDeadline, MarkedProcessesScanPeriod))
                << MarkedProcesses(stubState.Path()).size() << " process(es) left; "
                << ::testing::PrintToString(hostTmp.CollectorFiles()) << "\n"
                << DescribeProcesses(MarkedProcesses(stubState.Path())) << LogText();
            if (HasFailure())
                return;
        }
}

// The loops' lease (shortened here to 10 s; the stubs' loops pass every half second). A program
// that types nothing more - gone, while a command of its own holds the login's foreground,
// plainly hung or deaf to the hang-up, and with it the login shell's trap - leaves loops that end
// by themselves with that command and remove their files, and nothing of the login stays after
// the close. A program that keeps typing keeps its loops. The jobs the user's start file left in
// the login shell's process live on after the keeper's end of the loops, and those that outlive
// a logout after the close too.
TEST_F(SolarisShellTest, LoopsOfAProgramGoneQuietEndByThemselvesWithTheCommandThatHeldTheirLogin)
{
    constexpr int LeaseSeconds = 10;
    SetLoopLeaseSeconds(LeaseSeconds);
    std::shared_ptr<void> const restore(nullptr, [](void*) { SetLoopLeaseSeconds(0); });
    struct Row
    {
        char const* name;
        // The command left hung in the foreground; none: the program types on.
        char const* hung;
    } const rows[] = {
        {"a command hangs", "sleep 3217"},
        {"a command deaf to the hang-up hangs", "sh -c 'trap \"\" HUP; exec sleep 3217'"},
        {"the program types on", nullptr},
    };
    std::string const marker = stubState.Path();
    SshServer& server = SshServer::Shared();
    for (LoginShell const& shell : EveryLoginShell())
        for (Row const& row : rows) {
            SCOPED_TRACE(std::string(shell.name) + ", " + row.name);
            state.Trace().Clear();
            StartFileJobs users(stubState.Path());
            SshClientOptions options;
            options.remoteCommand = LoginCommand({"env", "ENV="}, users.Login(shell.words));
            SshConsole console;
            ShellRedirector& target = console.AddTarget(*collector, server.SshCommandText(options));
            ASSERT_TRUE(LogsIn(*collector, target)) << server.Log() << LogText();
            ASSERT_EQ(users.Gone(), std::vector<std::string>{}) << server.SshCommandText(options) << LogText();
            Poll(target); // starts the disks' loops
            std::vector<std::string> files = ResultsFiles(target);
            // Commands a few tenths of a second apart, as polls would come, until `done` or the
            // patience is over: the loops' lease is renewed all along.
            auto const typing = [&](std::function<bool()> const& done, std::chrono::milliseconds patience) {
                auto const end = std::chrono::steady_clock::now() + patience;
                while (!done()) {
                    if (std::chrono::steady_clock::now() >= end)
                        return false;
                    std::unique_ptr<ShellCommandBase> command(target.AllocShellCommandBase().Release());
                    if (command->Script(StaticString(":"), 0, readresponse_default) != 0)
                        return false;
                    std::this_thread::sleep_for(300ms);
                }
                return true;
            };
            ASSERT_TRUE(typing(
                [&] {
                    return DataLinesIn({files.begin() + 1, files.end()}, 11, ',', 0ms) &&
                           DataLinesIn({files[0]}, 22, ' ', 0ms);
                },
                LoopLinePatience))
                << ::testing::PrintToString(hostTmp.CollectorFiles()) << "\n"
                << DescribeProcesses(MarkedProcesses(marker)) << LogText();

            if (row.hung == nullptr) {
                // Three leases of commands.
                EXPECT_FALSE(typing([] { return false; }, std::chrono::seconds(3 * LeaseSeconds)));
                EXPECT_EQ(SamplingTools(marker), 3) << DescribeProcesses(MarkedProcesses(marker));
                for (std::string const& file : files)
                    EXPECT_TRUE(fs::exists(file)) << file;
                CloseLeavesNothing(target);
                EXPECT_EQ(users.Gone(true), std::vector<std::string>{});
                if (HasFailure())
                    return;
                continue;
            }
            {
                std::unique_ptr<ShellCommandBase> command(target.AllocShellCommandBase().Release());
                ASSERT_NE(command->Script(String(row.hung), 2, readresponse_dont_report), 0);
            }
            ASSERT_FALSE(ProcessesRunning(marker, "sleep 3217").empty()) << DescribeProcesses(MarkedProcesses(marker));
            // Nothing more is typed: the loops end within a lease and a few passes.
            EXPECT_TRUE(Eventually([&] { return SamplingTools(marker) == 0 && hostTmp.LoopFiles().empty(); }, 60s,
                                   MarkedProcessesScanPeriod))
                << ::testing::PrintToString(hostTmp.LoopFiles()) << "\n"
                << DescribeProcesses(MarkedProcesses(marker)) << LogText();
            EXPECT_TRUE(Eventually([&] { return ProcessesRunning(marker, "sleep 3217").empty(); }, 30s,
                                   MarkedProcessesScanPeriod))
                << DescribeProcesses(MarkedProcesses(marker));
            EXPECT_EQ(users.Gone(), std::vector<std::string>{});

            int const children = ShellRedirector::OutstandingProcs();
            target.ShutdownTarget();
            ASSERT_TRUE(collector->PumpUntil([&] { return ShellRedirector::OutstandingProcs() == children - 1; }, 30s));
            EXPECT_TRUE(Eventually([&] { return MarkedProcesses(marker).empty() && hostTmp.CollectorFiles().empty(); },
                                   30s, MarkedProcessesScanPeriod))
                << ::testing::PrintToString(hostTmp.CollectorFiles()) << "\n"
                << DescribeProcesses(MarkedProcesses(marker)) << LogText();
            EXPECT_EQ(users.Gone(true), std::vector<std::string>{});
            if (HasFailure())
                return;
        }
}

// A new login over ssh, under bash and under dash, removes what loops of ended sessions left in
// the host's /tmp (files no loop rewrote for longer than the lease) and keeps everything else: the
// files of another session's loops that are still running, their error files too, which no pass
// rewrites; a fresh file; another user's; a link; a file that is no loop's.
TEST_F(SolarisShellTest, ANewLoginRemovesWhatEndedLoopsLeftAndKeepsLiveOnes)
{
    SshServer& server = SshServer::Shared();
    SshClientOptions options;
    options.remoteCommand = LoginCommand({"env", "ENV="}, EveryLoginShell().front().words);
    SshConsole console;
    ShellRedirector& live = console.AddTarget(*collector, server.SshCommandText(options));
    ASSERT_TRUE(LogsIn(*collector, live)) << server.Log() << LogText();
    Poll(live); // starts the disks' loops
    std::vector<std::string> liveFiles = ResultsFiles(live);
    ASSERT_TRUE(DataLinesIn({liveFiles.begin() + 1, liveFiles.end()}, 11, ',')) << LogText();
    // The error files of the live loops, last written as their tools started.
    std::vector<std::string> const liveErrorFiles = {liveFiles[1] + ".err", liveFiles[2] + ".err"};
    timeval const hourAgo[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    for (std::string const& file : liveErrorFiles)
        ASSERT_EQ(utimes(file.c_str(), hourAgo), 0) << file;

    for (LoginShell const& shell : EveryLoginShell()) {
        SCOPED_TRACE(shell.name);
        ASSERT_TRUE(PlantLoopLeftovers(hostTmp.Folder()));
        SshClientOptions next;
        next.remoteCommand = LoginCommand({"env", "ENV="}, shell.words);
        ShellRedirector& login = console.AddTarget(*collector, server.SshCommandText(next));
        ASSERT_TRUE(LogsIn(*collector, login)) << server.Log() << LogText();
        EXPECT_EQ(LoopLeftoverFaults(hostTmp.Folder()), std::vector<std::string>{});
        for (std::string const& file : liveFiles)
            EXPECT_TRUE(fs::exists(file)) << file;
        for (std::string const& file : liveErrorFiles)
            EXPECT_TRUE(fs::exists(file)) << file;
        for (std::string const& name : hostTmp.CollectorFiles())
            EXPECT_NE(name.rfind("ostiv.ref.", 0), 0u) << name;
        EXPECT_EQ(LogCount("Failed to remove what ended logins"), 0) << LogText();
        RemoveLoopLeftovers(hostTmp.Folder());
        int const children = ShellRedirector::OutstandingProcs();
        login.ShutdownTarget();
        ASSERT_TRUE(collector->PumpUntil([&] { return ShellRedirector::OutstandingProcs() == children - 1; }, 30s));
    }
    // The live session's loops measured on.
    for (std::string const& file : liveFiles)
        EXPECT_TRUE(fs::exists(file)) << file;
    EXPECT_TRUE(Eventually([&] { return SamplingTools(stubState.Path()) == 3; }, 30s, MarkedProcessesScanPeriod))
        << DescribeProcesses(MarkedProcesses(stubState.Path()));
    CloseLeavesNothing(live);
}

// A disk whose iostat runs on under another name after its first report (as one that execs its
// platform's binary does) and writes its next report an interval later, under dash and under
// bash: its loop writes no pass, so each check finds it running and each start ends the one it
// replaces, whatever its tool's name: never two tools of the disk at once. The close ends it, its
// reader with it; nothing waits on for a report that would come after the login is gone.
TEST_F(SolarisShellTest, ALoopWhoseToolRunsOnUnderAnotherNameRunsOnceAndEndsWithTheClose)
{
    std::string const renamed = disks[1];
    // The disk's tools, each counted once: a stub shows twice for a moment while it forks its
    // sleep, the copy a child of the stub.
    auto const tools = [&] {
        std::vector<pid_t> const pids = ProcessesRunning(stubState.Path(), renamed + " 120");
        std::set<pid_t> const found(pids.begin(), pids.end());
        int count = 0;
        for (ProcessEntry const& process : LiveProcesses())
            count += found.count(process.pid) != 0 && found.count(process.parent) == 0 ? 1 : 0;
        return count;
    };
    SshServer& server = SshServer::Shared();
    for (LoginShell const& shell : EveryLoginShell()) {
        SCOPED_TRACE(shell.name);
        state.Trace().Clear();
        std::ofstream(stubState.File("rename." + renamed)) << "";
        SshClientOptions options;
        options.remoteCommand = LoginCommand({"env"}, shell.words);
        SshConsole console;
        ShellRedirector& target = console.AddTarget(*collector, server.SshCommandText(options));
        ASSERT_TRUE(LogsIn(*collector, target)) << server.Log() << LogText();
        // Started at the first poll; stale and started again at the third and the fifth.
        for (int poll = 1; poll <= 6; ++poll) {
            Poll(target);
            if (poll == 1) {
                ASSERT_TRUE(Eventually([&] { return !ProcessesRunning(stubState.Path(), "sampler." + renamed).empty(); },
                                       30s))
                    << LogText();
            }
            EXPECT_LE(tools(), 1) << "after poll " << poll << "\n"
                                  << DescribeProcesses(MarkedProcesses(stubState.Path())) << LogText();
        }
        EXPECT_EQ(LogCount("Starting up background script for disk " + renamed), 3) << LogText();
        CloseLeavesNothing(target);
        fs::remove(stubState.File("rename." + renamed));
        if (HasFailure())
            return;
    }
}

// What a host's loops meet in a session: the ssh client killed (the target logs in again), a
// loop's file removed (a /tmp cleaner), a disk's iostat or the host's vmstat killed. Under dash,
// which lists no job inside a pipeline, as under bash: the poll after the event leaves out what
// its loop did not renew (never the last figures again), said once; the loops run again within
// two polls, one tool for each disk and one vmstat, never a copy beside them, and the close ends
// every one of them.
TEST_F(SolarisShellTest, EachLoopRunsOnceAndAFileNotRenewedIsNeverASample)
{
    enum class Event
    {
        SshClientKilled,
        FileRemoved,
        IostatKilled,
        VmstatKilled,
    };
    struct Case
    {
        char const* name;
        Event event;
        // What the poll after the event holds.
        std::set<std::string> disksAfter;
        bool cpuAfter;
        // The trace line said once for the figures left out.
        std::string leftOut;
        // The seconds between two lines of the loops.
        char const* period;
    };
    Case const cases[] = {
        {"the ssh client killed", Event::SshClientKilled, {}, false, "", "0.5"},
        // Removed just after a line: the next comes long after the next poll (a poll took more
        // than 3 s on a loaded machine).
        {"a disk's file removed", Event::FileRemoved, {disks[1]}, true, "", "10"},
        {"a disk's iostat killed", Event::IostatKilled, {disks[0]}, true,
         "No new line from the background script for disk " + disks[1], "0.5"},
        {"vmstat killed", Event::VmstatKilled, {disks[0], disks[1]}, false, "No new line from the vmstat script",
         "0.5"},
    };
    SshServer& server = SshServer::Shared();
    for (LoginShell const& shell : EveryLoginShell())
        for (Case const& c : cases) {
            SCOPED_TRACE(std::string(shell.name) + ", " + c.name);
            state.Trace().Clear();
            SshClientOptions options;
            // No ENV= here: the login starts in an empty home, and the target takes at most 30 words.
            options.remoteCommand = LoginCommand({"env", std::string("SOLARIS_STUB_PERIOD=") + c.period}, shell.words);
            SshConsole console;
            ShellRedirector& target = console.AddTarget(*collector, server.SshCommandText(options));
            ASSERT_TRUE(LogsIn(*collector, target)) << server.Log() << LogText();
            UnixTarget& host = target;
            // The loops' files as this machine reaches them: the disks', then vmstat's.
            auto files = [&] {
                std::vector<std::string> found;
                for (int i = 0; i < host._disks.Count(); ++i)
                    found.push_back(Local(Text(host._disks[i]->statPath)));
                found.push_back(Local(Back(host).VmstatFile()));
                return found;
            };
            // The vmstat loop, started at discovery, has written its first interval: the first
            // poll measures the machine, and the one left-out line counted is the event's.
            ASSERT_TRUE(DataLinesIn({files()[2]}, 22, ' '));
            Poll(host); // starts the disks' loops
            ASSERT_TRUE(DataLinesIn({files()[0], files()[1]}, 11, ',') && DataLinesIn({files()[2]}, 22, ' '));
            ASSERT_TRUE(NewLinesIn(files()));

            // A killed tool ends its loop; the line it wrote last is still new to the next poll,
            // the one after meets it again.
            std::string stopped;
            if (c.event == Event::IostatKilled || c.event == Event::VmstatKilled) {
                std::string const tool = c.event == Event::IostatKilled ? "-dxnr " + disks[1] : "stubs/vmstat";
                stopped = c.event == Event::IostatKilled ? files()[1] : files()[2];
                std::vector<pid_t> const tools = ProcessesRunning(stubState.Path(), tool);
                ASSERT_FALSE(tools.empty());
                std::string const pipe = OutputPipe(tools.front());
                for (pid_t pid : tools)
                    kill(pid, SIGTERM);
                // The loop ends once the stub's last sleep lets go of the pipe.
                ASSERT_TRUE(PipeReleased(stubState.Path(), pipe));
            }
            SolarisPoll const second = Poll(host);
            ASSERT_EQ(second.disks.size(), 2u) << LogText();
            ASSERT_TRUE(second.cpuRead) << LogText();
            std::vector<std::string> renewed = files();
            renewed.erase(std::remove(renewed.begin(), renewed.end(), stopped), renewed.end());
            ASSERT_TRUE(NewLinesIn(renewed)) << LogText();
            if (c.event == Event::SshClientKilled)
                EndLogin(LoginEnd::SshClientKilled, server, 0);
            if (c.event == Event::FileRemoved) {
                ASSERT_TRUE(fs::remove(files()[0]));
            }
            SolarisPoll const after = Poll(host);
            std::set<std::string> present;
            for (auto const& [name, disk] : after.disks)
                present.insert(name);
            EXPECT_EQ(present, c.disksAfter) << LogText();
            EXPECT_EQ(after.cpuRead, c.cpuAfter) << LogText();
            renewed = files();
            renewed.erase(std::remove(renewed.begin(), renewed.end(), stopped), renewed.end());
            ASSERT_TRUE(NewLinesIn(renewed)) << LogText();
            Poll(host);
            ASSERT_TRUE(NewLinesIn(files())) << LogText();
            SolarisPoll const third = Poll(host);
            EXPECT_EQ(third.disks.size(), 2u) << LogText();
            EXPECT_TRUE(third.cpuRead) << LogText();
            if (!c.leftOut.empty()) {
                EXPECT_EQ(LogCount(c.leftOut), 1) << LogText();
            }
            EXPECT_EQ(SamplingTools(stubState.Path()), 3) << LogText();

            // The close's clean-up waits until its loops are gone.
            CloseLeavesNothing(target);
            if (HasFailure())
                return;
        }
}

} // namespace
} // namespace Qorva::Test

namespace Qorva::Test {
namespace {

// The host's tools fail each in its own way: gone, refusing as a user who is not root would be
// refused, answering with a usage text, in another language, or working with a warning on
// standard error. No value holds a complaint, and the trace names each failed tool once.
// (The outcome of a command comes back only once the remote shell frames it.)
TEST_F(SolarisShellTest, AToolThatFailsGivesNoValueAndIsNamedOnceInTheTrace)
{
    struct Wrapper
    {
        char const* tool;
        // What the stand-in does in place of the stub, which it may still run as "$STUB".
        std::string body;
        // How its first error line begins as the trace quotes it; empty for a tool that works.
        std::string said;
    } const wrappers[] = {
        {"domainname", "echo 'bash: domainname: command not found' >&2; exit 127", "bash: domainname: command not found"},
        {"prtconf", "echo 'prtconf: devinfo facility not available' >&2; exit 1", "prtconf: devinfo facility not available"},
        {"pkginfo", "echo 'pkginfo: FEHLER: Informationen über \"application\" nicht gefunden' >&2; exit 1",
         "pkginfo: FEHLER: Informationen "},
        {"kstat",
         "echo 'Usage: kstat [ -Cjlpq ] [ -T d|u ] [ -c class ] [ -m module ] [ -i instance ]'; echo 'Usage: kstat' >&2; "
         "exit 2",
         "Usage: kstat"},
        {"dladm", "echo 'dladm: warning: link property cache is stale' >&2; exec \"$STUB\" \"$@\"", ""},
    };
    std::string const folder = stubState.File("wrappers");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    for (Wrapper const& w : wrappers)
        WriteWholeFile(folder + "/" + w.tool,
                       "#!/bin/sh\nSTUB=" + ShellWord(SolarisStubDirectory(QORVA_TESTS_ROOT) + "/" + w.tool) + "\n" + w.body + "\n",
                       0755);
    BashHost& host = HostWithToolsFirst(folder);
    ASSERT_TRUE(Discover(host)) << LogText();
    Machine& machine = *host.GetMachine(0).ptr();

    EXPECT_EQ(Text(machine.GetDomain()), "");
    EXPECT_EQ(machine._PhysicalMemoryKB, 0.0);
    EXPECT_EQ(machine._InstalledApps.Count(), 0);
    EXPECT_EQ(machine._Cpus.Count(), 0);
    // The warning changed nothing.
    ASSERT_EQ(machine._NetworkInterfaces.Count(), 1);
    EXPECT_EQ(Text(machine._NetworkInterfaces[0]->_InternalName), "e1000g0");
    for (Wrapper const& w : wrappers) {
        std::string const named = std::string(w.tool) + " failed on solbash";
        EXPECT_EQ(LogCount(named), w.said.empty() ? 0 : 1) << w.tool << "\n" << LogText();
        if (!w.said.empty()) {
            EXPECT_EQ(LogCount("saying '" + w.said), 1) << w.tool;
        }
    }
    // A disk's polls go on: the tools they need work.
    Poll(host);
    Back(host).Cleanup();
    EXPECT_TRUE(NoneLeft(stubState.Path(), host.ShellPid()));
}

// dladm refusing the link's counters at polls, then reading again, then refusing again: dladm runs
// alone and is judged by its status, so a refusal gives no rate and is said in the trace with its
// own words, once until it reads again; the stub's counters (1 MB received, half a MB sent a
// call) give the rate at every poll that reads them after one that did.
TEST_F(SolarisShellTest, ADladmRefusingItsCountersAtPollsIsSaidOnceUntilItReadsAgain)
{
    std::string const folder = stubState.File("wrappers");
    std::string const refusing = stubState.File("dladm-refuses");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    WriteWholeFile(folder + "/dladm",
                   "#!/bin/sh\nif [ \"$1 $2\" = 'show-link -s' ] && [ -e " + ShellWord(refusing) +
                       " ]; then echo 'LINK IPACKETS RBYTES IERRORS OPACKETS OBYTES OERRORS'; echo 'dladm: "
                       "insufficient privileges' >&2; exit 1; fi\nexec " +
                       ShellWord(SolarisStubDirectory(QORVA_TESTS_ROOT) + "/dladm") + " \"$@\"\n",
                   0755);
    BashHost& host = HostWithToolsFirst(folder);
    ASSERT_TRUE(Discover(host)) << LogText();
    std::string const said = "dladm show-link -s e1000g0 failed on solbash with status 1, saying 'dladm: "
                             "insufficient privileges'; its values are left out.";
    struct Step
    {
        bool refuses;
        // Whether the poll has the interface's rate, and how often the refusal was said by then.
        bool rate;
        int saidTimes;
    } const steps[] = {
        {false, true, 0}, {true, false, 1}, {true, false, 1}, {true, false, 1},
        {false, true, 1}, {false, true, 1}, {true, false, 2}, {false, true, 2},
    };
    int index = 0;
    for (Step const& step : steps) {
        SCOPED_TRACE("poll " + std::to_string(++index));
        if (step.refuses)
            std::ofstream(refusing) << "";
        else
            std::remove(refusing.c_str());
        SolarisPoll const seen = Poll(host);
        EXPECT_EQ(seen.interfaces.count("e1000g0"), step.rate ? 1u : 0u);
        if (step.rate) {
            // At least the stub's 1 MB over the 120 s since the last reading.
            EXPECT_GT(seen.interfaces.at("e1000g0").first, 0.0);
        }
        EXPECT_EQ(LogCount(said), step.saidTimes) << LogText();
    }
    EXPECT_EQ(LogCount("(counters)"), 0);
    Back(host).Cleanup();
    EXPECT_TRUE(NoneLeft(stubState.Path(), host.ShellPid()));
}

// Whether the process is there and not a zombie.
bool Runs(pid_t pid)
{
    std::string const stat = ReadIfPresent("/proc/" + std::to_string(pid) + "/stat");
    size_t const close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// The host's /tmp fills up mid-session and empties again. A pass that cannot be written whole is
// no pass: no poll logs a zero for a figure it did not measure, the cause is said once for each
// loop, and the figures come back, said again, once there is room.
TEST_F(SolarisShellTest, AFullTmpIsSaidOnceAndNeverLoggedAsZerosAndTheFiguresComeBack)
{
    HostTmp small({stubState.Path(), SolarisStubDirectory(QORVA_TESTS_ROOT)}, 512);
    auto* made = new BashHost(NeverNull<TargetManager>(collector.get()), small, Environment());
    collector->AddTarget(NeverNullTransfer<Target>(made));
    BashHost& host = *made;
    ASSERT_TRUE(Discover(host)) << LogText();
    auto inside = [&](std::string const& hostPath) { return HostTmp::Inside(host.ShellPid(), hostPath); };
    std::vector<std::string> files;
    for (int i = 0; i < host._disks.Count(); ++i)
        files.push_back(inside(Text(host._disks[i]->statPath)));
    files.push_back(inside(Back(host).VmstatFile()));
    ASSERT_EQ(files.size(), 3u);
    std::string const hostName = Text(host._hostName);
    // Measured figures only: the stubs' intervals have neither a zero service time, queue, CPU
    // nor free memory.
    auto expectNoZero = [&](SolarisPoll const& seen, std::string const& when) {
        for (auto const& [name, disk] : seen.disks) {
            EXPECT_GT(disk.readLatency, 0.0) << name << " " << when;
            EXPECT_GT(disk.queueDepth, 0.0) << name << " " << when;
        }
        if (seen.cpuRead) {
            EXPECT_GT(seen.cpu, 0.0) << when;
        }
        if (seen.freeMemoryRead) {
            EXPECT_GT(seen.freeKb, 0u) << when;
        }
    };

    Poll(host); // starts the disks' loops
    ASSERT_TRUE(NewLinesIn(files)) << LogText();
    SolarisPoll const measured = Poll(host);
    EXPECT_EQ(measured.disks.size(), 2u) << LogText();
    EXPECT_TRUE(measured.cpuRead);
    expectNoZero(measured, "before");

    // Filled to the last byte by a file of nobody's loop, the loops held meanwhile: a loop caught
    // between its write and its rename would free its last file's room once it renamed, so the
    // new files they hold go first.
    std::string const filler = inside("/tmp/filler");
    std::set<pid_t> held;
    for (bool more = true; more;) {
        more = false;
        for (pid_t pid : MarkedProcesses(stubState.Path(), host.ShellPid()))
            if (held.insert(pid).second) {
                kill(pid, SIGSTOP);
                more = true;
            }
    }
    for (auto const& entry : fs::directory_iterator(inside("/tmp")))
        if (entry.path().extension() == ".new")
            fs::remove(entry.path());
    {
        std::ofstream fill(filler, std::ios::binary);
        std::string const block(4096, 'x');
        while (fill.write(block.data(), static_cast<std::streamsize>(block.size())) && fill.flush()) {
        }
    }
    for (pid_t pid : held)
        kill(pid, SIGCONT);
    std::vector<std::string> const cause = {
        "Disk " + disks[0] + " of " + hostName, "Disk " + disks[1] + " of " + hostName,
        "The CPU and free memory of " + hostName};
    auto refused = [&](std::string const& subject) {
        return subject + (subject.rfind("Disk", 0) == 0 ? " is" : " are") + " not being measured: " + hostName +
               " cannot write its results file under /tmp, saying \"cat: write error: No space left on device\". Its "
               "figures come back once the host has room for them.";
    };
    std::vector<std::string> expected;
    for (std::string const& subject : cause)
        expected.push_back(refused(subject));
    // Each loop's file goes stale in two polls; a third says nothing more.
    for (int poll = 0; poll < 3; ++poll) {
        SolarisPoll const seen = Poll(host);
        expectNoZero(seen, "full, poll " + std::to_string(poll));
        EXPECT_TRUE(seen.disks.empty() || poll == 0) << LogText();
    }
    std::vector<std::string> notices = Notices();
    std::sort(notices.begin(), notices.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(notices, expected) << LogText();
    for (std::string const& text : expected)
        EXPECT_EQ(LogCount(text), 1) << text;
    // The loops wait for room rather than being started again (a start is no cure for a full
    // file system).
    EXPECT_EQ(LogCount("Starting up background script for disk"), 2) << LogText();

    // Room again: the loops write, the figures come back, said again.
    ASSERT_EQ(unlink(filler.c_str()), 0);
    ASSERT_TRUE(NewLinesIn(files)) << LogText();
    SolarisPoll const back = Poll(host);
    EXPECT_EQ(back.disks.size(), 2u) << LogText();
    EXPECT_TRUE(back.cpuRead && back.freeMemoryRead) << LogText();
    expectNoZero(back, "after");
    for (std::string const& subject : cause)
        expected.push_back(subject + (subject.rfind("Disk", 0) == 0 ? " is" : " are") + " measured again.");
    notices = Notices();
    std::sort(notices.begin(), notices.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(notices, expected) << LogText();

    Back(host).Cleanup();
    EXPECT_TRUE(NoneLeft(stubState.Path(), host.ShellPid()));
}

// A host whose /tmp has no room from the start: no free block (the loops' files are made, their
// passes cannot be written), or no free inode (no file can be made). Either way the session has
// its host and disks, each loop's cause is said once, naming /tmp and quoting the host, no poll
// has a figure (never a zero), and once there is room the figures are back within two polls.
TEST_F(SolarisShellTest, AHostWhoseTmpIsFullAtTheStartIsMeasuredOnceThereIsRoom)
{
    struct Case
    {
        char const* name;
        HostTmp::NoRoom how;
        // How each loop's cause is said, up to the host's own words.
        std::string said;
    } const cases[] = {
        {"no free block", HostTmp::NoRoom::NoBlock, " cannot write its results file under /tmp, saying \"cat: write "
                                                    "error: No space left on device\"."},
        {"no free inode", HostTmp::NoRoom::NoInode, " cannot make its results file under /tmp, saying \"bash: "},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        state.Trace().Clear();
        size_t const noticesBefore = Notices().size();
        HostTmp small({stubState.Path(), SolarisStubDirectory(QORVA_TESTS_ROOT)}, 512, 64);
        auto* made = new BashHost(NeverNull<TargetManager>(collector.get()), small, Environment());
        collector->AddTarget(NeverNullTransfer<Target>(made));
        BashHost& host = *made;
        HostTmp::Fill(host.ShellPid(), c.how);
        int const discovered = collector->Count("OnAutheticationComplete");
        ASSERT_TRUE(Discover(host)) << LogText();
        ASSERT_TRUE(collector->PumpUntil([&] { return collector->Count("OnAutheticationComplete") > discovered; }, 60s));
        ASSERT_EQ(host._disks.Count(), 2) << LogText();
        std::string const hostName = Text(host._hostName);
        std::vector<std::string> const subjects = {"Disk " + disks[0] + " of " + hostName + " is",
                                                   "Disk " + disks[1] + " of " + hostName + " is",
                                                   "The CPU and free memory of " + hostName + " are"};
        auto said = [&] {
            std::vector<std::string> const all = Notices();
            return std::vector<std::string>(all.begin() + static_cast<long>(noticesBefore), all.end());
        };
        for (int poll = 1; poll <= 3; ++poll) {
            SolarisPoll const seen = Poll(host);
            EXPECT_TRUE(seen.disks.empty()) << "poll " << poll;
            EXPECT_FALSE(seen.cpuRead || seen.freeMemoryRead) << "poll " << poll;
        }
        // Each loop's cause once, within the polls.
        std::vector<std::string> const full = said();
        ASSERT_EQ(full.size(), subjects.size()) << LogText();
        for (std::string const& subject : subjects) {
            std::string const begins = subject + " not being measured: " + hostName + c.said;
            EXPECT_EQ(std::count_if(full.begin(), full.end(),
                                    [&](std::string const& text) {
                                        return text.rfind(begins, 0) == 0 &&
                                               text.find("No space left on device\". Its figures come back once the "
                                                         "host has room for them.") != std::string::npos;
                                    }),
                      1)
                << begins << "\n" << ::testing::PrintToString(full);
        }

        // Room: the figures within two polls, said to be back.
        HostTmp::Unfill(host.ShellPid());
        Poll(host);
        std::vector<std::string> files;
        for (int i = 0; i < host._disks.Count(); ++i)
            files.push_back(HostTmp::Inside(host.ShellPid(), Text(host._disks[i]->statPath)));
        files.push_back(HostTmp::Inside(host.ShellPid(), Back(host).VmstatFile()));
        ASSERT_TRUE(NewLinesIn(files)) << LogText();
        SolarisPoll const back = Poll(host);
        EXPECT_EQ(back.disks.size(), 2u) << LogText();
        EXPECT_TRUE(back.cpuRead && back.freeMemoryRead) << LogText();
        std::vector<std::string> const after = said();
        for (std::string const& subject : subjects)
            EXPECT_EQ(std::count(after.begin(), after.end(), subject + " measured again."), 1) << subject;
        EXPECT_EQ(after.size(), 2 * subjects.size()) << ::testing::PrintToString(after);
        EXPECT_EQ(LogCount("Failed to find a unique file name"), 0);

        Back(host).Cleanup();
        EXPECT_TRUE(NoneLeft(stubState.Path(), host.ShellPid()));
        // The host's login ends, so that the next case's host is the only one left.
        host.outOfStep = true;
        kill(host.ShellPid(), SIGKILL);
        ASSERT_TRUE(NoneLeft(stubState.Path()));
        if (HasFailure())
            return;
    }
}

// A loop's slot may name a process that is not the program's: one that took the id of a loop
// whose login shell is gone, leads its own group and runs the slot's tool line, its parent init.
// Neither the close, nor the end of one loop, nor the login's exit trap signals it. The host runs
// in a PID namespace of its own, whose init (a shell that outlives the login, then a sleep)
// adopts the stranger.
TEST_F(SolarisShellTest, NoProcessWhoseParentIsNotTheLoginShellIsEverSignalled)
{
    enum class Ender
    {
        Close,
        EndLoop,
        ExitTrap,
    };
    struct Case
    {
        char const* name;
        Ender ender;
    } const cases[] = {
        {"the close", Ender::Close},
        {"the end of the slot's loop", Ender::EndLoop},
        {"the login's exit trap", Ender::ExitTrap},
    };
    // The processes of this host whose command line is the text.
    auto Exactly = [&](std::string const& text) {
        std::vector<pid_t> found;
        for (pid_t pid : ProcessesRunning(stubState.Path(), text)) {
            std::string line = ReadIfPresent("/proc/" + std::to_string(pid) + "/cmdline");
            for (char& ch : line)
                ch = ch == '\0' ? ' ' : ch;
            if (line == text + " ")
                found.push_back(pid);
        }
        return found;
    };
    int round = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto* made = new PtyShellHost(
            NeverNull<TargetManager>(collector.get()),
            hostTmp.Wrap({"unshare", "--pid", "--fork", "--mount-proc", "sh", "-c",
                          "bash --norc --noprofile -i; exec sleep 86400"}),
            Environment(), "solbash", "SunOS");
        collector->AddTarget(NeverNullTransfer<Target>(made));
        PtyShellHost& host = *made;
        auto run = [&](std::string const& text) {
            std::unique_ptr<ShellCommandBase> shell(host.AllocShellCommandBase().Release());
            EXPECT_EQ(shell->Script(String(text), 0, readresponse_default), 0) << text.substr(0, 80);
            String line;
            std::vector<std::string> lines;
            while (shell->GetNextLine(line))
                lines.push_back(Text(line));
            return lines;
        };
        // The stranger: it leads its own group, and the shell that started it is gone, so that
        // the namespace's init is its parent.
        std::string const tool = "sleep " + std::to_string(3000 + round++);
        std::vector<std::string> const id =
            run("sh -c 'setsid " + tool + " </dev/null >/dev/null 2>&1 & echo $!'");
        ASSERT_EQ(id.size(), 1u);
        pid_t stranger = 0;
        ASSERT_TRUE(Eventually(
            [&] {
                std::vector<pid_t> const found = Exactly(tool);
                stranger = found.size() == 1 && getpgid(found.front()) == found.front() ? found.front() : 0;
                return stranger > 0;
            },
            5s));
        // Every id the slot keeps names the stranger, and its command line is the one kept.
        run(LoopJobVariable(0) + "=" + id[0] + "; " + LoopReaderVariable(0) + "=" + id[0] + "; " +
            LoopShellVariable(0) + "=" + ShellWord(tool));
        std::vector<pid_t> const shells = Exactly("bash --norc --noprofile -i");
        ASSERT_EQ(shells.size(), 1u);
        // The namespace's init, which stays after the login shell (as a sleep) to adopt its orphans.
        std::vector<pid_t> const inits = Exactly("sh -c bash --norc --noprofile -i; exec sleep 86400");
        ASSERT_EQ(inits.size(), 1u);
        switch (c.ender) {
        case Ender::Close:
            for (std::string const& text : CloseCleanupCommands({}, "", 1))
                run(text);
            break;
        case Ender::EndLoop:
            run(EndLoopScript(0));
            break;
        case Ender::ExitTrap:
            run(OwnLoopFunction() + "; " +
                ArmCleanupTrapScript(OwnLoopsScript(1) + "; " + EndJobsScript("$ourJobPids", "")));
            // The login ends (its own exit, as at the end of its input); the shell waits for its
            // trap's clean-up before it ends: once it has ended, a signal would have been sent.
            ASSERT_EQ(write(host.Fd(), "exit\n", 5), 5);
            ASSERT_TRUE(Eventually([&] { return !Runs(shells.front()); }, 10s));
            host.outOfStep = true;
            // Nothing of the clean-up is left to run (nor to signal): only the stranger, the init
            // and the namespace's maker are there.
            ASSERT_TRUE(Eventually(
                [&] {
                    for (pid_t pid : MarkedProcesses(stubState.Path()))
                        if (pid != stranger && pid != inits.front() && pid != host.ShellPid() && Runs(pid))
                            return false;
                    return true;
                },
                10s));
            break;
        }
        EXPECT_TRUE(Runs(stranger)) << "the stranger was signalled";
        // The namespace's init ends it and everything else of the host with it.
        kill(inits.front(), SIGKILL);
        host.outOfStep = true;
        ASSERT_TRUE(Eventually([&] { return !Runs(stranger) && Exactly("bash --norc --noprofile -i").empty(); }, 10s));
        if (HasFailure())
            return;
    }
}

// What a loop's tool or its id meets on a host, under dash and under bash, with two disks whose
// loops feed every poll: each tool's first report is its average since boot (marked by the stubs,
// never a poll's figure: the Poll helper checks every poll, at start-up and after each restart);
// a tool that fails at every start, with or without a line on its standard error; the process
// leading a loop killed; the id of a loop whose group ended taken by another process, one with
// the very command line of the loop's tool. Whatever happens to one loop, the healthy disk is
// sampled at every poll, nothing of the loops reaches the login's terminal, each loop runs once
// within two polls, nothing but the loops is ever signalled and the close leaves nothing.
class SolarisLoopFaultTest : public SolarisShellTest
{
protected:
    // The login shell's answer to an echo of the variable: a loop's id as the host numbers it.
    static pid_t ShellNumber(UnixTarget& target, std::string const& variable)
    {
        std::unique_ptr<ShellCommandBase> command(target.AllocShellCommandBase().Release());
        if (command->Script(String("echo $" + variable), 0, readresponse_default) != 0)
            return 0;
        String line;
        return command->GetNextLine(line) && !line.IsNull() ? static_cast<pid_t>(std::atol(line.GetPtr())) : 0;
    }

    // A process of the host, started outside the login, that takes the id `inner`: one leading
    // its own group and running the stub iostat with the arguments of the disk's loop. 0 when no
    // try got the id (another process of the host took it first each time).
    pid_t TakeId(SshServer const& server, pid_t inner, std::string const& disk)
    {
        std::string const tool = SolarisStubDirectory(QORVA_TESTS_ROOT) + "/iostat";
        for (int attempt = 0; attempt < 50; ++attempt) {
            CommandResult const started = RunCommand(
                {"nsenter", "--target", std::to_string(server.Pid()), "--mount", "--pid", "sh", "-c",
                 "echo " + std::to_string(inner - 1) + " > /proc/sys/kernel/ns_last_pid; setsid " + ShellWord(tool) +
                     " -dxnr " + disk + " 120 < /dev/null > /dev/null 2>&1 & echo $!"});
            pid_t const got = static_cast<pid_t>(std::atol(started.output.c_str()));
            pid_t const machine = got > 0 ? MachinePid(got, server.Pid()) : 0;
            if (got == inner && machine > 0)
                return machine;
            if (machine > 0)
                kill(-machine, SIGKILL);
        }
        return 0;
    }

};

TEST_F(SolarisLoopFaultTest, AToolOrALoopIdThatFailsCostsNoOtherDiskASampleAndNoOtherProcessASignal)
{
    enum class Fault
    {
        None,
        IostatDiesSaying,
        IostatDiesSilently,
        VmstatDiesSaying,
        LeaderKilled,
        IdTaken,
    };
    struct Case
    {
        char const* name;
        Fault fault;
        // What the failing tool writes on its standard error at each start (a terminal's escape
        // sequence in it), and what the console then quotes.
        std::string said;
        std::string quoted;
    };
    // The disk whose loop fails, the healthy one, and the slot of the failing disk's loop.
    std::string const failing = disks[1];
    std::string const healthy = disks[0];
    Case const cases[] = {
        {"since-boot reports at start-up and after a restart", Fault::None, "", ""},
        {"iostat dies at every start, saying why", Fault::IostatDiesSaying,
         "iostat: " + failing + ": No such device or address\x1b]0;owned\x07\n",
         ", saying \"iostat: " + failing + ": No such device or address\\x1B]0;owned\\x07\""},
        {"iostat dies at every start, silently", Fault::IostatDiesSilently, "", ", without a word"},
        // A quote cut to its limit says so, with the length of all that was said.
        {"iostat dies at every start, saying more than a quote holds", Fault::IostatDiesSaying,
         std::string(330, 'e') + "\n", ", saying \"" + std::string(200, 'e') + "... (cut, 330 bytes in all)\""},
        {"vmstat dies at every start, saying why", Fault::VmstatDiesSaying, "vmstat: /tmp: No space left on device\n",
         ", saying \"vmstat: /tmp: No space left on device\""},
        {"the loop's leader killed", Fault::LeaderKilled, "", ""},
        {"the ended loop's id taken", Fault::IdTaken, "", ""},
    };
    SshServer& server = SshServer::Shared();
    for (LoginShell const& shell : EveryLoginShell())
        for (Case const& c : cases) {
            SCOPED_TRACE(std::string(shell.name) + ", " + c.name);
            state.Trace().Clear();
            size_t const noticesBefore = Notices().size();
            bool const iostatDies = c.fault == Fault::IostatDiesSaying || c.fault == Fault::IostatDiesSilently;
            bool const vmstatDies = c.fault == Fault::VmstatDiesSaying;
            std::string const dying = stubState.File(iostatDies ? "die." + failing : "die.vmstat");
            // A line for each start of the tool that met the cause and ended.
            std::string const died = stubState.File(iostatDies ? "died." + failing : "died.vmstat");
            fs::remove(died);
            if (iostatDies || vmstatDies)
                std::ofstream(dying) << c.said;
            SshClientOptions options;
            // Three seconds between the since-boot case's reports: no interval report comes before
            // the poll that follows a start at once.
            options.remoteCommand = LoginCommand(
                {"env", std::string("SOLARIS_STUB_PERIOD=") + (c.fault == Fault::None ? "3" : "0.5")}, shell.words);
            SshConsole console;
            ShellRedirector& target = console.AddTarget(*collector, server.SshCommandText(options));
            ASSERT_TRUE(LogsIn(*collector, target)) << server.Log() << LogText();
            UnixTarget& host = target;
            ASSERT_EQ(host._disks.Count(), 2);
            std::string const host0 = Text(host._disks[0]->name);
            ASSERT_EQ(host0, healthy);
            std::string const healthyFile = Local(Text(host._disks[0]->statPath));
            std::string const failingFile = Local(Text(host._disks[1]->statPath));
            std::string const vmstatFile = Local(Back(host).VmstatFile());
            // The loops that write, before each poll.
            std::vector<std::string> writing = {healthyFile};
            if (!iostatDies)
                writing.push_back(failingFile);
            if (!vmstatDies)
                writing.push_back(vmstatFile);

            Poll(host); // starts the disks' loops
            int const polls = 6;
            pid_t taker = 0;
            bool const sinceBoot = c.fault == Fault::None;
            bool const restarted = c.fault == Fault::LeaderKilled || c.fault == Fault::IdTaken;
            for (int poll = 2; poll <= polls; ++poll) {
                SCOPED_TRACE("poll " + std::to_string(poll));
                // A poll right after a loop's start meets its first report only, as a real host's
                // poll does a period after the start: poll 2, and poll 5 after the restart of poll 4.
                bool const waited = !(sinceBoot && (poll == 2 || poll == 5));
                // The ended loop runs again from poll 4 (the check that finds it gone starts it).
                std::vector<std::string> renewing = writing;
                if ((restarted || sinceBoot) && poll == 4)
                    renewing.erase(std::remove(renewing.begin(), renewing.end(), failingFile), renewing.end());
                if (waited) {
                    ASSERT_TRUE(NewLinesIn(renewing)) << LogText();
                }
                if (sinceBoot && poll == 4) {
                    std::vector<pid_t> const tools = ProcessesRunning(stubState.Path(), "-dxnr " + failing);
                    ASSERT_FALSE(tools.empty());
                    std::string const pipe = OutputPipe(tools.front());
                    for (pid_t pid : tools)
                        kill(pid, SIGTERM);
                    ASSERT_TRUE(PipeReleased(stubState.Path(), pipe));
                }
                if (poll == 3 && restarted) {
                    pid_t const inner = ShellNumber(host, LoopJobVariable(1));
                    ASSERT_GT(inner, 0);
                    pid_t const leader = MachinePid(inner, server.Pid());
                    ASSERT_GT(leader, 0);
                    std::vector<pid_t> const members = ProcessesRunning(stubState.Path(), "-dxnr " + failing);
                    ASSERT_FALSE(members.empty());
                    std::string const pipe = OutputPipe(members.front());
                    if (c.fault == Fault::LeaderKilled) {
                        kill(leader, SIGKILL);
                    } else {
                        kill(-leader, SIGKILL);
                        kill(leader, SIGKILL);
                    }
                    if (c.fault == Fault::LeaderKilled) {
                        // A read of the disk that fails has every loop checked at the next poll.
                        std::ofstream(stubState.File("fail." + failing)) << "";
                    } else {
                        ASSERT_TRUE(PipeReleased(stubState.Path(), pipe));
                    }
                    if (c.fault == Fault::IdTaken) {
                        // Gone once the login shell reaped it (dash does so at its next command).
                        ASSERT_TRUE(Eventually(
                            [&] {
                                ShellNumber(host, "?");
                                return kill(-leader, 0) != 0;
                            },
                            10s));
                        taker = TakeId(server, inner, failing);
                        ASSERT_GT(taker, 0) << "no process took the id " << inner;
                    }
                }
                SolarisPoll const seen = Poll(host);
                fs::remove(stubState.File("fail." + failing));
                // The healthy disk at every poll that follows its loop's new line, whatever the
                // failing loop does.
                if (waited) {
                    EXPECT_EQ(seen.disks.count(healthy), 1u) << LogText();
                    EXPECT_EQ(seen.cpuRead, !vmstatDies) << LogText();
                }
                if (iostatDies) {
                    EXPECT_EQ(seen.disks.count(failing), 0u);
                }
                if (taker > 0) {
                    EXPECT_EQ(kill(taker, 0), 0) << "the process that took the loop's id was signalled";
                }
            }
            // Each loop runs again, once; a tool that failed at every start was tried three times.
            ASSERT_TRUE(NewLinesIn(writing)) << LogText();
            SolarisPoll const last = Poll(host);
            EXPECT_EQ(last.disks.count(failing), iostatDies ? 0u : 1u) << LogText();
            // (The failing tool, tried again at this poll, ends at once.)
            int const sampling = 3 - (iostatDies || vmstatDies ? 1 : 0);
            EXPECT_TRUE(Eventually([&] { return SamplingTools(stubState.Path()) == sampling; }, 30s))
                << SamplingTools(stubState.Path()) << "\n" << LogText();
            // One that failed at every start: three starts, given up, tried again at the polls 1
            // (at +2) and 4 minutes after the give-up (at +4, where the try of +2 is seen failing).
            EXPECT_EQ(LogCount("Starting up background script for disk " + failing),
                      iostatDies ? 5 : restarted || sinceBoot ? 2 : 1)
                << LogText();
            std::vector<std::string> expected;
            std::string const hostName = Text(host._hostName);
            if (iostatDies)
                expected.push_back("Disk " + failing + " of " + hostName +
                                   " is not being measured: its iostat ended at each of its last 3 starts" + c.quoted +
                                   ". It is tried again after 1, 2, 4, 8 and 16 minutes, then every 30 minutes.");
            if (vmstatDies)
                expected.push_back("The CPU and free memory of " + hostName +
                                   " are not being measured: its vmstat ended at each of its last 3 starts" +
                                   c.quoted + ". It is tried again after 1, 2, 4, 8 and 16 minutes, then every 30 minutes.");
            std::vector<std::string> const notices = Notices();
            EXPECT_EQ(std::vector<std::string>(notices.begin() + static_cast<long>(noticesBefore), notices.end()),
                      expected)
                << LogText();

            // The cause passes: the tool is tried again at the next time due from the give-up (8
            // or 16 minutes after it, 8 minutes at the most from now: within four polls), and
            // measures again.
            if (iostatDies || vmstatDies) {
                auto const starts = [&] {
                    return LogCount(iostatDies ? "Starting up background script for disk " + failing
                                               : std::string("Starting the vmstat script..."));
                };
                // The tool of the last start met the cause too, however late it ran (the
                // discovery starts vmstat unsaid).
                auto const ended = [&] {
                    std::string const lines = ReadIfPresent(died);
                    return static_cast<int>(std::count(lines.begin(), lines.end(), '\n'));
                };
                int const runs = starts() + (vmstatDies ? 1 : 0);
                ASSERT_TRUE(Eventually([&] { return ended() == runs; }, 30s))
                    << ended() << " of " << runs << " starts ended\n" << LogText();
                fs::remove(dying);
                int const startsBefore = starts();
                for (int poll = 0; poll < 4 && starts() == startsBefore; ++poll)
                    Poll(host);
                ASSERT_GT(starts(), startsBefore) << LogText();
                ASSERT_TRUE(NewLinesIn({healthyFile, failingFile, vmstatFile})) << LogText();
                SolarisPoll const again = Poll(host);
                EXPECT_EQ(again.disks.size(), 2u) << LogText();
                EXPECT_TRUE(again.cpuRead) << LogText();
                expected.push_back(iostatDies ? "Disk " + failing + " of " + hostName + " is measured again."
                                              : "The CPU and free memory of " + hostName + " are measured again.");
                std::vector<std::string> const later = Notices();
                EXPECT_EQ(std::vector<std::string>(later.begin() + static_cast<long>(noticesBefore), later.end()),
                          expected)
                    << LogText();
                EXPECT_EQ(SamplingTools(stubState.Path()), 3) << LogText();
            }

            // The close ends every loop and nothing else.
            CloseLeavesNothing(target);
            if (taker > 0) {
                EXPECT_EQ(kill(taker, 0), 0) << "the process that took the loop's id was signalled";
                kill(-taker, SIGKILL);
                kill(taker, SIGKILL);
            }
            if (HasFailure())
                return;
        }
}

} // namespace
} // namespace Qorva::Test
