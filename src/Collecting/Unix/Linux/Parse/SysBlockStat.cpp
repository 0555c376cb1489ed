/*
 * Reads the stat, size and dev lines of a block device through a ScanCursor made for each call.
 * The two parsers that return a bool write their output only after the whole check has passed.
 */
#include "Collecting/Unix/Linux/Parse/SysBlockStat.h"

#include "Collecting/Unix/Linux/Parse/ScanCursor.h"

namespace Qorva {

bool ParseSysBlockStatLine(string_span line, SysBlockStatRow& row)
{
    constexpr int count = 11;
    // Collected here first, so that a failure at a later counter leaves row as it was.
    uint64_t values[count] = {};
    ScanCursor cursor(line);
    for (uint64_t& value : values)
        if (!cursor.Unsigned64(value))
            return false;
    // Keeps the low 32 bits: 4294967301 becomes 5. Differences between two samples must therefore
    // be taken modulo 2^32.
    auto low = [](uint64_t v) { return static_cast<uint32_t>(v); };
    row.readIos = values[0];
    row.readMerges = low(values[1]);
    row.readSectors = values[2];
    row.readTicks = low(values[3]);
    row.writeIos = values[4];
    row.writeMerges = low(values[5]);
    row.writeSectors = values[6];
    row.writeTicks = low(values[7]);
    row.inFlight = low(values[8]);
    row.ioTicks = low(values[9]);
    row.timeInQueue = low(values[10]);
    return true;
}

uint64_t ParseSysBlockSizeLine(string_span line)
{
    uint64_t blocks = 0;
    ScanCursor cursor(line);
    return cursor.Unsigned64(blocks) ? blocks : 0;
}

bool ParseSysBlockDevLine(string_span line, std::string& device)
{
    uint32_t major = 0;
    uint32_t minor = 0;
    ScanCursor cursor(line);
    if (!cursor.Unsigned32(major) || !cursor.Literal(':'))
        return false;
    // No blank between the colon and the minor number.
    if (cursor.AtEnd() || !ScanCursor::IsDigit(cursor.Rest()[0]) || !cursor.Unsigned32(minor))
        return false;
    cursor.SkipBlanks();
    if (!cursor.AtEnd())
        return false;
    // Built from the numbers and not copied from the line, so "08:016" also gives "8:16".
    device = std::to_string(major) + ":" + std::to_string(minor);
    return true;
}

} // namespace Qorva
