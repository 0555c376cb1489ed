// DladmInterfaces: the network interfaces of a Solaris host with their link speed (the
// inventory, listed during discovery). "dladm show-dev" prints, on Solaris 10,
//     e1000g0         link: up        speed: 1000  Mbps       duplex: full
// and on Solaris 11 a complaint naming show-dev; there "dladm show-phys -p -o LINK,SPEED"
// prints "net0:1000". Speeds are in Mbit/s.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Qorva {

struct DladmInterface
{
    // Both the name and the internal name of the machine's NetworkInterface.
    std::string name;
    uint32_t megabits = 0;
    uint64_t BitsPerSecond() const { return static_cast<uint64_t>(megabits) * 1000000; }
};

struct DladmShowDevListing
{
    // Each for Info "Adding network interface '{0,s}' speed:{1,n} mbits/sec".
    std::vector<DladmInterface> interfaces;
    // A line containing "show-dev" ended the reading: Info "dladmn show-dev not available,
    // using solaris 11 flavor.", show-phys next, and the parseable counter form at every poll.
    bool showDevMissing = false;
};

// A line of more than four words gives an interface (its first word) for each "speed:" among
// its second to last-but-one words whose next word reads as "%u"; a line without one gives
// none.
DladmShowDevListing ParseDladmShowDev(std::vector<std::string> const& lines);

// Lines split at ":" (empty pieces dropped) into at least two pieces whose second reads as
// "%u". A speed that does not read leaves the link out, as show-dev does.
std::vector<DladmInterface> ParseDladmShowPhys(std::vector<std::string> const& lines);

} // namespace Qorva
