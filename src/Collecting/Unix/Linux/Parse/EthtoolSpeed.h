// EthtoolSpeed: the first line of "ethtool NAME 2>&1 | grep Speed | awk '{ print $2 }'" (run
// per interface during discovery): the link speed in Mb/s ("1000Mb/s" reads as 1000) and the
// speed class the machine counts it in.
#pragma once

#include <cstdint>

#include "Core/Strings/string_span.h"

namespace Qorva {

enum class EthSpeedClass
{
    // No number at the start of the line (or no line): speed 0.
    None,
    Gigabit,
    TenGigabit,
    HundredMegabit,
    // 10 Mb/s: "Ignoring 10Mb network interfaces (ah days of ole.)" at Info, counted nowhere.
    TenMegabit,
    // Any other number, 0 included: "Unknown linux eth network speed of {0,n}" at Error.
    Unknown,
};

struct EthSpeed
{
    EthSpeedClass speedClass = EthSpeedClass::None;
    uint32_t megabits = 0;
    // The interface's speed; when it is 0 the caller also logs "Unknown linux eth network
    // speed of {0,s}" with the interface's name at Info.
    uint64_t BitsPerSecond() const { return static_cast<uint64_t>(megabits) * 1000000; }
};

// Pass the first output line, or a null span when there was none.
EthSpeed ParseEthtoolSpeed(string_span firstLine);

} // namespace Qorva
