// XenHostInventory: a Xen host's CPUs, memory and resident guests.
#include "Collecting/Unix/Xen/XenHostInventory.h"

#include <memory>
#include <optional>

#include "Collecting/Unix/Linux/Parse/XeHostList.h"
#include "Collecting/Unix/Linux/Parse/XeVdiskSizes.h"
#include "Collecting/Unix/Linux/Parse/XenVmList.h"
#include "Collecting/Unix/Linux/Parse/XlInfo.h"
#include "Core/Framework/XTrace.h"
#include "Core/OS/Linux/ShellQuoting.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/String.h"
#include "TargetFramework/DataObjects/Machine.h"
#include "TargetFramework/Targets/Unix/UnixTarget.h"

namespace Qorva {

namespace {

// Gives this host's place in the pool's list of names. With names a,b,c and hostname b, gsub puts
// each name on its own line, grep prints 2:b and awk keeps 2; grep counts from 1. The number fits
// the UUID list only while both xe host-list calls give the hosts in the same order.
char const* const LocalHostPositionCommand =
    "xe host-list params=name-label --minimal | awk '{gsub(\",\", \"\\n\", $1); print $1}' | grep -n -w $(hostname) | "
    "awk -F ':' '{ print $1 }'";
// The two filters leave out snapshots and control domains, so neither is counted as a guest. The
// field resident-on is what later ties a guest to its host.
char const* const VmListCommand = "xe vm-list params=uuid,resident-on,name-label,VCPUs-max,memory-actual,power-state "
                                  "is-a-snapshot=false is-control-domain=false";

// Combines two sources: the model name from /proc/cpuinfo and the counts, clock and memory from
// the xl info listing. All records get the same description, cores and clock; two sockets give two
// equal Cpu records.
void AddXenCpus(LinuxHostContext& host, Machine& machine, XlInfoListing const& listing)
{
    std::vector<std::string> lines;
    // Only the first model name is used. The result is not checked, since without output the
    // description is merely empty and the CPUs are still added.
    RunHostCommand(host, String("cat /proc/cpuinfo | grep 'model name' | awk -F':' '{ print $2 }'"),
                   CommandPrivilege::AsLoginUser, lines);
    String const description(lines.empty() ? std::string() : lines.front());
    XTrace::Info("Xen Host Total CPUs: {0,n} CPU: {1,s} Cores per socket: {2,n} Threads per code: {3,n} MHz: {4,n} "
                 "Total Mem: {5,n64}",
                 FormatArgs(listing.nrCpus, description, listing.coresPerSocket, listing.threadsPerCore,
                            listing.cpuMhz, listing.totalMemory));
    XenCpuLayout const layout = DeriveXenCpuLayout(listing);
    host.xenCpuCount = static_cast<int32_t>(layout.cpuThreads);
    for (uint32_t socket = 0; socket < layout.sockets; ++socket) {
        Cpu* cpu = new Cpu();
        cpu->_Description.Copy(description);
        cpu->_Cores = layout.coresPerSocket;
        cpu->_ClockGHz = layout.speedGhz;
        // The list takes the raw pointer and nothing here deletes it afterwards; the same holds
        // for the custom value below.
        machine._Cpus.Add(cpu);
    }
    machine._CustomValues.Add(new CustomKeyValue("NumCpuThreads", static_cast<int32_t>(layout.cpuThreads)));
    host.xenTotalMemoryMB = layout.totalMemoryMB;
    machine._PhysicalMemoryKB = layout.physicalMemoryKB;
}

// The UUID of this host in the pool; none when it cannot be told.
std::optional<std::string> FindLocalHostUuid(LinuxHostContext& host)
{
    XTrace::Info("Getting the Xen host list...");
    std::vector<std::string> lines;
    // With --minimal, xe prints the values on one line separated by commas, which is why only the
    // first line is split.
    if (!RunHostCommand(host, String("xe host-list params=uuid --minimal"), CommandPrivilege::WithSudo, lines) ||
        lines.empty())
        return std::nullopt;
    std::vector<std::string> const uuids = SplitXenHostUuids(lines.front());
    XTrace::Info("Getting Xen local host...");
    // The vector is reused, which works because the UUIDs were already split out of it. No line
    // comes back when no name in the pool matches the hostname, and the host then stays unknown.
    if (!RunHostCommand(host, String(LocalHostPositionCommand), CommandPrivilege::WithSudo, lines) || lines.empty())
        return std::nullopt;
    std::optional<size_t> const position = ParseXenHostPosition(lines.front(), uuids.size());
    if (!position)
        return std::nullopt;
    // The index is not checked here: it relies on ParseXenHostPosition, which is given the UUID
    // count, to return only positions inside the list.
    return uuids[*position];
}

// False when the listing did not parse: then no guest at all.
bool ListXenVms(LinuxHostContext& host, std::vector<XenVmModel>& records)
{
    XTrace::Info("Getting list of Xen VMs...");
    std::vector<std::string> lines;
    // The command's result is not looked at; whatever lines arrived are parsed, and CommitAndParse
    // alone decides between success and failure.
    RunHostCommand(host, String(VmListCommand), CommandPrivilege::WithSudo, lines);
    XenVmList list;
    for (std::string const& line : lines)
        list.AddLine(line);
    bool const failed = list.CommitAndParse();
    // Indexed by the numeric value of XenVmListProblem, so the order of the texts must follow that
    // enum. An unexpected line takes the other branch, as its message carries the line itself.
    static char const* const missing[] = {nullptr, "XenVm is missing host UUID", "XenVm is missing UUID",
                                          "XenVm is missing Name", "XenVm is missing PowerState"};
    // Problems are traced before the failure is acted on, so they are reported for a listing that
    // parsed as well.
    for (XenVmListNote const& note : list.Problems()) {
        if (note.problem == XenVmListProblem::UnexpectedLine)
            XTrace::Error("Unexpected line in XenVmList parsing: {0,s}", FormatArgs(String(note.line)));
        else
            XTrace::Error(missing[static_cast<int>(note.problem)]);
    }
    if (failed) {
        XTrace::Error("Failed to parse the Xen GuestVMs");
        return false;
    }
    records = list.TakeRecords();
    XTrace::Info("{0,n} total VMs returned", FormatArgs(static_cast<int>(records.size())));
    return true;
}

// Builds one guest from its listing record, then asks xe for its disks in a command of its own, so
// each resident guest costs one more round trip to the host.
void AddXenGuest(LinuxHostContext& host, Machine& machine, XenVmModel const& record)
{
    std::unique_ptr<GuestVm> guest(new GuestVm());
    guest->_Uid.Copy(record.uuid);
    guest->_Name.Copy(String(record.name));
    guest->_VCpus = record.virtualCpus;
    guest->_Memory = record.memory;
    // The listing asks for a single memory figure, memory-actual, so size and use are the same
    // number.
    guest->_MemoryUsed = record.memory;
    // A prefix test: rfind from position 0 can match only at the start, so "running" followed by
    // trailing text passes and "halted" does not.
    guest->_Running = record.powerState.rfind("running", 0) == 0;
    String const name(record.name);
    XTrace::Info("Getting the Xen VM virtual disks for vm:{0,s}", FormatArgs(name));
    // The UUID comes from the host's tool: it must stay one word of the command line.
    String const quotedUuid = ShellQuoting::QuoteIfNeeded(String(record.uuid));
    FixedString command;
    // The grep keeps two lines for each disk, its virtual size and its physical utilisation, and
    // awk keeps their values; SumXenVdiskPairs adds these up.
    command.Format("xe vm-disk-list vdi-params uuid={0,s} | grep 'virtual-size\\|physical-utilisation' | awk -F': ' "
                   "'{{ print $2 }'",
                   FormatArgs(quotedUuid));
    std::vector<std::string> lines;
    GuestDiskTotals totals;
    // A failed command leaves the totals at their initial values, and the guest is still added.
    if (RunHostCommand(host, command, CommandPrivilege::WithSudo, lines))
        totals = SumXenVdiskPairs(lines);
    guest->_DiskSizeMB = totals.sizeMB;
    guest->_DiskUsedMB = totals.usedMB;
    XTrace::Info("Xen VM {0,s} has {1,n} vdisks", FormatArgs(name, totals.disks));
    machine._GuestVms.Add(guest.release());
}

} // namespace

// Recognition comes first, then CPUs and memory, then the guests. A failure while looking for
// guests does not change the answer: the host still counts as Xen.
bool CheckXenServer(LinuxHostContext& host)
{
    std::vector<std::string> lines;
    XlInfoListing listing;
    if (RunHostCommand(host, String("xl info"), CommandPrivilege::WithSudo, lines)) {
        listing = ParseXlInfo(lines);
        if (listing.isXenHost)
            host.isXenHost = true;
    }
    if (!host.isXenHost)
        return false;
    // Without a machine there is nothing to fill, but the host has been recognised, so the answer
    // stays true.
    Machine* machine = host.target.GetMachine(0).ptr();
    if (machine == nullptr)
        return true;
    AddXenCpus(host, *machine, listing);
    std::vector<XenVmModel> records;
    std::optional<std::string> const localHost = FindLocalHostUuid(host);
    // The VM list covers the whole pool, so without this host's UUID its guests could not be told
    // from those of other hosts; the list is then not even requested.
    if (localHost && ListXenVms(host, records))
        for (XenVmModel const& record : records)
            if (record.hostUuid == *localHost)
                AddXenGuest(host, *machine, record);
    if (machine->_GuestVms.Count() > 0)
        machine->_HostsVMs = true;
    XTrace::Info("Completed Xen discovery.");
    return true;
}

} // namespace Qorva
