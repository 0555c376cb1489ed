#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "Core/OS/Linux/LocalDirectory.h"
#include "Core/OS/Linux/LocalFile.h"
#include "Core/OS/Linux/LocalShellCommand.h"
#include "Core/Strings/StaticString.h"
#include "Core/Strings/String.h"
#include "Support/RecordedTerminal.h"
#include "Support/CapturingTrace.h"
#include "Support/DescriptorShortage.h"
#include "Support/ScopedEnvironment.h"
#include "Support/Subprocess.h"
#include "Support/TestFiles.h"
#include "Support/TestStrings.h"

namespace Qorva {
namespace {

using ::Qorva::Test::RunCommandOrThrow;
using ::Qorva::Test::ScopedEnvironment;
using ::Qorva::Test::TemporaryDirectory;
using ::Qorva::Test::WriteWholeFile;

using Qorva::Test::TextOrNull;

std::vector<std::string> Drain(ShellCommandBase& command)
{
    std::vector<std::string> lines;
    String line;
    while (command.GetNextLine(line))
        lines.push_back(TextOrNull(line));
    return lines;
}

std::vector<std::string> RunScript(std::string const& script, std::string const& shell = LocalShellCommand::ScriptShell)
{
    LocalShellCommand command(shell);
    EXPECT_EQ(command.Script(String(script), 0, readresponse_default), 0) << script;
    return Drain(command);
}

bool HasUnreapedChild()
{
    int status = 0;
    pid_t pid = waitpid(-1, &status, WNOHANG);
    // 0: a child exists that has not ended; a pid: one had ended without being reaped.
    return pid != -1 || errno != ECHILD;
}

TEST(LocalShellCommand, ScriptDeliversTheShellsOutputAndReapsIt)
{
    std::string expected = RunCommandOrThrow({"uname", "-srp"});
    ASSERT_FALSE(expected.empty());
    expected.pop_back();
    {
        LocalShellCommand command;
        ASSERT_EQ(command.Script(StaticString("uname -srp"), 0, readresponse_default), 0);
        EXPECT_EQ(Drain(command), std::vector<std::string>{expected});
    }
    EXPECT_FALSE(HasUnreapedChild());
}

TEST(LocalShellCommand, ScriptOutputKeepsEmptyLinesAndLeavesStandardErrorOut)
{
    struct Case
    {
        const char* script;
        std::vector<std::string> lines;
    } cases[] = {
        {"echo out; echo err >&2", {"out"}},
        {"printf 'a\\n\\nb\\n'", {"a", "", "b"}},
        {"printf 'no line feed'", {"no line feed"}},
        {"printf 'cr\\r\\n'", {"cr\r"}},
        {"true", {}},
        // The shell ends at the end of its input: nothing waits for more.
        {"read x; echo \"got:$x\"", {"got:"}},
    };
    for (auto const& c : cases)
        EXPECT_EQ(RunScript(c.script), c.lines) << c.script;
}

TEST(LocalShellCommand, ScriptsRunUnderBashWhateverSHELLSays)
{
    std::string const which = "if [ -n \"$BASH_VERSION\" ]; then echo bash; else echo other; fi";
    // dash, cron's shell and many service accounts', would fail the back-ends' bash scripts.
    for (const char* value : {static_cast<const char*>(nullptr), "/bin/bash", "/bin/sh", "/nonexistent/shell"}) {
        ScopedEnvironment shell("SHELL", value);
        EXPECT_EQ(RunScript(which), std::vector<std::string>{"bash"}) << (value ? value : "(unset)");
        EXPECT_EQ(RunScript("cat /dev/null >& /dev/null && echo bash forms"), std::vector<std::string>{"bash forms"});
    }
    // A program stood in for the shell runs the script; one that cannot be started gives no
    // output, not an error.
    EXPECT_EQ(RunScript(which, "/bin/sh"), std::vector<std::string>{"other"});
    EXPECT_EQ(RunScript(which, "/nonexistent/shell"), std::vector<std::string>{});
}

TEST(LocalShellCommand, OutputInManySmallPiecesArrivesWholeAndInOrder)
{
    // Past the first reads the runner waits between small ones: lines, and lines split across
    // pieces, must come through as written.
    std::string const script = "for i in $(seq 1 40); do echo piece-$i; sleep 0.002; done; "
                               "for i in 1 2 3; do printf 'half-'; sleep 0.02; printf 'whole\\n'; done; printf end";
    std::vector<std::string> expected;
    for (int i = 1; i <= 40; ++i)
        expected.push_back("piece-" + std::to_string(i));
    expected.insert(expected.end(), {"half-whole", "half-whole", "half-whole", "end"});
    EXPECT_EQ(RunScript(script), expected);
}

TEST(LocalShellCommand, LargeScriptWithLargeOutputIsWrittenWhole)
{
    // Larger than a pipe holds in both directions: a writer that waited for the shell while the
    // shell waited for its output to be read would hang here.
    std::string script;
    const int count = 30000;
    for (int i = 0; i < count; ++i)
        script += "echo line-" + std::to_string(i) + "\n";
    std::vector<std::string> lines = RunScript(script);
    ASSERT_EQ(lines.size(), static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(lines[static_cast<size_t>(i)], "line-" + std::to_string(i));
}

TEST(LocalShellCommand, ShellLeavingEarlyIsNoFailureAndDoesNotEndTheCollector)
{
    // The rest of the script meets a closed pipe (EPIPE): without care that is a SIGPIPE
    // that ends this whole process.
    std::string script = "echo before; exit 0\n" + std::string(4 << 20, '#') + "\necho after\n";
    EXPECT_EQ(RunScript(script), std::vector<std::string>{"before"});
}

TEST(LocalShellCommand, RunStartsTheProgramWithoutAShell)
{
    struct Case
    {
        std::vector<const char*> argv;
        std::vector<std::string> lines;
    } cases[] = {
        {{"sh", "-c", "echo out; echo err >&2"}, {"out"}},
        // No shell: the arguments arrive as they are.
        {{"echo", "$HOME", "a;b", "'q'"}, {"$HOME a;b 'q'"}},
        {{"printf", "%s\\n", "one", "two"}, {"one", "two"}},
        // A program that cannot be executed: started, no output.
        {{"qorva-no-such-program"}, {}},
    };
    for (auto c : cases) {
        c.argv.push_back(nullptr);
        LocalShellCommand command;
        ASSERT_EQ(command.Run(c.argv[0], c.argv.data()), 0) << c.argv[0];
        EXPECT_EQ(Drain(command), c.lines) << c.argv[0];
    }
}

struct Outcome
{
    std::vector<std::string> lines;
    int status;
    std::string firstErrorLine;
};

// Drains the command, then takes its outcome, which must be known by then.
Outcome DrainWithOutcome(ShellCommandBase& command)
{
    Outcome outcome{Drain(command), -1, {}};
    EXPECT_TRUE(command.LastOutcome().known);
    outcome.status = command.LastOutcome().status;
    outcome.firstErrorLine = command.LastOutcome().firstErrorLine;
    return outcome;
}

TEST(LocalShellCommand, OutcomeIsTheStatusAndTheFirstErrorLineApartFromTheOutput)
{
    std::string const manyLines = "seq 1 5000";
    std::vector<std::string> numbers;
    for (int i = 1; i <= 5000; ++i)
        numbers.push_back(std::to_string(i));
    struct Case
    {
        const char* name;
        std::string script;
        std::vector<std::string> lines;
        int status;
        std::string firstErrorLine;
    } const cases[] = {
        {"ok", "echo value", {"value"}, 0, ""},
        {"failing with a message", "echo 'tool: cannot open /x: Permission denied' >&2; exit 3", {}, 3,
         "tool: cannot open /x: Permission denied"},
        {"missing program", "qorva-no-such-program --flag", {}, 127,
         "/bin/bash: line 1: qorva-no-such-program: command not found"},
        {"not executable", "/dev/null", {}, 126, "/bin/bash: line 1: /dev/null: Permission denied"},
        {"warns then succeeds", "echo 'Warning: limited output.' >&2; echo 'second warning' >&2; echo 10.0.0.5", {"10.0.0.5"},
         0, "Warning: limited output."},
        // Far more than a pipe holds, before and after the output: a runner that read standard
        // error only at the end would wait forever on a tool waiting for it.
        {"a lot of standard error", "head -c 300000 /dev/zero | tr '\\0' e >&2; echo >&2; "
                                    "for i in 1 2 3; do head -c 100000 /dev/zero | tr '\\0' x; echo; done >&2; echo done",
         {"done"}, 0, std::string(LocalShellCommand::FirstErrorLineMost, 'e')},
        {"many lines of output", manyLines, numbers, 0, ""},
        // A pipeline's status is its last stage's.
        {"pipeline", "echo 'lspci: refused' >&2 | cat", {}, 0, "lspci: refused"},
        {"killed by a signal", "kill -TERM $$", {}, 128 + 15, ""},
    };
    // One runner for all: a command's outcome is its own, never the previous one's.
    LocalShellCommand command;
    for (Case const& c : cases) {
        ASSERT_EQ(command.Script(String(c.script), 0, readresponse_default), 0) << c.name;
        EXPECT_FALSE(command.LastOutcome().known) << c.name;
        Outcome const outcome = DrainWithOutcome(command);
        EXPECT_EQ(outcome.lines, c.lines) << c.name;
        EXPECT_EQ(outcome.status, c.status) << c.name;
        EXPECT_EQ(outcome.firstErrorLine, c.firstErrorLine) << c.name;
    }
}

TEST(LocalShellCommand, RunOutcomeNamesAProgramThatCannotBeExecuted)
{
    TemporaryDirectory folder("localshell-run");
    std::string const plain = folder.File("plain");
    WriteWholeFile(plain, "not a program\n");
    struct Case
    {
        std::vector<const char*> argv;
        int status;
        std::string firstErrorLine;
        bool failed;
        bool notFound;
    } cases[] = {
        {{"true"}, 0, "", false, false},
        {{"sh", "-c", "echo no >&2; exit 2"}, 2, "no", true, false},
        {{"qorva-no-such-program"}, 127, "", true, true},
        {{plain.c_str()}, 126, "", true, true},
    };
    LocalShellCommand command;
    for (auto c : cases) {
        c.argv.push_back(nullptr);
        ASSERT_EQ(command.Run(c.argv[0], c.argv.data()), 0) << c.argv[0];
        Drain(command);
        CommandOutcome const& outcome = command.LastOutcome();
        EXPECT_TRUE(outcome.known) << c.argv[0];
        EXPECT_EQ(outcome.status, c.status) << c.argv[0];
        EXPECT_EQ(outcome.firstErrorLine, c.firstErrorLine) << c.argv[0];
        EXPECT_EQ(outcome.Failed(), c.failed) << c.argv[0];
        EXPECT_EQ(outcome.NotFound(), c.notFound) << c.argv[0];
    }
    EXPECT_FALSE(HasUnreapedChild());
}

TEST(LocalShellCommand, FailedExecDoesNotReplayTheCollectorsBufferedOutput)
{
    // exit() in the child would flush a copy of this process's unwritten stdio buffer into the
    // command's output pipe.
    static char buffer[4096];
    setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    fputs("collector-text-not-yet-flushed\n", stdout);
    std::vector<std::string> lines;
    {
        LocalShellCommand command;
        const char* argv[] = {"qorva-no-such-program", nullptr};
        ASSERT_EQ(command.Run(argv[0], argv), 0);
        lines = Drain(command);
    }
    fflush(stdout);
    setvbuf(stdout, nullptr, _IOLBF, 0);
    EXPECT_EQ(lines, std::vector<std::string>{});
}

TEST(LocalShellCommand, LongLinesArriveInPieces)
{
    const char* argv[] = {"sh", "-c", "head -c 40000 /dev/zero | tr '\\0' x; echo; echo end", nullptr};
    LocalShellCommand command;
    ASSERT_EQ(command.Run(argv[0], argv), 0);
    std::vector<std::string> lines = Drain(command);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], std::string(32767, 'x'));
    EXPECT_EQ(lines[1], std::string(40000 - 32767, 'x'));
    EXPECT_EQ(lines[2], "end");
}

int CountOpenDescriptors()
{
    int count = 0;
    for (int fd = 0; fd < 4096; ++fd)
        count += fcntl(fd, F_GETFD) != -1;
    return count;
}

TEST(LocalShellCommand, PipeFailuresAreReportedAndLeakNothing)
{
    struct Case
    {
        const char* name;
        int free;
        bool script;
    } cases[] = {
        {"run without descriptors", 0, false},
        {"script without descriptors", 0, true},
        // The output pipe can be made, the input pipe cannot: the first must not stay open.
        {"script with room for one pipe", 2, true},
    };
    for (auto const& c : cases) {
        Qorva::Test::ScopedStaticState state;
        int before = CountOpenDescriptors();
        int result = 0;
        int error = 0;
        int limit = 0;
        {
            LocalShellCommand command;
            Qorva::Test::DescriptorShortage shortage(c.free);
            limit = shortage.Limit();
            const char* argv[] = {"true", nullptr};
            result = c.script ? command.Script(StaticString("true"), 0, readresponse_default)
                              : command.Run(argv[0], argv);
            error = errno;
        }
        EXPECT_EQ(result, -1) << c.name;
        // The caller can name the cause as well.
        EXPECT_EQ(error, EMFILE) << c.name;
        EXPECT_EQ(CountOpenDescriptors(), before) << c.name;
        Qorva::Test::SettleLog(state.Trace());
        std::string const logged = "[ERROR] pipe() failed: Too many open files (errno: 24); the open-file limit "
                                   "(ulimit -n) is " + std::to_string(limit);
        std::vector<std::string> const texts = state.Trace().Texts();
        EXPECT_NE(std::find(texts.begin(), texts.end(), logged), texts.end()) << c.name << "\n" << logged;
    }
}

TEST(LocalShellCommand, NothingStartedMeansNoLines)
{
    LocalShellCommand command;
    String line;
    EXPECT_FALSE(command.GetNextLine(line));
    EXPECT_EQ(command.ScriptNoWapper(StaticString("x"), 1, StaticString("")), -1);
}

// The pipes this process holds open, as "pipe:[inode]" texts.
std::set<std::string> OpenPipes()
{
    std::set<std::string> pipes;
    for (int fd = 0; fd < 1024; ++fd) {
        char target[256] = {};
        std::string path = "/proc/self/fd/" + std::to_string(fd);
        ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target).rfind("pipe:", 0) == 0)
            pipes.insert(target);
    }
    return pipes;
}

