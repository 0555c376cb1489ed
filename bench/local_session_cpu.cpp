// local_session_cpu [--polls N] [--settle S]
//
// The whole program as a user runs it: build/brenvale on a pseudo-terminal collects this machine
// (every disk taken) in a session of 5-second polls (the test flag PollSeconds=5), while sysstat's
// sadc samples the same machine every 5 seconds over the same window ("sadc 5 N+1 FILE"). After S
// polls to settle (default 2) it measures the next N (default 24) and prints "key value" lines:
//   program_cpu_us_per_poll   the program's CPU (its threads' run time) and its children's, per poll
//   own_cpu_us_per_poll       the program's own part (and the same to the clock tick)
//   children_cpu_us_per_poll  the children's part (reaped children, in clock ticks)
//   processes_per_poll        processes the program and its descendants started (the kernel's
//                             process events; needs root and the first network namespace: elsewhere
//                             this and threads_per_poll are n/a with the cause, the rest measured)
//   threads_per_poll          threads the program started
//   sadc_cpu_us_per_sample    sadc's own rusage over the window less that of "sadc 1 1", per
//                             further sample
//   speed                     sadc per sample / program per poll, higher is lighter, with the
//                             CPU time ratio beside it
#include <linux/cn_proc.h>
#include <linux/connector.h>
#include <linux/netlink.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "BenchSupport.h"
#include "Support/CollectorProgram.h"

using namespace Qorva;

namespace {

constexpr char const* DiskHeader = "Disk           ReadIOPS     WriteIOPS    ReadLatency  WriteLatency\n";
constexpr char const* SadcPath = "/usr/lib/sysstat/sadc";
constexpr int PollSeconds = 5;

// The kernel's process events for one process tree: forks of processes and of threads whose
// parent belongs to the tree. A socket of its own read on a thread of its own.
class ForkWatch
{
public:
    // Empty when the events come; otherwise why they cannot be had (not root, no connector, a
    // network namespace of its own).
    std::string Start(pid_t root)
    {
        _tree.insert(root);
        _root = root;
        _socket = socket(PF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_CONNECTOR);
        if (_socket < 0)
            return std::string("netlink socket: ") + std::strerror(errno);
        int const size = 4 << 20;
        setsockopt(_socket, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size);
        sockaddr_nl address{};
        address.nl_family = AF_NETLINK;
        address.nl_groups = CN_IDX_PROC;
        address.nl_pid = 0;
        if (bind(_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            return std::string("netlink bind: ") + std::strerror(errno);
        if (!Listen(PROC_CN_MCAST_LISTEN)) {
            int const error = errno;
            // The kernel's connector lives in the first network namespace alone: elsewhere the
            // request finds no one to take it.
            if (error == ECONNREFUSED)
                return std::string("process events: ") + std::strerror(error) +
                       "; the kernel sends them to the first network namespace only";
            return std::string("process events: ") + std::strerror(error);
        }
        timeval wait{0, 200000};
        setsockopt(_socket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        _reader = std::thread([this] { Read(); });
        return "";
    }
    ~ForkWatch()
    {
        _stop = true;
        if (_reader.joinable())
            _reader.join();
        if (_socket >= 0) {
            Listen(PROC_CN_MCAST_IGNORE);
            close(_socket);
        }
    }
    // Counts from now on.
    void Reset()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        processes = threads = 0;
    }
    void Counts(int& processCount, int& threadCount, bool& overflowed)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        processCount = processes;
        threadCount = threads;
        overflowed = _overflowed;
    }

private:
    bool Listen(proc_cn_mcast_op op)
    {
        // A netlink header, the connector's message and the operation, back to back.
        constexpr size_t Size = NLMSG_LENGTH(sizeof(cn_msg) + sizeof(proc_cn_mcast_op));
        alignas(nlmsghdr) char request[Size] = {};
        auto* header = reinterpret_cast<nlmsghdr*>(request);
        header->nlmsg_len = Size;
        header->nlmsg_type = NLMSG_DONE;
        auto* message = static_cast<cn_msg*>(NLMSG_DATA(header));
        message->id.idx = CN_IDX_PROC;
        message->id.val = CN_VAL_PROC;
        message->len = sizeof op;
        std::memcpy(message->data, &op, sizeof op);
        return send(_socket, request, Size, 0) == static_cast<ssize_t>(Size);
    }
    void Read()
    {
        alignas(nlmsghdr) char buffer[16384];
        while (!_stop) {
            ssize_t got = recv(_socket, buffer, sizeof buffer, 0);
            if (got < 0) {
                if (errno == ENOBUFS) {
                    std::lock_guard<std::mutex> lock(_mutex);
                    _overflowed = true;
                }
                continue;
            }
            int left = static_cast<int>(got);
            for (auto* header = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(header, left);
                 header = NLMSG_NEXT(header, left)) {
                auto* message = static_cast<cn_msg*>(NLMSG_DATA(header));
                auto* event = reinterpret_cast<proc_event*>(message->data);
                if (event->what == proc_event::PROC_EVENT_FORK)
                    OnFork(event->event_data.fork.parent_tgid, event->event_data.fork.child_pid,
                           event->event_data.fork.child_tgid);
            }
        }
    }
    void OnFork(pid_t parentTgid, pid_t childPid, pid_t childTgid)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (childPid != childTgid) {
            if (childTgid == _root)
                ++threads;
            return;
        }
        if (_tree.count(parentTgid) == 0)
            return;
        _tree.insert(childTgid);
        ++processes;
    }

