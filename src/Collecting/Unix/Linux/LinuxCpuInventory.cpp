// LinuxCpuInventory: domain, CPU sockets and physical memory of a Linux host.
#include "Collecting/Unix/Linux/LinuxCpuInventory.h"

#include "Collecting/Unix/Linux/KvmHostInventory.h"
#include "Collecting/Unix/Linux/Parse/ProcCpuinfo.h"
#include "Collecting/Unix/Linux/Parse/ProcKeyedCounter.h"
#include "Collecting/Unix/Xen/XenHostInventory.h"
#include "Core/Framework/XTrace.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/String.h"
#include "Core/Strings/string_span.h"
#include "TargetFramework/DataObjects/Machine.h"
#include "TargetFramework/Targets/Unix/UnixTarget.h"

namespace Qorva {

namespace {

constexpr char const* CpuinfoPath = "/proc/cpuinfo";
constexpr char const* MeminfoPath = "/proc/meminfo";

Machine* FirstMachine(LinuxHostContext& host)
{
    return host.target.GetMachine(0).ptr();
}

void LogCpuinfoListing(CpuinfoListing const& listing)
{
    if (!listing.description.empty())
        XTrace::Info("CPU: {0,s}", FormatArgs(String(listing.description)));
    for (std::string const& id : listing.physicalIdLines)
        XTrace::Info("CPU Physical ID: {0,s}", FormatArgs(String(id)));
    if (listing.coresPerSocket != 0)
        XTrace::Info("CPU Cores per Socket: {0,u}", FormatArgs(listing.coresPerSocket));
    XTrace::Info("CPU processor entries: {0,u}", FormatArgs(listing.processors));
}

} // namespace

// The domain is replaced only when the tool ran and printed something; otherwise the machine keeps
// the one it has. A host with no NIS domain set prints "(none)", which is stored as it stands.
void GetLinuxDomain(LinuxHostContext& host)
{
    Machine* machine = FirstMachine(host);
    std::vector<std::string> lines;
    if (machine == nullptr ||
        RunHostTool(host, "domainname", String("domainname"), CommandPrivilege::AsLoginUser, lines) != ToolRun::Ran ||
        lines.empty())
        return;
    String const domain(lines.front());
    machine->SetDomain(domain);
    XTrace::Info("Domain: {0,s}", FormatArgs(domain));
}

void GetLinuxMemoryInfo(LinuxHostContext& host)
{
    Machine* machine = FirstMachine(host);
    // isXenHost is only read here, so the Xen check has to come before this call for a Xen host to
    // be skipped.
    if (host.isXenHost || machine == nullptr)
        return;
    bool found = false;
    // The callback returns true to get the next line and false to stop, so reading ends at the
    // first MemTotal line. `found` tells a file without that line from one that could not be
    // opened.
    bool const readable = ReadHostFile(host.target, MeminfoPath, [machine, &found](String const& line) {
        KeyedCounter const total = ParseKeyedCounterLine(string_span(line), "MemTotal:");
        if (!total.matched)
            return true;
        found = true;
        machine->_PhysicalMemoryKB = static_cast<double>(total.value);
        XTrace::Info("Total physical memory: {0,u64} KB", FormatArgs(total.value));
        return false;
    });
    // Comes before the error lines so that a read cut short by closing the target is not logged as
    // a failure.
    if (host.target.IsClosing())
        return;
    // The value the machine holds stays: a failed read is no size of 0 KB.
    if (!readable)
        XTrace::Error("Failed to open /proc/meminfo");
    else if (!found)
        XTrace::Error("Failed to read the physical memory: /proc/meminfo has no MemTotal line.");
}

void GetLinuxCpuInfo(LinuxHostContext& host)
{
    // A true answer ends the whole step: neither /proc/cpuinfo nor the KVM search follows.
    if (CheckXenServer(host))
        return;
    Machine* machine = FirstMachine(host);
    if (machine == nullptr)
        return;
    std::vector<std::string> lines;
    // Every line is kept, because the sockets are derived from the listing as a whole and not line
    // by line.
    bool const readable = ReadHostFile(host.target, CpuinfoPath, [&lines](String const& line) {
        lines.emplace_back(line.GetPtr(), static_cast<size_t>(line.GetLength()));
        return true;
    });
    if (!readable) {
        XTrace::Error("Failed to open '{0,s}' for CPU information.", FormatArgs(String(CpuinfoPath)));
        return;
    }
    CpuinfoListing const listing = ParseCpuinfo(lines);
    // Logged before the topology is derived, so the log also shows what was read when the format
    // is refused below.
    LogCpuinfoListing(listing);
    CpuTopology const topology = DeriveCpuTopology(listing);
    // Nothing has been added to the machine yet, so a refused file leaves its CPU list as it was.
    // The return also skips the search for KVM guests.
    if (topology.formatError) {
        XTrace::Error("Unexpected format of '{0,s}' file.", FormatArgs(String(CpuinfoPath)));
        return;
    }
    String const description(listing.description);
    // This and the next check only log; the sockets are still added with the values the topology
    // holds.
    if (topology.clockSpeedUnparsed)
        XTrace::Error("Unable to parse CPU description to get the clock speed: {0,s}", FormatArgs(description));
    if (topology.coresExceedProcessors)
        XTrace::Error("Cores per socket is greater than number of sockets.");
    XTrace::Info("Sockets: {0,n}  Cores per socket: {1,n}  Desc: {2,s}",
                 FormatArgs(topology.sockets, topology.coresPerSocket, description));
    // One record per socket, all with the same values: 2 sockets of 8 cores give two records with
    // _Cores 8. The list is not cleared first, so a second call for the same machine would append
    // them again.
    for (uint32_t socket = 0; socket < topology.sockets; ++socket) {
        Cpu* cpu = new Cpu();
        cpu->_Description.Copy(description);
        cpu->_Cores = topology.coresPerSocket;
        cpu->_ClockGHz = topology.speedGhz;
        machine->_Cpus.Add(cpu);
    }
    FindKvmGuests(host);
}

// The name goes into the script as it is, so callers must pass a plain command word such as virsh.
// The answer is read from a marker word in the output, not from an exit code.
bool IsCommandInstalled(LinuxHostContext& host, IString const& name)
{
    FixedString script;
    script.Format("if eval which {0,s}; then echo ISINSTALLED; else echo ISNOTINSTALLED; fi", FormatArgs(name));
    std::vector<std::string> lines;
    if (!RunHostCommand(host, script, CommandPrivilege::AsLoginUser, lines))
        return false;
    // Searches all lines, since "which" prints the path ahead of the marker. "ISNOTINSTALLED" does
    // not contain "ISINSTALLED", so the negative answer cannot match.
    for (std::string const& line : lines)
        if (line.find("ISINSTALLED") != std::string::npos)
            return true;
    return false;
}

} // namespace Qorva
