/*
 * Sorts a line by how far its columns convert: a failure within the first four skips it, a later
 * one makes it a partition.
 */
#include "Collecting/Unix/Linux/Parse/ProcDiskstats.h"

#include "Collecting/Unix/Linux/Parse/ScanCursor.h"

namespace Qorva {

DiskstatsDiscoveryKind ParseDiskstatsDiscoveryLine(string_span line, std::string& name, uint64_t& readIos,
                                                   uint64_t& writeIos)
{
    ScanCursor cursor(line);
    string_span word;
    uint64_t reads = 0;
    if (!cursor.SkipInteger() || !cursor.SkipInteger() || !cursor.Word(word, 255) || !cursor.Unsigned64(reads))
        return DiskstatsDiscoveryKind::Skipped;
    uint64_t writes = 0;
    bool const whole = cursor.SkipInteger() && cursor.SkipInteger() && cursor.SkipInteger() && cursor.Unsigned64(writes);
    // With every column present, "sda1" is still a partition by its last character, while "sda"
    // goes on as a disk.
    if (!whole || ScanCursor::IsDigit(word.last()))
        return DiskstatsDiscoveryKind::Partition;
    // The outputs are written for a Disk alone; the other two kinds leave the caller's values as
    // they were.
    name = word.std_str();
    readIos = reads;
    writeIos = writes;
    return DiskstatsDiscoveryKind::Disk;
}

} // namespace Qorva
