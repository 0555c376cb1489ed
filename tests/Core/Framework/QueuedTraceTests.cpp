#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Core/Framework/Context.h"
#include "Core/Framework/Exception.h"
#include "Core/Framework/FileTrace.h"
#include "Core/Framework/StaticState.h"
#include "Core/Framework/TraceBase.h"
#include "Core/Framework/XTrace.h"
#include "Core/Threading/Thread.h"
#include "Support/ConsoleCapture.h"
#include "Support/TestFiles.h"

using namespace Qorva;

namespace {

// A queued logger (the real queue and worker) that records what its worker writes. Its writer
// can be held at a gate or made to fail.
class RecordingTrace : public trace_base
{
public:
    explicit RecordingTrace(LogLevel minimum = LogLevelDebug) : trace_base(minimum, true) {}
    ~RecordingTrace() override { Stop(); }

    std::vector<string> GetLogFiles() const override { return {}; }

    std::vector<std::string> Texts() const
    {
        std::lock_guard<std::mutex> guard(_mutex);
        return _texts;
    }
    size_t Written() const
    {
        std::lock_guard<std::mutex> guard(_mutex);
        return _texts.size();
    }
    int Attempts() const { return _attempts.load(); }
    bool WrittenOnCallerThread() const { return _onCaller.load(); }

    void Close()
    {
        std::lock_guard<std::mutex> guard(_mutex);
        _open = false;
    }
    void Open()
    {
        {
            std::lock_guard<std::mutex> guard(_mutex);
            _open = true;
        }
        _gate.notify_all();
    }
    // Writes fail while set.
    std::atomic<bool> failing{false};
    std::thread::id caller = std::this_thread::get_id();

protected:
    void WriteLogEntry(string_span const& line) override
    {
        ++_attempts;
        if (std::this_thread::get_id() == caller)
            _onCaller = true;
        std::unique_lock<std::mutex> guard(_mutex);
        // Bounded, so a fault in the logger fails the test instead of hanging it.
        _gate.wait_for(guard, std::chrono::seconds(60), [&] { return _open; });
        if (failing)
            throw RuntimeException("write refused");
        std::string text = line.std_str();
        // Entry lines lose their time stamp; the stop line has none.
        bool stamped = text.size() >= 21 && text[4] == '-' && text[19] == 'Z';
        _texts.push_back(stamped ? text.substr(21) : text);
    }

private:
    mutable std::mutex _mutex;
    std::condition_variable _gate;
    bool _open = true;
    std::vector<std::string> _texts;
    std::atomic<int> _attempts{0};
    std::atomic<bool> _onCaller{false};
};

template <class F> bool Eventually(F condition)
{
    for (int i = 0; i < 6000; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

} // namespace

TEST(QueuedTraceTest, TheFirstLineStartsTheWorkerWhichWritesInOrder)
{
    RecordingTrace trace;
    EXPECT_FALSE(trace.IsStarted());
    trace.Debug("hidden by nothing");
    EXPECT_TRUE(trace.IsStarted());
    EXPECT_TRUE(trace.IsRunning());
    std::vector<std::string> expected{"[DEBUG] hidden by nothing"};
    for (int i = 0; i < 500; ++i) {
        trace.Info("line {0}", format_arguments(i));
        expected.push_back("[INFO ] line " + std::to_string(i));
    }
    ASSERT_TRUE(trace.Flush(20000));
    EXPECT_EQ(trace.Texts(), expected);
    EXPECT_FALSE(trace.WrittenOnCallerThread());
}

TEST(QueuedTraceTest, CallersDoNotWaitForTheWriter)
{
    RecordingTrace trace;
    trace.Close();
    trace.Info("one");
    trace.Warn("two");
    trace.Error("three");
    // All three were accepted while the writer still sits on the first.
    EXPECT_EQ(trace.Written(), 0u);
    EXPECT_FALSE(trace.Flush(0));
    trace.Open();
    ASSERT_TRUE(trace.Flush(20000));
    EXPECT_EQ(trace.Texts(), (std::vector<std::string>{"[INFO ] one", "[WARN ] two", "[ERROR] three"}));
}

TEST(QueuedTraceTest, StoppingWritesEveryQueuedLineThenTheStopLine)
{
    auto* trace = new RecordingTrace();
    trace->Close();
    for (int i = 0; i < 300; ++i)
        trace->Info("queued {0}", format_arguments(i));
    trace->Open();
    trace->Stop(); // what destroying the logger does first
    std::vector<std::string> texts = trace->Texts();
    ASSERT_EQ(texts.size(), 301u);
    EXPECT_EQ(texts[299], "[INFO ] queued 299");
    EXPECT_EQ(texts.back(), "******* Log Stopped ******");
    EXPECT_FALSE(trace->IsRunning());

    // Nothing is accepted any more, and no worker starts again.
    trace->Info("after the stop");
    EXPECT_TRUE(trace->Flush(1000));
    EXPECT_EQ(trace->Written(), 301u);
    delete trace;
}

TEST(QueuedTraceTest, ALoggerThatNeverLoggedIsDestroyedAtOnce)
{
    auto* trace = new RecordingTrace();
    trace->Stop();
    EXPECT_FALSE(trace->IsStarted()); // no worker to join, and none is started to write the stop line
    trace->Info("too late");
    EXPECT_FALSE(trace->IsStarted());
    EXPECT_EQ(trace->Attempts(), 0);
    delete trace;

    // Disabled and filtered entries start nothing either.
    RecordingTrace filtered(LogLevelError);
    filtered.Info("below the minimum");
    filtered.Enabled(false);
    filtered.Error("disabled");
    EXPECT_FALSE(filtered.IsStarted());
}

TEST(QueuedTraceTest, TenConsecutiveFailuresEndTheWorkerForGood)
{
    struct Case
    {
        const char* writes; // F a failing write, S a successful one, in order
        bool ends;
    } cases[] = {
        {"FFFFFFFFFF", true},
        {"FFFFFFFFF", false},
        {"FFFFFFFFFSFFFFFFFFF", false},
        {"SFFFFFFFFFSFFFFFFFFFF", true},
    };
    for (Case const& c : cases) {
        RecordingTrace trace;
        for (const char* w = c.writes; *w != '\0'; ++w) {
            trace.failing = *w == 'F';
            trace.Info("write");
            ASSERT_TRUE(trace.Flush(20000)) << c.writes;
        }
        if (c.ends) {
            ASSERT_TRUE(Eventually([&] { return !trace.IsRunning(); })) << c.writes;
        }
        EXPECT_EQ(trace.IsRunning(), !c.ends) << c.writes;

        // Writes would succeed now: an ended worker writes nothing more, and none starts again.
        trace.failing = false;
        int attempts = trace.Attempts();
        trace.Info("after");
        ASSERT_TRUE(trace.Flush(20000)) << c.writes;
        EXPECT_EQ(trace.Attempts(), c.ends ? attempts : attempts + 1) << c.writes;
    }
}

TEST(QueuedTraceTest, ChainedLoggersFilterByTheirOwnMinimumAndFlushTogether)
{
    RecordingTrace parent(LogLevelInfo);
    auto* child = new RecordingTrace(LogLevelDebug);
    Shared<ITrace> childHolder(child);
    parent.ChainLogger(childHolder);
    child->Close();

    parent.Debug("detail");
    parent.Log(LogLevelNone, "plain");
    parent.Warn("first\nsecond");
    EXPECT_FALSE(parent.Flush(50)); // the child is still held
    child->Open();
    ASSERT_TRUE(parent.Flush(20000));

    EXPECT_EQ(parent.Texts(), (std::vector<std::string>{"plain", "[WARN ] first\n" + std::string(29, ' ') + "second"}));
    EXPECT_EQ(child->Texts(), (std::vector<std::string>{"[DEBUG] detail", "plain",
                                                         "[WARN ] first\n" + std::string(29, ' ') + "second"}));
    parent.UnchainLogger(child);
}

TEST(QueuedTraceTest, ManyThreadsLoseNoLine)
{
    RecordingTrace trace;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&trace, t] {
            for (int i = 0; i < 2000; ++i)
                trace.Info("{0}:{1}", format_arguments(t, i));
        });
    for (auto& thread : threads)
        thread.join();
    ASSERT_TRUE(trace.Flush(20000));
    std::vector<int> next(4, 0);
    for (std::string const& text : trace.Texts()) {
        int t = text[8] - '0';
        EXPECT_EQ(text.substr(10), std::to_string(next[t])) << text;
        ++next[t];
    }
    EXPECT_EQ(next, std::vector<int>(4, 2000));
}

