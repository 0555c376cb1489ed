// SolarisDiskName: the controller-target-disk name of a Solaris disk path or word, as every
// storage listing of the Solaris discovery reads it (df slices, zpool members, Veritas paths,
// iostat devices), and the size units of "df -h" and "zpool list -H".
#pragma once

#include <cstdint>
#include <string>

#include "Core/Strings/string_span.h"

namespace Qorva {

struct SolarisDiskName
{
    // The name without its slice, such as c0t0d0 or c4t600A0B800011223300001234567890ABd0.
    std::string ctdName;
    int32_t slice = 0;
    bool hasSlice = false;
};

// With requirePrefix the text must begin with "/dev/dsk/" and the name starts after it. The
// name starts with "c", holds a "t" after it and a "d" after that (case-sensitive: capital hex
// digits never count as "d"); the first "s" after that "d" ends it, and the decimal number
// right after the "s" is the slice. Without an "s" the name runs to the end of the text.
// False, name untouched, when the text is no such name.
bool ParseSolarisDisk(string_span text, bool requirePrefix, SolarisDiskName& name);

// K, M, G or T (any case) as the first character of a unit: KB per unit. False, kbPerUnit 0,
// for an empty unit or any other first character.
bool TranslateUnit(string_span unit, uint64_t& kbPerUnit);

// KB per unit times a listing's number, truncated; 0 for a negative number or one no u64 holds.
uint64_t UnitKilobytes(uint64_t kbPerUnit, double number);

} // namespace Qorva
