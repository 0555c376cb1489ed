// ProcPidFiles: the three per-process files of "/proc" that the process inventory
// (GetRunningProcesses, stage 2) prints for every process: "/proc/[pid]/stat" (id, command
// name, major faults, CPU time), "/proc/[pid]/statm" (resident pages) and "/proc/[pid]/io"
// (bytes read and written).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Core/Strings/string_span.h"

namespace Qorva {

struct PidStatFields
{
    uint32_t pid = 0;
    std::string name;
    // majflt, utime and stime of the kernel's stat layout.
    uint64_t pageFaults = 0;
    uint64_t userTime = 0;
    uint64_t systemTime = 0;
};

// The name is what lies between the first '(' and the last ')' of the text, as the process set
// it: a process may name itself "x) R 1 1 1 1 1 1" or put line feeds in its name, and counters
// read after the first ')' would then start inside its name. The text is the whole stat file,
// line feeds included. True when the major faults and both CPU times were read; only then is the
// name stored. The values read before a failure stay in the fields; the caller then logs
// "Unexpected format of /proc/[pid]/stat: {0,s}" with the text.
bool ParsePidProcStat(string_span line, PidStatFields& fields);

// The resident pages (second number) times the page size; none for a bad line ("Unexpected
// format of line /proc/[pid]/statm: {0,s}"), whose memory counts 0.
std::optional<uint64_t> ParseProcPidStatm(string_span line, uint64_t pageSize);

// A "read_bytes:" or "write_bytes:" line sets its counter (0 without a number); other lines,
// cancelled_write_bytes among them, change nothing.
void ParseProcPidIo(string_span line, uint64_t& readBytes, uint64_t& writeBytes);

} // namespace Qorva
