// PausedChildren: processes a test starts to be seen in /proc and by ps - forked ones that do a
// little (take memory, set their name) and then wait, or programs started under a name of the
// test's choosing. The destructor kills and reaps them all.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <vector>

namespace Qorva::Test {

class PausedChildren
{
public:
    PausedChildren() = default;
    ~PausedChildren()
    {
        for (pid_t pid : _children)
            kill(pid, SIGKILL);
        for (pid_t pid : _children)
            while (waitpid(pid, nullptr, 0) == -1 && errno == EINTR) {
            }
    }
    PausedChildren(PausedChildren const&) = delete;
    PausedChildren& operator=(PausedChildren const&) = delete;

    // Forks a child that runs `body` and then waits to be killed; returns once the body is done.
    // The body may make async-signal-safe calls only (system calls, no malloc): the test has
    // other threads whose locks the child inherits taken.
    template <typename Body> pid_t Start(Body body)
    {
        int ready[2];
        if (pipe(ready) != 0)
            throw std::runtime_error("pipe");
        pid_t const pid = fork();
        if (pid == 0) {
            close(ready[0]);
            body();
            char const c = 1;
            if (write(ready[1], &c, 1) != 1)
                _exit(4);
            for (;;)
                pause();
        }
        close(ready[1]);
        if (pid < 0) {
            close(ready[0]);
            throw std::runtime_error("fork");
        }
        _children.push_back(pid);
        char c = 0;
        ssize_t const got = read(ready[0], &c, 1);
        close(ready[0]);
        if (got != 1)
            throw std::runtime_error("child ended before it was ready");
        return pid;
    }

    // For a body: takes a block of the size and touches every page of it, so that it stays
    // resident while the child waits. mmap, not malloc: async-signal-safe.
    static void HoldResident(size_t size)
    {
        void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED)
            _exit(5);
        for (size_t at = 0; at < size; at += 1024)
            static_cast<volatile char*>(block)[at] = 1;
    }

    // `count` children that only wait.
    void StartSleepers(int count)
    {
        for (int i = 0; i < count; ++i)
            Start([] {});
    }

    // The program (looked up along PATH) with the arguments; argv[0] is the name ps shows.
    pid_t Spawn(char const* program, std::vector<std::string> const& argv)
    {
        std::vector<char*> words;
        for (std::string const& word : argv)
            words.push_back(const_cast<char*>(word.c_str()));
        words.push_back(nullptr);
        pid_t pid = 0;
        if (posix_spawnp(&pid, program, nullptr, nullptr, words.data(), environ) != 0)
            throw std::runtime_error(std::string("cannot start ") + program);
        _children.push_back(pid);
        return pid;
    }

private:
    std::vector<pid_t> _children;
};

} // namespace Qorva::Test
