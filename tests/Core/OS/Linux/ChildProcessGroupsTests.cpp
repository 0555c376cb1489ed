// The process-wide list of the children's own process groups, with children that lead a session
// as ssh does and have a member of their group below them (as ssh's ProxyCommand helper is).
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "Core/OS/Linux/ChildProcessGroups.h"
#include "Support/PausedChildren.h"
#include "Support/ProcessTable.h"

namespace Qorva {
namespace {

using Test::PausedChildren;
using Test::ProcessesInGroup;

// A session of its own with a second member of its group, as ssh and its helper.
void LeadAGroupOfTwo()
{
    setsid();
    if (fork() == 0)
        for (;;)
            pause();
}

bool GroupEnds(pid_t group)
{
    auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!ProcessesInGroup(group).empty()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

TEST(ChildProcessGroups, KillAllEndsEveryListedGroupWholeAndNoOther)
{
    PausedChildren children;
    pid_t const listed = children.Start(LeadAGroupOfTwo);
    pid_t const removed = children.Start(LeadAGroupOfTwo);
    pid_t const unlisted = children.Start(LeadAGroupOfTwo);
    // The helpers below them are no children of the test: whatever happens, their groups go.
    std::shared_ptr<void> const sweep(nullptr, [&](void*) {
        for (pid_t group : {listed, removed, unlisted})
            kill(-group, SIGKILL);
    });
    ASSERT_EQ(ProcessesInGroup(listed).size(), 2u);
    int const before = ChildProcessGroups::Count();

    ASSERT_TRUE(ChildProcessGroups::Add(listed));
    ASSERT_TRUE(ChildProcessGroups::Add(removed));
    ChildProcessGroups::Remove(removed);
    // No id that kill() would read as this process's own group, or every group, is listed.
    EXPECT_FALSE(ChildProcessGroups::Add(0));
    EXPECT_FALSE(ChildProcessGroups::Add(-1));
    EXPECT_EQ(ChildProcessGroups::Count(), before + 1);

    ChildProcessGroups::KillAll();
    EXPECT_TRUE(GroupEnds(listed));
    EXPECT_EQ(ProcessesInGroup(removed).size(), 2u);
    EXPECT_EQ(ProcessesInGroup(unlisted).size(), 2u);
    // Still listed until its owner reaps it: its id names no other group meanwhile.
    EXPECT_EQ(ChildProcessGroups::Count(), before + 1);
    ChildProcessGroups::Remove(listed);
    EXPECT_EQ(ChildProcessGroups::Count(), before);
}

// A child process of the test makes a group of two, runs `before`, lists the group and ends by
// `end(group)`, which never returns: the child's wait status and the group's id. Whatever the
// outcome, the group goes with the caller's sweep.
struct ListedInAChild
{
    int status = 0;
    pid_t group = 0;
};

template <typename Before, typename End> ListedInAChild ListInAChild(Before before, End end)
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
            LeadAGroupOfTwo();
            for (;;)
                pause();
        }
        // The group is made before the test looks for it.
        while (getpgid(group) != group)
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
// afterwards - the new ssh of a reconnection still under way - is killed as it is listed. In a
// child process: the end is for good.
TEST(ChildProcessGroups, AfterTheEndForGoodAGroupIsKilledAsItIsListed)
{
    ListedInAChild const child = ListInAChild([] { ChildProcessGroups::KillAllForGood(); },
                                              [](pid_t group) {
                                                  int status = 0;
                                                  while (waitpid(group, &status, 0) < 0 && errno == EINTR) {}
                                                  _exit(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL ? 0 : 4);
                                              });
    ASSERT_GT(child.group, 0);
    std::shared_ptr<void> const sweep(nullptr, [group = child.group](void*) { kill(-group, SIGKILL); });
    EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) << child.status;
    EXPECT_TRUE(GroupEnds(child.group));
}

} // namespace
} // namespace Qorva