    int _socket = -1;
    pid_t _root = 0;
    std::atomic<bool> _stop{false};
    std::thread _reader;
    std::mutex _mutex;
    std::set<pid_t> _tree;
    bool _overflowed = false;
    int processes = 0;
    int threads = 0;
};

// Nanoseconds each live thread of the process has run ("/proc/PID/task/TID/schedstat").
std::map<pid_t, double> ThreadRunTimes(pid_t pid)
{
    std::map<pid_t, double> times;
    std::string const folder = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* tasks = opendir(folder.c_str())) {
        while (dirent* entry = readdir(tasks)) {
            if (entry->d_name[0] == '.')
                continue;
            std::ifstream stat(folder + "/" + entry->d_name + "/schedstat");
            double ns = 0;
            if (stat >> ns)
                times[std::atoi(entry->d_name)] = ns;
        }
        closedir(tasks);
    }
    return times;
}

// The run time the threads of `after` added since `before` (a thread new since then counts whole).
double AddedMicroseconds(std::map<pid_t, double> const& before, std::map<pid_t, double> const& after)
{
    double added = 0;
    for (auto const& [tid, ns] : after) {
        auto const earlier = before.find(tid);
        added += ns - (earlier == before.end() ? 0.0 : earlier->second);
    }
    return added / 1000.0;
}

// Fields 14 to 17 of "/proc/PID/stat" in microseconds: the process's own user and system time
// (every thread's, ended ones too, but only to the clock tick) and that of the children it reaped.
struct StatTimes
{
    double own = -1;
    double children = -1;
};

StatTimes ReadStatTimes(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t const close = text.rfind(')');
    StatTimes times;
    if (close == std::string::npos)
        return times;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks[18] = {};
    // After the name: state is field 3.
    for (int number = 3; number <= 17 && fields >> field; ++number)
        ticks[number] = std::atof(field.c_str());
    double const tick = 1e6 / static_cast<double>(sysconf(_SC_CLK_TCK));
    times.own = (ticks[14] + ticks[15]) * tick;
    times.children = (ticks[16] + ticks[17]) * tick;
    return times;
}

