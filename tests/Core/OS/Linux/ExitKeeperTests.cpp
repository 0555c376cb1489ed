// The keeper that outlives the program by its clean-up: a program (a child process of the test,
// which has no other thread) starts it, lists ssh-like process groups and temporary files through
// ChildProcessGroups and RunTempFiles, unlists some, and ends. What was still listed goes, what
// was unlisted stays, and the keeper is gone.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Core/IO/RunTempFiles.h"
#include "Core/OS/Linux/ChildProcessGroups.h"
#include "Core/OS/Linux/ExitKeeper.h"
#include "Core/Strings/String.h"
#include "Support/ProcessTable.h"
#include "Support/TestFiles.h"

namespace Qorva {
namespace {

using Test::CommandLine;
using Test::LiveProcesses;
using Test::ProcessEntry;
using Test::ProcessesInGroup;
using Test::ProcessName;
using Test::ReadWholeFile;
using Test::TemporaryDirectory;

// The files a program lists, each as RunTempFiles holds it: the first two of one stem (held as
// numbers), the other two by their paths. The odd ones are unlisted again.
char const* const FileNames[] = {".Brenvale_TempFile1a2b.0", ".Brenvale_TempFile3c4d.1", ".Brenvale_TempFile_named",
                                 ".Brenvale_TempFile_kept"};

// True once the check holds; false after a minute.
template <typename Check> bool Within(Check check)
{
    auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!check()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

bool Alive(pid_t pid)
{
    for (ProcessEntry const& process : LiveProcesses())
        if (process.pid == pid)
            return true;
    return false;
}

// Forks a child that leads a session of its own with a second member of its group, as ssh and
// its helper, and waits; returns once both exist. It holds no descriptor of the program's, as
// ssh holds none after its exec.
pid_t StartAGroupOfTwo()
{
    int ready[2];
    if (pipe(ready) != 0)
        _exit(7);
    pid_t const leader = fork();
    if (leader == 0) {
        setsid();
        if (fork() == 0) {
            syscall(SYS_close_range, 3U, ~0U, 0U);
            for (;;)
                pause();
        }
        char const made = 1;
        if (write(ready[1], &made, 1) != 1)
            _exit(7);
        syscall(SYS_close_range, 3U, ~0U, 0U);
        for (;;)
            pause();
    }
    close(ready[1]);
    char made = 0;
    if (read(ready[0], &made, 1) != 1)
        _exit(7);
    close(ready[0]);
    return leader;
}

// What a program tells the test once it has listed everything.
struct Listed
{
    pid_t keeper = 0;
    pid_t program = 0;
    pid_t listedGroup = 0;
    pid_t unlistedGroup = 0;
};

enum class End
{
    // The test kills the program.
    Killed,
    // The program returns from main (std::exit).
    Exits,
    // The test kills the keeper first, then lets the program list more and exit.
    KeeperKilledFirst,
};

// The program: in a child of the test, it starts its keeper, lists two groups and the four files
// and unlists one group and the odd files, reports, then ends as `end` says. With `ownGroup` it
// leads a process group, as a job of a shell does.
class Program
{
public:
    Program(TemporaryDirectory const& folder, End end, bool ownGroup)
    {
        int report[2];
        int go[2];
        if (pipe(report) != 0 || pipe(go) != 0)
            throw std::runtime_error("pipe");
        std::fflush(nullptr);
        pid_t const program = fork();
        if (program == 0) {
            close(report[0]);
            close(go[1]);
            Run(folder, end, ownGroup, report[1], go[0]);
        }
        close(report[1]);
        close(go[0]);
        _go = go[1];
        ssize_t const got = read(report[0], &_listed, sizeof _listed);
        close(report[0]);
        _listed.program = program;
        if (got != static_cast<ssize_t>(sizeof _listed))
            _listed = Listed{0, program, 0, 0};
    }
    ~Program()
    {
        for (pid_t group : {_listed.listedGroup, _listed.unlistedGroup})
            if (group > 0) {
                kill(-group, SIGKILL);
                kill(group, SIGKILL);
            }
        if (_go >= 0)
            close(_go);
        kill(_listed.program, SIGKILL);
        Wait();
    }

    Listed const& Report() const { return _listed; }
    // Lets a program of End::KeeperKilledFirst go on.
    void Go()
    {
        char const go = 1;
        EXPECT_EQ(write(_go, &go, 1), 1);
    }
    // The program's wait status.
    int Wait()
    {
        if (!_waited) {
            while (waitpid(_listed.program, &_status, 0) < 0 && errno == EINTR) {}
            _waited = true;
        }
        return _status;
    }

private:
    [[noreturn]] static void Run(TemporaryDirectory const& folder, End end, bool ownGroup, int report, int go)
    {
        if (ownGroup)
            setpgid(0, 0);
        Listed listed;
        if (!ExitKeeper::Start())
            _exit(3);
        listed.keeper = ExitKeeper::Pid();
        listed.listedGroup = StartAGroupOfTwo();
        listed.unlistedGroup = StartAGroupOfTwo();
        ChildProcessGroups::Add(listed.listedGroup);
        ChildProcessGroups::Add(listed.unlistedGroup);
        ChildProcessGroups::Remove(listed.unlistedGroup);
        for (size_t i = 0; i < std::size(FileNames); ++i) {
            String const path(folder.File(FileNames[i]).c_str());
            close(open(path.GetPtr(), O_CREAT | O_WRONLY, 0600));
            {
                RunTempFiles::Making making;
                making.List(path);
            }
            if (i % 2 == 1)
                RunTempFiles::Remove(path);
        }
        if (write(report, &listed, sizeof listed) != sizeof listed)
            _exit(4);
        switch (end) {
        case End::Killed:
            for (;;)
                pause();
        case End::Exits: std::exit(0);
        case End::KeeperKilledFirst: {
            char released = 0;
            if (read(go, &released, 1) != 1)
                _exit(5);
            // Told to a keeper that is gone: no SIGPIPE ends the program.
            pid_t const late = fork();
            if (late == 0)
                _exit(0);
            ChildProcessGroups::Add(late);
            RunTempFiles::Making making;
            making.List(String(folder.File(".Brenvale_TempFile5e6f.0").c_str()));
            std::exit(0);
        }
        }
        _exit(6);
    }

    Listed _listed;
    int _go = -1;
    int _status = 0;
    bool _waited = false;
};

bool FileLeft(TemporaryDirectory const& folder, size_t index)
{
    return std::filesystem::exists(folder.File(FileNames[index]));
}

// The keeper's clean-up when the program dies or returns: the listed group ends whole, the
// unlisted one and the unlisted files stay, the keeper is gone. It outlives what a terminal or
// a service manager sends before the kill, and a kill of the program's whole process group.
TEST(ExitKeeper, WhenTheProgramEndsWhatIsStillListedGoesAndNothingElse)
{
    struct Case
    {
        char const* name;
        End end;
        bool ownGroup;
        // Sent to the keeper first.
        std::vector<int> signals;
        // SIGKILL to the program's process group rather than to the program.
        bool killGroup;
    } const cases[] = {
        {"SIGKILL", End::Killed, false, {}, false},
        {"signals to the keeper, then SIGKILL to the program's group", End::Killed, true,
         {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGPIPE, SIGTSTP}, true},
        {"return from main", End::Exits, false, {}, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory folder("keeper");
        Program program(folder, c.end, c.ownGroup);
        Listed const listed = program.Report();
        ASSERT_GT(listed.keeper, 0);
        // A program that returns may have ended both already.
        if (c.end == End::Killed) {
            ASSERT_EQ(ProcessesInGroup(listed.listedGroup).size(), 2u);
            EXPECT_EQ(ProcessName(listed.keeper), ExitKeeper::ProcessName);
        }
        for (int signal : c.signals) {
            ASSERT_EQ(kill(listed.keeper, signal), 0);
        }
        if (c.end == End::Killed) {
            ASSERT_EQ(kill(c.killGroup ? -listed.program : listed.program, SIGKILL), 0);
        }
        int const status = program.Wait();
        if (c.end == End::Exits) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            // Reaped by the exit itself: no keeper, not even a zombie, outlives the program.
            EXPECT_NE(kill(listed.keeper, 0), 0);
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        }
        EXPECT_TRUE(Within([&] { return !Alive(listed.keeper); }));
        EXPECT_TRUE(Within([&] { return ProcessesInGroup(listed.listedGroup).empty(); }));
        EXPECT_EQ(ProcessesInGroup(listed.unlistedGroup).size(), 2u);
        for (size_t i = 0; i < std::size(FileNames); ++i)
            EXPECT_EQ(FileLeft(folder, i), i % 2 == 1) << FileNames[i];
    }
}

// A keeper killed on its own loses the guarantee, not the program: what the program lists
// afterwards raises no SIGPIPE, and it ends as it would.
TEST(ExitKeeper, AProgramWhoseKeeperWasKilledGoesOn)
{
    TemporaryDirectory folder("keeper");
    Program program(folder, End::KeeperKilledFirst, false);
    Listed const listed = program.Report();
    ASSERT_GT(listed.keeper, 0);
    ASSERT_EQ(kill(listed.keeper, SIGKILL), 0);
    ASSERT_TRUE(Within([&] { return !Alive(listed.keeper); }));
    program.Go();
    int const status = program.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The probe (a program with nothing but a keeper) under the command line and environment given,
// its standard input and output the test's.
class Probe
{
public:
    Probe(std::vector<std::string> const& arguments, std::vector<std::string> const& environment)
    {
        int input[2];
        int output[2];
        // Its input a socket: a probe that ended early refuses the line without a SIGPIPE.
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0 || pipe2(output, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        std::vector<char*> argv;
        for (std::string const& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string const& variable : environment)
            envp.push_back(const_cast<char*>(variable.c_str()));
        envp.push_back(nullptr);
        std::fflush(nullptr);
        _pid = fork();
        if (_pid == 0) {
            if (dup2(input[0], 0) < 0 || dup2(output[1], 1) < 0)
                _exit(126);
            execve(QORVA_EXIT_KEEPER_PROBE, argv.data(), envp.data());
            _exit(127);
        }
        close(input[0]);
        close(output[1]);
        _input = input[1];
        _output = output[0];
    }
    ~Probe()
    {
        close(_input);
        close(_output);
        Kill();
    }

    // Has the file listed; the keeper's id, 0 when the probe ended instead.
    pid_t ListAndReport(std::string const& path)
    {
        std::string const line = path + "\n";
        if (send(_input, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size()))
            return 0;
        std::string told;
        char next = 0;
        while (read(_output, &next, 1) == 1 && next != '\n')
            told.push_back(next);
        return static_cast<pid_t>(std::atoi(told.c_str()));
    }
    void Kill()
    {
        if (_pid <= 0)
            return;
        kill(_pid, SIGKILL);
        while (waitpid(_pid, nullptr, 0) < 0 && errno == EINTR) {}
        _pid = 0;
    }

private:
    pid_t _pid = 0;
    int _input = -1;
    int _output = -1;
};

// The keeper's command line is its name alone, whatever the program's command line: one longer
// than the name, one exactly as long, and one shorter, where the name runs on into the memory of
// the environment. A kill by the program's command line (pkill -f) then never takes the keeper
// with it. It keeps none of the program's environment, and it still cleans up after a kill.
TEST(ExitKeeper, ItsCommandLineIsItsNameAlone)
{
    struct Case
    {
        char const* name;
        std::vector<std::string> arguments;
        std::vector<std::string> environment;
    } const cases[] = {
        {"the program's arguments", {"brenvale", "-a", "--automate", "--metafile=meta.xml"},
         {"LANG=en_US.UTF-8", "HOME=/home/engineer", "TOKEN=not-for-the-keeper"}},
        {"arguments as long as the name", {"brenvale", "--auto"}, {"LANG=C", "TOKEN=not-for-the-keeper"}},
        {"a name alone, shorter than the keeper's", {"brenvale"}, {"LANG=C.UTF-8", "TOKEN=not-for-the-keeper"}},
    };
    std::string const name = ExitKeeper::ProcessName;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory folder("keeper");
        std::string const listed = folder.File(".Brenvale_TempFile_listed");
        close(open(listed.c_str(), O_CREAT | O_WRONLY, 0600));
        Probe probe(c.arguments, c.environment);
        pid_t const keeper = probe.ListAndReport(listed);
        ASSERT_GT(keeper, 0);
        EXPECT_EQ(CommandLine(keeper), name + '\0');
        EXPECT_EQ(ProcessName(keeper), name);
        std::string const environment = ReadWholeFile("/proc/" + std::to_string(keeper) + "/environ");
        EXPECT_EQ(environment.find('='), std::string::npos) << environment;
        probe.Kill();
        EXPECT_TRUE(Within([&] { return !std::filesystem::exists(listed); }));
        EXPECT_TRUE(Within([&] { return !Alive(keeper); }));
    }
}

// The watched program's report channel: what the watch said, one line a report.
int g_lostReports = -1;

void ReportLost(char const* cause)
{
    std::string const line = std::string(cause) + "\n";
    if (write(g_lostReports, line.data(), line.size()) < 0)
        _exit(9);
}

// A keeper that is lost while the program runs is noticed once, whether the program lists nothing
// more or has a record refused meanwhile, and reaped: it stays no zombie of the program. The
// normal end reports nothing.
TEST(ExitKeeper, ALostKeeperIsReportedOnceAndReaped)
{
    struct Case
    {
        char const* name;
        bool killKeeper;
        bool listAfterwards;
    } const cases[] = {
        {"the keeper killed", true, false},
        {"the keeper killed, then a record refused", true, true},
        {"the normal end", false, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        int reports[2];
        int go[2];
        int told[2];
        ASSERT_EQ(pipe(reports), 0);
        ASSERT_EQ(pipe(go), 0);
        ASSERT_EQ(pipe(told), 0);
        std::fflush(nullptr);
        pid_t const program = fork();
        if (program == 0) {
            close(reports[0]);
            close(go[1]);
            close(told[0]);
            g_lostReports = reports[1];
            if (!ExitKeeper::Start() || !ExitKeeper::Watch(&ReportLost))
                _exit(3);
            pid_t const keeper = ExitKeeper::Pid();
            if (write(told[1], &keeper, sizeof keeper) != sizeof keeper)
                _exit(4);
            char step = 0;
            if (read(go[0], &step, 1) != 1)
                _exit(5);
            if (c.listAfterwards)
                for (int i = 0; i < 3; ++i)
                    ExitKeeper::ListFile("/nonexistent/listed-after-the-loss");
            // Until the test has seen what the watch did.
            if (read(go[0], &step, 1) < 0)
                _exit(6);
            std::exit(0);
        }
        close(reports[1]);
        close(go[0]);
        close(told[1]);
        pid_t keeper = 0;
        ASSERT_EQ(read(told[0], &keeper, sizeof keeper), static_cast<ssize_t>(sizeof keeper));
        close(told[0]);
        ASSERT_GT(keeper, 0);
        if (c.killKeeper) {
            ASSERT_EQ(kill(keeper, SIGKILL), 0);
        }
        char const step = 1;
        ASSERT_EQ(write(go[1], &step, 1), 1);
        std::string said;
        char buffer[256];
        ssize_t got;
        if (c.killKeeper) {
            // The program goes on until the watch has said its cause: the report comes after the
            // keeper is reaped, so its line is what is waited for.
            while (said.find('\n') == std::string::npos) {
                pollfd wait{reports[0], POLLIN, 0};
                ASSERT_EQ(poll(&wait, 1, 60000), 1) << "no report of the lost keeper: " << said;
                got = read(reports[0], buffer, sizeof buffer);
                ASSERT_GT(got, 0) << said;
                said.append(buffer, static_cast<size_t>(got));
            }
            // Reaped by the program: not even a zombie is left.
            EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(keeper)));
        }
        close(go[1]);
        int status = 0;
        ASSERT_EQ(waitpid(program, &status, 0), program);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        while ((got = read(reports[0], buffer, sizeof buffer)) > 0)
            said.append(buffer, static_cast<size_t>(got));
        close(reports[0]);
        if (!c.killKeeper) {
            EXPECT_EQ(said, "");
        } else {
            // A record sent after the kill meets the keeper's end closed (EPIPE, or ECONNRESET when
            // it died with records unread): the kill is still the cause said.
            EXPECT_EQ(said, "killed by signal 9\n");
        }
    }
}

} // namespace
} // namespace Qorva
