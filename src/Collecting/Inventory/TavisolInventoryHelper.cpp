/*
 * Adds what one target reports about its machines, devices and guest VMs to named arrays of a JSON
 * document that several targets share. Register installs the entry point; each call then holds one
 * process-wide lock while three steps run in turn and pass on a status, where 0 means go on. Each
 * step finds its array by name or creates it, so a later target extends what an earlier one began.
 * The server step may rename machines, so it runs before the others.
 */
#include "Collecting/Inventory/TavisolInventoryHelper.h"

#include "Core/Json/Json.h"
#include "Core/Threading/Lock.h"
#include "TargetFramework/DataObjects/AnonName.h"
#include "TargetFramework/DataObjects/Device.h"
#include "TargetFramework/DataObjects/Machine.h"
#include "TargetFramework/DataObjects/SharedStateAccess.h"
#include "TargetFramework/Framework/Target.h"
#include "TargetFramework/Framework/TargetInventoryExport.h"

namespace Qorva {

namespace {

// The one document is shared by every target's save job.
Lock& DocumentLock()
{
    // Constructed on the first call, which C++ makes thread-safe, so workers arriving together
    // still share one lock.
    static Lock lock;
    return lock;
}

// Keeps one array per name: the first target creates "servers", and the second gets that same
// array back instead of a duplicate key.
NeverNull<Json> FindOrAddArray(Json& document, char const* name)
{
    if (Json* found = document._children.GetItem(StaticString(name)))
        return NeverNull<Json>(found);
    return document.AddChildPropertyArray(name);
}

} // namespace

void TavisolInventoryHelper::Register()
{
    SetTargetInventoryWriter(&TavisolInventoryHelper::AddTargetInventoryToJson);
}

int TavisolInventoryHelper::AddTargetInventoryToJson(NeverNull<Target> const& target, NeverNull<Json> const& document)
{
    StackLock guard(DocumentLock());
    // Read once under the lock, so the three steps of one target cannot disagree about the mode.
    bool const anonymous = IsAnonymousMode();
    int result = AddServersToJson(target, document, anonymous);
    if (result == 0)
        result = AddDisksToJson(target, document, anonymous);
    if (result == 0)
        result = AddGuestVMToJson(target, document, anonymous);
    return result;
}

int TavisolInventoryHelper::AddServersToJson(NeverNull<Target> const& target, NeverNull<Json> const& document,
                                             bool anonymous)
{
    NeverNull<Json> servers = FindOrAddArray(*document, "servers");
    for (int i = 0; i < target->GetMachineCount(); ++i) {
        CanBeNull<Machine> machine = target->GetMachine(i);
        if (machine.IsNull())
            continue;
        // The rename comes before GetJson, so the JSON is built from a machine that already
        // carries its pseudonym. The pseudonym is derived from the initial name, not the current
        // one.
        if (anonymous) {
            AnonName pseudonym;
            machine->ChangeMachineName(pseudonym.Set(AnonName::SERVER_FORMAT, machine->GetInitialName()));
        }
        servers->AddArrayItemObject(machine->GetJson(anonymous));
    }
    return 0;
}

int TavisolInventoryHelper::AddDisksToJson(NeverNull<Target> const& target, NeverNull<Json> const& document,
                                           bool anonymous)
{
    NeverNull<Json> disks = FindOrAddArray(*document, "disks");
    for (int i = 0; i < target->DeviceCount(); ++i) {
        CanBeNull<Device> device = target->GetDevice(i);
        if (!device.IsNull())
            disks->AddArrayItemObject(device->GetJson(anonymous));
    }
    return 0;
}

int TavisolInventoryHelper::AddGuestVMToJson(NeverNull<Target> const& target, NeverNull<Json> const& document,
                                             bool anonymous)
{
    // Leaves before the array is looked up, so such a target does not create an empty
    // "VmVirtualMachine" array; 0 still counts as success.
    if (!target->IsGrabPerfVMEnabled())
        return 0;
    NeverNull<Json> guests = FindOrAddArray(*document, "VmVirtualMachine");
    for (int i = 0; i < target->GetMachineCount(); ++i) {
        CanBeNull<Machine> machine = target->GetMachine(i);
        if (machine.IsNull())
            continue;
        for (GuestVm const* guest : machine->_GuestVms)
            guests->AddArrayItemObject(guest->GetJson(anonymous));
    }
    return 0;
}

} // namespace Qorva
