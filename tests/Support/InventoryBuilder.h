// Builds inventory data objects from a JSON description, the way discovery would, and writes
// the documents the performance log and the collection service get from them. Shared by the
// inventory tests and the inventory_forms probe.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "Core/Containers/List.h"
#include "TargetFramework/DataObjects/Machine.h"

namespace Qorva::Test {

// Bad input; the message names the member, such as "servers[0].cpus[1].cores".
class InventoryInputError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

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

// One root "inventory" holding the "machines" (with installed applications) and
// "networkInterfaces" blocks as the performance log has them.
std::string WriteInventoryXml(Inventory const& inventory);
// The machines' server records (with applications), in one document of the SOAP writer.
std::string WriteServerRecords(Inventory const& inventory);
// {"servers": [the machines' JSON objects]}, anonymised as the shared state says.
std::string WriteInventoryJson(Inventory const& inventory);

} // namespace Qorva::Test
