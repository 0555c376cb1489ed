/*
 * Matches the start of a line to a kind, then hands the rest to one of two readers: four plain
 * counts, or a list of parenthesised entries. A counts line with a bad number loses its kind,
 * while a bad entry only leaves its own place empty.
 */
#include "Collecting/Unix/Linux/Parse/ProcStatsDisks.h"

#include "Collecting/Unix/Linux/Parse/ScanCursor.h"

namespace Qorva {

namespace {

// Counts read before a failure stay in the array; the kind left at Other tells the caller not to
// use them.
bool ReadCounts(string_span rest, std::array<uint32_t, 4>& counts)
{
    ScanCursor cursor(rest);
    for (uint32_t& count : counts)
        if (!cursor.Unsigned32(count))
            return false;
    return true;
}

// The first pair is checked for form but not kept: "(8,0):(12,10,80,2,16)" gives 12, 10, 80, 2,
// 16.
std::optional<std::array<uint32_t, 5>> ReadEntry(string_span entry)
{
    ScanCursor cursor(entry);
    if (!cursor.Literal('(') || !cursor.SkipInteger() || !cursor.Literal(',') || !cursor.SkipInteger() ||
        !cursor.Literal(')') || !cursor.Literal(':') || !cursor.Literal('('))
        return std::nullopt;
    std::array<uint32_t, 5> values{};
    for (size_t i = 0; i < values.size(); ++i) {
        if ((i > 0 && !cursor.Literal(',')) || !cursor.Unsigned32(values[i]))
            return std::nullopt;
    }
    // A sixth value fails on the ')' and text after the parenthesis fails on AtEnd.
    if (!cursor.Literal(')') || !cursor.AtEnd())
        return std::nullopt;
    return values;
}

} // namespace

ProcStatsLine ParseProcStatsLine(string_span line)
{
    struct Prefix
    {
        const char* text;
        ProcStatsLineKind kind;
    };
    // The blank that ends each prefix keeps "disk " from matching "disk_rio ", so the order of the
    // table does not matter.
    static constexpr Prefix counted[] = {
        {"disk_rio ", ProcStatsLineKind::ReadIos},
        {"disk_rblk ", ProcStatsLineKind::ReadSectors},
        {"disk_wio ", ProcStatsLineKind::WriteIos},
        {"disk_wblk ", ProcStatsLineKind::WriteSectors},
        {"disk ", ProcStatsLineKind::DiskCounts},
    };
    ProcStatsLine parsed;
    const string_span ioPrefix = "disk io: ";
    // Tested before the table because such a line also begins with "disk " and would end there as
    // Other.
    if (line.starts_with(ioPrefix)) {
        parsed.kind = ProcStatsLineKind::DiskIo;
        for (string_span const& entry : line.substring(ioPrefix.size()).split(" ", true))
            parsed.entries.push_back(ReadEntry(entry));
        return parsed;
    }
    for (Prefix const& prefix : counted) {
        string_span const text = prefix.text;
        if (line.starts_with(text)) {
            if (ReadCounts(line.substring(text.size()), parsed.counts))
                parsed.kind = prefix.kind;
            return parsed;
        }
    }
    return parsed;
}

} // namespace Qorva
