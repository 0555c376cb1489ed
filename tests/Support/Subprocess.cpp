/*
 * Starts other programs, feeds them input, collects their output and ends them when they run over
 * time. A call to RunCommand goes down through SpawnProcess, which finds the program's file with
 * FindProgram and starts it with only the three standard descriptors open. It then moves bytes
 * both ways until the output closes, and reaps the child through WaitForExit or, past the
 * deadline, StopProcess. One deadline covers the transfer and the wait for the exit. A caller of
 * SpawnProcess itself has to reap the pid it gets.
 */
#include "Support/Subprocess.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace Qorva::Test {

namespace {

using Clock = std::chrono::steady_clock;

// Owns one descriptor, -1 meaning none. It can't be copied, as two owners would close the same
// number twice, the second time perhaps after another open had been given it.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : _fd(fd) {}
    ~Fd() { Reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return _fd; }
    void Reset()
    {
        if (_fd >= 0)
            close(_fd);
        _fd = -1;
    }

private:
    int _fd = -1;
};

bool IsExecutable(const std::string& path)
{
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Never negative, because poll takes a negative timeout as "wait for ever". The cast drops
// fractions: with 0.7 ms left this gives 0, which RunCommand's loop counts as timed out.
int RemainingMs(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace

std::string CommandResult::Outcome() const
{
    // Comes first because RunCommand fills in neither signal nor exit code for a command that
    // timed out.
    if (timedOut)
        return "timed out";
    if (signal != 0)
        return "signal " + std::to_string(signal);
    return "exit " + std::to_string(exitCode);
}

// Adds no quotes, so the words "a b" and "c" read as a b c: good for messages, while
// ShellCommandLine gives text a shell splits back into the same words.
std::string JoinCommandLine(const std::vector<std::string>& argv)
{
    std::string text;
    for (const auto& arg : argv) {
        if (!text.empty())
            text += ' ';
        text += arg;
    }
    return text;
}

// Inside single quotes a shell treats no character specially, so only the quote itself needs care:
// it closes the word, adds an escaped quote and opens it again. it's becomes 'it'\''s', and an
// empty text becomes '', still a word.
std::string ShellWord(std::string_view text)
{
    std::string word = "'";
    for (char c : text)
        word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

std::string ShellCommandLine(const std::vector<std::string>& argv)
{
    std::string text;
    for (const auto& arg : argv)
        text += (text.empty() ? "" : " ") + ShellWord(arg);
    return text;
}

std::string FindProgram(std::string_view name)
{
    std::string wanted(name);
    // A name with a slash is a path already and is never looked up along PATH.
    if (wanted.find('/') != std::string::npos) {
        if (IsExecutable(wanted))
            return wanted;
        throw std::runtime_error("program not found or not executable: " + wanted);
    }
    const char* pathVariable = std::getenv("PATH");
    std::string searchPath = pathVariable != nullptr ? pathVariable : "/usr/local/bin:/usr/bin:/bin";
    // Put last, so that a program PATH already leads to wins over one of the same name in these
    // folders.
    searchPath += ":/usr/sbin:/sbin";
    size_t start = 0;
    // The last entry has end at the text's size, so start becomes size + 1 and the loop ends.
    // Empty entries, as between the colons of "/a::/b", are skipped rather than taken as the
    // current folder.
    while (start <= searchPath.size()) {
        size_t end = searchPath.find(':', start);
        if (end == std::string::npos)
            end = searchPath.size();
        std::string dir = searchPath.substr(start, end - start);
        if (!dir.empty()) {
            std::string candidate = dir + "/" + wanted;
            if (IsExecutable(candidate))
                return candidate;
        }
        start = end + 1;
    }
    throw std::runtime_error("program '" + wanted + "' not found along PATH (" + searchPath + ")");
}

pid_t SpawnProcess(const std::vector<std::string>& argv, int stdinFd, int stdoutFd, int stderrFd)
{
    if (argv.empty())
        throw std::runtime_error("SpawnProcess: empty command line");
    // Looked up before the spawn objects are set up, so a throw here leaves nothing to destroy.
    // posix_spawn, unlike posix_spawnp, doesn't search PATH itself.
    std::string program = FindProgram(argv[0]);

    std::vector<char*> args;
    // These pointers borrow argv's own text, so argv must stay unchanged until posix_spawn has
    // returned.
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const int wanted[3] = {stdinFd, stdoutFd, stderrFd};
    // A negative descriptor stands for /dev/null. The child carries out the actions in the order
    // they are added, so the copies to 0, 1 and 2 are made before the descriptors from 3 up are
    // closed.
    for (int target = 0; target < 3; ++target) {
        if (wanted[target] >= 0)
            posix_spawn_file_actions_adddup2(&actions, wanted[target], target);
        else
            posix_spawn_file_actions_addopen(&actions, target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY, 0);
    }
    // Descriptors of other tests' sockets must not leak into servers that outlive them.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Ignored signals and the signal mask pass through exec. Without this reset a child of a
    // program that ignores SIGPIPE or blocks SIGTERM would do so too, and StopProcess with SIGTERM
    // might have to wait out its grace.
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD, SIGTTOU, SIGTTIN})
        sigaddset(&defaults, sig);
    sigset_t emptyMask;
    sigemptyset(&emptyMask);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &emptyMask);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = -1;
    int rc = posix_spawn(&pid, program.c_str(), &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawn returns the error number itself, so the message uses rc and not errno.
    if (rc != 0)
        throw std::runtime_error("cannot start '" + JoinCommandLine(argv) + "': " + std::strerror(rc));
    return pid;
}

// Polls every 5 ms and looks at least once, even with a zero timeout. True means there is nothing
// left to wait for; *waitStatus is written only when this call reaped the child, and otherwise
// keeps the caller's value.
bool WaitForExit(pid_t pid, std::chrono::milliseconds timeout, int* waitStatus)
{
    auto deadline = Clock::now() + timeout;
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            if (waitStatus != nullptr)
                *waitStatus = status;
            return true;
        }
        if (r < 0 && errno != EINTR)
            return true;  // not our child (any more): nothing left to wait for
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

int StopProcess(pid_t pid, int firstSignal, std::chrono::milliseconds grace)
{
    int status = 0;
    // kill takes 0 as the caller's own process group and -1 as every process it may signal, so a
    // pid that was never set must not get that far.
    if (pid <= 0)
        return status;
    kill(pid, firstSignal);
    if (!WaitForExit(pid, grace, &status)) {
        kill(pid, SIGKILL);
        WaitForExit(pid, std::chrono::seconds(30), &status);
    }
    return status;
}

CommandResult RunCommand(const std::vector<std::string>& argv, std::string_view input,
                         std::chrono::milliseconds timeout)
{
    // Standard input is a socket so that a child which stops reading cannot
    // kill this process with SIGPIPE (send() takes MSG_NOSIGNAL, write() to a pipe would not).
    int inputPair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, inputPair) != 0)
        throw std::runtime_error(std::string("socketpair: ") + std::strerror(errno));
    Fd inputOurs(inputPair[0]), inputChild(inputPair[1]);
    int outputPipe[2];
    if (pipe2(outputPipe, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
    Fd outputOurs(outputPipe[0]), outputChild(outputPipe[1]);

    pid_t pid = SpawnProcess(argv, inputChild.Get(), outputChild.Get(), outputChild.Get());
    // The child has its own copies by now. Were ours kept, the read below would never see the end
    // of the output, and a send would not fail once the child had closed its input.
    inputChild.Reset();
    outputChild.Reset();

    CommandResult result;
    size_t written = 0;
    // Nothing will be sent, so the loop never gets to its own shutdown; a child that reads its
    // input needs the end of file now.
    if (input.empty())
        shutdown(inputOurs.Get(), SHUT_WR);
    auto deadline = Clock::now() + timeout;
    bool outputOpen = true;
    // Sending and reading share one loop: a child such as cat, given a large input, would block on
    // a full output pipe while this side blocked on sending. The loop ends once all holders of the
    // pipe's write end have closed it, so a background process that keeps it open takes the call
    // to its timeout.
    while (outputOpen) {
        pollfd fds[2] = {{outputOurs.Get(), POLLIN, 0}, {inputOurs.Get(), 0, 0}};
        nfds_t count = 1;
        // The socket is polled only while input is left; afterwards its hang-up would wake poll
        // again and again.
        if (written < input.size()) {
            fds[1].events = POLLOUT;
            count = 2;
        }
        int left = RemainingMs(deadline);
        if (left == 0) {
            result.timedOut = true;
            break;
        }
        int ready = poll(fds, count, left);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            break;
        if (count == 2 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
            // May take only part: of 10 bytes with 4 taken, written is 4 and the next round offers
            // the other 6.
            ssize_t n = send(inputOurs.Get(), input.data() + written, input.size() - written, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0)
                written += static_cast<size_t>(n);
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                written = input.size();  // the child closed its input: drop the rest
            if (written == input.size())
                shutdown(inputOurs.Get(), SHUT_WR);
        }
        // A hang-up can come with output still in the pipe, so it leads to a read as well; only a
        // read of 0 bytes or a real error ends the loop.
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buffer[8192];
            ssize_t n = read(outputOurs.Get(), buffer, sizeof buffer);
            if (n > 0)
                result.output.append(buffer, static_cast<size_t>(n));
            else if (n == 0 || (errno != EINTR && errno != EAGAIN))
                outputOpen = false;
        }
    }

    int status = 0;
    if (result.timedOut) {
        status = StopProcess(pid, SIGKILL, std::chrono::seconds(5));
    } else if (!WaitForExit(pid, std::chrono::milliseconds(RemainingMs(deadline)), &status)) {
        // The output closed but the child lingers (a daemon it left holds no pipe).
        result.timedOut = true;
        status = StopProcess(pid, SIGKILL, std::chrono::seconds(5));
    }
    // After a timeout the status would show this function's own SIGKILL, so it is left out of the
    // result.
    if (!result.timedOut) {
        if (WIFEXITED(status))
            result.exitCode = WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
            result.signal = WTERMSIG(status);
    }
    return result;
}

std::string RunCommandOrThrow(const std::vector<std::string>& argv, std::string_view input,
                              std::chrono::milliseconds timeout)
{
    CommandResult result = RunCommand(argv, input, timeout);
    if (!result.Succeeded())
        throw std::runtime_error("'" + JoinCommandLine(argv) + "' failed (" + result.Outcome() + "):\n" + result.output);
    return result.output;
}

}  // namespace Qorva::Test
