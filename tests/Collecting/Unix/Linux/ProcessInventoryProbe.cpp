// build/qorva_processprobe DIR: run as PID 1's child of a fresh PID namespace (unshare --pid
// --fork --mount-proc), it starts the processes the inventory test needs, takes this host's
// installed-software inventory through the Linux back-end, and prints what the machine holds
// next to what the kernel says of the same processes afterwards:
//   process NAME cpu=N mem=N r=N w=N pf=N      (the machine's top processes)
//   kernel ROLE NAME mem=N w=N pf=N            (read from /proc after the call)
// with each line feed of a NAME printed as "\n".
//   custom NAME VALUE
//   result 0|1
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "Collecting/Unix/Linux/LinuxSysStats.h"
#include "Core/Strings/StaticString.h"
#include "Support/CapturingTrace.h"
#include "Support/PausedChildren.h"
#include "Support/RecordedHost.h"
#include "Support/SilentManager.h"
#include "Support/TestStrings.h"
#include "TargetFramework/DataObjects/Machine.h"

using namespace Qorva;
using namespace Qorva::Test;

namespace {

class LiveHost : public RecordedHost
{
public:
    explicit LiveHost(NeverNull<TargetManager> const& manager) : RecordedHost(manager, "")
    {
        _machines.Add(Machine::Allocate(StaticString("linux"), String("local")).Release());
    }
    Machine& TheMachine() { return *_machines[0]; }
};

// A child locks what it holds, so that a loaded machine cannot evict its pages between the
// inventory's reading and the kernel's.
void KeepResident()
{
    mlockall(MCL_CURRENT | MCL_FUTURE | MCL_ONFAULT);
}

std::string ReadFile(std::string const& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string OneLine(std::string const& name)
{
    std::string line;
    for (char c : name)
        line += c == '\n' ? std::string("\\n") : std::string(1, c);
    return line;
}

void PrintKernel(char const* role, pid_t pid)
{
    std::string const base = "/proc/" + std::to_string(pid);
    std::string const stat = ReadFile(base + "/stat");
    std::string const comm = stat.substr(stat.find('(') + 1, stat.rfind(')') - stat.find('(') - 1);
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::vector<std::string> values;
    for (std::string v; fields >> v;)
        values.push_back(v);
    // After the last ")": state is field 3, majflt field 12.
    unsigned long long const majflt = std::stoull(values.at(12 - 3));
    std::istringstream statm(ReadFile(base + "/statm"));
    unsigned long long size = 0, resident = 0;
    statm >> size >> resident;
    unsigned long long writeBytes = 0;
    std::istringstream io(ReadFile(base + "/io"));
    for (std::string line; std::getline(io, line);)
        if (line.rfind("write_bytes:", 0) == 0)
            writeBytes = std::stoull(line.substr(12));
    std::cout << "kernel " << role << " " << OneLine(comm)
              << " mem=" << resident * static_cast<unsigned long long>(getpagesize()) << " w=" << writeBytes
              << " pf=" << majflt << "\n";
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: qorva_processprobe DIR\n";
        return 2;
    }
    std::string const dir = argv[1];
    // A single-threaded process: the bodies may allocate.
    PausedChildren children;
    pid_t const holder = children.Start([] {
        PausedChildren::HoldResident(64u << 20);
        KeepResident();
    });
    pid_t const writer = children.Start([&dir] {
        std::string const path = dir + "/written";
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<char> chunk(1 << 20, 'w');
        for (int i = 0; i < 8; ++i)
            if (write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size()))
                _exit(6);
        fsync(fd);
        close(fd);
        KeepResident();
    });
    pid_t const odd = children.Start([] {
        prctl(PR_SET_NAME, "x) R 1 1 1 1 1 1", 0, 0, 0);
        // Some CPU time, so the ranking by CPU picks it.
        volatile unsigned long spin = 0;
        for (unsigned long i = 0; i < 300000000ul; ++i)
            spin = spin + i;
        KeepResident();
    });
    // Second by memory: its name spans lines and holds the script's markers.
    pid_t const awkward = children.Start([] {
        prctl(PR_SET_NAME, "a\nDONE\nPROCSTAT", 0, 0, 0);
        PausedChildren::HoldResident(32u << 20);
        KeepResident();
    });
    // As large, named with bytes that are not UTF-8.
    pid_t const unreadable = children.Start([] {
        prctl(PR_SET_NAME, "\xff\xfe\x80\xc3", 0, 0, 0);
        PausedChildren::HoldResident(32u << 20);
        KeepResident();
    });
    children.Spawn("sleep", {"ora_pmon_probe", "1000"});
    children.StartSleepers(1200);

    bool result = false;
    {
        ScopedStaticState state(LogLevelInfo);
        RegisterLinuxSysStats();
        StopsWorkersFirst<SilentManager> manager;
        auto* host = new LiveHost(NeverNull<TargetManager>(&manager));
        manager.AddTarget(NeverNullTransfer<Target>(host));
        result = host->GetVariant().GetInstalledApps();
        Machine& machine = host->TheMachine();
        for (RunningProcess* p : machine._RunningProcesses)
            std::cout << "process " << OneLine(Text(p->_Name)) << " cpu=" << p->_CpuPercentage << " mem=" << p->_Memory
                      << " r=" << p->_ReadBytes << " w=" << p->_WriteBytes << " pf=" << p->_PageFaults << "\n";
        for (CustomKeyValue* value : machine._CustomValues)
            std::cout << "custom " << Text(value->GetName()) << " " << Text(value->GetValue()) << "\n";
        for (std::string const& line : state.Trace().Texts())
            if (line.find("Stage 2:") != std::string::npos)
                std::cout << "log " << line << "\n";
        PrintKernel("holder", holder);
        PrintKernel("writer", writer);
        PrintKernel("odd", odd);
        PrintKernel("awkward", awkward);
        PrintKernel("unreadable", unreadable);
    }
    std::cout << "result " << (result ? 1 : 0) << "\n";
    std::cout.flush();
    return 0;
}