TEST(LocalShellCommand, PipesAreNotInheritedByOtherCommands)
{
    // A pipe end inherited by another child keeps a command's output open after the command
    // ended when two threads start commands at the same time.
    std::set<std::string> before = OpenPipes();
    LocalShellCommand first;
    const char* sleeper[] = {"sleep", "5", nullptr};
    ASSERT_EQ(first.Run(sleeper[0], sleeper), 0);
    std::set<std::string> firstPipes;
    for (std::string const& pipe : OpenPipes())
        if (!before.count(pipe))
            firstPipes.insert(pipe);
    ASSERT_FALSE(firstPipes.empty());

    LocalShellCommand second;
    ASSERT_EQ(second.Script(StaticString("for f in /proc/$$/fd/*; do readlink \"$f\"; done"), 0, readresponse_default), 0);
    std::vector<std::string> held = Drain(second);
    ASSERT_FALSE(held.empty());
    for (std::string const& line : held)
        EXPECT_EQ(firstPipes.count(line), 0u) << "the second command's shell holds the first command's " << line;
}

class LocalFileReading : public ::testing::Test
{
protected:
    std::vector<std::string> ReadAll(std::string const& content)
    {
        std::string path = _dir.File("f" + std::to_string(_next++));
        WriteWholeFile(path, content);
        LocalFile file;
        EXPECT_EQ(file.Open(String(path)), 0);
        std::vector<std::string> lines;
        String line;
        while (file.ReadLine(line))
            lines.push_back(TextOrNull(line));
        return lines;
    }
    TemporaryDirectory _dir{"localfile"};
    int _next = 0;
};

