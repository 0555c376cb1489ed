// NetNamespace: the test program's own network namespace and raw frames on its interfaces.
#include "Support/NetNamespace.h"

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace Qorva::Test {

std::string EnterOwnNetworkNamespace()
{
    if (unshare(CLONE_NEWNET) != 0)
        return std::string("unshare(CLONE_NEWNET) failed: ") + std::strerror(errno) + " (run as root)";
    return std::string();
}

void RunShell(std::string const& commandLine)
{
    int const status = std::system(commandLine.c_str());
    if (status != 0)
        throw std::runtime_error("failed (" + std::to_string(status) + "): " + commandLine);
}

void SendRawFrames(std::string const& interfaceName, int count, size_t bytes)
{
    if (bytes < ETH_HLEN)
        throw std::runtime_error("a frame holds at least its Ethernet header");
    int const fd = socket(AF_PACKET, SOCK_RAW, 0);
    if (fd < 0)
        throw std::runtime_error(std::string("packet socket: ") + std::strerror(errno));
    sockaddr_ll address{};
    address.sll_family = AF_PACKET;
    address.sll_ifindex = static_cast<int>(if_nametoindex(interfaceName.c_str()));
    address.sll_halen = ETH_ALEN;
    // A locally administered unicast address nobody has, and the local experimental type: no
    // stack on the other end answers.
    std::vector<unsigned char> frame(bytes, 'x');
    unsigned char const header[ETH_HLEN] = {0x02, 0, 0, 0, 0, 0x02, 0x02, 0, 0, 0, 0, 0x01, 0x88, 0xb5};
    std::memcpy(frame.data(), header, ETH_HLEN);
    std::memcpy(address.sll_addr, header, ETH_ALEN);
    std::string failure;
    if (address.sll_ifindex == 0)
        failure = "no interface " + interfaceName;
    for (int i = 0; failure.empty() && i < count; ++i) {
        ssize_t const sent = sendto(fd, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&address),
                                    sizeof address);
        if (sent != static_cast<ssize_t>(frame.size()))
            failure = std::string("sendto: ") + std::strerror(errno);
    }
    close(fd);
    if (!failure.empty())
        throw std::runtime_error(failure);
}

} // namespace Qorva::Test
