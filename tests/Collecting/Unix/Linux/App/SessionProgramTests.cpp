// The real collector program running a session on a pseudo-terminal: a host behind the loopback
// sshd whose shell has the Solaris tool stand-ins first on PATH (so it has disks whatever this
// machine offers), key 1, Ctrl-C after the second poll's table (a disk's first poll only starts
// its counters), and the final log read by the outside reader. The test flag polls every 5 seconds
// instead of every two minutes, so the second poll comes soon after the first.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <memory>
#include <poll.h>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "Core/OS/Linux/ExitKeeper.h"
#include "Support/CollectorProgram.h"
#include "Support/DescriptorShortage.h"
#include "Support/Gate.h"
#include "Support/MetaTagFixtures.h"
#include "Support/NoCoreFiles.h"
#include "Support/OpenFileLimitTable.h"
#include "Support/OstivServiceStandIn.h"
#include "Support/PLogReader.h"
#include "Support/ProcessTable.h"
#include "Support/HostTmp.h"
#include "Support/SolarisStubs.h"
#include "Support/SshServer.h"
#include "Support/Subprocess.h"
#include "Support/TestCertificates.h"
#include "Support/TestFiles.h"

namespace Qorva::Test {
namespace {

constexpr const char* DiskHeader = "Disk           ReadIOPS     WriteIOPS    ReadLatency  WriteLatency\n";

// The ssh command line a user would type for the stubbed host with the two disks; the host's
// /tmp is the given folder of the test's own. A folder in `firstOnPath` comes before the stubs.
std::string StubbedHostCommand(std::string const& stubState, HostTmp const& hostTmp,
                               std::vector<std::string> const& disks, std::vector<std::string> const& sshOptions = {},
                               std::string const& firstOnPath = "")
{
    std::vector<std::string> command = {"env"};
    for (std::string variable : SolarisStubEnvironment(QORVA_SESSION_TESTS_ROOT, stubState, disks[0], disks[1])) {
        if (!firstOnPath.empty() && variable.rfind("PATH=", 0) == 0)
            variable.insert(5, firstOnPath + ":");
        command.push_back(variable);
    }
    command.insert(command.end(), {"bash", "--norc", "-i"});
    // One word for the program (which hands ssh at most 30 arguments, and extra options would
    // push the host's command past them), quoted word by word for the login's shell, which splits
    // it again: a stub path in a clone may hold a blank.
    SshClientOptions options;
    options.extraOptions = sshOptions;
    options.remoteCommand = {ShellCommandLine(hostTmp.Wrap(command))};
    return SshServer::Shared().SshCommandText(options);
}

// The stubbed host's folders, for the length of a run, and a hold on its clean-up: an `rm` first
// on the host's PATH that, once the test held it, makes the removal of the close's clean-up wait
// until the test lets it go. A close then lasts as long as the test needs, whatever the machine's
// speed. Only the removals of the close name several files (a loop's with its own ones); the
// loops' passes and a poll's probe of /tmp remove one file each and go on: held, a poll that
// came before the close waited on the hold until its command's time-out (30 s), and what the
// close then did was no longer the held clean-up the test waits on.
struct StubbedHost
{
    // `hangable`: a poll's read of a disk's counts (iostat -dxIrn) can be made to hang (HangCounts).
    explicit StubbedHost(bool hangable = false)
    {
        std::filesystem::create_directory(HoldFolder());
        std::string const gate = "gate=" + ShellWord(HoldFolder()) + "\n";
        WriteWholeFile(HoldFolder() + "/rm",
                       "#!/bin/sh\n" + gate +
                           "if [ $# -gt 2 ] && [ -e \"$gate/held\" ]; then\n"
                           "  while [ ! -e \"$gate/released\" ]; do sleep 0.05; done\n"
                           "fi\n"
                           "exec /bin/rm \"$@\"\n",
                       0755);
        // Written before the login: a shell remembers where it found a command.
        if (hangable)
            WriteWholeFile(HoldFolder() + "/iostat",
                           "#!/bin/sh\n" + gate +
                               "if [ \"$1\" = -dxIrn ] && [ -e \"$gate/hang\" ]; then\n"
                               "  if [ -e \"$gate/deaf\" ]; then trap '' HUP; fi\n"
                               "  echo $$ > \"$gate/hung\"\n"
                               "  exec sleep 3600\n"
                               "fi\n"
                               "exec " + ShellWord(SolarisStubDirectory(QORVA_SESSION_TESTS_ROOT) + "/iostat") +
                               " \"$@\"\n",
                           0755);
    }
    // A clean-up still held goes on: nothing of the host waits beyond the test.
    ~StubbedHost() { ReleaseCleanUp(); }

    std::string HoldFolder() const { return stubState.File("hold"); }
    // The ssh command line, with the hold first on the host's PATH.
    std::string Command(std::vector<std::string> const& disks, std::vector<std::string> const& sshOptions = {}) const
    {
        return StubbedHostCommand(stubState.Path(), hostTmp, disks, sshOptions, HoldFolder());
    }
    void HoldCleanUp() const { WriteWholeFile(HoldFolder() + "/held", ""); }
    // From now on a poll's read of a disk's counts hangs, deaf to the hang-up when asked; true
    // once one does.
    bool HangCounts(bool deafToHangUp) const
    {
        if (deafToHangUp)
            WriteWholeFile(HoldFolder() + "/deaf", "");
        WriteWholeFile(HoldFolder() + "/hang", "");
        return Eventually([&] { return std::filesystem::exists(HoldFolder() + "/hung"); }, CollectorProgram::Patience);
    }
    void ReleaseCleanUp() const { WriteWholeFile(HoldFolder() + "/released", ""); }

