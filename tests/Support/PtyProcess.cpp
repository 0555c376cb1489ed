/*
 * Starts a child on a new pseudo-terminal and gives the test the master side to write to, read
 * from and wait on. The constructor prepares the environment, argument pointers and processor set
 * before it forks, and the child only resets inherited state and calls execve. Reads and writes
 * poll the master against a deadline or until all bytes are gone. WaitForExit and Terminate share
 * _reaped and _status, so the child is collected once and its status can be asked for again. After
 * Terminate the master is closed and no more text can be exchanged.
 */
#include "Support/PtyProcess.h"

#include "Support/Subprocess.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <sys/resource.h>
#include <unistd.h>

extern char** environ;

namespace Qorva::Test {

namespace {

using Clock = std::chrono::steady_clock;

// An inherited entry is dropped when `extra` names the same variable, and `extra` is then appended
// whole. With PATH=/bin inherited and PATH=/stubs:/bin added, only the second reaches the child,
// so the result does not depend on which duplicate a program would pick.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& extra)
{
    std::vector<std::string> merged;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text = *entry;
        std::string name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const auto& added : extra)
            if (added.substr(0, added.find('=')) == name)
                replaced = true;
        if (!replaced)
            merged.push_back(text);
    }
    merged.insert(merged.end(), extra.begin(), extra.end());
    return merged;
}

// The pointers lead into the strings of `texts`, which must outlive them and stay unchanged until
// execve. The closing null is how execve finds the end.
std::vector<char*> Pointers(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (auto& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

PtyProcess::PtyProcess(const std::vector<std::string>& argv) : PtyProcess(argv, Options{}) {}

PtyProcess::PtyProcess(const std::vector<std::string>& argv, const Options& options)
{
    if (argv.empty())
        throw std::runtime_error("PtyProcess: empty command line");
    // Everything the child needs is prepared here: between fork and exec only
    // async-signal-safe calls are allowed, and other threads may hold malloc's lock.
    std::string program = FindProgram(argv[0]);
    std::vector<std::string> args = argv;
    std::vector<std::string> env = MergedEnvironment(options.environment);
    std::vector<char*> argPointers = Pointers(args);
    std::vector<char*> envPointers = Pointers(env);
    std::string execFailure = "PtyProcess: cannot execute " + program + "\r\n";
    std::string chdirFailure = "PtyProcess: cannot enter " + options.workingDirectory + "\r\n";

    // The first `processors` of ours, chosen here: sched_setaffinity alone is made in the child.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    // Without a limit, or when our own set cannot be read, the child simply inherits our
    // processors.
    bool const holdProcessors = options.processors > 0 && sched_getaffinity(0, sizeof allowed, &allowed) == 0;
    if (holdProcessors) {
        int kept = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            // With processors 2, 3 and 6 allowed and a limit of 2, `kept` reaches 3 at processor
            // 6, which is cleared; 2 and 3 stay.
            if (CPU_ISSET(cpu, &allowed) && ++kept > options.processors)
                CPU_CLR(cpu, &allowed);
        }
    }

    winsize size{};
    size.ws_col = options.columns;
    size.ws_row = options.rows;
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0)
        throw std::runtime_error(std::string("forkpty: ") + std::strerror(errno));
    if (pid == 0) {
        // A blocked signal stays blocked across exec, so a mask set by the calling thread would
        // otherwise reach the program.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // Exec keeps ignored signals ignored. Without this a child of a process that ignores
        // SIGPIPE or SIGINT would ignore them too.
        for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD, SIGTTOU, SIGTTIN})
            signal(sig, SIG_DFL);
        // Descriptors 0 to 2 are the terminal. Others inherited from us would stay open in the
        // program, masters of other terminals among them.
        closefrom(3);
        if (options.openFileLimit != 0) {
            rlimit limit{options.openFileLimit, options.openFileLimit};
            setrlimit(RLIMIT_NOFILE, &limit);
        }
        // 126 sets a failed processor limit apart from the 127 of a missing folder or program.
        if (holdProcessors && sched_setaffinity(0, sizeof allowed, &allowed) != 0)
            _exit(126);
        if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) {
            ssize_t ignored = write(2, chdirFailure.data(), chdirFailure.size());
            (void)ignored;
            _exit(127);
        }
        execve(program.c_str(), argPointers.data(), envPointers.data());
        // Reached only when execve failed, as it does not return on success. _exit skips the exit
        // handlers and stream buffers copied from the parent.
        ssize_t ignored = write(2, execFailure.data(), execFailure.size());
        (void)ignored;
        _exit(127);
    }
    // A program started later by exec must not hold a copy of the master, or closing ours would
    // not hang up this terminal.
    fcntl(master, F_SETFD, FD_CLOEXEC);
    _master = master;
    _pid = pid;
}

