// IoscanDiskinfo: the output of the HP-UX disk listing script (the first step of the HP-UX
// 11.31 discovery): for each raw disk path that "ioscan -fnkC disk -m lun" names, sorted and
// without repeats, the path (/dev/rdisk/disk3) and then the text after the colon of its
// "diskinfo" size line (" 71687369 Kbytes"). A disk whose diskinfo prints no size line has
// only its path.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Qorva {

enum class DiskinfoEntryKind
{
    // A disk to keep: its serial comes next from scsimgr (ScsimgrWwid.h) with the path.
    Disk,
    // The line after a path is no size: Info "Unexpected diskinfo line returned regarding
    // size: {0,s}" with line.
    UnexpectedSize,
    // A path whose size line never came (the next line is another path, or the output
    // ends): logged as UnexpectedSize, line being the path.
    NoSize,
    // 2,047 KB or less: Info "Ingoring disk {0,s} as it is too small.  Size KB = {1,u64}"
    // with path and sizeKb.
    TooSmall,
};

struct DiskinfoEntry
{
    DiskinfoEntryKind kind = DiskinfoEntryKind::Disk;
    // "/dev/rdisk/disk" followed by digits; empty for UnexpectedSize without a path.
    std::string path;
    // The path without "/dev/rdisk/" (disk3).
    std::string name;
    uint64_t sizeKb = 0;
    std::string line;
};

// Each size line belongs to the latest path line before it, so a disk without a size line
// never shifts its size onto the next disk. Only a whole line of "/dev/rdisk/disk" and
// digits counts as a path; empty lines are dropped. A size is "%llu" after leading blanks
// (the unit after it ignored); a size line with no path waiting for it is UnexpectedSize.
std::vector<DiskinfoEntry> ParseIoscanDiskinfo(std::vector<std::string> const& lines);

} // namespace Qorva
