// The Solaris inventory: network interfaces (dladm), domain, CPUs (kstat), physical memory
// (prtconf) and installed packages (pkginfo).
#include "Collecting/Unix/Solaris/Solaris.h"

#include "Collecting/Unix/Parse/SocketCpus.h"
#include "Collecting/Unix/Solaris/Parse/DladmInterfaces.h"
#include "Collecting/Unix/Solaris/Parse/PrtconfMemory.h"
#include "Core/Framework/XTrace.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/StaticString.h"
#include "Core/Strings/String.h"
#include "TargetFramework/DataObjects/App.h"
#include "TargetFramework/DataObjects/Cpu.h"
#include "TargetFramework/DataObjects/Machine.h"
#include "TargetFramework/DataObjects/NetworkInterface.h"
#include "TargetFramework/Targets/Unix/UnixTarget.h"

namespace Qorva {

namespace {

constexpr int MemoryTimeoutSeconds = 60;
// No machine has more packages than this; a larger count is garbage, not CPUs to record.
constexpr int32_t SocketLimit = 65536;

// The kstat counts, in the order they are asked, with the error each failure logs.
struct KstatQuery
{
    char const* command;
    char const* failure;
};

constexpr KstatQuery SocketQuery{"kstat -m cpu_info | grep chip_id | awk '{print $2}' | sort -u | wc -l | tr -d ' '",
                                 "Failed to get the CPU socket count."};
constexpr KstatQuery CoreQuery{"kstat -m cpu_info | grep core_id | awk '{print $2}' | sort -u | wc -l | tr -d ' '",
                               "Failed to get the CPU core count."};
constexpr KstatQuery ClockQuery{"kstat -m cpu_info | grep clock_MHz | awk '{ print $2 }' | sort -u",
                                "Failed to get the clock speed."};
constexpr KstatQuery BrandQuery{"kstat -m cpu_info | grep brand | awk '{print $2}' | sort -u",
                                "Failed to the CPU brand."};

void AddInterface(Machine& machine, DladmInterface const& found)
{
    String const name(found.name);
    XTrace::Info("Adding network interface '{0,s}' speed:{1,n} mbits/sec",
                 FormatArgs(name, static_cast<int>(found.megabits)));
    machine._NetworkInterfaces.Add(
        new NetworkInterface(NeverNull<Machine>(&machine), name, name, found.BitsPerSecond()));
}

} // namespace

void Solaris::GetNetworkInterfaces()
{
    CanBeNull<Machine> machine = _target->GetMachine(0);
    if (machine.IsNull())
        return;
    std::vector<std::string> lines;
    if (!Run(StaticString("dladm show-dev"), lines)) {
        XTrace::Error("Failed to run script to get network interfaces.");
        return;
    }
    DladmShowDevListing const listing = ParseDladmShowDev(lines);
    for (DladmInterface const& found : listing.interfaces)
        AddInterface(*machine, found);
    if (!listing.showDevMissing)
        return;
    _dladmShowDev = false;
    XTrace::Info("dladmn show-dev not available, using solaris 11 flavor.");
    if (!Run(StaticString("dladm show-phys -p -o LINK,SPEED"), lines)) {
        XTrace::Error("Failed to run script to get network interfaces.");
        return;
    }
    for (DladmInterface const& found : ParseDladmShowPhys(lines))
        AddInterface(*machine, found);
}

void Solaris::GetDomain()
{
    CanBeNull<Machine> machine = _target->GetMachine(0);
    std::vector<std::string> lines;
    if (machine.IsNull() || !Run(StaticString("domainname"), lines) || lines.empty())
        return;
    String const domain(lines.front());
    machine->SetDomain(domain);
    XTrace::Info("Domain: {0,s}", FormatArgs(domain));
}

void Solaris::GetCpuInfo()
{
    CanBeNull<Machine> machine = _target->GetMachine(0);
    if (machine.IsNull())
        return;
    machine->_NoSplitLatency = true;
    machine->_NoSaturatedCores = true;
    XTrace::Info("Getting the CPU information...");
    std::vector<std::string> lines;
    auto ask = [&](KstatQuery const& query) {
        if (Run(StaticString(query.command), lines) && !lines.empty())
            return true;
        XTrace::Error(query.failure);
        return false;
    };
    if (!ask(SocketQuery))
        return;
    int32_t const sockets = ParseCountLine(lines.front());
    if (sockets > SocketLimit) {
        XTrace::Error(SocketQuery.failure);
        return;
    }
    if (!ask(CoreQuery))
        return;
    int32_t const cores = ParseCountLine(lines.front());
    if (!ask(ClockQuery))
        return;
    int32_t const clock = ParseCountLine(lines.front());
    if (!ask(BrandQuery))
        return;
    String const brand(ParseFirstWord(lines.front()));

    SocketCpus const cpus = DeriveSocketCpus(sockets, cores);
    FixedString const description("{0,s} {1,n} MHz", FormatArgs(brand, clock));
    XTrace::Info("{0,n} {1,s} each {2,n} MHz with {3,n} cores.", FormatArgs(sockets, brand, clock, cpus.coresPerSocket));
    for (int32_t i = 0; i < cpus.records; ++i) {
        Cpu* cpu = new Cpu();
        cpu->_Description.Copy(description);
        cpu->_Cores = static_cast<uint32_t>(cpus.coresPerSocket);
        machine->_Cpus.Add(cpu);
    }
}

void Solaris::GetMemoryInfo()
{
    CanBeNull<Machine> machine = _target->GetMachine(0);
    if (machine.IsNull())
        return;
    StaticString const command("prtconf | grep Memory");
    std::vector<std::string> lines;
    if (!Run(command, lines, MemoryTimeoutSeconds) || lines.empty()) {
        XTrace::Error("Failed to get the physical memory size.");
        return;
    }
    uint64_t megabytes = 0;
    if (!ParsePrtconfMemory(lines.front(), megabytes)) {
        XTrace::Error("{0,s} returned unexpected response: {1,s}", FormatArgs(command, String(lines.front())));
        return;
    }
    machine->_PhysicalMemoryKB = static_cast<double>(megabytes) * 1024.0;
    XTrace::Info("Total physical memory: {0,u64} MB", FormatArgs(megabytes));
}

bool Solaris::GetInstalledApps()
{
    CanBeNull<Machine> machine = _target->GetMachine(0);
    std::vector<std::string> lines;
    if (!Run(StaticString("pkginfo | grep application | awk '{ $1=\"\";$2=\"\";print $0}' | sort -u"), lines)) {
        XTrace::Error("Failed to run script to get installed apps.");
        return false;
    }
    if (machine.IsNull())
        return true;
    for (std::string const& line : lines) {
        App* app = new App();
        app->_Name.Copy(String(line));
        machine->_InstalledApps.Add(app);
    }
    return true;
}

} // namespace Qorva