    TemporaryDirectory stubState{"session-stubs"};
    HostTmp hostTmp{{stubState.Path(), SolarisStubDirectory(QORVA_SESSION_TESTS_ROOT)}};
};

// The name in "{name} generated." (the log's line, before its copy's; it begins a line, though
// "Please wait ..." before it once had no line end).
std::string GeneratedName(std::string const& screen)
{
    size_t const end = screen.find(" generated.\n");
    if (end == std::string::npos)
        return "";
    size_t const line = screen.rfind('\n', end);
    size_t start = line == std::string::npos ? 0 : line + 1;
    size_t const wait = screen.rfind("finalized...", end);
    if (wait != std::string::npos && wait >= start)
        start = wait + std::string("finalized...").size();
    return screen.substr(start, end - start);
}

// The valid test tag with the output key: logs are encrypted.
MetaTagDocument KeyedTag()
{
    MetaTagDocument tag = CollectorProgram::ValidTag();
    tag.qorva2Key = MetaTagKeys::Shared().OutputKeyBase64();
    tag.collectorId = "collector-7";
    return tag;
}

struct ProgramSession
{
    std::string screen;
    std::string log;
    int status = -1;
};

// The test flag for a 5-second poll period; the second table waits at most this long after the
// first, less than the program's own two minutes, so a period that stays two minutes fails.
constexpr const char* ShortPoll = "--settest=PollSeconds=5";
constexpr std::chrono::seconds SecondTablePatience{90};

// -n -y past the prompts and the host added with key 5 by its command line: the menu after its
// discovery.
void StartAtMenuWithHost(CollectorProgram& run, std::string const& hostCommand, std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), {"--metafile=meta.xml", "-n", "-y"});
    run.Start(arguments);
    run.Answer("yes");
    run.Answer("yes");
    run.ExpectMenu();
    run.Type("5");
    run.Expect("Enter the SSH command line you would use to connect to the remote machine:\n");
    run.Type(hostCommand + "\n");
    // Discovery and the first poll may take long on a loaded machine.
    run.Expect("2 disk(s).\n", CollectorProgram::RemotePatience);
    run.ExpectMenu();
}

// The stubbed host at the menu, key 1, then on until the third table: every disk has entries.
void ReachThirdTable(CollectorProgram& run, StubbedHost const& host, std::vector<std::string> const& disks,
                     std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), ShortPoll);
    StartAtMenuWithHost(run, host.Command(disks), arguments);
    run.Type("1");
    run.Expect("Beginning the session.");
    run.Expect(DiskHeader, CollectorProgram::RemotePatience);
    run.Expect(DiskHeader, SecondTablePatience);
    // One more poll: a loop that had not written its first lines yet (the period is short and the
    // machine may be loaded) has them by now, so every disk has entries.
    run.Expect(DiskHeader, SecondTablePatience);
    run.Expect("minutes remaining...\n");
}

// The run's end: its status, screen and log.
ProgramSession EndOf(CollectorProgram& run)
{
    ProgramSession session;
    session.status = run.Status(CollectorProgram::ClosePatience);
    session.screen = run.Screen();
    std::string const name = GeneratedName(session.screen);
    session.log = name.empty() || name[0] == '/' ? name : run.Directory().File(name);
    return session;
}

// Past the second table, the signals all at once: wherever each lands (polling, the finish, the
// close, after the relay stopped) the run ends the same.
ProgramSession RunToSecondTable(CollectorProgram& run, std::vector<std::string> const& disks,
                                std::vector<std::string> arguments, std::vector<int> const& signals = {SIGINT})
{
    StubbedHost host;
    ReachThirdTable(run, host, disks, std::move(arguments));
    for (int signal : signals)
        run.Signal(signal);
    return EndOf(run);
}

class SessionProgram : public ::testing::Test
{
protected:
    SessionProgram()
    {
        std::string const id = std::to_string(::getpid());
        disks = {"c7t" + id + "d0", "c8t" + id + "d0"};
    }

    // An unattended replay's configuration: one session (no hours, so its single poll ends it,
    // after `settings`) of the stubbed host that `command` logs in to.
    static std::string OneHostReplay(std::string const& settings, std::string const& command)
    {
        return "<ostiv version=\"1.1\"><Session>" + settings +
               "<DurationHours>0</DurationHours><DurationDays>0</DurationDays></Session><Target Type=\"linux\">"
               "<Address>stubbed</Address><CommandLine>" +
               command + "</CommandLine></Target></ostiv>";
    }

    // Every listed disk has entries in the log (the document tells each disk's id).
    void ExpectEntriesOfEveryDisk(std::string const& log, std::string const& privateKey = "")
    {
        TemporaryDirectory read("session-read");
        std::string const documentPath = read.File("document.xml");
        LogSummary const summary = ReadLog(log, privateKey, documentPath);
        EXPECT_EQ(summary.All("device"), disks);
        EXPECT_EQ(summary.All("machine").size(), 1u);
        EXPECT_TRUE(summary.All("unheld").empty()) << ::testing::PrintToString(summary.All("unheld"));
        std::string const document = ReadWholeFile(documentPath);
        std::vector<std::string> const entries = summary.All("entry");
        for (std::string const& disk : disks) {
            std::smatch id;
            ASSERT_TRUE(std::regex_search(document, id, std::regex("<device name=\"" + disk + "\"[^>]* id=\"(\\d+)\"")))
                << document;
            int found = 0;
            for (std::string const& entry : entries)
                if (entry.rfind("<entry dev=\"" + id[1].str() + "\"", 0) == 0)
                    ++found;
            EXPECT_GE(found, 1) << disk;
        }
    }

    std::vector<std::string> disks;
};

