// EthtoolSpeed: link speeds and their classes.
#include "Collecting/Unix/Linux/Parse/EthtoolSpeed.h"

#include "Collecting/Unix/Linux/Parse/ScanCursor.h"

namespace Qorva {

EthSpeed ParseEthtoolSpeed(string_span firstLine)
{
    EthSpeed speed;
    // Leaves before the switch, so the class stays None; a 0 that does read goes on to the default
    // case and becomes Unknown.
    if (!ScanCursor(firstLine).Unsigned32(speed.megabits))
        return speed;
    switch (speed.megabits) {
    case 1000:
        speed.speedClass = EthSpeedClass::Gigabit;
        break;
    case 10000:
        speed.speedClass = EthSpeedClass::TenGigabit;
        break;
    case 100:
        speed.speedClass = EthSpeedClass::HundredMegabit;
        break;
    case 10:
        speed.speedClass = EthSpeedClass::TenMegabit;
        break;
    // The number is kept: 2500 is Unknown, yet BitsPerSecond still gives 2500000000.
    default:
        speed.speedClass = EthSpeedClass::Unknown;
        break;
    }
    return speed;
}

} // namespace Qorva
