#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/Framework/Context.h"
#include "Core/Framework/FileTrace.h"
#include "Core/Framework/StaticState.h"
#include "Core/Framework/TraceLine.h"
#include "Core/Framework/XTrace.h"
#include "Support/CapturingTrace.h"
#include "Support/TestFiles.h"

using namespace Qorva;
using Qorva::Test::ReadWholeFile;
using Qorva::Test::TemporaryDirectory;
using Qorva::Test::WriteWholeFile;

namespace {

bool Exists(std::string const& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

// The file's lines without their line ends, entry lines without their time stamp.
std::vector<std::string> Lines(std::string const& path)
{
    std::string text = ReadWholeFile(path);
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        std::string line = text.substr(start, end - start);
        if (line.size() >= 21 && line[4] == '-' && line[19] == 'Z' && line[20] == ' ')
            line = line.substr(21);
        lines.push_back(line);
    }
    EXPECT_EQ(start, text.size()) << "text after the last line end in " << path;
    return lines;
}

FileTraceConfig Config(std::string const& directory, uint32_t limit = 1u << 30, bool rollOver = true,
                       const char* header = "HEADER")
{
    return FileTraceConfig(LogLevelInfo, "t", "txt", rollOver, limit, header, directory);
}

std::vector<std::string> Names(FileTrace const& trace)
{
    std::vector<std::string> names;
    for (string const& name : trace.GetLogFiles())
        names.push_back(name.std_str());
    return names;
}

} // namespace

TEST(FileTraceTest, TheProgramsTraceGoesToTheWorkingDirectory)
{
    TemporaryDirectory directory("trace-cwd");
    char previous[PATH_MAX];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(directory.Path().c_str()), 0);
    {
        FileTraceConfig config = FileTraceConfig::Troubleshooting();
        EXPECT_EQ(config._sizeLimit, 104857600u);
        EXPECT_TRUE(config._rollOver);
        FileTrace trace(config);
        EXPECT_TRUE(trace.GetLogFiles().empty()); // nothing is created before the first line
        EXPECT_FALSE(Exists("Brenvale_TroubleshootingTrace.txt"));
        trace.Debug("below the minimum");
        trace.Info("first\nsecond");
        trace.Error("third");
        trace.Stop();
        EXPECT_EQ(Names(trace), std::vector<std::string>{"./Brenvale_TroubleshootingTrace.txt"});
    }
    std::vector<std::string> lines = Lines("Brenvale_TroubleshootingTrace.txt");
    ASSERT_EQ(chdir(previous), 0);
    EXPECT_EQ(lines, (std::vector<std::string>{"******* Brenvale Native Collector *******",
                                                "[INFO ] first\n" + std::string(29, ' ') + "second", "[ERROR] third",
                                                "******* Log Stopped ******"}));
}

TEST(FileTraceTest, ARunTakesTheFirstFreeName)
{
    struct Case
    {
        std::vector<std::string> existing;
        const char* taken;
    } cases[] = {
        {{}, "t.txt"},
        {{"t.txt", "t0.txt", "t1.txt", "t2.txt", "t3.txt", "t4.txt"}, "t5.txt"},
        {{"t.txt", "t1.txt"}, "t0.txt"},
        {{"t0.txt"}, "t.txt"},
    };
    for (Case const& c : cases) {
        TemporaryDirectory directory("trace-names");
        for (std::string const& name : c.existing)
            WriteWholeFile(directory.File(name), "earlier run\n");
        {
            FileTrace trace(Config(directory.Path()));
            trace.Info("entry");
            trace.Stop();
            EXPECT_EQ(Names(trace), std::vector<std::string>{directory.File(c.taken)});
        }
        EXPECT_EQ(Lines(directory.File(c.taken)),
                  (std::vector<std::string>{"HEADER", "[INFO ] entry", "******* Log Stopped ******"}))
            << c.taken;
        for (std::string const& name : c.existing)
            EXPECT_EQ(ReadWholeFile(directory.File(name)), "earlier run\n") << name;
    }
}

TEST(FileTraceTest, PlantedLinksAreNeverFollowed)
{
    struct Case
    {
        const char* name;
        bool victimExists; // the link points at an existing file, or nowhere yet
        const char* taken;
    } cases[] = {
        {"t.txt", true, "t0.txt"},
        {"t.txt", false, "t0.txt"},
        {"t0.txt", false, "t.txt"},
    };
    for (Case const& c : cases) {
        TemporaryDirectory directory("trace-links");
        std::string victim = directory.File("victim");
        if (c.victimExists)
            WriteWholeFile(victim, "precious\n");
        ASSERT_EQ(symlink(victim.c_str(), directory.File(c.name).c_str()), 0);
        {
            FileTrace trace(Config(directory.Path()));
            trace.Info("entry");
            trace.Stop();
        }
        if (c.victimExists)
            EXPECT_EQ(ReadWholeFile(victim), "precious\n") << c.name;
        else
            EXPECT_FALSE(Exists(victim)) << c.name << ": a file was made through the link";
        EXPECT_EQ(Lines(directory.File(c.taken)).front(), "HEADER") << c.name;
    }
}

