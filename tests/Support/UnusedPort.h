// UnusedLoopbackPort: a port on 127.0.0.1 that nobody listens on, for a connection that must be
// refused at once.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace Qorva::Test {

// One the system handed out and that was closed again: it stays free unless another test binds
// it meanwhile, which the system's order of handing ports out makes unlikely.
inline int UnusedLoopbackPort()
{
    int const probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bool const bound = probe >= 0 && ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    if (probe >= 0)
        ::close(probe);
    if (!bound)
        throw std::runtime_error("no loopback port could be drawn");
    return ntohs(address.sin_port);
}

} // namespace Qorva::Test
