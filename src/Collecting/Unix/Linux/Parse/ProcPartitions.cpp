/*
 * Picks out the partition lines that carry statistics, and separately sorts names holding "cciss/"
 * into whole disks and partitions.
 */
#include "Collecting/Unix/Linux/Parse/ProcPartitions.h"

#include "Collecting/Unix/Linux/Parse/ScanCursor.h"

namespace Qorva {

bool ParseProcPartitionsEntry(string_span line, ProcPartitionsEntry& entry)
{
    ScanCursor cursor(line);
    ProcPartitionsEntry read;
    string_span name;
    // Read only to prove that a statistics column follows the name; the value itself is dropped.
    uint64_t firstCounter = 0;
    if (!cursor.Unsigned32(read.major) || !cursor.Unsigned32(read.minor) || !cursor.SkipInteger() ||
        !cursor.Word(name, 255) || !cursor.Unsigned64(firstCounter))
        return false;
    read.name = name.std_str();
    entry = std::move(read);
    return true;
}

CcissNameKind ClassifyCcissName(string_span name)
{
    if (!name.contains("cciss/"))
        return CcissNameKind::NotCciss;
    if (!name.starts_with("cciss/c"))
        return CcissNameKind::Partition;
    // Seven is the length of "cciss/c": for "cciss/c0d1p2" the cursor starts at "0d1p2".
    ScanCursor cursor(name.substring(7));
    uint32_t controller = 0;
    uint32_t disk = 0;
    uint32_t partition = 0;
    if (!cursor.Unsigned32(controller) || !cursor.Literal('d') || !cursor.Unsigned32(disk))
        return CcissNameKind::Partition;
    // Both the 'p' and a number after it are needed to make a partition, so "cciss/c0d1" is a
    // whole disk.
    bool const hasPartition = cursor.Literal('p') && cursor.Unsigned32(partition);
    return hasPartition ? CcissNameKind::Partition : CcissNameKind::WholeDisk;
}

} // namespace Qorva
