// DfListing: the lines after the header of {"df", "-lPT"} (the mount step of the disk usage
// accounting): file system, type, size, used and available 1024-byte blocks, and the capacity
// text. Counts come back in 512-byte blocks. Also the mount step's name rule for partitions
// of multipath devices.
#pragma once

#include <cstdint>
#include <string>

#include "Core/Strings/string_span.h"

namespace Qorva {

struct DfRow
{
    std::string fileSystem;
    std::string type;
    // 512-byte blocks: the listing's numbers doubled.
    uint64_t sizeBlocks = 0;
    uint64_t usedBlocks = 0;
    uint64_t availableBlocks = 0;
    std::string capacity;
};

enum class DfLineKind
{
    FileSystem,
    // A type holding "tmpfs" (tmpfs, devtmpfs): memory, not disk.
    Tmpfs,
    // Fewer than six columns, a column that does not read, or a file system name longer than
    // 1024 bytes or type longer than 256 (the widths the columns are read with). A name with
    // blanks shifts the columns and lands here too.
    Malformed,
};

DfLineKind ParseDfLine(string_span line, DfRow& row);

// A line of {"df", "-lPaT"} (pseudo file systems too): file system, type, size, used,
// available, capacity and the mount point. Used to find where sysfs is mounted. False when the
// columns do not all read (the same widths as above, the mount point up to 1024 bytes).
bool ParseDfMountPoint(string_span line, std::string& type, std::string& mountPoint);

// "/dev/mapper/NAMEp1" to "p4" name a partition of a multipath device: the device's name is
// the text without the last two characters. False (shortened untouched) for other names.
// A logical volume can end the same way (vg00-tmp1): the caller keeps a name that its
// references file as a logical volume whole, and retries the full name when the shortened one
// leads nowhere, before calling the file system unmatched.
bool ShortenMultipathPartitionName(string_span name, string_span& shortened);

} // namespace Qorva
