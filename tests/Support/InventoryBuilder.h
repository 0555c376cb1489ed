// Builds inventory data objects from a JSON description, the way discovery would. Shared by
// the inventory tests and the inventory_forms probe.
#pragma once

#include <memory>
#include <string>

#include "Core/Containers/List.h"
#include "Core/Containers/SimpleList.h"
#include "TargetFramework/DataObjects/Device.h"
#include "TargetFramework/Framework/TargetManager.h"
#include "Support/DescriptionMembers.h"
#include "TargetFramework/DataObjects/Machine.h"

namespace Qorva::Test {

// What one description holds. The machines own their interfaces; each machine with disks gets
// a probe target named after it, which owns the machine's disks.
struct Inventory
{
    Inventory();
    ~Inventory();

    List<Machine> machines;
    // Made only for a description with disks (the manager starts a thread).
    std::unique_ptr<TargetManager> probeManager;
    List<Target> probeTargets;
    // Every disk in input order (owned by the probe targets).
    SimpleList<Device*> disks;
};

// The text is a JSON object {"servers": [...]}. A machine takes the member names of the
// machine's own JSON form for what can be set, plus "cpus" [{"description", "cores",
// "clockSpeed"}]; applications, processes, guests, interfaces and custom values likewise (a
// custom value may carry a "format"; processes take their custom values as "custom" too).
// A machine's "disks" [{"name", "blockSize", "blocks", "blocksFree", "blocksUsed", "vendor", "hba",
// "wwn", "serial", "custom"}] are made after every machine (so the machines' ids do not depend on
// them), in input order: each gets its capacity, then with a "serial" that serial assigned and
// registered with the shared-storage table as discovery does (no length rule).
// Processes are ranked by RunningProcess::CalculateAndSort and only the picked ones stay on the
// machine; then the machine's virtual test runs. Throws InventoryInputError for text that is
// not JSON, an unknown member or a member of the wrong type. Needs a shared state (ids).
std::unique_ptr<Inventory> BuildInventory(std::string const& json);

} // namespace Qorva::Test
