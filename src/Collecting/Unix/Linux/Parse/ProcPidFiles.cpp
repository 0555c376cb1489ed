// ProcPidFiles: one process's stat, statm and io lines.
#include "Collecting/Unix/Linux/Parse/ProcPidFiles.h"

#include "Collecting/Unix/Linux/Parse/ScanCursor.h"

namespace Qorva {

bool ParsePidProcStat(string_span line, PidStatFields& fields)
{
    ScanCursor head(line);
    if (!head.Unsigned32(fields.pid))
        return false;
    // The kernel writes the name between parentheses as the process set it, parentheses,
    // blanks and line feeds included: it runs from the first '(' to the last ')'.
    size_t const open = line.first_index_of("(");
    size_t const close = line.last_index_of(")");
    if (open == string_span::npos || close == string_span::npos || close < open)
        return false;
    ScanCursor values(line.substring(close + 1));
    // The state letter and ppid, pgrp, session, tty_nr, tpgid, flags, minflt, cminflt.
    string_span state;
    if (!values.Word(state, string_span::npos))
        return false;
    for (int skipped = 0; skipped < 8; ++skipped)
        if (!values.SkipInteger())
            return false;
    if (!values.Unsigned64(fields.pageFaults))
        return false;
    if (!values.SkipInteger() || !values.Unsigned64(fields.userTime) || !values.Unsigned64(fields.systemTime))
        return false;
    fields.name = line.substring(open + 1, close - open - 1).std_str();
    return true;
}

std::optional<uint64_t> ParseProcPidStatm(string_span line, uint64_t pageSize)
{
    ScanCursor columns(line);
    uint64_t resident = 0;
    if (!columns.SkipInteger() || !columns.Unsigned64(resident))
        return std::nullopt;
    return resident * pageSize;
}

void ParseProcPidIo(string_span line, uint64_t& readBytes, uint64_t& writeBytes)
{
    struct Key
    {
        const char* text;
        uint64_t* counter;
    } const keys[] = {{"read_bytes:", &readBytes}, {"write_bytes:", &writeBytes}};
    for (Key const& key : keys) {
        string_span const prefix(key.text);
        if (!line.starts_with(prefix))
            continue;
        *key.counter = 0;
        ScanCursor(line.substring(prefix.size())).Unsigned64(*key.counter);
        return;
    }
}

} // namespace Qorva
