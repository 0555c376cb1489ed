// The documents the performance log and the collection service get from a built inventory.
#pragma once

#include <string>

#include "Support/InventoryBuilder.h"

namespace Qorva::Test {

// One root "inventory" holding the "machines" (with installed applications), "devices" and
// "networkInterfaces" blocks as the performance log has them.
std::string WriteInventoryXml(Inventory const& inventory);
// The machines' server records (with applications, and their disks' records), in one document
// of the SOAP writer.
std::string WriteServerRecords(Inventory const& inventory);
// {"servers": [the machines' JSON objects], "disks": [the disks' objects]}, anonymised as the
// shared state says.
std::string WriteInventoryJson(Inventory const& inventory);

} // namespace Qorva::Test
