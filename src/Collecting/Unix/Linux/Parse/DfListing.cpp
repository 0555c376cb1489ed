// DfListing: local file systems and their used space.
#include "Collecting/Unix/Linux/Parse/DfListing.h"

#include "Collecting/Unix/Linux/Parse/ScanCursor.h"

namespace Qorva {

DfLineKind ParseDfLine(string_span line, DfRow& row)
{
    constexpr size_t NameLimit = 1024;
    constexpr size_t TypeLimit = 256;
    ScanCursor columns(line);
    string_span fileSystem;
    string_span type;
    string_span capacity;
    uint64_t size = 0;
    uint64_t used = 0;
    uint64_t available = 0;
    // The reads run left to right and stop at the first that fails. They fill locals, so row keeps
    // its old contents unless the line turns out to be a FileSystem.
    if (!columns.Word(fileSystem, NameLimit) || !columns.Word(type, TypeLimit) || !columns.Unsigned64(size) ||
        !columns.Unsigned64(used) || !columns.Unsigned64(available) || !columns.Word(capacity, NameLimit))
        return DfLineKind::Malformed;
    // Tested after the columns, so a tmpfs line that does not read in full counts as Malformed.
    if (type.contains("tmpfs"))
        return DfLineKind::Tmpfs;
    row.fileSystem = fileSystem.std_str();
    row.type = type.std_str();
    row.sizeBlocks = size * 2;
    row.usedBlocks = used * 2;
    row.availableBlocks = available * 2;
    row.capacity = capacity.std_str();
    return DfLineKind::FileSystem;
}

bool ParseDfMountPoint(string_span line, std::string& type, std::string& mountPoint)
{
    constexpr size_t NameLimit = 1024;
    constexpr size_t TypeLimit = 256;
    ScanCursor columns(line);
    string_span fileSystem;
    string_span typeColumn;
    string_span capacity;
    string_span mount;
    uint64_t count = 0;
    // The three counts overwrite one another: they are read only to check the columns and to reach
    // the mount point. Both outputs are set after the last column, so false leaves them untouched.
    if (!columns.Word(fileSystem, NameLimit) || !columns.Word(typeColumn, TypeLimit) || !columns.Unsigned64(count) ||
        !columns.Unsigned64(count) || !columns.Unsigned64(count) || !columns.Word(capacity, NameLimit) ||
        !columns.Word(mount, NameLimit))
        return false;
    type = typeColumn.std_str();
    mountPoint = mount.std_str();
    return true;
}

bool ShortenMultipathPartitionName(string_span name, string_span& shortened)
{
    if (!name.starts_with("/dev/mapper/"))
        return false;
    // Only one-digit partitions 1 to 4 match: "/dev/mapper/mpathap2" becomes "/dev/mapper/mpatha",
    // while names ending in "p5" or "p12" give false.
    for (const char* suffix : {"p1", "p2", "p3", "p4"}) {
        if (name.ends_with(suffix)) {
            shortened = name.left(name.size() - 2);
            return true;
        }
    }
    return false;
}

} // namespace Qorva
