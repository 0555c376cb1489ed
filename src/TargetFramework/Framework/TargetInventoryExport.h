// The seam through which a target's default SaveInventory reaches the inventory JSON export,
// which lives above the framework (TavisolInventoryHelper registers itself here).
#pragma once

#include "Core/Framework/Reference/Reference.h"

namespace Qorva {

class Json;
class Target;

// Adds one target's part to the export document; 0 for success.
using TargetInventoryWriter = int (*)(NeverNull<Target> const& target, NeverNull<Json> const& document);

// The process's writer; the program (or a test) sets it before an export starts.
void SetTargetInventoryWriter(TargetInventoryWriter writer);
TargetInventoryWriter GetTargetInventoryWriter();

// What SaveInventory reports while no writer is registered (a target then still reports,
// with nothing added, rather than hanging the export).
inline constexpr int NoInventoryWriter = -1;

} // namespace Qorva
