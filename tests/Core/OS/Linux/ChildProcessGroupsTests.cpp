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

// A process that lists a group and then ends by exit() - the return from main, a worker's failure
// - kills the group on its way out.
TEST(ChildProcessGroups, AnExitKillsTheGroupsStillListed)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // The child's exit writes out what the test's buffers hold: once is enough.
    std::fflush(nullptr);
    pid_t const process = fork();
    if (process == 0) {
        close(ends[0]);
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
        std::exit(0);
    }
    close(ends[1]);
    pid_t group = 0;
    ssize_t const got = read(ends[0], &group, sizeof group);
    close(ends[0]);
    int status = 0;
    ASSERT_EQ(waitpid(process, &status, 0), process);
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof group));
    std::shared_ptr<void> const sweep(nullptr, [group](void*) { kill(-group, SIGKILL); });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(GroupEnds(group));
}

// Once the process's end began for good (a crash, an exit without teardown), a group listed
// afterwards - the new ssh of a reconnection still under way - is killed as it is listed. In a
// child process: the end is for good.
TEST(ChildProcessGroups, AfterTheEndForGoodAGroupIsKilledAsItIsListed)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::fflush(nullptr);
    pid_t const process = fork();
    if (process == 0) {
        close(ends[0]);
        ChildProcessGroups::KillAllForGood();
        pid_t const group = fork();
        if (group == 0) {
            LeadAGroupOfTwo();
            for (;;)
                pause();
        }
        while (getpgid(group) != group)
            usleep(1000);
        if (write(ends[1], &group, sizeof group) != sizeof group || !ChildProcessGroups::Add(group))
            _exit(3);
        int status = 0;
        while (waitpid(group, &status, 0) < 0 && errno == EINTR) {}
        _exit(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL ? 0 : 4);
    }
    close(ends[1]);
    pid_t group = 0;
    ssize_t const got = read(ends[0], &group, sizeof group);
    close(ends[0]);
    int status = 0;
    ASSERT_EQ(waitpid(process, &status, 0), process);
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof group));
    std::shared_ptr<void> const sweep(nullptr, [group](void*) { kill(-group, SIGKILL); });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(GroupEnds(group));
}

} // namespace
} // namespace Qorva
