// The collection session's rules that need no application: which disk values are stored as
// zeros, how much session time is left, and the name the final performance log gets.
#pragma once

#include <cstdint>
#include <functional>

#include "Core/Strings/String.h"
#include "Core/Time/DateTime.h"

namespace Qorva {

class IString;
class PLogEntry;
class PLogMachineEntry;

// Beyond these a disk sample comes from a counter that wrapped or was reset, not from the disk.
constexpr double ImplausibleIops = 10000000.0;
constexpr double ImplausibleQueueDepth = 10000000.0;
constexpr double ImplausibleBlocksPerSecond = 20971520.0;

// Zeroes a side (IOPS, blocks/s, size, latency) whose IOPS or blocks/s pass the limits, and a
// queue depth past its limit; true when anything was zeroed. A value at a limit is kept.
bool ScrubImplausibleValues(PLogEntry& entry);
// A value that is not a number (or infinite) would be written "nan" in the log and the service's
// record but 0 in JSON: it is 0 everywhere, with one Warning line naming the disk, machine or
// interface and the value. True when one was replaced.
bool ScrubNonFiniteValues(PLogEntry& entry, IString const& diskName);
bool ScrubNonFiniteValues(PLogMachineEntry& entry, IString const& machineName);
// An interface's rates before they are checked against its line speed.
bool ScrubNonFiniteRates(double& sentKBsec, double& receivedKBsec, IString const& interfaceName);

// Whole seconds from the start to now (negative when the clock went back).
int64_t ElapsedSeconds(DateTime const& start, DateTime const& now);

// What is left of a session of `sessionMinutes` at `now`, in whole hours and minutes (0 and 0
// once it has passed).
struct RemainingTime
{
    uint32_t hours;
    uint32_t minutes;
};
RemainingTime SessionRemaining(DateTime const& start, int32_t sessionMinutes, DateTime const& now);

// The output name with its ending made the format's: ".qorva" and ".zelvan" are swapped to
// `extension`; any other ending is kept.
String WithOutputExtension(IString const& outputName, IString const& extension);

// The name the final log is written under, never one that exists: the output name (its ending
// made the format's), else stem + 1..499 + extension, the stem being the name less as many
// characters as the extension has; when all of those exist, stem + "-YYYYMMDD-HHMMSS" (UTC)
// + extension.
String ChooseFinalFileName(IString const& outputName, IString const& extension, DateTime const& utcNow,
                           std::function<bool(IString const&)> const& exists);

} // namespace Qorva
