// Builds inventory data objects from a JSON description, the way discovery would. Shared by
// the inventory tests and the inventory_forms probe.
#pragma once

#include <memory>
#include <string>

#include "Core/Containers/List.h"
#include "Support/DescriptionMembers.h"
#include "TargetFramework/DataObjects/Machine.h"

namespace Qorva::Test {

// What one description holds. The machines own their interfaces.
struct Inventory
{
    List<Machine> machines;
};

// The text is a JSON object {"servers": [...]}. A machine takes the member names of the
// machine's own JSON form for what can be set, plus "cpus" [{"description", "cores",
// "clockSpeed"}]; applications, processes, guests, interfaces and custom values likewise (a
// custom value may carry a "format"; processes take their custom values as "custom" too).
// Processes are ranked by RunningProcess::CalculateAndSort and only the picked ones stay on the
// machine; then the machine's virtual test runs. Throws InventoryInputError for text that is
// not JSON, an unknown member or a member of the wrong type. Needs a shared state (ids).
std::unique_ptr<Inventory> BuildInventory(std::string const& json);

} // namespace Qorva::Test