TEST(FileTraceTest, WhenEveryNameIsTakenTheLastIsReplaced)
{
    struct Case
    {
        bool lastIsLink;
    } cases[] = {{false}, {true}};
    for (Case const& c : cases) {
        TemporaryDirectory directory("trace-full");
        WriteWholeFile(directory.File("t.txt"), "old\n");
        for (int i = 0; i <= 1022; ++i)
            WriteWholeFile(directory.File("t" + std::to_string(i) + ".txt"), "old\n");
        std::string last = directory.File("t1023.txt");
        std::string victim = directory.File("victim");
        WriteWholeFile(victim, "precious\n");
        if (c.lastIsLink)
            ASSERT_EQ(symlink(victim.c_str(), last.c_str()), 0);
        else
            WriteWholeFile(last, "old run, to be replaced\n");
        {
            FileTrace trace(Config(directory.Path()));
            trace.Info("entry");
            trace.Stop();
        }
        struct stat info;
        ASSERT_EQ(lstat(last.c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode)) << c.lastIsLink;
        EXPECT_EQ(Lines(last), (std::vector<std::string>{"HEADER", "[INFO ] entry", "******* Log Stopped ******"}));
        EXPECT_EQ(ReadWholeFile(victim), "precious\n");
        EXPECT_EQ(ReadWholeFile(directory.File("t1022.txt")), "old\n");
    }
}

TEST(FileTraceTest, TheSizeLimitStartsANewFileOrEndsFileLogging)
{
    // Every entry line is 41 bytes with its line end; the size is tested before each write, so
    // with a limit of 120 the fourth entry is the first beyond it.
    const std::string text = "0123456789";
    const std::string entry = "[INFO ] " + text;
    struct Case
    {
        bool rollOver;
        const char* header;
        std::vector<std::string> first;
        std::vector<std::string> second; // empty: no second file
    } cases[] = {
        {true, "H", {"H", entry, entry, entry}, {"H", "Previous Log File: {first}", entry, "******* Log Stopped ******"}},
        {true, "", {entry, entry, entry}, {"Previous Log File: {first}", entry, "******* Log Stopped ******"}},
        {false, "H", {"H", entry, entry, entry}, {}},
    };
    for (Case const& c : cases) {
        TemporaryDirectory directory("trace-roll");
        std::vector<std::string> names;
        {
            FileTrace trace(Config(directory.Path(), 120, c.rollOver, c.header));
            for (int i = 0; i < 4; ++i)
                trace.Info(text);
            trace.Stop();
            names = Names(trace);
        }
        std::string first = directory.File("t.txt");
        ASSERT_EQ(names.size(), c.second.empty() ? 1u : 2u) << c.header;
        // A crash's line goes to the file the trace writes now, the new one after a roll-over.
        EXPECT_EQ(std::string(FileTrace::LatestFileForSignalHandler()), names.back()) << c.header;
        EXPECT_EQ(names[0], first);
        EXPECT_EQ(Lines(first), c.first) << c.header;
        if (!c.second.empty()) {
            EXPECT_EQ(names[1], directory.File("t0.txt"));
            std::vector<std::string> expected = c.second;
            for (std::string& line : expected)
                if (line == "Previous Log File: {first}")
                    line = "Previous Log File: " + first;
            EXPECT_EQ(Lines(names[1]), expected) << c.header;
        } else {
            EXPECT_FALSE(Exists(directory.File("t0.txt")));
        }
    }
}

