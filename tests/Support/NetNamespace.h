// NetNamespace: a network namespace of the test program's own, so interface tests make veth
// pairs and ifb devices and send frames without touching the machine's real network.
#pragma once

#include <cstddef>
#include <string>

namespace Qorva::Test {

// Moves the process into a fresh network namespace. Call it before any thread starts (a static
// initializer): threads made earlier stay behind. Empty on success, else why it failed (it
// needs root).
std::string EnterOwnNetworkNamespace();

// Runs a command line through /bin/sh (ip, sysctl files); std::runtime_error naming it when it
// does not end with status 0.
void RunShell(std::string const& commandLine);

// Sends `count` Ethernet frames of `bytes` bytes (header included, at least 14) on the
// interface through a packet socket: the interface's transmit counter grows by exactly
// count * bytes. std::runtime_error when the socket cannot be made or a frame is refused.
void SendRawFrames(std::string const& interfaceName, int count, size_t bytes);

} // namespace Qorva::Test