pid_t StartSadc(std::string const& interval, std::string const& count, std::string const& file)
{
    char const* const argv[] = {SadcPath, interval.c_str(), count.c_str(), file.c_str(), nullptr};
    pid_t child = -1;
    if (posix_spawn(&child, SadcPath, nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
        return -1;
    return child;
}

// The CPU microseconds of the ended sadc; -1 when it failed.
double WaitSadc(pid_t child)
{
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6 + usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
}

int Usage()
{
    std::cerr << "usage: local_session_cpu [--polls N] [--settle S]\n";
    return 2;
}

int Run(int polls, int settle)
{
    std::string const saFile = (std::filesystem::temp_directory_path() /
                                ("local_session_cpu.sa." + std::to_string(getpid())))
                                   .string();
    Test::CollectorProgram run;
    run.localDisks = true;
    run.WriteMetaFile(Test::CollectorProgram::ValidTag());
    run.Start({"--metafile=meta.xml", "-n", "-y", "--settest=PollSeconds=" + std::to_string(PollSeconds)});
    ForkWatch watch;
    // Without the events the CPU figures are still measured; the counts are said to be missing.
    std::string const unwatched = watch.Start(run.Process().Pid());
    pid_t const pid = run.Process().Pid();
    run.Answer("yes");
    run.Answer("yes");
    run.ExpectMenu();
    run.Type("1");
    run.Expect("Beginning the session.");
    for (int i = 0; i < settle + 1; ++i)
        run.Expect(DiskHeader, Test::CollectorProgram::RemotePatience);

    std::map<pid_t, double> const threadsBefore = ThreadRunTimes(pid);
    StatTimes const statBefore = ReadStatTimes(pid);
    watch.Reset();
    pid_t const sadc = StartSadc(std::to_string(PollSeconds), std::to_string(polls + 1), saFile);
    if (sadc < 0) {
        std::cerr << "sadc cannot run\n";
        return 1;
    }
    for (int i = 0; i < polls; ++i)
        run.Expect(DiskHeader, std::chrono::seconds(60));
    std::map<pid_t, double> const threadsAfter = ThreadRunTimes(pid);
    StatTimes const statAfter = ReadStatTimes(pid);
    int processes = 0, threads = 0;
    bool overflowed = false;
    watch.Counts(processes, threads, overflowed);
    double const sadcWindow = WaitSadc(sadc);
    std::filesystem::remove(saFile);
    double const sadcOne = WaitSadc(StartSadc("1", "1", saFile));
    std::filesystem::remove(saFile);
    run.Signal(SIGINT);
    run.Status(std::chrono::seconds(120));
    if (sadcWindow < 0 || sadcOne < 0) {
        std::cerr << "sadc failed\n";
        return 1;
    }

    double const children = (statAfter.children - statBefore.children) / polls;
    // The threads' run times are exact but lose a thread that ended within the window; the
    // clock-tick figure keeps it. Without the events no thread is known not to have started.
    double const ownExact = AddedMicroseconds(threadsBefore, threadsAfter) / polls;
    double const ownTicks = (statAfter.own - statBefore.own) / polls;
    double const own = unwatched.empty() && threads == 0 ? ownExact : std::max(ownExact, ownTicks);
    double const program = own + children;
    double const sadcPerSample = (sadcWindow - sadcOne) / polls;
    std::printf("polls %d\n", polls);
    std::printf("program_cpu_us_per_poll %.1f\n", program);
    std::printf("own_cpu_us_per_poll %.1f (to the clock tick: %.1f)\n", ownExact, ownTicks);
    std::printf("children_cpu_us_per_poll %.1f\n", children);
    if (unwatched.empty()) {
        std::printf("processes_per_poll %.2f%s\n", static_cast<double>(processes) / polls,
                    overflowed ? " (events lost: a lower bound)" : "");
        std::printf("threads_per_poll %.2f\n", static_cast<double>(threads) / polls);
    } else {
        std::printf("processes_per_poll n/a (%s)\n", unwatched.c_str());
        std::printf("threads_per_poll n/a\n");
    }
    std::printf("sadc_cpu_us_per_sample %.1f\n", sadcPerSample);
    Bench::PrintSpeedAgainst("speed", program, sadcPerSample, "sadc");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    int polls = 24;
    int settle = 2;
    for (int i = 1; i < argc; ++i) {
        std::string const argument = argv[i];
        if (argument == "--polls" && i + 1 < argc)
            polls = std::atoi(argv[++i]);
        else if (argument == "--settle" && i + 1 < argc)
            settle = std::atoi(argv[++i]);
        else
            return Usage();
    }
    if (polls < 1 || settle < 0)
        return Usage();
    try {
        return Run(polls, settle);
    } catch (std::exception const& error) {
        std::cerr << error.what() << "\n";
        return 1;
    }
}
