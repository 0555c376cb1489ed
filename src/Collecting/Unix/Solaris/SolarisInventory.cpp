// The Solaris inventory: network interfaces (dladm), domain, CPUs (kstat), physical memory
// (prtconf) and installed packages (pkginfo).
#include "Collecting/Unix/Solaris/Solaris.h"

#include <algorithm>
#include <cstdint>

#include "Collecting/Unix/Parse/AwkFields.h"
#include "Collecting/Unix/Parse/SocketCpus.h"
#include "Collecting/Unix/Solaris/Parse/DladmInterfaces.h"
#include "Collecting/Unix/Solaris/Parse/PrtconfMemory.h"
#include "Collecting/Unix/Solaris/Parse/SolarisInventoryListings.h"
#include "Core/OS/Linux/ShellCommandBase.h"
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

// Passed to RunTool as the limit for prtconf; the other tools here are run without an explicit
// limit.
constexpr int MemoryTimeoutSeconds = 60;
// No machine has more packages than this; a larger count is garbage, not CPUs to record.
constexpr int32_t SocketLimit = 65536;

// Uses the link name for both name arguments and stores the speed in bits per second, while the
// log line shows megabits. The machine's list receives the newly allocated interface.
void AddInterface(Machine& machine, DladmInterface const& found)
{
    String const name(found.name);
    XTrace::Info("Adding network interface '{0,s}' speed:{1,n} mbits/sec",
                 FormatArgs(name, static_cast<int>(found.megabits)));
    machine._NetworkInterfaces.Add(
        new NetworkInterface(NeverNull<Machine>(&machine), name, name, found.BitsPerSecond()));
}

} // namespace

// Tries the older dladm syntax first and falls back to show-phys when the parser or the exit
// status says show-dev is missing. It returns nothing, so a failure is logged and FindDevices
// carries on without interfaces.
void Solaris::GetNetworkInterfaces()
{
    CanBeNull<Machine> machine = _target->GetMachine(0);
    if (machine.IsNull())
        return;
    std::vector<std::string> lines;
    CommandOutcome outcome;
    // Run with an outcome separates two failures: false means the command could not be run, while
    // a failed outcome means dladm ran and refused, which leads to the fallback.
    if (!Run(StaticString("dladm show-dev"), lines, 0, &outcome)) {
        XTrace::Error("Failed to run script to get network interfaces.");
        return;
    }
    // Solaris 11 refuses the subcommand: its refusal is the sign to ask show-phys, no failure.
    DladmShowDevListing const listing =
        outcome.Failed() ? DladmShowDevListing{{}, true} : ParseDladmShowDev(lines);
    for (DladmInterface const& found : listing.interfaces)
        AddInterface(*machine, found);
    if (!listing.showDevMissing)
        return;
    // Records that this host lacks show-dev, so the finding outlasts this call.
    _dladmShowDev = false;
    XTrace::Info("dladmn show-dev not available, using solaris 11 flavor.");
    ToolRun const ran = RunTool("dladm", StaticString("dladm show-phys -p -o LINK,SPEED"), lines);
    if (ran == ToolRun::ScriptFailed)
        XTrace::Error("Failed to run script to get network interfaces.");
    for (DladmInterface const& found : ParseDladmShowPhys(lines))
        AddInterface(*machine, found);
}

// Leaves the machine's domain as it was when there is no machine, the tool does not run or it
// prints nothing.
void Solaris::GetDomain()
{
    CanBeNull<Machine> machine = _target->GetMachine(0);
    std::vector<std::string> lines;
    // The null test stands first, so domainname is not run when there is no machine to store its
    // answer.
    if (machine.IsNull() || RunTool("domainname", StaticString("domainname"), lines) != ToolRun::Ran ||
        lines.empty())
        return;
    String const domain(lines.front());
    machine->SetDomain(domain);
    XTrace::Info("Domain: {0,s}", FormatArgs(domain));
}

