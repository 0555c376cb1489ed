// KvmHostInventory: KVM guests from virsh.
#include "Collecting/Unix/Linux/KvmHostInventory.h"

#include <memory>

#include "Collecting/Unix/Linux/LinuxCpuInventory.h"
#include "Collecting/Unix/Linux/Parse/VirshListing.h"
#include "Core/Framework/XTrace.h"
#include "Core/OS/Linux/ShellQuoting.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/String.h"
#include "TargetFramework/DataObjects/Machine.h"
#include "TargetFramework/Targets/Unix/UnixTarget.h"

namespace Qorva {

namespace {

// Fills the guest's name, state, CPU count and memory from one dominfo call. If the command cannot
// run, the name is left untouched, and FindKvmGuests drops a guest whose name is empty.
void ReadDomInfo(LinuxHostContext& host, IString const& quotedUuid, GuestVm& guest)
{
    FixedString command;
    // awk cuts at the colon and prints what follows, so the parser gets values without their
    // labels: "State: running" arrives as " running".
    command.Format("virsh --readonly dominfo {0,s} | grep 'Name\\|State\\|CPU(s):\\|Used memory\\|Max memory' | awk "
                   "-F':' '{{ print $2 }'",
                   FormatArgs(quotedUuid));
    std::vector<std::string> lines;
    if (!RunHostCommand(host, command, CommandPrivilege::WithSudo, lines))
        return;
    VirshDomInfo const info = ParseVirshDomInfo(lines);
    for (std::string const& bad : info.badMemoryLines)
        XTrace::Error("Unexpected KVM virtual machine memory format: {0,s}", FormatArgs(String(bad)));
    guest._Name.Copy(String(info.name));
    guest._Running = info.running;
    guest._VCpus = info.vcpus;
    guest._Memory = info.memory;
    guest._MemoryUsed = info.memoryUsed;
}

// Adds up the guest's virtual disks: one command lists the targets, then one more per selected
// target asks for its size. Two disks of 10240 MB and 20480 MB add 30720 to _DiskSizeMB.
void ReadDiskSizes(LinuxHostContext& host, IString const& quotedUuid, GuestVm& guest)
{
    FixedString command;
    command.Format("virsh --readonly domblklist {0,s} | awk '{{ print $1}'", FormatArgs(quotedUuid));
    std::vector<std::string> lines;
    if (!RunHostCommand(host, command, CommandPrivilege::WithSudo, lines))
        return;
    for (std::string const& target : SelectVirtioTargets(lines)) {
        String const quotedTarget = ShellQuoting::QuoteIfNeeded(String(target));
        FixedString info;
        info.Format("virsh --readonly domblkinfo {0,s} {1,s} | awk -F':' '{{ print $2 }'",
                    FormatArgs(quotedUuid, quotedTarget));
        // This one runs as the login user, so its first line carries no sudo prompt.
        std::vector<std::string> sizes;
        // A disk that cannot be queried or parsed is left out of the sums; the remaining disks
        // still count.
        if (!RunHostCommand(host, info, CommandPrivilege::AsLoginUser, sizes))
            continue;
        if (std::optional<GuestDiskSize> const size = ParseVirshBlockInfo(sizes)) {
            guest._DiskSizeMB += size->sizeMB;
            guest._DiskUsedMB += size->usedMB;
        }
    }
}

} // namespace

// Lists the guest UUIDs first, then queries virsh for each one. The installation check comes
// before that, so a host without virsh never reaches the tool run and its failure report.
void FindKvmGuests(LinuxHostContext& host)
{
    Machine* machine = host.target.GetMachine(0).ptr();
    if (machine == nullptr || !IsCommandInstalled(host, String("virsh")))
        return;
    std::vector<std::string> lines;
    ToolRun const run =
        RunHostTool(host, "virsh", String("virsh --readonly list --all --uuid"), CommandPrivilege::WithSudo, lines);
    // A virsh that refused lists no guests, whatever words it used.
    if (run == ToolRun::ToolFailed)
        return;
    // The other result that gets here is ScriptFailed, where no line was read and lines is empty.
    bool const listed = run == ToolRun::Ran;
    VirshGuestList const guests = ParseVirshGuestList(lines);
    for (std::string const& uuid : guests.uuids) {
        std::unique_ptr<GuestVm> guest(new GuestVm());
        guest->_Uid.Copy(uuid);
        // The UUID comes from the host's tool: it must stay one word of the command line.
        String const quotedUuid = ShellQuoting::QuoteIfNeeded(String(uuid));
        ReadDomInfo(host, quotedUuid, *guest);
        ReadDiskSizes(host, quotedUuid, *guest);
        // A guest without a name gives no record; the unique_ptr deletes it on continue.
        if (guest->_Name.GetLength() == 0)
            continue;
        // release() ends the unique_ptr's ownership, so nothing after this line may rely on it to
        // delete the guest.
        machine->_GuestVms.Add(guest.release());
    }
    // Guests already added stay on the machine when the listing ended on an error; only the
    // hosting mark below is withheld.
    if ((listed && guests.endedOnError) || machine->_GuestVms.Count() == 0)
        return;
    XTrace::Info("Host is running KVM");
    machine->_HostsVMs = true;
}

} // namespace Qorva
