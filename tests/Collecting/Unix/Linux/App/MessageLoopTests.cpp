// The main-thread message loop with the real target manager, and the signal relay that brings
// Ctrl-C and hang-ups to it.
#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Collecting/Unix/Linux/App/CrashHandler.h"
#include "Collecting/Unix/Linux/App/ProgramSignals.h"
#include "Collecting/Unix/Linux/App/Qorva.h"
#include "Support/CapturingTrace.h"
#include "TargetFramework/Messaging/TargetManagerMsg.h"

namespace Qorva::Test {
namespace {

// One message as the loop ran it.
struct Handled
{
    int poster;
    int sequence;
    std::thread::id thread;
};

class Journal
{
public:
    void Add(Handled run)
    {
        std::lock_guard<std::mutex> guard(_mutex);
        _runs.push_back(run);
    }
    std::vector<Handled> Runs() const
    {
        std::lock_guard<std::mutex> guard(_mutex);
        return _runs;
    }

private:
    mutable std::mutex _mutex;
    std::vector<Handled> _runs;
};

class RecordState : public CustomMsgState
{
public:
    RecordState(Journal& journal, int poster, int sequence, bool exit)
        : _journal(journal), _poster(poster), _sequence(sequence), _exit(exit)
    {
    }
    void ProcessCustomMsg(NeverNull<TargetManager> const& manager) override
    {
        _journal.Add({_poster, _sequence, std::this_thread::get_id()});
        if (_exit)
            static_cast<qorva&>(*manager).Exit();
    }

private:
    Journal& _journal;
    int _poster;
    int _sequence;
    bool _exit;
};

void Post(qorva& app, Journal& journal, int poster, int sequence, bool exit = false)
{
    app.PostTargetCallback(NeverNullTransfer<TargetManagerMsg>(
        new CustomMsg(NeverNullTransfer<CustomMsgState>(new RecordState(journal, poster, sequence, exit)))));
}

bool WaitFor(std::function<bool()> const& done)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(MessageLoop, MessagesFromAnyThreadRunOnTheMainThreadInOrderNoneLost)
{
    ScopedStaticState state;
    StopsWorkersFirst<qorva> app;
    Journal journal;
    constexpr int Posters = 6;
    constexpr int PerPoster = 500;
    std::thread last([&] {
        std::vector<std::thread> posters;
        for (int p = 0; p < Posters; ++p)
            posters.emplace_back([&, p] {
                for (int i = 0; i < PerPoster; ++i)
                    Post(app, journal, p, i);
            });
        for (std::thread& poster : posters)
            poster.join();
        Post(app, journal, Posters, 0, true);
    });
    app.MessageLoop();
    last.join();

    std::vector<Handled> runs = journal.Runs();
    ASSERT_EQ(runs.size(), static_cast<size_t>(Posters * PerPoster + 1));
    std::vector<int> next(Posters + 1, 0);
    for (Handled const& run : runs) {
        EXPECT_EQ(run.thread, std::this_thread::get_id());
        EXPECT_EQ(run.sequence, next[run.poster]) << "poster " << run.poster;
        next[run.poster] = run.sequence + 1;
    }
    EXPECT_EQ(runs.back().poster, Posters);
    EXPECT_TRUE(state.Trace().Contains("Leaving the main thread message loop..."));
}

// Exit from inside a handler ends the loop once that pump call returns; what was queued with it
// still runs, nothing waits for another wake-up.
TEST(MessageLoop, ExitFromAHandlerEndsTheLoopAfterThePumpCall)
{
    ScopedStaticState state;
    StopsWorkersFirst<qorva> app;
    Journal journal;
    Post(app, journal, 0, 0, true);
    Post(app, journal, 0, 1);
    app.MessageLoop();
    EXPECT_EQ(journal.Runs().size(), 2u);
    std::vector<std::string> texts = state.Trace().Texts();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[texts.size() - 2], "[INFO ] Exit() called.");
    EXPECT_EQ(texts.back(), "[INFO ] Leaving the main thread message loop...");
}

class SignalRelayTest : public ::testing::Test
{
protected:
    SignalRelayTest()
    {
        _qorva = &app;
        InstallSignalHandlers();
    }
    ~SignalRelayTest() override
    {
        StopSignalRelay();
        _qorva = nullptr;
        for (int signal : {SIGINT, SIGHUP, SIGPIPE, SIGTERM, SIGQUIT})
            std::signal(signal, SIG_DFL);
        for (int signal : CrashSignals)
            std::signal(signal, SIG_DFL);
    }

    ScopedStaticState state;
    StopsWorkersFirst<qorva> app;
};

// While polling, Ctrl-C is only recorded by the handler; FinishUp runs later on the main
// thread's loop, after the user-closed flag was set.
TEST_F(SignalRelayTest, CtrlCWhilePollingFinishesUpOnTheMainThread)
{
    app._state.store(qorva::AppPolling);
    ASSERT_EQ(::raise(SIGINT), 0);
    // The relay traces the signal before it marks the run closed by the user: both are waited for.
    ASSERT_TRUE(WaitFor([&] {
        return app._userClosed.load() && state.Trace().Contains("OnSignalInt() while polling.");
    }));
    EXPECT_EQ(app._state.load(), qorva::AppPolling);

    app.MessageLoop();
    EXPECT_EQ(app._state.load(), qorva::AppFinished);
    EXPECT_EQ(app._exitCode, qorva::ExitIncomplete);
    std::vector<std::string> texts = state.Trace().Texts();
    auto index = [&](std::string const& text) {
        for (size_t i = 0; i < texts.size(); ++i)
            if (texts[i] == text)
                return static_cast<int>(i);
        return -1;
    };
    int signal = index("[INFO ] OnSignalInt() while polling.");
    int finish = index("[INFO ] Finishing up.");
    int leave = index("[INFO ] Leaving the main thread message loop...");
    EXPECT_GE(signal, 0);
    EXPECT_GT(finish, signal);
    EXPECT_GT(leave, finish);
}

TEST_F(SignalRelayTest, HangUpAndBrokenPipeOnlyLog)
{
    ASSERT_EQ(::raise(SIGPIPE), 0);
    ASSERT_EQ(::raise(SIGHUP), 0);
    ASSERT_TRUE(WaitFor([&] { return state.Trace().Contains("OnSignalHup()"); }));
    EXPECT_EQ(app._state.load(), qorva::AppIdle);
    EXPECT_FALSE(app._userClosed.load());
}

} // namespace
} // namespace Qorva::Test
