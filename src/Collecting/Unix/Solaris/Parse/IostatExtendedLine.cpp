/*
 * Reads ten comma-separated numbers into a scratch row, refuses values the sample's integers could
 * not hold, and only then hands the row to the caller. The accessors convert the doubles on demand
 * and check nothing themselves, so they rely on the ranges the parser enforced.
 */
#include "Collecting/Unix/Solaris/Parse/IostatExtendedLine.h"

#include "Collecting/Unix/Linux/Parse/ScanCursor.h"

namespace Qorva {

namespace {

constexpr double Beyond64 = 18446744073709551616.0;
constexpr double Beyond32 = 4294967296.0;

uint32_t Modulo32(double count)
{
    // Truncates to 64 bits first and then keeps the low 32, so a count of 4294967298 gives 2.
    return static_cast<uint32_t>(TruncateToBlocks(count));
}

} // namespace

uint32_t IostatExtendedRow::ReadIos() const
{
    return Modulo32(reads);
}

uint32_t IostatExtendedRow::WriteIos() const
{
    return Modulo32(writes);
}

uint64_t IostatExtendedRow::ReadSectors() const
{
    // Doubling before truncating keeps a half kilobyte: 1.5 KB gives 3 sectors, not 2.
    return TruncateToBlocks(kbRead * 2);
}

uint64_t IostatExtendedRow::WriteSectors() const
{
    return TruncateToBlocks(kbWritten * 2);
}

uint32_t IostatExtendedRow::ServiceMs() const
{
    return static_cast<uint32_t>(TruncateToBlocks(waitServiceMs + activeServiceMs));
}

uint32_t IostatExtendedRow::InFlight() const
{
    return static_cast<uint32_t>(TruncateToBlocks(waitQueue + activeQueue));
}

bool ParseIostatExtendedLine(string_span line, IostatExtendedRow& row)
{
    IostatExtendedRow read;
    double* const fields[] = {&read.reads,         &read.writes,          &read.kbRead,      &read.kbWritten,
                              &read.waitQueue,     &read.activeQueue,     &read.waitServiceMs, &read.activeServiceMs,
                              &read.waitPercent,   &read.busyPercent};
    ScanCursor cursor(line);
    bool first = true;
    for (double* field : fields) {
        if (!first && !cursor.Literal(','))
            return false;
        first = false;
        if (!cursor.FiniteDouble(*field) || *field < 0 || *field >= Beyond64)
            return false;
    }
    // The limits are checked again on the derived values, since two terms that each fit can still
    // exceed the accessor's type once doubled or added.
    if (read.kbRead * 2 >= Beyond64 || read.kbWritten * 2 >= Beyond64 ||
        read.waitServiceMs + read.activeServiceMs >= Beyond32 || read.waitQueue + read.activeQueue >= Beyond32)
        return false;
    row = read;
    return true;
}

} // namespace Qorva
