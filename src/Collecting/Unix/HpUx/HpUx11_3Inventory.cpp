// HpUx11_3: the machine's inventory - domain, processors (cprop), physical memory (swapinfo)
// and installed products (swlist).
#include <optional>
#include <string>
#include <vector>

#include "Collecting/Unix/HpUx/HpUx11_3.h"
#include "Collecting/Unix/HpUx/Parse/SwapinfoMemory.h"
#include "Collecting/Unix/HpUx/Parse/SwlistProducts.h"
#include "Collecting/Unix/Parse/AwkFields.h"
#include "Collecting/Unix/Parse/SocketCpus.h"
#include "Core/Framework/StackEntry.h"
#include "Core/Framework/XTrace.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/StaticString.h"
#include "TargetFramework/DataObjects/Machine.h"
#include "TargetFramework/Targets/Unix/UnixTarget.h"

namespace Qorva {

// With `tool` null only the run itself is judged, which suits pipelines whose status is not one
// tool's own. On failure `line` keeps what it held, so callers that reuse one string must return
// at once, as GetCpuInfo does.
bool HpUx11_3::FirstLine(IString const& text, char const* failure, std::string& line, char const* tool)
{
    std::vector<std::string> lines;
    if (RunToolCommand(*target, tool, text, lines) != ToolRun::Ran || lines.empty()) {
        XTrace::Error(failure);
        return false;
    }
    line = lines.front();
    return true;
}

void HpUx11_3::GetDomain()
{
    std::vector<std::string> lines;
    CanBeNull<Machine> machine = target->GetMachine(0);
    // The machine is checked first, so that no command is sent when there is nowhere to put the
    // answer. Each failure leaves the domain as it was.
    if (machine.IsNull() || RunTool("domainname", StaticString("domainname"), lines) != ToolRun::Ran ||
        lines.empty())
        return;
    String const domain(lines.front());
    machine->SetDomain(domain);
    XTrace::Info("Domain: {0,s}", FormatArgs(domain));
}

// Runs cprop once into a file under /tmp, then takes type, sockets, cores and speed from that file
// with one command each. The first command that fails ends the method before any Cpu is added, so
// the machine never gets half a description.
void HpUx11_3::GetCpuInfo()
{
    QORVA_FRAME();
    XTrace::Info("Getting the CPU information...");
    CanBeNull<Machine> machine = target->GetMachine(0);
    if (machine.IsNull())
        return;
    machine->_NoSaturatedCores = true;
    String listing;
    if (!GetTempFilename(listing))
        return;
    // Noted before cprop runs: the early returns below leave the listing on the host, and Cleanup
    // removes it by this name.
    _cpropFile.Copy(listing);
    std::string type;
    // The listing's file is read only when cprop made it: the command's status is then its own.
    if (!FirstLine(FixedString("cprop -summary -c Processors > {0,s} && cat {1,s} | grep 'Processor Type' | sort -u | "
                               "awk -F':' '{{ print $2 }'",
                               FormatArgs(listing, listing)),
                   "Failed to get the CPU info.", type, "cprop"))
        return;
    String const processorType(type);
    XTrace::Info("Processor type: {0,s}", FormatArgs(processorType));
    std::string line;
    // Sockets are the distinct Location lines, while the next count takes every one of them as a
    // core. Eight lines with two different locations give 2 sockets and 8 cores.
    if (!FirstLine(FixedString("cat {0,s} | grep 'Location' | sort -u | wc -l", FormatArgs(listing)),
                   "Failed to get the CPU socket count.", line))
        return;
    int32_t const sockets = ParseCountLine(line);
    XTrace::Info("Net CPU Socket count: {0,n}", FormatArgs(sockets));
    if (!FirstLine(FixedString("cat {0,s} | grep 'Location' |  wc -l", FormatArgs(listing)),
                   "Failed to get the net core count.", line))
        return;
    int32_t const cores = ParseCountLine(line);
    XTrace::Info("Net core count: {0,n}", FormatArgs(cores));
    // The speeds come in reverse text order without duplicates and only the first is read, so one
    // speed stands for all processors. The listing is removed in the same command, after its last
    // use; a step added later that reads it must come before this one.
    if (!FirstLine(FixedString("cat {0,s} | grep 'Processor Speed' | awk -F':' '{{ print $2 }' | sort -ur; rm -f {1,s}",
                               FormatArgs(listing, listing)),
                   "Failed to get the clock speed.", line))
        return;
    int32_t const mhz = ParseCountLine(line);
    XTrace::Info("CPU MHz: {0,n}", FormatArgs(mhz));
    SocketCpus const cpus = DeriveSocketCpus(sockets, cores);
    FixedString const description("{0,s} {1,n} MHz", FormatArgs(processorType, mhz));
    XTrace::Info("{0,n} {1,s} each {2,n} MHz with {3,n} cores.",
                 FormatArgs(sockets, processorType, mhz, cpus.coresPerSocket));
    // The host gives no figures for a single socket here, so each record gets the same description
    // and core count. `records` bounds the loop and not `sockets`, as DeriveSocketCpus decides how
    // many there are.
    for (int32_t i = 0; i < cpus.records; ++i) {
        auto* cpu = new Cpu();
        cpu->_Description.Copy(description);
        cpu->_Cores = static_cast<uint32_t>(cpus.coresPerSocket);
        machine->_Cpus.Add(cpu);
    }
}

void HpUx11_3::GetMemoryInfo()
{
    XTrace::Info("Getting memory info...");
    std::vector<std::string> lines;
    // swapinfo answers root alone: run alone, its refusal is no figure.
    ToolRun const ran = RunTool("swapinfo", StaticString("swapinfo -a"), lines);
    // The total is picked from the same `swapinfo -a` output in which FetchMachinePollInfo looks
    // for the free memory, only by another field. It counts only when the tool also ran well,
    // which is checked next.
    std::optional<std::string> const field = SwapinfoMemoryField(lines, SwapinfoTotalField);
    CanBeNull<Machine> machine = target->GetMachine(0);
    if (ran != ToolRun::Ran || !field) {
        // The machine record always holds a figure: 0 is its unknown, never one left from before.
        if (ran == ToolRun::ToolFailed && !machine.IsNull())
            machine->_PhysicalMemoryKB = 0.0;
        XTrace::Error("Failed to get the physical memory size.");
        return;
    }
    uint64_t total = 0;
    ParseSwapinfoKb(*field, total);
    if (!machine.IsNull())
        machine->_PhysicalMemoryKB = static_cast<double>(total);
    XTrace::Info("Total physical memory: {0,u64} KB", FormatArgs(total));
}

bool HpUx11_3::GetInstalledApps()
{
    QORVA_FRAME();
    std::vector<std::string> lines;
    if (RunTool("swlist", StaticString("swlist -l product"), lines) != ToolRun::Ran) {
        XTrace::Error("Failed to run script to get installed apps.");
        return false;
    }
    // The output is first reduced to its product lines, and the parser below sees only those.
    lines = SwlistProductLines(lines);
    CanBeNull<Machine> machine = target->GetMachine(0);
    // Without a machine record the products have nowhere to go, but swlist did work: false is kept
    // for a command that failed.
    if (machine.IsNull())
        return true;
    for (SwlistProduct const& product : ParseSwlistProducts(lines)) {
        auto* app = new App();
        app->_Name.Copy(String(product.name));
        app->SetVersion(String(product.revision));
        // Tells a product listed without a revision from one that has a version, which the version
        // text alone need not show.
        app->_VersionPresent = product.hasRevision;
        machine->_InstalledApps.Add(app);
    }
    return true;
}

} // namespace Qorva