namespace {

class Dying : public Thread
{
protected:
    void DoWork() override { throw RuntimeException("worker failed"); }
};

} // namespace

// The Error line of a thread that ends the process must reach the trace, although the logger
// writes on its own thread.
TEST(QueuedTraceTest, ADyingThreadsErrorLineReachesTheTraceFile)
{
    Qorva::Test::TemporaryDirectory directory("trace-death");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Shared<ITrace> logger(new FileTrace(FileTraceConfig(LogLevelInfo, "trace", "txt", true, 1u << 30, "header",
                                                            directory.Path())));
        Shared<StaticState> state = StaticState::Construct(
            StaticStateConfig(logger, Shared<OstivMetaTag>(), String("T"), String("1"), String("")));
        // A backlog the worker is still writing when the thread dies.
        for (int i = 0; i < 20000; ++i)
            XTrace::Info("busy {0}", format_arguments(i));
        Dying thread;
        thread.Start();
        thread.Join();
        _exit(3); // not reached: the thread ends the process
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::string text = Qorva::Test::ReadWholeFile(directory.File("trace.txt"));
    EXPECT_NE(text.find("busy 19999\r\n"), std::string::npos);
    EXPECT_NE(text.find("[ERROR] Runtime Error: 'worker failed' at "), std::string::npos) << text;
    EXPECT_NE(text.find(" / Process Started at "), std::string::npos);
}

// The console trace (--ConsoleLog) quotes what hosts printed: on the terminal their control bytes
// and escape sequences are shown as \xNN, the continuation lines still start under the text.
TEST(QueuedTraceTest, TheConsoleTraceShowsAHostsControlBytesEscaped)
{
    Qorva::Test::TemporaryDirectory directory("console-trace");
    std::string screen;
    {
        Qorva::Test::ConsoleCapture console(directory.File("console.txt"));
        {
            ConsoleTrace trace(LogLevelInfo, true);
            trace.Info("ShellRedirector: root@h\x1b]0;pwned\x07-\x1b[2J-:~# \xff\r\nnext");
            EXPECT_TRUE(trace.Flush(10000));
        }
        console.Restore();
        screen = console.Text();
    }
    EXPECT_NE(screen.find("[INFO ] ShellRedirector: root@h\\x1B]0;pwned\\x07-\\x1B[2J-:~# \\xFF\r\n" +
                          std::string(29, ' ') + "next\n"),
              std::string::npos)
        << screen;
    EXPECT_EQ(screen.find_first_of("\x1b\x07"), std::string::npos) << screen;
}
