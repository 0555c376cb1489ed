// ProcPidFiles: one process's stat, statm and io lines.
#include "Collecting/Unix/Linux/Parse/ProcPidFiles.h"

#include "Collecting/Unix/Linux/Parse/ColumnScanner.h"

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
    ColumnScanner head(line);
    if (!head.ReadU32(fields.pid))
        return false;
    // The name starts after the first run of white space, the id's blank.
    string_span afterId = head.Rest();
    size_t nameStart = line.size() - afterId.size();
    while (nameStart < line.size() && ColumnScanner::IsSpace(line[nameStart]))
        ++nameStart;
    std::string name;
    size_t valuesStart = ReadNestedName(line, nameStart, name);
    size_t const lastClose = line.last_index_of(")");
    if (lastClose != string_span::npos && lastClose >= nameStart)
        valuesStart = lastClose + 1;

    ColumnScanner values(line.substring(valuesStart));
    // The state letter and ppid, pgrp, session, tty_nr, tpgid, flags, minflt, cminflt.
    if (!values.SkipWord())
        return false;
    for (int skipped = 0; skipped < 8; ++skipped)
        if (!values.SkipNumber())
            return false;
    if (!values.ReadU64(fields.pageFaults))
        return false;
    if (!values.SkipNumber() || !values.ReadU64(fields.userTime) || !values.ReadU64(fields.systemTime))
        return false;
    fields.name = std::move(name);
    return true;
}

std::optional<uint64_t> ParseProcPidStatm(string_span line, uint64_t pageSize)
{
    ColumnScanner columns(line);
    uint64_t resident = 0;
    if (!columns.SkipNumber() || !columns.ReadU64(resident))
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
        LeadingU64(line.substring(prefix.size()), *key.counter);
        return;
    }
}

} // namespace Qorva