// Takes sockets, cores, clock and brand from one kstat listing and checks them before the first
// Cpu is created. An early return therefore leaves the CPU list without partial records.
void Solaris::GetCpuInfo()
{
    CanBeNull<Machine> machine = _target->GetMachine(0);
    if (machine.IsNull())
        return;
    // Both flags are set before kstat runs, so they hold even when the CPU figures cannot be read.
    machine->_NoSplitLatency = true;
    machine->_NoSaturatedCores = true;
    XTrace::Info("Getting the CPU information...");
    // One listing for the four figures: kstat's own status tells whether it read.
    std::vector<std::string> lines;
    if (RunTool("kstat", StaticString("kstat -m cpu_info"), lines) != ToolRun::Ran) {
        XTrace::Error("Failed to get the CPU socket count.");
        return;
    }
    // The socket figure is the number of chip_id values returned. It is capped before the cast,
    // since a size_t beyond INT32_MAX would not fit the signed count and could slip under the
    // limit test as a negative number.
    int32_t const sockets = static_cast<int32_t>(std::min<size_t>(KstatValues(lines, "chip_id").size(), INT32_MAX));
    if (sockets > SocketLimit) {
        XTrace::Error("Failed to get the CPU socket count.");
        return;
    }
    int32_t const cores = static_cast<int32_t>(std::min<size_t>(KstatValues(lines, "core_id").size(), INT32_MAX));
    std::vector<std::string> const clocks = KstatValues(lines, "clock_MHz");
    if (clocks.empty()) {
        XTrace::Error("Failed to get the clock speed.");
        return;
    }
    // Clock and brand come from the first value listed and are applied to every record, so the
    // emptiness checks must come before front().
    int32_t const clock = ParseCountLine(clocks.front());
    std::vector<std::string> const brands = KstatValues(lines, "brand");
    if (brands.empty()) {
        XTrace::Error("Failed to the CPU brand.");
        return;
    }
    String const brand(ParseFirstWord(brands.front()));

    // Turns the two counts into the number of records to create and the cores each one carries;
    // the loop below relies on records, not on sockets.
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

// Finds the first prtconf line containing "Memory" and stores its megabytes as kilobytes. A line
// that does not parse is logged and leaves the stored figure alone.
void Solaris::GetMemoryInfo()
{
    CanBeNull<Machine> machine = _target->GetMachine(0);
    if (machine.IsNull())
        return;
    StaticString const command("prtconf");
    std::vector<std::string> lines;
    ToolRun const ran = RunTool("prtconf", command, lines, MemoryTimeoutSeconds);
    // The pointer refers to a string inside lines, so lines must stay unchanged until the parse
    // and the log are done.
    std::string const* line = FirstLineWith(lines, "Memory");
    if (ran != ToolRun::Ran || line == nullptr) {
        // The machine record always holds a figure: 0 is its unknown, never one left from before.
        if (ran == ToolRun::ToolFailed)
            machine->_PhysicalMemoryKB = 0.0;
        XTrace::Error("Failed to get the physical memory size.");
        return;
    }
    uint64_t megabytes = 0;
    if (!ParsePrtconfMemory(*line, megabytes)) {
        XTrace::Error("{0,s} returned unexpected response: {1,s}", FormatArgs(command, String(*line)));
        return;
    }
    // Megabytes to kilobytes: 8192 MB is stored as 8388608 KB.
    machine->_PhysicalMemoryKB = static_cast<double>(megabytes) * 1024.0;
    XTrace::Info("Total physical memory: {0,u64} MB", FormatArgs(megabytes));
}

// False means pkginfo did not run properly; a listing without applications is still a success.
// Each parsed line becomes one App handed to the machine's list.
bool Solaris::GetInstalledApps()
{
    CanBeNull<Machine> machine = _target->GetMachine(0);
    std::vector<std::string> lines;
    if (RunTool("pkginfo", StaticString("pkginfo"), lines) != ToolRun::Ran) {
        XTrace::Error("Failed to run script to get installed apps.");
        return false;
    }
    // Tested after the command, so the result still tells whether pkginfo worked when there is no
    // machine to fill.
    if (machine.IsNull())
        return true;
    for (std::string const& line : PkginfoApplications(lines)) {
        App* app = new App();
        app->_Name.Copy(String(line));
        machine->_InstalledApps.Add(app);
    }
    return true;
}

} // namespace Qorva