// The crash handler appends its line from a descriptor of its own while the logger's thread goes
// on: what the logger writes after it follows it, never lands over it.
TEST(FileTraceTest, ALineAnotherWriterAppendsIsFollowedNotWrittenOver)
{
    TemporaryDirectory directory("trace-append");
    std::string const crash = "2026-01-02T03:04:05Z [ERROR] SIGFPE at address 0x0";
    {
        FileTrace trace(Config(directory.Path()));
        trace.Info("before");
        ASSERT_TRUE(trace.Flush(60000));
        int const other = open(directory.File("t.txt").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        ASSERT_GE(other, 0);
        std::string const line = crash + "\r\n";
        EXPECT_EQ(write(other, line.data(), line.size()), static_cast<ssize_t>(line.size()));
        close(other);
        trace.Info("after");
        trace.Stop();
    }
    EXPECT_EQ(Lines(directory.File("t.txt")),
              (std::vector<std::string>{"HEADER", "[INFO ] before", "[ERROR] SIGFPE at address 0x0", "[INFO ] after",
                                        "******* Log Stopped ******"}));
}

TEST(FileTraceTest, AFileThatCannotBeCreatedEndsFileLoggingOnce)
{
    Qorva::Test::ScopedStaticState state;
    TemporaryDirectory directory("trace-missing");
    {
        FileTrace trace(Config(directory.File("no/such/dir")));
        for (int i = 0; i < 20; ++i)
            trace.Info("entry");
        trace.Stop();
        EXPECT_TRUE(trace.GetLogFiles().empty());
    }
    int attempts = 0;
    for (std::string const& text : state.Trace().Texts())
        if (text.rfind("[ERROR] Creating file ", 0) == 0)
            ++attempts;
    EXPECT_EQ(attempts, 1);
}

// A full disk: every write fails. The trace must give up on the file at once; were it to keep
// writing, each failure would log an Error line into the very same trace, which would fail
// again, for ever.
TEST(FileTraceTest, WriteFailuresEndFileLoggingWithoutFeedingTheTrace)
{
    TemporaryDirectory directory("trace-full-disk");
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(report[0]);
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {0, 0};
        setrlimit(RLIMIT_FSIZE, &limit);

        auto* file = new FileTrace(Config(directory.Path()));
        Shared<ITrace> logger(file);
        auto* watcher = new Qorva::Test::CapturingTrace(LogLevelDebug);
        Shared<ITrace> watcherHolder(watcher);
        logger->ChainLogger(watcherHolder);
        Shared<StaticState> state = StaticState::Construct(
            StaticStateConfig(logger, Shared<OstivMetaTag>(), String("T"), String("1"), String("")));
        for (int i = 0; i < 500; ++i)
            XTrace::Info("entry {0}", format_arguments(i));
        bool flushed = XTrace::Flush(10000);
        int failures = 0;
        for (std::string const& text : watcher->Texts())
            if (text.find("write() failed") != std::string::npos)
                ++failures;
        size_t files = file->GetLogFiles().size();
        char line[128];
        int length = std::snprintf(line, sizeof line, "%d %d %zu\n", flushed ? 1 : 0, failures, files);
        if (write(report[1], line, static_cast<size_t>(length)) != length)
            _exit(4);
        // Everything goes, the logger's worker joined, before the child ends.
        Context::SetStaticState(Shared<StaticState>());
        state.reset();
        watcherHolder.reset();
        logger.reset();
        _exit(0);
    }
    close(report[1]);
    std::string text;
    char buffer[128];
    for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    close(report[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Flushed, exactly one failed write (the header), one file made and left empty.
    EXPECT_EQ(text, "1 1 1\n");
    EXPECT_EQ(ReadWholeFile(directory.File("t.txt")), "");
}

// Storage engineers `cat` and `tail -f` the trace: what a host printed into a line (a banner, a
// prompt, a name) is shown there, never acted on, and never starts a line that reads as the
// trace's own. Texts the program escaped already read as before.
TEST(FileTraceTest, EveryWrittenLineShowsAHostsControlBytesEscaped)
{
    std::string const indent(29, ' ');
    struct Case
    {
        std::string line;
        std::string written;
    } const cases[] = {
        {"[INFO ] Polling target finished; 24 devices answered.",
         "[INFO ] Polling target finished; 24 devices answered."},
        {"[INFO ] a\tb", "[INFO ] a\tb"},
        // The builder's continuations, after a host's line end too.
        {"[INFO ] first\n" + indent + "second", "[INFO ] first\n" + indent + "second"},
        {"[INFO ] Welcome\r\n" + indent + "motd\r\n" + indent, "[INFO ] Welcome\r\n" + indent + "motd\r\n" + indent},
        // Line ends no builder made: a host's text would start a line of its own.
        {"[INFO ] a\n2026-12-14T07:00:00Z [ERROR] forged", "[INFO ] a\\x0A2026-12-14T07:00:00Z [ERROR] forged"},
        {"[INFO ] a\r\nb", "[INFO ] a\\x0D\\x0Ab"},
        {"[INFO ] a\n" + std::string(28, ' ') + "b", "[INFO ] a\\x0A" + std::string(28, ' ') + "b"},
        {"[INFO ] end\n", "[INFO ] end\\x0A"},
        {"[INFO ] over\rwritten", "[INFO ] over\\x0Dwritten"},
        // Title, clear screen, a device control string, CSI as one byte and as UTF-8.
        {"[INFO ] \x1b]0;title\x07\x1b[2J", "[INFO ] \\x1B]0;title\\x07\\x1B[2J"},
        {"[INFO ] \x1bP1$qm\x1b\\", "[INFO ] \\x1BP1$qm\\x1B\\"},
        {"[INFO ] \x9b" "2J \xc2\x9b" "2J", "[INFO ] \\x9B2J \\xC2\\x9B2J"},
        {std::string("[INFO ] nul\0del\x7f", 16), "[INFO ] nul\\x00del\\x7F"},
        {"[INFO ] caf\xc3\xa9 \xe2\x82\xac\xc2\xa0!", "[INFO ] caf\xc3\xa9 \xe2\x82\xac\xc2\xa0!"},
        {"[INFO ] \xff\xfe cut \xe2\x82", "[INFO ] \\xFF\\xFE cut \\xE2\\x82"},
        // Escaped by the caller already: the backslash is not escaped again.
        {"[ERROR] eth\\x1B[2J is gone; C:\\temp", "[ERROR] eth\\x1B[2J is gone; C:\\temp"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.line);
        std::string written = "kept:";
        AppendEscapedTraceLine(written, string_span(c.line.data(), c.line.size()));
        EXPECT_EQ(written, "kept:" + c.written);
    }
}
