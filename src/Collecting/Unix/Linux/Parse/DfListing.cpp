// DfListing: local file systems and their used space.
#include "Collecting/Unix/Linux/Parse/DfListing.h"

#include "Collecting/Unix/Linux/Parse/ScanCursor.h"

namespace Qorva {

namespace {

// The six columns both df forms begin with, read with the widths the listing was first read
// with ("%1024s %256s %llu %llu %llu %1024s").
struct DfColumns
{
    string_span fileSystem;
    string_span type;
    uint64_t size = 0;
    uint64_t used = 0;
    uint64_t available = 0;
    string_span capacity;
};

bool ReadDfColumns(ScanCursor& columns, DfColumns& out)
{
    constexpr size_t NameLimit = 1024;
    constexpr size_t TypeLimit = 256;
    return columns.Word(out.fileSystem, NameLimit) && columns.Word(out.type, TypeLimit) &&
           columns.Unsigned64(out.size) && columns.Unsigned64(out.used) && columns.Unsigned64(out.available) &&
           columns.Word(out.capacity, NameLimit);
}

} // namespace

DfLineKind ParseDfLine(string_span line, DfRow& row)
{
    ScanCursor cursor(line);
    DfColumns columns;
    if (!ReadDfColumns(cursor, columns))
        return DfLineKind::Malformed;
    if (columns.type.contains("tmpfs"))
        return DfLineKind::Tmpfs;
    row.fileSystem = columns.fileSystem.std_str();
    row.type = columns.type.std_str();
    row.sizeBlocks = columns.size * 2;
    row.usedBlocks = columns.used * 2;
    row.availableBlocks = columns.available * 2;
    row.capacity = columns.capacity.std_str();
    return DfLineKind::FileSystem;
}

bool ParseDfMountPoint(string_span line, std::string& type, std::string& mountPoint)
{
    constexpr size_t MountPointLimit = 1024;
    ScanCursor cursor(line);
    DfColumns columns;
    string_span mount;
    if (!ReadDfColumns(cursor, columns) || !cursor.Word(mount, MountPointLimit))
        return false;
    type = columns.type.std_str();
    mountPoint = mount.std_str();
    return true;
}

bool ShortenMultipathPartitionName(string_span name, string_span& shortened)
{
    if (!name.starts_with("/dev/mapper/"))
        return false;
    for (const char* suffix : {"p1", "p2", "p3", "p4"}) {
        if (name.ends_with(suffix)) {
            shortened = name.left(name.size() - 2);
            return true;
        }
    }
    return false;
}

} // namespace Qorva
