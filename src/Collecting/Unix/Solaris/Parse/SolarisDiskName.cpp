/*
 * Cuts a ctd name and slice out of a path or word by looking for its letters in order, and
 * converts listing sizes to KB. The two jobs are independent; for sizes, TranslateUnit supplies
 * the factor that UnitKilobytes multiplies by.
 */
#include "Collecting/Unix/Solaris/Parse/SolarisDiskName.h"

#include "Collecting/Unix/Linux/Parse/ScanCursor.h"

namespace Qorva {

bool ParseSolarisDisk(string_span text, bool requirePrefix, SolarisDiskName& name)
{
    const string_span prefix = "/dev/dsk/";
    size_t start = 0;
    if (requirePrefix) {
        if (!text.starts_with(prefix))
            return false;
        start = prefix.size();
    }
    if (text[start] != 'c' || start >= text.size())
        return false;
    // Each search begins just after the letter found before it, which enforces the order. In
    // "c1t0d0s2" the t is at 2, the d at 4 and the s at 6, giving the name "c1t0d0" and slice 2.
    size_t const t = text.substring(start + 1).first_index_of("t");
    if (t == string_span::npos)
        return false;
    size_t const tAt = start + 1 + t;
    size_t const d = text.substring(tAt + 1).first_index_of("d");
    if (d == string_span::npos)
        return false;
    size_t const dAt = tAt + 1 + d;
    size_t const s = text.substring(dAt + 1).first_index_of("s");
    SolarisDiskName result;
    if (s == string_span::npos) {
        result.ctdName = text.substring(start).std_str();
    } else {
        size_t const sAt = dAt + 1 + s;
        // The name ends before the "s" even when no usable number follows it.
        result.ctdName = text.substring(start, sAt - start).std_str();
        int32_t slice = 0;
        ScanCursor number(text.substring(sAt + 1));
        // "%u": blanks skipped, no sign; a slice beyond 32 bits is no slice.
        uint32_t unsignedSlice = 0;
        // The upper bound keeps the cast from turning negative. A rejected number leaves slice 0
        // with hasSlice false, which tells it apart from a real slice 0.
        if (number.Unsigned32(unsignedSlice) && unsignedSlice <= 0x7fffffffu) {
            slice = static_cast<int32_t>(unsignedSlice);
            result.hasSlice = true;
        }
        result.slice = slice;
    }
    name = std::move(result);
    return true;
}

bool TranslateUnit(string_span unit, uint64_t& kbPerUnit)
{
    kbPerUnit = 0;
    // Only the first character counts, so "G" and "GB" mean the same; the factors are powers of
    // 1024.
    switch (unit.first()) {
    case 'K':
    case 'k':
        kbPerUnit = 1;
        return true;
    case 'M':
    case 'm':
        kbPerUnit = 1024;
        return true;
    case 'G':
    case 'g':
        kbPerUnit = 1048576;
        return true;
    case 'T':
    case 't':
        kbPerUnit = 1073741824;
        return true;
    default:
        return false;
    }
}

uint64_t UnitKilobytes(uint64_t kbPerUnit, double number)
{
    // Multiplying before truncating keeps the fraction: 1.5 with the G factor gives 1572864 KB.
    return TruncateToBlocks(static_cast<double>(kbPerUnit) * number);
}

} // namespace Qorva
