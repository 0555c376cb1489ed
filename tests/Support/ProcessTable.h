// ProcessTable: the machine's processes as /proc shows them, for tests that check what a close
// left running (a process group, the sessions of a server), and the machine's id of a process
// that a PID namespace of its own numbers differently.
#pragma once

#include <algorithm>
#include <dirent.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace Qorva::Test {

struct ProcessEntry
{
    pid_t pid = 0;
    char state = '?';
    pid_t parent = 0;
    pid_t group = 0;
};

// The numbers of a line of /proc/PID/status ("Uid:", "NSpid:"), in their order; empty when the
// process or the line is gone.
inline std::vector<long> StatusNumbers(pid_t pid, std::string const& key)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    std::vector<long> numbers;
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) != 0)
            continue;
        std::istringstream values(line.substr(key.size()));
        long value = 0;
        while (values >> value)
            numbers.push_back(value);
        break;
    }
    return numbers;
}

// The process's state letter, parent and group as /proc/PID/stat gives them; pid 0 and state '?'
// when it is gone.
inline ProcessEntry ProcessStat(pid_t pid)
{
    ProcessEntry process;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    // The command name may hold blanks and parentheses: the fields start after the last ')'.
    size_t const close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size())
        return process;
    process.pid = pid;
    process.state = stat[close + 2];
    char* next = nullptr;
    process.parent = static_cast<pid_t>(std::strtol(stat.c_str() + close + 3, &next, 10));
    process.group = static_cast<pid_t>(std::strtol(next, nullptr, 10));
    return process;
}

// Whether the process /proc/PID/stat described has ended: gone, or a zombie not yet reaped.
inline bool HasEnded(ProcessEntry const& process)
{
    return process.pid == 0 || process.state == 'Z' || process.state == 'X';
}

// Every process that has not ended; a zombie (ended, not yet reaped) is left out.
inline std::vector<ProcessEntry> LiveProcesses()
{
    std::vector<ProcessEntry> found;
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return found;
    while (dirent* entry = readdir(proc)) {
        pid_t const pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0)
            continue;
        ProcessEntry const process = ProcessStat(pid);
        if (!HasEnded(process))
            found.push_back(process);
    }
    closedir(proc);
    return found;
}

inline std::vector<pid_t> ProcessesInGroup(pid_t group)
{
    std::vector<pid_t> found;
    for (ProcessEntry const& process : LiveProcesses())
        if (process.group == group)
            found.push_back(process.pid);
    return found;
}

// The process's command line as /proc/PID/cmdline gives it: its words, each ended by a NUL byte;
// empty when it is gone.
inline std::string CommandLine(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
    std::stringstream command;
    command << in.rdbuf();
    return command.str();
}

// The live processes whose command line (its words joined by NUL bytes) holds the text.
inline std::vector<pid_t> ProcessesWhoseCommandHolds(std::string const& part)
{
    std::vector<pid_t> found;
    for (ProcessEntry const& process : LiveProcesses())
        if (CommandLine(process.pid).find(part) != std::string::npos)
            found.push_back(process.pid);
    return found;
}

// The live processes below `root`: its children, theirs, and so on (one that left the tree by
// being reparented is not among them).
inline std::vector<pid_t> ProcessesBelow(pid_t root)
{
    std::vector<ProcessEntry> const live = LiveProcesses();
    std::vector<pid_t> found{root};
    for (size_t next = 0; next < found.size(); ++next)
        for (ProcessEntry const& process : live)
            if (process.parent == found[next])
                found.push_back(process.pid);
    found.erase(found.begin());
    return found;
}

// For a failure message: a line for each process ("pid state parent command", its words joined by
// blanks) and for each of its ancestors below the first process, so that a leftover shows who
// started it and whether it lost its parent.
inline std::string DescribeProcesses(std::vector<pid_t> const& pids)
{
    std::string text;
    for (pid_t pid : pids) {
        std::string indent = "  ";
        for (pid_t at = pid; at > 1; indent += "  ") {
            ProcessEntry const process = ProcessStat(at);
            std::string command = CommandLine(at);
            std::replace(command.begin(), command.end(), '\0', ' ');
            text += indent + std::to_string(at) + " " + process.state + " " + std::to_string(process.parent) + " " +
                    command.substr(0, 160) + "\n";
            if (process.pid == 0)
                break;
            at = process.parent;
        }
    }
    return text;
}

