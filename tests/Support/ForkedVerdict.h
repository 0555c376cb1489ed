// ForkedVerdict: a test body run in a forked child, for what must not outlive it in the test
// process (a private mount, capabilities dropped); its verdict comes back through a pipe. Fork
// before the test starts threads of its own: only the forking thread goes on in the child.
#pragma once

#include <cerrno>
#include <cstring>
#include <exception>
#include <functional>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <linux/capability.h>

namespace Qorva::Test {

// "what: the system's words for errno".
inline std::string SystemError(std::string const& step)
{
    return step + ": " + std::strerror(errno);
}

// Runs the body in a forked child; its text ("" for success) comes back.
inline std::string InChild(std::function<std::string()> const& body)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return SystemError("pipe");
    pid_t pid = ::fork();
    if (pid < 0)
        return SystemError("fork");
    if (pid == 0) {
        ::close(fds[0]);
        std::string verdict;
        try {
            verdict = body();
        } catch (std::exception const& error) {
            verdict = std::string("exception: ") + error.what();
        }
        if (!verdict.empty())
            (void)!::write(fds[1], verdict.data(), verdict.size());
        ::_exit(verdict.empty() ? 0 : 1);
    }
    ::close(fds[1]);
    std::string verdict;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        verdict.append(buffer, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status))
        return "the child ended by signal " + std::to_string(WTERMSIG(status)) + " " + verdict;
    if (WEXITSTATUS(status) != 0 && verdict.empty())
        return "the child failed without a word";
    return verdict;
}

// Takes the permission checks' bypass from this thread and the threads it starts later, so that
// the root the suites run as meets a folder's mode as any user does. "" or why it failed.
inline std::string DropPermissionBypass()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return SystemError("capget");
    for (int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
        data[capability / 32].effective &= ~(1u << (capability % 32));
    if (::syscall(SYS_capset, &header, data) != 0)
        return SystemError("capset");
    return "";
}

} // namespace Qorva::Test