PtyProcess::~PtyProcess()
{
    Terminate();
}

void PtyProcess::Write(std::string_view text)
{
    size_t done = 0;
    // The terminal may take only part of the text, so the rest is offered again from `done`.
    while (done < text.size()) {
        ssize_t n = write(_master, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd fd{_master, POLLOUT, 0};
            poll(&fd, 1, 100);
            continue;
        }
        if (n <= 0)
            throw std::runtime_error(std::string("PtyProcess: write to terminal failed: ") + std::strerror(errno));
        done += static_cast<size_t>(n);
    }
}

std::string PtyProcess::ReadUntil(std::string_view needle, std::chrono::milliseconds timeout, std::string_view before)
{
    // Only the last bytes of `before` can begin a match that ends in what is read now.
    size_t const carried = needle.empty() ? 0 : std::min(before.size(), needle.size() - 1);
    // With needle "\nOK" and `before` "abc\n", two bytes are carried and `seen` starts as "c\n";
    // an arriving "OK" then completes the match.
    std::string seen(before.substr(before.size() - carried));
    std::string text;
    auto deadline = Clock::now() + timeout;
    // The search comes before any read, so an empty needle returns at once with no text.
    while (seen.find(needle) == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            throw std::runtime_error("PtyProcess: '" + std::string(needle) + "' did not arrive within " +
                                     std::to_string(timeout.count()) + " ms; the terminal showed:\n" + text);
        pollfd fd{_master, POLLIN, 0};
        int ready = poll(&fd, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        // A poll that timed out goes back to the deadline check, which throws with the text so
        // far.
        if (ready <= 0)
            continue;
        char buffer[4096];
        ssize_t n = read(_master, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)  // Linux gives EIO once the slave side is gone
            throw std::runtime_error("PtyProcess: the terminal closed before '" + std::string(needle) +
                                     "' arrived; it showed:\n" + text);
        text.append(buffer, static_cast<size_t>(n));
        seen.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

std::string PtyProcess::ReadFor(std::chrono::milliseconds duration)
{
    std::string text;
    auto deadline = Clock::now() + duration;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return text;
        pollfd fd{_master, POLLIN, 0};
        int ready = poll(&fd, 1, static_cast<int>(left));
        // Time-outs and interrupted polls both go back to the deadline check, which ends the loop.
        if (ready <= 0)
            continue;
        char buffer[4096];
        ssize_t n = read(_master, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return text;
        text.append(buffer, static_cast<size_t>(n));
    }
}

std::optional<int> PtyProcess::WaitForExit(std::chrono::milliseconds timeout)
{
    // A process can be waited for only once, so later calls return the stored status. The free
    // function is named in full because this member hides it.
    if (!_reaped && _pid > 0) {
        int status = 0;
        if (!Qorva::Test::WaitForExit(_pid, timeout, &status))
            return std::nullopt;
        _reaped = true;
        _status = status;
    }
    return _status;
}

void PtyProcess::Terminate()
{
    if (_master >= 0) {
        // Closing comes first, since the hang-up is what lets the child end without a signal from
        // us.
        close(_master);
        _master = -1;
    }
    if (_pid > 0 && !_reaped) {
        // ssh leaves on the hang-up by itself; give it a moment before asking harder.
        int status = 0;
        if (Qorva::Test::WaitForExit(_pid, std::chrono::milliseconds(500), &status))
            _status = status;
        else
            _status = StopProcess(_pid, SIGTERM, std::chrono::seconds(3));
        // Makes a second call do nothing, as when the destructor follows an explicit Terminate.
        _reaped = true;
    }
}

}  // namespace Qorva::Test