// The process's name as /proc/PID/comm gives it (at most 15 bytes); empty when it is gone.
inline std::string ProcessName(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

inline int ChildCount(pid_t parent)
{
    int count = 0;
    for (ProcessEntry const& process : LiveProcesses())
        count += process.parent == parent ? 1 : 0;
    return count;
}

// The id of the PID namespace the process runs in; empty when it is gone.
inline std::string PidNamespaceOf(pid_t pid)
{
    std::error_code error;
    return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/ns/pid", error).string();
}

// The process's children, as the children files of its threads list them; empty when it is gone.
inline std::vector<pid_t> ChildrenOf(pid_t pid)
{
    std::vector<pid_t> children;
    std::string const tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* threads = opendir(tasks.c_str());
    if (threads == nullptr)
        return children;
    while (dirent* entry = readdir(threads)) {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream in(tasks + "/" + entry->d_name + "/children");
        pid_t child = 0;
        while (in >> child)
            children.push_back(child);
    }
    closedir(threads);
    return children;
}

// The live processes (by this machine's ids) of the PID namespace `member` (one of this machine's
// processes) runs in, not those of a namespace nested in it; empty when `member` is gone. Every
// process of a namespace descends from its first one, so another namespace's are found by walking
// that tree down from there: a few files read, not the whole process table, which on a busy
// machine takes seconds. For the machine's own namespace, the whole table.
inline std::vector<ProcessEntry> NamespaceProcesses(pid_t member)
{
    std::vector<ProcessEntry> found;
    std::string const wanted = PidNamespaceOf(member);
    if (wanted.empty())
        return found;
    std::vector<pid_t> tree;
    if (wanted == PidNamespaceOf(getpid())) {
        for (ProcessEntry const& process : LiveProcesses())
            tree.push_back(process.pid);
    } else {
        pid_t first = member;
        for (pid_t parent = ProcessStat(first).parent; parent > 1 && PidNamespaceOf(parent) == wanted;
             parent = ProcessStat(first).parent)
            first = parent;
        tree.push_back(first);
        for (size_t next = 0; next < tree.size(); ++next)
            for (pid_t child : ChildrenOf(tree[next]))
                tree.push_back(child);
    }
    for (pid_t pid : tree) {
        ProcessEntry const process = ProcessStat(pid);
        if (!HasEnded(process) && PidNamespaceOf(pid) == wanted)
            found.push_back(process);
    }
    return found;
}

// The ids this machine gives the processes that the PID namespace of `member` (one of this
// machine's processes) numbers `inner`, each 0 for none or for one that ended, in one look: the
// ids of a look are of one moment. A process in the machine's own namespace keeps its id.
inline std::vector<pid_t> MachinePids(std::vector<pid_t> const& inner, pid_t member)
{
    std::vector<pid_t> machine(inner.size(), 0);
    std::string const wanted = PidNamespaceOf(member);
    if (wanted.empty() || inner.empty())
        return machine;
    if (wanted == PidNamespaceOf(getpid())) {
        for (size_t i = 0; i < inner.size(); ++i)
            if (inner[i] > 0 && PidNamespaceOf(inner[i]) == wanted && !HasEnded(ProcessStat(inner[i])))
                machine[i] = inner[i];
        return machine;
    }
    for (ProcessEntry const& process : NamespaceProcesses(member)) {
        // The ids from the machine's namespace down to the process's own: the last is `inner`'s kind.
        std::vector<long> const ids = StatusNumbers(process.pid, "NSpid:");
        for (size_t i = 0; i < inner.size() && !ids.empty(); ++i)
            if (ids.back() == inner[i])
                machine[i] = process.pid;
    }
    return machine;
}

inline pid_t MachinePid(pid_t inner, pid_t member)
{
    return MachinePids({inner}, member).front();
}

} // namespace Qorva::Test
