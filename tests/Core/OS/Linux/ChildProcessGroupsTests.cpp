// The process-wide list of the children's own process groups, with children that lead a session
// as ssh does and have a member of their group below them (as ssh's ProxyCommand helper is).
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Core/OS/Linux/ChildProcessGroups.h"
#include "Support/PausedChildren.h"
#include "Support/ProcessTable.h"

namespace Qorva {
namespace {

using Test::LiveProcesses;
using Test::PausedChildren;
using Test::ProcessEntry;
using Test::ProcessesInGroup;

// A session of its own with a second member of its group, as ssh and its helper.
void LeadAGroupOfTwo()
{
    setsid();
    if (fork() == 0)
        for (;;)
            pause();
}

// True once none of the processes is left (a zombie counts as ended); false after a minute.
template <typename Left> bool EndsWithin(Left left)
{
    auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!left().empty()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

bool GroupEnds(pid_t group)
{
    return EndsWithin([group] { return ProcessesInGroup(group); });
}

bool Ends(std::vector<pid_t> const& processes)
{
    return EndsWithin([&processes] {
        std::vector<pid_t> left;
        for (ProcessEntry const& process : LiveProcesses())
            if (std::find(processes.begin(), processes.end(), process.pid) != processes.end())
                left.push_back(process.pid);
        return left;
    });
}

bool Ends(pid_t process)
{
    return Ends(std::vector<pid_t>{process});
}

TEST(ChildProcessGroups, KillAllEndsEveryListedGroupWholeAndNoOther)
{
    PausedChildren children;
    pid_t const listed = children.Start(LeadAGroupOfTwo);
    pid_t const removed = children.Start(LeadAGroupOfTwo);
    pid_t const unlisted = children.Start(LeadAGroupOfTwo);
    // Listed right after its fork, before it made its own group: still in the test's.
    pid_t const ungrouped = children.Start([] {});
    // The helpers below them are no children of the test: whatever happens, their groups go.
    std::shared_ptr<void> const sweep(nullptr, [&](void*) {
        for (pid_t group : {listed, removed, unlisted})
            kill(-group, SIGKILL);
    });
    ASSERT_EQ(ProcessesInGroup(listed).size(), 2u);
    int const before = ChildProcessGroups::Count();

    ASSERT_TRUE(ChildProcessGroups::Add(listed));
    ASSERT_TRUE(ChildProcessGroups::Add(ungrouped));
    ASSERT_TRUE(ChildProcessGroups::Add(removed));
    ChildProcessGroups::Remove(removed);
    // No id that kill() would read as this process's own group, or every group, is listed.
    EXPECT_FALSE(ChildProcessGroups::Add(0));
    EXPECT_FALSE(ChildProcessGroups::Add(-1));
    EXPECT_EQ(ChildProcessGroups::Count(), before + 2);

    ChildProcessGroups::KillAll();
    EXPECT_TRUE(GroupEnds(listed));
    EXPECT_TRUE(Ends(ungrouped));
    EXPECT_EQ(ProcessesInGroup(removed).size(), 2u);
    EXPECT_EQ(ProcessesInGroup(unlisted).size(), 2u);
    // Still listed until its owner reaps it: its id names no other group meanwhile.
    EXPECT_EQ(ChildProcessGroups::Count(), before + 2);
    ChildProcessGroups::Remove(listed);
    ChildProcessGroups::Remove(ungrouped);
    EXPECT_EQ(ChildProcessGroups::Count(), before);
}

// A child process of the test makes a group of two (or, with `madeGroup` false, a child that has
// not made its group yet), runs `before`, lists the group and ends by `end(group)`, which never
// returns: the child's wait status and the group's id. Whatever the outcome, the group goes with
// the caller's sweep.
struct ListedInAChild
{
    int status = 0;
    pid_t group = 0;
};

template <typename Before, typename End> ListedInAChild ListInAChild(Before before, End end, bool madeGroup = true)
{
    ListedInAChild result;
    int ends[2];
    if (pipe(ends) != 0)
        return result;
    // The child's exit writes out what the test's buffers hold: once is enough.
    std::fflush(nullptr);
    pid_t const process = fork();
    if (process == 0) {
        close(ends[0]);
        before();
        pid_t const group = fork();
        if (group == 0) {
            if (madeGroup)
                LeadAGroupOfTwo();
            for (;;)
                pause();
        }
        // The group is made before the test looks for it.
        while (madeGroup && getpgid(group) != group)
            usleep(1000);
        if (write(ends[1], &group, sizeof group) != sizeof group || !ChildProcessGroups::Add(group))
            _exit(3);
        end(group);
    }
    close(ends[1]);
    ssize_t const got = read(ends[0], &result.group, sizeof result.group);
    close(ends[0]);
    if (waitpid(process, &result.status, 0) != process || got != static_cast<ssize_t>(sizeof result.group))
        result.group = 0;
    return result;
}

// A process that lists a group and then ends by exit() - the return from main, a worker's failure
// - kills the group on its way out.
TEST(ChildProcessGroups, AnExitKillsTheGroupsStillListed)
{
    ListedInAChild const child = ListInAChild([] {}, [](pid_t) { std::exit(0); });
    ASSERT_GT(child.group, 0);
    std::shared_ptr<void> const sweep(nullptr, [group = child.group](void*) { kill(-group, SIGKILL); });
    EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) << child.status;
    EXPECT_TRUE(GroupEnds(child.group));
}

// Once the process's end began for good (a crash, an exit without teardown), a group listed
// afterwards - the new ssh of a reconnection still under way - is killed as it is listed, also
// when its leader has not made the group yet (right after its fork). In a child process: the end
// is for good.
TEST(ChildProcessGroups, AfterTheEndForGoodAGroupIsKilledAsItIsListed)
{
    for (bool const madeGroup : {true, false}) {
        SCOPED_TRACE(madeGroup ? "group made" : "group not made yet");
        ListedInAChild const child = ListInAChild(
            [] { ChildProcessGroups::KillAllForGood(); },
            [](pid_t group) {
                // Ten seconds at most: a leader the kill missed fails the test, never holds it.
                int status = 0;
                for (int turn = 0; turn < 1000; ++turn) {
                    pid_t const ended = waitpid(group, &status, WNOHANG);
                    if (ended == group)
                        _exit(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL ? 0 : 4);
                    if (ended < 0 && errno != EINTR)
                        _exit(5);
                    usleep(10000);
                }
                _exit(6);
            },
            madeGroup);
        ASSERT_GT(child.group, 0);
        std::shared_ptr<void> const sweep(nullptr, [group = child.group](void*) {
            kill(-group, SIGKILL);
            kill(group, SIGKILL);
        });
        EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) << child.status;
        EXPECT_TRUE(GroupEnds(child.group));
    }
}

// Children forked behind a ListingGate by a process that then ends before it lists any (a crash
// between the fork and the listing): each child ends instead of going on, also when each holds
// a copy of the other's gate (two gates made before either fork, as two logins at once do).
// Released, a child goes on, listed.
TEST(ListingGate, AChildGoesOnOnlyOnceListedAndEndsWhenItsParentEndsFirst)
{
    struct Case
    {
        char const* name;
        int children;
        bool released;
    } const cases[] = {
        {"one child, parent gone", 1, false},
        {"two children holding each other's gate, parent gone", 2, false},
        {"released", 1, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        int report[2];
        ASSERT_EQ(pipe(report), 0);
        std::fflush(nullptr);
        pid_t const parent = fork();
        if (parent == 0) {
            close(report[0]);
            ListingGate gates[2];
            for (int i = 0; i < c.children; ++i)
                if (!gates[i].Open())
                    _exit(3);
            pid_t children[2] = {0, 0};
            for (int i = 0; i < c.children; ++i) {
                children[i] = fork();
                if (children[i] == 0) {
                    bool const wentOn = gates[i].WaitInChild();
                    if (wentOn && c.released)
                        _exit(0);
                    // Gone on with its parent gone: it stays, as an ssh would, until the sweep.
                    if (wentOn)
                        for (;;)
                            pause();
                    _exit(1);
                }
            }
            if (write(report[1], children, sizeof children) != sizeof children)
                _exit(3);
            if (!c.released)
                _exit(0);
            int const before = ChildProcessGroups::Count();
            bool const listed = gates[0].ListAndRelease(children[0]);
            int const after = ChildProcessGroups::Count();
            int childStatus = 0;
            while (waitpid(children[0], &childStatus, 0) < 0 && errno == EINTR) {}
            _exit(listed && after == before + 1 && WIFEXITED(childStatus) && WEXITSTATUS(childStatus) == 0 ? 0 : 4);
        }
        close(report[1]);
        pid_t children[2] = {0, 0};
        ssize_t const got = read(report[0], children, sizeof children);
        close(report[0]);
        std::shared_ptr<void> const sweep(nullptr, [&children](void*) {
            for (pid_t child : children)
                if (child > 0)
                    kill(child, SIGKILL);
        });
        int status = 0;
        ASSERT_EQ(waitpid(parent, &status, 0), parent);
        ASSERT_EQ(got, static_cast<ssize_t>(sizeof children));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_TRUE(Ends(std::vector<pid_t>(children, children + c.children)));
    }
}

} // namespace
} // namespace Qorva
