/*
 * Cleans performance samples in place, does the session's clock arithmetic and settles the final
 * log's name. The functions keep no state: the current time and the file-existence test come in as
 * arguments. The overloads for non-finite values hand named pointers to one shared helper, while
 * the plausibility check compares against fixed limits by itself. File naming first settles the
 * ending, then looks for a free name.
 */
#include "Collecting/Unix/Linux/App/SessionRules.h"

#include <cmath>
#include <initializer_list>

#include "Core/Framework/XTrace.h"

#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/StaticString.h"
#include "TargetFramework/Entries/PLogEntry.h"
#include "TargetFramework/Entries/PLogMachineEntry.h"

namespace Qorva {

namespace {

constexpr int64_t TicksPerSecond = 10000000;
constexpr int64_t TicksPerMinute = 60 * TicksPerSecond;
constexpr int64_t TicksPerHour = 60 * TicksPerMinute;
// The numbered names tried after the output name itself.
constexpr int LastNumberedName = 499;

// Negative when `to` is earlier than `from`; the callers rely on that sign when the clock goes
// back.
int64_t SignedTicks(DateTime const& from, DateTime const& to)
{
    return static_cast<int64_t>(to.GetTicks() - from.GetTicks());
}

// Cuts by length alone, without checking that the name really ends in `extension`: "run.qorva"
// less 6 characters is "run". A name no longer than the extension gives an empty stem.
String Stem(IString const& name, IString const& extension)
{
    int keep = name.GetLength() - extension.GetLength();
    String stem;
    stem.Substring(name, 0, keep > 0 ? keep : 0);
    return stem;
}

// Points at the caller's own field, so zeroing through it changes the entry itself; the name
// serves only the log line.
struct NamedValue
{
    char const* name;
    double* value;
};

// Zeroes every value that is not a finite number, with one Warning line each; true when one was.
bool ZeroNonFinite(char const* kind, IString const& owner, std::initializer_list<NamedValue> values)
{
    bool scrubbed = false;
    for (NamedValue const& value : values) {
        if (std::isfinite(*value.value))
            continue;
        XTrace::Warn("{0,s} {1,s}: {2,s} is not a finite number; 0 is written.",
                     FormatArgs(StaticString(kind), owner, StaticString(value.name)));
        *value.value = 0.0;
        scrubbed = true;
    }
    return scrubbed;
}

} // namespace

bool ScrubNonFiniteValues(PLogEntry& entry, IString const& diskName)
{
    return ZeroNonFinite("Disk", diskName,
                         {{"readIOPS", &entry._readIOPS},
                          {"writeIOPS", &entry._writeIOPS},
                          {"readBlocksPS", &entry._readBlocksPS},
                          {"writeBlocksPS", &entry._writeBlocksPS},
                          {"readLatency", &entry._readLatency},
                          {"writeLatency", &entry._writeLatency},
                          {"avgReadSizeBlocks", &entry._avgReadSizeBlocks},
                          {"avgWriteSizeBlocks", &entry._avgWriteSizeBlocks},
                          {"avgQueueDepth", &entry._avgQueueDepth}});
}

bool ScrubNonFiniteValues(PLogMachineEntry& entry, IString const& machineName)
{
    return ZeroNonFinite("Machine", machineName,
                         {{"cpu", &entry._cpu}, {"maxCpu", &entry._maxCpu}, {"freeMemoryKB", &entry._freeMemoryKB}});
}

bool ScrubNonFiniteRates(double& sentKBsec, double& receivedKBsec, IString const& interfaceName)
{
    return ZeroNonFinite("Interface", interfaceName, {{"sentKBsec", &sentKBsec}, {"receivedKBsec", &receivedKBsec}});
}

// A comparison with NaN is false, so a NaN passes through here untouched; only the non-finite
// check replaces it.
bool ScrubImplausibleValues(PLogEntry& entry)
{
    bool scrubbed = false;
    // One bad rate discards the whole side, since the four figures describe the same reads. The
    // write side and the queue depth are judged separately.
    if (entry._readIOPS > ImplausibleIops || entry._readBlocksPS > ImplausibleBlocksPerSecond) {
        entry._readBlocksPS = 0.0;
        entry._avgReadSizeBlocks = 0.0;
        entry._readIOPS = 0.0;
        entry._readLatency = 0.0;
        scrubbed = true;
    }
    if (entry._writeIOPS > ImplausibleIops || entry._writeBlocksPS > ImplausibleBlocksPerSecond) {
        entry._writeBlocksPS = 0.0;
        entry._avgWriteSizeBlocks = 0.0;
        entry._writeIOPS = 0.0;
        entry._writeLatency = 0.0;
        scrubbed = true;
    }
    if (entry._avgQueueDepth > ImplausibleQueueDepth) {
        entry._avgQueueDepth = 0.0;
        scrubbed = true;
    }
    return scrubbed;
}

int64_t ElapsedSeconds(DateTime const& start, DateTime const& now)
{
    // Division truncates toward zero: 19,999,999 ticks are 1 second, and half a second backwards
    // is 0.
    return SignedTicks(start, now) / TicksPerSecond;
}

RemainingTime SessionRemaining(DateTime const& start, int32_t sessionMinutes, DateTime const& now)
{
    // Needs 64 bits: a 60-minute session is already 36,000,000,000 ticks. A `now` before `start`
    // leaves more than the full session.
    int64_t left = static_cast<int64_t>(sessionMinutes) * TicksPerMinute - SignedTicks(start, now);
    if (left <= 0)
        return RemainingTime{0, 0};
    // Leftover seconds are dropped: 79.5 minutes left give 1 hour and 19 minutes, and under a
    // minute gives 0 and 0.
    return RemainingTime{static_cast<uint32_t>(left / TicksPerHour),
                         static_cast<uint32_t>(left % TicksPerHour / TicksPerMinute)};
}

String WithOutputExtension(IString const& outputName, IString const& extension)
{
    // The wanted extension is passed over, so a name already carrying it comes back unchanged.
    for (char const* ending : {".qorva", ".zelvan"}) {
        StaticString const other(ending);
        if (other.Compare(extension) != 0 && outputName.EndsWith(other))
            return String(FixedString("{0,s}{1,s}", FormatArgs(Stem(outputName, other), extension)));
    }
    return String(outputName);
}

String ChooseFinalFileName(IString const& outputName, IString const& extension, DateTime const& utcNow,
                           std::function<bool(IString const&)> const& exists)
{
    String candidate = WithOutputExtension(outputName, extension);
    String const stem = Stem(candidate, extension);
    // With "run.qorva" taken, "run1.qorva" is tried next. The loop also ends once number 499 has
    // been built but not tested, hence the check after it.
    for (int i = 1; i <= LastNumberedName && exists(candidate); ++i)
        candidate = FixedString("{0,s}{1,n}{2,s}", FormatArgs(stem, i, extension));
    if (!exists(candidate))
        return candidate;
    int year, month, day, hour, minute, second;
    utcNow.GetComponents(year, month, day, hour, minute, second);
    // Padding to two digits keeps the parts at fixed width: month 3 is written 03.
    return String(FixedString("{0,s}-{1,n}{2,n,02}{3,n,02}-{4,n,02}{5,n,02}{6,n,02}{7,s}",
                              FormatArgs(stem, year, month, day, hour, minute, second, extension)));
}

} // namespace Qorva
