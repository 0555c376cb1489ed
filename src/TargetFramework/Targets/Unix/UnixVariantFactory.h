// The seam through which a Unix host target gets its back-ends: the collection layer (which the
// framework never includes) registers one maker per kind; the program or a test calls its
// registration before targets are made.
#pragma once

#include "Core/Framework/Reference/Reference.h"

namespace Qorva {

class UnixTarget;
class UnixVariant;

enum class UnixVariantKind
{
    Linux,
    Solaris,
    HpUx,
};

// A new back-end for the target (the target owns it).
using UnixVariantMaker = UnixVariant* (*)(NeverNull<UnixTarget> const& target);

// Replaces the kind's maker; null unregisters it.
void RegisterUnixVariant(UnixVariantKind kind, UnixVariantMaker maker);
// The registered back-end of that kind, or one that finds no devices (FindDevices answers 2,
// every other operation does nothing): a host whose back-end is missing from the build is
// reported as such, never as a success.
UnixVariant* MakeUnixVariant(UnixVariantKind kind, NeverNull<UnixTarget> const& target);

} // namespace Qorva
