/*
 * Drives Thread through subclasses whose DoWork either records what it sees or throws. The
 * recording worker stores its findings in atomics, which the test reads after Join. The throwing
 * workers run inside death tests, where RunAndDie first installs a logging state, then starts and
 * joins the thread, and the child's exit code and standard error are matched. Stack frames with
 * made-up file names and line numbers make the expected call chains independent of this source's
 * layout.
 */
#include <atomic>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "Core/Framework/Context.h"
#include "Core/Framework/Exception.h"
#include "Core/Framework/StaticState.h"
#include "Core/Framework/TraceBase.h"
#include "Core/Threading/AutoResetEvent.h"
#include "Core/Threading/Thread.h"

using namespace Qorva;

namespace {

class Worker : public Thread
{
public:
    std::atomic<int> runs{0};
    std::atomic<Thread*> attached{nullptr};
    std::atomic<bool> sawNoParent{false};

protected:
    void DoWork() override
    {
        attached = Context::AttachedThread();
        stack_entry frame(nullptr, "w.cpp", 1, "Work", "void Work()");
        // The only frame above this one is the guard's own frame of the new thread.
        sawNoParent = frame.parent() != nullptr && frame.parent()->parent() == nullptr;
        runs.fetch_add(1);
    }
};

class Throwing : public Thread
{
protected:
    void DoWork() override
    {
        stack_entry frame(nullptr, "w/Throwing.cpp", 9, "DoWork", "void Throwing::DoWork()");
        throw NullPtrException("ptr");
    }
};

class ThrowingStd : public Thread
{
protected:
    // This is not one of the framework's exceptions, so the log line is expected to carry the
    // what() text under a different heading from the one for NullPtrException.
    void DoWork() override { throw std::runtime_error("plain failure"); }
};

// Installs a state whose logger writes to standard error, where the death test looks.
void RunAndDie(Thread& thread)
{
    Shared<ITrace> logger(new DebugTrace(LogLevelDebug, true));
    // The state is held in a local so that it outlives both Start and Join; the logger has to be
    // in place when the exception leaves DoWork.
    Shared<StaticState> state =
        StaticState::Construct(StaticStateConfig(logger, Shared<OstivMetaTag>(), String("T"), String(""), String("")));
    stack_entry site(nullptr, "s/Starter.cpp", 77, "Starter", "void Starter()");
    thread.Start();
    thread.Join();
}

} // namespace

TEST(ThreadTest, RunsItsWorkOnceAndJoinsOnce)
{
    Worker worker;
    EXPECT_FALSE(worker.IsStarted());
    worker.Join(); // never started: nothing to join
    worker.Start();
    worker.Join();
    worker.Join();
    EXPECT_EQ(worker.runs.load(), 1);
    EXPECT_EQ(worker.attached.load(), &worker);
    EXPECT_TRUE(worker.sawNoParent.load());
    // A Thread object is good for one start: the second must throw, and the run count checked
    // afterwards shows that the work did not run again.
    try {
        worker.Start();
        ADD_FAILURE() << "second start accepted";
    } catch (FailedValidationException const&) {
    }
    EXPECT_EQ(worker.runs.load(), 1);
}

TEST(ThreadTest, UnstartedThreadIsDestroyedAtOnce)
{
    auto* worker = new Worker();
    delete worker;
}

TEST(ThreadTest, StartContextIsTheCallersChain)
{
    Worker worker;
    {
        stack_entry site(nullptr, "s/Site.cpp", 5, "Site", "void Site()");
        worker.Start();
    }
    worker.Join();
    // The block has ended and site is gone, so this passes only if the thread keeps the starter's
    // chain beyond the life of the starter's frames.
    std::string start = worker.StartContext().to_string(true, 1, stack_entry::root()).std_str();
    EXPECT_EQ(start.rfind("  Site: void Site() - s/Site.cpp (ln:5)\r\n", 0), 0u) << start;
}

TEST(ThreadDeathTest, EscapingExceptionIsLoggedAndEndsTheProcess)
{
    // The threadsafe style runs the test binary afresh for each death statement instead of
    // continuing in a bare fork, which matters because the statement starts threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Throwing thread;
            RunAndDie(thread);
        },
        ::testing::ExitedWithCode(1),
        "\\[ERROR\\] Null Ptr: 'ptr' at \r\n +DoWork: void Throwing::DoWork\\(\\) - w/Throwing.cpp \\(ln:9\\)"
        ".* / Process Started at +Starter: void Starter\\(\\) - s/Starter.cpp \\(ln:77\\)");
    EXPECT_EXIT(
        {
            ThrowingStd thread;
            RunAndDie(thread);
        },
        ::testing::ExitedWithCode(1), "\\[ERROR\\] Unhandled std::exception plain failure @ .* / Process Started at ");
}