// Three quick presses end the session as one does; nothing hidden is left behind.
TEST_F(SessionProgram, CtrlCAfterTheSecondTableWritesThePlainLogAndItsCopy)
{
    CollectorProgram run;
    run.WriteMetaFile(CollectorProgram::ValidTag());
    ProgramSession const session = RunToSecondTable(run, disks, {"-u"}, {SIGINT, SIGINT, SIGINT});
    EXPECT_EQ(session.status, 0) << session.screen;
    ASSERT_FALSE(session.log.empty()) << session.screen;
    EXPECT_EQ(session.log.substr(session.log.size() - 6), ".qorva");
    EXPECT_NE(session.screen.find(GeneratedName(session.screen) + ".xml generated.\n"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(session.log + ".xml"));
    EXPECT_EQ(ReadLog(session.log).Get("format"), "plain");
    ExpectEntriesOfEveryDisk(session.log);
    EXPECT_TRUE(run.TraceHas("[INFO ] OnSignalInt() while polling."));
    for (auto const& entry : std::filesystem::directory_iterator(run.Directory().Path()))
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
}

// `kill` (SIGTERM) and Ctrl-\\ (SIGQUIT) end the session as Ctrl-C does: the log is written from
// what was collected, the status is Ctrl-C's, the login is closed and nothing hidden stays. The
// log waits for the host's close; with its clean-up held, the wait names the host once it has
// taken two seconds, and a Ctrl-C and the signal once more then only ask the user to wait for
// the close.
class SessionEndSignal : public SessionProgram, public ::testing::WithParamInterface<int>
{
};

TEST_P(SessionEndSignal, AfterTheSecondTableWritesTheLogAsCtrlCDoes)
{
    int const signal = GetParam();
    std::string const received = signal == SIGTERM ? "[INFO ] SIGTERM received: handled as Ctrl-C."
                                                   : "[INFO ] SIGQUIT received: handled as Ctrl-C.";
    SshServer& server = SshServer::Shared();
    ASSERT_TRUE(server.WaitUntilIdle(CollectorProgram::Patience))
        << server.SessionCount() << " session(s) before the run";
    CollectorProgram run;
    run.WriteMetaFile(CollectorProgram::ValidTag());
    StubbedHost host;
    ReachThirdTable(run, host, disks, {});
    host.HoldCleanUp();
    run.Signal(signal);
    ASSERT_TRUE(run.WaitForTrace("[INFO ] OnSignalInt() while polling.")) << run.TraceTail();
    run.Expect("Still closing the connections to: ", CollectorProgram::RemotePatience);
    run.Signal(SIGINT);
    run.Expect("The connections to the hosts are being closed, please wait.\n");
    run.Signal(signal);
    EXPECT_TRUE(run.WaitForTrace(received, 2)) << run.TraceTail();
    host.ReleaseCleanUp();

    ProgramSession const session = EndOf(run);
    EXPECT_EQ(session.status, 0) << session.screen;
    ASSERT_FALSE(session.log.empty()) << session.screen;
    ExpectEntriesOfEveryDisk(session.log);
    // The line names the host, whose name the machine chose.
    size_t const named = session.screen.find("Still closing the connections to: ");
    ASSERT_NE(named, std::string::npos);
    EXPECT_GT(session.screen.find(" generated.\n"), named) << session.screen;
    EXPECT_NE(session.screen[named + std::string("Still closing the connections to: ").size()], '\n');
    EXPECT_TRUE(run.TraceHas("[INFO ] Still closing after 2 seconds: ")) << run.TraceTail();
    EXPECT_TRUE(run.TraceHas("[INFO ] OnSignalInt() while the data file is written; ignored.")) << run.TraceTail();
    EXPECT_TRUE(TemporaryFilesIn(run.Directory().Path()).empty())
        << ::testing::PrintToString(TemporaryFilesIn(run.Directory().Path()));
    EXPECT_TRUE(server.WaitUntilIdle(CollectorProgram::Patience)) << server.SessionCount();
}

INSTANTIATE_TEST_SUITE_P(SigtermAndSigquit, SessionEndSignal, ::testing::Values(SIGTERM, SIGQUIT),
                         [](::testing::TestParamInfo<int> const& info) {
                             return std::string(info.param == SIGTERM ? "Sigterm" : "Sigquit");
                         });

// The processes the program started that lead a process group of their own: its ssh children
// (its keeper leads one too).
std::vector<pid_t> SshChildren(pid_t program)
{
    std::vector<pid_t> found;
    for (ProcessEntry const& process : LiveProcesses())
        if (process.parent == program && process.group == process.pid &&
            ProcessName(process.pid) != ExitKeeper::ProcessName)
            found.push_back(process.pid);
    return found;
}

// True once no process of the group is left (killed ones are reaped by whoever adopted them).
bool WaitUntilGone(pid_t group)
{
    auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!ProcessesInGroup(group).empty() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return ProcessesInGroup(group).empty();
}

// The program at the menu with the stubbed host added and its one ssh child, for the tests of how
// a run ends: afterwards no ssh, no login on the server and no hidden file may stay. Whatever the
// outcome, nothing of the ssh child's group outlives the test.
struct HostAtMenu
{
    HostAtMenu(std::vector<std::string> const& disks, std::vector<std::string> const& arguments,
               std::vector<std::string> const& sshOptions = {})
    {
        run.WriteMetaFile(CollectorProgram::ValidTag());
        StartAtMenuWithHost(run, host.Command(disks, sshOptions), arguments);
        std::vector<pid_t> const children = SshChildren(run.Process().Pid());
        if (children.size() == 1)
            ssh = children[0];
    }
    ~HostAtMenu()
    {
        host.ReleaseCleanUp();
        if (ssh > 0)
            for (pid_t pid : ProcessesInGroup(ssh))
                kill(pid, SIGKILL);
    }

    // Key 1 and the session's first table: by then the run holds hidden files.
    void BeginSession()
    {
        run.Type("1");
        run.Expect("Beginning the session.");
        run.Expect(DiskHeader, CollectorProgram::RemotePatience);
        ASSERT_FALSE(TemporaryFilesIn(run.Directory().Path()).empty()) << "the session holds hidden files";
    }

    // The user stops the terminal (Ctrl-S): whatever the program writes to it waits. The terminal
    // takes the key in a moment of its own, after the write: the test goes on once it holds
    // output back (its program's side no longer writable).
    void StopTerminal()
    {
        int const master = run.Process().MasterFd();
        termios settings{};
        ASSERT_EQ(::tcgetattr(master, &settings), 0);
        settings.c_iflag |= IXON;
        ASSERT_EQ(::tcsetattr(master, TCSANOW, &settings), 0);
        char name[256];
        ASSERT_EQ(::ptsname_r(master, name, sizeof name), 0);
        int const programSide = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(programSide, 0) << name;
        std::shared_ptr<void> const closeIt(nullptr, [programSide](void*) { ::close(programSide); });
        run.Type("\x13");
        EXPECT_TRUE(Eventually(
            [programSide] {
                pollfd entry{programSide, POLLOUT, 0};
                return ::poll(&entry, 1, 0) == 0;
            },
            CollectorProgram::Patience))
            << "the terminal still takes output after Ctrl-S";
    }

    void ExpectNothingLeft()
    {
        EXPECT_TRUE(WaitUntilGone(ssh)) << ProcessesInGroup(ssh).size() << " left";
        EXPECT_TRUE(startedIdle) << "the server had sessions before the run";
        EXPECT_TRUE(server.WaitUntilIdle(CollectorProgram::Patience)) << server.SessionCount();
        EXPECT_TRUE(TemporaryFilesIn(run.Directory().Path()).empty())
            << ::testing::PrintToString(TemporaryFilesIn(run.Directory().Path()));
    }

    SshServer& server = SshServer::Shared();
    // An earlier test's login may still be closing: the run starts once none is left.
    bool const startedIdle = server.WaitUntilIdle(CollectorProgram::Patience);
    StubbedHost host;
    CollectorProgram run;
    // The one ssh child; -1 when the program did not have exactly one.
    pid_t ssh = -1;
};

// A host that stops answering (its ProxyCommand relay stopped) while its clean-up runs, then
// Ctrl-C at the menu: the close outlasts its (shortened) time and the run ends without it, yet
// neither ssh nor its helper stays, nor the login on the server.
TEST_F(SessionProgram, AHostSilentDuringItsCleanUpLeavesNoSshAfterCtrlC)
{
    HostAtMenu menu(disks, {"--settest=CloseWaitSeconds=1"}, LingeringProxyOptions());
    ASSERT_GT(menu.ssh, 0);
    std::vector<pid_t> const group = ProcessesInGroup(menu.ssh);
    ASSERT_GE(group.size(), 3u) << "ssh and its helper";
    for (pid_t pid : group)
        if (pid != menu.ssh)
            kill(pid, SIGSTOP);

    CollectorProgram& run = menu.run;
    run.Type("\x03");
    EXPECT_EQ(run.Status(CollectorProgram::ClosePatience), 1);
    EXPECT_TRUE(run.TraceHas("Cleaning up Solaris shell.")) << run.TraceTail();
    EXPECT_TRUE(run.TraceHas("[ERROR] A target was still closing when the collector ended.")) << run.TraceTail();
    menu.ExpectNothingLeft();
}

// Ctrl-C at the menu while the host's clean-up is held: once the close has taken two seconds it
// names the host, and a Ctrl-\\ or a SIGTERM meanwhile only asks the user to wait for the close
// (no data file is written at the menu); once the clean-up goes on, the run ends as Ctrl-C ends
// it at the menu, and no ssh, login or hidden file stays.
TEST_F(SessionProgram, SignalsWhileTheHostsCloseAfterCtrlCAtTheMenuOnlyAskToWait)
{
    HostAtMenu menu(disks, {});
    ASSERT_GT(menu.ssh, 0);
    menu.host.HoldCleanUp();

    CollectorProgram& run = menu.run;
    run.Type("\x03");
    run.Expect("Still closing the connections to: ");
    run.Type("\x1c");
    run.Expect("The connections to the hosts are being closed, please wait.\n");
    run.Signal(SIGTERM);
    EXPECT_TRUE(run.WaitForTrace("[INFO ] SIGTERM received: handled as Ctrl-C.")) << run.TraceTail();
    menu.host.ReleaseCleanUp();

    EXPECT_EQ(run.Status(CollectorProgram::ClosePatience), 1);
    EXPECT_TRUE(run.TraceHas("[INFO ] OnSignalInt() - not polling.  Exiting.")) << run.TraceTail();
    EXPECT_TRUE(run.TraceHas("[INFO ] SIGQUIT received: handled as Ctrl-C.")) << run.TraceTail();
    EXPECT_TRUE(run.TraceHas("[INFO ] Ctrl-C while the hosts are being closed; ignored.")) << run.TraceTail();
    EXPECT_FALSE(run.TraceHas("A target was still closing when the collector ended.")) << run.TraceTail();
    menu.ExpectNothingLeft();
}

// A crash during a session with an ssh host, by each crash signal, sent to the process or raised
// on one of its threads, and a stack overflow on a worker thread (the relay's, by the test flag
// that has a hang-up overflow it): the ssh client and its login on the server are gone, and so
// are the run's hidden files; the trace names the crash and the process ends by the signal. Two
// crashes come while the user has stopped the terminal (Ctrl-S): it holds nothing up, and in one
// another thread logs all along (a test flag), so that the trace's lines after the crash's are
// written while the handler waits on the terminal: they follow its line, never land over it.
enum class CrashOn
{
    Process,
    MainThread,
    Worker,
    WorkerStackOverflow,
};

struct CrashCase
{
    char const* name;
    int signal;
    CrashOn on;
    bool terminalStopped;
    // The trace line's start.
    char const* traced;
    // A thread logs a line every few milliseconds; the handler's wait on the stopped terminal is
    // lengthened (a test flag) and lasts until the trace shows a line after the crash's.
    bool othersLog = false;
};

// Whether the trace holds the text and, after the end of its line, one more whole line.
bool FollowedByALine(std::string const& trace, std::string const& text)
{
    size_t const at = trace.find(text);
    if (at == std::string::npos)
        return false;
    size_t const end = trace.find("\r\n", at);
    if (end == std::string::npos)
        return false;
    size_t const next = trace.find("\r\n", end + 2);
    return next != std::string::npos && next > end + 2;
}

// Its name in the test's name and messages.
void PrintTo(CrashCase const& crash, std::ostream* out)
{
    *out << crash.name;
}

class SessionCrash : public SessionProgram, public ::testing::WithParamInterface<CrashCase>
{
protected:
    NoCoreFiles _noCoreFiles;
};

TEST_P(SessionCrash, EndsTheLoginAndTheHiddenFiles)
{
    CrashCase const& crash = GetParam();
    std::vector<std::string> arguments = {ShortPoll};
    if (crash.on == CrashOn::WorkerStackOverflow)
        arguments.push_back("--settest=OverflowStackOnHangUp");
    if (crash.othersLog)
        arguments.insert(arguments.end(), {"--settest=LogContinuously", "--settest=CrashConsoleWaitSeconds=3600"});
    HostAtMenu menu(disks, arguments);
    ASSERT_GT(menu.ssh, 0);
    CollectorProgram& run = menu.run;
    ASSERT_NO_FATAL_FAILURE(menu.BeginSession());
    if (crash.terminalStopped) {
        ASSERT_NO_FATAL_FAILURE(menu.StopTerminal());
    }
    switch (crash.on) {
    case CrashOn::Process: run.Signal(crash.signal); break;
    case CrashOn::MainThread:
        ASSERT_EQ(::syscall(SYS_tgkill, run.Process().Pid(), run.Process().Pid(), crash.signal), 0);
        break;
    case CrashOn::Worker: ASSERT_TRUE(run.SignalAWorker(crash.signal)); break;
    case CrashOn::WorkerStackOverflow: run.Signal(SIGHUP); break;
    }
    std::string const traced = std::string("[ERROR] ") + crash.traced + " at address 0x";
    if (crash.othersLog) {
        // Checked below: the handler waits on the terminal until the test lets it go.
        auto const ended = [&run] { return run.Process().WaitForExit(std::chrono::milliseconds(0)).has_value(); };
        Eventually([&] { return FollowedByALine(run.Trace(), traced) || ended(); }, CollectorProgram::Patience,
                   std::chrono::milliseconds(20));
        // Ctrl-Q: the handler's message goes out and the process ends.
        if (!ended())
            run.Type("\x11");
    }
    EXPECT_EQ(run.Status(), -1 - crash.signal) << run.Screen();
    menu.ExpectNothingLeft();
    EXPECT_TRUE(run.TraceHas(traced)) << run.TraceTail();
    if (crash.othersLog) {
        EXPECT_TRUE(FollowedByALine(run.Trace(), traced)) << run.TraceTail();
    }
    if (!crash.terminalStopped) {
        EXPECT_NE(run.Screen().find("The Brenvale collector application has unexpectedly crashed at address 0x"),
                  std::string::npos)
            << run.Screen();
    }
}

INSTANTIATE_TEST_SUITE_P(
    EverySignal, SessionCrash,
    ::testing::Values(CrashCase{"SigabrtToTheProcess", SIGABRT, CrashOn::Process, false, "SIGABRT"},
                      CrashCase{"SigbusOnAWorker", SIGBUS, CrashOn::Worker, false, "SIGBUS"},
                      CrashCase{"SigfpeToTheProcessWithTheTerminalStopped", SIGFPE, CrashOn::Process, true, "SIGFPE"},
                      CrashCase{"SigfpeToTheMainThreadWhileAThreadLogsWithTheTerminalStopped", SIGFPE,
                                CrashOn::MainThread, true, "SIGFPE", true},
                      CrashCase{"SigillOnAWorker", SIGILL, CrashOn::Worker, false, "SIGILL"},
                      CrashCase{"SigsegvOnAWorker", SIGSEGV, CrashOn::Worker, false, "Segfault"},
                      CrashCase{"StackOverflowOnAWorker", SIGSEGV, CrashOn::WorkerStackOverflow, false, "Segfault"}),
    [](::testing::TestParamInfo<CrashCase> const& info) { return std::string(info.param.name); });

// SIGKILL during a session, which no code of the program sees (as the OOM killer's and a
// service manager's last stop): its keeper ends the ssh client, and with it the login on the
// server and the host's sampling loops, and deletes the run's hidden files, with the terminal
// running, and with it stopped (Ctrl-S) while the host logs in again after its login was lost.
struct KillCase
{
    char const* name;
    bool terminalStopped;
    bool loggingInAgain;
};

void PrintTo(KillCase const& kill, std::ostream* out)
{
    *out << kill.name;
}

class SessionKill : public SessionProgram, public ::testing::WithParamInterface<KillCase>
{
};

// How long the host may take to clean up after its login was lost. The keeper ends ssh within
// milliseconds and sshd the session soon after, but the login's trap proves each loop its own
// (a ps, a subshell and an expr a loop) before it ends any, and the loops go on until it has:
// 1.5 s at a load average of 30, 3 to 5 s at 50 to 60 (two busy cores, the others starting
// processes).
constexpr std::chrono::seconds HostCleanUpPatience{30};

TEST_P(SessionKill, LeavesNoLoginLoopOrHiddenFile)
{
    KillCase const& kill = GetParam();
    HostAtMenu menu(disks, {ShortPoll});
    ASSERT_GT(menu.ssh, 0);
    CollectorProgram& run = menu.run;
    ASSERT_NO_FATAL_FAILURE(menu.BeginSession());
    std::string const stubs = menu.host.stubState.Path();
    ASSERT_FALSE(MarkedProcesses(stubs).empty()) << "the host runs its loops";
    // Every ssh client of the test names the server's known-hosts file; whatever the outcome,
    // none outlives the test.
    auto const clients = [&menu] { return ProcessesWhoseCommandHolds(menu.server.KnownHostsPath()); };
    std::shared_ptr<void> const sweep(nullptr, [&clients, &stubs](void*) {
        for (pid_t client : clients())
            ::kill(client, SIGKILL);
        for (pid_t process : MarkedProcesses(stubs))
            ::kill(process, SIGKILL);
    });

    if (kill.loggingInAgain) {
        // The lost login's processes: its session's. A process that ended while it was read has
        // no session (0): it is no process of any session, and its 0 would match the next such one.
        auto const sessionOf = [](pid_t pid) {
            std::string const stat = ReadIfPresent("/proc/" + std::to_string(pid) + "/stat");
            size_t const close = stat.rfind(')');
            std::istringstream fields(close == std::string::npos ? std::string() : stat.substr(close + 2));
            std::string state;
            long parent = 0, group = 0, session = 0;
            fields >> state >> parent >> group >> session;
            return session;
        };
        std::set<long> lostSessions;
        for (pid_t process : MarkedProcesses(stubs))
            if (long const session = sessionOf(process); session > 0)
                lostSessions.insert(session);
        ASSERT_FALSE(lostSessions.empty()) << "the lost login runs its loops";
        ::kill(-menu.ssh, SIGKILL);
        // The next poll finds the login lost and logs in again: a new ssh child.
        auto const end = std::chrono::steady_clock::now() + CollectorProgram::RemotePatience;
        std::vector<pid_t> children;
        while ((children = SshChildren(run.Process().Pid())).empty() || children[0] == menu.ssh) {
            ASSERT_LT(std::chrono::steady_clock::now(), end) << "no new login; " << run.TraceTail();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Nothing of the lost login runs beside the new one: its loops end with it, by its trap
        // (see HostCleanUpPatience).
        auto const lostLoopsGone = [&] {
            for (pid_t process : MarkedProcesses(stubs))
                if (lostSessions.count(sessionOf(process)) > 0)
                    return false;
            return true;
        };
        EXPECT_TRUE(Eventually(lostLoopsGone, HostCleanUpPatience, MarkedProcessesScanPeriod))
            << "the lost login's loops run beside the new login's";
    }
    if (kill.terminalStopped) {
        ASSERT_NO_FATAL_FAILURE(menu.StopTerminal());
    }
    run.Signal(SIGKILL);
    EXPECT_EQ(run.Status(), -1 - SIGKILL) << run.Screen();

    // Once the keeper and the host's login trap have run: no ssh client, no login on the server,
    // no process of the host's, no hidden file and no file of the host's loops in its /tmp.
    auto const nothingLeft = [&] {
        return clients().empty() && menu.server.SessionCount() == 0 && MarkedProcesses(stubs).empty() &&
               TemporaryFilesIn(run.Directory().Path()).empty() && menu.host.hostTmp.CollectorFiles().empty();
    };
    Eventually(nothingLeft, HostCleanUpPatience, MarkedProcessesScanPeriod);
    EXPECT_TRUE(clients().empty()) << clients().size() << " ssh client(s) left";
    EXPECT_EQ(menu.server.SessionCount(), 0) << "session(s) left on the server";
    EXPECT_TRUE(MarkedProcesses(stubs).empty())
        << MarkedProcesses(stubs).size() << " process(es) left on the host\n" << DescribeProcesses(MarkedProcesses(stubs));
    EXPECT_TRUE(TemporaryFilesIn(run.Directory().Path()).empty())
        << ::testing::PrintToString(TemporaryFilesIn(run.Directory().Path()));
    EXPECT_EQ(menu.host.hostTmp.CollectorFiles(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Sigkill, SessionKill,
                         ::testing::Values(KillCase{"WithTheTerminalRunning", false, false},
                                           KillCase{"WithTheTerminalStoppedWhileTheHostLogsInAgain", true, true}),
                         [](::testing::TestParamInfo<KillCase> const& info) { return std::string(info.param.name); });

// A poll whose command hangs on the host - plainly, or deaf to the hang-up - when the session
// ends: by a stop signal (the end waits 20 s for the poll under way, then writes the log), or by
// one Ctrl-C (the command's own bound ends the poll). Once the program has ended nothing of the
// session stays on the host: no shell, loop, tool or hung command, no file of the collector in
// its /tmp.
TEST_F(SessionProgram, AHostWhosePollHangsAtTheEndKeepsNothingOfTheSession)
{
    struct Row
    {
        char const* name;
        int signal;
        bool deaf;
    } const rows[] = {
        {"SIGTERM during a plain hang", SIGTERM, false},
        {"SIGTERM during a command deaf to the hang-up", SIGTERM, true},
        {"one Ctrl-C, a plain hang ended by its bound", SIGINT, false},
        {"one Ctrl-C, a command deaf to the hang-up ended by its bound", SIGINT, true},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        CollectorProgram run;
        run.WriteMetaFile(CollectorProgram::ValidTag());
        StubbedHost host(true);
        std::string const marker = host.stubState.Path();
        std::shared_ptr<void> const sweep(nullptr, [&marker](void*) {
            for (pid_t process : MarkedProcesses(marker))
                ::kill(process, SIGKILL);
        });
        ReachThirdTable(run, host, disks, {});
        ASSERT_TRUE(host.HangCounts(row.deaf)) << run.TraceTail();
        run.Signal(row.signal);
        EXPECT_GE(run.Status(CollectorProgram::ClosePatience), 0) << run.Screen();
        EXPECT_TRUE(Eventually(
            [&] { return MarkedProcesses(marker).empty() && host.hostTmp.CollectorFiles().empty(); },
            HostCleanUpPatience, MarkedProcessesScanPeriod))
            << ::testing::PrintToString(host.hostTmp.CollectorFiles()) << "\n"
            << DescribeProcesses(MarkedProcesses(marker)) << run.TraceTail();
        if (HasFailure())
            return;
    }
}

TEST_F(SessionProgram, WithTheOutputKeyTheLogIsEncryptedAndHasNoCopy)
{
    CollectorProgram run;
    run.WriteMetaFile(KeyedTag());
    ProgramSession const session = RunToSecondTable(run, disks, {"-u"});
    EXPECT_EQ(session.status, 0) << session.screen;
    ASSERT_FALSE(session.log.empty()) << session.screen;
    EXPECT_EQ(session.log.substr(session.log.size() - 7), ".zelvan");
    EXPECT_EQ(session.screen.find(".xml generated."), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(session.log + ".xml"));
    std::string const key = TestCertificates::Shared().OtherHost().keyPath;
    EXPECT_EQ(ReadLog(session.log, key).Get("keyId"), "collector-7");
    ExpectEntriesOfEveryDisk(session.log, key);
}

// Unattended, with a configuration of no hours on standard input and no terminal: nothing is
// asked, the session ends at its first poll and keeps what that poll handed over and the first
// figures its disks' loops owed, and an earlier log of the chosen name stays as it was.
TEST_F(SessionProgram, AnUnattendedZeroHourReplayEndsAtItsFirstPollWithItsLog)
{
    CollectorProgram run;
    run.WriteMetaFile(KeyedTag());
    // A replay without a saved output name keeps the default one.
    std::string const earlier = run.Directory().File("linux.zelvan");
    WriteWholeFile(earlier, "an earlier log");

    TemporaryDirectory stubState("session-stubs");
    HostTmp hostTmp({stubState.Path(), SolarisStubDirectory(QORVA_SESSION_TESTS_ROOT)});
    std::string const configuration = OneHostReplay("", StubbedHostCommand(stubState.Path(), hostTmp, disks));
    CommandResult const result =
        RunCommand(run.CommandInDirectory("--metafile=meta.xml -a -c -n"), configuration,
                   CollectorProgram::RemotePatience);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output.find(CollectorProgram::YesNo), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("Monitor session is now complete."), std::string::npos) << result.output;
    EXPECT_EQ(GeneratedName(result.output), "linux1.zelvan") << result.output;
    EXPECT_EQ(ReadWholeFile(earlier), "an earlier log");
    std::string const log = run.Directory().File("linux1.zelvan");
    LogSummary const summary = ReadLog(log, TestCertificates::Shared().OtherHost().keyPath);
    EXPECT_FALSE(summary.All("entry").empty());
    // The first poll brings machine samples before any disk's: their machine is in the log.
    EXPECT_EQ(summary.All("machine").size(), 1u);
    EXPECT_TRUE(summary.All("unheld").empty()) << ::testing::PrintToString(summary.All("unheld"));
    // The end waited for the first figures of the disks' loops: every disk has its entries.
    ExpectEntriesOfEveryDisk(log, TestCertificates::Shared().OtherHost().keyPath);
    EXPECT_NE(result.output.find("The session's end waits up to "), std::string::npos) << result.output;
}

// An unattended replay of the stubbed host alone, no local one, at each open-file limit from too
// few descriptors to start to enough to spare: a run either writes its log (and the copy asked
// for), readable and holding its poll, or ends naming the limit before it polls. A poll taken is
// never lost for want of the descriptors that writing the log needs at the end; the session's
// single poll (no hours) ends it, so each row's end is the state it waits on.
TEST_F(SessionProgram, AReplayOfAnSshHostShortOfDescriptorsWritesItsLogOrNamesTheLimitBeforeItPolls)
{
    ForEachOpenFileLimit(
        [&](unsigned long limit) {
            StubbedHost host;
            CollectorProgram run;
            run.openFileLimit = limit;
            run.WriteMetaFile(CollectorProgram::ValidTag());
            WriteWholeFile(run.Directory().File("Brenvale_Configuration.xml"), OneHostReplay("", host.Command(disks)),
                           0600);
            run.Start({"--metafile=meta.xml", "-a", "-n", "-u"});
            int const status = run.Status(CollectorProgram::RemotePatience);
            std::string const screen = run.Screen();
            std::vector<std::string> logs;
            for (auto const& entry : std::filesystem::directory_iterator(run.Directory().Path()))
                if (entry.path().extension() == ".qorva")
                    logs.push_back(entry.path().string());
            if (status != 0) {
                ExpectTheOpenFileLimitNamed(screen, limit);
                EXPECT_EQ(screen.find(DiskHeader), std::string::npos) << "a poll was taken and lost\n" << screen;
                EXPECT_TRUE(logs.empty()) << ::testing::PrintToString(logs);
                EXPECT_TRUE(TemporaryFilesIn(run.Directory().Path()).empty())
                    << ::testing::PrintToString(TemporaryFilesIn(run.Directory().Path()));
                return;
            }
            std::string const name = GeneratedName(screen);
            ASSERT_FALSE(name.empty()) << screen;
            std::string const log = run.Directory().File(name);
            EXPECT_EQ(logs, std::vector<std::string>{log});
            EXPECT_TRUE(std::filesystem::exists(log + ".xml")) << screen;
            LogSummary const summary = ReadLog(log);
            EXPECT_FALSE(summary.All("entry").empty());
            EXPECT_EQ(summary.All("machine").size(), 1u);
            EXPECT_TRUE(summary.All("unheld").empty()) << ::testing::PrintToString(summary.All("unheld"));
        },
        24);
}

// With the web service on, the configuration's output name names the log, wherever the file
// lists it among the session settings (here after the setting that turns the service on).
TEST_F(SessionProgram, AReplayedOutputNameNamesTheLogWithTheWebServiceOn)
{
    CollectorProgram run;
    run.WriteMetaFile(KeyedTag());
    OstivServiceStandIn service;
    TemporaryDirectory stubState("session-stubs");
    HostTmp hostTmp({stubState.Path(), SolarisStubDirectory(QORVA_SESSION_TESTS_ROOT)});
    std::string const configuration = OneHostReplay("<WebService>true</WebService><QorvaFile>wsc</QorvaFile>",
                                                    StubbedHostCommand(stubState.Path(), hostTmp, disks));
    CommandResult const result =
        RunCommand(run.CommandInDirectory("--metafile=meta.xml -a -c --webservice=" + service.Address()), configuration,
                   std::chrono::seconds(120));
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("Monitor session is now complete."), std::string::npos) << result.output;
    EXPECT_EQ(GeneratedName(result.output), "wsc.zelvan") << result.output;
    EXPECT_NE(result.output.find("successfully posted"), std::string::npos) << result.output;
    LogSummary const summary =
        ReadLog(run.Directory().File("wsc.zelvan"), TestCertificates::Shared().OtherHost().keyPath);
    EXPECT_FALSE(summary.All("entry").empty());
}

// A replay whose log cannot be made (its folder does not exist): the run ends non-zero and says
// so, and the session's data are, once the program has ended, where the console says, under
// visible names; nothing hidden stays.
TEST_F(SessionProgram, ALogThatCannotBeMadeLeavesTheDataWhereTheRunSays)
{
    CollectorProgram run;
    run.WriteMetaFile(KeyedTag());
    TemporaryDirectory stubState("session-stubs");
    HostTmp hostTmp({stubState.Path(), SolarisStubDirectory(QORVA_SESSION_TESTS_ROOT)});
    std::string const configuration =
        OneHostReplay("<QorvaFile>gone/cc</QorvaFile>", StubbedHostCommand(stubState.Path(), hostTmp, disks));
    CommandResult const result =
        RunCommand(run.CommandInDirectory("--metafile=meta.xml -a -c -n"), configuration,
                   CollectorProgram::RemotePatience);
    EXPECT_EQ(result.exitCode, 2) << result.output;
    // The folder by its whole path, though the configuration named it relative to the working folder.
    EXPECT_NE(result.output.find("The log's folder '" + run.Directory().File("gone") +
                                 "' is gone (removed, or never made): the log could not be made in it.\n"),
              std::string::npos)
        << result.output;
    std::string const folder = run.Directory().Path();
    std::string const entries = folder + "/cc.zelvan.entries.xml";
    std::string const inventory = folder + "/cc.zelvan.machines-and-devices.xml";
    EXPECT_NE(result.output.find("The collected entries of the session are kept in '" + entries + "'.\n"),
              std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("The machines and devices of the session are kept in '" + inventory + "'.\n"),
              std::string::npos)
        << result.output;
    // The session was to be encrypted: the console says that what it kept is not.
    EXPECT_NE(result.output.find("The kept files are not encrypted: they hold the session's data as plain text, "
                                 "readable by their owner only.\n"),
              std::string::npos)
        << result.output;
    EXPECT_NE(ReadWholeFile(entries).find("<macentry "), std::string::npos);
    EXPECT_EQ(ReadWholeFile(inventory).rfind("<machines>\n", 0), 0u);
    for (auto const& entry : std::filesystem::directory_iterator(folder))
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
}

// A session of this machine whose folders or descriptors are taken away while it polls (after
// its second poll); Ctrl-C after the poll that follows the cause ends each run.
// - The temporary folder removed (the log's folder apart): the log is still made, from the
//   session's files the program holds open, and the gone folder is named by its whole path.
// - The working folder removed (the log, the temporary files and the trace were all in it): the
//   data are written out from the open files into the system's temporary folder ($TMPDIR), and
//   the folder is named as the working folder by its whole path.
// - The open-file limit lowered below the descriptors the program holds: the polls after it lose
//   their samples; that is said when it first happens and at the end, naming the limit, and the
//   run ends incomplete. The polls before it are kept (in the log, or in the kept files). A
//   limit lowered but still enough changes nothing.
TEST_F(SessionProgram, ASessionThatLosesAFolderOrItsDescriptorsKeepsItsDataAndSaysSo)
{
    enum Cause
    {
        TemporaryFolderRemoved,
        WorkingFolderRemoved,
        OpenFileLimitLowered,
    };
    struct Row
    {
        char const* name;
        Cause cause;
        int status;
        // The new limit: the descriptors the program holds and this.
        long margin;
    };
    Row const rows[] = {
        {"the temporary folder removed", TemporaryFolderRemoved, 0, 0},
        {"the working folder removed", WorkingFolderRemoved, 2, 0},
        {"the open-file limit lowered to one below what it holds", OpenFileLimitLowered, 2, -1},
        {"the open-file limit lowered to two below what it holds", OpenFileLimitLowered, 2, -2},
        // A run that keeps collecting stays as it was.
        {"the open-file limit lowered but still enough", OpenFileLimitLowered, 0, 16},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.cause == OpenFileLimitLowered && SanitizersNeedDescriptors)
            continue;
        TemporaryDirectory temporary("session-temp");
        TemporaryDirectory systemTemporary("session-tmpdir");
        CollectorProgram run;
        run.localDisks = true;
        run.WriteMetaFile(CollectorProgram::ValidTag());
        std::string const temporarySetting =
            row.cause == TemporaryFolderRemoved ? "<TempDirectory>" + temporary.Path() + "</TempDirectory>" : "";
        WriteWholeFile(run.Directory().File("Brenvale_Configuration.xml"),
                       "<ostiv version=\"1.1\"><Session>" + temporarySetting +
                           "<DurationHours>1</DurationHours><DurationDays>0</DurationDays></Session>"
                           "<Target Type=\"local\"/></ostiv>",
                       0600);
        std::string const working = run.Directory().Path();
        run.Start({"--metafile=meta.xml", "-a", "-n", ShortPoll}, {"TMPDIR=" + systemTemporary.Path()});
        run.Expect("Beginning the session.", CollectorProgram::RemotePatience);
        run.Expect(DiskHeader, CollectorProgram::RemotePatience);
        run.Expect("minutes remaining...\n", SecondTablePatience);
        // The cause comes after two polls that measured.
        run.Expect(DiskHeader, SecondTablePatience);
        run.Expect("minutes remaining...\n", SecondTablePatience);
        // What the polls said before the cause.
        size_t const beforeCause = run.Screen().size();
        unsigned long limit = 0;
        switch (row.cause) {
        case TemporaryFolderRemoved: std::filesystem::remove_all(temporary.Path()); break;
        case WorkingFolderRemoved: std::filesystem::remove_all(working); break;
        case OpenFileLimitLowered: {
            pid_t const pid = run.Process().Pid();
            // The fewest of three counts: a read of the poll's in flight is not held.
            long held = std::numeric_limits<long>::max();
            for (int count = 0; count < 3; ++count) {
                long open = 0;
                for ([[maybe_unused]] auto const& entry :
                     std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
                    ++open;
                held = std::min(held, open);
            }
            limit = static_cast<unsigned long>(held + row.margin);
            rlimit lowered{};
            ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, nullptr, &lowered), 0);
            lowered.rlim_cur = limit;
            ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &lowered, nullptr), 0);
            break;
        }
        }
        // The poll after the cause (a table, or one line when it read no figure).
        run.Expect("minutes remaining...\n", SecondTablePatience);
        run.Signal(SIGINT);
        int const status = run.Status(CollectorProgram::RemotePatience);
        std::string const screen = run.Screen();
        EXPECT_EQ(status, row.status) << screen;
        std::string const log = working + "/linux.qorva";
        auto expectKeptIn = [&](std::string const& folder) {
            std::string const entries = folder + "/linux.qorva.entries.xml";
            std::string const inventory = folder + "/linux.qorva.machines-and-devices.xml";
            EXPECT_NE(screen.find("The collected entries of the session are kept in '" + entries + "'.\n"),
                      std::string::npos)
                << screen;
            EXPECT_NE(screen.find("The machines and devices of the session are kept in '" + inventory + "'.\n"),
                      std::string::npos)
                << screen;
            EXPECT_NE(ReadWholeFile(entries).find("<macentry "), std::string::npos);
            EXPECT_EQ(ReadWholeFile(inventory).rfind("<machines>\n", 0), 0u);
            struct stat info{};
            EXPECT_EQ(::stat(entries.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 0777, 0600u);
        };
        switch (row.cause) {
        case TemporaryFolderRemoved: {
            EXPECT_NE(screen.find("The temporary folder '" + temporary.Path() +
                                  "' is gone (removed, or never made): the log was made from the session's files, "
                                  "which the program still held open.\n"),
                      std::string::npos)
                << screen;
            EXPECT_EQ(GeneratedName(screen), "linux.qorva") << screen;
            LogSummary const summary = ReadLog(log);
            EXPECT_FALSE(summary.All("entry").empty());
            EXPECT_EQ(summary.All("machine").size(), 1u);
            EXPECT_TRUE(TemporaryFilesIn(working).empty()) << ::testing::PrintToString(TemporaryFilesIn(working));
            break;
        }
        case WorkingFolderRemoved:
            EXPECT_NE(screen.find("The working folder '" + working +
                                  "' is gone (removed, or never made): the log could not be made in it.\n"),
                      std::string::npos)
                << screen;
            expectKeptIn(systemTemporary.Path());
            break;
        case OpenFileLimitLowered: {
            if (row.status == 0) {
                EXPECT_EQ(screen.find("ran short of open files"), std::string::npos) << screen;
                EXPECT_EQ(screen.find(" not read\n", beforeCause), std::string::npos) << screen;
                EXPECT_EQ(GeneratedName(screen), "linux.qorva") << screen;
                EXPECT_FALSE(ReadLog(log).All("entry").empty());
                break;
            }
            EXPECT_NE(screen.find("Samples of this poll were lost: the program ran short of open files. The open-file "
                                  "limit (ulimit -n) is " +
                                  std::to_string(limit) + ".\n"),
                      std::string::npos)
                << screen;
            std::smatch end;
            EXPECT_TRUE(std::regex_search(screen, end,
                                          std::regex("\n([0-9]+) of the session's ([0-9]+) polls lost samples because "
                                                     "the program ran short of open files: the open-file limit \\(ulimit "
                                                     "-n\\) is " +
                                                     std::to_string(limit) + "\\. Raise it and run again\\.\n")))
                << screen;
            if (!end.empty()) {
                EXPECT_GE(std::stoi(end[1]), 1);
                EXPECT_GT(std::stoi(end[2]), std::stoi(end[1]));
            }
            // The polls before the limit came are kept: in the log when its build found the
            // descriptors the session held for it, else beside where it was to go.
            if (GeneratedName(screen).empty()) {
                expectKeptIn(working);
            } else {
                LogSummary const summary = ReadLog(log);
                EXPECT_FALSE(summary.All("entry").empty());
            }
            EXPECT_TRUE(TemporaryFilesIn(working).empty()) << ::testing::PrintToString(TemporaryFilesIn(working));
            break;
        }
        }
    }
}

} // namespace
} // namespace Qorva::Test
