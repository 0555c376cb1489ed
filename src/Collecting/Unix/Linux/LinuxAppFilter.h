// LinuxAppFilter: the stock packages of the standard Linux distributions, which the installed-
// package inventory leaves out. The rows are generated at build time from
// LinuxAppFilterTable.txt, unique and in strictly ascending byte order (the lookup halves them).
#pragma once

#include "Core/Strings/IString.h"
#include "Core/Strings/StaticString.h"

namespace Qorva {

class LinuxAppFilter
{
public:
    static constexpr int Count = 4756;
    static StaticString const Table[Count];

    // True when `name` is a row of the table: exact and case-sensitive. Nothing is allocated.
    static bool Contains(IString const& name);
};

} // namespace Qorva
