// VmstatSample: the machine figures of a Solaris poll, the line that cat and awk print from
// the latest line of the background "vmstat 120" loop: its fifth field (free memory in KB) and
// its twenty-second (idle CPU in %), separated by a blank. vmstat's columns are r b w swap
// free re mf pi po fr de sr, four disk columns, in sy cs us sy id.
#pragma once

#include <cstdint>

#include "Core/Strings/string_span.h"

namespace Qorva {

struct VmstatSample
{
    uint64_t freeKb = 0;
    // 100 - idle.
    double cpuPercent = 0;
};

// "%llu %u". False, sample unchanged, otherwise, and for an idle share above 100 (which would
// give a negative busy share): the caller's Error "Unexpected format returned from '{0,s}':
// {1,s}". A header line left in the file (its words are not numbers) lands there too.
bool ParseVmstatSample(string_span line, VmstatSample& sample);

} // namespace Qorva
