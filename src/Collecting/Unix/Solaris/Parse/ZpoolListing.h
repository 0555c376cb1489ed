// ZpoolListing: the ZFS pools of a Solaris host (the third listing of the disk discovery):
// each line of "zpool list -H" (name, size, used, ... separated by tabs, sizes such as 68G),
// and for each pool the member disks of "zpool status 'NAME'", whose config section lists the
// pool, its mirror or raidz groups and its disks, one a line, first word the name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Core/Strings/string_span.h"

namespace Qorva {

struct ZfsPoolDevice
{
    // The first word of its status line.
    std::string word;
    // From the word when it is a ctd name (c1t0d0s0); empty otherwise (spare or log groups).
    std::string ctdName;
    int32_t slice = 0;
    bool hasSlice = false;
};

struct ZfsPool
{
    std::string name;
    std::vector<ZfsPoolDevice> devices;
    double sizeKb = 0;
    double usedKb = 0;
    // used / size; stays 1.0 when the size is 0.
    double usedFraction = 1.0;
};

enum class ZpoolListLineKind
{
    Pool,
    // "no pools available": Info "No zpools available."
    NoPools,
    // Fewer than five fields or a unit other than K, M, G, T: Info "Unexpected zpool list -H
    // response line: '{0,s}'" with the line.
    Unexpected,
};

// "%255s %lf%7s %lf%7s": name, size and its unit, used and its unit. pool is filled only for
// Pool (its devices left empty).
ZpoolListLineKind ParseZpoolListLine(string_span line, ZfsPool& pool);

// The member devices in listing order, for Info "ZFS pool {0,s} contains disk {1,s}" (pool
// name, word) each. Lines are trimmed; nothing counts before a line beginning "config:", and
// a line beginning "errors:" ends the list. Skipped: empty lines, the first line beginning
// "NAME", lines beginning with the pool's name, "mirror", "raidz1" or "raidz2", and a line
// whose first word is over 255 bytes.
std::vector<ZfsPoolDevice> ParseZpoolStatus(string_span poolName, std::vector<std::string> const& lines);

} // namespace Qorva