TEST_F(LocalFileReading, LinesLoseOneLineFeedOnly)
{
    struct Case
    {
        std::string content;
        std::vector<std::string> lines;
    } cases[] = {
        {"a\nb\n", {"a", "b"}},
        {"\n", {""}},
        {"a\n\nb", {"a", "", "b"}},
        {"crlf\r\n", {"crlf\r"}},
        {"", {}},
        {std::string(5000, 'y') + "\nz\n", {std::string(5000, 'y'), "z"}},
    };
    for (auto const& c : cases)
        EXPECT_EQ(ReadAll(c.content), c.lines) << c.content.substr(0, 20);
}

TEST_F(LocalFileReading, ExistenceAndOpenFailures)
{
    std::string file = _dir.File("present");
    WriteWholeFile(file, "x");
    std::string missing = _dir.File("missing");

    LocalFile local;
    EXPECT_TRUE(local.DoesExist(String(file)));
    EXPECT_TRUE(local.DoesExistWithReadAccess(String(file)));
    EXPECT_TRUE(local.DoesExistWithReadAccess(String(_dir.Path())));
    EXPECT_FALSE(local.DoesExist(String(missing)));
    EXPECT_FALSE(local.DoesExistWithReadAccess(String(missing)));
    EXPECT_TRUE(local.IsRemoteShellOk());

    String line;
    EXPECT_FALSE(local.ReadLine(line)) << "nothing open";
    EXPECT_EQ(local.Open(String(missing)), -1);
    EXPECT_FALSE(local.ReadLine(line));
}

TEST(LocalDirectory, ListsEntriesAndTestsReadAccessOnly)
{
    TemporaryDirectory dir("localdir");
    WriteWholeFile(dir.File("one"), "1");
    mkdir(dir.File("two").c_str(), 0755);

    LocalDirectory directory;
    String name;
    EXPECT_FALSE(directory.GetNextEntry(name)) << "nothing open";
    // A readable regular file passes: the test is for read access, not for a directory.
    EXPECT_TRUE(directory.DoesExistWithReadAccess(String(dir.File("one"))));
    EXPECT_FALSE(directory.DoesExistWithReadAccess(String(dir.File("missing"))));

    ASSERT_EQ(directory.Open(String(dir.Path())), 0);
    std::set<std::string> names;
    while (directory.GetNextEntry(name))
        names.insert(TextOrNull(name));
    EXPECT_EQ(names, (std::set<std::string>{"one", "two"}));

    EXPECT_EQ(directory.Open(String(dir.File("missing"))), -1);
    EXPECT_FALSE(directory.GetNextEntry(name));
}

} // namespace
} // namespace Qorva
