// ProcNetDev: the kernel's per-interface byte counters.
#include "Collecting/Unix/Linux/Parse/ProcNetDev.h"

#include "Collecting/Unix/Linux/Parse/ScanCursor.h"

namespace Qorva {

namespace {

// The name part and the counters part of an interface line.
bool SplitInterfaceLine(string_span line, string_span& name, string_span& counters)
{
    auto [before, after] = line.split_on_first(":");
    if (after.is_null() || after.empty())
        return false;
    name = before.trim(LineBlanks);
    counters = after;
    return true;
}

} // namespace

bool ParseNetDevName(string_span line, std::string& name)
{
    string_span interfaceName;
    string_span counters;
    if (!SplitInterfaceLine(line, interfaceName, counters))
        return false;
    name = interfaceName.std_str();
    return true;
}

bool ParseNetDevLine(string_span line, NetDevRow& row)
{
    constexpr size_t NameLimit = 64;
    string_span interfaceName;
    string_span counters;
    if (!SplitInterfaceLine(line, interfaceName, counters))
        return false;
    ScanCursor columns(counters);
    uint64_t received = 0;
    uint64_t sent = 0;
    if (!columns.Unsigned64(received))
        return false;
    // packets, errs, drop, fifo, frame, compressed, multicast: 64-bit on 64-bit kernels, so
    // they are skipped whatever their size.
    for (int skipped = 0; skipped < 7; ++skipped)
        if (!columns.SkipInteger())
            return false;
    if (!columns.Unsigned64(sent))
        return false;
    row.name = interfaceName.truncate(NameLimit).std_str();
    row.receivedBytes = received;
    row.sentBytes = sent;
    return true;
}

} // namespace Qorva
