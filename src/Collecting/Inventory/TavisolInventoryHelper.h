// TavisolInventoryHelper: adds one target's machines, disks and (when the target asks) guest VMs
// to the inventory JSON export document.
#pragma once

#include "Core/Framework/Reference/Reference.h"

namespace Qorva {

class Json;
class Target;

class TavisolInventoryHelper
{
public:
    TavisolInventoryHelper() = delete;

    // Makes AddTargetInventoryToJson the targets' inventory writer (the program calls it once).
    static void Register();

    // Servers, then disks, then guests, each only after the one before gave 0; the targets'
    // additions are serialised, since their save jobs run on several workers at once.
    static int AddTargetInventoryToJson(NeverNull<Target> const& target, NeverNull<Json> const& document);
    // In anonymous mode each machine takes its pseudonym as its name for good first.
    static int AddServersToJson(NeverNull<Target> const& target, NeverNull<Json> const& document, bool anonymous);
    static int AddDisksToJson(NeverNull<Target> const& target, NeverNull<Json> const& document, bool anonymous);
    // Only for a target whose IsGrabPerfVMEnabled() is true.
    static int AddGuestVMToJson(NeverNull<Target> const& target, NeverNull<Json> const& document, bool anonymous);
};

} // namespace Qorva
