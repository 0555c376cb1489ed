// ProcPidFiles: one process's stat, statm and io lines.
#include "Collecting/Unix/Linux/Parse/ProcPidFiles.h"

#include "Collecting/Unix/Linux/Parse/ScanCursor.h"

namespace Qorva {

namespace {

// The name by nesting: '(' opens, the ')' that closes the outer one ends it, a blank outside
// ends it too; other characters outside are dropped. Answers the position after the name.
size_t ReadNestedName(string_span line, size_t start, std::string& name)
{
    int depth = 0;
    size_t at = start;
    for (; at < line.size(); ++at) {
        char const c = line[at];
        if (c == '(') {
            ++depth;
        } else if (depth > 0) {
            if (c == ')') {
                if (--depth == 0)
                    return at + 1;
            } else {
                name += c;
            }
        } else if (c == ' ') {
            return at + 1;
        }
    }
    return at;
}

} // namespace

bool ParsePidProcStat(string_span line, PidStatFields& fields)
{
    ScanCursor head(line);
    if (!head.Unsigned32(fields.pid))
        return false;
    // The name starts after the first run of white space, the id's blank.
    string_span afterId = head.Rest();
    size_t nameStart = line.size() - afterId.size();
    while (nameStart < line.size() && ScanCursor::IsBlank(line[nameStart]))
        ++nameStart;
    std::string name;
    size_t valuesStart = ReadNestedName(line, nameStart, name);
    size_t const lastClose = line.last_index_of(")");
    if (lastClose != string_span::npos && lastClose >= nameStart)
        valuesStart = lastClose + 1;

    ScanCursor values(line.substring(valuesStart));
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
    fields.name = std::move(name);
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
