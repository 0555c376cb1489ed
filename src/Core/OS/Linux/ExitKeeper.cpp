#include "Core/OS/Linux/ExitKeeper.h"

#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "Core/IO/NumberedTempPath.h"
#include "Core/OS/Linux/ChildProcessGroups.h"

namespace Qorva {

namespace {

enum class Kind : uint32_t
{
    GroupListed = 1,
    GroupUnlisted,
    FileListed,
    FileUnlisted,
    StemNamed,
    NumberListed,
    NumberUnlisted,
};

// A record: this header, then `length` bytes of text. One message of a SOCK_SEQPACKET channel,
// so records from many threads never interleave and the keeper never reads half of one.
struct Header
{
    Kind kind;
    uint32_t length;
    uint64_t value;
};

constexpr size_t MaxText = PATH_MAX;

// The program's end of the channel: never closed once made (Stop shuts it down instead), so a
// thread that read it never writes to a descriptor that meanwhile names another file.
std::atomic<int> g_channel{-1};
std::atomic<pid_t> g_keeper{0};
// The errno of the first record refused; 0 while none was.
std::atomic<int> g_refused{0};

void Send(Kind kind, uint64_t value, char const* text = nullptr, size_t length = 0)
{
    int const channel = g_channel.load();
    if (channel < 0 || length > MaxText)
        return;
    int const saved = errno;
    Header header{kind, static_cast<uint32_t>(length), value};
    iovec parts[2] = {{&header, sizeof header}, {const_cast<char*>(text), length}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = length > 0 ? 2 : 1;
    // A keeper gone (killed on its own) gives EPIPE, not SIGPIPE; the record is lost with it.
    ssize_t sent;
    while ((sent = ::sendmsg(channel, &message, MSG_NOSIGNAL)) < 0 && errno == EINTR) {}
    if (sent < 0) {
        // A keeper still there would act on lists that miss this record (an unlisted group whose
        // id is someone else's by then): it goes now, and the watch reports it.
        // A closed end means it is gone already (and may be reaped any moment: its id is not
        // signalled then).
        int const refused = errno;
        int expected = 0;
        g_refused.compare_exchange_strong(expected, refused);
        pid_t const keeper = g_keeper.load();
        if (keeper > 0 && refused != EPIPE && refused != ECONNRESET)
            ::kill(keeper, SIGKILL);
    }
    errno = saved;
}

void SendText(Kind kind, std::string_view text)
{
    Send(kind, 0, text.data(), text.size());
}

// What the program listed and has not unlisted yet.
struct Lists
{
    std::unordered_set<pid_t> groups;
    std::unordered_set<std::string> files;
    std::string stem;
    std::unordered_set<uint64_t> numbered;

    void Apply(Header const& header, char const* text)
    {
        switch (header.kind) {
        case Kind::GroupListed: groups.insert(static_cast<pid_t>(header.value)); break;
        case Kind::GroupUnlisted: groups.erase(static_cast<pid_t>(header.value)); break;
        case Kind::FileListed: files.emplace(text, header.length); break;
        case Kind::FileUnlisted: files.erase(std::string(text, header.length)); break;
        case Kind::StemNamed: stem.assign(text, header.length); break;
        case Kind::NumberListed: numbered.insert(header.value); break;
        case Kind::NumberUnlisted: numbered.erase(header.value); break;
        }
    }

    void CleanUp() const
    {
        for (pid_t group : groups)
            if (group > 0)
                ChildProcessGroups::KillGroup(group);
        for (std::string const& file : files)
            ::unlink(file.c_str());
        if (stem.size() > NumberedTempPath::MaxStemLength)
            return;
        char rebuilt[NumberedTempPath::RebuiltSize];
        for (uint64_t number : numbered) {
            NumberedTempPath::Rebuild(rebuilt, stem.data(), stem.size(), number);
            ::unlink(rebuilt);
        }
    }
};

// The descriptor the keeper reads its channel from.
constexpr int KeeperChannel = 3;

// The kernel's bounds of the arguments and of the environment the process was started with
// (fields 48 to 51 of /proc/self/stat: arg_start, arg_end, env_start, env_end); false when they
// cannot be read. Async-signal-safe calls only, as everywhere else in the fork.
bool StartBounds(uintptr_t (&bounds)[4])
{
    int const stat = ::open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
    if (stat < 0)
        return false;
    char text[4096];
    size_t length = 0;
    while (length < sizeof text - 1) {
        ssize_t const got = ::read(stat, text + length, sizeof text - 1 - length);
        if (got > 0)
            length += static_cast<size_t>(got);
        else if (got == 0 || errno != EINTR)
            break;
    }
    ::close(stat);
    text[length] = '\0';
    // The command name may hold blanks and parentheses: the fields start after the last ')'.
    char const* at = std::strrchr(text, ')');
    if (at == nullptr)
        return false;
    ++at;
    for (int field = 3; field <= 51; ++field) {
        if (*at != ' ')
            return false;
        char const* const digits = ++at;
        uintptr_t value = 0;
        for (; *at >= '0' && *at <= '9'; ++at)
            value = value * 10 + static_cast<uintptr_t>(*at - '0');
        if (field >= 48) {
            if (at == digits)
                return false;
            bounds[field - 48] = value;
        }
        // The fields that are no plain number (the state letter, a negative one).
        while (*at != ' ' && *at != '\n' && *at != '\0')
            ++at;
    }
    return true;
}

// The keeper's command line is its name alone. Were it the program's, a kill by the program's
// command line (pkill -f, kill $(pgrep -f ...)) would take the keeper at the same instant as the
// program, and the clean-up with it. The kernel shows the memory the arguments came in: up to
// their end, or, once the last byte there is not a NUL (as setproctitle leaves it), up to the
// first NUL, which may lie in the environment's memory that follows. The keeper needs neither,
// so both are overwritten, which also drops its copy of the program's environment. Where the
// bounds cannot be read the keeper keeps the program's command line, and does its work all the
// same.
void NameCommandLine()
{
    uintptr_t bounds[4];
    if (!StartBounds(bounds))
        return;
    uintptr_t const argStart = bounds[0];
    uintptr_t const argEnd = bounds[1];
    if (argStart == 0 || argEnd <= argStart)
        return;
    // The environment counts only where the kernel reads on into it.
    uintptr_t const end = bounds[2] == argEnd && bounds[3] >= argEnd ? bounds[3] : argEnd;
    // Nothing the keeper calls reads a variable in memory that is gone.
    environ = nullptr;
    char* const area = reinterpret_cast<char*>(argStart);
    size_t const size = end - argStart;
    std::memset(area, 0, size);
    size_t const name = std::min(std::strlen(ExitKeeper::ProcessName), size - 1);
    std::memcpy(area, ExitKeeper::ProcessName, name);
    // A byte other than NUL at the arguments' end makes the kernel stop at the name's NUL: no
    // empty words follow the name.
    size_t const arguments = argEnd - argStart;
    if (arguments > name + 1)
        area[arguments - 1] = '.';
}

// Held back from the fork until the keeper ignores them: a Ctrl-C at the program's start must not
// end the keeper before it has left the terminal's process group.
constexpr int IgnoredSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU};

// In the forked keeper: away from the program's terminal and signals, holding nothing of the
// program's but its channel (a pipe the program's reader waits on must reach end of file when
// the program ends, not when the keeper does), it keeps the lists until end of file.
[[noreturn]] void Keep(int channel)
{
    ::setsid();
    ::prctl(PR_SET_NAME, ExitKeeper::ProcessName, 0, 0, 0);
    NameCommandLine();
    struct sigaction ignore
    {
    };
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    // One already sent meanwhile is dropped as it is ignored.
    for (int signal : IgnoredSignals)
        ::sigaction(signal, &ignore, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (channel != KeeperChannel) {
        if (::dup2(channel, KeeperChannel) < 0)
            ::_exit(1);
        ::close(channel);
    }
    ::syscall(SYS_close_range, KeeperChannel + 1U, ~0U, 0U);
    int const nothing = ::open("/dev/null", O_RDWR);
    for (int standard = 0; standard <= 2; ++standard)
        if (nothing >= 0 && nothing != standard)
            ::dup2(nothing, standard);
    if (nothing > 2)
        ::close(nothing);

    // Start returns once the keeper is out of the program's reach.
    char const ready = 1;
    if (::send(KeeperChannel, &ready, 1, MSG_NOSIGNAL) != 1)
        ::_exit(1);

    Lists lists;
    alignas(Header) char record[sizeof(Header) + MaxText];
    for (;;) {
        ssize_t const got = ::recv(KeeperChannel, record, sizeof record, 0);
        if (got == 0)
            break;
        if (got < 0) {
            // Only the program's end ends the keeper; a failed read is tried again.
            if (errno != EINTR) {
                pollfd wait{KeeperChannel, POLLIN, 0};
                ::poll(&wait, 1, 100);
            }
            continue;
        }
        Header header;
        if (static_cast<size_t>(got) < sizeof header)
            continue;
        std::memcpy(&header, record, sizeof header);
        if (header.length != static_cast<size_t>(got) - sizeof header)
            continue;
        lists.Apply(header, record + sizeof header);
    }
    lists.CleanUp();
    ::_exit(0);
}

void StopAtExit()
{
    ExitKeeper::Stop();
}

} // namespace

bool ExitKeeper::Start()
{
    if (g_keeper.load() > 0)
        return true;
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
        return false;
    sigset_t held;
    sigset_t before;
    sigemptyset(&held);
    for (int signal : IgnoredSignals)
        sigaddset(&held, signal);
    ::sigprocmask(SIG_BLOCK, &held, &before);
    pid_t const keeper = ::fork();
    if (keeper == 0) {
        ::close(ends[0]);
        Keep(ends[1]);
    }
    int error = errno;
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    ::close(ends[1]);
    char ready = 0;
    ssize_t got = -1;
    if (keeper > 0) {
        while ((got = ::recv(ends[0], &ready, 1, 0)) < 0 && errno == EINTR) {}
        error = got < 0 ? errno : ECHILD;
    }
    if (got != 1) {
        ::close(ends[0]);
        if (keeper > 0)
            while (::waitpid(keeper, nullptr, 0) < 0 && errno == EINTR) {}
        errno = error;
        return false;
    }
    g_channel.store(ends[0]);
    g_keeper.store(keeper);
    std::atexit(StopAtExit);
    return true;
}

pid_t ExitKeeper::Pid()
{
    return g_keeper.load();
}

void ExitKeeper::Stop()
{
    pid_t const keeper = g_keeper.exchange(0);
    if (keeper <= 0)
        return;
    ::shutdown(g_channel.load(), SHUT_WR);
    while (::waitpid(keeper, nullptr, 0) < 0 && errno == EINTR) {}
}

bool ExitKeeper::Watch(void (*onLost)(char const* cause))
{
    pid_t const keeper = g_keeper.load();
    int const channel = g_channel.load();
    if (keeper <= 0 || channel < 0)
        return true;
    try {
        std::thread([keeper, channel, onLost] {
            // The program reads nothing after the start: the channel turns readable only when the
            // keeper's end closes.
            for (;;) {
                pollfd wait{channel, POLLIN | POLLRDHUP, 0};
                if (::poll(&wait, 1, -1) > 0 && (wait.revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR)) != 0)
                    break;
            }
            pid_t owned = keeper;
            // The normal end took it first: nothing was lost.
            if (!g_keeper.compare_exchange_strong(owned, 0))
                return;
            int status = 0;
            while (::waitpid(keeper, &status, 0) < 0 && errno == EINTR) {}
            char cause[64];
            // A record that met a closed end only shows the keeper was gone already: its own end
            // is the cause then. Any other refusal is why the program killed it.
            if (int const refused = g_refused.load(); refused != 0 && refused != EPIPE && refused != ECONNRESET)
                std::snprintf(cause, sizeof cause, "a record sent to it was refused (errno %d)", refused);
            else if (WIFSIGNALED(status))
                std::snprintf(cause, sizeof cause, "killed by signal %d", WTERMSIG(status));
            else
                std::snprintf(cause, sizeof cause, "exited with status %d", WEXITSTATUS(status));
            onLost(cause);
        }).detach();
    } catch (std::system_error const& error) {
        errno = error.code().value();
        return false;
    }
    return true;
}

void ExitKeeper::ListGroup(pid_t group)
{
    Send(Kind::GroupListed, static_cast<uint64_t>(group));
}

void ExitKeeper::UnlistGroup(pid_t group)
{
    Send(Kind::GroupUnlisted, static_cast<uint64_t>(group));
}

void ExitKeeper::ListFile(std::string_view path)
{
    SendText(Kind::FileListed, path);
}

void ExitKeeper::UnlistFile(std::string_view path)
{
    SendText(Kind::FileUnlisted, path);
}

void ExitKeeper::NameStem(std::string_view stem)
{
    SendText(Kind::StemNamed, stem);
}

void ExitKeeper::ListNumberedFile(uint64_t number)
{
    Send(Kind::NumberListed, number);
}

void ExitKeeper::UnlistNumberedFile(uint64_t number)
{
    Send(Kind::NumberUnlisted, number);
}

} // namespace Qorva
